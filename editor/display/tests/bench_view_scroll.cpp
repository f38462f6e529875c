// One page of scrolling in a 1024 x 768 view of a 24-bit image on the
// true-colour screen (ScrollWindow, then the band it exposes painted)
// next to a full repaint of the same view. Both paint as the paint
// dispatcher does: the true-colour renderer over the update rectangle in
// 48 KB bands, from the scroll bars' positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench_desktop.h"
#include "display.h"
#include "editor/document/document.h"
#include "editor/document/tests/view_shell_fixture.h"
#include "windows.h"

using namespace fotrel;

namespace {

// Compares the cost of a page scroll with that of repainting the whole canvas. Desk builds a view
// window with scroll bars and a child canvas; ViewProc hands size and scroll messages to the view
// code, and CanvasProc paints its update rectangle shifted by the parent's scroll positions. The
// benchmarks make part or all of the canvas stale and call UpdateWindow, which sends WM_PAINT at
// once, so the painting falls inside the timed loop.
constexpr int16_t VIEW_W = 1024, VIEW_H = 768;
constexpr int16_t IMAGE_W = 2048, IMAGE_H = 2048;
constexpr HINSTANCE INSTANCE{WORD(0x0300)};

LRESULT CanvasProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    // The scroll bars belong to the parent, so the positions are read from there.
    const HWND view = GetParent(hwnd);
    const RECT u = ps.rcPaint;
    const int16_t sx = GetScrollPos(view, SB_HORZ), sy = GetScrollPos(view, SB_VERT);
    const int16_t width = int16_t(u.right - u.left);
    // A 1024-pixel row takes 3072 bytes, which gives 16 rows. The lower limit of 1 matters for
    // rows wider than the budget: a band of 0 would never move y on.
    const int16_t band = int16_t(std::max<int32_t>(48 * 1024 / ((int32_t(width) * 24 + 31) / 32 * 4), 1));
    for (int16_t y = u.top; y < u.bottom; y = int16_t(y + band)) {
        const int16_t rows = std::min<int16_t>(band, int16_t(u.bottom - y));
        // The target is in canvas coordinates, the source in image coordinates: canvas row 700 at
        // scroll position 385 reads image row 1085.
        RenderTrueColor(dc, u.left, y, width, rows, view, int16_t(u.left + sx), int16_t(y + sy));
    }
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_SIZE:
            ViewOnSize(hwnd, wParam);
            ViewScrollProc(hwnd, WM_SIZE, wParam, lParam);
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            return ViewScrollProc(hwnd, message, wParam, lParam);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

struct Desk {
    BenchDesktop desktop;
    HWND view{}, canvas{};
    Desk()
        : desktop("scroll", [](DesktopConfig& config) {
              config.depth = 24;
              config.width = 1280;
              config.height = 1024;
          })
    {
        BufStoreInit();
        DocTableInit();
        ViewTableInit();
        DisplayOpen(DISPLAY_TRUE, false, GammaIdentity());
        ConnectTestViewShell();
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        const int16_t doc = DocNew(&header, 24, IMAGE_W, IMAGE_H, 1, 4, BUF_MEMORY_ONLY);
        {
            RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
            for (int16_t y = 0; y < IMAGE_H; ++y) {
                const std::span<BYTE> row = rows.Next();
                // Differs along the row and from row to row: byte 1 of row 2 is 7 + 6 = 13.
                for (size_t i = 0; i < row.size(); ++i) row[i] = BYTE(i * 7 + size_t(y) * 3);
            }
        }
        WNDCLASS wc{};
        wc.lpfnWndProc = ViewProc;
        wc.hInstance = INSTANCE;
        wc.cbWndExtra = 4;
        wc.lpszClassName = "ScrollBenchView";
        RegisterClass(&wc);
        // RegisterClass copies the structure, so it can be changed and used again for the second
        // class.
        wc.lpfnWndProc = CanvasProc;
        wc.cbWndExtra = 0;
        wc.lpszClassName = "ScrollBenchCanvas";
        RegisterClass(&wc);
        // A client of 1024 x 768 beside both bars, inside a one-pixel border.
        view = CreateWindow("ScrollBenchView", "", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, 0,
                            int16_t(VIEW_W + 17 + 2), int16_t(VIEW_H + 17 + 2), HWND{}, HMENU{}, INSTANCE,
                            nullptr);
        // Created at 1 x 1; its real size is expected to come from the view's size handling, which
        // BM_PageScroll checks.
        canvas = CreateWindow("ScrollBenchCanvas", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, view,
                              HMENU(WORD(1)), INSTANCE, nullptr);
        ViewCreate(view);
        {
            ViewScope v(view);
            // Filled in before the window is shown, so that the size and paint messages that
            // follow find the document and canvas.
            v->document = doc;
            v->zoomFactor = 1;
            v->canvas = canvas;
        }
        ShowWindow(view, SW_SHOWNOACTIVATE);
        RECT client{};
        GetClientRect(view, &client);
        SendMessage(view, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
        // Clears the pending paints, so the first timed pass does not pay for them.
        UpdateWindow(view);
        UpdateWindow(canvas);
    }
    ~Desk()
    {
        // The view is deleted while its window still exists, and DestroyWindow then takes the
        // child canvas with it. The tables behind them go afterwards.
        ViewDelete(view);
        DestroyWindow(view);
        ViewPort() = ViewShellPort{};
        DisplayClose();
        DocTableFree();
        ViewTableFree();
        BufStoreFree();
    }
};

// Down a page while there is room, then back up, and so on.
void BM_PageScroll(benchmark::State& state)
{
    Desk desk;
    RECT c{};
    GetClientRect(desk.canvas, &c);
    // At another size the results would not be comparable, so the timed loop is skipped.
    if (c.right != VIEW_W || c.bottom != VIEW_H) state.SkipWithError("the canvas is not 1024 x 768");
    WORD code = SB_PAGEDOWN;
    for (auto _ : state) {
        const int16_t before = GetScrollPos(desk.view, SB_VERT);
        ViewScrollProc(desk.view, WM_VSCROLL, code, 0);
        // Paints the exposed band now; otherwise the stale areas of several scrolls would merge
        // into one paint.
        UpdateWindow(desk.canvas);
        const int16_t after = GetScrollPos(desk.view, SB_VERT);
        int16_t low = 0, high = 0;
        GetScrollRange(desk.view, SB_VERT, &low, &high);
        // Turns round when the position did not move or another step of 385 (half the view plus
        // one) would leave the range. With such steps and a high of 1280 the position runs 385,
        // 770, 1155 and then back up.
        if (after == before || after + VIEW_H / 2 + 1 > high || after - (VIEW_H / 2 + 1) < 0)
            code = code == SB_PAGEDOWN ? SB_PAGEUP : SB_PAGEDOWN;
    }
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state)
{
    Desk desk;
    for (auto _ : state) {
        // Marks the whole canvas stale without asking for the background to be erased, so only the
        // renderer's painting is added.
        InvalidateRect(desk.canvas, nullptr, FALSE);
        UpdateWindow(desk.canvas);
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

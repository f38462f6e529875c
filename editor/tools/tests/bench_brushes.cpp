// A brush stroke of 1000 dabs of size 24 (the circle) on a 4000 x 3000 RGB
// image in a 1024 x 768 view, with its row undo and the repaint of every
// dab through the true-colour renderer, next to the same dabs as plain
// alpha blends of the mask into a buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_desktop.h"
#include "editor/display/display.h"
#include "editor/document/document.h"
#include "editor/document/tests/view_shell_fixture.h"
#include "editor/tools/tools.h"
#include "windows.h"

using namespace fotrel;

namespace {

constexpr int16_t VIEW_W = 1024, VIEW_H = 768;
constexpr int16_t IMAGE_W = 4000, IMAGE_H = 3000;
// DabPoint's zigzag is sized for this count: a much larger one would carry the last bands below
// the view.
constexpr int DABS = 1000;
constexpr HINSTANCE INSTANCE{WORD(0x0300)};

// The port callbacks set in Desk capture nothing, so the state they read and write has to live
// outside the object.
thread_local DisplayShell shellState{};

// Repaints only the invalid rectangle and hands the renderer the parent, since the view record
// belongs to that window. BeginPaint and EndPaint run even for an empty rectangle, which marks the
// canvas as painted.
LRESULT CanvasProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    const RECT u = ps.rcPaint;
    if (u.right > u.left && u.bottom > u.top)
        RenderTrueColor(dc, u.left, u.top, int16_t(u.right - u.left), int16_t(u.bottom - u.top), GetParent(hwnd),
                        u.left, u.top);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_SIZE) {
        ViewOnSize(hwnd, wParam);
        ViewScrollProc(hwnd, WM_SIZE, wParam, lParam);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The desktop is the first member, so it exists before the constructor body creates windows and
// goes only after the destructor body has removed them.
struct Desk {
    BenchDesktop desktop;
    HWND view{}, canvas{};
    int16_t doc = 0;
    Desk()
        : desktop("brushes", [](DesktopConfig& config) {
              config.depth = 24;
              config.width = 1280;
              config.height = 1024;
              config.memoryBudget = 128u * 1024 * 1024;
          })
    {
        BufStoreInit();
        DocTableInit();
        ViewTableInit();
        UndoInit();
        DisplayOpen(DISPLAY_TRUE, false, GammaIdentity());
        ConnectTestViewShell();
        // These come after ConnectTestViewShell so that they replace whatever it put in the same
        // two entries.
        DisplayPort().state = []() noexcept { return shellState; };
        DisplayPort().setToolDrag = [](bool on) noexcept { shellState.toolDragActive = on; };
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        doc = DocNew(&header, 24, IMAGE_W, IMAGE_H, 1, 4, BUF_MEMORY_ONLY);
        BufFill(DocGetInfo(doc, DI_IMAGE), 200);
        WNDCLASS wc{};
        wc.lpfnWndProc = ViewProc;
        wc.hInstance = INSTANCE;
        wc.cbWndExtra = 4;
        wc.lpszClassName = "BrushBenchView";
        RegisterClass(&wc);
        wc.lpfnWndProc = CanvasProc;
        wc.cbWndExtra = 0;
        wc.lpszClassName = "BrushBenchCanvas";
        RegisterClass(&wc);
        view = CreateWindow("BrushBenchView", "", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, 0,
                            int16_t(VIEW_W + 17 + 2), int16_t(VIEW_H + 17 + 2), HWND{}, HMENU{}, INSTANCE, nullptr);
        canvas = CreateWindow("BrushBenchCanvas", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, view, HMENU(WORD(1)),
                              INSTANCE, nullptr);
        ViewCreate(view);
        {
            // The view needs its document, zoom and canvas before the size and paint messages
            // below arrive. The block ends the scope before those messages are sent.
            ViewScope v(view);
            v->document = doc;
            v->zoomFactor = 1;
            v->canvas = canvas;
        }
        ShowWindow(view, SW_SHOWNOACTIVATE);
        RECT client{};
        GetClientRect(view, &client);
        SendMessage(view, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
        // Painting both windows here keeps the first full repaint out of the timed loops.
        UpdateWindow(view);
        UpdateWindow(canvas);
        shellState.activeView = view;
        // Shape and size are set before BrushMaskBuild, which builds the mask from them.
        BrushShape().shape = 1;
        BrushShape().size = 24;
        BrushCurrent() = BrushRecordOf(TOOL_BRUSH);
        BrushMaskBuild();
    }
    ~Desk()
    {
        // Undo rows and the view are dropped while the stores that hold their data are still open;
        // the stores are freed last.
        UndoReset(UNDO_RESET_DISCARD);
        ViewDelete(view);
        DestroyWindow(view);
        DisplayPort() = DisplayShellPort{};
        ViewPort() = ViewShellPort{};
        DisplayClose();
        DocTableFree();
        ViewTableFree();
        BufStoreFree();
    }
};

// The stroke's dab centres: a zigzag over the visible part of the image.
DWORD DabPoint(int i)
{
    // x wraps after 140 dabs, as 140 * 7 = 980, just when y moves down a band: dab 139 is at (993,
    // 23), dab 140 at (20, 120). The last band is at y = 720, so a dab of 24 stays inside the
    // view.
    const int x = 20 + (i * 7) % 980;
    const int y = 20 + (i / 140) * 100 + (i % 2) * 3;
    return MAKELONG(WORD(x), WORD(y));
}

void BM_BrushStroke(benchmark::State& state)
{
    Desk desk;
    PaintColors().foreground = RGB(10, 20, 30);
    for (auto _ : state) {
        ToolBrushProc(desk.canvas, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(DabPoint(0)), DabPoint(0));
        for (int i = 1; i < DABS - 1; ++i)
            ToolBrushProc(desk.canvas, WM_MOUSEMOVE, MK_LBUTTON, LPARAM(DabPoint(i)), DabPoint(i));
        ToolBrushProc(desk.canvas, WM_LBUTTONUP, 0, LPARAM(DabPoint(DABS - 1)), DabPoint(DABS - 1));
        // Dropping the saved rows is not timed, and each iteration starts with no undo from the
        // last one. The painted pixels stay.
        state.PauseTiming();
        UndoReset(UNDO_RESET_DISCARD);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * DABS);
}
BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMillisecond);

void BM_PlainBlends(benchmark::State& state)
{
    Desk desk;
    int16_t w = 0, h = 0;
    // The mask belongs to the brush state that Desk set up, so desk must outlive the loop.
    const BYTE* mask = BrushMaskBytes(&w, &h);
    std::vector<BYTE> image(size_t(IMAGE_W) * IMAGE_H * 3, 200);
    const BYTE colour[3] = {10, 20, 30};
    for (auto _ : state) {
        for (int i = 0; i < DABS; ++i) {
            const DWORD p = DabPoint(i);
            // Centre less half the mask: (20, 20) gives (8, 8) for 24. Nothing is clipped here, so
            // DabPoint must keep dabs inside the image.
            const int x0 = LOWORD(p) - w / 2, y0 = HIWORD(p) - h / 2;
            for (int y = 0; y < h; ++y) {
                BYTE* row = &image[(size_t(y0 + y) * IMAGE_W + size_t(x0)) * 3];
                const BYTE* m = mask + size_t(y) * w;
                for (int x = 0; x < w; ++x) {
                    const int d = m[x];
                    // The weights add up to 256, so the shift divides exactly by their sum. Mask 0
                    // leaves the byte alone; mask 255 turns 200 into (200 * 1 + 10 * 255) >> 8 =
                    // 10, the full colour.
                    for (int k = 0; k < 3; ++k)
                        row[x * 3 + k] = BYTE((row[x * 3 + k] * (256 - d) + colour[k] * d) >> 8);
                }
            }
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * DABS);
}
BENCHMARK(BM_PlainBlends)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

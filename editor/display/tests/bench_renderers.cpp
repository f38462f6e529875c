// Rendering a full 1024 x 768 view of a 24-bit image to the true-colour,
// high-colour and 256-colour (dithered) screens in 48 KB bands, through the
// renderers and through their row conversions alone, next to a memcpy of
// the bytes the renderers hand over. The views run without a monitor gamma
// and with the default one of 1.40, whose tables take the general paths.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_desktop.h"
#include "display.h"
#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/document/tests/view_shell_fixture.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "user/user.h"

using namespace fotrel;

namespace {

// Times whole frames and splits the cost into its parts. PaintView builds a Desk (desktop,
// document, view and device context) and calls a renderer band by band until the view is covered.
// The row benchmarks need no desktop and run the conversions over plain arrays, while two more
// time SetDIBitsToDevice and memcpy by themselves. The picture comes from Image(), and a Desk is
// built before its timed loop starts. The byte counts passed to the benchmark state turn the times
// into rates.
constexpr int16_t WIDTH = 1024, HEIGHT = 768;
constexpr size_t RGB_ROW = size_t(WIDTH) * 3;

// The benchmark draws through its own device context, so WM_PAINT only validates the window; left
// invalid, the window would keep asking to be painted.
LRESULT BenchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

std::vector<BYTE>& Image()
{
    // Built on the first call and shared by the benchmarks after that.
    static std::vector<BYTE> p = [] {
        std::vector<BYTE> v(RGB_ROW * HEIGHT);
        // A row is 3072 bytes, and 3072 * 7 is a multiple of 256, so the first term alone would
        // make all rows equal. The row number shifts them: row 1 starts with 1, row 2 with 2.
        for (size_t i = 0; i < v.size(); ++i) v[i] = BYTE(i * 7 + i / RGB_ROW);
        return v;
    }();
    return p;
}

// A desktop at one depth with an RGB document in a full-screen view.
struct Desk {
    // Declared first, so it is built before the other members and outlives the body of the
    // destructor, which still needs windows and blocks.
    BenchDesktop desktop;
    HWND view{};
    HDC dc{};
    Desk(int depth, WORD displayClass, const GammaTables& gamma)
        : desktop("render", [depth](DesktopConfig& config) {
              config.depth = depth;
              config.width = WIDTH;
              config.height = HEIGHT;
          })
    {
        // The stores and tables have to exist before DocNew and ViewCreate use them, and
        // DisplayOpen has to run before the cube palette is read below.
        BufStoreInit();
        DocTableInit();
        ViewTableInit();
        DisplayOpen(displayClass, false, gamma);
        DocRecord header{};
        header.imageType = IMAGE_RGB;
        const int16_t doc = DocNew(&header, 24, WIDTH, HEIGHT, 1, 4, BUF_MEMORY_ONLY);
        {
            // The inner braces end the row scope before the view starts using the document.
            RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
            for (int16_t y = 0; y < HEIGHT; ++y) std::memcpy(rows.Next().data(), Image().data() + y * RGB_ROW, RGB_ROW);
        }
        WNDCLASS wc{};
        wc.lpfnWndProc = BenchProc;
        wc.hInstance = HINSTANCE(WORD(0x0300));
        wc.cbWndExtra = 2;
        wc.lpszClassName = "RenderBench";
        RegisterClass(&wc);
        view = CreateWindow("RenderBench", "", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, HWND{}, HMENU{},
                            wc.hInstance, nullptr);
        ViewCreate(view);
        {
            ViewScope v(view);
            v->document = doc;
            v->zoomFactor = 1;
            // DisplayOpen makes the cube palette only for the mono and 256-colour classes.
            v->viewPalette = DispState().tables.cube;
        }
        ConnectTestViewShell();
        TestViewShell().activeView = view;
        dc = GetDC(view);
    }
    ~Desk()
    {
        // The device context goes back first, while its window still exists; the buffer store goes
        // last, after the documents.
        ReleaseDC(view, dc);
        ViewPort() = ViewShellPort{};
        DisplayClose();
        DocTableFree();
        ViewTableFree();
        BufStoreFree();
    }
};

// A monitor gamma of 1.40 (the settings' default) on every channel.
GammaTables Gamma140()
{
    GammaTables g{};
    for (int i = 0; i < 256; ++i)
        g.red[i] = g.green[i] = g.blue[i] = BYTE(int(255.0 * std::pow(double(i) / 255.0, 100.0 / 140.0)));
    return g;
}

// The view painted in bands of the 48 KB budget, as the paint dispatcher does.
void PaintView(benchmark::State& state, int depth, WORD displayClass, RendererProc proc,
               const GammaTables& gamma = GammaIdentity())
{
    Desk desk(depth, displayClass, gamma);
    // Rows are rounded up to four bytes as in a DIB: 1024 pixels of 24 bits take 3072 bytes.
    const DWORD rowBytes = (DWORD(WIDTH) * RendererBandBits(displayClass) + 31) / 32 * 4;
    // At 3072 bytes a row this is 16 rows, or 48 bands a frame. The std::min below shortens the
    // last band when the height is not a whole number of bands.
    const int16_t band = int16_t(48u * 1024 / rowBytes);
    for (auto _ : state)
        for (int16_t y = 0; y < HEIGHT; y += band)
            proc(desk.dc, 0, y, WIDTH, std::min<int16_t>(band, int16_t(HEIGHT - y)), desk.view, 0, y);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rowBytes) * HEIGHT);
}

void BM_TrueColorView(benchmark::State& s) { PaintView(s, 24, DISPLAY_TRUE, RenderTrueColor); }
void BM_HiColorView(benchmark::State& s) { PaintView(s, 16, DISPLAY_HI, RenderHiColor); }
void BM_CubeView(benchmark::State& s) { PaintView(s, 8, DISPLAY_256, RenderRgbToCube); }
BENCHMARK(BM_TrueColorView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiColorView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubeView)->Unit(benchmark::kMillisecond);

void BM_TrueColorViewGamma(benchmark::State& s) { PaintView(s, 24, DISPLAY_TRUE, RenderTrueColor, Gamma140()); }
void BM_HiColorViewGamma(benchmark::State& s) { PaintView(s, 16, DISPLAY_HI, RenderHiColor, Gamma140()); }
BENCHMARK(BM_TrueColorViewGamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiColorViewGamma)->Unit(benchmark::kMillisecond);

// GDI's share: the same bands of ready 24-bit rows handed to SetDIBitsToDevice.
void BM_TrueColorDibOnly(benchmark::State& state)
{
    Desk desk(24, DISPLAY_TRUE, GammaIdentity());
    // 16 rows, and 768 is exactly 48 such bands, so the loop needs no shorter last one. A row of
    // 3072 bytes is already a multiple of four, which lets the packed image serve as DIB rows
    // without padding.
    constexpr int16_t BAND = int16_t(48u * 1024 / RGB_ROW);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = BAND;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    for (auto _ : state)
        for (int16_t y = 0; y < HEIGHT; y += BAND)
            SetDIBitsToDevice(desk.dc, 0, y, WIDTH, BAND, 0, 0, 0, BAND, Image().data() + y * RGB_ROW, &info,
                              DIB_RGB_COLORS);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RGB_ROW) * HEIGHT);
}
BENCHMARK(BM_TrueColorDibOnly)->Unit(benchmark::kMillisecond);

// The row conversions alone over the whole frame, on plain arrays.
void BM_TrueColorRows(benchmark::State& state)
{
    GammaTables g = GammaIdentity();
    g.red[1] = 2;   // not the identity, so the table path runs
    std::vector<BYTE> out(RGB_ROW * HEIGHT);
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y)
            RenderGammaRow(out.data() + y * RGB_ROW, Image().data() + y * RGB_ROW, WIDTH, false, g.red, g.green,
                           g.blue);
        // Makes the compiler treat the output as used, so it cannot drop the conversion.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_TrueColorRows)->Unit(benchmark::kMillisecond);

void BM_HiColorRows(benchmark::State& state)
{
    DisplayTables t{};
    // Fills the tables directly, without DisplayOpen or a desktop.
    DispInitDither(t, DISPLAY_HI, GammaIdentity());
    std::vector<BYTE> out(RGB_ROW * HEIGHT);
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y) {
            BYTE* row = out.data() + y * RGB_ROW;
            // The order matters: the first call writes the scaled B, G, R values and the second
            // dithers those same bytes in place. The matrix has four rows of four thresholds, so
            // image row 6 uses row 2, from offset 8.
            RenderGammaRow(row, Image().data() + y * RGB_ROW, WIDTH, false, t.hiRed, t.hiGreen, t.hiBlue);
            RenderHiColorDitherRow(row, WIDTH, t.hiThresholds + (y & 3) * 4, 0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_HiColorRows)->Unit(benchmark::kMillisecond);

void BM_CubeRows(benchmark::State& state)
{
    DisplayTables t{};
    DispInitDither(t, DISPLAY_256, GammaIdentity());
    // One index byte a pixel, so the reported rate counts a third of the bytes that are read.
    std::vector<BYTE> out(size_t(WIDTH) * HEIGHT);
    for (auto _ : state) {
        // The cube matrix is 8 by 8: image row 13 uses matrix row 5, from offset 40.
        for (int y = 0; y < HEIGHT; ++y)
            RenderCubeRow(t, out.data() + size_t(y) * WIDTH, Image().data() + y * RGB_ROW, WIDTH,
                          t.cubeThresholds + (y & 7) * 8, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_CubeRows)->Unit(benchmark::kMillisecond);

// The yardstick: copying the bytes the screen receives (24-bit and 8-bit rows).
void BM_MemcpyOutput(benchmark::State& state)
{
    // The argument is the bytes per pixel: 3 copies 2,359,296 bytes a pass, 1 copies 786,432.
    const size_t bytes = size_t(state.range(0)) * WIDTH * HEIGHT;
    // Both vectors are filled here, so their memory has been written once before the timing
    // starts.
    std::vector<BYTE> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyOutput)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Image views without the shell: a top-level window with both scroll bars
// that holds a view record and a canvas child, and answers its size and
// scroll messages as a document window does; the display port connected
// to a test shell that records what the views ask of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/display/display.h"
#include "editor/document/tests/doc_fixture.h"
#include "windows.h"

namespace view_test {

// What the views asked of the shell.
struct PortLog {
    // Handed out by value through the port's state call. setActiveView, setFullScreen and
    // setToolDrag write here, so a view that asks again sees what it set before.
    fotrel::DisplayShell state{};
    std::vector<HWND> titles;  // updateTitle
    std::vector<WORD> status;  // statusMessage
    std::vector<HWND> rulersPainted;
    int toolDispatches = 0;
    // This and the image point below are overwritten by each dispatch, while toolDispatches counts
    // them all.
    UINT lastToolMessage = 0;
    DWORD lastImagePoint = 0;
    int16_t currentTool = 0;         // setCurrentTool
    HWND toolWindow{}, toolBox{};    // setToolWindows
    std::vector<WORD> helpContexts;  // setHelpContext
    bool memoryShort = false;        // what checkFreeMemory answers
    struct Pixel {
        WORD value;
        BYTE red, green, blue;
        WORD imageType;
        int16_t x, y;
        WORD colorMode;  // the display form: 8 RGB, 9 HSB, ...
    };
    std::vector<Pixel> pixels;  // statusShowPixel
    int positionsCleared = 0;
};

// The port's lambdas capture nothing and reach the record through this function. The record is
// made on first use, one per thread, so a test must read it on the thread that ran the views.
inline PortLog& Log()
{
    static thread_local PortLog log;
    return log;
}

inline LRESULT ViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_SIZE: {
            // ViewOnSize goes first because minimising and restoring change the zoom, and
            // ViewScrollProc then works out the ranges from it. A nonzero answer means the saved
            // scroll positions are to be put back.
            const int16_t back = fotrel::ViewOnSize(window, wParam);
            fotrel::ViewScrollProc(window, WM_SIZE, wParam, lParam);
            if (back) {
                fotrel::ViewScope v(window);
                if (v) {
                    // Only now are the ranges set again; SetScrollPos holds a position within the
                    // current range, so an earlier call could cut 120 down to a smaller maximum.
                    SetScrollPos(window, SB_HORZ, v->scrollX, TRUE);
                    SetScrollPos(window, SB_VERT, v->scrollY, TRUE);
                }
            }
            return DefWindowProc(window, message, wParam, lParam);
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_KEYDOWN:
        case fotrel::VIEWMSG_SCROLL_BY:
            return fotrel::ViewScrollProc(window, message, wParam, lParam);
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

inline LRESULT CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        // Nothing is drawn: the pair only validates the update region, so that WM_PAINT does not
        // keep coming.
        PAINTSTRUCT ps{};
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

inline void ConnectTestPort()
{
    // Emptied for each test, which also resets state; whatever a test puts in the log must be set
    // after this call.
    Log() = PortLog{};
    fotrel::DisplayShellPort& p = fotrel::DisplayPort();
    // Entries not assigned below stay at their defaults instead of keeping an earlier connection.
    p = fotrel::DisplayShellPort{};
    p.state = []() noexcept { return Log().state; };
    p.setActiveView = [](HWND w) noexcept { Log().state.activeView = w; };
    p.setFullScreen = [](bool on, HWND) noexcept { Log().state.fullScreenActive = on; };
    p.setToolDrag = [](bool on) noexcept { Log().state.toolDragActive = on; };
    p.updateTitle = [](HWND w) noexcept { Log().titles.push_back(w); };
    p.statusMessage = [](WORD id) noexcept { Log().status.push_back(id); };
    p.paintRulers = [](HWND w, HDC) noexcept { Log().rulersPainted.push_back(w); };
    p.setCurrentTool = [](int16_t id, fotrel::ToolMouseProc) noexcept { Log().currentTool = id; };
    p.setToolWindows = [](HWND toolWindow, HWND toolBox) noexcept {
        Log().toolWindow = toolWindow;
        Log().toolBox = toolBox;
    };
    p.setHelpContext = [](WORD id) noexcept { Log().helpContexts.push_back(id); };
    p.checkFreeMemory = []() noexcept { return int16_t(Log().memoryShort ? 1 : 0); };
    p.statusShowPixel = [](WORD value, BYTE r, BYTE g, BYTE b, WORD mode, WORD type, int16_t x,
                           int16_t y) noexcept {
        // The call passes the mode before the type, but the record keeps the type first and the
        // mode last, so the braces reorder them.
        Log().pixels.push_back(PortLog::Pixel{value, r, g, b, type, x, y, mode});
    };
    p.statusClearPosition = []() noexcept { ++Log().positionsCleared; };
    p.toolDispatch = [](HWND, UINT message, WPARAM, LPARAM, DWORD image) noexcept {
        ++Log().toolDispatches;
        Log().lastToolMessage = message;
        Log().lastImagePoint = image;
        // The answer is 1 whatever the message.
        return LRESULT(1);
    };
}

}  // namespace view_test

class ViewTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here.
        if (HasFatalFailure()) return;
        view_test::ConnectTestPort();
        // Must follow ConnectTestPort, which replaces the whole log.
        view_test::Log().state.instance = instance_;
        ASSERT_TRUE(RegisterTestClass(instance_, view_test::ViewWindowProc, "ViewTestWindow", 4,
                                      HBRUSH(GetStockObject(WHITE_BRUSH))));
        ASSERT_TRUE(RegisterTestClass(instance_, view_test::CanvasProc, "ViewTestCanvas"));
    }
    void TearDown() override
    {
        // Covers every view the test opened, skipping windows already destroyed. The view record
        // goes before its window, whose handle names it; the canvas goes with its parent.
        for (HWND w : windows_)
            if (IsWindow(w)) {
                fotrel::ViewDelete(w);
                DestroyWindow(w);
            }
        // Disconnected only after the windows are gone, since they may still call the port until
        // then.
        fotrel::DisplayPort() = fotrel::DisplayShellPort{};
        DocTest::TearDown();
    }

    // A view of doc whose client area measures width x height without bars,
    // at the zoom given, with or without rulers.
    HWND OpenView(int16_t doc, int16_t width, int16_t height, WORD mode = 0, WORD factor = 1,
                  bool rulers = false)
    {
        // The window's frame: a plain border, so the client is the window less 2 pixels.
        const HWND w =
            CreateWindow("ViewTestWindow", "view", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 10, 10,
                         int16_t(width + 2), int16_t(height + 2), HWND{}, HMENU{}, instance_, nullptr);
        if (!w) return w;
        // Listed before anything else can fail, so TearDown destroys the window even if OpenView
        // returns null.
        windows_.push_back(w);
        // Start without bars: the ranges decide which appear.
        SetScrollRange(w, SB_HORZ, 0, 0, FALSE);
        SetScrollRange(w, SB_VERT, 0, 0, FALSE);
        // The 1 x 1 size is a placeholder; the WM_SIZE sent at the end gives the canvas its real
        // place.
        const HWND canvas = CreateWindow("ViewTestCanvas", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, w,
                                         HMENU(WORD(1)), instance_, nullptr);
        if (fotrel::ViewCreate(w) < 1) return HWND{};
        {
            // The scope closes before ShowWindow and SendMessage, whose handler opens the record
            // for itself.
            fotrel::ViewScope v(w);
            v->document = doc;
            // Mode 0 shows the image at its own size, 1 multiplies by the factor and 2 divides by
            // it: 1000 pixels at mode 2, factor 4 take 250.
            v->zoomMode = mode;
            v->zoomFactor = factor;
            v->canvas = canvas;
            v->rulers = rulers ? 1 : 0;
            WORD enlarge = 1, reduce = 1;
            const int16_t image = fotrel::DocGetInfo(doc, fotrel::DI_IMAGE);
            fotrel::ZoomGetLimits(WORD(fotrel::BufGetInfo(image, fotrel::BI_WIDTH)),
                                  WORD(fotrel::BufGetInfo(image, fotrel::BI_HEIGHT)), &enlarge, &reduce);
            v->zoomInLimit = enlarge;
            v->zoomOutLimit = reduce;
        }
        ShowWindow(w, SW_SHOWNOACTIVATE);
        RECT client{};
        GetClientRect(w, &client);
        // Sent explicitly so that ranges and canvas are worked out from the filled record. For a
        // 500 x 200 image in a 400 x 300 client, the horizontal range becomes 100 and the canvas
        // 400 x 200.
        SendMessage(w, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
        return w;
    }
    // A gray document of width x height (pixel (x, y) = x + y).
    int16_t GrayDoc(int16_t width, int16_t height)
    {
        return MakeDoc(fotrel::IMAGE_GRAY, width, height, std::vector<BYTE>{});
    }
    static HWND Canvas(HWND w) { return HWND(WORD(fotrel::ViewGetInfo(w, fotrel::VI_CANVAS))); }
    static RECT ClientOf(HWND w)
    {
        RECT r{};
        GetClientRect(w, &r);
        return r;
    }
    // The canvas rectangle in the client coordinates of its parent. GetWindowRect answers in
    // screen coordinates, so both corners are converted; with rulers the left and top come out as
    // 16.
    static RECT CanvasPlace(HWND w)
    {
        RECT r{};
        GetWindowRect(Canvas(w), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(w, &a);
        ScreenToClient(w, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }

    // Grows with each OpenView, so a test that loops over cases keeps all its windows until
    // TearDown.
    std::vector<HWND> windows_;
    HINSTANCE instance_{WORD(0x0300)};  // any instance the classes can belong to
};

// A desktop with a frame of the test's own (DefFrameProc), an MDI client,
// the status bar and the document-window classes, the store, the document
// and view tables and the display set up for a display class. Strings come
// from the editor's own string table through an instance of the test task.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/document/document.h"
#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/display/display.h"
#include "editor/shell/shell.h"
#include "editor/shell/status_internal.h"
#include "kernel/module.h"
#include "kernel/resource.h"

// Gives each test a working editor desktop and takes it down afterwards. SetUp fills the shared
// Shell() state, starts the stores and tables, registers the window classes and creates the frame,
// whose WM_CREATE handler makes the MDI client and leaves it in g_client for SetUp to copy. The
// display class and screen size are read during SetUp, so a derived test must choose them before
// that. A test body then goes from MakeDoc to Open to PaintAll.
DECLARE_RESOURCE_SET(FOTREL);

namespace docs_test {

// Null until WM_CREATE has run, so earlier frame messages reach DefFrameProc with no client.
// TearDown clears it so that the next test does not start with a dead handle.
inline HWND g_client{};

inline LRESULT TestFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE: {
            // No Window menu is handed over. Child windows are numbered from 28736, so the second
            // gets 28737, above the menu's Window commands, which end at 28720.
            CLIENTCREATESTRUCT ccs{HMENU{}, 28736};
            g_client = CreateWindow("MDIClient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0, 0,
                                    hwnd, HMENU(WORD(1)), fotrel::Shell().instance, &ccs);
            // Returning -1 makes the frame's CreateWindow fail, which stops SetUp at its
            // frameWindow check.
            return g_client ? 0 : -1;
        }
        // The bar keeps its height and the client gets the rest: with a 640 x 480 area and a
        // 23-pixel bar, the client is 640 x 457 and the bar sits at y 457. DefFrameProc is not
        // called, because it would stretch the client over the whole area, bar included.
        case WM_SIZE: {
            const int16_t w = int16_t(LOWORD(lParam)), h = int16_t(HIWORD(lParam));
            const HWND bar = fotrel::Shell().statusBar;
            RECT br{};
            if (bar) GetWindowRect(bar, &br);
            const int16_t bh = bar ? int16_t(br.bottom - br.top) : 0;
            if (g_client) MoveWindow(g_client, 0, 0, w, int16_t(h - bh), TRUE);
            if (bar) MoveWindow(bar, 0, int16_t(h - bh), w, bh, TRUE);
            return 0;
        }
        default:
            return DefFrameProc(hwnd, g_client, message, wParam, lParam);
    }
}

}  // namespace docs_test

class DocsTest : public DesktopTest {
protected:
    // The display class under test and the screen depth that shows it.
    WORD displayClass_ = fotrel::DISPLAY_TRUE;
    bool vgaKey_ = false;
    int16_t screenW_ = 640, screenH_ = 480;

    // DISPLAY_TRUE has no case of its own and takes the default of 24 bits, as does any unlisted
    // class.
    static int DepthFor(WORD displayClass)
    {
        switch (displayClass) {
            case fotrel::DISPLAY_MONO:
                return 1;
            case fotrel::DISPLAY_8:
            case fotrel::DISPLAY_16:
                return 4;
            case fotrel::DISPLAY_256:
                return 8;
            case fotrel::DISPLAY_HI:
                return 16;
            default:
                return 24;
        }
    }

    void Configure(DesktopConfig& config) override
    {
        config.depth = DepthFor(displayClass_);
        config.width = screenW_;
        config.height = screenH_;
    }

    void SetUp() override
    {
        using namespace fotrel;
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc desc{"FRDOCTST.EXE", "FRDOCTST", MODULE_PROGRAM,       nullptr, nullptr,
                                     nullptr,        {},         ResourceSet_FOTREL(), 0};
        instance_ = ModuleCreateInstance(desc, TestTask());
        ASSERT_TRUE(instance_);
        ShellState& s = Shell();
        // Must be set before the frame is created, because TestFrameProc reads it to make the MDI
        // client.
        s.instance = instance_;
        s.appActive = true;
        ShellConnectRooms();
        ASSERT_EQ(BufStoreInit(), 1);
        ASSERT_EQ(DocTableInit(), 1);
        ASSERT_EQ(ViewTableInit(), 1);
        ASSERT_NE(UndoInit(), nullptr);
        ASSERT_EQ(DisplayOpen(displayClass_, vgaKey_, GammaIdentity()), 1);
        ASSERT_TRUE(RegisterDocClasses(instance_, HBRUSH(GetStockObject(WHITE_BRUSH))));
        WNDCLASS frame{};
        frame.lpfnWndProc = docs_test::TestFrameProc;
        frame.hInstance = instance_;
        frame.hbrBackground = HBRUSH(GetStockObject(GRAY_BRUSH));
        frame.lpszClassName = "DocsTestFrame";
        ASSERT_TRUE(RegisterClass(&frame));
        WNDCLASS dummy{};
        dummy.lpfnWndProc = WNDPROCDUMMY;
        dummy.hInstance = instance_;
        dummy.cbWndExtra = 4;
        dummy.lpszClassName = "PXDummy";
        ASSERT_TRUE(RegisterClass(&dummy));
        ASSERT_EQ(StatusInit(), 1);
        s.frameWindow = CreateWindow("DocsTestFrame", "Fotrel Pro", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                     0, screenW_, screenH_, HWND{}, HMENU{}, instance_, nullptr);
        ASSERT_TRUE(s.frameWindow);
        // CreateWindow sends WM_CREATE before it returns, so g_client is already filled in.
        s.mdiClient = docs_test::g_client;
        ASSERT_TRUE(s.mdiClient);
        s.statusBar = CreateWindow("Status", "", WS_CHILD | WS_VISIBLE, 0, 0, screenW_, 24, s.frameWindow,
                                   HMENU(WORD(3)), instance_, nullptr);
        ASSERT_TRUE(s.statusBar);
        ShowWindow(s.frameWindow, SW_SHOW);
        // Lay the bar out at its own height along the bottom.
        RECT fr{};
        GetClientRect(s.frameWindow, &fr);
        // The WM_SIZE handler takes the bar's height from its window rectangle, so the final
        // height must be in place before the message is sent.
        MoveWindow(s.statusBar, 0, 0, fr.right, StatusBarHeight(), TRUE);
        SendMessage(s.frameWindow, WM_SIZE, 0, LPARAM(MAKELONG(WORD(fr.right), WORD(fr.bottom))));
        UpdateWindow(s.frameWindow);
    }

    // Also runs when SetUp stopped halfway, hence the null checks. Windows go first, while the
    // display, tables and buffers are still there.
    void TearDown() override
    {
        using namespace fotrel;
        if (Shell().mdiClient) CloseAllDocWindows();
        if (Shell().frameWindow) DestroyWindow(Shell().frameWindow);
        StatusFree();
        DisplayClose();
        DocTableFree();
        ViewTableFree();
        BufStoreFree();
        MsgBoxScriptClear();
        docs_test::g_client = HWND{};
        DesktopTest::TearDown();
    }

    static int16_t StatusBarHeight();

    // A document of the raw type over a new buffer; pixel(x, y, channel) gives its bytes.
    template <class Pixel>
    static int16_t MakeDoc(WORD type, int16_t width, int16_t height, Pixel pixel, WORD subtype = 0,
                           HPALETTE palette = HPALETTE{})
    {
        using namespace fotrel;
        // RGB calls pixel with channels 0 to 2, other types with channel 0 only. For RGB, x = 2
        // and c = 1 write byte 2 * 3 + 1 = 7.
        const int16_t bits = type == IMAGE_RGB ? 24 : 8;
        const int16_t b = BufCreate(bits, width, height, 1, 4, 0);
        if (b < 1) return b;
        {
            RowScope rows(b, 0, ROW_WRITE);
            for (int16_t y = 0; y < height; ++y) {
                auto row = rows.Next();
                if (row.empty()) return -1;
                for (int16_t x = 0; x < width; ++x)
                    for (int16_t c = 0; c < bits / 8; ++c)
                        row[size_t(x) * (bits / 8) + c] = BYTE(pixel(x, y, c));
            }
            if (rows.End() != 1) return -1;
        }
        DocRecord header{};
        header.imageType = type;
        header.subtype = subtype;
        header.palette = palette;
        return DocCreate(&header, 0, 0, 0, 0, 0, 0, b);
    }

    // Opens a window on doc the way the file commands do.
    static HWND Open(int16_t doc, const char* title)
    {
        // The document travels through shared state, not as an argument, so it must be set just
        // before the call.
        fotrel::Shell().pendingNewDoc = doc;
        return fotrel::CreateDocWindow(title);
    }

    static HWND CanvasOf(HWND window) { return HWND{WORD(fotrel::ViewGetInfo(window, fotrel::VI_CANVAS))}; }

    static std::string TitleOf(HWND window)
    {
        char text[128] = {};
        GetWindowText(window, text, int16_t(sizeof text));
        return text;
    }

    // Paints every window that needs it, band by band, until nothing is left.
    static void PaintAll()
    {
        MSG msg{};
        // WM_PAINT keeps coming while a window has an invalid area, so the count stops a window
        // that never validates from hanging the test.
        for (int i = 0; i < 10000 && PeekMessage(&msg, HWND{}, WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD);
             ++i)
            DispatchMessage(&msg);
    }

    HINSTANCE instance_{};
};

inline int16_t DocsTest::StatusBarHeight()
{
    // The status font's height plus 7; the font is made by StatusInit.
    const HWND bar = fotrel::Shell().statusBar;
    const HDC dc = GetDC(bar);
    TEXTMETRIC tm{};
    const HGDIOBJ old = SelectObject(dc, fotrel::StatusFont());
    GetTextMetrics(dc, &tm);
    // The old font goes back in before the DC is released, since the status font is not owned
    // here.
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    return int16_t(tm.tmHeight + 7);
}

// A desktop with the editor's store, documents and views, and a frame
// window of the test's own that serves the helper protocol as the editor's
// frame does: WM_COMMAND 4336-4373 (and 4145, 4146) through
// HostHandleCommand, HELPERMSG_DONE and _DONE_KEEP through HandOverReceive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/helper/helper.h"
#include "editor/helper/protocol.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "user/user.h"

// What the test frame saw.
struct HostFrameLog {
    std::vector<WORD> commands;       // WM_COMMAND ids in arrival order
    LPARAM lastLParam = 0;            // the lParam of the last one
    int doneMessages = 0;             // HELPERMSG_DONE and _DONE_KEEP
    WORD lastDoneWindow = 0;          // high word of the last one's lParam
    int postProcessMessages = 0;      // message 532
    int stepsBeforeEsc = -1;          // >= 0: Esc is pressed before that many more steps pass
    std::function<void()> onCommand;  // runs before each request is served
};

inline HostFrameLog& FrameLog()
{
    static HostFrameLog log;
    return log;
}

inline LRESULT HostFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    using namespace fotrel;
    HostFrameLog& log = FrameLog();
    switch (message) {
        case WM_COMMAND:
            log.commands.push_back(WORD(wParam));
            log.lastLParam = lParam;
            if (log.onCommand) log.onCommand();
            if (wParam == HOSTCMD_PROGRESS_STEP && log.stepsBeforeEsc >= 0 && log.stepsBeforeEsc-- == 0)
                PostMessage(window, WM_KEYDOWN, 27, 0);
            if (HostHandleCommand(window, WORD(wParam), lParam)) return HostReply();
            return 0;
        case HELPERMSG_DONE:
        case HELPERMSG_DONE_KEEP: {
            ++log.doneMessages;
            log.lastDoneWindow = HIWORD(DWORD(lParam));
            if (wParam) HandOverReceive(HGLOBAL(WORD(wParam)), message == HELPERMSG_DONE_KEEP ? 1 : 0);
            const HWND helper = HWND(HIWORD(DWORD(lParam)));
            if (helper && helper == Shell().helperWindow) PostMessage(helper, WM_CLOSE, 0, 0);
            Shell().helperBusy = false;
            return 0;
        }
        case EDITORMSG_POSTPROCESS:
            ++log.postProcessMessages;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

class HostTest : public DesktopTest {
protected:
    static constexpr HINSTANCE TEST_INSTANCE = HINSTANCE(WORD(0x0400));
    // A window of the test frame's kind: overlapped, or a document stand-in in the MDI client.
    HWND MakeWindow(const char* title, bool document = false)
    {
        return CreateWindow(document ? "TestDoc" : "Frame", title, document ? WS_CHILD : WS_OVERLAPPED, 0, 0,
                            10, 10, document ? mdi_ : HWND{}, HMENU{}, TEST_INSTANCE, nullptr);
    }

    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        FrameLog() = HostFrameLog{};
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(fotrel::BufStoreInit(), 1);
        ASSERT_EQ(fotrel::DocTableInit(), 1);
        ASSERT_EQ(fotrel::ViewTableInit(), 1);
        fotrel::ShellConnectRooms();
        fotrel::EditorSetIniPath("C:\\FOTREL\\FOTREL.INI");
        MsgBoxScriptStrict(true);
        WNDCLASS wc{};
        wc.lpfnWndProc = HostFrameProc;
        wc.hInstance = TEST_INSTANCE;
        wc.lpszClassName = "Frame";
        RegisterClass(&wc);
        // A plain window with a view word, standing in for a document window.
        WNDCLASS doc{};
        doc.lpfnWndProc = DefWindowProc;
        doc.hInstance = TEST_INSTANCE;
        doc.cbWndExtra = 2;
        doc.lpszClassName = "TestDoc";
        RegisterClass(&doc);
        // The class of the editor's resource test windows.
        WNDCLASS dummy{};
        dummy.lpfnWndProc = fotrel::WNDPROCDUMMY;
        dummy.hInstance = TEST_INSTANCE;
        dummy.lpszClassName = "PXDummy";
        RegisterClass(&dummy);
        frame_ = CreateWindow("Frame", "Fotrel Pro", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, HWND{}, HMENU{},
                              TEST_INSTANCE, nullptr);
        ASSERT_TRUE(frame_);
        CLIENTCREATESTRUCT ccs{HMENU{}, 100};
        mdi_ = CreateWindow("MDIClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 600, 380, frame_,
                            HMENU(WORD(1)), TEST_INSTANCE, &ccs);
        fotrel::ShellState& s = fotrel::Shell();
        ASSERT_TRUE(fotrel::RegisterDocClasses(TEST_INSTANCE, HBRUSH(GetStockObject(WHITE_BRUSH).value)));
        s.instance = TEST_INSTANCE;
        std::strcpy(s.programDir, "C:\\FOTREL");
        s.frameWindow = frame_;
        s.mdiClient = mdi_;
        s.appActive = true;
    }
    void TearDown() override
    {
        FrameLog() = HostFrameLog{};
        if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
        fotrel::DocTableFree();
        fotrel::ViewTableFree();
        fotrel::BufStoreFree();
        MsgBoxScriptClear();
        DesktopTest::TearDown();
    }

    // Dispatches what was posted to the test task (HELPERMSG_DONE, 532, Esc ...).
    void Pump()
    {
        MSG msg{};
        while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&msg);
    }
    // Runs a task that talks to the frame until it ends, serving its requests.
    void RunPeer(const char* name, std::function<void()> body)
    {
        peer_ = StartTask(name, [body] {
            body();
            return 0;
        });
        ASSERT_TRUE(RunUntil([&] { return !IsTask(peer_); }, 60000));
        Pump();
    }

    static int16_t BufferCount() { return fotrel::TableList(fotrel::Store().table, nullptr); }
    static int16_t DocCount() { return fotrel::DocList(nullptr); }

    LRESULT Request(WORD id, LPARAM lParam) { return SendMessage(frame_, WM_COMMAND, id, lParam); }

    HWND frame_{};
    HWND mdi_{};
    HTASK peer_{};
};

// The test plug-in TESTPLUG.EXE: a plug-in program on the client library.
#include <cstring>
#include <string>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "test_plugin.h"
#include "user/user.h"

using namespace plugcommon;
using namespace fotrel;

namespace {

// Runs a small plug-in program as a message loop around one window. The start message records its
// parameters, answers the frame and posts this private message, so that the delivery begins from a
// later turn of the loop, after the start handler has returned. The delivery then goes through the
// client stubs: create an image, open its rows, fill them, close the rows, and finish or discard.
// All steps write to the one log that TestPlug returns, which is also where a test puts the DIB to
// send.
constexpr UINT TESTPLUG_RUN = WM_USER + 7;

// 'A': RGB through the row table, abortable, a step per row.
void DeliverRgb(HWND frame)
{
    TestPlugLog& log = TestPlug();
    constexpr int16_t W = 5, H = 4;
    // The row count is the progress range, one step per row. Once this is open, each way out of
    // the function has to end it.
    HostReqProgressBegin(frame, "Acquiring", H, TRUE);
    const int16_t image = HostReqCreateImage(frame, 24, W, H);
    log.image = image;
    if (image <= 0) {
        HostReqProgressEnd(frame);
        return;
    }
    const WORD cursor = HostReqRowsBegin(frame, image, 0);
    // A zero cursor means the rows could not be opened; the image exists by now and would stay
    // unfinished, so it is discarded.
    if (!cursor) {
        HostReqDiscardImage(frame, image);
        HostReqProgressEnd(frame);
        return;
    }
    BYTE** table = HostReqRowTable(frame, image, cursor);
    log.gotTable = table != nullptr;
    for (int16_t y = 0; y < H; ++y) {
        // Without a table the rows are asked for one at a time, so the picture still arrives and
        // gotTable tells which way was used.
        BYTE* row = table ? table[y] : HostReqRowAt(frame, cursor, y);
        if (!row) break;
        // At x = 2, y = 1, c = 1 the byte at offset 7 becomes 40 + 6 + 1 = 47. The largest value
        // is 134, so nothing wraps.
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = TestPlugPixel(x, y, c);
        ++log.rowsWritten;
        // Steps report finished rows, 1 to 4, and a non-zero reply asks to stop. The row was
        // counted before this, so an abort at the first step leaves rowsWritten at 1.
        if (HostReqProgressStep(frame, WORD(y + 1))) {
            log.aborted = true;
            break;
        }
    }
    // The cursor is closed before the image is either discarded or finished.
    HostReqRowsEnd(frame, cursor);
    if (log.aborted)
        HostReqDiscardImage(frame, image);
    else
        log.finishReply = HostReqFinishImage(frame, image, 150, MAKELONG(0, IMAGE_RGB));
    HostReqProgressEnd(frame);
    // Sent after an abort too, but not when the image or its cursor was refused.
    SendMessage(frame, WM_COMMAND, HOSTCMD_HELPER_FINISHED, MAKELONG(0, WORD(log.window)));
}

// 'G': gray, row by row.
void DeliverGray(HWND frame)
{
    TestPlugLog& log = TestPlug();
    constexpr int16_t W = 6, H = 3;
    const int16_t image = HostReqCreateImage(frame, 8, W, H);
    log.image = image;
    const WORD cursor = HostReqRowsBegin(frame, image, 0);
    if (!cursor) {
        HostReqDiscardImage(frame, image);
        return;
    }
    for (int16_t y = 0; y < H; ++y) {
        BYTE* row = HostReqRowAt(frame, cursor, y);
        if (!row) break;
        // The pixel at x = 5, y = 2 is 105, so both row and column mix-ups show.
        for (int x = 0; x < W; ++x) row[x] = BYTE(y * 50 + x);
        ++log.rowsWritten;
    }
    HostReqRowsEnd(frame, cursor);
    log.finishReply = HostReqFinishImage(frame, image, 200, MAKELONG(0, IMAGE_GRAY));
}

LRESULT TestPlugProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    TestPlugLog& log = TestPlug();
    switch (message) {
        case HELPERMSG_START: {
            log.command = char(wParam);
            log.frame = HWND(LOWORD(DWORD(lParam)));
            // The low word of lParam names the frame and the high word the start block, which this
            // side has to free.
            const HGLOBAL block = HGLOBAL(HIWORD(DWORD(lParam)));
            if (block) {
                {
                    // The inner scope ends the lock before the block is freed.
                    GlobalLockGuard lock(block);
                    if (const auto* start = lock.As<AcquireStartBlock>()) {
                        log.startColour[0] = start->red;
                        log.startColour[1] = start->green;
                        log.startColour[2] = start->blue;
                    }
                }
                // GlobalFree returns null on success, hence the negation.
                log.startBlockFreed = !GlobalFree(block);
            }
            PostMessage(log.frame, HELPERMSG_DONE, 0, MAKELONG(0, WORD(window)));
            PostMessage(window, TESTPLUG_RUN, wParam, 0);
            return 0;
        }
        case TESTPLUG_RUN:
            if (wParam == 'A') DeliverRgb(log.frame);
            if (wParam == 'G') DeliverGray(log.frame);
            if (wParam == 'D') {
                DibSendToHost(log.frame, log.dib, log.dibHasInfo ? &log.dibInfo : nullptr);
                // The log drops the handle after the call, so a second 'D' needs a new DIB from
                // the test.
                log.dib = HGLOBAL{};
            }
            // Set once the delivery has returned, even if it gave up early; finishReply and
            // rowsWritten tell how far it got.
            log.delivered = true;
            return 0;
        case WM_CLOSE:
            ++log.closeMessages;  // the plug-in keeps running
            return 0;
        case WM_COMMAND:
            // Destroying the window posts the quit message, which ends the loop and with it the
            // program.
            if (wParam == PLUGCMD_CLOSE) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

int TestPlugWinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    // Chosen before any request, since the finish stub builds its block according to the program.
    PlugSetProgram(PlugProgram::Twain);
    WNDCLASS wc{};
    wc.lpfnWndProc = TestPlugProc;
    wc.hInstance = instance;
    wc.lpszClassName = TESTPLUG_CLASS;
    RegisterClass(&wc);
    TestPlug().window = CreateWindow(TESTPLUG_CLASS, TESTPLUG_CLASS, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                     HWND{}, HMENU{}, instance, nullptr);
    if (!TestPlug().window) return 1;
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

const ModuleDesc TESTPLUG_MODULE{
    "TESTPLUG.EXE", "TESTPLUG", MODULE_PROGRAM, TestPlugWinMain, nullptr, nullptr, {}, nullptr, 0};

}  // namespace

TestPlugLog& TestPlug()
{
    // Shared by the whole process and not reset here, so values stay from one run to the next
    // until a test assigns a new log.
    static TestPlugLog log;
    return log;
}

void TestPlugInstall(const char* directory)
{
    ModuleRegisterBuiltin(TESTPLUG_MODULE);
    const std::string path = std::string(directory) + "\\TESTPLUG.EXE";
    // The file holds just a stub naming the module; the code that runs is the one registered
    // above.
    const std::string stub = ModuleStubText("TESTPLUG");
    const HFILE f = _lcreat(path.c_str(), 0);
    // A directory that cannot be written leaves the module registered but without its file, and
    // the caller is not told.
    if (f == HFILE_ERROR) return;
    _lwrite(f, stub.data(), UINT(stub.size()));
    _lclose(f);
}

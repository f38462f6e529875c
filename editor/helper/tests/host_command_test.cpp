// Tests of the host's request handlers: images made and filled by a peer,
// progress, the helper's end, descriptions and the settings path.
#include <cstring>
#include <string>

#include "editor/display/display.h"
#include "editor/files/files.h"
#include "editor/formats/formats.h"
#include "host_fixture.h"
#include "kernel/profile.h"
#include "kernel/task.h"
#include "outside/outside.h"
#include "peer.h"

using namespace fotrel;
using peer::Pair;

namespace {

// Collects the pixels row by row without the padding at the end of each row, so the result
// compares directly with Expected. If a row cannot be read it returns an empty vector, which fails
// that comparison.
std::vector<BYTE> ReadPixels(int16_t b)
{
    const WORD width = WORD(BufGetInfo(b, BI_WIDTH)), height = WORD(BufGetInfo(b, BI_HEIGHT));
    // Whole bytes per pixel are assumed, which holds for the 8 and 24 bit images here: 5 pixels of
    // 24 bits give 15 bytes.
    const size_t rowBytes = size_t(width) * (BufGetInfo(b, BI_BITS) / 8);
    std::vector<BYTE> out;
    RowScope rows(b, 0, ROW_READ);
    for (WORD y = 0; y < height; ++y) {
        auto row = rows.Next();
        if (row.empty()) return {};
        out.insert(out.end(), row.begin(), row.begin() + rowBytes);
    }
    return out;
}

// Builds the pattern the peer's fill is expected to leave. With 15 bytes a row, row 0 holds 0 to
// 14 and row 1 holds 16 to 30, so swapped or shifted rows are noticed.
std::vector<BYTE> Expected(WORD rowBytes, WORD height)
{
    std::vector<BYTE> v;
    for (WORD y = 0; y < height; ++y)
        for (WORD x = 0; x < rowBytes; ++x) v.push_back(BYTE(y * 16 + x));
    return v;
}

}  // namespace

// Runs the same fill over both routes to the pixels. The image is checked after the peer's task
// has returned, so it has to outlive that task on the pending list.
TEST_F(HostTest, PeerFillsACreatedImageThroughTheTableOrRowByRow)
{
    for (bool table : {true, false}) {
        SCOPED_TRACE(table ? "row table" : "ROW_AT");
        int16_t image = 0;
        bool filled = false;
        RunPeer("PEER", [&] {
            image = peer::Create(frame_, 24, 5, 3);
            filled = peer::Fill(frame_, image, 15, 3, table);
        });
        ASSERT_GT(image, 0);
        EXPECT_TRUE(filled);
        EXPECT_EQ(ReadPixels(image), Expected(15, 3));
        EXPECT_EQ(HostPendingImageCount(), 1);
        EXPECT_EQ(HostOpenCursorCount(), 0);
        {
            // The lock must be paired with BufUnlockRecord below, and the record is read between
            // the two.
            ImageBuffer* rec = BufLockRecord(image);
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->shareMark, 0) << "the share mark goes with the last cursor";
            BufUnlockRecord(image);
        }
        // A second peer run discards the image, so the id stays usable after the run that created
        // it.
        RunPeer("PEER", [&] { peer::Send(frame_, HOSTCMD_DISCARD_IMAGE, peer::Pair(WORD(image), 0)); });
        EXPECT_EQ(HostPendingImageCount(), 0);
        EXPECT_EQ(BufferCount(), 0) << "the discarded image is freed";
    }
    // Checked after the loop, so the counts cover both routes.
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 0u) << "the peer freed its blocks";
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

TEST_F(HostTest, RowNextWalksDownAndEndsAfterTheLastRow)
{
    RunPeer("PEER", [&] {
        const int16_t image = peer::Create(frame_, 8, 4, 2);
        // The second word is the starting row. Beginning at row 1 of a two-row image leaves one
        // row to hand out, so the next request already gets null.
        const WORD cursor = WORD(peer::Send(frame_, HOSTCMD_ROWS_BEGIN, peer::Pair(WORD(image), 1)));
        ASSERT_TRUE(cursor);
        EXPECT_TRUE(peer::Send(frame_, HOSTCMD_ROW_NEXT, peer::Pair(cursor, 0))) << "row 1";
        EXPECT_FALSE(peer::Send(frame_, HOSTCMD_ROW_NEXT, peer::Pair(cursor, 0))) << "past the end";
        // The first end replies 1 and a repeated one 0. Closing a cursor twice is therefore
        // harmless and can be told apart by the reply.
        EXPECT_EQ(peer::Send(frame_, HOSTCMD_ROWS_END, peer::Pair(cursor, 0)), 1);
        EXPECT_EQ(peer::Send(frame_, HOSTCMD_ROWS_END, peer::Pair(cursor, 0)), 0) << "closed already";
        peer::Send(frame_, HOSTCMD_DISCARD_IMAGE, peer::Pair(WORD(image), 0));
    });
    EXPECT_EQ(BufferCount(), 0);
}

TEST_F(HostTest, CreateRefusalsAreShownAndReplied)
{
    // The reply field is the error code that comes back in the place of an image id.
    struct Case {
        WORD bits, width, height;
        int16_t reply;
    };
    // The oversized cases keep the other side at 1, so width and height are each refused for their
    // own sake and with their own code.
    const Case cases[] = {
        {1, 10, 10, ERR_INVALID_PARAMETER},
        {16, 10, 10, ERR_INVALID_PARAMETER},
        {8, 32001, 1, ERR_WIDTH_TOO_LARGE},
        {8, 1, 32001, ERR_HEIGHT_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
        // The box records are cleared for each case, since the check below counts exactly one.
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        int16_t reply = 0;
        RunPeer("PEER", [&] { reply = peer::Create(frame_, c.bits, c.width, c.height); });
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(MsgBoxRecords().size(), 1u) << "the editor shows the error itself";
        EXPECT_EQ(HostPendingImageCount(), 0);
    }
    EXPECT_EQ(BufferCount(), 0);
}

// With the flag set the editor frees the parameter block, so the peer must not free it again. The
// ledger shows both sides: nothing left in the task and no double free.
TEST_F(HostTest, CreateFreesItsBlockOnlyWithTheFreeFlag)
{
    size_t left = 99;
    RunPeer("PEER", [&] {
        const int16_t image = peer::Create(frame_, 8, 2, 2, /*freeFlag*/ 1);
        // Counted while the peer's task still runs and before the discard, so neither the task's
        // end nor a later command can account for the freed block.
        left = MemoryLedgerCount(GetCurrentTask());
        peer::Send(frame_, HOSTCMD_DISCARD_IMAGE, peer::Pair(WORD(image), 0));
    });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(HostTest, ProgressRunsAndReportsEsc)
{
    FrameLog().stepsBeforeEsc = 1;  // Esc is pressed just before the second step
    LRESULT first = -1, second = -1;
    size_t blocksAfterBegin = 99;
    bool shown = false;
    // The hook samples the meter as the end command arrives. After the run the meter is gone, so
    // its visible state has to be caught here.
    FrameLog().onCommand = [&] {
        if (FrameLog().commands.back() == HOSTCMD_PROGRESS_END) shown = HostProgressShown();
    };
    RunPeer("PEER", [&] {
        peer::Send(frame_, HOSTCMD_PROGRESS_BEGIN_ABORTABLE, peer::Pair(WORD(peer::Text("Scanning")), 10));
        // The text block is gone as soon as the begin command returns, so a peer must not touch or
        // free it afterwards.
        blocksAfterBegin = MemoryLedgerCount(GetCurrentTask());
        first = peer::Send(frame_, HOSTCMD_PROGRESS_STEP, peer::Pair(0, 1));
        second = peer::Send(frame_, HOSTCMD_PROGRESS_STEP, peer::Pair(0, 2));
        peer::Send(frame_, HOSTCMD_PROGRESS_END, 0);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(blocksAfterBegin, 0u) << "the editor frees the text block";
    EXPECT_EQ(first, 0);
    // The step's reply is how a peer learns of Esc: 0 means go on, 1 means the user asked to stop.
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(HostProgressShown());
}

// Sets one busy state at a time and expects the whole begin, step and end sequence to work without
// showing a meter. The peer needs no special case, since its text is freed and its steps reply 0
// as usual.
TEST_F(HostTest, ProgressStaysHiddenWhileTheEditorIsBusy)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the setters capture nothing. Each one changes
        // a single field of the shell state.
        void (*set)(ShellState&);
    };
    const Case cases[] = {
        {"modal dialog", [](ShellState& s) { s.modalDepth = 1; }},
        {"message box", [](ShellState& s) { s.messageBoxCount = 1; }},
        {"menu", [](ShellState& s) { s.menuOpen = true; }},
        {"tool drag", [](ShellState& s) { s.toolDragActive = true; }},
        {"not active", [](ShellState& s) { s.appActive = false; }},
        {"stitch mode", [](ShellState& s) { s.stitchMode = true; }},
        {"own meter", [](ShellState& s) { s.progressRunning = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full copy, put back at the end of the case, so one busy state does not carry over into
        // the next.
        ShellState saved = Shell();
        c.set(Shell());
        // Esc is due before the very first step, so a reply of 0 shows that the key was ignored
        // and not merely late.
        FrameLog().stepsBeforeEsc = 0;
        LRESULT step = -1;
        size_t blocks = 99;
        bool suppressed = false;
        // Sampled at the step, between begin and end, because the end clears the suppression
        // again.
        FrameLog().onCommand = [&] {
            if (FrameLog().commands.back() == HOSTCMD_PROGRESS_STEP) suppressed = HostProgressSuppressed();
        };
        RunPeer("PEER", [&] {
            peer::Send(frame_, HOSTCMD_PROGRESS_BEGIN_ABORTABLE, peer::Pair(WORD(peer::Text("Busy")), 4));
            blocks = MemoryLedgerCount(GetCurrentTask());
            step = peer::Send(frame_, HOSTCMD_PROGRESS_STEP, peer::Pair(0, 1));
            peer::Send(frame_, HOSTCMD_PROGRESS_END, 0);
        });
        EXPECT_TRUE(suppressed);
        EXPECT_EQ(step, 0) << "Esc is not reported while hidden";
        EXPECT_EQ(blocks, 0u) << "the text block is freed in every case";
        EXPECT_FALSE(HostProgressSuppressed()) << "the end clears the suppression";
        Pump();  // the Esc left in the queue
        Shell() = saved;
    }
}

// A stray end from a peer must not close a meter the peer did not open. The test starts the
// editor's own meter and looks whether it survives.
TEST_F(HostTest, ProgressEndWithoutBeginLeavesTheEditorsMeter)
{
    ProgressBegin(0, "own", 10, TRUE);
    RunPeer("PEER", [&] { peer::Send(frame_, HOSTCMD_PROGRESS_END, 0); });
    // Switches off the scripted Esc, so the key posted on the next line is the one the meter
    // finds. Code 27 is Esc.
    FrameLog().stepsBeforeEsc = -1;
    PostMessage(frame_, WM_KEYDOWN, 27, 0);
    // A reply of 1 means the step read the posted Esc, which serves as the sign that the meter is
    // still running.
    EXPECT_EQ(ProgressStep(5), 1) << "the editor's own meter still runs";
    ProgressEnd(TRUE);
}

// ---------------------------------------------------------------------------
// The helper's end

TEST_F(HostTest, HelperFinishedClosesOnlyTheRememberedHelper)
{
    const HWND helper = MakeWindow("helper");
    const HWND other = MakeWindow("other");
    struct Case {
        HWND named;
        bool closed;
    };
    // The foreign window goes first. The second case destroys the helper window, which the first
    // still needs as the remembered one.
    for (const Case& c : {Case{other, false}, Case{helper, true}}) {
        SCOPED_TRACE(c.closed ? "the helper" : "another window");
        // Both fields are set anew for each case, because the command clears the busy flag.
        Shell().helperWindow = helper;
        Shell().helperBusy = true;
        RunPeer("PEER", [&] { peer::Send(frame_, HOSTCMD_HELPER_FINISHED, peer::Pair(0, WORD(c.named))); });
        // The posted WM_CLOSE reaches the default procedure, which destroys the window.
        EXPECT_EQ(bool(IsWindow(c.named)), !c.closed);
        EXPECT_FALSE(Shell().helperBusy) << "the busy flag is cleared either way";
    }
    DestroyWindow(other);
}

TEST_F(HostTest, HelperFinishedPostsThePendingPostProcessing)
{
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pending" : "none");
        FrameLog().postProcessMessages = 0;
        Shell().postProcessPending = pending;
        Shell().postProcessRequested = false;
        // The zero parameter names no window, so this run exercises the post-processing part of
        // the command alone.
        RunPeer("PEER", [&] { peer::Send(frame_, HOSTCMD_HELPER_FINISHED, 0); });
        EXPECT_EQ(FrameLog().postProcessMessages, pending ? 1 : 0);
        EXPECT_EQ(Shell().postProcessRequested, pending);
    }
}

// ---------------------------------------------------------------------------
// Settings path and descriptions

TEST_F(HostTest, IniPathIsCopiedOnlyWhenItFits)
{
    struct Case {
        size_t length;
        LRESULT reply;
    };
    int checked = 0;
    // The lengths straddle the limit: 119 characters and the terminator make 120 bytes and are
    // copied, while 120 characters are refused.
    for (const Case& c : {Case{20, 1}, Case{119, 1}, Case{120, 0}}) {
        SCOPED_TRACE(c.length);
        // The drive prefix takes three characters, hence length - 3 for the rest.
        std::string path = "C:\\" + std::string(c.length - 3, 'A');
        EditorSetIniPath(path.c_str());
        if (std::string(EditorIniPath()) != path) continue;  // the settings keep shorter paths only
        ++checked;
        LRESULT reply = -1;
        std::string copied;
        RunPeer("PEER", [&] {
            const HGLOBAL h = peer::Block(INI_PATH_BUFFER_BYTES);
            GlobalLockGuard lock(h);
            reply = peer::Send(frame_, HOSTCMD_GET_INI_PATH, reinterpret_cast<LPARAM>(lock.Get()));
            copied = static_cast<const char*>(lock.Get());
            GlobalUnlock(h);
            GlobalFree(h);
        });
        EXPECT_EQ(reply, c.reply);
        // A refusal must also leave the buffer as an empty string, not a cut path.
        EXPECT_EQ(copied, c.reply ? path : std::string());
    }
    // At least two of the three lengths must really have been tried, so the skip above cannot
    // quietly empty the test.
    EXPECT_GE(checked, 2);
}

TEST_F(HostTest, ImageDescriptionCarriesDocumentWordsOnlyForTheActiveDocument)
{
    // An active document window of the editor over an 8-bit 16-colour image.
    const HWND view = MakeWindow("doc", true);
    ASSERT_GT(ViewCreate(view), 0);
    DocRecord header{};
    // The two resolutions differ, so a swap of x and y in the reply would be noticed.
    header.xResolution = 300;
    header.yResolution = 200;
    header.imageType = IMAGE_INDEXED;
    header.subtype = IMAGE_INDEXED16;
    const int16_t doc = DocNew(&header, 8, 6, 4, 1, 4, 0);
    ASSERT_GT(doc, 0);
    {
        // The scope ends before the view is used by the host's command.
        ViewScope v(view);
        v->document = doc;
    }
    int16_t docImage = 0;
    {
        DocScope d(doc);
        docImage = d->image;
    }
    Shell().activeView = view;

    ImageDescRecord own{}, pending{};
    LRESULT shortReply = -1;
    RunPeer("PEER", [&] {
        const int16_t image = peer::Create(frame_, 24, 7, 5);
        // Asks for both images with the same request: one belongs to the active document, the
        // other is still pending. The difference between the two replies is what the checks below
        // are about.
        for (auto [id, out] : {std::pair{docImage, &own}, std::pair{image, &pending}}) {
            const HGLOBAL h = peer::Block(IMAGE_DESC_BYTES);
            EXPECT_EQ(peer::Send(frame_, HOSTCMD_GET_IMAGE_DESC, peer::Pair(WORD(id), WORD(h))), 1);
            GlobalLockGuard lock(h);
            // Copied out while the block is locked, since the checks run after the peer has freed
            // it.
            std::memcpy(out, lock.Get(), sizeof *out);
            GlobalUnlock(h);
            GlobalFree(h);
        }
        // 184 bytes is the size of a buffer record, which leaves no room for the words that follow
        // it in a description.
        const HGLOBAL small = peer::Block(184);
        shortReply = peer::Send(frame_, HOSTCMD_GET_IMAGE_DESC, peer::Pair(WORD(image), WORD(small)));
        GlobalFree(small);
        peer::Send(frame_, HOSTCMD_DISCARD_IMAGE, peer::Pair(WORD(image), 0));
    });
    EXPECT_EQ(own.header.width, 6);
    EXPECT_EQ(own.header.bitsPerPixel, 8);
    EXPECT_EQ(own.xResolution, 300);
    EXPECT_EQ(own.yResolution, 200);
    // The document has IMAGE_INDEXED as its type and IMAGE_INDEXED16 as its subtype. The
    // description's type word carries the subtype.
    EXPECT_EQ(own.imageType, IMAGE_INDEXED16);
    EXPECT_EQ(pending.header.width, 7);
    EXPECT_EQ(pending.header.bitsPerPixel, 24);
    EXPECT_EQ(pending.xResolution, 0) << "not the active document's: the words stay 0";
    EXPECT_EQ(pending.imageType, 0);
    EXPECT_EQ(pending.palette, HPALETTE{});
    EXPECT_EQ(shortReply, 0) << "a block under 211 bytes";
    // The active view is cleared before the window goes, so the shell does not keep the handle of
    // a destroyed window.
    Shell().activeView = HWND{};
    ViewFree(view);
    DestroyWindow(view);
    DocFree(doc);
}

TEST_F(HostTest, NopRepliesZeroAndOtherIdsFallThrough)
{
    // A value other than 0 is planted first, so the 0 read below proves that the command wrote its
    // reply.
    HostReply() = 77;
    EXPECT_EQ(HostHandleCommand(frame_, HOSTCMD_NOP, 5), 1);
    EXPECT_EQ(HostReply(), 0);
    // The return value says whether the id was handled, apart from the reply itself. A 0 leaves
    // the command to the caller.
    EXPECT_EQ(HostHandleCommand(frame_, 4372, 0), 0) << "4372 is the router's";
    EXPECT_EQ(HostHandleCommand(frame_, 4128, 0), 0);
}

// ---------------------------------------------------------------------------
// Device items, files, palettes

TEST_F(HostTest, DeviceItemsStartTheDriverOnlyForAKnownDevice)
{
    // Registered before any item is requested, so the driver can be started from within the test.
    outside::RegisterNxscan();
    WritePrivateProfileString("SCAN", "MENUS", "3", EditorIniPath());
    Shell().lastDeviceIndex = 2;
    struct Case {
        WORD id;
        bool started;
    };
    // Item 4336 + i is device 2 - i: 4339 and beyond name none.
    for (const Case& c : {Case{4339, false}, Case{4345, false}, Case{4337, true}}) {
        // 4337 gives i = 1 and so device 1, while 4339 gives -1 and 4345 gives -7. The starting
        // case is last, so its driver window cannot be found by the two that must start nothing.
        SCOPED_TRACE(c.id);
        // Set to true for each case, so that the check after a start shows the flag being cleared.
        Shell().postProcessPending = true;
        Request(c.id, 0);
        const HWND driver = FindWindow("NXSCAN", "NXSCAN");
        EXPECT_EQ(bool(driver), c.started);
        EXPECT_EQ(Shell().helperBusy, c.started);
        if (!c.started) continue;
        EXPECT_EQ(Shell().helperWindow, driver);
        EXPECT_EQ(TaskQueueLength(GetWindowTask(driver)), 1u) << "SCANCMD_ACQUIRE is posted";
        EXPECT_FALSE(Shell().postProcessPending);
        EXPECT_EQ(Shell().lastCommandId, c.id);
    }
}

TEST_F(HostTest, OpenFileOpensUntitledAndLeavesTheFile)
{
    // A small gray TIFF written by the editor's own writer.
    const char* path = "C:\\TEMP\\~TW1.TMP";
    {
        DocRecord header{};
        header.imageType = header.subtype = IMAGE_GRAY;
        const int16_t doc = DocNew(&header, 8, 4, 3, 1, 4, 0);
        ASSERT_GT(doc, 0);
        SaveRequest request{};
        std::strcpy(request.name, path);
        request.formatId = 1;
        request.compression = 1;
        const HFILE f = _lcreat(path, 0);
        ASSERT_NE(f, HFILE_ERROR);
        ASSERT_GE(TiffWrite(f, doc, &request, nullptr), 0);
        _lclose(f);
        // The document is freed once written, so the window opened below comes from the file.
        DocFree(doc);
    }
    LRESULT window = 0;
    RunPeer("PEER", [&] {
        const HGLOBAL h = peer::Text(path);
        GlobalLockGuard lock(h);
        // This command takes the address of the text, not a handle, so the block stays locked for
        // the whole call. The peer also frees it itself, unlike the progress text.
        window = peer::Send(frame_, HOSTCMD_OPEN_FILE, reinterpret_cast<LPARAM>(lock.Get()));
        GlobalUnlock(h);
        GlobalFree(h);
    });
    ASSERT_TRUE(window);
    char title[64] = "";
    GetWindowText(HWND(WORD(window)), title, sizeof title);
    EXPECT_EQ(std::string(title).rfind("untitled - 1", 0), 0u) << title;
    // OF_EXIST tests for the file without leaving it open.
    OFSTRUCT ofs{};
    EXPECT_NE(OpenFile(path, &ofs, OF_EXIST), HFILE_ERROR) << "the file stays on disk";
}

TEST_F(HostTest, AnOpenWhoseWindowMustWaitIsQueuedNotRefused)
{
    const char* path = "C:\\TEMP\\WAIT.TIF";
    {
        DocRecord header{};
        header.imageType = header.subtype = IMAGE_GRAY;
        const int16_t doc = DocNew(&header, 8, 4, 3, 1, 4, 0);
        ASSERT_GT(doc, 0);
        SaveRequest request{};
        std::strcpy(request.name, path);
        request.formatId = 1;
        request.compression = 1;
        const HFILE f = _lcreat(path, 0);
        ASSERT_NE(f, HFILE_ERROR);
        ASSERT_GE(TiffWrite(f, doc, &request, nullptr), 0);
        _lclose(f);
        DocFree(doc);
    }
    struct Case {
        bool untitled;   // through HOSTCMD_OPEN_FILE
        const char* title;
        int modified;
    };
    // The named case runs first and takes no number, so the second case still gets "untitled - 1".
    for (const Case& c : {Case{false, "wait.tif", 0}, Case{true, "untitled - 1", 1}}) {
        SCOPED_TRACE(c.title);
        Shell().menuOpen = true;   // windows wait while a menu is up
        int16_t before[8] = {};
        // The count before the open is the baseline. The queued document must add exactly one to
        // it although no window exists yet.
        const int16_t docs = DocList(before);
        LRESULT reply = 0;
        if (c.untitled) {
            RunPeer("PEER", [&] {
                const HGLOBAL h = peer::Text(path);
                GlobalLockGuard lock(h);
                reply = peer::Send(frame_, HOSTCMD_OPEN_FILE, reinterpret_cast<LPARAM>(lock.Get()));
                GlobalUnlock(h);
                GlobalFree(h);
            });
        } else {
            reply = LRESULT(WORD(OpenImage(frame_, 0, path)));
        }
        EXPECT_EQ(reply, 1) << "the queue's answer, not a failure";
        EXPECT_EQ(GetWindow(mdi_, GW_CHILD), HWND{}) << "the window waits";
        EXPECT_EQ(DocList(nullptr), docs + 1) << "the queue keeps the document";
        // The untitled number is taken when the open is queued, not when the window finally
        // appears.
        EXPECT_EQ(Shell().untitledCount, c.untitled ? 1 : 0);

        // The menu state has to be cleared before the queue is asked for its window, since an open
        // menu is what held it back.
        Shell().menuOpen = false;
        const HWND window = CreateQueuedDocWindow();
        ASSERT_TRUE(window && IsWindow(window));
        char title[64] = "";
        GetWindowText(window, title, sizeof title);
        EXPECT_EQ(std::string(title).rfind(c.title, 0), 0u) << title;
        // A document opened by name matches its file and is unmodified. The untitled one is marked
        // modified, even though its pixels came from a file.
        EXPECT_EQ(BufGetInfo(ViewGetInfo(window, VI_IMAGE), BI_MODIFIED), c.modified);
        // Closing the window leaves the MDI client without children, which the next case's check
        // for a waiting window relies on.
        SendMessage(mdi_, WM_MDIDESTROY, WPARAM(WORD(window)), 0);
        Shell().activeView = HWND{};
    }
}

TEST_F(HostTest, SetPaletteOnlyForAPalettedDocumentWindow)
{
    struct Case {
        WORD type;
        LRESULT reply;
    };
    for (const Case& c : {Case{IMAGE_INDEXED, 1}, Case{IMAGE_GRAY, 0}}) {
        SCOPED_TRACE(c.type);
        const HWND view = MakeWindow("doc", true);
        ASSERT_GT(ViewCreate(view), 0);
        DocRecord header{};
        header.imageType = c.type;
        // The indexed document gets a 16-colour subtype, while gray uses its own type for both
        // fields.
        header.subtype = c.type == IMAGE_INDEXED ? WORD(IMAGE_INDEXED16) : c.type;
        const int16_t doc = DocNew(&header, 8, 2, 2, 1, 4, 0);
        {
            ViewScope v(view);
            v->document = doc;
        }
        LRESULT reply = -1;
        HPALETTE sent{};
        RunPeer("PEER", [&] {
            // The palette is made inside the peer's task, as a helper would make it, and its
            // handle is kept to compare with the document's.
            sent = PaletteStd8();
            reply = peer::Send(frame_, HOSTCMD_SET_PALETTE, Pair(WORD(view), WORD(sent)));
        });
        EXPECT_EQ(reply, c.reply);
        {
            DocScope d(doc);
            if (c.reply) {
                ASSERT_TRUE(d->palette);
                EXPECT_NE(d->palette, sent) << "the document holds a copy";
                // The count follows the palette that was sent: 8 entries, although the document's
                // subtype is the 16-colour one.
                EXPECT_EQ(GetPaletteEntries(d->palette, 0, 0, nullptr), 8u);
            } else {
                // The refused request must leave the gray document without a palette, not just
                // reply 0.
                EXPECT_FALSE(d->palette);
            }
        }
        ViewFree(view);
        DestroyWindow(view);
        DocFree(doc);
    }
}

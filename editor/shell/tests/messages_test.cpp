// Message boxes and error codes, the box bracket with its repaint queue,
// modal dialogs, the preloaded texts and the small dialog helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "shell.h"
#include "startup_internal.h"

// Exercises the editor's message boxes, repaint queue, modal dialogs, preloaded texts and small
// window helpers on a test desktop. SetUp gives the tests a module instance with the editor's
// resources and a fresh ShellState, the state through which the code under test and the checks
// meet. A box test pushes the scripted answer first, makes the call that shows the box, then takes
// the record with OnlyBox, which also clears the script. Timer callbacks and dialog procedures are
// plain functions without a context argument, so they report what they saw through variables at
// namespace level.
const ResourceSet* ResourceSet_FOTREL() noexcept;

namespace {

using namespace fotrel;

// The test task runs as an instance of a module with the editor's
// resources, so that boxes load the editor's own strings.
class MessagesTest : public DesktopTest {
protected:
    // The order matters: the instance must exist before the texts are loaded from it, and the
    // shell state is reset before the instance is stored in it.
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on without a desktop.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        // Static, so the address given to the registration stays valid after SetUp returns and is
        // the same one in the next test.
        static const ModuleDesc MSG_TEST_MODULE{
            "MSGTEST.EXE", "MSGTEST", MODULE_PROGRAM, nullptr, nullptr, nullptr, {}, ResourceSet_FOTREL(), 0};
        ModuleRegisterBuiltin(MSG_TEST_MODULE);
        instance_ = ModuleCreateInstance(MSG_TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        // Drops flags, counts and window handles left by the test before. It would also wipe the
        // instance, which is therefore assigned afterwards.
        Shell() = ShellState{};
        ShellConnectRooms();
        Shell().instance = instance_;
        ASSERT_EQ(LoadTexts(instance_), 1);
        // The resource test before dialogs makes windows of this class.
        ASSERT_TRUE(RegisterTestClass(instance_, WNDPROCDUMMY, "PXDummy", 4));
        // The plain window class behind MakeWindow. DefWindowProc draws nothing of its own, so
        // update regions in these windows tell what the repaint queue did.
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "MsgTestWnd"));
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
    }

    // The one box shown since the last call.
    MsgBoxRecord OnlyBox()
    {
        // A copy, taken before the clear below empties the script's records.
        const std::vector<MsgBoxRecord> r = MsgBoxRecords();
        MsgBoxScriptClear();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. With no record the caller gets a blank one and its own comparison fails, instead
        // of back() being called on an empty vector.
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? MsgBoxRecord{} : r.back();
    }

    // Makes a visible top-level window without an owner. The fixture does not keep the handle, so
    // the test destroys the window itself.
    HWND MakeWindow(const char* title)
    {
        return CreateWindow("MsgTestWnd", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, HWND{},
                            HMENU{}, instance_, nullptr);
    }

    HINSTANCE instance_{};
};

// One call and the box it must produce. A nonzero code selects ShowErrorCode and leaves id unused;
// a zero code selects ShowMessage with id.
struct BoxCase {
    const char* name;
    int16_t code;  // an ErrorCode (ShowErrorCode), or 0 for ShowMessage with id
    WORD id;
    // Values for the placeholders of the text. A negative number travels as its 16-bit pattern: -5
    // goes in as 65531 and must come out as -5 in the range text.
    DWORD a, b;
    const char* text;  // the whole text shown
    UINT style;        // buttons and icon
};

// The rows cover the ways a text is found and filled: by error code, by string number, with two
// numbers, and without arguments. The 101 in the first row is not an argument but the
// internalErrorCode the test sets beforehand.
const BoxCase BOX_CASES[] = {
    {"-53 names the sub-code", -53, 0, 0, 0, "Internal error. (Error code=101)", MB_OK | MB_ICONEXCLAMATION},
    {"-1 shows the preloaded text", -1, 0, 0, 0, "Insufficient global memory.", MB_OK | MB_ICONEXCLAMATION},
    {"-61 is string 3939", -61, 0, 0, 0, "There is no selection.", MB_OK | MB_ICONEXCLAMATION},
    {"638 takes two 16-bit numbers", 0, 638, 300, 150,
     "The printer resolution is anisotropic (300, 150 ppi). Please resample the image before printing. Do "
     "you "
     "want to print now?",
     MB_YESNO | MB_ICONQUESTION},
    {"2004 is a range", 0, 2004, WORD(int16_t(-5)), 40, "Value must be within range (-5 - 40).",
     MB_OK | MB_ICONEXCLAMATION},
    {"a = 0 shows the string as it stands", 0, 2004, 0, 0, "Value must be within range (0 - 0).",
     MB_OK | MB_ICONEXCLAMATION},
    {"555 asks yes, no or cancel", 0, 555, 0, 0, "The image has been modified. Do you want to save it?",
     MB_YESNOCANCEL | MB_ICONQUESTION},
    {"641 is OK and Cancel", 0, 641, 0, 0,
     "The image width or height exceeds the printer's page size, image will be resized to fit.",
     MB_OKCANCEL | MB_ICONEXCLAMATION},
    {"two 16-bit numbers in a", 0, 2003, MAKELONG(7, 9), 0, "Illegal number.", MB_OK | MB_ICONEXCLAMATION},
};

TEST_F(MessagesTest, BoxesShowTheirTextButtonsAndIconUnderTheCaption)
{
    Shell().internalErrorCode = 101;
    for (const BoxCase& c : BOX_CASES) {
        SCOPED_TRACE(c.name);
        // The low bits of the style name the set of buttons, so the icon bits are masked off
        // before choosing an answer.
        const UINT type = c.style & MB_TYPEMASK;
        // The answer has to be a button the box owns: OK for a plain box, No for Yes/No, and
        // Cancel for the two kinds that remain, Yes/No/Cancel and OK/Cancel.
        MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, type == MB_OK ? IDOK : type == MB_YESNO ? IDNO : IDCANCEL});
        if (c.code) {
            ShowErrorCode(HWND{}, c.code, c.a, c.b);
        } else {
            ShowMessage(HWND{}, c.id, c.a, c.b);
        }
        const MsgBoxRecord box = OnlyBox();
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "Fotrel Pro");
        EXPECT_EQ(box.style, c.style);
        EXPECT_FALSE(box.unexpected);
    }
    // The count must be back at zero after the whole table; one box that failed to give back its
    // count would show here.
    EXPECT_EQ(Shell().messageBoxCount, 0);
}

// Covers the form of ShowErrorCode that takes a string for the placeholder, with a short path and
// with one too long for the box.
TEST_F(MessagesTest, FormatsTakeTheTextOrTwoThirtyTwoBitValues)
{
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    ShowErrorCode(HWND{}, -8, "c:\\img\\photo.tif");
    EXPECT_EQ(OnlyBox().text, "Cannot open file c:\\img\\photo.tif.");

    // A text longer than a box holds is cut, never written past its end.
    const std::string longName(400, 'x');
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    // "File " and the 400 letters already make 405 characters, well over the 256 that are kept.
    ShowErrorCode(HWND{}, -5, longName.c_str());
    const MsgBoxRecord cut = OnlyBox();
    EXPECT_EQ(cut.text.size(), 256u);
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix: the text loses its tail, not its beginning.
    EXPECT_EQ(cut.text.rfind("File xxx", 0), 0u);
}

TEST_F(MessagesTest, CancelledShowsNothingAndUnknownCodesStillShow)
{
    // Code -10 stands for a cancelled operation. No answer is pushed for it, and the result 0 is
    // no button's number, so a caller can tell that no box was shown.
    EXPECT_EQ(ShowErrorCode(HWND{}, -10, DWORD(0), DWORD(0)), 0);
    EXPECT_TRUE(MsgBoxRecords().empty());
    // -71 has no text of its own: the box still says something.
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    EXPECT_EQ(ShowErrorCode(HWND{}, -71, DWORD(0), DWORD(0)), IDOK);
    EXPECT_EQ(OnlyBox().text, "Error -71.");
}

// A message box asked for while another is up returns 2 at once; the
// outer box's owner is the frame, and the counts come back.
int16_t nestedResult = -1;

TEST_F(MessagesTest, ABoxAskedForInsideABoxReturnsTwoAtOnce)
{
    const HWND frame = MakeWindow("frame");
    Shell().frameWindow = frame;
    // The outer box stays up until the timer asks for a second one and then
    // presses OK itself.
    nestedResult = -1;
    // A timer without a window gets its number from the system, and the callback receives that
    // number. The lambda captures nothing, as it must to convert to a timer procedure, so its
    // result goes out through nestedResult.
    const UINT timer = SetTimer(HWND{}, 0, 50, [](HWND, UINT, UINT id, DWORD) noexcept {
        // Stopped first, because the box keeps dispatching messages and a second tick would ask
        // for yet another box.
        KillTimer(HWND{}, id);
        nestedResult = ShowMessage(HWND{}, 2003, DWORD(0), DWORD(0));
        // Posted rather than sent, so that the callback has returned before the outer box handles
        // its OK button and closes.
        PostMessage(MsgBoxWindow(), WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(timer);
    // The outer box has no scripted answer: it must really stay up and run its message loop, or
    // the timer would not be dispatched.
    MsgBoxScriptStrict(false);
    EXPECT_EQ(ShowMessage(HWND{}, 554, DWORD(0), DWORD(0)), IDOK);
    // IDCANCEL is the 2 of the test's name. The refused box also leaves no record, which is why
    // one record is expected below.
    EXPECT_EQ(nestedResult, IDCANCEL);
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(MsgBoxRecords()[0].text, "Please complete the Fotrel Pro operation first.");
    EXPECT_EQ(Shell().messageBoxCount, 0);
    EXPECT_FALSE(Shell().repaintTimerRunning);
    DestroyWindow(frame);
}

// The flag adds MB_SYSTEMMODAL to the style the message has anyway. The second box shows that it
// is read afresh for each box and does not stick.
TEST_F(MessagesTest, BoxesAreSystemModalWhileTheSessionEnds)
{
    Shell().systemModal = true;
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDNO});
    EXPECT_EQ(ShowMessage(HWND{}, 555, DWORD(0), DWORD(0)), IDNO);
    EXPECT_EQ(OnlyBox().style, UINT(MB_YESNOCANCEL | MB_ICONQUESTION | MB_SYSTEMMODAL));
    Shell().systemModal = false;
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDNO});
    ShowMessage(HWND{}, 555, DWORD(0), DWORD(0));
    EXPECT_EQ(OnlyBox().style & MB_SYSTEMMODAL, 0u);
}

// Message 9 raises two flags with different lives: outOfMemoryShown tells about the latest box and
// falls with the next one, while startupOutOfMemory is still set after that.
TEST_F(MessagesTest, TheOutOfMemoryLatchOutlivesTheNextBox)
{
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    EXPECT_EQ(ShowMessage(HWND{}, 9, DWORD(0), DWORD(0)), 1);
    EXPECT_TRUE(Shell().outOfMemoryShown);
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    ShowMessage(HWND{}, 2003, DWORD(0), DWORD(0));
    EXPECT_FALSE(Shell().outOfMemoryShown);
    EXPECT_TRUE(Shell().startupOutOfMemory);
}

TEST_F(MessagesTest, TheMemoryTestsShowTheOutOfMemoryBoxWhenAsked)
{
    // The two tests answer in opposite senses: CheckMemory gives 1 when memory suffices,
    // CheckFreeMemory gives 1 when it does not.
    EXPECT_EQ(CheckMemory(1), 1);
    EXPECT_EQ(CheckFreeMemory(), 0);
    EXPECT_TRUE(MsgBoxRecords().empty());
    // From here larger allocations fail although memory is free. CheckMemory notices it in both
    // modes, but its argument decides whether the user is told: 0 is silent, 1 shows the box.
    MemoryFailAllocationsAbove(60000);
    EXPECT_EQ(CheckMemory(0), 0);
    EXPECT_TRUE(MsgBoxRecords().empty());
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    EXPECT_EQ(CheckMemory(1), 0);
    EXPECT_EQ(OnlyBox().text, "Insufficient global memory.");
    // Must come before the filler below, which is itself a large allocation and could be refused
    // by the limit still in force.
    MemoryClearFaults();
    // Protected mode wants more than 200 KB free.
    const DWORD freeNow = GetFreeSpace(0);
    // Takes all but 200 KB, which puts the free space at or below the limit. The subtraction is
    // unsigned, so it relies on more than 200 KB being free at this point.
    const HGLOBAL filler = GlobalAlloc(GMEM_MOVEABLE, freeNow - 200u * 1024);
    ASSERT_TRUE(filler);
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
    EXPECT_EQ(CheckFreeMemory(), 1);
    EXPECT_EQ(OnlyBox().text, "Insufficient global memory.");
    GlobalFree(filler);
}

TEST_F(MessagesTest, TheBracketRunsTheRepaintTimerAndQueuesPaints)
{
    const HWND frame = MakeWindow("frame");
    const HWND view = MakeWindow("view");
    Shell().frameWindow = frame;
    // Lets the new windows finish their first paints; otherwise their own update regions would mix
    // with those the queue produces.
    RunUntilIdle();
    ValidateRect(view, nullptr);

    MessageBoxEnter();
    EXPECT_EQ(Shell().messageBoxCount, 1);
    EXPECT_TRUE(Shell().repaintTimerRunning);
    EXPECT_TRUE(RepaintQueueActive());
    // More paints than the first capacity of 64: the queue grows.
    for (int i = 0; i < 70; ++i) {
        // Strips one pixel wide, side by side from column 0 to 69. Their union ends at 70, so
        // entries lost beyond the 64th would show as a smaller right edge below.
        const RECT r{int16_t(i), 0, int16_t(i + 1), 1};
        RepaintQueueAdd(view, r, FALSE);
    }
    const RECT dead{0, 0, 5, 5};
    const HWND gone = MakeWindow("gone");
    RepaintQueueAdd(gone, dead, TRUE);
    // The window goes while its rectangle is still queued, so the flush meets a handle that no
    // longer names a window and has to get past it.
    DestroyWindow(gone);
    // Cleared again just before the bracket closes: the update region found afterwards can then
    // come from the queue alone.
    ValidateRect(view, nullptr);
    EXPECT_FALSE(GetUpdateRect(view, nullptr, FALSE));

    MessageBoxLeave();
    EXPECT_EQ(Shell().messageBoxCount, 0);
    EXPECT_FALSE(Shell().repaintTimerRunning);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(view, &update, FALSE));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.right, 70);
    // The queue stays for the next box, emptied.
    EXPECT_TRUE(Shell().repaintQueue);
    // With FALSE the flush gives up the queue itself, not just its entries, so the handle is null
    // afterwards.
    RepaintQueueFlush(FALSE);
    EXPECT_FALSE(Shell().repaintQueue);
    DestroyWindow(view);
    DestroyWindow(frame);
}

// The other way out of the queue: the timer check flushes while the box is still up, without
// waiting for MessageBoxLeave.
TEST_F(MessagesTest, TheFrameTimerFlushesOnceTheBoxIsOnScreen)
{
    const HWND frame = MakeWindow("frame");
    const HWND box = MakeWindow("box");
    Shell().frameWindow = frame;
    MessageBoxEnter();
    const RECT r{1, 2, 3, 4};
    RepaintQueueAdd(frame, r, FALSE);
    // Removes the window's own update region after queuing, so a region seen later proves that the
    // flush put it there.
    ValidateRect(frame, nullptr);
    // Before the box is known nothing happens.
    RepaintTimerCheck();
    EXPECT_TRUE(Shell().repaintTimerRunning);
    // Naming the box's window is the signal the check waits for. The next check flushes the queue
    // and stops the timer, since its work is done.
    Shell().boxActivatedWindow = box;
    RepaintTimerCheck();
    EXPECT_FALSE(Shell().repaintTimerRunning);
    EXPECT_TRUE(GetUpdateRect(frame, nullptr, FALSE));
    // The timer is already stopped here; leaving must still bring the count back to zero.
    MessageBoxLeave();
    EXPECT_EQ(Shell().messageBoxCount, 0);
    RepaintQueueFlush(FALSE);
    DestroyWindow(box);
    DestroyWindow(frame);
}

TEST_F(MessagesTest, PreloadedTextsAndListsComeFromTheStringTable)
{
    EXPECT_STREQ(Text(1), "Fotrel Pro");
    EXPECT_STREQ(Shell().captionText, "Fotrel Pro");
    EXPECT_STREQ(Text(310), "NXSCAN.DRV");
    EXPECT_STREQ(Text(2014), "");  // not preloaded
    // The list is an array of text pointers closed by an empty string, not by a null pointer,
    // which is what the counting loop relies on.
    const char* const* cells = TextList(TEXTS_CELL_SIZES);
    int n = 0;
    while (cells[n][0]) ++n;
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(cells[0], Text(237));
    // Changes what later reads of text 330 return, so number formats follow the chosen separator
    // without their callers doing anything.
    TextSetDecimalSeparator(',');
    EXPECT_STREQ(Text(330), "%d,%d");
}

// A module without a resource set has no strings at all, so loading reports 0, where the fixture's
// module gives 1.
TEST_F(MessagesTest, TextsFailWhenAStringIsMissing)
{
    static const ModuleDesc EMPTY_MODULE{"NOSTR.EXE", "NOSTR", MODULE_PROGRAM, nullptr, nullptr,
                                         nullptr,     {},      nullptr,        0};
    ModuleRegisterBuiltin(EMPTY_MODULE);
    const HINSTANCE bare = ModuleCreateInstance(EMPTY_MODULE, TestTask());
    EXPECT_EQ(LoadTexts(bare), 0);
}

// ---------------------------------------------------------------------------
// Modal dialogs

struct DialogLog {
    // -1 cannot be a real depth, so it marks an inner dialog that did not get as far as
    // WM_INITDIALOG.
    int16_t depthSeen = -1;
    HWND ownerSeen{};
    HWND dialogSeen{};
    bool paramSeen = false;
    LPARAM initParam = 0;
    int nestedResult = -1;
};
// Outlives the tests, so it is set back to its defaults before a dialog test uses it.
DialogLog dialogLog;

// Notes the shell's state while the dialog is being opened, then closes it at once with 7, a
// result that differs from the outer dialog's 3.
BOOL InnerProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) noexcept
{
    if (message == WM_INITDIALOG) {
        dialogLog.depthSeen = Shell().modalDepth;
        dialogLog.ownerSeen = GetParent(dialog);
        dialogLog.paramSeen = Shell().paramDialogActive;
        dialogLog.initParam = lParam;
        EndDialog(dialog, 7);
        return TRUE;
    }
    return FALSE;
}

BOOL OuterProc(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
{
    // The timer comes once the dialog has painted.
    if (message == WM_INITDIALOG) {
        SetTimer(dialog, 1, 10, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        // Stopped before the nested dialog opens: that dialog's message loop would dispatch
        // another tick here and open one more.
        KillTimer(dialog, 1);
        dialogLog.dialogSeen = Shell().currentDialog;
        // The nested call passes no owner, so the active window becomes it. Making the outer
        // dialog active keeps the frame from being chosen.
        SetActiveWindow(dialog);
        dialogLog.nestedResult = RunDialog(Shell().instance, 308, HWND{}, InnerProc);
        EndDialog(dialog, 3);
        return TRUE;
    }
    return FALSE;
}

TEST_F(MessagesTest, ADialogInsideADialogIsOwnedByTheActiveWindowAndCounts)
{
    const HWND frame = MakeWindow("frame");
    Shell().frameWindow = frame;
    dialogLog = DialogLog{};
    // Dialog 308 is any template of the editor's resources.
    const int16_t result = RunDialog(Shell().instance, 308, HWND{}, OuterProc);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(dialogLog.nestedResult, 7);
    // Depth 2 counts the outer and the inner dialog together. The checks after these want depth,
    // menu flag and current dialog all undone once both have closed.
    EXPECT_EQ(dialogLog.depthSeen, 2);
    EXPECT_TRUE(dialogLog.paramSeen);
    EXPECT_NE(dialogLog.ownerSeen, frame);
    EXPECT_TRUE(dialogLog.dialogSeen);
    EXPECT_EQ(Shell().modalDepth, 0);
    EXPECT_FALSE(Shell().menuOpen);
    EXPECT_FALSE(Shell().currentDialog);
    DestroyWindow(frame);
}

WORD outlineDuringDialog = 0;
bool canvasTimerDuringDialog = false;

// Samples the outline and the canvas timer while the dialog exists, since both are put back before
// RunDialog returns.
BOOL OutlineProc(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
{
    if (message == WM_INITDIALOG) {
        outlineDuringDialog = WORD(DocGetInfo(ViewGetDoc(Shell().activeView), DI_OUTLINE_STATE));
        const HWND canvas = HWND(WORD(ViewGetInfo(Shell().activeView, VI_CANVAS)));
        // KillTimer succeeds for a running timer alone, which makes it the test for one. The timer
        // is then started again, so that stopping it remains RunDialog's job and can be checked
        // afterwards.
        canvasTimerDuringDialog = KillTimer(canvas, 2) && SetTimer(canvas, 2, 100, nullptr);
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

TEST_F(MessagesTest, TheOutlineKeepsMovingOnTheCanvasTimerWhileADialogIsUp)
{
    ASSERT_EQ(BufStoreInit(), 1);
    ASSERT_EQ(DocTableInit(), 1);
    ASSERT_EQ(ViewTableInit(), 1);
    DocRecord header{};
    header.imageType = IMAGE_GRAY;
    const int16_t doc = DocNew(&header, 8, 20, 20, 1, 4, 0);
    ASSERT_GE(doc, 1);
    ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "MsgTestView", 4));
    const HWND view = CreateWindow("MsgTestView", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, HWND{}, HMENU{},
                                   instance_, nullptr);
    const HWND canvas = MakeWindow("canvas");
    ASSERT_GE(ViewCreate(view), 1);
    {
        // The braces end the scope object before the dialog runs, so the view is not still held
        // when other code reads it.
        ViewScope v(view);
        v->document = doc;
        v->canvas = canvas;
    }
    // The outline starts in state 1, must read 2 while the dialog is up, and 1 again once it has
    // closed.
    DocScope(doc)->outlineState = 1;
    Shell().activeView = view;
    Shell().frameWindow = MakeWindow("frame");
    EXPECT_EQ(RunDialog(Shell().instance, 308, HWND{}, OutlineProc), 1);
    EXPECT_EQ(outlineDuringDialog, 2);
    EXPECT_TRUE(canvasTimerDuringDialog);
    EXPECT_EQ(DocGetInfo(doc, DI_OUTLINE_STATE), 1);
    EXPECT_FALSE(KillTimer(canvas, 2)) << "the timer stops with the dialog";
    DestroyWindow(view);
    DocTableFree();
    ViewTableFree();
    BufStoreFree();
}

// SelStateChanged compares with what it reported last, so the calls depend on their order: a
// change gives 1 once and the same call repeated gives 0.
TEST_F(MessagesTest, SelectionStateChangesAreReportedOnce)
{
    ASSERT_EQ(BufStoreInit(), 1);
    ASSERT_EQ(DocTableInit(), 1);
    ASSERT_EQ(ViewTableInit(), 1);
    DocRecord header{};
    header.imageType = IMAGE_GRAY;
    const int16_t doc = DocNew(&header, 8, 20, 20, 1, 4, 0);
    ASSERT_GE(doc, 1);
    ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "MsgTestView", 4));
    const HWND view = CreateWindow("MsgTestView", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, HWND{}, HMENU{},
                                   instance_, nullptr);
    ASSERT_GE(ViewCreate(view), 1);
    ViewScope(view)->document = doc;

    EXPECT_EQ(SelStateChanged(), 0) << "no document window, as before";
    Shell().activeView = view;
    EXPECT_EQ(SelStateChanged(), 1) << "a document without a selection";
    EXPECT_EQ(SelStateChanged(), 0);
    DocScope(doc)->selectionKind = 1;
    Shell().toolDragActive = true;
    // The change made just above is held back, not used up: the call after the drag still reports
    // it.
    EXPECT_EQ(SelStateChanged(), 0) << "nothing changes during a drag";
    Shell().toolDragActive = false;
    EXPECT_EQ(SelStateChanged(), 1);
    EXPECT_EQ(SelStateChanged(), 0);
    Shell().activeView = HWND{};
    // Losing the document is a change of state too, just as gaining one was.
    EXPECT_EQ(SelStateChanged(), 1);
    DestroyWindow(view);
    DocTableFree();
    ViewTableFree();
    BufStoreFree();
}

TEST_F(MessagesTest, FileHelpersRenameDeleteAndReportAnsiLowerCase)
{
    OFSTRUCT ofs{};
    const HFILE f = OpenFile("C:\\TEMP\\PHOTO.TIF", &ofs, OF_CREATE | OF_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    _lclose(f);
    // The two helpers report success differently: FileRename gives 0, FileDelete gives 1.
    EXPECT_EQ(FileRename("C:\\TEMP\\PHOTO.TIF", "C:\\TEMP\\SCAN.TIF"), 0);
    EXPECT_NE(FileRename("C:\\TEMP\\PHOTO.TIF", "C:\\TEMP\\OTHER.TIF"), 0) << "the old name is gone";
    OFSTRUCT found{};
    // OF_EXIST opens the file and closes it again, so there is no handle to close; the call serves
    // to fill in the path name.
    EXPECT_NE(FileOpenAnsi("C:\\TEMP\\SCAN.TIF", &found, OF_EXIST), HFILE_ERROR);
    EXPECT_STREQ(found.szPathName, "c:\\temp\\scan.tif");
    EXPECT_EQ(FileDelete("C:\\TEMP\\SCAN.TIF"), 1);
    EXPECT_EQ(FileOpenAnsi("C:\\TEMP\\SCAN.TIF", &found, OF_EXIST), HFILE_ERROR);
}

TEST_F(MessagesTest, DialogsAreRefusedWhileAHelperIsBusy)
{
    Shell().helperBusy = true;
    // InnerProc would have ended the dialog with 7, so 0 shows that it was not run. The depth must
    // not be left raised by the refusal.
    EXPECT_EQ(RunDialog(Shell().instance, 308, HWND{}, InnerProc), 0);
    EXPECT_EQ(RunDialogParam(Shell().instance, 308, HWND{}, InnerProc, nullptr), 0);
    EXPECT_EQ(Shell().modalDepth, 0);
}

// ---------------------------------------------------------------------------
// Dialog helpers

BOOL NumberProc(HWND, UINT message, WPARAM, LPARAM) noexcept
{
    return message == WM_INITDIALOG;
}

TEST_F(MessagesTest, NumbersAreReadWithinTheirRange)
{
    const HWND dialog = CreateWindow("MsgTestWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND{}, HMENU{},
                                     instance_, nullptr);
    (void)NumberProc;
    // For a child window the menu argument carries the control's number, by which DlgReadInt finds
    // the field.
    const HWND edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, dialog, HMENU(WORD(101)),
                                   instance_, nullptr);
    ASSERT_TRUE(edit);
    struct NumberCase {
        const char* text;
        bool ok;
        int32_t value;
        const char* box;  // "" for none
    };
    // Both ends of -10 to 100 belong to the range. A number too large for 32 bits is reported as
    // out of range instead of wrapping to some value that might fit, and an empty field counts as
    // no number.
    const NumberCase cases[] = {
        {"42", true, 42, ""},
        {" -3 ", true, -3, ""},
        {"100", true, 100, ""},
        {"101", false, 0, "Value must be within range (-10 - 100)."},
        {"-11", false, 0, "Value must be within range (-10 - 100)."},
        {"99999999999", false, 0, "Value must be within range (-10 - 100)."},
        {"4x", false, 0, "Illegal number."},
        {"", false, 0, "Illegal number."},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetWindowText(edit, c.text);
        // Answers are pushed just for the rows that expect a box; one left over from a good row
        // could answer a later box.
        if (*c.box) MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDOK});
        int32_t v = 0;
        EXPECT_EQ(DlgReadInt(dialog, 101, -10, 100, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_TRUE(MsgBoxRecords().empty());
        } else {
            EXPECT_EQ(OnlyBox().text, c.box);
            // After the message the user is taken back to the field that has to be corrected.
            EXPECT_EQ(GetFocus(), edit);
        }
        MsgBoxScriptClear();
    }
    EXPECT_EQ(DlgFocusEdit(dialog, 999), 0);
    DestroyWindow(dialog);
}

TEST_F(MessagesTest, PlaceWindowPutsTheWindowAgainstItsOwnerAndOnTheScreen)
{
    const HWND owner = CreateWindow("MsgTestWnd", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, HWND{},
                                    HMENU{}, instance_, nullptr);
    const HWND w = CreateWindow("MsgTestWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 101, 51, owner, HMENU{},
                                instance_, nullptr);
    struct PlaceCase {
        int16_t where;
        int16_t x, y;
    };
    // The owner covers 100 to 500 across and 100 to 400 down. Position 1 centres: the middle (300,
    // 250) less half of 101 by 51, rounded down to (50, 25), gives (250, 225). The others are the
    // corners: top left, bottom left, top right and bottom right.
    const PlaceCase cases[] = {
        {1, 250, 225}, {2, 100, 100}, {3, 100, 400 - 51}, {4, 500 - 101, 100}, {5, 500 - 101, 400 - 51}};
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.where);
        PlaceWindow(w, c.where);
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
    }
    // An owner near the screen's corner: the window stays on the screen.
    MoveWindow(owner, 700, 550, 200, 100, FALSE);
    PlaceWindow(w, 5);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    DestroyWindow(w);
    DestroyWindow(owner);
}

TEST_F(MessagesTest, KeepWindowInParentPullsBackAWindowThatLeftTheClient)
{
    const HWND parent = CreateWindow("MsgTestWnd", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, HWND{}, HMENU{},
                                     instance_, nullptr);
    const HWND child = CreateWindow("MsgTestWnd", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, parent, HMENU{},
                                    instance_, nullptr);
    // A child wholly inside the client area is left alone and reported as 0.
    EXPECT_EQ(KeepWindowInParent(child), 0);
    // The child is 100 by 80 and shows just 20 by 10 pixels here. It is pulled back until half its
    // width and a quarter of its height show: 400 - 50 and 300 - 20.
    MoveWindow(child, 380, 290, 100, 80, FALSE);
    EXPECT_EQ(KeepWindowInParent(child), 1);
    RECT r{};
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 400 - 50);
    EXPECT_EQ(r.top, 300 - 20);
    DestroyWindow(parent);
}

}  // namespace

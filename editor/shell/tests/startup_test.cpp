// The editor's start-up and shut-down as a whole program on the desktop,
// the second instance, the logo, the Capture menu's devices, the idle turn
// and the helper-program start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "editor/formats/tests/tiff_builder.h"
#include "editor/helper/helper.h"
#include "kernel/clock.h"
#include "kernel/hardware_input.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "shell.h"
#include "startup_internal.h"

namespace {

using namespace fotrel;

// An 8 x 4 gray TIFF the reader takes.
std::vector<BYTE> GrayTiff()
{
    // Tags 256 and 257 hold the size, 258 the bits per sample, and 262 with value 1 makes 0 black.
    // The sizes here and the strip below must be changed together.
    tifftest::TiffBuilder b;
    b.Short(256, {8}).Short(257, {4}).Short(258, {8}).Short(262, {1});
    // One strip holds the whole picture: 8 x 4 pixels at one byte each make the 32 bytes, all mid
    // gray.
    b.Strips({tifftest::Bytes(32, 0x80)});
    return b.Build();
}

// FILMGRAB's frame, as far as the editor looks for it.
LRESULT FgFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // DefWindowProc answers WM_CLOSE by destroying the window. Without the WM_QUIT posted here,
    // the loop in FgMain would go on waiting after its window is gone and the task would not end.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}
int FgMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = FgFrameProc;
    wc.hInstance = instance;
    wc.lpszClassName = "FGFrame";
    RegisterClass(&wc);
    // The window is created without WS_VISIBLE and never shown. FindWindow finds it by its class
    // all the same, and that is how the tests look for it.
    CreateWindow("FGFrame", "FILMGRAB", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{}, instance,
                 nullptr);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}
const ModuleDesc FG_MODULE{"FILMGRAB.EXE", "FILMGRAB", MODULE_PROGRAM, FgMain, nullptr,
                           nullptr,        {},         nullptr,        0};

// A 4 x 2 logo with 8 bits per pixel and two colours.
std::vector<BYTE> LogoBytes(WORD bitCount = 8)
{
    // The offsets matter, because the header tests patch single bytes of this array: 14 is the
    // header size, 18 the width, 26 the planes, 28 the bits per pixel, 30 the compression and 46
    // the colour count. The sizes add up as 14 + 40 + 2 x 4 = 62 bytes before the pixels and 62 +
    // 2 x 4 = 70 in all. A row of four bytes needs no padding. Another bitCount changes only its
    // own field, not the palette or the pixels.
    std::vector<BYTE> b = {
        'B', 'M', 70,
        0,   0,   0,
        0,   0,   0,
        0,   62,  0,
        0,   0,  // file header: size 70, bits at 62
        40,  0,   0,
        0,  // header size
        4,   0,   0,
        0,   2,   0,
        0,   0,  // 4 x 2
        1,   0,   BYTE(bitCount),
        0,  // planes, bits per pixel
        0,   0,   0,
        0,   0,   0,
        0,   0,  // BI_RGB, size 0
        0,   0,   0,
        0,   0,   0,
        0,   0,  // resolution
        2,   0,   0,
        0,   0,   0,
        0,   0,  // two colours
        0,   0,   255,
        0,   255, 255,
        255, 0,  // red, white (B, G, R, 0)
        0,   1,   0,
        1,   1,   0,
        1,   0,  // two rows of four pixels
    };
    return b;
}

// Runs the whole editor as a task of its own on a fresh desktop. SetUp lays out the program
// directory, puts the logo aside and registers the modules. A test then writes its files and
// settings, calls StartEditor, looks at the state through Editor(), and ends the run with
// CloseEditor. Files and settings must be in place before StartEditor, which returns only when the
// editor waits or has ended.
class StartupTest : public DesktopTest {
protected:
    // A change to the desktop's configuration, applied by Configure. GoogleTest calls SetUp before
    // the test body, so a test that needs another desktop calls TearDown, sets this, and calls
    // SetUp again. The order is fixed, since TearDown clears it.
    static std::function<void(DesktopConfig&)>& Tweak()
    {
        static std::function<void(DesktopConfig&)> tweak;
        return tweak;
    }
    void Configure(DesktopConfig& config) override
    {
        // The log lies beside the root directory and not in it, so TearDown has to remove it
        // separately.
        config.log = Root().string() + ".log";
        // An empty std::function must not be called, as that throws; with no tweak set the
        // configuration stays as it is.
        if (Tweak()) Tweak()(config);
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        // An ASSERT in the base class only returns from the base's own SetUp, so its failure has
        // to be asked for here before the desktop is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        // The first start's logo would hold every start at its first idle
        // turn until a click: the tests of the logo bring it back.
        std::filesystem::rename(Root() / "C/FOTREL/INSTALL/FRQP.NBM", Root() / "FRQP.NBM");
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterAll();
        // The answers and the records start empty for each test, so counts such as
        // MsgBoxRecords().size() cover this test's boxes only.
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
    }
    void TearDown() override
    {
        // The tweak is static and would otherwise reach the desktop of the next test in this
        // process.
        Tweak() = nullptr;
        // Takes back the limit that a test may have set with MemoryFailAllocationsAbove.
        MemoryClearFaults();
        const std::filesystem::path log = Root().string() + ".log";
        DesktopTest::TearDown();
        std::error_code ec;
        // The overload with an error code does not throw when there is no log to remove.
        std::filesystem::remove(log, ec);
    }

    // Starts the editor and runs until it waits; its task.
    HTASK StartEditor(const char* tail = "", int show = SW_SHOWNORMAL)
    {
        // Values below 32 are error codes, as with WinExec. The check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        const HINSTANCE instance = StartModule("FOTREL.EXE", tail, show);
        EXPECT_GE(WORD(instance), 32);
        // The task is looked up before the editor runs on, because a start that fails may end
        // during RunUntilIdle. The caller can still ask for the exit code of the ended task with
        // this handle.
        const HTASK task = TaskFromInstance(instance);
        // Editor() finds the shell state through this instance. Tests that start a second instance
        // call StartModule themselves, so that this one stays with the first.
        instance_ = instance;
        RunUntilIdle();
        return task;
    }
    // The running editor's shell state.
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }

    void WriteFile(const std::string& relative, const std::vector<BYTE>& bytes)
    {
        // The path is relative to the desktop's root, where the directory C holds drive C:
        // "C/IMG/A.TIF" is what the editor sees as C:\IMG\A.TIF.
        const auto path = Root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string Ini(const char* section, const char* key)
    {
        char value[128];
        // A missing section or key gives the empty string, so a test cannot tell it from an empty
        // value.
        GetPrivateProfileString(section, key, "", value, int16_t(sizeof(value)), "C:\\FOTREL\\FOTREL.INI");
        return value;
    }
    static void SetIni(const char* section, const char* key, const char* value)
    {
        // A null value deletes the key, which the tests use to go back to the editor's default.
        WritePrivateProfileString(section, key, value, "C:\\FOTREL\\FOTREL.INI");
    }
    // Closes the editor through its frame and checks what it left.
    void CloseEditor(HTASK task)
    {
        // A failed ASSERT in this helper leaves the helper only; the test that called it goes on.
        ASSERT_TRUE(Editor());
        // The message is posted and not sent, so the editor takes it from its own queue in its
        // main loop, as it would a user's close.
        PostMessage(Editor()->frameWindow, WM_CLOSE, 0, 0);
        RunUntilIdle();
        int code = -1;
        ASSERT_TRUE(TaskGetExitCode(task, &code)) << "the editor still runs";
        EXPECT_EQ(code, 0);
    }
    // A start that ends early may end before StartModule returns: the task
    // is then known only by its absence.
    static bool EditorRunning()
    {
        // Goes by the module name and needs no handle, so it also works after a start whose task
        // has already ended.
        for (HTASK t : TaskList())
            if (TaskGetName(t) == "FOTREL.EXE") return true;
        return false;
    }
    static size_t EditorTasks()
    {
        size_t n = 0;
        for (HTASK t : TaskList())
            if (TaskGetName(t) == "FOTREL.EXE") ++n;
        return n;
    }
    static size_t FreedAtExit(HTASK task)
    {
        // Counts the blocks that were still allocated when the task ended and had to be freed for
        // it. Zero means that the editor released all of its memory itself.
        size_t n = 0;
        for (const MemoryLedgerEvent& e : MemoryLedgerEvents())
            if (e.kind == MemoryEventKind::FreedAtTaskExit && e.task == task) ++n;
        return n;
    }
    // The Capture popup's items from the first device item to the end of the
    // device list: ids, 0 for a separator.
    static std::vector<std::pair<WORD, std::string>> CaptureItems(HWND frame)
    {
        std::vector<std::pair<WORD, std::string>> items;
        // Positions count from 0, so this is the sixth popup of the bar. The list takes in the
        // whole popup, so the devices begin at index 2, after Screen and a separator.
        const HMENU popup = GetSubMenu(GetMenu(frame), 5);
        for (int16_t i = 0; i < GetMenuItemCount(popup); ++i) {
            char text[80] = {};
            GetMenuString(popup, UINT(i), text, int16_t(sizeof(text)), MF_BYPOSITION);
            items.push_back({WORD(GetMenuItemID(popup, i)), text});
        }
        return items;
    }

    // Zero until StartEditor has run.
    HINSTANCE instance_{};
};

TEST_F(StartupTest, TheEditorStartsInOrderAndLeavesNothingBehind)
{
    const HTASK task = StartEditor();
    ShellState* s = Editor();
    ASSERT_TRUE(s);
    EXPECT_TRUE(IsWindow(s->frameWindow));
    EXPECT_TRUE(IsWindow(s->mdiClient));
    EXPECT_TRUE(IsWindowVisible(s->statusBar)) << "shown at the first idle turn";
    EXPECT_STREQ(s->programDir, "C:\\FOTREL");
    EXPECT_STREQ(s->iniPath, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_STREQ(s->helpPath, "C:\\FOTREL\\FOTREL.HLP");
    // The same mapping that the DisplayClass test checks in its table: 24 bits give class 4.
    EXPECT_EQ(s->displayClass, 4) << "24-bit screen";
    EXPECT_EQ(Ini("UI", "Version"), "110");
    // The JPEG helper runs and is not counted as busy; the scanner driver
    // listed no device and was closed again.
    const HWND frici = FindWindow("FRICI", "FRICI");
    EXPECT_TRUE(frici);
    EXPECT_EQ(s->jpegHelperWindow, frici);
    EXPECT_FALSE(s->helperBusy);
    EXPECT_FALSE(FindWindow("NXSCAN", "NXSCAN"));
    // The index of the last listed device, so -1 stands for none; two devices give 1.
    EXPECT_EQ(s->lastDeviceIndex, -1);
    // FRHELP's hook is installed for the frame and the plug-ins' value set.
    EXPECT_NE(s->keyboardHook, 0);
    // FRHELP holds the frame's handle as a word. Asking the library from the test's side shows
    // that the editor really registered itself there, and the same call gives 0 once the editor
    // has gone.
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_WINDOW, 0, 0, 0), WORD(s->frameWindow));
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_VALUE, 0, 0, 0), 4353);
    EXPECT_TRUE(MsgBoxRecords().empty());

    CloseEditor(task);
    // What the task left is counted by owner after its end, so windows and blocks of the test's
    // own task do not disturb the counts.
    const Leftovers left = LeftoversOf(task);
    EXPECT_EQ(left.windows, 0u);
    EXPECT_EQ(left.timers, 0u);
    EXPECT_EQ(left.blocks, 0u);
    EXPECT_EQ(FreedAtExit(task), 0u) << "every block was freed by the editor itself";
    EXPECT_FALSE(FindWindow("FRICI", "FRICI")) << "the JPEG helper ends with the editor";
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_WINDOW, 0, 0, 0), 0) << "hook removed, library freed";
}

TEST_F(StartupTest, AQuitWithoutTheFramesCloseStillFreesEveryBlock)
{
    // The desktop ending (or another program) can end the loop with WM_QUIT
    // before the frame has closed.
    const HTASK task = StartEditor();
    ASSERT_TRUE(Editor());
    // WM_QUIT goes straight to the task's queue, so the loop ends while the frame window still
    // exists and has had no WM_CLOSE. Freeing that depended on the frame's close would show up
    // below.
    ASSERT_TRUE(PostAppMessage(task, WM_QUIT, 0, 0));
    RunUntilIdle();
    int code = -1;
    ASSERT_TRUE(TaskGetExitCode(task, &code)) << "the editor still runs";
    // Each remaining block is reported with its size, which helps to find the allocation that was
    // forgotten; the count alone would not.
    for (const MemoryLedgerEvent& e : MemoryLedgerEvents())
        if (e.kind == MemoryEventKind::FreedAtTaskExit && e.task == task)
            ADD_FAILURE() << "a block of " << e.size << " bytes was left to the task's end";
}

TEST_F(StartupTest, TooLittleMemoryEndsTheStartWithTheLowMemoryBox)
{
    // Requests above 60000 bytes now fail while smaller ones succeed, so the start gets as far as
    // its memory test. TearDown lifts the limit.
    MemoryFailAllocationsAbove(60000);
    // The memory test comes first: an unwritable temporary directory is not reached.
    DosDriveControls('C').readOnly = true;
    // The first text is only a part of the box's text, enough to recognise it. The answer given is
    // IDOK.
    MsgBoxScriptPush(MsgBoxAnswer{"Insufficient global memory. Please try", "Fotrel Pro", -1, IDOK});
    StartEditor();
    // Put back before the first ASSERT, which could leave the test early with the drive still
    // read-only.
    DosDriveControls('C').readOnly = false;
    EXPECT_FALSE(EditorRunning());
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    // False shows that the box was the one scripted above and not some other box of the start.
    EXPECT_FALSE(MsgBoxRecords()[0].unexpected);
    EXPECT_EQ(MsgBoxRecords()[0].style, UINT(MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL));
    EXPECT_FALSE(FindWindow("Frame", nullptr));
}

TEST_F(StartupTest, NotChkInTheProgramsSettingsKeepsTheRegistryOfACrashedRun)
{
    // A crashed run left a swap file listed in the registry.
    WriteFile("C/TEMP/~BUF1.TMP", {'U'});
    // The image is zeroed first, so only the fields that matter are written below.
    std::vector<BYTE> registry(10110, 0);
    std::memcpy(registry.data(), "NORIX", 6);
    // Two words with the low byte first: 784 is stored as 0x10 0x03 and 6545 as 0x91 0x19.
    registry[6] = 784 & 0xFF, registry[7] = 784 >> 8, registry[8] = 6545 & 0xFF, registry[9] = 6545 >> 8;
    registry[10] = 1;
    // The path has 17 characters and is copied without its terminator; the zeroed buffer supplies
    // it.
    std::memcpy(registry.data() + 110, "C:\\TEMP\\~BUF1.TMP", 17);
    WriteFile("C/FOTRLTMP.DAT", registry);
    SetIni("Internal", "NOTCHK", "1");
    // The key was written to the settings file in C:\FOTREL. With no FOTREL.INI in the Windows
    // directory, the editor can have read it from the program's file only.
    ASSERT_FALSE(std::filesystem::exists(Root() / "C" / "WINDOWS" / "FOTREL.INI"));

    const HTASK task = StartEditor();
    ASSERT_TRUE(Editor());
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "FOTRLTMP.DAT")) << "the registry is switched off";
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "TEMP" / "~BUF1.TMP"));
    CloseEditor(task);
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "TEMP" / "~BUF1.TMP")) << "also at the end of the run";

    // Without the key the next start cleans up.
    SetIni("Internal", "NOTCHK", nullptr);
    // This run works on the same two leftover files, so the checks above that they survived the
    // first run are also its precondition.
    const HTASK again = StartEditor();
    // Checked before the editor is closed, so it is the start that removed the files and not the
    // shut-down.
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "FOTRLTMP.DAT"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "TEMP" / "~BUF1.TMP"));
    CloseEditor(again);
}

TEST_F(StartupTest, DiscardedUndoDataShowsInTheEditMenu)
{
    // The file is named on the command line below, so the start itself opens a document window and
    // no menu command is needed.
    WriteFile("C/TEMP/G.TIF", GrayTiff());
    // A new document window discards what undo held: the Edit menu says so.
    const HTASK task = StartEditor("C:\\TEMP\\G.TIF");
    ASSERT_TRUE(Editor());
    const HMENU menu = GetMenu(Editor()->frameWindow);
    char text[64] = {};
    // MF_BYCOMMAND searches the popups below the bar as well, so the item is found by its id
    // wherever it stands in the menu.
    GetMenuString(menu, 8208, text, int16_t(sizeof text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "Can't &Undo");
    CloseEditor(task);
}

TEST_F(StartupTest, AMissingTemporaryDirectoryEndsTheStart)
{
    // With the drive read-only no temporary file can be created on it. Memory is plentiful here,
    // so the start passes its memory test and reaches this check.
    DosDriveControls('C').readOnly = true;
    MsgBoxScriptPush(MsgBoxAnswer{"Cannot create temporary file in the directory.", "Fotrel Pro", -1, IDOK});
    StartEditor();
    EXPECT_FALSE(EditorRunning());
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(MsgBoxRecords()[0].style, UINT(MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL));
    // The directory is appended to the message without a space, while the scripted answer names
    // only the fixed part.
    EXPECT_EQ(MsgBoxRecords()[0].text, "Cannot create temporary file in the directory.C:\\TEMP\\");
    EXPECT_FALSE(MsgBoxRecords()[0].unexpected);
    DosDriveControls('C').readOnly = false;
    EXPECT_FALSE(FindWindow("Frame", nullptr));
    EXPECT_FALSE(FindWindow("FRICI", "FRICI")) << "the start ended before the JPEG helper";
}

TEST_F(StartupTest, WithoutTheJpegHelperTheStartEndsAndTheHookGoes)
{
    // The helper program is removed after the first start laid it out and before the editor looks
    // for it.
    std::filesystem::remove(Root() / "C/FOTREL/PLUG_IN/FRICI.EXE");
    MsgBoxScriptPush(MsgBoxAnswer{"Fail to load JPEG module.", "Fotrel Pro", -1, IDOK});
    const HTASK task = StartEditor();
    int code = -1;
    // The task has already ended, but its exit code can still be read. It is 0 even though the
    // start was given up.
    ASSERT_TRUE(TaskGetExitCode(task, &code));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_FALSE(MsgBoxRecords()[0].unexpected);
    // By this point of the start the hook may have been installed, so an early end has to undo it
    // just as a normal close does.
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_WINDOW, 0, 0, 0), 0);
    EXPECT_EQ(LeftoversOf(task).windows, 0u);
    EXPECT_EQ(FreedAtExit(task), 0u);
}

TEST_F(StartupTest, ASecondInstanceWhileTheFirstIsBusyForwardsNothing)
{
    WriteFile("C/IMG/A.TIF", GrayTiff());
    const HTASK first = StartEditor();
    ASSERT_TRUE(Editor());
    const HWND frame = Editor()->frameWindow;
    // Boxes and dialogs of the first instance stay up until the test ends them.
    MsgBoxScriptStrict(false);
    struct BusyCase {
        const char* name;
        WORD command;  // what puts the first instance in its box or dialog
    };
    // Help Index without its help file shows an error box; Preferences runs a dialog.
    for (const BusyCase c : {BusyCase{"a message box", 32784}, BusyCase{"a dialog", 4197}}) {
        SCOPED_TRACE(c.name);
        MsgBoxScriptClear();
        // Posted, so the first instance opens its box or dialog in its own task. A box or dialog
        // waits for input, which lets RunUntilIdle return while it is still up.
        PostMessage(frame, WM_COMMAND, c.command, 0);
        RunUntilIdle();
        ASSERT_TRUE(Editor()->messageBoxCount > 0 || Editor()->modalDepth > 0) << "the first instance is busy";
        // Pushed only when the first instance's box or dialog is already up, so that the answer is
        // there for the second instance's box.
        MsgBoxScriptPush(
            MsgBoxAnswer{"Please complete the Fotrel Pro operation first.", "Fotrel Pro", -1, IDOK});
        // Started without StartEditor, which would point instance_ at the second instance and make
        // Editor() look at the wrong state.
        StartModule("FOTREL.EXE", "C:\\IMG\\A.TIF");
        RunUntilIdle();
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the second instance showed the busy box";
        bool busyShown = false;
        // The records may also hold the first instance's own box, so the busy box is searched for
        // by its text and not by its position.
        for (const MsgBoxRecord& r : MsgBoxRecords())
            if (r.text == "Please complete the Fotrel Pro operation first.") {
                busyShown = true;
                EXPECT_EQ(r.style, UINT(MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL));
            }
        EXPECT_TRUE(busyShown);
        EXPECT_EQ(Editor()->docWindowCount, 0) << "nothing was forwarded";
        // End the first instance's box or dialog.
        if (const HWND box = MsgBoxWindow()) {
            PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
        } else {
            const HWND dialog = GetActiveWindow();
            // If the frame were active, the IDCANCEL below would go to the frame as a command and
            // the dialog would stay open.
            ASSERT_NE(dialog, frame);
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        RunUntilIdle();
        // Both counts must be back at 0, or the next case would find the first instance busy
        // before its own command had done anything.
        EXPECT_EQ(Editor()->messageBoxCount, 0);
        EXPECT_EQ(Editor()->modalDepth, 0);
        EXPECT_EQ(Editor()->docWindowCount, 0);
    }
    MsgBoxScriptClear();
    // Back to the fixture's setting before the close, so that an unexpected box at shut-down is
    // not left waiting for the test to end it.
    MsgBoxScriptStrict(true);
    EXPECT_TRUE(std::filesystem::exists(Root() / "C/IMG/A.TIF"));
    CloseEditor(first);
}

TEST_F(StartupTest, ASecondInstanceForwardsEachFileToTheFirst)
{
    WriteFile("C/IMG/A.TIF", GrayTiff());
    WriteFile("C/IMG/B.TIF", GrayTiff());
    const HTASK first = StartEditor();
    ASSERT_TRUE(Editor());
    // Minimised beforehand, so that the restored frame checked below can only come from the second
    // instance's start.
    ShowWindow(Editor()->frameWindow, SW_MINIMIZE);
    RunUntilIdle();
    StartModule("FOTREL.EXE", "C:\\IMG\\A.TIF C:\\IMG\\B.TIF");
    RunUntilIdle();
    EXPECT_EQ(EditorTasks(), 1u) << "the second instance ended";
    EXPECT_FALSE(IsIconic(Editor()->frameWindow)) << "the first frame is restored";
    EXPECT_TRUE(MsgBoxRecords().empty());
    // The first instance opened both as titled documents with their own paths.
    ASSERT_EQ(Editor()->docWindowCount, 2);
    std::vector<std::string> titles;
    for (HWND w = GetWindow(Editor()->mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        // In an MDI client the title of a minimised child is a window of its own, owned by that
        // child. Skipping owned windows leaves the documents.
        if (GetWindow(w, GW_OWNER)) continue;
        char title[128] = {};
        GetWindowText(w, title, int16_t(sizeof(title)));
        titles.push_back(title);
    }
    // The child windows come in stacking order, which changes with activation; sorting makes the
    // comparison independent of it.
    std::sort(titles.begin(), titles.end());
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "a.tif (1x)") << "titled with its file, not untitled";
    EXPECT_EQ(titles[1], "b.tif (1x)");
    // Opened as from the command line: both joined the recent files.
    std::vector<std::string> recent;
    const HMENU file = GetSubMenu(GetMenu(Editor()->frameWindow), 0);
    for (int16_t i = 0; i < GetMenuItemCount(file); ++i) {
        const WORD id = WORD(GetMenuItemID(file, i));
        // The recent files have the ids 4113 to 4127; the popup's other items are passed over.
        if (id < 4113 || id > 4127) continue;
        char text[128] = {};
        GetMenuString(file, UINT(i), text, int16_t(sizeof(text)), MF_BYPOSITION);
        recent.push_back(text);
    }
    // The file opened last comes first: A was forwarded before B, so B has number 1.
    EXPECT_EQ(recent, (std::vector<std::string>{"&1 C:\\IMG\\B.TIF", "&2 C:\\IMG\\A.TIF"}));
    // Forwarded files are the user's: never deleted.
    EXPECT_TRUE(std::filesystem::exists(Root() / "C/IMG/A.TIF"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C/IMG/B.TIF"));
    CloseEditor(first);
}

TEST_F(StartupTest, TheLogoShowsAtTheFirstIdleTurnUntilAClick)
{
    // SetUp moved the installed logo away; this small one has a known size of 4 x 2, from which
    // the window's size follows.
    WriteFile("C/FOTREL/INSTALL/FRQP.NBM", LogoBytes());
    const HTASK task = StartEditor();
    const HWND logo = FindWindow("First", "Fotrel Pro");
    ASSERT_TRUE(logo);
    RECT client{};
    GetClientRect(logo, &client);
    EXPECT_EQ(client.right, 4);
    // The client area is as wide as the image and 84 rows taller, so two rows of image give 86.
    EXPECT_EQ(client.bottom, 2 + 84) << "a 600-pixel screen";
    EXPECT_FALSE(IsWindowVisible(Editor()->statusBar)) << "the first idle turn waits for the logo";
    PostMessage(logo, WM_LBUTTONDOWN, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(logo));
    EXPECT_TRUE(IsWindowVisible(Editor()->statusBar));
    CloseEditor(task);
    EXPECT_EQ(FreedAtExit(task), 0u);
}

TEST_F(StartupTest, TheFirstStartsLogoShowsAtStartAndForAbout)
{
    // The logo as the desktop's first start laid it out.
    std::filesystem::rename(Root() / "FRQP.NBM", Root() / "C/FOTREL/INSTALL/FRQP.NBM");
    // The installed file is read whole and put through the editor's own header check. The expected
    // window size then comes from the file and does not have to be repeated here as numbers.
    const std::vector<BYTE> file = [&] {
        std::ifstream in(Root() / "C/FOTREL/INSTALL/FRQP.NBM", std::ios::binary);
        return std::vector<BYTE>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    LogoGeometry g{};
    ASSERT_TRUE(LogoHeaderCheck(file.data(), DWORD(file.size()), &g)) << "a bitmap the logo takes";
    EXPECT_EQ(g.bitCount, 8);

    const HTASK task = StartEditor();
    HWND logo = FindWindow("First", "Fotrel Pro");
    ASSERT_TRUE(logo) << "shown at the first idle turn";
    RECT client{};
    GetClientRect(logo, &client);
    EXPECT_EQ(client.right, g.width);
    EXPECT_EQ(client.bottom, g.height + 84);
    PostMessage(logo, WM_LBUTTONDOWN, 0, 0);
    RunUntilIdle();
    ASSERT_FALSE(IsWindow(logo));

    // Help > About shows it again.
    PostMessage(Editor()->frameWindow, WM_COMMAND, 32864, 0);
    RunUntilIdle();
    logo = FindWindow("First", "Fotrel Pro");
    ASSERT_TRUE(logo);
    // Escape closes the logo as the click did above, so both ways out are covered.
    PostMessage(logo, WM_KEYDOWN, VK_ESCAPE, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(logo));
    CloseEditor(task);
    EXPECT_EQ(FreedAtExit(task), 0u);
}

TEST_F(StartupTest, TheLogoIsSuppressed)
{
    // A logo that would be shown is put in place first, so that in the first three blocks the
    // stated condition is what keeps it away.
    WriteFile("C/FOTREL/INSTALL/FRQP.NBM", LogoBytes());
    {
        SCOPED_TRACE("-L on the command line");
        const HTASK task = StartEditor("-L");
        EXPECT_FALSE(FindWindow("First", nullptr));
        CloseEditor(task);
    }
    {
        SCOPED_TRACE("a minimised start");
        const HTASK task = StartEditor("", SW_SHOWMINNOACTIVE);
        EXPECT_FALSE(FindWindow("First", nullptr));
        CloseEditor(task);
    }
    {
        SCOPED_TRACE("FILMGRAB runs");
        ModuleRegisterBuiltin(FG_MODULE);
        StartModule("FILMGRAB.EXE");
        RunUntilIdle();
        // FILMGRAB's frame must exist before the editor starts, since the editor looks for that
        // window.
        ASSERT_TRUE(FindWindow("FGFrame", nullptr));
        const HTASK task = StartEditor();
        EXPECT_FALSE(FindWindow("First", nullptr));
        CloseEditor(task);
        // FILMGRAB has to end here, or its window would suppress the logo in the next block too
        // and hide what the bad header does.
        PostMessage(FindWindow("FGFrame", nullptr), WM_CLOSE, 0, 0);
        RunUntilIdle();
    }
    {
        SCOPED_TRACE("a logo file whose header does not check");
        // Only the bits per pixel differ from the good logo: 24 in place of 8, which
        // LogoHeaderCheck refuses.
        WriteFile("C/FOTREL/INSTALL/FRQP.NBM", LogoBytes(24));
        const HTASK task = StartEditor();
        EXPECT_FALSE(FindWindow("First", nullptr));
        // With no logo to wait for, the first idle turn goes on and shows the status bar.
        EXPECT_TRUE(IsWindowVisible(Editor()->statusBar));
        CloseEditor(task);
    }
}

TEST_F(StartupTest, TwoClicksOnTheEmptyClientOpenCloseImagesOnce)
{
    const HTASK task = StartEditor();
    ASSERT_TRUE(Editor());
    RECT client{};
    GetWindowRect(Editor()->mdiClient, &client);
    const int16_t x = int16_t((client.left + client.right) / 2), y = int16_t((client.top + client.bottom) / 2);
    // Pushes a press and, 10 ms later, a release at the middle of the client area. The times may
    // lie in the future; the events are taken up as the clock is advanced.
    auto click = [&](uint64_t at) {
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::MouseButton;
            e.button = HW_BUTTON_LEFT;
            e.buttons = down ? MK_LBUTTON : 0;
            e.down = down;
            e.x = x;
            e.y = y;
            e.time = at + (down ? 0 : 10);
            HardwareInputPush(e);
        }
    };
    struct ClickCase {
        const char* name;
        uint64_t gap;  // ms between the two presses
        bool opens;
    };
    // DoubleClickSpeed is 452 ms unless WIN.INI says otherwise.
    for (const ClickCase c : {ClickCase{"within the speed", 400, true}, ClickCase{"too slow", 700, false}}) {
        SCOPED_TRACE(c.name);
        const uint64_t start = Now() + 2000;  // far from any earlier click
        click(start);
        click(start + c.gap);
        // The clock must pass the last event. With a gap of 400 the presses are at 2000 and 2400
        // ms, the last release at 2410, and the clock stops at 2500.
        AdvanceClock(DWORD(2000 + c.gap + 100));
        RunUntilIdle();
        // All events have been taken, so a missing dialog means that the clicks were too slow and
        // not that they never arrived.
        EXPECT_EQ(HardwareInputCount(), 0u);
        const HWND dialog = FindWindow(nullptr, "Close Images");
        EXPECT_EQ(dialog != HWND{}, c.opens);
        if (!dialog) continue;
        EXPECT_EQ(Editor()->modalDepth, 1);
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        RunUntilIdle();
        EXPECT_FALSE(FindWindow(nullptr, "Close Images")) << "one pair of clicks opens it once";
        EXPECT_EQ(Editor()->modalDepth, 0);
    }
    EXPECT_TRUE(MsgBoxRecords().empty());
    CloseEditor(task);
}

TEST_F(StartupTest, DevicesAreFetchedOnceFromTheDriverThenReadFromTheSettings)
{
    // SetUp has already built a desktop without devices. It is torn down and built again, because
    // the device list is part of the configuration.
    TearDown();
    Tweak() = [](DesktopConfig& c) { c.nxscanDevices = {"Flatbed", "#Slide scanner"}; };
    SetUp();
    // The second device is listed by the driver with a leading #. The menu shows it without the
    // mark, after a separator and with another id than a simple count would give.
    const std::vector<std::pair<WORD, std::string>> expected = {
        {4337, "Flatbed"}, {0, ""}, {4336, "Slide scanner"}};
    std::vector<std::pair<WORD, std::string>> firstMenu;
    {
        const HTASK task = StartEditor();
        // The first start writes the driver's list to the settings file, marks included, for the
        // second start to read.
        EXPECT_EQ(Ini("SCAN", "MENUS"), "2");
        EXPECT_EQ(Ini("SCAN", "MENU0"), "Flatbed");
        EXPECT_EQ(Ini("SCAN", "MENU1"), "#Slide scanner");
        EXPECT_EQ(Editor()->lastDeviceIndex, 1);
        EXPECT_FALSE(Editor()->helperBusy);
        EXPECT_FALSE(FindWindow("NXSCAN", "NXSCAN"));
        firstMenu = CaptureItems(Editor()->frameWindow);
        CloseEditor(task);
        EXPECT_EQ(FreedAtExit(task), 0u) << "the device block was freed";
    }
    // Screen, a separator, then the devices in place of the placeholder.
    ASSERT_GE(firstMenu.size(), 5u);
    // Takes the three items at the indices 2 to 4: the first device, the separator and the second
    // device.
    EXPECT_EQ(std::vector(firstMenu.begin() + 2, firstMenu.begin() + 5), expected);
    {
        const HTASK task = StartEditor();
        EXPECT_EQ(CaptureItems(Editor()->frameWindow), firstMenu) << "the same menu from the settings file";
        CloseEditor(task);
    }
}

TEST_F(StartupTest, DispTypeOverridesTheScreensDisplayClass)
{
    TearDown();
    Tweak() = [](DesktopConfig& c) { c.depth = 8; };
    SetUp();
    struct Case {
        const char* dispType;
        int16_t cls;
    };
    // On this 8-bit screen an empty setting gives class 3, 16 forces class 5, and 2 leaves the
    // class of the screen.
    for (const Case c : {Case{"", 3}, Case{"16", 5}, Case{"2", 3}}) {
        SCOPED_TRACE(c.dispType);
        SetIni("Internal", "DispType", c.dispType);
        const HTASK task = StartEditor();
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->displayClass, c.cls);
        CloseEditor(task);
    }
}

TEST_F(StartupTest, TheSettingsFileGivesAtMostTenDevices)
{
    // Two entries more than the editor takes, MENU0 to MENU11. Ten devices fill the ids 4336 to
    // 4345 and the last index is 9.
    SetIni("SCAN", "MENUS", "12");
    for (int k = 0; k < 12; ++k) {
        const std::string key = "MENU" + std::to_string(k);
        SetIni("SCAN", key.c_str(), ("Video " + std::to_string(k)).c_str());
    }
    const HTASK task = StartEditor();
    const auto items = CaptureItems(Editor()->frameWindow);
    int devices = 0;
    for (const auto& [id, text] : items) {
        // The ids directly after the device range are checked as well, so that an eleventh device
        // cannot slip in unnoticed.
        EXPECT_FALSE(id >= 4346 && id <= 4357) << "an item beyond 4345: " << text;
        if (id >= 4336 && id <= 4345) ++devices;
        EXPECT_NE(id, 24836) << "MENU0 names a video device: no Show Scanning";
    }
    EXPECT_EQ(devices, 10);
    EXPECT_EQ(Editor()->lastDeviceIndex, 9);
    CloseEditor(task);
}

TEST_F(StartupTest, MissingProgramsGreyTheirItems)
{
    std::filesystem::remove(Root() / "C/FOTREL/NXSCAN.DRV");
    std::filesystem::remove(Root() / "C/WINDOWS/TWAIN.DLL");
    std::filesystem::remove(Root() / "C/FOTREL/PLUG_IN/FRGRAB.EXE");   // the program of IM1
    const HTASK task = StartEditor();
    const HMENU bar = GetMenu(Editor()->frameWindow);
    // These items depend on the three files removed above. They are expected to stay in the menu,
    // greyed, and not to be taken out.
    for (WORD id : {WORD(32837), WORD(24833), WORD(24836), WORD(4145), WORD(4146), WORD(4373)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    }
    EXPECT_EQ(GetMenuState(bar, 24836, MF_BYCOMMAND) & MF_CHECKED, 0u);
    CloseEditor(task);
}

// ---------------------------------------------------------------------------
// Pieces of the start-up and the loop on the test's own task

TEST(LogoHeader, OnlyAHeaderThatFitsItsFileIsTaken)
{
    struct HeaderCase {
        const char* name;
        size_t offset;  // the byte changed, or the new length with truncate
        BYTE value;
        bool truncate;
        bool valid;
    };
    // Each case changes one byte of the good 70-byte file or cuts it short. Bits at 63 would end
    // at 63 + 8 = 71, past the end; bits at 60 would begin inside the table that ends at 62. A 1
    // in byte 47 is the high byte of the colour count: 256 + 2 = 258.
    const HeaderCase cases[] = {
        {"the good one", 0, 'B', false, true},
        {"a core header size", 14, 12, false, false},
        {"two planes", 26, 2, false, false},
        {"24 bits", 28, 24, false, false},
        {"RLE8", 30, 1, false, false},
        {"more colours than 1 bit allows", 28, 1, false, false},  // 2 colours at 1 bit is fine: see below
        {"zero width", 18, 0, false, false},
        {"a colour count past 2^8", 47, 1, false, false},  // biClrUsed = 258
        {"bits past the end", 10, 63, false, false},
        {"bits inside the colour table", 10, 60, false, false},
        {"one byte short", 69, 0, true, false},
        {"a file header only", 14, 0, true, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so the changes do not add up.
        std::vector<BYTE> b = LogoBytes();
        if (c.truncate) {
            b.resize(c.offset);
        } else {
            // The good case writes the B that is already there, which lets it share this path.
            b[c.offset] = c.value;
        }
        // This case needs a second change and is recognised by the start of its name, so renaming
        // it in the table would drop the third colour and make the header valid.
        if (std::string(c.name).rfind("more colours", 0) == 0) {
            // 1 bit with biClrUsed 2 passes; 3 colours at 1 bit do not.
            b[46] = 3;
        }
        LogoGeometry g{};
        EXPECT_EQ(LogoHeaderCheck(b.data(), DWORD(b.size()), &g), c.valid);
        // The geometry is compared only for an accepted header; nothing is expected of it after a
        // refusal.
        if (c.valid) {
            EXPECT_EQ(g.width, 4);
            EXPECT_EQ(g.height, 2);
            EXPECT_EQ(g.colors, 2);
            EXPECT_EQ(g.bitsOffset, 62u);
        }
    }
}

TEST(DisplayClass, BitsAndPlanesAndTheDispTypeSetting)
{
    struct Case {
        int16_t bits, dispType, cls;
    };
    // With DispType 0 the bits decide: 1 gives class 0, 3 gives 1, 4 gives 2, 8 gives 3, 9, 15 and
    // 24 give 4, and 16 gives 5. A DispType of 1, 3, 4, 8, 9 or 16 is treated like that number of
    // bits. The values 2, 5, 6 and 7 leave the screen's own class, as {8, 2, 3} shows, since 2
    // bits would give 0. A DispType of -1 gives 4.
    const Case cases[] = {
        {1, 0, 0},  {2, 0, 0},  {3, 0, 1},  {4, 0, 2},  {5, 0, 0}, {8, 0, 3},  {9, 0, 4},
        {15, 0, 4}, {16, 0, 5}, {24, 0, 4}, {8, 16, 5}, {8, 2, 3}, {8, 5, 3},  {8, 7, 3},
        {24, 1, 0}, {24, 3, 1}, {24, 4, 2}, {4, 8, 3},  {8, 9, 4}, {1, -1, 4}, {16, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, DispType " << c.dispType);
        EXPECT_EQ(DisplayClassFor(c.bits, c.dispType), c.cls);
    }
}

// Calls single functions of the shell directly on the test's own task, with no editor running. The
// fixture therefore supplies what the start-up would: an instance, a cleared shell state with its
// rooms connected, and a plain window class for the windows the functions work on.
class ShellPartsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        outside::RegisterAll();
        // A program without a main function: it is never run and serves only to give the test's
        // task an instance.
        static const ModuleDesc PARTS_MODULE{"PARTS.EXE", "PARTS", MODULE_PROGRAM, nullptr, nullptr,
                                             nullptr,     {},      nullptr,        0};
        ModuleRegisterBuiltin(PARTS_MODULE);
        instance_ = ModuleCreateInstance(PARTS_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        // Must come before the rooms are connected and the instance is set, because it wipes the
        // whole state.
        Shell() = ShellState{};
        ShellConnectRooms();
        Shell().instance = instance_;
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.cbWndExtra = 4;
        wc.hInstance = instance_;
        wc.lpszClassName = "PartsWnd";
        ASSERT_TRUE(RegisterClass(&wc));
    }
    void TearDown() override
    {
        // Clears the shell's state while the desktop still stands, so that no window or instance
        // of this test is carried into the next.
        Shell() = ShellState{};
        DesktopTest::TearDown();
    }
    HWND Window()
    {
        // A hidden window that does nothing of its own. The tests use it as view, MDI client or
        // status bar, whichever handle the shell asks for.
        return CreateWindow("PartsWnd", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, HWND{}, HMENU{}, instance_,
                            nullptr);
    }
    HINSTANCE instance_{};
};

TEST_F(ShellPartsTest, TheIdleTurnWaitsByTheOutlineHeight)
{
    ASSERT_EQ(BufStoreInit(), 1);
    ASSERT_EQ(DocTableInit(), 1);
    ASSERT_EQ(ViewTableInit(), 1);
    DocRecord header{};
    header.imageType = IMAGE_GRAY;
    // The document is 40 rows high, enough for the tallest selection of 30 rows used below.
    const int16_t doc = DocNew(&header, 8, 40, 40, 1, 4, 0);
    ASSERT_GE(doc, 1);
    const HWND view = Window();
    ASSERT_GE(ViewCreate(view), 1);
    {
        ViewScope v(view);
        ASSERT_TRUE(v);
        v->document = doc;
    }
    ShellState& s = Shell();
    s.appActive = true;
    s.activeView = view;
    struct WaitCase {
        int16_t rows;
        uint64_t ms;
    };
    // The cases sit on the limits: up to 14 rows wait 100 ms, 15 to 29 rows 50 ms, and from 30
    // rows there is no wait.
    for (const WaitCase c : {WaitCase{14, 100}, WaitCase{15, 50}, WaitCase{29, 50}, WaitCase{30, 0}}) {
        SCOPED_TRACE(c.rows);
        {
            // The block ends the scope before IdleTurn runs, so the test no longer holds the
            // document when the idle turn works on it.
            DocScope d(doc);
            d->outlineState = 1;
            d->selHeight = c.rows;
        }
        const uint64_t before = Now();
        // True means that the outline was stepped, also where no time passes.
        EXPECT_TRUE(IdleTurn());
        EXPECT_EQ(Now() - before, c.ms);
    }
    {
        SCOPED_TRACE("a message ends the wait");
        // Five rows would wait 100 ms, so a difference of 0 can only come from the message that is
        // already in the queue.
        DocScope(doc)->selHeight = 5;
        PostMessage(view, WM_USER, 0, 0);
        const uint64_t before = Now();
        EXPECT_TRUE(IdleTurn());
        EXPECT_EQ(Now() - before, 0u);
        MSG msg{};
        // The message is taken out again so that it does not affect what follows.
        PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE);
    }
    // Nothing to step: paused, no outline, or another application active.
    s.outlinePaused = true;
    // The outline is still set here, so the pause alone is the cause; the next check lifts the
    // pause and removes the outline instead.
    EXPECT_FALSE(IdleTurn());
    s.outlinePaused = false;
    DocScope(doc)->outlineState = 0;
    EXPECT_FALSE(IdleTurn());
    // The view goes before the tables, and the buffer store goes last because the documents keep
    // their images in it.
    DestroyWindow(view);
    DocTableFree();
    ViewTableFree();
    BufStoreFree();
}

TEST_F(ShellPartsTest, TwoClicksOnTheEmptyClientWithinTheSpeedOpenCloseImages)
{
    // A setting of 0 is not taken as a speed; ReadDoubleClickSpeed falls back to 452.
    WriteProfileString("windows", "DoubleClickSpeed", "0");
    ReadDoubleClickSpeed();
    ShellState& s = Shell();
    EXPECT_EQ(s.doubleClickSpeed, 452);
    s.mdiClient = Window();
    s.statusBar = Window();
    struct ClickCase {
        DWORD first, second;
        bool opens;
    };
    // The limit itself still counts: 1452 - 1000 is exactly 452 and opens the dialog, 5453 - 5000
    // is 453 and does not.
    for (const ClickCase c : {ClickCase{1000, 1452, true}, ClickCase{5000, 5453, false}}) {
        SCOPED_TRACE(c.second - c.first);
        for (DWORD t : {c.first, c.second}) {
            MSG msg{s.mdiClient, WM_LBUTTONDOWN, 0, 0, t, {}};
            // False lets the message go on to its window; the pair of clicks is only observed
            // here, not swallowed.
            EXPECT_FALSE(MainLoopPreTranslate(msg));
        }
        MSG posted{};
        const bool got = PeekMessage(&posted, s.statusBar, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK, PM_REMOVE);
        EXPECT_EQ(got, c.opens);
        // A second look finds nothing, so a pair posts a single double click to the status bar.
        EXPECT_FALSE(PeekMessage(&posted, s.statusBar, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK, PM_REMOVE));
        // The next case's first click is far from this one's last.
    }
    // A double click on the client posts the same.
    MSG dbl{s.mdiClient, WM_LBUTTONDBLCLK, 0, 0, 0, {}};
    MainLoopPreTranslate(dbl);
    MSG posted{};
    EXPECT_TRUE(PeekMessage(&posted, s.statusBar, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK, PM_REMOVE));
}

TEST_F(ShellPartsTest, HelperStartNeeds186KilobytesFree)
{
    std::strcpy(Shell().programDir, "C:\\FOTREL");
    const DWORD freeNow = GetFreeSpace(0);
    ASSERT_GT(freeNow, 186u * 1024 + 1024);
    // Takes everything but 186 KB, so the first start runs exactly at the limit.
    const HGLOBAL filler = GlobalAlloc(GMEM_MOVEABLE, freeNow - 186u * 1024);
    ASSERT_TRUE(filler);
    // The check depends on the free space being exact; any rounding in the allocation would move
    // the test off the limit without notice.
    ASSERT_EQ(GetFreeSpace(0), 186u * 1024);
    const HWND driver = HelperStart("NXSCAN.DRV", "NXSCAN");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver, FindWindow("NXSCAN", "NXSCAN"));
    EXPECT_TRUE(Shell().helperBusy);
    EXPECT_EQ(Shell().helperWindow, driver);
    // Busy: a second start beeps and gives nothing.
    EXPECT_FALSE(HelperStart("NXSCAN.DRV", "NXSCAN"));
    // Cleared by hand, so that the next refusal comes from the memory and not from the busy flag.
    Shell().helperBusy = false;
    PostMessage(driver, WM_CLOSE, 0, 0);
    RunUntilIdle();

    // One more kilobyte leaves 185 KB, just below the limit.
    const HGLOBAL more = GlobalAlloc(GMEM_MOVEABLE, 1024);
    ASSERT_TRUE(more);
    MsgBoxScriptPush(MsgBoxAnswer{"Insufficient global memory.", "", -1, IDOK});
    EXPECT_FALSE(HelperStart("NXSCAN.DRV", "NXSCAN"));
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_FALSE(FindWindow("NXSCAN", "NXSCAN"));
    // Both blocks are freed before the last case, so that there the missing file is the only
    // reason to fail.
    GlobalFree(more);
    GlobalFree(filler);
    // A program file that is not there: nothing, silently.
    MsgBoxScriptClear();
    EXPECT_FALSE(HelperStart("NOSUCH.EXE", "NOSUCH"));
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(ShellPartsTest, AWindowOfAnotherProgramIsNotTakenForTheHelper)
{
    std::strcpy(Shell().programDir, "C:\\FOTREL");
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = instance_;
    wc.lpszClassName = "FRICI";
    ASSERT_TRUE(RegisterClass(&wc));
    // Has the same class and title as the real helper but belongs to the test's instance, so a
    // search by name alone could return it.
    const HWND impostor = CreateWindow("FRICI", "FRICI", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND{}, HMENU{},
                                       instance_, nullptr);
    ASSERT_TRUE(impostor);
    const HWND helper = HelperStart("PLUG_IN\\FRICI.EXE", "FRICI");
    EXPECT_TRUE(helper);
    EXPECT_NE(helper, impostor);
    EXPECT_TRUE(Shell().helperBusy);
    DestroyWindow(impostor);
}

TEST_F(ShellPartsTest, HelpersRunFromTheirOwnDirectoryAndThePlaceIsRestored)
{
    std::strcpy(Shell().programDir, "C:\\FOTREL");
    // Leading blanks are skipped, and 0 means success.
    ASSERT_EQ(DirSetCurrent("  C:\\TEMP"), 0);
    char dir[80] = {};
    // The directory comes without drive and leading backslash, hence TEMP and not C:\TEMP.
    DosGetCurDir(0, dir);
    EXPECT_STREQ(dir, "TEMP");
    EXPECT_GE(HelperExec("C:\\FOTREL\\NXSCAN.DRV", " U", SW_SHOWNORMAL), 32u);
    DosGetCurDir(0, dir);
    EXPECT_STREQ(dir, "TEMP");
    // Drives count from 1 here, so 3 is C.
    EXPECT_EQ(DosGetDrive(), 3);
    // A directory that is not there: the error, and the drive stays.
    EXPECT_NE(DirSetCurrent("C:\\NOSUCH"), 0);
    DosGetCurDir(0, dir);
    EXPECT_STREQ(dir, "TEMP");
    PostMessage(FindWindow("NXSCAN", "NXSCAN"), WM_CLOSE, 0, 0);
    RunUntilIdle();
    // Removable or absent drives are never selected from a path.
    EXPECT_EQ(DriveSelectFromPath("A:\\PIC.TIF"), 0);
    EXPECT_EQ(DriveSelectFromPath("PIC.TIF"), 0);
    EXPECT_EQ(DriveSelectFromPath("C:\\PIC.TIF"), 1);
}

TEST_F(ShellPartsTest, AcquireEntriesNameTheirProgramInTheSecondField)
{
    std::strcpy(Shell().programDir, "C:\\FOTREL");
    std::strcpy(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
    const char* ini = "C:\\FOTREL\\FOTREL.INI";
    WritePrivateProfileString("IMPORT", "IM1", "Screen capture;FRGRAB.EXE;FRGRAB;1",
                              ini);  // not in C:\FOTREL
    // A program with a full path is used as it stands, while IM1 and IM4 name theirs relative to
    // the program directory. FRGRAB.EXE lies in PLUG_IN, so IM4 finds it and IM1 does not.
    WritePrivateProfileString("IMPORT", "IM2", "TWAIN;C:\\FOTREL\\PLUG_IN\\FRTWAIN.EXE;FRTWAIN;2", ini);
    WritePrivateProfileString("IMPORT", "IM4", "PLUG_IN\\FRGRAB.EXE", ini);  // one field: it is the program
    // The second field is there but empty, so there is no program; the title in the first field is
    // not taken in its place.
    WritePrivateProfileString("IMPORT", "IM5", "Grab;;FRGRAB", ini);
    // A null value removes the entry, in case the first start wrote one.
    WritePrivateProfileString("IMPORT", "IM3", nullptr, ini);  // no entry
    struct Case {
        int16_t n, exists;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{4, 1}, Case{5, 0}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(AcquireProgramExists(c.n), c.exists);
    }
}

}  // namespace

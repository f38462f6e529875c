// The Open and Save As dialogs driven by keys through the hardware input:
// name completion with the default extension, wildcards as a new pattern, the
// formats each image type is offered, the compression box, the overwrite
// prompt, the end of the session, and the information dialog.
#include <cctype>
#include <cstring>
#include <functional>
#include <map>

#include "editor/formats/tests/tiff_builder.h"
#include "file_fixture.h"
#include "kernel/hardware_input.h"
#include "kernel/module.h"
#include "outside/outside.h"
#include "screen/screen.h"

using namespace fotrel;

namespace {

// When the next keys arrive on the desktop clock (0: at once).
uint64_t keyTime = 0;

// Only queues the event, stamped with the shared keyTime. A test queues its whole key sequence
// first and then starts the modal dialog or RunUntilIdle, whose message loop takes the keys out.
void PushKey(WORD vk, bool down)
{
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    e.time = keyTime;
    HardwareInputPush(e);
}

// A key stroke; with holdAlt the Alt key goes down and stays down.
void Press(WORD vk, bool shift = false, bool alt = false, bool holdAlt = false)
{
    // With holdAlt the function returns before vk is sent, so vk has no effect there. The caller
    // types the mnemonic next and must release Alt itself with PushKey(VK_MENU, false).
    if (alt || holdAlt) PushKey(VK_MENU, true);
    if (holdAlt) return;
    if (shift) PushKey(VK_SHIFT, true);
    PushKey(vk, true);
    PushKey(vk, false);
    if (shift) PushKey(VK_SHIFT, false);
    if (alt) PushKey(VK_MENU, false);
}

// Judges by the exit status of the shell's "command -v", with the output thrown away, so a test
// can skip itself on a host without the tool.
bool HaveToolOnHost(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Types text on the US layout (letters, digits and the path characters).
void Type(const std::string& text)
{
    // Both cases of a letter use the same key, and Shift makes the difference: "c:" becomes C,
    // then Shift with 0xBA. A character without a key fails the test, but the rest of the text is
    // still typed.
    for (char c : text) {
        if (c >= 'a' && c <= 'z') Press(WORD(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'Z') Press(WORD(c), true);
        else if (c >= '0' && c <= '9') Press(WORD(c));
        else if (c == '\\') Press(0xDC);
        else if (c == ':') Press(0xBA, true);
        else if (c == '.') Press(0xBE);
        else if (c == '*') Press('8', true);
        else ADD_FAILURE() << "no key for " << c;
    }
}

// Runs a check on the dialog that is up, from a timer inside its loop.
std::function<void(HWND)> onDialog;
// The timer is stopped before the check runs, so each WhileUp gives one call. The active window at
// that moment is taken as the dialog, so the check sees whichever dialog is on top, such as the
// file finder over Open.
void CALLBACK DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    KillTimer(HWND{}, id);
    if (onDialog) onDialog(GetActiveWindow());
}

// Returns the type list in the order shown, so callers can compare order as well as content. The
// 16-byte buffer is enough for patterns such as "*.TIF".
std::vector<std::string> ComboItems(HWND dialog)
{
    std::vector<std::string> items;
    const LRESULT n = SendDlgItemMessage(dialog, 81, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[16] = {};
        SendDlgItemMessage(dialog, 81, CB_GETLBTEXT, WPARAM(i), PtrToLParam(text));
        items.emplace_back(text);
    }
    return items;
}

}  // namespace

// Runs the dialogs in the test's own process. The call that shows a dialog does not return until
// the dialog ends, so keys and checks must be prepared before it.
class DialogTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        onDialog = nullptr;
        // keyTime outlives a test. Without the reset, a Later() in one test would stamp the next
        // test's keys as well.
        keyTime = 0;
        HardwareInputClear();
        // Bare names typed into a dialog resolve against this directory, which the tests fill from
        // the host side through temp_.
        ASSERT_EQ(_chdir("C:\\TEMP"), 0);
        Shell().saveFailed = false;
    }
    void TearDown() override
    {
        // The check may hold references to locals of a test that has ended. With the function
        // empty, a timer that still fires does nothing.
        onDialog = nullptr;
        HardwareInputClear();
        FileTest::TearDown();
    }
    // Keys from here on arrive ms after now.
    void Later(DWORD ms) { keyTime = Now() + ms; }
    // There is one slot, so a new check replaces the one before. It runs about 50 ms from now:
    // keys without a delay are handled before it, and keys after Later(100) come when it is done.
    void WhileUp(std::function<void(HWND)> check)
    {
        onDialog = std::move(check);
        SetTimer(HWND{}, 0, 50, DialogTimer);
    }
    // Fills 12 x 8 pixels of three bytes, 288 in all, with a pattern that wraps at 256: byte 51 is
    // 255 and byte 52 is 4.
    int16_t RgbDoc()
    {
        std::vector<BYTE> pixels;
        for (int i = 0; i < 12 * 8 * 3; ++i) pixels.push_back(BYTE(i * 5));
        const int16_t doc = MakeDoc(IMAGE_RGB, 12, 8, pixels);
        DocWindow(doc);
        return doc;
    }
};

TEST_F(DialogTest, OpenCompletesATypedNameWithTheFormatsExtension)
{
    // Both files exist, so only the treatment of the extension decides which one opens: "pic" must
    // reach PIC.TIF and "pic." must reach PIC.
    std::ofstream(temp_ / "PIC.TIF") << "x";
    std::ofstream(temp_ / "PIC") << "x";
    char name[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};

    // "pic" with the TIFF pattern opens PIC.TIF.
    Type("pic");
    Press(VK_RETURN);
    ASSERT_EQ(OpenDialogRun(frame_, name, &ofs), 1);
    EXPECT_STREQ(name, "pic.TIF") << "the name as typed, with the default extension";
    EXPECT_STREQ(ofs.szPathName, "C:\\TEMP\\PIC.TIF");
    EXPECT_EQ(LastUsedFormat(), FORMAT_TIFF);

    // A name ending in a dot keeps its empty extension; one that does not exist stays in the dialog.
    Type("pic.");
    Press(VK_RETURN);
    ASSERT_EQ(OpenDialogRun(frame_, name, &ofs), 1);
    EXPECT_STREQ(ofs.szPathName, "C:\\TEMP\\PIC");
    // The answer has to be scripted before the dialog runs. The text also shows that the default
    // extension is added to a name that does not exist. The Escape queued below ends the dialog,
    // which stays open after the message.
    MsgBoxScriptPush({"File none.TIF not found.", "", -1, IDOK});
    Type("none");
    Press(VK_RETURN);
    Press(VK_ESCAPE);
    EXPECT_EQ(OpenDialogRun(frame_, name, &ofs), 0);
    ExpectOnlyScriptedBoxes();
}

// Follows one typed pattern through its effects: the file list, the text in the edit, and the
// extension given to the next name.
TEST_F(DialogTest, AWildcardBecomesTheSpecAndItsExtensionTheDefault)
{
    std::ofstream(temp_ / "A.PCX") << "x";
    std::ofstream(temp_ / "B.PCX") << "x";
    std::ofstream(temp_ / "C.TIF") << "x";
    char name[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};
    // Runs after "*.pcx" and Enter have been handled, so the list holds A.PCX and B.PCX but not
    // C.TIF.
    WhileUp([](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessage(dialog, 24, LB_GETCOUNT, 0, 0), 2) << "the PCX files are listed";
        char text[64] = {};
        GetDlgItemText(dialog, 21, text, sizeof text);
        EXPECT_STREQ(text, "*.pcx") << "the pattern as typed";
        EXPECT_EQ(ComboItems(dialog).size(), 7u);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 102))) << "the file finder is installed";
    });
    Type("*.pcx");
    Press(VK_RETURN);
    // After the check: the pattern in the edit is replaced by a name.
    Later(100);
    // End drops a selection and puts the caret behind the pattern. The five Backspaces then remove
    // the five characters of "*.pcx".
    Press(VK_END);
    for (int i = 0; i < 5; ++i) Press(VK_BACK);
    Type("b");
    Press(VK_RETURN);
    ASSERT_EQ(OpenDialogRun(frame_, name, &ofs), 1);
    EXPECT_STREQ(name, "b.pcx") << "the pattern's extension became the default";
}

TEST_F(DialogTest, AfterADirectoryTheSpecIsSelectedSoThatANameReplacesIt)
{
    std::filesystem::create_directories(temp_ / "SUB");
    // RGB.TIF exists only in SUB, so opening it proves that the dialog changed the directory
    // first.
    std::ofstream(temp_ / "SUB" / "RGB.TIF") << "x";
    char name[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};
    // Into the directory; the name typed next takes the place of "*.TIF".
    Type("sub");
    Press(VK_RETURN);
    // Gives the dialog time to enter SUB and select the pattern again before the name arrives.
    Later(100);
    Type("rgb");
    Press(VK_RETURN);
    // Should the name have gone after the pattern, the dialog stays: Esc ends it.
    Later(400);
    Press(VK_ESCAPE);
    ASSERT_EQ(OpenDialogRun(frame_, name, &ofs), 1);
    EXPECT_STREQ(ofs.szPathName, "C:\\TEMP\\SUB\\RGB.TIF");
}

TEST_F(DialogTest, BrowseFindsAFileAnywhereOnTheDrive)
{
    std::filesystem::create_directories(temp_ / "SUB");
    std::ofstream(temp_ / "SUB" / "FIND.TIF") << "x";
    char name[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};
    std::vector<std::string> listed;
    // Browse with the pattern in the edit; the finder lists what matches on C:.
    Press('B', false, true);
    // Alt+B goes out at once and brings the finder up. The check reads its list at about 50 ms,
    // and the two Enter keys follow at 100 ms. Without the delay they could close the finder
    // before it was read.
    Later(100);
    WhileUp([&](HWND finder) {
        char caption[32] = {};
        GetWindowText(finder, caption, sizeof caption);
        EXPECT_STREQ(caption, "Find File");
        const LRESULT n = SendDlgItemMessage(finder, 11, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[80] = {};
            SendDlgItemMessage(finder, 11, LB_GETTEXT, WPARAM(i), PtrToLParam(text));
            listed.emplace_back(text);
        }
    });
    // OK takes the selected file; Open then opens it.
    Press(VK_RETURN);
    Press(VK_RETURN);
    ASSERT_EQ(OpenDialogRun(frame_, name, &ofs), 1);
    // The whole list is compared, so an additional match on the drive would fail the test too.
    EXPECT_EQ(listed, std::vector<std::string>{"C:\\TEMP\\SUB\\FIND.TIF"});
    EXPECT_STREQ(ofs.szPathName, "C:\\TEMP\\SUB\\FIND.TIF");
    // The edit receives the bare name, while the full path comes back in the OFSTRUCT.
    EXPECT_STREQ(name, "FIND.TIF");
}

// Goes through the image types and cancels each dialog after looking at it, so nothing is written.
TEST_F(DialogTest, SaveAsOffersTheFormatsOfTheImageType)
{
    // The raw type and subtype go to MakeDoc as they stand. The offered patterns are compared in
    // order, and selected is the entry the list must show when TIFF was the last format used.
    struct Case {
        WORD raw, subtype;
        std::vector<std::string> offered;
        std::string selected;
    } const cases[] = {
        {IMAGE_RGB, 1, {"*.TIF", "*.TGA", "*.BMP", "*.EPS", "*.PCX", "*.JPG"}, "*.TIF"},
        {IMAGE_GRAY, 2, {"*.TIF", "*.TGA", "*.EPS", "*.PCX", "*.JPG"}, "*.TIF"},
        {IMAGE_INDEXED, 3, {"*.TIF", "*.TGA", "*.BMP", "*.PCX", "*.GIF"}, "*.TIF"},
        {IMAGE_INDEXED, 4, {"*.TIF", "*.BMP", "*.EPS", "*.PCX", "*.GIF"}, "*.TIF"},
        {IMAGE_INDEXED, 7, {"*.TIF", "*.BMP", "*.PCX", "*.GIF"}, "*.TIF"},
        {IMAGE_INDEXED, 6, {"*.EPS", "*.PCX", "*.GIF"}, "*.PCX"},   // no TIFF: PCX first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        const int16_t doc = MakeDoc(c.raw, 4, 4, {}, c.subtype);
        DocWindow(doc);
        SaveAsFormat() = FORMAT_TIFF;
        WhileUp([&](HWND dialog) {
            EXPECT_EQ(ComboItems(dialog), c.offered);
            const LRESULT i = SendDlgItemMessage(dialog, 81, CB_GETCURSEL, 0, 0);
            ASSERT_GE(i, 0);
            EXPECT_EQ(ComboItems(dialog)[size_t(i)], c.selected);
            // Both conditions count: subtype 7 offers TIFF but is above 4, so its box is disabled,
            // and subtype 6 is not offered TIFF at all.
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 51)) != 0, c.selected == "*.TIF" && c.subtype <= 4)
                << "compression only for TIFF of types 1 to 4";
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 103))) << "options only for JPEG";
            // Posted rather than sent, so the check returns to the dialog's loop before the dialog
            // closes.
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // The flag is cleared for each case; otherwise the TRUE left by the previous Cancel would
        // satisfy the check below.
        Shell().saveFailed = false;
        EXPECT_EQ(SaveImage(doc, 1), -1);
        // SaveImage returns -1 on a cancelled dialog without touching the flag itself, so it must
        // have been set while the dialog ran.
        EXPECT_TRUE(Shell().saveFailed) << "Cancel tells the caller that nothing was saved";
        EXPECT_EQ(SaveAsFormat(), FORMAT_TIFF) << "restored after Cancel";
        // The window goes before the document it shows, and the next case then starts with its own
        // window as the active view.
        DestroyWindow(Shell().activeView);
        DocFree(doc);
    }
}

TEST_F(DialogTest, SaveAsByKeysSavesCompressedAndAsksBeforeOverwriting)
{
    const int16_t doc = RgbDoc();
    // These settings are remembered from one dialog to the next. Starting from no compression
    // makes Alt+C below switch the box on rather than off.
    SaveAsFormat() = FORMAT_TIFF;
    SaveCompression() = COMPRESSION_NONE;

    // A new name without extension, Compression switched on with its mnemonic.
    Type("newpic");
    Press('C', false, true);
    Press(VK_RETURN);
    ASSERT_EQ(SaveImage(doc, 1), 1);
    EXPECT_FALSE(Shell().saveFailed);
    EXPECT_TRUE(std::filesystem::exists(temp_ / "newpic.tif")) << "the name is lower-cased with its extension";
    {
        DocScope d(doc);
        // SaveImage builds this from the temporary file's full path: ".$$$" is cut off, the chosen
        // extension is added, and the result is lower-cased.
        EXPECT_STREQ(d->path, "c:\\temp\\newpic.tif");
        EXPECT_EQ(d->fileFormat, FORMAT_TIFF);
        EXPECT_EQ(d->compression, COMPRESSION_LZW);
    }
    if (HaveTool("tiffinfo")) {
        EXPECT_TRUE(Tool("tiffinfo '" + Host("newpic.tif") + "' | grep -q LZW"));
    }

    // An existing file: No keeps the dialog, and Cancel leaves the file alone.
    std::ofstream(temp_ / "OLD.TIF") << "OLD";
    // After No the dialog is still up, so the Escape queued behind the name is what ends SaveImage
    // with -1.
    MsgBoxScriptPush({"already exists", "", -1, IDNO});
    Type("old");
    Press(VK_RETURN);
    Press(VK_ESCAPE);
    EXPECT_EQ(SaveImage(doc, 1), -1);
    EXPECT_TRUE(Shell().saveFailed);
    // Three bytes are the untouched "OLD".
    EXPECT_EQ(ReadHostFile(temp_ / "OLD.TIF").size(), 3u);
    // Yes replaces it.
    Shell().saveFailed = false;
    MsgBoxScriptPush({"already exists", "", -1, IDYES});
    Type("old");
    Press(VK_RETURN);
    EXPECT_EQ(SaveImage(doc, 1), 1);
    // The name was typed in lower case, but ReplaceFile keeps the spelling found on disk, so the
    // new data are read back under OLD.TIF. More than 100 bytes cannot be the old three-byte
    // content.
    EXPECT_GT(ReadHostFile(temp_ / "OLD.TIF").size(), 100u);
    ExpectOnlyScriptedBoxes();
}

TEST_F(DialogTest, AtTheEndOfTheSessionOnlyUncompressedTiffIsOffered)
{
    const int16_t doc = RgbDoc();
    // JPEG and LZW are deliberately the remembered choices, so the test shows that the end of the
    // session overrides both.
    SaveAsFormat() = FORMAT_JPEG;
    SaveCompression() = COMPRESSION_LZW;
    Shell().sessionEnding = true;
    WhileUp([](HWND dialog) {
        EXPECT_EQ(ComboItems(dialog), std::vector<std::string>{"*.TIF"});
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 81)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 51)));
        EXPECT_FALSE(IsDlgButtonChecked(dialog, 51));
    });
    // The name and Enter must come after the check at 50 ms, or the dialog would be gone before
    // its controls are examined.
    Later(100);
    Type("last");
    Press(VK_RETURN);
    ASSERT_EQ(SaveImage(doc, 1), 1);
    Shell().sessionEnding = false;
    DocScope d(doc);
    EXPECT_STREQ(d->path, "c:\\temp\\last.tif");
    EXPECT_EQ(d->compression, COMPRESSION_NONE);
}

TEST_F(DialogTest, InfoShowsTheFilesFacts)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    // The expected texts follow from these numbers: 640 pixels at 100 per inch are 6.40 inches,
    // and 20 lines are 0.20 inch.
    ASSERT_TRUE(Tool("convert -size 640x20 gradient:white-black -depth 8 -density 100 -units PixelsPerInch "
                     "-compress LZW '" + Host("INFO.TIF") + "'"));
    std::map<int, std::string> shown;
    std::string caption;
    // The Info dialog comes up inside the Open dialog: read it, then close both.
    WhileUp([&](HWND dialog) {
        WhileUp([&](HWND info) {
            char text[128] = {};
            GetWindowText(info, text, sizeof text);
            caption = text;
            for (int id : {122, 123, 124, 125, 126, 127, 128, 129}) {
                GetDlgItemText(info, int16_t(id), text, sizeof text);
                shown[id] = text;
            }
            PostMessage(info, WM_COMMAND, IDOK, 0);
        });
        SendMessage(dialog, WM_COMMAND, 101, 0);
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // The name arrives before the timer, so it is in the edit when Info is asked for. No Enter is
    // queued: the posted Cancel ends the Open dialog, hence the result 0.
    Type("info");
    char name[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};
    EXPECT_EQ(OpenDialogRun(frame_, name, &ofs), 0);
    EXPECT_EQ(caption, "c:\\temp\\info.tif");
    EXPECT_EQ(shown[128], "Tagged Image File Format (IBM PC)");
    EXPECT_EQ(shown[122], "LZW compression");
    EXPECT_EQ(shown[124], "640 Pixels (6.40 Inch)");
    EXPECT_EQ(shown[125], "20 Lines (0.20 Inch)");
    EXPECT_EQ(shown[129], "100 ppi");
    EXPECT_EQ(shown[126], "1 KB");
    EXPECT_EQ(shown[127], "Yes");
}

// Info on a file that no probe knows and that is no JPEG file either is
// answered by the editor itself, in its own box; the JPEG helper is asked
// only about a file that begins as a JPEG file does.
TEST_F(DialogTest, InfoOnAFileOfNoKnownKindGetsTheEditorsMessage)
{
    // The length 13 is given because the header contains zero bytes; without it the string would
    // end at the first one.
    std::ofstream(temp_ / "ANIM.GIF", std::ios::binary) << std::string("GIF89a\x02\0\x02\0\x80\0\0", 13)
                                                       << std::string(2000, '\0');
    MsgBoxScriptPush({"Unknown file type.", "Fotrel Pro", -1, IDOK});
    EXPECT_EQ(OpenInfoProbe(frame_, "C:\\TEMP\\ANIM.GIF", nullptr, FALSE), ERR_NOT_THIS_FORMAT);
    // Lets queued messages run, so that a second box from elsewhere would show up in the count of
    // exactly one below.
    RunUntilIdle();
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(MsgBoxRecords()[0].caption, "Fotrel Pro");
}

// ---------------------------------------------------------------------------
// The running editor: File > Open a TIFF, see it, File > Save As JPEG.

class FileProgramTest : public DesktopTest {
protected:
    // Starts the whole editor as a module on the test desktop. Its tests act through menus, keys
    // and the mouse, and look at windows, files and the instance's state.
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        fotrel::RegisterModule();
        outside::RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        keyTime = 0;
        HardwareInputClear();
        instance_ = StartModule("FOTREL.EXE", "-L");
        // By the Windows 3.x convention, a value below 32 is a load error and not an instance
        // handle.
        ASSERT_GE(WORD(instance_), 32);
        RunUntilIdle();
        ASSERT_TRUE(Editor() && Editor()->frameWindow);
    }
    void TearDown() override
    {
        MsgBoxScriptStrict(false);
        DesktopTest::TearDown();
    }
    // The state belongs to the started instance, so it is looked up through the instance handle
    // and not through Shell().
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }
    // Children with an owner are left out, as these are the titles of minimised windows. GetWindow
    // goes from the top of the z-order down, so entry 0 is the topmost document.
    std::vector<HWND> DocWindows()
    {
        std::vector<HWND> out;
        for (HWND w = GetWindow(Editor()->mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (!GetWindow(w, GW_OWNER)) out.push_back(w);
        return out;
    }
    HINSTANCE instance_{};
};

TEST_F(FileProgramTest, AUserOpensATiffSeesItAndSavesItAsJpeg)
{
    if (!HaveToolOnHost("convert")) GTEST_SKIP() << "ImageMagick is missing";
    const std::filesystem::path temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(temp);
    // The fixed seed makes the same picture on each run with the same tool, and its size is looked
    // for again in the saved JPEG.
    ASSERT_EQ(std::system(("convert -size 160x120 -seed 3 plasma:fractal -blur 0x2 -depth 8 -compress LZW '" +
                           (temp / "PHOTO.TIF").string() + "' >/dev/null 2>&1").c_str()),
              0);

    // File > Open, the name, Enter.
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('O');
    Type("c:\\temp\\photo.tif");
    Press(VK_RETURN);
    // Until here the keys are only queued; this call lets the editor work through the menu, the
    // dialog and the loading.
    ASSERT_TRUE(RunUntilIdle());
    const std::vector<HWND> windows = DocWindows();
    ASSERT_EQ(windows.size(), 1u);
    char title[64] = {};
    GetWindowText(windows[0], title, sizeof title);
    EXPECT_STREQ(title, "photo.tif (1x)");
    ASSERT_TRUE(ScreenWritePng(Root() / "open.png"));

    // File > Save As: the type list down to JPEG, then the name.
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('A');
    Press('T', false, true);
    // An RGB image is offered six types with TIFF first and JPEG last, so five steps down lead
    // from entry 0 to entry 5.
    for (int i = 0; i < 5; ++i) Press(VK_DOWN);
    Press('N', false, true);
    Type("c:\\temp\\out");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(ScreenWritePng(Root() / "save.png"));
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    ASSERT_TRUE(std::filesystem::exists(temp / "out.jpg"));
    const std::vector<BYTE> head = [&] {
        std::ifstream in(temp / "out.jpg", std::ios::binary);
        return std::vector<BYTE>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    ASSERT_GT(head.size(), 3u);
    // FF D8 is the marker that starts a JPEG stream, so the content is checked and not just the
    // extension.
    EXPECT_EQ(head[0], 0xFF);
    EXPECT_EQ(head[1], 0xD8);
    // The same window is asked again: saving renames it after the new file, and the zoom suffix is
    // added back.
    GetWindowText(windows[0], title, sizeof title);
    EXPECT_STREQ(title, "out.jpg (1x)");
    EXPECT_EQ(std::system(("identify '" + (temp / "out.jpg").string() + "' | grep -q '160x120'").c_str()), 0);
}

// A left click at the centre of a window.
void ClickOn(HWND window)
{
    // The point is in screen coordinates, halfway between the edges. Press and release go to the
    // same point, with the button mask already empty on the release.
    RECT r{};
    GetWindowRect(window, &r);
    for (bool down : {true, false}) {
        HardwareEvent e;
        e.kind = HardwareKind::MouseButton;
        e.button = HW_BUTTON_LEFT;
        e.buttons = down ? MK_LBUTTON : 0;
        e.down = down;
        e.x = int16_t((r.left + r.right) / 2);
        e.y = int16_t((r.top + r.bottom) / 2);
        HardwareInputPush(e);
    }
}

TEST_F(FileProgramTest, TheJpegOptionsGoWithTheSaveAsDialogWhenItIsCancelled)
{
    tifftest::TiffBuilder b;
    // A smallest RGB file: width 8, length 4, three samples of 8 bits and photometric 2. The strip
    // is 8 x 4 x 3 = 96 bytes. Building it here means the test needs no outside tool.
    b.Short(256, {8})
        .Short(257, {4})
        .Short(258, {8, 8, 8})
        .Short(262, {2})
        .Strips({tifftest::Bytes(96, 0x40)});
    const tifftest::Bytes tiff = b.Build();
    const std::filesystem::path temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(temp);
    std::ofstream(temp / "RGB.TIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('O');
    Type("c:\\temp\\rgb.tif");
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(DocWindows().size(), 1u);

    // File > Save As, JPEG (the last type offered for RGB), Option...
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('A');
    Press('T', false, true);
    for (int i = 0; i < 5; ++i) Press(VK_DOWN);
    Press('O', false, true);
    ASSERT_TRUE(RunUntilIdle());
    const HWND dialog = FindWindow(nullptr, "Save Image File");
    ASSERT_TRUE(dialog);
    const HWND options = FindWindow(outside::FRICI_OPTIONS_CLASS, nullptr);
    ASSERT_TRUE(options) << "the JPEG helper shows its options";

    // Cancel in the dialog, with the options still up.
    ClickOn(GetDlgItem(dialog, IDCANCEL));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(options)) << "the options belong to the dialog that asked for them";
    // Searching by class also catches a second options window, which the old handle would not
    // reveal.
    EXPECT_FALSE(FindWindow(outside::FRICI_OPTIONS_CLASS, nullptr));
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

TEST_F(FileProgramTest, ATiffWhoseStripEndsEarlyIsNotOpened)
{
    // 8 x 4 gray, LZW, its one strip nothing but Clear codes and the end code.
    tifftest::TiffBuilder b;
    b.Short(256, {8}).Short(257, {4}).Short(258, {8}).Short(259, {5});
    // Read as 9-bit codes, the five bytes give 256, the Clear code, four times with four bits left
    // over. None of the 32 pixels gets a value.
    b.Strips({tifftest::Bytes{0x80, 0x40, 0x20, 0x10, 0x08}});
    const tifftest::Bytes tiff = b.Build();
    const std::filesystem::path temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(temp);
    std::ofstream(temp / "EMPTY.TIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));
    MsgBoxScriptPush({"Cannot read file.", "", -1, IDOK});
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('O');
    Type("c:\\temp\\empty.tif");
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    // An empty script means that the expected box was shown and answered.
    EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the read error is shown";
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    EXPECT_TRUE(DocWindows().empty()) << "no document of black rows";
}

TEST_F(FileProgramTest, NewAndAHelpersFileOpenUntitledWithTheCounter)
{
    if (!HaveToolOnHost("convert")) GTEST_SKIP() << "ImageMagick is missing";
    const std::filesystem::path temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(temp);
    ASSERT_EQ(std::system(("convert -size 30x20 gradient:white-black -depth 8 -compress None '" +
                           (temp / "HAND.TIF").string() + "' >/dev/null 2>&1").c_str()),
              0);
    // File > New, and its dialog's remembered choices.
    Press(VK_MENU, false, false, true);
    Press('F');
    PushKey(VK_MENU, false);
    Press('N');
    Press(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(DocWindows().size(), 1u);
    char title[64] = {};
    GetWindowText(DocWindows()[0], title, sizeof title);
    EXPECT_STREQ(title, "untitled - 1 (1x)");

    // A helper hands a file over: untitled, the next number, marked modified, the file left in place.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    char* path = static_cast<char*>(GlobalLock(block));
    std::strcpy(path, "C:\\TEMP\\HAND.TIF");
    // SendMessage returns only after the editor has dealt with the path, so the block may be
    // unlocked and freed right after it.
    const LRESULT reply = SendMessage(Editor()->frameWindow, WM_COMMAND, 4354, PtrToLParam(path));
    GlobalUnlock(block);
    GlobalFree(block);
    ASSERT_TRUE(RunUntilIdle());
    // The low word of the reply is the handle of the window that was opened.
    const HWND handed = HWND(WORD(reply));
    ASSERT_TRUE(IsWindow(handed));
    GetWindowText(handed, title, sizeof title);
    EXPECT_STREQ(title, "untitled - 2 (1x)");
    EXPECT_TRUE(std::filesystem::exists(temp / "HAND.TIF"));
    // File > New and the handed-over file draw their numbers from the same counter.
    EXPECT_EQ(Editor()->untitledCount, 2);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

TEST_F(FileProgramTest, TiffsOfEveryCompressionOpenAndSaveFromTheFileMenuForTheTools)
{
    if (!HaveToolOnHost("convert") || !HaveToolOnHost("tiffcp") || !HaveToolOnHost("tiffinfo"))
        GTEST_SKIP() << "ImageMagick or libtiff's tools are missing";
    const std::filesystem::path temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(temp);
    auto sh = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
    // Turns a file into plain 8-bit RGB bytes, so that files of different compression or image
    // type can be compared pixel by pixel. A 33 x 21 picture gives 33 x 21 x 3 = 2079 bytes.
    auto decode = [&](const std::filesystem::path& file) {
        const std::filesystem::path out = file.string() + ".rgb";
        EXPECT_TRUE(sh("convert '" + file.string() + "' -depth 8 rgb:'" + out.string() + "'"));
        std::ifstream in(out, std::ios::binary);
        return std::vector<BYTE>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::string src = (temp / "SRC.PPM").string();
    // The odd width is a useful edge case: at one bit per pixel, 33 pixels take 5 bytes a row,
    // with 7 bits unused.
    ASSERT_TRUE(sh("convert -size 33x21 -seed 7 plasma:fractal -depth 8 '" + src + "'"));
    struct Case {
        const char* file;
        std::string make;
        const char* scheme;   // as tiffinfo names what the editor wrote
        int tolerance;        // 16-bit colour maps may round one step apart
    };
    const std::string c = "convert '" + src + "' ";
    const Case cases[] = {
        {"RGB.TIF", c + "-compress None", "None", 0},
        {"RGBLZW.TIF", c + "-compress LZW", "LZW", 0},
        {"RGBPRED.TIF", c + "-compress LZW -define tiff:predictor=2", "LZW", 0},
        {"GRAYLZW.TIF", c + "-colorspace Gray -compress LZW", "LZW", 0},
        {"PALLZW.TIF", c + "-colors 100 -type Palette -compress LZW", "LZW", 1},
        {"BWPACK.TIF", c + "-monochrome -depth 1 -compress RLE", "PackBits", 0},
        {"BWLZW.TIF", c + "-monochrome -depth 1 -compress LZW", "PackBits", 0},   // black and white LZW is saved as PackBits
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const std::filesystem::path file = temp / k.file;
        ASSERT_TRUE(sh(k.make + " '" + file.string() + "'"));
        // The reference pixels must be taken now, because the file is overwritten with junk before
        // the Save.
        const std::vector<BYTE> before = decode(file);

        // Ctrl+O, the name, Enter; then Ctrl+S writes the file again.
        PushKey(VK_CONTROL, true);
        Press('O');
        PushKey(VK_CONTROL, false);
        std::string name = std::string("c:\\temp\\") + k.file;
        for (char& ch : name) ch = char(std::tolower(BYTE(ch)));
        Type(name);
        Press(VK_RETURN);
        ASSERT_TRUE(RunUntilIdle());
        // The documents stay open from case to case, so the third case, for instance, must find
        // three windows.
        ASSERT_EQ(DocWindows().size(), size_t(&k - cases + 1));
        // What is on disk now is no picture: only the Save can make it one again.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a picture";
        // A plain Save first opens the existing target for writing and fails if it is missing.
        // That is why the file was filled with junk and not deleted.
        PushKey(VK_CONTROL, true);
        Press('S');
        PushKey(VK_CONTROL, false);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_FALSE(Editor()->saveFailed);

        EXPECT_TRUE(sh("tiffinfo '" + file.string() + "' | grep -q 'Compression Scheme: " + k.scheme + "'"));
        EXPECT_TRUE(sh("tiffcp '" + file.string() + "' '" + (temp / "COPY.TIF").string() + "'")) << "tiffcp reads it";
        const std::vector<BYTE> after = decode(file);
        // Fatal, because the loop below indexes before with the positions of after.
        ASSERT_EQ(after.size(), before.size());
        size_t far = 0;
        // Counts the bytes that differ by more than the tolerance: with 1, a difference of 1
        // passes and one of 2 is counted.
        for (size_t i = 0; i < after.size(); ++i) far += std::abs(int(after[i]) - int(before[i])) > k.tolerance;
        EXPECT_EQ(far, 0u) << "ImageMagick reads the same pixels";
        EXPECT_EQ(decode(temp / "COPY.TIF"), after);
        // Removed so that a failing tiffcp in the next case cannot leave this copy to be compared.
        std::filesystem::remove(temp / "COPY.TIF");
    }
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

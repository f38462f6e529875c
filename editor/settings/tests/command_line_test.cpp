// The command line and command files: the start-up pass (private settings
// file, "-L", [IniFile]), the opening pass (names, "!" minimised, "@" files
// with their skipped and empty entries), and a second instance forwarding
// its files to the first frame.
#include <string>
#include <vector>

#include "settings_fixture.h"

using namespace fotrel;

namespace {

// Fixture for the three ways a command line is handled: ParseCommandLine with pass 0 at start-up,
// with pass 1 for opening, and OpenCommandLine for a second instance. The tests read the outcome
// from the shared shell and settings state, the MDI client's children and the scripted message
// boxes. The frame is made by the tests that need windows, not by the fixture's set-up.
class CommandLineTest : public SettingsTest {
protected:
    // The frame and the editor's document window classes, for opening files.
    void MakeEditorFrame()
    {
        MakeFrame();
        // A failed ASSERT leaves just this helper, so the calling test would go on with appActive
        // not set here.
        ASSERT_TRUE(RegisterDocClasses(instance_, HBRUSH{}));
        Shell().appActive = true;
    }
    // The document windows' titles without their zoom, in creation order, "(min)"
    // after a minimised one.
    std::vector<std::string> OpenWindows() const
    {
        std::vector<std::string> titles;
        // The walk goes from the top of the stacking order down, newest window first, so each
        // title is put in front of the earlier ones to give creation order.
        for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            // The MDI client's children include the icon titles of minimised documents. These have
            // an owner while document windows have none, so this keeps a minimised image from
            // being listed twice.
            if (GetWindow(w, GW_OWNER)) continue;
            char title[80];
            GetWindowText(w, title, int16_t(sizeof title));
            TitleStripZoom(title);
            titles.insert(titles.begin(), std::string(title) + (IsIconic(w) ? " (min)" : ""));
        }
        return titles;
    }
};

struct Pass0Case {
    const char* line;
    // Whether the logo is still allowed after the pass; each case starts with it allowed.
    bool logo;
    const char* iniPath;
};

// "-L" counts in either case and at any place, and other switches change nothing. A "#" followed
// by a space names no file, so the path stays, while a name right behind "#" is stored in lower
// case.
const Pass0Case PASS0_CASES[] = {
    {"", true, "C:\\FOTREL\\FOTREL.INI"},
    {"-L", false, "C:\\FOTREL\\FOTREL.INI"},
    {"  a.tif   -l  ", false, "C:\\FOTREL\\FOTREL.INI"},
    {"-x -Q", true, "C:\\FOTREL\\FOTREL.INI"},
    {"# a.tif", true, "C:\\FOTREL\\FOTREL.INI"},
    {"#C:\\TEMP\\P.INI", true, "c:\\temp\\p.ini"},
    {"-L #C:\\TEMP\\P.INI b.tif", false, "c:\\temp\\p.ini"},
};

TEST_F(CommandLineTest, StartUpPassTakesTheSettingsFileAndTheLogoSwitch)
{
    for (const Pass0Case& c : PASS0_CASES) {
        SCOPED_TRACE(c.line);
        // Both values outlive a call: without the reset, one "-L" or "#" case would decide the
        // result of those after it.
        Shell().logoAllowed = true;
        std::strcpy(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
        EXPECT_EQ(ParseCommandLine(c.line, 0), 1);
        EXPECT_EQ(Shell().logoAllowed, c.logo);
        EXPECT_STREQ(Shell().iniPath, c.iniPath);
    }
    // The opening pass takes "-L" again but never a settings file.
    Shell().logoAllowed = true;
    // The last case of the table left c:\temp\p.ini here, so the default goes back before the
    // opening pass is tried.
    std::strcpy(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_EQ(ParseCommandLine("-l #C:\\TEMP\\Q.INI", 1), 1);
    EXPECT_FALSE(Shell().logoAllowed);
    EXPECT_STREQ(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
    // Naming a settings file in the start-up pass creates it, so its absence shows that the
    // opening pass did not touch the name at all.
    EXPECT_FALSE(Exists("C/TEMP/Q.INI"));
}

TEST_F(CommandLineTest, CommandFileNamesASettingsFileInTheStartUpPassOnly)
{
    WriteFile("C/TEMP/CMD.FCF", ";Fotrel Pro Open Command File\r\n[IniFile]\r\nFile=C:\\TEMP\\FROMCMD.INI\r\n");
    // The opening pass has to run first: after the start-up pass the path would already be the
    // command file's, and an unwanted change here could not be seen.
    EXPECT_EQ(ParseCommandLine("@C:\\TEMP\\CMD.FCF", 1), 1);
    EXPECT_STREQ(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_EQ(ParseCommandLine("@C:\\TEMP\\CMD.FCF", 0), 1);
    EXPECT_STREQ(Shell().iniPath, "c:\\temp\\fromcmd.ini");
}

TEST_F(CommandLineTest, MissingCommandFileIsShownAtStartUpOnly)
{
    // The scripted box is used up by the start-up pass, and the pending count of 0 proves that it
    // came up.
    MsgBoxScriptPush({"Illegal macro file path name - C:\\TEMP\\NONE.FCF", "", -1, IDOK});
    EXPECT_EQ(ParseCommandLine("@C:\\TEMP\\NONE.FCF", 0), 1);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    MsgBoxScriptStrict(true);
    // The missing file gives 0 here, while ParseCommandLine returned 1 for it above: a bad command
    // file does not fail the whole line. The record count stays at the one box from start-up.
    EXPECT_EQ(RunMacroFile("C:\\TEMP\\NONE.FCF", 1), 0);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    MsgBoxScriptStrict(false);
}

TEST_F(CommandLineTest, OpeningPassOpensNamesAndMinimisesBang)
{
    MakeEditorFrame();
    WriteFile("C/TEMP/A.TIF", settings_test::TinyTiff());
    WriteFile("C/TEMP/B.TIF", settings_test::TinyTiff());
    // The switch and the "#" name stand between and after the image names to show that they
    // neither open a window nor end the pass.
    EXPECT_EQ(ParseCommandLine("C:\\TEMP\\A.TIF -L !C:\\TEMP\\B.TIF #C:\\TEMP\\X.INI", 1), 1);
    EXPECT_EQ(OpenWindows(), (std::vector<std::string>{"a.tif", "b.tif (min)"}));
}

TEST_F(CommandLineTest, CommandFileOpensItsFilesUpToTheFirstEmptyOne)
{
    MakeEditorFrame();
    for (const char* name : {"C/TEMP/ONE.TIF", "C/TEMP/TWO.TIF", "C/TEMP/THREE.TIF", "C/TEMP/FOUR.TIF"})
        WriteFile(name, settings_test::TinyTiff());
    // File1 is skipped for its ";" but the numbering goes on, File2 opens minimised for its "!",
    // File3 opens with the text of Process3, and the empty File4 ends the list. All four images
    // exist, so FOUR.TIF stays closed because of the empty entry and not because it is missing.
    WriteFile("C/TEMP/CMD.FCF",
              ";Fotrel Pro Open Command File\r\n[ImageFiles]\r\nFile1=;C:\\TEMP\\ONE.TIF\r\n"
              "File2=!C:\\TEMP\\TWO.TIF\r\nFile3=C:\\TEMP\\THREE.TIF\r\nProcess3=0 0 1\r\nFile4=\r\n"
              "File5=C:\\TEMP\\FOUR.TIF\r\n");
    EXPECT_EQ(ParseCommandLine("@C:\\TEMP\\CMD.FCF", 1), 1);
    EXPECT_EQ(OpenWindows(), (std::vector<std::string>{"two.tif (min)", "three.tif"}));
    // The text of Process3 is still there after the run, but the flag is off, so a later open is
    // not marked for it.
    EXPECT_STREQ(Settings().postProcessText, "0 0 1");
    EXPECT_FALSE(Settings().openWithPostProcess);
}

TEST_F(CommandLineTest, MemoryShortEndsTheOpeningPass)
{
    MakeEditorFrame();
    WriteFile("C/TEMP/A.TIF", settings_test::TinyTiff());
    WriteFile("C/TEMP/B.TIF", settings_test::TinyTiff());
    // One answer is scripted for two file names; a second memory message would raise the record
    // count to 2.
    MsgBoxScriptPush({"Insufficient global memory", "", -1, IDOK});
    MsgBoxScriptStrict(true);
    MemoryFailAllocationsAbove(60000);   // the memory test's two 64 KB blocks
    // The pass reports 1 even though it ended early, so the return value does not tell whether the
    // files were opened.
    EXPECT_EQ(ParseCommandLine("C:\\TEMP\\A.TIF C:\\TEMP\\B.TIF", 1), 1);
    MemoryFailAllocationsAbove(0);
    MsgBoxScriptStrict(false);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);   // asked once, not once per file
    EXPECT_TRUE(OpenWindows().empty());
}

// ---------------------------------------------------------------------------
// A second instance's forwarding

struct ForwardCase {
    const char* line;
    // The paths the first instance receives, in order: full, in lower case and without the "!".
    std::vector<std::string> forwarded;
    const char* box;   // the message shown, or null
};

TEST_F(CommandLineTest, SecondInstanceForwardsOnlyItsImages)
{
    MakeFrame();
    // One byte is enough, as forwarding checks that a file exists and leaves reading the image to
    // the first instance.
    WriteFile("C/TEMP/A.TIF", "a");
    WriteFile("C/TEMP/B.TIF", "b");
    WriteFile("C/TEMP/FWD.FCF", ";Fotrel Pro Open Command File\r\n[ImageFiles]\r\nFile1=;C:\\TEMP\\A.TIF\r\n"
                                "File2=!C:\\TEMP\\B.TIF\r\nFile3=C:\\TEMP\\A.TIF\r\n[IniFile]\r\nFile=C:\\X.INI\r\n");
    // A value longer than the 100 characters a command file carries is skipped, not cut.
    WriteFile("C/TEMP/LONG.FCF", "[ImageFiles]\r\nFile1=C:\\TEMP\\A.TIF" + std::string(87, ' ') +
                                     "X\r\nFile2=C:\\TEMP\\B.TIF\r\n");
    // The value in LONG.FCF has 13 + 87 + 1 = 101 characters. Cut at 100 it would lose just the
    // "X" and become A.TIF with trailing spaces, so a forwarded a.tif would reveal the cut.
    const ForwardCase cases[] = {
        {"@C:\\TEMP\\LONG.FCF", {"c:\\temp\\b.tif"}, nullptr},
        {"-L #C:\\TEMP\\P.INI C:\\TEMP\\A.TIF", {"c:\\temp\\a.tif"}, nullptr},
        {"!C:\\TEMP\\B.TIF  C:\\TEMP\\A.TIF", {"c:\\temp\\b.tif", "c:\\temp\\a.tif"}, nullptr},
        {"C:\\TEMP\\NONE.TIF C:\\TEMP\\B.TIF", {"c:\\temp\\b.tif"}, "File [C:\\TEMP\\NONE.TIF] not found."},
        {"@C:\\TEMP\\FWD.FCF", {"c:\\temp\\b.tif", "c:\\temp\\a.tif"}, nullptr},
        {"@C:\\TEMP\\NONE.FCF C:\\TEMP\\A.TIF", {"c:\\temp\\a.tif"},
         "Illegal macro file path name - C:\\TEMP\\NONE.FCF"},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The recorders are shared by the whole test, so they are emptied to keep one case's
        // paths, blocks and boxes out of the next.
        settings_test::Forwarded().clear();
        settings_test::ForwardedBlocks().clear();
        MsgBoxScriptClear();
        if (c.box) MsgBoxScriptPush({c.box, "", -1, IDOK});
        MsgBoxScriptStrict(true);
        // The result is 1 even when a name is not found: the message is shown and the names after
        // it are still forwarded.
        EXPECT_EQ(OpenCommandLine(c.line), 1);
        MsgBoxScriptStrict(false);
        EXPECT_EQ(settings_test::Forwarded(), c.forwarded);
        EXPECT_EQ(Boxes(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        // The sender frees each block once the request returns.
        for (HGLOBAL block : settings_test::ForwardedBlocks()) EXPECT_EQ(GlobalSize(block), 0u);
    }
    // Checked after all cases, this covers both the "#" name and the [IniFile] entry of FWD.FCF: a
    // second instance takes neither.
    EXPECT_STREQ(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_FALSE(Exists("C/TEMP/P.INI"));
}

}  // namespace

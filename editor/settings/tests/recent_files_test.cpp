// The recent files in the File menu (loaded from [ROF], added to, limited,
// reopened and written back) and Close Images (its dialog, the chosen
// windows closed, a cancelled prompt stopping the run).
#include <string>
#include <vector>

#include "settings_fixture.h"

using namespace fotrel;

namespace {

using Items = std::vector<std::string>;

// Fixture for the list of recent files, which lives in the File menu itself. LoadWith writes a
// [ROF] section and loads it into the menu, the tests add, limit, reopen or save entries, and the
// menu's tail is compared as command number and text. Items are numbered from 4113, newest first,
// followed by a separator and Exit.
class RecentFilesTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        if (HasFatalFailure()) return;
        MakeFrame();
    }
    // A list loaded from [ROF] with the entries given (newest first).
    void LoadWith(const char* fms, const std::vector<std::string>& paths)
    {
        // A null key deletes the whole section, so entries of a longer list written earlier cannot
        // show up in a shorter one.
        WritePrivateProfileString("ROF", nullptr, nullptr, EditorIniPath());
        // A null fms leaves the key out, which is how the tests reach the default for the kept
        // number.
        if (fms) WriteIni("ROF", "FMS", fms);
        WriteIni("ROF", "Num", std::to_string(paths.size()).c_str());
        // The keys count from 1, so paths[0] becomes F1, the newest entry.
        for (size_t i = 0; i < paths.size(); ++i)
            WriteIni("ROF", ("F" + std::to_string(i + 1)).c_str(), paths[i].c_str());
        ASSERT_EQ(LoadRecentFiles(menu_, RECENT_FIRST_ID, EditorIniPath(), MENU_ID_EXIT), 1);
    }
};

struct LoadCase {
    const char* what;
    const char* fms;
    // The stored entries, newest first; an empty string makes an entry without a path.
    std::vector<std::string> paths;
    // The expected end of the File menu, or empty where no list is added.
    Items menu;
};

TEST_F(RecentFilesTest, LoadTakesAtMostTheKeptNumber)
{
    const std::vector<std::string> nine = {"C:\\1.TIF", "C:\\2.TIF", "C:\\3.TIF", "C:\\4.TIF", "C:\\5.TIF",
                                           "C:\\6.TIF", "C:\\7.TIF", "C:\\8.TIF", "C:\\9.TIF"};
    // FMS is forced into 1 to 9: 0 keeps one entry and 12 keeps nine. With an empty entry in the
    // middle the rest move up, so F3 gets the number 2 and the command 4114, leaving no gap.
    const LoadCase cases[] = {
        {"none", nullptr, {}, {}},
        {"FMS 0 keeps one", "0", {"C:\\A.TIF", "C:\\B.TIF"}, {"4113 &1 C:\\A.TIF", "-", "4208 E&xit"}},
        {"FMS missing keeps three", nullptr, {"C:\\A.TIF", "C:\\B.TIF", "C:\\C.TIF", "C:\\D.TIF"},
         {"4113 &1 C:\\A.TIF", "4114 &2 C:\\B.TIF", "4115 &3 C:\\C.TIF", "-", "4208 E&xit"}},
        {"an empty entry is skipped", "3", {"C:\\A.TIF", "", "C:\\C.TIF"},
         {"4113 &1 C:\\A.TIF", "4114 &2 C:\\C.TIF", "-", "4208 E&xit"}},
        {"FMS 12 keeps nine", "12", nine,
         {"4113 &1 C:\\1.TIF", "4114 &2 C:\\2.TIF", "4115 &3 C:\\3.TIF", "4116 &4 C:\\4.TIF", "4117 &5 C:\\5.TIF",
          "4118 &6 C:\\6.TIF", "4119 &7 C:\\7.TIF", "4120 &8 C:\\8.TIF", "4121 &9 C:\\9.TIF", "-", "4208 E&xit"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back before each load, so that no case starts from the number kept by the one before
        // it.
        Settings().recentMax = 3;
        LoadWith(c.fms, c.paths);
        EXPECT_EQ(FileMenuTail(), c.menu);
    }
    // Loading again replaces the list rather than adding to it.
    LoadWith("2", {"C:\\X.TIF"});
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\X.TIF", "-", "4208 E&xit"}));
}

TEST_F(RecentFilesTest, AddPutsTheNewFileFirstAndDropsTheOldest)
{
    // The list starts empty, so the first file added also has to bring the separator in front of
    // Exit.
    LoadWith("3", {});
    AddRecentFile("C:\\A.TIF");
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\A.TIF", "-", "4208 E&xit"}));
    AddRecentFile("C:\\B.TIF");
    AddRecentFile("C:\\C.TIF");
    AddRecentFile("c:\\b.tif");   // already listed, in another case: nothing moves
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\C.TIF", "4114 &2 C:\\B.TIF", "4115 &3 C:\\A.TIF", "-", "4208 E&xit"}));
    // The list is full with C, B and A, so D goes to the top, C and B move down with new numbers,
    // and A drops out.
    AddRecentFile("C:\\D.TIF");
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\D.TIF", "4114 &2 C:\\C.TIF", "4115 &3 C:\\B.TIF", "-", "4208 E&xit"}));
    // The result is the position counted from 1, with case ignored; 0 means not listed.
    EXPECT_EQ(RecentFind("c:\\d.tif"), 1);
    EXPECT_EQ(RecentFind("C:\\A.TIF"), 0);
    // An entry holds 119 characters: a longer path is not listed cut.
    const std::string fits = "C:\\" + std::string(116, 'P');
    // 3 + 117 = 120 characters, one more than an entry holds, so the path is left out. The next
    // one, with exactly 119, is listed whole.
    AddRecentFile((fits + "P").c_str());
    EXPECT_EQ(RecentFind((fits + "P").c_str()), 0);
    AddRecentFile(fits.c_str());
    EXPECT_EQ(ItemText(RECENT_FIRST_ID), "&1 " + fits);
}

TEST_F(RecentFilesTest, AmpersandsShowDoubledAndAreWrittenBackUnchanged)
{
    // In a menu text a single ampersand underlines the next letter, so those of the path are
    // doubled, while the one in front of the number stays single to give the item its key.
    LoadWith("3", {"C:\\R&D\\A&B.TIF"});
    EXPECT_EQ(ItemText(RECENT_FIRST_ID), "&1 C:\\R&&D\\A&&B.TIF");
    AddRecentFile("C:\\X&.TIF");
    SaveRecentFiles();
    EXPECT_EQ(ReadIni("ROF", "FMS"), "3");
    EXPECT_EQ(ReadIni("ROF", "Num"), "2");
    EXPECT_EQ(ReadIni("ROF", "F1"), "C:\\X&.TIF");
    // The older entry was loaded, shown with doubled ampersands and written again. Were the
    // doubling not undone, the path would gain ampersands and no longer name the file.
    EXPECT_EQ(ReadIni("ROF", "F2"), "C:\\R&D\\A&B.TIF");
    // The list is gone after it was written: nothing more is added.
    AddRecentFile("C:\\LATE.TIF");
    EXPECT_EQ(RecentFind("C:\\LATE.TIF"), 0);
}

TEST_F(RecentFilesTest, LoweringTheKeptNumberDropsTheOldestAtOnce)
{
    LoadWith("5", {"C:\\1.TIF", "C:\\2.TIF", "C:\\3.TIF", "C:\\4.TIF", "C:\\5.TIF"});
    // The result is the number of entries dropped, so 0 comes back both for a refused number and
    // for a change that drops nothing.
    EXPECT_EQ(SetRecentMax(0), 0);
    EXPECT_EQ(SetRecentMax(10), 0);   // the menu holds nine
    // Going from five to two drops 3, which also proves that the refused 0 and 10 had left all
    // five entries in place.
    EXPECT_EQ(SetRecentMax(2), 3);
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\1.TIF", "4114 &2 C:\\2.TIF", "-", "4208 E&xit"}));
    EXPECT_EQ(SetRecentMax(4), 0);    // raising keeps what is there
    // With the limit raised to 4 the new file fits beside the two that were left, so nothing is
    // dropped.
    AddRecentFile("C:\\N.TIF");
    EXPECT_EQ(FileMenuTail(), (Items{"4113 &1 C:\\N.TIF", "4114 &2 C:\\1.TIF", "4115 &3 C:\\2.TIF", "-", "4208 E&xit"}));
    EXPECT_EQ(Settings().recentMax, 4);
}

TEST_F(RecentFilesTest, ReopeningAnOpenFileActivatesItsWindow)
{
    LoadWith("3", {"C:\\TEMP\\A.TIF", "C:\\TEMP\\B.TIF"});
    // The documents hold their paths in lower case while the list has capitals, so the match with
    // an open window has to ignore case.
    const HWND a = OpenDocWindow("a.tif", "c:\\temp\\a.tif");
    const HWND b = OpenDocWindow("b.tif", "c:\\temp\\b.tif");
    // Minimised first, so that reopening has to restore the window as well as activate it.
    ShowWindow(a, SW_SHOWMINIMIZED);
    const HWND client = Shell().mdiClient;
    // Confirms that b is active before the call, as otherwise a being active afterwards would
    // prove nothing. The window handle is in the low word of the result.
    EXPECT_EQ(HWND(WORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0))), b);
    EXPECT_EQ(OpenRecentFile(RECENT_FIRST_ID), 1);
    EXPECT_EQ(HWND(WORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0))), a);
    EXPECT_FALSE(IsIconic(a));
    // Two files are listed, as 4113 and 4114, so 4115 lies just past the list and 4112 just before
    // it; both give 0.
    EXPECT_EQ(OpenRecentFile(RECENT_FIRST_ID + 2), 0);   // not an item of the list
    EXPECT_EQ(OpenRecentFile(4112), 0);
    // Nothing was opened twice, and the order stays.
    EXPECT_EQ(FileMenuTail(),
              (Items{"4113 &1 C:\\TEMP\\A.TIF", "4114 &2 C:\\TEMP\\B.TIF", "-", "4208 E&xit"}));
}

TEST_F(RecentFilesTest, ReopeningAClosedFileOpensItWhereItIsListed)
{
    ASSERT_TRUE(RegisterDocClasses(instance_, HBRUSH{}));
    Shell().appActive = true;
    WriteFile("C/TEMP/B.TIF", settings_test::TinyTiff());
    LoadWith("3", {"C:\\TEMP\\A.TIF", "C:\\TEMP\\B.TIF"});
    // The second entry is opened while no document window exists, so the only way to succeed is to
    // read the file from disk.
    EXPECT_EQ(OpenRecentFile(RECENT_FIRST_ID + 1), 1);
    const HWND w = GetWindow(Shell().mdiClient, GW_CHILD);
    ASSERT_TRUE(w);
    {
        // The braces end this object's hold on the document before the next file is opened.
        DocScope d(ViewGetDoc(w));
        ASSERT_TRUE(d);
        EXPECT_STREQ(d->path, "c:\\temp\\b.tif");
    }
    // A file that no longer opens is reported by the open; its entry stays.
    MsgBoxScriptPush({"", "", -1, IDOK});
    // A.TIF was never written, so the open fails, yet the result is 1: it tells that the command
    // belongs to the list, not that the file was opened.
    EXPECT_EQ(OpenRecentFile(RECENT_FIRST_ID), 1);
    EXPECT_EQ(FileMenuTail(),
              (Items{"4113 &1 C:\\TEMP\\A.TIF", "4114 &2 C:\\TEMP\\B.TIF", "-", "4208 E&xit"}));
}

// ---------------------------------------------------------------------------
// Close Images

class CloseImagesTest : public RecentFilesTest {
protected:
    // Lists the titles in creation order: the walk starts at the newest window on top, and each
    // title found is put in front of the others.
    static std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            // Skips the icon titles of minimised documents, which are owned windows and not
            // images.
            if (GetWindow(w, GW_OWNER)) continue;
            char title[40];
            GetWindowText(w, title, int16_t(sizeof title));
            titles.insert(titles.begin(), title);
        }
        return titles;
    }
};

TEST_F(CloseImagesTest, ClosesTheChosenWindowsOnly)
{
    const HWND one = OpenDocWindow("one");
    OpenDocWindow("two");
    const HWND three = OpenDocWindow("three");
    const HWND chosen[] = {one, three};
    // The first three arguments close the editor, end Windows and keep the prompts on; then come
    // the number of chosen windows and their handles.
    EXPECT_EQ(CloseImagesRun(FALSE, FALSE, TRUE, 2, chosen), 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"two"}));
    // The flag that silences prompts must be off after a run, or later closes would lose changes
    // without asking.
    EXPECT_FALSE(Settings().noPromptClose);
}

TEST_F(CloseImagesTest, RefusedWhileStitching)
{
    const HWND one = OpenDocWindow("one");
    Shell().stitchMode = true;
    // One box for the direct run and one for the dialog, as each of them checks for stitching
    // itself.
    MsgBoxScriptPush({"Please complete the Fotrel Pro operation first.", "", -1, IDOK});
    MsgBoxScriptPush({"Please complete the Fotrel Pro operation first.", "", -1, IDOK});
    const HWND chosen[] = {one};
    EXPECT_EQ(CloseImagesRun(FALSE, FALSE, FALSE, 1, chosen), 0);
    EXPECT_EQ(CloseImagesDialog(1), 0);   // the dialog does not even come up
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"one"}));
    // Prompts were switched off in the refused call, so this shows that the refusal comes before
    // the flag is set.
    EXPECT_FALSE(Settings().noPromptClose);
}

TEST_F(CloseImagesTest, CancelledPromptStopsTheRun)
{
    const HWND one = OpenDocWindow("one");
    // The test window with this title cancels its prompt when it is asked to close.
    const HWND refuse = OpenDocWindow("refuse");
    const HWND three = OpenDocWindow("three");
    const HWND chosen[] = {one, refuse, three};
    // The windows are taken in the order of the array: "one" closes, "refuse" cancels, and "three"
    // is not reached although it would have closed. The result is still 1, as the run itself was
    // carried out.
    EXPECT_EQ(CloseImagesRun(FALSE, TRUE, TRUE, 3, chosen), 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"refuse", "three"}));
    EXPECT_FALSE(DesktopSessionEnded());   // a cancelled prompt keeps Windows running

    // Nothing chosen: every window is asked, in turn, until one refuses.
    Shell().closeCancelled = false;
    // The walk begins with the newest window, so "three" closes first and then "refuse" stops the
    // run. The flag was cleared above so that the check at the end sees this run's cancel.
    EXPECT_EQ(CloseImagesRun(FALSE, FALSE, TRUE, 0, nullptr), 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"refuse"}));
    EXPECT_TRUE(Shell().closeCancelled);
}

TEST_F(CloseImagesTest, ClosingTheEditorAsksOnlyAboutWindowsNotChosen)
{
    const HWND one = OpenDocWindow("one");
    OpenDocWindow("two");
    // Before a run with prompts off, even a window that will be chosen later still prompts.
    EXPECT_TRUE(CloseImagesPrompts(one));
    const HWND chosen[] = {one};
    // With prompts off the choice is turned round: a chosen window closes silently, and the others
    // still ask, so "two" asks and "one" does not.
    EXPECT_EQ(CloseImagesRun(TRUE, FALSE, FALSE, 1, chosen), 1);
    // What the frame's close would ask, window by window, while it ran.
    EXPECT_EQ(settings_test::PromptsAtClose(),
              (std::vector<std::pair<std::string, bool>>{{"two", true}, {"one", false}}));
    // Both flags serve just while the frame closes. The editor can stay open, as it does here, so
    // they have to be cleared for the next ordinary close.
    EXPECT_FALSE(Settings().noPromptClose);
    EXPECT_FALSE(Settings().exitFromDialog);

    // Prompting off and nothing chosen: no window asks.
    settings_test::PromptsAtClose().clear();
    OpenDocWindow("three");
    EXPECT_EQ(CloseImagesRun(TRUE, FALSE, FALSE, 0, nullptr), 1);
    for (const auto& [title, asks] : settings_test::PromptsAtClose()) EXPECT_FALSE(asks) << title;
    // An empty record would pass the loop without a single check, so this makes sure that windows
    // were looked at.
    EXPECT_FALSE(settings_test::PromptsAtClose().empty());
}

TEST_F(CloseImagesTest, DialogOffersTheWindowsAndClosesTheSelection)
{
    OpenDocWindow("alpha");
    OpenDocWindow("beta");
    OpenDocWindow("gamma");
    std::vector<std::string> listed;
    bool closeDisabledAtFirst = false, closeEnabledAfterChoice = false;
    settings_test::WhenDialogUp([&](HWND dialog) {
        const HWND list = GetDlgItem(dialog, 91);
        const int16_t n = int16_t(SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int16_t i = 0; i < n; ++i) {
            char text[40];
            SendMessage(list, LB_GETTEXT, WPARAM(i), PtrToLParam(text));
            listed.push_back(text);
        }
        // Taken before anything is selected: the button has to wait for a choice, as a run with no
        // chosen window would go through them all.
        closeDisabledAtFirst = !IsWindowEnabled(GetDlgItem(dialog, IDOK));
        // Items 0 and 2 leave the middle one out, so the test also shows that list positions lead
        // to the right windows.
        SendMessage(list, LB_SETSEL, TRUE, 0);
        SendMessage(list, LB_SETSEL, TRUE, 2);
        // LB_SETSEL does not notify the dialog, so the message a click would cause is sent by
        // hand; the button is enabled in answer to it.
        SendMessage(dialog, WM_COMMAND, 91, MAKELPARAM(WORD(list), LBN_SELCHANGE));
        closeEnabledAfterChoice = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(CloseImagesDialog(1), 1);
    // In the MDI client's order of its children: the newest on top.
    EXPECT_EQ(listed, (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_TRUE(closeDisabledAtFirst);
    EXPECT_TRUE(closeEnabledAfterChoice);
    // Gamma and Alpha were selected, so "beta" is what remains. The list shows the titles with a
    // capital, but the windows keep their own spelling.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"beta"}));
    EXPECT_EQ(Shell().lastCommandId, 4130);
}

TEST_F(CloseImagesTest, DialogWithoutWindowsClosesTheEditorWithoutPrompts)
{
    bool selectAllDisabled = false, promptUnchecked = false;
    settings_test::WhenDialogUp([&](HWND dialog) {
        // With no windows there is nothing to select, so the button is disabled, but closing the
        // application can still be chosen and confirmed.
        selectAllDisabled = !IsWindowEnabled(GetDlgItem(dialog, 101));
        promptUnchecked = IsDlgButtonChecked(dialog, 51) == 0;
        SendMessage(dialog, WM_COMMAND, 52, 0);   // Close application
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(CloseImagesDialog(1), 1);
    EXPECT_TRUE(selectAllDisabled);
    EXPECT_TRUE(promptUnchecked);
    // The frame is asked to close exactly once.
    EXPECT_EQ(settings_test::FrameCloses(), 1);
}

}  // namespace

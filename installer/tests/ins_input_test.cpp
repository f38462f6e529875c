// Tests of the questions of a page on the installer's main window: PAUSE
// and its buttons, entries, lists, check boxes and radio buttons, the sized
// form's total, GROUPS, the drive list, and the answers they give.
#include <string>
#include <vector>

#include "dos/dos.h"
#include "installer/controls/controls.h"
#include "ins_fixture.h"
#include "kernel/module.h"
#include "screen/screen.h"

using namespace nxins;

namespace {

}  // namespace

class InsInputTest : public InsMainTest {};

TEST_F(InsInputTest, PauseYesNoWithTheSecondDefaultStoresTwoAndKeepsItsVariable)
{
    InstallerState& s = Ins();
    EXPECT_EQ(Run("PAUSE YESNO DEFBUTTON2 INTO ANSWER"), 0);  // waits
    EXPECT_TRUE(IsWindowVisible(s.buttonYes) && IsWindowVisible(s.buttonNo));
    EXPECT_FALSE(IsWindowVisible(s.buttonOk));
    EXPECT_EQ(GetDlgCtrlID(s.buttonNo), INS_ID_OK);  // the default takes the id 1
    EXPECT_EQ(SendMessage(s.buttonNo, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(GetFocus(), s.buttonNo);
    Enter();
    EXPECT_EQ(Var("ANSWER"), "2");
    EXPECT_TRUE(Continued());
    EXPECT_FALSE(IsWindowVisible(s.buttonYes) || IsWindowVisible(s.buttonNo));
    EXPECT_EQ(GetDlgCtrlID(s.buttonNo), INS_ID_NO);

    // A later PAUSE without INTO answers into the same variable; Yes is its default.
    Posts().clear();
    EXPECT_EQ(Run("PAUSE TWOBUTTON \"&Go\" \"&Stop\""), 0);
    EXPECT_EQ(Text(s.buttonYes), "&Go");
    EXPECT_EQ(Text(s.buttonNo), "&Stop");
    EXPECT_EQ(GetDlgCtrlID(s.buttonYes), INS_ID_OK);
    Enter();
    EXPECT_EQ(Var("ANSWER"), "1");
    EXPECT_EQ(Text(s.buttonYes), "&Yes");  // texts back as they were
    EXPECT_EQ(Text(s.buttonNo), "&No");

    // No answers no questions; a hidden button takes no press.
    Posts().clear();
    EXPECT_EQ(Run("PAUSE YESNO"), 0);
    Press(s.buttonNo);
    EXPECT_EQ(Var("ANSWER"), "2");
    Posts().clear();
    Enter();
    EXPECT_FALSE(Continued());
    EXPECT_EQ(Run("PAUSE MAYBE"), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6015));
}

TEST_F(InsInputTest, PauseExitRenamesExitAndGoesOn)
{
    EXPECT_EQ(Run("PAUSE EXIT \"&Quit\""), 1);
    EXPECT_EQ(Text(Ins().buttonExit), "&Quit");
    EXPECT_EQ(Run("PAUSE ONEBUTTON \"&Next\""), 0);
    EXPECT_EQ(Text(Ins().buttonOk), "&Next");
    Press(Ins().buttonOk);
    EXPECT_TRUE(Continued());
}

TEST_F(InsInputTest, ANameMustBeTypedAndKeepsItsBackquotesDoubled)
{
    InstallerState& s = Ins();
    ASSERT_EQ(Run("INQUIRE NAME"), 1);
    ASSERT_EQ(Run("INQUIRE COMPANY"), 1);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    EXPECT_FALSE(IsWindowEnabled(s.buttonOk));  // the name is empty
    EXPECT_EQ(GetFocus(), Control(0));
    Enter();
    EXPECT_FALSE(Continued());
    SetWindowText(Control(0), "  Ada `Lovelace");  // the entry tells the window of every change
    EXPECT_TRUE(IsWindowEnabled(s.buttonOk));
    SetWindowText(Control(1), "Norix & Co");
    Enter();
    EXPECT_TRUE(Continued());
    EXPECT_EQ(Var("USERNAME"), "Ada ``Lovelace");  // leading blanks go, backquotes double
    EXPECT_EQ(Var("COMPNAME"), "Norix & Co");
    EXPECT_FALSE(IsWindowVisible(s.buttonOk));
    // The entries: no border of their own, at most 32 characters, in the label font.
    EXPECT_FALSE(GetWindowLong(Control(0), GWL_STYLE) & WS_BORDER);
    EXPECT_EQ(HFONT(WORD(SendMessage(Control(0), WM_GETFONT, 0, 0))), s.labelFont);
    SetWindowText(Control(0), "");
    for (int i = 0; i < 40; ++i) SendMessage(Control(0), WM_CHAR, 'x', 0);
    EXPECT_EQ(Text(Control(0)).size(), 32u);
}

TEST_F(InsInputTest, ADirectoryEntryIsCheckedAndTheScriptWaitsUntilItPasses)
{
    ASSERT_EQ(Run("TARGETDIR = \"C:\\FOTREL\""), 1);
    ASSERT_EQ(Run("INQUIRE STRING INTO TARGETDIR AS DIRECTORY"), 1);
    ASSERT_EQ(Run("INQUIRE STRING INTO NOTE"), 1);
    EXPECT_EQ(Text(Control(0)), "C:\\FOTREL");
    EXPECT_EQ(Run("PAUSE OK"), 0);
    SetWindowText(Control(0), "C:\\MY DIR");
    SetWindowText(Control(1), "a note");
    Enter();
    EXPECT_FALSE(Continued());
    EXPECT_EQ(LastBox(), "'C:\\MY DIR', invalid pathname.");
    EXPECT_EQ(GetFocus(), Control(0));
    EXPECT_EQ(Var("NOTE"), "");  // nothing is taken while a check fails
    SetWindowText(Control(0), "C:\\NEWDIR");
    Enter();
    EXPECT_TRUE(Continued());
    EXPECT_EQ(Var("TARGETDIR"), "C:\\NEWDIR\\");
    EXPECT_EQ(Var("NOTE"), "a note");
    // An empty directory entry passes unless it must not be empty.
    Posts().clear();
    ASSERT_EQ(Run("CLEAR"), 1);
    ASSERT_EQ(Run("INQUIRE STRING INTO OTHER AS DIRECTORY REQUIRED"), 1);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    EXPECT_FALSE(IsWindowEnabled(Ins().buttonOk));
}

TEST_F(InsInputTest, CheckBoxesTakeTheirAnswerAndGiveItBack)
{
    ASSERT_EQ(Run("SEL = \"101\""), 1);
    ASSERT_EQ(Run("INQUIRE SELECTION CHECKBOX OF \"One\" \"Two\" \"Three\" INTO SEL"), 1);
    EXPECT_EQ(SendMessage(Control(0), BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(Control(1), BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessage(Control(2), BM_GETCHECK, 0, 0), 1);
    char name[32] = {};
    GetClassName(Control(0), name, sizeof name);
    EXPECT_STREQ(name, F_CHECKBOX);
    EXPECT_TRUE(GetWindowLong(Control(0), GWL_STYLE) & WS_GROUP);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("SEL"), "101");  // unchanged
    // A click toggles a box; No takes no answer.
    Posts().clear();
    EXPECT_EQ(Run("PAUSE YESNO"), 0);
    Press(Control(1));
    EXPECT_EQ(SendMessage(Control(1), BM_GETCHECK, 0, 0), 1);
    Press(Ins().buttonNo);
    EXPECT_EQ(Var("SEL"), "101");
    Posts().clear();
    EXPECT_EQ(Run("PAUSE YESNO"), 0);
    Press(Ins().buttonYes);
    EXPECT_EQ(Var("SEL"), "111");
}

TEST_F(InsInputTest, TheSizedFormAddsUpTheChosenItems)
{
    ASSERT_EQ(Run("INQUIRE SIZED CHECKBOX WITH \"K\" ITEMS \"Editor\" 100 \"Plug-ins\" 250 \"Extras\" 50 INTO PARTS TOTAL#"),
              1);
    EXPECT_TRUE(Ins().waitFlags & WAIT_TOTAL_SPACE);
    Press(Control(0));
    Press(Control(1));
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("PARTS"), "110");
    EXPECT_EQ(Number("TOTAL#"), 350);
    // The sizes stand beside the boxes as text of the page.
    std::vector<std::string> texts;
    for (WORD i = 0; i < Ins().page.runs.count; ++i) texts.push_back(PageRunText(*InsTableAt<PageRun>(Ins().page.runs, i)));
    EXPECT_EQ(texts, (std::vector<std::string>{" 100K", " 250K", " 50K"}));
}

TEST_F(InsInputTest, RadioButtonsAndListsAnswerWithOneCharacterAnItem)
{
    ASSERT_EQ(Run("KIND = \"011\""), 1);  // radio buttons take only the first "1"
    ASSERT_EQ(Run("INQUIRE SELECTION RADIOBUTTON OF \"A\" \"B\" \"C\" INTO KIND"), 1);
    EXPECT_EQ(SendMessage(Control(0), BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessage(Control(1), BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(Control(2), BM_GETCHECK, 0, 0), 0);
    Press(Control(2));
    EXPECT_EQ(SendMessage(Control(1), BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("KIND"), "001");

    ASSERT_EQ(Run("CLEAR"), 1);
    ASSERT_EQ(Run("INQUIRE SELECTION LISTBOX OF \"P\" \"Q\" \"R\" INTO ONE"), 1);
    EXPECT_EQ(SendMessage(Control(0), LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(Control(0), LB_GETCURSEL, 0, 0), 0);  // the first item, for a new answer
    SendMessage(Control(0), LB_SETCURSEL, 2, 0);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("ONE"), "001");

    ASSERT_EQ(Run("CLEAR"), 1);
    ASSERT_EQ(Run("MANY = \"011\""), 1);
    ASSERT_EQ(Run("INQUIRE SELECTION MULLISTBOX OF \"P\" \"Q\" \"R\" INTO MANY"), 1);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("MANY"), "011");
}

TEST_F(InsInputTest, GroupsListsTheProgramManagersGroupsAndAnswersWithAName)
{
    // Program Manager's groups, by the titles in their files; a file that
    // cannot be read gives no title, and an empty entry ends the list.
    WriteGroupFile("Group1", "C:\\WINDOWS\\ACCESSOR.GRP", "Accessories");
    WriteGroupFile("Group2", "C:\\WINDOWS\\FOTREL.GRP", "Fotrel Pro");
    WritePrivateProfileString("Groups", "Group3", "C:\\WINDOWS\\GONE.GRP", "progman.ini");
    WritePrivateProfileString("Groups", "Group4", "", "progman.ini");
    WriteGroupFile("Group5", "C:\\WINDOWS\\GAMES.GRP", "Games");
    ASSERT_EQ(Run("INQUIRE SELECTION LISTBOX OF GROUPS INTO GROUP"), 1);
    EXPECT_EQ(SendMessage(Control(0), LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(InputAt(0)->variable, INPUT_LIST_GROUPS);
    SendMessage(Control(0), LB_SETCURSEL, 1, 0);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("GROUP"), "Fotrel Pro");
    // A default name comes first, and an existing group of that name is not listed again.
    ASSERT_EQ(Run("CLEAR"), 1);
    ASSERT_EQ(Run("INQUIRE SELECTION LISTBOX OF \"fotrel pro\" GROUPS INTO G2"), 1);
    ASSERT_EQ(SendMessage(Control(0), LB_GETCOUNT, 0, 0), 2);
    char first[32] = {}, second[32] = {};
    SendMessage(Control(0), LB_GETTEXT, 0, PtrToLParam(first));
    SendMessage(Control(0), LB_GETTEXT, 1, PtrToLParam(second));
    EXPECT_STREQ(first, "fotrel pro");
    EXPECT_STREQ(second, "Accessories");
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("G2"), "fotrel pro");
    // Only a single-selection list of the plain form takes GROUPS.
    ASSERT_EQ(Run("CLEAR"), 1);
    EXPECT_EQ(Run("INQUIRE SELECTION CHECKBOX OF GROUPS INTO G"), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6040));
}

TEST_F(InsInputTest, TheDriveListLeavesOutTheFloppiesAtItsHead)
{
    for (const char* d : {"A", "B"}) std::filesystem::create_directories(Root() / d);
    ASSERT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
    ASSERT_EQ(Run("SHOW DRIVES INTO DRIVE 9999 \"Too little space\""), 1);
    const HWND list = Control(0);
    char first[16] = {};
    SendMessage(list, LB_GETTEXT, 0, PtrToLParam(first));
    EXPECT_STREQ(first, "[-c-]");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Run("PAUSE OK"), 0);
    Enter();
    EXPECT_EQ(Var("DRIVE"), "C:");
}

TEST_F(InsInputTest, QuestionsRefuseWhatThePageCannotHold)
{
    ASSERT_EQ(Run("INQUIRE NAME"), 1);
    EXPECT_EQ(Run("INQUIRE SELECTION CHECKBOX OF \"a\" INTO X"), 0);  // controls on the page already
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6007));
    for (int i = 1; i < 9; ++i) ASSERT_EQ(Run("INQUIRE COMPANY"), 1);
    EXPECT_EQ(Run("INQUIRE COMPANY"), 0);  // a tenth
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6023));
    ASSERT_EQ(Run("CLEAR CONTROL"), 1);
    std::string many = "INQUIRE SELECTION CHECKBOX OF";
    for (int i = 0; i < 10; ++i) many += " \"x\"";
    EXPECT_EQ(Run((many + " INTO X").c_str()), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6023));
    ASSERT_EQ(Run("CLEAR CONTROL"), 1);
    ASSERT_EQ(Run("I = \"item\""), 1);
    std::string items = "INQUIRE SELECTION LISTBOX OF";
    for (int i = 0; i < 127; ++i) items += " I";
    EXPECT_EQ(Run((items + " INTO X").c_str()), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6008));
    ASSERT_EQ(Run("CLEAR CONTROL"), 1);
    EXPECT_EQ(Run("INQUIRE SELECTION LISTBOX OF \"a\" \"b\""), 0);  // no INTO
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6002));
}

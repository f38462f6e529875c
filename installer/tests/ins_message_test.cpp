// Tests of the installer's message routine, the exit question and its string table.
#include "ins_fixture.h"

using namespace nxins;

// Checks ScriptError, ExitConfirm and InsLoadString through what they leave behind. The fixture
// records each message box in Boxes() and each posted message for Posted(), so a test sets
// BoxAnswer() before the call and reads the records after it. The records pile up within a test:
// either clear them between calls, or count on to the next index.
class InsMessageTest : public InsTest {};

TEST_F(InsMessageTest, MessagesArePrefixedByKind)
{
    Load("A = \"1\"\n\n\nB = \"2\"\n");
    struct Case {
        int16_t kind;
        BOOL fatal;
        UINT id;
        const char* text;
        UINT style;
    };
    const Case cases[] = {
        {ERRKIND_LINE, TRUE, 6017, "Line(-1): Error id:6017, please use testing version to check first",
         INS_MB_ICONSTOP},
        {ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, "Fatal error: Open file 'X.INF' failed", INS_MB_ICONSTOP},
        {ERRKIND_PLAIN, FALSE, ERR_NO_DIRECTORY, "Directory X.INF does not exist", INS_MB_ICONEXCLAMATION},
        {ERRKIND_PLAIN, FALSE, 4242, "Error id:4242, please use testing version to check first",
         INS_MB_ICONEXCLAMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without clearing both, the count of one box would fail at the second case, and a
        // WM_CLOSE left by a fatal case would fail the later ones that expect none.
        Boxes().clear();
        Posts().clear();
        EXPECT_EQ(ScriptError(HWND{}, c.kind, c.fatal, c.id, {"X.INF"}), 0);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, c.text);
        EXPECT_EQ(Boxes()[0].style, c.style);
        EXPECT_EQ(Posted(WM_CLOSE), bool(c.fatal));  // only a fatal message ends the installer
    }
    // The line is the current statement's source line.
    RunAll();
    Ins().current = 1;
    Boxes().clear();
    ScriptError(HWND{}, ERRKIND_LINE, FALSE, 6009);
    EXPECT_EQ(Boxes()[0].text, "Line(4): " + NoTextMessage(6009));
}

TEST_F(InsMessageTest, ExitAsksByTheStateOfTheInstallation)
{
    lstrcpy(Ins().productName, "Suite");
    Ins().runFlags |= RUN_NOT_COMPLETE;
    BoxAnswer() = INS_IDNO;
    EXPECT_EQ(ExitConfirm(HWND{}), INS_IDNO);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text,
              "Suite will not be installed completely if you abort now. Do you want to abort?");
    EXPECT_EQ(Boxes()[0].style, INS_MB_YESNO | INS_MB_ICONEXCLAMATION);
    EXPECT_FALSE(Posted(WM_CLOSE));

    Ins().runFlags &= BYTE(~RUN_NOT_COMPLETE);
    BoxAnswer() = INS_IDYES;
    EXPECT_EQ(ExitConfirm(HWND{}), INS_IDYES);
    // The first question is still recorded, so this one is at index 1.
    EXPECT_EQ(Boxes()[1].text, "Suite has been installed sucessfully. Do you want to exit now?");
    EXPECT_TRUE(Posted(WM_CLOSE));
}

TEST_F(InsMessageTest, TheStringTableComesFromTheResources)
{
    char text[64];
    EXPECT_EQ(InsLoadString(IDS_CAPTION, text, sizeof text), 15);
    EXPECT_STREQ(text, "Norix Installer");
    EXPECT_EQ(InsLoadString(IDS_DBCS_TEST, text, sizeof text), 2);  // two bytes, one character on DBCS
    EXPECT_EQ(BYTE(text[0]), 0x82);
    EXPECT_EQ(InsLoadString(IDS_BOOTDIR, text, sizeof text), 3);
    EXPECT_STREQ(text, "C:\\");
    EXPECT_EQ(InsLoadString(6001, text, sizeof text), 0);  // script errors have no text
    // Ten bytes hold nine characters and the terminating zero.
    EXPECT_EQ(InsLoadString(ERR_NO_MEMORY, text, 10), 9);  // cut to the buffer
    EXPECT_STREQ(text, "Memory al");
}

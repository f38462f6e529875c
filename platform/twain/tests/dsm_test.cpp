// The source manager as an application meets it: opening, listing and
// selecting sources, the Select Source dialog and the default it keeps,
// routing to an open source and the condition codes of failures.
#include <string>

#include "dialog_steps.h"
#include "twain_app.h"

// Sends triplets to the manager through the fixture's Dsm and checks the return code, then asks
// Condition for the reason of a refusal. Reading a condition clears it, so it has to follow the
// failed call directly. What the source does is set by a script file, which must be written before
// the source is opened because it is read at that moment. Closing runs in the reverse order of
// opening: the source first, then the manager.
TEST_F(TwainAppTest, ListsAndOpensTheTestSourceWithItsScriptedIdentity)
{
    TestSourceScript script = TestSourceDefaultScript();
    std::strcpy(script.Manufacturer, "Logitech Inc.");
    script.VersionMajor = 2;
    script.VersionMinor = 1;
    ASSERT_TRUE(TestSourceWriteScript(script));
    OpenDsm();

    TW_IDENTITY first{};
    ASSERT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &first), TWRC_SUCCESS);
    EXPECT_STREQ(first.ProductName, "Test Source");
    TW_IDENTITY next{};
    // Only one source is installed, so the second step already ends the list.
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &next), TWRC_ENDOFLIST);

    // OpenDefault passes a zeroed identity, so the manager chooses the source itself and fills in
    // the record.
    TW_IDENTITY source = OpenDefault();
    EXPECT_STREQ(source.ProductName, "Test Source");
    EXPECT_STREQ(source.Manufacturer, "Logitech Inc.");
    EXPECT_EQ(source.Version.MajorNum, 2);
    EXPECT_EQ(source.Version.MinorNum, 1);
    EXPECT_EQ(source.Id, first.Id);

    // A second open of the same source, and closing the manager under it, are out of sequence.
    TW_IDENTITY again{};
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);
    HWND p = parent_;
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &p), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);

    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    // The same call that was refused above succeeds now that no source is open.
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &p), TWRC_SUCCESS);
}

TEST_F(TwainAppTest, RefusalsCarryTheirConditionCodes)
{
    OpenDsm();
    TW_IDENTITY nobody{};
    std::strcpy(nobody.ProductName, "No Such Scanner");
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &nobody), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_NODS);
    // A triplet for a source that is not open.
    nobody.Id = 0x4242;
    TW_USERINTERFACE ui{1, 0, parent_};
    EXPECT_EQ(Dsm(&nobody, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADDEST);
    // Image triplets are meant for a source; with no destination the manager itself gets this one
    // and refuses it.
    EXPECT_EQ(Dsm(nullptr, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    // Read once, the condition is gone.
    EXPECT_EQ(Condition(), TWCC_SUCCESS);

    // A failure inside the source is reported by the manager with the source's code.
    TestSourceScript script = TestSourceDefaultScript();
    script.Fail = SourcePoint::EnableDs;
    script.FailCode = TWCC_LOWMEMORY;
    ASSERT_TRUE(TestSourceWriteScript(script));
    TW_IDENTITY source = OpenDefault();
    EXPECT_EQ(Dsm(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_LOWMEMORY);
    // Reading the manager's condition just above did not clear the one the source holds.
    EXPECT_EQ(Condition(&source), TWCC_LOWMEMORY) << "and by the source when asked";

    // Without a parent window the manager does not open.
    TW_IDENTITY other{};
    HWND none{};
    // Calls the entry directly with a second identity, since Dsm would pass app_, which has the
    // manager open already.
    EXPECT_EQ(dsm_(&other, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &none), TWRC_FAILURE);
}

TEST_F(TwainAppTest, OpeningFailsWithTheScriptsConditionCode)
{
    TestSourceScript script = TestSourceDefaultScript();
    script.Fail = SourcePoint::OpenDs;
    script.FailCode = TWCC_MAXCONNECTIONS;
    ASSERT_TRUE(TestSourceWriteScript(script));
    OpenDsm();
    TW_IDENTITY source{};
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_MAXCONNECTIONS);
    // The fixture loaded TWAIN.DLL, which is the one load counted; a source that refuses to open
    // must have its library released again.
    EXPECT_EQ(ModuleTaskLibraryLoads(TaskCurrent()), 1u) << "only the manager stays loaded";
}

TEST_F(TwainAppTest, SelectSourcePicksAndRemembersTheDefault)
{
    OpenDsm();
    TW_IDENTITY chosen{};
    std::vector<std::string> listed;
    // The steps are handed over before the call because MSG_USERSELECT returns only once the
    // dialog is closed. The list is copied inside the step, while the dialog still exists.
    dialog_steps::RunSteps({
        [&] {
            const HWND d = dialog_steps::DialogCaptioned("Select Source");
            ASSERT_TRUE(d);
            listed = dialog_steps::ListItems(d, TWAIN_SELECT_LIST);
            dialog_steps::Press(VK_RETURN);
        },
    });
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
    EXPECT_EQ(listed, std::vector<std::string>{"Test Source"});
    EXPECT_STREQ(chosen.ProductName, "Test Source");
    char def[80] = "";
    // With an empty fallback, a missing key fails the comparison below.
    GetPrivateProfileString("TWAIN", "Default Source", "", def, sizeof def, "TWAIN.INI");
    EXPECT_STREQ(def, "C:\\WINDOWS\\TWAIN\\TESTSRC.DS");

    dialog_steps::RunSteps({[] { dialog_steps::Press(VK_ESCAPE); }});
    // Leaving the dialog is reported as a cancel and not as a failure.
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_CANCEL);
}

TEST_F(TwainAppTest, WithoutSourcesThereIsNothingToSelectOrOpen)
{
    OFSTRUCT ofs{};
    // Sources are found by their files, so deleting the only one leaves the manager with none.
    ASSERT_NE(OpenFile("C:\\WINDOWS\\TWAIN\\TESTSRC.DS", &ofs, OF_DELETE), HFILE_ERROR);
    OpenDsm();
    TW_IDENTITY id{};
    // No dialog steps are given here, so the call has to fail without waiting for a key.
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_NODS);
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_NODS);
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_NODS);
}

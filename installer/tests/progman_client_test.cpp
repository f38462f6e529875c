// Tests of the Program Manager client: NEW GROUP and NEW ITEM through DDE,
// Program Manager started when nobody answers, peers that are not Program
// Manager, the end of the conversation, and waits that end without an answer.
#include <fstream>
#include <string>

#include "ins_fixture.h"
#include "kernel/atom.h"
#include "progman/progman.h"

using namespace nxins;

namespace {

// A window of another program that answers every PROGMAN initiate, and
// optionally dies on an execute or never answers one.
struct Rogue {
    HWND window{};
    int terminates = 0;
    int executes = 0;
    bool dieOnExecute = false;
};
Rogue rogue;

LRESULT RogueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const HWND from{WORD(wParam)};
    switch (message) {
        case WM_DDE_INITIATE:
            SendMessage(from, WM_DDE_ACK, WPARAM(WORD(hwnd)),
                        DdePackInitiate(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
            return 0;
        case WM_DDE_TERMINATE:
            ++rogue.terminates;
            return 0;
        case WM_DDE_EXECUTE:
            ++rogue.executes;
            if (rogue.dieOnExecute) DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

int RogueMain() noexcept
{
    constexpr HINSTANCE instance{WORD(0x0977)};
    if (!RegisterTestClass(instance, RogueProc, "RogueServer")) return 1;
    rogue.window =
        CreateWindow("RogueServer", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, instance, nullptr);
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

}  // namespace

class ProgmanClientTest : public InsMainTest {
protected:
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }
    std::filesystem::path LogPath() const { return Root().string() + ".log"; }
    void SetUp() override
    {
        InsMainTest::SetUp();
        ProgmanRegisterModule();
        ProgmanSetStopped(false);
        rogue = Rogue{};
        ASSERT_TRUE(DdeCreateWindow(Ins().instance));
    }
    void TearDown() override
    {
        ProgmanSetStopped(false);
        InsMainTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    std::string DesktopLogText()
    {
        std::ifstream in(LogPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void StartRogue()
    {
        StartTask("ROGUE", [] { return RogueMain(); });
        RunUntilIdle();
        ASSERT_TRUE(IsWindow(rogue.window));
    }
};

TEST_F(ProgmanClientTest, AGroupAndItsItemsGoThroughTheServiceInOrder)
{
    EXPECT_EQ(Run("NEW ITEM \"C:\\FOTREL\\FOTREL.EXE\" AS \"Fotrel Pro\""), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6005));
    EXPECT_EQ(Run("NEW SHORTCUT \"x\""), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6015));
    Boxes().clear();

    // Nobody answers: Program Manager is started, and the group made.
    ASSERT_FALSE(FindWindow(PROGMAN_CLASS, nullptr));
    EXPECT_EQ(Run("NEW GROUP \"Fotrel Pro\""), 1);
    const HWND server = FindWindow(PROGMAN_CLASS, nullptr);
    ASSERT_TRUE(server);
    EXPECT_EQ(Ins().dde.server, server);
    EXPECT_FALSE(IsWindowEnabled(server));  // not for the user while the installation runs
    EXPECT_EQ(Run("NEW ITEM \"C:\\FOTREL\\FOTREL.EXE\" AS \"Fotrel Pro\""), 1);
    EXPECT_EQ(Run("NEW ITEM \"C:\\FOTREL\\FOTREL.EXE C:\\S.TIF\" AS \"Sample\" TOP"), 1);
    EXPECT_EQ(Run("NEW ITEM \"\" AS \"Nothing\""), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6019));
    Boxes().clear();

    // Each command in an execute of its own, in this order.
    const std::string log = DesktopLogText();
    const size_t create = log.find("PROGMAN: execute [CreateGroup(Fotrel Pro)]\n");
    const size_t show = log.find("PROGMAN: execute [ShowGroup(Fotrel Pro,1)]\n");
    const size_t add = log.find("PROGMAN: execute [AddItem(C:\\FOTREL\\FOTREL.EXE, Fotrel Pro)]\n");
    const size_t add2 = log.find("PROGMAN: execute [AddItem(C:\\FOTREL\\FOTREL.EXE C:\\S.TIF, Sample)]\n");
    ASSERT_NE(create, std::string::npos) << log;
    EXPECT_LT(create, show);
    EXPECT_LT(show, add);
    EXPECT_LT(add, add2);
    const std::vector<ProgmanGroup> groups = ProgmanReadGroups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[1].command, "C:\\FOTREL\\FOTREL.EXE C:\\S.TIF");

    // At the end Program Manager is enabled again and told to exit.
    DdeEnd();
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(server));
    EXPECT_FALSE(Ins().dde.server);
    EXPECT_NE(DesktopLogText().find("PROGMAN: execute [ExitProgman(1)]"), std::string::npos);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

TEST_F(ProgmanClientTest, WithoutProgramManagerTheGroupFailsWithAWarning)
{
    ProgmanSetStopped(true);
    EXPECT_EQ(Run("NEW GROUP \"Fotrel Pro\""), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Invoke PROGMAN.EXE fail, create group fail");
    EXPECT_FALSE(Posted(WM_CLOSE));  // the user may still leave with Exit
    EXPECT_EQ(Run("NEW GROUP \"\""), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6019));
}

TEST_F(ProgmanClientTest, OnlyProgramManagerItselfBecomesTheServer)
{
    StartRogue();
    EXPECT_EQ(Run("NEW GROUP \"Fotrel Pro\""), 1);
    RunUntilIdle();
    EXPECT_EQ(Ins().dde.server, FindWindow(PROGMAN_CLASS, nullptr));
    EXPECT_NE(Ins().dde.server, rogue.window);
    EXPECT_EQ(rogue.terminates, 2);  // it answered both initiates, and was told goodbye each time
    EXPECT_EQ(rogue.executes, 0);
    // An ack from the stranger during an execute changes nothing.
    PostMessage(Ins().ddeWindow, WM_DDE_ACK, WPARAM(WORD(rogue.window)), DdePackAck(DDE_FACK, 0));
    EXPECT_EQ(Run("NEW ITEM \"C:\\A.EXE\" AS \"A\""), 1);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
    DdeEnd();
    RunUntilIdle();
}

TEST_F(ProgmanClientTest, TheWaitEndsWhenTheServerIsGoneOrSilent)
{
    StartRogue();
    rogue.dieOnExecute = true;
    EXPECT_EQ(ProgmanExecute(rogue.window, "[CreateGroup(X)]"), 0);
    EXPECT_EQ(rogue.executes, 1);
    EXPECT_FALSE(IsWindow(rogue.window));
    // One that never answers: the wait ends after its time.
    rogue = Rogue{};
    StartRogue();
    const uint64_t before = Now();
    EXPECT_EQ(ProgmanExecute(rogue.window, "[CreateGroup(X)]"), 0);
    EXPECT_GE(Now() - before, 30000u);
    EXPECT_EQ(rogue.executes, 1);
    PostMessage(rogue.window, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

// Tests of Program Manager: its group files (layout, round trip, damaged
// files), and the program on the desktop serving a client through DDE.
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Reads a little-endian word: bytes 34 12 give 0x1234. There is no bounds check, so at + 1 must
// lie inside the vector.
WORD Word(const std::vector<BYTE>& b, size_t at)
{
    return WORD(b[at] | b[at + 1] << 8);
}

// Two items that differ in position, icon path and icon index, so that a test can tell which slot
// it has read. The first has an empty icon path, the second names one and uses icon 1.
ProgmanGroup SampleGroup()
{
    ProgmanGroup g;
    g.title = "Fotrel Suite";
    g.showCommand = 2;
    g.items.push_back({"Fotrel Pro", "C:\\FOTREL\\FOTREL.EXE", "", 16, 16, 0});
    g.items.push_back({"Film Grab", "C:\\FOTREL\\FILMGRAB.EXE", "C:\\FOTREL\\FILMGRAB.EXE", 88, 16, 1});
    return g;
}

}  // namespace

TEST(GroupFileTest, TheFileHasTheWindowsLayout)
{
    std::vector<BYTE> file;
    ASSERT_EQ(GroupFileBuild(SampleGroup(), file), GROUPFILE_OK);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "PMCC");
    const WORD cbGroup = Word(file, 6);
    ASSERT_LE(cbGroup, file.size());
    WORD sum = 0;  // the checksum makes the group's words add up to 0
    // The sum is cut to 16 bits at each step, since the rule is a total of 0 modulo 65536. The
    // loop stops at cbGroup because the tag records are not part of the checksum.
    for (size_t i = 0; i < cbGroup; i += 2) sum = WORD(sum + Word(file, i));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(Word(file, 8), 2);  // the show command
    const WORD title = Word(file, 22);
    ASSERT_LT(title, cbGroup);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + title), "Fotrel Suite");
    EXPECT_EQ(Word(file, 32), 2);  // item slots, then their offsets
    // The item offsets start at 34, two bytes each, so slot 1 stands at 36.
    const WORD item = Word(file, 36);
    EXPECT_EQ(Word(file, item), 88);  // the second item's point
    // An item's last three words are the offsets of its title, command line and icon path, at 18,
    // 20 and 22; this follows the one at 20.
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + Word(file, item + 20)),
                 "C:\\FOTREL\\FILMGRAB.EXE");
    // The tag records follow the group: the start tag repeats the signature.
    EXPECT_EQ(Word(file, cbGroup), 0x8000);
    // The signature stands 6 bytes into the start tag, after three words, the first of which is
    // the 0x8000 checked above.
    EXPECT_EQ(std::string(file.begin() + cbGroup + 6, file.begin() + cbGroup + 10), "PMCC");

    ProgmanGroup back;
    ASSERT_EQ(GroupFileParse(file, back), GROUPFILE_OK);
    EXPECT_EQ(back.title, "Fotrel Suite");
    EXPECT_EQ(back.showCommand, 2);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].command, "C:\\FOTREL\\FOTREL.EXE");
    EXPECT_EQ(back.items[1].title, "Film Grab");
    EXPECT_EQ(back.items[1].iconIndex, 1);
    EXPECT_EQ(back.items[1].x, 88);
}

TEST(GroupFileTest, DamagedFilesAreRefused)
{
    std::vector<BYTE> good;
    ASSERT_EQ(GroupFileBuild(SampleGroup(), good), GROUPFILE_OK);
    const WORD cbGroup = Word(good, 6);
    // Changes that keep the checksum right, so that the offsets' checks are the ones that refuse.
    const auto withWord = [&](size_t at, WORD value, const std::vector<BYTE>* base = nullptr) {
        // Works on a copy, so good stays intact for the other cases. A base lets a second change
        // be laid on top of an earlier one.
        std::vector<BYTE> f = base ? *base : good;
        const WORD old = Word(f, at);
        f[at] = BYTE(value);
        f[at + 1] = BYTE(value >> 8);
        // What the word gains, the checksum at 4 loses. Raising the slot count from 2 to 0x7FFF
        // lowers the checksum by 0x7FFD, and the total stays 0. This holds only for an even
        // offset, where the word is one that the checksum adds up.
        const WORD sum = WORD(Word(f, 4) + old - value);
        f[4] = BYTE(sum);
        f[5] = BYTE(sum >> 8);
        return f;
    };
    std::vector<BYTE> badChecksum = good;
    // Flips the lowest bit of one word and leaves the checksum alone, so the total is off by one.
    badChecksum[40] ^= 1;
    // A title that runs to the group's end: its last word is text, not a terminator.
    const std::vector<BYTE> tail = withWord(cbGroup - 2, 0x7878);
    const std::vector<BYTE> noEnd = withWord(22, WORD(cbGroup - 2), &tail);
    std::vector<BYTE> signature = good;
    // This breaks the checksum as well, yet the expected result is GROUPFILE_NOT_A_GROUP: the
    // signature has to be judged before the checksum.
    signature[0] = 'p';
    struct Case {
        const char* what;
        std::vector<BYTE> file;
        int16_t result;
    };
    // Several cases sit just over a limit. The file cut to cbGroup - 1 bytes lacks a single byte,
    // and an item at cbGroup - 10 starts inside the group but its 24 bytes run 14 past the end.
    // 0x7FFF slots would need 65534 bytes for their offsets alone.
    const Case cases[] = {
        {"no signature", signature, GROUPFILE_NOT_A_GROUP},
        {"shorter than the header", std::vector<BYTE>(good.begin(), good.begin() + 20),
         GROUPFILE_NOT_A_GROUP},
        {"cut inside the group", std::vector<BYTE>(good.begin(), good.begin() + cbGroup - 1),
         GROUPFILE_DAMAGED},
        {"a wrong checksum", badChecksum, GROUPFILE_DAMAGED},
        {"the title past the group", withWord(22, WORD(cbGroup + 4)), GROUPFILE_DAMAGED},
        {"a title without its end", noEnd, GROUPFILE_DAMAGED},
        {"an item past the group", withWord(36, WORD(cbGroup - 10)), GROUPFILE_DAMAGED},
        {"more slots than the group holds", withWord(32, 0x7FFF), GROUPFILE_DAMAGED},
        {"a group size beyond the file", withWord(6, WORD(good.size() + 2)), GROUPFILE_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgmanGroup g;
        EXPECT_EQ(GroupFileParse(c.file, g), c.result);
    }
    ProgmanGroup big;
    // 128 characters and the terminator make 129 bytes, one over GROUP_TEXT_MAX. One overlong text
    // is thus enough for GROUPFILE_TOO_LARGE, however small the whole group is.
    big.title = std::string(GROUP_TEXT_MAX, 'x');
    std::vector<BYTE> out;
    EXPECT_EQ(GroupFileBuild(big, out), GROUPFILE_TOO_LARGE);
}

// ---------------------------------------------------------------------------
// The program, with the test task as its DDE client.

namespace {

// What the client window has received so far. The window procedure fills it while the test's own
// calls send or pump messages, and the fixture's helpers read it afterwards.
struct Client {
    std::vector<HWND> servers;
    std::vector<WORD> acks;  // the status words of execute acks, in order
    bool terminated = false;
};
// Global because the window procedure gets no pointer to the fixture; SetUp clears it for each
// test.
Client client;

LRESULT ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_DDE_ACK:
            // WM_DDE_ACK has two meanings with different lParam contents. The answer to an
            // initiate is sent and carries two atoms; the answer to an execute is posted and
            // carries a status and the command block. InSendMessage tells them apart.
            if (InSendMessage()) {
                client.servers.push_back(HWND(WORD(wParam)));
                // The atoms in an initiate's answer are the receiver's to delete. They are
                // separate references from the ones Initiate adds and deletes itself.
                GlobalDeleteAtom(DdeApplicationOf(lParam));
                GlobalDeleteAtom(DdeTopicOf(lParam));
            } else {
                client.acks.push_back(DdeStatusOf(lParam));
                // The block that Execute allocated comes back with the ack and is freed here, so
                // Execute must not free it or touch it after posting.
                GlobalFree(DdeCommandsOf(lParam));
            }
            return 0;
        case WM_DDE_TERMINATE:
            client.terminated = true;
            return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

class ProgmanTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ASSERT_TRUE(DosFirstStart());
        ProgmanRegisterModule();
        // The switch lasts beyond a single desktop, so a value left by an earlier test must not
        // decide whether the program starts.
        ProgmanSetStopped(false);
        client = Client{};
        const HINSTANCE instance{WORD(0x0900)};
        ASSERT_TRUE(RegisterTestClass(instance, ClientProc, "PmClient"));
        // The window is never shown; it serves as the client's address in the DDE messages.
        window_ =
            CreateWindow("PmClient", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, instance, nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so the switch never stays set for the
        // next one.
        ProgmanSetStopped(false);
        DesktopTest::TearDown();
    }

    // The initiate for PROGMAN/PROGMAN; the servers that answered.
    size_t Initiate()
    {
        // Without this the count would include servers that answered an earlier broadcast.
        client.servers.clear();
        const ATOM app = GlobalAddAtom("PROGMAN"), topic = GlobalAddAtom("PROGMAN");
        // SendMessage returns only after the windows have handled the broadcast, and servers
        // answer by sending too. The list is therefore complete here without pumping.
        SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, WPARAM(WORD(window_)), DdePackInitiate(app, topic));
        GlobalDeleteAtom(app);
        GlobalDeleteAtom(topic);
        return client.servers.size();
    }
    // Posts one execute and waits for its answer; the ack's status word.
    WORD Execute(const char* commands)
    {
        // Earlier acks stay in the list, so a new answer shows only as growth beyond this count.
        const size_t before = client.acks.size();
        const HGLOBAL block = DdeAllocCommands(commands);
        PostMessage(client.servers.at(0), WM_DDE_EXECUTE, WPARAM(WORD(window_)), DdePackExecute(block));
        Pump([&] { return client.acks.size() > before; });
        // 0xFFFF means that no answer came in time. It differs from both 0 and DDE_FACK, so a
        // silent server fails either expectation.
        return client.acks.size() > before ? client.acks.back() : WORD(0xFFFF);
    }
    // Runs the desktop and dispatches the messages waiting for the test task until done holds or
    // the limit of 5000 is reached. It does not report which of the two happened, so callers check
    // the condition again.
    void Pump(const std::function<bool()>& done)
    {
        RunUntil(
            [&] {
                MSG m;
                while (PeekMessage(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(&m);
                return done();
            },
            5000);
    }
    // A missing key reads as an empty string, which is how the tests see that an entry was
    // removed.
    std::string Ini(const char* section, const char* key)
    {
        char v[128] = {};
        GetPrivateProfileString(section, key, "", v, sizeof v, "PROGMAN.INI");
        return v;
    }

    // The client's end of the conversation, passed as wParam in each message to the server.
    HWND window_{};
};

TEST_F(ProgmanTest, StartedByNameItServesTheGroupCommands)
{
    EXPECT_EQ(Initiate(), 0u);  // nobody answers before it runs
    // WinExec reports failure with values below 32.
    ASSERT_GE(WinExec("PROGMAN", SW_SHOWNORMAL), 32u);
    ASSERT_EQ(Initiate(), 1u);
    const HWND server = client.servers[0];
    EXPECT_EQ(server, FindWindow(PROGMAN_CLASS, nullptr));
    EXPECT_STREQ(ModuleOfTask(GetWindowTask(server))->moduleName, "PROGMAN");

    EXPECT_EQ(Execute("[CreateGroup(Fotrel Suite)]"), DDE_FACK);
    EXPECT_EQ(Execute("[ShowGroup(Fotrel Suite,1)]"), DDE_FACK);
    EXPECT_EQ(Execute("[AddItem(C:\\FOTREL\\FOTREL.EXE, Fotrel Pro)]"), DDE_FACK);
    EXPECT_EQ(Execute("[AddItem(C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE)]"), DDE_FACK);  // titled after its file
    // An unknown command, or one that fails, is acknowledged negatively.
    EXPECT_EQ(Execute("[Shuffle(1)]"), 0);
    EXPECT_EQ(Execute("[ShowGroup(No Such Group,1)]"), 0);
    EXPECT_EQ(Execute("not a command"), 0);

    // The file name is the title in capitals without its space, cut to eight characters: "Fotrel
    // Suite" gives FOTRELSU.
    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\FOTRELSU.GRP");
    EXPECT_EQ(Ini("Settings", "Order"), "1");
    const std::vector<ProgmanGroup> groups = ProgmanReadGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Fotrel Suite");
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[0].title, "Fotrel Pro");
    EXPECT_EQ(groups[0].items[1].title, "FRGRAB");
    EXPECT_EQ(groups[0].items[1].command, "C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE");

    // A second group gets a file of its own; creating an existing one only selects it.
    EXPECT_EQ(Execute("[CreateGroup(Fotrel Suite 2)][AddItem(C:\\A.EXE,A)][CreateGroup(Fotrel Suite)]"),
              DDE_FACK);
    // "Fotrel Suite 2" would also give FOTRELSU, which is taken, so the name keeps seven
    // characters and gets a digit.
    EXPECT_EQ(Ini("Groups", "Group2"), "C:\\WINDOWS\\FOTRELS1.GRP");
    EXPECT_EQ(Ini("Settings", "Order"), "1 2");

    EXPECT_EQ(Execute("[ExitProgman(1)]"), DDE_FACK);
    // The ack may arrive before the window is gone, so the test waits for the window itself.
    Pump([] { return !FindWindow(PROGMAN_CLASS, nullptr); });
    EXPECT_FALSE(IsWindow(server));
    EXPECT_TRUE(client.terminated);  // the conversation ended with the window

    // Started again it reads its groups back.
    ASSERT_GE(WinExec("PROGMAN", SW_SHOWNORMAL), 32u);
    ASSERT_EQ(Initiate(), 1u);
    EXPECT_EQ(Execute("[ShowGroup(Fotrel Suite 2,1)][DeleteItem(A)][DeleteGroup(Fotrel Suite 2)]"), DDE_FACK);
    EXPECT_EQ(Ini("Groups", "Group2"), "");
    EXPECT_EQ(ProgmanReadGroups().size(), 1u);
    PostMessage(client.servers[0], WM_DDE_TERMINATE, WPARAM(WORD(window_)), 0);
    // The flag is still true from the first conversation. Clearing it after the post is early
    // enough, because the answer can only be dispatched inside Pump.
    client.terminated = false;
    Pump([] { return client.terminated; });
    EXPECT_TRUE(client.terminated);                 // a terminate is answered
    EXPECT_EQ(Execute("[CreateGroup(After)]"), 0);  // and the conversation is over
}

TEST_F(ProgmanTest, ItAnswersOnlyItsOwnServiceAndCanBeKeptStopped)
{
    ProgmanSetStopped(true);
    EXPECT_GE(WinExec("PROGMAN", SW_SHOWNORMAL), 32u);
    // The start itself succeeds even while the switch is set; the task needs to run before its end
    // can be seen.
    RunUntilIdle();
    EXPECT_FALSE(FindWindow(PROGMAN_CLASS, nullptr));
    EXPECT_EQ(Initiate(), 0u);
    ProgmanSetStopped(false);
    ASSERT_GE(WinExec("PROGMAN", SW_SHOWNORMAL), 32u);
    // Only the application name is foreign here; the topic is one the server knows, so the refusal
    // must come from the application.
    const ATOM app = GlobalAddAtom("OTHER"), topic = GlobalAddAtom("PROGMAN");
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, WPARAM(WORD(window_)), DdePackInitiate(app, topic));
    GlobalDeleteAtom(app);
    GlobalDeleteAtom(topic);
    EXPECT_TRUE(client.servers.empty());
    // An execute from a window that never initiated is refused.
    const HWND server = FindWindow(PROGMAN_CLASS, nullptr);
    // Execute posts to the first entry of the list, which is empty because nobody answered, so the
    // server is put there by hand.
    client.servers.push_back(server);
    EXPECT_EQ(Execute("[CreateGroup(Stranger)]"), 0);
    EXPECT_TRUE(ProgmanReadGroups().empty());
}

TEST_F(ProgmanTest, ADamagedGroupFileIsLeftOut)
{
    ProgmanGroup g;
    g.title = "Good";
    std::vector<BYTE> bytes;
    ASSERT_EQ(GroupFileBuild(g, bytes), GROUPFILE_OK);
    ASSERT_EQ(DosReplaceFile("C:\\WINDOWS\\GOOD.GRP", std::string(bytes.begin(), bytes.end())), 0);
    // Byte 30 is in the reserved field and the checksum is not adjusted, so the checksum alone
    // gives the damage away.
    bytes[30] ^= 0x55;
    ASSERT_EQ(DosReplaceFile("C:\\WINDOWS\\BAD.GRP", std::string(bytes.begin(), bytes.end())), 0);
    // The damaged file comes first and the missing one last, so the good group is found only if
    // reading goes on past a bad entry.
    WritePrivateProfileString("Groups", "Group1", "C:\\WINDOWS\\BAD.GRP", "PROGMAN.INI");
    WritePrivateProfileString("Groups", "Group2", "C:\\WINDOWS\\GOOD.GRP", "PROGMAN.INI");
    WritePrivateProfileString("Groups", "Group3", "C:\\WINDOWS\\NONE.GRP", "PROGMAN.INI");
    std::vector<std::string> paths;
    const std::vector<ProgmanGroup> groups = ProgmanReadGroups(&paths);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Good");
    // The paths leave out the same entries as the groups, so both lists share their indexes.
    EXPECT_EQ(paths, std::vector<std::string>{"C:\\WINDOWS\\GOOD.GRP"});
}

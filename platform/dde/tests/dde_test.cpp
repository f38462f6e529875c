// Tests of DDE: the message packing, the shared blocks and their checks, the
// command parser, and a whole conversation between two tasks.
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Checks the DDE helpers alone and then in a conversation between two tasks. The first tests cover
// the packing of message words, the block builders and readers, and the command parser. In the
// conversation a broadcast finds the server's window, a commands block travels to the server and
// back with the ack, and the client frees it before both sides terminate. The window procedures
// write what they saw to serverLog and clientLog, which the test resets first and reads while
// pumping messages. Counts of atoms and memory blocks taken at the start are compared with those
// at the end to show leaks.
size_t MisuseEvents()
{
    return MemoryLedgerEventCount(MemoryEventKind::DoubleFree) +
           MemoryLedgerEventCount(MemoryEventKind::FreeOfDeadHandle) +
           MemoryLedgerEventCount(MemoryEventKind::UseOfDeadHandle);
}

}  // namespace

class DdeTest : public DesktopTest {};

TEST_F(DdeTest, MessagesPackTheirWordsAsWindows3Does)
{
    // A made-up handle is enough, since packing only moves its value and does not touch memory.
    const HGLOBAL block{WORD(0x1234)};
    struct PackCase {
        const char* what;
        LPARAM packed;
        DWORD expected;
    };
    // The first argument lands in the low word and the second in the high one: status 0x8000 with
    // block 0x1234 gives 0x12348000.
    const PackCase cases[] = {
        {"initiate", DdePackInitiate(0xC001, 0xC002), 0xC002C001},
        {"ack of an initiate", DdePackAck(0xC001, 0xC002), 0xC002C001},
        {"execute", DdePackExecute(block), 0x12340000},
        {"ack of an execute", DdePackAck(DDE_FACK, WORD(block)), 0x12348000},
        {"data, poke, advise", DdePackBlock(block, 0xC003), 0xC0031234},
        {"request, unadvise", DdePackFormat(1, 0xC003), 0xC0030001},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DWORD(c.packed), c.expected);
    }
    const LPARAM ack = DdePackAck(DdeAckStatus(true, false, 7), WORD(block));
    // The positive bit 0x8000 and the application's code 7 share the status word.
    EXPECT_EQ(DdeStatusOf(ack), 0x8007);
    EXPECT_EQ(DdeCommandsOf(ack), block);
    EXPECT_EQ(DdeApplicationOf(DdePackInitiate(0xC001, 0xC002)), 0xC001);
    EXPECT_EQ(DdeTopicOf(DdePackInitiate(0xC001, 0xC002)), 0xC002);
    EXPECT_EQ(DdeBlockOf(DdePackBlock(block, 0xC003)), block);
    EXPECT_EQ(DdeItemOf(DdePackFormat(9, 0xC003)), 0xC003);
    EXPECT_EQ(DdeFormatOf(DdePackFormat(9, 0xC003)), 9u);
    EXPECT_EQ(DdeAckStatus(false, true, 0), DDE_FBUSY);

    // The records' bits sit where the named flags say.
    WORD raw = DDE_FACK | DDE_FBUSY | 0x42;
    DDEACK a;
    // Copying the bytes lets the test read the word through the bit fields without aliasing a WORD
    // as a structure. 0xC042 sets the two top bits and leaves 0x42 in the low byte.
    std::memcpy(&a, &raw, sizeof a);
    EXPECT_EQ(a.fAck, 1);
    EXPECT_EQ(a.fBusy, 1);
    EXPECT_EQ(a.bAppReturnCode, 0x42);
    raw = DDE_FACKREQ | DDE_FRELEASE | DDE_FREQUESTED;
    DDEDATA d{};
    // Only the first word is copied, as the record is longer than raw; the initializer has zeroed
    // the rest. The flags add up to 0xB000.
    std::memcpy(&d, &raw, sizeof raw);
    EXPECT_EQ(d.fAckReq, 1);
    EXPECT_EQ(d.fRelease, 1);
    EXPECT_EQ(d.fResponse, 1);
    EXPECT_EQ(offsetof(DDEDATA, Value), DDE_VALUE_OFFSET);
    EXPECT_EQ(offsetof(DDEPOKE, Value), DDE_VALUE_OFFSET);
    raw = DDE_FDEFERUPD;
    DDEADVISE v{};
    std::memcpy(&v, &raw, sizeof raw);
    EXPECT_EQ(v.fDeferUpd, 1);
    // Checking the neighbouring bit as well catches a field that is shifted by one.
    EXPECT_EQ(v.fAckReq, 0);
}

TEST_F(DdeTest, BlocksAreSharedAndCheckedBeforeUse)
{
    const HGLOBAL commands = DdeAllocCommands("[ShowGroup(Main,1)]");
    ASSERT_TRUE(commands);
    const auto mine = MemoryLedgerBlocks(TestTask());
    ASSERT_FALSE(mine.empty());
    // The newest block is expected last in the ledger's list, so it should be the one just made.
    EXPECT_EQ(mine.back().handle, commands);
    EXPECT_TRUE(mine.back().flags & GMEM_DDESHARE);
    std::string text;
    EXPECT_TRUE(DdeGetCommands(commands, text));
    EXPECT_EQ(text, "[ShowGroup(Main,1)]");

    // Text with no terminator inside its block is refused, as is a dead block.
    const HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16);
    {
        GlobalLockGuard lock(raw);
        // Fills the block's actual size rather than the 16 bytes asked for, since rounding could
        // leave a zero at the end that would pass as a terminator.
        std::memset(lock.Get(), '[', GlobalSize(raw));
    }
    EXPECT_FALSE(DdeGetCommands(raw, text));
    // text still held the commands read above, so this shows that a refused read empties it.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(DdeGetCommands(HGLOBAL{}, text));

    const BYTE value[] = {'4', '2', 0};
    const HGLOBAL data = DdeAllocData(DDE_FRELEASE | DDE_FACKREQ, 1, value, sizeof value);
    WORD flags = 0;
    int16_t format = 0;
    std::vector<BYTE> got;
    ASSERT_TRUE(DdeGetData(data, &flags, &format, got));
    EXPECT_EQ(flags, DDE_FRELEASE | DDE_FACKREQ);
    EXPECT_EQ(format, 1);
    ASSERT_GE(got.size(), sizeof value);  // the value runs to the block's rounded end
    EXPECT_EQ(std::memcmp(got.data(), value, sizeof value), 0);
    EXPECT_FALSE(DdeAllocData(0, 1, nullptr, 4));  // bytes promised, none given

    const HGLOBAL advise = DdeAllocAdvise(DDE_FDEFERUPD, 8);
    ASSERT_TRUE(DdeGetAdvise(advise, &flags, &format));
    EXPECT_EQ(flags, DDE_FDEFERUPD);
    EXPECT_EQ(format, 8);

    // GlobalFree returns a null handle on success. The variables keep their old values, which the
    // reads below use as dead handles.
    for (HGLOBAL h : {commands, raw, data, advise}) EXPECT_EQ(GlobalFree(h), HGLOBAL{});
    // Starts the event count afresh, so that it covers only the reads of freed blocks that follow.
    MemoryLedgerClearEvents();
    EXPECT_FALSE(DdeGetAdvise(advise, &flags, &format));  // freed now
    EXPECT_FALSE(DdeGetData(data, &flags, &format, got));
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreeOfDeadHandle), 0u);
}

TEST_F(DdeTest, CommandListsParseOrAreRefusedWhole)
{
    std::vector<DdeCommand> c;
    // Covers blanks and a line break between commands, a blank after a comma, a comma inside
    // quotes and a command without parentheses. Backslashes are ordinary characters to the parser,
    // so the path arrives unchanged.
    ASSERT_TRUE(
        DdeParseCommands("[CreateGroup(Suite)] [ShowGroup(Suite, 1)]\r\n"
                         "[AddItem(C:\\FOTREL\\FOTREL.EXE,\"Photo, Retouch\")][ExitProgman(1)][Reload]",
                         c));
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].name, "CreateGroup");
    EXPECT_EQ(c[0].args, std::vector<std::string>{"Suite"});
    EXPECT_EQ(c[1].args, (std::vector<std::string>{"Suite", "1"}));
    EXPECT_EQ(c[2].args, (std::vector<std::string>{"C:\\FOTREL\\FOTREL.EXE", "Photo, Retouch"}));
    EXPECT_EQ(c[3].name, "ExitProgman");
    EXPECT_TRUE(c[4].args.empty());

    struct ParseCase {
        const char* text;
        size_t commands;  // 0: refused
        size_t firstArgs;
    };
    // "[A(,)]" has two empty arguments, whereas "[A()]" has none. In "[A(x)][" the first command
    // is complete, but the open bracket after it makes the whole list fail.
    const ParseCase cases[] = {
        {"[A()]", 1, 0},        {"[A(,)]", 1, 2}, {"[A( x , y )]", 1, 2}, {"", 0, 0},
        {"   ", 0, 0},          {"[]", 0, 0},     {"[A(x]", 0, 0},        {"[A(\"x)]", 0, 0},
        {"[A(\"x\" y)]", 0, 0}, {"[A(x)", 0, 0},  {"A(x)", 0, 0},         {"[A(x)]junk", 0, 0},
        {"[A(x)][", 0, 0},
    };
    for (const ParseCase& pc : cases) {
        SCOPED_TRACE(pc.text);
        // c still holds the commands of the parse before, so a size of 0 after a refusal shows
        // that they were cleared.
        const bool ok = DdeParseCommands(pc.text, c);
        EXPECT_EQ(ok, pc.commands != 0);
        EXPECT_EQ(c.size(), pc.commands);
        // A refused list is empty, so c[0] may only be read after success.
        if (ok) {
            EXPECT_EQ(c[0].args.size(), pc.firstArgs);
        }
    }
}

// ---------------------------------------------------------------------------
// A conversation: the test task is the client, a worker task the server of
// application "TESTSRV", topic "SYSTEM".

namespace {

constexpr HINSTANCE SERVER_INSTANCE{WORD(0x0700)};
constexpr HINSTANCE CLIENT_INSTANCE{WORD(0x0800)};

// Filled in the worker task and read by the test task; both see the same global.
struct ServerLog {
    std::vector<std::string> commands;
    // The task that was running when the execute message was handled, to show that it was the
    // server's and not the sender's.
    HTASK executeTask{};
    bool terminated = false;
};
ServerLog serverLog;

LRESULT ServerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // wParam names the window at the other end, which is where the answers go.
    const HWND client{WORD(wParam)};
    switch (message) {
        case WM_DDE_INITIATE: {
            char app[32] = "", topic[32] = "";
            GlobalGetAtomName(DdeApplicationOf(lParam), app, sizeof app);
            GlobalGetAtomName(DdeTopicOf(lParam), topic, sizeof topic);
            // The comparison ignores case, so the client's "TestSrv" and "System" match. A server
            // that does not offer the topic stays silent; there is no negative ack to an initiate.
            if (lstrcmpi(app, "TESTSRV") != 0 || lstrcmpi(topic, "SYSTEM") != 0) return 0;
            // The ack carries atoms of the server's own, which the client deletes.
            SendMessage(client, WM_DDE_ACK, WPARAM(WORD(hwnd)),
                        DdePackInitiate(GlobalAddAtom("TESTSRV"), GlobalAddAtom("SYSTEM")));
            return 0;
        }
        case WM_DDE_EXECUTE: {
            std::string text;
            const HGLOBAL block = DdeCommandsOf(lParam);
            // An unreadable block still gets an ack, a negative one, and the handle goes back
            // either way so that the client can free it.
            const bool ok = DdeGetCommands(block, text);
            if (ok) serverLog.commands.push_back(text);
            serverLog.executeTask = TaskCurrent();
            // The block goes back with the ack: the client frees it.
            PostMessage(client, WM_DDE_ACK, WPARAM(WORD(hwnd)),
                        DdePackAck(DdeAckStatus(ok, false, 0), WORD(block)));
            return 0;
        }
        case WM_DDE_TERMINATE:
            serverLog.terminated = true;
            // The answer is posted before the window goes. Destroying it then leads through
            // WM_DESTROY to the quit message that ends ServerMain's loop.
            PostMessage(client, WM_DDE_TERMINATE, WPARAM(WORD(hwnd)), 0);
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

int ServerMain() noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = ServerProc;
    wc.hInstance = SERVER_INSTANCE;
    wc.lpszClassName = "DdeTestServer";
    if (!RegisterClass(&wc)) return 1;
    // Created without a parent, because a broadcast reaches top-level windows only.
    if (!CreateWindow("DdeTestServer", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, SERVER_INSTANCE,
                      nullptr))
        return 2;
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    // Reached once GetMessage returns 0 for the quit message; returning ends the task.
    return 0;
}

struct ClientLog {
    // A list rather than a single handle, so that a second answer to the broadcast would show up.
    std::vector<HWND> servers;
    std::vector<UINT> messages;
    WORD executeStatus = 0;
    // Becoming non-null is the signal the test waits for after it posts the execute message.
    HGLOBAL ackedBlock{};
    bool terminated = false;
};
ClientLog clientLog;

LRESULT ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_DDE_ACK:
            clientLog.messages.push_back(message);
            // Both acks use the same message. The one for the initiate is sent and the one for the
            // execute is posted, so InSendMessage tells them apart and decides whether lParam
            // holds two atoms or a status and a block.
            if (InSendMessage()) {  // the answer to the initiate
                clientLog.servers.push_back(HWND(WORD(wParam)));
                // These are the references the server added for its ack; the test deletes the
                // client's own pair itself.
                GlobalDeleteAtom(DdeApplicationOf(lParam));
                GlobalDeleteAtom(DdeTopicOf(lParam));
            } else {
                clientLog.executeStatus = DdeStatusOf(lParam);
                clientLog.ackedBlock = DdeCommandsOf(lParam);
                // The handle stays in the log afterwards only as a value to compare.
                GlobalFree(clientLog.ackedBlock);
            }
            return 0;
        case WM_DDE_TERMINATE:
            clientLog.messages.push_back(message);
            clientLog.terminated = true;
            return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

class DdeConversationTest : public DesktopTest {
protected:
    // Lets the other tasks run and handles what reaches the test task, until done.
    bool Pump(const std::function<bool()>& done)
    {
        // The limit turns a lost message into a failed check instead of an endless wait. done is
        // asked before the first round too, so a condition that already holds costs nothing.
        for (int round = 0; round < 200 && !done(); ++round) {
            MSG msg;
            while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            RunUntilIdle();
        }
        return done();
    }
};

TEST_F(DdeConversationTest, InitiateExecuteAndTerminateBetweenTwoTasks)
{
    serverLog = {};
    clientLog = {};
    // Taken before the server starts, so whatever either side adds counts against it.
    const size_t atomsBefore = GlobalAtomCount();
    const size_t blocksBefore = MemoryLedgerBlocks(HTASK{}, true).size();
    const HTASK server = StartTask("SERVER", ServerMain);
    ASSERT_TRUE(server);

    WNDCLASS wc{};
    wc.lpfnWndProc = ClientProc;
    wc.hInstance = CLIENT_INSTANCE;
    wc.lpszClassName = "DdeTestClient";
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND client = CreateWindow("DdeTestClient", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{},
                                     CLIENT_INSTANCE, nullptr);
    ASSERT_TRUE(client);

    // Initiate: sent to every top-level window; only the server answers, at once.
    const ATOM app = GlobalAddAtom("TestSrv");
    const ATOM topic = GlobalAddAtom("System");
    // The send returns only after the receivers have handled it, and the server answers from
    // inside its handler, so the reply is in clientLog without pumping.
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, WPARAM(WORD(client)), DdePackInitiate(app, topic));
    // Only now, because the server looked the names up through these atoms. Global atoms ignore
    // case and count references, so "TestSrv" and "TESTSRV" are one atom that needs a delete for
    // each add.
    GlobalDeleteAtom(app);
    GlobalDeleteAtom(topic);
    ASSERT_EQ(clientLog.servers.size(), 1u);
    const HWND serverWindow = clientLog.servers[0];
    EXPECT_EQ(GetWindowTask(serverWindow), server);
    EXPECT_EQ(GlobalAtomCount(), atomsBefore);  // every atom of the initiation is gone

    // Execute: a shared block posted, acked positively with the same block.
    const HGLOBAL commands = DdeAllocCommands("[CreateGroup(Suite)][ShowGroup(Suite,1)]");
    ASSERT_TRUE(commands);
    ASSERT_TRUE(PostMessage(serverWindow, WM_DDE_EXECUTE, WPARAM(WORD(client)), DdePackExecute(commands)));
    // A posted message waits until the server task runs, hence the pump.
    ASSERT_TRUE(Pump([] { return clientLog.ackedBlock != HGLOBAL{}; }));
    EXPECT_EQ(serverLog.commands, std::vector<std::string>{"[CreateGroup(Suite)][ShowGroup(Suite,1)]"});
    EXPECT_EQ(serverLog.executeTask, server);
    // The exact value also shows that the busy bit and the application's code are clear.
    EXPECT_EQ(clientLog.executeStatus, DDE_FACK);
    EXPECT_EQ(clientLog.ackedBlock, commands);

    // Terminate: each side posts it once; the server then ends.
    ASSERT_TRUE(PostMessage(serverWindow, WM_DDE_TERMINATE, WPARAM(WORD(client)), 0));
    ASSERT_TRUE(Pump([] { return clientLog.terminated; }));
    EXPECT_TRUE(serverLog.terminated);
    // The whole sequence is compared: the ack of the initiate, the ack of the execute, then the
    // terminate. A repeated or extra one would fail.
    EXPECT_EQ(clientLog.messages, (std::vector<UINT>{WM_DDE_ACK, WM_DDE_ACK, WM_DDE_TERMINATE}));
    // The client may have its answer before the server has left its message loop, so the worker
    // gets time to end.
    RunUntilIdle();
    EXPECT_FALSE(IsTask(server));

    // The client freed the block after the ack, once: nothing is left, nothing misused.
    EXPECT_EQ(GlobalSize(commands), 0u);
    MemoryLedgerClearEvents();
    EXPECT_EQ(MemoryLedgerBlocks(HTASK{}, true).size(), blocksBefore);
    EXPECT_EQ(MisuseEvents(), 0u);
    DestroyWindow(client);
}

TEST_F(DdeConversationTest, SharedBlocksOutliveTheTaskThatMadeThem)
{
    const size_t blocksBefore = MemoryLedgerBlocks(HTASK{}, true).size();
    // The lambda below captures nothing and can reach these only because they are static.
    static HGLOBAL shared, plain;
    shared = plain = HGLOBAL{};
    const HTASK maker = StartTask("MAKER", [] {
        // The 3 bytes include the terminator, which lets the check further down read the value as
        // a C string.
        shared = DdeAllocData(DDE_FRELEASE, 1, "hi", 3);
        // Allocated without GMEM_DDESHARE, as the counterpart that has to go when its task ends.
        plain = GlobalAlloc(GMEM_MOVEABLE, 8);
        return 0;
    });
    ASSERT_TRUE(maker);
    RunUntilIdle();
    ASSERT_FALSE(IsTask(maker));
    // The shared block passed to the system; the plain one went with its task.
    EXPECT_EQ(GlobalGetOwner(shared), HTASK{});
    WORD flags = 0;
    int16_t format = 0;
    std::vector<BYTE> value;
    ASSERT_TRUE(DdeGetData(shared, &flags, &format, value));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), "hi");
    // Exactly one block was freed at the exit: the plain one.
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 1u);
    // The receiver frees it.
    EXPECT_EQ(GlobalFree(shared), HGLOBAL{});
    EXPECT_EQ(MemoryLedgerBlocks(HTASK{}, true).size(), blocksBefore);
}

// Message queues: retrieval order and filters, posting limits, broadcasts, SendMessage between tasks, ReplyMessage.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"

namespace {

// What a recording window saw, in order. Only written with the baton held.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    // Taken inside the window procedure, so it names the task whose thread ran the call, not the
    // one that sent the message.
    HTASK task;
    bool inSend;
};
// The window procedure is a plain function with no access to the test object, so its record has to
// live outside the fixture, and SetUp must clear it.
std::vector<Seen> seen;
std::vector<std::string> trace;

constexpr UINT MSG_PING = WM_USER + 1;        // returns wParam + 1
constexpr UINT MSG_FORWARD = WM_USER + 2;     // sends MSG_PING with wParam to the window in lParam, returns 10 x that
constexpr UINT MSG_REPLY_EARLY = WM_USER + 3; // replies 42 at once, then returns 99
constexpr UINT MSG_NOTE = WM_USER + 4;

// Records the message before handling it, so in a nested send the outer message stands ahead of
// the inner one. MSG_NOTE has no case of its own and goes on to DefWindowProc, as do the system's
// messages.
LRESULT RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    seen.push_back({hwnd, msg, wParam, GetCurrentTask(), InSendMessage() != 0});
    switch (msg) {
    case MSG_PING:
        return LRESULT(wParam) + 1;
    case MSG_FORWARD:
        return SendMessage(HWND(LOWORD(lParam)), MSG_PING, wParam, 0) * 10;
    case MSG_REPLY_EARLY:
        ReplyMessage(42);
        // Runs after the answer has been given, so its place in trace shows whether the sender or
        // the receiver went on first.
        trace.push_back("receiver after reply, in send " + std::to_string(InSendMessage()));
        return 99;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

class MessageTest : public DesktopTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the window class registered below needs the desktop
        // it sets up.
        DesktopTest::SetUp();
        seen.clear();
        trace.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "Recorder";
        UserRegisterSystemClass(&wc);
    }

    // With a parent it makes a child window, without one a top-level window. Broadcasts depend on
    // that difference.
    static HWND MakeWindow(const char* title, HWND parent = HWND{})
    {
        return CreateWindow("Recorder", title, parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 50, 50, parent, HMENU{},
                            HINSTANCE{}, nullptr);
    }

    // A task that makes a recording window, reports it, and pumps messages until WM_QUIT.
    HWND StartWindowTask(const char* name)
    {
        HWND made{};
        // The task stores its window through a reference to a local of this method. That works
        // because the task runs up to its first wait before StartTask returns, so made is filled
        // in by then.
        StartTask(name, [&made, name]() -> int {
            made = MakeWindow(name);
            // The loop needs its own copy: made belongs to the enclosing method and is gone once
            // that returns, while the task goes on pumping.
            const HWND own = made;
            MSG msg;
            while (IsWindow(own) && GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
            return 0;
        });
        return made;
    }

    // Takes the waiting messages in retrieval order and returns their numbers; a range of 0 to 0
    // means no range filter. PM_NOYIELD keeps other tasks from running in between and adding
    // messages.
    static std::vector<UINT> Drain(HWND filter = HWND{}, UINT msgMin = 0, UINT msgMax = 0)
    {
        std::vector<UINT> got;
        MSG msg;
        while (PeekMessage(&msg, filter, msgMin, msgMax, PM_REMOVE | PM_NOYIELD)) {
            got.push_back(msg.message);
            // A paint message comes back as long as part of the window is invalid, so without this
            // the loop would not end.
            if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
        }
        return got;
    }
};

TEST_F(MessageTest, RetrievalOrderIsPostedThenPaintThenTimerThenQuit)
{
    const HWND w = MakeWindow("order");
    ASSERT_TRUE(w);
    ShowWindow(w, SW_SHOW);
    // Clears what creating and showing the window left behind, which would otherwise appear in the
    // expected list.
    Drain();
    ASSERT_TRUE(SetTimer(w, 1, 10, nullptr));
    // The events are raised in another order than the one expected, with quit first, so the result
    // follows from their kind and not from when they arose.
    PostQuitMessage(5);
    InvalidateRect(w, nullptr, TRUE);
    ASSERT_TRUE(PostMessage(w, MSG_NOTE, 1, 0));
    ASSERT_TRUE(PostMessage(w, MSG_NOTE, 2, 0));
    // The timer has a period of 10, so this step makes it due exactly once.
    AdvanceClock(10);
    EXPECT_EQ(Drain(), (std::vector<UINT>{MSG_NOTE, MSG_NOTE, WM_PAINT, WM_TIMER, WM_QUIT}));
    KillTimer(w, 1);
}

TEST_F(MessageTest, SentMessagesAreHandledBeforePostedOnes)
{
    const HWND mine = MakeWindow("mine");
    // Creating the window may already have been recorded, and the checks below count from an empty
    // list.
    seen.clear();
    ASSERT_TRUE(PostMessage(mine, MSG_NOTE, 0, 0));
    LRESULT answer = 0;
    // The new task runs until SendMessage makes it wait, so StartTask returns with the sent
    // message pending and answer still 0.
    StartTask("SENDER", [&]() -> int {
        answer = SendMessage(mine, MSG_PING, 6, 0);
        trace.push_back("sender has its answer");
        return 0;
    });
    // The sender waits for us: nothing handled yet.
    EXPECT_TRUE(seen.empty());
    MSG msg;
    // One peek does two things: it first handles the sent MSG_PING inside the call, then returns
    // the posted MSG_NOTE. Without PM_NOYIELD it also lets the sender run.
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, MSG_NOTE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, MSG_PING);
    EXPECT_EQ(seen[0].task, TestTask());   // on the receiver's own thread
    EXPECT_TRUE(seen[0].inSend);
    EXPECT_EQ(answer, 7);
    // The sender ran as soon as the answer was there, before our peek returned.
    EXPECT_EQ(trace, (std::vector<std::string>{"sender has its answer"}));
}

struct FilterCase {
    const char* name;
    int window;          // 0 none, 1 or 2: the window filter
    UINT msgMin, msgMax;
    std::vector<WPARAM> expected;   // the wParams taken, in order
};

TEST_F(MessageTest, PeekFiltersByWindowAndRange)
{
    // Messages 10 to 13 above WM_USER carry wParam 1 to 4 and go to the two windows in turn. The
    // row for window 2 with the range 11 to 13 thus takes 2 and 4, and leaves 3 because it belongs
    // to window 1.
    const FilterCase cases[] = {
        {"everything", 0, 0, 0, {1, 2, 3, 4}},
        {"first window", 1, 0, 0, {1, 3}},
        {"second window", 2, 0, 0, {2, 4}},
        {"one message", 0, WM_USER + 10, WM_USER + 10, {1}},
        {"a range", 0, WM_USER + 11, WM_USER + 12, {2, 3}},
        {"window and range", 2, WM_USER + 11, WM_USER + 13, {2, 4}},
        {"nothing in range", 0, WM_USER + 20, WM_USER + 30, {}},
    };
    const HWND w1 = MakeWindow("one");
    const HWND w2 = MakeWindow("two");
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        PostMessage(w1, WM_USER + 10, 1, 0);
        PostMessage(w2, WM_USER + 11, 2, 0);
        PostMessage(w1, WM_USER + 12, 3, 0);
        PostMessage(w2, WM_USER + 13, 4, 0);
        const HWND filter = c.window == 1 ? w1 : c.window == 2 ? w2 : HWND{};
        std::vector<WPARAM> got;
        MSG msg;
        // PM_NOREMOVE leaves the message: the same one comes again.
        if (PeekMessage(&msg, filter, c.msgMin, c.msgMax, PM_NOREMOVE | PM_NOYIELD)) {
            MSG again;
            ASSERT_TRUE(PeekMessage(&again, filter, c.msgMin, c.msgMax, PM_NOREMOVE | PM_NOYIELD));
            EXPECT_EQ(again.wParam, msg.wParam);
        }
        while (PeekMessage(&msg, filter, c.msgMin, c.msgMax, PM_REMOVE | PM_NOYIELD)) got.push_back(msg.wParam);
        EXPECT_EQ(got, c.expected);
        // Removes what the filter left in the queue, or it would turn up in the next row.
        Drain();
    }
}

TEST_F(MessageTest, AFilteredWaitWakesOnlyForWhatItWants)
{
    std::vector<UINT> got;
    const HTASK task = StartTask("PICKY", [&]() -> int {
        MSG msg;
        GetMessage(&msg, HWND{}, WM_USER + 5, WM_USER + 5);
        got.push_back(msg.message);
        return 0;
    });
    // The message is outside the range, so the task may wake but must not return from GetMessage.
    // It is still alive after the run.
    PostAppMessage(task, WM_USER + 1, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(IsTask(task));
    PostAppMessage(task, WM_USER + 5, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 5}));
    EXPECT_FALSE(IsTask(task));
}

TEST_F(MessageTest, WaitMessageReturnsWhenTheQueueHoldsSomething)
{
    int waits = 0;
    const HTASK task = StartTask("WAITER", [&]() -> int {
        WaitMessage();
        ++waits;
        WaitMessage();   // the message is still there: no wait
        ++waits;
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(waits, 0);
    PostAppMessage(task, WM_USER, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    // Both calls return for a single message, because WaitMessage leaves it in the queue.
    EXPECT_EQ(waits, 2);
    EXPECT_FALSE(IsTask(task));
}

TEST_F(MessageTest, PostingFailsForDeadWindowsAndFullQueues)
{
    const HWND w = MakeWindow("dying");
    DestroyWindow(w);
    EXPECT_FALSE(PostMessage(w, MSG_NOTE, 0, 0));
    EXPECT_FALSE(PostAppMessage(HTASK(WORD(0x7777)), MSG_NOTE, 0, 0));
    // Sending to a destroyed window returns 0 at once; a live one would have answered 2.
    EXPECT_EQ(SendMessage(w, MSG_PING, 1, 0), 0);

    // Each message carries its index in wParam, so the loop that empties the queue can prove that
    // the refused post neither displaced nor reordered any.
    for (size_t i = 0; i < TASK_QUEUE_LIMIT; ++i)
        ASSERT_TRUE(PostAppMessage(TestTask(), MSG_NOTE, WPARAM(i), 0)) << i;
    EXPECT_FALSE(PostAppMessage(TestTask(), MSG_NOTE, 0, 0));
    EXPECT_EQ(TaskQueueLength(TestTask()), TASK_QUEUE_LIMIT);
    // Nothing was lost or reordered.
    MSG msg;
    for (size_t i = 0; i < TASK_QUEUE_LIMIT; ++i) {
        ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
        ASSERT_EQ(msg.wParam, WPARAM(i));
    }
    // Posting works again once the queue has been emptied, so the refusal was not permanent.
    EXPECT_TRUE(PostAppMessage(TestTask(), MSG_NOTE, 0, 0));
}

TEST_F(MessageTest, PostFromAnotherThreadWakesAWaitingTask)
{
    const HWND w = StartWindowTask("WAITER");
    ASSERT_TRUE(w);
    ASSERT_TRUE(RunUntilIdle());
    // A plain thread, not a task, does the posting. It is joined first, so the message is in the
    // queue before the tasks run.
    std::thread device([w] { PostMessage(w, MSG_NOTE, 77, 0); });
    device.join();
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, MSG_NOTE);
    EXPECT_EQ(seen.back().wParam, 77);
    EXPECT_NE(seen.back().task, TestTask());
    // Closing the window ends the pump loop, since its task stops once the window no longer
    // exists.
    PostMessage(w, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(MessageTest, SendNestsBothWaysBetweenTasks)
{
    const HWND mine = MakeWindow("test");
    const HWND a = StartWindowTask("A");
    const HWND b = StartWindowTask("B");
    ASSERT_TRUE(a && b);
    const HTASK taskA = GetWindowTask(a);

    // Test -> A, which asks B while we wait: 10 x (5 + 1).
    EXPECT_EQ(SendMessage(a, MSG_FORWARD, 5, LPARAM(WORD(b))), 60);
    // Test -> A, which asks us back while we wait in our own SendMessage.
    seen.clear();
    // A multiplies our answer by ten: 10 x (7 + 1) = 80. We can give it only because a task
    // waiting in SendMessage still handles messages sent to it.
    EXPECT_EQ(SendMessage(a, MSG_FORWARD, 7, LPARAM(WORD(mine))), 80);
    // Two records, outer before inner: MSG_FORWARD on A's task, then MSG_PING on ours.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].task, taskA);
    EXPECT_EQ(seen[1].hwnd, mine);
    EXPECT_EQ(seen[1].task, TestTask());
    EXPECT_TRUE(seen[1].inSend);
    EXPECT_FALSE(InSendMessage());

    // A asks us, and handling that we ask B: three tasks deep and back.
    LRESULT fromA = 0;
    StartTask("C", [&]() -> int {
        fromA = SendMessage(a, MSG_FORWARD, 1, LPARAM(WORD(b)));
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    // B answers 1 + 1 = 2 and A returns ten times that.
    EXPECT_EQ(fromA, 20);

    PostMessage(a, WM_CLOSE, 0, 0);
    PostMessage(b, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilIdle());
    // Just the test's own task is left, so C and both window tasks have ended.
    EXPECT_EQ(TaskCount(), 1u);
}

TEST_F(MessageTest, ReplyMessageAnswersAtOnceAndDropsTheResult)
{
    const HWND a = StartWindowTask("A");
    ASSERT_TRUE(a);
    // The reply of 42 is what the sender gets; the 99 returned later by the window procedure is
    // dropped.
    const LRESULT answer = SendMessage(a, MSG_REPLY_EARLY, 0, 0);
    EXPECT_EQ(answer, 42);
    // The sender runs first; the receiver goes on when we yield.
    EXPECT_TRUE(trace.empty());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(trace, (std::vector<std::string>{"receiver after reply, in send 1"}));
    // ReplyMessage outside a send does nothing.
    ReplyMessage(1);
    PostMessage(a, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(MessageTest, AReceiverThatEndsReleasesItsSenderWithZero)
{
    // Shared with the task by reference. It stays false while the window is being made, and the
    // task ends the first time it runs after the change.
    bool leave = false;
    HWND victim{};
    StartTask("LEAVER", [&]() -> int {
        victim = MakeWindow("leaver");
        // Yields without ever retrieving: sent messages stay unhandled.
        while (!leave) Yield();
        return 0;
    });
    ASSERT_TRUE(victim);
    leave = true;
    // While we wait here, the other task sees leave, returns and ends. MSG_PING would have
    // answered 2, so 0 shows that it was not handled.
    EXPECT_EQ(SendMessage(victim, MSG_PING, 1, 0), 0);
    EXPECT_FALSE(IsWindow(victim));
    EXPECT_TRUE(seen.empty() || seen.back().msg != MSG_PING);
}

TEST_F(MessageTest, BroadcastsReachEveryTopLevelWindowOnly)
{
    const HWND mine = MakeWindow("mine");
    const HWND child = MakeWindow("child", mine);
    const HWND a = StartWindowTask("A");
    ASSERT_TRUE(mine && child && a);

    ASSERT_TRUE(PostMessage(HWND_BROADCAST, MSG_NOTE, 3, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.hwnd, mine);
    // Nothing more is queued for this task, so the child window got no copy of the broadcast.
    EXPECT_FALSE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    // The other task takes its copy from its own queue, and it must run before that copy is
    // recorded.
    ASSERT_TRUE(RunUntilIdle());
    auto count = [](HWND w, UINT m) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.hwnd == w && s.msg == m; });
    };
    EXPECT_EQ(count(a, MSG_NOTE), 1);

    SendMessage(HWND_BROADCAST, MSG_PING, 0, 0);
    EXPECT_EQ(count(mine, MSG_PING), 1);
    EXPECT_EQ(count(a, MSG_PING), 1);
    EXPECT_EQ(count(child, MSG_PING), 0);
    PostMessage(a, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

TEST_F(MessageTest, MessagesCarryTheirTimeAndCursorPosition)
{
    const HWND w = MakeWindow("times");
    AdvanceClock(250);
    HardwareInputSetCursor(POINT{12, 34});
    PostMessage(w, MSG_NOTE, 0, 0);
    // Time passes between posting and retrieving, so a stamp of 250 rather than 350 proves that
    // the time is taken when the message is posted.
    AdvanceClock(100);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.time, 250u);
    EXPECT_EQ(GetMessageTime(), 250);
    EXPECT_EQ(GetMessagePos(), MAKELONG(12, 34));
    EXPECT_EQ(GetTickCount(), 350u);
}

TEST_F(MessageTest, DispatchCallsTheWindowProcedure)
{
    const HWND w = MakeWindow("dispatch");
    MSG msg{};
    msg.hwnd = w;
    msg.message = MSG_PING;
    msg.wParam = 9;
    EXPECT_EQ(DispatchMessage(&msg), 10);
    msg.hwnd = HWND{};
    // With no window there is no procedure to call, and the result is 0, as it is for a null
    // message.
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
}

struct KeyCase {
    WORD vk;
    bool shift;
    UINT expectMsg;   // 0: no character
    WPARAM expectChar;
};

TEST_F(MessageTest, TranslateMessagePostsUsLayoutCharacters)
{
    const KeyCase cases[] = {
        {'A', false, WM_CHAR, 'a'}, {'A', true, WM_CHAR, 'A'},   {'7', false, WM_CHAR, '7'},
        {'1', true, WM_CHAR, '!'},  {0x20, false, WM_CHAR, ' '}, {0x0D, false, WM_CHAR, '\r'},
        {0x1B, false, WM_CHAR, 0x1B}, {0x08, false, WM_CHAR, 0x08}, {0x09, false, WM_CHAR, '\t'},
        {0x70, false, 0, 0},   // F1 gives no character
    };
    const HWND w = MakeWindow("keys");
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << (c.shift ? " shifted" : ""));
        HardwareEvent shift{};
        shift.kind = HardwareKind::Key;
        shift.vk = 0x10;
        // Set in each row, so an unshifted row also releases the shift key that the row before it
        // may have pressed.
        shift.down = c.shift;
        HardwareInputPush(shift);
        // The event is taken out again at once. What matters is the key state it leaves for
        // TranslateMessage, not a message in the queue.
        ASSERT_TRUE(HardwareInputPop(nullptr));
        MSG key{};
        key.hwnd = w;
        key.message = WM_KEYDOWN;
        key.wParam = c.vk;
        EXPECT_EQ(TranslateMessage(&key), c.expectMsg ? TRUE : FALSE);
        MSG msg;
        if (c.expectMsg) {
            ASSERT_TRUE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
            EXPECT_EQ(msg.message, c.expectMsg);
            EXPECT_EQ(msg.wParam, c.expectChar);
            EXPECT_EQ(msg.hwnd, w);
        }
        // For a key with a character this proves that it gave just one message; for F1, that it
        // gave none.
        EXPECT_FALSE(PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD));
    }
}

}  // namespace

// Tests of the clipboard: ownership of handed-over data, delayed rendering
// across tasks, rendering when the owner ends, text conversion, registered
// formats and the viewer chain.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

constexpr HINSTANCE LOCAL_INSTANCE{WORD(0x0500)};
constexpr HINSTANCE WORKER_INSTANCE{WORD(0x0600)};
constexpr UINT WORKER_QUIT = WM_USER + 10;  // posted: the worker leaves its loop, window and all

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    HTASK task;
};
std::vector<Seen> seen;

bool IsClipboardMessage(UINT m)
{
    return (m >= WM_RENDERFORMAT && m <= WM_HSCROLLCLIPBOARD);
}

// What a window does with a clipboard message besides recording it.
std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (IsClipboardMessage(message)) {
        seen.push_back({hwnd, message, wParam, lParam, TaskCurrent()});
        if (onMessage) onMessage(hwnd, message, wParam, lParam);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

std::vector<UINT> MessagesTo(HWND hwnd)
{
    std::vector<UINT> out;
    for (const Seen& s : seen)
        if (s.hwnd == hwnd) out.push_back(s.message);
    return out;
}

HGLOBAL TextBlock(const char* text)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(std::strlen(text) + 1));
    if (h) {
        GlobalLockGuard lock(h);
        std::strcpy(static_cast<char*>(lock.Get()), text);
    }
    return h;
}

std::string TextOf(HANDLE h)
{
    GlobalLockGuard lock(h);
    const char* p = static_cast<const char*>(lock.Get());
    return p ? std::string(p, strnlen(p, GlobalSize(h))) : std::string("<dead>");
}

size_t SystemBlocks()
{
    return MemoryLedgerBlocks(HTASK{}, false).size();
}

size_t MisuseEvents()
{
    return MemoryLedgerEventCount(MemoryEventKind::DoubleFree) +
           MemoryLedgerEventCount(MemoryEventKind::FreeOfDeadHandle) +
           MemoryLedgerEventCount(MemoryEventKind::UseOfDeadHandle);
}

HWND workerWindow;

// A worker task: a window of the recording class that also runs, on the
// worker's own thread, the step a test queues (WORKER_RUN, sent); after
// WORKER_QUIT (posted) the task ends and leaves its window to the exit.
std::function<void()> workerStep;
constexpr UINT WORKER_RUN = WM_USER + 11;

int SteppingWorkerMain() noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept -> LRESULT {
        if (message == WORKER_RUN) {
            if (workerStep) workerStep();
            return 1;
        }
        return RecordingProc(hwnd, message, wParam, lParam);
    };
    wc.hInstance = WORKER_INSTANCE;
    wc.lpszClassName = "ClipStepper";
    RegisterClass(&wc);
    workerWindow = CreateWindow("ClipStepper", "Worker", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                                WORKER_INSTANCE, nullptr);
    if (!workerWindow) return 1;
    MSG msg;
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        if (msg.message == WORKER_QUIT) break;
        DispatchMessage(&msg);
    }
    return 0;
}

// Runs a step on the worker's thread (a cross-task send).
void OnWorker(std::function<void()> step)
{
    workerStep = std::move(step);
    SendMessage(workerWindow, WORKER_RUN, 0, 0);
    workerStep = nullptr;
}

}  // namespace

class ClipboardTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        seen.clear();
        onMessage = nullptr;
        workerWindow = HWND{};
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = LOCAL_INSTANCE;
        wc.lpszClassName = "ClipLocal";
        ASSERT_TRUE(RegisterClass(&wc));
        MemoryLedgerClearEvents();
    }
    void TearDown() override
    {
        onMessage = nullptr;
        DesktopTest::TearDown();
    }
    HWND Make(const char* title = "Local")
    {
        return CreateWindow("ClipLocal", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                            LOCAL_INSTANCE, nullptr);
    }
};

TEST_F(ClipboardTest, HandedDataBelongsToTheClipboardAndEmptyingFreesIt)
{
    const HWND w = Make();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), w);

    const HGLOBAL first = TextBlock("first");
    EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
    EXPECT_EQ(GlobalGetOwner(first), HTASK{});  // the system's now
    // A repeated format replaces the data and frees the old block.
    const HGLOBAL second = TextBlock("second");
    EXPECT_EQ(SetClipboardData(CF_TEXT, second), second);
    EXPECT_EQ(GlobalSize(first), 0u);
    MemoryLedgerClearEvents();  // the probe of the dead block above
    EXPECT_EQ(TextOf(GetClipboardData(CF_TEXT)), "second");
    // Setting the same handle again keeps it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, second), second);
    EXPECT_NE(GlobalSize(second), 0u);

    // One block under two formats would be freed twice: refused, and the
    // block stays with its maker.
    const HGLOBAL shared = TextBlock("dib?");
    EXPECT_EQ(SetClipboardData(CF_DIB, shared), shared);
    EXPECT_EQ(SetClipboardData(CF_TIFF, shared), HANDLE{});
    const HGLOBAL mine = TextBlock("mine");
    EXPECT_EQ(SetClipboardData(CF_OWNERDISPLAY, mine), HANDLE{});  // that format takes no handle
    EXPECT_EQ(GlobalGetOwner(mine), TestTask());

    EXPECT_EQ(CountClipboardFormats(), 3);  // CF_TEXT, CF_DIB and CF_OEMTEXT from CF_TEXT
    EXPECT_EQ(SystemBlocks(), 2u);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SystemBlocks(), 0u);
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(MisuseEvents(), 0u);
    EXPECT_EQ(GlobalFree(mine), HGLOBAL{});
}

TEST_F(ClipboardTest, OnlyTheOpenerWritesAndOneWindowHoldsIt)
{
    const HWND a = Make("A");
    const HWND b = Make("B");
    const HGLOBAL text = TextBlock("x");
    // Closed: nothing may be emptied, set, read or listed.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), HANDLE{});
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(a));
    EXPECT_EQ(GetOpenClipboardWindow(), a);
    EXPECT_FALSE(OpenClipboard(b));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetOpenClipboardWindow(), HWND{});
    EXPECT_EQ(GetClipboardData(CF_TEXT), HANDLE{});  // not open
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));  // asking needs no opening

    // Another task cannot open it while this one holds it, nor write into it.
    StartTask("WORKER", SteppingWorkerMain);
    ASSERT_TRUE(workerWindow);
    ASSERT_TRUE(OpenClipboard(b));
    BOOL workerOpened = TRUE, workerEmptied = TRUE;
    OnWorker([&] {
        workerOpened = OpenClipboard(workerWindow);
        workerEmptied = EmptyClipboard();
    });
    EXPECT_FALSE(workerOpened);
    EXPECT_FALSE(workerEmptied);
    // The opener may add a format without emptying or owning the clipboard.
    const HGLOBAL extra = TextBlock("sylk");
    EXPECT_EQ(SetClipboardData(CF_SYLK, extra), extra);
    EXPECT_EQ(GetClipboardOwner(), a);
    EXPECT_TRUE(CloseClipboard());

    // Emptying by another window tells the old owner.
    seen.clear();
    OnWorker([&] {
        workerOpened = OpenClipboard(workerWindow);
        workerEmptied = EmptyClipboard();
        CloseClipboard();
    });
    EXPECT_TRUE(workerOpened);
    EXPECT_TRUE(workerEmptied);
    EXPECT_EQ(MessagesTo(a), std::vector<UINT>{WM_DESTROYCLIPBOARD});
    EXPECT_EQ(GetClipboardOwner(), workerWindow);
    EXPECT_EQ(SystemBlocks(), 0u);
    PostMessage(workerWindow, WORKER_QUIT, 0, 0);
    RunUntilIdle();
    EXPECT_EQ(MisuseEvents(), 0u);
}

TEST_F(ClipboardTest, DelayedFormatIsRenderedByItsOwnerInAnotherTask)
{
    onMessage = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
        if (message != WM_RENDERFORMAT) return;
        (void)hwnd;
        if (wParam == CF_TEXT) SetClipboardData(CF_TEXT, TextBlock("rendered late"));
    };
    const HTASK worker = StartTask("WORKER", SteppingWorkerMain);
    ASSERT_TRUE(workerWindow);
    OnWorker([] {
        OpenClipboard(workerWindow);
        EmptyClipboard();
        SetClipboardData(CF_TEXT, HANDLE{});
        SetClipboardData(CF_DIB, HANDLE{});  // promised, never rendered
        CloseClipboard();
    });
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(CountClipboardFormats(), 3);  // the promised text also converts

    const HWND reader = Make("Reader");
    ASSERT_TRUE(OpenClipboard(reader));
    seen.clear();
    const HANDLE text = GetClipboardData(CF_TEXT);
    EXPECT_EQ(TextOf(text), "rendered late");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, UINT(WM_RENDERFORMAT));
    EXPECT_EQ(seen[0].wParam, CF_TEXT);
    EXPECT_EQ(seen[0].task, worker);  // rendered on the owner's own thread
    EXPECT_EQ(GlobalGetOwner(text), HTASK{});
    // Once rendered it is there: no second request.
    EXPECT_EQ(GetClipboardData(CF_TEXT), text);
    EXPECT_EQ(seen.size(), 1u);
    // A promise the owner does not keep gives nothing, and stays promised.
    EXPECT_EQ(GetClipboardData(CF_DIB), HANDLE{});
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), workerWindow);

    PostMessage(workerWindow, WORKER_QUIT, 0, 0);
    RunUntilIdle();
    EXPECT_FALSE(IsTask(worker));
    EXPECT_EQ(TextOf(text), "rendered late");  // the data outlives its maker
    ASSERT_TRUE(OpenClipboard(reader));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(SystemBlocks(), 0u);
    EXPECT_EQ(MisuseEvents(), 0u);
}

TEST_F(ClipboardTest, OwnerThatEndsRendersEverythingItWill)
{
    // The owner renders the text when it ends, opening the clipboard to do
    // so, and leaves the DIB promised: it is dropped.
    onMessage = [](HWND hwnd, UINT message, WPARAM, LPARAM) {
        if (message != WM_RENDERALLFORMATS) return;
        if (!OpenClipboard(hwnd)) return;
        SetClipboardData(CF_TEXT, TextBlock("kept at exit"));
        CloseClipboard();
    };
    const HTASK worker = StartTask("WORKER", SteppingWorkerMain);
    ASSERT_TRUE(workerWindow);
    OnWorker([] {
        OpenClipboard(workerWindow);
        EmptyClipboard();
        SetClipboardData(CF_TEXT, HANDLE{});
        SetClipboardData(CF_DIB, HANDLE{});
        CloseClipboard();
    });
    const HWND owner = workerWindow;
    seen.clear();
    PostMessage(owner, WORKER_QUIT, 0, 0);  // leaves its loop with the window alive
    RunUntilIdle();
    ASSERT_FALSE(IsTask(worker));
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(MessagesTo(owner), std::vector<UINT>{WM_RENDERALLFORMATS});
    EXPECT_EQ(seen.at(0).task, worker);
    EXPECT_EQ(GetClipboardOwner(), HWND{});

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    const HWND reader = Make("Reader");
    ASSERT_TRUE(OpenClipboard(reader));
    EXPECT_EQ(TextOf(GetClipboardData(CF_TEXT)), "kept at exit");
    EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_TEXT), CF_OEMTEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_OEMTEXT), 0u);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::FreedAtTaskExit), 0u);
    EXPECT_EQ(SystemBlocks(), 0u);
    EXPECT_EQ(MisuseEvents(), 0u);
}

TEST_F(ClipboardTest, DestroyedOwnerWindowRendersAllBeforeItGoes)
{
    const HWND owner = Make("Owner");
    onMessage = [](HWND hwnd, UINT message, WPARAM, LPARAM) {
        if (message == WM_RENDERALLFORMATS) SetClipboardData(CF_OEMTEXT, TextBlock("oem"));
        (void)hwnd;
    };
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_OEMTEXT, HANDLE{});
    SetClipboardData(CF_PALETTE, HANDLE{});
    ASSERT_TRUE(CloseClipboard());
    DestroyWindow(owner);
    EXPECT_EQ(MessagesTo(owner), std::vector<UINT>{WM_RENDERALLFORMATS});
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_PALETTE));   // never rendered: dropped

    // A child window that owns the clipboard is asked too when its parent goes.
    const HWND parent = Make("Parent");
    const HWND child = CreateWindow("ClipLocal", "Child", WS_CHILD, 0, 0, 10, 10, parent, HMENU{}, LOCAL_INSTANCE,
                                    nullptr);
    ASSERT_TRUE(child);
    onMessage = [](HWND, UINT, WPARAM, LPARAM) {};
    ASSERT_TRUE(OpenClipboard(child));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_TEXT, HANDLE{});
    ASSERT_TRUE(CloseClipboard());
    DestroyWindow(parent);
    EXPECT_EQ(MessagesTo(child), std::vector<UINT>{WM_RENDERALLFORMATS});
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));      // the child rendered nothing
    EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(ClipboardTest, TextConvertsBetweenAnsiAndOem)
{
    const HWND w = Make();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    const char ansi[] = {'c', 'a', 'f', char(0xE9), 0};
    SetClipboardData(CF_TEXT, TextBlock(ansi));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
    const HANDLE oem = GetClipboardData(CF_OEMTEXT);
    const std::string expected = {'c', 'a', 'f', char(AnsiToOemChar(0xE9))};
    EXPECT_EQ(TextOf(oem), expected);
    EXPECT_EQ(GlobalGetOwner(oem), HTASK{});
    EXPECT_EQ(GetClipboardData(CF_OEMTEXT), oem);  // made once
    // Neither DIB nor bitmap is ever made from the other.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

    // A block with no terminator inside it converts up to its end.
    ASSERT_TRUE(EmptyClipboard());
    const HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, 16);
    {
        GlobalLockGuard lock(raw);
        std::memset(lock.Get(), 'A', GlobalSize(raw));
    }
    SetClipboardData(CF_OEMTEXT, raw);
    EXPECT_EQ(TextOf(GetClipboardData(CF_TEXT)), std::string(GlobalSize(raw), 'A'));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(SystemBlocks(), 0u);
}

TEST_F(ClipboardTest, BitmapsAndPalettesBelongToTheClipboard)
{
    StartTask("WORKER", SteppingWorkerMain);
    ASSERT_TRUE(workerWindow);
    HBITMAP bitmap{};
    HBRUSH brush{};
    HANDLE refused{WORD(1)};
    OnWorker([&] {
        bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
        brush = CreateSolidBrush(RGB(1, 2, 3));
        OpenClipboard(workerWindow);
        EmptyClipboard();
        refused = SetClipboardData(CF_BITMAP, HANDLE(WORD(brush)));  // a brush is no bitmap
        SetClipboardData(CF_BITMAP, HANDLE(WORD(bitmap)));
        CloseClipboard();
    });
    EXPECT_EQ(refused, HANDLE{});
    ASSERT_TRUE(IsGDIObject(bitmap));

    // A reader adds a palette to the foreign bitmap without owning the clipboard.
    const HWND reader = Make("Reader");
    LOGPALETTE lp{};
    lp.palVersion = 0x300;
    lp.palNumEntries = 1;
    const HPALETTE palette = CreatePalette(&lp);
    ASSERT_TRUE(palette);
    ASSERT_TRUE(OpenClipboard(reader));
    EXPECT_EQ(GetClipboardData(CF_BITMAP), HANDLE(WORD(bitmap)));
    EXPECT_EQ(SetClipboardData(CF_PALETTE, HANDLE(WORD(palette))), HANDLE(WORD(palette)));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), workerWindow);

    // The bitmap's maker ends: the bitmap stays, its brush goes.
    PostMessage(workerWindow, WORKER_QUIT, 0, 0);
    RunUntilIdle();
    EXPECT_TRUE(IsGDIObject(bitmap));
    EXPECT_FALSE(IsGDIObject(brush));
    ASSERT_TRUE(OpenClipboard(reader));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsGDIObject(bitmap));
    EXPECT_FALSE(IsGDIObject(palette));
}

TEST_F(ClipboardTest, RegisteredFormatsShareTheAtomTable)
{
    const UINT a = RegisterClipboardFormat("Rich Picture");
    EXPECT_GE(a, CF_REGISTERED_FIRST);
    EXPECT_EQ(RegisterClipboardFormat("RICH PICTURE"), a);
    EXPECT_EQ(GlobalFindAtom("rich picture"), a);
    EXPECT_NE(RegisterClipboardFormat("Other"), a);

    struct NameCase {
        const char* name;
        bool registers;
    };
    const NameCase cases[] = {{"", false}, {"#12", false}, {"#49999", false}, {nullptr, false}, {"x", true}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(RegisterClipboardFormat(c.name) != 0, c.registers);
    }

    char name[32];
    EXPECT_EQ(GetClipboardFormatName(a, name, sizeof name), 12);
    EXPECT_STREQ(name, "Rich Picture");
    EXPECT_EQ(GetClipboardFormatName(a, name, 5), 4);  // one shorter than the buffer
    EXPECT_STREQ(name, "Rich");
    EXPECT_EQ(GetClipboardFormatName(a, name, 0), 0);
    EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);

    // A registered format carries a block like any other.
    const HWND w = Make();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    const HGLOBAL h = TextBlock("data");
    EXPECT_EQ(SetClipboardData(a, h), h);
    EXPECT_EQ(GetClipboardData(a), h);
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(SystemBlocks(), 0u);
}

namespace {

// A viewer that keeps its next and passes both chain messages on.
struct Viewer {
    HWND self{};
    HWND next{};
};
std::vector<Viewer> viewers;

Viewer* ViewerOf(HWND hwnd)
{
    for (Viewer& v : viewers)
        if (v.self == hwnd) return &v;
    return nullptr;
}

void ViewerReact(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Viewer* v = ViewerOf(hwnd);
    if (!v) return;
    if (message == WM_DRAWCLIPBOARD && v->next) SendMessage(v->next, message, wParam, lParam);
    if (message == WM_CHANGECBCHAIN) {
        if (HWND(WORD(wParam)) == v->next)
            v->next = HWND(LOWORD(lParam));
        else if (v->next)
            SendMessage(v->next, message, wParam, lParam);
    }
}

}  // namespace

TEST_F(ClipboardTest, ViewerChainPassesDrawAndChangeMessagesOn)
{
    viewers.clear();
    onMessage = ViewerReact;
    const HWND v1 = Make("V1"), v2 = Make("V2"), v3 = Make("V3");
    for (HWND v : {v1, v2, v3}) viewers.push_back({v, HWND{}});
    // Each new viewer comes first, gets WM_DRAWCLIPBOARD and keeps the former first.
    for (HWND v : {v1, v2, v3}) {
        seen.clear();
        ViewerOf(v)->next = SetClipboardViewer(v);
        EXPECT_EQ(seen.at(0).hwnd, v);
        EXPECT_EQ(seen.at(0).message, UINT(WM_DRAWCLIPBOARD));
    }
    EXPECT_EQ(ViewerOf(v3)->next, v2);
    EXPECT_EQ(ViewerOf(v2)->next, v1);
    EXPECT_EQ(GetClipboardViewer(), v3);

    // A change tells the whole chain when the clipboard closes; no change, no message.
    const HWND w = Make("Writer");
    seen.clear();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    SetClipboardData(CF_TEXT, TextBlock("seen"));
    EXPECT_TRUE(seen.empty());  // nothing before the close
    ASSERT_TRUE(CloseClipboard());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].hwnd, v3);
    EXPECT_EQ(seen[1].hwnd, v2);
    EXPECT_EQ(seen[2].hwnd, v1);

    // The middle viewer leaves: the first one hears it and, as the viewer
    // before it, takes its next.
    seen.clear();
    EXPECT_TRUE(ChangeClipboardChain(v2, ViewerOf(v2)->next));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, v3);
    EXPECT_EQ(seen[0].message, UINT(WM_CHANGECBCHAIN));
    EXPECT_EQ(seen[0].wParam, WPARAM(WORD(v2)));
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(WORD(v1), 0));
    EXPECT_EQ(ViewerOf(v3)->next, v1);
    // The first viewer leaves: its next comes first.
    EXPECT_TRUE(ChangeClipboardChain(v3, v1));
    EXPECT_EQ(GetClipboardViewer(), v1);
    seen.clear();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    ASSERT_EQ(seen.size(), 2u);  // WM_DESTROYCLIPBOARD to the writer, then the one viewer
    EXPECT_EQ(seen[0].hwnd, w);
    EXPECT_EQ(seen[1].hwnd, v1);
    EXPECT_FALSE(ChangeClipboardChain(HWND{}, v1));
}

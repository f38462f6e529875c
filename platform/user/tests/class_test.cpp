// Tests of window classes, class and window words, subclassing and properties.
#include <cstring>

#include "window_fixture.h"

namespace {

// Checks how window classes are registered, found and removed, and what can be stored on classes
// and windows: words, longs, procedures and properties. ClassOf fills in a class for a test to
// register and MakeOf makes a window of a named class, while the fixture's Make gives windows of
// the "Traced" class, whose TracedProc leaves a record of messages. Procedures pass through LONG
// values as tokens, converted by WndProcToLong and WndProcFromLong, so the tests compare tokens
// with tokens and addresses with addresses.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The defaults describe a class that can be registered, so a test names only what it is about. The
// structure holds the caller's name pointer, which must stay good until the class is registered.
WNDCLASS ClassOf(const char* name, HINSTANCE instance, UINT style = 0, int16_t clsExtra = 0,
                 int16_t wndExtra = 0)
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    wc.cbClsExtra = clsExtra;
    wc.cbWndExtra = wndExtra;
    return wc;
}

// Gives a null window when the class cannot be found from that instance, so tests also use it to
// ask whether a class is visible.
HWND MakeOf(const char* cls, HINSTANCE instance)
{
    return CreateWindow(cls, "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{}, instance, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

TEST_F(WindowTest, RegisterClassChecksItsArguments)
{
    struct Case {
        const char* what;
        WNDCLASS wc;
        bool ok;
    };
    // ClassOf always sets a procedure, so this case has to take it out by hand.
    WNDCLASS noProc = ClassOf("NoProc", TEST_INSTANCE);
    noProc.lpfnWndProc = nullptr;
    const Case cases[] = {
        {"40 extra bytes each", ClassOf("Forty", TEST_INSTANCE, 0, 40, 40), true},
        {"dialog extra bytes", ClassOf("Dlg", TEST_INSTANCE, 0, 0, DLGWINDOWEXTRA), true},
        {"41 class bytes", ClassOf("ManyCls", TEST_INSTANCE, 0, 41, 0), false},
        {"41 window bytes", ClassOf("ManyWnd", TEST_INSTANCE, 0, 0, 41), false},
        {"negative bytes", ClassOf("Negative", TEST_INSTANCE, 0, -1, 0), false},
        {"no procedure", noProc, false},
        {"no instance", ClassOf("NoInstance", HINSTANCE{}), false},
        {"empty name", ClassOf("", TEST_INSTANCE), false},
        {"same name, same instance", ClassOf("traced", TEST_INSTANCE), false},
        {"same name, other instance", ClassOf("traced", OTHER_INSTANCE), true},
    };
    // Forty extra bytes is the most accepted and 41 is refused, for class and window alike. The
    // last two rows differ only in instance: "traced" clashes with the fixture's class in one and
    // is free in the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RegisterClass(&c.wc) != 0, c.ok);
    }
    WNDCLASS global = ClassOf("Shared", TEST_INSTANCE, CS_GLOBALCLASS);
    EXPECT_TRUE(RegisterClass(&global));
    // Changing the instance does not help here, unlike in the "traced" rows, since a global class
    // is shared between instances.
    global.hInstance = OTHER_INSTANCE;
    EXPECT_FALSE(RegisterClass(&global));   // one global class per name
}

TEST_F(WindowTest, ClassesAreFoundByInstanceThenGlobalThenSystem)
{
    // Each class has a different count of window bytes (2, 4, 6 and later 8), which serves as a
    // label: reading cbWndExtra tells which class a lookup found.
    WNDCLASS own = ClassOf("Own", TEST_INSTANCE, 0, 0, 2);
    WNDCLASS shared = ClassOf("Shared", OTHER_INSTANCE, CS_GLOBALCLASS, 0, 4);
    WNDCLASS system = ClassOf("SysThing", HINSTANCE{}, 0, 0, 6);
    ASSERT_TRUE(RegisterClass(&own));
    ASSERT_TRUE(RegisterClass(&shared));
    // A system class has no instance, which RegisterClass refuses, so it goes in through a call of
    // its own.
    ASSERT_TRUE(UserRegisterSystemClass(&system));

    EXPECT_TRUE(MakeOf("OWN", TEST_INSTANCE));
    EXPECT_FALSE(MakeOf("Own", OTHER_INSTANCE));       // another instance's class is not seen
    EXPECT_TRUE(MakeOf("shared", TEST_INSTANCE));      // a global class is
    EXPECT_TRUE(MakeOf("SysThing", OTHER_INSTANCE));

    // An instance's own class of the same name comes before the global one.
    WNDCLASS local = ClassOf("Shared", TEST_INSTANCE, 0, 0, 8);
    // The global class of this name does not block a local one, because the two live in separate
    // scopes.
    ASSERT_TRUE(RegisterClass(&local));
    WNDCLASS info{};
    ASSERT_TRUE(GetClassInfo(TEST_INSTANCE, "Shared", &info));
    EXPECT_EQ(info.cbWndExtra, 8);
    // The other instance still gets 4: the local class hides the global one only from the instance
    // that registered it.
    ASSERT_TRUE(GetClassInfo(OTHER_INSTANCE, "Shared", &info));
    EXPECT_EQ(info.cbWndExtra, 4);
    EXPECT_EQ(info.style, CS_GLOBALCLASS);
    ASSERT_TRUE(GetClassInfo(HINSTANCE{}, "systhing", &info));
    EXPECT_EQ(info.hInstance, HINSTANCE{});
    // Looked up in small letters, the class still reports its name as it was registered.
    EXPECT_STREQ(info.lpszClassName, "SysThing");
    EXPECT_FALSE(GetClassInfo(TEST_INSTANCE, "Missing", &info));
    // The desktop's class is the system's too.
    GetDesktopWindow();
    // The call above is made for its effect, so that the desktop window exists before its class is
    // looked up.
    EXPECT_TRUE(GetClassInfo(HINSTANCE{}, "#32769", &info));
}

TEST_F(WindowTest, UnregisterClassIsRefusedWhileWindowsExist)
{
    WNDCLASS wc = ClassOf("Temp", TEST_INSTANCE);
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND h = MakeOf("Temp", TEST_INSTANCE);
    ASSERT_TRUE(h);
    EXPECT_FALSE(UnregisterClass("Temp", TEST_INSTANCE));
    DestroyWindow(h);
    // The window is already gone, so this refusal comes from the wrong instance alone.
    EXPECT_FALSE(UnregisterClass("Temp", OTHER_INSTANCE));
    EXPECT_TRUE(UnregisterClass("temp", TEST_INSTANCE));
    EXPECT_FALSE(UnregisterClass("Temp", TEST_INSTANCE));
    EXPECT_FALSE(MakeOf("Temp", TEST_INSTANCE));
    // The name is free again.
    EXPECT_TRUE(RegisterClass(&wc));
}

TEST_F(WindowTest, GetClassNameIsBoundedByTheBuffer)
{
    const HWND h = Make(WS_POPUP);
    char buffer[8];
    // The fill makes stray writes visible: with a size of 4, "Tra" and its terminator take bytes 0
    // to 3, and byte 4 must still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetClassName(h, buffer, 4), 3);
    EXPECT_STREQ(buffer, "Tra");
    EXPECT_EQ(buffer[4], 'x');
    // The count returned leaves out the terminator: 6 for "Traced", which needs 7 of the 8 bytes.
    EXPECT_EQ(GetClassName(h, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "Traced");
    EXPECT_EQ(GetClassName(h, buffer, 0), 0);
    EXPECT_EQ(GetClassName(HWND(WORD(0x7777)), buffer, sizeof buffer), 0);
}

// ---------------------------------------------------------------------------
// Class words and longs

TEST_F(WindowTest, ClassWordsReadAndWriteTheClass)
{
    // Six class bytes and no window bytes; both counts are read back below, and the six bound the
    // offsets tried at the end.
    WNDCLASS wc = ClassOf("Words", TEST_INSTANCE, CS_DBLCLKS, 6, 0);
    wc.hCursor = HCURSOR(WORD(0x1234));
    // A class may give a system colour in place of a brush, as the colour's index plus one, so
    // that index 0 is not taken for no brush. Index 5 is thus read back as 6.
    wc.hbrBackground = HBRUSH(WORD(5 + 1));
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND a = MakeOf("Words", TEST_INSTANCE), b = MakeOf("Words", TEST_INSTANCE);

    EXPECT_EQ(GetClassWord(a, GCW_HCURSOR), 0x1234);
    // Setting a word returns the value it replaces, which is why the old cursor is expected here.
    EXPECT_EQ(SetClassWord(a, GCW_HCURSOR, 0x4321), 0x1234);
    EXPECT_EQ(GetClassWord(b, GCW_HCURSOR), 0x4321);   // one class, shared by its windows
    EXPECT_EQ(GetClassWord(a, GCW_HBRBACKGROUND), 6);
    EXPECT_EQ(GetClassWord(a, GCW_STYLE), CS_DBLCLKS);
    EXPECT_EQ(SetClassWord(a, GCW_STYLE, CS_DBLCLKS | CS_HREDRAW), CS_DBLCLKS);
    EXPECT_EQ(GetClassWord(b, GCW_STYLE), CS_DBLCLKS | CS_HREDRAW);
    EXPECT_EQ(GetClassWord(a, GCW_HMODULE), WORD(TEST_INSTANCE));
    EXPECT_EQ(GetClassWord(a, GCW_CBCLSEXTRA), 6);
    // Atoms for names start at 0xC000, with the numbers below left for integer atoms.
    EXPECT_GE(GetClassWord(a, GCW_ATOM), 0xC000);
    // The extra byte counts are fixed.
    EXPECT_EQ(SetClassWord(a, GCW_CBWNDEXTRA, 40), 0);
    // The 0 returned above could be the old count as well as a refusal, so the count is read again
    // to show that 40 was not stored.
    EXPECT_EQ(GetClassWord(a, GCW_CBWNDEXTRA), 0);

    // Class extra bytes: a word at 4 fits six bytes, at 5 it does not.
    EXPECT_EQ(SetClassWord(a, 4, 0xBEEF), 0);
    EXPECT_EQ(GetClassWord(b, 4), 0xBEEF);
    // A word at 5 would need bytes 5 and 6, but the last byte is 5. Nothing is written, so the
    // word at 4 keeps its value.
    EXPECT_EQ(SetClassWord(a, 5, 1), 0);
    EXPECT_EQ(GetClassWord(a, 4), 0xBEEF);
    EXPECT_EQ(SetClassLong(a, 0, LONG(0x11223344)), 0);
    EXPECT_EQ(GetClassLong(a, 0), LONG(0x11223344));
    // A long at 3 would cover bytes 3 to 6, one past the end, so it reads as 0 although bytes 3 to
    // 5 exist.
    EXPECT_EQ(GetClassLong(a, 3), 0);
}

TEST_F(WindowTest, ClassProcedureChangesOnlyNewWindows)
{
    // Made before the change: a window takes its procedure from the class when it is created, so
    // this one must keep TracedProc.
    const HWND before = Make(WS_POPUP);
    const LONG traced = GetClassLong(before, GCL_WNDPROC);
    EXPECT_EQ(WndProcFromLong(traced), &TracedProc);
    EXPECT_EQ(SetClassLong(before, GCL_WNDPROC, WndProcToLong(PlainProc)), traced);
    const HWND after = Make(WS_POPUP);
    EXPECT_EQ(WindowGetProc(before), &TracedProc);
    EXPECT_EQ(WindowGetProc(after), &PlainProc);
    EXPECT_EQ(SetClassLong(before, GCL_WNDPROC, 12345), 0);   // no procedure token
    // The refused value left the class alone, so a new window still gets PlainProc.
    EXPECT_EQ(WindowGetProc(Make(WS_POPUP)), &PlainProc);
}

// ---------------------------------------------------------------------------
// Window words and longs

struct WordCase {
    int16_t offset;
    bool word, dword;   // whether a WORD and a LONG fit at the offset of 8 extra bytes
};

TEST_F(WindowTest, WindowExtraBytesAreBoundedByTheClass)
{
    // In 8 bytes the last place for a word is 6 and for a long 4. Offset 5 separates them: a word
    // takes bytes 5 and 6, while a long would need 5 to 8.
    const WordCase cases[] = {{0, true, true}, {4, true, true}, {5, true, false},
                              {6, true, false}, {7, false, false}, {8, false, false}};
    const HWND h = Make(WS_POPUP);   // the traced class has 8 extra bytes
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.offset);
        // Clears all 8 bytes, so the old values expected below do not depend on the row before.
        SetWindowLong(h, 0, 0);
        SetWindowLong(h, 4, 0);
        EXPECT_EQ(SetWindowWord(h, c.offset, 0xA55A), 0);
        EXPECT_EQ(GetWindowWord(h, c.offset), c.word ? 0xA55A : 0);
        // The long replaces the word just written. At offset 0 the word fills bytes 0 and 1 and
        // bytes 2 and 3 are zero, so the old long is 0x0000A55A; where the long does not fit, 0
        // comes back.
        EXPECT_EQ(SetWindowLong(h, c.offset, LONG(0x01020304)), c.dword ? LONG(c.word ? 0xA55A : 0) : 0);
        EXPECT_EQ(GetWindowLong(h, c.offset), c.dword ? LONG(0x01020304) : 0);
    }
    // Words are little-endian halves of the long.
    SetWindowLong(h, 0, LONG(0xCAFEBABE));
    EXPECT_EQ(GetWindowWord(h, 0), 0xBABE);
    EXPECT_EQ(GetWindowWord(h, 2), 0xCAFE);
    // A second window has bytes of its own, zeroed.
    EXPECT_EQ(GetWindowLong(Make(WS_POPUP), 0), 0);
}

TEST_F(WindowTest, SystemWindowWords)
{
    const HWND top = Make(WS_OVERLAPPEDWINDOW);
    // The last argument is the child's id, which GWW_ID reads and writes below.
    const HWND child = Make(WS_CHILD, top, "", 0, 0, 5, 5, 101);
    EXPECT_EQ(GetWindowWord(child, GWW_ID), 101);
    EXPECT_EQ(SetWindowWord(child, GWW_ID, 202), 101);   // the installer swaps button ids
    EXPECT_EQ(GetWindowWord(child, GWW_ID), 202);
    EXPECT_EQ(GetWindowWord(child, GWW_HINSTANCE), WORD(TEST_INSTANCE));
    // For a child this word holds the parent; for the popup further down it holds the owner.
    EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), WORD(top));
    EXPECT_EQ(DWORD(GetWindowLong(child, GWL_STYLE)), WS_CHILD);
    // Creation adds WS_CLIPSIBLINGS to a top-level window, while the child above has exactly the
    // style it was given.
    EXPECT_EQ(DWORD(GetWindowLong(top, GWL_STYLE)), WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS);
    // The new style replaces the old one whole, so WS_CHILD has to be given again to be kept.
    EXPECT_EQ(SetWindowLong(child, GWL_STYLE, LONG(WS_CHILD | WS_BORDER)), LONG(WS_CHILD));
    EXPECT_EQ(DWORD(GetWindowLong(child, GWL_STYLE)), WS_CHILD | WS_BORDER);
    EXPECT_EQ(SetWindowLong(child, GWL_EXSTYLE, LONG(WS_EX_TRANSPARENT)), 0);
    EXPECT_EQ(DWORD(GetWindowLong(child, GWL_EXSTYLE)), WS_EX_TRANSPARENT);
    // The owner of a top-level window is its GWW_HWNDPARENT.
    const HWND popup = Make(WS_POPUP);
    EXPECT_EQ(SetWindowWord(popup, GWW_HWNDPARENT, WORD(top)), 0);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
}

// ---------------------------------------------------------------------------
// Subclassing

namespace {

// Kept at file scope because Subclass is a plain function and needs it for each message it passes
// on.
LONG originalToken = 0;
std::vector<UINT> subclassSeen;

// Records each message first, then answers one itself and sends the others on to the original
// procedure. A message it answers is thus seen here but not in the traced window's record.
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    subclassSeen.push_back(message);
    if (message == WM_USER + 1) return 77;   // answered here, never reaches the original
    // The token from GetWindowLong, cast as 16-bit code casts it.
    return CallWindowProc(reinterpret_cast<WNDPROC>(intptr_t(originalToken)), hwnd, message, wParam, lParam);
}

}  // namespace

TEST_F(WindowTest, SubclassingThroughWindowLongs)
{
    const HWND h = Make(WS_POPUP);
    // Fetched before the procedure is replaced, as Subclass needs it from the first message it
    // passes on.
    originalToken = GetWindowLong(h, GWL_WNDPROC);
    ASSERT_NE(originalToken, 0);
    EXPECT_EQ(WndProcFromLong(originalToken), &TracedProc);
    subclassSeen.clear();

    // The call returns the token of the procedure it replaces, the same one read above.
    EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, WndProcToLong(Subclass)), originalToken);
    EXPECT_EQ(WindowGetProc(h), &Subclass);
    EXPECT_EQ(CallWindowProc(WindowGetProc(h), h, WM_USER + 1, 0, 0), 77);
    SetWindowText(h, "via subclass");
    // SetWindowText arrives as WM_SETTEXT through the new procedure, so both messages are in this
    // list, while the original's list below has only the second.
    EXPECT_EQ(subclassSeen, (std::vector<UINT>{WM_USER + 1, WM_SETTEXT}));
    EXPECT_EQ(MessagesOf(h), (std::vector<UINT>{WM_SETTEXT}));   // the original still stores texts
    char buffer[32];
    GetWindowText(h, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "via subclass");

    // A value that is no procedure token leaves the window as it was.
    EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, 0x1234), 0);
    EXPECT_EQ(WindowGetProc(h), &Subclass);
    // The typed form gives the previous procedure back.
    EXPECT_EQ(SubclassWindow(h, TracedProc), &Subclass);
    EXPECT_EQ(WindowGetProc(h), &TracedProc);
    // One token per procedure, stable across calls.
    EXPECT_EQ(WndProcToLong(Subclass), WndProcToLong(Subclass));
    EXPECT_EQ(WndProcToLong(nullptr), 0);
    // With no procedure to call, the result is 0 and nothing is run.
    EXPECT_EQ(CallWindowProc(nullptr, h, WM_USER, 0, 0), 0);

    // A token cast to a procedure is taken for the procedure it names, so
    // the scheduler's dispatch always calls a real address.
    WNDCLASS wc = ClassOf("ByToken", TEST_INSTANCE);
    // The class is given a token in place of an address. WindowGetProc must return the real
    // address below, so the token is turned back before the window uses it.
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(intptr_t(WndProcToLong(PlainProc)));
    ASSERT_TRUE(RegisterClass(&wc));
    EXPECT_EQ(WindowGetProc(MakeOf("ByToken", TEST_INSTANCE)), &PlainProc);
    // The typed call takes a token as well, and returns the procedure in place, TracedProc, as a
    // real address.
    EXPECT_EQ(SubclassWindow(h, reinterpret_cast<WNDPROC>(intptr_t(WndProcToLong(Subclass)))), &TracedProc);
    EXPECT_EQ(WindowGetProc(h), &Subclass);
}

// ---------------------------------------------------------------------------
// Properties

TEST_F(WindowTest, PropertiesByNameAndAtom)
{
    const HWND h = Make(WS_POPUP);
    // A name pointer with a value no higher than 0xFFFF is an atom, not the address of a string.
    const LPCSTR atom = reinterpret_cast<LPCSTR>(uintptr_t(0xC123));
    EXPECT_TRUE(SetProp(h, "Data", HANDLE(WORD(0x10))));
    EXPECT_TRUE(SetProp(h, atom, HANDLE(WORD(0x20))));
    EXPECT_EQ(GetProp(h, "DATA"), HANDLE(WORD(0x10)));   // names ignore case
    EXPECT_EQ(GetProp(h, atom), HANDLE(WORD(0x20)));
    EXPECT_TRUE(SetProp(h, "data", HANDLE(WORD(0x11))));   // replaces
    EXPECT_EQ(GetProp(h, "Data"), HANDLE(WORD(0x11)));
    EXPECT_FALSE(GetProp(h, "Other"));
    EXPECT_FALSE(SetProp(h, "", HANDLE(WORD(1))));
    EXPECT_FALSE(SetProp(HWND(WORD(0x7777)), "Data", HANDLE(WORD(1))));

    struct Seen {
        std::vector<std::string> names;
        std::vector<WORD> data;
    } seen;
    // The callback must convert to a plain function pointer, so the lambda can capture nothing and
    // reaches the results through this static pointer.
    static Seen* out;
    out = &seen;
    auto collect = [](HWND, LPCSTR name, HANDLE data) noexcept -> int16_t {
        // The value is tested before it is used as a string, because an atom points at no text.
        // The atom 0xC123 is written as "#49443".
        out->names.push_back(uintptr_t(name) <= 0xFFFF ? "#" + std::to_string(uintptr_t(name)) : name);
        out->data.push_back(WORD(data));
        return 1;
    };
    // The result is what the callback last returned, here 1.
    EXPECT_EQ(EnumProps(h, collect), 1);
    // The atom, set second, is listed first. "Data" appears once and with its first spelling, so
    // setting "data" changed the value and did not add an entry.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"#" + std::to_string(0xC123), "Data"}));
    EXPECT_EQ(seen.data, (std::vector<WORD>{0x20, 0x11}));

    // Removing a property hands back its value, and a second removal finds nothing.
    EXPECT_EQ(RemoveProp(h, "data"), HANDLE(WORD(0x11)));
    EXPECT_FALSE(RemoveProp(h, "data"));
    EXPECT_FALSE(GetProp(h, "Data"));
    RemoveProp(h, atom);
    // With nothing to list the callback is not run, and -1 tells this apart from the callback's
    // own 1.
    EXPECT_EQ(EnumProps(h, collect), -1);   // no properties left
}

// Tests of the Edit control: selection, replacement, limits, lines, styles and notifications.
#include "controls_support.h"

namespace {

// Drives real Edit controls with messages and simulated typing, then reads back their text,
// selection, scroll position and the notifications they sent. TextOf and Sel do the reading, and
// CodesOf reduces the recorded notices to the codes of one control. The record builds up over a
// test, so a test that expects an exact list clears Notices() just before the step it checks.
// Table-driven tests make a new control for each row, because an edit changes text, selection and
// flags that the next row would inherit.
class EditTest : public ControlsTest {};

// Builds the string from the returned length, not by looking for a terminator. The buffer holds at
// most 511 characters and the terminator; longer text would come back cut, so check long texts by
// WM_GETTEXTLENGTH.
std::string TextOf(HWND hwnd)
{
    char buffer[512];
    const int16_t n = GetWindowText(hwnd, buffer, sizeof buffer);
    return std::string(buffer, size_t(n));
}

// Packs the start in the low word and the end in the high word, so a result compares directly with
// MAKELONG(start, end). Equal words mean a bare caret.
DWORD Sel(HWND edit)
{
    return DWORD(SendMessage(edit, EM_GETSEL, 0, 0));
}

struct SelCase {
    const char* name;
    WORD start, end;        // EM_SETSEL's lParam words
    WORD gotStart, gotEnd;  // EM_GETSEL after it, on "Hello world"
    const char* replaced;   // the text after EM_REPLACESEL "X"
};

// "Hello world" has 11 characters, so 11 is the last valid position. In the clamping row both 20
// and 30 become 11, which leaves an empty selection at the end and makes the replacement append.
constexpr SelCase SEL_CASES[] = {
    {"a middle range", 2, 5, 2, 5, "HeX world"},
    {"reversed ends", 5, 2, 2, 5, "HeX world"},
    {"32767 is the end", 6, 32767, 6, 11, "Hello X"},
    {"-1 is the end", 0, 0xFFFF, 0, 11, "X"},
    {"past the end clamps", 20, 30, 11, 11, "Hello worldX"},
    {"an empty selection inserts", 5, 5, 5, 5, "HelloX world"},
};

TEST_F(EditTest, SetSelGetSelAndReplaceSel)
{
    for (const SelCase& c : SEL_CASES) {
        SCOPED_TRACE(c.name);
        const HWND edit = Make("Edit", ES_AUTOHSCROLL, "Hello world");
        SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(c.start, c.end));
        EXPECT_EQ(LOWORD(Sel(edit)), c.gotStart);
        EXPECT_EQ(HIWORD(Sel(edit)), c.gotEnd);
        SendMessage(edit, EM_REPLACESEL, 0, PtrToLParam("X"));
        EXPECT_EQ(TextOf(edit), c.replaced);
        // The caret ends after the inserted text, with nothing selected.
        const WORD after = WORD(c.gotStart + 1);
        // For the row 2 to 5 the X lands at index 2, so both words must be 3.
        EXPECT_EQ(Sel(edit), MAKELONG(after, after));
        // Replacing by message counts as a modification, unlike setting the whole text, which the
        // next test shows clearing the flag.
        EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, SettingTheTextNotifiesAndClearsTheModifiedFlag)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "", 7);
    // Typing sets the modified flag first; without it the later check that the flag is clear would
    // prove nothing.
    SendChars(edit, "ab");
    EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
    // Typing has sent notices of its own, which would spoil the exact list expected below.
    Notices().clear();
    SetWindowText(edit, "new text");
    EXPECT_EQ(TextOf(edit), "new text");
    EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
    // EN_UPDATE comes before the change is shown, EN_CHANGE after; both carry id and window.
    EXPECT_EQ(CodesOf(edit), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
    // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().back().id, 7);
    EXPECT_EQ(Notices().back().to, parent_);
}

struct LimitCase {
    const char* name;
    WPARAM limit;
    const char* typed;
    const char* text;  // what the control holds afterwards
    bool maxText;      // EN_MAXTEXT was sent
};

constexpr LimitCase LIMIT_CASES[] = {
    {"under the limit", 5, "abcd", "abcd", false},
    {"at the limit", 5, "abcde", "abcde", false},
    {"over the limit", 5, "abcdefg", "abcde", true},
    {"0 means no practical limit", 0, "abcdefghijklmnop", "abcdefghijklmnop", false},
};

TEST_F(EditTest, LimitTextStopsTypingAndReportsMaxText)
{
    for (const LimitCase& c : LIMIT_CASES) {
        SCOPED_TRACE(c.name);
        const HWND edit = Make("Edit", ES_AUTOHSCROLL, "");
        // The limit must be in place before the typing, because it is the typed characters that
        // are tested against it.
        SendMessage(edit, EM_LIMITTEXT, c.limit, 0);
        Notices().clear();
        SendChars(edit, c.typed);
        EXPECT_EQ(TextOf(edit), c.text);
        const auto codes = CodesOf(edit);
        // Only the presence of EN_MAXTEXT is compared, not its number: "abcdefg" has two
        // characters past the limit of 5, and the test leaves open whether each one reports.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), WORD(EN_MAXTEXT)) > 0, c.maxText);
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, ReplaceSelPastTheLimitInsertsWhatFits)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "");
    SendMessage(edit, EM_LIMITTEXT, 6, 0);
    SendMessage(edit, EM_REPLACESEL, 0, PtrToLParam("abcd"));
    // Four of the six places are taken, so only "ef" goes in and "gh" is dropped.
    SendMessage(edit, EM_REPLACESEL, 0, PtrToLParam("efgh"));
    EXPECT_EQ(TextOf(edit), "abcdef");
    const auto codes = CodesOf(edit);
    // The limit notice must be the last one recorded, after any notices for the part that was
    // inserted.
    EXPECT_EQ(codes.back(), EN_MAXTEXT);
}

TEST_F(EditTest, MultiLineLinesIndexesAndLengths)
{
    const HWND edit =
        Make("Edit", ES_MULTILINE | ES_AUTOVSCROLL, "one\r\ntwo words\r\n\r\nlast", 100, 200, 120);
    EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 4);
    struct LineCase {
        WPARAM line;
        LRESULT index, length;
        const char* text;
    };
    const LineCase lines[] = {
        {0, 0, 3, "one"}, {1, 5, 9, "two words"}, {2, 16, 0, ""}, {3, 18, 4, "last"}, {4, -1, 0, nullptr},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(testing::Message() << "line " << c.line);
        const LRESULT index = SendMessage(edit, EM_LINEINDEX, c.line, 0);
        EXPECT_EQ(index, c.index);
        if (index < 0) continue;
        // This message takes a character index, not a line number, hence the result of
        // EM_LINEINDEX.
        EXPECT_EQ(SendMessage(edit, EM_LINELENGTH, WPARAM(index), 0), c.length);
        EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, WPARAM(index), 0), LRESULT(c.line));
        // EM_GETLINE: the buffer's first word is its size; no terminator is added.
        char buffer[32];
        // The filler makes a count that is too large show up as '#' in the compared string.
        std::memset(buffer, '#', sizeof buffer);
        const WORD size = 30;
        // Copied bytewise because a char array need not be aligned for a WORD.
        std::memcpy(buffer, &size, sizeof size);
        const LRESULT n = SendMessage(edit, EM_GETLINE, c.line, PtrToLParam(buffer));
        EXPECT_EQ(std::string(buffer, size_t(n)), c.text);
    }
    // A short buffer gets what fits.
    char small[4];
    // The size word fills the same two bytes that the answer then overwrites, so "two words" is
    // cut to "tw".
    const WORD size = 2;
    std::memcpy(small, &size, sizeof size);
    EXPECT_EQ(SendMessage(edit, EM_GETLINE, 1, PtrToLParam(small)), 2);
    EXPECT_EQ(std::string(small, 2), "tw");
}

TEST_F(EditTest, MultiLineScrollingFollowsTheCaretAndTheScrollBar)
{
    std::string text;
    // The last line gets no break; otherwise there would be a 21st, empty line.
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + (i < 19 ? "\r\n" : "");
    const HWND edit = Make("Edit", ES_MULTILINE | WS_VSCROLL, text.c_str(), 100, 200, 80);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The low word of lParam is the number of lines to move down, the high word the horizontal
    // amount.
    SendMessage(edit, EM_LINESCROLL, 0, MAKELPARAM(5, 0));
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), 5);
    Notices().clear();
    SendMessage(edit, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 6);
    EXPECT_EQ(CodesOf(edit), (std::vector<WORD>{EN_VSCROLL}));
    SendMessage(edit, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Moving the caret to the end brings the last line into view.
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0xFFFF, 0xFFFF));
    const LRESULT first = SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(first, 10);
    EXPECT_LE(first, 19);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), first);
}

TEST_F(EditTest, MultiLineWithoutAutoScrollWrapsAtBlanks)
{
    // Each word is narrower than the control, two of them are wider.
    const HWND probe = Make("Edit", ES_AUTOHSCROLL, "", 99);
    // The width is measured, not fixed, so that the wrapping does not depend on the font's
    // metrics. The test relies on the control using the same SYSTEM_FONT.
    const HDC dc = GetDC(probe);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    const int16_t word = int16_t(LOWORD(GetTextExtent(dc, "wwww ", 5)));
    // The old font goes back in before the device context is released.
    SelectObject(dc, old);
    ReleaseDC(probe, dc);
    // If "wwww " were 40 wide, the control would be 64: one word fits, two do not.
    const int16_t width = int16_t(word * 3 / 2 + 4);  // a word and a half, with the margins
    const HWND wrapping = Make("Edit", ES_MULTILINE, "wwww wwww wwww", 100, width, 80);
    EXPECT_EQ(SendMessage(wrapping, EM_GETLINECOUNT, 0, 0), 3);
    // A soft break keeps the blank on the line before it.
    EXPECT_EQ(SendMessage(wrapping, EM_LINEINDEX, 1, 0), 5);
    EXPECT_EQ(SendMessage(wrapping, EM_LINEINDEX, 2, 0), 10);
    // The count is 5, not 4, because the blank at the break belongs to the line.
    EXPECT_EQ(SendMessage(wrapping, EM_LINELENGTH, 5, 0), 5);
    // Character 12 lies in the third word, which covers 10 to 13.
    EXPECT_EQ(SendMessage(wrapping, EM_LINEFROMCHAR, 12, 0), 2);
    // The text itself has no breaks added.
    EXPECT_EQ(TextOf(wrapping), "wwww wwww wwww");
    // A word wider than the line is cut where it must be.
    SetWindowText(wrapping, "wwwwwwwwwwwwwwwwwwww");
    // How many pieces result depends on the glyph widths, so only a break of some kind is
    // required.
    EXPECT_GT(SendMessage(wrapping, EM_GETLINECOUNT, 0, 0), 1);
    // With ES_AUTOHSCROLL the line scrolls instead.
    const HWND scrolling = Make("Edit", ES_MULTILINE | ES_AUTOHSCROLL, "wwww wwww wwww", 101, width, 80);
    EXPECT_EQ(SendMessage(scrolling, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(EditTest, TypingInAMultiLineEditAndDeletingAcrossLineBreaks)
{
    const HWND edit = Make("Edit", ES_MULTILINE, "", 100, 200, 120);
    // A typed CR is stored as CR LF, so the text is six characters long.
    SendChars(edit, "ab\rcd");
    EXPECT_EQ(TextOf(edit), "ab\r\ncd");
    // Position 4 is just before the "c", behind both characters of the break.
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(4, 4));
    SendChars(edit, "\b");  // backspace takes the whole CR LF pair
    EXPECT_EQ(TextOf(edit), "abcd");
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(1, 1));
    SendKey(edit, 0x2E);  // Delete
    EXPECT_EQ(TextOf(edit), "acd");
}

TEST_F(EditTest, SingleLineTakesOnlyTheFirstLineOfInsertedText)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "");
    SendMessage(edit, EM_REPLACESEL, 0, PtrToLParam("first\r\nsecond"));
    EXPECT_EQ(TextOf(edit), "first");
    // Enter adds no break to a single-line control either.
    SendChars(edit, "\r");
    EXPECT_EQ(TextOf(edit), "first");
}

struct StyleCase {
    const char* name;
    DWORD style;
    const char* typed;
    const char* text;
};

constexpr StyleCase STYLE_CASES[] = {
    {"upper case", ES_UPPERCASE, "MiXed 1", "MIXED 1"},
    {"lower case", ES_LOWERCASE, "MiXed 1", "mixed 1"},
    {"password keeps the real text", ES_PASSWORD, "secret", "secret"},
    {"read-only takes nothing", ES_READONLY, "abc", "start"},
    {"OEM conversion keeps plain letters", ES_OEMCONVERT, "abc", "abc"},
};

TEST_F(EditTest, StylesShapeWhatIsTyped)
{
    for (const StyleCase& c : STYLE_CASES) {
        SCOPED_TRACE(c.name);
        // The read-only row needs text from the start, so that refused typing shows as "start"
        // unchanged.
        const HWND edit = Make("Edit", ES_AUTOHSCROLL | c.style, (c.style & ES_READONLY) ? "start" : "");
        SendChars(edit, c.typed);
        EXPECT_EQ(TextOf(edit), c.text);
        DestroyWindow(edit);
    }
    const HWND password = Make("Edit", ES_PASSWORD, "");
    // The asterisk is the default, as the test never sets a password character.
    EXPECT_EQ(SendMessage(password, EM_GETPASSWORDCHAR, 0, 0), '*');
}

TEST_F(EditTest, NoAutoScrollRefusesTextWiderThanTheControl)
{
    const HWND edit = Make("Edit", 0, "", 100, 40, 24);
    SendChars(edit, std::string(40, 'W'));
    const std::string text = TextOf(edit);
    EXPECT_FALSE(text.empty());
    // The number of letters that fit depends on the font, so the test asks only for some, but not
    // all 40.
    EXPECT_LT(text.size(), 40u);
    const HWND scrolling = Make("Edit", ES_AUTOHSCROLL, "", 101, 40, 24);
    SendChars(scrolling, std::string(40, 'W'));
    EXPECT_EQ(TextOf(scrolling).size(), 40u);
}

TEST_F(EditTest, UndoRestoresTheTextBeforeTheLastChange)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "keep");
    // The text given at creation does not count as a change to undo.
    EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
    // With everything selected, typing one character both deletes "keep" and inserts "x"; a single
    // undo must reverse the two together.
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendChars(edit, "x");
    EXPECT_EQ(TextOf(edit), "x");
    EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
    SendMessage(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), "keep");
}

// Each key starts from where the one before left the caret, so the order matters: 2, then 6, 0 and
// 1.
TEST_F(EditTest, ArrowKeysMoveAndShiftFreeSelectionCollapses)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "abcdef");
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(2, 4));
    SendKey(edit, 0x25);  // Left collapses to the start of the selection
    EXPECT_EQ(Sel(edit), MAKELONG(2, 2));
    SendKey(edit, 0x23);  // End
    EXPECT_EQ(Sel(edit), MAKELONG(6, 6));
    SendKey(edit, 0x24);  // Home
    EXPECT_EQ(Sel(edit), MAKELONG(0, 0));
    SendKey(edit, 0x27);  // Right
    EXPECT_EQ(Sel(edit), MAKELONG(1, 1));
}

TEST_F(EditTest, WmGetTextHoldsToTheBuffer)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "abcdef");
    char buffer[4] = {'#', '#', '#', '#'};
    // The size of 4 includes the terminator, while the returned 3 does not.
    EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 4, PtrToLParam(buffer)), 3);
    EXPECT_STREQ(buffer, "abc");
    // Reports the full length, whatever part the buffer could take.
    EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 6);
    EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 0, PtrToLParam(buffer)), 0);
}

TEST_F(EditTest, ClipboardMessagesAndKeysMoveTextThroughCfText)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "copy me");
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 4));
    SendMessage(edit, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(parent_));
    const HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(data);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "copy");
    GlobalUnlock(data);
    CloseClipboard();
    // Ctrl+X cuts, Ctrl+V pastes at the caret.
    SendChars(edit, "\x18");
    EXPECT_EQ(TextOf(edit), " me");
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(3, 3));
    SendChars(edit, "\x16");
    EXPECT_EQ(TextOf(edit), " mecopy");
    // A password edit gives nothing away.
    const HWND password = Make("Edit", ES_PASSWORD | ES_AUTOHSCROLL, "secret", 101);
    SendMessage(password, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendMessage(password, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(parent_));
    const HANDLE after = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(after);
    // The word from the earlier cut is still there, so the refused copy neither replaced nor
    // emptied the clipboard.
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(after)), "copy");
    GlobalUnlock(after);
    CloseClipboard();
    // Pasting into a single line stops at the first line break.
    ASSERT_TRUE(OpenClipboard(parent_));
    EmptyClipboard();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16);
    // Eight characters and the terminator make 9 bytes, which CF_TEXT needs to mark the end.
    std::memcpy(GlobalLock(block), "one\r\ntwo", 9);
    GlobalUnlock(block);
    // From here the block belongs to the clipboard, so the test must not free it.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    SetWindowText(edit, "");
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), "one");
}

TEST_F(EditTest, FocusChangesNotifyAndTooMuchTextIsErrSpace)
{
    const HWND edit = Make("Edit", ES_AUTOHSCROLL, "", 5);
    const HWND other = Make("Edit", ES_AUTOHSCROLL, "", 6);
    SetFocus(edit);
    SetFocus(other);
    // CodesOf picks out one control, so the EN_SETFOCUS of the other window is not in this list.
    EXPECT_EQ(CodesOf(edit), (std::vector<WORD>{EN_SETFOCUS, EN_KILLFOCUS}));
    Notices().clear();
    // More than a 16-bit length can express, whose maximum is 65535.
    const std::string tooLong(70000, 'x');
    EXPECT_EQ(SendMessage(edit, WM_SETTEXT, 0, PtrToLParam(tooLong.c_str())), FALSE);
    EXPECT_EQ(CodesOf(edit), (std::vector<WORD>{EN_ERRSPACE}));
    EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 0);
}

}  // namespace

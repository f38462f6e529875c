// The page's text: runs and their pool, the face table, paragraph styles
// and bullets, style codes, word wrap (double-byte aware) around pictures,
// line alignment, and the statements DISPLAY and SELECT.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "installer/page_internal.h"
#include "kernel/codepage.h"

namespace nxins {

namespace {

// Lays text out as runs, each with one font, colour and position, whose characters sit in a shared
// pool. DisplayRun passes the parts of a statement to PageLayoutText, which feeds AddChar and
// AddBlank; these collect characters in pending until PageEndRun makes a run of them. At the right
// limit PageEndLine finishes the run, aligns the line and opens the next through NewLine, which
// steers around pictures. All of it works on the one PageState, so PageStart must set style and
// margins first, and a change of font, colour or style ends the current run before it takes
// effect.
constexpr PageFace FACES[PAGE_FACE_COUNT] = {
    {"Symbol", 0x52},      {"System", 0x22}, {"Tms Rmn", 0x12}, {"Times New Roman", 0x12},
    {"Helv", 0x22},        {"Arial", 0x22},  {"Courier", 0x31}, {"Courier New", 0x31},
};
constexpr BYTE SPARE_FACE_USED = 1;  // the two localised names use face 1

// Bullet numbers 1 to 5 index this string from 1, so 2 gives '.'; the range checks in
// StartParagraph and SelectStyle depend on its length.
constexpr char BULLETS[] = "*.+-#";
constexpr WORD POOL_GROW = 256, RUNS_GROW = 8;
constexpr int16_t CLEAR_TOP = 10;  // the first line after CLEAR TEXT

struct ColourCode {
    char letter;
    COLORREF colour;
};
constexpr ColourCode COLOURS[] = {
    {'R', RGB(255, 0, 0)},   {'G', RGB(0, 255, 0)},   {'B', RGB(0, 0, 255)}, {'C', RGB(0, 255, 255)},
    {'Y', RGB(255, 255, 0)}, {'M', RGB(255, 0, 255)}, {'K', RGB(0, 0, 0)},
};

PageState& Page() noexcept
{
    return Ins().page;
}

// Callers hand on ScriptError's result as their own, so a failing statement can simply return this
// call.
int16_t Fail(UINT id, LPCSTR argument) noexcept
{
    return ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, id, {argument});
}

// The one context all measuring goes through: a memory context with the
// font of the last attributes measured.
struct Measure {
    HDC dc{};
    HFONT font{};
    PageAttributes key{};
    // False until a first font is selected, so that the zeroed key is not taken for a match.
    bool ready = false;
};
thread_local Measure measure;

PageRun* RunAt(WORD i) noexcept
{
    return InsTableAt<PageRun>(Page().runs, i);
}

bool LineAtStart() noexcept
{
    const PageState& p = Page();
    return p.pendingLength == 0 && p.x == p.lineStart;
}

bool LineHoldsText() noexcept
{
    const PageState& p = Page();
    return p.pendingLength > 0 || p.runs.count > p.lineFirstRun;
}

// Trailing blanks of the line's last run go; its width is measured again.
void TrimLastRun() noexcept
{
    PageState& p = Page();
    if (p.runs.count <= p.lineFirstRun) return;
    PageRun* run = RunAt(WORD(p.runs.count - 1));
    char* text = static_cast<char*>(p.pool.pointer) + run->text;
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != ' ') return;
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
    // The shortened text is measured in the run's own font, as the page's current attributes may
    // have changed since. A run of blanks alone ends up with width 0.
    const PageAttributes a{run->height, run->face, run->style, run->colour};
    run->width = PageTextWidth(text, WORD(n), a);
}

// Shifts the line's runs by the space left over. With lineStart 20, rightLimit 400 and widths 100
// and 80, 200 pixels are free: centred runs move by 100, right-aligned ones by 200. It reads the
// current paragraph style, so it must run before that style is replaced.
void AlignLine() noexcept
{
    PageState& p = Page();
    if (p.runs.count <= p.lineFirstRun) return;
    TrimLastRun();
    int32_t sum = 0;
    for (WORD i = p.lineFirstRun; i < p.runs.count; ++i) sum += RunAt(i)->width;
    const PageAlign align = PageParagraphOf(p.paragraph).align;
    const int32_t free = int32_t(p.rightLimit) - sum - p.lineStart;
    const int32_t shift = align == PALIGN_RIGHT ? free : align == PALIGN_CENTRE ? free / 2 : 0;
    for (WORD i = p.lineFirstRun; i < p.runs.count; ++i) {
        PageRun* run = RunAt(i);
        // Runs of left-aligned paragraphs are created with this mark already set; for the others
        // it keeps a second call from shifting them again.
        if (run->aligned) continue;
        run->x = int16_t(run->x + shift);
        run->aligned = 1;
    }
}

// Never less than 1, because AvoidPictures steps down by this amount until it is clear of a
// picture and would not end with a step of 0.
int16_t LineHeight(WORD height) noexcept
{
    return int16_t(std::max(1, height * 5 / 4));
}

// Lines that meet a page picture start beside it, or pass below one that
// excludes text.
void AvoidPictures() noexcept
{
    InstallerState& s = Ins();
    PageState& p = s.page;
    if (!s.slots) return;
    const int16_t u = s.u;
    const int16_t lh = LineHeight(p.attributes.height);
    for (int i = 0; i < SLOT_PAGE_COUNT; ++i) {
        const PictureSlot& slot = s.slots[i];
        if (!slot.picture) continue;
        const int top = slot.y - s.pageRect.top, bottom = top + slot.height;
        const int low = top - u / 2;
        // Page coordinates, with half a unit of margin above the picture. With u 16, top 100 and
        // height 50, the range is 93 to 149, so a line at 80 with line height 17 meets the picture
        // through its lower edge at 97.
        const auto inside = [&](int v) { return v > low && v < bottom; };
        if (!inside(p.y) && !inside(p.y + lh)) continue;
        if (slot.flags & PICT_EXCLUDE_TEXT) {
            p.y = int16_t(p.y + lh);
            --i;  // the same picture again, from the new line
            continue;
        }
        // A picture on the left replaces the line's start, indents included; one on the right
        // pulls in the right limit.
        if (i == SLOT_LEFT_TOP || i == SLOT_LEFT_BOTTOM)
            p.lineStart = int16_t(2 * u + slot.width);
        else
            p.rightLimit =
                int16_t(PageWidth() - PageParagraphOf(p.paragraph).rightIndent - slot.width - u);
    }
}

void NewLine() noexcept
{
    InstallerState& s = Ins();
    PageState& p = s.page;
    // The finished line's last run sets the distance, so this has to be read before lineFirstRun
    // moves on.
    const WORD height = p.runs.count > p.lineFirstRun ? RunAt(WORD(p.runs.count - 1))->height : p.attributes.height;
    // During DISPLAY an empty line moves down too, so two line breaks in a row leave a gap;
    // elsewhere only a line with content does. Height 12 gives 15 pixels here and 14 in the other
    // case.
    if (s.layoutFlags & LAYOUT_DISPLAY)
        p.y = int16_t(p.y + height * 5 / 4);
    else if (LineHoldsText())
        p.y = int16_t(p.y + height * 7 / 6);
    const PageParagraph style = PageParagraphOf(p.paragraph);
    p.lineStart = int16_t(style.leftIndent + ((s.layoutFlags & LAYOUT_PARAGRAPH) ? style.firstIndent : 0));
    // Comes after y and lineStart are set, since it may change both, and before x is taken from
    // lineStart.
    AvoidPictures();
    p.x = p.lineStart;
    p.lineFirstRun = p.runs.count;
    p.keepLeadingBlank = false;
    p.pendingLength = 0;
    p.wordStart = 0;
    p.wordAtHyphen = false;
}

// A pending paragraph begins: its bullet stands before the text, ending
// where the text's left edge would be.
void StartParagraph() noexcept
{
    InstallerState& s = Ins();
    PageState& p = s.page;
    s.layoutFlags &= BYTE(~LAYOUT_PARAGRAPH);
    if (p.bullet >= 1 && p.bullet <= 5) {
        const char text[3] = {BULLETS[p.bullet - 1], ' ', 0};
        const PageAttributes a{p.attributes.height, 0, p.attributes.style, p.attributes.colour};
        const WORD width = PageTextWidth(text, 2, a);
        // lineStart includes the first-line indent here, so taking it off gives the left indent.
        // In style 2 with u 16, lineStart is 32 and the edge 16, and a bullet 10 pixels wide is
        // placed at 6.
        const int16_t edge = int16_t(p.lineStart - PageParagraphOf(p.paragraph).firstIndent);
        PageAddRun(text, 2, a, int16_t(edge - width), p.y, width);
    }
    p.x = p.lineStart;
}

void AddChar(const char* c, WORD n, bool doubleByte) noexcept;

// When the buffer is full the text so far becomes a run and x moves past it, so the line simply
// goes on. That also resets wordStart, which makes the spot a possible line break.
void AppendPending(const char* c, WORD n) noexcept
{
    PageState& p = Page();
    if (n > PAGE_PENDING_MAX - p.pendingLength) PageEndRun();
    std::memcpy(p.pending + p.pendingLength, c, n);
    p.pendingLength = WORD(p.pendingLength + n);
    p.pending[p.pendingLength] = 0;
}

// Measures the whole pending text, not single characters. Text that just touches the right limit
// already counts as too wide.
bool Overflows() noexcept
{
    const PageState& p = Page();
    return p.x + PageTextWidth(p.pending, p.pendingLength, p.attributes) >= p.rightLimit;
}

void AddBlank() noexcept
{
    PageState& p = Page();
    // Blanks at a line's start are swallowed, which removes those left over after a wrap. Only the
    // first line after PageClearText keeps them, as NewLine resets the flag.
    if (LineAtStart() && !p.keepLeadingBlank) return;
    AppendPending(" ", 1);
    p.lastDoubleByte = false;
    if (Overflows()) {
        // The blank that reached the edge is dropped and ends the line.
        --p.pendingLength;
        p.pending[p.pendingLength] = 0;
        PageEndLine();
        return;
    }
    // The next word begins after this blank, so a wrap leaves the blank behind on the old line,
    // where TrimLastRun removes it.
    p.wordStart = p.pendingLength;
    p.wordAtHyphen = false;
}

// Adds one character of n bytes and wraps the line if it no longer fits. After a wrap it calls
// itself for whatever moves down, so a line narrowed by a picture is checked afresh.
void AddChar(const char* c, WORD n, bool doubleByte) noexcept
{
    PageState& p = Page();
    // A change between single-byte and double-byte characters is a place where the line may break.
    if (p.pendingLength > 0 && doubleByte != p.lastDoubleByte) {
        p.wordStart = p.pendingLength;
        p.wordAtHyphen = false;
    }
    p.lastDoubleByte = doubleByte;
    AppendPending(c, n);
    if (!Overflows()) return;
    // Alone at the start of a line a character stays, however wide.
    if (p.pendingLength == n && p.x == p.lineStart) return;
    // A word that began at the line's start gains nothing by moving, so it is split: if "h" of
    // "abcdefgh" does not fit, "abcdefg" stays. After an earlier run on the line x is past
    // lineStart, and the word moves whole.
    const bool firstWord = p.wordStart == 0 && p.x == p.lineStart;
    if (doubleByte || firstWord) {
        // The line breaks before the character that does not fit.
        p.pendingLength = WORD(p.pendingLength - n);
        p.pending[p.pendingLength] = 0;
        PageEndLine();
        AddChar(c, n, doubleByte);
        return;
    }
    // The word moves to the next line, broken at an optional hyphen with "-".
    char moved[PAGE_PENDING_MAX + 1];
    // Copied out because PageEndLine empties pending. The part holds single-byte characters only,
    // since wordStart is advanced whenever the kind changes, so it can be fed back byte by byte.
    const WORD movedLength = WORD(p.pendingLength - p.wordStart);
    std::memcpy(moved, p.pending + p.wordStart, movedLength);
    // For "recon", an optional hyphen and "struct", the line ends in "recon-" and "struct" moves
    // down. Without text before the break in this run no hyphen is added.
    const bool hyphen = p.wordAtHyphen && p.wordStart > 0;
    p.pendingLength = p.wordStart;
    if (hyphen && p.pendingLength < PAGE_PENDING_MAX) p.pending[p.pendingLength++] = '-';
    p.pending[p.pendingLength] = 0;
    PageEndLine();
    for (WORD i = 0; i < movedLength; ++i) AddChar(moved + i, 1, false);
}

// A backquote code; 1, or 0 after 6021.
int16_t StyleCode(const char*& t, const char* end) noexcept
{
    PageState& p = Page();
    if (t >= end || !*t) return 1;  // a backquote at the very end stands for nothing
    const char code = *t++;
    BYTE bit = 0;
    switch (code) {
        case 'b':
        case 'B':
            bit = PSTYLE_BOLD;
            break;
        case 'i':
        case 'I':
            bit = PSTYLE_ITALIC;
            break;
        case 'u':
        case 'U':
            bit = PSTYLE_UNDERLINE;
            break;
        case 'c':
        case 'C': {
            // Setting bit 0x20 folds the letter to lower case, so 'R' and 'r' both select red.
            const char letter = t < end ? char(*t | 0x20) : 0;
            if (t < end) ++t;
            for (const ColourCode& c : COLOURS)
                if ((c.letter | 0x20) == letter) {
                    PageEndRun();
                    p.attributes.colour = c.colour;
                    return 1;
                }
            const char bad[2] = {letter ? t[-1] : code, 0};
            return Fail(SCRIPTERR_STYLE_CODE, bad);
        }
        case 'n':
        case 'N':
            PageEndLine();
            return 1;
        case '-':
            // Marks a break point without drawing anything; AddChar adds the "-" only if the line
            // really breaks here.
            p.wordStart = p.pendingLength;
            p.wordAtHyphen = true;
            return 1;
        // The backquote takes these as plain characters; without it a quote would end quoted text
        // and a backquote would start a code.
        case '"':
        case '`':
            AddChar(&code, 1, false);
            return 1;
        default: {
            const char bad[2] = {code, 0};
            return Fail(SCRIPTERR_STYLE_CODE, bad);
        }
    }
    // Lower case switches on, upper case off; the run so far keeps the old font.
    PageEndRun();
    if (code >= 'a')
        p.attributes.style |= bit;
    else
        p.attributes.style &= BYTE(~bit);
    return 1;
}

// The decimal text of a number or numeric variable token.
void NumberText(const ScriptToken& t, char (&out)[8]) noexcept
{
    int16_t value = t.number;
    if (t.kind == TOKEN_NUMVAR) {
        const ScriptNumberVar* v = ScriptNumberVarAt(ScriptFindNumberVar(t.word));
        value = v ? v->value : 0;
    }
    const WsArg a[] = {WsArg(value)};
    wvsprintfn(out, sizeof out, "%d", a);
}

// SELECT FONT value-face number-points.
int16_t SelectFont() noexcept
{
    InstallerState& s = Ins();
    ScriptToken face;
    int16_t points = 0;
    if (ScriptArgValue(face, true) != 1 || ScriptArgNumber(points, true) != 1) return 0;
    int16_t used = -1;
    for (BYTE i = 0; i < PAGE_FACE_COUNT; ++i)
        if (lstrcmpi(FACES[i].name, face.text) == 0) used = i;
    // The spare names are tried only when the table has no match, and they select face 1. Case
    // does not matter in either search.
    for (const char* spare : s.spareFaces)
        if (used < 0 && spare[0] && lstrcmpi(spare, face.text) == 0) used = SPARE_FACE_USED;
    if (used < 0) return Fail(SCRIPTERR_FONT_FACE, face.text);
    // Without the option sizes are cut to two thirds: 15 points become 10, which at 96 pixels per
    // inch gives a height of 96 * 10 / 72 = 13.
    if (!(s.optionFlags & OPT_NEWFONTSIZE)) points = int16_t(points * 2 / 3);
    const HDC dc = GetDC(HWND{});
    const int16_t logPixels = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(HWND{}, dc);
    // Ends the run before the attributes change, so text already collected keeps its old font.
    // Errors return earlier and leave the font as it was.
    PageEndRun();
    s.page.attributes.height = WORD(std::max(1, int(logPixels) * points / 72));
    s.page.attributes.face = BYTE(used);
    return 1;
}

// SELECT STYLE word [word word]: PARAn by its fifth character, BULLETn by
// the seventh of the third word.
int16_t SelectStyle() noexcept
{
    ScriptToken style, between, bullet;
    if (ScriptArgWord(style, true) != 1) return 0;
    // The length is checked before indexing; "PARA3" gives '3', whatever its first four characters
    // are.
    const char p = std::strlen(style.word) >= 5 ? style.word[4] : 0;
    if (p < '1' || p > '6') return Fail(SCRIPTERR_STYLE_RANGE, style.word);
    BYTE bulletNumber = 0;
    // The second word is read but not compared with anything; its presence makes the third one
    // required. Without it the bullet number stays 0, meaning none.
    const int16_t more = ScriptArgWord(between, false);
    if (more == 0) return 0;
    if (more == 1) {
        if (ScriptArgWord(bullet, true) != 1) return 0;
        const char b = std::strlen(bullet.word) >= 7 ? bullet.word[6] : 0;
        if (b < '1' || b > '5') return Fail(SCRIPTERR_STYLE_RANGE, bullet.word);
        bulletNumber = BYTE(b - '0');
    }
    PageSelectStyle(BYTE(p - '0'), bulletNumber);
    return 1;
}

}  // namespace

const PageFace& PageFaceAt(BYTE face) noexcept
{
    return FACES[face < PAGE_FACE_COUNT ? face : PAGE_FACE_DEFAULT];
}

// firstIndent is added to leftIndent on the first line only. Just style 2 has one: with u 16 its
// first line starts at 32 and later ones at 16. Unknown numbers are treated as style 3.
PageParagraph PageParagraphOf(BYTE paragraph) noexcept
{
    const int16_t u = Ins().u;
    switch (paragraph) {
        case 1:
            return {0, 0, 0, PALIGN_CENTRE};
        case 2:
            return {u, u, int16_t(u / 2), PALIGN_LEFT};
        case 4:
            return {0, int16_t(5 * u / 2), int16_t(u / 2), PALIGN_LEFT};
        case 5:
            return {0, 0, u, PALIGN_RIGHT};
        case 6:
            return {0, 0, int16_t(5 * u / 2), PALIGN_RIGHT};
        case 3:
        default:
            return {0, u, int16_t(u / 2), PALIGN_LEFT};
    }
}

HFONT PageCreateFont(WORD height, BYTE face, BYTE style) noexcept
{
    const PageFace& f = PageFaceAt(face);
    // A negative height asks for the character height without internal leading, matching what
    // PageLabelAttributes computes.
    return CreateFont(int16_t(-int(height)), 0, 0, 0, (style & PSTYLE_BOLD) ? FW_BOLD : FW_NORMAL,
                      (style & PSTYLE_ITALIC) ? 1 : 0, (style & PSTYLE_UNDERLINE) ? 1 : 0, 0,
                      face == 0 ? SYMBOL_CHARSET : ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      PROOF_QUALITY, f.pitchFamily, f.name);
}

WORD PageTextWidth(LPCSTR text, WORD n, const PageAttributes& a) noexcept
{
    if (!n) return 0;
    Measure& m = measure;
    if (!m.dc) m.dc = CreateCompatibleDC(HDC{});
    if (!m.dc) return 0;
    // Colour is left out of the comparison, as it does not affect the width.
    if (!m.ready || m.key.height != a.height || m.key.face != a.face || m.key.style != a.style) {
        const HFONT font = PageCreateFont(a.height, a.face, a.style);
        // The new font is selected before the old one is deleted, because a font must not be
        // deleted while a context holds it. If no font could be made, the system font is measured
        // instead.
        SelectObject(m.dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
        if (m.font) DeleteObject(m.font);
        m.font = font;
        m.key = a;
        m.ready = true;
    }
    return LOWORD(GetTextExtent(m.dc, text, int16_t(n)));
}

void PageFreeMeasure() noexcept
{
    Measure& m = measure;
    if (m.dc) {
        // Takes our font out of the context so that it can be deleted below; clearing the state
        // lets a later measurement start again from nothing.
        SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
        DeleteDC(m.dc);
    }
    if (m.font) DeleteObject(m.font);
    m = {};
}

int16_t PageWidth() noexcept
{
    const RECT& r = Ins().pageRect;
    return int16_t(r.right - r.left);
}

int16_t PageHeight() noexcept
{
    const RECT& r = Ins().pageRect;
    return int16_t(r.bottom - r.top);
}

PageAttributes PageLabelAttributes() noexcept
{
    // The label font's character height, which a run's font takes.
    const HDC dc = GetDC(HWND{});
    WORD height = 13;
    if (dc) {
        const HGDIOBJ old = SelectObject(dc, Ins().labelFont ? HGDIOBJ(Ins().labelFont) : GetStockObject(SYSTEM_FONT));
        TEXTMETRIC tm{};
        if (GetTextMetrics(dc, &tm) && tm.tmHeight > tm.tmInternalLeading)
            height = WORD(tm.tmHeight - tm.tmInternalLeading);
        SelectObject(dc, old);
        ReleaseDC(HWND{}, dc);
    }
    return PageAttributes{height, PAGE_FACE_DEFAULT, 0, RGB(0, 0, 0)};
}

// Stores the text with its own terminating zero, cut to PAGE_PENDING_MAX characters. The run keeps
// an offset into the pool, not a pointer, so it stays valid if the pool moves as it grows.
bool PageAddRun(LPCSTR text, WORD n, const PageAttributes& a, int16_t x, int16_t y, WORD width) noexcept
{
    PageState& p = Page();
    char copy[PAGE_PENDING_MAX + 1];
    n = std::min<WORD>(n, PAGE_PENDING_MAX);
    std::memcpy(copy, text, n);
    copy[n] = 0;
    const int32_t at = InsTableAppendBytes(p.pool, copy, WORD(n + 1), POOL_GROW);
    if (at < 0) return false;
    auto* run = static_cast<PageRun*>(InsTableAppend(p.runs, RUNS_GROW, sizeof(PageRun)));
    if (!run) return false;
    const bool left = PageParagraphOf(p.paragraph).align == PALIGN_LEFT;
    *run = PageRun{a.height, a.face, a.style, a.colour, width, x, y, WORD(at), WORD(left ? 1 : 0)};
    return true;
}

LPCSTR PageRunText(const PageRun& run) noexcept
{
    const PageState& p = Page();
    return p.pool.pointer && run.text < p.pool.count ? static_cast<const char*>(p.pool.pointer) + run.text : "";
}

// Turns the pending text into a run at x and moves x past it. With nothing pending it does
// nothing, so it can be called before every change of attributes.
void PageEndRun() noexcept
{
    PageState& p = Page();
    if (p.pendingLength == 0) return;
    const WORD width = PageTextWidth(p.pending, p.pendingLength, p.attributes);
    PageAddRun(p.pending, p.pendingLength, p.attributes, p.x, p.y, width);
    p.x = int16_t(p.x + width);
    p.pendingLength = 0;
    p.pending[0] = 0;
    p.wordStart = 0;
    p.wordAtHyphen = false;
}

void PageEndLine() noexcept
{
    // Alignment sees finished runs only, so the pending text must become one first; NewLine then
    // makes the next run the first of its line.
    PageEndRun();
    AlignLine();
    NewLine();
}

void PageBreakLine() noexcept
{
    PageEndLine();
}

// The old line is finished and aligned under the old style before the new one is stored. The
// paragraph flag and the right limit are set before NewLine, which adds the first-line indent and
// may narrow the limit beside a picture.
void PageSelectStyle(BYTE paragraph, BYTE bullet) noexcept
{
    InstallerState& s = Ins();
    PageEndRun();
    AlignLine();
    s.page.paragraph = paragraph;
    s.page.bullet = bullet;
    s.layoutFlags |= LAYOUT_PARAGRAPH;
    s.page.rightLimit = int16_t(PageWidth() - PageParagraphOf(paragraph).rightIndent);
    NewLine();
}

// Keeps the font, colour and paragraph style and drops only the text. The paragraph flag is set
// again, so the next text starts with its bullet and first-line indent.
void PageClearText() noexcept
{
    InstallerState& s = Ins();
    PageState& p = s.page;
    p.runs.count = 0;
    // No run refers to the pool any more, so it starts afresh.
    p.pool.count = 0;
    p.y = CLEAR_TOP;
    const PageParagraph style = PageParagraphOf(p.paragraph);
    p.lineStart = int16_t(style.leftIndent + style.firstIndent);
    p.x = p.lineStart;
    p.rightLimit = int16_t(PageWidth() - style.rightIndent);
    p.lineFirstRun = 0;
    p.pendingLength = 0;
    p.pending[0] = 0;
    p.wordStart = 0;
    p.wordAtHyphen = false;
    p.keepLeadingBlank = true;
    s.layoutFlags |= LAYOUT_PARAGRAPH;
}

void PageStart() noexcept
{
    InstallerState& s = Ins();
    s.page.attributes = PageAttributes{WORD(s.textHeight ? s.textHeight : 14), PAGE_FACE_DEFAULT, 0, RGB(0, 0, 0)};
    s.page.paragraph = 3;
    s.page.bullet = 0;
    PageClearText();
}

void PageDropRuns(WORD count) noexcept
{
    PageState& p = Page();
    if (count < p.runs.count) p.runs.count = count;
    // Keeps the line's first run within the table, so that comparing it with the count still tells
    // whether the line holds runs.
    p.lineFirstRun = std::min(p.lineFirstRun, p.runs.count);
}

int16_t PageLayoutText(LPCSTR text, size_t length, bool quoted) noexcept
{
    InstallerState& s = Ins();
    if (!text) return 1;
    // The bullet waits until text arrives, so selecting a style alone draws nothing.
    if (s.layoutFlags & LAYOUT_PARAGRAPH) StartParagraph();
    if (quoted) s.layoutFlags |= LAYOUT_QUOTED;
    const char* t = text;
    const char* end = text + length;
    int16_t result = 1;
    while (t < end && *t) {
        const BYTE c = BYTE(*t);
        if (quoted && c == '"') break;
        if (c == '`') {
            ++t;
            if (!StyleCode(t, end)) {
                result = 0;
                break;
            }
            continue;
        }
        // A lead byte whose second byte is missing is handled as a single character, so nothing is
        // read past the end.
        if (IsDBCSLeadByte(c) && t + 1 < end && t[1]) {
            AddChar(t, 2, true);
            t += 2;
            continue;
        }
        ++t;
        if (c < 0x20) continue;
        if (c == ' ') {
            AddBlank();
            continue;
        }
        // Quoted statement text is converted from the OEM character set; numbers and string values
        // are passed with quoted false and stay unchanged.
        const char ch = char(quoted && c >= 0x80 ? OemToAnsiChar(c) : c);
        AddChar(&ch, 1, false);
    }
    // Nothing stays pending between calls, even after a bad style code, so the next part may
    // change attributes or start on a new line.
    PageEndRun();
    s.layoutFlags &= BYTE(~LAYOUT_QUOTED);
    return result;
}

int16_t DisplayRun() noexcept
{
    InstallerState& s = Ins();
    s.layoutFlags |= LAYOUT_DISPLAY;
    int16_t result = 1;
    for (bool more = true; more && result;) {
        const WORD start = ScriptReadPos();
        ScriptToken t;
        switch (ScriptNextToken(t, true)) {
            case TOKEN_END:
                more = false;
                break;
            case TOKEN_ERROR:
                result = 0;
                break;
            case TOKEN_QUOTED: {
                // The text straight from the statement, with its style codes.
                const char* quote = std::strchr(s.readText + start, '"');
                const char* stop = s.readText + ScriptReadPos();
                if (quote && quote < stop) result = PageLayoutText(quote + 1, size_t(stop - quote - 1), true);
                break;
            }
            case TOKEN_DECIMAL:
            case TOKEN_HEX:
            case TOKEN_NUMVAR: {
                char number[8];
                NumberText(t, number);
                result = PageLayoutText(number, std::strlen(number), false);
                break;
            }
            case TOKEN_NAME:
                if (std::strcmp(t.word, "NOW") == 0) {
                    // NOW ends the statement: words after it are not read.
                    PageInvalidate(true);
                    more = false;
                    break;
                }
                // A name without a string value adds nothing and is no error.
                if (const LPCSTR value = ScriptGetString(t.word))
                    result = PageLayoutText(value, std::strlen(value), false);
                break;
            default:
                break;  // other words are passed over
        }
    }
    s.layoutFlags &= BYTE(~LAYOUT_DISPLAY);
    return result;
}

int16_t SelectRun() noexcept
{
    ScriptToken what;
    if (ScriptArgWord(what, true) != 1) return 0;
    if (std::strcmp(what.word, "FONT") == 0) return SelectFont();
    if (std::strcmp(what.word, "STYLE") == 0) return SelectStyle();
    return Fail(SCRIPTERR_NOT_ALLOWED, what.word);
}

}  // namespace nxins

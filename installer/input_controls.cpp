// The questions of a page: PAUSE and its buttons, INQUIRE with its entries,
// lists, check boxes and radio buttons, and SHOW with the drive list.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/controls/controls.h"
#include "installer/page_internal.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Turns the page commands INQUIRE, SHOW and PAUSE into child windows of the main window.
// InquireRun, ShowRun and PauseRun read their arguments from the script reader, place controls at
// the page's current line and move that line down. Each input control is appended to the shared
// inputs array, and its window id is INPUT_FIRST_ID plus its index there. INQUIRE SELECTION needs
// a page without controls, so that item number and record number agree. InputDestroyAll empties
// the records again. The three commands return 0 after an error; PauseRun also returns 0 once its
// buttons are shown.
HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

// The kind is tested as well as the spelling, so a token that is not a name never counts as a
// keyword. The comparison is case-sensitive.
bool Is(const ScriptToken& t, std::string_view word) noexcept
{
    return t.kind == TOKEN_NAME && word == t.word;
}

// A control of the page, or 0 after the fatal 5013 with its class.
HWND MakeControl(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int w, int h, int16_t id) noexcept
{
    InstallerState& s = Ins();
    // For a WS_CHILD window the menu parameter carries the control id.
    const HWND hwnd = CreateWindow(className, text, WS_CHILD | WS_VISIBLE | style, int16_t(x), int16_t(y),
                                   int16_t(w), int16_t(h), s.mainWindow, HMENU(WORD(id)), s.instance, nullptr);
    if (!hwnd) {
        ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_CREATE_CONTROL, {className});
        return HWND{};
    }
    // The same font is used by LabelWidth, so widths measured there fit the text drawn here.
    SendMessage(hwnd, WM_SETFONT, WPARAM(WORD(s.labelFont)), 0);
    return hwnd;
}

// Appends without a bounds check: the caller must already know that the inputs array exists and
// that count is below INPUT_MAX. For a list box made by INQUIRE, variable holds the item count or
// INPUT_LIST_GROUPS instead of a variable index.
InputControl* AddRecord(HWND hwnd, int16_t variable, WORD kind) noexcept
{
    InstallerState& s = Ins();
    InputControl* rec = &s.inputs[s.input.count++];
    *rec = InputControl{hwnd, variable, kind};
    return rec;
}

// Width in pixels of the text in the label font, or 0 without a device context. The old font goes
// back before the context is released.
WORD LabelWidth(LPCSTR text) noexcept
{
    const HDC dc = GetDC(HWND{});
    if (!dc) return 0;
    const HGDIOBJ old = SelectObject(dc, Ins().labelFont);
    const WORD width = LOWORD(GetTextExtent(dc, text, int16_t(std::strlen(text))));
    SelectObject(dc, old);
    ReleaseDC(HWND{}, dc);
    return width;
}

// INQUIRE NAME, COMPANY, STRING.
int16_t InquireEntry(const ScriptToken& type) noexcept
{
    InstallerState& s = Ins();
    if (s.input.count >= INPUT_MAX) return Fail(SCRIPTERR_TOO_MANY_CONTROLS);
    WORD kind;
    int16_t variable = -1;
    WORD limit;
    char text[VAR_VALUE_MAX + 1] = {};
    if (Is(type, "NAME") || Is(type, "COMPANY")) {
        const bool name = Is(type, "NAME");
        kind = name ? WORD(INPUT_NAME | INPUT_REQUIRED) : WORD(INPUT_COMPANY);
        const LPCSTR value = ScriptGetString(name ? "USERNAME" : "COMPNAME");
        lstrcpyn(text, value ? value : "", sizeof text);
        limit = 32;
    } else {
        ScriptToken into, as, directory, required;
        // The optional argument readers have three results: 0 is an error, 1 means the argument
        // was read, anything else means it is absent.
        if (ScriptArgWord(into, true) != 1 || ScriptArgStringVar(variable, true) != 1) return 0;
        kind = INPUT_TEXT;
        limit = VAR_VALUE_MAX;
        const int16_t more = ScriptArgWord(as, false);
        if (more == 0) return 0;
        // The words after the variable count by position, not by spelling. Two of them make a
        // directory entry limited to 64 characters, and a third also makes it required.
        if (more == 1) {
            if (ScriptArgWord(directory, true) != 1) return 0;
            kind |= INPUT_DIRECTORY;
            limit = 64;
            const int16_t third = ScriptArgWord(required, false);
            if (third == 0) return 0;
            if (third == 1) kind |= INPUT_REQUIRED;
        }
        // The entry opens with the variable's present value, so an earlier answer can be edited.
        lstrcpyn(text, ScriptStringVarAt(variable)->value, sizeof text);
    }
    PageBreakLine();
    if (InputCreateEntry(kind, variable, text, limit) < 0) return 0;
    PageState& p = s.page;
    // InputCreateEntry leaves page.y alone, so the step to the next line is made here. With a
    // height of 12 and a lineUnit of 18 it is 12 / 6 + 18 = 20.
    p.y = int16_t(p.y + p.attributes.height / 6 + s.lineUnit);
    s.layoutFlags |= LAYOUT_PARAGRAPH;
    return 1;
}

// The working state of one INQUIRE SELECTION, filled while the items are read and then used to
// place the list, restore the answer and draw the sizes.
struct Selection {
    WORD kind = 0;  // 0: a type that makes no control
    // Each item is followed by a number, its size.
    bool sized = false;
    // The lines come from ProgmanListGroups, so items does not tell how many the list has.
    bool groups = false;
    WORD items = 0;
    // Widest label so far in pixels; for a list it is the whole line, size included.
    WORD widest = 0;
    int16_t firstY = 0;  // page coordinates of the first check box or radio button
};

// An unknown type gives 0. Its items are still read and counted, but no control is made.
WORD KindOf(const ScriptToken& type) noexcept
{
    if (Is(type, "LISTBOX")) return INPUT_LIST;
    if (Is(type, "MULLISTBOX")) return INPUT_MULTILIST;
    if (Is(type, "CHECKBOX")) return INPUT_CHECKBOX;
    if (Is(type, "RADIOBUTTON")) return INPUT_RADIO;
    return 0;
}

// One item: a line of the list, or a check box or radio button of its own.
int16_t AddItem(Selection& sel, HWND list, LPCSTR text, int16_t size) noexcept
{
    InstallerState& s = Ins();
    char line[VAR_VALUE_MAX + 64];
    // Only a list shows this composed line. "Fonts" with size 120 and unit "K" becomes "Fonts (120
    // K)". Check boxes and radio buttons use the bare text, and AddSizeRuns draws their sizes.
    if (sel.sized) {
        const WsArg a[] = {WsArg(text), WsArg(size), WsArg(LPCSTR(s.input.unit))};
        wvsprintfn(line, sizeof line, "%s (%d %s)", a);
    } else {
        lstrcpyn(line, text, sizeof line);
    }
    // The size is stored under the item's index before items is raised, so slot i belongs to item
    // i.
    if (sel.sized) {
        if (sel.items >= INPUT_SIZES_MAX) return Fail(SCRIPTERR_TOO_MANY_ITEMS);
        static_cast<WORD*>(GlobalLock(s.itemSizes))[sel.items] = WORD(size);
        GlobalUnlock(s.itemSizes);
    }
    if (sel.kind == INPUT_LIST || sel.kind == INPUT_MULTILIST) {
        if (sel.items >= INPUT_ITEMS_MAX) return Fail(SCRIPTERR_TOO_MANY_ITEMS);
        SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(line));
        sel.widest = std::max(sel.widest, LabelWidth(line));
    } else if (sel.kind == INPUT_CHECKBOX || sel.kind == INPUT_RADIO) {
        if (s.input.count >= INPUT_MAX) return Fail(SCRIPTERR_TOO_MANY_CONTROLS);
        const bool check = sel.kind == INPUT_CHECKBOX;
        const WORD width = LabelWidth(text);
        sel.widest = std::max(sel.widest, width);
        DWORD style = check ? FBS_CHECKBOX : FBS_RADIO;
        // The first control opens the group in which the arrow keys move.
        if (s.input.count == 0) style |= WS_GROUP;
        // Each check box is a tab stop, but radio buttons have one for the whole set, on the
        // first.
        if (check || sel.items == 0) style |= WS_TABSTOP;
        // page.y stays put while items are added, so the row comes from the item number. With
        // firstY 40 and lineUnit 20, item 2 lies 80 below the page's top.
        const int y = s.pageRect.top + sel.firstY + sel.items * s.lineUnit;
        const HWND hwnd = MakeControl(check ? F_CHECKBOX : F_RADIOBUTTON, text, style, s.pageRect.left + 2 * s.u, y,
                                      width + s.u, s.itemHeight, int16_t(INPUT_FIRST_ID + s.input.count));
        if (!hwnd) return 0;
        // No variable of its own: the whole set shares the one in input.answerVar.
        AddRecord(hwnd, -1, sel.kind);
    }
    ++sel.items;
    return 1;
}

// The list is sized to its items and centred on the page at the current line.
void PlaceList(Selection& sel, HWND list) noexcept
{
    InstallerState& s = Ins();
    PageState& p = s.page;
    // Group names do not pass through AddItem, so the list itself is asked for their number, and
    // their widths are measured here.
    const WORD count = sel.groups ? WORD(SendMessage(list, LB_GETCOUNT, 0, 0)) : sel.items;
    if (sel.groups)
        for (WORD i = 0; i < count; ++i) {
            char text[VAR_VALUE_MAX + 1] = {};
            // LB_GETTEXTLEN leaves out the terminator, hence the strict comparison. A longer line
            // is not fetched and does not widen the list.
            if (SendMessage(list, LB_GETTEXTLEN, i, 0) < LRESULT(sizeof text))
                SendMessage(list, LB_GETTEXT, i, PtrToLParam(text));
            sel.widest = std::max(sel.widest, LabelWidth(text));
        }
    const int line = s.lineUnit;
    int room = PageHeight() - p.y - line / 2;
    // Keeps space free below the list for the line with the total.
    if (sel.sized) room -= line * 5 / 4;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With itemHeight 16, 10 items, lineUnit 20 and room 120, the wanted 160 is cut to
    // 120 and the list scrolls; a nearly full page still gives 45.
    const int height = std::clamp(int(s.itemHeight) * int(count), line * 9 / 4, std::max(line * 9 / 4, room));
    // Between 7 and 10 line units, scroll bar included. With lineUnit 20 that is 140 to 200
    // pixels.
    const int width = std::clamp(int(sel.widest) + GetSystemMetrics(SM_CXVSCROLL) + 5, 7 * line, 10 * line);
    // True only when the width was cut to its upper bound; the extent then lets the user scroll
    // sideways to the end of the lines.
    if (sel.widest + GetSystemMetrics(SM_CXVSCROLL) + 5 > width)
        SendMessage(list, LB_SETHORIZONTALEXTENT, sel.widest, 0);
    MoveWindow(list, int16_t(s.pageRect.left + (PageWidth() - width) / 2), int16_t(s.pageRect.top + p.y),
               int16_t(width), int16_t(height), TRUE);
    p.y = int16_t(p.y + height + line / 2);
    // LB_SETCURSEL works only on single-selection lists, so a multiple-selection list needs
    // LB_SETSEL.
    if (sel.kind == INPUT_MULTILIST)
        SendMessage(list, LB_SETSEL, TRUE, 0);
    else
        SendMessage(list, LB_SETCURSEL, 0, 0);
}

// An existing answer chooses the items again: every "1" (radio buttons: the first).
void Preselect(const Selection& sel, HWND list, LPCSTR value) noexcept
{
    InstallerState& s = Ins();
    // The answer holds one character per item, by position: "010" chooses item 1. Characters
    // beyond the last item are ignored.
    const size_t n = std::strlen(value);
    if (sel.groups) return;  // a list of groups keeps its first item
    if (sel.kind == INPUT_LIST) {
        // Each LB_SETCURSEL replaces the one before, so with several "1" characters the last one
        // wins.
        for (size_t i = 0; i < n && i < sel.items; ++i)
            if (value[i] == '1') SendMessage(list, LB_SETCURSEL, WPARAM(i), 0);
    } else if (sel.kind == INPUT_MULTILIST) {
        // An index of -1 addresses all items. This removes the default selection made by
        // PlaceList.
        SendMessage(list, LB_SETSEL, FALSE, -1);
        for (size_t i = 0; i < n && i < sel.items; ++i)
            if (value[i] == '1') SendMessage(list, LB_SETSEL, TRUE, LPARAM(i));
    } else if (sel.kind == INPUT_CHECKBOX || sel.kind == INPUT_RADIO) {
        bool first = true;
        for (size_t i = 0; i < n && i < s.input.count; ++i) {
            if (value[i] != '1') continue;
            if (sel.kind == INPUT_RADIO) {
                if (!first) continue;
                // Takes away the default mark on the first button. It happens only once a "1" is
                // found, so an answer without one keeps the default.
                for (WORD k = 0; k < s.input.count; ++k) SendMessage(s.inputs[k].window, BM_SETCHECK, 0, 0);
            }
            first = false;
            SendMessage(s.inputs[i].window, BM_SETCHECK, 1, 0);
        }
    }
}

// The sizes of the check boxes or radio buttons, right-aligned in a column
// beside them: ending at the widest item's width plus five times the page's
// left edge, or further right where that would lie under the controls.
void AddSizeRuns(const Selection& sel) noexcept
{
    InstallerState& s = Ins();
    const PageAttributes label = PageLabelAttributes();
    const WORD* sizes = static_cast<const WORD*>(GlobalLock(s.itemSizes));
    if (!sizes) return;
    char texts[INPUT_MAX][24];
    WORD widths[INPUT_MAX] = {}, widest = 0;
    const WORD n = std::min<WORD>(sel.items, INPUT_MAX);
    for (WORD i = 0; i < n; ++i) {
        const WsArg a[] = {WsArg(int16_t(sizes[i])), WsArg(LPCSTR(s.input.unit))};
        wvsprintfn(texts[i], sizeof texts[i], " %d%s", a);
        widths[i] = PageTextWidth(texts[i], WORD(std::strlen(texts[i])), label);
        widest = std::max(widest, widths[i]);
    }
    GlobalUnlock(s.itemSizes);
    // The controls start at 2 * u and are widest + u wide, in page coordinates.
    const int controlsEnd = 2 * s.u + sel.widest + s.u;
    // With u 10, widest 100 and a widest size text of 40, controlsEnd is 130 and the second
    // candidate 175. A left edge of 20 gives 200 and wins; a left edge of 10 gives 150, so 175 is
    // used.
    const int end = std::max(sel.widest + 5 * s.pageRect.left, controlsEnd + widest + s.u / 2);
    for (WORD i = 0; i < n; ++i)
        PageAddRun(texts[i], WORD(std::strlen(texts[i])), label, int16_t(end - widths[i]),
                   int16_t(sel.firstY + i * s.lineUnit), widths[i]);
}

// INQUIRE SELECTION type word item ... INTO answer, and the sized form.
int16_t InquireSelection(const ScriptToken& first) noexcept
{
    InstallerState& s = Ins();
    // Answers are matched to controls by index from 0, so no other control may come first.
    if (s.input.count > 0) return Fail(SCRIPTERR_CONTROLS_ON_PAGE);
    Selection sel;
    // Any first word other than SELECTION that InquireRun passes on takes the sized form.
    sel.sized = !Is(first, "SELECTION");
    ScriptToken type, word;
    if (ScriptArgWord(type, true) != 1 || ScriptArgWord(word, true) != 1) return 0;
    s.input.unit[0] = 0;
    // The unit comes before the items because AddItem already writes it into list lines.
    if (sel.sized) {
        ScriptToken unit;
        if (ScriptArgValue(unit, true) != 1 || ScriptArgWord(word, true) != 1) return 0;
        lstrcpyn(s.input.unit, unit.text, sizeof s.input.unit);
    }
    sel.kind = KindOf(type);
    PageBreakLine();
    PageState& p = s.page;
    p.y = int16_t(p.y + s.lineUnit / 4);
    sel.firstY = p.y;
    HWND list{};
    if (sel.kind == INPUT_LIST || sel.kind == INPUT_MULTILIST) {
        DWORD style = WS_TABSTOP | WS_GROUP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY;
        if (sel.kind == INPUT_MULTILIST) style |= LBS_MULTIPLESEL | LBS_EXTENDEDSEL;
        // Created without a size, since the width and height depend on the items; PlaceList sets
        // both after the loop.
        list = MakeControl("ListBox", "", style, 0, 0, 0, 0, INPUT_FIRST_ID);
        if (!list) return 0;
    }
    // The items, up to the bare word INTO.
    for (;;) {
        ScriptToken item;
        // The token is read ahead only to look for INTO and GROUPS. If it is neither, the reader
        // goes back to this mark and ScriptArgValue reads it again as an item.
        const WORD mark = ScriptReadPos();
        const TokenKind kind = ScriptNextToken(item, true);
        if (kind == TOKEN_END) {
            // The list gets its record only after the loop, so InputDestroyAll would not find it
            // yet.
            if (list) DestroyWindow(list);
            return Fail(SCRIPTERR_MISSING_ARGUMENT);
        }
        if (kind == TOKEN_ERROR) return 0;
        if (Is(item, "INTO")) break;
        if (Is(item, "GROUPS")) {
            // Group names have no sizes, and only a single-selection list can show them.
            if (sel.sized || sel.kind != INPUT_LIST) return Fail(SCRIPTERR_GROUPS_LIST);
            sel.groups = true;
            // An item given before GROUPS is the default name, listed first and once.
            char defaultName[VAR_VALUE_MAX + 1] = {};
            if (SendMessage(list, LB_GETCOUNT, 0, 0) > 0 &&
                SendMessage(list, LB_GETTEXTLEN, 0, 0) < LRESULT(sizeof defaultName))
                SendMessage(list, LB_GETTEXT, 0, PtrToLParam(defaultName));
            ProgmanListGroups(list, defaultName);
            continue;
        }
        ScriptReadSeek(mark);
        ScriptToken value;
        if (ScriptArgValue(value, true) != 1) return 0;
        int16_t size = 0;
        if (sel.sized && ScriptArgNumber(size, true) != 1) return 0;
        if (!AddItem(sel, list, value.text, size)) return 0;
    }
    if (list) {
        // In the variable field goes the number of items, or the marker that the list holds
        // groups.
        AddRecord(list, sel.groups ? int16_t(INPUT_LIST_GROUPS) : int16_t(sel.items), sel.kind);
        PlaceList(sel, list);
    } else if (sel.kind == INPUT_CHECKBOX || sel.kind == INPUT_RADIO) {
        // The controls were placed from firstY, so the current line moves past all of them at
        // once.
        p.y = int16_t(p.y + sel.items * s.lineUnit);
        // A radio set starts with its first button marked; Preselect may move the mark below.
        if (sel.kind == INPUT_RADIO && s.input.count > 0) SendMessage(s.inputs[0].window, BM_SETCHECK, 1, 0);
        if (sel.sized) AddSizeRuns(sel);
    }
    sel.items = std::min<WORD>(sel.items, INPUT_SIZES_MAX);
    s.input.sizeCount = sel.sized ? sel.items : 0;

    // The answer: an existing value chooses the items again.
    ScriptToken answer;
    if (ScriptArgWord(answer, true) != 1) return 0;
    if (answer.kind != TOKEN_NAME) return Fail(SCRIPTERR_VARIABLE_REQUIRED, answer.word[0] ? answer.word : answer.text);
    // Looked up before it is made, because only a variable that already existed has an answer to
    // restore.
    const int16_t existing = ScriptFindStringVar(answer.word);
    const int16_t index = existing >= 0 ? existing : ScriptMakeStringVar(answer.word);
    if (index < 0) return 0;
    s.input.answerVar = index;
    if (existing >= 0) Preselect(sel, list, ScriptStringVarAt(index)->value);
    if (sel.sized) {
        if (ScriptArgNumberVar(s.input.totalVar, true) != 1) return 0;
        // Remembers where the total belongs and reserves one line for it.
        s.input.totalAt = POINT{p.lineStart, p.y};
        s.waitFlags |= WAIT_TOTAL_SPACE;
        p.y = int16_t(p.y + s.lineUnit);
    }
    return 1;
}

// The drive list: every drive, less the removable ones at its head.
void FillDrives(HWND list) noexcept
{
    for (char d = 'a'; d <= 'z'; ++d) {
        const UINT type = GetDriveType(int16_t(d - 'a'));
        // GetDriveType gives 0 or 1 where there is no usable drive.
        if (type == 0 || type == 1) continue;
        const char name[6] = {'[', '-', d, '-', ']', 0};
        SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(name));
    }
    // The list is sorted, so its head has the lowest letters. Removal stops at the first drive
    // that is not removable: with a and b removable, c fixed and d removable, c and d remain.
    for (;;) {
        char first[8] = {};
        if (SendMessage(list, LB_GETCOUNT, 0, 0) <= 0 || SendMessage(list, LB_GETTEXTLEN, 0, 0) >= 8) break;
        SendMessage(list, LB_GETTEXT, 0, PtrToLParam(first));
        // The letter is the third character of "[-a-]"; setting bit 0x20 makes it lower case
        // before it is turned into a drive number.
        if (first[0] != '[' || GetDriveType(int16_t((first[2] | 0x20) - 'a')) != DRIVE_REMOVABLE) break;
        SendMessage(list, LB_DELETESTRING, 0, 0);
    }
    SendMessage(list, LB_SETCURSEL, 0, 0);
}

}  // namespace

// Makes an edit control at the current line and returns its record index, or -1 after an error has
// been reported. The caller moves page.y on.
int16_t InputCreateEntry(WORD kind, int16_t variable, LPCSTR text, WORD limit) noexcept
{
    InstallerState& s = Ins();
    if (!s.inputs || s.input.count >= INPUT_MAX) {
        Fail(SCRIPTERR_TOO_MANY_CONTROLS);
        return -1;
    }
    const int16_t index = int16_t(s.input.count);
    // ES_OEMCONVERT keeps the typed characters to those that survive conversion to the OEM set,
    // which matters for file names.
    DWORD style = WS_TABSTOP | ES_AUTOHSCROLL | ES_OEMCONVERT;
    if (index == 0) style |= WS_GROUP;
    const int x = s.pageRect.left + s.u;
    // A third of the top margin lower than the line itself: with top 30 and page.y 60 the result
    // is 40 + 60 = 100, not 90.
    const int y = s.pageRect.top * 4 / 3 + s.page.y;
    const HWND edit = MakeControl("Edit", text, style, x, y, PageWidth() - 6 * s.u, s.lineUnit * 3 / 4,
                                  int16_t(INPUT_FIRST_ID + index));
    if (!edit) return -1;
    SendMessage(edit, EM_LIMITTEXT, limit, 0);
    AddRecord(edit, variable, kind);
    return index;
}

// Gives the live record, or null past the last one. InputDestroyAll empties the record behind the
// pointer.
InputControl* InputAt(WORD index) noexcept
{
    InstallerState& s = Ins();
    return s.inputs && index < s.input.count ? &s.inputs[index] : nullptr;
}

void InputDestroyAll() noexcept
{
    InstallerState& s = Ins();
    for (WORD i = 0; s.inputs && i < s.input.count; ++i) {
        // A window may already be gone, for instance together with its parent, so the handle is
        // tested first.
        if (s.inputs[i].window && IsWindow(s.inputs[i].window)) DestroyWindow(s.inputs[i].window);
        s.inputs[i] = InputControl{};
    }
    // The variable named by PAUSE outlives the controls, so it is carried across the reset.
    const int16_t pauseVar = s.input.pauseVar;
    s.input = InputState{};
    s.input.pauseVar = pauseVar;
    s.waitFlags &= BYTE(~WAIT_TOTAL_SPACE);
}

int16_t InquireRun() noexcept
{
    ScriptToken type;
    if (ScriptArgWord(type, true) != 1) return 0;
    if (!Ins().inputs) return 0;
    if (Is(type, "NAME") || Is(type, "COMPANY") || Is(type, "STRING")) return InquireEntry(type);
    return InquireSelection(type);
}

int16_t ShowRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken first, second;
    if (ScriptArgWord(first, true) != 1) return 0;
    if (!s.inputs || s.input.count >= INPUT_MAX) return Fail(SCRIPTERR_TOO_MANY_CONTROLS);
    int16_t variable = -1;
    if (ScriptArgWord(second, true) != 1 || ScriptArgStringVar(variable, true) != 1) return 0;
    int16_t needed = 0;
    const int16_t hasNeeded = ScriptArgNumber(needed, false);
    if (hasNeeded == 0) return 0;
    // Cleared first, so that a SHOW without a size or warning does not keep those of an earlier
    // one.
    s.input.driveNeededK = 0;
    s.input.driveWarnPos = 0;
    if (hasNeeded == 1) {
        // The cast to WORD first keeps large sizes positive: 40000 arrives as -25536 and becomes
        // 40000 again instead of being sign-extended.
        s.input.driveNeededK = DWORD(WORD(needed));
        // The warning is read again whenever it is drawn.
        const char* pool = static_cast<const char*>(s.pool.pointer);
        const bool inPool = pool && s.readText >= pool && s.readText < pool + s.pool.count;
        // Taken before the warning is read, as the offset of its start in the pool: readText at
        // 200 with readPos 35 gives 235. Text outside the pool gives 0, the same as no warning.
        const WORD pos = inPool ? WORD(size_t(s.readText - pool) + s.readPos) : WORD(0);
        ScriptToken warning;
        const int16_t got = ScriptArgValue(warning, false);
        if (got == 0) return 0;
        if (got == 1) s.input.driveWarnPos = pos;
    }
    PageBreakLine();
    PageState& p = s.page;
    // FillDrives relies on LBS_SORT to find the lowest drive letters first.
    DWORD style = WS_TABSTOP | LBS_NOTIFY | LBS_SORT | WS_VSCROLL;
    if (s.input.count == 0) style |= WS_GROUP;
    const int top = p.y + s.lineUnit / 3;
    const HWND list = MakeControl("ListBox", "", style, s.pageRect.left + 2 * s.u, s.pageRect.top + top, 3 * s.u,
                                  2 * s.lineUnit, int16_t(INPUT_FIRST_ID + s.input.count));
    if (!list) return 0;
    FillDrives(list);
    AddRecord(list, variable, INPUT_DRIVES);
    // The list covers 2 * u to 5 * u, so the text starts one and a half units to its right.
    s.input.driveTextAt = POINT{int16_t(13 * s.u / 2), int16_t(top)};
    // Clears the list: with lineUnit 24 it starts 8 down, is 48 high and ends at 56, and the line
    // moves by 60.
    p.y = int16_t(p.y + 5 * s.lineUnit / 2);
    return 1;
}

int16_t PauseRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken kind;
    if (ScriptArgWord(kind, true) != 1) return 0;
    bool yesNo = false, defaultNo = false;
    if (Is(kind, "OK")) {
        // The label is set again because ONEBUTTON writes its own text on the same button.
        SetWindowText(s.buttonOk, s.okText);
    } else if (Is(kind, "ONEBUTTON")) {
        ScriptToken text;
        if (ScriptArgValue(text, true) != 1) return 0;
        SetWindowText(s.buttonOk, text.text);
    } else if (Is(kind, "YESNO") || Is(kind, "TWOBUTTON")) {
        yesNo = true;
        if (Is(kind, "TWOBUTTON")) {
            ScriptToken yes, no;
            if (ScriptArgValue(yes, true) != 1 || ScriptArgValue(no, true) != 1) return 0;
            SetWindowText(s.buttonYes, yes.text);
            SetWindowText(s.buttonNo, no.text);
        }
        // DEFBUTTON2 [word variable], INTO variable, or another word [word variable].
        ScriptToken option, between;
        const int16_t got = ScriptArgWord(option, false);
        if (got == 0) return 0;
        if (got == 1) {
            // After INTO the variable follows at once. After another word it needs a word in
            // between: "DEFBUTTON2 INTO X" reads X, while "DEFBUTTON2" alone sets the default
            // button and leaves pauseVar as it was.
            bool wantVariable = Is(option, "INTO");
            if (!wantVariable) {
                defaultNo = Is(option, "DEFBUTTON2");
                const int16_t more = ScriptArgWord(between, false);
                if (more == 0) return 0;
                wantVariable = more == 1;
            }
            if (wantVariable && ScriptArgStringVar(s.input.pauseVar, true) != 1) return 0;
        }
    } else if (Is(kind, "EXIT")) {
        ScriptToken text;
        if (ScriptArgValue(text, true) != 1) return 0;
        SetWindowText(s.buttonExit, text.text);
        // EXIT only relabels its button: no line break, no buttons shown, and 1 instead of the 0
        // below.
        return 1;
    } else {
        return Fail(SCRIPTERR_NOT_ALLOWED, kind.word);
    }
    PageBreakLine();
    InputShowButtons(yesNo, defaultNo);
    return 0;
}

}  // namespace nxins

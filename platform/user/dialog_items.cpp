// Dialog items: lookup by id, texts and numbers, check marks, and directory listings in list and combo boxes.
#include <cstring>

#include "dos/dos.h"
#include "user/controls_internal.h"

// Finds the controls of a dialog by id and reads or sets their state through window messages. The
// lookup walks the direct children in sibling order, so the first of two equal ids wins and a
// nested control is not found. The text, number and check helpers build on that lookup, and for a
// missing id the setters do nothing while the getters give zero or empty text. Directory listings
// first change the task's current drive and directory, then have the box fill itself from the
// remaining pattern. Reading a selection back turns the box's bracketed entries into path pieces
// that can start the next listing.
HWND GetDlgItem(HWND dialog, int16_t id) noexcept
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (CtlId(c) == id) return c;
    return HWND{};
}

int16_t GetDlgCtrlID(HWND control) noexcept
{
    return IsWindow(control) ? CtlId(control) : int16_t(0);
}

LRESULT SendDlgItemMessage(HWND dialog, int16_t id, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const HWND item = GetDlgItem(dialog, id);
    // A missing control also gives 0, so the caller can't tell it from a control that answered 0.
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text) noexcept
{
    if (const HWND item = GetDlgItem(dialog, id)) SetWindowText(item, text);
}

int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    // Emptied before the lookup, so a missing control still leaves a terminated string.
    buffer[0] = '\0';
    const HWND item = GetDlgItem(dialog, id);
    return item ? GetWindowText(item, buffer, size) : int16_t(0);
}

void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL isSigned) noexcept
{
    char text[8];
    // The signed form takes the low 16 bits: 65535 prints as "-1".
    if (isSigned)
        wsprintf(text, "%d", int(int16_t(value)));
    else
        wsprintf(text, "%u", unsigned(value));
    SetDlgItemText(dialog, id, text);
}

namespace {

// Blanks, an optional '-' when signed, digits, blanks; false for anything
// else or a value out of the 16-bit range.
bool ParseInt(const char* s, bool isSigned, UINT& value) noexcept
{
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (isSigned && *s == '-') {
        negative = true;
        ++s;
    }
    if (*s < '0' || *s > '9') return false;
    int64_t n = 0;
    while (*s >= '0' && *s <= '9') {
        n = n * 10 + (*s++ - '0');
        // Stops long digit runs before n can overflow; the exact range is tested once the sign is
        // known, since -32768 is valid but 32768 is not.
        if (n > 65536) return false;
    }
    while (*s == ' ' || *s == '\t') ++s;
    if (*s) return false;
    if (negative) n = -n;
    if (isSigned ? (n < -32768 || n > 32767) : n > 65535) return false;
    // A negative number is returned as its 16-bit pattern: "-5" gives 65531, which the caller
    // casts back to int16_t.
    value = UINT(uint16_t(int16_t(n)));
    if (!isSigned) value = UINT(n);
    return true;
}

}  // namespace

UINT GetDlgItemInt(HWND dialog, int16_t id, BOOL* translated, BOOL isSigned) noexcept
{
    // Cleared first, so every early return reports failure; the flag alone tells a real 0 from an
    // error.
    if (translated) *translated = FALSE;
    const HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    char text[64];
    const int16_t n = GetWindowText(item, text, sizeof text);
    // A text too long for any 16-bit number is not one.
    if (n >= int16_t(sizeof text - 1)) return 0;
    UINT value = 0;
    if (!ParseInt(text, isSigned, value)) return 0;
    if (translated) *translated = TRUE;
    return value;
}

void CheckDlgButton(HWND dialog, int16_t id, UINT check) noexcept
{
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, int16_t id) noexcept
{
    return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

void CheckRadioButton(HWND dialog, int16_t firstId, int16_t lastId, int16_t checkId) noexcept
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int16_t id = CtlId(c);
        // Membership goes by id range, not by WS_GROUP. A checkId outside the range clears all
        // buttons in it.
        if (id >= firstId && id <= lastId) SendMessage(c, BM_SETCHECK, id == checkId ? 1 : 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Directory listings

namespace {

// Makes path the task's current drive and directory; on failure both stay.
bool ChangeTo(const std::string& path) noexcept
{
    // Kept because the drive changes before the directory does, and a failed _chdir must undo
    // that.
    const int16_t oldDrive = _getdrive();
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = AnsiUpperChar(rest[0]);
        if (letter < 'A' || letter > 'Z' || _chdrive(int16_t(letter - 'A' + 1)) != 0) return false;
        rest = rest.substr(2);
    }
    // "\DOS\" becomes "\DOS", but a lone "\" stays, as it names the root.
    if (rest.size() > 1 && rest.back() == '\\') rest.pop_back();
    // For "C:" nothing is left here, so only the drive changes.
    if (!rest.empty() && _chdir(rest.c_str()) != 0) {
        _chdrive(oldDrive);
        return false;
    }
    return true;
}

// Splits the path and pattern into a directory to change to and the pattern it keeps.
bool ApplyPathSpec(LPSTR pathPattern, std::string& pattern) noexcept
{
    const std::string s = pathPattern ? pathPattern : "";
    pattern = "*.*";
    const bool wild = s.find_first_of("*?") != std::string::npos;
    if (s.empty()) return true;
    // ChangeTo is both the test and the action. If "C:\DOS\A.TXT" is no directory, the split below
    // changes to "C:\DOS" and keeps "A.TXT" as the pattern.
    if (!wild && ChangeTo(s)) {
        // A path that names a directory lists all of it.
    } else {
        const size_t cut = s.find_last_of("\\:");
        if (cut == std::string::npos) {
            pattern = s;
        } else {
            std::string dir = s.substr(0, cut + 1);
            // "C:\DOS\" loses its last backslash, while "C:\" keeps it: "C:" alone would mean the
            // current directory of that drive.
            if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
            if (!ChangeTo(dir)) return false;
            pattern = s.substr(cut + 1);
            if (pattern.empty()) pattern = "*.*";
        }
    }
    // The path argument keeps the pattern alone; it never grows, so it fits where it was.
    if (pathPattern && pattern.size() <= s.size()) std::memcpy(pathPattern, pattern.c_str(), pattern.size() + 1);
    return true;
}

int16_t DirList(HWND dialog, LPSTR pathPattern, int16_t boxId, int16_t staticId, UINT attributes, UINT reset,
                UINT dir) noexcept
{
    std::string pattern;
    if (!ApplyPathSpec(pathPattern, pattern)) return 0;
    // A zero id skips the box, yet the directory has changed and the static text is still updated.
    if (boxId) {
        const HWND box = GetDlgItem(dialog, boxId);
        if (!box) return 0;
        SendMessage(box, reset, 0, 0);
        // The pattern is a local string, so the box must use it before this call returns;
        // DDL_POSTMSGS is masked out and the message is sent.
        SendMessage(box, dir, WPARAM(attributes & ~DDL_POSTMSGS), PtrToLParam(pattern.c_str()));
    }
    if (staticId) {
        char cwd[80];
        // Read after the change, so the text shows the new directory. If this fails, the old text
        // stays and the result is still TRUE.
        if (_getcwd(cwd, sizeof cwd)) {
            AnsiLower(cwd);
            SetDlgItemText(dialog, staticId, cwd);
        }
    }
    return TRUE;
}

// "[dir]" gives "dir\", "[-c-]" gives "c:" (both TRUE); a file name is as it is.
BOOL DirSelect(HWND dialog, LPSTR buffer, int16_t boxId, UINT getCur, UINT getText, UINT getLen) noexcept
{
    if (!buffer) return FALSE;
    buffer[0] = '\0';
    const HWND box = GetDlgItem(dialog, boxId);
    if (!box) return FALSE;
    const LRESULT cur = SendMessage(box, getCur, 0, 0);
    if (cur < 0) return FALSE;
    const LRESULT len = SendMessage(box, getLen, WPARAM(cur), 0);
    // The buffer comes without a size; this limit keeps the result within 127 bytes, terminator
    // included.
    if (len < 0 || len > 126) return FALSE;
    std::string text(size_t(len) + 1, '\0');
    SendMessage(box, getText, WPARAM(cur), PtrToLParam(text.data()));
    text.resize(strnlen(text.c_str(), size_t(len)));
    BOOL isDir = FALSE;
    // Drives must be tested before directories, because "[-c-]" is bracketed too and would
    // otherwise become "-c-\".
    if (text.size() == 5 && text.compare(0, 2, "[-") == 0 && text.compare(3, 2, "-]") == 0) {
        text = std::string(1, text[2]) + ":";
        isDir = TRUE;
    } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2) + "\\";
        isDir = TRUE;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return isDir;
}

}  // namespace

int16_t DlgDirList(HWND dialog, LPSTR pathPattern, int16_t listId, int16_t staticId, UINT attributes) noexcept
{
    return DirList(dialog, pathPattern, listId, staticId, attributes, LB_RESETCONTENT, LB_DIR);
}

BOOL DlgDirSelect(HWND dialog, LPSTR buffer, int16_t listId) noexcept
{
    return DirSelect(dialog, buffer, listId, LB_GETCURSEL, LB_GETTEXT, LB_GETTEXTLEN);
}

// On success pathPattern is an output too, so it must be writable and not a string literal.
int16_t DlgDirListComboBox(HWND dialog, LPSTR pathPattern, int16_t comboId, int16_t staticId,
                           UINT attributes) noexcept
{
    return DirList(dialog, pathPattern, comboId, staticId, attributes, CB_RESETCONTENT, CB_DIR);
}

BOOL DlgDirSelectComboBox(HWND dialog, LPSTR buffer, int16_t comboId) noexcept
{
    return DirSelect(dialog, buffer, comboId, CB_GETCURSEL, CB_GETLBTEXT, CB_GETLBTEXTLEN);
}

// Registration of the standard control classes and the helpers every control shares.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "dos/dos.h"
#include "kernel/task_hooks.h"
#include "user/controls_internal.h"

namespace {

// Maps a control's window handle, cut to a WORD, to the font set on it. As a function static the
// map is built by the first call, so it does not depend on the order in which files run their
// static initialisers.
std::unordered_map<WORD, HFONT>& Fonts() noexcept
{
    static std::unordered_map<WORD, HFONT> fonts;
    return fonts;
}

// Keeps one solid brush per colour for CtlSolidBrush. The handles are shared between callers, so
// whoever receives one must not delete it.
std::map<COLORREF, HBRUSH>& Brushes() noexcept
{
    static std::map<COLORREF, HBRUSH> brushes;
    return brushes;
}

// One row of the table that RegisterAll copies into a WNDCLASS. The last field becomes cbWndExtra,
// the bytes reserved in each window of the class.
struct ClassSpec {
    const char* name;
    WNDPROC proc;
    UINT style;
    int16_t extra;
};

// The classes every task sees. The dialog class keeps the dialog's words in DLGWINDOWEXTRA bytes. A button
// has one word of its own, so a superclass that adds bytes finds its own after it.
const ClassSpec CLASSES[] = {
    {"Button", ButtonWndProc, CS_DBLCLKS | CS_PARENTDC, 2},
    {"Static", StaticWndProc, CS_PARENTDC, 0},
    {"Edit", EditWndProc, CS_DBLCLKS, 0},
    {"ListBox", ListBoxWndProc, CS_DBLCLKS, 0},
    {"ComboBox", ComboBoxWndProc, CS_DBLCLKS, 0},
    {"ComboLBox", ComboLBoxWndProc, CS_DBLCLKS | CS_SAVEBITS, 0},
    {"#32770", DialogWndProc, CS_SAVEBITS, DLGWINDOWEXTRA},
};

void RegisterAll() noexcept
{
    for (const ClassSpec& cls : CLASSES) {
        // A class that is already registered without an instance is left as it stands. That makes
        // the function repeatable: process start, the desktop reset and dialog creation all reach
        // it.
        if (ClassFind(cls.name, HINSTANCE{})) continue;
        WNDCLASS wc{};
        wc.style = cls.style;
        wc.lpfnWndProc = cls.proc;
        wc.cbWndExtra = cls.extra;
        wc.lpszClassName = cls.name;
        UserRegisterSystemClass(&wc);
    }
}

void ControlsOnReset() noexcept
{
    // Window handles can come round again on the next desktop, and an entry left here would then
    // give a new control the old one's font.
    Fonts().clear();
    // The desktop's GDI objects go with the reset; the brushes are made anew.
    Brushes().clear();
    // The window manager's reset has dropped every class: the next desktop
    // starts with the standard ones again.
    RegisterAll();
}

// The hook has to run after the window manager's own reset. Run before it, RegisterAll would still
// find the old classes, skip them all, and leave the next desktop without any once they were
// dropped.
const DesktopResetHookRegistration resetHook(ControlsOnReset, HOOK_ORDER_WINDOWS + 1);

// The first desktop of the process finds them registered too.
struct StartRegistration {
    // Runs during static initialisation, so ClassFind and UserRegisterSystemClass must already
    // work at that stage.
    StartRegistration() noexcept { RegisterAll(); }
} startRegistration;

}  // namespace

void UserRegisterControlClasses() noexcept
{
    RegisterAll();
}

// ---------------------------------------------------------------------------
// Notifications and colours

HWND CtlParent(HWND control) noexcept
{
    // A window stored under this property takes the place of the real parent. Notifications and
    // colour requests both go through here, so the property redirects the two together.
    if (const HANDLE to = GetProp(control, CTL_PARENT_PROP)) return HWND(WORD(to));
    return GetParent(control);
}

LRESULT CtlNotify(HWND control, WORD code) noexcept
{
    const HWND parent = CtlParent(control);
    if (!parent) return 0;
    // The control's id travels in wParam; the low word of lParam holds its handle and the high
    // word the notification code. The call is a send, so the parent has acted on it before the
    // control goes on.
    return SendMessage(parent, WM_COMMAND, WPARAM(CtlId(control)), MAKELPARAM(WORD(control), code));
}

HBRUSH CtlSolidBrush(COLORREF color) noexcept
{
    auto& brushes = Brushes();
    auto it = brushes.find(color);
    // A cached handle is checked before reuse, since the brush may have been deleted since. A dead
    // one falls through and its entry is overwritten with a new brush.
    if (it != brushes.end() && IsGDIObject(it->second)) return it->second;
    const HBRUSH brush = CreateSolidBrush(color);
    brushes[color] = brush;
    return brush;
}

HBRUSH CtlDefaultBrush(WORD type) noexcept
{
    switch (type) {
        case CTLCOLOR_SCROLLBAR:
            return CtlSolidBrush(GetSysColor(COLOR_BTNFACE));
        case CTLCOLOR_BTN:
            return CtlSolidBrush(GetSysColor(COLOR_WINDOW));
        default:
            return CtlSolidBrush(GetSysColor(COLOR_WINDOW));
    }
}

HBRUSH CtlColor(HWND control, HDC dc, WORD type) noexcept
{
    // The default colours go into the DC before the parent is asked, so a parent that sets its own
    // overrides them, and one that ignores the message leaves usable ones behind.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    const HWND parent = CtlParent(control);
    HBRUSH brush{};
    if (parent)
        brush = HBRUSH(WORD(SendMessage(parent, WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(WORD(control), type))));
    // No parent, no answer, or an answer that is not a GDI object all end in the default brush for
    // the type.
    if (!brush || !IsGDIObject(brush)) brush = CtlDefaultBrush(type);
    return brush;
}

// ---------------------------------------------------------------------------
// Fonts

void CtlSetFont(HWND hwnd, HFONT font) noexcept
{
    // A null font removes the entry, which puts the control back on the system font in
    // CtlSelectFont.
    if (font)
        Fonts()[WORD(hwnd)] = font;
    else
        Fonts().erase(WORD(hwnd));
}

HFONT CtlGetFont(HWND hwnd) noexcept
{
    auto it = Fonts().find(WORD(hwnd));
    return it == Fonts().end() ? HFONT{} : it->second;
}

// Returns the font that was selected before; the caller has to select it back before it releases
// the DC, as CtlLineHeight does. A font deleted since it was set is replaced by the system font.
HFONT CtlSelectFont(HWND hwnd, HDC dc) noexcept
{
    HFONT font = CtlGetFont(hwnd);
    if (!font || !IsGDIObject(font)) font = HFONT(GetStockObject(SYSTEM_FONT).value);
    return HFONT(SelectObject(dc, font).value);
}

int16_t CtlLineHeight(HWND hwnd) noexcept
{
    const HDC dc = GetDC(hwnd);
    // 16 is the fallback height, used here without a DC and below when the metrics give no
    // positive height. Callers can therefore divide by the result.
    if (!dc) return 16;
    const HFONT old = CtlSelectFont(hwnd, dc);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// ---------------------------------------------------------------------------
// Painting

CtlPaintDC::CtlPaintDC(HWND hwnd, WPARAM wParam) noexcept : hwnd_(hwnd)
{
    // A paint message may bring a DC in wParam. That DC belongs to the sender, so own_ stays unset
    // and the destructor leaves it alone; otherwise BeginPaint supplies one that must be paired
    // with EndPaint.
    if (wParam && IsGDIObject(HGDIOBJ(wParam))) {
        dc_ = HDC(wParam);
    } else {
        dc_ = BeginPaint(hwnd, &ps_);
        own_ = true;
    }
}

CtlPaintDC::~CtlPaintDC()
{
    if (own_) EndPaint(hwnd_, &ps_);
}

void CtlFill(HDC dc, const RECT& rect, COLORREF color) noexcept
{
    FillRect(dc, &rect, CtlSolidBrush(color));
}

void CtlFrame(HDC dc, const RECT& rect, COLORREF color) noexcept
{
    FrameRect(dc, &rect, CtlSolidBrush(color));
}

void CtlDrawButtonFace(HDC dc, const RECT& r, bool pushed, bool isDefault) noexcept
{
    CtlFill(dc, r, GetSysColor(COLOR_BTNFACE));
    // The black frame leaves its corner pixels out, which rounds the button.
    const HBRUSH black = CtlSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
    // Below four pixels either way there is no room for the frame and the bevel, so just the face
    // is drawn.
    if (w < 4 || h < 4) return;
    RECT edge{int16_t(r.left + 1), r.top, int16_t(r.right - 1), int16_t(r.top + 1)};
    FillRect(dc, &edge, black);
    edge = RECT{int16_t(r.left + 1), int16_t(r.bottom - 1), int16_t(r.right - 1), r.bottom};
    FillRect(dc, &edge, black);
    edge = RECT{r.left, int16_t(r.top + 1), int16_t(r.left + 1), int16_t(r.bottom - 1)};
    FillRect(dc, &edge, black);
    edge = RECT{int16_t(r.right - 1), int16_t(r.top + 1), r.right, int16_t(r.bottom - 1)};
    FillRect(dc, &edge, black);
    // The area inside the black frame. For a 20 by 10 button at the origin it is 1,1 to 19,9; a
    // default button draws a second frame there and shrinks it to 2,2 to 18,8.
    RECT in{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)};
    if (isDefault) {
        FrameRect(dc, &in, black);
        InflateRect(&in, -1, -1);
    }
    const HBRUSH shadow = CtlSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    const HBRUSH light = CtlSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    // A pushed button has a single shadow line at the top and left and no highlight, so it looks
    // sunk.
    if (pushed) {
        RECT s{in.left, in.top, in.right, int16_t(in.top + 1)};
        FillRect(dc, &s, shadow);
        s = RECT{in.left, in.top, int16_t(in.left + 1), in.bottom};
        FillRect(dc, &s, shadow);
        return;
    }
    // Two pixels of highlight at the top left, two of shadow at the bottom right.
    for (int16_t i = 0; i < 2; ++i) {
        // Each pass moves one pixel inwards. With the inner area 1,1 to 19,9, the first highlight
        // runs along the top from x 1 to 17 and stops short of x 18, which belongs to the shadow
        // on the right.
        RECT s{int16_t(in.left + i), int16_t(in.top + i), int16_t(in.right - 1 - i), int16_t(in.top + i + 1)};
        FillRect(dc, &s, light);
        s = RECT{int16_t(in.left + i), int16_t(in.top + i), int16_t(in.left + i + 1),
                 int16_t(in.bottom - 1 - i)};
        FillRect(dc, &s, light);
        s = RECT{int16_t(in.left + i), int16_t(in.bottom - 1 - i), int16_t(in.right - i),
                 int16_t(in.bottom - i)};
        FillRect(dc, &s, shadow);
        s = RECT{int16_t(in.right - 1 - i), int16_t(in.top + i), int16_t(in.right - i),
                 int16_t(in.bottom - i)};
        FillRect(dc, &s, shadow);
    }
}

// ---------------------------------------------------------------------------
// Strings and listings

int16_t CtlCompareNoCase(const std::string& a, const std::string& b) noexcept
{
    return lstrcmpi(a.c_str(), b.c_str());
}

bool CtlPrefixNoCase(const std::string& text, const std::string& prefix) noexcept
{
    // The length test keeps text[i] within bounds below. An empty prefix matches every text.
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AnsiUpperChar(text[i]) != AnsiUpperChar(prefix[i])) return false;
    return true;
}

// Fills the list with files first, then directories as "[name]", then drives as "[-a-]", in the
// order they are found. Finding nothing is still a success; another DOS error returns false with
// the list empty.
bool CtlDirListing(const char* pattern, UINT attributes, std::vector<std::string>& out) noexcept
{
    out.clear();
    const bool exclusive = attributes & DDL_EXCLUSIVE;
    const WORD findAttrs =
        WORD(attributes & (DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_DIRECTORY | DDL_ARCHIVE));
    find_t f{};
    WORD err = _dos_findfirst(pattern, findAttrs, &f);
    if (err && err != DOSERR_NO_MORE_FILES && err != DOSERR_FILE_NOT_FOUND) return false;
    std::vector<std::string> files, dirs;
    for (; !err; err = _dos_findnext(&f)) {
        const std::string name(f.name, strnlen(f.name, sizeof f.name));
        if (name.empty()) continue;
        if (f.attrib & _A_SUBDIR) {
            if ((attributes & DDL_DIRECTORY) && name != ".") dirs.push_back("[" + name + "]");
            continue;
        }
        if (f.attrib & _A_VOLID) continue;
        // With DDL_EXCLUSIVE only entries of the asked kinds; otherwise
        // normal files always, hidden and system ones when asked for.
        if (exclusive) {
            const BYTE kinds = BYTE(findAttrs & ~DDL_DIRECTORY);
            // With just DDL_DIRECTORY beside DDL_EXCLUSIVE no kinds are left, so no file is listed
            // and the directories come from the second search.
            if (!kinds || !(f.attrib & kinds)) continue;
        }
        files.push_back(name);
    }
    // Directories, even those the pattern does not match, when asked for.
    if (attributes & DDL_DIRECTORY) {
        std::string dirPattern = pattern;
        const size_t cut = dirPattern.find_last_of("\\:");
        // Keeps the path and replaces the file part: "C:\DOS\*.TXT" becomes "C:\DOS\*.*",
        // "C:*.TXT" becomes "C:*.*", and a bare "*.TXT" becomes "*.*".
        dirPattern = (cut == std::string::npos ? std::string() : dirPattern.substr(0, cut + 1)) + "*.*";
        dirs.clear();
        for (err = _dos_findfirst(dirPattern.c_str(), _A_SUBDIR, &f); !err; err = _dos_findnext(&f)) {
            const std::string name(f.name, strnlen(f.name, sizeof f.name));
            if ((f.attrib & _A_SUBDIR) && name != ".") dirs.push_back("[" + name + "]");
        }
    }
    out = std::move(files);
    out.insert(out.end(), dirs.begin(), dirs.end());
    if (attributes & DDL_DRIVES)
        for (int16_t d = 0; d < 26; ++d)
            if (GetDriveType(d) >= 2) out.push_back(std::string("[-") + char('a' + d) + "-]");
    return true;
}

// The system colours: the Windows 3.1 default scheme, WIN.INI [colors]
// overrides, GetSysColor/SetSysColors and one solid brush per colour.
#include <array>
#include <cstdio>

#include "kernel/profile.h"
#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

// Keeps the current system colours and a lazily made brush for each. The first use fills the table
// from the defaults and then from valid WIN.INI entries, and later reads come from memory.
// SetSysColors changes the table, drops the brushes and has the windows repainted, without writing
// to WIN.INI. A desktop reset forgets it all, so the next use loads again.
struct SysColorDef {
    const char* iniName;
    COLORREF color;
};

// The default scheme, in COLOR_ order, with the WIN.INI key of each colour.
constexpr SysColorDef DEFAULT_COLORS[COLOR_COUNT] = {
    {"Scrollbar", RGB(192, 192, 192)},
    {"Background", RGB(192, 192, 192)},
    {"ActiveTitle", RGB(0, 0, 128)},
    {"InactiveTitle", RGB(255, 255, 255)},
    {"Menu", RGB(255, 255, 255)},
    {"Window", RGB(255, 255, 255)},
    {"WindowFrame", RGB(0, 0, 0)},
    {"MenuText", RGB(0, 0, 0)},
    {"WindowText", RGB(0, 0, 0)},
    {"TitleText", RGB(255, 255, 255)},
    {"ActiveBorder", RGB(192, 192, 192)},
    {"InactiveBorder", RGB(192, 192, 192)},
    {"AppWorkspace", RGB(255, 255, 255)},
    {"Hilight", RGB(0, 0, 128)},
    {"HilightText", RGB(255, 255, 255)},
    {"ButtonFace", RGB(192, 192, 192)},
    {"ButtonShadow", RGB(128, 128, 128)},
    {"GrayText", RGB(128, 128, 128)},
    {"ButtonText", RGB(0, 0, 0)},
    {"InactiveTitleText", RGB(0, 0, 0)},
    {"ButtonHilight", RGB(255, 255, 255)},
};

// The colors array is valid only while loaded is true, so other code goes through Loaded rather
// than State. A null brush means not made yet; the brushes belong to this table.
struct SysColors {
    bool loaded = false;
    std::array<COLORREF, COLOR_COUNT> colors{};
    std::array<HBRUSH, COLOR_COUNT> brushes{};
};

SysColors& State() noexcept
{
    static SysColors s;
    return s;
}

// "R G B" with each part 0..255; false for anything else.
bool ParseColor(const char* text, COLORREF* out) noexcept
{
    int r = -1, g = -1, b = -1;
    char rest = 0;
    // The trailing %c catches leftovers: "0 0 128" converts three items and passes, "0 0 128 x"
    // converts four and fails, and "0 0" only two. Trailing blanks are skipped and do no harm.
    if (std::sscanf(text, "%d %d %d %c", &r, &g, &b, &rest) != 3) return false;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    *out = RGB(r, g, b);
    return true;
}

SysColors& Loaded() noexcept
{
    SysColors& s = State();
    if (s.loaded) return s;
    s.loaded = true;
    for (int i = 0; i < COLOR_COUNT; ++i) {
        // The default goes in first, so a missing or malformed entry, such as "0 0 300", leaves it
        // standing.
        s.colors[size_t(i)] = DEFAULT_COLORS[i].color;
        char text[32] = {};
        if (GetProfileString("colors", DEFAULT_COLORS[i].iniName, "", text, int16_t(sizeof text)) > 0) {
            COLORREF c = 0;
            if (ParseColor(text, &c)) s.colors[size_t(i)] = c;
        }
    }
    return s;
}

void DropBrushes(SysColors& s) noexcept
{
    for (HBRUSH& b : s.brushes) {
        if (b) DeleteObject(b);
        b = HBRUSH{};
    }
}

void SysColorsOnReset() noexcept
{
    // GDI's objects go with the desktop too; the handles are only forgotten.
    SysColors& s = State();
    s.loaded = false;
    s.brushes.fill(HBRUSH{});
}

// The constructor registers the hook during static initialisation, so nothing has to call it.
const DesktopResetHookRegistration resetHook(SysColorsOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

DWORD GetSysColor(int16_t index) noexcept
{
    if (index < 0 || index >= COLOR_COUNT) return 0;
    return Loaded().colors[size_t(index)];
}

HBRUSH UserSysColorBrush(int16_t index) noexcept
{
    if (index < 0 || index >= COLOR_COUNT) return HBRUSH{};
    SysColors& s = Loaded();
    HBRUSH& b = s.brushes[size_t(index)];
    // A brush is made on first request, and again if its handle no longer names a GDI object, for
    // instance after a program deleted it. As b is a reference, the new handle lands in the cache.
    if (!b || !IsGDIObject(b)) b = CreateSolidBrush(s.colors[size_t(index)]);
    return b;
}

HBRUSH UserBackgroundBrush(HBRUSH classBrush) noexcept
{
    const WORD value = WORD(classBrush);
    if (value == 0) return HBRUSH{};
    // Small values are a colour index plus one, which keeps 0 free to mean no brush. A value of 6
    // gives index 5, the "Window" colour; one beyond the table gives a null brush.
    if (value < GDI_FIRST_HANDLE) return UserSysColorBrush(int16_t(value - 1));
    return classBrush;
}

void SetSysColors(int16_t count, const int16_t* indexes, const COLORREF* colors) noexcept
{
    if (count <= 0 || !indexes || !colors) return;
    SysColors& s = Loaded();
    for (int16_t i = 0; i < count; ++i) {
        const int16_t index = indexes[i];
        if (index < 0 || index >= COLOR_COUNT) continue;
        // Keeps the three colour bytes and clears the top one, so 0x02C0C0C0 is stored as
        // 0x00C0C0C0.
        s.colors[size_t(index)] = colors[i] & 0x00FFFFFF;
    }
    // The brushes must go after the colours change and before any window is told, or repainting
    // would pick up brushes in the old colours.
    DropBrushes(s);
    // Works on a copied list, because a WM_SYSCOLORCHANGE handler may destroy windows. That is why
    // both loops test each handle again.
    const std::vector<HWND> tops = WindowTopLevels();
    for (HWND h : tops)
        if (IsWindow(h)) WndSend(h, WM_SYSCOLORCHANGE, 0, 0);
    UserPaintDesktop(nullptr);
    for (HWND h : tops) {
        if (!IsWindow(h)) continue;
        WndInvalidateTree(h);
        PaintMarkFrame(h);
    }
}

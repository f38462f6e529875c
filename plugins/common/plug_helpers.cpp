// The plug-ins' helper module: window placement, message boxes from the
// program's string table, file lookup and the pixel expanders.
#include <algorithm>
#include <cstring>

#include "common.h"
#include "kernel/codepage.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "user/user.h"

namespace plugcommon {

// Places windows, shows string-table messages, finds and opens files, and widens packed pixels to
// one byte each. The message functions share a path: LoadTexts fetches caption and text within the
// limits of the running program, BoxOwner picks the owner, and ShowFormatted adds two numbers
// where needed. Both depend on PlugGetProgram, so the program has to be set beforehand. The file
// helpers hand back paths in lower-case ANSI, and the pixel expanders keep no state.
void PlugPlaceWindow(HWND window, int16_t placement) noexcept
{
    if (!window || !IsWindow(window)) return;
    RECT w{};
    GetWindowRect(window, &w);
    const int32_t width = w.right - w.left, height = w.bottom - w.top;
    RECT p{};
    const HWND parent = GetParent(window);
    if (parent)
        GetWindowRect(parent, &p);
    else
        p = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int32_t x = w.left, y = w.top;
    switch (placement) {
        case PLACE_CENTRE:
            // For a parent from 100 to 500 and a width of 200: 100 + (400 - 200) / 2 = 200.
            x = p.left + (p.right - p.left - width) / 2;
            y = p.top + (p.bottom - p.top - height) / 2;
            break;
        case PLACE_TOP_LEFT:
            x = p.left;
            y = p.top;
            break;
        case PLACE_BOTTOM_LEFT:
            x = p.left;
            y = p.bottom - height;
            break;
        case PLACE_TOP_RIGHT:
            x = p.right - width;
            y = p.top;
            break;
        case PLACE_BOTTOM_RIGHT:
            x = p.right - width;
            y = p.bottom - height;
            break;
        // An unknown placement keeps the present position, which is still pulled onto the screen
        // below.
        default:
            break;
    }
    // On the screen: a window larger than the screen lands at 0, 0.
    const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // On a 640-wide screen a 200-wide window at 500 moves to 440. The max comes last, so a
    // negative limit ends up as 0.
    x = std::max<int32_t>(0, std::min<int32_t>(x, screenW - width));
    y = std::max<int32_t>(0, std::min<int32_t>(y, screenH - height));
    // The flags keep size and stacking order, so the zero size and null window are ignored.
    SetWindowPos(window, HWND{}, int16_t(x), int16_t(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

// ---------------------------------------------------------------------------
// Message boxes

namespace {

// The arrays must be no smaller than the limits that LoadTexts passes to LoadString.
struct BoxTexts {
    char caption[32];
    char text[128];
};

// The texts as the program keeps them: FRGRAB 83 and 14 characters,
// the others 127 and 29.
BoxTexts LoadTexts(UINT captionId, UINT textId) noexcept
{
    // Zeroed first, so a string that is not loaded shows as empty.
    BoxTexts t{};
    const bool grab = PlugGetProgram() == PlugProgram::Grab;
    const HINSTANCE instance = ModuleCurrentInstance();
    // The limits include the terminator: 15 leaves 14 characters.
    LoadString(instance, captionId, t.caption, int16_t(grab ? 15 : 30));
    LoadString(instance, textId, t.text, int16_t(grab ? 84 : 128));
    return t;
}

// Grab passes its owner on unchecked; the other programs replace a null or destroyed window with
// the active one.
HWND BoxOwner(HWND owner) noexcept
{
    if (PlugGetProgram() == PlugProgram::Grab) return owner;
    return owner && IsWindow(owner) ? owner : GetActiveWindow();
}

int16_t ShowFormatted(HWND owner, UINT captionId, UINT textId, DWORD value, UINT style) noexcept
{
    const BoxTexts t = LoadTexts(captionId, textId);
    char text[256];
    // The low word fills the first placeholder and the high word the second: 0x00050003 supplies
    // 3, then 5.
    const WsArg args[2] = {WsArg(LOWORD(value)), WsArg(HIWORD(value))};
    wvsprintfn(text, sizeof text, t.text, args);
    return MessageBox(BoxOwner(owner), text, t.caption, style);
}

}  // namespace

// The text is shown as loaded, with no formatting, so percent signs in it appear literally.
int16_t PlugMessage(HWND owner, UINT captionId, UINT textId) noexcept
{
    const BoxTexts t = LoadTexts(captionId, textId);
    return MessageBox(BoxOwner(owner), t.text, t.caption, MB_OK | MB_ICONINFORMATION);
}

int16_t PlugMessageArgs(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept
{
    return ShowFormatted(owner, captionId, textId, value, MB_OK | MB_ICONINFORMATION);
}

int16_t PlugMessageArgsSystem(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept
{
    return ShowFormatted(owner, captionId, textId, value, MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
}

// Returns the MessageBox result, IDYES or IDNO for these buttons.
int16_t PlugMessageArgsAsk(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept
{
    return ShowFormatted(owner, captionId, textId, value, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL);
}

// ---------------------------------------------------------------------------
// Files

namespace {

// The path OpenFile found, in the ANSI set and lower case.
void AnsiLowerPath(char* path) noexcept
{
    char converted[sizeof(OFSTRUCT::szPathName)];
    // Terminates the path at the buffer's end so that the conversion cannot overrun converted.
    // Callers must therefore pass a full szPathName array.
    path[sizeof converted - 1] = 0;
    // Converted before lower-casing because AnsiLower expects the ANSI set.
    OemToAnsi(path, converted);
    AnsiLower(converted);
    std::memcpy(path, converted, std::strlen(converted) + 1);
}

}  // namespace

int16_t PlugFindFile(const char* name, char* path) noexcept
{
    if (!name || !*name) return 0;
    OFSTRUCT ofs{};
    if (OpenFile(name, &ofs, OF_EXIST) == HFILE_ERROR) return 0;
    AnsiLowerPath(ofs.szPathName);
    // Copies the whole array, not just the string, so path needs the full size of szPathName. If
    // the file is not found, path is left untouched.
    if (path) std::memcpy(path, ofs.szPathName, sizeof ofs.szPathName);
    return 1;
}

HFILE PlugOpenFile(const char* name, OFSTRUCT* ofs, UINT mode) noexcept
{
    if (!ofs) return HFILE_ERROR;
    const HFILE f = OpenFile(name, ofs, mode);
    // The path is converted even if the open failed; the caller sees the failure in the returned
    // handle.
    AnsiLowerPath(ofs->szPathName);
    return f;
}

// ---------------------------------------------------------------------------
// Pixel expanders (the left pixel in the most significant bits)

void RowExpand1To8(BYTE* dst, const BYTE* src, WORD count) noexcept
{
    // Pixel 9 is in byte 1 at shift 6. The source and destination must be separate, since dst[0]
    // would overwrite the bits still to be read.
    for (WORD i = 0; i < count; ++i) dst[i] = BYTE((src[i >> 3] >> (7 - (i & 7))) & 1);
}

void RowExpand1To8Inverted(BYTE* dst, const BYTE* src, WORD count) noexcept
{
    // The final XOR swaps 0 and 1, so 0x80 becomes 0 followed by seven 1s.
    for (WORD i = 0; i < count; ++i) dst[i] = BYTE(((src[i >> 3] >> (7 - (i & 7))) & 1) ^ 1);
}

void RowIndex4To8(BYTE* dst, const BYTE* src, WORD count) noexcept
{
    // Even pixels use the high nibble: 0x1F gives 1, then 15. The values stay palette indexes.
    for (WORD i = 0; i < count; ++i) dst[i] = BYTE(i & 1 ? src[i >> 1] & 0x0F : src[i >> 1] >> 4);
}

void RowGray4To8(BYTE* dst, const BYTE* src, WORD count) noexcept
{
    // Scales the nibble to a gray level, 0 to 240 in steps of 16.
    for (WORD i = 0; i < count; ++i) dst[i] = BYTE((i & 1 ? src[i >> 1] & 0x0F : src[i >> 1] >> 4) * 16);
}

}  // namespace plugcommon

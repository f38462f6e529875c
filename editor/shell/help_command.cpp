// Help: the Help menu's commands, the help context of every command, the
// menu hints in the status bar and F1 over menus and dialogs.
#include <cstring>

#include "dos/dos.h"
#include "frame_internal.h"
#include "kernel/resource.h"
#include "outside/outside.h"

namespace fotrel {

namespace {

// Turns a command id into help. While a menu is up, FrameOnMenuSelect remembers the highlighted
// item in Frame(), and FrameOnMenuIdle shows its hint and watches F1. Over a dialog or a busy
// helper, FrameOnHookF1 takes the last command instead. Both ways end in HelpForCommand, which
// looks the id up in the context table and then opens the help file, hands the command on to show
// its own help, or beeps.
constexpr WORD HELP_KEY_CHAR = 112;  // F1 as FRHELP's hook sends it

bool InRange(WORD id, WORD first, WORD last) noexcept
{
    return id >= first && id <= last;
}

bool FileExists(const char* path) noexcept
{
    if (!path || !path[0]) return false;
    OFSTRUCT of{};
    // OF_EXIST opens the file and closes it again, so there is no handle to release here.
    return OpenFile(path, &of, OF_EXIST) != HFILE_ERROR;
}

// One row of the help-context table: ids first..last map to context.
struct HelpContextRow {
    WORD first, last;
    // A context of 0 means no help, and HelpForCommand beeps. HELP_PASS_ON is a mark, not a
    // context WinHelp could show.
    DWORD context;
};

// Looked up in this order; the first row that holds the id wins.
constexpr HelpContextRow HELP_CONTEXTS[] = {
    {4650, 4652, 4650},           {32784, 32784, 16},         {32789, 32789, 32},    {32800, 32800, 80},
    {32816, 32816, 48},           {32832, 32832, 64},         {4654, 4654, 0},       {4659, 4661, 0},
    {32785, 32879, HELP_PASS_ON}, {4336, 4345, HELP_PASS_ON}, {8256, 8257, 8256},    {8261, 8263, 8261},
    {8304, 8307, 8304},           {8280, 8281, 8280},         {8289, 8295, 8289},    {4390, 4392, 4390},
    {4378, 4380, 4378},           {24610, 24616, 24610},      {24594, 24600, 24594}, {24833, 24835, 24833},
    {4113, 4127, 4113},           {28736, 32783, 0},          {4880, 4896, 4880},
};

}  // namespace

int16_t FrameLoadString(WORD id, char* buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    return int16_t(LoadString(Shell().instance, id, buffer, size));
}

void FrameStatusReset() noexcept
{
    StatusText(-1, nullptr);
    StatusShowImageInfo(Shell().activeView);
}

DWORD CommandHelpContext(WORD id) noexcept
{
    // The order matters where rows overlap: 32789 meets its own row and gives 32, while 32790
    // falls through to the wide row 32785..32879 and is passed on.
    for (const HelpContextRow& row : HELP_CONTEXTS)
        if (InRange(id, row.first, row.last)) return row.context;
    // An id in no row is its own context, so 8224 gives 8224.
    return id;
}

void HelpShowContext(HWND frame, DWORD context) noexcept
{
    const ShellState& s = Shell();
    if (!FileExists(s.helpPath)) {
        ShowErrorCode(frame, ERR_NO_HELP_FILE, s.helpPath);
        return;
    }
    WinHelp(frame, s.helpPath, HELP_CONTEXT, LPARAM(context));
}

void HelpCommand(WORD id) noexcept
{
    const ShellState& s = Shell();
    const HWND frame = s.frameWindow;
    // These two commands do not need the main help file: one opens the device's own file, the
    // other shows the logo.
    if (id != CMD_HELP_DEVICE && id != CMD_HELP_ABOUT && !FileExists(s.helpPath)) {
        ShowErrorCode(frame, ERR_NO_HELP_FILE, s.helpPath);
        return;
    }
    switch (id) {
        case CMD_HELP_INDEX:
        case CMD_HELP_SHORTCUTS:
        case CMD_HELP_TOOLS:
        case CMD_HELP_COMMANDS:
        case CMD_HELP_BASICS:
            WinHelp(frame, s.helpPath, HELP_CONTEXT, LPARAM(CommandHelpContext(id)));
            break;
        case CMD_HELP_USING:
            WinHelp(frame, s.helpPath, HELP_HELPONHELP, 0);
            break;
        case CMD_HELP_ABOUT:
            ShowLogo();
            break;
        case CMD_HELP_DEVICE:
            if (!FileExists(s.deviceHelpPath)) {
                ShowErrorCode(frame, ERR_NO_DEVICE_HELP, 0, 0);
                break;
            }
            WinHelp(frame, s.deviceHelpPath, HELP_INDEX, 0);
            break;
        default:
            break;
    }
}

void HelpForCommand(HWND frame, WORD id) noexcept
{
    ShellState& s = Shell();
    FrameStatusReset();
    const DWORD context = id ? CommandHelpContext(id) : 0;
    if (context == HELP_PASS_ON) {
        s.helpUsed = true;
        // Device commands 4336..4345 become CMD_HELP_DEVICE, routed at once; any other id marked
        // to pass on is posted as its own command.
        if (InRange(id, CMD_DEVICE_FIRST, CMD_DEVICE_LAST))
            RouteCommand(frame, CMD_HELP_DEVICE, 0);
        else
            PostMessage(frame, WM_COMMAND, id, 0);  // a Help-menu item shows its own help
        return;
    }
    if (context == 0) {
        MessageBeep(0);
        return;
    }
    s.helpUsed = true;
    HelpShowContext(frame, context);
}

void FrameOnMenuSelect(WORD item, WORD flags, HMENU menu) noexcept
{
    ShellState& s = Shell();
    FrameState& f = Frame();
    // Flags of 0xFFFF with no menu are how Windows reports that the menu has closed. This ends the
    // paint deferral and the outline pause that FrameOnInitMenu began.
    if (flags == 0xFFFF && !menu) {
        s.menuOpen = false;
        s.outlinePaused = false;
        PaintDeferFlush(FALSE);
        return;
    }
    // For a popup, item is no command id. With 0 pending, the idle handler shows no new hint and
    // F1 beeps.
    if (flags & (MF_POPUP | MF_SYSMENU)) {
        f.pendingHintId = 0;
        FrameStatusReset();
        return;
    }
    f.pendingHintId = item;
}

void FrameOnMenuIdle(HWND frame) noexcept
{
    FrameState& f = Frame();
    // Idle messages keep coming while the menu is up, so comparing with lastHintId keeps the same
    // hint from being loaded again each time.
    if (f.pendingHintId != 0 && f.pendingHintId != f.lastHintId) {
        const WORD id = f.pendingHintId;
        WORD hint = WORD(id + HINT_STRING_OFFSET);
        // All recent files share the hint of the first one, 4113 + 12288 = 16401, and all devices
        // that of 4336, which is 16624.
        if (InRange(id, CMD_RECENT_FIRST, CMD_RECENT_LAST)) hint = IDS_HINT_RECENT;
        if (InRange(id, CMD_DEVICE_FIRST, CMD_DEVICE_LAST)) hint = IDS_HINT_DEVICE;
        char text[256];
        if (FrameLoadString(hint, text, int16_t(sizeof text)) > 0) {
            StatusMessage(text);
            StatusText(3, nullptr);
        } else {
            FrameStatusReset();
        }
        f.lastHintId = id;
    }
    // F1 held while the menu is up asks for help on the highlighted item,
    // once for each press.
    const bool down = (GetAsyncKeyState(VK_F1) & 0x8000) != 0;
    if (down && !f.menuF1Down) HelpForCommand(frame, f.pendingHintId);
    f.menuF1Down = down;
}

bool FrameOnHookF1(HWND frame, WPARAM key, LPARAM lParam) noexcept
{
    const ShellState& s = Shell();
    // 112 is also the character p, so the key alone does not prove F1: the low word of lParam must
    // carry the hook's value too. False leaves the message to the caller.
    if (key != HELP_KEY_CHAR || s.keyboardHook == 0 || LOWORD(lParam) != s.keyboardHook) return false;
    // F1 from the hook is used up even when nothing is busy, but then it opens no help.
    if (!((s.appActive && s.modalDepth > 0) || s.helperBusy)) return true;
    WORD id = s.lastCommandId;
    // The table would pass CMD_HELP_ABOUT on and bring up the logo; the index has a real context,
    // 16.
    if (id == CMD_HELP_ABOUT) id = CMD_HELP_INDEX;
    HelpForCommand(frame, id);
    return true;
}

}  // namespace fotrel

// What the frame window's procedure, the command router, the menu states
// and the help commands share among themselves.
#pragma once

#include <cstdint>

#include "shell.h"

namespace fotrel {

// Command ids the frame and the router treat specially.
enum FrameCommand : WORD {
    CMD_NEW = 4112,
    CMD_RECENT_FIRST = 4113,
    CMD_RECENT_LAST = 4127,
    CMD_OPEN = 4128,
    CMD_RESTORE = 4129,
    CMD_CLOSE = 4130,
    CMD_SAVE = 4144,
    CMD_ACQUIRE = 4145,
    CMD_SELECT_SOURCE = 4146,
    CMD_SAVE_AS = 4160,
    CMD_PRINT = 4176,
    CMD_PRINTER_SETUP = 4192,
    CMD_PREFERENCES = 4197,
    CMD_EXIT = 4208,
    CMD_DEVICE_FIRST = 4336,
    CMD_DEVICE_LAST = 4345,
    CMD_HOST_FIRST = 4336,
    CMD_HOST_LAST = 4373,
    CMD_FILTER_FIRST = 4368,
    CMD_FILTER_LAST = 4448,
    CMD_FULLSCREEN_FIRST = 4608,
    CMD_FULLSCREEN_ENTER = 4608,
    CMD_FULLSCREEN_TOGGLE = 4609,
    CMD_CONTEXT_UNDO = 4656,
    CMD_FULLSCREEN_LAST = 4672,
    CMD_CONVERT_FIRST = 4897,
    CMD_CONVERT_BW = 4897,
    CMD_CONVERT_GRAY = 4898,
    CMD_CONVERT_16 = 4899,
    CMD_CONVERT_256 = 4900,
    CMD_CONVERT_RGB = 4902,
    CMD_CONVERT_LAST = 4904,
    CMD_EDIT_FIRST = 8208,
    CMD_EDIT_LAST = 8320,
    CMD_TONE_FIRST = 16400,
    CMD_TONE_LAST = 16512,
    CMD_VIEW_FIRST = 24593,
    CMD_FIT_IN_WINDOW = 24593,
    CMD_FULL_SCREEN = 24624,
    CMD_RULERS = 24625,
    CMD_IMAGE_INFO = 24626,
    CMD_SYSTEM_INFO = 24627,
    CMD_COLOR_TABLE = 24628,
    CMD_TOOL_BAR = 24629,
    CMD_STATUS_LINE = 24630,
    CMD_COLOR_PALETTE = 24631,
    CMD_VIEW_LAST = 24631,
    CMD_AUTO_TONE = 24833,
    CMD_POST_BRIGHTNESS = 24834,
    CMD_POST_TONE = 24835,
    CMD_SHOW_SCANNING = 24836,
    CMD_ADD_VIEW = 28677,
    CMD_TILE = 28688,
    CMD_CASCADE = 28704,
    CMD_ARRANGE_ICONS = 28720,
    CMD_FIRST_CHILD = 28736,
    CMD_HELP_FIRST = 32784,
    CMD_HELP_INDEX = 32784,
    CMD_HELP_SHORTCUTS = 32789,
    CMD_HELP_TOOLS = 32800,
    CMD_HELP_COMMANDS = 32816,
    CMD_HELP_BASICS = 32832,
    CMD_HELP_DEVICE = 32837,
    CMD_HELP_USING = 32848,
    CMD_HELP_ABOUT = 32864,
    CMD_STITCH_FIRST = 501,
    CMD_STITCH_APPLY = 501,
    CMD_STITCH_ZOOM_IN = 502,
    CMD_STITCH_ZOOM_OUT = 503,
    CMD_STITCH_TRANSPARENCY = 504,
    CMD_STITCH_ABORT = 505,
    CMD_STITCH_HELP = 506,
    CMD_STITCH_LAST = 506,
    CMD_SYSTEM_FIRST = 0xF000,
};

// Strings the frame shows.
enum FrameString : WORD {
    IDS_FILE_MENU = 505,       // "&File": position 0 of an unshifted menu bar
    IDS_TOO_MANY_VIEWS = 553,  // "Too many views of the same document."
    IDS_BUSY = 554,            // "Please complete the Fotrel Pro operation first."
    IDS_POST_OPTION_ON = 780,  // "Selecting this option causes ..."
    IDS_POST_BW = 781,         // "Scan post-processing not supported for black & white images."
    IDS_HINT_RECENT = 16401,   // hint of the recent files
    IDS_HINT_DEVICE = 16624,   // hint of the image-input devices
    IDS_SHOW_TOOL_BAR = 83,
    IDS_HIDE_TOOL_BAR = 84,
    IDS_SHOW_RULERS = 89,
    IDS_HIDE_RULERS = 90,
    IDS_SHOW_STATUS_LINE = 91,
    IDS_HIDE_STATUS_LINE = 92,
    IDS_SHOW_COLOR_PALETTE = 93,
    IDS_HIDE_COLOR_PALETTE = 94,
};
constexpr WORD HINT_STRING_OFFSET = 12288;  // a command's hint is string id + 12288

// Error codes of the frame's refusals.
enum FrameError : int16_t {
    ERR_SYSTEM_RESOURCES = -64,
    ERR_NO_HELP_FILE = -74,
    ERR_NO_DEVICE_HELP = -81,
};

// Popup positions of the menu bar (one higher while a document window is maximised).
enum MenuPosition : int16_t {
    MENU_FILE = 0,
    MENU_EDIT = 1,
    MENU_IMAGE = 2,
    MENU_CONVERT = 3,
    MENU_VIEW = 4,
    MENU_CAPTURE = 5,
    MENU_WINDOW = 6,
    MENU_HELP = 7,
};

// The three states UpdateMenuState applies.
enum MenuStateValue : int16_t {
    MENU_STATE_NONE = 0,
    MENU_STATE_NO_DOC = 1,
    MENU_STATE_DOC = 2,
    MENU_STATE_ICONIC = 3
};

constexpr UINT FRAME_REPAINT_TIMER = 999;
constexpr UINT STATUS_MEMORY_TIMER = 1;
constexpr UINT STATUS_MEMORY_MS = 1000;
constexpr WORD MDI_CLIENT_ID = 1;
constexpr DWORD HELP_PASS_ON = 0xFFFF;  // CommandHelpContext: the command shows its own help

// The frame's own state, one per instance of the editor.
struct FrameState {
    WORD pendingHintId;  // the menu item under the highlight, 0 for a popup
    WORD lastHintId;     // the hint shown last
    int16_t menuState;   // the MenuStateValue applied last (0: none yet)
    HWND nextViewer;     // the next window of the clipboard-viewer chain
    bool inViewerChain;
    bool menuF1Down;      // F1 was held at the last WM_ENTERIDLE of a menu
    bool fullScreenSeen;  // a layout ran while the full-screen view was up
};
FrameState& Frame() noexcept;

// Fit in Window for a document window: the smallest reduction at which it
// fits the MDI client, or the error box when none does.
void FitViewInWindow(HWND view) noexcept;

// The frame's WM_COMMAND, from the busy tests to the router.
LRESULT FrameOnCommand(HWND frame, WORD id, LPARAM lParam) noexcept;

// Menu states (menu_state.cpp).
bool MenuShifted(HMENU menuBar) noexcept;
void FrameOnInitMenu(HWND frame, HMENU menu) noexcept;
void FrameOnInitMenuPopup(HWND frame, HMENU popup, int16_t position, bool systemMenu) noexcept;
// The printer of WIN.INI [windows] device is usable: named, and not on the null port.
bool PrinterOnRealPort() noexcept;

// Menu hints and F1 (help_command.cpp).
void FrameOnMenuSelect(WORD item, WORD flags, HMENU menu) noexcept;
void FrameOnMenuIdle(HWND frame) noexcept;
// WM_CHAR at the frame: F1 from FRHELP's hook while a dialog or a helper is busy.
bool FrameOnHookF1(HWND frame, WPARAM key, LPARAM lParam) noexcept;
// Help for a command id (0: none pending): its context, its own help, or a beep.
void HelpForCommand(HWND frame, WORD id) noexcept;
// WinHelp with a context on the editor's help file, or error -74 when it is missing.
void HelpShowContext(HWND frame, DWORD context) noexcept;

// A string of the editor's string table ("" when missing).
int16_t FrameLoadString(WORD id, char* buffer, int16_t size) noexcept;
// The position text cleared and the image information refreshed.
void FrameStatusReset() noexcept;

}  // namespace fotrel

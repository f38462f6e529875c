// The tool tables (4 panels of 16 slots: ids, button counts, handlers,
// cursors, arrow-key flags), the current tool, ToolBoxInit, ToolGetCurrent
// and ToolSelect.
#include <algorithm>

#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Used by Tools() when ModuleInstanceState gives nothing, so callers need not test for a missing
// state. Each thread has its own copy.
thread_local ToolState looseTools{};

void ToolsReset() noexcept
{
    looseTools = ToolState{};
}
const DesktopResetHookRegistration resetTools(ToolsReset, HOOK_ORDER_MEMORY - 2);

constexpr int16_t TOOL_BAR_PANEL = 1;  // the only panel whose buttons are shown

// The handlers of tools that are not part of the editor yet are the empty ones.
constexpr ToolMouseProc N = ToolNullProc;
constexpr ToolOptionProc O = ToolNoOptions;

}  // namespace

// Panel 0 is the tool box (no buttons), panel 1 the tool bar, 2 and 3 empty.
const WORD ToolIdTable[TOOL_PANELS][TOOL_SLOTS] = {
    {7, 6, 1, 2, 3, 4, 5, 8, 19, 18, 17, 20, 0, 0, 0, 0},
    {7, 6, 1, 3, 8, 17, 19, 18, 33, 36, 34, 49, 55, 0, 0, 0},
    {},
    {},
};

// Button loops stop at these counts, so panel 0's twelve ids get no buttons. A tool added to panel
// 1 needs the same slot filled in all the tables and this 13 raised.
const WORD ToolCountTable[TOOL_PANELS] = {0, 13, 0, 0};

// Tool 20's handlers do nothing by design.
constexpr ToolMouseProc S = ToolShapeSelectProc;
constexpr ToolMouseProc W = ToolWandProc, L = ToolLassoProc, M = ToolMoveProc;
// Read with the same [panel][slot] as the other tables: slot 5 of panel 1 is id 17 with
// ToolPickProc, the general options, cursor 16 and key flag 1. Unused slots hold N, so they still
// have a callable handler.
const ToolMouseProc ToolHandlerTable[TOOL_PANELS][TOOL_SLOTS] = {
    {W, L, S, N, S, N, N, M, ToolHandProc, ToolZoomProc, ToolPickProc, ToolVoidProc, N, N, N, N},
    {W, L, S, S, M, ToolPickProc, ToolHandProc, ToolZoomProc, ToolBrushProc, ToolAirbrushProc, ToolLineProc,
     ToolEraserProc, ToolTextProc, N, N, N},
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N},
};

constexpr ToolOptionProc A = ToolSelectOptions;
constexpr ToolOptionProc G = ToolOptionsGeneral;
const ToolOptionProc ToolOptionTable[TOOL_PANELS][TOOL_SLOTS] = {
    {ToolWandOptions, A, A, O, A, O, O, A, G, G, O, ToolVoidOptions, O, O, O, O},
    {ToolWandOptions, A, A, A, A, G, G, G, G, G, G, G, G, O, O, O},
    {O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O},
    {O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O},
};

// 0: the canvas leaves the cursor to the tool.
const WORD ToolCursorTable[TOOL_PANELS][TOOL_SLOTS] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 31, 0, 16, 0, 0, 0, 0, 0},
    {32, 0, 0, 0, 0, 16, 31, 0, 18, 20, 24, 25, 37, 0, 0, 0},
    {},
    {},
};

// 1: the arrow keys move the cursor before the tool sees them, even during a drag.
const BYTE ToolKeyTable[TOOL_PANELS][TOOL_SLOTS] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0},
    {},
    {},
};

// Its address also serves as a mark: ToolHasOwnCursor compares with it, so a tool that does
// nothing but keeps its own cursor needs a different function, such as ToolVoidProc.
LRESULT ToolNullProc(HWND, UINT, WPARAM, LPARAM, DWORD) noexcept
{
    return 0;
}

int16_t ToolNoOptions(WORD, WORD) noexcept
{
    return 0;
}

LRESULT ToolVoidProc(HWND, UINT, WPARAM, LPARAM, DWORD) noexcept
{
    return 1;
}

int16_t ToolVoidOptions(WORD, WORD) noexcept
{
    return 1;
}

ToolState& Tools() noexcept
{
    ToolState* state = ModuleInstanceState<ToolState>();
    return state ? *state : looseTools;
}

// Clamping keeps the table reads in bounds: (-1, 20) becomes (0, 15), an unused slot with the
// empty handlers. No button is redrawn here, so a caller changing a visible tool bar must invert
// the old and new buttons itself.
void ToolMakeCurrent(int16_t panel, int16_t slot) noexcept
{
    ToolState& t = Tools();
    panel = std::clamp<int16_t>(panel, 0, TOOL_PANELS - 1);
    slot = std::clamp<int16_t>(slot, 0, TOOL_SLOTS - 1);
    t.panel = panel;
    t.slot = slot;
    t.mouseProc = ToolHandlerTable[panel][slot];
    t.optionProc = ToolOptionTable[panel][slot];
    if (DisplayPort().setCurrentTool)
        DisplayPort().setCurrentTool(int16_t(ToolIdTable[panel][slot]), t.mouseProc);
}

void ToolBoxInit(int16_t buttonWidth, int16_t buttonHeight, int16_t panel, int16_t slot) noexcept
{
    ToolState& t = Tools();
    const int16_t s = buttonWidth;
    t.buttonWidth = buttonWidth;
    t.buttonHeight = buttonHeight;
    const int16_t border = int16_t(GetSystemMetrics(SM_CXBORDER));
    // With 24-pixel buttons and 1-pixel borders the box is 51 wide, the gap 16, swatchTop 48 + 0 +
    // 16 + 7 = 71, and the swatch 37 by 34 at (7, 78).
    t.boxWidth = int16_t(2 * (s + border) + 1);
    t.swatchGap = s == 24 ? 16 : 20;
    const int16_t count = int16_t(ToolCountTable[0]);
    t.buttonAreaHeight = count ? int16_t((count + 1) / 2 * (s + 1)) : int16_t(0);
    t.swatchTop = int16_t(2 * s + t.buttonAreaHeight + t.swatchGap + 7);
    t.swatchX = 7;
    t.swatchY = int16_t(t.swatchTop + 7);
    t.swatchWidth = int16_t(t.boxWidth - 14);
    t.swatchHeight = int16_t(2 * s - 14);
    t.boxHeight = int16_t(4 * s + t.swatchGap + GetSystemMetrics(SM_CYCAPTION) +
                          2 * GetSystemMetrics(SM_CYBORDER) + t.buttonAreaHeight + 6);
    for (int16_t n = 0; n < TOOL_WINDOWS; ++n) t.windows[n].buttonCount = int16_t(ToolCountTable[n + 1]);
    ToolMakeCurrent(panel, slot);

    BYTE foreground[3] = {0, 0, 255}, background[3] = {255, 255, 255};
    if (DisplayPort().savedColors) DisplayPort().savedColors(foreground, background);
    PaintColorRecord& colours = PaintColors();
    colours.foreground = RGB(foreground[0], foreground[1], foreground[2]);
    colours.background = RGB(background[0], background[1], background[2]);
    t.initialised = true;
}

// Stitch mode reports the rectangle selection whatever slot is stored. The stored tool stays as it
// is, and functions that read the tables by panel and slot, such as ToolCurrentCursor, still
// answer for it.
int16_t ToolGetCurrent() noexcept
{
    if (DisplayShellState().stitchMode) return TOOL_RECT_SELECT;
    const ToolState& t = Tools();
    return int16_t(ToolIdTable[t.panel][t.slot]);
}

// Chooses a tool by sending the tool bar a button-down, so that the leaving notice, the button
// inversion and the selected notice happen just as for a real click. Gives the previous tool's id,
// or 0 when the tool bar lacks the tool or its window does not exist; a click refused for memory
// still gives the previous id.
int16_t ToolSelect(int16_t toolId) noexcept
{
    const int16_t previous = ToolGetCurrent();
    if (previous == toolId) return previous;
    int16_t slot = -1;
    for (int16_t i = 0; i < int16_t(ToolCountTable[TOOL_BAR_PANEL]); ++i)
        if (ToolIdTable[TOOL_BAR_PANEL][i] == WORD(toolId)) slot = i;
    if (slot < 0) return 0;
    const ToolState& t = Tools();
    const HWND bar = ToolWindowHandle(TOOL_BAR_PANEL - 1);
    if (!bar) return 0;
    const int16_t h = t.buttonHeight;
    // The point is a button's middle at a pitch of h + 1, while ToolWindowClick divides by h + 2.
    // Both agree for slots up to (h + 1) / 2: with h = 24, slot 12 gives y = 312, and 312 / 26 =
    // 12.
    SendMessage(bar, WM_LBUTTONDOWN, 0,
                LPARAM(MAKELONG(WORD(t.buttonWidth / 2), WORD(slot * (h + 1) + (h + 1) / 2))));
    // The new tool's cursor and feedback show at once over the active view.
    const HWND view = DisplayShellState().activeView;
    if (view && IsWindow(view)) {
        const HWND canvas = HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
        if (canvas && IsWindow(canvas)) {
            SendMessage(canvas, WM_SETCURSOR, WPARAM(WORD(canvas)), LPARAM(MAKELONG(HTCLIENT, WM_MOUSEMOVE)));
            POINT cursor{};
            GetCursorPos(&cursor);
            RECT r{};
            GetWindowRect(canvas, &r);
            // The pointer and the window rectangle are both in screen coordinates here; only the
            // message needs client ones, hence the conversion after the test.
            if (PtInRect(&r, cursor)) {
                ScreenToClient(canvas, &cursor);
                SendMessage(canvas, WM_MOUSEMOVE, 0, LPARAM(MAKELONG(WORD(cursor.x), WORD(cursor.y))));
            }
        }
    }
    return previous;
}

WORD ToolCurrentCursor() noexcept
{
    const ToolState& t = Tools();
    return ToolCursorTable[t.panel][t.slot];
}

bool ToolHasOwnCursor() noexcept
{
    const ToolState& t = Tools();
    return t.mouseProc && t.mouseProc != ToolNullProc;
}

int16_t ToolSetCanvasCursor() noexcept
{
    const WORD id = ToolCurrentCursor();
    // Without a table cursor the answer depends on the handler: the lasso gives 1 though no cursor
    // is set here, while an unused slot gives 0 and leaves the cursor to the canvas.
    if (id == 0) return ToolHasOwnCursor() ? 1 : 0;
    const HCURSOR cursor = LoadCursor(DisplayShellState().instance, MAKEINTRESOURCE(id));
    if (!cursor) return 0;
    SetCursor(cursor);
    return 1;
}

bool ToolArrowKeysFirst() noexcept
{
    const ToolState& t = Tools();
    return ToolKeyTable[t.panel][t.slot] != 0;
}

}  // namespace fotrel

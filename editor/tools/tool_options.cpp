// The option handler of the eyedropper, zoom and hand tools (and of the
// paint tools once they are built), and bringing the active document window
// back to its normal state.
#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/desktop.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD HELP_COLOR_SELECTOR = 32885;

// The progress meter stays off while a tool's options are asked for, and
// comes back as it was.
class NoProgressMeter {
public:
    NoProgressMeter() noexcept
    {
        if (DisplayPort().setProgressEnabled) previous_ = DisplayPort().setProgressEnabled(false);
    }
    ~NoProgressMeter()
    {
        if (DisplayPort().setProgressEnabled) DisplayPort().setProgressEnabled(previous_);
    }
    NoProgressMeter(const NoProgressMeter&) = delete;
    NoProgressMeter& operator=(const NoProgressMeter&) = delete;

private:
    bool previous_ = true;
};

}  // namespace

int16_t ViewRestoreActive() noexcept
{
    const DisplayShell shell = DisplayShellState();
    if (!shell.activeView || !IsWindow(shell.activeView)) return 0;
    if (shell.fullScreenActive) FullScreenCommand(CMD_FULLSCREEN_OUT);
    const HWND view = DisplayShellState().activeView;
    if (!view || !IsWindow(view)) return 0;
    if (IsZoomed(view) || IsIconic(view)) SendMessage(shell.mdiClient, WM_MDIRESTORE, WPARAM(WORD(view)), 0);
    return 1;
}

int16_t ToolOptionsGeneral(WORD message, WORD) noexcept
{
    // When a tool is chosen only the paint tools prepare anything (their brushes).
    if (message == TOOLOPT_SELECTED) {
        BrushSelectTool(ToolGetCurrent());
        return 1;
    }
    if (message != TOOLOPT_OPTIONS) return 1;
    if (!CheckMemory(1)) return 0;
    const NoProgressMeter quiet;
    const DisplayShellPort& port = DisplayPort();
    switch (ToolGetCurrent()) {
        case TOOL_EYEDROPPER:
            if (port.setHelpContext) port.setHelpContext(HELP_COLOR_SELECTOR);
            ColorSelectorRun();
            break;
        case TOOL_ZOOM: {
            const HWND view = DisplayShellState().activeView;
            if (view && IsWindow(view) && !IsIconic(view)) {
                ViewZoomCommand(view, CMD_ACTUAL_VIEW);
                InvalidateRect(view, nullptr, TRUE);
            }
            break;
        }
        case TOOL_HAND:
            if (ViewRestoreActive() && port.fitInWindow) port.fitInWindow(DisplayShellState().activeView);
            break;
        case TOOL_ERASER:
            if (SelectionPort().runDialog) SelectionPort().runDialog(115, EraserOptionsProc);
            BrushMaskBuild();
            break;
        case TOOL_BRUSH:
        case TOOL_LINE:
        case TOOL_AIRBRUSH:
            BrushMaskBuild();
            break;
        case TOOL_TEXT:
            if (SelectionPort().runDialog) SelectionPort().runDialog(112, DLGPROCFONTSET);
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace fotrel

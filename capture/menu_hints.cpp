// Menu hints in the status bar: the item highlighted in the frame's menus
// names a hint (its id + 1899, with a few of their own), shown in the
// bar's text mode while the menu is idle; a closing menu rests the bar.
#include "status_bar.h"

namespace filmgrab {
using namespace statusbar;

namespace {

constexpr WORD LAST_COMMAND_ID = 0xEFFF;  // above: system commands

// The hint of a popup: its place in the menu bar, or one of three submenus.
WORD PopupHint(HWND frame, HMENU popup) noexcept
{
    const HMENU bar = GetMenu(frame);
    if (!bar) return 0;
    for (int16_t i = MENU_FILE; i <= MENU_HELP; ++i)
        if (GetSubMenu(bar, i) == popup) return WORD(HINT_POPUP_BASE + i);
    const struct {
        int16_t menu, position;
        WORD hint;
    } submenus[] = {
        {MENU_CAPTURE, MENU_CAPTURE_SINGLE, HINT_SINGLE_FRAME},
        {MENU_CONTROL, MENU_CONTROL_VOLUME, HINT_VOLUME},
        {MENU_FILE, MENU_FILE_RUN, HINT_RUN},
    };
    for (const auto& m : submenus)
        if (const HMENU parent = GetSubMenu(bar, m.menu); parent && GetSubMenu(parent, m.position) == popup)
            return m.hint;
    return 0;
}

// The string that a hint id shows; 0 for an empty text.
WORD HintString(WORD id) noexcept
{
    const ShellState& s = Cap();
    if (id == 0) return 0;
    if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST) return IDS_HINT_RECENT;
    if (id == CMD_FREEZE) return s.frozen ? WORD(IDS_HINT_UNFREEZE) : WORD(id + IDS_HINT_BASE);
    if (id == CMD_CONTROL_PANEL) return s.panelShown ? WORD(id + IDS_HINT_BASE) : WORD(IDS_HINT_SHOW_PANEL);
    return WORD(id + IDS_HINT_BASE);
}

}  // namespace

void ShowMenuHint(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const ShellState& s = Cap();
    StatusBarState& st = Bar();
    if (!s.statusShown || !s.statusWindow) return;
    if (message == WM_MENUSELECT) {
        const WORD flags = LOWORD(lParam);
        if (flags == 0xFFFF && HIWORD(lParam) == 0) {
            st.hintId = 0;
            st.hintShown = HINT_NONE;
            CapStatusSetText(MAKEINTRESOURCE(IDS_STATUS_REST));
            return;
        }
        if ((flags & MF_SYSMENU) || wParam > LAST_COMMAND_ID)
            st.hintId = 0;
        else if (flags & MF_POPUP)
            st.hintId = PopupHint(frame, HMENU(WORD(wParam)));
        else
            st.hintId = WORD(wParam);
        return;
    }
    if (message != WM_ENTERIDLE || wParam != MSGF_MENU || st.hintId == st.hintShown) return;
    st.hintShown = st.hintId;
    const WORD text = HintString(st.hintId);
    if (text == 0)
        CapStatusSetText("");
    else
        CapStatusSetText(MAKEINTRESOURCE(text));
}

}  // namespace filmgrab

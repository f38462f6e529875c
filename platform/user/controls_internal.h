// What the standard controls and the dialog manager share: notifications,
// colours, fonts, painting DCs and per-window state tables.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "gdi/gdi.h"
#include "kernel/kernel.h"
#include "user/user.h"
#include "user/window_internal.h"

// The id a child window carries (GWW_ID), as a signed control id.
inline int16_t CtlId(HWND hwnd) noexcept
{
    return int16_t(GetWindowWord(hwnd, GWW_ID));
}
inline DWORD CtlStyle(HWND hwnd) noexcept
{
    return DWORD(GetWindowLong(hwnd, GWL_STYLE));
}

// The window a control reports to: its parent, or the window a combo box
// names for its drop-down list (a popup, which the top-level window owns).
constexpr char CTL_PARENT_PROP[] = "#CtlParent";
HWND CtlParent(HWND control) noexcept;

// WM_COMMAND(id, MAKELONG(control, code)) to the control's parent.
LRESULT CtlNotify(HWND control, WORD code) noexcept;

// Asks the parent for the control's colours (WM_CTLCOLOR, type in the high
// word); a parent that does not answer leaves the default brush of the type.
HBRUSH CtlColor(HWND control, HDC dc, WORD type) noexcept;
// The brush the controls use when nobody chooses one.
HBRUSH CtlDefaultBrush(WORD type) noexcept;
// A solid brush of one of the colours above, kept for the desktop's life.
HBRUSH CtlSolidBrush(COLORREF color) noexcept;

// Fonts set with WM_SETFONT (0 means the System font), per window.
void CtlSetFont(HWND hwnd, HFONT font) noexcept;
HFONT CtlGetFont(HWND hwnd) noexcept;
// Selects the window's font into dc; returns the font it replaced.
HFONT CtlSelectFont(HWND hwnd, HDC dc) noexcept;
// The height of a line of the window's font.
int16_t CtlLineHeight(HWND hwnd) noexcept;

// A DC for WM_PAINT: the one in wParam when a caller passes one (owner code
// paints a control into its own DC), else BeginPaint's, ended with the scope.
class CtlPaintDC {
public:
    CtlPaintDC(HWND hwnd, WPARAM wParam) noexcept;
    ~CtlPaintDC();
    CtlPaintDC(const CtlPaintDC&) = delete;
    CtlPaintDC& operator=(const CtlPaintDC&) = delete;
    HDC Dc() const noexcept { return dc_; }

private:
    HWND hwnd_;
    HDC dc_{};
    bool own_ = false;
    PAINTSTRUCT ps_{};
};

// Draws a 3.1 push-button face (black frame, rounded corners, bevel).
void CtlDrawButtonFace(HDC dc, const RECT& rect, bool pushed, bool isDefault) noexcept;
// Draws a one-pixel frame in a colour.
void CtlFrame(HDC dc, const RECT& rect, COLORREF color) noexcept;
void CtlFill(HDC dc, const RECT& rect, COLORREF color) noexcept;

// Per-window records of one control class, dropped with the window and at
// every desktop reset.
template <class State>
class CtlStates {
public:
    State* Find(HWND hwnd) noexcept
    {
        auto it = map_.find(WORD(hwnd));
        return it == map_.end() ? nullptr : it->second.get();
    }
    State* Make(HWND hwnd) noexcept
    {
        auto& slot = map_[WORD(hwnd)];
        slot = std::make_unique<State>();
        return slot.get();
    }
    void Drop(HWND hwnd) noexcept { map_.erase(WORD(hwnd)); }
    void Clear() noexcept { map_.clear(); }

private:
    std::unordered_map<WORD, std::unique_ptr<State>> map_;
};

// Sorting and finding in list and combo boxes ignore case.
int16_t CtlCompareNoCase(const std::string& a, const std::string& b) noexcept;
bool CtlPrefixNoCase(const std::string& text, const std::string& prefix) noexcept;

// The listing of LB_DIR and CB_DIR: 8.3 names in upper case, then
// "[dir]" entries and "[-c-]" drives as the attributes ask. False for a
// pattern whose directory does not exist.
bool CtlDirListing(const char* pattern, UINT attributes, std::vector<std::string>& out) noexcept;

// The window procedures of the standard controls and of the dialog class.
LRESULT ButtonWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT StaticWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT EditWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT ListBoxWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT ComboBoxWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT ComboLBoxWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
LRESULT DialogWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;

// True for a window made by the dialog manager.
bool DlgIsDialog(HWND hwnd) noexcept;
// Gives a dialog's control the focus: an edit's text is selected, and the
// default-button look follows a push button that takes the focus.
void DlgSetFocus(HWND dialog, HWND control) noexcept;

inline bool CtlKeyDown(int16_t key) noexcept
{
    return GetKeyState(key) < 0;
}

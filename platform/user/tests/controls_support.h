// Test support for the dialogs and standard controls, header only: a parent
// window that records notifications, an in-memory template builder and a pump.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"

// One WM_COMMAND as the parent (or a dialog procedure) received it.
struct Notice {
    HWND to;
    WORD id;
    HWND control;
    WORD code;
};

// Builds a dialog template in the resource layout, control by control.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, const char* caption,
                    WORD pointSize = 0, const char* face = nullptr, const char* dialogClass = nullptr);
    // classAtom 0x80 button .. 0x85 combo box; a class name when className is given.
    TemplateBuilder& Control(int16_t x, int16_t y, int16_t cx, int16_t cy, WORD id, DWORD style,
                             BYTE classAtom, const char* text, const char* className = nullptr);
    const std::vector<BYTE>& Bytes() const { return bytes_; }
    // The template in a global block, for DialogBoxIndirect.
    HGLOBAL Block() const;

private:
    void Word(WORD w);
    void Long(DWORD d);
    void Text(const char* s);
    std::vector<BYTE> bytes_;
};

enum : BYTE {
    TPL_BUTTON = 0x80,
    TPL_EDIT = 0x81,
    TPL_STATIC = 0x82,
    TPL_LISTBOX = 0x83,
    TPL_SCROLLBAR = 0x84,
    TPL_COMBOBOX = 0x85
};

constexpr HINSTANCE CONTROLS_INSTANCE{WORD(0x0100)};

class ControlsTest : public DesktopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A control of a standard class in the parent window.
    HWND Make(const char* className, DWORD style, const char* text = "", WORD id = 100, int16_t cx = 120,
              int16_t cy = 24);
    // Dispatches what the queue holds (through IsDialogMessage when a dialog is given).
    void Pump(HWND dialog = HWND{});
    // The notifications received so far, and only their codes for one control.
    std::vector<Notice>& Notices();
    std::vector<WORD> CodesOf(HWND control);

    HWND parent_{};
};

// What the parent answers before DefWindowProc; return true when handled.
using ParentReply = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
inline ParentReply parentReply;

// Key messages as the input code makes them, straight to a window.

// ---------------------------------------------------------------------------

inline std::vector<Notice> notices;

namespace controls_support {

inline LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_COMMAND) notices.push_back({hwnd, wParam, HWND(LOWORD(lParam)), HIWORD(lParam)});
    LRESULT result = 0;
    if (parentReply && parentReply(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace controls_support

inline TemplateBuilder::TemplateBuilder(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                        const char* caption, WORD pointSize, const char* face,
                                        const char* dialogClass)
{
    if (face) style |= DS_SETFONT;
    Long(style);
    bytes_.push_back(0);  // the control count, raised by Control
    Word(WORD(x));
    Word(WORD(y));
    Word(WORD(cx));
    Word(WORD(cy));
    bytes_.push_back(0);  // no menu
    Text(dialogClass);    // empty: the dialog class
    Text(caption);
    if (face) {
        Word(pointSize);
        Text(face);
    }
}

inline TemplateBuilder& TemplateBuilder::Control(int16_t x, int16_t y, int16_t cx, int16_t cy, WORD id,
                                                 DWORD style, BYTE classAtom, const char* text,
                                                 const char* className)
{
    ++bytes_[4];
    Word(WORD(x));
    Word(WORD(y));
    Word(WORD(cx));
    Word(WORD(cy));
    Word(id);
    Long(style | WS_CHILD | WS_VISIBLE);
    if (className)
        Text(className);
    else
        bytes_.push_back(classAtom);
    Text(text);
    bytes_.push_back(0);  // no creation data
    return *this;
}

inline HGLOBAL TemplateBuilder::Block() const
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes_.size()));
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, bytes_.data(), bytes_.size());
        GlobalUnlock(block);
    }
    return block;
}

inline void TemplateBuilder::Word(WORD w)
{
    bytes_.push_back(LOBYTE(w));
    bytes_.push_back(HIBYTE(w));
}

inline void TemplateBuilder::Long(DWORD d)
{
    Word(LOWORD(d));
    Word(HIWORD(d));
}

inline void TemplateBuilder::Text(const char* s)
{
    for (; s && *s; ++s) bytes_.push_back(BYTE(*s));
    bytes_.push_back(0);
}

inline void ControlsTest::SetUp()
{
    DesktopTest::SetUp();
    notices.clear();
    parentReply = nullptr;
    UserRegisterControlClasses();
    WNDCLASS wc{};
    wc.lpfnWndProc = controls_support::ParentProc;
    wc.hInstance = CONTROLS_INSTANCE;
    wc.lpszClassName = "CtlParent";
    wc.hbrBackground = HBRUSH(WORD(5 + 1));
    ASSERT_NE(RegisterClass(&wc), 0);
    parent_ = CreateWindow("CtlParent", "Parent", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300,
                           HWND{}, HMENU{}, CONTROLS_INSTANCE, nullptr);
    ASSERT_TRUE(parent_);
}

inline void ControlsTest::TearDown()
{
    parentReply = nullptr;
    DesktopTest::TearDown();
}

inline HWND ControlsTest::Make(const char* className, DWORD style, const char* text, WORD id, int16_t cx,
                               int16_t cy)
{
    return CreateWindow(className, text, style | WS_CHILD | WS_VISIBLE, 10, 10, cx, cy, parent_, HMENU(id),
                        CONTROLS_INSTANCE, nullptr);
}

inline void ControlsTest::Pump(HWND dialog)
{
    MSG msg;
    for (int guard = 0; guard < 10000 && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE | PM_NOYIELD); ++guard) {
        if (dialog && IsWindow(dialog) && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

inline std::vector<Notice>& ControlsTest::Notices()
{
    return notices;
}

inline std::vector<WORD> ControlsTest::CodesOf(HWND control)
{
    std::vector<WORD> out;
    for (const Notice& n : notices)
        if (n.control == control) out.push_back(n.code);
    return out;
}

inline void SendKey(HWND hwnd, WPARAM key)
{
    SendMessage(hwnd, WM_KEYDOWN, key, 1);
    SendMessage(hwnd, WM_KEYUP, key, LPARAM(0xC0000001));
}

inline void SendChars(HWND hwnd, const std::string& text)
{
    for (char c : text) SendMessage(hwnd, WM_CHAR, WPARAM(BYTE(c)), 1);
}

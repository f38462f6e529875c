// FRGRAB between the editor's side of the helper protocol (the test frame
// of host_fixture.h) and windows of the test's own with known pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_steps.h"
#include "editor/helper/tests/host_fixture.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "plugins/screen/screen.h"

// A window painted with bands of the standard colours and a black frame.
inline LRESULT PatternProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
    static const COLORREF colours[] = {
        RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(0, 0, 255),     RGB(255, 255, 0), RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(128, 128, 128), RGB(192, 192, 192), RGB(0, 128, 128), RGB(128, 0, 128)};
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(w, &ps);
    RECT r{};
    GetClientRect(w, &r);
    const int n = int(sizeof colours / sizeof colours[0]);
    for (int i = 0; i < n; ++i) {
        // Both edges come from the same division, so neighbouring bands share an edge and leave no
        // gap when the width is no multiple of ten: at 205 pixels band 0 is 0..20, band 1 is
        // 20..41 and band 9 ends at 205.
        RECT band{int16_t(r.right * i / n), r.top, int16_t(r.right * (i + 1) / n), int16_t(r.bottom / 2)};
        const HBRUSH b = CreateSolidBrush(colours[i]);
        FillRect(dc, &band, b);
        DeleteObject(b);
        RECT lower{band.left, int16_t(r.bottom / 2), band.right, r.bottom};
        // The lower half takes the colours backwards, red above purple in the first band, so a
        // capture turned upside down or mirrored no longer matches.
        const HBRUSH c = CreateSolidBrush(colours[n - 1 - i]);
        FillRect(dc, &lower, c);
        DeleteObject(c);
    }
    EndPaint(w, &ps);
    return 0;
}

class FrgrabTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it is checked
        // here before the modules are registered.
        if (HasFatalFailure()) return;
        frgrab::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterKbtrap();
        RegisterTestClass(TEST_INSTANCE, PatternProc, "Pattern");
    }
    void TearDown() override
    {
        const HWND p = Panel();
        // A test that ended the program itself has no panel left; otherwise the frame window's end
        // is awaited before the host is torn down.
        if (p) {
            PostMessage(p, WM_COMMAND, frgrab::PANEL_END, 0);
            RunUntil([] { return !FindWindow(frgrab::FRGRAB_CLASS, frgrab::FRGRAB_CLASS); }, 10000);
        }
        HostTest::TearDown();
    }

    static HWND Panel() { return FindWindow(frgrab::PANEL_CLASS, frgrab::PANEL_CAPTION); }
    static HWND Frame() { return FindWindow(frgrab::FRGRAB_CLASS, frgrab::FRGRAB_CLASS); }

    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            RunUntilIdle();
            Pump();
        }
    }
    // The editor's Capture > Screen...: FRGRAB starts and shows its panel.
    void StartFromEditor()
    {
        Request(fotrel::CMD_CAPTURE_SCREEN, 0);
        Settle();
        // A failure here leaves only this helper; the calling test goes on with a null panel.
        ASSERT_TRUE(Panel());
    }
    void ChooseRegion(int16_t region)
    {
        // CB_SETCURSEL sends no notification, so CBN_SELCHANGE is posted by hand, its code in the
        // high word of lParam.
        SendDlgItemMessage(Panel(), frgrab::PANEL_REGION, CB_SETCURSEL, WPARAM(region), 0);
        PostMessage(Panel(), WM_COMMAND, frgrab::PANEL_REGION, MAKELONG(0, CBN_SELCHANGE));
        Settle();
    }
    void HotKey()
    {
        dialog_steps::PushKey(VK_CONTROL, true);
        dialog_steps::Press(VK_F8);
        dialog_steps::PushKey(VK_CONTROL, false);
        Settle();
        Settle();
    }
    HWND PatternWindow(int16_t x, int16_t y, int16_t w, int16_t h)
    {
        const HWND win = CreateWindow("Pattern", "Pattern", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h,
                                      HWND{}, HMENU{}, TEST_INSTANCE, nullptr);
        UpdateWindow(win);
        // Region 0 captures the active window, so a hot key pressed next finds this one.
        SetActiveWindow(win);
        Settle();
        return win;
    }
    std::vector<int16_t> Docs()
    {
        // DocList gets room for 64 numbers, and its result cuts the vector to those filled in.
        std::vector<int16_t> docs(64);
        docs.resize(size_t(fotrel::DocList(docs.data())));
        return docs;
    }
};

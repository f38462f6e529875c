// A fresh display of a chosen depth and size for each GDI test, and helpers
// for reading pixels back.
#pragma once

#include <gtest/gtest.h>

#include "gdi/gdi.h"
#include "kernel/task_hooks.h"
#include "screen/screen.h"

// Resets the desktop's GDI and screen state and opens a headless display.
inline void OpenDisplay(int depth, int width = 64, int height = 48)
{
    Desktop().depth = depth;
    Desktop().width = width;
    Desktop().height = height;
    Desktop().headless = true;
    DesktopRunResetHooks();
    ScreenOpen(Desktop());
}

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { OpenDisplay(24); }
    void TearDown() override
    {
        ScreenClose();
        DesktopRunResetHooks();
        Desktop() = DesktopConfig{};
    }
};

// A memory DC holding a new bitmap of the given format; both freed at the end of the scope.
class MemDc {
public:
    MemDc(int w, int h, int planes, int bits)
        : dc_(CreateCompatibleDC(HDC{})),
          bm_(CreateBitmap(int16_t(w), int16_t(h), UINT(planes), UINT(bits), nullptr))
    {
        old_ = SelectObject(dc_, bm_);
    }
    ~MemDc()
    {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bm_);
    }
    MemDc(const MemDc&) = delete;
    MemDc& operator=(const MemDc&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bm_; }

private:
    HDC dc_;
    HBITMAP bm_;
    HGDIOBJ old_;
};

// A desktop with the image buffer store initialised, for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/store/store.h"
#include "desktop_fixture.h"
#include "dos/dos.h"

class StoreTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        // Lay out the default disks now, before a test puts folders of its own there.
        ASSERT_TRUE(DosFirstStart());
        ASSERT_EQ(fotrel::BufStoreInit(), 1);
    }
    void TearDown() override
    {
        fotrel::BufStoreFree();
        DesktopTest::TearDown();
    }
};

// What the store asked of the shell through its port, recorded by a test.
struct StorePortLog {
    int waitsShown = 0, waitsEnded = 0;
    int beeps = 0;
    bool paintStroke = false;  // what the port answers
    std::vector<WORD> status;  // string ids, in order
    int swapOutsLeft = 0;      // windows the port still swaps out before it says none is left
    int swapOuts = 0;
    void (*onSwapOut)() noexcept = nullptr;
};

inline StorePortLog& PortLog()
{
    static StorePortLog log;
    return log;
}

// Connects the store to a recording port; every entry answers from PortLog().
inline void RecordStorePort()
{
    PortLog() = StorePortLog{};
    fotrel::StorePort() = fotrel::StoreShellPort{
        []() noexcept {
            ++PortLog().waitsShown;
            return HCURSOR{};
        },
        [](HCURSOR) noexcept { ++PortLog().waitsEnded; },
        []() noexcept { return BOOL(PortLog().paintStroke); },
        [](WORD id) noexcept { PortLog().status.push_back(id); },
        []() noexcept { ++PortLog().beeps; },
        [](HWND, HWND*) noexcept {
            StorePortLog& log = PortLog();
            if (log.swapOutsLeft == 0) return BOOL(FALSE);
            --log.swapOutsLeft;
            ++log.swapOuts;
            if (log.onSwapOut) log.onSwapOut();
            return BOOL(TRUE);
        },
        nullptr,  // the settings file: "FOTREL.INI"
        nullptr,  // no working-directory dialog: as Cancel
        nullptr,  // no error box
    };
}

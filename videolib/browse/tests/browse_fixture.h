// The desktop with NBROWSE loaded, the maker's libraries beside it, and files of the emulated disk
// with the sizes and times the tests give them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_internal.h"
#include "desktop_fixture.h"
#include "dialog_steps.h"

class BrowseTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        outside::RegisterAll();
        nbrowse::RegisterModule();
        HardwareInputClear();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        library_ = LoadLibrary("NBROWSE.DLL");
        ASSERT_GE(WORD(library_), 32);
        ASSERT_TRUE(nbrowse::Browse());
    }
    void TearDown() override
    {
        dialog_steps::steps.clear();
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
        MsgBoxScriptClear();
        MsgBoxScriptStrict(false);
        MemoryClearFaults();
        MemorySetMoveUnlocked(false);
        HardwareInputClear();
        DesktopTest::TearDown();
    }
    static nbrowse::BrowseState& State() { return *nbrowse::Browse(); }

    // A file of the given size and DOS date and time.
    static void MakeFile(const char* dosPath, size_t size, WORD date = 0x1E61, WORD time = 0x6000)
    {
        const HFILE f = _lcreat(dosPath, 0);
        ASSERT_NE(f, HFILE_ERROR) << dosPath;
        const std::string bytes(size, 'x');
        if (size) {
            ASSERT_EQ(_hwrite(f, bytes.data(), LONG(size)), LONG(size));
        }
        _dos_setftime(f, date, time);
        _lclose(f);
    }
    static void MakeDir(const char* dosPath) { ASSERT_EQ(_mkdir(dosPath), 0) << dosPath; }

    static constexpr WORD DosDate(int year, int month, int day) { return WORD((year - 1980) << 9 | month << 5 | day); }
    static constexpr WORD DosTime(int hours, int minutes, int seconds)
    {
        return WORD(hours << 11 | minutes << 5 | seconds / 2);
    }

    HINSTANCE library_{};
};

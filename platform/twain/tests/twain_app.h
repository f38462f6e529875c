// An application of the source manager for the tests: a desktop with the
// default disks, TWAIN.DLL loaded by the test's own task, and its window.
#pragma once

#include <cstring>

#include "desktop_fixture.h"

// Sets up one application for each test: a window, TWAIN.DLL loaded from the emulated disk, and an
// identity that goes along as the origin of the calls made through Dsm. The manager is loaded but
// not opened; a test calls OpenDsm and then OpenDefault. Condition consumes the code it returns,
// so it is asked once after a failure.
inline LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) noexcept
{
    return DefWindowProc(w, m, wp, lp);
}

class TwainAppTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked
        // before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        TwainRegisterModules();
        MsgBoxScriptStrict(true);
        RegisterTestClass(HINSTANCE(WORD(0x0500)), ParentProc, "DsmParent");
        parent_ = CreateWindow("DsmParent", "App", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                               HINSTANCE(WORD(0x0500)), nullptr);
        ASSERT_TRUE(parent_);
        library_ = LoadLibrary("C:\\WINDOWS\\TWAIN.DLL");
        // LoadLibrary reports errors as values below 32, so a nonzero handle alone proves nothing.
        ASSERT_GE(WORD(library_), 32);
        dsm_ = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(library_, "DSM_ENTRY"));
        ASSERT_TRUE(dsm_);
        app_ = TW_IDENTITY{};
        std::strcpy(app_.ProductName, "Test application");
    }
    void TearDown() override
    {
        // Runs after a failed SetUp too, when library_ may be null or an error value.
        if (library_ && WORD(library_) >= 32) FreeLibrary(library_);
        MsgBoxScriptClear();
        DesktopTest::TearDown();
    }

    TW_UINT16 Dsm(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return dsm_(&app_, dest, dg, dat, msg, data);
    }
    TW_UINT16 Condition(TW_IDENTITY* dest = nullptr)
    {
        TW_STATUS s{};
        EXPECT_EQ(Dsm(dest, DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }
    void OpenDsm()
    {
        HWND p = parent_;
        ASSERT_EQ(Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &p), TWRC_SUCCESS);
        ASSERT_NE(app_.Id, 0u);
    }
    TW_IDENTITY OpenDefault()
    {
        TW_IDENTITY source{};
        EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        return source;
    }

    HWND parent_{};
    HINSTANCE library_{};
    DSMENTRYPROC dsm_ = nullptr;
    TW_IDENTITY app_{};
};

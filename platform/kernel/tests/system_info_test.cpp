// The version, the mode flags and the free system resources.
#include <gtest/gtest.h>

#include "kernel/desktop_config.h"
#include "kernel/system_info.h"

namespace {

// Changes the shared Desktop() settings and checks the version, flags and resource figures worked
// out from them. The fixture copies the settings before each test and puts them back afterwards.
// Resource use comes from counter functions that a test installs together with a limit, and these
// are taken out again as well.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Desktop(); }
    void TearDown() override
    {
        Desktop() = saved_;
        // The counters are not part of the saved settings. Left in place, they would break a later
        // check that expects 100 % with nothing reported.
        for (auto kind : {SystemResource::Windows, SystemResource::Menus, SystemResource::GdiObjects})
            SystemResourceSetCounter(kind, nullptr, 0);
    }
    DesktopConfig saved_;
};

TEST_F(SystemInfoTest, VersionCarriesWindowsLowAndDosHigh)
{
    // In the low word the major version is the low byte: 0x0A03 is 3 and 10. In the high word it
    // is the high byte: 0x0500 is 5 and 0.
    EXPECT_EQ(GetVersion(), 0x05000A03u);   // 3.1 on DOS 5.0 by default
    Desktop().windowsVersion = 0x0003;
    Desktop().dosVersion = 0x0616;
    EXPECT_EQ(LOWORD(GetVersion()), 0x0003);
    EXPECT_EQ(HIWORD(GetVersion()), 0x0616);
}

struct FlagsCase {
    const char* what;
    WORD version;
    WindowsMode mode;
    int cpu;
    bool coprocessor;
    bool ems;
    DWORD flags;
};

// The mode asked for gives way to what the version and the processor allow, and the flags show the
// result. The 186 row asks for standard but ends in real mode, so it has neither WF_PMODE nor
// WF_STANDARD.
constexpr FlagsCase FLAGS_CASES[] = {
    {"3.1 enhanced 386 with 80x87", 0x0A03, WindowsMode::Enhanced, 386, true, false,
     WF_PMODE | WF_ENHANCED | WF_CPU386 | WF_80x87},
    {"3.1 standard 486", 0x0A03, WindowsMode::Standard, 486, false, false, WF_PMODE | WF_STANDARD | WF_CPU486},
    {"3.0 real 286 with EMS", 0x0003, WindowsMode::Real, 286, false, true, WF_CPU286 | WF_LARGEFRAME},
    {"3.0 real 386", 0x0003, WindowsMode::Real, 386, true, false, WF_CPU386 | WF_80x87},
    {"3.1 has no real mode", 0x0A03, WindowsMode::Real, 386, false, false, WF_PMODE | WF_STANDARD | WF_CPU386},
    {"a 286 cannot run enhanced", 0x0003, WindowsMode::Enhanced, 286, false, false,
     WF_PMODE | WF_STANDARD | WF_CPU286},
    {"a 186 runs only real mode", 0x0003, WindowsMode::Standard, 186, false, false, WF_CPU186},
};

TEST_F(SystemInfoTest, WinFlagsFollowTheSettings)
{
    // Each round sets all five settings, so nothing carries over from the row before.
    for (const FlagsCase& c : FLAGS_CASES) {
        SCOPED_TRACE(c.what);
        Desktop().windowsVersion = c.version;
        Desktop().mode = c.mode;
        Desktop().cpu = c.cpu;
        Desktop().coprocessor = c.coprocessor;
        Desktop().ems = c.ems;
        EXPECT_EQ(GetWinFlags(), c.flags);
    }
}

// Globals, because a counter is a plain function without arguments. Changing them after
// installation works, as the counters are asked at each query.
DWORD windows = 0, menus = 0, gdi = 0;
DWORD Windows() noexcept { return windows; }
DWORD Menus() noexcept { return menus; }
DWORD Gdi() noexcept { return gdi; }

TEST_F(SystemInfoTest, FreeResourcesArePercentFreeOfTheFullestHeap)
{
    EXPECT_EQ(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 100u);   // nothing reported yet
    SystemResourceSetCounter(SystemResource::Windows, Windows, 400);
    SystemResourceSetCounter(SystemResource::Menus, Menus, 200);
    SystemResourceSetCounter(SystemResource::GdiObjects, Gdi, 1000);
    windows = 100;   // 75 % free
    menus = 100;     // 50 % free
    gdi = 333;       // 66.7 % free, rounded down
    EXPECT_EQ(GetFreeSystemResources(GFSR_USERRESOURCES), 50u);
    EXPECT_EQ(GetFreeSystemResources(GFSR_GDIRESOURCES), 66u);
    // The lowest of 75, 50 and 66 decides, so one full heap pulls the whole figure down.
    EXPECT_EQ(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 50u);
    gdi = 5000;      // past the limit: none free, never a wrapped figure
    EXPECT_EQ(GetFreeSystemResources(GFSR_GDIRESOURCES), 0u);
    EXPECT_EQ(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 0u);
}

}  // namespace

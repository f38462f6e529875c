// Expanded memory, DPMI figures, the video BIOS, the VGA DAC ports and the disk cache.
#include <cstring>

#include "dos_fixture.h"
#include "kernel/memory.h"

namespace {

class ServicesTest : public DosTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        config.ems = true;
        config.emsPages = 8;
    }
    static DOSREGS Ems(WORD ax, WORD bx = 0, WORD dx = 0)
    {
        DOSREGS r;
        r.ax = ax;
        r.bx = bx;
        r.dx = dx;
        Int67(r);
        return r;
    }
};

class NoEmsTest : public DosTest {};

// Detection as the editor does it: vector 67h's segment holds the manager's name at offset 10.
bool EmmNamePresent()
{
    DOSREGS r;
    r.ax = 0x3567;
    DOS3Call(r);
    const void* name = MK_FP(r.es, 10);
    return name && std::memcmp(name, "EMMXXXX0", 8) == 0;
}

TEST_F(ServicesTest, DetectionStatusFrameAndVersion)
{
    EXPECT_TRUE(EmmNamePresent());
    EXPECT_EQ(Ems(0x4000).ah(), 0);
    const DOSREGS frame = Ems(0x4100);
    EXPECT_EQ(frame.ah(), 0);
    EXPECT_EQ(frame.bx, 0xE000);
    EXPECT_NE(MK_FP(frame.bx, 0), nullptr);
    EXPECT_EQ(MK_FP(frame.bx, 0xFFFF), static_cast<BYTE*>(MK_FP(frame.bx, 0)) + 0xFFFF);
    EXPECT_EQ(Ems(0x4600).al(), 0x40);
    const DOSREGS pages = Ems(0x4200);
    EXPECT_EQ(pages.bx, 8);
    EXPECT_EQ(pages.dx, 8);
}

TEST_F(NoEmsTest, AbsentManagerIsNotDetected)
{
    EXPECT_FALSE(EmmNamePresent());
    EXPECT_EQ(MK_FP(0xE000, 0), nullptr);
    DOSREGS r;
    r.ax = 0x4000;
    Int67(r);
    EXPECT_NE(r.ah(), 0);
}

TEST_F(ServicesTest, AllocationChecksCountsAndHandles)
{
    EXPECT_EQ(Ems(0x4300, 0).ah(), 0x89);  // zero pages
    EXPECT_EQ(Ems(0x4300, 9).ah(), 0x87);  // more than there are
    const DOSREGS a = Ems(0x4300, 5);
    ASSERT_EQ(a.ah(), 0);
    EXPECT_EQ(Ems(0x4300, 4).ah(), 0x88);  // more than are free
    EXPECT_EQ(Ems(0x4200).bx, 3);
    EXPECT_EQ(EmsPagesAllocated(), 5);
    EXPECT_EQ(Ems(0x4C00, 0, a.dx).bx, 5);
    EXPECT_EQ(Ems(0x4500, 0, WORD(a.dx + 50)).ah(), 0x83);  // not a handle
    EXPECT_EQ(Ems(0x4400, 5, a.dx).ah(), 0x8A);             // logical page beyond the handle's
    EXPECT_EQ(Ems(0x4404, 0, a.dx).ah(), 0x8B);             // physical page 4
    EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), 0);
    EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), 0x83);  // released twice
    EXPECT_EQ(Ems(0x4200).bx, 8);
    EXPECT_EQ(EmsHandlesOpen(), 0);
    EXPECT_EQ(Ems(0x4800).ah(), 0x84);
}

TEST_F(ServicesTest, MappingShowsEachPageThroughTheFrame)
{
    const WORD h = Ems(0x4300, 3).dx;
    BYTE* frame = static_cast<BYTE*>(MK_FP(0xE000, 0));
    ASSERT_NE(frame, nullptr);
    // Write a mark into logical pages 0, 1 and 2 through window 0.
    for (WORD page = 0; page < 3; ++page) {
        ASSERT_EQ(Ems(0x4400, page, h).ah(), 0);
        std::memset(frame, 'A' + page, 16384);
    }
    // Window 0 still shows page 2; window 3 now shows page 0 with its mark.
    ASSERT_EQ(Ems(0x4403, 0, h).ah(), 0);
    EXPECT_EQ(frame[3 * 16384], 'A');
    EXPECT_EQ(frame[3 * 16384 + 16383], 'A');
    EXPECT_EQ(frame[0], 'C');
    // A pointer into a window shows whatever page is mapped there now.
    BYTE* window1 = static_cast<BYTE*>(MK_FP(0xE400, 0));
    ASSERT_EQ(window1, frame + 16384);
    ASSERT_EQ(Ems(0x4401, 1, h).ah(), 0);
    EXPECT_EQ(window1[100], 'B');
    window1[100] = 'z';
    ASSERT_EQ(Ems(0x4401, 0xFFFF, h).ah(), 0);  // unmapping keeps the change
    ASSERT_EQ(Ems(0x4400, 1, h).ah(), 0);
    EXPECT_EQ(frame[100], 'z');
}

TEST_F(ServicesTest, DpmiFiguresFollowTheBudgetOrTheRegisteredSource)
{
    DOSREGS r;
    r.ax = 0x0604;
    Int31(r);
    EXPECT_FALSE(r.Carry());
    EXPECT_EQ(MAKELONG(r.cx, r.bx), 4096u);
    BYTE info[48];
    r = {};
    r.ax = 0x0500;
    Int31(r, info);
    ASSERT_FALSE(r.Carry());
    DWORD lockable = 0;
    std::memcpy(&lockable, info + 8, 4);
    EXPECT_EQ(lockable, GetFreeSpace(0) / 4096);
    EXPECT_LE(lockable, Desktop().memoryBudget / 4096);
    DpmiSetFreeBytesSource([]() noexcept -> DWORD { return 40960; });
    Int31(r, info);
    std::memcpy(&lockable, info + 8, 4);
    EXPECT_EQ(lockable, 10u);
    EXPECT_EQ(info[47], 0xFF);
    DpmiSetFreeBytesSource(nullptr);
    DpmiSetLockableReported(false);
    Int31(r, info);
    std::memcpy(&lockable, info + 8, 4);
    EXPECT_EQ(lockable, 0xFFFFFFFFu);
    Desktop().dpmi = false;
    r.ax = 0x0500;
    Int31(r, info);
    EXPECT_TRUE(r.Carry());
}

TEST_F(ServicesTest, VideoBiosDisplayCodeAttributesAndColourPages)
{
    DOSREGS r;
    r.ax = 0x1A00;
    Int10(r);
    EXPECT_EQ(r.al(), 0x1A);
    EXPECT_EQ(r.bx, 0x0008);
    Desktop().displayCode = 0x0004;
    r.ax = 0x1A00;
    Int10(r);
    EXPECT_EQ(r.bx, 0x0004);

    BYTE regs[17] = {};
    r = {};
    r.ax = 0x1009;
    Int10(r, regs);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(regs[i], i);
    r = {};
    r.ax = 0x1013;
    r.bx = 0x0100;  // BL 0: paging mode BH 1, 16 pages of 16
    Int10(r);
    r.ax = 0x1013;
    r.bx = 0x0801;  // BL 1: page 8
    Int10(r);
    r = {};
    r.ax = 0x101A;
    Int10(r);
    EXPECT_EQ(r.bl(), 1);
    EXPECT_EQ(r.bh(), 8);
}

TEST_F(ServicesTest, DacPortsAutoIncrementAndDriveTheVisibleColour)
{
    // The default shows the 16 Windows colours.
    EXPECT_EQ(VgaVisibleColor(15), RGB(255, 255, 255));
    EXPECT_EQ(VgaVisibleColor(9), RGB(255, 0, 0));
    // A gray ramp at 128 + attribute[k], then page 8 of 16: the ramp shows.
    for (int k = 0; k < 16; ++k) {
        outp(0x3C8, BYTE(128 + VgaAttribute(BYTE(k))));
        for (int c = 0; c < 3; ++c) outp(0x3C9, BYTE(k * 4 + 0x40));  // bit 6 is dropped
    }
    EXPECT_EQ(VgaDacEntry(128 + 5).red, 20);
    EXPECT_EQ(VgaVisibleColor(5), RGB(128, 0, 128));  // page 0 still shows dark magenta
    DOSREGS r;
    r.ax = 0x1013;
    r.bx = 0x0100;
    Int10(r);
    r.ax = 0x1013;
    r.bx = 0x0801;
    Int10(r);
    EXPECT_EQ(VgaVisibleColor(5), RGB(81, 81, 81));  // 20 in 6 bits
    // Reading back through 3C7h/3C9h.
    outp(0x3C7, 128 + 1);
    EXPECT_EQ(inp(0x3C9), 4);
    EXPECT_EQ(inp(0x3C9), 4);
    EXPECT_EQ(inp(0x3C9), 4);
    EXPECT_EQ(inp(0x3C9), 8);  // the next entry
}

TEST_F(ServicesTest, DiskCacheThroughInt2FAndItsDevice)
{
    DOSREGS r;
    r.ax = 0x4A10;
    Int2F(r);
    EXPECT_EQ(r.ax, 0x4A10);  // nobody answers without a cache
    Desktop().diskCache = 1;
    r.ax = 0x4A10;
    r.bx = 0;
    Int2F(r);
    EXPECT_EQ(r.ax, 0xBABE);
    r = {};
    r.ax = 0x4A10;
    r.bx = 3;
    r.dx = 0;
    r.bp = 2;  // C:
    Int2F(r);
    EXPECT_EQ(r.ax, 0xBABE);
    EXPECT_EQ(r.dl() & 0xC0, 0);  // cached, write-behind on
    r.ax = 0x4A10;
    r.bx = 3;
    r.dx = 4;  // write-behind off
    Int2F(r);
    EXPECT_EQ(r.dl() & 0x40, 0x40);
    EXPECT_FALSE(DiskCacheDrive(2).writeBehind);

    // The device: 4402h reads 44 bytes with write-behind in byte 2; 4403h switches it.
    const HFILE h = _lopen("SMARTAAR", READ_WRITE);
    ASSERT_NE(h, HFILE_ERROR);
    BYTE record[44] = {};
    r = {};
    r.ax = 0x4402;
    r.bx = WORD(h);
    r.cx = 44;
    r.dsPtr = record;
    DOS3Call(r);
    ASSERT_FALSE(r.Carry());
    EXPECT_EQ(r.ax, 44);
    EXPECT_EQ(record[2], 0);
    BYTE on = 3;
    r = {};
    r.ax = 0x4403;
    r.bx = WORD(h);
    r.cx = 1;
    r.dsPtr = &on;
    DOS3Call(r);
    EXPECT_TRUE(DiskCacheDrive(2).writeBehind);
    _lclose(h);
    Desktop().diskCache = 2;  // int 2Fh only: no device
    EXPECT_EQ(_lopen("SMARTAAR", READ), HFILE_ERROR);
}

}  // namespace

// The virtual capture driver through its DriverProc: the channels, formats,
// streaming 100 frames on the virtual clock with capture times and counted
// drops, single grabs and the test switches.
#include <cstring>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Talks to the driver only through proc_, with one id for each open channel; an id of 0 means not
// opened.
class CaptureDriverTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The switches live in one object for the whole process, so they are cleared before and
        // after each test to keep one test from changing the next.
        CaptureDriverDevice() = CaptureDriverSetting{};
        VideoRegisterModules();
    }
    void TearDown() override
    {
        if (proc_) {
            // Open channels are closed before the driver is disabled and freed. The handle 12 is
            // arbitrary, as DriverProc ignores that argument.
            for (DWORD id : {in_, out_, ext_})
                if (id) proc_(id, HDRVR(WORD(12)), DRV_CLOSE, 0, 0);
            proc_(0, HDRVR(WORD(12)), DRV_DISABLE, 0, 0);
            proc_(0, HDRVR(WORD(12)), DRV_FREE, 0, 0);
        }
        // Results below 32 are error codes of LoadLibrary, not modules. The library goes last
        // because proc_ points into it.
        if (WORD(lib_) >= 32) FreeLibrary(lib_);
        CaptureDriverDevice() = CaptureDriverSetting{};
        DesktopTest::TearDown();
    }
    // Loads the driver named by SYSTEM.INI [drivers] msvideo, as a client does.
    bool Load()
    {
        char name[128];
        GetPrivateProfileString("drivers", "msvideo", "", name, sizeof name, "system.ini");
        lib_ = LoadLibrary(name);
        if (WORD(lib_) < 32) return false;
        proc_ = reinterpret_cast<DRIVERPROC>(GetProcAddress(lib_, "DriverProc"));
        // The && keeps the order: DRV_ENABLE is sent only once DRV_LOAD has answered non-zero,
        // which it doesn't when the device is set absent.
        return proc_ && Send(0, DRV_LOAD, 0, 0) && Send(0, DRV_ENABLE, 0, 0);
    }
    // Gives the channel's id, or 0 when the driver refuses, for example because that channel is
    // already open.
    DWORD Open(DWORD channel)
    {
        VIDEO_OPEN_PARMS p{sizeof p, CAPDRV_FCCTYPE, 0, 0, channel, 0};
        return DWORD(Send(0, DRV_OPEN, 0, PtrToLParam(&p)));
    }
    LRESULT Send(DWORD id, UINT msg, LPARAM p1, LPARAM p2) { return proc_(id, HDRVR(WORD(12)), msg, p1, p2); }
    // Goes to the video-in channel, so in_ must be open. The image size is left at 0 because the
    // driver works it out itself.
    LRESULT SetFormat(LONG w, LONG h, WORD bits, DWORD compression)
    {
        BITMAPINFOHEADER bh{sizeof bh, w, h, 1, bits, compression, 0, 0, 0, 0, 0};
        VIDEOCONFIGPARMS p{nullptr, &bh, sizeof bh, nullptr, 0};
        return Send(in_, DVM_FORMAT, VIDEO_CONFIGURE_SET, PtrToLParam(&p));
    }
    // The header stays all zero if the driver refuses, so the callers' comparisons then fail.
    BITMAPINFOHEADER GetFormat()
    {
        BITMAPINFOHEADER bh{};
        DWORD size = 0;
        VIDEOCONFIGPARMS p{&size, &bh, sizeof bh, nullptr, 0};
        Send(in_, DVM_FORMAT, VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT, PtrToLParam(&p));
        return bh;
    }
    // The picture's pixel (x, y from the top) read from a bottom-up 24-bit frame.
    static COLORREF Pixel24(const BYTE* bits, int w, int h, int x, int y)
    {
        // Counts rows from the bottom: for a 160 x 120 frame, y 100 is stored row 19, and with
        // rows of 480 bytes x 10 starts at byte 19 * 480 + 30 = 9150.
        const BYTE* p = bits + size_t(h - 1 - y) * size_t((w * 3 + 3) / 4 * 4) + size_t(x) * 3;
        return RGB(p[2], p[1], p[0]);
    }

    HINSTANCE lib_{};
    DRIVERPROC proc_ = nullptr;
    DWORD in_ = 0, out_ = 0, ext_ = 0;
};

TEST_F(CaptureDriverTest, StreamsAHundredFramesOnTheClockAndCountsDrops)
{
    ASSERT_TRUE(Load());
    ext_ = Open(VIDEO_EXTERNALIN);
    out_ = Open(VIDEO_EXTERNALOUT);
    in_ = Open(VIDEO_IN);
    ASSERT_TRUE(ext_ && out_ && in_);
    ASSERT_EQ(SetFormat(160, 120, 24, BI_RGB), DV_ERR_OK);
    const BITMAPINFOHEADER fmt = GetFormat();
    // A row is 480 bytes, already a multiple of four, so the size has no padding in it.
    ASSERT_EQ(fmt.biSizeImage, 160u * 120 * 3);

    VIDEO_STREAM_INIT_PARMS init{66667, 0, 0, 0, in_};   // 15 frames a second
    ASSERT_EQ(Send(in_, DVM_STREAM_INIT, PtrToLParam(&init), sizeof init), DV_ERR_OK);
    constexpr int RING = 4;
    // The driver keeps pointers to the headers and writes through lpData, so neither data nor hdr
    // may move while buffers are queued.
    std::vector<std::vector<BYTE>> data(RING, std::vector<BYTE>(fmt.biSizeImage));
    VIDEOHDR hdr[RING]{};
    for (int i = 0; i < RING; ++i) {
        hdr[i].lpData = data[size_t(i)].data();
        hdr[i].dwBufferLength = fmt.biSizeImage;
        // Preparing comes first, because DVM_STREAM_ADDBUFFER refuses a header without
        // VHDR_PREPARED.
        ASSERT_EQ(Send(in_, DVM_STREAM_PREPAREHEADER, PtrToLParam(&hdr[i]), sizeof hdr[i]), DV_ERR_OK);
        ASSERT_EQ(Send(in_, DVM_STREAM_ADDBUFFER, PtrToLParam(&hdr[i]), sizeof hdr[i]), DV_ERR_OK);
    }
    const uint64_t start = Now();
    ASSERT_EQ(Send(in_, DVM_STREAM_START, 0, 0), DV_ERR_OK);
    DWORD lastTime = 0;
    int late = 0;
    for (int k = 0; k < 100; ++k) {
        // The driver fills buffers in the order they were queued, so the next one to finish is
        // always k modulo 4.
        VIDEOHDR& h = hdr[k % RING];
        ASSERT_TRUE(RunUntil([&] { return (h.dwFlags & VHDR_DONE) != 0; }, 2000)) << "frame " << k;
        // A finished buffer must also have left the queue: VHDR_INQUEUE is in the mask but not in
        // the expected value.
        EXPECT_EQ(h.dwFlags & (VHDR_DONE | VHDR_KEYFRAME | VHDR_INQUEUE), DWORD(VHDR_DONE | VHDR_KEYFRAME));
        EXPECT_EQ(h.dwBytesUsed, fmt.biSizeImage);
        if (k > 0) {
            EXPECT_GT(h.dwTimeCaptured, lastTime);
        }
        lastTime = h.dwTimeCaptured;
        // The frame number the capture time names is the picture in the buffer.
        const DWORD frame = DWORD((uint64_t(h.dwTimeCaptured) * 1000 + 66666) / 66667);
        // Row 100 lies in the darker lower third and row 5 in the bright part, so both halves of
        // the picture are checked.
        EXPECT_EQ(Pixel24(h.lpData, 160, 120, 10, 100), CaptureDriverPicturePixel(frame, 10, 100, 160, 120));
        EXPECT_EQ(Pixel24(h.lpData, 160, 120, 150, 5), CaptureDriverPicturePixel(frame, 150, 5, 160, 120));
        // Frames 40 to 49 are handed back late: the driver has no buffer for some frames.
        if (k >= 40 && k < 50) {
            // Each step of 100 ms spans one and a half frame periods but gives back one buffer, so
            // the queue of four runs dry and the driver has to count drops.
            AdvanceClock(100);
            ++late;
        }
        // VHDR_PREPARED stays set, so the same header can be queued again without another prepare.
        h.dwFlags &= ~DWORD(VHDR_DONE);
        ASSERT_EQ(Send(in_, DVM_STREAM_ADDBUFFER, PtrToLParam(&h), sizeof h), DV_ERR_OK);
    }
    ASSERT_EQ(Send(in_, DVM_STREAM_STOP, 0, 0), DV_ERR_OK);
    // Read after the stop, when no timer can add to it. Stopping keeps the count; the next
    // DVM_STREAM_INIT clears it.
    const DWORD dropped = CaptureDriverDroppedFrames();
    EXPECT_GT(dropped, 0u);
    // Every frame period made a frame or a drop: 100 delivered plus the drops,
    // give or take the buffers still queued at the end.
    const uint64_t frames = (Now() - start) * 1000 / 66667;
    EXPECT_NEAR(double(frames), double(100 + dropped), 2.0);
    // Frames count from 0 and dropped ones use up numbers too. With 5 drops the last frame is
    // number 104, stamped 6933 ms. Dividing both sides by 67 compares whole periods rather than
    // exact milliseconds.
    EXPECT_EQ(lastTime / 67, (100 + dropped - 1) * 66667 / 1000 / 67);
    MMTIME pos{};
    pos.wType = TIME_MS;
    EXPECT_EQ(Send(in_, DVM_STREAM_GETPOSITION, PtrToLParam(&pos), PtrToLParam(&pos)), DV_ERR_OK);
    // The stop left unfinished buffers in the queue; the reset hands them back, which the loop
    // below checks.
    ASSERT_EQ(Send(in_, DVM_STREAM_RESET, 0, 0), DV_ERR_OK);
    for (const VIDEOHDR& h : hdr) EXPECT_FALSE(h.dwFlags & VHDR_INQUEUE);
    EXPECT_EQ(Send(in_, DVM_STREAM_FINI, 0, 0), DV_ERR_OK);
    EXPECT_EQ(late, 10);
}

TEST_F(CaptureDriverTest, OffersEveryFormatAtThreeSizesAndRefusesOthers)
{
    ASSERT_TRUE(Load());
    in_ = Open(VIDEO_IN);
    ASSERT_TRUE(in_);
    struct Case {
        LONG w, h;
        WORD bits;
        DWORD compression;
        LRESULT result;
    };
    // The refused cases each break one rule: a height of 200, a depth of 4 bits, and a compression
    // the driver doesn't offer.
    const Case CASES[] = {
        {160, 120, 8, BI_RGB, DV_ERR_OK},    {320, 240, 16, BI_RGB, DV_ERR_OK}, {640, 480, 24, BI_RGB, DV_ERR_OK},
        {320, 240, 16, BI_YUVU, DV_ERR_OK},  {320, 200, 24, BI_RGB, DV_ERR_BADFORMAT},
        {160, 120, 4, BI_RGB, DV_ERR_BADFORMAT}, {160, 120, 24, BI_RLE8, DV_ERR_BADFORMAT},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits);
        EXPECT_EQ(SetFormat(c.w, c.h, c.bits, c.compression), c.result);
        // A refused format leaves the earlier one in force, so reading it back would say nothing
        // about this case.
        if (c.result != DV_ERR_OK) continue;
        const BITMAPINFOHEADER got = GetFormat();
        EXPECT_EQ(got.biWidth, c.w);
        EXPECT_EQ(got.biBitCount, c.bits);
        EXPECT_EQ(got.biSizeImage, DWORD((c.w * c.bits / 8 + 3) / 4 * 4 * c.h));
        // The ten spare bytes tell the frame size from the buffer size: dwBytesUsed must be the
        // former.
        std::vector<BYTE> buf(got.biSizeImage + 10);
        VIDEOHDR h{buf.data(), DWORD(buf.size()), 0, 0, 0, 0, {}};
        EXPECT_EQ(Send(in_, DVM_FRAME, PtrToLParam(&h), sizeof h), DV_ERR_OK);
        EXPECT_EQ(h.dwBytesUsed, got.biSizeImage);
    }
    // The palette of 8-bit frames reads back as a 256-entry block.
    std::vector<BYTE> block(CAPDRV_PALETTE_BYTES);
    VIDEOCONFIGPARMS p{nullptr, block.data(), CAPDRV_PALETTE_BYTES, nullptr, 0};
    ASSERT_EQ(Send(in_, DVM_PALETTE, VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT, PtrToLParam(&p)), DV_ERR_OK);
    // The block starts with two words, low byte first: the palette version 0x300 and the number of
    // entries.
    EXPECT_EQ(block[0] | block[1] << 8, 0x300);
    EXPECT_EQ(block[2] | block[3] << 8, 256);
}

TEST_F(CaptureDriverTest, SwitchesTakeAwayWhatTheyName)
{
    // The driver looks at the switches when a message arrives, not once at load, so they may be
    // set before or after Load.
    CaptureDriverDevice().refuseSourceStream = true;
    CaptureDriverDevice().noOverlay = true;
    CaptureDriverDevice().failGrabs = true;
    ASSERT_TRUE(Load());
    ext_ = Open(VIDEO_EXTERNALIN);
    out_ = Open(VIDEO_EXTERNALOUT);
    in_ = Open(VIDEO_IN);
    VIDEO_STREAM_INIT_PARMS init{66667, 0, 0, 0, in_};
    EXPECT_NE(Send(ext_, DVM_STREAM_INIT, PtrToLParam(&init), 0), DV_ERR_OK);
    CHANNEL_CAPS caps{};
    // All bits are set beforehand, so a clear overlay bit shows that the driver really wrote the
    // flags.
    caps.dwFlags = 0xFFFFFFFF;
    EXPECT_EQ(Send(out_, DVM_GET_CHANNEL_CAPS, PtrToLParam(&caps), sizeof caps), DV_ERR_OK);
    EXPECT_EQ(caps.dwFlags & VCAPS_OVERLAY, 0u);
    // Large enough for the default 160 x 120 frame of 24 bits, so the refusal below can't be
    // blamed on the buffer size.
    std::vector<BYTE> buf(160 * 120 * 3 + 10);
    VIDEOHDR h{buf.data(), DWORD(buf.size()), 0, 0, 0, 0, {}};
    EXPECT_NE(Send(in_, DVM_FRAME, PtrToLParam(&h), sizeof h), DV_ERR_OK);
    // VIDEO_DLG_QUERY only asks whether the dialog exists; without it a modal box would open and
    // wait for a user.
    EXPECT_EQ(Send(in_, DVM_DIALOG, 0, VIDEO_IN | VIDEO_DLG_QUERY), DV_ERR_OK);

    // Takes effect on a library that is already loaded, since DRV_LOAD reads the switch each time.
    CaptureDriverDevice().absent = true;
    EXPECT_EQ(Send(0, DRV_LOAD, 0, 0), 0);
}

TEST_F(CaptureDriverTest, OverlayPaintsTheVideoWindow)
{
    ASSERT_TRUE(Load());
    out_ = Open(VIDEO_EXTERNALOUT);
    ASSERT_TRUE(out_);
    static const ModuleDesc TEST_MODULE{"VIDTEST.EXE", "VIDTEST", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                        nullptr, 0};
    ModuleRegisterBuiltin(TEST_MODULE);
    const HINSTANCE instance = ModuleCreateInstance(TEST_MODULE, TestTask());
    ASSERT_TRUE(RegisterTestClass(instance, DefWindowProc, "VidWnd"));
    HWND w = CreateWindow("VidWnd", "", WS_POPUP | WS_VISIBLE, 100, 100, 160, 120, HWND{}, HMENU{}, instance, nullptr);
    ASSERT_TRUE(w);
    // Screen coordinates that match the window exactly, so the frame is painted at its own size
    // and position.
    RECT dst{100, 100, 260, 220};
    EXPECT_EQ(Send(out_, DVM_DST_RECT, PtrToLParam(&dst), VIDEO_CONFIGURE_SET), DV_ERR_OK);
    // Turns the overlay on. Without it DVM_UPDATE still answers DV_ERR_OK but paints nothing.
    EXPECT_EQ(Send(out_, DVM_STREAM_INIT, 0, 0), DV_ERR_OK);
    HDC dc = GetDC(w);
    EXPECT_EQ(Send(out_, DVM_UPDATE, WORD(w), WORD(dc)), DV_ERR_OK);
    ReleaseDC(w, dc);
    // Update takes its frame number from the clock in the same way, so the two agree as long as no
    // frame period ends in between.
    const DWORD frame = DWORD(Now() * 1000 / 66667);
    EXPECT_EQ(ScreenPixel(100 + 20, 100 + 110), CaptureDriverPicturePixel(frame, 20, 110, 160, 120));
    DestroyWindow(w);
}

}  // namespace

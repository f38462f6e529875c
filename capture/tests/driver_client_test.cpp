// The capture driver client against a driver of the test's own that records
// what it is sent: source streaming switched on twice, and the format query
// keeping the view's header on a doubtful answer and taking a new one whole.
#include <cstring>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"
#include "kernel/module.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

// One message as the driver got it. The second parameter is not kept: for a format request it
// points to the caller's data, which TestDriver reads during the call.
struct Sent {
    DWORD channel;
    UINT message;
    LPARAM p1;
};
std::vector<Sent> sent;
BITMAPINFOHEADER answer{};   // what DVM_FORMAT's get requests give
BITMAPINFOHEADER setTo{};    // what the set request carried

constexpr DWORD VIDEO_IN_ID = 0x104, EXTERNAL_IN_ID = 0x101;

// A plain callback with no room for an object of the test, so it records in the globals above. It
// answers DV_ERR_OK to everything, so a result of 0 from the client is its own decision.
LRESULT CALLBACK TestDriver(DWORD id, HDRVR, UINT message, LPARAM p1, LPARAM p2) noexcept
{
    sent.push_back({id, message, p1});
    if (message == DVM_FORMAT) {
        auto* parms = LParamToPtr<VIDEOCONFIGPARMS>(p2);
        auto* h = static_cast<BITMAPINFOHEADER*>(parms->lpData1);
        // A request with the get flag is answered from the prepared header, and one without it is
        // taken as a set and its header kept.
        if (DWORD(p1) & VIDEO_CONFIGURE_GET)
            *h = answer;
        else
            setTo = *h;
    }
    return DV_ERR_OK;
}

class DriverClientTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        static const ModuleDesc TEST_MODULE{"FGDRV.EXE", "FGDRV", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        ASSERT_TRUE(ModuleCreateInstance(TEST_MODULE, TestTask()));
        Cap() = ShellState{};
        // The client reaches its driver through this entry and the two channel ids, so filling
        // them in puts the test's driver in its place.
        Cap().driverEntry = TestDriver;
        Cap().videoIn = VIDEO_IN_ID;
        Cap().externalIn = EXTERNAL_IN_ID;
        sent.clear();
    }
    void TearDown() override
    {
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    // Keeps the order within one channel. The order between the two channels is not compared.
    static std::vector<UINT> Messages(DWORD channel)
    {
        std::vector<UINT> out;
        for (const Sent& s : sent)
            if (s.channel == channel) out.push_back(s.message);
        return out;
    }
};

// The second switch-on ends the running stream before starting a new one, so just one is open
// afterwards and a single DVM_STREAM_FINI closes it.
TEST_F(DriverClientTest, SourceStreamingOnTwiceStartsItAfresh)
{
    EXPECT_EQ(CapDrvSourceStream(TRUE), 1);
    EXPECT_EQ(CapDrvSourceStream(TRUE), 1);
    EXPECT_EQ(Messages(EXTERNAL_IN_ID), (std::vector<UINT>{DVM_STREAM_INIT, DVM_STREAM_FINI, DVM_STREAM_INIT}));
    sent.clear();
    EXPECT_EQ(CapDrvSourceStream(FALSE), 1);
    EXPECT_EQ(CapDrvSourceStream(FALSE), 1);
    EXPECT_EQ(Messages(EXTERNAL_IN_ID), (std::vector<UINT>{DVM_STREAM_FINI})) << "off once";
}

TEST_F(DriverClientTest, TheFormatQueryKeepsOrTakesTheDriversFormat)
{
    FrameView view{};
    // The values 1 to 4 in the last fields mark the kept header. The doubtful answers carry 9s
    // there, so copying even one of those fields would show.
    view.header = BITMAPINFOHEADER{40, 160, 120, 1, 24, BI_RGB, 57600, 1, 2, 3, 4};
    const BITMAPINFOHEADER kept = view.header;
    struct Case {
        const char* what;
        BITMAPINFOHEADER answer;
    };
    // The last answer has another image size, 999, yet still counts as the same format: size,
    // depth and compression agree.
    const Case doubtful[] = {
        {"a zero width", {40, 0, 120, 1, 24, BI_RGB, 0, 9, 9, 9, 9}},
        {"a zero height", {40, 160, 0, 1, 24, BI_RGB, 0, 9, 9, 9, 9}},
        {"the same format", {40, 160, 120, 1, 24, BI_RGB, 999, 9, 9, 9, 9}},
    };
    for (const Case& c : doubtful) {
        answer = c.answer;
        sent.clear();
        EXPECT_EQ(CapDrvQueryFormat(&view), 0) << c.what;
        EXPECT_EQ(std::memcmp(&view.header, &kept, sizeof kept), 0) << c.what << ": the header is as it was";
        for (const Sent& s : sent) EXPECT_NE(DWORD(s.p1), DWORD(VIDEO_CONFIGURE_SET)) << c.what << ": nothing set";
    }
    // A new 8-bit format without an image size or colour count.
    answer = BITMAPINFOHEADER{40, 321, 240, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    sent.clear();
    EXPECT_EQ(CapDrvQueryFormat(&view), 1);
    EXPECT_EQ(view.header.biWidth, 321);
    EXPECT_EQ(view.header.biClrUsed, 256u);
    // A row of 321 bytes is padded to 324, which makes 77760 for 240 rows.
    EXPECT_EQ(view.header.biSizeImage, 324u * 240) << "rows padded to four bytes";
    // The accepted format was also sent back to the driver, not just copied into the view.
    EXPECT_EQ(setTo.biWidth, 321);
    EXPECT_EQ(Messages(EXTERNAL_IN_ID), (std::vector<UINT>{DVM_DST_RECT}));
    // The rectangles follow once the format is settled, and the external channel gets only its
    // destination.
    EXPECT_EQ(Messages(VIDEO_IN_ID),
              (std::vector<UINT>{DVM_FORMAT, DVM_FORMAT, DVM_FORMAT, DVM_SRC_RECT, DVM_DST_RECT}));
    // Back to 24 bits: the colour count goes.
    answer = BITMAPINFOHEADER{40, 160, 120, 1, 24, BI_RGB, 57600, 0, 0, 256, 0};
    EXPECT_EQ(CapDrvQueryFormat(&view), 1);
    // The answer claimed 256 colours for 24 bits, and the client must not take that over.
    EXPECT_EQ(view.header.biClrUsed, 0u);
    EXPECT_EQ(view.header.biSizeImage, 57600u);
}

}  // namespace

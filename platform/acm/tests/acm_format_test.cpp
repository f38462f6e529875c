// Format details and the format chooser: the descriptions, the formats the
// chooser lists for the input hardware, its hook and its result.
#include <cstring>
#include <string>

#include "desktop_fixture.h"

namespace {

// Drives the format calls and the chooser dialog with no user present. A test sets pickIndex and
// calls acmFormatChoose, whose hook copies the combo box's entries into listedByHook, selects that
// index and posts OK, so the modal call returns by itself. The two file-level variables are the
// only channel between a test and the hook. The fixture puts the input device back to its default
// setting before each test.
class AcmFormatTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        WaveInDevice() = WaveInSetting{};
    }
};

std::vector<std::string> listedByHook;
int16_t pickIndex = 0;

UINT CALLBACK Hook(HWND dialog, UINT msg, WPARAM, LPARAM lParam) noexcept
{
    if (msg != WM_INITDIALOG) return 0;
    EXPECT_EQ(lParam, 1234);   // the caller's data
    listedByHook.clear();
    const HWND list = GetDlgItem(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMAT);
    for (LRESULT i = 0, n = SendMessage(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
        char text[128] = {};
        SendMessage(list, CB_GETLBTEXT, WPARAM(i), PtrToLParam(text));
        listedByHook.push_back(text);
    }
    // The selection comes before the OK, which is posted rather than sent so that the dialog
    // finishes initialising before it closes.
    SendMessage(list, CB_SETCURSEL, WPARAM(pickIndex), 0);
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
    return 0;
}

TEST_F(AcmFormatTest, DescribesTagsAndFormats)
{
    DWORD size = 0;
    ASSERT_EQ(acmMetrics(HACMOBJ{}, ACM_METRIC_MAX_SIZE_FORMAT, &size), 0u);
    EXPECT_LE(size, 146u);
    ACMFORMATTAGDETAILS tag{};
    tag.cbStruct = sizeof tag;
    tag.dwFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatTagDetails(HACMDRIVER{}, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG), 0u);
    EXPECT_STREQ(tag.szFormatTag, "PCM");
    tag.dwFormatTag = 2;
    EXPECT_EQ(acmFormatTagDetails(HACMDRIVER{}, &tag, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
    struct Case {
        WAVEFORMATEX f;
        const char* text;
    };
    // The fields run tag, channels, rate, bytes per second, block align, bits, extra size; 44100
    // frames of 4 bytes give 176400.
    const Case CASES[] = {
        {{1, 1, 22050, 22050, 1, 8, 0}, "22.050 kHz, 8 Bit, Mono"},
        {{1, 2, 44100, 176400, 4, 16, 0}, "44.100 kHz, 16 Bit, Stereo"},
        {{1, 1, 11025, 22050, 2, 16, 0}, "11.025 kHz, 16 Bit, Mono"},
    };
    for (const Case& c : CASES) {
        WAVEFORMATEX f = c.f;
        ACMFORMATDETAILS d{};
        d.cbStruct = sizeof d;
        d.pwfx = &f;
        // 16 bytes cover the fields up to the bit depth and leave out cbSize.
        d.cbwfx = 16;
        ASSERT_EQ(acmFormatDetails(HACMDRIVER{}, &d, ACM_FORMATDETAILSF_FORMAT), 0u);
        EXPECT_STREQ(d.szFormat, c.text);
    }
}

TEST_F(AcmFormatTest, ChooserListsWhatTheInputTakesAndReturnsThePick)
{
    WAVEFORMATEX result[8] = {};   // room for 146 bytes
    result[0] = {1, 1, 11025, 11025, 1, 8, 0};
    ACMFORMATCHOOSE c{};
    c.cbStruct = sizeof c;
    c.fdwStyle = ACMFORMATCHOOSE_STYLEF_ENABLEHOOK | ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    c.pwfx = result;
    c.cbwfx = 146;
    c.fdwEnum = ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT;
    c.lCustData = 1234;
    c.pfnHook = Hook;
    // Entry 5 differs from the starting format in rate and channels, so the result shows that the
    // pick was written back.
    pickIndex = 5;
    ASSERT_EQ(acmFormatChoose(&c), 0u);
    ASSERT_EQ(listedByHook.size(), 12u);
    EXPECT_EQ(listedByHook[0], "11.025 kHz, 8 Bit, Mono");
    EXPECT_EQ(listedByHook[5], "22.050 kHz, 8 Bit, Stereo");
    EXPECT_EQ(result[0].nSamplesPerSec, 22050u);
    EXPECT_EQ(result[0].nChannels, 2);
    EXPECT_EQ(result[0].nBlockAlign, 2);
    EXPECT_STREQ(c.szFormat, "22.050 kHz, 8 Bit, Stereo");
    // Without an input device nothing can be listed.
    WaveInDevice().present = false;
    EXPECT_EQ(acmFormatChoose(&c), ACMERR_NOTPOSSIBLE);
    WaveInDevice() = WaveInSetting{};
}

}  // namespace

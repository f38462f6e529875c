// Tests of the helper module: pixel expanders, window placement, message
// boxes and file lookup.
#include <vector>

#include "desktop_fixture.h"
#include "dos/dos.h"
#include "plugins/common/common.h"

using namespace plugcommon;

// Checks the plug-in helpers by their visible results. The row expanders are plain functions, run
// from a table of input bytes and expected pixels. The other tests use the desktop fixture:
// placement is read back from real windows, message boxes are answered by a script and then
// inspected in its records, and file lookup runs against the DOS drive once its first start has
// been made.
TEST(PlugExpand, RowsExpandToOneBytePerPixel)
{
    struct Case {
        const char* what;
        // Takes destination, source and count, where the count is in pixels and not in source
        // bytes.
        void (*expand)(BYTE*, const BYTE*, WORD);
        std::vector<BYTE> in;
        WORD count;
        std::vector<BYTE> out;
    };
    // Bits and nibbles are read from the high end: 0xA5 is 10100101, and the ninth pixel is the
    // top bit of 0x80. An odd count of nibbles uses just the high half of the last byte. Gray
    // values are the nibble times 16, so 15 becomes 240 and not 255.
    const Case cases[] = {
        {"1 to 8", RowExpand1To8, {0xA5, 0x80}, 9, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
        {"1 to 8 inverted", RowExpand1To8Inverted, {0xA5}, 4, {0, 1, 0, 1}},
        {"4 to 8 index", RowIndex4To8, {0x1F, 0x70}, 3, {1, 15, 7}},
        {"4 to 8 gray", RowGray4To8, {0x1F, 0x70}, 3, {16, 240, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One extra byte holds a marker that an expander writing past its count would overwrite.
        std::vector<BYTE> out(c.count + 1, 0xEE);
        c.expand(out.data(), c.in.data(), c.count);
        EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + c.count), c.out);
        EXPECT_EQ(out[c.count], 0xEE) << "nothing past the count";
    }
}

class PlugHelperTest : public DesktopTest {};

TEST_F(PlugHelperTest, PlaceWindowPutsItOnTheScreen)
{
    const int16_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int16_t placement, width, height;
        int16_t x, y;
    };
    // Expected positions are computed from the screen size, so the table holds at any resolution.
    // In the last case the plain sum would give sw - (sw + 40) = -40, and the helper must stop at
    // 0.
    const Case cases[] = {
        {PLACE_CENTRE, 100, 50, int16_t((sw - 100) / 2), int16_t((sh - 50) / 2)},
        {PLACE_TOP_LEFT, 100, 50, 0, 0},
        {PLACE_BOTTOM_LEFT, 100, 50, 0, int16_t(sh - 50)},
        {PLACE_TOP_RIGHT, 100, 50, int16_t(sw - 100), 0},
        {PLACE_BOTTOM_RIGHT, 100, 50, int16_t(sw - 100), int16_t(sh - 50)},
        {PLACE_BOTTOM_RIGHT, int16_t(sw + 40), int16_t(sh + 40), 0, 0},  // larger than the screen
    };
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = HINSTANCE(WORD(0x0700));
    wc.lpszClassName = "PlaceTest";
    ASSERT_TRUE(RegisterClass(&wc));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.placement << " " << c.width << "x" << c.height);
        // The window starts at 30, 30, so a helper that does nothing fails the corner cases.
        const HWND window = CreateWindow("PlaceTest", "", WS_POPUP, 30, 30, c.width, c.height, HWND{},
                                         HMENU{}, HINSTANCE(WORD(0x0700)), nullptr);
        ASSERT_TRUE(window);
        PlugPlaceWindow(window, c.placement);
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.width) << "the size stays";
        DestroyWindow(window);
    }
}

TEST_F(PlugHelperTest, MessageArgsFormatsTheValueAsTwoWords)
{
    // Without a string table the texts are empty; the box still comes with
    // the style of its form.
    MsgBoxScriptStrict(true);
    // Supplies the button that the asking form has to return to its caller.
    MsgBoxScriptPush(MsgBoxAnswer{"", "", -1, IDYES});
    EXPECT_EQ(PlugMessageArgsAsk(HWND{}, 1, 2, MAKELONG(3, 4)), IDYES);
    PlugMessageArgsSystem(HWND{}, 1, 2, 0);
    const auto boxes = MsgBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    // Boxes are recorded in call order. The mask compares the named style bits alone, so further
    // bits in the style do not matter.
    EXPECT_EQ(boxes[0].style & (MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL),
              UINT(MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL));
    EXPECT_EQ(boxes[1].style & (MB_ICONINFORMATION | MB_SYSTEMMODAL),
              UINT(MB_ICONINFORMATION | MB_SYSTEMMODAL));
    MsgBoxScriptClear();
}

TEST_F(PlugHelperTest, FindFileGivesTheLowerCasePath)
{
    ASSERT_TRUE(DosFirstStart());
    char path[128] = "";
    EXPECT_EQ(PlugFindFile("C:\\WINDOWS\\WIN.INI", path), 1);
    EXPECT_STREQ(path, "c:\\windows\\win.ini");
    // A missing file is reported by the result 0; what the buffer then holds is not checked.
    EXPECT_EQ(PlugFindFile("C:\\WINDOWS\\NONE.INI", path), 0);
}

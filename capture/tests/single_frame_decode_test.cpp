// The current frame of a run-length movie decoded from its nearest key
// frame, with the palette in force at that frame, and copied to the
// clipboard by command 500.
#include "movie_fixture.h"

using namespace filmgrab;

namespace {

class FrameDecodeTest : public MovieTest {
protected:
    // The movie is closed and the window destroyed while the base fixture is still up;
    // MovieTest::TearDown comes last because both calls still need what it takes down.
    void TearDown() override
    {
        MovieClose(&Cap().openMovie);
        if (window_) DestroyWindow(window_);
        MovieTest::TearDown();
    }
    // The bottom row of the clipboard's DIB and its colour table.
    void ReadBack(std::vector<BYTE>* bottom, std::vector<RGBQUAD>* colors)
    {
        ASSERT_TRUE(OpenClipboard(HWND{}));
        const HANDLE h = GetClipboardData(CF_DIB);
        // Read while the clipboard is still open, since GetClipboardData needs that, and checked
        // after the close.
        const bool palette = bool(GetClipboardData(CF_PALETTE));
        if (h) {
            const BYTE* p = static_cast<const BYTE*>(GlobalLock(HGLOBAL(h.value)));
            BITMAPINFOHEADER header;
            std::memcpy(&header, p, sizeof header);
            EXPECT_EQ(header.biBitCount, 8);
            // The packed DIB is a 40-byte header, 256 four-byte colours (1024 bytes), then the
            // pixels. Rows are stored bottom first, so the 8 bytes at offset 1064 are the bottom
            // row of the 8-pixel-wide picture.
            colors->assign(reinterpret_cast<const RGBQUAD*>(p + 40), reinterpret_cast<const RGBQUAD*>(p + 40) + 256);
            bottom->assign(p + 40 + 1024, p + 40 + 1024 + 8);
            GlobalUnlock(HGLOBAL(h.value));
        }
        // Closed before the assertions, because a failing ASSERT returns at once and would leave
        // the clipboard open for whatever runs next.
        CloseClipboard();
        ASSERT_TRUE(h);
        EXPECT_TRUE(palette);
    }
    HWND window_{};
};

TEST_F(FrameDecodeTest, DeltaFramesBuildOnTheirKeyFrameWithThePaletteOfTheirFrame)
{
    // Frame 0 fills the picture with colour 1; frame k sets pixel (k, 0) to 10 + k.
    std::vector<std::vector<BYTE>> frames;
    std::vector<BYTE> key;
    // In RLE8 the pair 8, 1 is a run of eight pixels of colour 1, and 0, 0 ends the line. Six such
    // lines fill the picture, and 0, 1 ends the bitmap.
    for (int y = 0; y < 6; ++y) key.insert(key.end(), {8, 1, 0, 0});
    key.insert(key.end(), {0, 1});
    frames.push_back(key);
    // The escape 0, 2, k, 0 moves k pixels right and no rows up, then a run of one pixel writes 10
    // + k. Pixels skipped by the move keep the previous frame's colour, so frame 3 decoded on its
    // own would lack the 11 and 12 of frames 1 and 2.
    for (BYTE k = 1; k <= 3; ++k) frames.push_back({0, 2, k, 0, 1, BYTE(10 + k), 0, 1});
    const MovieShape shape{.bits = 8, .frames = 4, .palChanges = {2}, .handler = HANDLER_RLE,
                         .compression = BI_RLE8};
    ASSERT_EQ(WriteMovie("C:\\RLE.AVI", shape, false, &frames), 1);

    ShellState& s = Cap();
    std::strcpy(s.openMovie.fileName, "C:\\RLE.AVI");
    ASSERT_EQ(AviOpenFile(&s.openMovie), 1);
    ASSERT_EQ(s.openMovie.videoIndexCount, 4);
    // With these flags cleared, frame 0 is the one key frame left, so decoding any later frame has
    // to start there.
    for (WORD k = 1; k < 4; ++k) s.openMovie.videoIndex[k].flags &= ~DWORD(AVIIF_KEYFRAME);
    ASSERT_EQ(CapPlaySetupView(&s.openMovie), 1);
    MsgBoxScriptStrict(true);
    window_ = CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 50, 50, HWND{}, HMENU{}, instance_, nullptr);
    s.frameWindow = window_;
    s.mode = MODE_PLAYBACK | MODE_FILE_OPEN;

    struct Case {
        int16_t frame;
        std::vector<BYTE> bottom;
        RGBQUAD colour16;
    };
    const std::vector<RGBQUAD> own = Colors(shape);
    // The order matters: going from frame 3 back to 1 shows that neither pixels 12 and 13 nor the
    // changed palette linger from the earlier decode. Frame 2 then shows that the change applies
    // from its own frame on.
    const Case cases[] = {
        {3, {1, 11, 12, 13, 1, 1, 1, 1}, RGBQUAD{2, 200, 20, 0}},   // after the change at frame 2
        {1, {1, 11, 1, 1, 1, 1, 1, 1}, own[16]},                     // back before it: rebuilt from the start
        {2, {1, 11, 12, 1, 1, 1, 1, 1}, RGBQUAD{2, 200, 20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        s.openMovie.frameCounter = c.frame;
        CapSingleFrameCommand(window_, CMD_TO_CLIPBOARD);
        EXPECT_TRUE(MsgBoxRecords().empty());
        std::vector<BYTE> bottom;
        std::vector<RGBQUAD> colors;
        ReadBack(&bottom, &colors);
        EXPECT_EQ(bottom, c.bottom);
        ASSERT_EQ(colors.size(), 256u);
        EXPECT_EQ(colors[16].rgbRed, c.colour16.rgbRed);
        EXPECT_EQ(colors[16].rgbGreen, c.colour16.rgbGreen);
        EXPECT_EQ(colors[16].rgbBlue, c.colour16.rgbBlue);
        EXPECT_EQ(colors[15].rgbRed, own[15].rgbRed) << "colours outside the change keep the movie's";
        EXPECT_FALSE(s.openMovie.fileHandle) << "the file the command opened is closed again";
    }
}

TEST_F(FrameDecodeTest, AFrameThatCannotBeReadIsReportedAndNotPlaced)
{
    ASSERT_EQ(WriteMovie("C:\\RAW.AVI", MovieShape{.frames = 2}), 1);
    ShellState& s = Cap();
    std::strcpy(s.openMovie.fileName, "C:\\RAW.AVI");
    ASSERT_EQ(AviOpenFile(&s.openMovie), 1);
    ASSERT_EQ(CapPlaySetupView(&s.openMovie), 1);
    s.openMovie.frameCounter = 1;
    s.openMovie.videoIndex[1].offset = 0x7FFFFFF0;   // points past the end of the file
    window_ = CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 50, 50, HWND{}, HMENU{}, instance_, nullptr);
    s.frameWindow = window_;
    s.mode = MODE_PLAYBACK | MODE_FILE_OPEN;
    // The clipboard is emptied first, so the final check cannot be misled by a DIB left from an
    // earlier copy.
    ASSERT_TRUE(OpenClipboard(HWND{}));
    EmptyClipboard();
    CloseClipboard();
    MsgBoxScriptStrict(true);
    // In strict mode the expected box has to be scripted; a pending count of 0 afterwards proves
    // that it was used up.
    MsgBoxScriptPush({"Unable to capture data."});
    CapSingleFrameCommand(window_, CMD_TO_CLIPBOARD);
    EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the box was shown";
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

}  // namespace

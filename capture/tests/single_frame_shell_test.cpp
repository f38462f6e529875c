// Commands 500 and 501 in the running program: a movie made by FFmpeg is
// opened, stepped and its current frame copied to the clipboard or sent to
// the editor; the pixels are compared with FFmpeg's own decoding.
#include <cstdio>
#include <cstring>

#include "movie_fixture.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class SingleFrameShellTest : public ShellTest {
protected:
    // The clipboard's DIB header and pixels, read by the test's own task.
    bool ReadClipboard(BITMAPINFOHEADER* header, std::vector<BYTE>* pixels)
    {
        if (!OpenClipboard(HWND{})) return false;
        const HANDLE h = GetClipboardData(CF_DIB);
        bool ok = false;
        if (h) {
            const HGLOBAL g = HGLOBAL(h.value);
            const BYTE* p = static_cast<const BYTE*>(GlobalLock(g));
            if (p) {
                std::memcpy(header, p, sizeof *header);
                pixels->assign(p + sizeof *header, p + sizeof *header + header->biSizeImage);
                GlobalUnlock(g);
                ok = true;
            }
        }
        CloseClipboard();
        return ok;
    }
};

TEST_F(SingleFrameShellTest, CtrlCInPlaybackCopiesTheCurrentFrameAsFfmpegDecodesIt)
{
    if (!MakeMovie("MOVIE.AVI", false)) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    for (int i = 0; i < 7; ++i) Command(CMD_NEXT);
    ASSERT_EQ(State()->openMovie.frameCounter, 7);
    Command(CMD_TO_CLIPBOARD);
    EXPECT_TRUE(Boxes().empty());
    BITMAPINFOHEADER h{};
    std::vector<BYTE> pixels;
    ASSERT_TRUE(ReadClipboard(&h, &pixels));
    EXPECT_EQ(h.biBitCount, 24);
    ASSERT_EQ(h.biWidth, 160);
    ASSERT_EQ(h.biHeight, 120);
    const std::vector<BYTE> want = MovieTest::DecodeFrame(Root() / "C" / "MOVIE.AVI", 7);
    ASSERT_EQ(want.size(), 160u * 120 * 3);
    ASSERT_EQ(pixels.size(), want.size());
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ(std::memcmp(&pixels[size_t(119 - y) * 480], &want[size_t(y) * 480], 480), 0) << "row " << y;
    // Another frame gives other pixels: the copy follows the current frame.
    const std::vector<BYTE> first = MovieTest::DecodeFrame(Root() / "C" / "MOVIE.AVI", 0);
    EXPECT_NE(first, want);
    // The command leaves no file open and no buffers behind.
    EXPECT_FALSE(State()->openMovie.fileHandle);
    EXPECT_FALSE(State()->playView.grabBuffer);
    EXPECT_FALSE(State()->stillBuffer);
}

TEST_F(SingleFrameShellTest, F7WithoutTheEditorDoesNothing)
{
    if (!MakeMovie("MOVIE.AVI", false)) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    ASSERT_TRUE(OpenClipboard(HWND{}));
    EmptyClipboard();
    CloseClipboard();
    Command(CMD_TO_EDITOR);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

}  // namespace

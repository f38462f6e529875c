// A frame sent into the running image editor as a user sends it: FOTREL and
// FILMGRAB on one desktop, a movie made by FFmpeg opened and stepped, F7
// typed; the editor's new image holds the pixels of FFmpeg's own decoding.
#include <cstdio>
#include <cstring>

#include "editor/shell/shell.h"
#include "plugins/help/help.h"
#include "screen/screen.h"
#include "movie_fixture.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class FrameToEditorTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        // No monitor gamma: the screen shows the image's own colours.
        WritePrivateProfileString("UI", "ScreenGamma", "0", "C:\\FOTREL\\FOTREL.INI");
        for (const char* key : {"GammaR", "GammaG", "GammaB"})
            WritePrivateProfileString("UI", key, "100", "C:\\FOTREL\\FOTREL.INI");
    }
    fotrel::ShellState* Editor() const { return ModuleInstanceState<fotrel::ShellState>(editor_); }
    HINSTANCE editor_{};
    // Script lines run as --script runs them.
    static void Run(const std::string& script)
    {
        std::vector<AutomationStep> steps;
        std::string error;
        ASSERT_TRUE(AutomationParse(script, "session", steps, error)) << error;
        bool quit = false;
        ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    }
    // The editor's active image as the screen shows it, top-down R, G, B
    // rows of width x height from the canvas's top left.
    static std::vector<BYTE> Shown(HWND view, int16_t width, int16_t height)
    {
        const HWND canvas = GetWindow(view, GW_CHILD);
        std::vector<BYTE> out;
        for (int16_t y = 0; y < height; ++y)
            for (int16_t x = 0; x < width; ++x) {
                POINT p{x, y};
                ClientToScreen(canvas, &p);
                const COLORREF c = ScreenPixel(p.x, p.y);
                out.insert(out.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
            }
        return out;
    }
};

TEST_F(FrameToEditorTest, F7SendsTheCurrentFrameIntoTheRunningEditorAsFfmpegDecodesIt)
{
    if (!MakeMovie("MOVIE.AVI", false)) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    editor_ = StartModule("FOTREL.EXE", "-L");
    ASSERT_GE(WORD(editor_), 32);
    RunUntilIdle();
    Start();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    ASSERT_FALSE(Editor()->activeView) << "the editor starts without an image";
    // Step as the user does, and send with the accelerator.
    SetActiveWindow(Frame());
    Run("keys {RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}\nwait-idle\n");
    ASSERT_EQ(State()->openMovie.frameCounter, 5);
    Run("keys {F7}\nwait-idle\n");
    EXPECT_TRUE(Boxes().empty());

    // The editor takes one new 160 x 120 image, active in front.
    const fotrel::ShellState* editor = Editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->activeView);
    char title[64] = {};
    GetWindowText(editor->activeView, title, sizeof title);
    EXPECT_EQ(std::string(title).rfind("untitled - 1", 0), 0u) << title;
    EXPECT_EQ(GetActiveWindow(), editor->frameWindow);
    const std::vector<BYTE> shown = Shown(editor->activeView, 160, 120);
    const std::vector<BYTE> want = MovieTest::DecodeFrame(Root() / "C" / "MOVIE.AVI", 5);
    ASSERT_EQ(want.size(), 160u * 120 * 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const BYTE* w = &want[size_t(y) * 480 + size_t(x) * 3];
            const BYTE* got = &shown[size_t(y) * 480 + size_t(x) * 3];
            ASSERT_TRUE(got[0] == w[2] && got[1] == w[1] && got[2] == w[0])
                << "pixel " << x << ", " << y << ": R, G, B " << int(got[0]) << ", " << int(got[1]) << ", "
                << int(got[2]) << " for " << int(w[2]) << ", " << int(w[1]) << ", " << int(w[0]);
        }
    EXPECT_NE(MovieTest::DecodeFrame(Root() / "C" / "MOVIE.AVI", 0), want) << "the frame is the stepped one";
    // FILMGRAB keeps nothing of it.
    EXPECT_FALSE(State()->stillBuffer);
    EXPECT_FALSE(State()->openMovie.fileHandle);
}

}  // namespace

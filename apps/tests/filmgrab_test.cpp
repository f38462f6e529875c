// The video-capture executable as a user runs it: its headless screenshot
// with the shell window and the logo, and its start from the image
// editor's Capture menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app_fixture.h"

using namespace apptest;

namespace {

// Runs the built video-capture and editor executables as headless child processes and judges them
// by what they leave behind: exit code, log, screenshot and settings file. Each test gets a fresh
// directory for the root, the log and the error output; Run builds the command line, and RunToEnd
// starts the child and waits for it. The bound is real time, whatever the child's virtual clock
// shows: a child still running then is killed and counts as -1.
constexpr int RUN_BOUND_MS = 120000;

class FilmgrabExeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        // The process id keeps test processes running side by side apart, the counter the tests
        // within one.
        dir_ = std::filesystem::temp_directory_path() /
               ("filmgrab-exe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        // The root is left empty, as only an empty one is laid out with the suite on its first
        // start.
        std::filesystem::create_directories(dir_ / "root");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Only builds the argument list. The caller's options go last because the desktop reads its
    // own from the front and leaves the rest to the program, so a program option such as -L must
    // follow the desktop's.
    std::vector<std::string> Run(const char* exe, std::vector<std::string> options)
    {
        std::vector<std::string> args{exe,
                                      "--root",
                                      (dir_ / "root").string(),
                                      "--headless",
                                      "--virtual-clock",
                                      "--log",
                                      (dir_ / "run.log").string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(FilmgrabExeTest, TheScreenshotShowsTheShellWindowWithTheLogo)
{
    const auto shot = dir_ / "shot.png";
    std::string errors;
    ASSERT_EQ(RunToEnd(Run(SUITE_FILMGRAB_EXE, {"--screenshot", shot.string()}), dir_ / "err.txt",
                       RUN_BOUND_MS, &errors),
              0)
        << errors;
    EXPECT_TRUE(std::filesystem::exists(shot));
    const std::string log = ReadText(dir_ / "run.log");
    EXPECT_NE(log.find("window created class=\"FGFrame\" title=\"Video Capture\""), std::string::npos) << log;
    EXPECT_NE(log.find("window created class=\"First\" title=\"Fotrel Pro\""), std::string::npos) << log;
    EXPECT_NE(log.find("FILMGRAB.EXE ends with 0"), std::string::npos) << log;
    // The settings it leaves for the next start.
    const std::string ini = ReadText(dir_ / "root" / "C" / "WINDOWS" / "NORIX.INI");
    EXPECT_NE(ini.find("Source=9"), std::string::npos) << ini;
}

TEST_F(FilmgrabExeTest, TheEditorsCaptureMenuStartsIt)
{
    WriteText(dir_ / "menu.txt", "wait-idle\nkeys %t\nkeys {DOWN}{ENTER}\nwait-idle\nquit\n");
    std::string errors;
    ASSERT_EQ(RunToEnd(Run(SUITE_FOTREL_EXE, {"--script", (dir_ / "menu.txt").string(), "-L"}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors;
    const std::string log = ReadText(dir_ / "run.log");
    const size_t started = log.find("NXSCAN: device 0 (Video Capture...) starts FILMGRAB.EXE");
    // A miss must stop the test here, as this position is where the search for the driver's end
    // begins.
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_NE(log.find("window created class=\"FGFrame\""), std::string::npos) << log;
    EXPECT_EQ(log.find("class=\"First\""), std::string::npos) << "no logo while the image editor runs";
    // The scanner driver hands control back, and the editor closes it
    // before the session ends.
    const size_t ended = log.find("NXSCAN.DRV ends with 0", started);
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_LT(ended, log.find("session end asked")) << log;
}

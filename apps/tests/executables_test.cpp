// The editor's executable as a user runs it: its log, its screenshot, the
// dates of the files it saves, and how its session ends (headless, and by
// the window manager's close under a private X server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "common/app_host.h"
#include "x_server.h"

using namespace apptest;

namespace {

constexpr int RUN_BOUND_MS = 120000;   // a run that has not ended by then hangs

class ExecutablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("fotrel-exe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(Root());
        std::filesystem::create_directories(Pictures());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Root() const { return dir_ / "root"; }
    std::filesystem::path Pictures() const { return dir_ / "pictures"; }
    std::string Ini() const { return ReadText(Root() / "C" / "FOTREL" / "FOTREL.INI"); }
    // The editor's executable with the desktop's options for a test run.
    std::vector<std::string> Fotrel(std::vector<std::string> options, const std::vector<std::string>& files = {})
    {
        // The pictures lie on a drive of their own: a root that is not empty
        // is not laid out with the suite on its first start.
        std::vector<std::string> args{SUITE_FOTREL_EXE, "--root", Root().string(), "--drive",
                                      "D=" + Pictures().string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-L");   // no logo, which waits for a key
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }
    std::filesystem::path dir_;
};

// The log holds this run's lines only, from its first.
TEST_F(ExecutablesTest, TheLogStartsAfresh)
{
    const auto log = dir_ / "run.log";
    WriteText(log, "a line of an older run\n");
    std::string errors;
    ASSERT_EQ(RunToEnd(Fotrel({"--headless", "--virtual-clock", "--log", log.string(), "--screenshot",
                               (dir_ / "shot.png").string()}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors;
    const std::string text = ReadText(log);
    EXPECT_EQ(text.find("older run"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[         0] desktop starts", 0), 0u) << text;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shot.png"));
}

// A headless run ends the session when its screenshot is taken: the editor
// is asked and told, and writes its recent files and colours.
TEST_F(ExecutablesTest, AHeadlessEndSavesTheEditorsRecentFilesAndColours)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    const auto log = dir_ / "run.log";
    std::string errors;
    ASSERT_EQ(RunToEnd(Fotrel({"--headless", "--virtual-clock", "--log", log.string(), "--screenshot",
                               (dir_ / "shot.png").string()},
                              {"D:\\A.TIF"}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("session end asked (unattended)"), std::string::npos) << text;
    EXPECT_NE(text.find("session ended\n"), std::string::npos) << text;
    // The recent files (a name given at start-up opens before the list is
    // loaded, so none is listed) and the paint colours are written.
    const std::string ini = Ini();
    EXPECT_NE(ini.find("[ROF]\r\nFMS=3\r\nNum=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("B1=255"), std::string::npos) << ini;
}

// With the real clock, a file saved on the desktop carries today's date.
TEST_F(ExecutablesTest, AFileSavedWithTheRealClockCarriesTodaysDate)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    WriteText(dir_ / "save.txt", "keys %fa\ntype d:\\copy.tif\nkeys {ENTER}\nwait-idle\n");
    const std::time_t before = std::time(nullptr);
    std::string errors;
    ASSERT_EQ(RunToEnd(Fotrel({"--headless", "--script", (dir_ / "save.txt").string()}, {"D:\\A.TIF"}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors;
    const auto copy = Pictures() / "copy.tif";
    ASSERT_TRUE(std::filesystem::exists(copy));
    const auto stamp = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(copy));
    const std::time_t written = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(stamp));
    EXPECT_GE(written, before - 2);   // DOS times have two-second steps
    EXPECT_LE(written, std::time(nullptr) + 2);
}

// The window manager's close ends the desktop as a session end: the editor
// is asked, agrees (nothing is modified), saves its settings, and the
// process ends. Under a private X server, as a user's desktop has one.
TEST_F(ExecutablesTest, ClosingTheWindowEndsTheSession)
{
    PrivateXServer server;
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << "no X server for the window: " << why;
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    const auto log = dir_ / "run.log";
    // The X and D-Bus client libraries that SDL loads keep allocations past
    // SDL_Quit; they are not ours, so a sanitised build's leak check is off
    // in the windowed child.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    Child child(Fotrel({"--log", log.string()}, {"D:\\A.TIF"}), dir_ / "err.txt");
    unsetenv("LSAN_OPTIONS");
    // The first idle turn opens the file named on the command line: the
    // editor then waits for the user.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_BOUND_MS);
    while (ReadText(log).find("mdichild created") == std::string::npos && child.Running() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadText(log).find("mdichild created"), std::string::npos)
        << ReadText(log) << ReadText(dir_ / "err.txt");
    ASSERT_TRUE(XRequestClose(server.DisplayName(), "Desktop"));
    EXPECT_EQ(child.Wait(RUN_BOUND_MS), 0) << ReadText(dir_ / "err.txt");
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("session end asked (the user)"), std::string::npos) << text;
    EXPECT_NE(text.find("session ended\n"), std::string::npos) << text;
    EXPECT_NE(Ini().find("[ROF]"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("B1=255"), std::string::npos) << Ini();
}

// A headless script that ends while a dialog is open: nobody will answer
// it, so the session ends without the editor's consent and the process
// exits, in bounded time.
TEST_F(ExecutablesTest, AHeadlessScriptThatEndsInsideADialogExitsInBoundedTime)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    WriteText(dir_ / "open.txt", "keys %fa\n");
    const auto log = dir_ / "run.log";
    std::string errors;
    EXPECT_EQ(RunToEnd(Fotrel({"--headless", "--log", log.string(), "--script", (dir_ / "open.txt").string()},
                              {"D:\\A.TIF"}),
                       dir_ / "err.txt", 30000, &errors),
              0)
        << errors << ReadText(log);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("dialog shown caption=\"Save Image File\""), std::string::npos) << text;
    EXPECT_NE(text.find("session ended (forced)"), std::string::npos) << text;
    EXPECT_EQ(text.find("does not end"), std::string::npos) << text;
}

// A session that ends unattended while the editor is inside a dialog ends
// all the same, and the editor still writes its settings: the file opened
// before is among the recent files.
TEST_F(ExecutablesTest, ASessionEndedInsideADialogStillSavesTheSettings)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    WriteText(dir_ / "open.txt", "keys ^o\ntype D:\\A.TIF\nkeys {ENTER}\nwait-idle\nkeys ^o\nwait-idle\n");
    const auto log = dir_ / "run.log";
    std::string errors;
    ASSERT_EQ(RunToEnd(Fotrel({"--headless", "--virtual-clock", "--log", log.string(), "--script",
                               (dir_ / "open.txt").string()}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors << ReadText(log);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("session ended (forced)"), std::string::npos) << text;
    const std::string ini = Ini();
    EXPECT_NE(ini.find("[ROF]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("F1=D:\\A.TIF"), std::string::npos) << ini;
    EXPECT_NE(ini.find("B1=255"), std::string::npos) << ini;
}

// With the virtual clock a script's run repeats exactly: two runs of one
// script, side by side on fresh roots, write the same log, down to the time
// at which the session end is asked after the script's last line.
TEST_F(ExecutablesTest, AVirtualClockScriptGivesTheSameLogEveryRun)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    WriteText(dir_ / "info.txt",
              "advance 2000\nkeys ^o\ntype D:\\A.TIF\nkeys %i\nwait-idle\nkeys {ESC}\nwait-idle\nadvance 700\n");
    const std::filesystem::path roots[2] = {dir_ / "r1", dir_ / "r2"};
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(roots[i]);
        std::vector<std::string> args{SUITE_FOTREL_EXE, "--root", roots[i].string(), "--drive",
                                      "D=" + Pictures().string(), "--headless", "--virtual-clock", "--log",
                                      (dir_ / ("run" + std::to_string(i) + ".log")).string(), "--script",
                                      (dir_ / "info.txt").string(), "-L"};
        runs.push_back(std::make_unique<Child>(args, dir_ / ("err" + std::to_string(i) + ".txt")));
    }
    for (auto& run : runs) EXPECT_EQ(run->Wait(RUN_BOUND_MS), 0);
    const std::string first = ReadText(dir_ / "run0.log"), second = ReadText(dir_ / "run1.log");
    EXPECT_NE(first.find("session end asked (unattended)"), std::string::npos) << first;
    EXPECT_EQ(first, second);
}

// SIGTERM (or SIGINT) to a headless run ends its session as nobody is there
// to answer; the editor saves its settings and the process exits.
TEST_F(ExecutablesTest, ATerminatedHeadlessRunEndsItsSession)
{
    WriteFile(Pictures() / "A.TIF", GrayTiff());
    const auto log = dir_ / "run.log";
    Child child(Fotrel({"--headless", "--log", log.string()}, {"D:\\A.TIF"}), dir_ / "err.txt");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_BOUND_MS);
    while (ReadText(log).find("mdichild created") == std::string::npos && child.Running() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadText(log).find("mdichild created"), std::string::npos) << ReadText(log);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(RUN_BOUND_MS), 0) << ReadText(dir_ / "err.txt");
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("session end asked (unattended)"), std::string::npos) << text;
    EXPECT_NE(text.find("session ended\n"), std::string::npos) << text;
    EXPECT_NE(Ini().find("B1=255"), std::string::npos) << Ini();
}

// ---------------------------------------------------------------------------
// The common start, in this process, with a program that ends at once.

int EndsAtOnce(HINSTANCE, HINSTANCE, LPSTR, int) noexcept { return 0; }

const ModuleDesc QUICK{"QUICK.EXE", "QUICK", MODULE_PROGRAM, EndsAtOnce, nullptr, nullptr, {}, nullptr, 0};

// A screenshot asked for but never taken, because the program ended before
// the desktop was first idle, is an error with a message, not a success.
TEST_F(ExecutablesTest, AScreenshotThatNeverComesFailsWithAMessage)
{
    const std::string shot = (dir_ / "shot.png").string();
    const std::string root = Root().string();
    std::vector<std::string> args{"quick", "--headless", "--virtual-clock", "--root", root, "--screenshot", shot};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    AppSpec app{"quick", [] { ModuleRegisterBuiltin(QUICK); },
                [](std::string&) -> const ModuleDesc* { return &QUICK; }};
    ::testing::internal::CaptureStderr();
    const int code = AppMain(int(argv.size()), argv.data(), app);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    Desktop() = DesktopConfig{};
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("quick: the program ended before the desktop was first idle; no screenshot written to " +
                          shot),
              std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(shot));
}

}  // namespace

// A scan from the scripted scanner: the preview window grows while the scan
// runs and gives way to the scanned picture, and a post-processing check of
// the Capture menu opens its dialog on the new image.
TEST_F(ExecutablesTest, AScriptedScanShowsItsPreviewAndRunsThePostProcessingCheck)
{
    const auto during = dir_ / "during.png", after = dir_ / "after.png";
    WriteText(dir_ / "scan.txt", "wait-idle\nkeys %tpb\nwait-idle\nkeys {ENTER}\nwait-idle\n"
                                 "keys %t{DOWN}{DOWN}{ENTER}\nadvance 60\nscreenshot " + during.string() +
                                     "\nadvance 400\nwait-idle\nscreenshot " + after.string() +
                                     "\nkeys {ESC}\nwait-idle\nquit\n");
    const auto log = dir_ / "run.log";
    std::string errors;
    ASSERT_EQ(RunToEnd(Fotrel({"--headless", "--virtual-clock", "--scanner", "Flatbed Scanner...", "--log",
                               log.string(), "--script", (dir_ / "scan.txt").string()}),
                       dir_ / "err.txt", RUN_BOUND_MS, &errors),
              0)
        << errors << ReadText(log);
    const std::string text = ReadText(log);
    const size_t scan = text.find("NXSCAN: scanning the test picture with Flatbed Scanner...");
    ASSERT_NE(scan, std::string::npos) << text;
    const size_t preview = text.find("mdichild created class=\"MDIChild\" title=\"untitled - 1\"", scan);
    const size_t shot = text.find("script: screenshot " + during.string(), scan);
    const size_t closed = text.find("mdichild destroyed class=\"MDIChild\" title=\"untitled - 1 (1x)\"", scan);
    const size_t picture = text.find("mdichild created class=\"MDIChild\" title=\"untitled - 1\"", closed);
    const size_t dialog = text.find("dialog shown caption=\"Brightness & Contrast\"", picture);
    ASSERT_NE(preview, std::string::npos) << text;
    EXPECT_LT(preview, shot) << "the first screenshot is taken while the preview grows";
    EXPECT_LT(shot, closed) << text;
    EXPECT_NE(picture, std::string::npos) << "the scanned picture keeps the untitled number" << text;
    EXPECT_NE(dialog, std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(during));
    EXPECT_TRUE(std::filesystem::exists(after));
}

// Ending the desktop while the editor is busy, as the executables end it
// (the session's end with nobody to answer, then the stop): each ends in
// bounded time, every task ends by itself, and no file of the user's is
// touched on the way out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "desktop_fixture.h"
#include "editor/shell/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"

using namespace apptest;

namespace {

// Far below the stop's patience (5 s): a program the stop had to end would
// show as a task ended by the stop, and a hang would never get here.
constexpr long long END_BOUND_MS = 20000;

class EditorEndTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& config) override { config.log = Root().string() + ".log"; }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterAll();
        MsgBoxScriptClear();
        WriteFile(Root() / "C" / "IMG" / "BAD.TIF", GrayTiff(true));
        WriteFile(Root() / "C" / "IMG" / "F1.TIF", GrayTiff());
    }
    void TearDown() override
    {
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(Root().string() + ".log", ec);
    }
    void StartEditor(const char* tail)
    {
        ASSERT_GE(WORD(StartModule("FOTREL.EXE", tail)), 32);
        RunUntilIdle();
    }
    // Ends the desktop as the host does: the session's end with nobody to
    // answer, then the stop. The real milliseconds it took.
    static long long EndAsTheHostDoes()
    {
        const auto start = std::chrono::steady_clock::now();
        DesktopEndSession(SessionEnd::Unattended);
        DesktopStop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
    std::string Log() const { return ReadText(Root().string() + ".log"); }
    void ExpectEveryTaskEndedByItself() const
    {
        EXPECT_EQ(DesktopTasksEndedByStop(), 0u) << Log();
        EXPECT_FALSE(DesktopTaskLeftRunning());
        EXPECT_NE(Log().find("FOTREL.EXE ends with 0"), std::string::npos) << Log();
        EXPECT_NE(Log().find("FRICI.EXE ends with"), std::string::npos) << Log();
    }
};

// A damaged file, then any other: the desktop ends while the first one's
// error box is up, and the editor goes on to the second file (whose reader
// drains keys as it reads) before it ends.
TEST_F(EditorEndTest, EndingOverTheErrorOfADamagedFileBeforeAnother)
{
    StartEditor("-L C:\\IMG\\BAD.TIF C:\\IMG\\F1.TIF");
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_NE(Log().find("text=\"Cannot read file.\""), std::string::npos) << Log();
    EXPECT_LT(EndAsTheHostDoes(), END_BOUND_MS);
    ExpectEveryTaskEndedByItself();
}

// An "@" command file that names one file 200 times: every open after the
// first asks in a box, and the end comes while the first box is up.
TEST_F(EditorEndTest, EndingWhileACommandFileOpensOneFile200Times)
{
    std::string text = ";Fotrel Pro Open Command File\r\n[ImageFiles]\r\n";
    for (int i = 1; i <= 200; ++i) text += "File" + std::to_string(i) + "=C:\\IMG\\F1.TIF\r\n";
    WriteText(Root() / "C" / "IMG" / "MANY.FCF", text);
    StartEditor("-L @C:\\IMG\\MANY.FCF");
    ASSERT_TRUE(MsgBoxWindow());
    EXPECT_LT(EndAsTheHostDoes(), END_BOUND_MS);
    ExpectEveryTaskEndedByItself();
    // The 199 questions after the end are answered without being put up.
    const std::string log = Log();
    const size_t stop = log.find("desktop stops");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_EQ(log.find("window created class=\"#MessageBox\"", stop), std::string::npos);
    EXPECT_NE(log.find("answered OK (the desktop ends)", stop), std::string::npos);
}

// A script ends while Save As asks whether to overwrite the file: the
// question goes unanswered, so the file stays as it was.
TEST_F(EditorEndTest, EndingWhileSaveAsAsksToOverwrite)
{
    StartEditor("-L C:\\IMG\\F1.TIF");
    std::vector<AutomationStep> steps;
    std::string error;
    ASSERT_TRUE(AutomationParse("keys %fa\ntype c:\\img\\f1.tif\nkeys {ENTER}\n", "save", steps, error)) << error;
    bool quit = false;
    ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    ASSERT_TRUE(MsgBoxWindow());
    ASSERT_NE(Log().find("already exists, do you want to overwrite it?"), std::string::npos) << Log();
    const auto before = std::filesystem::last_write_time(Root() / "C" / "IMG" / "F1.TIF");
    EXPECT_LT(EndAsTheHostDoes(), END_BOUND_MS);
    ExpectEveryTaskEndedByItself();
    const std::vector<uint8_t> original = GrayTiff();
    EXPECT_TRUE(ReadText(Root() / "C" / "IMG" / "F1.TIF") == std::string(original.begin(), original.end()));
    EXPECT_EQ(std::filesystem::last_write_time(Root() / "C" / "IMG" / "F1.TIF"), before);
    EXPECT_NE(Log().find("messagebox answered No"), std::string::npos) << Log();
}

}  // namespace

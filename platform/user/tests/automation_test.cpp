// The desktop automation: reading scripts with their errors, and a script run end to end on a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "menu_app.h"

using namespace menuapp;

namespace {

// Checks automation scripts at three levels: reading text into steps, running steps on the test
// program, and attaching a script to the host loop so that it runs beside a program. The first two
// levels share a step list, which AutomationParse or AutomationLoad fills and AutomationRun
// carries out, with one error string for failures. The host tests set the shared Desktop()
// configuration before AutomationAttach, which is handed only the host and the error string, and
// put a default one back at the end.
struct BadLine {
    const char* text;
    const char* error;   // what the message says after "name:LINE: "
};

TEST(AutomationParse, ErrorsNameTheScriptAndTheLine)
{
    const BadLine cases[] = {
        {"fly 1 2", "unknown command 'fly'"},
        {"click 10", "click needs X Y"},
        {"click 10 20 30", "click needs X Y"},
        {"drag 1 2 3", "drag needs X1 Y1 X2 Y2"},
        {"advance -5", "advance needs a count of ms"},
        {"advance soon", "advance needs a count of ms"},
        {"keys", "keys needs a key sequence"},
        {"keys {NOSUCH}", "unknown key {NOSUCH}"},
        {"keys {ENTER", "unterminated { in keys"},
        {"keys %", "a modifier with no key after it"},
        {"keys (ab", "unmatched ( in keys"},
        {"type caf\xE9", "no key types '\xE9'"},
        {"screenshot", "screenshot needs a file"},
        {"answer-box MAYBE", "answer-box needs a button (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE or 1-7)"},
        {"answer-box 9", "answer-box needs a button (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE or 1-7)"},
        {"quit now", "quit takes nothing after it"},
    };
    // Each bad line comes fourth, after a comment, a blank line and a good command, so the
    // expected "demo.txt:4: " also proves that comments and blank lines are counted.
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<AutomationStep> steps;
        std::string error;
        const std::string script = std::string("# a comment\n\nwait-idle\n") + c.text + "\nquit\n";
        EXPECT_FALSE(AutomationParse(script, "demo.txt", steps, error));
        EXPECT_EQ(error, std::string("demo.txt:4: ") + c.error);
        EXPECT_TRUE(steps.empty());
    }
}

TEST(AutomationParse, GoodLinesKeepTheirArguments)
{
    std::vector<AutomationStep> steps;
    std::string error;
    // The first line ends in \r\n and the others in \n; the exact text expected of step 0 shows
    // that the \r is dropped.
    ASSERT_TRUE(AutomationParse("keys %fo{ENTER}^(ac)+{F1}\r\ntype  two  blanks \nclick 5 6\ndrag 1 2 3 4\n"
                                "advance 250\nanswer-box idYes\nanswer-box 2\nscreenshot out.png\nquit\n",
                                "s", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].text, "%fo{ENTER}^(ac)+{F1}");
    // One blank separates the command from its text and the rest is kept: "type", two blanks, then
    // "two" gives a text that starts with one blank, and the blank at the end stays.
    EXPECT_EQ(steps[1].text, " two  blanks ");
    EXPECT_EQ(steps[1].line, 2);
    EXPECT_EQ(steps[2].args[0], 5);
    EXPECT_EQ(steps[3].args[3], 4);
    EXPECT_EQ(steps[4].args[0], 250);
    // The button's name is taken in either case and with an "id" before it; a number works too, so
    // 2 in the next step is IDCANCEL.
    EXPECT_EQ(steps[5].args[0], IDYES);
    EXPECT_EQ(steps[6].args[0], IDCANCEL);
    EXPECT_EQ(steps[7].text, "out.png");
    EXPECT_EQ(steps[8].command, "quit");
}

class AutomationTest : public MenuAppTest {};

TEST_F(AutomationTest, AScriptDrivesTheMenuAnswersTheBoxAndTakesAScreenshot)
{
    App().boxOnOpen = true;
    MsgBoxScriptClear();
    const std::filesystem::path shot = Root() / "shot.png";
    const std::filesystem::path file = Root() / "script.txt";
    {
        // The inner block closes the stream, so the whole script is on disk before AutomationLoad
        // reads it.
        std::ofstream out(file);
        // The answer comes before the keys that open the box, so it is ready when the program
        // asks.
        out << "# File, Open: the program asks a question, answered No\n"
            << "answer-box no\n"
            << "keys %fo\n"
            << "advance 100\n"
            << "screenshot " << shot.string() << "\n"
            << "quit\n"
            << "keys {ESC}\n";   // never reached
    }
    std::vector<AutomationStep> steps;
    std::string error;
    ASSERT_TRUE(AutomationLoad(file, steps, error)) << error;
    bool quit = false;
    ASSERT_TRUE(AutomationRun(steps, error, &quit)) << error;
    EXPECT_TRUE(quit);
    EXPECT_EQ(App().boxResult, IDNO);
    const std::vector<MsgBoxRecord> boxes = MsgBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "MenuApp");
    EXPECT_TRUE(boxes[0].scripted);
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 100u);
}

TEST_F(AutomationTest, AStepThatFailsNamesItsLine)
{
    std::vector<AutomationStep> steps;
    std::string error;
    // Parsing asks only that a file be named; the missing directory shows up when the step runs.
    ASSERT_TRUE(AutomationParse("wait-idle\nscreenshot /no/such/dir/x.png\n", "s", steps, error));
    // Starts as true so that the check below proves a failed run sets it to false.
    bool quit = true;
    EXPECT_FALSE(AutomationRun(steps, error, &quit));
    EXPECT_FALSE(quit);
    // Only the line number leads here, without the script's name as in a parse error:
    // AutomationRun is given the steps, not the name.
    EXPECT_EQ(error, "2: cannot write the screenshot /no/such/dir/x.png");
}

}  // namespace

namespace {

// The executables' path: the host loop runs the script as a task of its
// own once the program waits, and its quit ends the desktop.
TEST(AutomationHost, AScriptRunsOnTheHostLoopAndItsQuitEndsTheDesktop)
{
    // The process id keeps runs at the same time apart, and remove_all clears what an earlier
    // process with the same id may have left.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("fotrel-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    {
        std::ofstream out(root / "run.txt");
        out << "answer-box cancel\nkeys %fo\nscreenshot " << (root / "host.png").string() << "\nquit\n";
    }
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    config.script = root / "run.txt";
    config.log = root / "host.log";
    Desktop() = config;
    App().boxOnOpen = true;
    // No button has the id -99, so IDCANCEL below can only come from the box.
    App().boxResult = -99;
    ModuleRegisterBuiltin(MODULE);
    DesktopHost host;
    std::string error;
    ASSERT_TRUE(AutomationAttach(host, error)) << error;
    // Attaching works through this hook: without it the host would have nothing that runs the
    // script.
    ASSERT_TRUE(host.onIdle);
    // The program starts from a first task: started from the host's own
    // thread, a program can run before its instance is recorded.
    const int code = DesktopRunEntry("FIRST", [] {
        // TaskStart gives a value below 32 on failure; the entry then returns 1, which the check
        // of code below reports.
        if (WORD(TaskStart(&MODULE, "", 1)) < 32) return 1;
        MSG m{};
        // Keeps the first task alive and waiting until WM_QUIT makes GetMessage return zero.
        while (GetMessage(&m, HWND{}, 0, 0)) {
        }
        return 0;
    }, host);
    std::ifstream logIn(root / "host.log");
    const std::string log((std::istreambuf_iterator<char>(logIn)), {});
    EXPECT_EQ(code, 0) << log;
    EXPECT_FALSE(DesktopRunning());
    EXPECT_EQ(AutomationExitCode(), 0);
    EXPECT_EQ(App().boxResult, IDCANCEL);
    EXPECT_TRUE(std::filesystem::exists(root / "host.png"));
    // The quit ends the session before the desktop: the program is asked and told.
    EXPECT_NE(log.find("session end asked (unattended)"), std::string::npos) << log;
    EXPECT_NE(log.find("session ended\n"), std::string::npos) << log;
    EXPECT_LT(log.find("session ended"), log.find("desktop stops")) << log;
    std::filesystem::remove_all(root);
    Desktop() = DesktopConfig{};
}

TEST(AutomationHost, AScriptThatCannotBeReadStopsTheStart)
{
    Desktop().script = "/no/such/script.txt";
    DesktopHost host;
    std::string error;
    EXPECT_FALSE(AutomationAttach(host, error));
    EXPECT_EQ(error, "/no/such/script.txt: cannot be read");
    // A failed attach leaves the hook empty, so no half-prepared script can run.
    EXPECT_FALSE(host.onIdle);
    Desktop() = DesktopConfig{};
}

}  // namespace

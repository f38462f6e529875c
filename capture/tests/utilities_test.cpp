// The shell's utilities: the capture name after a hand-over, sizes and
// thousands, integers from dialog fields, the guarded timers, the
// stopwatch, the other programs of the suite and the video editor's
// file question.
#include <cstring>
#include <fstream>
#include <string>

#include "capture.h"
#include "desktop_fixture.h"

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

class UtilitiesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc TEST_MODULE{"FGUTIL.EXE", "FGUTIL", MODULE_PROGRAM,         nullptr, nullptr,
                                            nullptr,      {},       ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        Cap() = ShellState{};
        Cap().instance = instance_;
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGUtilHost"));
        host_ = CreateWindow("FGUtilHost", "Host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND{}, HMENU{},
                             instance_, nullptr);
        ASSERT_TRUE(host_);
    }
    void TearDown() override
    {
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    HINSTANCE instance_{};
    HWND host_{};
};

// The video editor's frame, in a task of the module the question is for.
std::string asked;
LRESULT CALLBACK EditorProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == MSG_QUERY_FILE_OPEN) {
        asked = LParamToPtr<const char>(lParam);
        return lstrcmpi(asked.c_str(), "c:\\open.avi") == 0;
    }
    return DefWindowProc(w, msg, wParam, lParam);
}

int EditorMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = EditorProc;
    wc.hInstance = instance;
    wc.lpszClassName = CLASS_VIDEO_EDITOR;
    RegisterClass(&wc);
    CreateWindow(CLASS_VIDEO_EDITOR, "Video Editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                 instance, nullptr);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

}  // namespace

TEST(CapNextCaptureName, AdvancesTheLastDigitOrAddsOne)
{
    struct Case {
        const char* before;
        const char* after;
    };
    constexpr Case cases[] = {
        {"C:\\VIDEO\\CAPTURE.AVI", "C:\\VIDEO\\CAPTURE0.AVI"},
        {"C:\\VIDEO\\CAPTURE0.AVI", "C:\\VIDEO\\CAPTURE1.AVI"},
        {"C:\\VIDEO\\CAPTURE9.AVI", "C:\\VIDEO\\CAPTURE0.AVI"},  // no carry: ten names in a cycle
        {"C:\\VIDEO\\CAPTURES.AVI", "C:\\VIDEO\\CAPTURE0.AVI"},  // eight characters: the last one goes
        {"CAPTURES.AVI", "CAPTURE0.AVI"},
        {"C:\\VIDEO\\CLIP", "C:\\VIDEO\\CLIP0"},
        {"C:\\VIDEO.DIR\\CLIP.AVI", "C:\\VIDEO.DIR\\CLIP0.AVI"},  // the dot of a directory is not the name's
        {"C:\\LONGERNAME.AVI", "C:\\LONGERNAME.AVI"},             // more than eight: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        char path[SHELL_PATH_CHARS] = {};
        std::strcpy(path, c.before);
        CapNextCaptureName(path);
        EXPECT_STREQ(path, c.after);
    }
    // A name that would no longer fit its field stays as it is.
    const std::string longer = std::string("C:\\") + std::string(SHELL_PATH_CHARS - 9, 'D') + "\\CLIP";
    ASSERT_EQ(longer.size(), SHELL_PATH_CHARS - 1);
    char full[SHELL_PATH_CHARS];
    std::strcpy(full, longer.c_str());
    CapNextCaptureName(full);
    EXPECT_EQ(std::string(full), longer);
}

TEST_F(UtilitiesTest, SizesShowAsBytesKilobytesOrMegabytes)
{
    struct Case {
        DWORD value;
        const char* separator;  // WIN.INI [intl] sThousand
        const char* shown;
    };
    constexpr Case cases[] = {
        {0, ",", "0 bytes"},
        {102399, ",", "102,399 bytes"},
        {102400, ",", "100 KB"},
        {1234567, ",", "1,205 KB"},
        {104857599, ",", "102,399 KB"},
        {104857600, ",", "100 MB"},
        {4294967295u, ",", "4,095 MB"},
        {1234567, ".", "1.205 KB"},
        {1234567, "", "1205 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with '" << c.separator << "'");
        WriteProfileString("intl", "sThousand", c.separator);
        char text[32];
        CapFormatSize(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.shown);
    }
    WriteProfileString("intl", "sThousand", ",");
    char number[16];
    CapFormatThousands(4294967295u, number, sizeof number);
    EXPECT_STREQ(number, "4,294,967,295");
    CapFormatThousands(4294967295u, number, 6);  // cut at its buffer
    EXPECT_STREQ(number, "4,294");
}

TEST_F(UtilitiesTest, DialogFieldsGiveSignedIntegersOrTheirRefusal)
{
    const HWND edit = CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, host_, HMENU(WORD(300)),
                                   instance_, nullptr);
    ASSERT_TRUE(edit);
    struct Case {
        const char* text;
        int16_t result;
        LONG value;  // what is left in the value (it starts at 77)
    };
    constexpr Case cases[] = {
        {"  -12  ", 1, -12},    {"0", 1, 0},
        {"12a", 0, 77},         {"", 5, 77},  // the caller's result
        {"   ", 5, 77},         {"-", 0, 77},
        {"1 2", 0, 77},         {"2147483647", 1, 2147483647},
        {"2147483648", 0, 77},  {"-2147483648", 1, LONG(-2147483647 - 1)},
        {"99999999999", 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetWindowText(edit, c.text);
        LONG value = 77;
        EXPECT_EQ(CapDlgGetInt(host_, 300, &value, 5), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(UtilitiesTest, TimersAreSetOnceAndTheStopwatchCountsTheClock)
{
    Cap().frameWindow = host_;
    CapPreviewTimerStart();
    CapPreviewTimerStart();  // running already: not set again, so the period does not restart
    EXPECT_EQ(LeftoversOf(TestTask()).timers, 1u);
    EXPECT_EQ(Cap().previewTimer, 1);
    CapPreviewTimerStop();
    CapPreviewTimerStop();
    EXPECT_EQ(LeftoversOf(TestTask()).timers, 0u);
    EXPECT_EQ(Cap().previewTimer, 0);

    CapStopwatchStart(0);
    AdvanceClock(1234);
    EXPECT_EQ(CapStopwatchElapsed(0), 1234u);
    EXPECT_EQ(CapStopwatchElapsed(7), 0u) << "only slots 0 and 1 exist";
}

TEST_F(UtilitiesTest, TheOtherProgramsAreFoundByFileAndTheEditorIsAskedByWindow)
{
    // The first start lays out the image editor's program file but no video editor.
    EXPECT_EQ(CapHasFotrel(), 1);
    EXPECT_EQ(CapHasSplicon(), 0);
    std::ofstream(Root() / "C" / "FOTREL" / "SPLICON.EXE") << ModuleStubText("SPLICON");
    EXPECT_EQ(CapHasSplicon(), 1) << "found on the PATH";

    // Without the video editor running the question answers 0, asking nobody.
    EXPECT_EQ(CapAskEditorHasFile("c:\\open.avi"), 0);
    static const ModuleDesc EDITOR{"SPLICON.EXE", "SPLICON", MODULE_PROGRAM, EditorMain, nullptr,
                                   nullptr,       {},        nullptr,        0};
    ModuleRegisterBuiltin(EDITOR);
    ASSERT_GE(WORD(StartModule("SPLICON.EXE")), 32);
    RunUntilIdle();
    EXPECT_NE(CapAskEditorHasFile("C:\\OPEN.AVI"), 0);
    EXPECT_EQ(asked, "C:\\OPEN.AVI");
    EXPECT_EQ(CapAskEditorHasFile("c:\\other.avi"), 0);

    // A window of that class in another program is no video editor.
    PostMessage(FindWindow(CLASS_VIDEO_EDITOR, nullptr), WM_CLOSE, 0, 0);
    RunUntilIdle();
    WNDCLASS wc{};
    wc.lpfnWndProc = EditorProc;
    wc.hInstance = instance_;
    wc.lpszClassName = CLASS_VIDEO_EDITOR;
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND impostor =
        CreateWindow(CLASS_VIDEO_EDITOR, "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{}, instance_, nullptr);
    ASSERT_TRUE(impostor);
    asked.clear();
    EXPECT_EQ(CapFindVideoEditor(), HWND{});
    EXPECT_EQ(CapAskEditorHasFile("c:\\open.avi"), 0);
    EXPECT_TRUE(asked.empty());
    DestroyWindow(impostor);
}

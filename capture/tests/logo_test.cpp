// The start-up logo: the header check of the logo file, the conditions that
// show or skip it, the text band above the picture, and the keys and clicks
// that end it.
#include <cstring>
#include <fstream>
#include <vector>

#include "dialog_steps.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// A logo file: the 14-byte file header, the info header, colours and rows.
std::vector<BYTE> LogoFile(int32_t width, int32_t height, WORD bits, DWORD used = 0)
{
    // A count of 0 stands for the full table of the depth: 256 colours for 8 bits, 2 for 1 bit,
    // none above 8 bits. The header still gets the 0 as it was passed.
    const DWORD colors = used ? used : (bits <= 8 ? 1u << bits : 0);
    // Rows fill whole 4-byte units: 33 pixels of 4 bits are 132 bits, and (132 + 31) / 32 * 4 = 20
    // bytes. A negative size counts by its magnitude here but goes into the header with its sign.
    const DWORD stride = (DWORD(width < 0 ? -width : width) * bits + 31) / 32 * 4;
    const DWORD rows = DWORD(height < 0 ? -height : height);
    const DWORD offset = 14 + 40 + colors * 4;
    std::vector<BYTE> f(offset + stride * rows, 0x11);
    auto put16 = [&](size_t at, WORD v) {
        f[at] = BYTE(v);
        f[at + 1] = BYTE(v >> 8);
    };
    // Writes the low half first, so both helpers store numbers in the little-endian order of the
    // format.
    auto put32 = [&](size_t at, DWORD v) {
        put16(at, WORD(v));
        put16(at + 2, WORD(v >> 16));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, DWORD(f.size()));
    put32(6, 0);
    put32(10, offset);  // where the rows begin
    put32(14, 40);      // biSize
    put32(18, DWORD(width));
    put32(22, DWORD(height));
    put16(26, 1);  // planes
    put16(28, bits);
    put32(30, 0);  // no compression
    put32(34, stride * rows);
    put32(38, 0);
    put32(42, 0);
    put32(46, used);  // biClrUsed
    put32(50, 0);
    return f;
}

// Keeps a window of the image editor's class open, which is what the tests' "image editor running"
// case needs. The window is not made visible, but FindWindow finds it all the same. DefWindowProc
// posts no quit message when a window closes, so the loop ends when the test posts WM_QUIT to the
// window.
int FotrelMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = CLASS_IMAGE_EDITOR;
    RegisterClass(&wc);
    CreateWindow(CLASS_IMAGE_EDITOR, "Fotrel Pro", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                 instance, nullptr);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

// Works as FotrelMain does, with the video editor's class.
int SpliconMain(HINSTANCE instance, HINSTANCE, LPSTR, int) noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = CLASS_VIDEO_EDITOR;
    RegisterClass(&wc);
    CreateWindow(CLASS_VIDEO_EDITOR, "Video Editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND{}, HMENU{},
                 instance, nullptr);
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) DispatchMessage(&msg);
    return 0;
}

class LogoTest : public ShellTest {
public:
    using DesktopTest::StartModule;
    void SetUp() override
    {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        static const ModuleDesc FOTREL{"FOTREL.EXE", "FOTREL", MODULE_PROGRAM, FotrelMain, nullptr,
                                       nullptr,      {},       nullptr,        0};
        static const ModuleDesc SPLICON{
            "SPLICON.EXE", "SPLICON", MODULE_PROGRAM, SpliconMain, nullptr, nullptr, {}, nullptr, 0};
        ModuleRegisterBuiltin(FOTREL);
        ModuleRegisterBuiltin(SPLICON);
    }
    void WriteLogo(const std::vector<BYTE>& bytes) const
    {
        std::ofstream out(Root() / "C" / "FOTREL" / "INSTALL" / "FRQP.NBM",
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static HWND LogoWindow() { return FindWindow("First", nullptr); }
};

}  // namespace

TEST(CapLogoCheck, TheHeaderIsCheckedBeforeAnythingIsDrawn)
{
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        bool ok;
    };
    std::vector<BYTE> shortFile = LogoFile(16, 8, 8);
    // One byte less than the last row needs, so the check must reject even the smallest shortage.
    shortFile.resize(shortFile.size() - 1);
    std::vector<BYTE> badHeader = LogoFile(16, 8, 8);
    badHeader[14] = 12;  // a core header
    std::vector<BYTE> twoPlanes = LogoFile(16, 8, 4);
    twoPlanes[26] = 2;
    std::vector<BYTE> rowsInTheTable = LogoFile(16, 8, 8);
    // The offset is 14 + 40 + 1024 = 1078, or 0x436. A low byte of 20 makes it 0x414 = 1044, which
    // is before the end of the colour table but still inside the file.
    rowsInTheTable[10] = 20;  // the rows would start inside the colour table
    std::vector<BYTE> farOffset = LogoFile(16, 8, 1);
    farOffset[12] = 1;  // 65536 further on: beyond the file, even though its low word fits
    const Case cases[] = {
        {"8 bits", LogoFile(400, 200, 8), true},
        {"4 bits", LogoFile(33, 7, 4), true},
        {"1 bit", LogoFile(9, 3, 1), true},
        {"top-down rows", LogoFile(16, -8, 8), true},
        {"fewer colours than the bits allow", LogoFile(16, 8, 8, 16), true},
        {"more colours than the bits allow", LogoFile(16, 8, 4, 17), false},
        {"24 bits", LogoFile(16, 8, 24), false},
        {"a core header", badHeader, false},
        {"two planes", twoPlanes, false},
        {"rows past the end", shortFile, false},
        {"rows inside the colour table", rowsInTheTable, false},
        {"an offset past the end", farOffset, false},
        {"no width", LogoFile(0, 8, 8), false},
        {"a width beyond 16 bits", LogoFile(0x8000, 1, 1), false},
        {"only the file header", std::vector<BYTE>(14, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogoGeometry g{};
        EXPECT_EQ(CapLogoCheck(c.file.data(), DWORD(c.file.size()), &g), c.ok);
    }
    // The negative height must come out as 200, and the 100 colours from the header must replace
    // the 256 that 8 bits allow, which puts the rows at 54 + 400 = 454.
    const std::vector<BYTE> good = LogoFile(400, -200, 8, 100);
    LogoGeometry g{};
    ASSERT_TRUE(CapLogoCheck(good.data(), DWORD(good.size()), &g));
    EXPECT_EQ(g.width, 400);
    EXPECT_EQ(g.height, 200);
    EXPECT_EQ(g.colors, 100);
    EXPECT_EQ(g.bitsOffset, 14u + 40 + 400);
}

TEST_F(LogoTest, TheLogoShowsUnlessAskedNotToOrAnotherProgramOfTheSuiteRuns)
{
    struct Case {
        const char* name;
        const char* tail;
        std::function<void(LogoTest&)> before;
        bool shown;
    };
    const Case cases[] = {
        {"a plain start", "", {}, true},
        {"the option N", "-n", {}, false},
        {"the image editor running", "", [](LogoTest& t) { t.StartModule("FOTREL.EXE"); }, false},
        {"the video editor running", "", [](LogoTest& t) { t.StartModule("SPLICON.EXE"); }, false},
        {"no logo file", "",
         [](LogoTest& t) { std::filesystem::remove(t.Root() / "C" / "FOTREL" / "INSTALL" / "FRQP.NBM"); },
         false},
        {"a damaged logo file", "", [](LogoTest& t) { t.WriteLogo(std::vector<BYTE>(100, 0x42)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before(*this);
        // Lets a program started by the case create its window before FILMGRAB starts and decides
        // about the logo.
        RunUntilIdle();
        Start(c.tail);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(LogoWindow() != HWND{}, c.shown);
        if (LogoWindow()) {
            dialog_steps::Press(VK_SPACE);
            RunUntilIdle();
            EXPECT_FALSE(LogoWindow()) << "a key ends the logo";
        }
        // The capture mode posted at creation ran meanwhile.
        EXPECT_TRUE(Mode() & MODE_CAPTURE);
        PostMessage(Frame(), WM_CLOSE, 0, 0);
        // The editors outlive FILMGRAB, so they are ended here; one left running would suppress
        // the logo in later cases.
        for (const char* peer : {CLASS_IMAGE_EDITOR, CLASS_VIDEO_EDITOR})
            if (const HWND w = FindWindow(peer, nullptr)) PostMessage(w, WM_QUIT, 0, 0);
        RunUntilIdle();
        ASSERT_FALSE(Running());
        // Two cases remove or damage the file, so a good one is written back after each round.
        WriteLogo(LogoFile(200, 100, 8));
    }
}

TEST_F(LogoTest, TheTextBandFollowsTheScreenAndAClickOnTheBorderEndsIt)
{
    struct Case {
        int width, height;
        int16_t band;
    };
    constexpr Case cases[] = {{800, 600, 84}, {640, 480, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The fixture has already built a desktop of its usual size. It is taken down, and Tweak
        // is set before SetUp so that the new desktop gets this case's size. The last round's
        // desktop is left for the test framework's own TearDown.
        TearDown();
        Tweak() = [c](DesktopConfig& config) {
            config.width = c.width;
            config.height = c.height;
        };
        SetUp();
        WriteLogo(LogoFile(200, 100, 8));
        Start("");
        const HWND logo = LogoWindow();
        ASSERT_TRUE(logo);
        RECT client{}, window{};
        GetClientRect(logo, &client);
        GetWindowRect(logo, &window);
        EXPECT_EQ(client.right, 200);
        // The band adds to the picture's height: 100 + 84 = 184 on the 600-line screen and 100 +
        // 80 = 180 on the 480-line one.
        EXPECT_EQ(client.bottom, 100 + c.band);
        EXPECT_EQ(GetParent(logo), Frame()) << "owned by the frame";
        // The window's leftmost column lies outside the client area, so this click arrives as a
        // non-client one and must end the logo too.
        dialog_steps::ClickAt(window.left, int16_t(window.top + 20));  // on its border
        RunUntilIdle();
        EXPECT_FALSE(LogoWindow());
        PostMessage(Frame(), WM_CLOSE, 0, 0);
        RunUntilIdle();
        ASSERT_FALSE(Running());
    }
}

// The recent files: Kept1 to Kept9 in NORIX.INI and the File menu's items,
// loaded, added with move-to-front, trimmed; and the shortened menu text.
#include <string>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"

// Checks the recent-file list in two places, the KeptN entries of the INI and the items after Exit
// in the File menu. Each list case calls Prepare, which builds a fresh frame and INI section and
// loads the list. It then adds or trims and compares what Kept and MenuAfterExit read back. Both
// readers go to the INI and the live menu, not to the shell's own copy of the list. The shortening
// of long menu text is tested on its own, without a desktop.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

using Paths = std::vector<std::string>;

class RecentFilesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it has to be
        // asked for here before more is built on it.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        // Static storage keeps the descriptor valid after SetUp returns. Its resource set is what
        // lets LoadMenu in Prepare find the "Shell" menu.
        static const ModuleDesc TEST_MODULE{
            "FGRECENT.EXE", "FGRECENT", MODULE_PROGRAM,         nullptr, nullptr,
            nullptr,        {},         ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGRecentHost"));
    }
    void TearDown() override
    {
        // The shell state is global to the process, so it is cleared here lest handles of this
        // test's frame reach the next one.
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    // A frame with the program's menu bar, the list in the INI, and the list loaded.
    void Prepare(const Paths& kept, WORD limit)
    {
        // Prepare runs several times in one test, so the frame of the round before goes first,
        // while its handle is still known.
        if (frame_) DestroyWindow(frame_);
        Cap() = ShellState{};
        Cap().instance = instance_;
        // The limit has to stand before CapRecentLoad runs, because the load shows no more files
        // than this.
        Cap().prefs.fileNames = limit;
        frame_ = CreateWindow("FGRecentHost", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, HWND{},
                              LoadMenu(instance_, "Shell"), instance_, nullptr);
        ASSERT_TRUE(frame_);
        Cap().frameWindow = frame_;
        // A null key deletes the whole section. Without this, a case with two files would still
        // find Kept3 to Kept5 of an earlier case.
        WritePrivateProfileString(SECTION_OPEN, nullptr, nullptr, SHELL_INI);
        for (size_t i = 0; i < kept.size(); ++i)
            WritePrivateProfileString(SECTION_OPEN, ("Kept" + std::to_string(i + 1)).c_str(), kept[i].c_str(),
                                      SHELL_INI);
        // Comes last, as it needs the limit, the frame's menu and the INI entries made above.
        CapRecentLoad();
    }
    static Paths Kept()
    {
        Paths out;
        // Goes through all the numbers and does not stop at a missing one, so entries left behind
        // a gap show up too. The number is kept in the text, as in "3=c:\3.avi", to tell which
        // slot a path came from.
        for (WORD n = 1; n <= RECENT_LIMIT; ++n) {
            char path[SHELL_PATH_CHARS];
            if (CapRecentGet(n, path, sizeof path) > 0) out.push_back(std::to_string(n) + "=" + path);
        }
        return out;
    }
    // The File menu's items after Exit: "-" for a separator.
    Paths MenuAfterExit() const
    {
        const HMENU file = GetSubMenu(GetMenu(frame_), MENU_FILE);
        Paths out;
        bool after = false;
        for (int16_t i = 0; i < GetMenuItemCount(file); ++i) {
            const UINT id = GetMenuItemID(file, i);
            // Tested before the flag is set below, so Exit itself is left out and the list starts
            // with the item after it.
            if (after) {
                char text[64] = {};
                GetMenuString(file, i, text, sizeof text, MF_BYPOSITION);
                out.push_back(id == 0 ? std::string("-") : std::to_string(id) + " " + text);
            }
            if (id == CMD_EXIT) after = true;
        }
        return out;
    }

    HINSTANCE instance_{};
    HWND frame_{};
};

}  // namespace

TEST_F(RecentFilesTest, AddMovesToTheFrontAndTheLastFallsOff)
{
    struct Case {
        const char* name;
        Paths kept;
        WORD limit;
        const char* added;
        Paths after;  // n=path
        Paths menu;   // after Exit
    };
    // In the gap case the load stops at the empty Kept2 and knows one file. Adding then writes the
    // new file to Kept1 and the old first to Kept2, while Kept3 is not touched. So the INI holds
    // three entries and the menu shows two.
    const Case cases[] = {
        {"the first file of an empty list", {}, 5, "C:\\A.AVI", {"1=c:\\a.avi"}, {"-", "110 &1 c:\\a.avi"}},
        {"the third moves to the front",
         {"c:\\a.avi", "c:\\b.avi", "c:\\c.avi"},
         5,
         "c:\\c.avi",
         {"1=c:\\c.avi", "2=c:\\a.avi", "3=c:\\b.avi"},
         {"-", "110 &1 c:\\c.avi", "111 &2 c:\\a.avi", "112 &3 c:\\b.avi"}},
        {"a listed file in other letter case",
         {"c:\\a.avi", "c:\\b.avi"},
         5,
         "C:\\B.AVI",
         {"1=c:\\b.avi", "2=c:\\a.avi"},
         {"-", "110 &1 c:\\b.avi", "111 &2 c:\\a.avi"}},
        {"the first file stays first",
         {"c:\\a.avi", "c:\\b.avi"},
         5,
         "c:\\a.avi",
         {"1=c:\\a.avi", "2=c:\\b.avi"},
         {"-", "110 &1 c:\\a.avi", "111 &2 c:\\b.avi"}},
        {"a full list pushes the last out",
         {"c:\\1.avi", "c:\\2.avi", "c:\\3.avi", "c:\\4.avi", "c:\\5.avi"},
         5,
         "c:\\new.avi",
         {"1=c:\\new.avi", "2=c:\\1.avi", "3=c:\\2.avi", "4=c:\\3.avi", "5=c:\\4.avi"},
         {"-", "110 &1 c:\\new.avi", "111 &2 c:\\1.avi", "112 &3 c:\\2.avi", "113 &4 c:\\3.avi",
          "114 &5 c:\\4.avi"}},
        {"a list read only up to its first gap",
         {"c:\\1.avi", "", "c:\\3.avi"},
         5,
         "c:\\new.avi",
         {"1=c:\\new.avi", "2=c:\\1.avi", "3=c:\\3.avi"},
         {"-", "110 &1 c:\\new.avi", "111 &2 c:\\1.avi"}},
        {"a long path shortened in the menu",
         {},
         5,
         "c:\\video\\captures\\holiday\\summer\\beach01.avi",
         {"1=c:\\video\\captures\\holiday\\summer\\beach01.avi"},
         {"-", "110 &1 c:\\...\\summer\\beach01.avi"}},
        {"nothing for an empty path", {"c:\\a.avi"}, 5, "", {"1=c:\\a.avi"}, {"-", "110 &1 c:\\a.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.kept, c.limit);
        CapRecentAdd(c.added);
        EXPECT_EQ(Kept(), c.after);
        EXPECT_EQ(MenuAfterExit(), c.menu);
    }
}

TEST_F(RecentFilesTest, LoadShowsUpToTheLimitAndTrimDropsTheRest)
{
    const Paths five = {"c:\\1.avi", "c:\\2.avi", "c:\\3.avi", "c:\\4.avi", "c:\\5.avi"};
    Prepare(five, 3);
    EXPECT_EQ(MenuAfterExit(), (Paths{"-", "110 &1 c:\\1.avi", "111 &2 c:\\2.avi", "112 &3 c:\\3.avi"}));
    EXPECT_EQ(Cap().recentCount, 3);

    Prepare(five, 5);
    // Lowered after the load, so five files are already in the menu and the INI when CapRecentTrim
    // has to cut both down to two.
    Cap().prefs.fileNames = 2;  // what the Preferences dialog changes
    CapRecentTrim();
    EXPECT_EQ(MenuAfterExit(), (Paths{"-", "110 &1 c:\\1.avi", "111 &2 c:\\2.avi"}));
    EXPECT_EQ(Kept(), (Paths{"1=c:\\1.avi", "2=c:\\2.avi"}));
    // The next file takes the place of the second.
    CapRecentAdd("c:\\6.avi");
    // The limit of 2 still holds: the new file goes in front, 1.avi moves to second and 2.avi
    // falls off.
    EXPECT_EQ(Kept(), (Paths{"1=c:\\6.avi", "2=c:\\1.avi"}));
}

TEST(RecentShorten, PathsLongerThanThirtyCharacters)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    // The second path has 31 characters and is shown from a backslash on, 24 in all. The third has
    // 35 and no backslash among its last 21, so those 21 follow the dots directly, 27 in all.
    constexpr Case cases[] = {
        {"c:\\abcdefghi\\klmnopqrst\\uvw.av", "c:\\abcdefghi\\klmnopqrst\\uvw.av"},  // 30: as it is
        {"c:\\abcdefghij\\klmnopqrst\\uvw.av", "c:\\...\\klmnopqrst\\uvw.av"},       // 31
        {"c:\\a\\abcdefghijklmnopqrstuvwxyz.avi", "c:\\...jklmnopqrstuvwxyz.avi"},  // no backslash at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[64];
        CapRecentShorten(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.shown);
    }
}

// The suite installed from its built disks by the built installer, headless
// onto a fresh root as a user does it (suite.auto answers the pages and
// changes the disk), then checked by its files, INI entries, Program
// Manager group and INSTALL.LOG; and the editor started from the installed
// folder opens the installed sample picture.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_fixture.h"
#include "editor/shell/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "progman/progman.h"
#include "videolib/convert/convert.h"
#include "videolib/hints/hints.h"

namespace fs = std::filesystem;

namespace {

fs::path Work()
{
    return fs::path(SUITE_BINARY_DIR) / "installer/suite/e2e" / std::to_string(::getpid());
}

std::string ReadHost(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int installResult = -1;

// Installs once per test program: each test runs in a process of its own.
void Install()
{
    std::error_code ec;
    fs::remove_all(Work(), ec);
    fs::create_directories(Work() / "shots", ec);
    const std::string disks = SUITE_DISKS;
    const std::string command = "cd '" + (Work() / "shots").string() + "' && '" + SUITE_NXINS_EXE +
                                "' --headless --virtual-clock --root '" + (Work() / "root").string() +
                                "' --drive A='" + disks + "/A1' --drive A='" + disks + "/A2' --script '" +
                                SUITE_SOURCE_DIR + "/installer/suite/suite.auto' --log '" +
                                (Work() / "install.log").string() + "' /d > '" +
                                (Work() / "output.txt").string() + "' 2>&1";
    installResult = std::system(command.c_str());
}

}  // namespace

class SuiteInstallTest : public DesktopTest {
protected:
    static void SetUpTestSuite() { Install(); }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(Work(), ec);
    }
    // The desktop of the checks runs on the installed root.
    void Configure(DesktopConfig& config) override
    {
        config.root = Work() / "root";
        config.log = Work() / "check.log";
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        ASSERT_EQ(installResult, 0) << ReadHost(Work() / "output.txt") << ReadHost(Work() / "install.log");
    }
    static std::string Ini(const char* file, const char* section, const char* key)
    {
        char value[128] = {};
        GetPrivateProfileString(section, key, "", value, sizeof value, file);
        return value;
    }
    static bool Exists(const char* dos)
    {
        WORD attributes = 0;
        return _dos_getfileattr(dos, &attributes) == 0;
    }
};

TEST_F(SuiteInstallTest, TheSuiteIsInstalledWithItsSettingsAGroupAndALog)
{
    // The installer reached its end, with no box but the log's.
    const std::string desktopLog = ReadHost(Work() / "install.log");
    EXPECT_NE(desktopLog.find("disk change: A:"), std::string::npos);
    EXPECT_NE(desktopLog.find("window destroyed class=\"NorixIns\" title=\"Fotrel Pro Setup\""),
              std::string::npos);
    size_t boxes = 0;
    for (size_t at = 0; (at = desktopLog.find("] messagebox caption", at)) != std::string::npos; ++at)
        ++boxes;
    EXPECT_EQ(boxes, 1u) << desktopLog;

    // Every program file the first-start layout lays out, each naming its module.
    struct Installed {
        const char* path;
        const char* module;
    };
    const Installed files[] = {
        {"C:\\FOTREL\\FOTREL.EXE", "FOTREL"},
        {"C:\\FOTREL\\FRHELP.DLL", "FRHELP"},
        {"C:\\FOTREL\\NXSCAN.DRV", "NXSCAN"},
        {"C:\\FOTREL\\FRFIND.DLL", "FRFIND"},
        {"C:\\FOTREL\\FGCONV.DLL", "FGCONV"},
        {"C:\\FOTREL\\TIPSTR.DLL", "TIPSTR"},
        {"C:\\FOTREL\\PLUG_IN\\FRICI.EXE", "FRICI"},
        {"C:\\FOTREL\\PLUG_IN\\FRTWAIN.EXE", "FRTWAIN"},
        {"C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE", "FRGRAB"},
        {"C:\\WINDOWS\\TWAIN.DLL", "TWAIN"},
        {"C:\\WINDOWS\\SYSTEM\\NXUI.DLL", "NXUI"},
        {"C:\\WINDOWS\\SYSTEM\\NMISC.DLL", "NMISC"},
        {"C:\\WINDOWS\\SYSTEM\\NBROWSE.DLL", "NBROWSE"},
        {"C:\\WINDOWS\\SYSTEM\\MSACM.DLL", "MSACM"},
        {"C:\\WINDOWS\\SYSTEM\\VCAPDRV.DRV", "VCAPDRV"},
        {"C:\\WINDOWS\\SYSTEM\\ICDIB.DRV", "ICDIB"},
        {"C:\\WINDOWS\\SYSTEM\\ICRLE.DRV", "ICRLE"},
        {"C:\\WINDOWS\\SYSTEM\\ICYUV.DRV", "ICYUV"},
        {"C:\\WINDOWS\\SYSTEM\\ICDELT.DRV", "ICDELT"},
    };
    for (const Installed& f : files) {
        SCOPED_TRACE(f.path);
        std::string bytes;
        ASSERT_EQ(DosReadWholeFile(f.path, bytes), 0);
        EXPECT_EQ(bytes, ModuleStubText(f.module));
    }
    // The data files expanded byte for byte.
    std::string logo, sample, readme;
    ASSERT_EQ(DosReadWholeFile("C:\\FOTREL\\INSTALL\\FRQP.NBM", logo), 0);
    EXPECT_EQ(logo, ReadHost(fs::path(SUITE_SOURCE_DIR) / "resources/FOTREL/frqp.nbm"));
    ASSERT_EQ(DosReadWholeFile("C:\\FOTREL\\SAMPLES\\SAMPLE.TIF", sample), 0);
    EXPECT_EQ(sample, ReadHost(fs::path(SUITE_SOURCE_DIR) / "installer/suite/sample.tif"));
    ASSERT_EQ(DosReadWholeFile("C:\\FOTREL\\README.TXT", readme), 0);
    EXPECT_EQ(readme, ReadHost(fs::path(SUITE_SOURCE_DIR) / "installer/suite/readme.txt"));
    EXPECT_FALSE(Exists("C:\\FOTREL\\~NXCOPY.TMP"));  // no copy left half done

    // The editor's acquisition entries, the drivers, the PATH with its backup.
    EXPECT_EQ(Ini("C:\\FOTREL\\FOTREL.INI", "IMPORT", "ImportModules"), "3");
    EXPECT_EQ(Ini("C:\\FOTREL\\FOTREL.INI", "IMPORT", "IM1"), "Screen...;PLUG_IN\\FRGRAB.EXE;FRGRAB;1");
    EXPECT_EQ(Ini("C:\\FOTREL\\FOTREL.INI", "IMPORT", "IM2"), "Acquire...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;2");
    EXPECT_EQ(Ini("C:\\FOTREL\\FOTREL.INI", "IMPORT", "IM3"),
              "Select Source...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;1");
    EXPECT_EQ(Ini("SYSTEM.INI", "drivers", "msvideo"), "vcapdrv.drv");
    for (const char* codec : {"VIDC.DIB", "VIDC.RLE", "VIDC.YUVU", "VIDC.DELT"})
        EXPECT_NE(Ini("SYSTEM.INI", "drivers", codec), "") << codec;
    EXPECT_EQ(Ini("SYSTEM.INI", "mci", "AVIVideo"), "mciavi.drv");
    EXPECT_EQ(Ini("SYSTEM.INI", "drivers", "timer"), "timer.drv");  // what was there stays
    std::string autoexec, original;
    ASSERT_EQ(DosReadWholeFile("C:\\AUTOEXEC.BAT", autoexec), 0);
    ASSERT_EQ(DosReadWholeFile("C:\\AUTOEXEC.ORG", original), 0);
    EXPECT_NE(autoexec.find("PATH C:\\WINDOWS;C:\\DOS;C:\\FOTREL\\\r\n"), std::string::npos) << autoexec;
    EXPECT_EQ(original.find("FOTREL"), std::string::npos);
    EXPECT_FALSE(Exists("C:\\FOTREL\\AUTOEXEC.BAT"));

    // The group, through Program Manager's own files.
    std::vector<std::string> paths;
    const std::vector<ProgmanGroup> groups = ProgmanReadGroups(&paths);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Fotrel Pro");
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[0].title, "Fotrel Pro");
    EXPECT_EQ(groups[0].items[0].command, "C:\\FOTREL\\FOTREL.EXE");
    EXPECT_EQ(groups[0].items[1].command, "C:\\FOTREL\\FOTREL.EXE C:\\FOTREL\\SAMPLES\\SAMPLE.TIF");

    // The log: its header, the statements and events, the INI file at its end.
    const std::string log = ReadHost(Work() / "root/C/TEMP/INSTALL.LOG");
    for (const char* line :
         {"Installer v1.8\r\nWin 3.1\r\nDevice Capability:\r\n",
          "\r\nDisk space:\r\nC: ", "Installed from : A:\\\r\n", "Files in Windows:\r\n",
          "--------- Run time information", "  Opening a:\\fotrel.ex_... OK.\r\n", "  Write file OK.\r\n",
          "  Rename C:\\AUTOEXEC.BAT as C:\\AUTOEXEC.ORG.\r\n", "****: GOSUB BILLEDIT\r\n",
          "  --> PATH C:\\WINDOWS;C:\\DOS;C:\\FOTREL\\\r\n",
          "------- C:\\FOTREL\\FOTREL.INI ------- \r\n  [IMPORT]\r\n  ImportModules=3\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SuiteInstallTest, TheEditorStartsFromTheInstalledFolderAndOpensTheSample)
{
    fotrel::RegisterModule();
    frhelp::RegisterModule();
    outside::RegisterAll();
    fgconv::RegisterModule();
    tipstr::RegisterModule();
    const UINT instance = WinExec("C:\\FOTREL\\FOTREL.EXE C:\\FOTREL\\SAMPLES\\SAMPLE.TIF", SW_SHOWNORMAL);
    ASSERT_GE(instance, 32u);
    RunUntilIdle();
    // The installed logo shows first; a click takes it away.
    if (const HWND logo = FindWindow("First", "Fotrel Pro")) {
        PostMessage(logo, WM_LBUTTONDOWN, 0, 0);
        RunUntilIdle();
    }
    const fotrel::ShellState* editor = ModuleInstanceState<fotrel::ShellState>(HINSTANCE(WORD(instance)));
    ASSERT_TRUE(editor && IsWindow(editor->frameWindow)) << ReadHost(Work() / "check.log");
    char program[128] = {};
    GetModuleFileName(HINSTANCE(WORD(instance)), program, sizeof program);
    EXPECT_STREQ(program, "C:\\FOTREL\\FOTREL.EXE");
    ASSERT_EQ(editor->docWindowCount, 1);
    const HWND doc = GetWindow(editor->mdiClient, GW_CHILD);
    char title[128] = {};
    GetWindowText(doc, title, sizeof title);
    EXPECT_STREQ(title, "sample.tif (1x)");
    PostMessage(editor->frameWindow, WM_CLOSE, 0, 0);
    RunUntilIdle();
}

// The suite installed from its built disks by the built installer, headless
// onto a fresh root as a user does it (suite.auto answers the pages and
// changes the disk), then checked by its files, INI entries, Program
// Manager group and INSTALL.LOG; the installed root against a first-start
// root, entry by entry; and the programs started from the installed
// folder: the editor opens the installed sample picture and acquires from
// the TWAIN test source, and the video-capture program shows its window.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "desktop_fixture.h"
#include "editor/helper/protocol.h"
#include "editor/shell/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "plugins/twain/twain.h"
#include "progman/progman.h"
#include "videolib/browse/browse.h"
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

// Every program and library of the suite, for the desktops that start them.
void RegisterSuiteModules()
{
    fotrel::RegisterModule();
    frhelp::RegisterModule();
    outside::RegisterAll();
    frtwain::RegisterModule();
    TwainRegisterModules();
    VideoRegisterModules();
    filmgrab::RegisterModule();
    fgconv::RegisterModule();
    nbrowse::RegisterModule();
    tipstr::RegisterModule();
}

// What a root holds, as entries a report can name: each directory ("\FOTREL\PLUG_IN\"),
// each file ("\FOTREL\FOTREL.EXE"), each INI section and entry ("\WINDOWS\SYSTEM.INI
// [DRIVERS] MSVIDEO=vcapdrv.drv", section and key in upper case as they match), each line of
// the DOS start files, and each directory on the PATH of AUTOEXEC.BAT
// ("\AUTOEXEC.BAT PATH C:\FOTREL"), which the installer appends where the first
// start writes it in the middle. The bytes of the other files are kept to compare.
struct RootLayout {
    std::set<std::string> entries;
    std::map<std::string, std::string> bytes;
};

std::string Upper(std::string text)
{
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The NUL-separated names a profile lists for a null section or key.
std::vector<std::string> ProfileNames(const char* section, const std::string& file)
{
    std::vector<char> list(8192);
    GetPrivateProfileString(section, nullptr, "", list.data(), int16_t(list.size()), file.c_str());
    std::vector<std::string> names;
    for (const char* at = list.data(); *at; at += std::strlen(at) + 1) names.emplace_back(at);
    return names;
}

void AddIniEntries(const std::string& dosPath, const std::string& name, RootLayout& layout)
{
    for (const std::string& section : ProfileNames(nullptr, dosPath)) {
        layout.entries.insert(name + " [" + Upper(section) + "]");
        for (const std::string& key : ProfileNames(section.c_str(), dosPath)) {
            char value[256] = {};
            GetPrivateProfileString(section.c_str(), key.c_str(), "", value, int16_t(sizeof value),
                                    dosPath.c_str());
            layout.entries.insert(name + " [" + Upper(section) + "] " + Upper(key) + "=" + value);
        }
    }
}

void AddStartFileLines(const std::string& text, const std::string& name, RootLayout& layout)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n\x1A", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (Upper(line).rfind("PATH", 0) == 0 && line.size() > 4 && (line[4] == ' ' || line[4] == '=')) {
            std::string dirs = line.substr(5);
            for (size_t from = 0; from <= dirs.size();) {
                size_t semi = dirs.find(';', from);
                if (semi == std::string::npos) semi = dirs.size();
                std::string dir = Upper(dirs.substr(from, semi - from));
                if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
                if (!dir.empty()) layout.entries.insert(name + " PATH " + dir);
                from = semi + 1;
            }
        } else {
            layout.entries.insert(name + " line " + line);
        }
    }
}

// Walks a drive ("C:") from the directory below its root ("\\" at the top).
void AddDirectory(const std::string& drive, const std::string& dir, RootLayout& layout)
{
    find_t found{};
    const std::string pattern = drive + dir + "*.*";
    for (WORD r = _dos_findfirst(pattern.c_str(), _A_SUBDIR | _A_HIDDEN | _A_SYSTEM | _A_RDONLY, &found); r == 0;
         r = _dos_findnext(&found)) {
        const std::string leaf = found.name;
        if (leaf == "." || leaf == "..") continue;
        const std::string name = dir + leaf;
        if (found.attrib & _A_SUBDIR) {
            layout.entries.insert(name + "\\");
            AddDirectory(drive, name + "\\", layout);
            continue;
        }
        layout.entries.insert(name);
        const std::string dosPath = drive + name;
        const size_t dot = leaf.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : leaf.substr(dot);
        std::string bytes;
        EXPECT_EQ(DosReadWholeFile(dosPath.c_str(), bytes), 0) << dosPath;
        if (extension == ".INI")
            AddIniEntries(dosPath, name, layout);
        else if (name == "\\AUTOEXEC.BAT" || name == "\\CONFIG.SYS")
            AddStartFileLines(bytes, name, layout);
        else
            layout.bytes[name] = bytes;
    }
}

RootLayout LayoutOf(const std::string& drive)
{
    RootLayout layout;
    AddDirectory(drive, "\\", layout);
    return layout;
}

// What the installed root has and a first-start root has not, on purpose.
// Each entry covers the entries that begin with it.
struct KnownDifference {
    const char* entry;
    const char* reason;
};
constexpr KnownDifference INSTALLED_ONLY[] = {
    {"\\TEMP\\INSTALL.LOG", "the installation's diagnostic log: the test runs setup with /d"},
    {"\\TEMP\\~NXINS.TMP", "setup's copy of itself, run from the hard disk so that the disks can change"},
    {"\\AUTOEXEC.ORG", "AUTOEXEC.BAT as it was before setup put the suite's directory on the PATH"},
    {"\\FOTREL\\README.TXT", "the notes on disk 1, for the user who installs; a first start has no disk"},
    {"\\FOTREL\\SAMPLES\\", "the sample picture, which the user chooses to install or not"},
    {"\\WINDOWS\\PROGMAN.INI", "the Program Manager group setup makes; a first start makes none"},
    {"\\WINDOWS\\FOTRELPR.GRP", "the Program Manager group's file"},
};

const KnownDifference* Known(const std::string& entry)
{
    for (const KnownDifference& k : INSTALLED_ONLY)
        if (entry.rfind(k.entry, 0) == 0) return &k;
    return nullptr;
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

// The desktop of this check runs on a fresh root, which the first start
// lays out as drive C:; the installed root's C: is drive D:.
class InstalledLayoutTest : public SuiteInstallTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        config.driveMap.emplace_back('D', Work() / "root" / "C");
        config.log = Work() / "layout.log";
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
        {"C:\\FOTREL\\FILMGRAB.EXE", "FILMGRAB"},
        {"C:\\FOTREL\\FRHELP.DLL", "FRHELP"},
        {"C:\\FOTREL\\NXSCAN.DRV", "NXSCAN"},
        {"C:\\FOTREL\\FRFIND.DLL", "FRFIND"},
        {"C:\\FOTREL\\FGCONV.DLL", "FGCONV"},
        {"C:\\FOTREL\\TIPSTR.DLL", "TIPSTR"},
        {"C:\\FOTREL\\PLUG_IN\\FRICI.EXE", "FRICI"},
        {"C:\\FOTREL\\PLUG_IN\\FRTWAIN.EXE", "FRTWAIN"},
        {"C:\\FOTREL\\PLUG_IN\\FRGRAB.EXE", "FRGRAB"},
        {"C:\\WINDOWS\\TWAIN.DLL", "TWAIN"},
        {"C:\\WINDOWS\\TWAIN\\TESTSRC.DS", "TESTSRC"},
        {"C:\\WINDOWS\\SYSTEM\\KBTRAP.DLL", "KBTRAP"},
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
    EXPECT_EQ(Ini("NORIX.INI", "FILMGRAB1_MAIN", "Source"), "9");
    EXPECT_EQ(Ini("NORIX.INI", "FILMGRAB1_CAPTURE", "File"), "c:\\capture.avi");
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
    ASSERT_EQ(groups[0].items.size(), 3u);
    EXPECT_EQ(groups[0].items[0].title, "Fotrel Pro");
    EXPECT_EQ(groups[0].items[0].command, "C:\\FOTREL\\FOTREL.EXE");
    EXPECT_EQ(groups[0].items[1].title, "Video Capture");
    EXPECT_EQ(groups[0].items[1].command, "C:\\FOTREL\\FILMGRAB.EXE");
    EXPECT_EQ(groups[0].items[2].command, "C:\\FOTREL\\FOTREL.EXE C:\\FOTREL\\SAMPLES\\SAMPLE.TIF");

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
    RegisterSuiteModules();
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

// Everything a first start lays out, the installation installs, and the
// reverse, but for the table of known differences; files in both hold the
// same bytes. A known difference that no longer occurs is reported too, so
// the table stays true.
TEST_F(InstalledLayoutTest, TheInstalledRootHoldsWhatAFirstStartLaysOut)
{
    const RootLayout firstStart = LayoutOf("C:");
    const RootLayout installed = LayoutOf("D:");
    ASSERT_TRUE(firstStart.entries.count("\\FOTREL\\FOTREL.EXE")) << "no first start on C:";
    ASSERT_TRUE(installed.entries.count("\\FOTREL\\FOTREL.EXE")) << "no installed suite on D:";

    std::string missing, extra, differing, stale;
    for (const std::string& e : firstStart.entries)
        if (!installed.entries.count(e)) missing += "\n  " + e;
    for (const std::string& e : installed.entries)
        if (!firstStart.entries.count(e) && !Known(e)) extra += "\n  " + e;
    for (const auto& [name, bytes] : firstStart.bytes) {
        const auto other = installed.bytes.find(name);
        if (other != installed.bytes.end() && other->second != bytes) differing += "\n  " + name;
    }
    for (const KnownDifference& k : INSTALLED_ONLY) {
        bool seen = false;
        for (const std::string& e : installed.entries) seen = seen || e.rfind(k.entry, 0) == 0;
        if (!seen) stale += "\n  " + std::string(k.entry) + " (" + k.reason + ")";
    }
    if (!missing.empty()) ADD_FAILURE() << "The first start lays these out, the installation does not:" << missing;
    if (!extra.empty()) ADD_FAILURE() << "The installation makes these, the first start does not:" << extra;
    if (!differing.empty()) ADD_FAILURE() << "These files differ between the two:" << differing;
    if (!stale.empty()) ADD_FAILURE() << "These known differences no longer occur:" << stale;
}

// Each disk fits a 1.44 MB floppy: its files, in clusters of 512 bytes,
// within the disk's 2847 data clusters, and at most 224 of them in its root.
TEST(SuiteDisksTest, EachDiskFitsAFloppy)
{
    constexpr uint64_t CLUSTER = 512, DATA_CLUSTERS = 2847, ROOT_ENTRIES = 224;
    for (const char* disk : {"A1", "A2"}) {
        SCOPED_TRACE(disk);
        uint64_t clusters = 0, files = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(SUITE_DISKS) / disk)) {
            ASSERT_TRUE(e.is_regular_file()) << e.path();
            clusters += (e.file_size() + CLUSTER - 1) / CLUSTER;
            ++files;
        }
        EXPECT_GT(files, 0u);
        EXPECT_LE(files, ROOT_ENTRIES);
        EXPECT_LE(clusters, DATA_CLUSTERS) << clusters * CLUSTER << " bytes";
    }
}

// The editor started from the installed folder finds the installed TWAIN
// test source through its Acquire entry, and a scan in the source's window
// arrives as a document.
TEST_F(SuiteInstallTest, TheEditorsAcquireFindsTheInstalledTestSource)
{
    RegisterSuiteModules();
    MsgBoxScriptClear();
    MsgBoxScriptStrict(true);
    const UINT instance = WinExec("C:\\FOTREL\\FOTREL.EXE", SW_SHOWNORMAL);
    ASSERT_GE(instance, 32u);
    RunUntilIdle();
    if (const HWND logo = FindWindow("First", "Fotrel Pro")) {
        PostMessage(logo, WM_LBUTTONDOWN, 0, 0);
        RunUntilIdle();
    }
    const fotrel::ShellState* editor = ModuleInstanceState<fotrel::ShellState>(HINSTANCE(WORD(instance)));
    ASSERT_TRUE(editor && IsWindow(editor->frameWindow)) << ReadHost(Work() / "check.log");

    PostMessage(editor->frameWindow, WM_COMMAND, fotrel::CMD_ACQUIRE, 0);
    RunUntilIdle();
    const HWND plugin = FindWindow(frtwain::FRTWAIN_CLASS, frtwain::FRTWAIN_CLASS);
    ASSERT_TRUE(plugin) << ReadHost(Work() / "check.log");
    char program[128] = {};
    GetModuleFileName(HINSTANCE(GetWindowWord(plugin, GWW_HINSTANCE)), program, sizeof program);
    EXPECT_STREQ(program, "C:\\FOTREL\\PLUG_IN\\FRTWAIN.EXE");
    const HWND source = TestSourceWindow();
    ASSERT_TRUE(source) << ReadHost(Work() / "check.log");
    PostMessage(source, WM_COMMAND, TESTSRC_SCAN, 0);
    EXPECT_TRUE(RunUntil([&] { return editor->docWindowCount == 1; }, 30000)) << ReadHost(Work() / "check.log");

    if (const HWND ui = TestSourceWindow()) {
        PostMessage(ui, WM_COMMAND, TESTSRC_CANCEL, 0);
        RunUntil([] { return !TestSourceWindow(); }, 10000);
    }
    PostMessage(plugin, WM_COMMAND, fotrel::PLUGCMD_CLOSE, 0);
    RunUntil([&] { return !IsWindow(plugin); }, 10000);
    std::string boxes;
    for (const MsgBoxRecord& r : MsgBoxRecords()) boxes += "\n  " + r.caption + ": " + r.text;
    EXPECT_EQ(boxes, "");
    MsgBoxScriptStrict(false);
}

// The video-capture program started from the installed folder, as its
// Program Manager item starts it: its logo from the installed folder, then
// its shell window in the capture mode of the installed settings, with the
// installed capture driver.
TEST_F(SuiteInstallTest, TheVideoCaptureProgramStartsFromTheInstalledFolder)
{
    RegisterSuiteModules();
    MsgBoxScriptClear();
    MsgBoxScriptStrict(true);
    const UINT instance = WinExec("C:\\FOTREL\\FILMGRAB.EXE", SW_SHOWNORMAL);
    ASSERT_GE(instance, 32u);
    RunUntilIdle();
    EXPECT_NE(ReadHost(Work() / "check.log").find("window created class=\"First\" title=\"Fotrel Pro\""),
              std::string::npos)
        << "the logo from C:\\FOTREL\\INSTALL";
    const filmgrab::ShellState* grab = ModuleInstanceState<filmgrab::ShellState>(HINSTANCE(WORD(instance)));
    ASSERT_TRUE(grab && IsWindow(grab->frameWindow)) << ReadHost(Work() / "check.log");
    EXPECT_TRUE(IsWindowVisible(grab->frameWindow));
    char title[128] = {};
    GetWindowText(grab->frameWindow, title, sizeof title);
    EXPECT_STREQ(title, "Video Capture - (Capture Mode)");
    EXPECT_EQ(grab->mode & (filmgrab::MODE_CAPTURE | filmgrab::MODE_OVERLAY),
              filmgrab::MODE_CAPTURE | filmgrab::MODE_OVERLAY);
    EXPECT_EQ(grab->driverPresent, 1);
    char program[128] = {};
    GetModuleFileName(HINSTANCE(WORD(instance)), program, sizeof program);
    EXPECT_STREQ(program, "C:\\FOTREL\\FILMGRAB.EXE");

    PostMessage(grab->frameWindow, WM_CLOSE, 0, 0);
    RunUntilIdle();
    std::string boxes;
    for (const MsgBoxRecord& r : MsgBoxRecords()) boxes += "\n  " + r.caption + ": " + r.text;
    EXPECT_EQ(boxes, "");
    MsgBoxScriptStrict(false);
}

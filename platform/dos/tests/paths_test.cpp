// Path resolution on the emulated drives: case, "..", aliases, limits, devices and escapes.
#include "dos_fixture.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        MakeHostFile("C/DATA/FILE.TXT");
        MakeHostFile("C/Holiday Photo.tif");
        MakeHostFile("C/Holiday Photos.tif");
        MakeHostFile("C/readme.txt");
        MakeHostFile("C/verylongname.jpeg");
        MakeHostFile("C/a.b.c");
        MakeHostFile("C/\xE2\x82\xAC price+list.txt");  // "€ price+list.txt": no OEM euro, a "+"
        MakeHostFile("C/M\xC3\xBCller.txt");            // "Müller.txt": 8.3 with an OEM letter
        MakeHostFile("C/\xC3\xA0 la.txt");              // "à la.txt": no capital à in 437
        outside_ = Root() / "outside";
        MakeHostFile("outside/PASSWD", "secret");
        fs::create_directory_symlink(outside_, Host("C/OUT"));
        fs::create_directory_symlink(Host("C/DATA"), Host("C/IN"));
    }
    fs::path outside_;
};

struct ResolveCase {
    const char* path;
    WORD error;
    const char* full;  // expected full DOS path when error is 0
    const char* host;  // expected host path below the root when error is 0
};

constexpr ResolveCase RESOLVE_CASES[] = {
    {"C:\\DATA\\FILE.TXT", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},
    {"c:\\data\\file.txt", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},
    {"C:/DATA/FILE.TXT", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},
    {"C:\\DATA\\.\\..\\DATA\\FILE.TXT", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},
    {"C:\\..\\..\\..\\DATA\\FILE.TXT", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},  // ".." stops at the root
    {"C:\\DATA\\FILE.TXT.", 0, "C:\\DATA\\FILE.TXT", "C/DATA/FILE.TXT"},
    {"C:\\HOLIDA~1.TIF", 0, "C:\\HOLIDA~1.TIF", "C/Holiday Photo.tif"},
    {"C:\\holida~2.tif", 0, "C:\\HOLIDA~2.TIF", "C/Holiday Photos.tif"},
    {"C:\\README.TXT", 0, "C:\\README.TXT", "C/readme.txt"},  // 8.3 in another case keeps its name
    {"C:\\VERYLO~1.JPE", 0, "C:\\VERYLO~1.JPE", "C/verylongname.jpeg"},
    {"C:\\AB~1.C", 0, "C:\\AB~1.C", "C/a.b.c"},
    {"C:\\_PRICE~1.TXT", 0, "C:\\_PRICE~1.TXT", "C/\xE2\x82\xAC price+list.txt"},
    {"C:\\M\x9ALLER.TXT", 0, "C:\\M\x9ALLER.TXT", "C/M\xC3\xBCller.txt"},  // Ü
    {"C:\\m\x81ller.txt", 0, "C:\\M\x9ALLER.TXT", "C/M\xC3\xBCller.txt"},  // ü upper-cased
    {"C:\\ALA~1.TXT", 0, "C:\\ALA~1.TXT", "C/\xC3\xA0 la.txt"},
    {"C:\\DATA\\NEW.TXT", 0, "C:\\DATA\\NEW.TXT", "C/DATA/NEW.TXT"},
    {"C:\\DATA\\New.Txt", 0, "C:\\DATA\\NEW.TXT", "C/DATA/New.Txt"},  // a new name keeps its case
    {"C:\\IN\\FILE.TXT", 0, "C:\\IN\\FILE.TXT", "C/IN/FILE.TXT"},     // a link inside the drive
    {"C:\\Holiday Photo.tif", DOSERR_FILE_NOT_FOUND, "", ""},         // long names are not DOS names
    {"C:\\TOOLONGNAME.TXT", DOSERR_FILE_NOT_FOUND, "", ""},
    {"C:\\DATA\\A*.TXT", DOSERR_FILE_NOT_FOUND, "", ""},
    {"C:\\NOSUCH\\FILE.TXT", DOSERR_PATH_NOT_FOUND, "", ""},
    {"C:\\DATA\\FILE.TXT\\X", DOSERR_PATH_NOT_FOUND, "", ""},  // a file is no directory
    {"Q:\\X", DOSERR_PATH_NOT_FOUND, "", ""},
    {"C:\\OUT\\PASSWD", DOSERR_PATH_NOT_FOUND, "", ""},  // a link out of the drive
    {"C:\\OUT", DOSERR_ACCESS_DENIED, "", ""},
    {"", DOSERR_FILE_NOT_FOUND, "", ""},
};

TEST_F(PathsTest, ResolvesCaseDotsAliasesAndRefusesEscapes)
{
    for (const ResolveCase& c : RESOLVE_CASES) {
        SCOPED_TRACE(c.path);
        std::string full;
        fs::path host;
        const WORD err = DosResolve(c.path, full, host);
        EXPECT_EQ(err, c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(host, Root() / c.host);
    }
}

TEST_F(PathsTest, AliasesOpenTheHostFileAndNeverLeaveTheDrive)
{
    MakeHostFile("C/Holiday Photo.tif", "picture");
    char buffer[16] = {};
    const HFILE h = _lopen("C:\\HOLIDA~1.TIF", READ);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lread(h, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "picture");
    _lclose(h);
    EXPECT_EQ(_lopen("C:\\OUT\\PASSWD", READ), HFILE_ERROR);
    EXPECT_EQ(_lcreat("C:\\OUT\\NEW.TXT", 0), HFILE_ERROR);
    EXPECT_FALSE(fs::exists(outside_ / "NEW.TXT"));
}

TEST_F(PathsTest, AliasesStayStableAndNumberInHostNameOrder)
{
    // Aliases hold while the directory is unchanged. Numbers follow the sorted
    // host names, so a new long name sorting first takes ~1 and the rest move up.
    std::string full;
    fs::path host;
    ASSERT_EQ(DosResolve("C:\\HOLIDA~2.TIF", full, host), 0);
    ASSERT_EQ(DosResolve("C:\\HOLIDA~2.TIF", full, host), 0);
    EXPECT_EQ(host, Host("C/Holiday Photos.tif"));
    MakeHostFile("C/Holiday A.tif");
    ASSERT_EQ(DosResolve("C:\\HOLIDA~1.TIF", full, host), 0);
    EXPECT_EQ(host, Host("C/Holiday A.tif"));
    ASSERT_EQ(DosResolve("C:\\HOLIDA~3.TIF", full, host), 0);
    EXPECT_EQ(host, Host("C/Holiday Photos.tif"));
}

TEST_F(PathsTest, AliasNumbersTakeTheLowestFreeOneAcrossSharedStems)
{
    // Eleven names on the stem ABCDEF, one of whose aliases a host file
    // already holds, then ten on ABCDEX. From ~10 on both stems shorten to
    // ABCDE and share one set of numbers.
    MakeHostFile("C/MANY/ABCDEF~3.JPG");
    const std::pair<const char*, const char*> aliases[] = {
        {"abcdefg01.jpg", "ABCDEF~1.JPG"}, {"abcdefg02.jpg", "ABCDEF~2.JPG"},
        {"abcdefg03.jpg", "ABCDEF~4.JPG"}, {"abcdefg04.jpg", "ABCDEF~5.JPG"},
        {"abcdefg05.jpg", "ABCDEF~6.JPG"}, {"abcdefg06.jpg", "ABCDEF~7.JPG"},
        {"abcdefg07.jpg", "ABCDEF~8.JPG"}, {"abcdefg08.jpg", "ABCDEF~9.JPG"},
        {"abcdefg09.jpg", "ABCDE~10.JPG"}, {"abcdefg10.jpg", "ABCDE~11.JPG"},
        {"abcdefg11.jpg", "ABCDE~12.JPG"}, {"abcdexy01.jpg", "ABCDEX~1.JPG"},
        {"abcdexy05.jpg", "ABCDEX~5.JPG"}, {"abcdexy09.jpg", "ABCDEX~9.JPG"},
        {"abcdexy10.jpg", "ABCDE~13.JPG"}, {"ABCDEF~3.JPG", "ABCDEF~3.JPG"},
    };
    for (int i = 1; i <= 10; ++i)
        MakeHostFile("C/MANY/abcdexy" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
    for (const auto& [hostName, alias] : aliases) MakeHostFile(std::string("C/MANY/") + hostName);
    for (const auto& [hostName, alias] : aliases) {
        SCOPED_TRACE(hostName);
        std::string full;
        fs::path host;
        ASSERT_EQ(DosResolve((std::string("C:\\MANY\\") + alias).c_str(), full, host), 0);
        EXPECT_EQ(host, Host("C/MANY") / hostName);
    }
}

TEST_F(PathsTest, TwoHostNamesDifferingInCaseGetDistinctNames)
{
    MakeHostFile("C/DUP/NOTE.TXT", "upper");
    MakeHostFile("C/DUP/note.txt", "lower");
    std::string full;
    fs::path host;
    ASSERT_EQ(DosResolve("C:\\DUP\\NOTE.TXT", full, host), 0);
    EXPECT_EQ(host, Host("C/DUP/NOTE.TXT"));
    ASSERT_EQ(DosResolve("C:\\DUP\\NOTE~1.TXT", full, host), 0);
    EXPECT_EQ(host, Host("C/DUP/note.txt"));
}

// Directory of exactly 63 characters: "D" + six "\DIR0000n" + "\ABCDEFG".
constexpr const char* DIR63 = "D\\DIR00001\\DIR00002\\DIR00003\\DIR00004\\DIR00005\\DIR00006\\ABCDEFG";

TEST_F(PathsTest, DirectoryLimitUnderAtAndOver)
{
    ASSERT_EQ(std::string(DIR63).size(), 63u);
    std::string hostRel = "C/" + std::string(DIR63);
    std::replace(hostRel.begin(), hostRel.end(), '\\', '/');
    fs::create_directories(Host(hostRel));
    MakeHostFile(hostRel + "/FILENAME.TXT", "deep");
    fs::create_directories(Host(hostRel + "/X"));  // 65 characters: too deep for DOS

    const std::string dir = std::string("C:\\") + DIR63;
    EXPECT_EQ(_chdir(dir.c_str()), 0);
    char cwd[80];
    ASSERT_NE(_getdcwd(3, cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir);
    // The full path of a file there is 79 characters: the limit, accepted.
    const std::string file = dir + "\\FILENAME.TXT";
    ASSERT_EQ(file.size(), 79u);
    const HFILE h = _lopen(file.c_str(), READ);
    EXPECT_NE(h, HFILE_ERROR);
    _lclose(h);
    // One level deeper is refused with error 3, and not listed.
    EXPECT_EQ(_chdir((dir + "\\X").c_str()), -1);
    EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(_mkdir((dir + "\\Y").c_str()), -1);
    EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
    find_t rec{};
    EXPECT_EQ(_dos_findfirst((dir + "\\*.*").c_str(), _A_SUBDIR, &rec), 0);
    std::vector<std::string> names;
    for (WORD e = 0; e == 0; e = _dos_findnext(&rec)) names.push_back(rec.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "FILENAME.TXT"}));
}

TEST_F(PathsTest, DevicesOpenInAnyDirectory)
{
    for (const char* name : {"NUL", "C:\\DATA\\NUL.TXT", "con", "LPT1"}) {
        SCOPED_TRACE(name);
        const HFILE h = _lopen(name, READ_WRITE);
        ASSERT_NE(h, HFILE_ERROR);
        char b[4];
        EXPECT_EQ(_lread(h, b, sizeof b), 0);
        EXPECT_EQ(_lwrite(h, "abc", 3), 3);
        EXPECT_EQ(_lclose(h), 0);
    }
    EXPECT_FALSE(fs::exists(Host("C/DATA/NUL.TXT")));
}

TEST_F(PathsTest, MappedDriveAndAbsentDrives)
{
    const fs::path pictures = Root() / "pictures";
    fs::create_directories(pictures);
    std::ofstream(pictures / "Summer.bmp") << "bmp";
    Desktop().driveMap.emplace_back('D', pictures);
    std::string full;
    fs::path host;
    ASSERT_EQ(DosResolve("D:\\SUMMER.BMP", full, host), 0);
    EXPECT_EQ(host, pictures / "Summer.bmp");
    EXPECT_EQ(GetDriveType(3), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType(2), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType(0), 0u);  // no A/ folder: absent
    fs::create_directories(Host("A"));
    EXPECT_EQ(GetDriveType(0), DRIVE_REMOVABLE);
    DosDriveControls('A').absent = true;
    EXPECT_EQ(GetDriveType(0), 0u);
    EXPECT_EQ(GetDriveType(26), 0u);
}

}  // namespace

namespace {

TEST_F(PathsTest, HostChangesRightAfterAListingAreSeen)
{
    // Within one tick of the filesystem's clock the folder's time does not
    // move; the listing must not be trusted then.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "LATE" + std::to_string(i) + ".TXT";
        SCOPED_TRACE(name);
        OFSTRUCT ofs{};
        EXPECT_EQ(OpenFile(("C:\\DATA\\" + name).c_str(), &ofs, OF_EXIST), HFILE_ERROR);
        MakeHostFile("C/DATA/" + name);
        EXPECT_GT(OpenFile(("C:\\DATA\\" + name).c_str(), &ofs, OF_EXIST), 0);
    }
}

}  // namespace

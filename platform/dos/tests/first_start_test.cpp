// The first start: the default desktop in an empty root, and an existing root left alone.
#include "dos_fixture.h"
#include "kernel/module.h"
#include "kernel/profile.h"

namespace fs = std::filesystem;

namespace {

// Checks what DosFirstStart leaves on the drive in its two situations. The fixture has already run
// it on an empty root, so the first test just inspects folders, module stubs, the logo and the INI
// entries. The second replaces that root with one of its own and runs the first start again.
class FirstStartTest : public DosTest {};

TEST_F(FirstStartTest, EmptyRootGetsTheDefaultDesktop)
{
    for (const char* dir : {"C/WINDOWS", "C/WINDOWS/SYSTEM", "C/TEMP", "C/FOTREL", "C/FOTREL/PLUG_IN"}) {
        SCOPED_TRACE(dir);
        EXPECT_TRUE(fs::is_directory(Host(dir)));
    }
    // Each program file holds the stub text for a module name, which need not follow from the
    // place where the file lies.
    const struct {
        const char* file;
        const char* module;
    } stubs[] = {
        {"C/FOTREL/FOTREL.EXE", "FOTREL"},         {"C/FOTREL/FRHELP.DLL", "FRHELP"},
        {"C/FOTREL/PLUG_IN/FRICI.EXE", "FRICI"},   {"C/FOTREL/PLUG_IN/FRTWAIN.EXE", "FRTWAIN"},
        {"C/FOTREL/PLUG_IN/FRGRAB.EXE", "FRGRAB"}, {"C/WINDOWS/PROGMAN.EXE", "PROGMAN"},
        {"C/WINDOWS/TWAIN.DLL", "TWAIN"},
    };
    for (const auto& s : stubs) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(ReadHostFile(s.file), ModuleStubText(s.module));
    }
    // The editor's start-up logo: a Windows bitmap file of 8 bits a pixel.
    const std::string logo = ReadHostFile("C/FOTREL/INSTALL/FRQP.NBM");
    // The headers take 14 + 40 = 54 bytes and the palette 256 * 4 = 1024, so a larger file also
    // has pixels.
    ASSERT_GT(logo.size(), 54u + 1024u);
    EXPECT_EQ(logo.substr(0, 2), "BM");
    // The bits per pixel stand 14 bytes into the second header, and 14 + 14 is 28.
    EXPECT_EQ(BYTE(logo[28]), 8) << "bits per pixel";
    char b[128];
    EXPECT_GT(GetProfileString("windows", "device", "", b, sizeof b), 0);
    EXPECT_STREQ(b, "PostScript Printer,PSCRIPT,LPT1:");
    EXPECT_EQ(GetProfileInt("windows", "DoubleClickSpeed", 0), 452);
    GetProfileString("windows", "NullPort", "", b, sizeof b);
    EXPECT_STREQ(b, "None");
    GetProfileString("intl", "sDecimal", "", b, sizeof b);
    EXPECT_STREQ(b, ".");
    GetPrivateProfileString("boot", "shell", "", b, sizeof b, "SYSTEM.INI");
    EXPECT_STREQ(b, "progman.exe");
    // The editor's acquisition entries with their count, as the suite's installation writes them.
    EXPECT_EQ(GetPrivateProfileInt("IMPORT", "ImportModules", 0, "C:\\FOTREL\\FOTREL.INI"), 3);
    GetPrivateProfileString("IMPORT", "IM1", "", b, sizeof b, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_STREQ(b, "Screen...;PLUG_IN\\FRGRAB.EXE;FRGRAB;1");
    GetPrivateProfileString("IMPORT", "IM2", "", b, sizeof b, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_STREQ(b, "Acquire...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;2");
    GetPrivateProfileString("IMPORT", "IM3", "", b, sizeof b, "C:\\FOTREL\\FOTREL.INI");
    EXPECT_STREQ(b, "Select Source...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;1");
}

TEST_F(FirstStartTest, ExistingRootIsNeverOverwritten)
{
    // Clears away the desktop that SetUp made, leaving a root whose sole file is the one written
    // next.
    fs::remove_all(Root());
    MakeHostFile("C/WINDOWS/WIN.INI", "[windows]\r\ndevice=Mine\r\n");
    DesktopRunResetHooks();
    // The call succeeds although it adds nothing: the INI file keeps its own device, and neither
    // FOTREL nor SYSTEM.INI appears.
    EXPECT_TRUE(DosFirstStart());
    char b[32];
    GetProfileString("windows", "device", "", b, sizeof b);
    EXPECT_STREQ(b, "Mine");
    EXPECT_FALSE(fs::exists(Host("C/FOTREL")));
    EXPECT_FALSE(fs::exists(Host("C/WINDOWS/SYSTEM.INI")));
}

}  // namespace

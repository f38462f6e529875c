// Tests of the IMPORT entries and of the plug-in registration entries.
#include <string>

#include "host_fixture.h"
#include "kernel/profile.h"

using namespace fotrel;

// Each row pairs a settings value with the fields the split must yield. The fields run menu text,
// program, window class, command, and a missing or empty one takes the menu text.
TEST(ImportEntry, SplitsAtTheFirstThreeSemicolons)
{
    struct Case {
        const char* value;
        int16_t result;
        const char *program, *windowClass, *command;
    };
    const Case cases[] = {
        {"Screen capture;FRGRAB.EXE;FRGRAB;1", 1, "FRGRAB.EXE", "FRGRAB", "1"},
        {"Menu;PROG.EXE", 1, "PROG.EXE", "Menu", "Menu"},  // class and command from the menu text
        {"M;;C;", 1, "M", "C", "M"},                       // empty fields read as the menu text
        {"a;b;c;d;e", 1, "b", "c", "d;e"},                 // only three ";" split
        {"Only", 1, "Only", "Only", "Only"},
        {"D;D:\\TOOLS\\GRAB.EXE;GRAB;2", 1, "D:\\TOOLS\\GRAB.EXE", "GRAB", "2"},
        {"", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ImportEntry e{};
        ASSERT_EQ(ImportEntrySplit(c.value, &e), c.result);
        // The empty value is refused, and its fields are not looked at.
        if (!c.result) continue;
        EXPECT_STREQ(e.program, c.program);
        EXPECT_STREQ(e.windowClass, c.windowClass);
        EXPECT_STREQ(e.command, c.command);
    }
}

// Tests both sides of the limit. IMPORT_FIELD_BYTES includes the terminating zero, so a program
// name one byte shorter is kept whole, and one of exactly that length refuses the entry instead of
// cutting it.
TEST(ImportEntry, RefusesAFieldThatDoesNotFit)
{
    const std::string fits = "M;" + std::string(IMPORT_FIELD_BYTES - 1, 'P');
    const std::string over = "M;" + std::string(IMPORT_FIELD_BYTES, 'P');
    ImportEntry e{};
    EXPECT_EQ(ImportEntrySplit(fits.c_str(), &e), 1);
    EXPECT_EQ(std::string(e.program).size(), size_t(IMPORT_FIELD_BYTES - 1));
    EXPECT_EQ(ImportEntrySplit(over.c_str(), &e), 0);
}

// Number 2 reads the key IM2 of the IMPORT section. Number 7 was not written, so both the read and
// the start must return 0.
TEST_F(HostTest, ImportEntryReadsTheEditorsSettings)
{
    WritePrivateProfileString("IMPORT", "IM2", "Acquire...;FRTWAIN.EXE;FRTWAIN;A", EditorIniPath());
    ImportEntry e{};
    ASSERT_EQ(ImportEntryRead(2, &e), 1);
    EXPECT_STREQ(e.windowClass, "FRTWAIN");
    EXPECT_EQ(e.command[0], 'A');
    EXPECT_EQ(ImportEntryRead(7, &e), 0);
    EXPECT_EQ(AcquireStart(7), 0) << "an empty entry starts nothing";
}

// RegistrationAdd returns 1 when it writes an entry and 2 when a matching one is already there.
// The key ImportModules holds the count, and the entries are numbered from it: IM1, then IM2.
TEST_F(HostTest, RegistrationAddsEachProgramOnce)
{
    const char* ini = "C:\\WINDOWS\\TEST.INI";
    const char* entry = "Screen capture for Fotrel...;FRGRAB.EXE;FRGRAB;1";
    EXPECT_EQ(RegistrationAdd(ini, "Norix", "ImportModules", "IM", entry, RegisterMatch::Contains, "FRGRAB"),
              1);
    // Repeats must leave the count at 1, as the read after the loop checks.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            RegistrationAdd(ini, "Norix", "ImportModules", "IM", entry, RegisterMatch::Contains, "FRGRAB"),
            2);
    EXPECT_EQ(GetPrivateProfileInt("Norix", "ImportModules", 0, ini), 1);

    // The installer's comparison: the part after the first ";", ignoring case.
    const char* twain = "TWAIN;frtwain.exe;FRTWAIN;A";
    EXPECT_EQ(RegistrationAdd(ini, "Norix", "ImportModules", "IM", twain, RegisterMatch::AfterFirstSemicolon,
                              nullptr),
              1);
    // The menu text and the letter case differ, but what follows the first semicolon is equal
    // without case, so this counts as present.
    EXPECT_EQ(RegistrationAdd(ini, "Norix", "ImportModules", "IM", "Other;FRTWAIN.EXE;frtwain;a",
                              RegisterMatch::AfterFirstSemicolon, nullptr),
              2);
    EXPECT_EQ(GetPrivateProfileInt("Norix", "ImportModules", 0, ini), 2);
    char value[128];
    GetPrivateProfileString("Norix", "IM2", "", value, sizeof value, ini);
    // The entry keeps its first spelling; the refused duplicate did not overwrite it.
    EXPECT_STREQ(value, twain);

    // WIN.INI when no file is named.
    EXPECT_EQ(
        RegistrationAdd(nullptr, "Norix", "ExportModules", "EM", entry, RegisterMatch::Contains, "FRGRAB"),
        1);
    // GetProfileInt reads WIN.INI. The export count starts at 1 there, apart from the import count
    // in the other file.
    EXPECT_EQ(GetProfileInt("Norix", "ExportModules", 0), 1);
}

// The resource compiler: layouts of every resource kind, the preprocessor, and errors with their file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rc_compiler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a fresh fixture with its own scratch directory. Compile fills out_, and the tests
// then read it through Find or by position, so Compile has to run before either.
class RcCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name make the path distinct, so tests run in parallel
        // processes don't overwrite each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("rc_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a directory behind. Clearing it keeps
        // stale files from satisfying an include or a data file.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const auto p = dir_ / name;
        // Names such as "inc/shared.h" carry a subdirectory that must exist before the stream can
        // open the file.
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps line ends and raw bytes unchanged. The temporary stream closes at the
        // end of the statement, so the data is on disk before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Compiles text as the script dir/test.rc.
    bool Compile(const std::string& text, std::string* error = nullptr)
    {
        // Passing an error pointer means the caller expects failure and checks the result itself.
        // Without one, a failed compile is recorded here with its message, but the test goes on,
        // so a later Find may return null.
        std::string e;
        const bool ok = rc::CompileText(text, (dir_ / "test.rc").string(), options_, out_, e);
        if (error) *error = e;
        else EXPECT_TRUE(ok) << e;
        return ok;
    }

    // Looks up by numeric type and numeric id, giving the first match or null. Tests of named
    // types or names index out_.resources instead. The pointer points into out_, so don't hold it
    // across another Compile.
    const rc::Resource* Find(uint16_t type, uint16_t id) const
    {
        for (const rc::Resource& r : out_.resources)
            if (r.typeId == type && r.nameId == id) return &r;
        return nullptr;
    }

    std::filesystem::path dir_;
    // Belongs to the fixture object, so an include directory added by one test does not reach the
    // others.
    rc::Options options_{"TEST", {}};
    rc::Output out_;
};

// Low byte first: W(0x4020) gives 0x20, 0x40.
Bytes W(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// Takes the left side by value, so a chain of pieces builds up one expected layout without
// changing its operands.
Bytes operator+(Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; }
// Appends the terminating zero, so S("") is a single zero byte. Length-prefixed or unterminated
// text must not be built with this.
Bytes S(const std::string& s) { Bytes b(s.begin(), s.end()); b.push_back(0); return b; }

TEST_F(RcCompilerTest, MenuLaysOutItemsWithEndMarksAtEveryLevel)
{
    // Options are given in three ways on purpose: separated by a space, separated by commas, and
    // following the id with no comma.
    Compile("1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n  MENUITEM \"&Open\", 10\n  MENUITEM SEPARATOR\n"
            "  MENUITEM \"Gr\", 11, GRAYED CHECKED\n END\n MENUITEM \"&Help\", 12, HELP, MENUBARBREAK\n"
            " MENUITEM \"In\", 13 INACTIVE, MENUBREAK\nEND\n");
    const rc::Resource* m = Find(4, 1);
    ASSERT_NE(m, nullptr);
    // The 0x80 end mark goes on the last entry of each level: on "Gr" inside the popup (0x80 | 1 |
    // 8) and on "In" at the top. The popup has more siblings after it, so it carries only 0x10,
    // and it has no id word. A separator is flags 0, id 0 and an empty string.
    const Bytes want = W(0) + W(0) +                       // version, header size
                       W(0x10) + S("&File") +              // popup
                       W(0) + W(10) + S("&Open") +         //
                       W(0) + W(0) + S("") +               // separator
                       W(0x80 | 0x09) + W(11) + S("Gr") +  // last of the popup: END, GRAYED, CHECKED
                       W(0x4020) + W(12) + S("&Help") +    // HELP, MENUBARBREAK
                       W(0x80 | 0x42) + W(13) + S("In");   // END, INACTIVE, MENUBREAK
    EXPECT_EQ(m->bytes, want);
}

TEST_F(RcCompilerTest, AcceleratorsEncodeKeysAndFlags)
{
    Compile("#define CMD 7\n5 ACCELERATORS\nBEGIN\n \"^C\", CMD\n \"a\", 8, ASCII\n \"b\", 9, VIRTKEY, ALT\n"
            " VK_F1, 10, VIRTKEY, SHIFT, CONTROL, NOINVERT\n 65, 11\nEND\n");
    const rc::Resource* a = Find(9, 5);
    ASSERT_NE(a, nullptr);
    // An entry is five bytes: a flag byte, the key word and the command word. "^C" becomes 3,
    // which is 'C' (0x43) less 0x40. Flags add up: VIRTKEY 1 and ALT 0x10 give 0x11, while VIRTKEY
    // 1, NOINVERT 2, SHIFT 4 and CONTROL 8 give 0x0F.
    const Bytes want = Bytes{0x00} + W(3) + W(7) +      // ^C: the control character
                       Bytes{0x00} + W('a') + W(8) +    // ASCII keeps its case
                       Bytes{0x11} + W('B') + W(9) +    // VIRTKEY takes the upper case
                       Bytes{0x0F} + W(0x70) + W(10) +  // SHIFT CONTROL NOINVERT VIRTKEY
                       Bytes{0x80} + W(65) + W(11);     // last: END
    EXPECT_EQ(a->bytes, want);
}

TEST_F(RcCompilerTest, StringsGoInBlocksOfSixteenWithLengthBytes)
{
    // The block is id / 16 + 1 and the slot is id % 16. Ids 1 and 15 share block 1, 16 opens block
    // 2 at slot 0, and 0xFFFF lands in block 4096 at slot 15.
    Compile("STRINGTABLE\nBEGIN\n 1, \"one\"\n 15 \"fifteen\"\n 16, \"sixteen\"\nEND\n"
            "STRINGTABLE\nBEGIN\n 0xFFFF \"last\"\nEND\n");
    const rc::Resource* b1 = Find(6, 1);
    const rc::Resource* b2 = Find(6, 2);
    const rc::Resource* last = Find(6, 4096);
    ASSERT_TRUE(b1 && b2 && last);
    Bytes want{0, 3, 'o', 'n', 'e'};
    // Unused slots still take one zero length byte each, here slots 2 to 14. Leaving them out
    // would shift the strings after them to wrong ids.
    for (int k = 2; k < 15; ++k) want.push_back(0);
    want.push_back(7);
    for (char c : std::string("fifteen")) want.push_back(uint8_t(c));
    EXPECT_EQ(b1->bytes, want);
    ASSERT_EQ(b2->bytes.size(), 16u + 7);
    EXPECT_EQ(b2->bytes[0], 7);
    // Fifteen empty slots, one length byte and the four letters of "last" make 16 + 4, so the
    // length sits at index 15.
    ASSERT_EQ(last->bytes.size(), 16u + 4);
    EXPECT_EQ(last->bytes[15], 4);
}

TEST_F(RcCompilerTest, StringEscapesAndCodePage)
{
    // The text is unescaped twice, first by C++ and then by the resource compiler, so the script
    // itself holds \x41, \101 and \0. Both of the first two are 'A'.
    Compile("STRINGTABLE\nBEGIN\n 1 \"a\\tb\\n\\\\\\\"q\\\" \"\"d\"\" \\x41\\101\\0z\"\n"
            " 2 \"Caf\xC3\xA9 \xE2\x82\xAC\"\n 3 \"raw \xE9\"\n 4 \"joined \" \"text\"\nEND\n");
    const Bytes& b = Find(6, 1)->bytes;
    // Slots vary in size, so the kth string is reached by stepping over the length byte and text
    // of the k slots before it. Slot 0 is empty here, so str(1) starts from offset 1.
    const auto str = [&](int k) {
        size_t at = 0;
        for (int i = 0; i < k; ++i) at += 1 + b[at];
        return std::string(b.begin() + at + 1, b.begin() + at + 1 + b[at]);
    };
    // The explicit length 17 is needed because the string holds a zero byte, which would otherwise
    // end it before the 'z'.
    EXPECT_EQ(str(1), std::string("a\tb\n\\\"q\" \"d\" AA\0z", 17));
    EXPECT_EQ(str(2), "Caf\xE9 \x80");   // UTF-8 becomes 1252
    EXPECT_EQ(str(3), "raw \xE9");        // a byte that is not UTF-8 is 1252 already
    EXPECT_EQ(str(4), "joined text");
}

TEST_F(RcCompilerTest, DialogHeaderAndControlsWithDefaultStyles)
{
    Compile("7 DIALOG 1, 2, 30, 40\nSTYLE WS_POPUP | WS_CAPTION\nCAPTION \"Cap\"\nFONT 8, \"Helv\"\n"
            "CLASS \"MyClass\"\nMENU 9\nBEGIN\n"
            " EDITTEXT 100, 1, 2, 3, 4, ES_MULTILINE | NOT WS_BORDER\n"
            " CONTROL \"T\", -1, \"Custom\", 5, 6, 7, 8, 9\n"
            " ICON \"APP\", 101, 10, 11\nEND\n");
    const rc::Resource* d = Find(5, 7);
    ASSERT_NE(d, nullptr);
    // Writes a 32-bit value as two words, low word first.
    const auto D = [](uint32_t v) { return W(uint16_t(v)) + W(uint16_t(v >> 16)); };
    // The layout order is fixed and differs from the script's: menu, class, caption, then font.
    // The 0xFF byte marks a menu given by number. The header style is WS_POPUP | WS_CAPTION plus
    // 0x40 because of the FONT line, and the byte 3 is the control count. In CONTROL, the 5 is the
    // style and 6 to 9 are the position and size; id -1 is stored as 0xFFFF. ICON leaves out its
    // size, which becomes 0, 0.
    const Bytes want =
        D(0x80C00040) + Bytes{3} + W(1) + W(2) + W(30) + W(40) +   // style gets DS_SETFONT
        Bytes{0xFF} + W(9) + S("MyClass") + S("Cap") + W(8) + S("Helv") +
        // EDITTEXT: WS_CHILD|WS_VISIBLE|WS_TABSTOP|ES_MULTILINE, border taken away
        W(1) + W(2) + W(3) + W(4) + W(100) + D(0x50010004) + Bytes{0x81} + S("") + Bytes{0} +
        // CONTROL with a custom class
        W(6) + W(7) + W(8) + W(9) + W(0xFFFF) + D(0x50000005) + S("Custom") + S("T") + Bytes{0} +
        // ICON: static with SS_ICON, the icon named in upper case
        W(10) + W(11) + W(0) + W(0) + W(101) + D(0x50000003) + Bytes{0x82} + S("APP") + Bytes{0};
    EXPECT_EQ(d->bytes, want);
}

TEST_F(RcCompilerTest, DialogWithoutStyleGetsPopupBorderSysmenuAndCaption)
{
    // With no FONT line the style must not contain DS_SETFONT, so the expected value has no 0x40
    // bit.
    Compile("1 DIALOG 0, 0, 10, 10\nCAPTION \"x\"\nBEGIN\nEND\n");
    const Bytes& b = Find(5, 1)->bytes;
    ASSERT_GE(b.size(), 4u);
    // Widening the top byte before the shift keeps 0x80 << 24 out of signed int and makes the
    // whole comparison unsigned.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24, 0x80C80000u);
}

TEST_F(RcCompilerTest, DataInlineAndUserTypes)
{
    Write("blob.bin", std::string("\x01\x02\x03", 3));
    // Plain numbers take one word and the L suffix makes two, low word first, so 0x10000L is 0
    // then 1. Strings in raw data get no terminating zero, and the comma before the 2 may be left
    // out. The last line gives its type as a number, 300.
    Compile("1 RCDATA\nBEGIN\n 1, -1, 0x10000L, \"ab\" 2\nEND\n"
            "TABLE BDATA { \"\\x35\\x07\" }\n"
            "FILED BDATA blob.bin\n"
            "3 300 \"blob.bin\"\n");
    // The parentheses around the byte list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(Find(10, 1)->bytes, W(1) + W(0xFFFF) + W(0) + W(1) + (Bytes{'a', 'b'}) + W(2));
    ASSERT_EQ(out_.resources.size(), 4u);
    EXPECT_EQ(out_.resources[1].typeName, "BDATA");
    EXPECT_EQ(out_.resources[1].name, "TABLE");
    EXPECT_EQ(out_.resources[1].bytes, (Bytes{0x35, 0x07}));
    EXPECT_EQ(out_.resources[2].name, "FILED");
    EXPECT_EQ(out_.resources[2].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(Find(300, 3)->bytes, (Bytes{1, 2, 3}));
}

TEST_F(RcCompilerTest, NamesAreIntegersWhenDefinedElseUpperCaseWords)
{
    // IDM_MAIN refers to IDM_BASE before that is defined, so a macro's value has to be worked out
    // at use: 0x100 + 2 = 0x102. The C declarations, the text and floating macros and the
    // function-like macro must pass without error as long as the script doesn't use them.
    Write("ids.h", "#pragma once\n#define IDM_MAIN (IDM_BASE + 2)\n#define IDM_BASE 0x100\n"
                   "#define TITLE \"not a number\"\nint notAnId(void);\nstruct S { int a; };\n"
                   "#define FLOATING 1.5\n#define FUNC(x) ((x) * 2)\n");
    Compile("#include \"ids.h\"\nIDM_MAIN MENU { MENUITEM \"a\", IDM_BASE }\nmainMenu MENU { MENUITEM \"b\", 2 }\n");
    ASSERT_EQ(out_.resources.size(), 2u);
    EXPECT_EQ(out_.resources[0].nameId, 0x102);
    EXPECT_EQ(out_.resources[1].name, "MAINMENU");
    // Four header bytes and two flag bytes come first, so the item's id is at offsets 6 and 7.
    EXPECT_EQ(out_.resources[0].bytes[6] | out_.resources[0].bytes[7] << 8, 0x100);
    // The script and its header are dependencies.
    ASSERT_EQ(out_.dependencies.size(), 2u);
    EXPECT_EQ(std::filesystem::path(out_.dependencies[1]).filename(), "ids.h");
}

TEST_F(RcCompilerTest, ConditionalsAndIncludeSearchPath)
{
    Write("inc/shared.h", "#define SHARED 42\n");
    options_.includeDirs.push_back((dir_ / "inc").string());
    // No windows.h is written for this test, yet including it must not fail. PICK is also the
    // resource's name: had the #elif been taken after a true #if, the resource would be 2 and the
    // lookup of 1 would return null. The 1 / 0 in the skipped block must not be evaluated, since
    // that is an error in live code.
    Compile("#include <shared.h>\n#include <windows.h>\n"
            "#if SHARED == 42 && defined(SHARED)\n#define PICK 1\n#elif 1\n#define PICK 2\n#else\n#define PICK 3\n#endif\n"
            "#ifndef PICK\n#error no pick\n#endif\n#ifdef NOTHING\n garbage that is skipped\n#endif\n"
            // Nothing inside a skipped block is taken, not even its #elif or #else.
            "#ifdef NOTHING\n#if 1 / 0\n#elif 1\n#define LEAK 1\n#else\n#define LEAK 2\n#endif\n#endif\n"
            "#ifdef LEAK\n#error leaked\n#endif\n"
            "PICK RCDATA { SHARED }\n");
    ASSERT_NE(Find(10, 1), nullptr);
    EXPECT_EQ(Find(10, 1)->bytes, W(42));
}

struct BadScript {
    const char* script;
    const char* message;   // after "test.rc:"
};

// The expected line is that of the token at fault. A missing comma at the end of a line is
// therefore reported on the next line, where END was found, and an empty MENU at its BEGIN. An
// unclosed #if is reported where it opened, and line breaks inside a block comment are counted.
constexpr BadScript BAD_SCRIPTS[] = {
    {"1 MENU\nBEGIN\nEND\n", "2: error: empty MENU"},
    {"1 MENU\nBEGIN\n POPUP \"x\"\n BEGIN\n END\nEND\n", "4: error: empty POPUP"},
    {"1 MENU\nBEGIN\n MENUITEM \"x\", 1, BOLD\nEND\n", "3: error: menu option expected, found 'BOLD'"},
    {"1 MENU\nBEGIN\n MENUITEM \"x\" 1\nEND\n", "3: error: ',' expected, found '1'"},
    {"1 MENU\nBEGIN\n MENUITEM \"x\", 1\n", "3: error: END expected, found end of file"},
    {"1 MENU\nBEGIN\n MENUITEM \"x\", UNDEFINED_ID\nEND\n", "3: error: undefined identifier 'UNDEFINED_ID'"},
    {"1 MENU\nBEGIN\n MENUITEM \"x\", 70000\nEND\n", "3: error: menu item id out of range"},
    {"STRINGTABLE\nBEGIN\n 1 \"a\"\n\n 1 \"b\"\nEND\n", "5: error: duplicate string id 1"},
    {"STRINGTABLE\nBEGIN\n 1 \"unterminated\nEND\n", "3: error: unterminated string"},
    {"STRINGTABLE\nBEGIN\n 1 \"bad \\q escape\"\nEND\n", "3: error: bad escape in string"},
    {"STRINGTABLE\nBEGIN\n 1 \"\xE4\xB8\xAD\"\nEND\n", "3: error: character outside code page 1252 in string"},
    {"STRINGTABLE\nBEGIN\n 1, 2\nEND\n", "3: error: string expected, found '2'"},
    {"1 ACCELERATORS\nBEGIN\nEND\n", "2: error: empty ACCELERATORS"},
    {"1 ACCELERATORS\nBEGIN\n \"ab\", 1\nEND\n", "3: error: accelerator key must be one character"},
    {"1 ACCELERATORS\nBEGIN\n \"a\", 1, SHIFT\nEND\n", "3: error: SHIFT and CONTROL need VIRTKEY"},
    {"1 ACCELERATORS\nBEGIN\n \"^a\", 1, VIRTKEY\nEND\n", "3: error: a control character cannot be a VIRTKEY"},
    {"1 ACCELERATORS\nBEGIN\n \"a\", 1, ASCII, VIRTKEY\nEND\n", "3: error: accelerator is both ASCII and VIRTKEY"},
    {"1 DIALOG 0, 0, 10\nBEGIN\nEND\n", "2: error: ',' expected, found 'BEGIN'"},
    {"1 DIALOG 0, 0, 10, 40000\nBEGIN\nEND\n", "1: error: coordinate out of range"},
    {"1 DIALOG 0, 0, 10, 10\nBEGIN\n BUTTON \"x\", 1, 0, 0, 1, 1\nEND\n", "3: error: control statement expected, found 'BUTTON'"},
    {"1 DIALOG 0, 0, 10, 10\nSTYLE WS_CHILD | WS_BOGUS\nBEGIN\nEND\n", "2: error: undefined identifier 'WS_BOGUS'"},
    {"1 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"x\", 1, 0, 0, 1\nEND\n", "4: error: ',' expected, found 'END'"},
    {"1 BITMAP missing.bmp\n", "1: error: cannot open file 'missing.bmp'"},
    {"1 BITMAP \"notbmp.bin\"\n", "1: error: 'notbmp.bin' is not a bitmap file"},
    {"1 ICON \"notbmp.bin\"\n", "1: error: 'notbmp.bin' is not an icon file"},
    {"1 CURSOR \"badcur.cur\"\n", "1: error: 'badcur.cur' is a damaged cursor file"},
    {"1 RCDATA { 70000 }\n", "1: error: value does not fit in a word"},
    {"1 RCDATA { 1 / 0 }\n", "1: error: division by zero"},
    {"1 RCDATA { 0x1FFFFFFFF }\n", "1: error: bad number '0x1FFFFFFFF'"},
    {"1 RCDATA { 1 }\n1 RCDATA { 2 }\n", "2: error: duplicate resource 1"},
    {"0 RCDATA { 1 }\n", "1: error: resource id out of range (1 to 65535)"},
    {"1 VERSIONINFO\n", "1: error: VERSIONINFO is not supported"},
    {"1 RCDATA\n", "1: error: file name expected, found end of file"},
    {", RCDATA { 1 }\n", "1: error: resource name expected, found ','"},
    {"#include \"nothere.h\"\n", "1: error: cannot open include file 'nothere.h'"},
    {"#if 1\n1 RCDATA { 1 }\n", "1: error: #if without #endif"},
    {"#endif\n", "1: error: #endif without #if"},
    {"\n#error stop here\n", "2: error: #error stop here"},
    {"#frobnicate\n", "1: error: unknown directive #frobnicate"},
    {"/* a comment\nover lines */ 1 RCDATA { ( 1 }\n", "2: error: ')' expected"},
};

TEST_F(RcCompilerTest, BadScriptsNameTheFileAndLine)
{
    Write("notbmp.bin", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    // A cursor directory that claims an image past the file's end.
    Write("badcur.cur", std::string("\0\0\2\0\1\0" "\x20\x20\0\0\0\0\0\0" "\x00\x10\0\0" "\x16\0\0\0", 22));
    for (const BadScript& c : BAD_SCRIPTS) {
        // Prints the script with a failure, as the cases share the same assertions.
        SCOPED_TRACE(c.script);
        std::string error;
        EXPECT_FALSE(Compile(c.script, &error));
        const std::string want = (dir_ / "test.rc").string() + ":" + c.message;
        // Compares only as much as the table gives, so a message may carry on after the expected
        // text.
        EXPECT_EQ(error.substr(0, want.size()), want) << error;
    }
}

TEST_F(RcCompilerTest, ErrorsInsideAnIncludedScriptNameThatFile)
{
    const std::string inc = Write("part.rc", "1 RCDATA { 1 }\n\n2 RCDATA { ZZZ }\n");
    std::string error;
    EXPECT_FALSE(Compile("// first\n#include \"part.rc\"\n", &error));
    EXPECT_EQ(error, std::filesystem::path(inc).lexically_normal().string() + ":3: error: undefined identifier 'ZZZ'");
}

TEST_F(RcCompilerTest, SelfIncludingScriptStops)
{
    const std::string self = Write("self.rc", "#include \"self.rc\"\n");
    rc::Output out;
    std::string error;
    // Goes through CompileFile, so that the script on disk is both the starting point and its own
    // include. Only the wording is checked, not the line or path in front of it.
    EXPECT_FALSE(rc::CompileFile(self, options_, out, error));
    EXPECT_NE(error.find("#include nested too deeply"), std::string::npos) << error;
}

TEST_F(RcCompilerTest, EmittedSourceAndDepfile)
{
    Write("a b.bin", "xy");
    Compile("NAMED RCDATA \"a b.bin\"\n");
    const std::string src = rc::EmitSource(out_, "TEST");
    EXPECT_NE(src.find("const ResourceSet* ResourceSet_TEST() noexcept"), std::string::npos);
    EXPECT_NE(src.find("{10, nullptr, 0, \"NAMED\", 0x30, 0, 2}"), std::string::npos) << src;
    // These are the bytes of "xy", which shows that the file's content was embedded and not just
    // its name.
    EXPECT_NE(src.find("0x78, 0x79,"), std::string::npos);
    const std::string dep = rc::EmitDepfile(out_, "/out/x.cpp");
    EXPECT_EQ(dep.substr(0, 11), "/out/x.cpp:");
    EXPECT_NE(dep.find("a\\ b.bin"), std::string::npos) << dep;
}

TEST_F(RcCompilerTest, CommandLineFailsTheBuildOnABadScript)
{
    const std::string tool = std::string(SUITE_BINARY_DIR) + "/bin/suite_rc";
    // The tool is a separate build target, so its absence skips this test and doesn't fail it.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "suite_rc not built";
    const std::string bad = Write("bad.rc", "1 MENU\nBEGIN\n MENUITEM \"x\", NOPE\nEND\n");
    const std::string good = Write("good.rc", "1 RCDATA { 1 }\n");
    const std::string out = (dir_ / "out.cpp").string(), log = (dir_ / "log.txt").string();
    const int failed = std::system((tool + " --module BAD -o " + out + " " + bad + " 2>" + log).c_str());
    EXPECT_NE(failed, 0);
    // A failed run must leave no output, or a later build could take it for an up-to-date result.
    // This check has to come before the good run, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // The message comes first on stderr and starts with file:line, using the path as given on the
    // command line.
    EXPECT_EQ(line, bad + ":3: error: undefined identifier 'NOPE'");
    EXPECT_EQ(std::system((tool + " --module GOOD -o " + out + " --depfile " + out + ".d " + good).c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::exists(out + ".d"));
    // The script is the one that just compiled, so the refusal can come only from the module name,
    // which starts with a digit.
    EXPECT_NE(std::system((tool + " --module 9bad -o " + out + " " + good + " 2>/dev/null").c_str()), 0);
}

}  // namespace

// Tests of the compiled script's bytes: the compiler, the layout, the
// scrambling and the checks that refuse damaged files.
#include "installer/script_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nxins;

namespace {

// Checks the compiler and the file format on bytes in memory, without an installer or a drive.
// Source text becomes a table of statements, a table of labels and a pool of NUL-terminated texts
// that both tables point into by offset. ScriptImageBuild turns these into the bytes of a file,
// scrambled with a key, and ScriptImageDecode turns them back with the same key or returns a
// status that says why it refused. The damaged images are written byte by byte, so they depend on
// the exact order of the fields.
std::string PoolText(const ScriptCompiled& c, WORD offset)
{
    return reinterpret_cast<const char*>(c.pool.data() + offset);
}

ScriptCompiled Compile(std::string_view source)
{
    ScriptCompiled c;
    std::vector<ScriptCompileError> errors;
    // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. On failure
    // the first compile error is printed.
    EXPECT_TRUE(ScriptCompileSource(source, c, errors)) << (errors.empty() ? "" : errors[0].message);
    return c;
}

}  // namespace

TEST(ScriptCompiler, KeepsStatementsWithTheirLinesAndLabels)
{
    // Line endings with and without a carriage return are mixed on purpose of the check: neither
    // may end up in a text. Comments and blank lines leave no statement but still count as lines,
    // so the numbers match the source.
    const ScriptCompiled c = Compile(
        "; comment\r\n"
        "\r\n"
        "   A = \"x  y\"   \r\n"  // line 3: blanks around go, blanks inside stay
        ":START\n"                // line 4
        "\tB = A\n"               // line 5
        "  ;indented comment\n"
        ": END \n");  // line 7, blanks around the name
    ASSERT_EQ(c.statements.size(), 2u);
    EXPECT_EQ(c.statements[0].line, 3);
    EXPECT_EQ(PoolText(c, c.statements[0].offset), "A = \"x  y\"");
    EXPECT_EQ(c.statements[1].line, 5);
    EXPECT_EQ(PoolText(c, c.statements[1].offset), "B = A");
    ASSERT_EQ(c.labels.size(), 2u);
    EXPECT_EQ(PoolText(c, c.labels[0].offset), "START");
    EXPECT_EQ(c.labels[0].line, 4);
    EXPECT_EQ(PoolText(c, c.labels[1].offset), "END");
    EXPECT_EQ(c.labels[1].line, 7);
    EXPECT_EQ(c.pool.back(), 0);
}

TEST(ScriptCompiler, RefusesWhatTheInterpreterCouldNotRun)
{
    struct Case {
        std::string_view source;
        // Counted from 1, like the line numbers in the tables.
        size_t line;
        const char* message;  // a piece of the message
    };
    // The last source is given its length of 6, because a string_view made from the plain literal
    // would stop before the NUL that the row is about.
    const Case cases[] = {
        {"A = 1\n:L\n:L\n", 3, "defined twice"},
        {":\n", 1, "label"},
        {":A-B\n", 1, "label"},
        {"A = \"open\n", 1, "not closed"},
        {"A = \"x`\"\n", 1, "not closed"},  // `" is a quote inside the string
        {std::string_view("A = 1\0", 6), 1, "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        ScriptCompiled out;
        std::vector<ScriptCompileError> errors;
        EXPECT_FALSE(ScriptCompileSource(c.source, out, errors));
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].line, c.line);
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
    }
}

TEST(ScriptCompiler, RefusesAPoolBeyond64K)
{
    // Each source line is 107 characters, and its text takes 107 bytes in the pool as well, with a
    // NUL in place of the line end. The loop stops at 655 lines, or 70085 bytes, which is more
    // than a 16-bit offset or count can express.
    std::string source;
    const std::string line = "A = \"" + std::string(100, 'x') + "\"\n";
    while (source.size() < 70000) source += line;
    ScriptCompiled out;
    std::vector<ScriptCompileError> errors;
    EXPECT_FALSE(ScriptCompileSource(source, out, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().message.find("65535"), std::string::npos);
}

TEST(ScriptImage, LaysOutTagCountsAndScrambledWords)
{
    ScriptCompiled c;
    // The two bytes of 0x0102 differ, so a swapped byte order would show.
    c.statements = {{0x0102, 0x0000}};
    c.labels = {{0x0002, 0x0003}};
    c.pool = {'A', 0, 'L', 'L', 0};  // odd size: the last byte is not scrambled
    const std::vector<BYTE> file = ScriptImageBuild(c, 0x1234);
    // Words are stored low byte first and XORed with the key, also low byte first: 0x0102 becomes
    // 0x36, 0x13. The three counts stay plain, and the key starts afresh with its low byte at each
    // table. A statement is stored as line and offset, a label as offset and line.
    const std::vector<BYTE> expected = {
        'N',         'o',         'r',        'i',        'x',
        'C',         'W',         'T',        0x01,       0x00,  // one statement, plain
        0x02 ^ 0x34, 0x01 ^ 0x12,                                // line 0x0102
        0x00 ^ 0x34, 0x00 ^ 0x12,                                // offset 0
        0x01,        0x00,                                       // one label
        0x02 ^ 0x34, 0x00 ^ 0x12,                                // offset 2
        0x03 ^ 0x34, 0x00 ^ 0x12,                                // line 3
        0x05,        0x00,                                       // five pool bytes
        'A' ^ 0x34,  0x00 ^ 0x12, 'L' ^ 0x34, 'L' ^ 0x12,
        0x00,  // left over, unchanged
    };
    EXPECT_EQ(file, expected);

    ScriptCompiled back;
    ASSERT_EQ(ScriptImageDecode(file, 0x1234, back), IMAGE_OK);
    EXPECT_EQ(back.pool, std::vector<BYTE>({'A', 0, 'L', 'L', 0}));
    ASSERT_EQ(back.statements.size(), 1u);
    EXPECT_EQ(back.statements[0].line, 0x0102);
}

// XOR with the same key undoes itself, so one function serves for both building and decoding. Five
// bytes make two words and one byte left over, which stays 5 after the first pass.
TEST(ScriptImage, ScramblingTwiceRestoresTheBytes)
{
    BYTE data[] = {1, 2, 3, 4, 5};
    ScriptScramble(data, sizeof data, SCRIPT_KEY_DEFAULT);
    EXPECT_NE(data[0], 1);
    EXPECT_EQ(data[4], 5);
    ScriptScramble(data, sizeof data, SCRIPT_KEY_DEFAULT);
    EXPECT_EQ(std::vector<BYTE>(data, data + 5), std::vector<BYTE>({1, 2, 3, 4, 5}));
}

TEST(ScriptImage, AnEmptyScriptLoads)
{
    const std::vector<BYTE> file = ScriptImageBuild(ScriptCompiled{}, SCRIPT_KEY_DEFAULT);
    // Eight bytes of tag and three counts of two bytes each, all zero.
    EXPECT_EQ(file.size(), 14u);
    ScriptCompiled back;
    EXPECT_EQ(ScriptImageDecode(file, SCRIPT_KEY_DEFAULT, back), IMAGE_OK);
}

TEST(ScriptImage, RefusesDamagedFiles)
{
    // Plain tables (key 0) so that each field reads as written.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        ScriptImageStatus status;
    };
    const std::vector<BYTE> tag = {'N', 'o', 'r', 'i', 'x', 'C', 'W', 'T'};
    // Puts the good tag in front, so that a row shows just the part after it.
    auto with = [&](std::vector<BYTE> rest) {
        std::vector<BYTE> f = tag;
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    };
    // IMAGE_SHORT means that the bytes end before a count is satisfied: two statements need 8
    // bytes, and the cut table has 4. IMAGE_DAMAGED means that all the parts are there but do not
    // fit together. An offset must be less than the pool's size, so 2 is already too far in a pool
    // of 2 bytes, and with an empty pool even 0 is refused.
    const Case cases[] = {
        {"empty file", {}, IMAGE_NOT_SCRIPT},
        {"wrong tag", {'N', 'o', 'r', 'i', 'x', 'C', 'W', 't', 0, 0, 0, 0, 0, 0}, IMAGE_NOT_SCRIPT},
        {"tag only", with({}), IMAGE_SHORT},
        {"half a count", with({1}), IMAGE_SHORT},
        {"statement table cut", with({2, 0, 1, 0, 0, 0}), IMAGE_SHORT},
        {"no label count", with({0, 0}), IMAGE_SHORT},
        {"pool cut", with({0, 0, 0, 0, 5, 0, 'A', 0}), IMAGE_SHORT},
        {"offset at the pool's size", with({1, 0, /*line*/ 1, 0, /*offset*/ 2, 0, 0, 0, 2, 0, 'A', 0}),
         IMAGE_DAMAGED},
        {"statement without a pool", with({1, 0, 1, 0, 0, 0, 0, 0, 0, 0}), IMAGE_DAMAGED},
        {"label offset beyond the pool", with({0, 0, 1, 0, /*offset*/ 9, 0, /*line*/ 1, 0, 2, 0, 'L', 0}),
         IMAGE_DAMAGED},
        {"pool without terminator", with({1, 0, 1, 0, 0, 0, 0, 0, 2, 0, 'A', 'B'}), IMAGE_DAMAGED},
        {"lines decrease", with({2, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 2, 0, 'A', 0}), IMAGE_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptCompiled out;
        EXPECT_EQ(ScriptImageDecode(c.bytes, 0, out), c.status);
    }
    // Equal line numbers are allowed: two statements may share a line.
    ScriptCompiled out;
    // The same bytes as in the row where the lines decrease, with 5 in place of 4 as the second
    // line.
    EXPECT_EQ(ScriptImageDecode(with({2, 0, 5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 2, 0, 'A', 0}), 0, out), IMAGE_OK);
}

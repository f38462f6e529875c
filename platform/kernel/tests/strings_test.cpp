// lstr*, the collation, wsprintf conversions, ANSI case mapping and DBCS stepping.
#include "strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_config.h"

namespace {

// Checks each string function against exact bytes and return values. Characters above 0x7F are
// written as hex escapes, so the tests do not depend on the encoding of the source. Most tests
// stand alone, but the double-byte switch lives in the shared Desktop() settings: the test that
// turns it on turns it off again, because case mapping and stepping depend on it.
TEST(StringsTest, CopyCatLengthAndNulls)
{
    char b[16] = "abc";
    EXPECT_EQ(lstrcat(b, "def"), b);
    EXPECT_STREQ(b, "abcdef");
    EXPECT_EQ(lstrlen(b), 6);
    EXPECT_EQ(lstrlen(nullptr), 0);
    // A null source counts as an empty string, while a null target below gives null back.
    lstrcpy(b, nullptr);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
    // The size counts the terminator, so 6 leaves room for the five characters of "trunc".
    lstrcpyn(b, "truncate me", 6);
    EXPECT_STREQ(b, "trunc");
    std::strcpy(b, "keep");
    // With size 0 not even a terminator is written, so the old text stays.
    lstrcpyn(b, "x", 0);
    EXPECT_STREQ(b, "keep");
    // Overlapping copies inside one buffer.
    std::strcpy(b, "0123456789");
    // The target lies three bytes before the source in the same buffer, a case that strcpy leaves
    // undefined.
    lstrcpy(b, b + 3);
    EXPECT_STREQ(b, "3456789");
}

TEST(StringsTest, CollationPunctuationDigitsLettersLowerBeforeUpper)
{
    // The order lstrcmp sorts into; each row sorts before the next.
    const std::vector<std::string> ordered = {
        "",
        " ",
        "!",
        "-",
        "_",
        "0",
        "1",
        "9",
        "a",
        "A",
        "\xE1" /* á */,
        "\xC1" /* Á */,
        "ab",
        "Ab",
        "b",
        "B",
        "\xDF" /* ß after s */,
        "t",
        "z",
        "Z",
    };
    // Written as i + 1 < size() because size() - 1 would wrap on an empty list.
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        SCOPED_TRACE(testing::Message() << '"' << ordered[i] << "\" < \"" << ordered[i + 1] << '"');
        // The result is exactly -1 or 1, not just a sign, and swapping the arguments must mirror
        // it.
        EXPECT_EQ(lstrcmp(ordered[i].c_str(), ordered[i + 1].c_str()), -1);
        EXPECT_EQ(lstrcmp(ordered[i + 1].c_str(), ordered[i].c_str()), 1);
    }
    // Base letters decide before accents and accents before case, over the whole string.
    EXPECT_EQ(lstrcmp("Ab", "ac"), -1);
    EXPECT_EQ(lstrcmp("\xE9z", "fa"), -1);  // éz < fa
    EXPECT_EQ(lstrcmp("abc", "abc"), 0);
    EXPECT_EQ(lstrcmpi("ABC", "abc"), 0);
    EXPECT_EQ(lstrcmpi("\xC9T\xC9", "\xE9t\xE9"), 0);  // ÉTÉ = été
    EXPECT_EQ(lstrcmpi("abc", "ABD"), -1);
    // Ignoring case does not ignore accents: plain a still sorts before á.
    EXPECT_EQ(lstrcmpi("a", "\xE1"), -1);
    EXPECT_EQ(lstrcmp(nullptr, ""), 0);
    // Sorting file names the way a listing does.
    std::vector<std::string> names = {"Zoo.tif", "apple.bmp", "10.gif", "_tmp", "Apple.bmp", "2.gif"};
    // The comparison must be strict, as std::sort requires; equal names give 0 and so false.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lstrcmp(a.c_str(), b.c_str()) < 0; });
    // Digits compare one by one and not as numbers, so "10.gif" comes before "2.gif".
    EXPECT_EQ(names,
              (std::vector<std::string>{"_tmp", "10.gif", "2.gif", "apple.bmp", "Apple.bmp", "Zoo.tif"}));
}

struct FormatCase {
    std::string expect;
    std::string got;
};

TEST(StringsTest, WsprintfConversions)
{
    // Room for the longest result, 1,024 characters, and its terminator.
    char b[1100];
    // Checks the returned length against the text and copies the text out, since every case writes
    // to the same buffer.
    const auto f = [&](int16_t n) {
        EXPECT_EQ(n, int16_t(std::strlen(b)));
        return std::string(b);
    };
    // A braced list is evaluated from left to right, so each result is copied before the next call
    // overwrites it. For 70000 the short form keeps 70000 - 65536 = 4464. A width includes the
    // sign, so -42 in five places is -0042.
    const FormatCase cases[] = {
        {"42", f(wsprintf(b, "%d", 42))},
        {"-1", f(wsprintf(b, "%d", 0xFFFF))},  // short forms take the low 16 bits
        {"65535", f(wsprintf(b, "%u", -1))},
        {"-1", f(wsprintf(b, "%i", int16_t(-1)))},
        {"70000", f(wsprintf(b, "%ld", 70000L))},
        {"4464", f(wsprintf(b, "%d", 70000L))},
        {"4294967295", f(wsprintf(b, "%lu", -1L))},
        {"-2147483648", f(wsprintf(b, "%ld", int32_t(INT32_MIN)))},
        {"ff FF 0xff 0XFF", f(wsprintf(b, "%x %X %#x %#X", 255, 255, 255, 255))},
        {"12345678", f(wsprintf(b, "%lX", 0x12345678L))},
        {"5678", f(wsprintf(b, "%X", 0x12345678L))},
        {"[   42][42   ][00042][-0042]", f(wsprintf(b, "[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42))},
        {"[007]", f(wsprintf(b, "[%.3u]", 7))},
        {"[  abc][ab]", f(wsprintf(b, "[%5s][%.2s]", "abc", "abcdef"))},
        {"x%y", f(wsprintf(b, "x%%y"))},
        {"A:B", f(wsprintf(b, "%c:%c", 'A', 'B'))},
        {"C:\\FILE.TXT 3", f(wsprintf(b, "%ls %d", "C:\\FILE.TXT", 3))},
        {"[]", f(wsprintf(b, "[%s]", static_cast<const char*>(nullptr)))},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.got, c.expect);
}

TEST(StringsTest, WsprintfRuntimeFormatsAndLimits)
{
    char b[1100];
    // A loaded format: a mismatched argument prints nothing.
    const char* loaded = "%s has %d";
    // 4 characters for "File", 5 for " has " and 1 for the digit make 10.
    EXPECT_EQ(wsprintf(b, WsRuntime{loaded}, "File", 3), 10);
    EXPECT_STREQ(b, "File has 3");
    EXPECT_EQ(wsprintf(b, WsRuntime{loaded}, 3, "File"), 5);
    EXPECT_STREQ(b, " has ");
    EXPECT_EQ(wsprintf(b, WsRuntime{"%d and %d"}, 1), 6);  // a missing argument too
    EXPECT_STREQ(b, "1 and ");
    // At most 1,024 characters.
    const std::string big(2000, 'x');
    EXPECT_EQ(wsprintf(b, "%s", big.c_str()), 1024);
    EXPECT_EQ(std::strlen(b), 1024u);
    // The sized form cuts at its buffer and terminates.
    char small[6];
    const WsArg args[] = {WsArg(123456)};
    // The full text "123456!" has 7 characters. Six bytes hold five and the terminator, and the
    // result is the number written, not the number wanted.
    EXPECT_EQ(wvsprintfn(small, sizeof small, "%ld!", args), 5);
    EXPECT_STREQ(small, "12345");
}

TEST(StringsTest, AnsiCaseMapping)
{
    // \xE9 and \xC9 differ by 0x20, but \xFF pairs with \x9F and \x9A with \x8A, so a fixed offset
    // cannot do the mapping.
    char s[] = "abc\xE9\xFF\x9A xyz 1";
    AnsiUpper(s);
    EXPECT_STREQ(s, "ABC\xC9\x9F\x8A XYZ 1");
    AnsiLower(s);
    EXPECT_STREQ(s, "abc\xE9\xFF\x9A xyz 1");
    // There is no terminator here; the count alone limits what is changed.
    char buf[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(AnsiUpperBuff(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 4), "ABcd");
    AnsiLowerBuff(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // A value up to 0xFFFF is one character.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(uintptr_t('q')))),
              uintptr_t('Q'));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiLower(reinterpret_cast<LPSTR>(uintptr_t(0xC4)))),
              uintptr_t(0xE4));
    EXPECT_EQ(AnsiUpperChar('\xDF'), '\xDF');  // ß has no upper case
    // Subtracting 0x20 as for the letters around it would turn ÷ into ×.
    EXPECT_EQ(AnsiUpperChar('\xF7'), '\xF7');  // ÷ is no letter
}

TEST(StringsTest, CharacterClasses)
{
    const struct {
        char c;
        bool alpha, alnum, upper, lower;
    } cases[] = {
        {'a', 1, 1, 0, 1},    {'Z', 1, 1, 1, 0},    {'5', 0, 1, 0, 0},    {'-', 0, 0, 0, 0},
        {'\xC9', 1, 1, 1, 0}, {'\xE9', 1, 1, 0, 1}, {'\xD7', 0, 0, 0, 0}, {'\xDF', 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // The cast to BYTE shows codes above 0x7F as positive numbers in the trace.
        SCOPED_TRACE(int(BYTE(c.c)));
        EXPECT_EQ(IsCharAlpha(c.c) != 0, c.alpha);
        EXPECT_EQ(IsCharAlphaNumeric(c.c) != 0, c.alnum);
        EXPECT_EQ(IsCharUpper(c.c) != 0, c.upper);
        EXPECT_EQ(IsCharLower(c.c) != 0, c.lower);
    }
}

TEST(StringsTest, DbcsSwitchChangesLeadBytesAndStepping)
{
    Desktop().dbcs = false;
    // The literal is split because b is a hex digit and would be read as part of the \xA0 escape.
    const char text[] =
        "a\x82\xA0"
        "b";
    EXPECT_FALSE(IsDBCSLeadByte(0x82));
    EXPECT_EQ(AnsiNext(text + 1), text + 2);
    EXPECT_EQ(AnsiPrev(text, text + 3), text + 2);
    Desktop().dbcs = true;
    EXPECT_TRUE(IsDBCSLeadByte(0x82));
    EXPECT_TRUE(IsDBCSLeadByte(0xE0));
    // 0x82 and 0xE0 are lead bytes but 0xA0 between them is not, so one range check is not enough.
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
    EXPECT_FALSE(IsDBCSLeadByte(0xFD));
    EXPECT_EQ(AnsiNext(text + 1), text + 3);  // over the pair
    EXPECT_EQ(AnsiPrev(text, text + 3), text + 1);
    EXPECT_EQ(AnsiPrev(text, text), text);
    char pair[] = "a\x82" "a" "b";  // "a" after a lead byte is a trail byte
    AnsiUpper(pair);
    EXPECT_STREQ(pair, "A\x82" "a" "B");
    const char cut[] = "\x82";  // a lead byte before the end stops there
    // Stepping by two here would jump over the terminator and out of the string.
    EXPECT_EQ(AnsiNext(cut), cut + 1);
    EXPECT_EQ(AnsiNext(cut + 1), cut + 1);
    // The checks above do not abort the test, so this line is reached even when one fails.
    Desktop().dbcs = false;
}

}  // namespace

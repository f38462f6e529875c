// ANSI and OEM conversions: round trips, best fit, in-place use and the 850 switch.
#include "codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop_config.h"

namespace {

class CodepageTest : public ::testing::Test {
protected:
    void SetUp() override { Desktop().oemCodePage = 437; }
    void TearDown() override { Desktop().oemCodePage = 437; }
};

TEST_F(CodepageTest, EveryOemCharacterWithAnAnsiTwinRoundTrips)
{
    int twins = 0;
    for (int c = 0; c < 256; ++c) {
        const BYTE a = OemToAnsiChar(BYTE(c));
        if (AnsiToUnicode(a) != OemToUnicode(BYTE(c))) continue;  // best fit: no twin
        ++twins;
        SCOPED_TRACE(c);
        EXPECT_EQ(AnsiToOemChar(a), c);
    }
    EXPECT_GE(twins, 128 + 40);  // ASCII and the Latin letters and signs 437 shares with 1252
}

TEST_F(CodepageTest, KnownPairsAndBestFit)
{
    const struct {
        BYTE ansi, oem;
    } twins[] = {
        {0xE9, 0x82}, {0xC4, 0x8E}, {0xFC, 0x81}, {0xDF, 0xE1},
        {0xA3, 0x9C}, {0xB0, 0xF8}, {0xF1, 0xA4}, {'A', 'A'},
    };
    for (const auto& t : twins) {
        SCOPED_TRACE(int(t.ansi));
        EXPECT_EQ(AnsiToOemChar(t.ansi), t.oem);
        EXPECT_EQ(OemToAnsiChar(t.oem), t.ansi);
    }
    EXPECT_EQ(AnsiToOemChar(0xC0), 'A');  // À has no 437 twin: its base letter
    EXPECT_EQ(AnsiToOemChar(0xD8), 'O');  // Ø
    EXPECT_EQ(OemToAnsiChar(0xC9), '+');  // box corner
    EXPECT_EQ(OemToAnsiChar(0xCD), '-');
    EXPECT_EQ(OemToAnsiChar(0xBA), '|');
    EXPECT_EQ(OemToAnsiChar(0xB1), '_');  // shade
    for (int c = 0x80; c < 256; ++c) {    // no high character becomes a control character
        EXPECT_GE(AnsiToOemChar(BYTE(c)), 0x20) << c;
        EXPECT_GE(OemToAnsiChar(BYTE(c)), 0x20) << c;
    }
}

TEST_F(CodepageTest, StringAndBufferFormsConvertInPlace)
{
    char s[] = "Caf\xE9 M\xFCller";
    EXPECT_TRUE(AnsiToOem(s, s));
    EXPECT_STREQ(s, "Caf\x82 M\x81ller");
    EXPECT_TRUE(OemToAnsi(s, s));
    EXPECT_STREQ(s, "Caf\xE9 M\xFCller");
    char buf[4] = {'\xE9', '\0', '\xE9', '\xE9'};
    AnsiToOemBuff(buf, buf, 3);  // through the NUL, exactly three bytes
    EXPECT_EQ(std::string(buf, 4), std::string("\x82\0\x82\xE9", 4));
    EXPECT_FALSE(AnsiToOem(nullptr, s));
}

TEST_F(CodepageTest, Utf8ConversionForHostNames)
{
    std::string oem;
    ASSERT_TRUE(Utf8ToOem("M\xC3\xBCller.txt", oem));  // Müller
    EXPECT_EQ(oem, "M\x81ller.txt");
    EXPECT_EQ(OemToUtf8(oem), "M\xC3\xBCller.txt");
    EXPECT_FALSE(Utf8ToOem("\xE2\x82\xAC", oem));  // € has no 437 byte
    EXPECT_FALSE(Utf8ToOem("\xC3", oem));          // cut sequence
    EXPECT_FALSE(Utf8ToOem("\xFF", oem));
    EXPECT_EQ(OemToUtf8("\xC9"), "\xE2\x95\x94");  // ╔
}

TEST_F(CodepageTest, Codepage850IsSelectable)
{
    Desktop().oemCodePage = 850;
    EXPECT_EQ(AnsiToOemChar(0xC0), 0xB7);  // À exists in 850
    EXPECT_EQ(OemToAnsiChar(0xB7), 0xC0);
    EXPECT_EQ(AnsiToOemChar(0xE9), 0x82);
}

}  // namespace

// Tests of the packed layout: the packer's blocks and table, the installed
// name taken from the header, and the block expander on the shared LZW core.
#include "installer/pack_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace nxins;

namespace {

WORD Word(const std::vector<BYTE>& b, size_t at)
{
    return WORD(b[at] | b[at + 1] << 8);
}

std::vector<BYTE> Head(const char* name, size_t n = PACK_NAME_BYTES)
{
    std::vector<BYTE> head(PACK_HEAD_BYTES, 0xEE);  // bytes the installer does not read
    std::memcpy(head.data() + PACK_SIGNATURE_AT, PACK_SIGNATURE, sizeof PACK_SIGNATURE);
    std::memset(head.data() + PACK_NAME_AT, 0, PACK_NAME_BYTES);
    std::memcpy(head.data() + PACK_NAME_AT, name, std::min(std::strlen(name), n));
    return head;
}

}  // namespace

TEST(PackFormatTest, TheFileIsHeaderTableAndBlocks)
{
    std::mt19937 rng(4);
    std::vector<BYTE> file(2 * PACK_BLOCK_BYTES + 777);
    for (size_t i = 0; i < file.size(); ++i) file[i] = i < PACK_BLOCK_BYTES ? BYTE(i / 64) : BYTE(rng());
    std::vector<BYTE> packed;
    ASSERT_TRUE(PackBuild(file, "DATA.BIN", true, packed));
    ASSERT_TRUE(PackIsPacked(packed));
    EXPECT_STREQ(reinterpret_cast<const char*>(packed.data() + PACK_NAME_AT), "DATA.BIN");
    EXPECT_EQ(Word(packed, 40), 3);    // blocks
    EXPECT_EQ(Word(packed, 42), 777);  // the last one's size
    const WORD first = Word(packed, 44), second = Word(packed, 46), third = Word(packed, 48);
    EXPECT_LT(first, PACK_BLOCK_BYTES);   // the runs compress: coded
    EXPECT_EQ(second, PACK_BLOCK_BYTES);  // noise does not: stored
    EXPECT_EQ(third, 777);
    EXPECT_EQ(packed.size(), size_t(50) + first + second + third);
    std::vector<BYTE> back;
    ASSERT_TRUE(PackExpandAll(packed, back));
    EXPECT_EQ(back, file);
    // An empty file has no block at all.
    ASSERT_TRUE(PackBuild({}, "EMPTY", true, packed));
    EXPECT_EQ(packed.size(), size_t(PACK_HEAD_BYTES + PACK_COUNTS_BYTES));
    ASSERT_TRUE(PackExpandAll(packed, back));
    EXPECT_TRUE(back.empty());
}

TEST(PackFormatTest, TheStoredNameIsTakenOnlyWhenItIsAPlainName)
{
    struct Case {
        const char* field;
        const char* name;  // "" : the source's own name is used
    };
    const Case cases[] = {
        {"FOTREL.EXE", "FOTREL.EXE"},
        {"readme", "readme"},
        {"A.B", "A.B"},
        {"TWELVECHARS.", ""},  // no terminator within the field, and no 8.3 name
        {"..\\X.EXE", ""},
        {"C:X.EXE", ""},
        {"DIR\\X.EXE", ""},
        {"..", ""},
        {".EXE", ""},
        {"NINECHARS.X", ""},
        {"A.LONG", ""},
        {"A.B.C", ""},
        {"CON", ""},
        {"nul.txt", ""},
        {"LPT1.DAT", ""},
        {"A*.EXE", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        char name[13] = "unchanged";
        const bool taken = PackStoredName(Head(c.field), name);
        EXPECT_EQ(taken, c.name[0] != 0);
        EXPECT_STREQ(name, c.name);
    }
    // A signature that differs in case, or is not terminated, is no packed file.
    std::vector<BYTE> head = Head("X");
    head[5] = 'o';
    EXPECT_FALSE(PackIsPacked(head));
    head = Head("X");
    head[PACK_SIGNATURE_AT + 12] = ' ';
    EXPECT_FALSE(PackIsPacked(head));
    EXPECT_TRUE(PackIsPacked(Head("X")));
}

TEST(PackFormatTest, TheExpanderDecodesWhatTheTiffCoderMakesAndNothingBeyondItsBlock)
{
    std::vector<BYTE> block(PACK_BLOCK_BYTES);
    for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE((i * i) >> 7);
    auto encoder = std::make_unique<fotrel::LzwEncoder>();
    std::vector<BYTE> coded(fotrel::LzwEncodeBound(block.size()));
    size_t codedBytes = 0;
    ASSERT_EQ(fotrel::LzwEncodeStrip(*encoder, block, coded, codedBytes), 0);
    coded.resize(codedBytes);
    auto decoder = std::make_unique<fotrel::LzwDecoder>();
    std::vector<BYTE> out(PACK_OUTPUT_BYTES);
    size_t produced = 0;
    ASSERT_EQ(LzwExpandBlockWith(*decoder, coded, out, produced), PACK_LZW_OK);
    ASSERT_EQ(produced, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin()));
    // The same stream through TIFF's strip decoder gives the same bytes.
    std::vector<BYTE> tiff(block.size());
    EXPECT_EQ(fotrel::LzwDecodeStrip(coded, tiff, tiff.size(), 0), 1);
    EXPECT_EQ(tiff, block);
    // Expanded into a block one byte smaller, it is refused.
    EXPECT_EQ(LzwExpandBlockWith(*decoder, coded, std::span<BYTE>(out).first(block.size() - 1), produced),
              PACK_LZW_BAD_CODE);
    // A code above the next free one right after the Clear.
    const BYTE bad[] = {0x80, 0x4B, 0x00};  // 256, then 300
    EXPECT_EQ(LzwExpandBlockWith(*decoder, bad, out, produced), PACK_LZW_BAD_CODE);
    // A stream that starts without a Clear starts all the same.
    const BYTE noClear[] = {0x20, 0x90, 0x80};  // 65, 66, and no end code
    EXPECT_EQ(LzwExpandBlockWith(*decoder, noClear, out, produced), PACK_LZW_OK);
    EXPECT_EQ(produced, 2u);
    EXPECT_EQ(out[0], 65);
    EXPECT_EQ(out[1], 66);
}

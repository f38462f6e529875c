// The *.PAL file: round trips through the writer and the reader, a table of
// damaged files refused with their message (or silently, for a short file),
// and a save that fails part way leaving the old file as it was.
#include <cstring>
#include <string>
#include <vector>

#include "editor/files/tests/file_fixture.h"
#include "editor/processing/ctable/ctable.h"

using namespace fotrel;

namespace {

using Bytes = std::vector<BYTE>;

// Builds n entries by a fixed rule, so a test can call it again to get the expected values instead
// of keeping a copy. Blue wraps at 256: entry 40 gets 280 - 256 = 24.
std::vector<PALETTEENTRY> Entries(WORD n)
{
    std::vector<PALETTEENTRY> e(n);
    for (WORD i = 0; i < n; ++i)
        e[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 7), BYTE(i % 3 == 0 ? PC_RESERVED : 0)};
    return e;
}

// Runs the writer to make a file image. Tests that compare with it show only that two paths agree;
// the layout itself is pinned down in the first test.
Bytes FileOf(WORD n)
{
    Bytes b(PalFileSize(n));
    const auto e = Entries(n);
    PalFileBuild(e, b);
    return b;
}

// Builds the LOGPALETTE in a byte block, because the struct declares room for a single entry: 16
// entries need 4 + 64 = 68 bytes. The caller owns the palette and must delete it.
HPALETTE PaletteOf(const std::vector<PALETTEENTRY>& e)
{
    std::vector<BYTE> block(4 + 4 * e.size());
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(e.size());
    std::memcpy(lp->palPalEntry, e.data(), 4 * e.size());
    return CreatePalette(lp);
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE p)
{
    // With a null buffer the call only returns the number of entries, which sizes the vector for
    // the second call.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(p, 0, 0, nullptr));
    GetPaletteEntries(p, 0, UINT(e.size()), e.data());
    return e;
}

bool Same(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b)
{
    // The sizes are compared first, so memcmp cannot run past the end of the shorter list.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

}  // namespace

TEST(PalFile, WriterLaysOutTheLogicalPaletteAndFourZeroBytes)
{
    const Bytes b = FileOf(16);
    // 4 header bytes, 16 x 4 entry bytes and 4 zero bytes make 72; for 256 entries it is 4 + 1024
    // + 4 = 1032.
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(FileOf(256).size(), 1032u);
    // Both header words are stored low byte first: version 0x0300, then the count 16.
    const Bytes head{0x00, 0x03, 16, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    // Entry 3: red 3, green 252, blue 21, flags PC_RESERVED.
    EXPECT_EQ(b[4 + 12], 3);
    EXPECT_EQ(b[4 + 13], 252);
    EXPECT_EQ(b[4 + 14], 21);
    EXPECT_EQ(b[4 + 15], PC_RESERVED);
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), Bytes(4, 0));
}

TEST(PalFile, ReaderGivesBackWhatTheWriterWrote)
{
    for (WORD n : {16, 256}) {
        SCOPED_TRACE(n);
        std::vector<PALETTEENTRY> back(n);
        ASSERT_EQ(PalFileParse(FileOf(n), n, back.data()), 1);
        EXPECT_TRUE(Same(back, Entries(n)));
    }
}

TEST(PalFile, DamagedFilesAreRefusedInTheCheckOrder)
{
    struct Case {
        const char* what;
        Bytes bytes;
        WORD entries;
        int16_t result;
    };
    Bytes noTail = FileOf(16);
    // 68 = 4 + 16 x 4, so the cut falls exactly between the last entry and the zero bytes.
    noTail.resize(68);
    Bytes longer = FileOf(16);
    longer.insert(longer.end(), {0xDE, 0xAD});
    Bytes version = FileOf(16);
    // This is the high byte of the version, which now reads 0x0200.
    version[1] = 0x02;
    const Bytes whole = FileOf(16);
    const Bytes oneEntry(whole.begin(), whole.begin() + 8);
    // Wrong in two ways, a count of 15 and a length of only 10 bytes, so the result tells which
    // check comes first.
    Bytes badCountShort = FileOf(16);
    badCountShort[2] = 15;
    badCountShort.resize(10);
    const Case cases[] = {
        {"an empty file", {}, 16, ERR_PAL_VERSION},
        {"one byte", {0x00}, 16, ERR_PAL_VERSION},
        {"the version alone: the count reads 0", {0x00, 0x03}, 16, ERR_PAL_COUNT},
        {"another version", version, 16, ERR_PAL_VERSION},
        {"a 256-entry file for a 16-entry table", FileOf(256), 16, ERR_PAL_COUNT},
        {"a 16-entry file for a 256-entry table", FileOf(16), 256, ERR_PAL_COUNT},
        {"a wrong count decides before the length", badCountShort, 16, ERR_PAL_COUNT},
        {"the header and one entry", oneEntry, 16, 0},
        {"every entry but not the four zero bytes", noTail, 16, 0},
        {"bytes past the end are not read", Bytes(longer.begin(), longer.begin() + 72), 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entries start with a known pattern, so a reader that writes some of them before it
        // refuses the file is caught by the comparison with before.
        std::vector<PALETTEENTRY> out(c.entries, PALETTEENTRY{1, 2, 3, 4});
        const auto before = out;
        EXPECT_EQ(PalFileParse(c.bytes, c.entries, out.data()), c.result);
        if (c.result != 1) {
            EXPECT_TRUE(Same(out, before)) << "a refused file changes nothing";
        }
    }
}

class PalDiskTest : public FileTest {
protected:
    // Writes through a host stream and not through the save code, so the files a test prepares do
    // not depend on what it tests.
    void Write(const char* name, const Bytes& b)
    {
        std::ofstream(temp_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
};

TEST_F(PalDiskTest, SaveAndLoadRoundTripOnTheDisk)
{
    for (WORD n : {16, 256}) {
        SCOPED_TRACE(n);
        const HPALETTE p = PaletteOf(Entries(n));
        ASSERT_EQ(ColorTableSave(frame_, "C:\\TEMP\\ROUND.PAL", p), 1);
        // The bytes on the disk are checked as well as the loaded palette, since a save and a load
        // sharing one mistake would still round trip.
        EXPECT_EQ(ReadHostFile(temp_ / "ROUND.PAL"), FileOf(n));
        const HPALETTE back = ColorTableLoad(frame_, "C:\\TEMP\\ROUND.PAL", n);
        ASSERT_TRUE(back);
        EXPECT_TRUE(Same(EntriesOf(back), Entries(n)));
        DeleteObject(back);
        DeleteObject(p);
    }
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

TEST_F(PalDiskTest, DamagedFilesOnTheDiskShowTheirMessageOnceAndLoadNothing)
{
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        const char* message;  // null: nothing is shown
    };
    Bytes version = FileOf(16);
    version[0] = 1;
    Bytes noTail = FileOf(16);
    noTail.resize(68);
    const Case cases[] = {
        {"no such file", "NONE.PAL", {}, "NONE.PAL"},
        {"another version", "VERSION.PAL", version, "Invalid Color Table file!"},
        {"another entry count", "COUNT.PAL", FileOf(256), "Inconsistent Color Table entry number!"},
        {"a file without its last four bytes", "NOTAIL.PAL", noTail, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The missing file has no bytes in the table and is never created.
        if (!c.bytes.empty()) Write(c.name, c.bytes);
        // The expected box is queued before the load; if it were still pending afterwards, the
        // message would not have been shown.
        if (c.message) MsgBoxScriptPush({c.message, "", -1, IDOK});
        EXPECT_FALSE(ColorTableLoad(frame_, (std::string("C:\\TEMP\\") + c.name).c_str(), 16));
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
    }
    EXPECT_EQ(MsgBoxRecords().size(), 3u) << "one box each, none for the short file";
}

namespace {

// renameFailAt counts from 1. At 0 no call fails, since the counter is already 1 at the first
// comparison.
int renameCalls = 0, renameFailAt = 0;
// The chosen call fails with 5 and leaves the disk alone. The others really rename, so a failure
// at the second call comes after the old file has been moved aside.
int16_t FailingRename(const char* from, const char* to) noexcept
{
    if (++renameCalls == renameFailAt) return 5;
    return dos_rename(from, to) == 0 ? 0 : 5;
}

}  // namespace

TEST_F(PalDiskTest, AFailedSaveKeepsTheOldFile)
{
    const Bytes old = FileOf(256);
    const HPALETTE p = PaletteOf(Entries(16));
    struct Case {
        const char* what;
        // -1 turns the short write off.
        int64_t shortWriteAt;
        int renameFailAt;
        const char* message;
        bool tempKept;
    };
    const Case cases[] = {
        {"a short write", 40, 0, "Insufficient space", false},
        {"the old file cannot be moved aside", -1, 1, "KEEP.$$$", true},
        {"the new file cannot take its place", -1, 2, "KEEP.$$$", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("KEEP.PAL", old);
        // A case that keeps the temporary file would otherwise leave it for the next one, whose
        // check for it would then prove nothing.
        std::filesystem::remove(temp_ / "KEEP.$$$");
        DriveControls& drive = DosDriveControls('C');
        drive.shortWriteAt = c.shortWriteAt;
        renameCalls = 0;
        renameFailAt = c.renameFailAt;
        SaveFiles().rename = FailingRename;
        MsgBoxScriptPush({c.message, "", -1, IDOK});
        EXPECT_LT(ColorTableSave(frame_, "C:\\TEMP\\KEEP.PAL", p), 0);
        drive.shortWriteAt = -1;
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        EXPECT_EQ(ReadHostFile(temp_ / "KEEP.PAL"), old);
        EXPECT_EQ(std::filesystem::exists(temp_ / "KEEP.$$$"), c.tempKept);
        if (c.tempKept) {
            EXPECT_EQ(ReadHostFile(temp_ / "KEEP.$$$"), FileOf(16)) << "the new data are not lost";
        }
    }
    // The port and its rename hook are shared state, so the default goes back before the last
    // save. The loop uses only EXPECT checks, so a failed one still reaches this line.
    SaveFiles() = SaveFilePort{};
    std::filesystem::remove(temp_ / "KEEP.$$$");
    // The same palette and path now save, which ties the failures above to the injected faults.
    EXPECT_EQ(ColorTableSave(frame_, "C:\\TEMP\\KEEP.PAL", p), 1);
    EXPECT_EQ(ReadHostFile(temp_ / "KEEP.PAL"), FileOf(16));
    DeleteObject(p);
}

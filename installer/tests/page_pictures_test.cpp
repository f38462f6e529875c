// Tests of the picture slots: the header check of picture files, loading the
// scrambled files, placement and cutting, shared pictures, CLEAR, NOTIFY and
// the errors of PUT.
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "installer/picture_image.h"
#include "ins_fixture.h"
#include "kernel/memory.h"

using namespace nxins;

namespace {

// Writes the low byte first, the order bitmap headers are stored in. The vector must already reach
// past at + 1, because nothing here grows it.
void Put16(std::vector<BYTE>& b, size_t at, WORD v)
{
    b[at] = LOBYTE(v);
    b[at + 1] = HIBYTE(v);
}

void Put32(std::vector<BYTE>& b, size_t at, DWORD v)
{
    Put16(b, at, LOWORD(v));
    Put16(b, at + 2, HIWORD(v));
}

// A plain bitmap of 1, 4 or 8 bits: file header, 40-byte header, colours, rows.
std::vector<BYTE> Bitmap(int32_t width, int32_t height, WORD bits, DWORD colours = 0)
{
    // A count of 0 means a full table: 16 entries for 4 bits, 256 for 8.
    const DWORD used = colours ? colours : DWORD(1) << bits;
    // Rows are padded to a multiple of 4 bytes: 40 pixels of 4 bits are 160 bits, (160 + 31) / 32
    // = 5, so 20 bytes.
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t offBits = 14 + 40 + used * 4;
    // A negative height means rows stored top-down. Only its magnitude counts for the size, while
    // the header below keeps the sign. A 40 x 30 picture of 4 bits takes 118 + 20 * 30 = 718
    // bytes.
    std::vector<BYTE> b(offBits + stride * size_t(height < 0 ? -height : height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, DWORD(b.size()));
    Put32(b, 10, DWORD(offBits));
    Put32(b, 14, 40);             // the header's size
    Put32(b, 18, DWORD(width));
    Put32(b, 22, DWORD(height));
    Put16(b, 26, 1);              // planes
    Put16(b, 28, bits);
    Put32(b, 46, colours);        // colours used, 0 for all
    // The table starts at 54, after 14 + 40 bytes of headers. An entry is blue, green, red and a
    // reserved byte, so + 2 is the red one.
    for (DWORD i = 0; i < used; ++i) b[54 + i * 4 + 2] = BYTE(i);  // shades of red
    return b;
}

// Takes the bitmap by value and scrambles that copy in place, so a caller's plain bitmap stays
// usable. The keys are the defaults, with which the installer can read the files in these tests.
std::vector<BYTE> Scrambled(std::vector<BYTE> b)
{
    PictureScramble(b, PICTURE_KEY1_DEFAULT, PICTURE_KEY2_DEFAULT);
    return b;
}

}  // namespace

// Gives each test a page and a logo area of fixed size, plus one picture that fits the page and
// one that exceeds it. SetUp runs anew for every test, so a test may delete or replace the files.
class PagePicturesTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        InstallerState& s = Ins();
        s.pageRect = RECT{16, 12, 382, 244};
        s.logoRect = RECT{16, 254, 382, 298};
        // The corner slots keep this distance from the page's edges; the expected positions below
        // depend on it.
        s.u = 20;
        s.textHeight = 14;
        PageStart();
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        // A bare file name in PUT is looked up here, while a full path is taken as it stands.
        ASSERT_GE(ScriptSetString("SRCDIR", "C:\\SRC\\"), 0);
        WriteDosFile("C:\\SRC\\SMALL.BMP", Scrambled(Bitmap(40, 30, 4)));
        WriteDosFile("C:\\SRC\\BIG.BMP", Scrambled(Bitmap(500, 300, 8)));
    }
    // Returns a reference into the installer's state, so a slot fetched once shows what later
    // statements put there.
    const PictureSlot& Slot(BYTE i) const { return Ins().slots[i]; }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
};

// Calls PictureCheck directly on plain bytes, so neither scrambling nor installer state plays a
// part. Each bad case spoils one thing in an otherwise good file, so that a refusal points to that
// one rule.
TEST(PictureImage, TheHeaderIsCheckedBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        bool good;
    };
    // The file comes in by value, so the shared good bitmap is unchanged for the next row. Two
    // bytes are written for WORD fields and four for DWORD fields; the wrong width would also
    // overwrite a neighbouring field.
    auto with = [](std::vector<BYTE> b, size_t at, DWORD v, int bytes) {
        if (bytes == 2)
            Put16(b, at, WORD(v));
        else
            Put32(b, at, v);
        return b;
    };
    const std::vector<BYTE> good = Bitmap(40, 30, 4);
    std::vector<BYTE> shortRows = good;
    // One byte less leaves the last row incomplete, the smallest shortage the check has to notice.
    shortRows.resize(shortRows.size() - 1);
    const Case cases[] = {
        {"a 4-bit picture", good, true},
        {"1 bit", Bitmap(17, 3, 1), true},
        {"8 bits, 200 colours", Bitmap(5, 5, 8, 200), true},
        {"rows top-down", Bitmap(5, -5, 8), true},
        {"no BM", with(good, 0, 'X', 2), false},
        {"a core header", with(good, 14, 12, 4), false},
        {"two planes", with(good, 26, 2, 2), false},
        {"24 bits, no colour table", with(good, 28, 24, 2), false},
        {"2 bits", with(good, 28, 2, 2), false},
        {"compressed", with(good, 30, 2, 4), false},
        {"17 colours of 4 bits", with(good, 46, 17, 4), false},
        {"width 0", with(good, 18, 0, 4), false},
        {"height 0", with(good, 22, 0, 4), false},
        {"width 40000", with(good, 18, 40000, 4), false},
        {"rows beyond the file", with(good, 22, 31, 4), false},
        {"the bits inside the colour table", with(good, 10, 60, 4), false},
        {"the bits beyond the file", with(good, 10, 0x7FFFFFFF, 4), false},
        {"a row cut short", shortRows, false},
        {"only the file header", std::vector<BYTE>(good.begin(), good.begin() + 14), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureLayout layout;
        EXPECT_EQ(PictureCheck(c.file, layout), c.good);
    }
    PictureLayout layout;
    // 200 colours take 800 bytes, not the 1024 of a full table, so the bits start earlier. A row
    // of 5 bytes is padded to 8.
    ASSERT_TRUE(PictureCheck(Bitmap(5, 5, 8, 200), layout));
    EXPECT_EQ(layout.colours, 200);
    EXPECT_EQ(layout.bitsAt, 14u + 40u + 800u);
    EXPECT_EQ(layout.stride, 8u);
}

// Corner slots stand u inside the page: the right ones at 382 - 20 - 40 = 322, the bottom ones at
// 244 - 20 - 30 = 194. CENTER ignores u: 16 + (366 - 40) / 2 = 179. Logo slots have no side margin
// and are centred in height: 254 + (44 - 30) / 2 = 261.
TEST_F(PagePicturesTest, PicturesArePlacedInTheirSlots)
{
    struct Case {
        const char* slot;
        BYTE index;
        int16_t x, y;
    };
    // A 40 x 30 picture on a page at 16,12 of 366 x 232 (u = 20), and in the logo area.
    const Case cases[] = {
        {"LEFT_TOP", SLOT_LEFT_TOP, 36, 32},          {"RIGHT_TOP", SLOT_RIGHT_TOP, 322, 32},
        {"RIGHT_BOTTOM", SLOT_RIGHT_BOTTOM, 322, 194}, {"LEFT_BOTTOM", SLOT_LEFT_BOTTOM, 36, 194},
        {"CENTER", SLOT_CENTER, 179, 113},            {"LOGO_LEFT", SLOT_LOGO_LEFT, 16, 261},
        {"LOGO_CENTER", SLOT_LOGO_CENTER, 179, 261},  {"LOGO_RIGHT", SLOT_LOGO_RIGHT, 342, 261},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_EQ(Run((std::string("PUT \"SMALL.BMP\" AT ") + c.slot).c_str()), 1) << LastBox();
        const PictureSlot& s = Slot(c.index);
        EXPECT_NE(s.picture, 0);
        EXPECT_NE(s.palette, 0);
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.y, c.y);
        EXPECT_EQ(s.width, 40);
        EXPECT_EQ(s.height, 30);
        // The picture fits every area, so nothing is cut and the source starts at its first pixel.
        EXPECT_EQ(s.sourceX, 0);
        EXPECT_EQ(s.sourceY, 0);
    }
    EXPECT_TRUE(Slot(SLOT_CENTER).flags & PICT_EXCLUDE_TEXT);  // CENTER excludes text by itself
    EXPECT_FALSE(Slot(SLOT_LEFT_TOP).flags & PICT_EXCLUDE_TEXT);
    ASSERT_EQ(Run("PUT \"SMALL.BMP\" AT LEFT_TOP EXCLUDETEXT FRAMED"), 1);
    // Compared as a whole, so a stray flag fails the test as well as a lacking one.
    EXPECT_EQ(Slot(SLOT_LEFT_TOP).flags, PICT_EXCLUDE_TEXT | PICT_FRAMED);
}

// A corner slot loses u on one side in each direction, leaving 366 - 20 = 346 by 232 - 20 = 212.
// RIGHT_BOTTOM therefore starts 154 and 88 pixels into the picture. CENTER has the full page and
// skips 67 and 34. The logo slots cut the height to 44, skipping 128 rows above.
TEST_F(PagePicturesTest, APictureLargerThanItsAreaIsCutByItsAlignment)
{
    struct Case {
        const char* slot;
        BYTE index;
        int16_t sourceX, sourceY, width, height;
    };
    // 500 x 300 on a page of 366 x 232: the corners keep their own corner,
    // CENTER its middle; LOGO_LEFT keeps its whole width.
    const Case cases[] = {
        {"LEFT_TOP", SLOT_LEFT_TOP, 0, 0, 346, 212},
        {"RIGHT_BOTTOM", SLOT_RIGHT_BOTTOM, 500 - 346, 300 - 212, 346, 212},
        {"CENTER", SLOT_CENTER, (500 - 366) / 2, (300 - 232) / 2, 366, 232},
        {"LOGO_LEFT", SLOT_LOGO_LEFT, 0, (300 - 44) / 2, 500, 44},
        {"LOGO_RIGHT", SLOT_LOGO_RIGHT, 500 - 366, (300 - 44) / 2, 366, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_EQ(Run((std::string("PUT \"BIG.BMP\" AT ") + c.slot).c_str()), 1) << LastBox();
        const PictureSlot& s = Slot(c.index);
        EXPECT_EQ(s.sourceX, c.sourceX);
        EXPECT_EQ(s.sourceY, c.sourceY);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
    // Cut to exactly the page's size, the picture starts at the page's own corner.
    EXPECT_EQ(Slot(SLOT_CENTER).x, 16);
    EXPECT_EQ(Slot(SLOT_CENTER).y, 12);
}

// Slots that copy from another slot hold the same handles, and the picture must live until the
// last holder lets go. The test releases it in both orders: first the page slots while BUFFER
// holds on, then BUFFER while LEFT_TOP does.
TEST_F(PagePicturesTest, ThePictureInBufferIsSharedAndOutlivesClear)
{
    ASSERT_EQ(Run("PUT \"SMALL.BMP\" AT BUFFER"), 1);
    ASSERT_EQ(Run("PUT \"SMALL.BMP\" AT LOGO_LEFT"), 1);
    ASSERT_EQ(dos_remove("C:\\SRC\\SMALL.BMP"), 0);  // BUFFER does not read the file again
    ASSERT_EQ(Run("PUT BUFFER AT CENTER"), 1) << LastBox();
    ASSERT_EQ(Run("PUT CENTER AT RIGHT_TOP"), 1);
    EXPECT_EQ(Slot(SLOT_CENTER).picture, Slot(SLOT_BUFFER).picture);
    EXPECT_EQ(Slot(SLOT_RIGHT_TOP).palette, Slot(SLOT_BUFFER).palette);
    // The position is worked out for the receiving slot, just as if the file had been put there
    // directly.
    EXPECT_EQ(Slot(SLOT_CENTER).x, 179);
    // CLEAR takes text, controls and the page's pictures; the logos and BUFFER stay.
    ASSERT_EQ(Run("CLEAR"), 1);
    EXPECT_EQ(Slot(SLOT_CENTER).picture, 0);
    EXPECT_EQ(Slot(SLOT_RIGHT_TOP).picture, 0);
    EXPECT_NE(Slot(SLOT_LOGO_LEFT).picture, 0);
    ASSERT_NE(Slot(SLOT_BUFFER).picture, 0);
    EXPECT_GT(GlobalSize(HGLOBAL(Slot(SLOT_BUFFER).picture)), 0u);  // its block is still alive
    ASSERT_EQ(Run("PUT BUFFER AT LEFT_TOP"), 1);
    // PUT NULL empties a slot. BUFFER gives up its hold first this time.
    ASSERT_EQ(Run("PUT NULL AT BUFFER"), 1);
    EXPECT_EQ(Slot(SLOT_BUFFER).picture, 0);
    EXPECT_GT(GlobalSize(HGLOBAL(Slot(SLOT_LEFT_TOP).picture)), 0u);  // LEFT_TOP holds it still
    // CLEAR with words removes only what they name, so TEXT alone leaves the picture and BITMAP
    // takes it.
    ASSERT_EQ(Run("CLEAR TEXT"), 1);
    EXPECT_NE(Slot(SLOT_LEFT_TOP).picture, 0);
    ASSERT_EQ(Run("CLEAR BITMAP TEXT"), 1);
    EXPECT_EQ(Slot(SLOT_LEFT_TOP).picture, 0);
    EXPECT_TRUE(Boxes().empty()) << LastBox();
}

TEST_F(PagePicturesTest, NotifyPutsASystemIconBesideTheText)
{
    ASSERT_EQ(Run("NOTIFY WARN BEEP"), 1);
    EXPECT_EQ(Slot(SLOT_LEFT_TOP).picture, 0);
    // The slot is filled first, so the icon has to replace a picture and its flags.
    ASSERT_EQ(Run("PUT \"SMALL.BMP\" AT LEFT_TOP"), 1);
    ASSERT_EQ(Run("NOTIFY WARN ME STAR"), 1);
    const PictureSlot& s = Slot(SLOT_LEFT_TOP);
    // System icons are shared: loading the same one again gives the same handle, which makes this
    // comparison possible.
    EXPECT_EQ(s.picture, WORD(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_ASTERISK))));
    EXPECT_EQ(s.flags, PICT_ICON);
    EXPECT_EQ(s.x, 16 + 20);
    // The height comes to 44: the page's top counted twice, plus u.
    EXPECT_EQ(s.y, 2 * 12 + 20);
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 32);
    ASSERT_EQ(Run("NOTIFY WARN ME HAND EXCLUDE"), 1);
    EXPECT_EQ(s.picture, WORD(LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_HAND))));
    EXPECT_EQ(s.flags, PICT_ICON | PICT_EXCLUDE_TEXT);
    // An icon is no picture to copy.
    EXPECT_EQ(Run("PUT LEFT_TOP AT CENTER"), 0);
    EXPECT_EQ(LastBox(), "Line(-1): " + NoTextMessage(6035));
}

TEST_F(PagePicturesTest, MissingAndDamagedPicturesEndTheInstallation)
{
    WriteDosFile("C:\\SRC\\PLAIN.BMP", Bitmap(40, 30, 4));  // not scrambled: damaged to the installer
    std::vector<BYTE> cut = Scrambled(Bitmap(40, 30, 4));
    // The cut comes after scrambling, and half the file is too short for all the rows.
    cut.resize(cut.size() / 2);
    WriteDosFile("C:\\SRC\\CUT.BMP", cut);
    struct Case {
        // The box is a std::string because some texts are joined at run time and must outlive the
        // table's construction.
        const char* statement;
        std::string box;
    };
    const Case cases[] = {
        {"PUT \"NONE.BMP\" AT LEFT_TOP", "Fatal error: Open file 'C:\\SRC\\NONE.BMP' failed"},
        {"PUT \"PLAIN.BMP\" AT LEFT_TOP", "Fatal error: Reading 'C:\\SRC\\PLAIN.BMP' failed"},
        {"PUT \"C:\\SRC\\CUT.BMP\" AT LEFT_TOP", "Fatal error: Reading 'C:\\SRC\\CUT.BMP' failed"},
        {"PUT \"SMALL.BMP\" AT NOWHERE", "Line(-1): " + NoTextMessage(6015)},
        {"PUT \"SMALL.BMP\" AT LEFT_TOP SIDEWAYS", "Line(-1): " + NoTextMessage(6015)},
        {"PUT NOVARIABLE AT LEFT_TOP", "Line(-1): " + NoTextMessage(6015)},
        {"PUT 12 AT LEFT_TOP", "Line(-1): " + NoTextMessage(6015)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Both lists are emptied for each row; otherwise a box or WM_CLOSE from the row before
        // could make this one pass.
        Boxes().clear();
        Posts().clear();
        EXPECT_EQ(Run(c.statement), 0);
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_TRUE(Posted(WM_CLOSE));
        // A failed PUT leaves the slot empty. This holds across the loop because no row succeeds.
        EXPECT_EQ(Slot(SLOT_LEFT_TOP).picture, 0);
    }
}

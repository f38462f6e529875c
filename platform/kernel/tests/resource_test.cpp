// Resources: the test module's compiled script read back, string loading, the
// template parsers, the image decoders on damaged files, and the per-instance API.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "memory.h"
#include "module.h"
#include "resource.h"
#include "resources/TESTMOD/testmod_ids.h"

// Checks resource handling at three levels against one compiled module, TESTMOD. The first tests
// look bytes up in its resource set through Res and compare the parsed or decoded results with
// literal expected values. The parser and image tests then cut short or overwrite those same bytes
// and expect a refusal. The last group registers a module descriptor holding the same set and goes
// through instance handles, so results can be compared with what Res returns. Lookups by Res need
// no instance, while the API tests rely on their fixture to create one first.
DECLARE_RESOURCE_SET(TESTMOD);

namespace {

using Bytes = std::vector<BYTE>;

const ResourceSet* Testmod() { return ResourceSet_TESTMOD(); }

// Returns a view of the set's bytes, empty when nothing matches. The tests use that emptiness as
// the sign of a missing resource.
std::span<const BYTE> Res(LPCSTR name, LPCSTR type) { return ResourceSetBytes(Testmod(), name, type); }
std::span<const BYTE> Res(WORD id, LPCSTR type) { return Res(MAKEINTRESOURCE(id), type); }

// Opened in binary so that no newline translation alters the bytes. A file that cannot be opened
// yields an empty vector, not an error, so a caller comparing contents should first check that it
// got something.
Bytes ReadFile(const std::string& name)
{
    std::ifstream in(std::string(SUITE_SOURCE_DIR) + "/resources/TESTMOD/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// The compiled test module.

struct StringCase {
    UINT id;
    const char* text;   // null: missing
};

// Strings are stored in blocks of 16 ids, which is why a missing id has separate cases: an unused
// slot in a block that exists, and a block that does not exist. 0xFFFF is 4095 * 16 + 15, the last
// slot of the last possible block.
const StringCase STRINGS[] = {
    {IDS_TITLE, "Test Module"},
    {IDS_GREETING, "Hello, world"},
    {IDS_ESCAPES, "Tab\there\nline \"quoted\" \\ \"doubled\" AA"},
    {IDS_LONG, "0123456789ABCDEFGHIJ"},
    {IDS_EXPR, "Expression"},              // an id from an expression over later #defines
    {IDS_ACCENTS, "Caf\xE9 \xA9"},          // in code page 1252
    {0xFFFF, "Last id"},
    {IDS_EMPTY_SLOT, nullptr},             // in a block that exists
    {0, nullptr},                          // in the first block, never given
    {5000, nullptr},                       // in no block
};

TEST(TestmodResources, StringsReadBackWithTheSharedHeaderIds)
{
    // Ties the value the C++ compiler sees to the one the script was compiled with; the lookup
    // below would miss if the two read the header differently.
    static_assert(IDS_EXPR == 205);
    for (const StringCase& c : STRINGS) {
        SCOPED_TRACE(c.id);
        char buf[256];
        // Filling with 'x' makes a missing terminator visible. A string that is not found must
        // still write an empty string, or the comparison would read the filler.
        std::memset(buf, 'x', sizeof buf);
        const int16_t n = ResourceSetLoadString(Testmod(), c.id, buf, sizeof buf);
        const std::string want = c.text ? c.text : "";
        EXPECT_EQ(n, int16_t(want.size()));
        EXPECT_EQ(std::string(buf), want);
    }
}

// The size counts the terminator and the result does not, so a full copy needs a size one above
// the text length.
struct TruncationCase {
    int16_t size;
    int16_t result;
    const char* text;   // null: the buffer is not touched
};

// The text has 20 characters: size 20 keeps 19 of them and size 21 is the first that holds them
// all. Size 1 also returns 0 but writes the terminator, unlike sizes 0 and -1, which write
// nothing.
const TruncationCase TRUNCATIONS[] = {
    {-1, 0, nullptr}, {0, 0, nullptr}, {1, 0, ""}, {2, 1, "0"},
    {20, 19, "0123456789ABCDEFGHI"}, {21, 20, "0123456789ABCDEFGHIJ"}, {200, 20, "0123456789ABCDEFGHIJ"},
};

TEST(TestmodResources, LoadStringCopiesAtMostSizeLessOne)
{
    for (const TruncationCase& c : TRUNCATIONS) {
        SCOPED_TRACE(c.size);
        char buf[256];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(ResourceSetLoadString(Testmod(), IDS_LONG, buf, c.size), c.result);
        if (c.text) {
            EXPECT_EQ(std::string(buf), c.text);
        } else {
            EXPECT_EQ(buf[0], 'x');
        }
        // For size 20 this looks at buf[20], the first byte outside the stated size. Sizes of 0 or
        // less fall back to buf[0], since a negative index would be invalid.
        EXPECT_EQ(buf[c.size > 0 ? c.size : 0], 'x');   // nothing past the buffer
    }
    // A null buffer gives 0 even though the size claims room for 10 bytes, and so does a null set.
    EXPECT_EQ(ResourceSetLoadString(Testmod(), IDS_LONG, nullptr, 10), 0);
    EXPECT_EQ(ResourceSetLoadString(nullptr, IDS_LONG, nullptr, 10), 0);
}

TEST(TestmodResources, MenuTemplateRoundTrips)
{
    std::vector<MenuTemplateItem> menu;
    ASSERT_TRUE(MenuTemplateParse(Res(IDM_MAIN, RT_MENU), menu));
    // Fatal checks on sizes come before the indexing that depends on them; with a plain EXPECT a
    // short menu would be read out of range.
    ASSERT_EQ(menu.size(), 3u);
    const MenuTemplateItem& file = menu[0];
    EXPECT_EQ(file.flags, MENUTPL_POPUP);
    EXPECT_EQ(file.text, "&File");
    ASSERT_EQ(file.items.size(), 4u);
    EXPECT_EQ(file.items[0].text, "&Open...\tCtrl+O");
    EXPECT_EQ(file.items[0].id, IDM_OPEN);
    EXPECT_EQ(file.items[1].flags, MENUTPL_GRAYED);
    EXPECT_TRUE(file.items[2].IsSeparator());
    EXPECT_EQ(file.items[3].id, IDM_EXIT);
    EXPECT_EQ(file.items[3].flags, 0);   // the end mark is not an item flag

    const MenuTemplateItem& options = menu[1];
    EXPECT_EQ(options.flags, MENUTPL_POPUP | MENUTPL_INACTIVE);
    struct { WORD id; WORD flags; } const want[] = {
        {IDM_GRAY, MENUTPL_GRAYED | MENUTPL_CHECKED}, {IDM_CHECK, MENUTPL_CHECKED},
        {IDM_INACTIVE, MENUTPL_INACTIVE}, {IDM_BARBREAK, MENUTPL_MENUBARBREAK}, {IDM_BREAK, MENUTPL_MENUBREAK},
    };
    ASSERT_EQ(options.items.size(), 6u);
    // Only the first five entries are plain items. The sixth is a nested popup and is checked
    // through its own item list below.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(options.items[i].id, want[i].id);
        EXPECT_EQ(options.items[i].flags, want[i].flags);
    }
    ASSERT_EQ(options.items[5].items.size(), 1u);
    EXPECT_EQ(options.items[5].items[0].id, IDM_DEEP);
    EXPECT_EQ(menu[2].flags, MENUTPL_HELP);
    EXPECT_EQ(menu[2].id, IDM_HELP);

    // Named, in any case.
    ASSERT_TRUE(MenuTemplateParse(Res("smallMenu", RT_MENU), menu));
    // The vector still held the three entries of the main menu, so a size of 1 also shows that
    // parsing replaces the old contents and does not append.
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text, "One");
}

TEST(TestmodResources, AcceleratorTableRoundTrips)
{
    std::vector<AccelEntry> table;
    ASSERT_TRUE(AccelTableParse(Res(IDA_MAIN, RT_ACCELERATOR), table));
    // Rows follow the order of the table. Ctrl+O without the virtual-key flag is stored as a
    // control character: 'O' is 0x4F, and 0x4F - 0x40 = 0x0F. The letter 's' keeps its lower case
    // for the same reason: it is a character, not a key.
    struct { BYTE flags; WORD key; WORD cmd; } const want[] = {
        {0, 0x0F, IDM_OPEN},
        {0, 's', IDM_SAVE},
        {ACCELTPL_VIRTKEY | ACCELTPL_ALT, 'X', IDM_EXIT},
        {ACCELTPL_VIRTKEY, 0x70, IDM_HELP},
        {ACCELTPL_VIRTKEY | ACCELTPL_SHIFT | ACCELTPL_CONTROL | ACCELTPL_NOINVERT, 0x2E, IDM_GRAY},
        {0, 65, IDM_CHECK},
    };
    ASSERT_EQ(table.size(), std::size(want));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].flags, want[i].flags);
        EXPECT_EQ(table[i].key, want[i].key);
        EXPECT_EQ(table[i].cmd, want[i].cmd);
    }
}

TEST(TestmodResources, DialogTemplateRoundTrips)
{
    DialogTemplate d;
    ASSERT_TRUE(DialogTemplateParse(Res(IDD_ABOUT, RT_DIALOG), d));
    // The font bit is expected on top of the listed styles because this template carries a point
    // size and face name, both checked below.
    EXPECT_EQ(d.style, 0x80C80080u | DS_SETFONT_STYLE);   // DS_MODALFRAME WS_POPUP WS_CAPTION WS_SYSMENU
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.y, 20);
    EXPECT_EQ(d.cx, 180);
    EXPECT_EQ(d.cy, 120);
    EXPECT_EQ(d.caption, "About Test");
    EXPECT_EQ(d.className, "TestDlgClass");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.faceName, "Helv");
    EXPECT_TRUE(d.menu.present);
    EXPECT_FALSE(d.menu.isId);
    // The menu name comes back in upper case, although the menu test finds the same resource as
    // "smallMenu". Names match without regard to case.
    EXPECT_EQ(d.menu.text, "SMALLMENU");

    // CHILD combines WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000), the two styles every
    // control here has.
    constexpr DWORD CHILD = 0x50000000, GROUP = 0x00020000, TABSTOP = 0x00010000, BORDER = 0x00800000;
    struct Want {
        WORD id;
        const char* cls;
        DWORD style;
        const char* text;
        int16_t x, y, cx, cy;
    };
    // Rows are in template order, which the loop relies on. The id 0xFFFF is -1 held in a WORD,
    // and several controls share it, so controls are matched by position and not by id.
    const Want want[] = {
        {0xFFFF, "STATIC", CHILD | GROUP | 0x00, "Left", 4, 4, 40, 8},
        {0xFFFF, "STATIC", CHILD | GROUP | 0x02, "Right", 50, 4, 40, 8},
        {0xFFFF, "STATIC", CHILD | GROUP | 0x01 | 0x80, "Centre", 96, 4, 40, 8},
        {IDC_NAME, "EDIT", CHILD | TABSTOP | 0x80, "", 4, 16, 100, 12},          // NOT WS_BORDER
        {IDC_LIST, "LISTBOX", CHILD | BORDER | 0x00200000 | 0x03, "", 4, 32, 60, 40},
        {IDC_COMBO, "COMBOBOX", CHILD | TABSTOP | 0x03, "", 70, 32, 60, 50},
        {0xFFFF, "BUTTON", CHILD | 0x07, "Group", 4, 76, 80, 30},
        {IDC_CHECK, "BUTTON", CHILD | TABSTOP | 0x02, "Check", 8, 84, 50, 10},
        {IDC_AUTOCHECK, "BUTTON", CHILD | TABSTOP | 0x03, "Auto check", 8, 94, 50, 10},
        {IDC_RADIO, "BUTTON", CHILD | GROUP | 0x04, "Radio", 90, 84, 40, 10},
        {IDC_AUTORADIO, "BUTTON", CHILD | 0x09, "Auto radio", 90, 94, 40, 10},
        {IDC_SCROLL, "SCROLLBAR", CHILD | 0x01, "", 140, 16, 8, 60},
        {IDC_ICON, "STATIC", CHILD | 0x03, "TESTICON", 150, 80, 0, 0},
        {IDC_CUSTOM, "NxButton", CHILD | TABSTOP | 0x05, "Custom", 100, 100, 30, 12},
        {0xFFFF, "STATIC", CHILD | 0x07, "", 0, 0, 1, 1},
        {1, "BUTTON", CHILD | TABSTOP | 0x01, "OK", 120, 104, 24, 12},
        {2, "BUTTON", CHILD | TABSTOP | 0x00, "Cancel", 150, 104, 24, 12},
    };
    // The extra one is the icon control named by an integer, which does not fit the text column
    // and is checked after the loop.
    ASSERT_EQ(d.controls.size(), std::size(want) + 1);
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const DialogControlTemplate& c = d.controls[i];
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.className, want[i].cls);
        // Predefined classes are stored as a one-byte code and give a nonzero atom along with
        // their name. NxButton is stored as a string, so its atom is 0.
        EXPECT_EQ(c.classAtom != 0, std::string(want[i].cls) != "NxButton");
        EXPECT_EQ(c.style, want[i].style);
        EXPECT_EQ(c.text.text, want[i].text);
        EXPECT_EQ(c.x, want[i].x);
        EXPECT_EQ(c.y, want[i].y);
        EXPECT_EQ(c.cx, want[i].cx);
        EXPECT_EQ(c.cy, want[i].cy);
        EXPECT_FALSE(c.text.isId);
    }
    // An icon named by its integer id, with a size and a style.
    const DialogControlTemplate& icon = d.controls.back();
    EXPECT_TRUE(icon.text.isId);
    EXPECT_EQ(icon.text.id, IDI_APP);
    EXPECT_EQ(icon.style, CHILD | 0x03 | 0x80);
    EXPECT_EQ(icon.cx, 16);
    EXPECT_EQ(icon.cy, 16);

    // The same object is parsed into again, so the absent menu and empty control list below also
    // prove that nothing survives from the first dialog.
    ASSERT_TRUE(DialogTemplateParse(Res("PLAIN", RT_DIALOG), d));
    EXPECT_EQ(d.style, 0x80C80000u);   // WS_POPUP WS_BORDER WS_SYSMENU, and WS_CAPTION for the caption
    EXPECT_EQ(d.caption, "Plain");
    EXPECT_FALSE(d.menu.present);
    EXPECT_TRUE(d.controls.empty());
}

TEST(TestmodResources, DataResourcesByIdNameAndType)
{
    // Words and double words are stored low byte first: 0x1234 becomes 34 12 and 0x12345678
    // becomes 78 56 34 12. Taking begin and end from two calls works only because both views cover
    // the same memory.
    EXPECT_EQ(Bytes(Res(IDR_TABLE, RT_RCDATA).begin(), Res(IDR_TABLE, RT_RCDATA).end()),
              (Bytes{1, 0, 2, 0, 0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 'a', 'b', 'c', 0}));
    EXPECT_EQ(Res("#100", RT_RCDATA).data(), Res(IDR_TABLE, RT_RCDATA).data());   // "#100" is the integer 100
    const Bytes bmp = ReadFile("testmod.bmp");
    ASSERT_FALSE(bmp.empty());
    EXPECT_EQ(Bytes(Res(101, RT_RCDATA).begin(), Res(101, RT_RCDATA).end()), bmp);
    // Both the name and the type are given in lower case here and in upper case on the next line;
    // either spelling must find the BDATA entries.
    EXPECT_EQ(Bytes(Res("whitestr", "bdata").begin(), Res("whitestr", "bdata").end()), (Bytes{0x35, 7, 7, 8}));
    EXPECT_EQ(Res("BLACKLEN", "BDATA").size(), ReadFile("testmod.cur").size());
    // A type may be a plain integer too, here 513, and is then matched by number like an id.
    EXPECT_EQ(Bytes(Res(300, MAKEINTRESOURCE(513)).begin(), Res(300, MAKEINTRESOURCE(513)).end()), (Bytes{7, 0}));
    // Wrong type, wrong name, and names that are no integer.
    EXPECT_TRUE(Res(IDR_TABLE, RT_DIALOG).empty());
    EXPECT_TRUE(Res("WHITESTR", RT_RCDATA).empty());
    EXPECT_TRUE(Res("#", RT_RCDATA).empty());
    EXPECT_TRUE(Res("#100x", RT_RCDATA).empty());
    // 70000 does not fit in a 16-bit id. Without a range check it would wrap to 70000 - 65536 =
    // 4464 and could match some other resource.
    EXPECT_TRUE(Res("#70000", RT_RCDATA).empty());
    EXPECT_EQ(ResourceSetFind(nullptr, MAKEINTRESOURCE(1), RT_RCDATA), nullptr);
}

TEST(TestmodResources, BitmapDecodesToItsPixels)
{
    DibImage dib;
    ASSERT_TRUE(DibDecode(Res(IDB_PICTURE, RT_BITMAP), dib));
    EXPECT_EQ(dib.width, 5);
    EXPECT_EQ(dib.height, 3);
    EXPECT_EQ(dib.bitCount, 4);
    ASSERT_EQ(dib.colors.size(), 16u);
    // The three channels differ, so swapping red and blue, which a DIB stores in blue, green, red
    // order, would show.
    EXPECT_EQ(dib.colors[3].red, 48);
    EXPECT_EQ(dib.colors[3].green, 207);
    EXPECT_EQ(dib.colors[3].blue, 24);
    // Five pixels of 4 bits take 20 bits, or 3 bytes, and rows are padded to a multiple of 4.
    // Three rows of 4 bytes make the 12 below.
    ASSERT_EQ(dib.Stride(), 4u);
    ASSERT_EQ(dib.bits.size(), 12u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Top row y = 0 starts at byte (2 - 0) * 4 = 8. Two pixels share a byte, so x = 3 is
            // found in byte 9.
            const BYTE b = dib.bits[(2 - y) * 4 + x / 2];   // rows bottom-up
            // The even pixel is in the high half of the byte and the odd one in the low half. The
            // picture counts up from 0, so pixel (3, 1) must hold 3 + 5 = 8.
            EXPECT_EQ(x % 2 ? b & 15 : b >> 4, (x + 5 * y) % 16) << x << "," << y;
        }
    // The same bitmap as a packed DIB (no file header).
    const auto file = Res(IDB_PICTURE, RT_BITMAP);
    DibImage packed;
    // Dropping the 14-byte file header leaves the info header first. The decoder must then work
    // out where the bits start without the header's offset field.
    ASSERT_TRUE(DibDecode(file.subspan(14), packed));
    EXPECT_EQ(packed.bits, dib.bits);
}

TEST(TestmodResources, IconAndCursorKeepTheImageNearestThirtyTwo)
{
    IconImage icon;
    ASSERT_TRUE(IconDecode(Res(IDI_APP, RT_ICON), false, icon));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.xorMask.bitCount, 4);   // the 16-colour one, not the 2-colour one
    // An icon's DIB header counts the colour rows and the mask rows together, so the stored height
    // is 64. The decoder must hand back half of it.
    EXPECT_EQ(icon.xorMask.height, 32);
    // One bit per pixel makes 32 / 8 = 4 bytes a row, already a multiple of 4, times 32 rows.
    ASSERT_EQ(icon.andMask.size(), 32u * 4);
    EXPECT_EQ(icon.andMask[31 * 4], 0xFF);   // the top rows are masked (stored last)
    EXPECT_EQ(icon.andMask[0], 0x00);
    EXPECT_EQ(icon.xorMask.bits[0], 0x00);   // pixels 0 and 1: colour 0
    EXPECT_EQ(icon.xorMask.bits[1], 0x11);   // pixels 2 and 3: colour 1

    IconImage cursor;
    ASSERT_TRUE(IconDecode(Res(IDC_POINTER, RT_CURSOR), true, cursor));
    EXPECT_EQ(cursor.width, 32);
    EXPECT_EQ(cursor.hotspotX, 5);
    EXPECT_EQ(cursor.hotspotY, 7);
    EXPECT_EQ(cursor.xorMask.bitCount, 1);
    EXPECT_EQ(cursor.andMask[0], 0x00);   // left half clear
    // Byte 2 of a row covers pixels 16 to 23, the start of the right half.
    EXPECT_EQ(cursor.andMask[2], 0xFF);   // right half set

    // The flag says which kind is expected, and data of the other kind must be refused even though
    // it is well formed.
    EXPECT_FALSE(IconDecode(Res(IDI_APP, RT_ICON), true, cursor));      // an icon is no cursor
    EXPECT_FALSE(IconDecode(Res(IDC_POINTER, RT_CURSOR), false, icon));
}

// ---------------------------------------------------------------------------
// Damaged input.

TEST(ResourceParsers, EveryTruncatedTemplateIsRefused)
{
    // Each template is cut to every length from 0 to one byte short. All must fail, so the parsers
    // have to check the remaining length before each read and cannot accept a partial result.
    const auto menu = Res(IDM_MAIN, RT_MENU);
    const auto accel = Res(IDA_MAIN, RT_ACCELERATOR);
    const auto dialog = Res(IDD_ABOUT, RT_DIALOG);
    std::vector<MenuTemplateItem> items;
    std::vector<AccelEntry> table;
    DialogTemplate d;
    for (size_t n = 0; n < menu.size(); ++n) EXPECT_FALSE(MenuTemplateParse(menu.first(n), items)) << n;
    // A failed parse leaves the output empty, even when several items had been read before the
    // data ran out.
    EXPECT_TRUE(items.empty());
    for (size_t n = 0; n < accel.size(); ++n) EXPECT_FALSE(AccelTableParse(accel.first(n), table)) << n;
    for (size_t n = 0; n < dialog.size(); ++n) EXPECT_FALSE(DialogTemplateParse(dialog.first(n), d)) << n;
    EXPECT_TRUE(d.controls.empty());
}

TEST(ResourceParsers, BadTemplateFieldsAreRefused)
{
    std::vector<MenuTemplateItem> items;
    // Version 1 is not a menu template of this kind.
    EXPECT_FALSE(MenuTemplateParse(Bytes{1, 0, 0, 0, 0x80, 0, 1, 0, 'a', 0}, items));
    // The same bytes with version 0 parse, so the version word alone caused the refusal above.
    // They hold two header words, the end mark 0x80, id 1 and the text "a".
    EXPECT_TRUE(MenuTemplateParse(Bytes{0, 0, 0, 0, 0x80, 0, 1, 0, 'a', 0}, items));
    // Popups nested deeper than allowed.
    Bytes deep{0, 0, 0, 0};
    // 0x90 is the popup bit 0x10 with the end mark 0x80. A popup has no id word, so its text
    // follows at once, and each one is the last entry of its level.
    for (int i = 0; i < 20; ++i) deep.insert(deep.end(), {0x90, 0, 'p', 0});
    deep.insert(deep.end(), {0x80, 0, 1, 0, 'x', 0});
    EXPECT_FALSE(MenuTemplateParse(deep, items));
    // The third argument is the depth limit. Twenty popups plus the level holding "x" make 21, so
    // these bytes are well formed and only the default limit refuses them.
    EXPECT_TRUE(MenuTemplateParse(deep, items, 21));

    // A control of class number 0x86 names no class.
    Bytes dialog{0, 0, 0, 0x80, 1, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0};
    // Position, size, id and style take 14 bytes. Then come the class code 0x86, an empty text and
    // a count of 0 extra bytes, which puts the class code third from the end.
    const Bytes control{0, 0, 0, 0, 5, 0, 5, 0, 1, 0, 0, 0, 0, 0x50, 0x86, 0, 0};
    Bytes bad = dialog;
    bad.insert(bad.end(), control.begin(), control.end());
    DialogTemplate d;
    EXPECT_FALSE(DialogTemplateParse(bad, d));
    bad[bad.size() - 3] = 0x80;
    EXPECT_TRUE(DialogTemplateParse(bad, d));
    EXPECT_EQ(d.controls.at(0).className, "BUTTON");
    // Extra bytes counted past the end.
    bad.back() = 4;
    // The last byte now announces 4 extra bytes while none follow.
    EXPECT_FALSE(DialogTemplateParse(bad, d));
}

// One edit to a good file: the bytes replace those at the given offset and the length stays the
// same. The label names the case in a failure message.
struct Patch {
    const char* what;
    size_t at;
    Bytes bytes;
};

Bytes Patched(std::span<const BYTE> base, const Patch& p)
{
    Bytes b(base.begin(), base.end());
    // The checked at() throws if an edit runs past the end, so a wrong offset fails the test and
    // does not write outside the copy.
    for (size_t i = 0; i < p.bytes.size(); ++i) b.at(p.at + i) = p.bytes[i];
    return b;
}

// Each case breaks one rule. The colour table spans 54 to 54 + 16 * 4 = 118, so a bit offset of 60
// falls inside it. A height of 100 needs 400 bytes where 12 exist. The top-down case writes -3 as
// FD FF FF FF and carries on through planes, depth, compression and size, since run-length data
// must be bottom-up.
TEST(ResourceImages, DamagedBitmapsAreRefused)
{
    const auto bmp = Res(IDB_PICTURE, RT_BITMAP);
    // Offsets: file header 0-13, info header 14-53 (width 18, height 22,
    // planes 26, bits 28, compression 30, size 34, colours used 46), table 54.
    const Patch patches[] = {
        {"header size 20", 14, {20}},
        {"two planes", 26, {2}},
        {"3 bits per pixel", 28, {3}},
        {"17 colours in a 4-bit table", 46, {17}},
        {"width 0", 18, {0}},
        {"width 40000", 18, {0x40, 0x9C}},
        {"height 0", 22, {0}},
        {"bits past the end", 10, {0xF0}},
        {"bits inside the colour table", 10, {60}},
        {"tall enough to overrun", 22, {100}},
        {"run-length on 4 bits with 8-bit code", 30, {1}},
        {"bit fields", 30, {3}},
        {"run-length of no size", 30, {2, 0, 0, 0, 0, 0, 0, 0}},
        {"top-down run-length", 22, {0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 2, 0, 0, 0, 12}},
        {"huge table past the end", 46, {0, 0, 0, 0x80}},
    };
    DibImage dib;
    // Decoding the untouched file first shows that later refusals come from the edits. It also
    // leaves the image filled, so the first failure has something to clear.
    ASSERT_TRUE(DibDecode(bmp, dib));
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(DibDecode(Patched(bmp, p), dib));
        EXPECT_TRUE(dib.bits.empty());
    }
    for (size_t n = 0; n < bmp.size(); ++n) EXPECT_FALSE(DibDecode(bmp.first(n), dib)) << n;
    // Top-down plain bits are fine.
    EXPECT_TRUE(DibDecode(Patched(bmp, {"top-down", 22, {0xFD, 0xFF, 0xFF, 0xFF}}), dib));
    // The negative height is kept as the mark of top-down order, so code that uses it as a row
    // count must take its absolute value.
    EXPECT_EQ(dib.height, -3);
}

// Offsets are built from the directory layout. With three entries the first image starts at 6 + 3
// * 16 = 54, and its height field lies 8 bytes in. A height of 33 cannot be split evenly into
// colour and mask rows.
TEST(ResourceImages, DamagedIconsAndCursorsAreRefused)
{
    const auto ico = Res(IDI_APP, RT_ICON);
    const auto cur = Res(IDC_POINTER, RT_CURSOR);
    // Directory: 6-byte header, then 16-byte entries (size at +8, offset at +12).
    const Patch icoPatches[] = {
        {"reserved word set", 0, {1}},
        {"no images", 4, {0}},
        {"more entries than the file holds", 4, {200}},
        {"image offset past the end", 6 + 12, {0xFF, 0xFF, 0, 0}},
        {"image size past the end", 6 + 16 + 8, {0xFF, 0xFF, 0, 0}},
        {"odd DIB height", 6 + 3 * 16 + 8, {33}},
    };
    IconImage image;
    for (const Patch& p : icoPatches) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(IconDecode(Patched(ico, p), false, image));
        EXPECT_TRUE(image.andMask.empty());
    }
    // The hot spot must lie inside the image it belongs to.
    EXPECT_FALSE(IconDecode(Patched(cur, {"hot spot x 32", 6 + 16 + 4, {32}}), true, image));
    EXPECT_FALSE(IconDecode(Patched(cur, {"hot spot y 40", 6 + 16 + 6, {40}}), true, image));
    for (size_t n = 0; n < ico.size(); ++n) EXPECT_FALSE(IconDecode(ico.first(n), false, image)) << n;
    for (size_t n = 0; n < cur.size(); ++n) EXPECT_FALSE(IconDecode(cur.first(n), true, image)) << n;
}

// ---------------------------------------------------------------------------
// The API on module instances.

int TestmodMain(HINSTANCE, HINSTANCE, LPSTR, int) noexcept { return 0; }

// Carries the same resource set that Testmod() returns, which lets the API tests compare their
// results with Res, down to the data pointer.
const ModuleDesc TESTMOD_DESC = {
    "TESTMOD.EXE", "TESTMOD", MODULE_PROGRAM, TestmodMain, nullptr, nullptr, {}, ResourceSet_TESTMOD(), 0,
};

// Gives each test an instance of the module that belongs to the test task. The base set-up must
// run first, and the module is registered before the instance is created. A fatal failure in SetUp
// makes gtest skip the test body, so tests may use instance_ unchecked.
class ResourceApiTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ASSERT_TRUE(ModuleRegisterBuiltin(TESTMOD_DESC));
        instance_ = ModuleCreateInstance(TESTMOD_DESC, TestTask());
        ASSERT_TRUE(instance_);
    }
    HINSTANCE instance_{};
};

TEST_F(ResourceApiTest, FindLoadLockAndFree)
{
    const HRSRC found = FindResource(instance_, MAKEINTRESOURCE(IDR_TABLE), RT_RCDATA);
    ASSERT_TRUE(found);
    EXPECT_EQ(FindResource(instance_, "#100", RT_RCDATA), found);   // one handle per resource
    EXPECT_EQ(SizeofResource(instance_, found), 16u);
    EXPECT_EQ(SizeofResource(HINSTANCE{}, found), 0u);
    EXPECT_EQ(SizeofResource(instance_, HRSRC{}), 0u);

    const HGLOBAL block = LoadResource(instance_, found);
    ASSERT_TRUE(block);
    // The second load returns the same handle and adds a use, so two calls to FreeResource are
    // needed before the block goes.
    EXPECT_EQ(LoadResource(instance_, found), block);   // loaded twice: one block, two uses
    const BYTE* p = static_cast<const BYTE*>(LockResource(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 16), Bytes(Res(IDR_TABLE, RT_RCDATA).begin(), Res(IDR_TABLE, RT_RCDATA).end()));
    UnlockResource(block);
    EXPECT_EQ(GlobalGetOwner(block), HTASK{});   // the module's, not the task's heap

    // FALSE means success. Of the two uses, the first call leaves one and the second ends the
    // block, so the third call finds nothing to free and returns nonzero.
    EXPECT_EQ(FreeResource(block), FALSE);
    EXPECT_GE(GlobalSize(block), 16u);            // still one use left
    EXPECT_EQ(FreeResource(block), FALSE);
    EXPECT_NE(FreeResource(block), FALSE);        // no longer a resource
    // The find handle outlives the freed block and can be used to load the resource again.
    const HGLOBAL again = LoadResource(instance_, found);
    ASSERT_TRUE(again);
    EXPECT_EQ(FreeResource(again), FALSE);
}

TEST_F(ResourceApiTest, MissingResourcesAndForeignInstances)
{
    EXPECT_FALSE(FindResource(instance_, MAKEINTRESOURCE(999), RT_RCDATA));
    EXPECT_FALSE(FindResource(instance_, "NOSUCH", "BDATA"));
    EXPECT_FALSE(FindResource(HINSTANCE{}, MAKEINTRESOURCE(IDR_TABLE), RT_RCDATA));
    EXPECT_FALSE(LoadResource(instance_, HRSRC{}));
    EXPECT_EQ(LockResource(HGLOBAL{}), nullptr);
    EXPECT_NE(FreeResource(HGLOBAL{}), FALSE);
    EXPECT_TRUE(ResourceBytes(HINSTANCE{}, MAKEINTRESOURCE(IDM_MAIN), RT_MENU).empty());
    // Equal pointers show that this call gives a view of the module's own data and not a copy.
    EXPECT_EQ(ResourceBytes(instance_, MAKEINTRESOURCE(IDM_MAIN), RT_MENU).data(), Res(IDM_MAIN, RT_MENU).data());
}

TEST_F(ResourceApiTest, LoadBitmapMakesADisplayBitmapOfTheResource)
{
    const HBITMAP bitmap = LoadBitmap(instance_, MAKEINTRESOURCE(IDB_PICTURE));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    ASSERT_GT(GetObject(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    // Every pixel comes out in the colour the file's table gives it.
    DibImage dib;
    ASSERT_TRUE(DibDecode(Res(IDB_PICTURE, RT_BITMAP), dib));
    const HDC dc = CreateCompatibleDC(HDC{});
    // The previous object is kept because a bitmap must be selected out of its device context
    // before it can be deleted.
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const BYTE* row = dib.bits.data() + size_t(2 - y) * dib.Stride();
            // For pixel (3, 1) the row starts at byte 4, and the low half of byte 5 gives index 8.
            // That entry of the colour table is what GetPixel should return.
            const BYTE index = BYTE(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
            const RgbQuad c = dib.colors[index];
            EXPECT_EQ(GetPixel(dc, int16_t(x), int16_t(y)), RGB(c.red, c.green, c.blue)) << x << "," << y;
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_FALSE(LoadBitmap(instance_, MAKEINTRESOURCE(99)));
    EXPECT_FALSE(LoadBitmap(HINSTANCE{}, MAKEINTRESOURCE(IDB_PICTURE)));
}

TEST_F(ResourceApiTest, LoadStringThroughTheInstance)
{
    char buf[32];
    EXPECT_EQ(LoadString(instance_, IDS_TITLE, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "Test Module");
    // Size 6 leaves room for five characters and the terminator, so "Hello, world" is cut to
    // "Hello".
    EXPECT_EQ(LoadString(instance_, IDS_GREETING, buf, 6), 5);
    EXPECT_STREQ(buf, "Hello");
    // The buffer still holds "Hello" here, so the empty string below proves that a missing id
    // clears it.
    EXPECT_EQ(LoadString(instance_, IDS_EMPTY_SLOT, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LoadString(HINSTANCE{}, IDS_TITLE, buf, sizeof buf), 0);
}

TEST_F(ResourceApiTest, ATasksLoadedResourcesGoWhenItEnds)
{
    HGLOBAL block{};
    // The task loads the resource and ends without freeing it, leaving the release to the task's
    // end. Capturing block by reference is fine because the task runs to its end inside this test.
    StartTask("LOADER", [&block]() {
        const HINSTANCE inst = ModuleCreateInstance(TESTMOD_DESC, TaskCurrent());
        block = LoadResource(inst, FindResource(inst, MAKEINTRESOURCE(IDR_TABLE), RT_RCDATA));
        return 0;
    });
    ASSERT_TRUE(RunUntilIdle());
    // Without this check a task that never loaded anything would pass the loop below, as no live
    // block has a null handle.
    ASSERT_TRUE(block);
    // Loaded resources have no owning task, as FindLoadLockAndFree shows, so the search is made
    // under the null task and not under the one that ended.
    for (const MemoryLedgerBlock& b : MemoryLedgerBlocks(HTASK{}, true)) EXPECT_NE(b.handle, block);
    // The test task's own loads stay.
    const HGLOBAL mine = LoadResource(instance_, FindResource(instance_, MAKEINTRESOURCE(IDR_TABLE), RT_RCDATA));
    ASSERT_TRUE(mine);
    EXPECT_NE(LockResource(mine), nullptr);
    UnlockResource(mine);
    EXPECT_EQ(FreeResource(mine), FALSE);
}

}  // namespace

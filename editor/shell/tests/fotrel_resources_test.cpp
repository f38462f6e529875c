// The editor's compiled resources: the preloaded texts and their buffer
// sizes, the menu bar, the stitch menu and the accelerators, the menu hints,
// error texts, and the pictures the windows load by id.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "kernel/resource.h"
#include "user/user.h"

// Compares the FOTREL resource set with tables written out by hand, so a changed text, id, flag or
// position fails on a named row. Strings are read through Str; menus, accelerators, icons, cursors
// and bitmaps are fetched as raw bytes by Res and passed to their parsers, so no window or module
// instance is needed. Menus are trees, and Flatten turns them into rows that ExpectMenu can match
// one by one with the flat tables. Several tables depend on each other through command ids, so a
// new command usually touches the menu, its hint and perhaps an accelerator.
DECLARE_RESOURCE_SET(FOTREL);

namespace {

const ResourceSet* Fotrel()
{
    return ResourceSet_FOTREL();
}

// The whole string, or "\x01missing" when the table has none.
std::string Str(UINT id)
{
    // Holds 255 characters and a terminator, so a longer text would be compared only in part. A
    // stored but empty string gives n == 0 and counts as missing too.
    char buf[256];
    const int16_t n = ResourceSetLoadString(Fotrel(), id, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string("\x01missing");
}

// Relies on the marker starting with a control character, which none of the expected texts here
// does.
bool Has(UINT id)
{
    return Str(id) != "\x01missing";
}

// Looks the resource up by number within a type. The same number may serve several types: 1 is
// used below for a menu, an accelerator table, an icon and a bitmap.
std::span<const BYTE> Res(WORD id, LPCSTR type)
{
    return ResourceSetBytes(Fotrel(), MAKEINTRESOURCE(id), type);
}

// ---------------------------------------------------------------------------
// Texts that start-up loads into fixed buffers: a missing one, or one that
// does not fit its buffer with its terminator, stops the program.

struct PreloadCase {
    UINT id;
    int16_t size;  // the buffer, terminator included
};

// Each size includes the terminator. String 316, "FR_MCPANNEL", has 11 characters and a size of
// 12, so it fills its buffer exactly and cannot grow by even one letter unless the size grows too.
constexpr PreloadCase PRELOADED[] = {
    {1, 32},    {9, 30},    {6, 15},   {3, 20},   {8, 80},    {1001, 30}, {1002, 20}, {21, 40},  {22, 40},
    {19, 40},   {20, 40},   {23, 5},   {24, 20},  {25, 5},    {27, 20},   {34, 5},    {35, 5},   {77, 16},
    {1020, 25}, {1021, 40}, {97, 8},   {95, 8},   {96, 8},    {59, 10},   {189, 15},  {190, 15}, {247, 8},
    {260, 10},  {261, 10},  {262, 5},  {280, 13}, {281, 5},   {282, 6},   {284, 8},   {285, 8},  {286, 8},
    {287, 6},   {288, 4},   {289, 4},  {305, 8},  {308, 15},  {293, 15},  {294, 12},  {295, 6},  {306, 16},
    {307, 16},  {297, 8},   {298, 8},  {299, 8},  {309, 3},   {310, 13},  {311, 10},  {312, 12}, {314, 12},
    {315, 12},  {316, 12},  {317, 15}, {321, 8},  {322, 6},   {400, 6},   {326, 12},  {327, 12}, {328, 12},
    {330, 8},   {332, 6},   {333, 5},  {334, 5},  {335, 8},   {336, 5},   {337, 10},  {340, 10}, {346, 10},
    {347, 8},   {349, 14},  {350, 3},  {351, 3},  {352, 3},   {353, 3},   {354, 3},   {355, 3},  {363, 3},
    {364, 3},   {365, 3},   {375, 35}, {376, 35}, {381, 3},   {382, 3},   {383, 3},   {385, 4},  {401, 20},
    {415, 20},  {403, 80},  {505, 40}, {510, 16}, {511, 120}, {512, 120}, {513, 15},  {514, 10}, {515, 20},
    {516, 20},  {520, 20},  {517, 20}, {518, 20}, {519, 20},  {521, 80},  {237, 15},  {238, 15}, {239, 15},
    {240, 15},  {241, 15},  {242, 15}, {243, 15}, {633, 20},  {634, 20},  {635, 20},  {180, 14}, {181, 10},
    {414, 25},
};

TEST(FotrelStrings, EveryPreloadedTextExistsAndFitsItsBuffer)
{
    for (const PreloadCase& c : PRELOADED) {
        SCOPED_TRACE(testing::Message() << "string " << c.id << " in " << c.size);
        const std::string s = Str(c.id);
        // Existence is checked apart from the length, because the missing marker is itself only 8
        // characters long and would pass the size check for a 10-byte buffer.
        ASSERT_TRUE(Has(c.id));
        // Strictly less, which leaves one byte for the terminator.
        EXPECT_LT(s.size(), size_t(c.size));
        // Loaded with the buffer's size it comes back whole.
        char buf[256];
        // The count returned must equal the full length, so a load that cut the text short fails
        // here. The local buffer has to be at least as large as the largest size in the table, now
        // 120.
        EXPECT_EQ(ResourceSetLoadString(Fotrel(), c.id, buf, c.size), int16_t(s.size()));
    }
}

struct TextCase {
    UINT id;
    const char* text;
};

// Texts the program uses as names or compares byte for byte.
constexpr TextCase NAMES[] = {
    {1, "Fotrel Pro"},
    {2, "Frame"},
    {3, "MDIChild"},
    {4, "Tools"},
    {5, "Status"},
    {27, "Paint"},
    {314, "FR_ONETOOL"},
    {315, "FR_CPANNEL"},
    {316, "FR_MCPANNEL"},
    {317, "FR_PMCPANNEL"},
    {326, "FR_FBColor"},
    {8, "FOTREL.HLP"},
    {521, "NXSCAN.HLP"},
    {280, "FOTREL.INI"},
    {310, "NXSCAN.DRV"},
    {311, "NXSCAN"},
    {329, "FR"},
    {330, "%d.%d"},
    {415, "INSTALL\\FRQP.NBM"},
    {631, "110"},
    {552, ";Fotrel Pro Open Command File"},
    {950, "Video"},
    {6, "untitled - %d"},
    {23, " "},
    {25, "\t"},
    {501, "  "},
    {363, "\xB0"},  // the degree sign in code page 1252
};

// Messages whose words matter: the questions, the range checks, and error
// texts (code c is string 4000 + c) including their spelling slips.
constexpr TextCase MESSAGES[] = {
    {9, "Insufficient global memory."},
    {403, "Insufficient global memory. Please try to terminate other applications."},
    {554, "Please complete the Fotrel Pro operation first."},
    {2002, "Save current editing (%ls)?"},
    {2003, "Illegal number."},
    {2004, "Value must be within range (%d - %d)."},
    {2014, "Fail to load JPEG module."},
    {4000 - 1, "Insufficient global memory."},
    {4000 - 2, "Insufficient disk space!"},
    {4000 - 5, "File %s not found."},
    {4000 - 10, "User aborted."},
    {4000 - 22, "This format of TIFF compression cannnot be opened."},
    {4000 - 29, "Image width or height is too large to operate."},
    {4000 - 53, "Internal error. (Error code=%s)"},
    {4000 - 64,
     "Insufficient system resource. Please try to terminate other applications or close some documents."},
    {4000 - 67, "TIFF strip is too Large."},
    {4000 - 74, "No help can be accessed for this command. %s not found."},
    {4000 - 81,
     "Help specific to your scanner has not been provided by the manufacturer. Please consult the "
     "documentation or the Fotrel Pro help."},
};

// EXPECT lets the loop go on after a mismatch, so one run reports all wrong texts. A string that
// does not exist shows up as the missing marker against the wanted words.
TEST(FotrelStrings, NamesAndMessagesReadExactly)
{
    for (const TextCase& c : NAMES) {
        SCOPED_TRACE(testing::Message() << "string " << c.id);
        EXPECT_EQ(Str(c.id), c.text);
    }
    // The error rows keep the code visible in the id: 4000 - 22 is string 3978, the text for code
    // -22.
    for (const TextCase& c : MESSAGES) {
        SCOPED_TRACE(testing::Message() << "string " << c.id);
        EXPECT_EQ(Str(c.id), c.text);
    }
}

TEST(FotrelStrings, ErrorCodesWithoutTextStayEmpty)
{
    // Codes the error table leaves out show nothing rather than a neighbour's text.
    for (const int code : {-6, -26, -41, -60, -63, -71, -82}) {
        SCOPED_TRACE(code);
        // The sum is made as a signed int before the cast, so code -6 becomes 3994 and not a
        // wrapped value. If one of these codes gains a text, it must leave this list.
        EXPECT_FALSE(Has(UINT(4000 + code)));
    }
}

// ---------------------------------------------------------------------------
// Menu 1: one row per item in template order; depth 0 is the menu bar.

enum : WORD { POP = MENUTPL_POPUP, GRAY = MENUTPL_GRAYED, CHECK = MENUTPL_CHECKED };

// One flattened menu item. Popups have id 0 because they send no command, and their children
// follow at depth + 1.
struct MenuRow {
    int depth;
    WORD flags;  // MenuTemplateFlags; a separator is {d, 0, 0, ""}
    WORD id;
    const char* text;
};

// Rows are in the order a depth-first walk meets them. "&Paste" at depth 1 is followed by its two
// items at depth 2, and "C&lear" returns to depth 1. Rows are matched by index, so an item added
// to the resource needs its row at the same place, or the count check fails. The part after \t is
// only the shown key name; the key itself works through the accelerator table, so both must be
// changed together. A doubled && displays one ampersand.
const MenuRow MENU_1[] = {
    {0, POP, 0, "&File"},
    {1, 0, 4112, "&New..."},
    {1, 0, 4128, "&Open...\tCtrl+O"},
    {1, 0, 4129, "Res&tore"},
    {1, 0, 4130, "&Close"},
    {1, 0, 4144, "&Save\tCtrl+S"},
    {1, 0, 4160, "Save &as..."},
    {1, 0, 0, ""},
    {1, 0, 4145, "Ac&quire..."},
    {1, 0, 4146, "S&elect Source..."},
    {1, 0, 0, ""},
    {1, 0, 4176, "&Print...\tCtrl+P"},
    {1, 0, 4192, "P&rinter Setup..."},
    {1, 0, 0, ""},
    {1, 0, 4197, "Pre&ferences..."},
    {1, 0, 0, ""},
    {1, 0, 4208, "E&xit\tCtrl+X"},
    {0, POP, 0, "&Edit"},
    {1, 0, 8208, "&Undo\tAlt+BkSp"},
    {1, 0, 0, ""},
    {1, 0, 8224, "Cu&t\tShift+Del"},
    {1, 0, 8240, "&Copy\tCtrl+Ins"},
    {1, POP, 0, "&Paste"},
    {2, 0, 8256, "&As Selection\tShift+Ins"},
    {2, 0, 8257, "&Into Selection"},
    {1, 0, 8272, "C&lear\tDel"},
    {1, POP, 0, "Clip&board"},
    {2, 0, 8261, "&Load from File..."},
    {2, 0, 8262, "&Save to File..."},
    {2, 0, 8263, "&Display"},
    {1, 0, 0, ""},
    {1, POP, 0, "&Select"},
    {2, 0, 8304, "&None\tCtrl+N"},
    {2, 0, 8305, "&Invert"},
    {2, 0, 8306, "&Border..."},
    {2, 0, 0, ""},
    {2, 0, 8307, "&Discard Floating"},
    {1, 0, 8274, "Stitc&h...\tCtrl+T"},
    {1, 0, 8279, "&Duplicate\tCtrl+D"},
    {1, 0, 8276, "Res&oluti&on..."},
    {1, 0, 8277, "Resa&mple...\tCtrl+M"},
    {1, 0, 0, ""},
    {1, 0, 8273, "&Fill...\tCtrl+F"},
    {1, 0, 8275, "C&rop\tCtrl+C"},
    {1, POP, 0, "Fl&ip"},
    {2, 0, 8280, "&Horizontal"},
    {2, 0, 8281, "&Vertical"},
    {1, POP, 0, "Rotat&e"},
    {2, 0, 8289, "&Left 90\xB0"},
    {2, 0, 8290, "&Right 90\xB0"},
    {2, 0, 8291, "&180\xB0"},
    {2, 0, 8292, "&Freely"},
    {2, 0, 8293, "&Degree...\tCtrl+R"},
    {2, 0, 0, ""},
    {2, 0, 8294, "by &Horizontal line"},
    {2, 0, 8295, "by &Vertical line"},
    {1, 0, 8296, "Free Resi&ze\tCtrl+Z"},
    {1, 0, 8297, "Sl&ant"},
    {0, POP, 0, "&Image"},
    {1, 0, 16416, "&Tone Adjustment...\tF5"},
    {1, 0, 16448, "Brightness && &Contrast...\tF6"},
    {1, 0, 16464, "&Hue && Saturation...\tF7"},
    {1, 0, 16405, "&Invert\tF8"},
    {1, 0, 16512, "&Level Adjustment...\tF9"},
    {1, 0, 0, ""},
    {1, 0, 4393, "&Average..."},
    {1, POP, 0, "&Blur"},
    {2, 0, 4390, "&Slightly"},
    {2, 0, 4391, "&More"},
    {2, 0, 4392, "&Heavily"},
    {1, POP, 0, "&Sharpen"},
    {2, 0, 4378, "&Slightly"},
    {2, 0, 4379, "&More"},
    {2, 0, 4380, "S&trongly"},
    {1, 0, 4386, "&Emphasize Edges"},
    {1, 0, 0, ""},
    {1, 0, 4387, "&Find Edges"},
    {1, 0, 4404, "&Mosaic..."},
    {1, 0, 4436, "Emb&oss..."},
    {0, POP, 0, "&Convert"},
    {1, 0, 4897, "&Black && White\t(1-bit)"},
    {1, 0, 4898, "&Grayscale\t(8-bit)"},
    {1, 0, 0, ""},
    {1, 0, 4899, "&Indexed 16-Color\t(4-bit)"},
    {1, 0, 4900, "I&ndexed 256-Color\t(8-bit)"},
    {1, 0, 4902, "RGB True &Color\t(24-bit)"},
    {0, POP, 0, "&View"},
    {1, 0, 24608, "&Actual View"},
    {1, POP, 0, "Zoom &In"},
    {2, 0, 24610, "&2x"},
    {2, 0, 24612, "&4x"},
    {2, 0, 24616, "&8x"},
    {1, POP, 0, "Zoom &Out"},
    {2, 0, 24594, "1/&2x"},
    {2, 0, 24596, "1/&4x"},
    {2, 0, 24600, "1/&8x"},
    {1, 0, 24593, "Fit in &Window\tCtrl+W"},
    {1, 0, 24624, "&Full Screen\tCtrl+V"},
    {1, 0, 0, ""},
    {1, 0, 24626, "I&mage Information..."},
    {1, 0, 24627, "S&ystem Information..."},
    {1, 0, 0, ""},
    {1, 0, 24628, "&Color Table..."},
    {1, 0, 0, ""},
    {1, 0, 24625, "Show &Rulers"},
    {1, 0, 24629, "Show &Tool Bar"},
    {1, 0, 24631, "Show Color &Palette"},
    {1, 0, 24630, "Show Status &Line"},
    {0, POP, 0, "Cap&ture"},
    {1, 0, 4373, "Scree&n..."},
    {1, 0, 0, ""},
    {1, GRAY, 4336, "Dummy"},
    {1, 0, 0, ""},
    {1, POP, 0, "&Post Processing"},
    {2, 0, 24833, "&Auto Tone Adjustment..."},
    {2, 0, 24834, "&Brightness && Contrast..."},
    {2, 0, 24835, "&Tone Adjustment..."},
    {1, CHECK, 24836, "Sho&w Scanning"},
    {0, POP, 0, "&Window"},
    {1, 0, 28677, "&Add a View\tCtrl+A"},
    {1, 0, 28704, "&Cascade\tShift+F5"},
    {1, 0, 28688, "&Tile\tShift+F4"},
    {1, 0, 28720, "Arrange &Icons"},
    {0, POP, 0, "&Help"},
    {1, 0, 32784, "&Index\tF1"},
    {1, 0, 32816, "&Commands"},
    {1, 0, 32800, "&Tools"},
    {1, 0, 32832, "Fotrel Pro &Basics"},
    {1, 0, 32789, "Sh&ortcuts"},
    {1, 0, 32837, "I&mage Input Device"},
    {1, 0, 32848, "&Using Help\tShift+F10"},
    {1, 0, 0, ""},
    {1, 0, 32864, "&About Fotrel Pro..."},
};

// These items sit directly on the bar and send a command when clicked, so they have no popup flag.
// Their ids are command numbers, separate from string ids: command 505 is "&Abort!", while string
// 505 is the text of the File popup.
const MenuRow MENU_9[] = {
    {0, 0, 501, "&Stitch!"},         {0, 0, 502, "Zoom&In!"}, {0, 0, 503, "Zoom&Out!"},
    {0, 0, 504, "&Transparency..."}, {0, 0, 505, "&Abort!"},  {0, 0, 506, "&Help!"},
};

// Walks depth first, each item before its children, and ends at items with an empty child list.
// out[i] and depths[i] describe the same item. out points into the caller's vectors, so these must
// stay alive and unchanged while it is used.
void Flatten(const std::vector<MenuTemplateItem>& items, int depth, std::vector<const MenuTemplateItem*>& out,
             std::vector<int>& depths)
{
    for (const MenuTemplateItem& item : items) {
        out.push_back(&item);
        depths.push_back(depth);
        Flatten(item.items, depth + 1, out, depths);
    }
}

// Hands the parsed tree back through parsed so that a test can check more of it. An ASSERT here
// leaves only this helper, and the calling test carries on, so a caller must check what it needs
// before indexing into the tree.
void ExpectMenu(WORD menuId, std::span<const MenuRow> want, std::vector<MenuTemplateItem>& parsed)
{
    ASSERT_TRUE(MenuTemplateParse(Res(menuId, RT_MENU), parsed));
    std::vector<const MenuTemplateItem*> got;
    std::vector<int> depths;
    Flatten(parsed, 0, got, depths);
    // Has to be fatal: the loop below indexes got and depths by the length of want, and would run
    // past their end if the resource had fewer items.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "menu " << menuId << " row " << i << " " << want[i].text);
        EXPECT_EQ(depths[i], want[i].depth);
        EXPECT_EQ(got[i]->flags, want[i].flags);
        EXPECT_EQ(got[i]->id, want[i].id);
        EXPECT_EQ(got[i]->text, want[i].text);
    }
}

TEST(FotrelMenus, MenuBarHasEveryPopupAndItemInOrder)
{
    std::vector<MenuTemplateItem> bar;
    ExpectMenu(1, MENU_1, bar);
    // Fatal as well, because bar[0] is read next, even when ExpectMenu gave up early and left the
    // tree empty.
    ASSERT_EQ(bar.size(), 8u);  // the router finds File 0 ... Help 7 by position
    // The frame tells a shifted bar by comparing position 0 with string 505.
    EXPECT_EQ(bar[0].text, Str(505));
}

TEST(FotrelMenus, StitchMenuBarHasItsSixCommands)
{
    std::vector<MenuTemplateItem> bar;
    ExpectMenu(9, MENU_9, bar);
}

TEST(FotrelMenus, ShowHideTextsMatchTheItemsTheyReplace)
{
    // The View popup starts with the "Show" texts that the menu state later
    // swaps with their "Hide" partners.
    std::vector<MenuTemplateItem> bar;
    ASSERT_TRUE(MenuTemplateParse(Res(1, RT_MENU), bar));
    // View is the fifth popup of the bar: File 0, Edit 1, Image 2, Convert 3, View 4. A popup
    // inserted before it would shift this index.
    const auto& view = bar[4].items;
    // Searches only the popup's direct items. An id that is not found gives an empty string, which
    // can never equal a result of Str, since that returns either text or the missing marker. A
    // lost item therefore fails the comparison.
    auto textOf = [&](WORD id) {
        for (const auto& item : view)
            if (item.id == id) return item.text;
        return std::string();
    };
    EXPECT_EQ(textOf(24629), Str(83));
    EXPECT_EQ(textOf(24631), Str(93));
    EXPECT_EQ(textOf(24630), Str(91));
    EXPECT_EQ(textOf(24625), Str(89));
    // The two texts of a pair must differ, or swapping them would show no change. If both strings
    // were missing, both would be the marker and this would fail as well.
    EXPECT_NE(Str(84), Str(83));
    EXPECT_NE(Str(94), Str(93));
    EXPECT_NE(Str(92), Str(91));
    EXPECT_NE(Str(90), Str(89));
}

TEST(FotrelMenus, EveryCommandHasAHint)
{
    // The status bar shows string id + 12288 for a menu item; the device
    // placeholder shares the device list's hint.
    for (WORD menuId : {WORD(1), WORD(9)}) {
        std::vector<MenuTemplateItem> bar;
        ASSERT_TRUE(MenuTemplateParse(Res(menuId, RT_MENU), bar));
        std::vector<const MenuTemplateItem*> items;
        std::vector<int> depths;
        Flatten(bar, 0, items, depths);
        for (const MenuTemplateItem* item : items) {
            // Separators and popups send no command, so they need no hint of their own.
            if (item->IsSeparator() || (item->flags & MENUTPL_POPUP)) continue;
            SCOPED_TRACE(testing::Message() << item->id << " " << item->text);
            // &New, 4112, takes hint 4112 + 12288 = 16400. The ids 4336 to 4345 all share 16624,
            // which is 4336 + 12288, so the first of them gets the same hint either way and the
            // other nine are folded onto it.
            const UINT hint = item->id >= 4336 && item->id <= 4345 ? 16624 : item->id + 12288u;
            EXPECT_TRUE(Has(hint));
        }
    }
    // The loop proves only that hints exist; these lines check wording. 16401 and 16385 belong to
    // ids 4113 and 4097, which are not items of either menu, so the loop does not reach them.
    EXPECT_EQ(Str(16401), "Reopen the files you were working with most recently.");
    EXPECT_EQ(Str(16624), "Image input related function.");
    EXPECT_EQ(Str(16385), "Press F1 for help.");
}

// ---------------------------------------------------------------------------
// Accelerator table 1.

constexpr BYTE V = ACCELTPL_VIRTKEY, CTRL = ACCELTPL_CONTROL, SHIFT = ACCELTPL_SHIFT, ALT = ACCELTPL_ALT;

// Field order follows the rows below: modifier flags, virtual key, then the command sent.
struct AccelCase {
    BYTE flags;
    WORD key;
    WORD cmd;
};

// Letters are written as capitals because a letter's virtual-key code is its capital's character
// code. All the commands are also items of menu 1, with the same ids. Some pairings differ from
// common habit and are intended by the table: Ctrl+C crops, Ctrl+V is full screen, Ctrl+X exits
// and Ctrl+Z is free resize, while copy and paste use Ctrl+Ins and Shift+Ins.
constexpr AccelCase ACCELERATORS[] = {
    {V | CTRL, 'S', 4144},       {V | CTRL, 'O', 4128},
    {V | CTRL, 'P', 4176},       {V | CTRL, 'X', 4208},
    {V | ALT, VK_BACK, 8208},    {V | SHIFT, VK_DELETE, 8224},
    {V | CTRL, VK_INSERT, 8240}, {V | SHIFT, VK_INSERT, 8256},
    {V, VK_DELETE, 8272},        {V | CTRL, 'F', 8273},
    {V | CTRL, 'D', 8279},       {V | CTRL, 'T', 8274},
    {V | CTRL, 'C', 8275},       {V | CTRL, 'M', 8277},
    {V | CTRL, 'N', 8304},       {V | CTRL, 'R', 8293},
    {V | CTRL, 'Z', 8296},       {V, VK_F5, 16416},
    {V, VK_F6, 16448},           {V, VK_F7, 16464},
    {V, VK_F8, 16405},           {V, VK_F9, 16512},
    {V | CTRL, 'W', 24593},      {V | CTRL, 'V', 24624},
    {V | CTRL, 'A', 28677},      {V | SHIFT, VK_F4, 28688},
    {V | SHIFT, VK_F5, 28704},   {V | SHIFT, VK_F10, 32848},
    {V, VK_F1, 32784},
};

TEST(FotrelAccelerators, TableOneMapsEveryKeyToItsCommand)
{
    std::vector<AccelEntry> table;
    ASSERT_TRUE(AccelTableParse(Res(1, RT_ACCELERATOR), table));
    // Fatal, since the loop indexes both tables with one counter and is only in range when the
    // lengths agree.
    ASSERT_EQ(table.size(), std::size(ACCELERATORS));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i << " command " << ACCELERATORS[i].cmd);
        // The whole flag byte is compared. The last row expects plain V, so a parsed entry must
        // not carry an end-of-table mark in its flags.
        EXPECT_EQ(table[i].flags, ACCELERATORS[i].flags);
        EXPECT_EQ(table[i].key, ACCELERATORS[i].key);
        EXPECT_EQ(table[i].cmd, ACCELERATORS[i].cmd);
    }
}

// ---------------------------------------------------------------------------
// Pictures.

TEST(FotrelPictures, IconAndBitmapsHaveTheSizesTheirWindowsUse)
{
    IconImage icon;
    // The second argument selects the format: false reads an icon, true reads a cursor, as in the
    // cursor test below.
    ASSERT_TRUE(IconDecode(Res(1, RT_ICON), false, icon));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.xorMask.bitCount, 4);

    struct BitmapCase {
        WORD id;
        int32_t width, height;
    };
    // 200: the background pattern. 97 and 197: the tool box's swatch band,
    // as wide as the tool box's client area (two buttons and a pixel) and
    // reaching from the swatch top to the client area's bottom.
    // The tool bar's buttons: the tool id at 24 pixels, id + 100 at 32.
    std::vector<BitmapCase> cases = {{200, 8, 8}, {97, 49, 47}, {197, 65, 63}};
    // Tool 3, for example, adds bitmap 3 at 24 x 24 and bitmap 103 at 32 x 32. The swatch widths
    // above follow from the same two sizes: 2 * 24 + 1 = 49 and 2 * 32 + 1 = 65. A new tool button
    // needs both pictures and its id in this list.
    for (WORD tool : {1, 3, 6, 7, 8, 17, 18, 19, 33, 34, 36, 49, 55}) {
        cases.push_back({tool, 24, 24});
        cases.push_back({WORD(tool + 100), 32, 32});
    }
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bitmap " << c.id);
        DibImage dib;
        // Fatal, so a picture that cannot be decoded ends the test before its size is compared;
        // the trace names the bitmap.
        ASSERT_TRUE(DibDecode(Res(c.id, RT_BITMAP), dib));
        EXPECT_EQ(dib.width, c.width);
        EXPECT_EQ(dib.height, c.height);
        EXPECT_EQ(dib.planes, 1);
    }
}

TEST(FotrelPictures, EveryCursorDecodesWithAHotSpotOnIt)
{
    // The selection tools' cursors, the stitch marker, the tool bar's tool
    // cursors and the slant cursor.
    for (WORD id : {10, 11, 12, 32, 41, 16, 18, 20, 24, 25, 31, 37, 38}) {
        SCOPED_TRACE(testing::Message() << "cursor " << id);
        IconImage cursor;
        ASSERT_TRUE(IconDecode(Res(id, RT_CURSOR), true, cursor));
        EXPECT_EQ(cursor.width, 32);
        EXPECT_EQ(cursor.height, 32);
        // The hot spot counts from 0, so 31 is the last position inside a 32-pixel picture.
        EXPECT_LT(cursor.hotspotX, 32);
        EXPECT_LT(cursor.hotspotY, 32);
        // Some pixel is drawn: an AND bit of 0, or a set XOR bit (inverted).
        bool drawn = false;
        // An AND byte of 0xFF with an XOR byte of 0 is eight see-through pixels; anything else
        // draws at least one. A cursor made only of such bytes would decode without error and yet
        // be invisible. One index reads both masks, so the XOR mask needs at least as many bytes
        // as the AND mask, as it has in a one-bit cursor. The loop stops at the first drawn byte.
        for (size_t i = 0; i < cursor.andMask.size() && !drawn; ++i)
            drawn = cursor.andMask[i] != 0xFF || cursor.xorMask.bits[i] != 0;
        EXPECT_TRUE(drawn);
    }
}

}  // namespace

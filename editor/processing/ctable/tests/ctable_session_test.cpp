// The Edit Color Table dialog on the running editor, driven from View >
// Color Table as a user drives it: a cell edited through the Color Selector,
// OK, Undo and Redo; the first row only on a 16-colour image; Save, Load,
// damaged files and Cancel; all checked on the screen and on the disk.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/processing/ctable/ctable.h"
#include "editor/shell/tests/session_fixture.h"

namespace {

using namespace fotrel;

// Time for the frame's timers to run out after a dialog or a menu.
#define SETTLE "advance 600\nwait-idle\n"

using Bytes = std::vector<BYTE>;

constexpr int16_t IMAGE_SIZE = 64;

COLORREF Entry(int i)
{
    return RGB(BYTE(255 - i), BYTE(i * 3), BYTE(i * 37));
}

void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}

// A 64 x 64 BMP of 8 or 4 bits whose 4 x 4 block (x, y) is index y * 16 + x
// (index x on 16 colours), with the palette Entry.
Bytes IndexedBmp(WORD bits)
{
    const DWORD colours = bits == 8 ? 256 : 16, stride = IMAGE_SIZE * bits / 8;
    const DWORD offset = 14 + 40 + 4 * colours, size = offset + stride * IMAGE_SIZE;
    Bytes b{'B', 'M'};
    Put32(b, size);
    Put32(b, 0);
    Put32(b, offset);
    for (DWORD v : {40u, DWORD(IMAGE_SIZE), DWORD(IMAGE_SIZE)}) Put32(b, v);
    b.insert(b.end(), {1, 0, BYTE(bits), 0});
    for (DWORD v : {0u, stride * IMAGE_SIZE, 2835u, 2835u, colours, 0u}) Put32(b, v);
    for (DWORD i = 0; i < colours; ++i)
        b.insert(b.end(), {GetBValue(Entry(i)), GetGValue(Entry(i)), GetRValue(Entry(i)), 0});
    for (int y = IMAGE_SIZE - 1; y >= 0; --y)
        for (int x = 0; x < IMAGE_SIZE; x += 8 / bits) {
            const int index = bits == 8 ? (y / 4) * 16 + x / 4 : x / 4;
            b.push_back(bits == 8 ? BYTE(index) : BYTE(index << 4 | ((x + 1) / 4)));
        }
    return b;
}

Bytes PalFile(int entries, COLORREF (*colour)(int))
{
    Bytes b{0x00, 0x03, BYTE(entries), BYTE(entries >> 8)};
    for (int i = 0; i < entries; ++i)
        b.insert(b.end(), {GetRValue(colour(i)), GetGValue(colour(i)), GetBValue(colour(i)), 0});
    b.insert(b.end(), 4, 0);
    return b;
}

COLORREF Other(int i)
{
    return RGB(BYTE(i), BYTE(100), BYTE(200 - i % 100));
}

class ColorTableSessionTest : public session::EditorSessionTest {
protected:
    std::vector<BYTE> Picture() override { return IndexedBmp(bits_); }
    const char* PictureName() const override { return "PIC.BMP"; }
    void SetUp() override
    {
        session::EditorSessionTest::SetUp();
        if (HasFatalFailure()) return;
        Run("advance 600\nwait-idle\n");
    }
    void Open()
    {
        Run("keys %vc\nwait-idle\n");
        dialog_ = FindWindow("#32770", "Edit Color Table");
        ASSERT_TRUE(dialog_);
    }
    // The screen point at the middle of a cell: the grid fills the frame
    // control less 8 pixels on each side, centred.
    POINT Cell(int column, int row)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog_, ID_CT_GRID), &r);
        InflateRect(&r, -9, -9);
        const int w = r.right - r.left, h = r.bottom - r.top, cw = w / 16, ch = h / 16;
        const int x = r.left + (w - 16 * cw + 1) / 2 + column * cw + cw / 2;
        const int y = r.top + (h - 16 * ch + 1) / 2 + row * ch + ch / 2;
        return POINT{int16_t(x), int16_t(y)};
    }
    COLORREF CellShown(int column, int row)
    {
        const POINT p = Cell(column, row);
        return ScreenPixel(p.x, p.y) & 0xFFFFFF;
    }
    void ClickCell(int column, int row)
    {
        const POINT p = Cell(column, row);
        Run("click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nwait-idle\n");
    }
    // A push button of the dialog clicked: after Load or Save the focus
    // stays on that button, so Enter would press it again.
    void ClickButton(int16_t id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        Run("click " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
            "\nwait-idle\n" SETTLE);
    }
    // The image's 4 x 4 block (x, y) on the canvas.
    COLORREF BlockShown(int16_t x, int16_t y) { return Shown(int16_t(4 * x + 1), int16_t(4 * y + 1)); }
    void WriteTemp(const char* name, const Bytes& b)
    {
        std::ofstream(Root() / "C/TEMP" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // A file of C:\TEMP by its DOS name: the host spells it in either case.
    Bytes ReadTemp(const char* name)
    {
        for (const auto& e : std::filesystem::directory_iterator(Root() / "C/TEMP")) {
            if (strcasecmp(e.path().filename().string().c_str(), name) != 0) continue;
            std::ifstream in(e.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        return {};
    }
    std::string UndoText()
    {
        char text[64] = {};
        GetMenuString(GetMenu(Editor()->frameWindow), 8208, text, int16_t(sizeof text), MF_BYCOMMAND);
        return text;
    }

    WORD bits_ = 8;
    HWND dialog_{};
};

class ColorTable16SessionTest : public ColorTableSessionTest {
protected:
    ColorTable16SessionTest() { bits_ = 4; }
};

}  // namespace

TEST_F(ColorTableSessionTest, ACellEditedInTheColorSelectorIsInstalledByOkWithUndoAndRedo)
{
    Open();
    EXPECT_EQ(CellShown(5, 0), Entry(5));
    EXPECT_EQ(CellShown(15, 15), Entry(255));
    ClickCell(5, 2);
    ASSERT_TRUE(FindWindow("#32770", "Select Cell Color")) << "the cell mode's title";
    // Red and green to the end, blue to the start: yellow.
    Run("keys {TAB}{END}{TAB}{END}{TAB}{HOME}\nwait-idle\nkeys {ENTER}\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Select Cell Color"));
    EXPECT_EQ(CellShown(5, 2), RGB(255, 255, 0));
    EXPECT_EQ(CellShown(5, 0), Entry(5));
    Run("keys {ENTER}\nwait-idle\n" SETTLE);
    EXPECT_FALSE(FindWindow("#32770", "Edit Color Table"));
    EXPECT_EQ(BlockShown(5, 2), RGB(255, 255, 0));
    EXPECT_EQ(BlockShown(4, 2), Entry(36));
    EXPECT_NE(UndoText().find("Edit Color Table"), std::string::npos) << UndoText();
    // Undo swaps the old palette back in, and again the edited one.
    Run("keys %eu\nwait-idle\n" SETTLE);
    EXPECT_EQ(BlockShown(5, 2), Entry(37));
    Run("keys %er\nwait-idle\n" SETTLE);
    EXPECT_EQ(BlockShown(5, 2), RGB(255, 255, 0));
}

TEST_F(ColorTableSessionTest, CancelInTheSelectorOrTheDialogChangesNothing)
{
    Open();
    ClickCell(0, 0);
    Run("keys {TAB}{HOME}\nwait-idle\nkeys {ESC}\nwait-idle\n");
    EXPECT_EQ(CellShown(0, 0), Entry(0));
    ClickCell(1, 0);
    Run("keys {TAB}{HOME}\nwait-idle\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(CellShown(1, 0), RGB(0, GetGValue(Entry(1)), GetBValue(Entry(1))));
    Run("keys {ESC}\nwait-idle\n" SETTLE);
    EXPECT_FALSE(FindWindow("#32770", "Edit Color Table"));
    EXPECT_EQ(BlockShown(1, 0), Entry(1));
}

TEST_F(ColorTableSessionTest, SaveWritesThePaletteFileAndLoadReplacesTheWorkingTable)
{
    Open();
    Run("keys %s\nwait-idle\n");
    ASSERT_TRUE(FindWindow("#32770", "Save Color Table File"));
    Run("type C:\\TEMP\\MINE.PAL\nkeys {ENTER}\nwait-idle\n");
    EXPECT_TRUE(FindWindow("#32770", "Edit Color Table")) << "the dialog stays open";
    EXPECT_EQ(ReadTemp("MINE.PAL"), PalFile(256, Entry));

    // A loaded table shows in the grid; Cancel leaves the document alone.
    WriteTemp("OTHER.PAL", PalFile(256, Other));
    Run("keys %l\nwait-idle\ntype C:\\TEMP\\OTHER.PAL\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(CellShown(0, 0), Other(0));
    EXPECT_EQ(CellShown(7, 9), Other(151));
    // Saving over the file asks first.
    MsgBoxScriptPush({"already exists", "", -1, IDYES});
    Run("keys %s\nwait-idle\ntype C:\\TEMP\\MINE.PAL\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(ReadTemp("MINE.PAL"), PalFile(256, Other));
    Run("keys {ESC}\nwait-idle\n" SETTLE);
    EXPECT_EQ(BlockShown(0, 0), Entry(0));

    // Loaded and confirmed, the file's colours are the image's.
    Open();
    Run("keys %l\nwait-idle\ntype C:\\TEMP\\OTHER.PAL\nkeys {ENTER}\nwait-idle\n");
    ClickButton(IDOK);
    EXPECT_FALSE(FindWindow("#32770", "Edit Color Table"));
    EXPECT_EQ(BlockShown(0, 0), Other(0));
    EXPECT_EQ(BlockShown(7, 9), Other(151));
}

TEST_F(ColorTableSessionTest, DamagedFilesShowTheirMessageAndLeaveTheTable)
{
    Bytes version = PalFile(256, Other);
    version[1] = 0x02;
    Bytes noTail = PalFile(256, Other);
    noTail.resize(noTail.size() - 4);
    WriteTemp("VERSION.PAL", version);
    WriteTemp("COUNT.PAL", PalFile(16, Other));
    WriteTemp("NOTAIL.PAL", noTail);
    Open();
    struct Case {
        const char* file;
        const char* message;  // null: nothing shown
    } const cases[] = {
        {"VERSION.PAL", "Invalid Color Table file!"},
        {"COUNT.PAL", "Inconsistent Color Table entry number!"},
        {"NOTAIL.PAL", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.message) MsgBoxScriptPush({c.message, "", -1, IDOK});
        Run(std::string("keys %l\nwait-idle\ntype C:\\TEMP\\") + c.file + "\nkeys {ENTER}\nwait-idle\n");
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        EXPECT_TRUE(FindWindow("#32770", "Edit Color Table"));
        EXPECT_EQ(CellShown(0, 0), Entry(0));
        EXPECT_EQ(CellShown(15, 15), Entry(255));
    }
    ClickButton(IDOK);
    EXPECT_EQ(BlockShown(0, 0), Entry(0));
}

TEST_F(ColorTable16SessionTest, OnlyTheFirstRowReactsAndMovingToAnotherCellAbandonsThePress)
{
    Open();
    EXPECT_EQ(CellShown(3, 0), Entry(3));
    EXPECT_EQ(CellShown(3, 1), CellShown(15, 15)) << "the cells past the 16 entries are empty";
    EXPECT_NE(CellShown(3, 1), Entry(0));
    ClickCell(3, 1);
    EXPECT_FALSE(FindWindow("#32770", "Select Cell Color")) << "row 1 is no entry of a 16-colour table";
    const POINT a = Cell(2, 0), b = Cell(3, 0);
    Run("drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
        std::to_string(b.y) + "\nwait-idle\n");
    EXPECT_FALSE(FindWindow("#32770", "Select Cell Color")) << "the press was abandoned";
    ClickCell(2, 0);
    ASSERT_TRUE(FindWindow("#32770", "Select Cell Color"));
    Run("keys {ESC}\nwait-idle\n");
    // A 256-entry file does not fit a 16-entry table.
    WriteTemp("FULL.PAL", PalFile(256, Other));
    MsgBoxScriptPush({"Inconsistent Color Table entry number!", "", -1, IDOK});
    Run("keys %l\nwait-idle\ntype C:\\TEMP\\FULL.PAL\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    // Its own 16 entries save as a 72-byte file.
    Run("keys %s\nwait-idle\ntype C:\\TEMP\\SIXTEEN.PAL\nkeys {ENTER}\nwait-idle\n");
    EXPECT_EQ(ReadTemp("SIXTEEN.PAL"), PalFile(16, Entry));
    Run("keys {ESC}\nwait-idle\n");
}

TEST_F(ColorTableSessionTest, TheSelectorsPreviewIsAViewShowingTheNewColourBesideTheOld)
{
    Open();
    ClickCell(0, 0);
    const HWND selector = FindWindow("#32770", "Select Cell Color");
    ASSERT_TRUE(selector);
    // The preview frame holds the outer FR_CP window, which holds its canvas.
    const HWND outer = GetDlgItem(GetDlgItem(selector, 352), 355);
    ASSERT_TRUE(outer);
    const HWND canvas = GetWindow(outer, GW_CHILD);
    ASSERT_TRUE(canvas);
    char name[16] = {};
    GetClassName(canvas, name, int16_t(sizeof name));
    EXPECT_STREQ(name, "FR_CP");
    RECT r{};
    GetWindowRect(canvas, &r);
    const auto half = [&](bool left) {
        const int16_t x = int16_t(left ? r.left + (r.right - r.left) / 4 : r.right - (r.right - r.left) / 4);
        return ScreenPixel(x, int16_t((r.top + r.bottom) / 2)) & 0xFFFFFF;
    };
    EXPECT_EQ(half(true), Entry(0));
    EXPECT_EQ(half(false), Entry(0));
    // A page left on the red bar: ten less, in its field, the HSB fields and the New half only.
    Run("keys {TAB}{PGUP}\nwait-idle\n");
    char text[8] = {};
    GetDlgItemText(selector, 136, text, int16_t(sizeof text));
    EXPECT_STREQ(text, "245");
    GetDlgItemText(selector, 132, text, int16_t(sizeof text));
    EXPECT_STREQ(text, "96") << "brightness (245 * 100 + 127) / 255";
    EXPECT_EQ(half(true), RGB(245, 0, 0));
    EXPECT_EQ(half(false), Entry(0)) << "the Old half keeps the colour the dialog opened with";
    Run("keys {HOME}\nwait-idle\n");
    EXPECT_EQ(half(true), RGB(0, 0, 0));
    Run("keys {ESC}\nwait-idle\n");
    EXPECT_FALSE(IsWindow(canvas));
    WNDCLASS wc{};
    EXPECT_FALSE(GetClassInfo(instance_, "FR_CP", &wc)) << "the class goes with the dialog";
    EXPECT_EQ(CellShown(0, 0), Entry(0));
    Run("keys {ESC}\nwait-idle\n");
}

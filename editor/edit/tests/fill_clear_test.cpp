// Fill through its dialog on every image type, the clipboard tile and its
// alignments, the choices the dialog withholds, and Fill and Clear undone.
#include <gtest/gtest.h>

#include <functional>

#include "editor/display/display.h"
#include "editor/edit/tests/edit_fixture.h"
#include "editor/tools/tools.h"

using namespace fotrel;

namespace {

// What the test does with the next modal dialog: a timer of the test task
// fires inside the dialog's loop and hands it the dialog.
std::function<void(HWND)>& DialogAction()
{
    // A timer procedure has no parameter for the caller's data, so the action waits here. There is
    // one slot: arming a second dialog before the first has run replaces its action.
    static std::function<void(HWND)> action;
    return action;
}
void DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    // A timer repeats until it is killed, and the action's own messages could let it fire again,
    // so it goes first.
    KillTimer(HWND{}, id);
    // The slot is emptied before the action runs, so that the action may arm the next dialog
    // without having it wiped afterwards.
    std::function<void(HWND)> action = std::move(DialogAction());
    DialogAction() = nullptr;
    // The active window is the dialog only if the dialog's loop is the one that dispatches the
    // timer, so nothing between WhenDialogUp and the command should pump messages.
    if (action) action(GetActiveWindow());
}
void WhenDialogUp(std::function<void(HWND)> action)
{
    DialogAction() = std::move(action);
    // The timer has to be set before the command is sent, because a modal dialog does not return
    // control to the test until it closes.
    SetTimer(HWND{}, 0, 50, DialogTimer);
}

// Fill with choice (and the "Started from selection" box when fromArea).
void ChooseAndFill(WORD choice, bool fromArea = false)
{
    // Both values are captured by copy, since the action runs after this function has returned.
    WhenDialogUp([choice, fromArea](HWND dialog) {
        SendMessage(dialog, WM_COMMAND, choice, 0);
        if (fromArea) SendMessage(dialog, WM_COMMAND, FILL_STARTED_FROM_SELECTION, 0);
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
}

HPALETTE Palette(std::vector<PALETTEENTRY> entries)
{
    // LOGPALETTE already contains one entry, so the block is one entry larger than needed;
    // palNumEntries below gives the count that is used.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = WORD(entries.size());
    std::copy(entries.begin(), entries.end(), log->palPalEntry);
    return CreatePalette(log);
}

class FillTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        if (HasFatalFailure()) return;
        // The clipboard and the fill settings are global and outlive a test; without the reset a
        // copied tile or a ticked box would carry over into the next one.
        Clip() = ClipboardState{};
        FillSettings() = FillSettingsRecord{};
        // The three channels differ in both colours, so an exchange of red and blue would show in
        // the RGB cases.
        PaintColors().foreground = RGB(10, 20, 30);
        PaintColors().background = RGB(200, 100, 50);
    }
    void TearDown() override
    {
        Clip() = ClipboardState{};
        EditTest::TearDown();
    }
    HWND OpenIndexed(WORD subtype, HPALETTE palette)
    {
        // The single value is repeated over the four pixels, so each one starts at palette index
        // 1.
        const int16_t doc = MakeDoc(IMAGE_INDEXED, 2, 2, {1}, subtype);
        {
            DocScope d(doc);
            d->palette = palette;
        }
        return OpenView(doc);
    }
};

}  // namespace

TEST_F(FillTest, EveryChoiceOnEveryImageTypeWithoutASelection)
{
    // Gray of the paint colours: (299 R + 587 G + 114 B) / 1000.
    const BYTE fgGray = BYTE((299 * 10 + 587 * 20 + 114 * 30) / 1000);
    // Integer division drops the remainder: the foreground's 18150 / 1000 gives 18 and the
    // background's 124200 / 1000 gives 124.
    const BYTE bgGray = BYTE((299 * 200 + 587 * 100 + 114 * 50) / 1000);
    struct Case {
        const char* what;
        WORD type, subtype;
        WORD choice;
        std::vector<BYTE> pixel;   // every pixel afterwards
    };
    // For indexed images the expected pixel is the colour's position in the palette, not its
    // brightness: black is 2 in the 256-colour palette below but 0 in the black and white one.
    const Case cases[] = {
        {"RGB foreground", IMAGE_RGB, 0, FILL_FOREGROUND, {10, 20, 30}},
        {"RGB background", IMAGE_RGB, 0, FILL_BACKGROUND, {200, 100, 50}},
        {"RGB black", IMAGE_RGB, 0, FILL_BLACK, {0, 0, 0}},
        {"RGB white", IMAGE_RGB, 0, FILL_WHITE, {255, 255, 255}},
        {"gray foreground", IMAGE_GRAY, 0, FILL_FOREGROUND, {fgGray}},
        {"gray background", IMAGE_GRAY, 0, FILL_BACKGROUND, {bgGray}},
        {"gray white", IMAGE_GRAY, 0, FILL_WHITE, {255}},
        {"indexed black", IMAGE_INDEXED, 8, FILL_BLACK, {2}},
        {"indexed white", IMAGE_INDEXED, 8, FILL_WHITE, {0}},
        {"black and white, black", IMAGE_INDEXED, IMAGE_BLACK_WHITE, FILL_BLACK, {0}},
        {"black and white, white", IMAGE_INDEXED, IMAGE_BLACK_WHITE, FILL_WHITE, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND view{};
        if (c.type == IMAGE_INDEXED) {
            // White at 0 and black at 2 in the 256-colour palette.
            view = OpenIndexed(c.subtype, c.subtype == IMAGE_BLACK_WHITE
                                              ? PaletteBlackWhite()
                                              : Palette({{255, 255, 255, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}}));
        } else {
            view = Open(c.type, 2, 2, {77});
        }
        const int16_t doc = DocOf(view);
        const std::vector<BYTE> before = Image(doc);
        // This only arms the dialog's answer; the command on the next line opens the dialog and
        // returns once IDOK has closed it.
        ChooseAndFill(c.choice);
        Command(CMD_EDIT_FILL);
        std::vector<BYTE> expected;
        // One copy of the pixel for each of the 2 x 2 pixels makes 12 bytes for RGB and 4 for the
        // other types.
        for (int i = 0; i < 4; ++i) expected.insert(expected.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(Image(doc), expected);
        // Fill's undo label is the command id itself, not an offset from UNDO_LABEL_STRING as for
        // the flips.
        EXPECT_EQ(Undo().label, CMD_EDIT_FILL);
        Command(CMD_UNDO);
        EXPECT_EQ(Image(doc), before);
    }
}

TEST_F(FillTest, TheClipboardTileAlignsToTheImageOrToTheSelection)
{
    // A 10 x 10 tile whose pixel is 10 x row + column.
    std::vector<BYTE> tile;
    // The values run from 0 to 99, so a filled pixel tells which tile pixel it came from: 75 is
    // row 7, column 5.
    for (int i = 0; i < 100; ++i) tile.push_back(BYTE(i));
    Open(IMAGE_GRAY, 10, 10, tile);
    Command(CMD_EDIT_COPY);
    ASSERT_GE(Clip().image, 1);
    for (bool fromArea : {false, true}) {
        SCOPED_TRACE(fromArea ? "started from selection" : "image origin");
        const HWND view = Open(IMAGE_GRAY, 30, 20, {0});
        const int16_t doc = DocOf(view);
        // The selection is placed off the multiples of 10, so the two alignments give different
        // pixels. It starts without floating pixels, and the fill lands in the 7 x 4 = 28 that it
        // lifts.
        Select(doc, 15, 7, 7, 4, {255});
        ChooseAndFill(FILL_CLIPBOARD, fromArea);
        Command(CMD_EDIT_FILL);
        const std::vector<BYTE> f = Floating(doc);
        ASSERT_EQ(f.size(), 28u);
        if (fromArea) {
            // Started from the selection, its top-left takes the tile's (0, 0): the first row is 0
            // to 6, and f[7], the start of the second row, is 10.
            EXPECT_EQ((std::vector<BYTE>(f.begin(), f.begin() + 7)), (std::vector<BYTE>{0, 1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(f[7], 10);
        } else {
            // Column 15 is the tile's column 5, row 7 its row 7; the tile wraps at 10.
            EXPECT_EQ((std::vector<BYTE>(f.begin(), f.begin() + 7)), (std::vector<BYTE>{75, 76, 77, 78, 79, 70, 71}));
            EXPECT_EQ(f[3 * 7], 5);   // row 10 wraps to the tile's row 0
        }
    }
}

TEST_F(FillTest, DialogWithholdsChoicesTheImageCannotTake)
{
    // No pure white in the palette, and no clipboard image.
    OpenIndexed(8, Palette({{0, 0, 0, 0}, {254, 255, 255, 0}}));
    // Each flag starts as the opposite of what is expected, so the test fails if the dialog never
    // appears and the action does not run.
    bool black = false, white = true, tile = true, fromArea = true;
    // Capturing by reference works because the dialog opens and closes inside the Command call
    // below, while these locals still exist.
    WhenDialogUp([&](HWND dialog) {
        black = IsWindowEnabled(GetDlgItem(dialog, FILL_BLACK));
        white = IsWindowEnabled(GetDlgItem(dialog, FILL_WHITE));
        tile = IsWindowEnabled(GetDlgItem(dialog, FILL_CLIPBOARD));
        fromArea = IsWindowEnabled(GetDlgItem(dialog, FILL_STARTED_FROM_SELECTION));
        // The action has to close the dialog, or the command would never return.
        SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    const int16_t doc = DocOf(Shell().activeView);
    const std::vector<BYTE> before = Image(doc);
    Command(CMD_EDIT_FILL);
    EXPECT_TRUE(black);
    EXPECT_FALSE(white);
    EXPECT_FALSE(tile);
    EXPECT_FALSE(fromArea);
    EXPECT_EQ(Image(doc), before) << "Cancel changes nothing";
}

TEST_F(FillTest, ClearFillsTheSelectionOrTheImageWithTheBackgroundAndUndoes)
{
    const HWND view = Open(IMAGE_RGB, 2, 2, {1, 2, 3});
    const int16_t doc = DocOf(view);
    // The floating pixels differ from the image's 1, 2, 3, so the checks show that Clear and its
    // undo work on the floating buffer when there is one.
    Select(doc, 0, 0, 1, 2, {255}, {7, 8, 9});
    Command(CMD_EDIT_CLEAR);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{200, 100, 50, 200, 100, 50}));
    EXPECT_EQ(Undo().label, CMD_EDIT_CLEAR);
    Command(CMD_UNDO);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{7, 8, 9, 7, 8, 9}));

    SelectNone();
    {
        DocScope d(doc);
        // With no selection, mask or floating buffer left in the record, the next Clear takes the
        // whole image.
        d->selectionKind = 0, d->mask = DOC_NONE, d->floating = DOC_NONE;
    }
    const std::vector<BYTE> image = Image(doc);   // Select None merged the floating pixels
    Command(CMD_EDIT_CLEAR);
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50}));
    Command(CMD_UNDO);
    // Undo returns to the image as it was after the merge, not to the 1, 2, 3 it was opened with.
    EXPECT_EQ(Image(doc), image);
}

TEST_F(FillTest, CutCopiesThenClearsTheLiftedSelection)
{
    const HWND view = Open(IMAGE_GRAY, 3, 1, {5, 6, 7});
    const int16_t doc = DocOf(view);
    Select(doc, 1, 0, 2, 1, {255});
    Command(CMD_EDIT_CUT);
    ASSERT_GE(Clip().image, 1);
    // The clipboard holds the original 6 and 7, so the copy is taken before the clear turns the
    // floating pixels into the background's gray, 124.
    EXPECT_EQ(Image(Clip().image), (std::vector<BYTE>{6, 7}));
    const BYTE bg = BYTE((299 * 200 + 587 * 100 + 114 * 50) / 1000);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{bg, bg}));
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{5, 6, 7})) << "the image changes when the selection is merged";
}

TEST_F(FillTest, ExactPaletteLookup)
{
    // Black stands at both 1 and 2, so the lookup must return the first match.
    const HPALETTE p = Palette({{1, 2, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}});
    EXPECT_EQ(PaletteFindExact(p, 0, 0, 0), 1);
    EXPECT_EQ(PaletteFindExact(p, 255, 255, 255), 3);
    // Blue is off by one: a near colour is not accepted, and the result is -1, as it is for a null
    // palette.
    EXPECT_EQ(PaletteFindExact(p, 1, 2, 4), -1);
    EXPECT_EQ(PaletteFindExact(HPALETTE{}, 0, 0, 0), -1);
    // No document took this palette over, so the test deletes it itself.
    DeleteObject(p);
}

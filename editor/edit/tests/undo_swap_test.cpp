// Installing results with their undo, undo and redo of both kinds, and the
// floating merge with each of its flags.
#include <gtest/gtest.h>

#include "editor/edit/tests/edit_fixture.h"

using namespace fotrel;

namespace {

// Drives the undo code through small 4 x 3 gray documents whose pixel values name their place: 21
// is row 1, column 1. The tests install a buffer or merge floating pixels, send the undo command,
// then compare image bytes, the shared undo record and the count of live buffers. That count shows
// who owns a replaced buffer: the record keeps it while undo is on, and it is freed at once while
// undo is off.
const std::vector<BYTE> PIXELS = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};   // 4 x 3 gray

class UndoSwapTest : public EditTest {
protected:
    // A gray buffer of w x h filled with one value.
    static int16_t Filled(int16_t w, int16_t h, BYTE value) { return MakeBuffer(8, w, h, {value}); }
};

}  // namespace

TEST_F(UndoSwapTest, AResultOnTheImageIsUndoneAndRedone)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    const int16_t before = Record(doc).image;
    const int16_t result = Filled(4, 3, 99);
    DocInstallResult(result, 16448);
    EXPECT_EQ(Record(doc).image, result);
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 79);   // "Brightness && Contrast"
    EXPECT_EQ(Undo().saved, before);
    EXPECT_EQ(BufGetInfo(result, BI_MODIFIED), 1);

    Command(CMD_UNDO);
    EXPECT_EQ(Image(doc), PIXELS);
    EXPECT_EQ(Undo().state, UNDO_REDO);
    // The undo command also redoes: the first swap left the 99s in the record, so the second
    // brings them back.
    Command(CMD_UNDO);
    EXPECT_EQ(Image(doc), std::vector<BYTE>(12, 99));
    EXPECT_EQ(Undo().state, UNDO_AVAILABLE);

    // The next action discards the saved image: exactly one buffer goes.
    const int16_t buffers = BufferCount();
    // The new buffer adds one and the discarded original takes one away, so the count ends where
    // it began.
    DocInstallResult(Filled(4, 3, 7), 4400);
    EXPECT_EQ(BufferCount(), buffers);
    EXPECT_EQ(Undo().label, 4400);
}

TEST_F(UndoSwapTest, AResultOnFloatingPixelsSwapsOnlyThem)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    // Arguments are position, size, mask and floating pixels; with floating pixels present an
    // installed result replaces them and not the image.
    Select(doc, 1, 1, 2, 2, {255}, {5, 6, 7, 8});
    DocInstallResult(Filled(2, 2, 77), 4400);
    EXPECT_EQ(Image(doc), PIXELS);
    EXPECT_EQ(Floating(doc), std::vector<BYTE>(4, 77));
    EXPECT_EQ(Undo().x, 1);
    EXPECT_EQ(Undo().width, 2);
    Command(CMD_UNDO);
    EXPECT_EQ(Floating(doc), (std::vector<BYTE>{5, 6, 7, 8}));
    EXPECT_EQ(Image(doc), PIXELS);
}

TEST_F(UndoSwapTest, WithUndoOffTheReplacedBufferIsFreedAndUndoDoesNothing)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    UndoReset(UNDO_RESET_OFF);
    const int16_t buffers = BufferCount();
    // Filled adds one buffer and the install frees the image it replaced, so the count is
    // unchanged and there is nothing for undo to bring back.
    DocInstallResult(Filled(4, 3, 1), 4400);
    EXPECT_EQ(BufferCount(), buffers);
    Command(CMD_UNDO);
    EXPECT_EQ(Image(doc), std::vector<BYTE>(12, 1));
    EXPECT_EQ(Undo().state, UNDO_OFF);
}

TEST_F(UndoSwapTest, UndoWithNothingRecordedLeavesTheImage)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    Command(CMD_UNDO);
    EXPECT_EQ(Image(DocOf(view)), PIXELS);
    EXPECT_EQ(Undo().state, UNDO_NOTHING);
}

TEST_F(UndoSwapTest, ResetRewritesTheEditMenusUndoItem)
{
    Open(IMAGE_GRAY, 4, 3, PIXELS);
    DocInstallResult(Filled(4, 3, 1), 4400);
    // The text is spoiled first, so the expected wording can only come from the reset.
    ModifyMenu(menu_, CMD_UNDO, MF_BYCOMMAND | MF_STRING, CMD_UNDO, "stale");
    UndoReset(UNDO_RESET_DISCARD);
    EXPECT_EQ(UndoText(), "Can't &Undo");
    EXPECT_FALSE(Enabled(menu_, CMD_UNDO));
}

// The merge of floating pixels through the mask, by flag.
struct CommitCase {
    const char* name;
    WORD flags;
    bool floatingKept, selectionKept;
    std::vector<BYTE> floatingAfter;   // empty: no floating buffer
    // The merge clears the flag at its start; relift alone puts the earlier value of 1 back.
    WORD detachedAfter;
};

TEST_F(UndoSwapTest, CommitMergesThroughTheMaskAndAppliesItsFlag)
{
    // A 2 x 2 floating square at (1, 1) whose mask selects its diagonal.
    const std::vector<BYTE> merged = {10, 11, 12, 13, 20, 5, 22, 23, 30, 31, 8, 33};
    // The diagonal mask lets 5 replace 21 and 8 replace 32. Relift then copies the merged square
    // back out, which gives 5, 22, 31, 8.
    const CommitCase cases[] = {
        {"none", COMMIT_NO_REPAINT, true, true, {5, 6, 7, 8}, 0},
        {"free", COMMIT_FREE_FLOATING | COMMIT_NO_REPAINT, false, true, {}, 0},
        {"drop", COMMIT_DROP_SELECTION | COMMIT_NO_REPAINT, false, false, {}, 0},
        {"relift", COMMIT_RELIFT | COMMIT_NO_REPAINT, true, true, {5, 22, 31, 8}, 1},
        {"repaint", 0, true, true, {5, 6, 7, 8}, 0},
    };
    // With undo on, the free flag leaves the floating buffer to the undo record, and the buffer
    // counts below would not hold.
    UndoReset(UNDO_RESET_OFF);
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
        const int16_t doc = DocOf(view);
        Select(doc, 1, 1, 2, 2, {255, 0, 0, 255}, {5, 6, 7, 8}, 1);
        const int16_t buffers = BufferCount();
        EXPECT_EQ(SelCommitFloating(view, c.flags), 1);
        EXPECT_EQ(Image(doc), merged);
        const DocRecord d = Record(doc);
        EXPECT_EQ(d.floating > 0, c.floatingKept);
        EXPECT_EQ(d.selectionKind != 0, c.selectionKept);
        if (!c.floatingAfter.empty()) {
            EXPECT_EQ(Floating(doc), c.floatingAfter);
        }
        EXPECT_EQ(d.floatingDetached, c.detachedAfter);
        // Freeing the floating pixels costs one buffer; dropping the selection costs two, as the
        // mask goes as well.
        EXPECT_EQ(BufferCount(), buffers - (c.floatingKept ? 0 : 1) - (c.selectionKept ? 0 : 1));
        EXPECT_EQ(BufGetInfo(d.image, BI_MODIFIED), 1);
    }
}

TEST_F(UndoSwapTest, CommitLeavesOutTheRowsAboveTheImage)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    // The square starts at row -1, so its first row, 1 and 2, is skipped and 3 and 4 land in image
    // row 0.
    Select(doc, 0, -1, 2, 2, {255}, {1, 2, 3, 4});
    EXPECT_EQ(SelCommitFloating(view, COMMIT_NO_REPAINT), 1);
    EXPECT_EQ(Image(doc), (std::vector<BYTE>{3, 4, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}));
}

TEST_F(UndoSwapTest, CommitWithoutFloatingPixelsOrMaskMergesNothing)
{
    const HWND view = Open(IMAGE_GRAY, 4, 3, PIXELS);
    const int16_t doc = DocOf(view);
    EXPECT_EQ(SelCommitFloating(view, 0), 0);
    Select(doc, 0, 0, 2, 2, {255});   // a mask alone
    EXPECT_EQ(SelCommitFloating(view, 0), 0);
    EXPECT_EQ(Image(doc), PIXELS);
}

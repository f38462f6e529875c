// Undo, redo and roll back of every selection undo type, each change made
// as its command makes it: the selection fields, the buffers and the image
// under the selection come back.
#include <gtest/gtest.h>

#include "editor/selection/tests/selection_fixture.h"

using namespace fotrel;

namespace {

// Drives the selection undo by hand, without the commands that normally use it. Each undo test
// sets up a selection, calls SelUndoBegin while the old fields and buffers are still in place,
// makes the change itself, and then calls the undo procedure to swap, roll back, cancel or keep.
// The result is compared with snapshots of the document record and the image bytes. All tests
// share the single record behind Undo(), so its state carries from one step to the next. Buffer
// counts show whether the copies are freed.
class SelUndoTest : public SelFixture {
protected:
    static void Fill(int16_t image, int16_t x, int16_t y, int16_t w, int16_t h, BYTE value)
    {
        // The one value fills the whole patch. The patch is freed at once, so a Fill leaves the
        // buffer count unchanged.
        const int16_t patch = MakeBuffer(8, w, h, {value});
        BufPasteRect(image, x, y, patch, 0, 0, w, h);
        BufFree(patch);
    }
    // Plays undo or redo as the undo swap does: the state toggles first.
    static void Swap()
    {
        UndoRecord& u = Undo();
        // Repeated calls alternate between undo and redo, beginning with undo after SelUndoBegin.
        u.state = u.state == UNDO_AVAILABLE ? UNDO_REDO : UNDO_AVAILABLE;
        u.callback(UNDO_CALLBACK_SWAP, &u, 0, 0);
    }
};

// The mask and floating members are buffer handles, so comparing them demands the very same
// buffers back, not equal copies.
struct Fields {
    int16_t x, y, w, h;
    WORD kind;
    int16_t mask, floating;
};

Fields Of(const DocRecord& d)
{
    return Fields{d.selX, d.selY, d.selWidth, d.selHeight, d.selectionKind, d.mask, d.floating};
}

void ExpectFields(const Fields& got, const Fields& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.mask, want.mask);
    EXPECT_EQ(got.floating, want.floating);
}

struct UndoCase {
    int16_t type;
    WORD label;
    bool floatingBefore;   // the selection had floating pixels, which the change merged
    bool move;             // the change moves the selection (same mask)
    bool selectionAfter;   // the change leaves a selection
};

// The label numbers are offsets from UNDO_LABEL_STRING.
constexpr UndoCase CASES[] = {
    {SEL_UNDO_NEW, 60, true, false, true},
    {SEL_UNDO_NONE, 63, true, false, false},
    {SEL_UNDO_INVERT, 64, false, false, true},
    {SEL_UNDO_BORDER, 65, true, false, true},
    {SEL_UNDO_MOVE_BORDER, 69, false, true, true},
    {SEL_UNDO_MOVE_IMAGE, 70, true, true, true},
    {SEL_UNDO_DISCARD_FLOATING, 71, true, false, false},
    {SEL_UNDO_PASTE_AS, 72, true, false, true},
    {SEL_UNDO_PASTE_INSIDE, 73, true, false, true},
    {SEL_UNDO_TEXT, 146, false, false, true},
};

}  // namespace

TEST_F(SelUndoTest, EveryTypeIsUndoneAndRedone)
{
    for (const UndoCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // Every pass opens a new document. Its uniform value 5 differs from the 200 and 255
        // painted below, so an area that is not restored shows up.
        const int16_t doc = Open(8, 6, {5});
        const int16_t image = Record(doc).image;
        const std::vector<BYTE> original = ReadBuffer(image);
        Select(doc, 1, 1, 3, 2, {255});
        if (c.floatingBefore) {
            DocScope d(doc);
            d->floating = MakeBuffer(8, 3, 2, {200});
        }
        // Corners are inclusive: a 3 x 2 selection at (1, 1) ends at column 1 + 3 - 1 = 3 and row
        // 1 + 2 - 1 = 2.
        Outline().selRect = RECT{1, 1, 3, 2};
        const Fields before = Of(Record(doc));
        ASSERT_EQ(SelUndoBegin(view_, c.type), 1);
        EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + c.label);
        EXPECT_EQ(Undo().state, UNDO_AVAILABLE);

        // The change.
        Fields after{};
        {
            DocScope d(doc);
            if (c.move) {
                d->selX = 4, d->selY = 3;
            } else if (c.selectionAfter) {
                // The old mask and floating handles are overwritten but not freed, because undo
                // has to put these same buffers back into the document.
                d->selX = 4, d->selY = 3, d->selWidth = 2, d->selHeight = 2;
                d->mask = MakeBuffer(8, 2, 2, {255});
                d->floating = c.type == SEL_UNDO_PASTE_AS || c.type == SEL_UNDO_PASTE_INSIDE
                                  ? MakeBuffer(8, 2, 2, {90})
                                  : int16_t(DOC_NONE);
            } else {
                d->selX = d->selY = d->selWidth = d->selHeight = 0;
                d->mask = d->floating = DOC_NONE;
                d->selectionKind = 0;
            }
        }
        // Discarded floating pixels do not reach the image, so that type leaves it unchanged. The
        // merged types paint the same 200 that the floating buffer holds.
        if (c.type == SEL_UNDO_MOVE_IMAGE) Fill(image, 1, 1, 3, 2, 255);   // the hole the pixels left
        else if (c.floatingBefore && c.type != SEL_UNDO_DISCARD_FLOATING) Fill(image, 1, 1, 3, 2, 200);   // merged
        after = Of(Record(doc));
        const std::vector<BYTE> changed = ReadBuffer(image);

        // Undo, redo and undo again: the third swap shows that a redo leaves the record fit for
        // another undo.
        Swap();
        ExpectFields(Of(Record(doc)), before);
        EXPECT_EQ(ReadBuffer(image), original);
        EXPECT_EQ(Outline().selRect.left, 1);
        Swap();
        ExpectFields(Of(Record(doc)), after);
        EXPECT_EQ(ReadBuffer(image), changed);
        Swap();
        ExpectFields(Of(Record(doc)), before);
        EXPECT_EQ(ReadBuffer(image), original);
        // Empties the record so that the next type does not start with this one's saved data.
        UndoReset(UNDO_RESET_DISCARD);
        EXPECT_EQ(Undo().saved, 0);
    }
}

TEST_F(SelUndoTest, RollBackRestoresTheSelectionAndEmptiesTheRecord)
{
    const int16_t doc = Open(8, 6, {5});
    const int16_t image = Record(doc).image;
    Select(doc, 1, 1, 3, 2, {255});
    {
        DocScope d(doc);
        d->floating = MakeBuffer(8, 3, 2, {200});
    }
    const Fields before = Of(Record(doc));
    ASSERT_EQ(SelUndoBegin(view_, SEL_UNDO_INVERT), 1);
    Fill(image, 1, 1, 3, 2, 200);   // merged before the change failed
    {
        // Only the field is cleared. The buffer stays allocated, since the roll back must return
        // the same handle.
        DocScope d(doc);
        d->floating = DOC_NONE;
    }
    const int16_t buffers = BufferCount();
    SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
    ExpectFields(Of(Record(doc)), before);
    // The image has 8 x 6 = 48 pixels, all 5 before the merge.
    EXPECT_EQ(ReadBuffer(image), std::vector<BYTE>(48, 5));
    EXPECT_EQ(Undo().state, UNDO_NOTHING);
    EXPECT_EQ(Undo().saved, 0);
    EXPECT_EQ(BufferCount(), buffers - 1);   // the patch
}

TEST_F(SelUndoTest, DropIfEmptyRemovesASelectionWhollyOutsideTheImage)
{
    const int16_t doc = Open(8, 6);
    // Only the last mask byte is selected. It falls on pixel (4, 4), inside the 8 x 6 image, so
    // the selection stays.
    Select(doc, 2, 2, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 255});
    EXPECT_EQ(SelDropIfEmpty(view_), 1);
    // Here the same byte falls on (8, 6), one past the last column, 7, and the last row, 5.
    Select(doc, 6, 4, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 255});   // its one selected pixel lies outside
    UndoReset(UNDO_RESET_OFF);
    EXPECT_EQ(SelDropIfEmpty(view_), ERR_NO_SELECTION);
    EXPECT_EQ(Record(doc).selectionKind, 0);
    EXPECT_EQ(Record(doc).mask, DOC_NONE);
}

TEST_F(SelUndoTest, WithUndoOffACancelledBorderPutsTheFloatingPixelsBack)
{
    UndoReset(UNDO_RESET_OFF);
    const int16_t doc = Open(8, 6, {5});
    const int16_t image = Record(doc).image;
    Select(doc, 1, 1, 3, 2, {255});
    {
        DocScope d(doc);
        d->floating = MakeBuffer(8, 3, 2, {200});
        d->floatingDetached = 1;
    }
    ASSERT_EQ(SelUndoBegin(view_, SEL_UNDO_BORDER), 1);
    // The command merges the floating pixels (and frees them) before its dialog.
    const int16_t floating = Record(doc).floating;
    Fill(image, 1, 1, 3, 2, 200);
    // The original buffer is gone from here on, so the cancel can only restore a copy. That is why
    // the checks below read the pixels instead of comparing handles.
    BufFree(floating);
    {
        DocScope d(doc);
        d->floating = DOC_NONE;
        d->floatingDetached = 0;
    }
    SelUndoProc(SEL_UNDO_CANCELLED, &Undo(), 0, 0);
    const DocRecord d = Record(doc);
    // Stops the test here if no buffer came back, before its handle is read.
    ASSERT_GT(d.floating, 0);
    EXPECT_EQ(ReadBuffer(d.floating), std::vector<BYTE>(6, 200));
    EXPECT_EQ(d.floatingDetached, 1);
    EXPECT_EQ(ReadBuffer(image), std::vector<BYTE>(48, 5));

    // A kept result frees the copies instead.
    const int16_t buffers = BufferCount();
    // The cancel above has put the floating pixels back, so this second SelUndoBegin starts from a
    // selection that has them again. It adds two buffers, which SEL_UNDO_KEPT must free.
    ASSERT_EQ(SelUndoBegin(view_, SEL_UNDO_BORDER), 1);
    EXPECT_EQ(BufferCount(), buffers + 2);
    SelUndoProc(SEL_UNDO_KEPT, &Undo(), 0, 0);
    EXPECT_EQ(BufferCount(), buffers);
}

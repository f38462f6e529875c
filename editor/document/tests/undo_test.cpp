// Tests of the undo record: the reset modes as a state table, discarding, and the Undo menu text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "doc_fixture.h"
#include "user/user.h"

using namespace fotrel;

namespace {

// Shared between the callback, which has no other way to report back, and the tests. SetUp zeroes
// it, and the state table zeroes it again for each row, so a count of 1 belongs to one reset.
int discardCalls = 0;
// Stands in for an operation that keeps its own undo data. It answers 1 to any type, but counts
// and clears the saved value just for a discard, so other calls leave no trace in the counter.
int16_t CountingCallback(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (type == UNDO_CALLBACK_DISCARD) {
        ++discardCalls;
        record->saved = 0;
    }
    return 1;
}

// The menu text is joined from these pieces. For an available undo labelled 79 that is 19, 23, 79,
// 25 and 24, which gives "&Undo Brightness && Contrast", a tab and "Alt+BkSp".
const std::map<UINT, std::string>& Strings()
{
    static const std::map<UINT, std::string> strings = {
        {19, "&Undo"}, {20, "&Redo"}, {21, "&Undo Disabled"}, {22, "Can't &Undo"}, {23, " "},
        {24, "Alt+BkSp"}, {25, "\t"}, {54, "Edit Color Table"}, {79, "Brightness && Contrast"},
    };
    return strings;
}

// Follows the LoadString contract: size counts the terminator, the result does not, and an unknown
// id yields an empty string and 0.
int16_t TestLoadString(UINT id, char* buffer, int16_t size) noexcept
{
    const auto it = Strings().find(id);
    const std::string s = it == Strings().end() ? "" : it->second;
    const size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return int16_t(n);
}

// The two commands cover different clean-ups of a menu text: 8240 has dots and an accelerator to
// cut off, 8241 has its "&" in the middle of a word and nothing to cut.
int16_t TestCommandText(WORD id, char* buffer, int16_t size) noexcept
{
    const char* text = id == 8240 ? "&Fill...\tCtrl+F" : id == 8241 ? "Rot&ate 90" : "";
    std::strncpy(buffer, text, size_t(size));
    // strncpy leaves out the terminator when the text fills the buffer, and the strlen below
    // depends on it.
    buffer[size - 1] = 0;
    return int16_t(std::strlen(buffer));
}

// One recorded menu write. hasText keeps a null text, meaning the item keeps its old one, apart
// from an empty text, which std::string alone could not show.
struct ItemWrite {
    WORD item;
    std::string text;
    bool hasText;
    BOOL enabled;
};
ItemWrite lastWrite{};
int writes = 0;
// Keeps just the latest write, so a test checks the counter as well to know that lastWrite comes
// from the call it made.
BOOL TestSetItem(HMENU, WORD item, const char* text, BOOL enabled) noexcept
{
    lastWrite = {item, text ? text : "", text != nullptr, enabled};
    ++writes;
    return TRUE;
}
// An arbitrary non-null handle. No real menu is needed behind it because TestSetItem ignores the
// handle it is given.
HMENU TestFrameMenu() noexcept { return HMENU(WORD(0x55)); }

}  // namespace

class UndoTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // Replaces the whole menu port, so strings, command texts and item writes stay inside the
        // test. A test that wants real menus assigns the port again after this.
        UndoMenu() = {TestLoadString, TestCommandText, TestSetItem, TestFrameMenu};
        discardCalls = 0;
        writes = 0;
        lastWrite = {};
    }
    // Puts the record in a state with saved data of the given kind.
    void Save(WORD state, WORD kind, int16_t doc = 1)
    {
        UndoRecord& u = Undo();
        u.document = doc;
        u.state = state;
        u.kind = kind;
        // 0x804F is 0x8000 plus 79, and the menu tests expect string 79 for it.
        u.label = 0x804F;
        if (kind == UNDO_KIND_BUFFER) u.saved = MakeBuffer(8, 4, 4, {});
        if (kind == UNDO_KIND_CALLBACK) {
            // Any non-zero value would do here: a callback record whose saved value is 0 counts as
            // having no data, and its callback is not called on a discard.
            u.saved = 8240;
            u.callback = CountingCallback;
        }
    }
};

TEST_F(UndoTest, InitLeavesNothingToUndo)
{
    UndoRecord* u = UndoInit();
    ASSERT_EQ(u, &Undo());
    EXPECT_EQ(u->state, UNDO_NOTHING);
    EXPECT_EQ(u->document, 0);
    EXPECT_EQ(u->kind, UNDO_KIND_NONE);
}

// Switching on changes just the off state and keeps saved data. Switching off ends in off from
// each state listed, dropping the data. Discarding leaves off as it is and otherwise ends in
// nothing to undo.
TEST_F(UndoTest, ResetModesAsAStateTable)
{
    struct Row {
        WORD state, kind;
        int16_t how;
        WORD endState;
        bool discarded;   // the saved data is gone
    } const rows[] = {
        {UNDO_OFF, UNDO_KIND_NONE, UNDO_RESET_ON, UNDO_NOTHING, false},
        {UNDO_NOTHING, UNDO_KIND_NONE, UNDO_RESET_ON, UNDO_NOTHING, false},
        {UNDO_AVAILABLE, UNDO_KIND_BUFFER, UNDO_RESET_ON, UNDO_AVAILABLE, false},
        {UNDO_NOTHING, UNDO_KIND_NONE, UNDO_RESET_OFF, UNDO_OFF, false},
        {UNDO_AVAILABLE, UNDO_KIND_BUFFER, UNDO_RESET_OFF, UNDO_OFF, true},
        {UNDO_REDO, UNDO_KIND_CALLBACK, UNDO_RESET_OFF, UNDO_OFF, true},
        {UNDO_OFF, UNDO_KIND_NONE, UNDO_RESET_OFF, UNDO_OFF, false},
        {UNDO_OFF, UNDO_KIND_NONE, UNDO_RESET_DISCARD, UNDO_OFF, false},
        {UNDO_NOTHING, UNDO_KIND_NONE, UNDO_RESET_DISCARD, UNDO_NOTHING, false},
        {UNDO_AVAILABLE, UNDO_KIND_BUFFER, UNDO_RESET_DISCARD, UNDO_NOTHING, true},
        {UNDO_REDO, UNDO_KIND_BUFFER, UNDO_RESET_DISCARD, UNDO_NOTHING, true},
        {UNDO_AVAILABLE, UNDO_KIND_CALLBACK, UNDO_RESET_DISCARD, UNDO_NOTHING, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " kind " << r.kind << " how " << r.how);
        UndoInit();
        discardCalls = 0;
        Save(r.state, r.kind);
        // Copied before the reset, because a discard sets the record's field to 0 and the buffer
        // could then no longer be looked up.
        const int16_t saved = Undo().saved;
        EXPECT_EQ(UndoReset(r.how), 1);
        EXPECT_EQ(Undo().state, r.endState);
        if (r.discarded) {
            EXPECT_EQ(Undo().kind, UNDO_KIND_NONE);
            EXPECT_EQ(Undo().saved, 0);
            EXPECT_EQ(Undo().document, 0);
            if (r.kind == UNDO_KIND_BUFFER) {
                // Asking for the old index shows that the buffer itself was freed, not merely
                // forgotten by the record.
                EXPECT_EQ(BufGetInfo(saved, BI_WIDTH), ERR_INVALID_PARAMETER);
            }
            if (r.kind == UNDO_KIND_CALLBACK) {
                EXPECT_EQ(discardCalls, 1);
            }
        } else if (r.kind == UNDO_KIND_BUFFER) {
            EXPECT_EQ(BufGetInfo(saved, BI_WIDTH), 4) << "the saved buffer is kept";
            // The reset left this buffer alive, so the test has to release it before the next row
            // starts with a new record.
            BufFree(saved);
        }
    }
    EXPECT_EQ(UndoReset(0), ERR_INVALID_PARAMETER);
    EXPECT_EQ(UndoReset(4), ERR_INVALID_PARAMETER);
}

// Switching on again does not bring the old undo back: the buffer is already freed while undo is
// off, so the state becomes nothing to undo.
TEST_F(UndoTest, SwitchOffThenOnFromAState3)
{
    Save(UNDO_AVAILABLE, UNDO_KIND_BUFFER);
    EXPECT_EQ(UndoReset(UNDO_RESET_OFF), 1);
    EXPECT_EQ(Undo().state, UNDO_OFF);
    EXPECT_EQ(BufferCount(), 0);
    EXPECT_EQ(UndoReset(UNDO_RESET_ON), 1);
    EXPECT_EQ(Undo().state, UNDO_NOTHING);
}

TEST_F(UndoTest, CallbackWithoutDataIsNotCalled)
{
    Save(UNDO_AVAILABLE, UNDO_KIND_CALLBACK);
    // Overrides the 8240 that Save stored, leaving the kind and the callback in place, so the
    // missing data is the sole reason for not calling it.
    Undo().saved = 0;
    UndoReset(UNDO_RESET_DISCARD);
    EXPECT_EQ(discardCalls, 0);
}

// The test never calls UndoUpdateMenu: the discard itself finds the frame's menu through the port
// and writes the item once.
TEST_F(UndoTest, DiscardRewritesTheFrameMenuItem)
{
    Save(UNDO_AVAILABLE, UNDO_KIND_BUFFER);
    UndoReset(UNDO_RESET_DISCARD);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(lastWrite.item, CMD_UNDO);
    EXPECT_EQ(lastWrite.text, "Can't &Undo");
    EXPECT_FALSE(lastWrite.enabled);
}

TEST_F(UndoTest, MenuTextsForEveryStateAndItem)
{
    struct Row {
        WORD state;
        WORD label;
        int16_t doc;       // asked for; the record holds document 1
        WORD item;
        const char* text;  // null: nothing written / text kept
        // Compared for CMD_UNDO rows alone; the context and panel items return text and have no
        // enabled state to check.
        BOOL enabled;
    } const rows[] = {
        {UNDO_OFF, 0, 1, CMD_UNDO, "&Undo Disabled", FALSE},
        {UNDO_NOTHING, 0, 1, CMD_UNDO, "Can't &Undo", FALSE},
        {UNDO_AVAILABLE, 0x804F, 1, CMD_UNDO, "&Undo Brightness && Contrast\tAlt+BkSp", TRUE},
        {UNDO_REDO, 0x804F, 1, CMD_UNDO, "&Redo Brightness && Contrast\tAlt+BkSp", TRUE},
        {UNDO_AVAILABLE, 54, 1, CMD_UNDO, "&Undo Edit Color Table\tAlt+BkSp", TRUE},
        {UNDO_AVAILABLE, 8240, 1, CMD_UNDO, "&Undo Fill\tAlt+BkSp", TRUE},       // cut at "." , "&" removed
        {UNDO_AVAILABLE, 8241, 1, CMD_UNDO, "&Undo Rotate 90\tAlt+BkSp", TRUE},
        {UNDO_AVAILABLE, 0x804F, 2, CMD_UNDO, nullptr, FALSE},                  // another document: greyed
        {UNDO_AVAILABLE, 0x804F, 1, MENU_CONTEXT_UNDO, "&Undo Brightness && Contrast\tAlt+BkSp", TRUE},
        {UNDO_REDO, 0x804F, 1, MENU_PANEL_UNDO, "&Redo Brightness && Contrast", TRUE},   // no accelerator
        {UNDO_OFF, 0, 1, MENU_CONTEXT_UNDO, nullptr, FALSE},
        {UNDO_NOTHING, 0, 1, MENU_PANEL_UNDO, nullptr, FALSE},
        {UNDO_AVAILABLE, 0x804F, 2, MENU_PANEL_UNDO, nullptr, FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " label " << r.label << " item " << r.item);
        UndoRecord& u = Undo();
        u = UndoRecord{1, r.state, r.label, UNDO_KIND_CALLBACK, 1, 0, 0, 0, 0, 0, CountingCallback};
        const bool textOnly = r.item == MENU_CONTEXT_UNDO || r.item == MENU_PANEL_UNDO;
        if (textOnly) {
            // The marker text shows whether the buffer was written at all, which an empty buffer
            // could not tell from an empty result.
            char buffer[128] = "untouched";
            const int16_t result = UndoUpdateMenu(r.doc, buffer, int16_t(sizeof buffer), r.item);
            EXPECT_EQ(result, r.text ? 1 : 0);
            EXPECT_STREQ(buffer, r.text ? r.text : "untouched");
        } else {
            // Reset in each row, so the count of 1 below covers this call and lastWrite cannot be
            // left over from the row before.
            writes = 0;
            EXPECT_EQ(UndoUpdateMenu(r.doc, TestFrameMenu(), r.item), 1);
            ASSERT_EQ(writes, 1);
            EXPECT_EQ(lastWrite.hasText, r.text != nullptr);
            if (r.text) {
                EXPECT_EQ(lastWrite.text, r.text);
            }
            EXPECT_EQ(lastWrite.enabled, r.enabled);
        }
    }
    Undo() = UndoRecord{};
}

TEST_F(UndoTest, TextIsCutAtTheBuffer)
{
    Undo() = UndoRecord{1, UNDO_AVAILABLE, 0x804F, UNDO_KIND_CALLBACK, 1, 0, 0, 0, 0, 0, CountingCallback};
    // Eight bytes hold seven characters and the terminator, so the text ends after the "B" of
    // "Brightness". A cut text still returns 1, while a size of 0 returns 0.
    char small[8];
    EXPECT_EQ(UndoUpdateMenu(1, small, int16_t(sizeof small), MENU_PANEL_UNDO), 1);
    EXPECT_STREQ(small, "&Undo B");
    EXPECT_EQ(UndoUpdateMenu(1, small, 0, MENU_PANEL_UNDO), 0);
    Undo() = UndoRecord{};
}

TEST_F(UndoTest, WithoutAMenuNothingIsWritten)
{
    EXPECT_EQ(UndoUpdateMenu(0, HMENU{}, CMD_UNDO), 0);
    EXPECT_EQ(writes, 0);
}

namespace {
// The port's frame menu function takes no argument, so the test hands it the menu through this
// variable.
thread_local HMENU realMenu{};
HMENU RealFrameMenu() noexcept { return realMenu; }
}  // namespace

TEST_F(UndoTest, WritesTheFrameMenuThroughTheMenuFunctions)
{
    realMenu = CreateMenu();
    ASSERT_TRUE(realMenu);
    ASSERT_TRUE(AppendMenu(realMenu, MF_STRING, CMD_UNDO, "Can't &Undo"));
    // This item supplies the label: with no command text function in the port, the text for 8240
    // is read from the menu itself and shortened to "Fill".
    ASSERT_TRUE(AppendMenu(realMenu, MF_STRING, 8240, "&Fill...\tCtrl+F"));
    // The two null entries make the undo code fall back on the real menu functions, for reading
    // the command's text and for writing the item.
    UndoMenu() = {TestLoadString, nullptr, nullptr, RealFrameMenu};
    Undo() = UndoRecord{1, UNDO_AVAILABLE, 8240, UNDO_KIND_CALLBACK, 1, 0, 0, 0, 0, 0, CountingCallback};
    EXPECT_EQ(UndoUpdateMenu(1, realMenu, CMD_UNDO), 1);
    char text[128] = "";
    GetMenuString(realMenu, CMD_UNDO, text, int16_t(sizeof text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Undo Fill\tAlt+BkSp");
    EXPECT_EQ(GetMenuState(realMenu, CMD_UNDO, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // Another document's undo greys the item and keeps its text.
    EXPECT_EQ(UndoUpdateMenu(2, realMenu, CMD_UNDO), 1);
    GetMenuString(realMenu, CMD_UNDO, text, int16_t(sizeof text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Undo Fill\tAlt+BkSp");
    EXPECT_NE(GetMenuState(realMenu, CMD_UNDO, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // Discarding rewrites the frame's item.
    UndoReset(UNDO_RESET_DISCARD);
    // UndoReset was given no menu, so this change reached realMenu through RealFrameMenu.
    GetMenuString(realMenu, CMD_UNDO, text, int16_t(sizeof text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "Can't &Undo");
    EXPECT_NE(GetMenuState(realMenu, CMD_UNDO, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // The menu belongs to no window that would destroy it. Clearing the variable afterwards keeps
    // RealFrameMenu from returning a dead handle.
    DestroyMenu(realMenu);
    realMenu = HMENU{};
}

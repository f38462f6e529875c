// Tests of the frame window: the menu states, help contexts and F1, closing,
// the helper messages, post-processing, forwarded files and the layout.
#include <gtest/gtest.h>

#include "editor/formats/tests/tiff_builder.h"
#include "editor/settings/settings.h"
#include "dialog_steps.h"
#include "frame_fixture.h"
#include "print/print.h"
#include "gdi/gdi.h"
#include "kernel/hardware_input.h"
#include "kernel/memory.h"
#include "kernel/profile.h"
#include "plugins/help/help.h"
#include "status_internal.h"

using namespace fotrel;

namespace {

// Searches the text of the recorded message boxes for a substring, so a test can name just the
// telling part. "Please complete" finds "Please complete the Fotrel Pro operation first." Loops
// that reuse it call MsgBoxScriptClear for each row, so a box from an earlier row is not taken for
// a new one.
bool BoxShown(const char* part)
{
    for (const MsgBoxRecord& r : MsgBoxRecords())
        if (r.text.find(part) != std::string::npos) return true;
    return false;
}

// Writes the field through a DocScope that ends with this function, so the document is not held in
// a scope when the caller sends menu messages to the frame afterwards.
void SetSelection(HWND view, WORD kind)
{
    DocScope d(ViewGetDoc(view));
    d->selectionKind = kind;
}

// Puts a DIB of the bit count on the clipboard.
void PutClipboardDib(HWND owner, WORD bits)
{
    // Room for the header, 256 colours of four bytes (1024) and 64 bytes of pixels. A 4x4 picture
    // needs far less at the depths used here: at 8 bits a row takes 4 bytes, so 16 in all.
    // GMEM_ZEROINIT leaves the remaining header fields, the colours and the pixels at zero.
    const HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + 1024 + 64);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = 4;
    h->biHeight = 4;
    h->biPlanes = 1;
    h->biBitCount = bits;
    GlobalUnlock(dib);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // From here on the clipboard owns the block, so it is not freed here. It had to be unlocked
    // first, and EmptyClipboard had to run before it, because that call discards the old contents
    // and makes the opening window the clipboard's owner.
    SetClipboardData(CF_DIB, dib);
    CloseClipboard();
}

}  // namespace

// ---------------------------------------------------------------------------
// Menu states

TEST_F(FrameTest, UpdateMenuStateFollowsTheDocumentState)
{
    // One item and its expected state in three situations. The by field decides how id is read: as
    // a command number found anywhere below the bar, or as a position in the bar itself, which is
    // how popups without a command number are reached.
    struct Row {
        UINT id;
        UINT by;  // MF_BYCOMMAND, or MF_BYPOSITION in the bar
        bool none, open, iconic;
    };
    // The rows form three patterns. Items with true throughout need no document. Items with false,
    // true, true need a document window but accept an iconic one, such as Close. Items with false,
    // true, false need a document window that is not minimised, such as Save.
    const Row rows[] = {
        {8261, MF_BYCOMMAND, true, true, true},     // Clipboard Load from File
        {24627, MF_BYCOMMAND, true, true, true},    // System Information
        {24630, MF_BYCOMMAND, true, true, true},    // Show Status Line
        {4130, MF_BYCOMMAND, false, true, true},    // Close
        {28677, MF_BYCOMMAND, false, true, true},   // Add a View
        {28720, MF_BYCOMMAND, false, true, true},   // Arrange Icons
        {4144, MF_BYCOMMAND, false, true, false},   // Save
        {8208, MF_BYCOMMAND, false, true, false},   // Undo
        {8293, MF_BYCOMMAND, false, true, false},   // Rotate Degree
        {16464, MF_BYCOMMAND, false, true, false},  // Hue & Saturation
        {4902, MF_BYCOMMAND, false, true, false},   // RGB True Color
        {24628, MF_BYCOMMAND, false, true, false},  // Color Table
        {MENU_IMAGE, MF_BYPOSITION, false, true, false}, {MENU_CONVERT, MF_BYPOSITION, false, true, false},
        {MENU_WINDOW, MF_BYPOSITION, false, true, true},
    };
    // Runs the whole table against one situation. The pointer to member picks the column, so
    // check("document", &Row::open) compares each item with its open value. UpdateMenuState comes
    // first because it does the enabling that is then read back.
    auto check = [&](const char* state, bool Row::*expected) {
        SCOPED_TRACE(state);
        UpdateMenuState(menu_);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << (r.by == MF_BYPOSITION ? "position " : "item ") << r.id);
            EXPECT_EQ(Enabled(menu_, r.id, r.by), r.*expected);
        }
        // The same Save item is looked up once more by its place in the File popup, which ties
        // position 4 to the command. The comparison goes through std::string so that it compares
        // the text and not two pointers.
        const HMENU file = GetSubMenu(menu_, MENU_FILE);
        EXPECT_EQ(Enabled(file, 4, MF_BYPOSITION), state == std::string("document"));  // the fifth item, Save
    };
    // The order matters: each step changes the situation the menu was last set for, from none to
    // open to iconic, so each call of UpdateMenuState has something to do. A repeated situation
    // would be skipped, as the next test shows.
    check("no document", &Row::none);
    const HWND doc = OpenDoc(IMAGE_RGB);
    check("document", &Row::open);
    ShowWindow(doc, SW_SHOWMINIMIZED);
    check("iconic document", &Row::iconic);
}

// Save is greyed by hand after the menu was set for an open document. The second call finds the
// same situation and must leave the item alone, so it stays grey. This is why tests that need a
// fresh pass over the menu put Frame().menuState back to MENU_STATE_NONE first.
TEST_F(FrameTest, UpdateMenuStateActsOnlyOnAChange)
{
    OpenDoc(IMAGE_RGB);
    UpdateMenuState(menu_);
    EnableMenuItem(menu_, 4144, MF_BYCOMMAND | MF_GRAYED);
    UpdateMenuState(menu_);
    EXPECT_FALSE(Enabled(menu_, 4144));
}

TEST_F(FrameTest, ConvertMenuFollowsTheImageType)
{
    struct Row {
        WORD type, subtype;
        bool bw, gray, c16, c256, rgb;
    };
    // An image cannot be converted to what it already is, so gray greys 4898 and RGB greys 4902.
    // Black and white, item 4897, is offered for gray alone. Indexed subtypes 3, 5 and 7 behave
    // alike, while subtype 4, the black and white one, leaves gray as the single choice.
    const Row rows[] = {
        {IMAGE_RGB, 0, false, true, true, true, false},
        {IMAGE_GRAY, 0, true, false, true, true, true},
        {IMAGE_INDEXED, 3, false, true, false, false, true},
        {IMAGE_INDEXED, 5, false, true, false, false, true},
        {IMAGE_INDEXED, 7, false, true, false, false, true},
        {IMAGE_INDEXED, 4, false, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << "/" << r.subtype);
        OpenDoc(r.type, r.subtype);
        // Each row opens one more document on top of the earlier ones, so the menu is in the open
        // state already from the second row on. Without this reset UpdateMenuState would see no
        // change and the popup would keep what the previous row left in it.
        Frame().menuState = MENU_STATE_NONE;
        UpdateMenuState(menu_);
        const HMENU popup = GetSubMenu(menu_, MENU_CONVERT);
        // Stands in for the user opening the popup: wParam carries the popup's handle, the low
        // word of lParam its position in the bar, and a zero high word says that it is not the
        // window menu. The type-dependent items are checked only after this message.
        SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(popup)), MAKELPARAM(MENU_CONVERT, 0));
        EXPECT_EQ(Enabled(popup, 4897), r.bw);
        EXPECT_EQ(Enabled(popup, 4898), r.gray);
        EXPECT_EQ(Enabled(popup, 4899), r.c16);
        EXPECT_EQ(Enabled(popup, 4900), r.c256);
        EXPECT_EQ(Enabled(popup, 4902), r.rgb);
    }
}

TEST_F(FrameTest, ImageMenuFollowsTheImageTypeAndMask)
{
    struct Row {
        const char* name;
        WORD type, subtype;
        bool mask;
        bool filters, tone, hue, invert;
    };
    // The two rows for 256 colours differ in the mask alone, so the loss of tone, hue and invert
    // in the second must come from it. Filters need RGB or gray, hue excludes gray, and invert is
    // still offered for the 4 and 6 subtypes, where tone is not.
    const Row rows[] = {
        {"RGB", IMAGE_RGB, 0, false, true, true, true, true},
        {"gray", IMAGE_GRAY, 0, false, true, true, false, true},
        {"256 colours", IMAGE_INDEXED, 3, false, false, true, true, true},
        {"256 colours with a mask", IMAGE_INDEXED, 3, true, false, false, false, false},
        {"16 colours", IMAGE_INDEXED, 5, false, false, true, true, true},
        {"black and white", IMAGE_INDEXED, 4, false, false, false, false, true},
        {"8 colours", IMAGE_INDEXED, 6, false, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const HWND view = OpenDoc(r.type, r.subtype);
        // The mask is attached before the menu messages are sent, because the popup is judged by
        // the document as it is at that moment. The inner scope ends before the frame looks at the
        // document itself.
        if (r.mask) {
            DocScope d(ViewGetDoc(view));
            d->mask = MakeBuffer(8, 8, 8, {255});
        }
        Frame().menuState = MENU_STATE_NONE;
        UpdateMenuState(menu_);
        const HMENU popup = GetSubMenu(menu_, MENU_IMAGE);
        SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(popup)), MAKELPARAM(MENU_IMAGE, 0));
        EXPECT_EQ(Enabled(popup, 4393), r.filters);
        EXPECT_EQ(Enabled(popup, 4436), r.filters);
        // A popup has no command number of its own, so it is recognised by its first item, 4390,
        // and then queried by position. Starting at -1 makes a missing popup fail at the assertion
        // below and not in a query with a meaningless position.
        int16_t blur = -1;
        for (int16_t i = 0; i < GetMenuItemCount(popup); ++i)
            if (const HMENU sub = GetSubMenu(popup, i); sub && GetMenuItemID(sub, 0) == 4390) blur = i;
        ASSERT_GE(blur, 0);
        EXPECT_EQ(Enabled(popup, UINT(blur), MF_BYPOSITION), r.filters);
        EXPECT_EQ(Enabled(popup, 16416), r.tone);
        EXPECT_EQ(Enabled(popup, 16512), r.tone);
        EXPECT_EQ(Enabled(popup, 16464), r.hue);
        EXPECT_EQ(Enabled(popup, 16405), r.invert);
    }
}

TEST_F(FrameTest, EditMenuFollowsSelectionAndClipboard)
{
    // The first fields set the scene, the last four are the expected states. A clipBits of 0 means
    // an emptied clipboard, other values the depth of the DIB placed on it.
    struct Row {
        const char* name;
        WORD type, subtype;
        WORD clipBits;
        bool selection;
        bool stitch, paste, into, none;
    };
    // Paste depends on whether the clipboard's depth suits the document: a black and white image
    // takes 1 bit but not 8, and a 256-colour image refuses 1 bit. Paste into needs that and a
    // selection as well. The none column depends on the selection alone, so it is true for black
    // and white with an unsuitable 8-bit clipboard.
    const Row rows[] = {
        {"RGB, no clipboard", IMAGE_RGB, 0, 0, false, true, false, false, false},
        {"RGB, 8-bit clipboard, selection", IMAGE_RGB, 0, 8, true, true, true, true, true},
        {"gray, 8-bit clipboard", IMAGE_GRAY, 0, 8, false, true, true, false, false},
        {"black and white, 8-bit clipboard", IMAGE_INDEXED, 4, 8, true, false, false, false, true},
        {"black and white, 1-bit clipboard", IMAGE_INDEXED, 4, 1, true, false, true, true, true},
        {"256 colours, 1-bit clipboard", IMAGE_INDEXED, 3, 1, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const HWND view = OpenDoc(r.type, r.subtype);
        SetSelection(view, r.selection ? 1 : 0);
        if (r.clipBits) {
            PutClipboardDib(frame_, r.clipBits);
        } else {
            // Emptying has to be explicit, because the clipboard is shared by the whole desktop
            // and anything left on it would enable the paste items.
            OpenClipboard(frame_);
            EmptyClipboard();
            CloseClipboard();
        }
        Frame().menuState = MENU_STATE_NONE;
        UpdateMenuState(menu_);
        const HMENU edit = GetSubMenu(menu_, MENU_EDIT);
        SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(edit)), MAKELPARAM(MENU_EDIT, 0));
        EXPECT_EQ(Enabled(edit, 8274), r.stitch);
        EXPECT_EQ(Enabled(edit, 8256), r.paste);
        EXPECT_EQ(Enabled(edit, 8257), r.into);
        EXPECT_EQ(Enabled(edit, 8304), r.none);
        EXPECT_EQ(Enabled(edit, 8275), r.none);
        // This item asks only whether there is a picture on the clipboard, not whether it suits
        // the document. In the row of a black and white image with an 8-bit clipboard it is
        // enabled while Paste, 8256, is grey.
        EXPECT_EQ(Enabled(edit, 8262), r.clipBits != 0);
        EXPECT_FALSE(Enabled(edit, 8307));
    }
}

// UpdateMenuState is not called by this test, and a selection is set although the window is
// minimised. The greying therefore has to come from the frame's handling of its messages, and the
// iconic state has to win over the selection that would otherwise enable items.
TEST_F(FrameTest, EditMenuOfAnIconicWindowGreysItsPopups)
{
    const HWND view = OpenDoc(IMAGE_RGB);
    SetSelection(view, 1);
    ShowWindow(view, SW_SHOWMINIMIZED);
    const HMENU edit = GetSubMenu(menu_, MENU_EDIT);
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(edit)), MAKELPARAM(MENU_EDIT, 0));
    EXPECT_FALSE(Enabled(edit, 8208));
    // Each number is the first item inside a popup of Edit and serves only to find that popup.
    // What is checked is the popup's own entry, by position, since greying the entry keeps the
    // user from opening it at all.
    for (WORD inside : {8256, 8304, 8280, 8289}) {
        SCOPED_TRACE(testing::Message() << "popup of " << inside);
        int16_t at = -1;
        for (int16_t i = 0; i < GetMenuItemCount(edit); ++i)
            if (const HMENU sub = GetSubMenu(edit, i); sub && GetMenuItemID(sub, 0) == inside) at = i;
        ASSERT_GE(at, 0);
        EXPECT_FALSE(Enabled(edit, UINT(at), MF_BYPOSITION));
    }
}

// A maximised MDI child puts its window menu at the left end of the frame's bar, which moves each
// of the bar's popups one place to the right. The frame must subtract that place before it decides
// which popup is opening.
TEST_F(FrameTest, MaximisedWindowShiftsThePopupPositions)
{
    const HWND view = OpenDoc(IMAGE_INDEXED, 4);  // black and white: no Stitch
    UpdateMenuState(menu_);
    // Stitch is still enabled here because the general menu state does not look at the image type.
    // That makes the later check meaningful: it can turn grey only if the popup at MENU_EDIT + 1
    // is recognised as Edit and its own rules are applied.
    ASSERT_TRUE(Enabled(menu_, 8274));
    SendMessage(Shell().mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(view)), 0);
    ASSERT_TRUE(IsZoomed(view));
    EXPECT_TRUE(MenuShifted(menu_));
    const HMENU edit = GetSubMenu(menu_, MENU_EDIT + 1);
    ASSERT_EQ(GetMenuItemID(edit, 0), 8208u);
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(edit)), MAKELPARAM(MENU_EDIT + 1, 0));
    EXPECT_FALSE(Enabled(edit, 8274));
    EXPECT_FALSE(Enabled(edit, 8304));

    // Restoring the child takes its window menu out of the bar again, so the shift must be found
    // from the menu as it is and not remembered from the maximising.
    SendMessage(Shell().mdiClient, WM_MDIRESTORE, WPARAM(WORD(view)), 0);
    EXPECT_FALSE(MenuShifted(menu_));
}

TEST_F(FrameTest, FileMenuRestoreAndPrint)
{
    const HWND view = OpenDoc(IMAGE_RGB);
    const int16_t doc = ViewGetDoc(view);
    struct Row {
        const char* name;
        WORD format;
        const char* path;
        bool modified;
        const char* device;
        const char* nullPort;
        bool restore, print;
    };
    // Restore needs a format other than 501, a path and a modified image; the first row has them
    // all and later rows take one away. Print depends on the default printer alone: it is refused
    // for an empty device entry, for the port None and for a port equal to NullPort. "NUL:"
    // against "nul:" shows that the last comparison ignores case.
    const Row rows[] = {
        {"saved and modified, printer on LPT1", 1, "c:\\a.tif", true, "PS,PSCRIPT,LPT1:", nullptr, true,
         true},
        {"saved, not modified", 1, "c:\\a.tif", false, "PS,PSCRIPT,LPT1:", nullptr, false, true},
        {"no path", 1, "", true, "PS,PSCRIPT,LPT1:", nullptr, false, true},
        {"never saved to a file", 501, "c:\\a.tif", true, "PS,PSCRIPT, None", nullptr, false, false},
        {"printer on the null port, other case", 1, "c:\\a.tif", true, "PS,PSCRIPT,NUL:", "nul:", true,
         false},
        {"no printer", 1, "c:\\a.tif", true, "", nullptr, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int16_t image;
        {
            // The image handle is copied out so that the document's scope can end before the
            // modified flag is set on the buffer. The flag belongs to the image and not to the
            // document record.
            DocScope d(doc);
            d->fileFormat = r.format;
            std::strcpy(d->path, r.path);
            image = d->image;
        }
        BufSetModified(image, BI_MODIFIED, r.modified ? 1 : 0);
        // The device entry has the form name,driver,port, and the port is what decides about
        // printing. Writing a null NullPort deletes that key, so a row without one is not affected
        // by the value of the row before it.
        EXPECT_TRUE(WriteProfileString("windows", "device", r.device));
        WriteProfileString("windows", "NullPort", r.nullPort);
        const HMENU file = GetSubMenu(menu_, MENU_FILE);
        SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(file)), MAKELPARAM(MENU_FILE, 0));
        EXPECT_EQ(Enabled(file, 4129), r.restore);
        EXPECT_EQ(Enabled(file, 4176), r.print);
    }
}

TEST_F(FrameTest, ViewMenuTextsAndZoomPopups)
{
    const HMENU view = GetSubMenu(menu_, MENU_VIEW);
    // The items name what choosing them will do, so a hidden tool bar reads "Show" while the
    // status line and the palette, switched on in SetUp, read "Hide". The texts are checked
    // without a document; the popups at positions 1 and 2 must then be grey.
    Shell().toolBarShown = false;
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(view)), MAKELPARAM(MENU_VIEW, 0));
    EXPECT_EQ(ItemText(view, 24629), "Show &Tool Bar");
    EXPECT_EQ(ItemText(view, 24630), "Hide Status &Line");
    EXPECT_EQ(ItemText(view, 24631), "Hide Color &Palette");
    EXPECT_FALSE(Enabled(view, 1, MF_BYPOSITION));
    EXPECT_FALSE(Enabled(view, 2, MF_BYPOSITION));

    const HWND window = OpenDoc(IMAGE_INDEXED, 3);
    {
        ViewScope v(window);
        // Rulers are a property of the view, not of the frame. Setting the flag here turns the
        // text to "Hide &Rulers", and the RGB document opened later shows "Show &Rulers" again
        // because its view has its own flag, still off.
        v->rulers = 1;
    }
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(view)), MAKELPARAM(MENU_VIEW, 0));
    EXPECT_EQ(ItemText(view, 24625), "Hide &Rulers");
    EXPECT_TRUE(Enabled(view, 1, MF_BYPOSITION));
    EXPECT_TRUE(Enabled(view, 24628));

    // OpenDoc makes the new window the active view, so the same popup is now judged by an RGB
    // image. The colour table item, enabled for the indexed image before, must go grey.
    OpenDoc(IMAGE_RGB);
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(view)), MAKELPARAM(MENU_VIEW, 0));
    EXPECT_EQ(ItemText(view, 24625), "Show &Rulers");
    EXPECT_FALSE(Enabled(view, 24628));
}

TEST_F(FrameTest, NestedPopupsAreNotTakenForTheBarsPopups)
{
    // The Paste popup sits at position 4 of Edit, where the bar has View.
    const HMENU edit = GetSubMenu(menu_, MENU_EDIT);
    const HMENU paste = GetSubMenu(edit, 4);
    ASSERT_EQ(GetMenuItemID(paste, 1), 8257u);
    // No document is open, and in that situation the View popup gets its positions 1 and 2 greyed.
    // Item 1 of Paste is enabled by hand first, so it would turn grey if the frame went by the
    // position in the message and did not compare the popup's handle.
    EnableMenuItem(paste, 1, MF_BYPOSITION | MF_ENABLED);
    SendMessage(frame_, WM_INITMENUPOPUP, WPARAM(WORD(paste)), MAKELPARAM(MENU_VIEW, 0));
    EXPECT_TRUE(Enabled(paste, 8257));
}

// Opening the menu always sets menuOpen, but the selection outline is paused only when there is a
// selection to draw. The first half runs without a document and the second with one, and a
// WM_MENUSELECT with flags 0xFFFF and no menu, which is how the end of the menu is reported,
// undoes both.
TEST_F(FrameTest, InitMenuDefersPaintsAndSetsTheWindowPopup)
{
    WPARAM bar = WPARAM(WORD(menu_));
    SendMessage(frame_, WM_INITMENU, bar, 0);
    EXPECT_TRUE(Shell().menuOpen);
    EXPECT_FALSE(Shell().outlinePaused);
    EXPECT_FALSE(Enabled(menu_, MENU_WINDOW, MF_BYPOSITION));

    const HWND view = OpenDoc(IMAGE_RGB);
    SetSelection(view, 1);
    SendMessage(frame_, WM_INITMENU, bar, 0);
    EXPECT_TRUE(Shell().outlinePaused);
    EXPECT_TRUE(Enabled(menu_, MENU_WINDOW, MF_BYPOSITION));

    // The menu closing releases both.
    SendMessage(frame_, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
    EXPECT_FALSE(Shell().menuOpen);
    EXPECT_FALSE(Shell().outlinePaused);
}

// ---------------------------------------------------------------------------
// Help contexts, hints and F1

TEST_F(FrameTest, CommandHelpContexts)
{
    // Three kinds of answer are covered: a context to ask for, 0 and 0xFFFF. Numbers at the edges
    // of ranges are included: 4336 and 4345 both give 0xFFFF while 4346 gives itself, and 4896
    // still belongs to the group of 4880 while 4897 stands alone. Grouped items share one topic,
    // so 8257 gives 8256.
    const std::pair<WORD, DWORD> cases[] = {
        {4650, 4650},    {4652, 4650},    {32784, 16},     {32789, 32},    {32800, 80},    {32816, 48},
        {32832, 64},     {4654, 0},       {4659, 0},       {4661, 0},      {4660, 0},      {32785, 0xFFFF},
        {32837, 0xFFFF}, {32864, 0xFFFF}, {32879, 0xFFFF}, {4336, 0xFFFF}, {4345, 0xFFFF}, {8257, 8256},
        {8263, 8261},    {8307, 8304},    {8281, 8280},    {8295, 8289},   {4392, 4390},   {4380, 4378},
        {24616, 24610},  {24600, 24594},  {24835, 24833},  {4127, 4113},   {28736, 0},     {32783, 0},
        {4880, 4880},    {4896, 4880},    {4128, 4128},    {4346, 4346},   {32880, 32880}, {4897, 4897},
    };
    for (auto [id, context] : cases) EXPECT_EQ(CommandHelpContext(id), context) << "id " << id;
}

TEST_F(FrameTest, MenuHintsShowInTheStatusBar)
{
    ShellState& s = Shell();
    // The fixture starts only the frame, so the status bar has to be made here and stored in the
    // shell before StatusInit sets up its texts.
    s.statusBar = CreateWindow("Status", "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 20, frame_, HMENU(WORD(3)),
                               instance_, nullptr);
    ASSERT_TRUE(s.statusBar);
    ASSERT_EQ(StatusInit(), 1);
    const WPARAM file = WPARAM(WORD(GetSubMenu(menu_, 0)));
    struct Row {
        WORD id;
        const char* message;
        const char* position;
    };
    const Row rows[] = {
        {4128, "Open an existing image file.", "Press F1 for help."},
        {4115, "Reopen the files you were working with most recently.", "Press F1 for help."},
        {4340, "Image input related function.", "Press F1 for help."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "item " << r.id);
        // Showing a hint takes two messages. WM_MENUSELECT only notes the highlighted item; the
        // text appears when the menu loop goes idle and sends WM_ENTERIDLE with MSGF_MENU. Moving
        // quickly over items therefore writes no texts on the way.
        SendMessage(frame_, WM_MENUSELECT, r.id, MAKELPARAM(0, WORD(file)));
        SendMessage(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
        EXPECT_STREQ(Status().messageText, r.message);
        EXPECT_STREQ(Status().positionText, r.position);
    }
    // Over a popup the prompt goes.
    SendMessage(frame_, WM_MENUSELECT, WORD(file), MAKELPARAM(MF_POPUP, WORD(menu_)));
    // No idle message is sent before this check, so the F1 prompt must vanish on the selection
    // itself. For a popup wParam holds the menu's handle instead of a command number, which is why
    // MF_POPUP has to be looked at first.
    EXPECT_STREQ(Status().positionText, "");
    StatusFree();
}

TEST_F(FrameTest, MenuHintsFollowTheHighlight)
{
    // Follows the two fields behind the hints: pendingHintId takes 4128 at once, and lastHintId
    // takes it when the idle message arrives. Selecting a popup sets the pending number back to 0,
    // so a handle is never looked up as if it were a command.
    SendMessage(frame_, WM_MENUSELECT, 4128, MAKELPARAM(0, WORD(GetSubMenu(menu_, 0))));
    EXPECT_EQ(Frame().pendingHintId, 4128);
    SendMessage(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
    EXPECT_EQ(Frame().lastHintId, 4128);
    // A popup has no hint of its own.
    SendMessage(frame_, WM_MENUSELECT, WORD(GetSubMenu(menu_, 0)), MAKELPARAM(MF_POPUP, WORD(menu_)));
    EXPECT_EQ(Frame().pendingHintId, 0);
    EXPECT_TRUE(outside::WinHelpRequests().empty());
}

// Adds a held F1 key to the frame tests. While a menu is up the frame reads F1 from the key state
// during idle messages, so the tests hold the key once with HoldF1 and then move over items with
// F1OverMenuItem.
class FrameF1Test : public FrameTest {
protected:
    // F1 held: the key-down has left the queue for the frame.
    void HoldF1()
    {
        SetFocus(frame_);
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = VK_F1;
        e.scan = 0x3B;
        e.down = true;
        HardwareInputPush(e);
        Pump();
        ASSERT_TRUE(GetAsyncKeyState(VK_F1) & 0x8000);
    }
    // Replays what the menu loop sends for a highlighted item, first the selection and then the
    // idle message in which the frame notices F1. Pump comes last so that a command posted in
    // response has run before the caller looks at the help requests.
    void F1OverMenuItem(WORD id, WORD flags = 0)
    {
        SendMessage(frame_, WM_MENUSELECT, id, MAKELPARAM(flags, WORD(GetSubMenu(menu_, 0))));
        SendMessage(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
        Pump();
    }
};

TEST_F(FrameF1Test, OverMenuItems)
{
    HoldF1();
    struct Row {
        WORD id;
        WORD flags;
        UINT command;
        LPARAM data;
        const char* file;
        size_t beeps;
    };
    const Row rows[] = {
        {4128, 0, HELP_CONTEXT, 4128, "FOTREL.HLP", 0},  // an ordinary item: its own context
        {8305, 0, HELP_CONTEXT, 8304, "FOTREL.HLP", 0},  // a group's context
        {4337, 0, HELP_INDEX, 0, "NXSCAN.HLP", 0},       // an image-input device: its help file
        {32816, 0, HELP_CONTEXT, 48, "FOTREL.HLP", 0},   // a Help item runs itself
        {4654, 0, 0, 0, nullptr, 1},                     // no help: a beep
        {0, MF_POPUP, 0, 0, nullptr, 1},                 // over a popup: nothing pending
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "item " << r.id);
        outside::WinHelpClearRequests();
        // The key stays down over all the rows, and this flag records that the press was already
        // answered. Clearing it makes the next row count as a new press; otherwise only the first
        // item would get an answer.
        Frame().menuF1Down = false;
        const size_t beeps = Beeps();
        F1OverMenuItem(r.id, r.flags);
        EXPECT_EQ(Beeps() - beeps, r.beeps);
        const auto help = outside::WinHelpRequests();
        // A row without a file expects no request at all, only the beep counted above. The
        // remaining rows must produce exactly one, compared by command, data and the end of the
        // help path, since the path's folder is not of interest here.
        if (!r.file) {
            EXPECT_TRUE(help.empty());
            continue;
        }
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].command, r.command);
        EXPECT_EQ(help[0].data, r.data);
        EXPECT_NE(help[0].file.find(r.file), std::string::npos) << help[0].file;
    }
    EXPECT_TRUE(Shell().helpUsed);
}

// The second idle message arrives with the key still down and the same item highlighted. The menu
// loop sends such messages repeatedly, so without a memory of the press one F1 would open the help
// again and again.
TEST_F(FrameF1Test, OncePerPress)
{
    HoldF1();
    F1OverMenuItem(4128);
    SendMessage(frame_, WM_ENTERIDLE, MSGF_MENU, 0);
    EXPECT_EQ(outside::WinHelpRequests().size(), 1u);
}

TEST_F(FrameTest, F1ThroughTheHookFromADialog)
{
    ShellState& s = Shell();
    // An arbitrary value that stands for the hook's instance. The frame accepts the F1 message
    // only when the low word of lParam equals it, and the last row, which sends 1 instead, must be
    // ignored.
    s.keyboardHook = 0x2222;
    const LPARAM fromHook = MAKELPARAM(0x2222, 0);
    struct Row {
        const char* name;
        bool active;
        int16_t dialogs;
        bool helper;
        WORD last;
        LPARAM lParam;
        LPARAM context;
    };
    // A request needs the matching hook value and either a busy helper or an active program with a
    // dialog up. The topic comes from the last command: 16416 gives itself, while 32864, whose
    // context is 0xFFFF, falls back to 16, the index. A context of 0 in the last column means that
    // no request is expected.
    const Row rows[] = {
        {"dialog up", true, 1, false, 16416, fromHook, 16416},
        {"About becomes Index", true, 1, false, 32864, fromHook, 16},
        {"helper busy, no dialog", false, 0, true, 4128, fromHook, 4128},
        {"no dialog", true, 0, false, 4128, fromHook, 0},
        {"program inactive", false, 1, false, 4128, fromHook, 0},
        {"not the hook's instance", true, 1, false, 4128, MAKELPARAM(1, 0), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        outside::WinHelpClearRequests();
        s.appActive = r.active;
        s.modalDepth = r.dialogs;
        s.helperBusy = r.helper;
        s.lastCommandId = r.last;
        // The hook hands F1 over as WM_CHAR with 112, the virtual key code of F1. As a typed
        // character 112 is a small p, so the value in lParam is what tells the two apart.
        SendMessage(frame_, WM_CHAR, 112, r.lParam);
        const auto help = outside::WinHelpRequests();
        if (!r.context) {
            EXPECT_TRUE(help.empty());
            continue;
        }
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].data, r.context);
    }
}

// ---------------------------------------------------------------------------
// Closing and the session

TEST_F(FrameTest, CloseIsRefusedWhileBusy)
{
    struct Row {
        const char* name;
        bool fullScreen, stitch;
        int16_t dialogs, boxes;
        bool busyBox;
    };
    // Each row sets one reason for being busy and leaves the others off. Full screen differs from
    // the rest: it refuses with a beep and shows no box.
    const Row rows[] = {
        {"full screen", true, false, 0, 0, false},
        {"stitching", false, true, 0, 0, true},
        {"dialog up", false, false, 1, 0, true},
        {"message box up", false, false, 0, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        // Scripts the OK answer for the expected box. The script is in strict mode, where a box
        // that no entry expects is cancelled. In the full-screen row the entry stays unused and is
        // dropped by the clearing at the start of the next row.
        MsgBoxScriptPush({"Please complete the Fotrel Pro operation first.", "", -1, IDOK});
        ShellState& s = Shell();
        s.fullScreenActive = r.fullScreen;
        s.stitchMode = r.stitch;
        s.modalDepth = r.dialogs;
        s.messageBoxCount = r.boxes;
        const size_t beeps = Beeps();
        // The two messages refuse in opposite ways: the frame answers WM_CLOSE with 1 and stays,
        // and WM_QUERYENDSESSION with 0, which tells Windows that the session must not end. In
        // full screen each of them beeps, which gives the 2 expected below.
        EXPECT_EQ(SendMessage(frame_, WM_CLOSE, 0, 0), 1);
        EXPECT_EQ(SendMessage(frame_, WM_QUERYENDSESSION, 0, 0), 0);
        EXPECT_TRUE(IsWindow(frame_));
        EXPECT_EQ(BoxShown("Please complete"), r.busyBox);
        EXPECT_EQ(Beeps() - beeps, r.fullScreen ? 2u : 0u);
        // Each row sets these fields anew, so this reset matters after the last one: the fixture
        // then destroys the frame, and it should not look busy any more.
        s.fullScreenActive = s.stitchMode = false;
        s.modalDepth = s.messageBoxCount = 0;
    }
}

TEST_F(FrameTest, ExitWhileAMessageBoxIsUpIsRefused)
{
    // Raising the counter is enough to make the frame believe that a box is up. The queue is
    // pumped after the command so that a close that was only posted would also have happened
    // before the window is checked.
    Shell().messageBoxCount = 1;
    MsgBoxScriptPush({"Please complete", "", -1, IDOK});
    Command(CMD_EXIT);
    Pump();
    EXPECT_TRUE(IsWindow(frame_));
    EXPECT_TRUE(BoxShown("Please complete the Fotrel Pro operation first."));
}

TEST_F(FrameTest, QueryEndSessionAgreesWithoutDocumentsAndRestoresTheBoxMode)
{
    EXPECT_EQ(SendMessage(frame_, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_FALSE(Shell().systemModal);
}

TEST_F(FrameTest, DestroyLeavesTheClipboardChainAndClosesHelp)
{
    // Creating the frame has already put it at the head of the clipboard viewer chain. Help is
    // opened next so that there is something to close, and that request is cleared, which leaves
    // HELP_QUIT as the one request that destroying the frame may produce.
    EXPECT_EQ(GetClipboardViewer(), frame_);
    Command(CMD_HELP_INDEX);
    outside::WinHelpClearRequests();
    DestroyWindow(frame_);
    EXPECT_NE(GetClipboardViewer(), frame_);
    const auto help = outside::WinHelpRequests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].command, HELP_QUIT);
}

TEST_F(FrameTest, ClipboardChainIsPassedOnAndRepaired)
{
    // A viewer that joins after the frame has the frame next; a second one
    // in front of it leaves, and the frame's own next viewer is kept.
    const HWND later = SideWindow(0, 0, 10, 10, false);
    // SetClipboardViewer returns the viewer that was first until now, which is the frame. The link
    // behind the frame is then set by hand, so the frame has a next viewer of its own to look
    // after.
    EXPECT_EQ(SetClipboardViewer(later), frame_);
    Frame().nextViewer = later;  // the frame passes on to a viewer behind it
    frame_test::Received().clear();
    const HWND gone = SideWindow(0, 0, 10, 10, false);
    // The message names the leaving window in wParam and its successor in the low word of lParam.
    // Here the leaving window is not the frame's next viewer, so the link stays. In the second
    // call it is, and the frame must take over the successor, otherwise its messages would go to a
    // window that has left.
    SendMessage(frame_, WM_CHANGECBCHAIN, WPARAM(WORD(gone)), MAKELPARAM(WORD(gone), 0));
    EXPECT_EQ(Frame().nextViewer, later);
    SendMessage(frame_, WM_CHANGECBCHAIN, WPARAM(WORD(later)), MAKELPARAM(WORD(gone), 0));
    EXPECT_EQ(Frame().nextViewer, gone);
}

// ---------------------------------------------------------------------------
// Helper messages, post-processing and forwarded files

TEST_F(FrameTest, HelperDoneClosesOnlyTheRememberedHelper)
{
    const HWND helper = SideWindow(0, 0, 10, 10, false);
    const HWND stranger = SideWindow(0, 0, 10, 10, false);
    struct Row {
        const char* name;
        UINT message;
        HWND named;
        bool closed;
    };
    // The window that reports is named in the high word of lParam. A stranger's report still ends
    // the busy state but must not close any window; only HELPERMSG_DONE from the remembered helper
    // leads to WM_CLOSE.
    const Row rows[] = {
        {"1613 from a foreign window", HELPERMSG_DONE, stranger, false},
        {"1614 from a foreign window", HELPERMSG_DONE_KEEP, stranger, false},
        {"1613 from the helper", HELPERMSG_DONE, helper, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        frame_test::Received().clear();
        Shell().helperWindow = helper;
        Shell().helperBusy = true;
        SendMessage(frame_, r.message, 0, MAKELPARAM(0, WORD(r.named)));
        // Closing may arrive through the queue, so it is pumped before the check. The test windows
        // record WM_CLOSE and return without being destroyed, so both are still there for the next
        // row.
        Pump();
        EXPECT_FALSE(Shell().helperBusy);
        EXPECT_EQ(frame_test::GotMessage(r.named, WM_CLOSE), r.closed);
        EXPECT_FALSE(frame_test::GotMessage(r.named == helper ? stranger : helper, WM_CLOSE));
    }
}

TEST_F(FrameTest, NcHitTestIgnoresTheMouseWhileAHelperIsBusy)
{
    Shell().helperBusy = true;
    // The point lies inside the frame, which covers 640 by 480 from the screen's corner, so an
    // ordinary hit test finds a part of the window. HTNOWHERE while the helper is busy keeps the
    // frame from receiving clicks there.
    EXPECT_EQ(SendMessage(frame_, WM_NCHITTEST, 0, MAKELPARAM(100, 100)), HTNOWHERE);
    Shell().helperBusy = false;
    EXPECT_NE(SendMessage(frame_, WM_NCHITTEST, 0, MAKELPARAM(100, 100)), HTNOWHERE);
}

TEST_F(FrameTest, PostProcessingPaths)
{
    struct Row {
        const char* name;
        bool requested;
        bool deliveredActive;
        WORD type, subtype;
        bool checked;
        const char* box;
    };
    // The path ends early in several places: without a request, when another window has become
    // active, and for a black and white image. The last of these complains only if an option is
    // checked, since with nothing checked there is no work to refuse.
    const Row rows[] = {
        {"not requested", false, true, IMAGE_RGB, 0, true, nullptr},
        {"window not active", true, false, IMAGE_RGB, 0, true, "Please complete"},
        {"black and white", true, true, IMAGE_INDEXED, 4, true, "not supported for black & white"},
        {"black and white, nothing checked", true, true, IMAGE_INDEXED, 4, false, nullptr},
        {"RGB", true, true, IMAGE_RGB, 0, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        if (r.box) MsgBoxScriptPush({r.box, "", -1, IDOK});
        const HWND delivered = OpenDoc(r.type, r.subtype);
        // Opening another document moves the active view away from the delivered one, which is the
        // situation the "window not active" row needs.
        if (!r.deliveredActive) OpenDoc(IMAGE_RGB);
        ShellState& s = Shell();
        s.postProcessWindow = delivered;
        s.postProcessRequested = r.requested;
        s.postProcessPending = r.requested;
        s.optBrightnessContrast = r.checked;
        // Brightness & Contrast runs its dialog on the delivered RGB image; Esc cancels it.
        const bool dialog = r.requested && r.deliveredActive && r.type == IMAGE_RGB && r.checked;
        // The log grows over the whole test, so the count before the message is kept and only the
        // difference is compared. Otherwise the dialog of one row would be counted again in a
        // later one.
        const size_t shown = Logged("dialog shown caption=\"Brightness & Contrast\"");
        // Esc has to be arranged before the message is pumped. The dialog runs its own loop inside
        // Pump, so nothing written after that call could answer it.
        if (dialog) dialog_steps::Press(VK_ESCAPE);
        PostMessage(frame_, EDITORMSG_POSTPROCESS, 0, 0);
        Pump();
        EXPECT_EQ(Logged("dialog shown caption=\"Brightness & Contrast\"") - shown, dialog ? 1u : 0u);
        // These flags must be clear on each path, refusals included, so that one delivered image
        // leaves no request behind for the next.
        EXPECT_FALSE(s.postProcessRequested);
        EXPECT_FALSE(s.postProcessPending);
        EXPECT_FALSE(s.postProcessRunning);
        if (r.box)
            EXPECT_TRUE(BoxShown(r.box));
        else
            EXPECT_TRUE(MsgBoxRecords().empty());
    }
}

TEST_F(FrameTest, ForwardedFileBlocksAreChecked)
{
    // A null handle is turned away before anything is locked. The second case gives a real block
    // filled with 16 letters and no terminating zero; reading it as a string would run past its
    // end, so the frame must look for the terminator within the block's size.
    EXPECT_EQ(SendMessage(frame_, EDITORMSG_OPEN_FORWARDED, 0, 0), 0);
    // A block with no terminator inside it names no file.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    std::memset(GlobalLock(block), 'a', 16);
    GlobalUnlock(block);
    EXPECT_EQ(SendMessage(frame_, EDITORMSG_OPEN_FORWARDED, 0, MAKELPARAM(WORD(block), 0)), 0);
    EXPECT_TRUE(MsgBoxRecords().empty());
    GlobalFree(block);
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(FrameTest, LayoutPlacesPanelToolWindowStatusBarAndClient)
{
    ShellState& s = Shell();
    s.colorPanel = SideWindow(0, 0, 50, 10);
    s.toolWindow = SideWindow(0, 0, 40, 10);
    s.statusBar = SideWindow(0, 0, 10, 20);
    // GetWindowRect gives screen coordinates, but the layout is reckoned from the frame's client
    // area. Converting the top left corner and adding the width and height gives a rectangle that
    // can be compared directly with the sizes sent in WM_SIZE.
    auto rectOf = [&](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(frame_, &p);
        return RECT{p.x, p.y, int16_t(p.x + r.right - r.left), int16_t(p.y + r.bottom - r.top)};
    };
    auto expectRect = [&](HWND w, RECT want, const char* name) {
        SCOPED_TRACE(name);
        const RECT got = rectOf(w);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    };
    // The layout works from the size in the message. With 600 by 400, the 50 wide panel starts at
    // 600 - 50 = 550, the 20 high status bar at 400 - 20 = 380, and the 40 wide tool window takes
    // the left edge. The MDI client gets what is left: 40 to 550 across and 0 to 380 down.
    SendMessage(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
    expectRect(s.colorPanel, {550, 0, 600, 400}, "colour panel");
    expectRect(s.toolWindow, {0, 0, 40, 400}, "tool window");
    expectRect(s.statusBar, {0, 380, 600, 400}, "status bar");
    expectRect(s.mdiClient, {40, 0, 550, 380}, "MDI client beside the tool window");
    EXPECT_EQ(s.toolWindowHeight, 400);

    // Hiding the tool window through its command lays the frame out again.
    Command(CMD_TOOL_BAR);
    EXPECT_FALSE(s.toolBarShown);
    EXPECT_FALSE(IsWindowVisible(s.toolWindow));
    // The size is sent again because the frame's real client area is not 600 by 400. With the tool
    // window hidden its 40 columns go to the MDI client, which now starts at 0.
    SendMessage(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
    expectRect(s.mdiClient, {0, 0, 550, 380}, "MDI client without the tool window");

    // A minimised frame keeps its layout.
    SendMessage(frame_, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(100, 50));
    expectRect(s.statusBar, {0, 380, 600, 400}, "status bar while minimised");
}

// The windows start out opposite to their flags: the status bar is hidden although its flag is on,
// and the tool window is visible although its flag is off. The first layout after full screen must
// bring both in line with the flags and not with what was visible before.
TEST_F(FrameTest, FirstLayoutAfterFullScreenShowsTheWindowsByTheirFlags)
{
    ShellState& s = Shell();
    s.statusBar = SideWindow(0, 0, 10, 20);
    s.toolWindow = SideWindow(0, 0, 40, 10);
    s.toolBarShown = false;
    s.fullScreenActive = true;
    ShowWindow(s.statusBar, SW_HIDE);
    SendMessage(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
    s.fullScreenActive = false;
    SendMessage(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
    EXPECT_TRUE(IsWindowVisible(s.statusBar));
    EXPECT_FALSE(IsWindowVisible(s.toolWindow));
}

// ---------------------------------------------------------------------------
// Activation and palettes

TEST_F(FrameTest, ActivationAndTheBoxWindow)
{
    ShellState& s = Shell();
    SendMessage(frame_, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(s.appActive);
    SendMessage(frame_, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(s.appActive);

    const HWND box = SideWindow(0, 0, 10, 10, false);
    // The low word of lParam names the window that becomes active. It is remembered only while
    // repaintTimerRunning is set, so the same message is sent twice, before and after raising the
    // flag. The flag is lowered again at the end because no timer was started for it.
    SendMessage(frame_, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(WORD(box), 0));
    EXPECT_FALSE(s.boxActivatedWindow);
    s.repaintTimerRunning = true;
    SendMessage(frame_, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(WORD(box), 0));
    EXPECT_EQ(s.boxActivatedWindow, box);
    s.repaintTimerRunning = false;
}

TEST_F(FrameTest, QueryNewPaletteRealisesTheActiveViewsPaletteOnPaletteDevices)
{
    const HWND view = OpenDoc(IMAGE_RGB);
    // The return value tells Windows whether a palette was realised. Zero is expected as long as
    // the view has no palette, and also with display class 4 even when it has one; the same view
    // answers 1 once the class is 3.
    EXPECT_EQ(SendMessage(frame_, WM_QUERYNEWPALETTE, 0, 0), 0);  // no palette yet
    LOGPALETTE log{0x300, 1, {{10, 20, 30, 0}}};
    const HPALETTE palette = CreatePalette(&log);
    {
        ViewScope v(view);
        v->viewPalette = palette;
    }
    Shell().displayClass = 4;  // true colour: nothing to realise
    EXPECT_EQ(SendMessage(frame_, WM_QUERYNEWPALETTE, 0, 0), 0);
    Shell().displayClass = 3;
    EXPECT_EQ(SendMessage(frame_, WM_QUERYNEWPALETTE, 0, 0), 1);
    DeleteObject(palette);
}

TEST_F(FrameTest, EndSessionClosesDownAndDestroysTheToolWindows)
{
    ShellState& s = Shell();
    s.toolBox = SideWindow(0, 0, 10, 10, false);
    s.colorPanel = SideWindow(0, 0, 10, 10);
    // The handles are copied because ending the session also clears the shell's fields, and the
    // test has to ask about the old windows afterwards.
    const HWND toolBox = s.toolBox, panel = s.colorPanel;
    // FALSE means that some program refused and the session goes on, so nothing may be torn down
    // yet. Only TRUE starts the closing.
    SendMessage(frame_, WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(s.closingDown);
    SendMessage(frame_, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(s.closingDown);
    EXPECT_FALSE(IsWindow(toolBox));
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_FALSE(s.toolBox);
    EXPECT_FALSE(s.colorPanel);
}

TEST_F(FrameTest, PaletteChangesReachTheCanvases)
{
    const HWND first = OpenDoc(IMAGE_RGB);
    const HWND second = OpenDoc(IMAGE_GRAY);
    HWND canvases[2];
    int i = 0;
    for (HWND view : {first, second}) {
        // Side windows serve as canvases because they record WM_PALETTECHANGED, which shows
        // exactly which views the frame passed it on to. The index is raised in the second use, so
        // both lines of one round refer to the same window.
        canvases[i] = SideWindow(0, 0, 10, 10, false);
        ViewScope v(view);
        v->canvas = canvases[i++];
    }
    Settings().preferences.background = 0;
    frame_test::Received().clear();
    SendMessage(frame_, WM_PALETTECHANGED, 0, 0);
    EXPECT_TRUE(frame_test::GotMessage(canvases[0], WM_PALETTECHANGED));
    EXPECT_TRUE(frame_test::GotMessage(canvases[1], WM_PALETTECHANGED));

    // Without care for the background only the active window follows.
    Settings().preferences.background = 1;
    frame_test::Received().clear();
    SendMessage(frame_, WM_PALETTECHANGED, 0, 0);
    EXPECT_FALSE(frame_test::GotMessage(canvases[0], WM_PALETTECHANGED));
    EXPECT_TRUE(frame_test::GotMessage(canvases[1], WM_PALETTECHANGED));

    Shell().closingDown = true;
    frame_test::Received().clear();
    SendMessage(frame_, WM_PALETTECHANGED, 0, 0);
    EXPECT_FALSE(frame_test::GotMessage(canvases[1], WM_PALETTECHANGED));
}

// ---------------------------------------------------------------------------
// The running editor: real keys through the main loop and the menu loop

class FrameProgramTest : public DesktopTest {
protected:
    std::filesystem::path LogPath() const
    {
        return Root().parent_path() / (Root().filename().string() + ".log");
    }
    void Configure(DesktopConfig& config) override { config.log = LogPath(); }
    // Starts the real editor as a task of its own. The modules, the printer drivers and the strict
    // box script have to be in place first, because the editor may need them while starting. No
    // directory is created for the help file, so C/FOTREL must already exist at that point.
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        fotrel::RegisterModule();
        frhelp::RegisterModule();
        outside::RegisterAll();
        PrintRegisterDrivers();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        outside::WinHelpClearRequests();
        std::ofstream(Root() / "C/FOTREL/FOTREL.HLP") << "help";
        instance_ = StartModule("FOTREL.EXE", "-L");
        // Windows reports a failed start with a value below 32 in place of an instance. The
        // desktop then runs until idle before the frame is looked for, since the editor creates
        // its window in its own task.
        ASSERT_GE(WORD(instance_), 32);
        RunUntilIdle();
        ASSERT_TRUE(Editor() && Editor()->frameWindow);
    }
    void TearDown() override
    {
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(LogPath(), ec);
    }
    // The editor's state belongs to its instance, so it is looked up by that and not through
    // Shell(). The result is null when there is no such state, which SetUp checks once for the
    // tests.
    ShellState* Editor() { return ModuleInstanceState<ShellState>(instance_); }
    size_t BeepCount() const { return LogCount("] beep "); }
    // Reads the log from the start at each call and counts lines, not occurrences. Tests that care
    // about one step take the count before and after it.
    size_t LogCount(const std::string& text) const
    {
        std::ifstream log(LogPath());
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Keys enter as hardware events and not as posted messages, so they pass through the hook, the
    // accelerators and the menu loop as real ones do. They are only queued here; the editor sees
    // them when RunUntilIdle gives it time.
    static void Key(WORD vk, bool down)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = down;
        HardwareInputPush(e);
    }
    static void Press(WORD vk)
    {
        Key(vk, true);
        Key(vk, false);
    }
    HINSTANCE instance_{};
};

TEST_F(FrameProgramTest, F1AcceleratorOpensTheHelpIndex)
{
    Press(VK_F1);
    RunUntilIdle();
    const auto help = outside::WinHelpRequests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    // The accelerator leads to the Help Index command, whose context is 16, the same value that
    // CommandHelpContext gives for 32784.
    EXPECT_EQ(help[0].data, 16);
    EXPECT_EQ(Editor()->lastCommandId, 0) << "help commands are not remembered";
}

TEST_F(FrameProgramTest, F1InTheFileMenuAsksForTheHighlightedItem)
{
    // Alt+F opens File at New; Down highlights Open; F1 held asks for its help.
    Key(VK_MENU, true);
    Press('F');
    Key(VK_MENU, false);
    Press(VK_DOWN);
    // The key stays down across RunUntilIdle because the menu loop reads its state when idle.
    // Released at once, it could be up again before the idle message arrives.
    Key(VK_F1, true);
    RunUntilIdle();
    Key(VK_F1, false);
    // Two presses are needed: the first closes the popup and the second leaves the menu bar. After
    // that menuOpen must be off.
    Press(VK_ESCAPE);
    Press(VK_ESCAPE);
    RunUntilIdle();
    const auto help = outside::WinHelpRequests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, 4128);
    EXPECT_FALSE(Editor()->menuOpen);
}

TEST_F(FrameProgramTest, MenuCommandsReachTheirGroups)
{
    // The one visible effect that a row expects. The checks after each command also make sure that
    // the other effects did not occur, so a command that opens a dialog and beeps as well would
    // fail.
    enum class Sign { Dialog, Refused, Help, MoreWindows, FewerWindows, StatusHidden, StatusShown, ToolBarHidden,
                      Zoomed2x, Nothing };
    struct Row {
        WORD id;
        Sign sign;
        const char* text;  // Dialog: the caption; Refused: the owner the command reached
    };
    // One untitled document is open; the rows run in order. The groups whose
    // owners are not part of the editor yet refuse with a beep, and the log
    // names the owner the command reached.
    const Row rows[] = {
        {4112, Sign::MoreWindows, nullptr},       // New
        {4128, Sign::Dialog, "Open Image File"},  // Open
        {4160, Sign::Dialog, "Save Image File"},  // Save As
        {4197, Sign::Dialog, "Preferences"},      // Preferences
        {28677, Sign::MoreWindows, nullptr},      // Add a View
        {4176, Sign::Dialog, "Print Image"},      // Print, on the default PostScript printer
        {4192, Sign::Dialog, "Printer Setup"},    // Printer Setup
        {4393, Sign::Dialog, "Apply Average Filter"},
        {4610, Sign::ToolBarHidden, nullptr},   // tool window 0 toggles
        {4897, Sign::Nothing, nullptr},         // Convert > Black & White: not for an RGB image
        {8274, Sign::Dialog, "Stitch Image"},
        {16416, Sign::Dialog, "Tone Adjustment"},
        {24610, Sign::Zoomed2x, nullptr},       // Zoom In > 2x
        {24630, Sign::StatusHidden, nullptr},  // Show Status Line
        {24630, Sign::StatusShown, nullptr},
        {32784, Sign::Help, nullptr},         // Help Index
        {4130, Sign::FewerWindows, nullptr},  // Close
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "command " << r.id);
        const int16_t windows = Editor()->docWindowCount;
        const size_t beeps = BeepCount();
        // The trailing comma ends the owner's name in the log line, so a name that is only the
        // beginning of a longer one does not match. For rows without a text the string is built
        // but not checked.
        const std::string reached =
            "command " + std::to_string(r.id) + " reached " + (r.text ? r.text : "") + ",";
        const size_t refusals = LogCount(reached);
        outside::WinHelpClearRequests();
        // The key is queued ahead of the command because the dialog comes up and waits inside
        // RunUntilIdle. It is read by the dialog's own loop, which then closes with its default
        // button.
        if (r.id == 4112) Press(VK_RETURN);  // New's dialog takes its remembered choices
        PostMessage(Editor()->frameWindow, WM_COMMAND, r.id, 0);
        RunUntilIdle();
        const HWND active = GetActiveWindow();
        char caption[64] = {};
        GetWindowText(active, caption, int16_t(sizeof(caption)));
        if (r.sign == Sign::Dialog) {
            EXPECT_STREQ(caption, r.text);
            EXPECT_EQ(Editor()->modalDepth, 1);
            // Cancelling keeps the command from changing the document and brings the modal depth
            // back from 1 to 0. The next row would otherwise be sent to a frame that is still
            // blocked by this dialog.
            PostMessage(active, WM_COMMAND, IDCANCEL, 0);
            RunUntilIdle();
            EXPECT_EQ(Editor()->modalDepth, 0);
        } else {
            EXPECT_EQ(Editor()->modalDepth, 0) << caption;
        }
        EXPECT_EQ(BeepCount() - beeps, r.sign == Sign::Refused ? 1u : 0u);
        if (r.sign == Sign::Refused) {
            EXPECT_EQ(LogCount(reached) - refusals, 1u) << reached;
        }
        EXPECT_EQ(outside::WinHelpRequests().size(), r.sign == Sign::Help ? 1u : 0u);
        // The number of windows is compared with the one before the row: New and Add a View must
        // add one, Close must take one away, and the other rows must leave it as it was.
        const int16_t change = Editor()->docWindowCount - windows;
        EXPECT_EQ(change, r.sign == Sign::MoreWindows ? 1 : r.sign == Sign::FewerWindows ? -1 : 0);
        if (r.sign == Sign::StatusHidden) {
            EXPECT_FALSE(IsWindowVisible(Editor()->statusBar));
        }
        if (r.sign == Sign::StatusShown) {
            EXPECT_TRUE(IsWindowVisible(Editor()->statusBar));
        }
        if (r.sign == Sign::ToolBarHidden) {
            EXPECT_FALSE(IsWindowVisible(Editor()->toolWindow));
        }
        // The zoom is read from the view's title, where it appears as "(2x)".
        if (r.sign == Sign::Zoomed2x) {
            char title[64] = {};
            GetWindowText(Editor()->activeView, title, int16_t(sizeof title));
            EXPECT_NE(std::string(title).find("(2x)"), std::string::npos) << title;
        }
        EXPECT_TRUE(MsgBoxRecords().empty());
    }
}

TEST_F(FrameProgramTest, F1InADialogReachesTheHelpThroughTheHook)
{
    // Preferences runs its dialog; F1 pressed there goes through FRHELP's
    // hook to the frame, which asks for the help of the command that opened it.
    PostMessage(Editor()->frameWindow, WM_COMMAND, 4197, 0);
    RunUntilIdle();
    ASSERT_EQ(Editor()->modalDepth, 1);
    const HWND dialog = GetActiveWindow();
    ASSERT_NE(dialog, Editor()->frameWindow);
    // Cleared right before the key so that the single request counted below can only come from F1
    // in the dialog. Its context, 4197, is the number of the command that opened the dialog, not
    // something the dialog supplies.
    outside::WinHelpClearRequests();
    Press(VK_F1);
    RunUntilIdle();
    const auto help = outside::WinHelpRequests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, 4197);
    EXPECT_TRUE(IsWindow(dialog)) << "the key passes on; the dialog stays";
    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    RunUntilIdle();
    EXPECT_EQ(Editor()->modalDepth, 0);
    // Without a dialog the hook's F1 is the accelerator's: Help Index.
    outside::WinHelpClearRequests();
    Press(VK_F1);
    RunUntilIdle();
    ASSERT_EQ(outside::WinHelpRequests().size(), 1u);
    EXPECT_EQ(outside::WinHelpRequests()[0].data, 16);
}

TEST_F(FrameProgramTest, F1InTheFileDialogsAsksForTheirOwnHelp)
{
    // Builds a small valid picture for the Info dialog to read: tag 256 is the width, 257 the
    // height and 258 the bits per sample. 8 by 4 pixels at 8 bits make 32 bytes, which is the
    // length of the single strip.
    tifftest::TiffBuilder b;
    b.Short(256, {8}).Short(257, {4}).Short(258, {8}).Strips({tifftest::Bytes(32, 0x80)});
    const tifftest::Bytes tiff = b.Build();
    // The context an F1 press asks for, or -1 when it asks for none.
    auto F1Context = [&]() -> LPARAM {
        outside::WinHelpClearRequests();
        Press(VK_F1);
        RunUntilIdle();
        const auto help = outside::WinHelpRequests();
        return help.size() == 1 && help[0].command == HELP_CONTEXT ? help[0].data : -1;
    };
    std::ofstream(Root() / "C/TEMP/G.TIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));
    // Types a path as key events. Letters and digits use their upper case character code as the
    // virtual key. The backslash, the full stop and the colon have codes of their own, and the
    // colon also needs Shift held around its key.
    auto type = [](const char* text) {
        for (const char* c = text; *c; ++c) {
            if (*c == ':') {
                Key(VK_SHIFT, true);
                Press(0xBA);
                Key(VK_SHIFT, false);
            } else {
                Press(*c == '\\' ? WORD(0xDC) : *c == '.' ? WORD(0xBE) : WORD(std::toupper(*c)));
            }
        }
    };
    auto alt = [](WORD letter) {
        Key(VK_MENU, true);
        Press(letter);
        Key(VK_MENU, false);
    };
    struct Row {
        const char* what;
        WORD command;  // the file command whose dialog is up
        WORD button;   // the access key of Info or Browse
        LPARAM inner;  // the context while its dialog runs
    } const rows[] = {
        {"Open, Info", 4128, 'I', 32888},
        {"Open, Browse", 4128, 'B', 32887},
        {"Save As, Info", 4160, 'I', 32888},
    };
    // Open works without a document but Save As needs one, so an untitled one is made before the
    // loop.
    Press(VK_RETURN);  // New's dialog takes its remembered choices
    PostMessage(Editor()->frameWindow, WM_COMMAND, 4112, 0);  // an untitled document for Save As
    RunUntilIdle();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PostMessage(Editor()->frameWindow, WM_COMMAND, r.command, 0);
        RunUntilIdle();
        const HWND dialog = GetActiveWindow();
        ASSERT_EQ(Editor()->modalDepth, 1);
        // F1 is asked three times in each row: in the file dialog, in the inner dialog and back in
        // the file dialog. For Open with Info the answers are 4128, 32888 and 4128, so the inner
        // dialog must put the outer context back when it ends.
        EXPECT_EQ(F1Context(), LPARAM(r.command)) << "the dialog's own command";
        type("c:\\temp\\g.tif");
        alt(r.button);
        RunUntilIdle();
        const HWND inner = GetActiveWindow();
        ASSERT_NE(inner, dialog) << "the inner dialog is up";
        EXPECT_EQ(F1Context(), r.inner);
        Press(VK_ESCAPE);
        RunUntilIdle();
        ASSERT_EQ(GetActiveWindow(), dialog);
        EXPECT_EQ(F1Context(), LPARAM(r.command)) << "back in the file dialog";
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        RunUntilIdle();
        EXPECT_EQ(Editor()->modalDepth, 0);
    }
    EXPECT_TRUE(MsgBoxRecords().empty());
}

// Holds the last command the plug-in window received. It lives outside the test because a window
// procedure is a plain function and cannot reach the test's members.
WORD pluginCommand = 0;
// Notes the command but does not act on it, so the window outlives the editor. That lets the test
// show that the editor only sends the close command and does not destroy the window itself.
LRESULT PluginProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_COMMAND) pluginCommand = WORD(wParam);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(FrameProgramTest, ExitAcceleratorEndsTheEditorAndClosesThePlugins)
{
    // A plug-in window of another task, registered in FRHELP's table.
    WNDCLASS wc{};
    wc.lpfnWndProc = PluginProc;
    wc.lpszClassName = "FramePlugin";
    wc.hInstance = HINSTANCE(WORD(0x0100));
    ASSERT_TRUE(RegisterClass(&wc));
    const HWND plugin =
        CreateWindow("FramePlugin", "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{}, wc.hInstance, nullptr);
    // Registers the window together with the command it wants to get when it should close. This is
    // the entry from which the window is told on exit.
    ASSERT_EQ(frhelp::PXMISC(frhelp::PXMISC_REGISTER, WORD(plugin), frhelp::PLUGCMD_CLOSE, 1), 1);
    pluginCommand = 0;

    // The task is looked up while the editor still runs, because its instance can no longer lead
    // to it once it has ended. The exit code and the leftovers are asked for by this handle.
    const HTASK task = TaskFromInstance(instance_);
    Key(VK_CONTROL, true);
    Press('X');
    Key(VK_CONTROL, false);
    RunUntilIdle();
    EXPECT_FALSE(FindWindow("Frame", nullptr));
    int code = -1;
    ASSERT_TRUE(TaskGetExitCode(task, &code)) << "the editor still runs";
    EXPECT_EQ(code, 0);
    // A command posted to the plug-in waits in the queue of the task that created its window,
    // which is not the editor's. It is dispatched here so that PluginProc has run before its
    // record is checked.
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(pluginCommand, frhelp::PLUGCMD_CLOSE);
    EXPECT_TRUE(IsWindow(plugin)) << "the plug-in closes itself on its command";
    // Nothing of the editor is left: windows, timers, blocks, the hook.
    const Leftovers left = LeftoversOf(task);
    EXPECT_EQ(left.windows, 0u);
    EXPECT_EQ(left.timers, 0u);
    EXPECT_EQ(left.blocks, 0u);
    // Looking at leftovers is not enough, because blocks that the system frees when a task ends
    // are gone by now as well. The ledger keeps them apart, so a count of 0 means that the editor
    // freed its own blocks.
    size_t freedAtExit = 0;
    for (const MemoryLedgerEvent& e : MemoryLedgerEvents())
        if (e.kind == MemoryEventKind::FreedAtTaskExit && e.task == task) ++freedAtExit;
    EXPECT_EQ(freedAtExit, 0u) << "every block was freed by the editor itself";
    EXPECT_EQ(frhelp::PXMISC(frhelp::PXMISC_GET_WINDOW, 0, 0, 0), 0) << "the F1 hook was removed";
    DestroyWindow(plugin);
}

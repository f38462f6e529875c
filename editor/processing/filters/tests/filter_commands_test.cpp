// The Filter commands on a frame with real document windows: every command
// on gray and RGB images, the three dialogs with OK and Cancel, a filter on
// a selection, Esc, and Undo of each result.
#include <functional>

#include "dialog_steps.h"
#include "editor/processing/filters/filters.h"
#include "editor/shell/tests/frame_fixture.h"

using namespace fotrel;

namespace {

// Sends Filter commands to real document windows and compares each image with the same kernel run
// directly on the same pixels. For a dialog, Run stores an action in this single slot and starts a
// timer, which fires while the dialog's message loop runs and hands the active window to the
// action. Expected reuses the parameters the command left in Filter(), so it must follow Run and
// come before the next command.
std::function<void(HWND)>& DialogAction()
{
    static std::function<void(HWND)> action;
    return action;
}
void CALLBACK DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    // The timer is stopped before the action runs, because the action may pump messages and a
    // second tick would then arrive in the middle of it.
    KillTimer(HWND{}, id);
    std::function<void(HWND)> action = std::move(DialogAction());
    // A moved-from std::function may still hold something, so the slot is emptied explicitly.
    DialogAction() = nullptr;
    if (action) action(GetActiveWindow());
}

std::vector<BYTE> Noise(size_t n, unsigned seed)
{
    std::vector<BYTE> out(n);
    for (BYTE& b : out) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after a short
        // period.
        b = BYTE(seed >> 16);
    }
    return out;
}

}  // namespace

class FilterCommandTest : public FrameTest {
protected:
    HWND Open(WORD type, int16_t w, int16_t h, const std::vector<BYTE>& pixels)
    {
        return OpenView(MakeDoc(type, w, h, pixels), "picture");
    }
    void Run(WORD id, std::function<void(HWND)> action = nullptr)
    {
        if (action) {
            DialogAction() = std::move(action);
            // The timer has to run before the command is sent, since a modal dialog keeps Command
            // from returning until it closes.
            SetTimer(HWND{}, 0, 30, DialogTimer);
        }
        Command(id);
        Pump();
        // Drops an action that no tick has taken, so that it cannot run in a later command's
        // dialog.
        DialogAction() = nullptr;
    }
    std::vector<BYTE> ImageOf(HWND view) { return ReadBuffer(DocGetInfo(DocOf(view), DI_IMAGE)); }
    // What the kernel makes of pixels, run directly with the parameters the command set.
    std::vector<BYTE> Expected(int16_t type, WORD imageType, int16_t w, int16_t h,
                               const std::vector<BYTE>& pixels)
    {
        const int16_t bits = imageType == IMAGE_RGB ? 24 : 8;
        const int16_t src = MakeBuffer(bits, w, h, pixels);
        const int16_t dst = BufCreate(bits, w, h, 1, 4, 0);
        // The word kernel's block lives only during the command's run.
        const HGLOBAL word = GlobalAlloc(GMEM_MOVEABLE, sizeof KERNEL_SHARPEN_STRONGLY);
        std::memcpy(GlobalLock(word), KERNEL_SHARPEN_STRONGLY, sizeof KERNEL_SHARPEN_STRONGLY);
        GlobalUnlock(word);
        if (type == FILTER_WORD_KERNEL) Filter().wordKernel = word;
        EXPECT_EQ(FilterKernelRun(type, imageType == IMAGE_RGB ? 1 : 2, dst, src), 0);
        // The handle is cleared before the block is freed, so Filter() does not keep a dead one.
        Filter().wordKernel = HGLOBAL{};
        GlobalFree(word);
        std::vector<BYTE> out = ReadBuffer(dst);
        BufFree(src);
        BufFree(dst);
        return out;
    }
};

TEST_F(FilterCommandTest, EveryCommandFiltersTheImageAndUndoRestoresIt)
{
    struct Case {
        WORD id;
        int16_t type;
        std::function<void(HWND)> dialog;
    };
    // Accepts the dialog as it opened; Expected then picks up the resulting size from Filter().
    auto ok = [](HWND d) { SendMessage(d, WM_COMMAND, IDOK, 0); };
    const Case cases[] = {
        {CMD_SHARPEN_SLIGHTLY, FILTER_BYTE_KERNEL, nullptr},
        {CMD_SHARPEN_MORE, FILTER_BYTE_KERNEL, nullptr},
        {CMD_SHARPEN_STRONGLY, FILTER_WORD_KERNEL, nullptr},
        {CMD_SMOOTH, FILTER_BOX_AVERAGE, nullptr},
        {CMD_EMPHASIZE_EDGES, FILTER_BYTE_KERNEL, nullptr},
        {CMD_FIND_EDGES, FILTER_BYTE_KERNEL, nullptr},
        {CMD_BLUR_SLIGHTLY, FILTER_BYTE_KERNEL, nullptr},
        {CMD_BLUR_MORE, FILTER_BYTE_KERNEL, nullptr},
        {CMD_BLUR_HEAVILY, FILTER_BYTE_KERNEL, nullptr},
        {CMD_AVERAGE, FILTER_BOX_AVERAGE, ok},
        {CMD_MOSAIC, FILTER_MOSAIC, ok},
        {CMD_EMBOSS, FILTER_EMBOSS, ok},
    };
    for (const WORD imageType : {WORD(IMAGE_RGB), WORD(IMAGE_GRAY)}) {
        // Both sides exceed the 5 x 5 kernels, and the default mosaic size of 7 leaves cut cells
        // on both (13 = 7 + 6, 11 = 7 + 4).
        const int16_t w = 13, h = 11;
        const std::vector<BYTE> pixels = Noise(size_t(w) * h * (imageType == IMAGE_RGB ? 3 : 1), imageType);
        const HWND view = Open(imageType, w, h, pixels);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << imageType << " command " << c.id);
            Run(c.id, c.dialog);
            const std::vector<BYTE> expected = Expected(c.type, imageType, w, h, pixels);
            EXPECT_EQ(ImageOf(view), expected);
            EXPECT_EQ(Undo().state, UNDO_AVAILABLE);
            Command(CMD_UNDO);
            EXPECT_EQ(ImageOf(view), pixels) << "undone";
            Command(CMD_UNDO);
            EXPECT_EQ(ImageOf(view), expected) << "redone";
            // CMD_UNDO swaps between the two states, so this third one brings back the original
            // pixels and the next command starts from the same input.
            Command(CMD_UNDO);
        }
        EXPECT_TRUE(MsgBoxRecords().empty());
        SendMessage(Shell().mdiClient, WM_MDIDESTROY, WPARAM(WORD(view)), 0);
    }
}

TEST_F(FilterCommandTest, DialogsRememberTheirChoiceAndCancelChangesNothing)
{
    const std::vector<BYTE> pixels = Noise(20 * 12, 5);
    const HWND view = Open(IMAGE_GRAY, 20, 12, pixels);
    // Cancel: no run, no undo step.
    for (const WORD id : {WORD(CMD_AVERAGE), WORD(CMD_MOSAIC), WORD(CMD_EMBOSS)}) {
        SCOPED_TRACE(id);
        Run(id, [](HWND d) { SendMessage(d, WM_COMMAND, IDCANCEL, 0); });
        EXPECT_EQ(ImageOf(view), pixels);
        EXPECT_NE(Undo().state, UNDO_AVAILABLE);
    }
    // Average 4 x 4 (the third item); the choice is kept for the next run.
    Run(CMD_AVERAGE, [](HWND d) {
        // Item 0 is 2 x 2, so item 2 selected below gives a side of 2 + 2 = 4.
        EXPECT_EQ(SendDlgItemMessage(d, 81, CB_GETCOUNT, 0, 0), 7);
        SendDlgItemMessage(d, 81, CB_SETCURSEL, 2, 0);
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(FilterRemembered().averageChoice, 2);
    EXPECT_EQ(Filter().kernelRows, 4);
    // Mosaic: the bar steps by 10 on a page, and a typed value out of range keeps the dialog open.
    Run(CMD_MOSAIC, [](HWND d) {
        const HWND bar = GetDlgItem(d, 252);
        // The page step takes the default size 7 to 17, so the remembered size must still be 7
        // here. The low word of lParam carries the position and the high word the bar's handle.
        SendMessage(d, WM_HSCROLL, SB_PAGEDOWN, MAKELPARAM(0, WORD(bar)));
        char text[8] = {};
        GetDlgItemText(d, 121, text, sizeof text);
        EXPECT_STREQ(text, "17");
        // The answer must be queued before OK is sent, because the message box opens and closes
        // inside that SendMessage.
        MsgBoxScriptPush({"Value must be within range (2 - 50).", "", -1, IDOK});
        SetDlgItemText(d, 121, "51");
        SendMessage(d, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(IsWindow(d)) << "still open";
        SetDlgItemText(d, 121, "17");
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(FilterRemembered().mosaicSize, 17);
    // Emboss: depth 0 greys OK; -3 runs a window of 4 in the negative direction.
    Run(CMD_EMBOSS, [](HWND d) {
        const HWND bar = GetDlgItem(d, 425);
        SendMessage(d, WM_HSCROLL, SB_PAGEUP, MAKELPARAM(0, WORD(bar)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
        // -3 travels as the word 0xFFFD, which the dialog has to read as a signed number.
        SendMessage(d, WM_HSCROLL, SB_THUMBPOSITION, MAKELPARAM(WORD(int16_t(-3)), WORD(bar)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(FilterRemembered().embossDepth, -3);
    // The window is one larger than the depth without its sign, 3 + 1 = 4; the sign itself is kept
    // only in embossDirection.
    EXPECT_EQ(Filter().kernelRows, 4);
    EXPECT_EQ(Filter().embossDirection, 0);
    (void)view;
}

TEST_F(FilterCommandTest, ASelectionIsLiftedFilteredAndUndoneAlone)
{
    const int16_t w = 16, h = 12;
    const std::vector<BYTE> pixels = Noise(size_t(w) * h, 9);
    const HWND view = Open(IMAGE_GRAY, w, h, pixels);
    const int16_t doc = DocOf(view);
    const int16_t mask = MakeBuffer(8, 8, 6, {255});
    {
        // The inner block closes the document scope before the command works on the same document.
        DocScope d(doc);
        d->mask = mask;
        // Covers columns 4 to 11 and rows 3 to 8, the ranges the loops below copy out. The mask
        // has the same 8 x 6 size.
        d->selX = 4, d->selY = 3, d->selWidth = 8, d->selHeight = 6;
        d->selectionKind = 1;
    }
    Run(CMD_BLUR_MORE);
    const int16_t floating = DocGetInfo(doc, DI_FLOATING);
    ASSERT_GT(floating, 0) << "the rectangle floats";
    std::vector<BYTE> lifted;
    for (int y = 3; y < 9; ++y)
        for (int x = 4; x < 12; ++x) lifted.push_back(pixels[size_t(y) * w + x]);
    // Expected sees only the 8 x 6 piece, so this also shows that the window repeats the
    // selection's own edge pixels and does not read the image around it.
    EXPECT_EQ(ReadBuffer(floating), Expected(FILTER_BYTE_KERNEL, IMAGE_GRAY, 8, 6, lifted));
    EXPECT_EQ(ImageOf(view), pixels) << "the image itself is untouched";
    Command(CMD_UNDO);
    EXPECT_EQ(ReadBuffer(DocGetInfo(doc, DI_FLOATING)), lifted) << "the unfiltered floating pixels";
}

TEST_F(FilterCommandTest, TooSmallAndEscChangeNothing)
{
    // The image is exactly as wide as the 3 x 3 window, which is already too small.
    const std::vector<BYTE> narrow = Noise(3 * 10, 3);
    const HWND small = Open(IMAGE_GRAY, 3, 10, narrow);
    MsgBoxScriptPush({"too small for this function", "", -1, IDOK});
    Run(CMD_SHARPEN_MORE);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(ImageOf(small), narrow);
    EXPECT_NE(Undo().state, UNDO_AVAILABLE);

    const std::vector<BYTE> pixels = Noise(40 * 30 * 3, 4);
    const HWND view = Open(IMAGE_RGB, 40, 30, pixels);
    // Empties the records of the first half, so the last check counts only boxes from the Esc run.
    MsgBoxScriptClear();
    dialog_steps::Press(VK_ESCAPE);  // read by the progress meter at the first row
    Run(CMD_BLUR_HEAVILY);
    EXPECT_EQ(ImageOf(view), pixels);
    EXPECT_TRUE(MsgBoxRecords().empty()) << "Esc shows nothing";
}

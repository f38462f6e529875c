// The Image menu's tone commands on a frame with real document windows:
// Invert of every image type, the adjustment dialogs with Preview, OK and
// Cancel, the palette path of indexed images with its undo, and the
// refusals.
#include <functional>

#include "dialog_steps.h"
#include "editor/processing/tone/tone.h"
#include "editor/shell/tests/frame_fixture.h"

using namespace fotrel;

namespace {

// Runs the tone commands on open documents and compares pixels, palettes, undo state and dialog
// texts before and after. A dialog command does not return until its dialog closes, so Run first
// stores a closure in DialogAction and starts a timer; DialogTimer then fires inside the dialog's
// own message loop and hands the closure the active window. The closure works the controls through
// Scroll and Click and has to close the dialog itself, or the command never comes back. Closures
// may capture locals by reference, since they run before Run returns.
std::function<void(HWND)>& DialogAction()
{
    static std::function<void(HWND)> action;
    return action;
}
// The timer would repeat every 30 ms, so it is killed before the action, which may itself process
// messages. The action is moved out and the slot cleared first, so it runs once at most.
void CALLBACK DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    KillTimer(HWND{}, id);
    std::function<void(HWND)> action = std::move(DialogAction());
    DialogAction() = nullptr;
    if (action) action(GetActiveWindow());
}

// Sends what a scroll bar sends when its thumb is released: the position in the low word of lParam
// and the control's handle in the high word. A negative position travels as its 16-bit pattern.
void Scroll(HWND dialog, int16_t bar, int16_t position)
{
    SendMessage(dialog, WM_HSCROLL, SB_THUMBPOSITION,
                MAKELPARAM(WORD(position), WORD(GetDlgItem(dialog, bar))));
}
void Click(HWND dialog, int16_t id)
{
    SendMessage(dialog, WM_COMMAND, WPARAM(id), 0);
}

// Values wrap at 256: with step 7, entry 36 is 252 and entry 37 is 3.
std::vector<BYTE> Ramp(size_t n, int step = 1)
{
    std::vector<BYTE> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = BYTE((i * step) & 0xFF);
    return out;
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette)
{
    // Asked for 0 entries, the call returns the size of the palette, which sizes the vector for
    // the second call.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(e.size()), e.data());
    return e;
}

}  // namespace

class ToneCommandTest : public FrameTest {
protected:
    HWND Open(WORD type, int16_t w, int16_t h, const std::vector<BYTE>& pixels, WORD subtype = 0,
              HPALETTE palette = {})
    {
        const int16_t doc = MakeDoc(type, w, h, pixels, subtype);
        // The palette is set before the view opens, and the scope ends first so that the document
        // is not held while the window is created.
        if (palette) {
            DocScope d(doc);
            d->palette = palette;
        }
        return OpenView(doc, "picture");
    }
    void Run(WORD id, std::function<void(HWND)> action = nullptr)
    {
        if (action) {
            DialogAction() = std::move(action);
            SetTimer(HWND{}, 0, 30, DialogTimer);
        }
        Command(id);
        Pump();
        // If the command opened no dialog, the action is still waiting; dropping it keeps it out
        // of the next command's dialog.
        DialogAction() = nullptr;
    }
    std::vector<BYTE> ImageOf(HWND view) { return ReadBuffer(DocGetInfo(DocOf(view), DI_IMAGE)); }
    HPALETTE PaletteOf(HWND view)
    {
        DocScope d(DocOf(view));
        return d ? d->palette : HPALETTE{};
    }
};

TEST_F(ToneCommandTest, InvertEveryTypeAndUndo)
{
    struct Case {
        const char* name;
        WORD raw, subtype;
        std::function<BYTE(BYTE)> expected;
    };
    // RGB and gray invert the sample. The two small indexed types invert the index within its own
    // bits, so it stays inside the palette: of 8 colours, index 2 becomes 7 & ~2 = 5.
    const Case cases[] = {
        {"RGB", IMAGE_RGB, 0, [](BYTE v) { return BYTE(255 - v); }},
        {"gray", IMAGE_GRAY, 0, [](BYTE v) { return BYTE(255 - v); }},
        {"black and white", IMAGE_INDEXED, IMAGE_BLACK_WHITE, [](BYTE v) { return BYTE(1 & ~v); }},
        {"8 colours", IMAGE_INDEXED, IMAGE_INDEXED8, [](BYTE v) { return BYTE(7 & ~v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> pixels = c.subtype == IMAGE_BLACK_WHITE ? std::vector<BYTE>{0, 1, 1, 0, 1, 0}
                                         : c.subtype == IMAGE_INDEXED8  ? std::vector<BYTE>{2, 5, 0, 7, 3, 1}
                                                                        : Ramp(6 * 4 * 3, 7);
        const HWND view = Open(c.raw, 6, 4, pixels, c.subtype,
                               c.subtype ? TestPalette(c.subtype == 4 ? 2 : 8) : HPALETTE{});
        const std::vector<BYTE> before = ImageOf(view);
        Run(CMD_INVERT);
        const std::vector<BYTE> after = ImageOf(view);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], c.expected(before[i])) << i;
        Command(CMD_UNDO);
        EXPECT_EQ(ImageOf(view), before);
        // Closes the window, so the next case starts without this document on the frame.
        SendMessage(Shell().mdiClient, WM_MDIDESTROY, WPARAM(WORD(view)), 0);
    }
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(ToneCommandTest, IndexedImagesChangeTheirPaletteWithUndoAndRedo)
{
    const std::vector<BYTE> pixels = {0, 1, 2, 3, 4, 5, 6, 7};
    const HWND view = Open(IMAGE_INDEXED, 4, 2, pixels, IMAGE_INDEXED16, TestPalette(16));
    const std::vector<PALETTEENTRY> old = EntriesOf(PaletteOf(view));
    Run(CMD_INVERT);
    EXPECT_EQ(ImageOf(view), pixels) << "indices stay";
    const std::vector<PALETTEENTRY> inverted = EntriesOf(PaletteOf(view));
    ASSERT_EQ(inverted.size(), 16u);
    // The test palette holds red 3 in entry 3, so the inverted entry is 252. The pixels keep their
    // indices; only the colours behind them change.
    EXPECT_EQ(inverted[3].peRed, 255 - 3);
    Command(CMD_UNDO);
    EXPECT_EQ(EntriesOf(PaletteOf(view))[3].peRed, old[3].peRed);
    // There is one step of undo, and undoing again swaps the inverted palette back in.
    Command(CMD_UNDO);
    EXPECT_EQ(EntriesOf(PaletteOf(view))[3].peRed, 255 - 3) << "redone";

    // Levels on the palette: two levels make every entry 0 or 255.
    Run(CMD_POSTERIZE, [](HWND d) { Click(d, IDOK); });
    // The dialog was confirmed untouched, so this also fixes its starting value of two levels.
    for (const PALETTEENTRY& e : EntriesOf(PaletteOf(view))) EXPECT_TRUE(e.peRed == 0 || e.peRed == 255);

    // With undo off the old palette goes at once: nothing to undo.
    UndoReset(UNDO_RESET_OFF);
    Run(CMD_INVERT);
    EXPECT_EQ(Undo().state, UNDO_OFF);
    // The undo setting is shared state and is put back for whatever runs next.
    UndoReset(UNDO_RESET_ON);
}

TEST_F(ToneCommandTest, BrightnessAndContrastPreviewOkAndCancel)
{
    const std::vector<BYTE> pixels = Ramp(16 * 16);
    const HWND view = Open(IMAGE_GRAY, 16, 16, pixels);
    const int16_t doc = DocOf(view);
    // Cancel after an exact preview: the image stays and the preview goes.
    Run(CMD_BRIGHT_CONTRAST, [doc](HWND d) {
        Scroll(d, 151, 100);
        Click(d, 404);
        EXPECT_EQ(ComposePreview().document, doc) << "the exact preview maps the shown rows";
        // Brightness 100 becomes 100 x 128 / 100 = 128, and with contrast 0 that is the output for
        // level 0.
        EXPECT_EQ(ComposePreview().gray[0], 128);
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(ImageOf(view), pixels);
    EXPECT_EQ(ComposePreview().document, 0);
    // OK: brightness +100 lifts 0..127 to 128..255.
    Run(CMD_BRIGHT_CONTRAST, [](HWND d) {
        Scroll(d, 151, 100);
        Click(d, IDOK);
    });
    const std::vector<BYTE> bright = ImageOf(view);
    EXPECT_EQ(bright[0], 128);
    EXPECT_EQ(bright[127], 255);
    // Level 200 would land on 328 and is held at 255.
    EXPECT_EQ(bright[200], 255);
    EXPECT_EQ(Undo().label, UNDO_LABEL_STRING + 79) << "named by string 79";
    Command(CMD_UNDO);
    EXPECT_EQ(ImageOf(view), pixels);
}

TEST_F(ToneCommandTest, ToneAdjustmentAutoStretchesTheHistogram)
{
    // Gray levels 40..200.
    std::vector<BYTE> pixels(20 * 10);
    // The division by size - 1 makes the last pixel exactly 40 + 160 = 200, so both ends of the
    // range are really present.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(40 + i * 160 / (pixels.size() - 1));
    const HWND view = Open(IMAGE_GRAY, 20, 10, pixels);
    Run(CMD_TONE_ADJUST, [](HWND d) {
        EXPECT_EQ(SendDlgItemMessage(d, 82, CB_GETCOUNT, 0, 0), 1) << "gray offers only Master";
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 101)));
        Click(d, 101);  // Auto
        char text[8] = {};
        GetDlgItemText(d, 121, text, sizeof text);
        EXPECT_STREQ(text, "22");  // 100 - 200 x 100 / 255
        GetDlgItemText(d, 123, text, sizeof text);
        EXPECT_STREQ(text, "-15");  // -(40 x 100 / 255)
        EXPECT_TRUE(IsWindow(GetDlgItem(d, 140))) << "the curve window";
        Click(d, IDOK);
    });
    const std::vector<BYTE> out = ImageOf(view);
    // The stretch moves the lowest level, 40, to 0 and the highest, 200, to 255.
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
    Command(CMD_UNDO);
    EXPECT_EQ(ImageOf(view), pixels);

    // An RGB image lists four channels; Cancel leaves it as it was.
    const std::vector<BYTE> rgb = Ramp(8 * 8 * 3, 3);
    const HWND colour = Open(IMAGE_RGB, 8, 8, rgb);
    Run(CMD_TONE_ADJUST, [](HWND d) {
        EXPECT_EQ(SendDlgItemMessage(d, 82, CB_GETCOUNT, 0, 0), 4);
        Scroll(d, 151, 50);
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(ImageOf(colour), rgb);
}

TEST_F(ToneCommandTest, HueAndSaturationReusesTheExactPreview)
{
    std::vector<BYTE> red;
    for (int i = 0; i < 12; ++i) red.insert(red.end(), {255, 0, 0});
    const HWND view = Open(IMAGE_RGB, 4, 3, red);
    int16_t previewed = 0;
    Run(CMD_HUE_SATURATION, [&](HWND d) {
        Scroll(d, 151, 180);
        Click(d, 404);
        // While the dialog is still open the document already shows the previewed buffer. Its
        // handle is kept to prove that OK does not compute the result a second time.
        previewed = DocGetInfo(DocOf(view), DI_IMAGE);
        Click(d, IDOK);
    });
    EXPECT_EQ(DocGetInfo(DocOf(view), DI_IMAGE), previewed) << "OK installs the previewed buffer";
    const std::vector<BYTE> cyan = ImageOf(view);
    // Red has hue 0, and a turn of 180 degrees gives cyan at full saturation and value.
    EXPECT_EQ((std::vector<BYTE>(cyan.begin(), cyan.begin() + 3)), (std::vector<BYTE>{0, 255, 255}));
    Command(CMD_UNDO);
    EXPECT_EQ(ImageOf(view), red);
    // Cancel after a preview puts the image back.
    Run(CMD_HUE_SATURATION, [&](HWND d) {
        // Saturation -100 turns red into white, so a Cancel that failed to restore the image would
        // show.
        Scroll(d, 152, -100);
        Click(d, 404);
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(ImageOf(view), red);
}

TEST_F(ToneCommandTest, RefusedTypesBeep)
{
    const HWND bw = Open(IMAGE_INDEXED, 4, 4, {0, 1}, IMAGE_BLACK_WHITE, TestPalette(2));
    for (const WORD id :
         {WORD(CMD_TONE_ADJUST), WORD(CMD_BRIGHT_CONTRAST), WORD(CMD_HUE_SATURATION), WORD(CMD_POSTERIZE)}) {
        SCOPED_TRACE(id);
        const size_t beeps = Beeps();
        // No action is passed: a refused command must return by itself, and a dialog opened by
        // mistake would have nobody to close it.
        Run(id);
        EXPECT_EQ(Beeps() - beeps, 1u);
    }
    (void)bw;
}

TEST_F(ToneCommandTest, AutoToneAfterAScanStretchesAndTakesTheMidtone)
{
    std::vector<BYTE> pixels(16 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(60 + i * 2);  // 60..186
    const HWND view = Open(IMAGE_GRAY, 16, 4, pixels);
    // The midtone is a setting kept outside the test, which is why it goes back to 0 at the end.
    ToneDialog().autoToneMidtone = -50;
    ToneAutoAfterScan();
    EXPECT_EQ(ToneDialog().channels[0].midtoneLevel, 65);
    EXPECT_EQ(ToneDialog().channels[0].inLow, 60);
    EXPECT_EQ(ToneDialog().channels[0].inHigh, 186);
    const std::vector<BYTE> out = ImageOf(view);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
    // Pixel 32 has level 124. The stretch alone would give (124 - 60) x 255 / 126 = 129, so a
    // value below 128 can only come from the midtone.
    EXPECT_LT(out[32], 128) << "a midtone below 0 darkens";
    ToneDialog().autoToneMidtone = 0;
}

TEST_F(ToneCommandTest, EscWhileTheHistogramIsCountedEndsTheCommandSilently)
{
    const std::vector<BYTE> pixels = Ramp(64 * 64);
    const HWND view = Open(IMAGE_GRAY, 64, 64, pixels);
    // The log may already hold this line from earlier dialogs, so the test compares counts and
    // does not look for an absence.
    const size_t shown = Logged("dialog shown caption=\"Tone Adjustment\"");
    dialog_steps::Press(VK_ESCAPE);  // read by the progress meter at the first row
    Run(CMD_TONE_ADJUST);
    EXPECT_EQ(Logged("dialog shown caption=\"Tone Adjustment\""), shown) << "no dialog";
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(ImageOf(view), pixels);
    EXPECT_FALSE(Tone().histogram) << "nothing left behind";
}

// The colour panel (class FR_CPANNEL): its two layouts, its bitmaps, the
// brush-size slider with the shape preview, the three colour sliders in the
// RGB or HSB model, the strip, and the palette grid images of its colour
// area. The area and swatch views live in color_panel_views.cpp.
#include <algorithm>
#include <cstdio>

#include "editor/processing/colour/colour.h"
#include "editor/selection/selection.h"
#include "editor/store/store.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr int16_t PANEL_CHILD_ID = 13;
// Preset into createResult before CreateWindow, so a window that fails before its WM_CREATE runs
// still has a code to report.
constexpr int16_t ERR_NO_WINDOW = -64;
constexpr const char* PANEL_CLASS = "FR_CPANNEL";
constexpr WORD BITMAP_MARKER = 95;
constexpr WORD CMD_SHAPE_DIALOG = 32886;

// What WM_CREATE of the panel answered: 1, or the code of what failed.
thread_local int16_t createResult = 1;

// clang-format off
constexpr ColorPanelLayout LARGE{
    83, 194, 83, 468,
    14, 66, 52, 236,
    25, 195, 196,
    14, 329, 54, 37,
    27, 28, 3, 1,
    RECT{14, 17, 51, 54}, 3,
    {23, 44, 65, 67},
    379, 64, 15, 35,
    7, 9,
    35,
    223};
// Taken on screens under 600 lines or when the parent is too low for the large panel. The values
// are positional: a field added to ColorPanelLayout needs its value at the same place in both
// tables.
constexpr ColorPanelLayout SMALL{
    63, 99, 63, 357,
    11, 50, 39, 180,
    19, 98, 94,
    11, 251, 41, 29,
    19, 19, 3, 1,
    RECT{11, 13, 39, 41}, 2,
    {16, 34, 52, 51},
    288, 49, 11, 28,
    5, 9,
    27,
    201};
// clang-format on

thread_local ColorPanelState loosePanel{};

// Resets the fallback state alone; a state that belongs to a module instance is not touched here.
void PanelReset() noexcept
{
    loosePanel = ColorPanelState{};
}
const DesktopResetHookRegistration resetPanel(PanelReset, HOOK_ORDER_MEMORY - 2);

// The three colour sliders share one top and one track length and differ just in sliderX; the
// brush size has its own pair.
int16_t Top(const ColorPanelLayout& l, int16_t slider) noexcept
{
    return slider == PANEL_SLIDER_SIZE ? l.sizeTop : l.colourTop;
}
int16_t Track(const ColorPanelLayout& l, int16_t slider) noexcept
{
    return slider == PANEL_SLIDER_SIZE ? l.sizeTrack : l.colourTrack;
}

// Half-open test: a point on the right or bottom edge is outside, so rectangles that touch never
// both match. A rectangle of zeros contains no point.
bool InRect(const RECT& r, POINT p) noexcept
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Worked out from the colour area instead of stored, and used for painting as well as hit testing,
// so the two agree. PanelPaint draws the black frame one pixel outside this rectangle.
RECT StripRect(const ColorPanelLayout& l) noexcept
{
    const int16_t top = int16_t(l.areaY + l.areaHeight + 2);
    return RECT{int16_t(l.areaX + 1), top, int16_t(l.areaX + 1 + l.areaWidth), int16_t(top + l.stripHeight)};
}

// While a slider is held its drag value wins, since the brush size and the colour are not written
// until the button goes up. The other sliders keep showing the stored values during the drag.
int16_t SliderValue(int16_t slider) noexcept
{
    const ColorPanelState& p = ColorPanel();
    if (p.dragging == slider) return p.dragValue;
    if (slider == PANEL_SLIDER_SIZE) return BrushShape().size;
    int16_t values[3];
    PanelSliderValues(p.model, p.red, p.green, p.blue, values);
    return values[slider];
}

// A bitmap of the module at (x, y), w x h of it (0: its own size); false
// when there is none.
bool DrawBitmap(HDC dc, HBITMAP bitmap, int16_t x, int16_t y, int16_t w = 0, int16_t h = 0) noexcept
{
    if (!bitmap) return false;
    BITMAP info{};
    if (!GetObject(bitmap, sizeof info, &info)) return false;
    const HDC memory = CreateCompatibleDC(dc);
    if (!memory) return false;
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // Scales only if both sizes are given and one of them differs from the bitmap's; otherwise a
    // plain copy does.
    if (w && h && (w != info.bmWidth || h != info.bmHeight))
        StretchBlt(dc, x, y, w, h, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    else
        BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap must be out of the memory DC before the caller deletes it: GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    return true;
}

// One of the module's bitmaps drawn once: loaded, drawn and deleted.
bool DrawResource(HDC dc, WORD id, int16_t x, int16_t y, int16_t w = 0, int16_t h = 0) noexcept
{
    // A missing resource gives a null bitmap and so false, on which the callers draw a plain
    // substitute.
    const HBITMAP bitmap = LoadBitmap(DisplayShellState().instance, MAKEINTRESOURCE(id));
    const bool drawn = DrawBitmap(dc, bitmap, x, y, w, h);
    if (bitmap) DeleteObject(bitmap);
    return drawn;
}

// The value above the track, centred on x with its foot at y, without
// leading zeros: the digit bitmaps, or text before they are loaded.
void DrawDigits(HDC dc, int16_t x, int16_t y, int16_t value) noexcept
{
    char text[8];
    // The value must not be negative: each character picks a glyph by its distance from '0', and a
    // minus sign would index before the array.
    const int n = std::snprintf(text, sizeof text, "%d", value);
    const HBITMAP* glyphs = ColorPanel().glyphs;
    // The first glyph answers for all ten digits: its presence selects bitmaps over text, and its
    // size spaces the whole number.
    if (glyphs[0]) {
        BITMAP info{};
        GetObject(glyphs[0], sizeof info, &info);
        const int16_t w = info.bmWidth, h = info.bmHeight;
        // Digits stand one pixel apart, with no gap after the last. Three digits of width 7 take 3
        // * 8 - 1 = 23 pixels, so the first starts at x - 11 and the last ends at x + 11.
        int16_t left = int16_t(x - (n * (w + 1) - 1) / 2);
        for (int i = 0; i < n; ++i, left = int16_t(left + w + 1))
            DrawBitmap(dc, glyphs[text[i] - '0'], left, int16_t(y - h));
        return;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
    TextOut(dc, x, y, text, int16_t(n));
}

// Clears and draws inside the inset only, so the border from the background bitmap stays. A
// preview 37 pixels wide with an inset of 3 leaves 31 for the shape.
void DrawShapePreview(HDC dc, const ColorPanelLayout& l) noexcept
{
    const int16_t inset = l.previewInset;
    const RECT r{int16_t(l.preview.left + inset), int16_t(l.preview.top + inset),
                 int16_t(l.preview.right - inset), int16_t(l.preview.bottom - inset)};
    FillRect(dc, &r, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    // Limited for display only: a larger brush fills the preview and a size of 1 shows as 2, while
    // the stored size is left alone.
    const int16_t size = std::max<int16_t>(2, std::min<int16_t>(BrushShape().size, int16_t(r.right - r.left)));
    const int16_t cx = int16_t((r.left + r.right) / 2), cy = int16_t((r.top + r.bottom) / 2);
    const int16_t l0 = int16_t(cx - size / 2), t0 = int16_t(cy - size / 2);
    // Both are white so that the ellipse is filled and outlined alike; the shapes made with PatBlt
    // do not depend on them.
    const HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    const HGDIOBJ pen = SelectObject(dc, GetStockObject(WHITE_PEN));
    switch (BrushShape().shape) {
        case 0: PatBlt(dc, l0, t0, size, size, WHITENESS); break;
        case 1: Ellipse(dc, l0, t0, int16_t(l0 + size), int16_t(t0 + size)); break;
        case 2: PatBlt(dc, l0, cy, size, 1, WHITENESS); break;
        case 3: PatBlt(dc, cx, t0, 1, size, WHITENESS); break;
        // Diagonals, one pixel per row: shape 4 falls from left to right, any other value from
        // right to left.
        default:
            for (int16_t i = 0; i < size; ++i)
                PatBlt(dc, BrushShape().shape == 4 ? int16_t(l0 + i) : int16_t(l0 + size - 1 - i), int16_t(t0 + i), 1,
                       1, WHITENESS);
            break;
    }
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    // Puts the pressed look back over the fresh drawing. It inverts the border too, which is not
    // redrawn here, so outside a full paint the look must be lifted first, as ButtonUp does before
    // it redraws.
    if (ColorPanel().previewInverted) InvertRect(dc, &l.preview);
}

void DrawSlider(HDC dc, int16_t slider) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    const int16_t value = SliderValue(slider);
    // A value above the maximum would put the marker over the top of the track, so the column is
    // left as it was.
    if (value > PanelSliderMaximum(slider, p.model)) return;
    const int16_t x = l.sliderX[slider], top = Top(l, slider), track = Track(l, slider);
    // The column: the digits above the track, the track with its marker,
    // and the label below, cleared light gray (the brush size's column
    // stays clear of the shape preview at its left).
    const int16_t half = int16_t(slider == PANEL_SLIDER_SIZE ? l.markerWidth + 3 : 9);
    const RECT column{int16_t(x - half), int16_t(top - 14), int16_t(x + l.markerWidth + 3),
                      int16_t(top + track + l.markerHeight / 2 + 2)};
    FillRect(dc, &column, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    PatBlt(dc, x, top, 1, track, BLACKNESS);
    const int16_t y = PanelMarkerY(l, slider, value, p.model);
    // ButtonDown tests these rectangles, so a slider can be grabbed where it was last drawn. Any
    // change of layout has to be followed by a redraw.
    p.markers[slider] = RECT{int16_t(x + 1), int16_t(y - l.markerHeight / 2), int16_t(x + 1 + l.markerWidth),
                             int16_t(y - l.markerHeight / 2 + l.markerHeight)};
    if (!DrawResource(dc, BITMAP_MARKER, int16_t(x + 1), int16_t(y - l.markerHeight / 2), l.markerWidth,
                      l.markerHeight)) {
        // Substitute marker, a triangle built column by column. With a width of 7 and a height of
        // 9 the half height h runs from 0 at the track through 2 in the middle to 4 at the right,
        // giving columns of 1, 5 and 9 pixels. The width must be over 1 for the division.
        for (int16_t i = 0; i < l.markerWidth; ++i) {
            const int16_t h = int16_t(i * (l.markerHeight / 2) / (l.markerWidth - 1));  // the tip at the track
            PatBlt(dc, int16_t(x + 1 + i), int16_t(y - h), 1, int16_t(2 * h + 1), BLACKNESS);
        }
    }
    DrawDigits(dc, x, int16_t(top - 5), value);
    if (slider != PANEL_SLIDER_SIZE) {
        // Glyphs 0 to 9 are the digits, 10 to 12 the letters of the first model, 13 to 15 those of
        // the second. Model 1 with slider 2 gives 10 + 3 + 2 = 15, the last of the 16.
        const int16_t label = int16_t(10 + p.model * 3 + slider);
        const int16_t labelTop = int16_t(top + track + 8);
        const RECT under{int16_t(x - 6), labelTop, int16_t(x + 8), int16_t(labelTop + 10)};
        FillRect(dc, &under, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
        if (!DrawBitmap(dc, p.glyphs[label], int16_t(x - 6), labelTop)) {
            static const char* const labels[2][3] = {{"R", "G", "B"}, {"H", "S", "B"}};
            SetBkMode(dc, TRANSPARENT);
            SetTextAlign(dc, TA_LEFT | TA_TOP);
            TextOut(dc, int16_t(x - 6), labelTop, labels[p.model][slider], 1);
        }
    } else {
        // The preview reads the stored brush size, so during a drag the digits and marker move
        // while the shape keeps its old size until the button is released.
        DrawShapePreview(dc, l);
    }
}

// Draws at once through a window DC instead of waiting for WM_PAINT, so the marker follows the
// mouse. Does nothing while there is no panel window.
void RedrawSlider(int16_t slider) noexcept
{
    if (!ColorPanel().panel) return;
    const HDC dc = GetDC(ColorPanel().panel);
    DrawSlider(dc, slider);
    ReleaseDC(ColorPanel().panel, dc);
}

void PanelPaint(HWND window) noexcept
{
    const ColorPanelLayout& l = *ColorPanel().layout;
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    // The window is as tall as its parent while the background bitmap is drawn at its own size, so
    // the rest below it needs a fill.
    FillRect(dc, &client, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    // Without the background picture the preview would have no border, so a frame is drawn in its
    // place.
    if (!DrawResource(dc, l.backgroundBitmap, 0, 0)) FrameRect(dc, &l.preview, HBRUSH(GetStockObject(BLACK_BRUSH)));
    // The strip's picture while the hue field shows, and while the grid does
    // (each shows what a click turns the field into).
    RECT strip = StripRect(l);
    const WORD stripBitmap = ColorPanel().gridField ? l.stripGridBitmap : l.stripHueBitmap;
    if (!DrawResource(dc, stripBitmap, strip.left, strip.top, int16_t(strip.right - strip.left),
                      int16_t(strip.bottom - strip.top)))
        FillRect(dc, &strip, HBRUSH(GetStockObject(WHITE_BRUSH)));
    const RECT frame{int16_t(strip.left - 1), int16_t(strip.top - 1), int16_t(strip.right + 1),
                     int16_t(strip.bottom + 1)};
    FrameRect(dc, &frame, HBRUSH(GetStockObject(BLACK_BRUSH)));
    // The strip was just painted in its normal look; a press still in progress needs its inversion
    // again, or the next ToggleLook would invert the wrong way.
    if (ColorPanel().stripInverted) InvertRect(dc, &strip);
    // The dividing line at the left edge comes after the background, which would cover it.
    PatBlt(dc, 0, 0, 1, int16_t(client.bottom), BLACKNESS);
    // Relies on the sliders being numbered without gaps from 0, with PANEL_SLIDER_SIZE the last.
    // The marker rectangles are renewed on the way.
    for (int16_t i = 0; i <= PANEL_SLIDER_SIZE; ++i) DrawSlider(dc, i);
    EndPaint(window, &ps);
}

// Each handle is cleared after deletion, so a second call is harmless and the drawing falls back
// to text.
void FreeGlyphs() noexcept
{
    for (HBITMAP& glyph : ColorPanel().glyphs) {
        if (glyph) DeleteObject(glyph);
        glyph = HBITMAP{};
    }
}

// Inverting twice restores the pixels, so the flag must change exactly once per inversion. Pointer
// moves reported as over, over, out give one inversion, nothing, then the inversion back.
void ToggleLook(HWND window, const RECT& r, bool* inverted, bool over) noexcept
{
    if (*inverted == over) return;
    *inverted = over;
    const HDC dc = GetDC(window);
    InvertRect(dc, &r);
    ReleaseDC(window, dc);
}

// Starts one gesture per press: the strip is tested first, then the preview, then the markers.
// MouseMove tracks it and ButtonUp finishes it.
void ButtonDown(HWND window, POINT point) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    if (!CheckMemory(1)) return;
    // Taken before the hit tests, so even a press that hits nothing captures the mouse; ButtonUp
    // releases it in every case.
    SetCapture(window);
    p.down = point;
    if (InRect(StripRect(l), point)) {
        p.stripPressed = true;
        ToggleLook(window, StripRect(l), &p.stripInverted, true);
        return;
    }
    if (InRect(l.preview, point)) {
        p.previewPressed = true;
        ToggleLook(window, l.preview, &p.previewInverted, true);
        return;
    }
    for (int16_t i = 0; i <= PANEL_SLIDER_SIZE; ++i) {
        if (InRect(p.markers[i], point)) {
            p.dragging = i;
            p.dragValue = SliderValue(i);
            return;
        }
    }
    // Reached when neither strip, preview nor marker was hit. The track itself is no target: a
    // click on it does not move the marker.
    MessageBeep(0);
}

void ButtonUp(HWND window, POINT point) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    const int16_t slider = p.dragging;
    if (slider == PANEL_SLIDER_SIZE) {
        BrushShape().size = BYTE(p.dragValue);
        // Cleared before the redraw, so that SliderValue reads the stored size and no longer the
        // drag value.
        p.dragging = PANEL_SLIDER_NONE;
        BrushMaskBuild();
        RedrawSlider(PANEL_SLIDER_SIZE);
    } else if (slider >= 0) {
        // Changes a copy: the readout below still needs the colour from before the drag.
        BYTE r = p.red, g = p.green, b = p.blue;
        PanelApplySlider(p.model, slider, p.dragValue, &r, &g, &b);
        if (p.model == PANEL_MODEL_HSB) {
            // The status bar shows the sliders' own values once: a gray keeps the hue set here.
            int16_t values[3];
            // Takes the two untouched values from the old colour and the third from the drag. For
            // a gray of 128, 128, 128 with the hue dragged to 200, the RGB result is still that
            // gray and could not give the 200 back.
            PanelSliderValues(p.model, p.red, p.green, p.blue, values);
            values[slider] = p.dragValue;
            p.readoutPending = true;
            p.readoutHue = WORD(values[0]), p.readoutSaturation = WORD(values[1]);
            p.readoutBrightness = WORD(values[2]);
        }
        // The drag ends and the new colour is stored before anything refreshes; otherwise
        // SliderValue would go on returning the drag value for this slider.
        p.dragging = PANEL_SLIDER_NONE;
        p.red = r, p.green = g, p.blue = b;
        // The active swatch's colour, with its nearest entry when an indexed document paints.
        PaintColorRecord& colours = PaintColors();
        // The conditional selects the field itself, so one assignment serves either swatch.
        // Without a palette both indexes keep their values.
        if (colours.palette)
            (p.activeSwatch == 0 ? colours.foregroundIndex : colours.backgroundIndex) =
                WORD(GetNearestPaletteIndex(colours.palette, RGB(r, g, b)));
        // Setting the paint colour refreshes the swatch and the sliders.
        PaintColorSet(p.activeSwatch == 0 ? PAINT_FOREGROUND : PAINT_BACKGROUND, RGB(r, g, b));
        // With -3 the swatch image is rebuilt and the colour read back, but the sliders are not
        // drawn a second time.
        ColorPanelRefresh(-3);
    }
    if (p.stripPressed) {
        p.stripPressed = false;
        const bool over = InRect(StripRect(l), point);
        // The pressed look is lifted before the field changes. A release outside the strip lifts
        // it too, but cancels the click.
        ToggleLook(window, StripRect(l), &p.stripInverted, false);
        if (over) ColorPanelToggleField();
    }
    if (p.previewPressed) {
        p.previewPressed = false;
        ToggleLook(window, l.preview, &p.previewInverted, false);
        if (InRect(l.preview, point)) {
            // The dialog needs the mouse, so the capture goes before it opens; the release at the
            // end of the function then has nothing left to do.
            ReleaseCapture();
            if (DisplayPort().setHelpContext) DisplayPort().setHelpContext(CMD_SHAPE_DIALOG);
            if (SelectionPort().runDialog) SelectionPort().runDialog(503, DLGPROCBRUSHSHAPE);
            // Runs whatever the dialog answered, as its result is not looked at here.
            BrushMaskBuild();
            RedrawSlider(PANEL_SLIDER_SIZE);
        }
    }
    ReleaseCapture();
}

void MouseMove(HWND window, POINT point) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    if (p.dragging >= 0) {
        // With the mouse captured, y may lie above or below the track; PanelSliderValueAt limits
        // it to the track's ends.
        const int16_t v = PanelSliderValueAt(l, p.dragging, int16_t(point.y), p.model);
        if (v != p.dragValue) {
            p.dragValue = v;
            RedrawSlider(p.dragging);
        }
    }
    if (p.stripPressed) ToggleLook(window, StripRect(l), &p.stripInverted, InRect(StripRect(l), point));
    if (p.previewPressed) ToggleLook(window, l.preview, &p.previewInverted, InRect(l.preview, point));
}

// The layout follows the room the panel has: the views are made again for
// the other layout, and the parent lays out its windows for the new width.
void PanelFitLayout(HWND window, int16_t height) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& wanted = ColorPanelLayoutFor(ColorPanelWantsLarge(height));
    // Comparing addresses is enough, since each layout exists once. During a drag or press the
    // change is put off, because the hit rectangles would move under the pointer.
    if (p.layout == &wanted || p.dragging != PANEL_SLIDER_NONE || p.stripPressed || p.previewPressed) return;
    // The handles are copied before ColorPanelDestroyViews runs; the IsWindow test then skips a
    // view that is already gone.
    const HWND oldViews[2] = {p.areaView, p.swatchView};
    ColorPanelDestroyViews();
    for (HWND view : oldViews)
        if (view && IsWindow(view)) DestroyWindow(view);
    // Must come before the load below, which overwrites the handles and would leak the old
    // layout's bitmaps.
    FreeGlyphs();
    p.layout = &wanted;
    for (int16_t i = 0; i < 16; ++i)
        p.glyphs[i] = LoadBitmap(DisplayShellState().instance, MAKEINTRESOURCE(WORD(wanted.firstGlyph + i)));
    const int16_t made = ColorPanelCreateViews(window);
    if (made != 1) {
        if (DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, made);
        return;
    }
    const HWND active = DisplayShellState().activeView;
    if (active && IsWindow(active)) ColorPanelSetMode(ViewImageType(active), active);
    if (p.areaPaint) ShowWindow(p.areaPaint, SW_SHOWNA);
    const HWND parent = GetParent(window);
    RECT client{};
    GetClientRect(parent, &client);
    // Keeps the panel at the parent's right edge. The resize can send WM_SIZE and so enter this
    // function again; p.layout already being the wanted one ends that inner call at once.
    MoveWindow(window, int16_t(client.right - wanted.width), 0, wanted.width, height, TRUE);
    InvalidateRect(window, nullptr, TRUE);
    // Posted, not sent, so the frame lays out its windows after this resize has finished. The size
    // is unchanged; the message just makes it account for the panel's new width.
    if (parent == DisplayShellState().frameWindow)
        PostMessage(parent, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
}

}  // namespace

bool ColorPanelWantsLarge(int16_t parentHeight) noexcept
{
    if (GetSystemMetrics(SM_CYSCREEN) < 600) return false;
    // The status bar lies over the panel's foot: the large panel needs the room above it.
    int16_t room = parentHeight;
    const HWND bar = DisplayShellState().statusBar;
    if (bar && IsWindow(bar) && IsWindowVisible(bar)) {
        RECT r{};
        GetWindowRect(bar, &r);
        // With a background 468 high, a parent of 480 and a visible status bar of 20 leave 460, so
        // the small layout is taken. A room of exactly the background's height is enough.
        room = int16_t(room - (r.bottom - r.top));
    }
    return room >= ColorPanelLayoutFor(true).backgroundHeight;
}

// Returns one of two fixed objects, so the state may keep the address and compare it.
const ColorPanelLayout& ColorPanelLayoutFor(bool large) noexcept
{
    return large ? LARGE : SMALL;
}

// The one state that all functions here share. Where the module has no instance state the thread's
// loose one stands in, so callers need no null test.
ColorPanelState& ColorPanel() noexcept
{
    ColorPanelState* state = ModuleInstanceState<ColorPanelState>();
    return state ? *state : loosePanel;
}

int16_t PanelSliderMaximum(int16_t slider, int16_t model) noexcept
{
    if (slider == PANEL_SLIDER_SIZE) return BRUSH_SIZE_MAX;
    if (model == PANEL_MODEL_RGB) return 255;
    // Hue is in degrees and ends at 359, since 360 would be the same hue as 0; saturation and
    // brightness are percentages.
    return slider == 0 ? 359 : 100;
}

// Zero lies at the foot of the track and the maximum at its top. Hue 90 on a track of 196 starting
// at 100: 90 * 196 / 359 = 49, so y = 100 + 196 - 49 = 247. The product needs 32 bits: 359 * 196
// is 70364.
int16_t PanelMarkerY(const ColorPanelLayout& layout, int16_t slider, int16_t value, int16_t model) noexcept
{
    const int16_t track = Track(layout, slider);
    const int16_t maximum = PanelSliderMaximum(slider, model);
    return int16_t(Top(layout, slider) + track - int32_t(value) * track / maximum);
}

// The inverse of PanelMarkerY, for any y. Colour sliders run down to 0 at the foot, the brush size
// down to 1. A track shorter than the range skips values: with 194 pixels for 0 to 255, offset 3
// gives 252 and offset 4 gives 250.
int16_t PanelSliderValueAt(const ColorPanelLayout& layout, int16_t slider, int16_t y, int16_t model) noexcept
{
    const int16_t track = Track(layout, slider);
    const int32_t offset = std::clamp<int32_t>(y - Top(layout, slider), 0, track);
    if (slider == PANEL_SLIDER_SIZE) return int16_t(BRUSH_SIZE_MAX - offset * (BRUSH_SIZE_MAX - 1) / track);
    const int16_t maximum = PanelSliderMaximum(slider, model);
    return int16_t(maximum - offset * maximum / track);
}

void PanelSliderValues(int16_t model, BYTE red, BYTE green, BYTE blue, int16_t values[3]) noexcept
{
    if (model == PANEL_MODEL_RGB) {
        values[0] = red, values[1] = green, values[2] = blue;
        return;
    }
    HsbColor hsb{};
    ColorRgbToHsb(red, green, blue, &hsb);
    values[0] = int16_t(hsb.hue);
    // From 0..255 to percent, rounded by the added 127: 128 gives 12927 / 255 = 50, and 255 gives
    // 100.
    values[1] = int16_t((hsb.saturation * 100 + 127) / 255);
    values[2] = int16_t((hsb.brightness * 100 + 127) / 255);
}

void PanelApplySlider(int16_t model, int16_t slider, int16_t value, BYTE* red, BYTE* green, BYTE* blue) noexcept
{
    if (model == PANEL_MODEL_RGB) {
        BYTE* channel[3] = {red, green, blue};
        *channel[slider] = BYTE(std::clamp<int16_t>(value, 0, 255));
        return;
    }
    int16_t values[3];
    // In the HSB model one slider cannot be changed alone: all three values are read from the
    // colour, one is replaced, and the colour is computed anew. The value is not limited here, so
    // it must lie within PanelSliderMaximum.
    PanelSliderValues(model, *red, *green, *blue, values);
    values[slider] = value;
    // Back from percent with rounding: 50 gives 12800 / 100 = 128, which PanelSliderValues shows
    // as 50 again.
    const HsbColor hsb{WORD(values[0]), WORD((values[1] * 255 + 50) / 100), WORD((values[2] * 255 + 50) / 100)};
    ColorHsbToRgb(hsb, red, green, blue);
}

// Finds a grid with at least as many cells as entries. 256 and 16 have fixed shapes, the first
// with 7 * 37 = 259 cells; the rest come out nearly square, and never below one by one.
void PaletteGridShape(int16_t entries, int16_t* columns, int16_t* rows) noexcept
{
    if (entries == 256) {
        *columns = 7, *rows = 37;
        return;
    }
    if (entries == 16) {
        *columns = 2, *rows = 8;
        return;
    }
    int16_t c = 0;
    while (c * c < entries - 1) ++c;
    // One more row is needed just when the entries are one over a square. For 17, c stops at 4, e
    // is 1, and the grid is 4 columns by 5 rows; for 20, c is 5 and the grid 5 by 5.
    const int16_t e = c * c < entries ? 1 : 0;
    *rows = int16_t(c + e);
    *columns = c * (c + e) < entries ? int16_t(c + 1) : c;
    if (*columns < 1) *columns = 1;
    if (*rows < 1) *rows = 1;
}

// Writes palette indexes, not colours, one byte per pixel. The caller supplies the memory, with a
// stride of at least the width.
void GridImageBuild(BYTE* pixels, int16_t stride, int16_t width, int16_t height, int16_t columns, int16_t rows,
                    int16_t entries) noexcept
{
    for (int16_t y = 0; y < height; ++y) {
        const int32_t row = std::min<int32_t>(int32_t(rows) * y / height, rows - 1);
        BYTE* out = pixels + int32_t(y) * stride;
        for (int16_t x = 0; x < width; ++x) {
            // Spreads the remainder over the columns: 7 columns in 52 pixels make the first 8 wide
            // (x = 8 gives 56 / 52 = 1) and the second 7.
            const int32_t column = std::min<int32_t>(int32_t(columns) * x / width, columns - 1);
            // Cells beyond the last entry repeat it: in the 7 by 37 grid the indexes 256 to 258
            // become 255.
            out[x] = BYTE(std::clamp<int32_t>(column + columns * row, 0, entries - 1));
        }
    }
}

// Returns the handle of a new buffer, which passes to the caller, or an error code, in which case
// no buffer is left behind.
int16_t PaletteGridImage(int16_t width, int16_t height, int16_t entries) noexcept
{
    // The grid is built a row at a time in a line of 1024 pixels: wider is refused.
    if (width <= 0 || width > 1024 || height <= 0 || entries <= 0 || entries > 256) return ERR_INVALID_PARAMETER;
    int16_t columns = 0, rows = 0;
    PaletteGridShape(entries, &columns, &rows);
    const int16_t buffer = BufCreate(8, width, height, 1, 4, 0);
    if (buffer < 0) return buffer;
    RowCursor cursor{};
    if (RowBegin(buffer, 0, ROW_WRITE, &cursor) != 1) {
        BufFree(buffer);
        return ERR_NO_MEMORY;
    }
    // One row at a time: the rows of a grid row are alike.
    BYTE line[1024];
    const int16_t n = width;
    for (int16_t y = 0; y < height; ++y) {
        BYTE* out = RowNext(&cursor);
        if (!out) {
            // Once RowBegin has succeeded, the cursor is ended before its buffer is freed; the
            // failure above has no cursor to end.
            RowEnd(&cursor);
            BufFree(buffer);
            return ERR_NO_MEMORY;
        }
        // The same mapping as in GridImageBuild; a change to one has to be made in the other for
        // the images to match.
        const int32_t row = std::min<int32_t>(int32_t(rows) * y / height, rows - 1);
        for (int16_t x = 0; x < n; ++x) {
            const int32_t column = std::min<int32_t>(int32_t(columns) * x / width, columns - 1);
            line[x] = BYTE(std::clamp<int32_t>(column + columns * row, 0, entries - 1));
        }
        std::copy(line, line + n, out);
    }
    RowEnd(&cursor);
    return buffer;
}

namespace {

void FillSquare(BYTE* pixels, int32_t stride, int16_t width, int16_t height, int16_t bpp, int16_t x, int16_t y,
                int16_t size, const BYTE* colour, bool active) noexcept
{
    constexpr int16_t RING = 3;
    for (int16_t row = std::max<int16_t>(y, 0); row < std::min<int16_t>(int16_t(y + size), height); ++row) {
        // Clipped to the image, so a square may hang over any edge; the ring below still counts
        // its rows from the square's own top.
        const int16_t left = std::max<int16_t>(x, 0), right = std::min<int16_t>(int16_t(x + size), width);
        if (right <= left) continue;
        BYTE* p = pixels + int32_t(row) * stride + int32_t(left) * bpp;
        for (int16_t c = left; c < right; ++c)
            for (int16_t b = 0; b < bpp; ++b) *p++ = colour[b];
        if (!active) continue;
        // The ring: runs of three pixels inverted and left in turn, the
        // pattern shifting every three rows so that it checkers.
        BYTE* start = pixels + int32_t(row) * stride + int32_t(left) * bpp;
        // Rows 0 to 2 of the square get 0, rows 3 to 5 get 1, and so on. Lengths are passed in
        // bytes, hence the factor bpp, so that whole pixels are inverted.
        const WORD skip = WORD(((row - y) / RING) & 1);
        const WORD n = WORD(right - left);
        if (row - y < RING || row - y >= size - RING) {
            RowInvertRuns(start, WORD(n * bpp), skip, WORD(RING * bpp));
        } else {
            // Between the top and bottom bands just three pixels at each side are inverted. The
            // right run starts at n - RING, so an active square needs at least three visible
            // columns.
            RowInvertRuns(start, WORD(RING * bpp), skip, WORD(RING * bpp));
            RowInvertRuns(start + (n - RING) * bpp, WORD(RING * bpp), skip, WORD(RING * bpp));
        }
    }
}

}  // namespace

void SwatchImageFill(BYTE* pixels, int32_t stride, int16_t width, int16_t height, int16_t bytesPerPixel,
                     int16_t squareSize, const BYTE* ground, const BYTE* foreground, const BYTE* background,
                     bool backgroundActive) noexcept
{
    for (int16_t row = 0; row < height; ++row) {
        BYTE* p = pixels + int32_t(row) * stride;
        for (int16_t c = 0; c < width; ++c)
            for (int16_t b = 0; b < bytesPerPixel; ++b) *p++ = ground[b];
    }
    // The background square goes first so that the foreground covers it where they overlap. In a
    // 40 by 30 image with squares of 20 they start at (3, 1) and (17, 9), and exactly one of them
    // gets the ring.
    FillSquare(pixels, stride, width, height, bytesPerPixel, 3, 1, squareSize, background, backgroundActive);
    FillSquare(pixels, stride, width, height, bytesPerPixel, int16_t(width - squareSize - 3),
               int16_t(height - squareSize - 1), squareSize, foreground, !backgroundActive);
}

// With 100 or 101 an open panel moves to the full-screen popup or back to the frame; any other
// value opens it, or does nothing if it is open. Returns 1 when that succeeded, else 0.
int16_t ColorPanelShow(WORD parameter) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (parameter == 100 || parameter == 101) {
        if (!p.state) return 0;
        const HWND parent = parameter == 100 ? FullScreen().popup : DisplayShellState().frameWindow;
        if (!parent || !IsWindow(parent)) return 0;
        RECT client{};
        GetClientRect(parent, &client);
        // The window itself is moved, not made again, so its views and state survive. A new height
        // reaches PanelFitLayout through WM_SIZE, which may then change the layout.
        SetParent(p.panel, parent);
        MoveWindow(p.panel, int16_t(client.right - p.layout->width), 0, p.layout->width, int16_t(client.bottom),
                   TRUE);
        // A double click on the panel's frame moves it back.
        SetWindowWord(p.panel, 0, WORD(parameter == 100 ? 101 : 100));
        if (parameter == 101 && DisplayPort().keepInParent) DisplayPort().keepInParent(p.panel);
        return 1;
    }
    if (p.state) return 1;
    RECT room{};
    if (const HWND at = FullScreen().popup && IsWindow(FullScreen().popup) ? FullScreen().popup
                                                                            : DisplayShellState().frameWindow)
        GetClientRect(at, &room);
    // Layout, model, colour and glyphs are all set before CreateWindow, because the views are made
    // inside it and the visible window may be painted soon after.
    p.layout = &ColorPanelLayoutFor(ColorPanelWantsLarge(int16_t(room.bottom)));
    p.model = ColorSelector().model == 1 ? PANEL_MODEL_HSB : PANEL_MODEL_RGB;
    const HWND parent = FullScreen().popup && IsWindow(FullScreen().popup) ? FullScreen().popup
                                                                           : DisplayShellState().frameWindow;
    if (!parent) return 0;
    RECT client{};
    GetClientRect(parent, &client);
    const COLORREF colour = PaintColors().foreground;
    p.red = GetRValue(colour), p.green = GetGValue(colour), p.blue = GetBValue(colour);
    p.activeSwatch = 0;
    p.dragging = PANEL_SLIDER_NONE;
    for (int16_t i = 0; i < 16; ++i)
        p.glyphs[i] = LoadBitmap(DisplayShellState().instance, MAKEINTRESOURCE(WORD(p.layout->firstGlyph + i)));
    // CreateWindow runs WM_CREATE before it returns, and that overwrites this value with the
    // result of making the views.
    createResult = ERR_NO_WINDOW;
    const HWND panel = CreateWindow(PANEL_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                    int16_t(client.right - p.layout->width), 0, p.layout->width,
                                    int16_t(client.bottom), parent, HMENU(WORD(PANEL_CHILD_ID)),
                                    DisplayShellState().instance, nullptr);
    if (!panel || createResult != 1) {
        const int16_t code = createResult != 1 ? createResult : int16_t(ERR_NO_WINDOW);
        if (panel && IsWindow(panel)) DestroyWindow(panel);
        // WM_DESTROY may have freed them already; the cleared handles make this second call
        // harmless.
        FreeGlyphs();
        if (DisplayPort().showError) DisplayPort().showError(parent, code);
        return 0;
    }
    p.panel = panel;
    // Set only now: the WM_SIZE messages sent during creation find state 0 and do not try to
    // change the layout.
    p.state = 1;
    // The area follows the active document, or shows the colour field.
    const HWND active = DisplayShellState().activeView;
    if (active && IsWindow(active)) ColorPanelSetMode(ViewImageType(active), active);
    if (p.areaPaint) ShowWindow(p.areaPaint, SW_SHOWNA);
    return 1;
}

int16_t ColorPanelRefresh(int16_t which) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.state) return 0;
    // 1 and 2 name the swatch that changed; a change to the one that is not active does not
    // concern the sliders. The value -2 leaves out the swatch image, -3 the slider redraw.
    if ((which == 1 && p.activeSwatch == 1) || (which == 2 && p.activeSwatch == 0)) return 0;
    if (which != -2 && p.swatchDocument > 0) {
        const int16_t image = DocGetInfo(p.swatchDocument, DI_IMAGE);
        const int16_t built = SwatchImageBuild(image, TRUE, 0);
        if (built < 1) {
            if (DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, built);
            return 0;
        }
        if (p.swatchPaint && IsWindow(p.swatchPaint)) InvalidateRect(p.swatchPaint, nullptr, FALSE);
    }
    const COLORREF colour = p.activeSwatch == 1 ? PaintColors().background : PaintColors().foreground;
    // The paint colours are the master; the panel's red, green and blue are a copy renewed here,
    // before the sliders are drawn from it.
    p.red = GetRValue(colour), p.green = GetGValue(colour), p.blue = GetBValue(colour);
    if (which != -3)
        for (int16_t i = 0; i < 3; ++i) RedrawSlider(i);
    return 1;
}

LRESULT WNDPROCCOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ColorPanelState& p = ColorPanel();
    // The casts keep the sign: with the mouse captured left of the panel, a low word of 0xFFFB
    // means -5, not 65531.
    const POINT point{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    switch (message) {
        case WM_CREATE:
            p.panel = window;
            createResult = ColorPanelCreateViews(window);
            // The -1 makes CreateWindow destroy the window and return null; ColorPanelShow then
            // reports createResult.
            return createResult == 1 ? 0 : -1;
        case WM_PAINT:
            // Left to DefWindowProc, which validates the window; returning 0 without BeginPaint
            // would bring WM_PAINT back endlessly.
            if (!p.layout) break;
            PanelPaint(window);
            return 0;
        case WM_SIZE:
            if (p.state && p.panel == window) PanelFitLayout(window, int16_t(HIWORD(lParam)));
            return 0;
        case WM_NCLBUTTONDBLCLK:
            ColorPanelShow(GetWindowWord(window, 0));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!p.layout) break;
            // The second press of a quick pair arrives as a double click. On the strip and preview
            // it counts as another press, so fast clicking works; elsewhere it is swallowed.
            if (message == WM_LBUTTONDBLCLK && !InRect(StripRect(*p.layout), point) &&
                !InRect(p.layout->preview, point))
                return 0;
            ButtonDown(window, point);
            return 0;
        case WM_MOUSEMOVE:
            if (p.layout) MouseMove(window, point);
            return 0;
        case WM_LBUTTONUP:
            if (p.layout) ButtonUp(window, point);
            return 0;
        case WM_DESTROY:
            // The parent gets WM_DESTROY before its children, so the views still exist here. With
            // state back at 0, ColorPanelShow can open the panel again.
            if (p.panel == window) {
                ColorPanelDestroyViews();
                FreeGlyphs();
                p.panel = HWND{};
                p.state = 0;
                p.areaMode = 1;
            }
            return 0;
        default:
            break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace fotrel

// Painting the page: its runs in their fonts and colours, the pictures, the
// frames and texts of the input controls; and the statement CLEAR.
#include <cstring>
#include <string_view>

#include "installer/page_internal.h"

namespace nxins {

namespace {

// Paints the installer's page and marks parts of it for repainting. PagePaint draws the runs
// first, then the slot pictures, then the frames and texts of the inputs, so a later layer covers
// an earlier one. The runs, slots and rectangles come from the shared state behind Ins(). ClearRun
// changes that state and only invalidates the area; the picture on screen follows with the next
// paint.
enum ClearParts : BYTE { CLEAR_TEXT = 1, CLEAR_CONTROL = 2, CLEAR_BITMAP = 4, CLEAR_ALL = 7 };

// The fonts of the runs, made as the paint meets each new set of attributes.
class RunFonts {
public:
    explicit RunFonts(HDC dc) noexcept : dc_(dc) {}
    // The device context gets its first font back before ours is deleted, since GDI must not
    // delete an object that is still selected.
    ~RunFonts()
    {
        if (old_) SelectObject(dc_, old_);
        if (font_) DeleteObject(font_);
    }
    RunFonts(const RunFonts&) = delete;
    RunFonts& operator=(const RunFonts&) = delete;
    // Does nothing while height, face and style stay the same. Otherwise it selects the new font
    // before it deletes the one it replaces. If no font can be made, SYSTEM_FONT is selected and
    // font_ stays null, so the next run tries again.
    void Use(const PageRun& run) noexcept
    {
        if (font_ && run.height == height_ && run.face == face_ && run.style == style_) return;
        const HFONT font = PageCreateFont(run.height, run.face, run.style);
        const HGDIOBJ previous = SelectObject(dc_, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
        if (!old_) old_ = previous;
        if (font_) DeleteObject(font_);
        font_ = font;
        height_ = run.height;
        face_ = run.face;
        style_ = run.style;
    }

private:
    HDC dc_;
    HGDIOBJ old_{};
    HFONT font_{};
    WORD height_ = 0;
    BYTE face_ = 0, style_ = 0;
};

void PaintRuns(HDC dc) noexcept
{
    const InstallerState& s = Ins();
    const PageState& p = s.page;
    if (!p.runs.count) return;
    const int16_t saved = SaveDC(dc);
    IntersectClipRect(dc, s.pageRect.left, s.pageRect.top, s.pageRect.right, s.pageRect.bottom);
    SetBkMode(dc, TRANSPARENT);
    {
        // The inner block ends before RestoreDC, so the fonts are deselected and deleted while the
        // context is still in its saved level.
        RunFonts fonts(dc);
        for (WORD i = 0; i < p.runs.count; ++i) {
            const PageRun* run = InsTableAt<PageRun>(p.runs, i);
            const LPCSTR text = PageRunText(*run);
            const int16_t n = int16_t(std::strlen(text));
            if (!n) continue;
            fonts.Use(*run);
            SetTextColor(dc, run->colour);
            TextOut(dc, int16_t(s.pageRect.left + run->x), int16_t(s.pageRect.top + run->y), text, n);
        }
    }
    RestoreDC(dc, saved);
}

}  // namespace

void PageSunkenFrame(HDC dc, const RECT& r) noexcept
{
    const InstallerState& s = Ins();
    const HPEN white = HPEN(GetStockObject(WHITE_PEN));
    const HPEN gray = s.grayPen ? s.grayPen : HPEN(GetStockObject(BLACK_PEN));
    const HGDIOBJ old = SelectObject(dc, gray);
    // Two rings outside r. For r = {10, 10, 50, 40} the first has corners (9, 9) and (50, 40), the
    // second (8, 8) and (51, 41). Gray runs up the left and along the top, white down the right
    // and back along the bottom.
    for (int16_t d = 1; d <= 2; ++d) {
        const int16_t l = int16_t(r.left - d), t = int16_t(r.top - d);
        const int16_t rr = int16_t(r.right + d - 1), b = int16_t(r.bottom + d - 1);
        SelectObject(dc, gray);
        MoveTo(dc, l, b);
        LineTo(dc, l, t);
        LineTo(dc, rr, t);
        SelectObject(dc, white);
        LineTo(dc, rr, b);
        LineTo(dc, l, b);
    }
    SelectObject(dc, old);
}

void PagePaint(HDC dc) noexcept
{
    const InstallerState& s = Ins();
    PaintRuns(dc);
    if (s.slots)
        for (BYTE i = 0; i < SLOT_BUFFER; ++i) PictureDraw(dc, i);
    InputPaint(dc);
}

void PageInvalidateRect(const RECT& area) noexcept
{
    // The window clips its controls, which keep their own paint.
    const HWND main = Ins().mainWindow;
    if (main) InvalidateRect(main, &area, TRUE);
}

void PageInvalidate(bool now) noexcept
{
    const InstallerState& s = Ins();
    if (!s.mainWindow) return;
    PageInvalidateRect(s.pageRect);
    if (now) UpdateWindow(s.mainWindow);
}

int16_t ClearRun() noexcept
{
    InstallerState& s = Ins();
    BYTE parts = 0;
    for (ScriptToken word; ScriptArgWord(word, false) == 1;) {
        const std::string_view w = word.word;
        if (w == "TEXT")
            parts |= CLEAR_TEXT;
        else if (w == "CONTROL")
            parts |= CLEAR_CONTROL;
        else if (w == "BITMAP")
            parts |= CLEAR_BITMAP;
        else
            return ScriptError(s.mainWindow, ERRKIND_LINE, TRUE, SCRIPTERR_NOT_ALLOWED, {word.word});
    }
    if (!parts) parts = CLEAR_ALL;
    // What goes is painted over with the page's gray; during a disk prompt
    // only what lies above the "Copying" line.
    RECT area = s.pageRect;
    // CLEAR without words and CLEAR TEXT CONTROL BITMAP both give 7 and count as the whole page.
    if (parts == CLEAR_ALL && (s.waitFlags & WAIT_MODAL)) area.bottom = s.copyLineRect.top;
    PageInvalidateRect(area);
    if (parts & CLEAR_TEXT) PageClearText();
    if (parts & CLEAR_CONTROL) InputDestroyAll();
    if (parts & CLEAR_BITMAP)
        for (BYTE i = 0; i < SLOT_PAGE_COUNT; ++i) PictureEmpty(i);
    return 1;
}

}  // namespace nxins

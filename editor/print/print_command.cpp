// The Print command: the Print Image dialog with its settings, the caption
// printed above the image, and the page layout in printer pixels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/processing/convert/convert.h"
#include "gdi/gdi.h"
#include "kernel/desktop.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "print.h"
#include "print/print.h"
#include "user/user.h"

namespace fotrel {

namespace {

constexpr WORD IDS_ON = 247, IDS_INCH = 95, IDS_CM = 96;
constexpr WORD MSG_ILLEGAL_NUMBER = 2003, MSG_VALUE_RANGE = 2004;
constexpr WORD MSG_ANISOTROPIC = 638, MSG_FORCED_FIT = 641;
constexpr WORD UNIT_CM = 2;
constexpr int16_t MARGIN_FIELD_CHARS = 9;
constexpr int16_t CAPTION_TITLE_CHARS = 80;
constexpr char DRIVER_ONE_COPY[] = "EPSON24";  // a driver that prints one copy at a time

// Matches the driver name without regard to case. PrintDialogInit greys the copies field on a
// match and PrintDialogOk then stores 1 without reading it, so the two must keep using the same
// test.
bool OneCopyDriver() noexcept
{
    return lstrcmpi(Shell().printer.driver, DRIVER_ONE_COPY) == 0;
}

bool Checked(HWND dialog, int16_t id) noexcept
{
    return IsDlgButtonChecked(dialog, id) != 0;
}

bool AnyBoxChecked(HWND dialog) noexcept
{
    return Checked(dialog, ID_PRINT_FIT) || Checked(dialog, ID_PRINT_CENTER_H) ||
           Checked(dialog, ID_PRINT_CENTER_V);
}

bool FieldEmpty(HWND dialog, int16_t id) noexcept
{
    return GetWindowTextLength(GetDlgItem(dialog, id)) == 0;
}

// A margin with three significant digits, without a trailing ".".
void MarginText(float value, char (&text)[32]) noexcept
{
    // Three significant digits turn 12.345 into "12.3" and 0.5 into "0.5". The text goes into the
    // margin field and comes back through ParseMargin, so an untouched field stores the rounded
    // value.
    std::snprintf(text, sizeof text, "%.3g", double(value));
    const size_t n = std::strlen(text);
    if (n > 1 && text[n - 1] == '.') text[n - 1] = 0;
}

// A decimal number with an optional sign and fraction, "." as the
// separator; false when the text is anything more.
bool ParseMargin(const char* text, float* value) noexcept
{
    const char* p = text;
    bool negative = false;
    // Both signs are skipped, but a minus alone sets negative, which is applied once the magnitude
    // is complete.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double v = 0, scale = 1;
    bool digits = false, fraction = false;
    // Digits before the point multiply v by ten, and later ones are added at a shrinking scale.
    // "1.25" gives 1, then 1 + 2 x 0.1, then 1.2 + 5 x 0.01. A second point, a space or an
    // exponent letter ends in false.
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
            if (fraction) {
                scale /= 10;
                v += (*p - '0') * scale;
            } else {
                v = v * 10 + (*p - '0');
            }
        } else if (*p == '.' && !fraction) {
            fraction = true;
        } else {
            return false;
        }
    }
    // Accepts "5." and ".5" but refuses an empty text, a bare sign or a lone point. The caller's
    // value is left as it was on any failure.
    if (!digits) return false;
    *value = float(negative ? -v : v);
    return true;
}

// Copies 1..32767 as a signed number; false otherwise.
bool ParseCopies(const char* text, int16_t* copies) noexcept
{
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    // A sign with nothing after it is refused here, since the digit loop below would pass an empty
    // rest.
    if (!*p) return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    const long v = std::strtol(text, nullptr, 10);
    // A minus sign gets through the digit loop and is caught here as a value below 1. The length
    // test counts digits without the sign, so "+32767" passes while "000012" is refused despite
    // its value.
    if (v < 1 || v > 32767 || std::strlen(p) > 5) return false;
    *copies = int16_t(v);
    return true;
}

void EnablePrintButton(HWND dialog) noexcept
{
    // Blank margin fields hold the button back just while a margin field is enabled.
    // ApplyMarginState empties both fields when it turns them off, and those blanks must not block
    // printing.
    const bool marginsOn = IsWindowEnabled(GetDlgItem(dialog, ID_PRINT_TOP)) ||
                           IsWindowEnabled(GetDlgItem(dialog, ID_PRINT_LEFT));
    const bool margins =
        !marginsOn || (!FieldEmpty(dialog, ID_PRINT_TOP) && !FieldEmpty(dialog, ID_PRINT_LEFT));
    EnableWindow(GetDlgItem(dialog, IDOK), !FieldEmpty(dialog, ID_PRINT_COPIES) && margins);
}

// The margin fields follow the three boxes: off while any is checked.
void ApplyMarginState(HWND dialog) noexcept
{
    const PrintSettings& s = PrintState().settings;
    // The boxes are read from the dialog and not from the settings, which change on OK alone.
    // Unchecking the last box therefore brings back the stored margins, not figures typed since
    // the dialog opened.
    const bool off = AnyBoxChecked(dialog);
    // The group first: it paints over the labels it frames.
    for (const int16_t id : {ID_PRINT_CORNER_GROUP, ID_PRINT_TOP_LABEL, ID_PRINT_LEFT_LABEL,
                             ID_PRINT_TOP_UNIT, ID_PRINT_LEFT_UNIT, ID_PRINT_TOP, ID_PRINT_LEFT})
        EnableWindow(GetDlgItem(dialog, id), !off);
    // The fields are already disabled when they are emptied. An edit control reports the new text
    // with EN_CHANGE, which leads to EnablePrintButton, and that ignores blank margins in disabled
    // fields.
    if (off) {
        SetDlgItemText(dialog, ID_PRINT_TOP, "");
        SetDlgItemText(dialog, ID_PRINT_LEFT, "");
        return;
    }
    char text[32];
    MarginText(s.topMargin, text);
    SetDlgItemText(dialog, ID_PRINT_TOP, text);
    MarginText(s.leftMargin, text);
    SetDlgItemText(dialog, ID_PRINT_LEFT, text);
}

BOOL PrintDialogInit(HWND dialog) noexcept
{
    const ShellState& sh = Shell();
    const PrintSettings& s = PrintState().settings;
    char on[16] = " on ", line[200];
    LoadString(sh.instance, IDS_ON, on, int16_t(sizeof on));
    std::snprintf(line, sizeof line, "%s%s%s", sh.printer.device, on, sh.printer.port);
    SetDlgItemText(dialog, ID_PRINT_PRINTER, line);
    SetDlgItemInt(dialog, ID_PRINT_COPIES, UINT(s.copies), TRUE);
    if (OneCopyDriver()) {
        EnableWindow(GetDlgItem(dialog, ID_PRINT_COPIES), FALSE);
        EnableWindow(GetDlgItem(dialog, ID_PRINT_COPIES_LABEL), FALSE);
    }
    CheckDlgButton(dialog, ID_PRINT_CENTER_H, s.centerHorizontally);
    CheckDlgButton(dialog, ID_PRINT_CENTER_V, s.centerVertically);
    // A black-and-white image prints pixel for pixel, so Fit is greyed and not checked from the
    // settings. PrintDialogOk reads the box all the same, so OK then stores scaleToFit as that
    // unchecked state.
    if (ViewImageType(sh.activeView) == IMAGE_BLACK_WHITE)
        EnableWindow(GetDlgItem(dialog, ID_PRINT_FIT), FALSE);
    else
        CheckDlgButton(dialog, ID_PRINT_FIT, s.scaleToFit);
    char unit[16] = "";
    LoadString(sh.instance, sh.unit == UNIT_CM ? IDS_CM : IDS_INCH, unit, int16_t(sizeof unit));
    SetDlgItemText(dialog, ID_PRINT_TOP_UNIT, unit);
    SetDlgItemText(dialog, ID_PRINT_LEFT_UNIT, unit);
    ApplyMarginState(dialog);
    // Comes after the fields are filled, so the dialog opens with Print enabled whatever
    // notifications the filling caused.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    PlaceWindow(dialog, 1);
    return TRUE;
}

void PrintDialogBox(HWND dialog, int16_t id) noexcept
{
    // The check mark is flipped by hand, and ApplyMarginState must run after it because it reads
    // the new state of the boxes.
    CheckDlgButton(dialog, id, Checked(dialog, id) ? 0 : 1);
    ApplyMarginState(dialog);
    // With a box checked the margins no longer count, so a button that was off for a blank margin
    // comes back on, provided there is a number of copies.
    if (AnyBoxChecked(dialog) && !IsWindowEnabled(GetDlgItem(dialog, IDOK)) &&
        !FieldEmpty(dialog, ID_PRINT_COPIES))
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}

// Reads one margin field into value; false after the error was shown.
bool TakeMargin(HWND dialog, int16_t id, float* value) noexcept
{
    char text[MARGIN_FIELD_CHARS + 1] = "";
    GetDlgItemText(dialog, id, text, int16_t(sizeof text));
    // A blank field counts as margin 0. This is also the path taken when a box is checked and the
    // fields were emptied, so OK then replaces earlier margins with 0.
    if (!text[0]) {
        *value = 0.0f;
        return true;
    }
    if (ParseMargin(text, value)) return true;
    ShowMessage(dialog, MSG_ILLEGAL_NUMBER, DWORD(0), DWORD(0));
    DlgFocusEdit(dialog, id);
    return false;
}

void PrintDialogOk(HWND dialog) noexcept
{
    PrintSettings& s = PrintState().settings;
    if (OneCopyDriver()) {
        s.copies = 1;
    } else {
        char text[16] = "";
        GetDlgItemText(dialog, ID_PRINT_COPIES, text, int16_t(sizeof text));
        int16_t copies = 0;
        // Copies are checked before any setting is stored. A bad number shows the range 1 to
        // 32767, puts the focus back in the field and leaves the dialog open.
        if (!ParseCopies(text, &copies)) {
            ShowMessage(dialog, MSG_VALUE_RANGE, DWORD(1), DWORD(32767));
            SetFocus(GetDlgItem(dialog, ID_PRINT_COPIES));
            return;
        }
        s.copies = copies;
    }
    s.scaleToFit = Checked(dialog, ID_PRINT_FIT);
    s.centerHorizontally = Checked(dialog, ID_PRINT_CENTER_H);
    s.centerVertically = Checked(dialog, ID_PRINT_CENTER_V);
    if (!TakeMargin(dialog, ID_PRINT_TOP, &s.topMargin)) return;
    if (!TakeMargin(dialog, ID_PRINT_LEFT, &s.leftMargin)) return;
    // Reached once each field has parsed. PrintRunCommand goes on to print for the result 1 alone,
    // and Cancel ends the dialog with 0.
    EndDialog(dialog, 1);
}

bool AskAnisotropic(int16_t rx, int16_t ry) noexcept
{
    // Any answer but No goes on, while AskForcedFit below goes on for any answer but Cancel.
    // PrintLayoutCompute takes both as function pointers, so its arithmetic can run without
    // message boxes.
    return ShowMessage(Shell().frameWindow, MSG_ANISOTROPIC, DWORD(rx), DWORD(ry)) != IDNO;
}

bool AskForcedFit() noexcept
{
    return ShowMessage(Shell().frameWindow, MSG_FORCED_FIT, DWORD(0), DWORD(0)) != IDCANCEL;
}

// Rounds up for a non-negative a, so a positive image side scales to at least one pixel: 1000 x
// 300 / 144 is 2083.3 and becomes 2084. A divisor of zero or less gives 0 instead of a division
// fault.
int64_t CeilDiv(int64_t a, int64_t b) noexcept
{
    return b > 0 ? (a + b - 1) / b : 0;
}

RECT Offset(const RECT& r, int dx, int dy) noexcept
{
    return RECT{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)};
}

}  // namespace

PrintCommandState& PrintState() noexcept
{
    // Stands in when there is no module instance to hold the state. Being static per thread, it
    // keeps its settings between calls just as the instance's copy does.
    static thread_local PrintCommandState loose;
    PrintCommandState* s = ModuleInstanceState<PrintCommandState>();
    return s ? *s : loose;
}

BOOL DLGPROCPRINT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            return PrintDialogInit(dialog);
        case WM_COMMAND:
            switch (wParam) {
                case ID_PRINT_COPIES:
                case ID_PRINT_TOP:
                case ID_PRINT_LEFT:
                    // The 16-bit message layout carries the control id in wParam and the
                    // notification code in the high word of lParam.
                    if (HIWORD(DWORD(lParam)) == EN_CHANGE) EnablePrintButton(dialog);
                    return TRUE;
                case ID_PRINT_FIT:
                case ID_PRINT_CENTER_H:
                case ID_PRINT_CENTER_V:
                    PrintDialogBox(dialog, int16_t(wParam));
                    return TRUE;
                case IDOK:
                    PrintDialogOk(dialog);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void WindowTitleBase(char* buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return;
    buffer[0] = 0;
    const HWND view = Shell().activeView;
    if (!view) return;
    GetWindowText(view, buffer, size);
    // Cuts at the first parenthesis and drops one space before it: "photo (1:2)" becomes "photo".
    // A title that begins with a parenthesis yields an empty string, and PrintLayout then reserves
    // no room for a caption.
    if (char* paren = std::strchr(buffer, '(')) {
        if (paren > buffer && paren[-1] == ' ') --paren;
        *paren = 0;
    }
}

void PrintCaptionBuild() noexcept
{
    WindowTitleBase(PrintState().caption, int16_t(CAPTION_TITLE_CHARS + 1));
}

int16_t PrintLayoutCompute(const PrintLayoutInput& in, const PrintLayoutQuestions& ask,
                           PrintPageLayout* out) noexcept
{
    // The result is built in a local and copied to out at the very end, so an error or a declined
    // question leaves the caller's layout untouched.
    PrintPageLayout l{};
    const PrintSettings& s = in.settings;
    if (in.rx <= 0 || in.ry <= 0 || in.imageWidth <= 0 || in.imageHeight <= 0) return ERR_NOTHING_TO_PRINT;

    // Margins, in the unit's inches, must lie on the page.
    const double k = in.unit == UNIT_CM ? 2.54 : 1.0;
    // The margin's size is compared without its sign, so a negative margin passes if it is no
    // larger than the page. The offsets below are cut to whole pixels: 1.5 cm at 300 per inch is
    // 177.17 and becomes 177.
    if (std::fabs(double(s.topMargin)) / k > double(in.pageHeight) / in.ry ||
        std::fabs(double(s.leftMargin)) / k > double(in.pageWidth) / in.rx)
        return ERR_NOTHING_TO_PRINT;
    const int topOffset = int(double(s.topMargin) * in.ry / k);
    const int leftOffset = int(double(s.leftMargin) * in.rx / k);

    int reserve = 0;
    const bool caption = in.captionWidth > 0 || in.captionHeight > 0;
    if (caption) {
        // The gap is a quarter inch measured with the horizontal resolution, 75 pixels at 300.
        // With a caption 40 pixels high the reserve is 115, and that much is taken from the height
        // open to the image.
        l.captionGap = int16_t(in.rx * 25 / 100);
        reserve = in.captionHeight + l.captionGap;
    }
    if (in.rx != in.ry && ask.anisotropic && !ask.anisotropic(in.rx, in.ry)) return -10;

    const int64_t availW = in.pageWidth, availH = int64_t(in.pageHeight) - reserve;
    l.outputResolution = in.rx;
    int64_t w = in.imageWidth, h = in.imageHeight;
    if (in.imageType != IMAGE_BLACK_WHITE) {
        bool fit = s.scaleToFit, forced = false;
        if (!fit) {
            const int64_t xres = in.xResolution > 0 ? in.xResolution : 1;
            // Both sides scale by rx, which keeps the image's proportions in pixels. A 1000 x 500
            // image at 150 per inch becomes 2000 x 1000 on a 300 per inch printer. On a printer
            // whose ry differs, the printed shape differs too.
            w = CeilDiv(int64_t(in.imageWidth) * in.rx, xres);
            h = CeilDiv(int64_t(in.imageHeight) * in.rx, xres);
            forced = w > availW || h > availH;
        }
        if (fit || forced) {
            // Tries the full width first and falls back to the full height. With 2400 x 2885
            // available, a 1000 x 500 image becomes 2400 x 1200. A 500 x 1000 image would need a
            // height of 4800, so it becomes 1443 x 2885.
            w = availW;
            h = CeilDiv(availW * in.imageHeight, in.imageWidth);
            if (h >= availH) {
                h = availH;
                w = CeilDiv(availH * in.imageWidth, in.imageHeight);
            }
        }
        if (forced && ask.forcedFit && !ask.forcedFit()) return -10;
    }
    l.outputWidth = int16_t(w);
    l.outputHeight = int16_t(h);

    // The block of caption and image.
    const int captionWidth = caption ? in.captionWidth : 0;
    // The block is as wide as the wider of caption and image, and the narrower one is centred in
    // it. A caption of 600 over an image of 400 puts the image 100 pixels in.
    const int blockW = captionWidth > w ? captionWidth : int(w);
    const int blockH = int(h) + reserve;
    const int imageLeft = captionWidth > w ? (captionWidth - int(w)) / 2 : 0;
    l.imageRect = RECT{int16_t(imageLeft), int16_t(reserve), int16_t(imageLeft + w), int16_t(reserve + h)};
    if (caption) {
        const int captionLeft = (blockW - captionWidth) / 2;
        const int bottom = reserve - l.captionGap;
        l.captionRect = RECT{int16_t(captionLeft), int16_t(bottom - in.captionHeight),
                             int16_t(captionLeft + captionWidth), int16_t(bottom)};
    }
    int left = s.centerHorizontally ? (in.pageWidth - blockW) / 2 : 0;
    int top = s.centerVertically ? (in.pageHeight - blockH) / 2 : 0;
    // Margins count when none of the three options is set. Centring on one axis therefore also
    // drops the margin of the other, which starts at 0.
    if (!s.scaleToFit && !s.centerHorizontally && !s.centerVertically) {
        left += leftOffset;
        top += topOffset;
    }
    // Despite its name, pageRect bounds the block of caption and image, not the sheet. The other
    // two rectangles were relative to the block and move onto the page by the same offset.
    l.pageRect = RECT{int16_t(left), int16_t(top), int16_t(left + blockW), int16_t(top + blockH)};
    l.imageRect = Offset(l.imageRect, left, top);
    if (caption) l.captionRect = Offset(l.captionRect, left, top);
    *out = l;
    return 0;
}

int16_t PrintLayout(int16_t imageType, int16_t document, int16_t* outputWidth, int16_t* outputHeight,
                    int16_t* outputResolution) noexcept
{
    PrintCommandState& st = PrintState();
    // Cleared first, so a refused or failed layout does not leave the previous job's rectangles
    // behind.
    st.layout = PrintPageLayout{};
    const int16_t image = DocGetInfo(document, DI_IMAGE);
    PrintLayoutInput in{};
    in.imageType = imageType;
    in.imageWidth = image > 0 ? BufGetInfo(image, BI_WIDTH) : 0;
    in.imageHeight = image > 0 ? BufGetInfo(image, BI_HEIGHT) : 0;
    in.xResolution = DocGetInfo(document, DI_X_RESOLUTION);
    in.unit = Shell().unit;
    in.settings = st.settings;

    const PrinterSelection& sel = Shell().printer;
    const HDC dc = CreateDC(sel.driver, sel.device, sel.port, nullptr);
    if (!dc) {
        // The job then fails for want of a printer.
        *outputWidth = int16_t(in.imageWidth);
        *outputHeight = int16_t(in.imageHeight);
        *outputResolution = in.xResolution;
        return 0;
    }
    in.rx = GetDeviceCaps(dc, LOGPIXELSX);
    in.ry = GetDeviceCaps(dc, LOGPIXELSY);
    in.pageWidth = GetDeviceCaps(dc, HORZRES);
    in.pageHeight = GetDeviceCaps(dc, VERTRES);
    // Uses the caption as it stands, so PrintCaptionBuild must have run before. GetTextExtent
    // packs the width in the low word and the height in the high word.
    if (st.caption[0]) {
        const DWORD extent = GetTextExtent(dc, st.caption, int16_t(std::strlen(st.caption)));
        in.captionWidth = int16_t(LOWORD(extent));
        in.captionHeight = int16_t(HIWORD(extent));
    }
    // The context is released before PrintLayoutCompute, which may put up questions and wait for
    // the user.
    DeleteDC(dc);

    PrintPageLayout layout{};
    const int16_t result =
        PrintLayoutCompute(in, PrintLayoutQuestions{AskAnisotropic, AskForcedFit}, &layout);
    if (result < 0) return result;
    st.layout = layout;
    *outputWidth = layout.outputWidth;
    *outputHeight = layout.outputHeight;
    *outputResolution = layout.outputResolution;
    return 0;
}

PrintRouteChoice PrintChooseRoute(int16_t imageType) noexcept
{
    const WORD caps = Printer().printerCaps;
    const CalibrationSettings& c = Printer().calibration;
    if (imageType == IMAGE_BLACK_WHITE) return {ROUTE_BILEVEL, 0};
    const bool byPrinter = c.scnByPrinter != 0;
    // Palette images (8-colour ones too) follow the printer's type.
    const bool gray = imageType == IMAGE_GRAY || c.printerType != PRINTER_TYPE_COLOR;
    if (gray) {
        const int16_t convert = imageType == IMAGE_GRAY ? 0 : IMAGE_GRAY;
        if ((caps & PRINTER_POSTSCRIPT) && byPrinter) return {ROUTE_GRAY_POSTSCRIPT, convert};
        if ((caps & PRINTER_DIB) && byPrinter) return {ROUTE_GRAY_DIB, convert};
        return {ROUTE_GRAY_SCREENED, convert};
    }
    const int16_t convert = imageType == IMAGE_RGB ? 0 : IMAGE_RGB;
    // The order of these tests decides. A colour PostScript printer takes the CMYK routes unless
    // it does its own separation, even when it also accepts DIBs.
    if ((caps & PRINTER_COLOR_POSTSCRIPT) && !c.sepByPrinter)
        return {byPrinter ? ROUTE_CMYK_POSTSCRIPT : ROUTE_CMYK_BITS, convert};
    if ((caps & PRINTER_COLOR_POSTSCRIPT) && byPrinter) return {ROUTE_RGB_POSTSCRIPT, convert};
    if ((caps & PRINTER_DIB) && byPrinter) return {ROUTE_RGB_DIB, convert};
    // A colour PostScript printer gets here when it separates but does not screen, as the tests
    // above took the other combinations. The editor screens the planes and PostScript carries
    // them.
    if (caps & PRINTER_COLOR_POSTSCRIPT) return {ROUTE_RGB_PS_PLANES, convert};
    return {ROUTE_RGB_PLANES, convert};
}

namespace {

constexpr WORD MSG_RESOLUTION_DIFFERS = 640, IDS_PREPROCESSING = 1107;

// The print-busy and printing-buffer marks, cleared however PrintImage ends.
struct PrintMarks {
    PrintMarks() noexcept
    {
        Shell().printBusy = true;
        Shell().printingBuffer = 0;
    }
    ~PrintMarks()
    {
        Shell().printBusy = false;
        Shell().printingBuffer = 0;
    }
};

// Temporary print documents, freed however PrintImage ends.
struct PrintTemporaries {
    int16_t docs[4]{};
    int16_t n = 0;
    // Keeps a new document; false (and r passed on) for an error.
    bool Keep(int16_t r) noexcept
    {
        if (r < 1) return false;
        // Four slots are enough: the longest path in PrintImage keeps three, a conversion to RGB,
        // the CMYK split and the screened plates.
        if (n < 4) docs[n++] = r;
        return true;
    }
    ~PrintTemporaries()
    {
        for (int16_t i = 0; i < n; ++i) DocFree(docs[i]);
    }
};

// A black-and-white image prints at the printer's resolution: asks when the
// image's differs. 1 to go on, 0 after No, -15 without a printer.
int16_t AskBilevelResolution(int16_t document) noexcept
{
    const PrinterSelection& sel = Shell().printer;
    const HDC dc = CreateDC(sel.driver, sel.device, sel.port, nullptr);
    if (!dc) return ERR_NO_PRINTER;
    const int16_t printer = GetDeviceCaps(dc, LOGPIXELSX);
    DeleteDC(dc);
    if (printer == DocGetInfo(document, DI_X_RESOLUTION)) return 1;
    // No gives 0, which PrintImage returns as it is, so declining ends the command without an
    // error message.
    return ShowMessage(Shell().frameWindow, MSG_RESOLUTION_DIFFERS, DWORD(0), DWORD(0)) == IDNO ? 0 : 1;
}

DWORD PreprocessingTotal(PrintRouteChoice c, int16_t rows, int16_t h) noexcept
{
    // Counts source rows for steps that work on the image and output rows for those at printer
    // size. An 8-colour image of 500 rows on ROUTE_CMYK_BITS with h 1000 gives 500 + 500 + 4 x
    // 1000 = 5000. A total of 0 means no meter is shown.
    DWORD total = c.convert ? DWORD(rows) : 0;
    switch (c.route) {
        case ROUTE_BILEVEL:
            return DWORD(rows);
        case ROUTE_GRAY_DIB:
        case ROUTE_GRAY_SCREENED:
        case ROUTE_RGB_DIB:
        case ROUTE_RGB_PS_PLANES:
        case ROUTE_RGB_PLANES:
            return total + DWORD(h);
        case ROUTE_CMYK_POSTSCRIPT:
            return total + DWORD(rows);
        case ROUTE_CMYK_BITS:
            return total + DWORD(rows) + 4 * DWORD(h);
        default:
            return total;
    }
}

}  // namespace

int16_t PrintImage(HWND window) noexcept
{
    (void)window;
    // Declared before temps and so destroyed after it: the temporary documents are freed while the
    // print-busy mark is still set.
    PrintMarks marks;
    const HWND view = Shell().activeView;
    const int16_t imageType = ViewImageType(view);
    int16_t document = ViewGetInfo(view, VI_DOCUMENT);
    if (imageType == IMAGE_BLACK_WHITE) {
        const int16_t go = AskBilevelResolution(document);
        if (go <= 0) return go;
    }
    PrintCaptionBuild();
    int16_t w = 0, h = 0, r = 0;
    int16_t result = PrintLayout(imageType, document, &w, &h, &r);
    if (result < 0) return result;

    const PrintRouteChoice choice = PrintChooseRoute(imageType);
    const int16_t image = DocGetInfo(document, DI_IMAGE);
    const int16_t rows = image > 0 ? BufGetInfo(image, BI_HEIGHT) : 0;
    const HCURSOR cursor = SetCursor(Shell().waitCursor);
    const DWORD total = PreprocessingTotal(choice, rows, h);
    bool meter = total > 0;
    if (meter) ProgressBegin(IDS_PREPROCESSING, nullptr, total, TRUE);
    PrintTemporaries temps;
    // Ends the preprocessing meter right before a job runs its own.
    auto startJob = [&]() noexcept {
        if (meter) ProgressEnd();
        meter = false;
    };
    // Registers a new document for freeing and returns it, or records the error and returns 0,
    // which makes the if statements below skip the job. A kernel result of 0 is reported as out of
    // memory.
    auto prepare = [&](int16_t made) noexcept {
        if (!temps.Keep(made)) result = made < 0 ? made : int16_t(ERR_NO_MEMORY);
        return result >= 0 ? made : int16_t(0);
    };

    // The two converters take their arguments in opposite order, and a swap would go unnoticed
    // because both are 16-bit integers.
    if (choice.convert == IMAGE_GRAY) document = prepare(ConvertToGray(imageType, document));
    if (choice.convert == IMAGE_RGB) document = prepare(ConvertToRgb(document, imageType));
    if (result >= 0) {
        switch (choice.route) {
            case ROUTE_BILEVEL:
                if (const int16_t packed = prepare(ConvertPackBilevel(document))) {
                    startJob();
                    result = PrintJobBilevel(packed);
                }
                break;
            case ROUTE_GRAY_DIB:
            case ROUTE_RGB_DIB: {
                const bool rgb = choice.route == ROUTE_RGB_DIB;
                const int16_t made = rgb ? ResampleRgb(document, w, h, r, r) : ResampleGray(document, w, h, r, r);
                if (const int16_t resampled = prepare(made)) {
                    startJob();
                    result = PrintJobDib(resampled, rgb);
                }
                break;
            }
            case ROUTE_GRAY_SCREENED:
                if (const int16_t screened = prepare(PrintScreenGray(document, w, h, r))) {
                    startJob();
                    result = PrintJobBilevel(screened);
                }
                break;
            case ROUTE_RGB_PLANES:
                if (const int16_t planes = prepare(PrintScreenRgb(document, w, h, r))) {
                    startJob();
                    result = PrintJobPlanes(planes, (Printer().printerCaps & PRINTER_COLOR) != 0);
                }
                break;
            case ROUTE_GRAY_POSTSCRIPT:
            case ROUTE_RGB_POSTSCRIPT:
                startJob();
                result = PsJobImage(document, choice.route == ROUTE_RGB_POSTSCRIPT, w, h);
                break;
            case ROUTE_RGB_PS_PLANES:
                if (const int16_t planes = prepare(PrintScreenRgb(document, w, h, r))) {
                    startJob();
                    result = PsJobPlanes(planes);
                }
                break;
            case ROUTE_CMYK_POSTSCRIPT:
            case ROUTE_CMYK_BITS:
                if (const int16_t cmyk = prepare(SplitCmyk(document))) {
                    if (choice.route == ROUTE_CMYK_POSTSCRIPT) {
                        startJob();
                        result = PsJobCmyk(cmyk, w, h);
                    } else if (const int16_t bits = prepare(PrintScreenCmyk(cmyk, w, h, r))) {
                        startJob();
                        result = PsJobCmykBits(bits);
                    }
                }
                break;
        }
    }
    // Still running here if no job was started, for instance after a failed conversion. startJob
    // clears the flag, so the meter is not ended twice.
    if (meter) ProgressEnd();
    SetCursor(cursor);
    return result;
}

int16_t PrintRunCommand(HWND window) noexcept
{
    int16_t result = 0;
    if (!Shell().activeView) {
        result = ERR_INVALID_HANDLE;
    } else if (Printer().printerCaps == 0) {
        result = ERR_NO_PRINTER;
    } else if (RunDialog(Shell().instance, DLG_PRINT, window, DLGPROCPRINT) == 1) {
        result = PrintImage(window);
    }
    // Cancelling the dialog leaves result at 0 and shows nothing. Negative results go to
    // ShowErrorCode, including the -10 from a declined layout question.
    if (result < 0) ShowErrorCode(window, result, DWORD(0), DWORD(0));
    return result;
}

}  // namespace fotrel

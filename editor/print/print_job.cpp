// Print jobs through the printer driver: the job frame (the modeless
// "Now sending image" box, the abort procedure, STARTDOC to ENDDOC or
// ABORTDOC, the escape results as error codes) and the three GDI jobs with
// their band senders: packed 1-bit images, three 1-bit colour planes and
// 8-bit or 24-bit device-independent bitmaps.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/processing/convert/convert.h"
#include "gdi/gdi.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "print.h"
#include "print/print.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Sends an image to the printer one row at a time. A job function opens the printer DC and row
// cursors, then gives them to RunJob with the band sender for its pixel format. RunJob starts the
// document, calls the sender once for a whole page or once per band that meets the image, and ends
// the document. Job() holds the state they share: the cancel flag, the box and the row meter.
// PRTABORTPROC pumps messages after every row, which is how a click on Cancel reaches that flag. A
// sender that fails has already sent ABORTDOC; RunJob sends it for failures of its own.
constexpr WORD IDS_PROGRAM_TITLE = 1, IDS_DASH = 334, IDS_ON = 247, IDS_SENDING = 1106;
constexpr int16_t ID_ABORT_FILE = 1016, ID_ABORT_PRINTER = 1013;
constexpr int16_t ERR_ROWS_MISSING = -3, ERR_CANCELLED = -10;
// Upper bound for one batch of rows. A 1-bit row 2400 pixels wide takes 300 bytes, so 16384 / 300
// gives 54 rows a batch; a row longer than the bound still goes out alone.
constexpr int32_t ROW_BATCH_BYTES = 16384;

// One job at a time.
struct JobState {
    // Set by the box's Cancel button and cleared by the next PrintJobStart. PrintJobEnd leaves it
    // alone, so PrintJobCancelled still answers for the job that has just ended.
    bool cancelled = false;
    HWND dialog{};
    // True only between a successful STARTDOC and PrintJobEnd, so that a job which failed to start
    // does not unlock data it never locked.
    bool dataLocked = false;
    // Both count pixels, not rows, because bands can differ in width.
    DWORD sent = 0, total = 0;
};
JobState& Job() noexcept
{
    static JobState job;
    return job;
}

// After every row: the meter, then the abort procedure.
int16_t RowDone(HDC dc, int16_t width) noexcept
{
    PrintJobRowSent(width);
    return PRTABORTPROC(dc, 0) ? 0 : ERR_CANCELLED;
}

// Ends the document at the driver and passes the code through, so a sender can return straight
// from it. Whoever gets the code back must not send ABORTDOC a second time.
int16_t Fail(HDC dc, int16_t result) noexcept
{
    Escape(dc, ABORTDOC, 0, nullptr, nullptr);
    return result;
}

// Bytes of a 1-bit row of width pixels, starting xOffset pixels into src
// (srcBytes long): bytes past the row read as 0.
void ShiftedRow(const BYTE* src, int32_t srcBytes, int16_t xOffset, int32_t outBytes, BYTE* out) noexcept
{
    // Each output byte joins the low bits of one source byte to the high bits of the next. With
    // xOffset 11, first is 1 and shift is 3: out[0] takes the low 5 bits of src[1] and the top 3
    // bits of src[2].
    const int32_t first = xOffset >> 3;
    const int shift = xOffset & 7;
    for (int32_t i = 0; i < outBytes; ++i) {
        const int32_t k = first + i;
        const BYTE a = k < srcBytes ? src[k] : 0;
        const BYTE b = k + 1 < srcBytes ? src[k + 1] : 0;
        out[i] = shift ? BYTE(a << shift | b >> (8 - shift)) : a;
    }
}

// Holds for 1-bit buffers only: 17 pixels take 3 bytes. ShiftedRow uses it as the limit for
// reading a source row.
int32_t RowBytesOf(int16_t buffer) noexcept
{
    return (int32_t(BufGetInfo(buffer, BI_WIDTH)) + 7) / 8;
}

// The DIB job's colour table and bit shifting need the source's 1-bit row
// size; the cursors carry their buffers.
struct JobSource {
    RowCursor cursors[3]{};
    int16_t buffers[3]{};
    // Number of cursors open, counted from the front of the array; CloseCursors ends exactly
    // these.
    int16_t count = 0;
};

using BandSender = int16_t (*)(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, JobSource& src,
                               int16_t xOffset, int16_t yOffset);

int16_t SendBilevel(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, JobSource& src, int16_t xOffset,
                    int16_t yOffset) noexcept
{
    return PrintBandBilevel(dc, x, y, w, h, src.cursors, xOffset, yOffset);
}
int16_t SendPlanes3(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, JobSource& src, int16_t xOffset,
                    int16_t yOffset) noexcept
{
    return PrintBandPlanes3(dc, x, y, w, h, src.cursors, xOffset, yOffset);
}
int16_t SendPlanesDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, JobSource& src, int16_t xOffset,
                      int16_t yOffset) noexcept
{
    return PrintBandPlanesDib(dc, x, y, w, h, src.cursors, xOffset, yOffset);
}
int16_t SendDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, JobSource& src, int16_t xOffset,
                int16_t yOffset) noexcept
{
    return PrintBandDib(dc, x, y, w, h, src.cursors, xOffset, yOffset);
}

bool Meets(const RECT& a, const RECT& b, RECT* both) noexcept
{
    return IntersectRect(both, &a, &b) != 0;
}

// Steps 2 and 4 to 7 of a GDI job: start, the bands or the whole page, end.
int16_t RunJob(HDC dc, JobSource& src, int16_t width, int16_t height, BandSender send) noexcept
{
    // A driver that supports BANDINFO is taken to be a banding one and is asked for bands; any
    // other gets the whole page in one pass.
    int16_t bandInfoCode = BANDINFO;
    const bool banding = Escape(dc, QUERYESCSUPPORT, sizeof bandInfoCode, &bandInfoCode, nullptr) > 0;
    PrintJobSetTotal(DWORD(width) * DWORD(height));
    int16_t result = PrintJobStart(dc);
    // On failure PrintJobStart has already called PrintJobEnd, and the progress meter has not
    // begun, so there is nothing left to undo here.
    if (result <= 0) return result;
    result = 0;
    ProgressBegin(IDS_SENDING, nullptr, 256, FALSE);
    const PrintCommandState& st = PrintState();
    const char* caption = st.caption;
    const int16_t captionLength = int16_t(std::strlen(caption));
    const RECT& imageRect = st.layout.imageRect;
    if (banding) {
        // Tells the driver what the page holds: graphics always, text only when there is a
        // caption, and the rectangle they lie in.
        BANDINFOSTRUCT info{TRUE, BOOL(captionLength ? 1 : 0), st.layout.pageRect};
        bool abortSent = false;
        for (;;) {
            RECT band{};
            // NEXTBAND hands over the finished band and returns the next one's rectangle. An empty
            // rectangle means that the page is complete, and the loop then ends with result 0.
            result = PrintEscapeResult(Escape(dc, NEXTBAND, 0, nullptr, &band));
            if (result < 0 || IsRectEmpty(&band)) break;
            BANDINFOSTRUCT wanted{};
            // The driver answers in wanted whether this band takes text, graphics or both. The two
            // are tested separately below, since a driver may ask for them in different bands.
            if (Escape(dc, BANDINFO, sizeof info, &info, &wanted) <= 0) {
                result = ERR_PRINTING;
                break;
            }
            RECT both{};
            // The caption is drawn whole at its page position in each text band it touches; the
            // driver clips it to the band.
            if (wanted.fText && captionLength && Meets(st.layout.captionRect, band, &both))
                TextOut(dc, st.layout.captionRect.left, st.layout.captionRect.top, caption, captionLength);
            if (!PRTABORTPROC(dc, 0)) {
                result = ERR_CANCELLED;
                break;
            }
            // Only the part of the image inside the band is sent, and the offsets say where that
            // part starts in the image. With the image's top at 100 and a band from 256 to 512, y
            // is 256 and yOffset is 156.
            if (wanted.fGraphics && Meets(imageRect, band, &both)) {
                result = send(dc, both.left, both.top, int16_t(both.right - both.left),
                              int16_t(both.bottom - both.top), src, int16_t(both.left - imageRect.left),
                              int16_t(both.top - imageRect.top));
                if (result < 0) {
                    abortSent = true;  // the sender sent ABORTDOC
                    break;
                }
            }
            if (!PRTABORTPROC(dc, 0)) {
                result = ERR_CANCELLED;
                break;
            }
        }
        // Covers a failed NEXTBAND or BANDINFO and a cancel noticed between bands. A failing
        // sender has sent its own ABORTDOC, which abortSent records.
        if (result < 0 && !abortSent) Escape(dc, ABORTDOC, 0, nullptr, nullptr);
    } else {
        if (captionLength)
            TextOut(dc, st.layout.captionRect.left, st.layout.captionRect.top, caption, captionLength);
        // Without bands the sender gets the full size of the buffer, placed at the image
        // rectangle's corner with no offset.
        result = send(dc, imageRect.left, imageRect.top, width, height, src, 0, 0);
        if (result >= 0) {
            // NEWFRAME ejects the page. It is skipped after a failed sender because the document
            // is aborted by then.
            result = PrintEscapeResult(Escape(dc, NEWFRAME, 0, nullptr, nullptr));
            if (result < 0) Escape(dc, ABORTDOC, 0, nullptr, nullptr);
        }
    }
    // Must run on success and on failure alike: it enables the frame window again, removes the box
    // and undoes the data lock. ENDDOC goes out only for a result of 0 or more that was not
    // cancelled.
    PrintJobEnd(dc, result);
    ProgressEnd();
    return result;
}

// Passes no device settings of its own, so the driver uses its defaults. The caller owns the DC
// and must delete it.
HDC CreatePrinterDC() noexcept
{
    const PrinterSelection& p = Shell().printer;
    return CreateDC(p.driver, p.device, p.port, nullptr);
}

// Resets count, so a second call does nothing. The jobs rely on this: they call it even when
// OpenCursors has failed and closed everything itself.
void CloseCursors(JobSource& src) noexcept
{
    for (int16_t i = 0; i < src.count; ++i) RowEnd(&src.cursors[i]);
    src.count = 0;
}

int16_t OpenCursors(JobSource& src, const int16_t* buffers, int16_t n) noexcept
{
    for (int16_t i = 0; i < n; ++i) {
        // Buffer numbers below 1 are refused before RowBegin sees them. A failure at any cursor
        // closes the ones opened before it, so the caller gets all n or none.
        if (buffers[i] < 1 || RowBegin(buffers[i], 0, ROW_READ, &src.cursors[i]) != 1) {
            CloseCursors(src);
            return ERR_ROWS_MISSING;
        }
        src.buffers[i] = buffers[i];
        src.count = int16_t(i + 1);
    }
    return 0;
}

}  // namespace

// ===========================================================================
// The job frame

bool PrintJobCancelled() noexcept
{
    return Job().cancelled;
}

void PrintJobSetTotal(DWORD pixels) noexcept
{
    Job().total = pixels;
    Job().sent = 0;
}

// Turns pixels sent into a position from 0 to 256, the range given to ProgressBegin. For 2400 by
// 3000 pixels the total is 7,200,000; after 1500 rows sent is 3,600,000 and the step is 128.
void PrintJobRowSent(int16_t width) noexcept
{
    JobState& j = Job();
    j.sent += DWORD(width);
    // The product needs 64 bits: from 16,777,216 pixels on, sent * 256 no longer fits in a DWORD.
    // A total of 0 gives step 0 instead of a division by zero.
    ProgressStep(j.total ? DWORD(uint64_t(j.sent) * 256 / j.total) : 0);
}

int16_t PrintEscapeResult(int16_t r) noexcept
{
    // Any positive escape result becomes 0, so callers need only test for a negative code.
    if (r > 0) return 0;
    // A cancel by the user takes precedence over the driver's code, since the driver may report
    // the stopped job as some other error.
    if (Job().cancelled) return ERR_CANCELLED;
    switch (r) {
        case SP_OUTOFMEMORY:
            return ERR_NO_MEMORY;
        case SP_OUTOFDISK:
            return ERR_PRINT_DISK;
        case SP_USERABORT:
        case SP_APPABORT:
            return ERR_CANCELLED;
        // Also takes 0, which Escape returns for a function the driver does not support.
        default:
            return ERR_PRINTING;
    }
}

// Used in two ways: the driver calls it through SETABORTPROC, and the senders and RunJob call it
// directly. It empties the message queue before it reads the flag, so a waiting click on Cancel
// counts at once.
BOOL PRTABORTPROC(HDC, int16_t) noexcept
{
    JobState& j = Job();
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
        // The box is modeless, so its Tab, Enter and Esc keys work only if its messages go through
        // IsDialogMessage.
        if (j.dialog && IsDialogMessage(j.dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return j.cancelled ? FALSE : TRUE;
}

BOOL DLGPROCABORT(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    ShellState& sh = Shell();
    switch (message) {
        case WM_INITDIALOG: {
            const int16_t document = sh.activeView ? ViewGetInfo(sh.activeView, VI_DOCUMENT) : 0;
            const int16_t image = document > 0 ? DocGetInfo(document, DI_IMAGE) : 0;
            // Keeps printingBuffer only if it is the active document's own image and is held in
            // swap storage. Otherwise it is cleared, and WM_DESTROY then has no views to redraw.
            if (!(sh.printingBuffer && sh.printingBuffer == image &&
                  BufGetInfo(image, BI_STORAGE) == STORAGE_SWAP))
                sh.printingBuffer = 0;
            char base[80], to[32] = "", line[200];
            WindowTitleBase(base, int16_t(sizeof base));
            // The control's text from the dialog template is read first and becomes the end of the
            // line, after the quoted window title.
            GetDlgItemText(dialog, ID_ABORT_FILE, to, int16_t(sizeof to));
            std::snprintf(line, sizeof line, "'%s'%s", base, to);
            SetDlgItemText(dialog, ID_ABORT_FILE, line);
            char on[16] = " on ";
            LoadString(sh.instance, IDS_ON, on, int16_t(sizeof on));
            std::snprintf(line, sizeof line, "%s%s%s", sh.printer.device, on, sh.printer.port);
            SetDlgItemText(dialog, ID_ABORT_PRINTER, line);
            PlaceWindow(dialog, 1);
            return TRUE;
        }
        case WM_COMMAND:
            // Only sets the flag. The box stays up until the job notices the flag and PrintJobEnd
            // destroys it.
            if (wParam == IDCANCEL) Job().cancelled = true;
            return TRUE;
        case WM_DESTROY:
            // Reads printingBuffer before clearing it: a value that is still set means the active
            // document's views have to be redrawn.
            if (sh.printingBuffer && sh.activeView) DocInvalidateViews(sh.activeView, TRUE, FALSE, nullptr, TRUE);
            sh.printingBuffer = 0;
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t PrintJobStart(HDC dc) noexcept
{
    JobState& j = Job();
    ShellState& sh = Shell();
    // Clears what an earlier cancelled job left behind; otherwise the first row would end this
    // job.
    j.cancelled = false;
    j.dialog = CreateDialog(sh.instance, MAKEINTRESOURCE(DLG_PRINT_ABORT), sh.frameWindow, DLGPROCABORT);
    // The job also runs without a box, though nothing can then set the cancel flag.
    if (j.dialog) {
        ShowWindow(j.dialog, SW_SHOWNORMAL);
        UpdateWindow(j.dialog);
    }
    // The abort procedure dispatches messages for every window of the task. Disabling the frame
    // keeps the user from starting another command in the middle of the job.
    EnableWindow(sh.frameWindow, FALSE);
    if (PrintState().settings.copies > 0) {
        int16_t copies = PrintState().settings.copies, granted = 0;
        Escape(dc, SETCOPYCOUNT, sizeof copies, &copies, &granted);
    }
    // Must be set before STARTDOC, so that the driver can call it from the start of the document.
    ABORTPROC proc = PRTABORTPROC;
    Escape(dc, SETABORTPROC, int16_t(sizeof proc), &proc, nullptr);

    char name[160] = "", part[16] = "", base[80] = "";
    LoadString(sh.instance, IDS_PROGRAM_TITLE, name, 40);
    LoadString(sh.instance, IDS_DASH, part, int16_t(sizeof part));
    WindowTitleBase(base, int16_t(sizeof base));
    // Appends the separator and the window title to the program title. Each length leaves room for
    // what is already in name and for the closing zero, so a long title is cut short.
    std::strncat(name, part, sizeof name - std::strlen(name) - 1);
    std::strncat(name, base, sizeof name - std::strlen(name) - 1);
    const int16_t started = Escape(dc, STARTDOC, int16_t(std::strlen(name)), name, nullptr);
    if (started <= 0) {
        // The frame is already disabled and the box may be up; PrintJobEnd puts both back. The
        // data lock is not yet taken, so it leaves that alone.
        PrintJobEnd(dc, ERR_START_JOB);
        return ERR_START_JOB;
    }
    LockData(0);
    j.dataLocked = true;
    return started;
}

void PrintJobEnd(HDC dc, int16_t result) noexcept
{
    JobState& j = Job();
    ShellState& sh = Shell();
    if (result >= 0 && !j.cancelled) Escape(dc, ENDDOC, 0, nullptr, nullptr);
    // The frame is enabled before the box goes. If the box were destroyed first, Windows would
    // find its owner disabled and could activate another program's window.
    EnableWindow(sh.frameWindow, TRUE);
    if (j.dialog) DestroyWindow(j.dialog);
    j.dialog = HWND{};
    if (j.dataLocked) UnlockData(0);
    j.dataLocked = false;
}

// ===========================================================================
// Band senders

int16_t PrintBandBilevel(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                         int16_t xOffset, int16_t yOffset) noexcept
{
    // Rows of a device bitmap are padded to 16 bits: a width of 17 gives 4 bytes, of which
    // ShiftedRow fills 3 and the last stays 0.
    const int32_t rowBytes = (int32_t(w) + 15) / 16 * 2;
    const int32_t srcBytes = RowBytesOf(cursors[0].buffer);
    // Needs w and h of at least 1, since rowBytes is a divisor and clamp must not get an upper
    // bound below 1. Bands meet this because RunJob skips empty intersections.
    const int16_t batch = int16_t(std::clamp<int32_t>(ROW_BATCH_BYTES / rowBytes, 1, h));
    const HBITMAP bitmap = CreateBitmap(w, batch, 1, 1, nullptr);
    const HDC memory = bitmap ? CreateCompatibleDC(dc) : HDC{};
    if (!memory) {
        if (bitmap) DeleteObject(bitmap);
        return Fail(dc, ERR_NO_MEMORY);
    }
    const HGDIOBJ old = SelectObject(memory, bitmap);
    std::vector<BYTE> rows(size_t(rowBytes) * size_t(batch));
    int16_t result = 0;
    for (int16_t done = 0; done < h && result >= 0;) {
        // The last batch may be shorter than the bitmap. With h 100 and batch 54 the batches are
        // 54 and 46 rows, and only n rows are set and copied.
        const int16_t n = std::min<int16_t>(batch, int16_t(h - done));
        for (int16_t i = 0; i < n; ++i) {
            const BYTE* row = RowSeek(&cursors[0], int16_t(yOffset + done + i));
            if (!row) {
                result = ERR_ROWS_MISSING;
                break;
            }
            BYTE* out = rows.data() + size_t(i) * size_t(rowBytes);
            std::memset(out, 0, size_t(rowBytes));
            ShiftedRow(row, srcBytes, xOffset, (int32_t(w) + 7) / 8, out);
            if ((result = RowDone(dc, w)) < 0) break;
        }
        if (result < 0) break;
        SetBitmapBits(bitmap, DWORD(rowBytes) * DWORD(n), rows.data());
        if (!BitBlt(dc, x, int16_t(y + done), w, n, memory, 0, 0, SRCCOPY)) result = ERR_PRINTING;
        done = int16_t(done + n);
    }
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return result < 0 ? Fail(dc, result) : result;
}

int16_t PrintBandPlanes3(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                         int16_t xOffset, int16_t yOffset) noexcept
{
    const int32_t rowBytes = (int32_t(w) + 15) / 16 * 2;
    // One row high with three planes, so SetBitmapBits takes the row of plane 0, then plane 1,
    // then plane 2, each padded to 16 bits.
    const HBITMAP bitmap = CreateBitmap(w, 1, 3, 1, nullptr);
    const HDC memory = bitmap ? CreateCompatibleDC(dc) : HDC{};
    if (!memory) {
        if (bitmap) DeleteObject(bitmap);
        return Fail(dc, ERR_NO_MEMORY);
    }
    const HGDIOBJ old = SelectObject(memory, bitmap);
    std::vector<BYTE> planes(size_t(rowBytes) * 3);
    int16_t result = 0;
    for (int16_t i = 0; i < h && result >= 0; ++i) {
        std::fill(planes.begin(), planes.end(), BYTE(0));
        for (int k = 0; k < 3; ++k) {
            // The three cursors move in step: one image row is read from each plane before
            // anything is copied to the printer.
            const BYTE* row = RowSeek(&cursors[k], int16_t(yOffset + i));
            if (!row) {
                result = ERR_ROWS_MISSING;
                break;
            }
            ShiftedRow(row, RowBytesOf(cursors[k].buffer), xOffset, (int32_t(w) + 7) / 8,
                       planes.data() + size_t(k) * size_t(rowBytes));
        }
        if (result < 0) break;
        SetBitmapBits(bitmap, DWORD(planes.size()), planes.data());
        if (!BitBlt(dc, x, int16_t(y + i), w, 1, memory, 0, 0, SRCCOPY)) {
            result = ERR_PRINTING;
            break;
        }
        result = RowDone(dc, w);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return result < 0 ? Fail(dc, result) : result;
}

namespace {

// Sends rows of a DIB band from its last row upward in batches of at most
// 16 KB; fill makes one DIB row from image row yOffset + i.
template <class Fill>
int16_t SendDibRows(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, BITMAPINFO* info, int32_t rowBytes,
                    Fill fill) noexcept
{
    // A 24-bit row of 2400 pixels takes 7200 bytes, so two go in a batch. The lower bound of 1
    // lets a longer row through on its own.
    const int16_t batch = int16_t(std::clamp<int32_t>(ROW_BATCH_BYTES / rowBytes, 1, h));
    std::vector<BYTE> bits(size_t(rowBytes) * size_t(batch));
    // The header describes the whole band even though each call carries only a batch;
    // SetDIBitsToDevice places the batch by its first scan line and line count.
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = h;
    int16_t result = 0;
    // Rows are collected bottom-up: the band's last row first.
    for (int16_t end = h; end > 0 && result >= 0;) {
        const int16_t n = std::min<int16_t>(batch, end);
        // With h 100 and batch 40 the passes take rows 99 to 60, 59 to 20 and 19 to 0, and h - end
        // gives 0, 40 and 80 as their first scan lines.
        const int16_t first = int16_t(end - n);
        for (int16_t k = 0; k < n; ++k) {
            const int16_t row = int16_t(end - 1 - k);
            BYTE* out = bits.data() + size_t(k) * size_t(rowBytes);
            // Clears the padding, and also the pixels: the 4-bit fill sets its nibbles with OR and
            // needs a zeroed row.
            std::memset(out, 0, size_t(rowBytes));
            if ((result = fill(row, out)) < 0) break;
            if ((result = RowDone(dc, w)) < 0) break;
        }
        if (result < 0) break;
        // Scan lines counted from the band's bottom row.
        if (SetDIBitsToDevice(dc, x, y, w, h, 0, 0, UINT(h - end), UINT(n), bits.data(), info,
                              DIB_RGB_COLORS) == 0)
            result = ERR_PRINTING;
        end = first;
    }
    return result < 0 ? Fail(dc, result) : result;
}

// Laid out like BITMAPINFO but with room for a full colour table, so it can be cast to it. The
// 4-bit sender declares 16 entries, the 8-bit one 256.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

}  // namespace

int16_t PrintBandPlanesDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                           int16_t xOffset, int16_t yOffset) noexcept
{
    DibInfo info{};
    info.header = BITMAPINFOHEADER{40, w, h, 1, 4, BI_RGB, 0, 0, 0, 16, 0};
    // Bit 0 of the index lights red, bit 1 green and bit 2 blue, so index 3 is yellow. Entries 8
    // to 15 stay black and are not used, as three planes give at most 7.
    for (int i = 0; i < 8; ++i)
        info.colors[i] = RGBQUAD{BYTE(i & 4 ? 255 : 0), BYTE(i & 2 ? 255 : 0), BYTE(i & 1 ? 255 : 0), 0};
    // DIB rows are padded to 32 bits: 10 pixels of 4 bits take 5 bytes and become 8.
    const int32_t rowBytes = (int32_t(w) * 4 + 31) / 32 * 4;
    const int32_t bytes = (int32_t(w) + 7) / 8;
    std::vector<BYTE> planes(size_t(bytes) * 3);
    return SendDibRows(dc, x, y, w, h, reinterpret_cast<BITMAPINFO*>(&info), rowBytes,
                       [&](int16_t row, BYTE* out) noexcept -> int16_t {
                           for (int k = 0; k < 3; ++k) {
                               const BYTE* src = RowSeek(&cursors[k], int16_t(yOffset + row));
                               if (!src) return ERR_ROWS_MISSING;
                               ShiftedRow(src, RowBytesOf(cursors[k].buffer), xOffset, bytes,
                                          planes.data() + size_t(k) * size_t(bytes));
                           }
                           for (int16_t px = 0; px < w; ++px) {
                               // The leftmost pixel is the highest bit of its byte. Pixel 5 is bit
                               // 2 of byte 0 in each plane.
                               const int bit = 7 - (px & 7);
                               const size_t at = size_t(px >> 3);
                               const int nibble = (planes[at] >> bit & 1) | (planes[size_t(bytes) + at] >> bit & 1) << 1 |
                                                  (planes[size_t(2 * bytes) + at] >> bit & 1) << 2;
                               // Two pixels share a byte, the even one in the high half: pixel 4
                               // goes to the high nibble of out[2] and pixel 5 to the low one.
                               out[px >> 1] |= BYTE(px & 1 ? nibble : nibble << 4);
                           }
                           return 0;
                       });
}

int16_t PrintBandDib(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, RowCursor* cursors,
                     int16_t xOffset, int16_t yOffset) noexcept
{
    // The pixel size comes from the buffer itself and decides the header, the row length and the
    // way rows are filled.
    const bool rgb = BufGetInfo(cursors[0].buffer, BI_BITS) == 24;
    BYTE curves[1024];
    // Starts with four straight curves, so values pass unchanged if there is no curve block or it
    // cannot be locked. The order is gray, red, green, blue, 256 bytes each, as CalReadCurves
    // writes them.
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 256; ++v) curves[k * 256 + v] = BYTE(v);
    if (const HGLOBAL block = Shell().printTransferCurves) {
        if (const BYTE* c = static_cast<const BYTE*>(GlobalLock(block))) {
            // Working on a copy lets the block be unlocked before any row goes out.
            std::memcpy(curves, c, sizeof curves);
            GlobalUnlock(block);
        }
    }
    const BYTE* gray = curves;
    DibInfo info{};
    info.header = BITMAPINFOHEADER{40, w, h, 1, WORD(rgb ? 24 : 8), BI_RGB, 0, 0, 0, DWORD(rgb ? 0 : 256), 0};
    for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    const int32_t rowBytes = (int32_t(w) * (rgb ? 24 : 8) + 31) / 32 * 4;
    return SendDibRows(dc, x, y, w, h, reinterpret_cast<BITMAPINFO*>(&info), rowBytes,
                       [&](int16_t row, BYTE* out) noexcept -> int16_t {
                           const BYTE* src = RowSeek(&cursors[0], int16_t(yOffset + row));
                           if (!src) return ERR_ROWS_MISSING;
                           if (!rgb) {
                               for (int16_t px = 0; px < w; ++px) out[px] = gray[src[xOffset + px]];
                               return 0;
                           }
                           const BYTE* p = src + size_t(xOffset) * 3;
                           for (int16_t px = 0; px < w; ++px, p += 3) {
                               // The source stores red first and a DIB stores blue first, so the
                               // bytes swap ends. Each value goes through its own colour's curve
                               // and then the gray one; with straight curves, 10, 20, 30 comes out
                               // as 30, 20, 10.
                               out[px * 3 + 0] = gray[curves[768 + p[2]]];
                               out[px * 3 + 1] = gray[curves[512 + p[1]]];
                               out[px * 3 + 2] = gray[curves[256 + p[0]]];
                           }
                           return 0;
                       });
}

// ===========================================================================
// The three GDI jobs

int16_t PrintJobBilevel(int16_t document) noexcept
{
    const HDC dc = CreatePrinterDC();
    if (!dc) return ERR_NO_PRINTER;
    const int16_t image = DocGetInfo(document, DI_IMAGE);
    JobSource src;
    int16_t result = OpenCursors(src, &image, 1);
    if (result >= 0)
        result = RunJob(dc, src, BufGetInfo(image, BI_WIDTH), BufGetInfo(image, BI_HEIGHT), SendBilevel);
    CloseCursors(src);
    DeleteDC(dc);
    return result;
}

int16_t PrintJobPlanes(int16_t document, bool deviceBitmaps) noexcept
{
    const HDC dc = CreatePrinterDC();
    if (!dc) return ERR_NO_PRINTER;
    int16_t planes[3]{};
    {
        // The document is held only while the plate numbers are copied, not during the job. If it
        // cannot be opened the numbers stay 0, and OpenCursors turns that into ERR_ROWS_MISSING.
        DocScope d(document);
        if (d) std::copy(d->plates, d->plates + 3, planes);
    }
    JobSource src;
    int16_t result = OpenCursors(src, planes, 3);
    // The first plane's size stands for all three, so the planes must have the same width and
    // height.
    if (result >= 0)
        result = RunJob(dc, src, BufGetInfo(planes[0], BI_WIDTH), BufGetInfo(planes[0], BI_HEIGHT),
                        deviceBitmaps ? SendPlanes3 : SendPlanesDib);
    CloseCursors(src);
    DeleteDC(dc);
    return result;
}

int16_t PrintJobDib(int16_t document, bool rgb) noexcept
{
    (void)rgb;  // the rows' size tells the sender
    const HDC dc = CreatePrinterDC();
    if (!dc) return ERR_NO_PRINTER;
    int16_t image = 0;
    // A negative result is an error code and goes back to the caller. A result of 1 makes the
    // image this job's to free at the end.
    const int16_t working = DocWorkingImage(document, &image);
    if (working < 0) {
        DeleteDC(dc);
        return working;
    }
    // Set before RunJob, because the box checks it against the active document's image while it is
    // being created.
    Shell().printingBuffer = image;
    JobSource src;
    int16_t result = OpenCursors(src, &image, 1);
    if (result >= 0)
        result = RunJob(dc, src, BufGetInfo(image, BI_WIDTH), BufGetInfo(image, BI_HEIGHT), SendDib);
    CloseCursors(src);
    DeleteDC(dc);
    // Freed only after the cursor on it is closed.
    if (working == 1) BufFree(image);
    Shell().printingBuffer = 0;
    return result;
}

}  // namespace fotrel

// PostScript output: the editor's own PostScript written into the driver's
// stream with PASSTHROUGH, each piece as a 16-bit byte count and its bytes.
// A prolog with black generation, under-colour removal, transfer functions
// and screens from the calibration, then an image procedure and the rows as
// hexadecimal text, for four jobs: 8-bit gray or RGB scaled by the printer,
// three screened 1-bit planes, four 8-bit CMYK plates and four screened
// 1-bit CMYK plates.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/processing/convert/convert.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "print.h"
#include "print/print.h"

namespace fotrel {

namespace {

// Turns a document into a PostScript print job and sends it through the printer driver. Each job
// picks its buffers, opens a printer DC and row cursors, builds the header text and passes a row
// callback to RunPsJob, which runs the common sequence of start, prolog, header, rows, page end
// and job end. Text and hex lines alike leave through the PASSTHROUGH escape, and a negative
// result stops the sending. In the 8-bit jobs the calibration curves go either into the prolog or
// into the pixels, depending on calOverwrite.
constexpr WORD IDS_SENDING = 1106;
constexpr int16_t ERR_ROWS_MISSING = -3, ERR_CANCELLED = -10;
// Widest rows sent as one line, since the buffer size goes to Escape as a signed 16-bit number, at
// most 32767. A gray row of 16000 pixels needs 32000 digits plus 4 bytes for the count and CR LF;
// an RGB row of 5300 needs 31800 plus 4.
constexpr int16_t GRAY_SPLIT_WIDTH = 16000, RGB_SPLIT_WIDTH = 5300;

// The four curves (gray, red, green, blue), the identity without the block.
struct Curves {
    BYTE c[4][256];
    Curves() noexcept
    {
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v) c[k][v] = BYTE(v);
        if (const HGLOBAL block = Shell().printTransferCurves) {
            if (const BYTE* p = static_cast<const BYTE*>(GlobalLock(block))) {
                std::memcpy(c, p, sizeof c);
                GlobalUnlock(block);
            }
        }
    }
};

int16_t Send(HDC dc, const std::string& text) noexcept
{
    return PsSendText(dc, text.c_str());
}

// Tenths as "<whole>.<tenth>"; a negative value as its sign and magnitude.
std::string Tenths(int16_t v) noexcept
{
    char b[24];
    // The sign is printed apart because the whole part alone would lose it: -5 gives m = 5 and
    // "-0.5", while 530 gives "53.0".
    const int m = v < 0 ? -int(v) : int(v);
    std::snprintf(b, sizeof b, "%s%d.%d", v < 0 ? "-" : "", m / 10, m % 10);
    return b;
}

// Sends b[2..] framed: the byte count goes into b[0] and b[1].
int16_t SendFramed(HDC dc, std::vector<BYTE>& b) noexcept
{
    // The count leaves out its own two bytes and is stored low byte first: a curve line of 64
    // digits and CR LF makes b 68 bytes long, so b[0] is 66 and b[1] is 0.
    const WORD count = WORD(b.size() - 2);
    b[0] = BYTE(count & 0xFF);
    b[1] = BYTE(count >> 8);
    if (Escape(dc, PASSTHROUGH, int16_t(b.size()), b.data(), nullptr) > 0) return 0;
    return PrintJobCancelled() ? ERR_CANCELLED : ERR_PRINTING;
}

// One data line: the bytes' digits and CR LF; a split row goes as two lines
// of half the digits each.
int16_t SendHexLine(HDC dc, const BYTE* bytes, int32_t n, bool split) noexcept
{
    static const struct Pairs {
        char p[256][2];
        Pairs() noexcept
        {
            for (int v = 0; v < 256; ++v) PsHexByte(BYTE(v), p[v]);
        }
    } HEX;
    thread_local std::vector<BYTE> b;
    const int32_t digits = n * 2;
    const int32_t first = split ? digits / 2 : digits;
    // Works in digits, not bytes, as half a row may end inside a byte. With n = 15903 the first
    // line takes digits 0 to 15902 and ends with the high digit of byte 7951; the second starts at
    // the odd digit 15903 with that byte's low digit. readhexstring skips the CR LF between them,
    // so the printer reads one row.
    auto line = [&](int32_t from, int32_t count) noexcept {
        b.resize(size_t(count) + 4);
        BYTE* out = b.data() + 2;
        int32_t d = from;
        const int32_t end = from + count;
        if (d & 1) *out++ = BYTE(HEX.p[bytes[d++ >> 1]][1]);
        for (; d + 1 < end; d += 2, out += 2) std::memcpy(out, HEX.p[bytes[d >> 1]], 2);
        if (d < end) *out++ = BYTE(HEX.p[bytes[d >> 1]][0]);
        out[0] = '\r';
        out[1] = '\n';
        return SendFramed(dc, b);
    };
    const int16_t r = line(0, first);
    return r < 0 || !split ? r : line(first, digits - first);
}

// Picks the text of a spot function, which takes x and y from -1 to 1 and leaves one value in that
// range. A shape without a case gets the default: 1 - (x² + y²) while |x| + |y| <= 1, and (|x| -
// 1)² + (|y| - 1)² - 1 beyond that.
const char* SpotProcedure(int16_t shape) noexcept
{
    switch (shape) {
        case SCREEN_ELLIPSE:
            return "{abs exch abs 2 copy 3 mul exch 4 mul add 3 sub dup 0 lt\r\n"
                   "{pop dup mul exch .75 div dup mul add 4 div 1 exch sub} {dup 1 gt\r\n"
                   "{pop 1 exch sub dup mul exch 1 exch sub .75 div dup mul add 4 div 1 sub}\r\n"
                   "{.5 exch sub exch pop exch pop} ifelse} ifelse} bind\r\n";
        case SCREEN_DIAMOND:
            return "{abs exch abs add 1 exch sub} bind\r\n";
        case SCREEN_LINE:
            return "{exch pop abs neg} bind\r\n";
        case SCREEN_SQUARE:
            // The conditional swap and pop keep the larger of |x| and |y|; the cross keeps the
            // smaller. For x = 0.2 and y = -0.6 this yields -0.6, the cross -0.2.
            return "{abs exch abs 2 copy lt {exch} if pop neg} bind\r\n";
        case SCREEN_CROSS:
            return "{abs exch abs 2 copy gt {exch} if pop neg} bind\r\n";
        default:
            return "{abs exch abs 2 copy add 1 le {dup mul exch dup mul add 1 exch sub}\r\n"
                   "{1 sub dup mul exch 1 sub dup mul add 1 sub} ifelse} bind\r\n";
    }
}

std::string Pair(const char* a, int v, const char* b, int w)
{
    char t[96];
    std::snprintf(t, sizeof t, "/%s %d def\r\n/%s %d def\r\n", a, v, b, w);
    return t;
}

// Steps 2 to 7 of every PostScript job on an open DC: header and rows come
// from the caller; prolog < 0 sends none.
template <class Rows>
int16_t RunPsJob(HDC dc, int prolog, DWORD pixels, int16_t height, const std::vector<std::string>& header,
                 Rows rows) noexcept
{
    PrintJobSetTotal(pixels);
    int16_t result = PrintJobStart(dc);
    // A result of zero or less goes straight back without PrintJobEnd; after this line each path
    // runs through it.
    if (result <= 0) return result;
    result = 0;
    const PrintCommandState& st = PrintState();
    if (const int16_t n = int16_t(std::strlen(st.caption)))
        TextOut(dc, st.layout.captionRect.left, st.layout.captionRect.top, st.caption, n);
    // The prolog goes out before the header's own save, so the final restore undoes translate and
    // scale but leaves the transfer functions and screens set.
    if (prolog >= 0) result = PsSendProlog(dc, prolog != 0);
    if (result >= 0) {
        ProgressBegin(IDS_SENDING, nullptr, 256, FALSE);
        for (const std::string& h : header)
            if ((result = Send(dc, h)) < 0) break;
        for (int16_t y = 0; result >= 0 && y < height; ++y) {
            if (PrintJobCancelled()) {
                result = ERR_CANCELLED;
                break;
            }
            result = rows(y);
        }
        if (result >= 0 && PrintJobCancelled()) result = ERR_CANCELLED;
        if (result >= 0) result = Send(dc, "restore\r\n\r\n");
        if (result >= 0) result = PrintEscapeResult(Escape(dc, NEWFRAME, 0, nullptr, nullptr));
        ProgressEnd();
    }
    // ABORTDOC is sent for errors only; a cancelled job skips it, and PrintJobEnd receives the
    // result either way.
    if (result < 0 && !PrintJobCancelled()) Escape(dc, ABORTDOC, 0, nullptr, nullptr);
    PrintJobEnd(dc, result);
    return result;
}

HDC PrinterDC() noexcept
{
    const PrinterSelection& p = Shell().printer;
    return CreateDC(p.driver, p.device, p.port, nullptr);
}

// Read cursors on n buffers, closed however the job ends.
struct Cursors {
    RowCursor c[4]{};
    // Number of cursors begun so far. It rises only after a successful RowBegin, so when the third
    // of four buffers fails the destructor ends just the first two.
    int16_t open = 0;
    int16_t Begin(const int16_t* buffers, int16_t n) noexcept
    {
        for (int16_t i = 0; i < n; ++i) {
            if (buffers[i] < 1 || RowBegin(buffers[i], 0, ROW_READ, &c[i]) != 1) return ERR_ROWS_MISSING;
            open = int16_t(i + 1);
        }
        return 0;
    }
    ~Cursors()
    {
        for (int16_t i = 0; i < open; ++i) RowEnd(&c[i]);
    }
};

// The 1-bit jobs: n planes of the document sent as n data lines a row.
int16_t BitPlanesJob(int16_t document, int16_t n, const std::vector<std::string>& names,
                     const char* beginImage) noexcept
{
    int16_t planes[4]{};
    {
        DocScope d(document);
        if (!d) return ERR_ROWS_MISSING;
        std::memcpy(planes, d->plates, sizeof planes);
    }
    const HDC dc = PrinterDC();
    if (!dc) return ERR_NO_PRINTER;
    int16_t result;
    {
        Cursors cur;
        result = cur.Begin(planes, n);
        if (result >= 0) {
            const int16_t w = BufGetInfo(planes[0], BI_WIDTH), h = BufGetInfo(planes[0], BI_HEIGHT);
            // Rows are padded to whole bytes, as the image operator expects: 2481 pixels give
            // (2481 + 7) / 8 = 311 bytes, or 622 digits a line.
            const int32_t bytes = (int32_t(w) + 7) / 8;
            const RECT& r = PrintState().layout.imageRect;
            std::string strings;
            for (const std::string& s : names) strings += "/" + s + " byteswidth string def\r\n";
            char b[48];
            std::snprintf(b, sizeof b, "/byteswidth %d def\r\n", int(bytes));
            // The order matters: byteswidth must be defined before the strings sized by it, and
            // beginimage comes last because what follows it is read as image data.
            const std::vector<std::string> header = {Pair("width", w, "height", h),
                                                     Pair("xdest", r.left, "ydest", r.top), b,
                                                     strings + beginImage};
            result = RunPsJob(dc, -1, DWORD(w) * DWORD(h), h, header, [&](int16_t y) noexcept -> int16_t {
                for (int16_t k = 0; k < n; ++k) {
                    const BYTE* row = RowSeek(&cur.c[k], y);
                    if (!row) return ERR_ROWS_MISSING;
                    if (const int16_t e = SendHexLine(dc, row, bytes, false); e < 0) return e;
                }
                // Once per row, not per plane, so that h rows of w add up to the total of w * h
                // given to RunPsJob.
                PrintJobRowSent(w);
                return 0;
            });
        }
    }
    DeleteDC(dc);
    return result;
}

}  // namespace

void PsHexByte(BYTE value, char* out) noexcept
{
    static const char DIGITS[] = "0123456789ABCDEF";
    out[0] = DIGITS[value >> 4];
    out[1] = DIGITS[value & 15];
}

// Returns 1 as soon as an entry differs from its index and 0 for the identity, so a nonzero result
// means that the curve has to be sent.
int16_t CurveIsIdentity(const BYTE* curve) noexcept
{
    for (int i = 0; i < 256; ++i)
        if (curve[i] != i) return 1;
    return 0;
}

// Sends count bytes behind their 16-bit length in one escape. count must be 0 to 32765, since
// count + 2 is passed as a signed 16-bit size; at 0 only the length goes out and buffer is not
// read.
int16_t PsSend(HDC dc, int16_t count, const void* buffer) noexcept
{
    std::vector<BYTE> b(size_t(count) + 2);
    b[0] = BYTE(count & 0xFF);
    b[1] = BYTE(WORD(count) >> 8);
    if (count > 0) std::memcpy(b.data() + 2, buffer, size_t(count));
    if (Escape(dc, PASSTHROUGH, int16_t(b.size()), b.data(), nullptr) > 0) return 0;
    return PrintJobCancelled() ? ERR_CANCELLED : ERR_PRINTING;
}

int16_t PsSendText(HDC dc, const char* text) noexcept
{
    return PsSend(dc, int16_t(std::strlen(text)), text);
}

int16_t PsSendCurve(HDC dc, const BYTE* curve) noexcept
{
    for (int line = 0; line < 8; ++line)
        if (const int16_t r = SendHexLine(dc, curve + line * 32, 32, false); r < 0) return r;
    return 0;
}

int16_t PsSendProlog(HDC dc, bool colour) noexcept
{
    const CalibrationSettings& c = Printer().calibration;
    int16_t r = 0;
    // Once a piece fails, r stays negative and later calls do nothing, so the first error is the
    // one returned.
    auto send = [&](const std::string& text) noexcept {
        if (r >= 0) r = Send(dc, text);
    };
    char b[96];
    if (colour && c.sepByPrinter && !c.sepDefault) {
        const int bg = c.blackGeneration;
        // Black follows the ink density with an exponent of 100 / bg: at 50 igamma is 2 and
        // density 0.5 gives 0.25; at 100 the exponent is left out and 0.5 stays 0.5. At 0 the
        // procedure yields no black.
        if (bg > 0) {
            send("/startdens 0 100 div def\r\n");
            if (bg < 100) {
                std::snprintf(b, sizeof b, "/igamma 100 %d div def\r\n", bg);
                send(b);
            }
        }
        std::snprintf(b, sizeof b, "/ucrfactor %d 100 div def\r\n", int(c.underColorRemoval));
        send(b);
        if (bg == 0) {
            send("{pop 0.0}\r\n");
        } else {
            send("{dup startdens le {pop 0.0} {startdens sub 1.0 startdens sub div\r\n");
            if (bg < 100) send("igamma exp");
            send("} ifelse} bind\r\n");
        }
        send("setblackgeneration\r\n");
        // Runs the black generation procedure and scales its result: black 0.25 with a removal of
        // 40 gives 0.1. The names inside are looked up when the printer runs the procedures, so
        // they must stay defined while the image prints.
        send("{currentblackgeneration exec ucrfactor mul} bind\r\nsetundercolorremoval\r\n");
    }
    // The printer gets the curves only when calOverwrite is set; the 8-bit jobs apply them to the
    // pixels in the opposite case, so a tone is not corrected twice.
    if (c.calOverwrite) {
        const Curves curves;
        static const char* const NAMES[4] = {"graycurve", "redcurve", "greencurve", "bluecurve"};
        bool sent[4]{};
        for (int k = 0; k < (colour ? 4 : 1); ++k) {
            if (!CurveIsIdentity(curves.c[k])) continue;
            sent[k] = true;
            send(std::string("/") + NAMES[k] + " <\r\n");
            if (r >= 0) r = PsSendCurve(dc, curves.c[k]);
            send("> def\r\n");
        }
        // A curve that was not sent gets the empty procedure, which passes its tone through.
        // Otherwise 0.5 becomes 127.5, rounds to index 128 and yields curve[128] / 255.
        auto procedure = [&](int k) {
            send(sent[k] ? std::string("{255 mul round cvi ") + NAMES[k] + " exch get 255 div}\r\n"
                         : std::string("{}\r\n"));
        };
        // setcolortransfer takes red, green, blue and then gray from the stack, hence index 0
        // last; settransfer takes gray alone.
        if (colour)
            for (int k = 1; k <= 3; ++k) procedure(k);
        procedure(0);
        send(colour ? "setcolortransfer\r\n" : "settransfer\r\n");
    }
    if (!c.scnDefault) {
        const char* spot = SpotProcedure(c.screenShape);
        auto screen = [&](int plate) {
            send(Tenths(c.screenFreq[plate]) + " " + Tenths(c.screenAngle[plate]) + "\r\n");
            send(spot);
        };
        if (colour) {
            // setcolorscreen takes frequency, angle and procedure four times over, the last set
            // being gray's, which K fills here.
            for (int p = PLATE_C; p <= PLATE_K; ++p) screen(p);
            send("setcolorscreen\r\n");
        } else {
            screen(PLATE_K);
            send("setscreen\r\n");
        }
    }
    return r;
}

int16_t PsJobImage(int16_t document, bool colour, int16_t outputWidth, int16_t outputHeight) noexcept
{
    int16_t image = 0;
    // A negative value is passed back as the error; 1 obliges this function to free image once the
    // job is over.
    const int16_t working = DocWorkingImage(document, &image);
    if (working < 0) return working;
    ShellState& sh = Shell();
    sh.printingBuffer = image;
    int16_t result;
    if (const HDC dc = PrinterDC()) {
        Cursors cur;
        result = cur.Begin(&image, 1);
        if (result >= 0) {
            const int16_t w = BufGetInfo(image, BI_WIDTH), h = BufGetInfo(image, BI_HEIGHT);
            const RECT& r = PrintState().layout.imageRect;
            // Each call of the read procedure fills picstr with one row, so a row must carry
            // exactly width or width * 3 bytes. The matrix puts row 0 at y = 0 of the unit square,
            // which translate places at the top of the layout rectangle.
            const std::vector<std::string> header = {
                Pair("width", w, "height", h), Pair("xdest", r.left, "ydest", r.top),
                Pair("xsize", outputWidth, "ysize", outputHeight),
                colour ? "/picstr width 3 mul string def\r\n/beginimage {width height 8 [width 0 0 height 0 0]\r\n"
                         "{currentfile picstr readhexstring pop} false 3 colorimage} def\r\nsave\r\n"
                         "xdest ydest translate xsize ysize scale\r\nbeginimage\r\n"
                       : "/picstr width string def\r\n/beginimage {width height 8 [width 0 0 height 0 0]\r\n"
                         "{currentfile picstr readhexstring pop} image} def\r\nsave\r\n"
                         "xdest ydest translate xsize ysize scale\r\nbeginimage\r\n"};
            const bool correct = !Printer().calibration.calOverwrite;
            const Curves curves;
            const int32_t n = int32_t(w) * (colour ? 3 : 1);
            const bool split = w > (colour ? RGB_SPLIT_WIDTH : GRAY_SPLIT_WIDTH);
            std::vector<BYTE> line(static_cast<size_t>(n));
            result = RunPsJob(dc, colour ? 1 : 0, DWORD(w) * DWORD(h), h, header, [&](int16_t y) noexcept -> int16_t {
                const BYTE* row = RowSeek(&cur.c[0], y);
                if (!row) return ERR_ROWS_MISSING;
                const BYTE* gray = curves.c[0];
                for (int32_t i = 0; i < n; ++i)
                    line[size_t(i)] = !correct ? row[i] : colour ? gray[curves.c[1 + i % 3][row[i]]] : gray[row[i]];
                const int16_t e = SendHexLine(dc, line.data(), n, split);
                if (e >= 0) PrintJobRowSent(w);
                return e;
            });
        }
        DeleteDC(dc);
    } else {
        result = ERR_NO_PRINTER;
    }
    // The cursors were closed at the end of the block above; they must not outlive the buffer.
    if (working == 1) BufFree(image);
    sh.printingBuffer = 0;
    return result;
}

int16_t PsJobCmyk(int16_t document, int16_t outputWidth, int16_t outputHeight) noexcept
{
    int16_t plates[4]{};
    {
        DocScope d(document);
        if (!d) return ERR_ROWS_MISSING;
        std::memcpy(plates, d->plates, sizeof plates);
    }
    const HDC dc = PrinterDC();
    if (!dc) return ERR_NO_PRINTER;
    int16_t result;
    {
        Cursors cur;
        result = cur.Begin(plates, 4);
        if (result >= 0) {
            const int16_t w = BufGetInfo(plates[0], BI_WIDTH), h = BufGetInfo(plates[0], BI_HEIGHT);
            const RECT& r = PrintState().layout.imageRect;
            // Four strings, because colorimage with separate sources holds one row of each plate
            // at the same time.
            const std::vector<std::string> header = {
                Pair("width", w, "height", h), Pair("xdest", r.left, "ydest", r.top),
                Pair("xsize", outputWidth, "ysize", outputHeight),
                "/cstr width string def\r\n/mstr width string def\r\n/ystr width string def\r\n"
                "/kstr width string def\r\n/beginimage {width height 8 [width 0 0 height 0 0]\r\n"
                "{currentfile cstr readhexstring pop}{currentfile mstr readhexstring pop}\r\n"
                "{currentfile ystr readhexstring pop}{currentfile kstr readhexstring pop}\r\n"
                "true 4 colorimage} def\r\nsave\r\nxdest ydest translate xsize ysize scale\r\nbeginimage\r\n"};
            // Ink tables: each plate through its colour's curve (K through gray).
            const Curves curves;
            const bool correct = !Printer().calibration.calOverwrite;
            BYTE ink[4][256];
            static const int CURVE_OF_PLATE[4] = {1, 2, 3, 0};
            // The curves work on light and the plates hold ink, so the value is inverted before
            // and after the lookup: ink 200 reads entry 55, and if that holds 40 the result is 255
            // - 40 = 215.
            for (int k = 0; k < 4; ++k)
                for (int v = 0; v < 256; ++v)
                    ink[k][v] = correct ? BYTE(255 - curves.c[CURVE_OF_PLATE[k]][255 - v]) : BYTE(v);
            std::vector<BYTE> line(static_cast<size_t>(w));
            result = RunPsJob(dc, 1, DWORD(w) * DWORD(h), h, header, [&](int16_t y) noexcept -> int16_t {
                for (int k = 0; k < 4; ++k) {
                    const BYTE* row = RowSeek(&cur.c[k], y);
                    if (!row) return ERR_ROWS_MISSING;
                    for (int16_t x = 0; x < w; ++x) line[size_t(x)] = ink[k][row[x]];
                    if (const int16_t e = SendHexLine(dc, line.data(), w, false); e < 0) return e;
                }
                PrintJobRowSent(w);
                return 0;
            });
        }
    }
    DeleteDC(dc);
    return result;
}

// Scaling by width and height makes one sample cover one coordinate unit, so the planes themselves
// set the printed size. The names listed must match the strings in the read procedures.
int16_t PsJobPlanes(int16_t document) noexcept
{
    return BitPlanesJob(document, 3, {"rstr", "gstr", "bstr"},
                        "/beginimage {width height 1 [width 0 0 height 0 0]\r\n"
                        "{currentfile rstr readhexstring pop}{currentfile gstr readhexstring pop}\r\n"
                        "{currentfile bstr readhexstring pop} true 3 colorimage} def\r\nsave\r\n"
                        "xdest ydest translate width height scale\r\nbeginimage\r\n");
}

int16_t PsJobCmykBits(int16_t document) noexcept
{
    return BitPlanesJob(document, 4, {"cstr", "mstr", "ystr", "kstr"},
                        "/beginimage {width height 1 [width 0 0 height 0 0]\r\n"
                        "{currentfile cstr readhexstring pop}{currentfile mstr readhexstring pop}\r\n"
                        "{currentfile ystr readhexstring pop}{currentfile kstr readhexstring pop}\r\n"
                        "true 4 colorimage} def\r\nsave\r\nxdest ydest translate width height scale\r\nbeginimage\r\n");
}

}  // namespace fotrel

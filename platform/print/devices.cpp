// The devices open on the drivers: their capabilities, the page a raster
// device draws on, the escapes with banding and the abort procedure, and the
// spool files a job leaves (PNG pages, a PostScript file).
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "kernel/desktop.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "print_internal.h"

namespace printdrv {

namespace {

namespace fs = std::filesystem;

// Letter paper less a quarter inch on each side, in hundredths of an inch.
constexpr int PAGE_WIDTH_HUNDREDTHS = 800, PAGE_HEIGHT_HUNDREDTHS = 1050;
// In points, 72 to the inch: the margin is 18, the top edge 11 * 72 - 18 = 774 and the right edge
// 8.5 * 72 - 18 = 594.
constexpr int POINTS_LEFT = 18, POINTS_TOP = 774, POINTS_RIGHT = 594;  // the printable area on the paper
// Bytes of PASSTHROUGH data taken in before the abort procedure is asked again.
constexpr DWORD PASSTHROUGH_ABORT_STEP = 16384;
constexpr int16_t MAX_JOB_NAME = 31;

// Where NextBand stands on the current page: nothing handed out yet, the whole page offered for
// text, or stepping down through the graphics bands with bandTop valid.
enum class Phase { PageStart, TextBand, GraphicsBands };

// The state of one open printer DC, owned by the devices map under the id that Open returns.
// Settings and resolution are fixed at Open; the job fields are renewed by StartDoc.
struct Device {
    const PrinterModel* model = nullptr;
    std::string driver, device, port;
    // An information context gets no page bits, and its escapes beyond the two queries give
    // SP_ERROR.
    bool information = false;
    DeviceSettings settings;
    int16_t dpiX = 0, dpiY = 0, width = 0, height = 0;
    HFONT font{};

    // The page of a raster device: planes interleaved per scan line.
    std::vector<BYTE> page;
    // Bytes in one plane's scan line, padded to 16 bits; 0 when the device has no page.
    int16_t widthBytes = 0;
    RECT band{};

    // The job.
    bool inDoc = false;
    bool aborted = false;  // output dropped; later escapes give SP_APPABORT
    // The name as STARTDOC gave it, and the file name stem made from it.
    std::string jobName, base;
    int16_t pageNumber = 0;  // pages finished
    int16_t copies = 1;
    HDC abortDc{};
    ABORTPROC abortProc = nullptr;
    DWORD passedSinceAbortCall = 0;
    Phase phase = Phase::PageStart;
    int bandTop = 0;
    // Set by BANDINFO or TextOut; NextBand reads it to decide whether a text band comes first.
    bool pageHasText = false;
    // The whole job is held in memory and reaches the disk only in EndDoc.
    std::string postScript;
    std::vector<std::string> written;  // this job's files
};

std::map<WORD, std::unique_ptr<Device>> devices;
// Never 0, since Open returns 0 for failure.
WORD nextId = 1;
PrintFaults faults;
// spooled spans all jobs since the last reset, while Device::written covers one job, so that
// DropJob knows what to take back.
std::vector<std::string> escapeLog, spooled;
// Fonts of closed devices, waiting until GDI agrees to delete them.
std::vector<HFONT> fontsToFree;

void Reset() noexcept
{
    // Close is not called here, so files stay on disk and fonts are forgotten, not deleted. GDI's
    // reset has run by now, and its closes may have logged escapes and queued fonts; these lines
    // clear those traces too.
    devices.clear();
    nextId = 1;
    faults = PrintFaults{};
    escapeLog.clear();
    spooled.clear();
    fontsToFree.clear();
}
// After GDI's own reset, which closes the devices of the DCs it drops.
const DesktopResetHookRegistration resetHook(Reset, HOOK_ORDER_GDI + 1);

Device* Find(WORD id) noexcept
{
    // The pointer holds until Close or Reset erases the entry.
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : it->second.get();
}

Device* FindDc(HDC dc) noexcept
{
    return Find(GdiPrinterOfDC(dc));
}

void FreeFonts() noexcept
{
    // A font leaves the list once it is deleted or is no longer a GDI object. One that GDI refuses
    // to delete stays and is tried again at the next Open.
    std::erase_if(fontsToFree, [](HFONT f) { return DeleteObject(f) || !IsGDIObject(f); });
}

void ClearPage(Device& d) noexcept
{
    // Set bits are white on every plane: a blank sheet.
    std::fill(d.page.begin(), d.page.end(), BYTE(0xFF));
}

const char* EscapeName(int16_t code) noexcept
{
    switch (code) {
        case NEWFRAME:
            return "NEWFRAME";
        case ABORTDOC:
            return "ABORTDOC";
        case NEXTBAND:
            return "NEXTBAND";
        case QUERYESCSUPPORT:
            return "QUERYESCSUPPORT";
        case SETABORTPROC:
            return "SETABORTPROC";
        case STARTDOC:
            return "STARTDOC";
        case ENDDOC:
            return "ENDDOC";
        case SETCOPYCOUNT:
            return "SETCOPYCOUNT";
        case PASSTHROUGH:
            return "PASSTHROUGH";
        case GETTECHNOLOGY:
            return "GETTECHNOLOGY";
        case BANDINFO:
            return "BANDINFO";
        default:
            return "escape";
    }
}

// Both QUERYESCSUPPORT and DoEscape decide by this, so an escape reported as supported is also one
// that is carried out.
bool Supports(const Device& d, int16_t code) noexcept
{
    switch (code) {
        case NEWFRAME:
        case ABORTDOC:
        case NEXTBAND:
        case QUERYESCSUPPORT:
        case SETABORTPROC:
        case STARTDOC:
        case ENDDOC:
        case SETCOPYCOUNT:
            return true;
        case PASSTHROUGH:
        case GETTECHNOLOGY:
            return d.model->tech == Tech::PostScript;
        case BANDINFO:
            return d.model->bandInfo;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Spool files

// The job's name as the start of an 8.3 name: up to six letters and digits.
std::string SpoolBase(const std::string& job) noexcept
{
    std::string base;
    // "My report 1" gives MYREPO, and a name without letters or digits gives JOB. Six characters
    // leave room for the two digits NextSpoolName adds. The BYTE cast keeps characters above 127
    // from reaching isalnum as negative values, which is undefined.
    for (char c : job)
        if (std::isalnum(BYTE(c)) && base.size() < 6) base += char(std::toupper(BYTE(c)));
    return base.empty() ? std::string("JOB") : base;
}

// The next free spool name for the job: base, two digits and the extension.
bool NextSpoolName(const Device& d, const char* ext, std::string& dosPath, fs::path& host) noexcept
{
    // Nothing is created here but the directory: the name counts as taken only once the caller has
    // written the file.
    std::string full;
    fs::path dir;
    if (DosResolve(PRINT_SPOOL_DIR, full, dir) != 0) return false;
    std::error_code ec;
    // The error code is not looked at: if the directory is still missing, opening the file fails
    // and the caller reports that.
    fs::create_directories(dir, ec);
    // Tries MYREPO01.PNG, MYREPO02.PNG and so on, filling the first gap. PNG and PS files count
    // separately because the extension is part of the test. With all 99 names taken the result is
    // false.
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%02d.%s", d.base.c_str(), n, ext);
        std::string candidate = std::string(PRINT_SPOOL_DIR) + "\\" + name;
        if (DosResolve(candidate.c_str(), full, host) != 0) return false;
        if (!fs::exists(host, ec)) {
            dosPath = full;
            return true;
        }
    }
    return false;
}

// Widens the 1-bit planes to 8-bit samples, grey for one plane and RGB for three, and writes a row
// at a time. False means the file could not be opened or completed.
bool WritePng(const fs::path& path, const Device& d) noexcept
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Creation can fail halfway; the null argument tells libpng that there is no info struct
        // to free.
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    const bool colour = d.model->planes == 3;
    std::vector<png_byte> row(size_t(d.width) * (colour ? 3 : 1));
    // libpng reports errors by longjmp; nothing with a destructor is made below this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // The lowest zlib level favours speed over file size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(d.width), png_uint_32(d.height), 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t planes = size_t(d.model->planes);
    for (int y = 0; y < d.height; ++y) {
        // A row's plane lines lie one after another. With 3 planes of 180 bytes, row 2 starts at 2
        // * 3 * 180 = 1080, and its second plane 180 bytes later.
        const BYTE* line = d.page.data() + size_t(y) * planes * size_t(d.widthBytes);
        for (int x = 0; x < d.width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is byte 1, bit 5.
            const int bit = 7 - (x & 7);
            // A set bit becomes 255, so a pixel with every plane set comes out white, matching
            // ClearPage. The planes are already in the red, green, blue order PNG wants.
            for (size_t p = 0; p < planes; ++p)
                row[size_t(x) * planes + p] =
                    (line[p * size_t(d.widthBytes) + size_t(x >> 3)] >> bit & 1) ? 255 : 0;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered tail, so a disk that fills up may show itself only here.
    return std::fclose(f) == 0;
}

// ---------------------------------------------------------------------------
// PostScript

// Our prolog: one unit is one printer pixel, the origin the top left corner
// of the printable area, y growing downwards.
void PostScriptProlog(Device& d) noexcept
{
    char text[800];
    // At 300 dpi one pixel is 72 / 300 = 0.24 points, and 12 points are 300 * 12 / 72 = 50 pixels.
    const double unit = 72.0 / d.dpiX;
    const int fontPixels = d.dpiY * 12 / 72;
    // fotrelpage negates the y scale so that y grows downwards; fotrelshow flips it back around
    // each string, or the letters would be mirrored. In landscape the origin moves to the right
    // edge and the axes turn by -90 degrees: x then runs down the paper and y from right to left.
    std::snprintf(text, sizeof text,
                  "%%!PS-Adobe-2.0\n%%%%Title: %s\n%%%%Creator: %s\n%%%%Pages: (atend)\n%%%%EndComments\n"
                  "/fotrelpage { %d %d translate %s%.6f %.6f neg scale } bind def\n"
                  "/fotrelfont { /Helvetica findfont %d scalefont setfont } bind def\n"
                  "/fotrelshow { gsave moveto 1 -1 scale show grestore } bind def\n"
                  "%%%%EndProlog\n",
                  d.jobName.c_str(), d.device.c_str(), d.settings.landscape ? POINTS_RIGHT : POINTS_LEFT,
                  POINTS_TOP, d.settings.landscape ? "-90 rotate " : "", unit, unit, fontPixels);
    d.postScript = text;
}

void PostScriptPageStart(Device& d) noexcept
{
    char text[80];
    // pageNumber counts finished pages, so the page being opened is one more. The "save" is paired
    // with the "restore" in EndPage. EndDoc recognises an empty page by this exact second line, so
    // the two texts must change together.
    std::snprintf(text, sizeof text, "%%%%Page: %d %d\nsave fotrelpage fotrelfont\n", d.pageNumber + 1,
                  d.pageNumber + 1);
    d.postScript += text;
}

// ---------------------------------------------------------------------------
// The job

void DropJob(Device& d) noexcept
{
    // inDoc is left alone: until ENDDOC or ABORTDOC closes the job, its other job escapes answer
    // SP_APPABORT.
    d.aborted = true;
    d.postScript.clear();
    // Pages already spooled belong to the dropped job: they go too.
    for (const std::string& path : d.written) {
        std::string full;
        fs::path host;
        std::error_code ec;
        if (DosResolve(path.c_str(), full, host) == 0) fs::remove(host, ec);
        // The file leaves the public list as well, so PrintSpooledFiles shows no page of a dropped
        // job.
        std::erase(spooled, path);
    }
    d.written.clear();
}

// Asks the application's abort procedure; false when it ends the job.
bool AskAbortProc(Device& d) noexcept
{
    // Without a procedure the job goes on. A job already aborted gives false without calling the
    // application again.
    if (!d.abortProc || d.aborted) return !d.aborted;
    // The procedure receives the DC that SETABORTPROC was called on, and 0 for no error. A zero
    // answer ends the job.
    if (d.abortProc(d.abortDc, 0)) return true;
    DesktopLog("printer %s: the abort procedure ended the job \"%s\"", d.device.c_str(), d.jobName.c_str());
    DropJob(d);
    return false;
}

// Finishes the current page: a PNG file for a raster device, a showpage for
// PostScript. SP_OUTOFDISK when the page cannot be written.
int16_t EndPage(Device& d) noexcept
{
    const int16_t number = int16_t(d.pageNumber + 1);
    // The band state is rewound before anything can fail, so the next NEXTBAND begins a page
    // whatever the result.
    d.phase = Phase::PageStart;
    d.pageHasText = false;
    d.band = RECT{0, 0, d.width, d.height};
    // Pages count from 1 here, so a fault value of 0 does not stop the first page.
    if (faults.outOfDiskAtPage == number) {
        DropJob(d);
        return SP_OUTOFDISK;
    }
    if (d.model->tech == Tech::PostScript) {
        // restore undoes this page's translate and scale; without it the next fotrelpage would add
        // to them.
        d.postScript += "restore showpage\n";
        d.pageNumber = number;
        // The next page is opened at once so that output can follow directly; EndDoc takes it back
        // if none did.
        PostScriptPageStart(d);
        return 1;
    }
    std::string dosPath;
    fs::path host;
    if (!NextSpoolName(d, "PNG", dosPath, host) || !WritePng(host, d)) {
        DropJob(d);
        return SP_OUTOFDISK;
    }
    // The first list lets DropJob delete the page later, the second is what PrintSpooledFiles
    // reports.
    d.written.push_back(dosPath);
    spooled.push_back(dosPath);
    d.pageNumber = number;
    // The same buffer serves the next page, which must not show this one's dots.
    ClearPage(d);
    return 1;
}

int16_t StartDoc(Device& d, int16_t inSize, const void* in) noexcept
{
    // One job at a time per device: a second STARTDOC is refused and leaves the running job
    // untouched.
    if (d.inDoc) return SP_ERROR;
    std::string name;
    if (const char* text = static_cast<const char*>(in)) {
        // A positive inSize bounds the name, otherwise it runs to its terminator; 31 characters is
        // the ceiling either way. "Report" with inSize 5 becomes "Repor". A null pointer gives an
        // empty name, and so the stem JOB.
        const size_t limit = inSize > 0 ? size_t(inSize) : size_t(MAX_JOB_NAME);
        for (size_t i = 0; i < limit && i < size_t(MAX_JOB_NAME) && text[i]; ++i) name += text[i];
    }
    // Answered before any state changes, so after an injected failure no job is open.
    if (faults.startDocResult != 0) return faults.startDocResult;
    d.inDoc = true;
    d.aborted = false;
    d.jobName = name;
    d.base = SpoolBase(name);
    d.pageNumber = 0;
    d.written.clear();
    d.phase = Phase::PageStart;
    d.passedSinceAbortCall = 0;
    if (d.model->tech == Tech::PostScript) {
        PostScriptProlog(d);
        PostScriptPageStart(d);
    } else {
        ClearPage(d);
    }
    return 1;
}

int16_t EndDoc(Device& d) noexcept
{
    if (!d.inDoc) return SP_ERROR;
    // Cleared first, so whatever the result below, the device can take a new STARTDOC.
    d.inDoc = false;
    if (d.aborted) return SP_APPABORT;
    // Raster pages were written one by one in EndPage, so nothing is left to do for them.
    if (d.model->tech != Tech::PostScript) return 1;
    // The page begun after the last showpage is left empty: take it back.
    const std::string opened = "save fotrelpage fotrelfont\n";
    // Only a page whose opening lines are the very end of the text is removed. After two NEWFRAMEs
    // the text ends with the opening of page 3; that goes, and the trailer says 2 pages. Anything
    // sent after the opening keeps the page.
    const size_t at = d.postScript.rfind("%%Page:");
    if (at != std::string::npos && d.postScript.size() >= opened.size() &&
        d.postScript.compare(d.postScript.size() - opened.size(), opened.size(), opened) == 0)
        d.postScript.erase(at);
    char trailer[64];
    std::snprintf(trailer, sizeof trailer, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", d.pageNumber);
    d.postScript += trailer;
    std::string dosPath;
    fs::path host;
    if (!NextSpoolName(d, "PS", dosPath, host)) return SP_OUTOFDISK;
    FILE* f = std::fopen(host.c_str(), "wb");
    // fwrite runs only if the file opened, and a short write counts as failure.
    const bool ok = f && std::fwrite(d.postScript.data(), 1, d.postScript.size(), f) == d.postScript.size();
    if (f && std::fclose(f) != 0) return SP_OUTOFDISK;
    if (!ok) {
        std::error_code ec;
        // A partly written file must not stay behind looking like a finished job.
        fs::remove(host, ec);
        return SP_OUTOFDISK;
    }
    d.written.push_back(dosPath);
    spooled.push_back(dosPath);
    d.postScript.clear();
    return 1;
}

// The next band of the page; an empty one ends the page.
int16_t NextBand(Device& d, RECT* out) noexcept
{
    if (!AskAbortProc(d)) return SP_APPABORT;
    const bool banding = (d.model->rasterCaps & RC_BANDING) != 0;
    // A banding device steps by the configured height, at least 1 so that the page always ends;
    // the others get the page as one band. At height 3150 and step 1000 the bands start at 0,
    // 1000, 2000 and 3000, the last 150 high, and the fifth call returns the empty band.
    const int step = banding ? std::max<int>(1, faults.bandHeight) : d.height;
    switch (d.phase) {
        case Phase::PageStart:
            // Only a device with BANDINFO gets the text pass, and only for a page known to have
            // text; others fall through to the first graphics band.
            if (d.model->bandInfo && d.pageHasText) {
                d.phase = Phase::TextBand;
                d.band = RECT{0, 0, d.width, d.height};
                break;
            }
            [[fallthrough]];
        case Phase::TextBand:
            d.phase = Phase::GraphicsBands;
            d.bandTop = 0;
            d.band = RECT{0, 0, d.width, int16_t(std::min(step, int(d.height)))};
            break;
        case Phase::GraphicsBands:
            d.bandTop += step;
            if (d.bandTop >= d.height) {
                // EndPage sets the stored band back to the full page, so the caller's empty
                // rectangle is written separately, also when the page failed.
                const int16_t r = EndPage(d);
                if (out) *out = RECT{0, 0, 0, 0};
                return r;
            }
            d.band = RECT{0, int16_t(d.bandTop), d.width, int16_t(std::min(d.bandTop + step, int(d.height)))};
            break;
    }
    if (out) *out = d.band;
    return 1;
}

int16_t BandInfo(Device& d, const BANDINFOSTRUCT* in, BANDINFOSTRUCT* out) noexcept
{
    // The caller's flag is stored before the reply is filled in, and takes effect at the NEXTBAND
    // that starts a page. Either pointer may be null.
    if (in) d.pageHasText = in->fText != 0;
    if (out) {
        out->fText = d.phase == Phase::TextBand;
        out->fGraphics = d.phase != Phase::TextBand;
        out->rcGraphics = d.band;
    }
    return 1;
}

int16_t PassThrough(Device& d, int16_t inSize, const void* in) noexcept
{
    const BYTE* bytes = static_cast<const BYTE*>(in);
    // An inSize of 0 or less states no length, and the count in the data then governs alone.
    if (!bytes || (inSize > 0 && inSize < 2)) return SP_ERROR;
    // The data begins with a 16-bit count, low byte first: bytes 5 and 1 mean 5 + 256 = 261 bytes
    // follow.
    const WORD count = WORD(bytes[0] | bytes[1] << 8);
    // A count past the bytes the caller says it passes is refused.
    if (inSize > 0 && count > WORD(inSize - 2)) return SP_ERROR;
    d.postScript.append(reinterpret_cast<const char*>(bytes + 2), count);
    d.passedSinceAbortCall += count;
    // Large output sent in pieces still gives the user a chance to cancel: with pieces of 4096
    // bytes the fourth reaches 16384 and asks.
    if (d.passedSinceAbortCall >= PASSTHROUGH_ABORT_STEP) {
        d.passedSinceAbortCall = 0;
        if (!AskAbortProc(d)) return SP_APPABORT;
    }
    return int16_t(count);
}

// The checks are ordered: the two queries work even on an information context, then come the
// escapes allowed outside a job, then those that need one. Moving a case across a check changes
// when it is allowed.
int16_t DoEscape(Device& d, HDC dc, int16_t code, int16_t inSize, const void* in, void* out) noexcept
{
    if (code == QUERYESCSUPPORT) {
        if (!in) return 0;
        int16_t asked = 0;
        // Copied bytewise because the caller's pointer need not be aligned; the same holds for the
        // copies below.
        std::memcpy(&asked, in, sizeof asked);
        return Supports(d, asked) ? 1 : 0;
    }
    if (!Supports(d, code)) return 0;
    if (code == GETTECHNOLOGY) {
        // The caller's buffer must hold 11 bytes: ten letters and the terminator.
        if (out) std::strcpy(static_cast<char*>(out), "PostScript");
        return 1;
    }
    if (d.information) return SP_ERROR;
    switch (code) {
        case SETABORTPROC:
            d.abortDc = dc;
            d.abortProc = nullptr;
            // The input points to a variable holding the procedure's address, not to the procedure
            // itself. A null input removes the procedure.
            if (in) std::memcpy(&d.abortProc, in, sizeof d.abortProc);
            return 1;
        case STARTDOC:
            return StartDoc(d, inSize, in);
        case SETCOPYCOUNT: {
            int16_t asked = 1;
            if (in) std::memcpy(&asked, in, sizeof asked);
            // Out-of-range requests are bent, not refused: 0 gives 1 and 500 gives 99, and the
            // caller learns the value in use through out.
            d.copies = std::clamp<int16_t>(asked, 1, 99);
            if (out) std::memcpy(out, &d.copies, sizeof d.copies);
            // showpage reads #copies, so the definition goes into the text at the point where it
            // was asked for.
            if (d.inDoc && d.model->tech == Tech::PostScript)
                d.postScript += "/#copies " + std::to_string(d.copies) + " def\n";
            return 1;
        }
        default:
            break;
    }
    if (!d.inDoc) return SP_ERROR;
    // ENDDOC and ABORTDOC must still get through to close an aborted job; EndDoc clears inDoc and
    // answers SP_APPABORT as the others do.
    if (d.aborted) return code == ABORTDOC || code == ENDDOC ? EndDoc(d) : int16_t(SP_APPABORT);
    switch (code) {
        case NEWFRAME:
            if (!AskAbortProc(d)) return SP_APPABORT;
            return EndPage(d);
        case NEXTBAND:
            return NextBand(d, static_cast<RECT*>(out));
        case BANDINFO:
            return BandInfo(d, static_cast<const BANDINFOSTRUCT*>(in), static_cast<BANDINFOSTRUCT*>(out));
        case PASSTHROUGH:
            return PassThrough(d, inSize, in);
        case ENDDOC:
            return EndDoc(d);
        case ABORTDOC:
            // DropJob sets aborted, which stays set until the next STARTDOC; Page gives no bits in
            // between.
            DropJob(d);
            d.inDoc = false;
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// What GDI asks

WORD Open(LPCSTR driver, LPCSTR device, LPCSTR port, BOOL information) noexcept
{
    // A convenient moment to retry the fonts of DCs that have since gone.
    FreeFonts();
    const PrinterModel* model = ModelFor(driver, device);
    if (!model) return 0;
    // The driver's file must be there, as LoadLibrary would find it.
    const std::string file = std::string(model->driver) + ".DRV";
    const ModuleDesc* found = nullptr;
    if (ModuleFromFile(file.c_str(), &found) != 0 || !found) return 0;
    auto d = std::make_unique<Device>();
    d->model = model;
    d->driver = model->driver;
    d->device = device ? device : "";
    d->port = port ? port : "";
    d->information = information != 0;
    // Read once: a later change in the set-up dialog reaches only devices opened afterwards.
    d->settings = ReadDeviceSettings(d->device.c_str(), d->port.c_str());
    d->copies = d->settings.copies;
    d->dpiX = model->dpiX;
    d->dpiY = model->dpiY;
    // At 300 dpi the page is 2400 by 3150 pixels; at 120 by 72 dpi it is 960 by 756.
    d->width = int16_t(PAGE_WIDTH_HUNDREDTHS * model->dpiX / 100);
    d->height = int16_t(PAGE_HEIGHT_HUNDREDTHS * model->dpiY / 100);
    // Resolutions turn together with the sizes: the 120 by 72 dpi page becomes 756 by 960 at 72 by
    // 120.
    if (d->settings.landscape) {
        std::swap(d->dpiX, d->dpiY);
        std::swap(d->width, d->height);
    }
    d->band = RECT{0, 0, d->width, d->height};
    // PostScript and information devices keep an empty page, which is how Page knows to refuse
    // them.
    if (!information && model->tech == Tech::Raster) {
        // Lines are rounded up to whole 16-bit words: 2400 pixels need 150 words, 300 bytes.
        d->widthBytes = int16_t((d->width + 15) / 16 * 2);
        d->page.resize(size_t(d->widthBytes) * size_t(model->planes) * size_t(d->height));
        ClearPage(*d);
    }
    // A 10-point face at the device's resolution.
    d->font = CreateFont(int16_t(-(d->dpiY * 10 / 72)), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                         PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, "Helv");
    const WORD id = nextId++;
    // After 65535 the counter wraps, and 0 must be skipped because it means failure.
    if (nextId == 0) nextId = 1;
    devices[id] = std::move(d);
    return id;
}

void Close(WORD id) noexcept
{
    const auto it = devices.find(id);
    if (it == devices.end()) return;
    Device& d = *it->second;
    // A DC deleted in the middle of a job drops the job.
    if (d.inDoc) {
        LogEscape(d.driver.c_str(), "job dropped with its DC", SP_ERROR);
        DropJob(d);
    }
    // The font may still be selected into the DC being deleted, so it is queued for FreeFonts.
    if (d.font) fontsToFree.push_back(d.font);
    devices.erase(it);
}

int16_t Caps(WORD id, int16_t index) noexcept
{
    const Device* d = Find(id);
    if (!d) return 0;
    const PrinterModel& m = *d->model;
    switch (index) {
        case DRIVERVERSION:
            return 0x300;
        case TECHNOLOGY:
            return DT_RASPRINTER;
        case HORZSIZE:
            // Millimetres, rounded down: 2400 pixels at 300 dpi are 2400 * 254 / 3000 = 203. The
            // height works the same way.
            return int16_t(int32_t(d->width) * 254 / (d->dpiX * 10));
        case VERTSIZE:
            return int16_t(int32_t(d->height) * 254 / (d->dpiY * 10));
        case HORZRES:
            return d->width;
        case VERTRES:
            return d->height;
        case BITSPIXEL:
            return m.bitsPixel;
        case PLANES:
            return m.planes;
        case NUMBRUSHES:
            return -1;
        case NUMPENS:
            return int16_t(m.numColors * 5);
        case NUMFONTS:
            return 1;
        case NUMCOLORS:
            return m.numColors;
        case PDEVICESIZE:
            return 64;
        // The zeros here and below claim no curves, lines, polygons or text for the device itself.
        case CURVECAPS:
            return 0;
        case LINECAPS:
            return 0;
        case POLYGONALCAPS:
            return 0;
        case TEXTCAPS:
            return 0;
        case CLIPCAPS:
            return 1;
        case RASTERCAPS:
            return int16_t(m.rasterCaps);
        case ASPECTX:
            return d->dpiX;
        case ASPECTY:
            return d->dpiY;
        case ASPECTXY: {
            // The diagonal is a whole-number square root, counted up: for 300 by 300 the sum is
            // 180000, and 424 is the largest number whose square fits.
            int v = 0;
            while ((v + 1) * (v + 1) <= d->dpiX * d->dpiX + d->dpiY * d->dpiY) ++v;
            return int16_t(v);
        }
        case LOGPIXELSX:
            return d->dpiX;
        case LOGPIXELSY:
            return d->dpiY;
        default:
            return 0;
    }
}

BOOL Page(WORD id, GdiPrinterPage* out) noexcept
{
    Device* d = Find(id);
    // The empty page catches PostScript and information devices. The pointer handed out below
    // stays valid until the device is closed.
    if (!d || !out || d->page.empty() || d->aborted) return FALSE;
    out->bits = d->page.data();
    out->width = d->width;
    out->height = d->height;
    out->planes = d->model->planes;
    out->bitsPixel = d->model->bitsPixel;
    out->widthBytes = d->widthBytes;
    out->band = d->band;
    return TRUE;
}

HFONT DefaultFont(WORD id) noexcept
{
    const Device* d = Find(id);
    return d ? d->font : HFONT{};
}

// PostScript writes text itself; raster devices let GDI draw it.
BOOL TextOut(WORD id, int16_t x, int16_t y, LPCSTR text, int16_t count) noexcept
{
    Device* d = Find(id);
    if (!d || d->model->tech != Tech::PostScript) return FALSE;
    // Outside a live job the text is swallowed: TRUE reports it as handled, so GDI does not try to
    // draw it.
    if (!d->inDoc || d->aborted) return TRUE;
    d->pageHasText = true;
    std::string s = "(";
    for (int16_t i = 0; i < count; ++i) {
        const char c = text[i];
        // Parentheses and backslashes have meaning inside a PostScript string: f(x) is sent as
        // (f\(x\)).
        if (c == '(' || c == ')' || c == '\\') s += '\\';
        s += c;
    }
    // y is the top of the text but PostScript places the baseline. A 10-point line at 300 dpi is
    // 41 pixels, and four fifths of it puts the baseline 32 below y.
    const int baseline = y + d->dpiY * 10 / 72 * 4 / 5;
    // moveto in fotrelshow consumes the two numbers and leaves the string for show, so the order
    // is string, x, y.
    s += ") " + std::to_string(x) + " " + std::to_string(baseline) + " fotrelshow\n";
    d->postScript += s;
    return TRUE;
}

// The initialisers are positional and must follow the member order of GdiPrinterProcs.
const GdiPrinterProcs PROCS{Open, Close, Caps, Page, DefaultFont, TextOut};

}  // namespace

void InstallGdiProcs() noexcept
{
    GdiSetPrinterProcs(&PROCS);
}

void LogEscape(const char* driver, const char* what, int16_t result) noexcept
{
    char line[96];
    // A line longer than 95 characters is cut to fit.
    std::snprintf(line, sizeof line, "%s %s %d", driver, what, result);
    escapeLog.emplace_back(line);
    DesktopLog("printer escape: %s", line);
}

}  // namespace printdrv

using namespace printdrv;

int16_t Escape(HDC dc, int16_t code, int16_t inSize, const void* in, void* out) noexcept
{
    Device* d = FindDc(dc);
    // The display answers no escape.
    if (!d) return 0;
    // Refused and failed escapes are logged too, with their result.
    const int16_t result = DoEscape(*d, dc, code, inSize, in, out);
    LogEscape(d->driver.c_str(), EscapeName(code), result);
    return result;
}

// This is the live record: a change applies from the next escape that reads it, until a reset
// restores the defaults.
PrintFaults& PrintTestFaults() noexcept
{
    return faults;
}

const std::vector<std::string>& PrintEscapeLog() noexcept
{
    return escapeLog;
}

// Holds DOS paths in the order written, pages of dropped jobs excluded. The reference shows later
// changes.
const std::vector<std::string>& PrintSpooledFiles() noexcept
{
    return spooled;
}

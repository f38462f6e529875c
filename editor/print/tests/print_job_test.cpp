// The print path and the jobs through the driver on the desktop's printers:
// the route by image type and printer, the raster pages spooled from the
// 1-bit, plane and DIB jobs, the resolution question, and a refused or
// failing driver leaving no job behind.
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/dos.h"
#include "editor/processing/convert/convert.h"
#include "print_fixture.h"

namespace {

using namespace fotrel;

// Sets the capability word and the calibration by hand and asks PrintChooseRoute alone, so no
// driver, document or device context takes part in the decision.
TEST_F(PrintTest, RoutesFollowTheImageTypeThePrinterAndTheCalibration)
{
    constexpr WORD PS = PRINTER_POSTSCRIPT, CPS = PRINTER_POSTSCRIPT | PRINTER_COLOR_POSTSCRIPT,
                   DIB = PRINTER_DIB, COL = PRINTER_COLOR;
    struct Row {
        int16_t type;
        WORD caps;
        int16_t printerType, scn, sep;
        PrintRoute route;
        // The image type the job must convert to before it prints, or 0 when the image goes out in
        // its own type.
        int16_t convert;
    };
    // Rows differ in as little as possible to show what decides. An RGB image on a colour
    // PostScript printer takes four routes from two flags: with sep 0 it goes as CMYK, with sep 1
    // as RGB, and in both cases scn 1 leaves the screening to the printer while scn 0 sends
    // screened bits.
    const Row rows[] = {
        {IMAGE_BLACK_WHITE, CPS | DIB, PRINTER_TYPE_COLOR, 1, 0, ROUTE_BILEVEL, 0},
        {IMAGE_GRAY, PS | DIB, PRINTER_TYPE_MONO, 1, 0, ROUTE_GRAY_POSTSCRIPT, 0},
        // A PostScript printer whose calibration screens in the editor gets bit blocks.
        {IMAGE_GRAY, PS | DIB, PRINTER_TYPE_MONO, 0, 0, ROUTE_GRAY_SCREENED, 0},
        {IMAGE_GRAY, DIB, PRINTER_TYPE_COLOR, 1, 0, ROUTE_GRAY_DIB, 0},
        {IMAGE_INDEXED, DIB, PRINTER_TYPE_MONO, 1, 0, ROUTE_GRAY_DIB, IMAGE_GRAY},
        {IMAGE_RGB, 0, PRINTER_TYPE_MONO, 0, 0, ROUTE_GRAY_SCREENED, IMAGE_GRAY},
        {6, 0, PRINTER_TYPE_MONO, 0, 0, ROUTE_GRAY_SCREENED, IMAGE_GRAY},  // 8 colours
        {6, COL, PRINTER_TYPE_COLOR, 0, 0, ROUTE_RGB_PLANES, IMAGE_RGB},
        {IMAGE_INDEXED16, COL | DIB, PRINTER_TYPE_COLOR, 1, 0, ROUTE_RGB_DIB, IMAGE_RGB},
        {IMAGE_RGB, CPS, PRINTER_TYPE_COLOR, 1, 0, ROUTE_CMYK_POSTSCRIPT, 0},
        {IMAGE_RGB, CPS, PRINTER_TYPE_COLOR, 0, 0, ROUTE_CMYK_BITS, 0},
        {IMAGE_RGB, CPS, PRINTER_TYPE_COLOR, 1, 1, ROUTE_RGB_POSTSCRIPT, 0},
        {IMAGE_RGB, CPS, PRINTER_TYPE_COLOR, 0, 1, ROUTE_RGB_PS_PLANES, 0},
        {IMAGE_RGB, COL, PRINTER_TYPE_COLOR, 1, 0, ROUTE_RGB_PLANES, 0},
    };
    for (const Row& r : rows) {
        // PRINTER_CAN_PRINT is added to every row, so a caps value of 0 in the table still means a
        // printer that can print, only without special abilities.
        Printer().printerCaps = WORD(PRINTER_CAN_PRINT | r.caps);
        CalibrationSettings& c = Printer().calibration;
        c.printerType = r.printerType;
        c.scnByPrinter = r.scn;
        c.sepByPrinter = r.sep;
        const PrintRouteChoice got = PrintChooseRoute(r.type);
        // EXPECT lets the remaining rows run after a mismatch, and the type and caps in the
        // message tell which row failed.
        EXPECT_EQ(got.route, r.route) << "type " << r.type << " caps " << r.caps;
        EXPECT_EQ(got.convert, r.convert) << "type " << r.type << " caps " << r.caps;
    }
}

// Carries a job from image to result: Use selects and probes a printer, Open makes the document
// and its view, PrintImage runs in the test, and Page, Escapes and SpoolEmpty look at what the
// driver left. The escape log and the list of spooled files keep growing, so tests note their
// sizes before printing and compare against those.
class PrintJobTest : public PrintTest {
protected:
    // A document window over a w x h image of the type; value(x, y, c) gives its bytes.
    template <class F>
    HWND Open(WORD type, int16_t w, int16_t h, F value, int16_t dpi = 300)
    {
        // Only IMAGE_RGB stores three bytes a pixel here. Black-and-white images also take one
        // byte a pixel, with values 0 and 1, and are not packed into bits.
        const int channels = type == IMAGE_RGB ? 3 : 1;
        std::vector<BYTE> bytes;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) bytes.push_back(BYTE(value(x, y, c)));
        const int16_t doc = MakeDoc(type, w, h, bytes);
        EXPECT_GE(doc, 1);
        {
            DocScope d(doc);
            // Equal resolutions both ways. A dpi that matches the printer's gives one printer
            // pixel for each image pixel.
            d->xResolution = d->yResolution = dpi;
        }
        return OpenView(doc, "pic.tif (1:1)");
    }
    // Choose only writes the selection; PrinterProbe then has to fill in the capabilities, which
    // the fixture cleared. The assertion leaves this helper but not the calling test.
    void Use(const char* device, const char* driver)
    {
        Choose(device, driver, "LPT1:");
        PrinterProbe();
        ASSERT_NE(Printer().printerCaps, 0);
    }
    // Decodes a page spooled by a raster driver, which is a PNG file, into rows from the top down.
    // An empty result means that the path did not resolve or the file could not be decoded; w and
    // h are written only on success.
    static std::vector<BYTE> Page(const std::string& dosPath, int& w, int& h, int& channels)
    {
        std::string full;
        std::filesystem::path host;
        if (DosResolve(dosPath.c_str(), full, host) != 0) return {};
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, host.c_str())) return {};
        channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
        // The format is set between the two libpng calls, so that the second one converts to plain
        // 8-bit gray or RGB. With the row stride of 0 the rows have no padding, and pixel x, y
        // starts at (y * w + x) * channels.
        image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        std::vector<BYTE> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
        w = int(image.width);
        h = int(image.height);
        return bytes;
    }
    // Counts the log entries from index from on that contain the text. An entry counts once,
    // however often the text occurs in it.
    static size_t Escapes(const std::string& text, size_t from)
    {
        size_t n = 0;
        const auto& log = PrintEscapeLog();
        for (size_t i = from; i < log.size(); ++i) n += log[i].find(text) != std::string::npos;
        return n;
    }
    static bool SpoolEmpty()
    {
        std::string full;
        std::filesystem::path host;
        // A spool directory that does not resolve or was never created counts as empty, since no
        // job can have left a file there.
        if (DosResolve(PRINT_SPOOL_DIR, full, host) != 0) return true;
        return !std::filesystem::exists(host) || std::filesystem::is_empty(host);
    }
};

// Left half black, right half white, in every image type's own values.
TEST_F(PrintJobTest, RasterPrintersSpoolAPageThatShowsTheImage)
{
    struct Case {
        const char* device;
        const char* driver;
        WORD type;
        int16_t scn;  // the printer screens (DIB job) or the editor does
    };
    const Case cases[] = {
        {"Laser 300", "LASER", IMAGE_BLACK_WHITE, 0},  // banding with BANDINFO
        {"Laser Basic", "LASER", IMAGE_BLACK_WHITE, 0},  // banding without BANDINFO
        {"Laser 300", "LASER", IMAGE_GRAY, 1},         // DIB, the driver screens
        {"Laser 300", "LASER", IMAGE_GRAY, 0},         // screened 1-bit
        {"Laser Basic", "LASER", IMAGE_RGB, 0},        // converted to gray first
        {"Color Jet", "COLORJET", IMAGE_RGB, 0},       // three planes, device bitmaps
        {"Color Jet", "COLORJET", IMAGE_RGB, 1},       // 24-bit DIB
        {"24-pin", "EPSON24", IMAGE_GRAY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " type " + std::to_string(c.type) + " scn " + std::to_string(c.scn));
        Use(c.device, c.driver);
        Printer().calibration.scnByPrinter = c.scn;
        // Read after Use, because it belongs to the printer just probed. The image is opened at
        // this resolution, so it prints at its own size and no resolution question comes up.
        const int16_t dpi = Printer().printerResolution;
        const int16_t W = 48, H = 40;
        const HWND view = Open(c.type, W, H, [&](int x, int, int) {
            const bool dark = x < W / 2;
            return c.type == IMAGE_BLACK_WHITE ? (dark ? 0 : 1) : (dark ? 0 : 255);
        }, dpi);
        // Taken just before printing, so that the jobs of earlier cases do not count.
        const size_t files = PrintSpooledFiles().size(), escapes = PrintEscapeLog().size();
        ASSERT_GE(PrintImage(Shell().frameWindow), 0);
        // PrintImage marks the shell as busy and disables the frame while it runs; all of that
        // must be undone when it returns.
        EXPECT_FALSE(Shell().printBusy);
        EXPECT_EQ(Shell().printingBuffer, 0);
        EXPECT_TRUE(IsWindowEnabled(Shell().frameWindow));
        EXPECT_EQ(Escapes("STARTDOC", escapes), 1u);
        EXPECT_EQ(Escapes("ENDDOC", escapes), 1u);
        EXPECT_EQ(Escapes("ABORTDOC", escapes), 0u);
        ASSERT_EQ(PrintSpooledFiles().size(), files + 1);
        int w = 0, h = 0, ch = 0;
        const std::vector<BYTE> px = Page(PrintSpooledFiles().back(), w, h, ch);
        ASSERT_FALSE(px.empty());
        // The layout of the finished job stays in PrintState and tells where on the page the image
        // was put.
        const RECT r = PrintState().layout.imageRect;
        ASSERT_EQ(r.right - r.left, W);
        // Reads the first channel only. The test image is black and white in every channel, so on
        // a colour page red alone is enough.
        auto at = [&](int x, int y) { return px[size_t((y * w + x) * ch)]; };
        // Away from the edge between them, each half is solid.
        for (int y = r.top + 2; y < r.bottom - 2; y += 5) {
            // The samples keep clear of the borders: column 3 lies well inside the black half,
            // columns 0 to 23, and column 44 inside the white half, columns 24 to 47.
            EXPECT_EQ(at(r.left + 3, y), 0) << y;
            EXPECT_EQ(at(r.right - 4, y), 255) << y;
        }
        // Nothing outside the image.
        EXPECT_EQ(at(r.right + 5, r.top + 5), 255);
        DocFree(DocOf(view));
        DestroyWindow(view);
        // The window is gone, so its handle must not stay behind as the active view for the next
        // case.
        Shell().activeView = HWND{};
    }
}

// Answering No is a quiet end, not an error: PrintImage returns 0, which only the unchanged number
// of spooled files tells apart from a printed job.
TEST_F(PrintJobTest, BlackAndWhiteAtAnotherResolutionAsksAndNoStopsSilently)
{
    Use("Laser 300", "LASER");
    Open(IMAGE_BLACK_WHITE, 16, 16, [](int, int, int) { return 0; }, 150);
    const size_t files = PrintSpooledFiles().size();
    // The answer has to be queued first, because the box opens and closes inside PrintImage.
    MsgBoxScriptPush(MsgBoxAnswer{"Your image's resolution is different", "", -1, IDNO});
    EXPECT_EQ(PrintImage(Shell().frameWindow), 0);
    EXPECT_EQ(PrintSpooledFiles().size(), files);
    EXPECT_FALSE(Shell().printBusy);
    // Without a printer DC the black-and-white print reports the missing printer.
    Choose("Nothing", "NOSUCH", "LPT1:");
    // Choose was called without PrinterProbe, so the driver that cannot be found has to be noticed
    // inside PrintImage itself.
    EXPECT_EQ(PrintImage(Shell().frameWindow), ERR_NO_PRINTER);
    EXPECT_FALSE(Shell().printBusy);
}

// Both failures run on the same view, so the second case also shows that a failed job leaves the
// editor able to start another one.
TEST_F(PrintJobTest, RefusedStartAndFullDiskEndTheJobWithItsErrorAndNoFile)
{
    struct Case {
        int16_t startDoc, outOfDiskAt;
        int16_t result;
        size_t abortDocs;
    };
    // A refused STARTDOC never opened a job, so there is nothing to abort and no ABORTDOC may
    // follow. A disk that fills at page 1 hits a job already open, which must be closed with
    // exactly one ABORTDOC. A 0 in either fault field leaves that fault off.
    const Case cases[] = {{-1, 0, ERR_START_JOB, 0}, {0, 1, ERR_PRINT_DISK, 1}};
    Use("Laser Basic", "LASER");
    Open(IMAGE_BLACK_WHITE, 16, 16, [](int x, int, int) { return x & 1; });
    for (const Case& c : cases) {
        PrintTestFaults().startDocResult = c.startDoc;
        PrintTestFaults().outOfDiskAtPage = c.outOfDiskAt;
        const size_t escapes = PrintEscapeLog().size(), files = PrintSpooledFiles().size();
        EXPECT_EQ(PrintImage(Shell().frameWindow), c.result);
        EXPECT_EQ(Escapes("ENDDOC", escapes), 0u);
        EXPECT_EQ(Escapes("ABORTDOC", escapes), c.abortDocs);
        EXPECT_EQ(PrintSpooledFiles().size(), files);
        EXPECT_TRUE(SpoolEmpty());
        EXPECT_TRUE(IsWindowEnabled(Shell().frameWindow));
        // The sending box must be closed on the error path as well.
        EXPECT_FALSE(dialog_steps::DialogCaptioned("Fotrel Pro"));
    }
    // The faults are global and the fixture does not reset them, so they would reach into the next
    // test.
    PrintTestFaults() = PrintFaults{};
}

// Cancel must end the job through ABORTDOC, remove its file and return -10 without any message
// box.
TEST_F(PrintJobTest, CancelInTheSendingBoxStopsTheJobBetweenRows)
{
    Use("Laser 300", "LASER");
    // Bands of 8 rows cut the 64-row image into at least eight pieces, which gives the job several
    // points at which it can notice the cancel.
    PrintTestFaults().bandHeight = 8;
    Open(IMAGE_BLACK_WHITE, 64, 64, [](int x, int y, int) { return (x + y) & 1; });
    std::string file, printer;
    // PrintImage does not return until the job is over, so the step is registered beforehand and
    // runs while the sending box is up. It copies the texts out because the box no longer exists
    // when they are compared.
    dialog_steps::RunSteps({[&] {
        const HWND d = dialog_steps::DialogCaptioned("Fotrel Pro");
        ASSERT_TRUE(d);
        EXPECT_FALSE(IsWindowEnabled(Shell().frameWindow));
        file = dialog_steps::ItemText(d, 1016);
        printer = dialog_steps::ItemText(d, 1013);
        // Posted and not sent: the command waits in the queue until the job next handles messages,
        // as a real click would.
        PostMessage(d, WM_COMMAND, IDCANCEL, 0);
    }});
    const size_t escapes = PrintEscapeLog().size(), files = PrintSpooledFiles().size();
    EXPECT_EQ(PrintImage(Shell().frameWindow), -10);
    EXPECT_TRUE(dialog_steps::StepsDone());
    // The view's title is "pic.tif (1:1)"; the box shows the name without the scale.
    EXPECT_EQ(file, "'pic.tif' to");
    EXPECT_EQ(printer, "Laser 300 on LPT1:");
    EXPECT_EQ(Escapes("STARTDOC", escapes), 1u);
    EXPECT_EQ(Escapes("ABORTDOC", escapes), 1u);
    EXPECT_EQ(Escapes("ENDDOC", escapes), 0u);
    EXPECT_EQ(PrintSpooledFiles().size(), files);
    EXPECT_TRUE(SpoolEmpty());
    EXPECT_TRUE(IsWindowEnabled(Shell().frameWindow));
    EXPECT_FALSE(dialog_steps::DialogCaptioned("Fotrel Pro"));
    EXPECT_TRUE(MsgBoxRecords().empty());
    PrintTestFaults() = PrintFaults{};
}

// Turns a DOS path into the host's path, or into an empty string when it does not resolve.
std::string HostOf(const std::string& dosPath)
{
    std::string full;
    std::filesystem::path host;
    return DosResolve(dosPath.c_str(), full, host) == 0 ? host.string() : std::string();
}

// Binary mode keeps each CR LF pair as the driver wrote it, which the exact comparisons depend on.
// A file that cannot be opened gives an empty text.
std::string FileText(const std::string& dosPath)
{
    std::ifstream in(HostOf(dosPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares one continuous stretch of the spooled text, from the image size to the final restore,
// while whatever the driver writes around it stays free.
TEST_F(PrintJobTest, AGrayPostScriptJobSendsItsHeaderAndRowsByteForByte)
{
    Use("PostScript Printer", "PSCRIPT");
    CalibrationSettings& c = Printer().calibration;
    c.scnByPrinter = 1;
    // The printer's own screen together with calOverwrite 0 means that the job sends neither a
    // screen nor a transfer function; the last two checks rely on this.
    c.scnDefault = 1;
    c.calOverwrite = 0;
    // The curve is applied to the data before it is sent, so the inversion must show up in the hex
    // digits and not as PostScript code.
    SetCurves([](int k, int v) { return BYTE(k == 0 ? 255 - v : v); });  // gray curve inverts
    Open(IMAGE_GRAY, 3, 2, [](int x, int y, int) { return y * 3 + x == 5 ? 171 : 255 - (y * 3 + x); });
    ASSERT_GE(PrintImage(Shell().frameWindow), 0);
    const RECT r = PrintState().layout.imageRect;
    const PrintPageLayout& l = PrintState().layout;
    char place[200];
    // The position and size come from the layout the job has just computed, so the test does not
    // depend on the page's dimensions.
    std::snprintf(place, sizeof place, "/xdest %d def\r\n/ydest %d def\r\n/xsize %d def\r\n/ysize %d def\r\n",
                  int(r.left), int(r.top), int(l.outputWidth), int(l.outputHeight));
    // The rows follow from the pixels: 255, 254, 253 invert to 0, 1, 2 and give 000102; 252, 251,
    // 171 invert to 3, 4, 84 and give 030454, as 84 is 54 in hex. Each image row ends its own
    // line.
    const std::string want = std::string("/width 3 def\r\n/height 2 def\r\n") + place +
                             "/picstr width string def\r\n/beginimage {width height 8 [width 0 0 height 0 0]\r\n"
                             "{currentfile picstr readhexstring pop} image} def\r\nsave\r\n"
                             "xdest ydest translate xsize ysize scale\r\nbeginimage\r\n"
                             "000102\r\n030454\r\nrestore\r\n\r\n";
    const std::string ps = FileText(PrintSpooledFiles().back());
    // Setting PRN_DUMP keeps a copy of the job for reading by hand; the test's result does not
    // depend on it.
    if (std::getenv("PRN_DUMP")) std::ofstream("/tmp/prn2u/dump.ps", std::ios::binary) << ps;
    EXPECT_NE(ps.find(want), std::string::npos) << ps;
    // No screen and no transfer function: nothing of the prolog.
    EXPECT_EQ(ps.find("setscreen"), std::string::npos);
    EXPECT_EQ(ps.find("settransfer"), std::string::npos);
}

// Prints one small image per calibration and looks for fragments of the prolog that must or must
// not be there. Black generation picks the procedure: 0 gives a constant 0.0, 100 a straight ramp,
// and 50 a ramp raised to the power igamma, 100 / 50.
TEST_F(PrintJobTest, ThePrologFollowsTheCalibration)
{
    Use("Color PostScript", "PSCRIPT");
    struct Case {
        const char* name;
        int16_t bg, ucr, calOverwrite, scnDefault, angleK;
        std::vector<std::string> present, absent;
    };
    // Frequencies and angles are kept in tenths, so 530 and 450 are written as 53.0 and 45.0. For
    // -455 the quotient is -45 and the remainder -5; the sign may appear only once, hence -45.5 is
    // wanted and -45.-5 is ruled out. With calOverwrite 1 four empty procedures go to
    // setcolortransfer, and with scnDefault 1 no setcolorscreen is sent.
    const Case cases[] = {
        {"full black", 100, 40, 0, 0, 450,
         {"/startdens 0 100 div def\r\n/ucrfactor 40 100 div def\r\n{dup startdens le {pop 0.0} {startdens "
          "sub 1.0 startdens sub div\r\n} ifelse} bind\r\nsetblackgeneration\r\n",
          "53.0 45.0\r\n{abs exch abs 2 copy add 1 le", "setcolorscreen\r\n"},
         {"/igamma", "igamma exp", "setcolortransfer"}},
        {"no black", 0, 10, 1, 1, 450,
         {"/ucrfactor 10 100 div def\r\n{pop 0.0}\r\nsetblackgeneration\r\n",
          "{}\r\n{}\r\n{}\r\n{}\r\nsetcolortransfer\r\n"},
         {"/startdens", "/igamma", "setcolorscreen"}},
        {"part black, a negative angle", 50, 0, 0, 0, -455,
         {"/startdens 0 100 div def\r\n/igamma 100 50 div def\r\n", "igamma exp} ifelse} bind\r\n",
          "53.0 -45.5\r\n"},
         {"-45.-5"}},
    };
    for (const Case& k : cases) {
        CalibrationSettings& c = Printer().calibration;
        c.printerType = PRINTER_TYPE_COLOR;
        c.scnByPrinter = 1;
        c.sepByPrinter = 1;
        c.sepDefault = 0;
        c.blackGeneration = k.bg;
        c.underColorRemoval = k.ucr;
        c.calOverwrite = k.calOverwrite;
        c.scnDefault = k.scnDefault;
        c.screenShape = SCREEN_ROUND;
        for (int p = 0; p < 4; ++p) c.screenFreq[p] = 530, c.screenAngle[p] = 450;
        // The loop gave all four plates the same angle; only black takes the case's own value, so
        // its text can be told from the others.
        c.screenAngle[PLATE_K] = k.angleK;
        const HWND view = Open(IMAGE_RGB, 4, 4, [](int x, int, int ch) { return x * 60 + ch; });
        ASSERT_GE(PrintImage(Shell().frameWindow), 0) << k.name;
        const std::string ps = FileText(PrintSpooledFiles().back());
        for (const std::string& p : k.present) EXPECT_NE(ps.find(p), std::string::npos) << k.name << ": " << p;
        for (const std::string& a : k.absent) EXPECT_EQ(ps.find(a), std::string::npos) << k.name << ": " << a;
        DocFree(DocOf(view));
        DestroyWindow(view);
    }
}

// Here the cancel arrives while image rows are being sent as text. The page must not be finished,
// so neither NEWFRAME nor ENDDOC may appear in the log.
TEST_F(PrintJobTest, CancelDuringPostScriptRowsDropsTheJobWithoutRestore)
{
    Use("PostScript Printer", "PSCRIPT");
    Printer().calibration.scnByPrinter = 1;
    // The 1200 rows make the job long enough for the posted Cancel to be handled before the last
    // row.
    Open(IMAGE_GRAY, 1600, 1200, [](int x, int y, int) { return x ^ y; });
    dialog_steps::RunSteps({[&] {
        const HWND d = dialog_steps::DialogCaptioned("Fotrel Pro");
        ASSERT_TRUE(d);
        PostMessage(d, WM_COMMAND, IDCANCEL, 0);
    }});
    const size_t escapes = PrintEscapeLog().size(), files = PrintSpooledFiles().size();
    EXPECT_EQ(PrintImage(Shell().frameWindow), -10);
    EXPECT_TRUE(dialog_steps::StepsDone());
    EXPECT_EQ(Escapes("ENDDOC", escapes), 0u);
    EXPECT_EQ(Escapes("NEWFRAME", escapes), 0u);
    EXPECT_EQ(PrintSpooledFiles().size(), files);
    EXPECT_TRUE(SpoolEmpty());
    EXPECT_TRUE(IsWindowEnabled(Shell().frameWindow));
    EXPECT_TRUE(MsgBoxRecords().empty());
}

// Tests the widest row that still goes as one line and the next width, which must be split.
TEST_F(PrintJobTest, RgbRowsWiderThan5300PixelsGoAsTwoEqualLines)
{
    Use("Color PostScript", "PSCRIPT");
    CalibrationSettings& c = Printer().calibration;
    c.printerType = PRINTER_TYPE_COLOR;
    c.scnByPrinter = 1;
    c.sepByPrinter = 1;
    // Both widths are larger than the page at 300 dpi; asking for the fit beforehand avoids the
    // question about a forced one.
    PrintState().settings.scaleToFit = true;
    for (const int16_t w : {int16_t(5300), int16_t(5301)}) {
        const HWND view = Open(IMAGE_RGB, w, 1, [](int, int, int) { return 0xAB; });
        ASSERT_GE(PrintImage(Shell().frameWindow), 0) << w;
        const std::string ps = FileText(PrintSpooledFiles().back());
        // The search starts behind the scale line, so it finds the call of beginimage and not its
        // definition. If either text is missing the result is npos, which the assertion catches.
        const size_t begin = ps.find("beginimage\r\n", ps.find("scale\r\n"));
        ASSERT_NE(begin, std::string::npos);
        const size_t end = ps.find("restore\r\n\r\n", begin);
        ASSERT_NE(end, std::string::npos);
        std::vector<size_t> lines;
        // The 12 skips "beginimage" and its CR LF. The loop collects line lengths up to restore,
        // and since restore has a line end of its own, the search for CR LF always finds one.
        for (size_t at = begin + 12; at < end;) {
            const size_t crlf = ps.find("\r\n", at);
            lines.push_back(crlf - at);
            at = crlf + 2;
        }
        // Three channels of two hex digits each: 5300 pixels give 31800 digits in one line, 5301
        // give 31806 in two lines of 15903. That half is odd, so the break falls inside a byte's
        // digit pair, which is harmless because readhexstring skips line ends.
        const size_t digits = size_t(w) * 6;
        if (w == 5300) {
            EXPECT_EQ(lines, std::vector<size_t>{digits});
        } else {
            EXPECT_EQ(lines, (std::vector<size_t>{digits / 2, digits / 2}));
        }
        DocFree(DocOf(view));
        DestroyWindow(view);
    }
}

// Ghostscript renders the spooled job; the halves of the printed image keep
// their darkness within the screen's tolerance.
TEST_F(PrintJobTest, GhostscriptRendersEveryPostScriptRouteToTheImage)
{
    // Ghostscript is an outside program, so a machine without it skips the test and does not fail
    // it.
    if (std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
    struct Case {
        const char* device;
        WORD type;
        int16_t scn, sep;
    };
    const Case cases[] = {
        {"PostScript Printer", IMAGE_GRAY, 1, 0},  // gray image data
        {"Color PostScript", IMAGE_RGB, 1, 1},     // RGB image data
        {"Color PostScript", IMAGE_RGB, 1, 0},     // 8-bit CMYK plates
        {"Color PostScript", IMAGE_RGB, 0, 0},     // screened CMYK plates
        {"Color PostScript", IMAGE_RGB, 0, 1},     // screened RGB planes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " scn " + std::to_string(c.scn) + " sep " + std::to_string(c.sep));
        Use(c.device, "PSCRIPT");
        CalibrationSettings& cal = Printer().calibration;
        cal.scnByPrinter = c.scn;
        cal.sepByPrinter = c.sep;
        const int16_t W = 64, H = 48;
        const HWND view = Open(c.type, W, H, [&](int x, int, int) { return x < W / 2 ? 0 : 255; }, 300);
        ASSERT_GE(PrintImage(Shell().frameWindow), 0);
        const std::string ps = HostOf(PrintSpooledFiles().back());
        const std::string png = ps + ".gs.png";
        // At 300 dpi one rendered pixel is one printer pixel, so the layout's rectangle can be
        // used on the rendering without scaling.
        const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -r300 -sDEVICE=pnggray -sOutputFile='" + png +
                                "' '" + ps + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
        image.format = PNG_FORMAT_GRAY;
        std::vector<BYTE> px(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
        // The rendering was written beside the spooled job and is removed as soon as its pixels
        // are in memory.
        std::filesystem::remove(png);
        // The driver's page origin: its translation in points, from the page's bottom left.
        const std::string text = FileText(PrintSpooledFiles().back());
        const size_t at = text.find("/fotrelpage { ");
        ASSERT_NE(at, std::string::npos);
        double tx = 0, ty = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "/fotrelpage { %lf %lf", &tx, &ty), 2);
        // A point is 1/72 inch, so a translation of 18 points is 75 pixels. PostScript measures y
        // upwards from the bottom and the PNG counts rows from the top, so ty is subtracted from
        // the height.
        const int ox = int(tx * 300 / 72 + 0.5), oy = int(image.height) - int(ty * 300 / 72 + 0.5);
        RECT r = PrintState().layout.imageRect;
        // Moves the image rectangle from the driver's page origin to the corner of the whole
        // sheet, which the rendering shows.
        r = RECT{int16_t(r.left + ox), int16_t(r.top + oy), int16_t(r.right + ox), int16_t(r.bottom + oy)};
        auto mean = [&](int x0, int x1) {
            long sum = 0, n = 0;
            for (int y = r.top + 4; y < r.bottom - 4; ++y)
                for (int x = x0; x < x1; ++x, ++n) sum += px[size_t(y) * image.width + size_t(x)];
            // An empty range gives -1 and no division by zero.
            return n ? sum / n : -1;
        };
        // A gap of 4 pixels keeps the outline and the edge between the halves out of the averages.
        // For a width of 64 that leaves columns 4 to 27 and 36 to 59. The limits of 40 and 215
        // allow for stray dots of the screen.
        EXPECT_LT(mean(r.left + 4, (r.left + r.right) / 2 - 4), 40);
        EXPECT_GT(mean((r.left + r.right) / 2 + 4, r.right - 4), 215);
        EXPECT_GT(mean(r.right + 10, r.right + 40), 250);  // the page beside the image stays white
        DocFree(DocOf(view));
        DestroyWindow(view);
    }
}

// Calls PrintBandBilevel directly inside a job of its own, because the start column, which is not
// a multiple of 8, is what matters here.
TEST_F(PrintJobTest, ABandStartingInsideAByteShiftsEveryRowAndReadsZeroPastTheRow)
{
    Use("Laser Basic", "LASER");
    // 16 pixels: white where x % 5 is 0, so every byte boundary matters.
    const HWND view = Open(IMAGE_BLACK_WHITE, 16, 2, [](int x, int, int) { return x % 5 == 0 ? 1 : 0; });
    // The band function reads packed rows of 1-bit pixels, so the image is first packed into a
    // second document, which this test has to free itself.
    const int16_t packed = ConvertPackBilevel(DocOf(view));
    ASSERT_GT(packed, 0);
    const HDC dc = CreateDC("LASER", "Laser Basic", "LPT1:", nullptr);
    ASSERT_TRUE(dc);
    // The 4 is the length of the job name "SHFT"; STARTDOC takes the name by its length.
    ASSERT_GT(Escape(dc, STARTDOC, 4, "SHFT", nullptr), 0);
    RowCursor cursor{};
    // The cursor starts at row 0 and supplies both rows to the band call. It is ended before the
    // packed document is freed.
    ASSERT_EQ(RowBegin(DocGetInfo(packed, DI_IMAGE), 0, ROW_READ, &cursor), 1);
    // 13 pixels from x 3: the last output byte takes its low bits past the row.
    EXPECT_EQ(PrintBandBilevel(dc, 0, 0, 13, 2, &cursor, 3, 0), 0);
    RowEnd(&cursor);
    // NEWFRAME finishes the page and ENDDOC the job; only after that is the spooled file complete
    // and can be read.
    ASSERT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
    ASSERT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
    DeleteDC(dc);
    int w = 0, h = 0, ch = 0;
    const std::vector<BYTE> px = Page(PrintSpooledFiles().back(), w, h, ch);
    ASSERT_FALSE(px.empty());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(px[size_t((y * w + x) * ch)], (x + 3) % 5 == 0 ? 255 : 0) << x << "," << y;
    DocFree(packed);
}

// Any positive result of Escape is success. Zero is none of the SP_ codes but still counts as a
// general printing error, and both kinds of abort give -10, the value PrintImage also returns
// after Cancel.
TEST_F(PrintJobTest, EscapeResultsMapToErrorCodes)
{
    const std::pair<int16_t, int16_t> rows[] = {{1, 0},       {SP_OUTOFMEMORY, ERR_NO_MEMORY},
                                                {SP_OUTOFDISK, ERR_PRINT_DISK}, {SP_USERABORT, -10},
                                                {SP_APPABORT, -10}, {SP_ERROR, ERR_PRINTING},
                                                {0, ERR_PRINTING}};
    for (const auto& [r, want] : rows) EXPECT_EQ(PrintEscapeResult(r), want) << r;
}

}  // namespace

// The desktop's printers as a program meets them: device capabilities per
// driver, raster jobs with and without bands spooled as PNG pages,
// PostScript jobs with passthrough bytes, the abort procedure, the
// test faults, and the set-up dialog behind DEVICEMODE.
#include <png.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dialog_steps.h"
#include "dos/dos.h"
#include "kernel/profile.h"
#include "print/print.h"

namespace {

// Drives the printers through the calls a program makes: CreateDC or CreateIC, then escapes in job
// order, with ordinary GDI drawing in between. Each job test opens a DC, sends STARTDOC, finishes
// pages with NEXTBAND or NEWFRAME, and ends with ENDDOC or a failure. The results are then read
// back from PrintSpooledFiles, whose DOS paths the fixture's helpers turn into host files.
// PrintTestFaults is shared state that the drivers consult, so a test sets it before the escape it
// should affect. The last test runs the set-up dialog and checks what it stores.
class PrinterTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        PrintRegisterDrivers();
    }

    // Binary mode matters here: PostScript jobs may hold zero bytes and bare newlines, which must
    // come back unchanged. A path that does not resolve gives an empty string, so the caller's
    // content checks fail.
    static std::string ReadDos(const std::string& dosPath)
    {
        std::string full;
        std::filesystem::path host;
        if (DosResolve(dosPath.c_str(), full, host) != 0) return {};
        std::ifstream in(host, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The page as gray or RGB bytes, with its size.
    static std::vector<BYTE> ReadPng(const std::string& dosPath, int& w, int& h, int& channels)
    {
        std::string full;
        std::filesystem::path host;
        if (DosResolve(dosPath.c_str(), full, host) != 0) return {};
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, host.c_str())) return {};
        // The file's own format picks the layout: a page with colour is read as three bytes per
        // pixel, one without as a single gray byte. Callers must therefore multiply pixel indexes
        // by the channels value they get back.
        channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
        image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        std::vector<BYTE> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
        w = int(image.width);
        h = int(image.height);
        return bytes;
    }
};

struct CapsCase {
    const char* driver;
    const char* device;
    int16_t dpiX, dpiY, horzRes, vertRes, bitsPixel, planes, numColors;
    bool dibToDev, banding, postScript, bandInfo;
};

// The resolutions follow from a printable area of 8 by 10.5 inches. At 300 dpi that is 2400 by
// 3150 dots, and the 9-pin printer's uneven 120 by 72 dpi gives 960 by 756. The colour jet reaches
// 8 colours with three planes of one bit.
constexpr CapsCase CAPS_CASES[] = {
    {"PSCRIPT", "PostScript Printer", 300, 300, 2400, 3150, 1, 1, 2, true, false, true, false},
    {"PSCRIPT", "Color PostScript", 300, 300, 2400, 3150, 1, 1, 8, true, false, true, false},
    {"LASER", "Laser 300", 300, 300, 2400, 3150, 1, 1, 2, true, true, false, true},
    {"LASER", "Laser 300 Basic", 300, 300, 2400, 3150, 1, 1, 2, false, true, false, false},
    {"COLORJET", "Color Jet", 180, 180, 1440, 1890, 1, 3, 8, true, false, false, false},
    {"EPSON24", "24-pin Dot Matrix", 180, 180, 1440, 1890, 1, 1, 2, false, true, false, false},
    {"DOTMTX", "9-pin Dot Matrix", 120, 72, 960, 756, 1, 1, 2, false, true, false, false},
};

TEST_F(PrinterTest, EachDriverReportsItsDeviceThroughDcAndIc)
{
    for (const CapsCase& c : CAPS_CASES) {
        SCOPED_TRACE(c.device);
        for (const bool information : {false, true}) {
            const HDC dc = information ? CreateIC(c.driver, c.device, "LPT1:", nullptr)
                                       : CreateDC(c.driver, c.device, "LPT1:", nullptr);
            ASSERT_TRUE(dc);
            EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpiX);
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpiY);
            EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horzRes);
            EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vertRes);
            EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bitsPixel);
            EXPECT_EQ(GetDeviceCaps(dc, PLANES), c.planes);
            EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.numColors);
            EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_DIBTODEV) != 0, c.dibToDev);
            EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING) != 0, c.banding);
            // QUERYESCSUPPORT reads the queried code through a pointer as a 16-bit value, so the
            // codes need variables of exactly that size.
            const int16_t tech = GETTECHNOLOGY, band = BANDINFO;
            EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &tech, nullptr), c.postScript ? 1 : 0);
            EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &band, nullptr), c.bandInfo ? 1 : 0);
            if (c.postScript) {
                char text[32] = {};
                EXPECT_EQ(Escape(dc, GETTECHNOLOGY, 0, nullptr, text), 1);
                EXPECT_STREQ(text, "PostScript");
            }
            // An information context prints nothing.
            if (information) { EXPECT_EQ(Escape(dc, STARTDOC, 3, "job", nullptr), SP_ERROR); }
            EXPECT_TRUE(DeleteDC(dc));
        }
    }
    EXPECT_FALSE(CreateDC("NOSUCH", "Printer", "LPT1:", nullptr));
    // A driver whose file is gone cannot be opened.
    std::string full;
    std::filesystem::path host;
    // This comes after the loop because the table's last case still has to open DOTMTX, which
    // needs its driver file.
    ASSERT_EQ(DosResolve("C:\\WINDOWS\\SYSTEM\\DOTMTX.DRV", full, host), 0);
    ASSERT_TRUE(std::filesystem::remove(host));
    EXPECT_FALSE(CreateIC("DOTMTX", "9-pin Dot Matrix", "COM1:", nullptr));
}

TEST_F(PrinterTest, BandedRasterJobClipsToEachBandAndSpoolsOnePngPerPage)
{
    // With 1000-row bands a page of 3150 rows needs four graphics bands, the last only 150 rows
    // high. The text band comes on top of that, so each page takes five bands.
    PrintTestFaults().bandHeight = 1000;
    const HDC dc = CreateDC("LASER", "Laser 300", "LPT1:", nullptr);
    ASSERT_TRUE(dc);
    ASSERT_GT(Escape(dc, STARTDOC, 10, "My Photo 1", nullptr), 0);
    std::vector<RECT> bands;
    std::vector<BANDINFOSTRUCT> kinds;
    for (int page = 0; page < 2; ++page) {
        BANDINFOSTRUCT mine{TRUE, TRUE, {0, 0, 0, 0}};
        // An input record with no output tells the driver what the page holds. It is sent before
        // the page's first NEXTBAND.
        Escape(dc, BANDINFO, sizeof mine, &mine, nullptr);
        for (;;) {
            RECT band{};
            ASSERT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), 1);
            // An empty rectangle means that the page is finished. No NEWFRAME is sent in this
            // loop, so NEXTBAND alone must get both pages spooled.
            if (IsRectEmpty(&band)) break;
            bands.push_back(band);
            BANDINFOSTRUCT info{};
            // The same escape with only an output record asks what the current band is for.
            Escape(dc, BANDINFO, 0, nullptr, &info);
            kinds.push_back(info);
            // A black bar across the whole page: only the band takes it.
            PatBlt(dc, 0, 100, 2400, 2950, BLACKNESS);
        }
    }
    ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    DeleteDC(dc);

    // Per page: the text band over the page, then 1000-row graphics bands.
    ASSERT_EQ(bands.size(), 10u);
    // Index 0 is the first page's text band and indexes 1 to 4 are its graphics bands; the second
    // page starts at index 5.
    EXPECT_TRUE(kinds[0].fText && !kinds[0].fGraphics);
    EXPECT_EQ(bands[0].bottom, 3150);
    EXPECT_EQ(bands[1].top, 0);
    EXPECT_EQ(bands[1].bottom, 1000);
    EXPECT_EQ(bands[4].top, 3000);
    EXPECT_EQ(bands[4].bottom, 3150);
    EXPECT_TRUE(kinds[1].fGraphics && !kinds[1].fText);

    ASSERT_EQ(PrintSpooledFiles().size(), 2u);
    // The expected names drop the blanks, use capitals and keep six letters of the job name, which
    // leaves room for a two-digit number within the eight characters of a DOS name.
    EXPECT_EQ(PrintSpooledFiles()[0], "C:\\SPOOL\\MYPHOT01.PNG");
    EXPECT_EQ(PrintSpooledFiles()[1], "C:\\SPOOL\\MYPHOT02.PNG");
    int w = 0, h = 0, channels = 0;
    const std::vector<BYTE> px = ReadPng(PrintSpooledFiles()[1], w, h, channels);
    ASSERT_EQ(w, 2400);
    ASSERT_EQ(h, 3150);
    EXPECT_EQ(channels, 1);
    // The bar starts at row 100 and is 2950 rows high, so it covers rows 100 to 3049. The rows on
    // both sides of each edge are checked. As the bar was drawn again in each band, this also
    // shows that the bands join without a gap or a shift.
    EXPECT_EQ(px[size_t(99) * 2400 + 5], 255);
    EXPECT_EQ(px[size_t(100) * 2400 + 5], 0);
    EXPECT_EQ(px[size_t(3049) * 2400 + 2399], 0);
    EXPECT_EQ(px[size_t(3050) * 2400 + 5], 255);
}

TEST_F(PrinterTest, UnbandedColourPageComesOutAtNewframeInItsColours)
{
    const HDC dc = CreateDC("COLORJET", "Color Jet", "LPT2:", nullptr);
    ASSERT_TRUE(dc);
    ASSERT_GT(Escape(dc, STARTDOC, 0, "colour", nullptr), 0);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // FillRect leaves out the right and bottom edges, so columns 10 to 29 and rows 20 to 39 turn
    // red.
    const RECT r{10, 20, 30, 40};
    FillRect(dc, &r, red);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    DeleteDC(dc);
    DeleteObject(red);
    ASSERT_EQ(PrintSpooledFiles().size(), 1u);
    int w = 0, h = 0, channels = 0;
    const std::vector<BYTE> px = ReadPng(PrintSpooledFiles()[0], w, h, channels);
    ASSERT_EQ(channels, 3);
    ASSERT_EQ(w, 1440);
    // Column 15 of row 25 lies inside the rectangle; its first byte is at (25 * 1440 + 15) * 3 =
    // 108045. Row 45 in the same column lies below it.
    const BYTE* inside = &px[(size_t(25) * 1440 + 15) * 3];
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    const BYTE* outside = &px[(size_t(45) * 1440 + 15) * 3];
    // The AND of the three channels is 255 only when each of them is 255, so one comparison proves
    // white.
    EXPECT_EQ(outside[0] & outside[1] & outside[2], 255);
}

TEST_F(PrinterTest, PostScriptJobKeepsPassthroughBytesAndShowsText)
{
    const HDC dc = CreateDC("PSCRIPT", "PostScript Printer", "LPT1:", nullptr);
    ASSERT_TRUE(dc);
    ASSERT_GT(Escape(dc, STARTDOC, 4, "Scan", nullptr), 0);
    // Bytes that PostScript would never write itself, a zero among them.
    const BYTE pass[] = {6, 0, '%', 0x00, 0xFF, '(', '\n', 'x'};
    // The first two bytes, 6 and 0, are the little-endian count of the six bytes after them. The
    // result is that count, not the size of the whole buffer.
    EXPECT_EQ(Escape(dc, PASSTHROUGH, sizeof pass, pass, nullptr), 6);
    TextOut(dc, 10, 20, "a(b)", 4);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    DeleteDC(dc);
    ASSERT_EQ(PrintSpooledFiles().size(), 1u);
    EXPECT_EQ(PrintSpooledFiles()[0], "C:\\SPOOL\\SCAN01.PS");
    const std::string ps = ReadDos(PrintSpooledFiles()[0]);
    EXPECT_EQ(ps.rfind("%!PS-Adobe-2.0\n", 0), 0u);
    // The explicit length of 6 keeps the zero byte in the search text; without it the string would
    // end after the percent sign.
    EXPECT_NE(ps.find(std::string("%\0\xFF(\nx", 6)), std::string::npos);
    // Parentheses delimit PostScript strings, so those inside the text must arrive with a
    // backslash before them. The 10 after the string is the x position given to TextOut.
    EXPECT_NE(ps.find("(a\\(b\\)) 10 "), std::string::npos);
    EXPECT_NE(ps.find("restore showpage\n%%Trailer\n%%Pages: 1\n"), std::string::npos);
}

TEST_F(PrinterTest, AbortProcedureEndsTheJobAndDropsItsPages)
{
    // A lambda converts to a plain function pointer only if it captures nothing, so the counter is
    // static. It is set to 0 separately because a static keeps its value if the test runs again in
    // the same process.
    static int calls;
    calls = 0;
    // Returns 1 on the first call and 0 from the second on. The results below hold only if
    // STARTDOC does not call the procedure and each NEXTBAND calls it once.
    const ABORTPROC stopSecond = [](HDC, int16_t) noexcept -> BOOL { return ++calls < 2; };
    PrintTestFaults().bandHeight = 2000;
    const HDC dc = CreateDC("EPSON24", "24-pin Dot Matrix", "LPT3:", nullptr);
    ASSERT_TRUE(dc);
    // The escape gets the address of the variable that holds the pointer, not the procedure's own
    // address.
    EXPECT_EQ(Escape(dc, SETABORTPROC, sizeof stopSecond, &stopSecond, nullptr), 1);
    ASSERT_GT(Escape(dc, STARTDOC, 0, "dots", nullptr), 0);
    RECT band{};
    EXPECT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), 1);
    EXPECT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), SP_APPABORT);
    // Once aborted, the job stays aborted: later escapes report the same code instead of starting
    // a new page.
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_APPABORT);
    DeleteDC(dc);
    EXPECT_TRUE(PrintSpooledFiles().empty());
}

TEST_F(PrinterTest, FaultsRefuseTheJobOrRunOutOfDisk)
{
    PrintTestFaults().startDocResult = SP_ERROR;
    HDC dc = CreateDC("LASER", "Laser 300", "LPT1:", nullptr);
    EXPECT_EQ(Escape(dc, STARTDOC, 0, "x", nullptr), SP_ERROR);
    // With STARTDOC refused there is no job, so finishing a page is an error too.
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);
    DeleteDC(dc);

    // The faults stay set until they are replaced; without this reset the next STARTDOC would be
    // refused as well.
    PrintTestFaults() = PrintFaults{};
    PrintTestFaults().outOfDiskAtPage = 2;
    dc = CreateDC("LASER", "Laser 300 Basic", "LPT3:", nullptr);
    ASSERT_GT(Escape(dc, STARTDOC, 0, "two", nullptr), 0);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    // Page 1 is already on the disk at this point, so the empty list after the failure on page 2
    // shows that finished pages are taken back too.
    EXPECT_EQ(PrintSpooledFiles().size(), 1u);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_OUTOFDISK);
    // The failed job leaves nothing behind.
    EXPECT_TRUE(PrintSpooledFiles().empty());
    EXPECT_EQ(Escape(dc, ABORTDOC, 0, nullptr, nullptr), SP_APPABORT);
    DeleteDC(dc);
    EXPECT_FALSE(PrintEscapeLog().empty());
}

// Leaves a mark on the window when the message arrives, which the test can read with GetProp after
// the dialog has closed.
LRESULT CALLBACK DevModeWatcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_DEVMODECHANGE) SetProp(window, "changed", HANDLE(WORD(1)));
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(PrinterTest, DeviceModeStoresLandscapeAndCopiesAndTellsEveryWindow)
{
    static const ModuleDesc TEST_MODULE{"PRNTEST.EXE", "PRNTEST", MODULE_PROGRAM, nullptr, nullptr,
                                        nullptr,       {},        nullptr,        0};
    ModuleRegisterBuiltin(TEST_MODULE);
    const HINSTANCE instance = ModuleCreateInstance(TEST_MODULE, TestTask());
    ASSERT_TRUE(RegisterTestClass(instance, DevModeWatcher, "Watch"));
    const HWND watcher =
        CreateWindow("Watch", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND{}, HMENU{}, instance, nullptr);
    const HINSTANCE driver = LoadLibrary("LASER.DRV");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a module handle.
    ASSERT_GE(WORD(driver), 32);
    const auto mode = reinterpret_cast<DEVICEMODEPROC>(GetProcAddress(driver, "DEVICEMODE"));
    ASSERT_TRUE(mode);
    using namespace dialog_steps;
    std::string title;
    // The steps are queued before the dialog opens, because the driver's entry is modal and does
    // not return until the dialog is closed.
    RunSteps({[&] {
                  const HWND d = DialogCaptioned("Printer Options");
                  title = ItemText(d, 101);
                  SendMessage(d, WM_COMMAND, 103, 0);
                  SetDlgItemText(d, 104, "0");
                  // OK is posted, not sent: the refusal box is modal, and a sent message would
                  // keep this step from returning until the box was gone.
                  PostMessage(d, WM_COMMAND, IDOK, 0);
              },
              // Copies of 0 are refused with a box; the dialog stays.
              [] { PostMessage(GetActiveWindow(), WM_COMMAND, IDOK, 0); },
              [] {
                  const HWND d = DialogCaptioned("Printer Options");
                  ASSERT_TRUE(d);
                  SetDlgItemText(d, 104, "3");
                  PostMessage(d, WM_COMMAND, IDOK, 0);
              }});
    mode(watcher, driver, "Laser 300", "LPT1:");
    EXPECT_TRUE(StepsDone());
    EXPECT_EQ(title, "Laser 300 on LPT1:");
    // Orientation 2 is landscape, and 3 is the count from the second try, so the refused 0 was not
    // kept.
    EXPECT_EQ(GetProfileInt("Laser 300,LPT1:", "Orientation", 0), 2);
    EXPECT_EQ(GetProfileInt("Laser 300,LPT1:", "Copies", 0), 3);
    EXPECT_EQ(WORD(GetProp(watcher, "changed")), 1);
    // Landscape turns the page.
    const HDC ic = CreateIC("LASER", "Laser 300", "LPT1:", nullptr);
    // The new context picks up the stored setting: the 2400 by 3150 portrait page now reports its
    // sides swapped.
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 3150);
    EXPECT_EQ(GetDeviceCaps(ic, VERTRES), 2400);
    DeleteDC(ic);
    FreeLibrary(driver);
    DestroyWindow(watcher);
}

}  // namespace

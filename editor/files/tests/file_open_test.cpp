// Opening files: the reader loop's order from the last-used format, what a
// failed reader leaves, TIFFs of every layout and compression made by the
// field's tools and compared pixel for pixel, damaged TIFFs, the already-open
// check, Restore, command files and the text helpers.
#include "file_fixture.h"

#include <cstring>

#include "dialog_steps.h"
#include "kernel/profile.h"

using namespace fotrel;

namespace {

// Fake readers that note the order they are asked in; the one named accepts.
std::vector<WORD> calls;
WORD acceptor = 0;
int16_t failWith = 0;   // a reader that fails after making its buffer
HWND paintedFrame{};    // a window whose paint a read may not find pending
bool paintPending = false;

int16_t FakeRead(WORD id, ReadResult* r) noexcept
{
    calls.push_back(id);
    if (paintedFrame && GetUpdateRect(paintedFrame, nullptr, FALSE)) paintPending = true;
    if (id == acceptor) {
        r->imageType = r->subtype = IMAGE_GRAY;
        r->bitsPerPixel = 8, r->planes = 1, r->width = 4, r->height = 3, r->rowAlignment = 4;
        r->compression = 1;
        r->xResolution = id == 6 ? 0 : 300, r->yResolution = id == 6 ? 0 : 200;
        r->fileSizeLow = 2;
        // -40 means the format is known but the file cannot be read: nothing was made.
        if (failWith != ERR_FORMAT_VERSION) r->buffer = BufCreate(8, 4, 3, 1, 4, 0);
        if (failWith) {
            // Leaves its buffer named, as a careless reader would: the loop frees it.
            return failWith;
        }
        return 0;
    }
    return ERR_NOT_THIS_FORMAT;
}
template <WORD ID>
int16_t Fake(HFILE, ReadResult* r) noexcept
{
    return FakeRead(ID, r);
}
const FormatEntry FAKES[] = {
    {1, "TIFF", 72, nullptr, Fake<1>}, {2, "TARGA", 49, nullptr, Fake<2>}, {3, "BMP", 46, nullptr, Fake<3>},
    {4, "EPS", 38, nullptr, Fake<4>},  {5, "PCX", 46, nullptr, Fake<5>},   {6, "GIF", 38, nullptr, Fake<6>},
};

}  // namespace

class OpenTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        calls.clear();
        acceptor = 0;
        failWith = 0;
        std::ofstream(temp_ / "ANY.DAT") << "some bytes";
    }
    int16_t ReadAny()
    {
        const HFILE f = _lopen("C:\\TEMP\\ANY.DAT", READ);
        EXPECT_NE(f, HFILE_ERROR);
        const int16_t r = ReadImageFile(f, "c:\\temp\\any.dat");
        _lclose(f);
        return r;
    }
    int16_t ReadFile(const std::string& name)
    {
        const HFILE f = _lopen(Dos(name).c_str(), READ);
        if (f == HFILE_ERROR) return -999;
        const int16_t r = ReadImageFile(f, Dos(name).c_str());
        _lclose(f);
        return r;
    }
};

TEST_F(OpenTest, ReadersAreTriedFromTheLastUsedFormatRoundTheCycle)
{
    OpenReaderTable() = FAKES;
    struct Case {
        WORD lastUsed, acceptor;
        std::vector<WORD> order;
    };
    const Case cases[] = {
        {3, 6, {3, 4, 5, 6}},            // a GIF after a BMP
        {3, 0, {3, 4, 5, 6, 1, 2}},      // nobody takes it: then the JPEG helper
        {1, 1, {1}},
        {6, 2, {6, 1, 2}},
        {7, 3, {1, 2, 3}},               // 7 is the helper's: the cycle starts at TIFF
        {0, 2, {1, 2}},                  // outside 1-7 counts as 1
        {9, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "last used " << c.lastUsed << ", taken by " << c.acceptor);
        calls.clear();
        acceptor = c.acceptor;
        LastUsedFormat() = c.lastUsed;
        const int16_t before = BufferCount();
        const int16_t doc = ReadAny();
        EXPECT_EQ(calls, c.order);
        if (c.acceptor == 0) {
            EXPECT_EQ(doc, ERR_NOT_THIS_FORMAT) << "no JPEG file either: the helper leaves it to the editor";
            EXPECT_FALSE(JpegHelperHandled());
            EXPECT_EQ(BufferCount(), before);
            continue;
        }
        ASSERT_GE(doc, 1);
        DocScope d(doc);
        EXPECT_EQ(d->fileFormat, c.acceptor);
        EXPECT_STREQ(d->path, "c:\\temp\\any.dat");
        EXPECT_EQ(d->imageType, IMAGE_GRAY);
        EXPECT_EQ(d->fileSizeLow, 2);
        EXPECT_EQ(BufGetInfo(d->image, BI_WIDTH), 4);
        EXPECT_EQ(LastUsedFormat(), c.lastUsed) << "reading does not move the last-used format";
    }
    ExpectOnlyScriptedBoxes();
}

TEST_F(OpenTest, AResultWithoutResolutionTakesTheDisplaysAndAFailedReaderLeavesNothing)
{
    OpenReaderTable() = FAKES;
    acceptor = 6;
    const int16_t doc = ReadAny();
    ASSERT_GE(doc, 1);
    {
        DocScope d(doc);
        EXPECT_EQ(d->xResolution, 96) << "the display's LOGPIXELSX";
        EXPECT_EQ(d->yResolution, 96);
    }
    DocFree(doc);

    const int16_t before = BufferCount();
    for (int16_t code : {int16_t(ERR_READ), int16_t(-14), int16_t(ERR_CANCELLED), int16_t(ERR_FORMAT_VERSION)}) {
        SCOPED_TRACE(code);
        failWith = code;
        acceptor = 2;
        calls.clear();
        EXPECT_EQ(ReadAny(), code);
        EXPECT_EQ(calls, (std::vector<WORD>{1, 2})) << "the loop stops at the first other failure";
        EXPECT_EQ(BufferCount(), before) << "the buffer the block named was freed";
    }
}

TEST_F(OpenTest, TiffsOfEveryLayoutAndCompressionOpenAsTheToolsDecodeThem)
{
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick or libtiff's tools are missing";
    ASSERT_TRUE(Tool("convert -size 45x31 -seed 5 plasma:fractal -depth 8 '" + Host("src.ppm") + "'"));
    const std::string src = Host("src.ppm");
    struct Case {
        const char* name;
        std::string make;      // how the file is made from src.ppm
        WORD type, subtype, compression;
        bool predictor, motorola;
    };
    const std::string convert = "convert '" + src + "' ";
    const Case cases[] = {
        {"RGB.TIF", convert + "-compress None", IMAGE_RGB, 1, 1, false, false},
        {"RGBLZW.TIF", "tiffcp -c lzw RGB.TIF", IMAGE_RGB, 1, 5, false, false},
        {"RGBPRED.TIF", "tiffcp -c lzw:2 RGB.TIF", IMAGE_RGB, 1, 5, true, false},
        {"RGBPLAN.TIF", "tiffcp -p separate RGB.TIF", IMAGE_RGB, 1, 1, false, false},
        {"RGBMM.TIF", "tiffcp -B -c lzw RGB.TIF", IMAGE_RGB, 1, 5, false, true},
        {"GRAY.TIF", convert + "-colorspace Gray -compress None", IMAGE_GRAY, 2, 1, false, false},
        {"GRAYLZW.TIF", "tiffcp -c lzw:2 GRAY.TIF", IMAGE_GRAY, 2, 5, true, false},
        {"PAL.TIF", convert + "-colors 200 -depth 8 -type Palette -compress None", IMAGE_INDEXED, 3, 1, false, false},
        {"PALLZW.TIF", "tiffcp -c lzw PAL.TIF", IMAGE_INDEXED, 3, 5, false, false},
        // A 4-bit source is a 16-colour screen-capture kind of image.
        {"PAL16.TIF", convert + "-colors 16 -type Palette -depth 4 -compress None", IMAGE_INDEXED, 7, 1, false, false},
        {"BW.TIF", convert + "-monochrome -depth 1 -compress None", IMAGE_INDEXED, 4, 1, false, false},
        {"BWPACK.TIF", "tiffcp -c packbits BW.TIF", IMAGE_INDEXED, 4, 32773, false, false},
        {"BWLZW.TIF", "tiffcp -c lzw BW.TIF", IMAGE_INDEXED, 4, 5, false, false},
        {"BWMM.TIF", "tiffcp -B -c packbits BW.TIF", IMAGE_INDEXED, 4, 32773, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cmd = c.make.rfind("tiffcp", 0) == 0
                                    ? "cd '" + temp_.string() + "' && " + c.make + " " + c.name
                                    : c.make + " '" + Host(c.name) + "'";
        ASSERT_TRUE(Tool(cmd)) << cmd;
        const std::vector<BYTE> reference = Decode(Host(c.name), "rgb");
        ASSERT_FALSE(reference.empty());

        const int16_t doc = OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos(c.name).c_str());
        ExpectOnlyScriptedBoxes();
        ASSERT_GE(doc, 1);
        {
            DocScope d(doc);
            EXPECT_EQ(d->fileFormat, FORMAT_TIFF);
            EXPECT_EQ(d->imageType, c.type);
            EXPECT_EQ(ImageTypeEffective(d->imageType, d->subtype), int16_t(c.subtype));
            EXPECT_EQ(d->compression, c.compression);
            EXPECT_EQ(d->tiffByteOrder, c.motorola ? DOC_BYTE_ORDER_MOTOROLA : 0);
            // LZW files keep the predictor and strip code 8 for their next save.
            EXPECT_EQ(d->tiffDetails, c.compression == 5 ? WORD((c.predictor ? 1 : 0) | 8 << 8) : WORD(0));
        }
        EXPECT_EQ(DocRgb(doc), reference) << "pixel for pixel";
        DocFree(doc);
    }
}

TEST_F(OpenTest, DamagedTiffsGiveTheirCodesAndLeaveNothing)
{
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick or libtiff's tools are missing";
    ASSERT_TRUE(Tool("convert -size 40x40 -seed 2 plasma:fractal -depth 8 -compress None '" + Host("RGB.TIF") + "'"));
    ASSERT_TRUE(Tool("convert -size 40x40 -seed 2 plasma:fractal -depth 8 -compress LZW '" + Host("LZW.TIF") + "'"));
    ASSERT_TRUE(Tool("cd '" + temp_.string() + "' && tiffcp -c jpeg RGB.TIF JPG.TIF"));
    ASSERT_TRUE(Tool("cd '" + temp_.string() + "' && tiffcp -c packbits RGB.TIF PACK.TIF"));
    // The tools' Group 3 is compression 3 (T.4), not the 1-D Modified Huffman of code 2.
    ASSERT_TRUE(Tool("convert -size 40x40 -seed 2 plasma:fractal -monochrome -depth 1 -compress None '" +
                     Host("BW.TIF") + "'"));
    ASSERT_TRUE(Tool("cd '" + temp_.string() + "' && tiffcp -c g3:1d BW.TIF G3.TIF"));
    // Cut inside the pixel data.
    const std::vector<BYTE> rgb = ReadHostFile(temp_ / "RGB.TIF");
    std::ofstream(temp_ / "CUT.TIF", std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), 2000);
    // LZW data overwritten with codes past the table.
    std::vector<BYTE> lzw = ReadHostFile(temp_ / "LZW.TIF");
    for (size_t i = 20; i < 400 && i < lzw.size(); ++i) lzw[i] = 0xFF;
    std::ofstream(temp_ / "BADLZW.TIF", std::ios::binary).write(reinterpret_cast<const char*>(lzw.data()), std::streamsize(lzw.size()));

    struct Case {
        const char* name;
        int16_t code;
    } const cases[] = {
        {"CUT.TIF", ERR_READ},
        {"JPG.TIF", ERR_FORMAT_VERSION},
        {"PACK.TIF", ERR_TIFF_PACKBITS_TYPE},
        {"G3.TIF", ERR_FORMAT_VERSION},
        {"BADLZW.TIF", -14},
    };
    const int16_t buffers = BufferCount();
    const int16_t docs = DocList(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFile(c.name), c.code);
        EXPECT_EQ(BufferCount(), buffers);
        EXPECT_EQ(DocList(nullptr), docs);
    }
    // Through OpenImage the code is shown once, with the file's name.
    MsgBoxScriptPush({"Cannot read file", "", -1, IDOK});
    EXPECT_EQ(OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos("CUT.TIF").c_str()), 0);
    MsgBoxScriptPush({"not found", "", -1, IDOK});
    EXPECT_EQ(OpenImageIndex(frame_, OPEN_NO_WINDOW, "C:\\TEMP\\NOSUCH.TIF"), 0);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

// A file that no reader takes and that is no JPEG file either (a GIF89a,
// random bytes named .TIF) gets the editor's own message in the editor's
// box; the JPEG helper speaks only of a JPEG file it cannot read.
TEST_F(OpenTest, AFileNoReaderTakesGetsTheEditorsMessageAndADamagedJpegTheHelpers)
{
    // Long enough that no reader runs out of bytes before it knows the file is not its own.
    std::string noise(2000, '\0');
    uint32_t seed = 12345;
    for (char& b : noise) b = char((seed = seed * 1103515245u + 12345u) >> 24);
    noise[0] = 0x13;
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
        const char* caption;
    } const cases[] = {
        {"ANIM.GIF", std::string("GIF89a\x02\0\x02\0\x80\0\0", 13) + std::string(2000, '\0'), "Unknown file type.",
         "Fotrel Pro"},
        {"RAND.TIF", noise, "Unknown file type.", "Fotrel Pro"},
        {"HALF.JPG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(2000, '\0'), "cannot be opened.",
         "FRICI"},
    };
    const int16_t buffers = BufferCount();
    const int16_t docs = DocList(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(temp_ / c.name, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        MsgBoxScriptPush({c.text, c.caption, -1, IDOK});
        EXPECT_EQ(OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos(c.name).c_str()), 0);
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        ASSERT_EQ(MsgBoxRecords().size(), 1u) << "one message, never two";
        EXPECT_STREQ(MsgBoxRecords()[0].caption.c_str(), c.caption);
        EXPECT_FALSE(JpegHelperHandled());
        EXPECT_EQ(BufferCount(), buffers);
        EXPECT_EQ(DocList(nullptr), docs);
    }
}

// Once the Open dialog is gone, the frame is painted again where it was
// before the file is read: nothing of the dialog (its active caption) stays
// on the screen behind the read, its progress or a box it brings.
TEST_F(OpenTest, TheOpenDialogLeavesNothingOnTheScreenWhileTheFileIsRead)
{
    std::ofstream(temp_ / "ANY.DAT") << "x";
    OpenReaderTable() = FAKES;
    acceptor = 1;
    paintedFrame = frame_;
    paintPending = false;
    dialog_steps::Type("C:\\TEMP\\ANY.DAT");
    dialog_steps::Press(VK_RETURN);
    // "Load Image File to Clipboard" asks with the dialog and makes no window.
    Shell().openForClipboard = true;
    const int16_t doc = OpenImageIndex(frame_, OPEN_NO_WINDOW, nullptr);
    Shell().openForClipboard = false;
    paintedFrame = HWND{};
    ASSERT_GE(doc, 1);
    EXPECT_EQ(calls, std::vector<WORD>{1});
    EXPECT_FALSE(paintPending) << "the frame still had the dialog's place to paint";
    DocFree(doc);
    ExpectOnlyScriptedBoxes();
}

TEST_F(OpenTest, AFileAlreadyOpenInAWindowIsNotOpenedAgain)
{
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 4, {1});
    SetPath(doc, "c:\\temp\\any.dat");
    DocWindow(doc);
    const int16_t docs = DocList(nullptr);
    MsgBoxScriptPush({"already open", "", -1, IDOK});
    EXPECT_EQ(OpenImage(frame_, OPEN_IN_WINDOW, "C:\\TEMP\\ANY.DAT"), HWND{});
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(DocList(nullptr), docs);
    EXPECT_EQ(DocIsNameOpen("C:\\TEMP\\any.DAT", HWND{}, 0, 1), 1) << "compared without case";
    EXPECT_EQ(DocIsNameOpen("c:\\temp\\any.dat", Shell().activeView, 0, 0), 0) << "the active window does not count";
}

TEST_F(OpenTest, RestoreReReadsTheFileOrTakesTheRestoreCopy)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    ASSERT_TRUE(Tool("convert -size 20x10 gradient:white-black -colorspace Gray -depth 8 -compress None '" + Host("G.TIF") + "'"));
    ASSERT_TRUE(Tool("convert -size 20x10 -seed 4 plasma:fractal -depth 8 -colors 30 -type Palette -compress None '" +
                     Host("P.TIF") + "'"));

    // Gray, read again from its file: the edit is gone, so is the modified mark.
    const int16_t gray = OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos("G.TIF").c_str());
    ASSERT_GE(gray, 1);
    const HWND w = DocWindow(gray);
    const std::vector<BYTE> original = ReadBuffer(DocGetInfo(gray, DI_IMAGE));
    BufFill(DocGetInfo(gray, DI_IMAGE), 7);
    BufSetModified(DocGetInfo(gray, DI_IMAGE), BI_MODIFIED, 1);
    EXPECT_EQ(RestoreImage(frame_), 1);
    EXPECT_EQ(ReadBuffer(DocGetInfo(gray, DI_IMAGE)), original);
    EXPECT_EQ(BufGetInfo(DocGetInfo(gray, DI_IMAGE), BI_MODIFIED), 0);

    // Gray with a restore copy: the copy's pixels come back, the copy stays.
    const int16_t copy = MakeBuffer(8, 20, 10, {9});
    DocScope(gray)->restoreCopy = copy;
    EXPECT_EQ(RestoreImage(frame_), 1);
    EXPECT_EQ(ReadBuffer(DocGetInfo(gray, DI_IMAGE)), std::vector<BYTE>(200, 9));
    EXPECT_EQ(DocScope(gray)->restoreCopy, copy);
    DestroyWindow(w);

    // Indexed with a restore copy: the file is read again and the copy discarded.
    const int16_t indexed = OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos("P.TIF").c_str());
    ASSERT_GE(indexed, 1);
    const HWND pw = DocWindow(indexed);
    const std::vector<BYTE> rgb = DocRgb(indexed);
    const int16_t stale = MakeBuffer(8, 20, 10, {0});
    HPALETTE before{};
    {
        DocScope d(indexed);
        d->restoreCopy = stale;
        before = d->palette;
    }
    BufFill(DocGetInfo(indexed, DI_IMAGE), 0);
    const int16_t buffers = BufferCount();
    EXPECT_EQ(RestoreImage(frame_), 1);
    EXPECT_EQ(DocScope(indexed)->restoreCopy, DOC_NONE);
    EXPECT_EQ(BufferCount(), buffers - 1) << "the copy went, the new image replaced the old";
    EXPECT_NE(DocScope(indexed)->palette, before) << "the file's palette replaced the old one";
    EXPECT_EQ(DocRgb(indexed), rgb);
    EXPECT_EQ(ViewGetInfo(pw, VI_VIEW_PALETTE), int16_t(WORD(DocScope(indexed)->palette)));

    // A document without a path has nothing to restore.
    const int16_t untitled = MakeDoc(IMAGE_GRAY, 2, 2, {});
    DocWindow(untitled);
    EXPECT_EQ(RestoreImage(frame_), 0);
}

TEST_F(OpenTest, ARestoreThatChangesTheSizeRefitsTheZoomLimits)
{
    // A 20 x 10 gray document whose restore copy is 400 x 300.
    const int16_t doc = MakeDoc(IMAGE_GRAY, 20, 10, {3});
    const HWND w = DocWindow(doc);
    WORD enlarge = 0, reduce = 0;
    ZoomGetLimits(20, 10, &enlarge, &reduce);
    {
        ViewScope v(w);
        v->zoomInLimit = enlarge;
        v->zoomOutLimit = reduce;
    }
    ASSERT_EQ(reduce, 5) << "10 rows halve to 2 at most five times over";
    DocScope(doc)->restoreCopy = MakeBuffer(8, 400, 300, {9});
    ASSERT_EQ(RestoreImage(frame_), 1);
    ASSERT_EQ(ViewGetInfo(w, VI_WIDTH), 400);
    ZoomGetLimits(400, 300, &enlarge, &reduce);
    ViewScope v(w);
    EXPECT_EQ(v->zoomInLimit, enlarge);
    EXPECT_EQ(v->zoomOutLimit, reduce) << "the limits follow the restored size";
    EXPECT_EQ(reduce, 16);
}

TEST_F(OpenTest, CommandFilesAreToldFromImages)
{
    std::ofstream(temp_ / "RUN.TXT") << ";Fotrel Pro Open Command File\r\n[ImageFiles]\r\n";
    std::ofstream(temp_ / "NOTE.TXT") << ";Fotrel Pro Open Command Fil";
    EXPECT_EQ(IsCommandFile("C:\\TEMP\\RUN.TXT"), 1);
    EXPECT_EQ(IsCommandFile("C:\\TEMP\\NOTE.TXT"), 0) << "one byte short";
    EXPECT_EQ(IsCommandFile("C:\\TEMP\\ANY.DAT"), 0);
    EXPECT_EQ(IsCommandFile("C:\\TEMP\\NONE.TXT"), 0);
}

TEST_F(OpenTest, TextHelpers)
{
    EXPECT_EQ(StrFindChar("a.b.c", '.'), 2);
    EXPECT_EQ(StrFindChar("abc", '.'), 0);
    EXPECT_EQ(StrFindLastChar("a.b.c", '.'), 4);
    EXPECT_EQ(StrFindLastChar("abc", '.'), 0);
    struct Plain {
        const char* ext;
        int16_t plain;
    } const plains[] = {{"TIF", 1}, {"", 1}, {"JPEG", 0}, {"T*", 0}, {"?", 0}, {"A.B", 0}};
    for (const Plain& p : plains) EXPECT_EQ(ExtIsPlain(p.ext), p.plain) << p.ext;

    char text[64];
    FormatLengthText(640, 100, text, sizeof text, "%d Pixels (%d.%s %s)");
    EXPECT_STREQ(text, "640 Pixels (6.40 Inch)");
    FormatLengthText(45, 100, text, sizeof text, "%d Lines (%d.%s %s)");
    EXPECT_STREQ(text, "45 Lines (0.45 Inch)");
    WriteProfileString("intl", "iMeasure", "0");
    WriteProfileString("intl", "sDecimal", ",");
    FormatLengthText(640, 100, text, sizeof text, "%d Pixels (%d.%s %s)");
    EXPECT_STREQ(text, "640 Pixels (16,26 Cm)");

    struct Temp {
        const char* target;
        const char* temp;
    } const temps[] = {
        {"C:\\PICS\\PHOTO.TIF", "C:\\PICS\\PHOTO.$$$"},
        {"C:\\MY.DIR\\PHOTO", "C:\\MY.DIR\\PHOTO.$$$"},   // the dot of a directory is not the extension
        {"C:PHOTO.JPG", "C:PHOTO.$$$"},
        {"PIC.", "PIC.$$$"},
    };
    for (const Temp& t : temps) {
        char out[SAVE_NAME_BYTES];
        ASSERT_TRUE(SaveTempName(t.target, out, sizeof out)) << t.target;
        EXPECT_STREQ(out, t.temp);
    }
    char small[12];
    EXPECT_TRUE(SaveTempName("C:\\AB\\B.TIF", small, sizeof small)) << "exactly the field";
    EXPECT_FALSE(SaveTempName("C:\\ABC\\B.TIF", small, sizeof small)) << "one longer than the field";
}

// Tests of the TARGA reader and writer: files made by ImageMagick and
// netpbm read to the tools' pixels, hand-built variants, round trips read
// back by ImageMagick, and a table of damaged files.
#include <gtest/gtest.h>

#include "format_files.h"

using namespace fotrel;
using namespace formattest;

namespace {

// 37 x 23 makes 851 pixels, enough for all 256 colours of the large map to occur. The convert
// commands repeat the size as text and must change with it.
constexpr WORD W = 37, H = 23;

// A TARGA file: the 18-byte header, an ID field, the map and the pixels as given.
Bytes Tga(BYTE imageType, BYTE mapType, WORD mapLength, BYTE entryBits, WORD width, WORD height, BYTE depth,
          BYTE descriptor, const Bytes& map, const Bytes& pixels, BYTE idLength = 0)
{
    // The header's fields and the bytes behind it are set independently, so a test can state a map
    // or depth that the data does not match. Image type is at byte 2 and the descriptor at byte
    // 17.
    Bytes b{idLength, mapType, imageType};
    Put16(b, 0);          // first map entry
    Put16(b, mapLength);  // map length
    b.push_back(entryBits);
    Put16(b, 0), Put16(b, 0);  // origin
    Put16(b, width), Put16(b, height);
    b.push_back(depth);
    // In the descriptor 0x20 means that the top row is stored first; 0 means bottom-up.
    b.push_back(descriptor);
    b.insert(b.end(), idLength, 'i');
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Rows of a picture in the opposite vertical order.
Bytes Flip(const Bytes& rows, size_t rowBytes)
{
    Bytes out;
    // The test comes before the decrement, so the body sees the last row down to row 0 and the
    // unsigned counter ends the loop without wrapping inside it.
    for (size_t r = rows.size() / rowBytes; r-- > 0;)
        out.insert(out.end(), rows.begin() + long(r * rowBytes), rows.begin() + long((r + 1) * rowBytes));
    return out;
}

class TargaTest : public FormatFilesTest {
protected:
    // What netpbm's reader decodes, as R, G, B bytes. ImageMagick keeps a
    // file's rows in their stored order and notes the orientation beside
    // them, so its plain decode of a bottom-up file stands on its head.
    Bytes TgaToolRgb(const std::string& host)
    {
        // Both sides of a comparison are then top row first, whatever order the file uses. A
        // failed command gives an empty result.
        const std::string out = host + ".nb.rgb";
        if (!codectest::Run("(tgatoppm '" + host + "' | convert ppm:- -depth 8 rgb:'" + out + "')")) return {};
        return codectest::FileRead(out);
    }
};

TEST_F(TargaTest, ToolFilesReadToTheToolsPixels)
{
    if (!RequireTools({"convert", "ppmtotga", "tgatoppm"})) return;
    Put("src.raw", codectest::TestPicture(W, H, 3, 5));
    // Sixteen and 256 colours exactly, so that the maps have the lengths the reader takes.
    Bytes sixteen = codectest::TestPicture(W, H, 3, 6), many = sixteen;
    // The colours repeat every 16 or 256 pixels. In the larger picture red alone runs through 0 to
    // 255, so each of the 256 colours differs, while green and blue repeat with the same period
    // and add no more.
    for (size_t i = 0; i < sixteen.size() / 3; ++i) {
        const PALETTEENTRY a = PaletteColour(int(i % 16)), b = PaletteColour(int(i % 256));
        sixteen[3 * i] = a.peRed, sixteen[3 * i + 1] = a.peGreen, sixteen[3 * i + 2] = a.peBlue;
        many[3 * i] = BYTE(i), many[3 * i + 1] = BYTE(i * 7), many[3 * i + 2] = b.peBlue;
    }
    Put("src16.raw", sixteen);
    Put("src256.raw", many);
    const std::string in = "convert -size 37x23 -depth 8 rgb:'" + Host("src.raw") + "'";
    const std::string in16 = "convert -size 37x23 -depth 8 rgb:'" + Host("src16.raw") + "'";
    const std::string in256 = "convert -size 37x23 -depth 8 rgb:'" + Host("src256.raw") + "'";
    struct Case {
        const char* name;
        std::string make;
        int16_t type, subtype;
    };
    // Compression is switched off in each command, because the reader refuses run-length coded
    // files, as the table of damaged files shows.
    const Case cases[] = {
        {"im_rgb.tga", in + " -compress none '" + Host("im_rgb.tga") + "'", IMAGE_RGB, IMAGE_RGB},
        {"im_gray.tga", in + " -colorspace gray -type grayscale -compress none '" + Host("im_gray.tga") + "'",
         IMAGE_GRAY, IMAGE_GRAY},
        {"nb_rgb.tga", "(" + in + " ppm:- | ppmtotga -rgb -norle > '" + Host("nb_rgb.tga") + "')", IMAGE_RGB,
         IMAGE_RGB},
        {"nb_gray.tga",
         "(" + in + " -colorspace gray pgm:- | ppmtotga -mono -norle > '" + Host("nb_gray.tga") + "')", IMAGE_GRAY,
         IMAGE_GRAY},
        {"nb_16.tga", "(" + in16 + " ppm:- | ppmtotga -cmap -norle > '" + Host("nb_16.tga") + "')",
         IMAGE_INDEXED, IMAGE_INDEXED16},
        {"nb_256.tga", "(" + in256 + " ppm:- | ppmtotga -cmap -norle > '" + Host("nb_256.tga") + "')",
         IMAGE_INDEXED, IMAGE_INDEXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(codectest::Run(c.make));
        ReadResult r;
        ASSERT_EQ(Read(TargaRead, c.name, r), 0);
        EXPECT_EQ(r.imageType, c.type);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.formatId, FORMAT_TARGA);
        EXPECT_EQ(r.compression, 1);
        EXPECT_EQ(r.xResolution, 0);  // the display's applies
        EXPECT_EQ(MaxDiff(ResultRgb(r), TgaToolRgb(Host(c.name))), 0);
        ReadResultRelease(&r);
    }
}

TEST_F(TargaTest, HandBuiltVariantsRead)
{
    // 2 x 2 pictures: colours and their R, G, B, top row first.
    const Bytes expect = {248, 0, 0, 0, 248, 0, 0, 0, 248, 248, 248, 248};
    // Words are stored low byte first with 5 bits a channel: 0x7C00 is red 31, which reads as 31 *
    // 8 = 248 and not 255. The top bit of 0xFFFF must not change the colour.
    const Bytes px16 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF};  // bit 15 set on the last
    // The fourth byte differs in each pixel, so letting it leak into a colour would show.
    const Bytes bgra = {0, 0, 248, 1, 0, 248, 0, 2, 248, 0, 0, 3, 248, 248, 248, 4};
    const Bytes map24 = {0, 0, 248, 0, 248, 0, 248, 0, 0, 248, 248, 248};  // B, G, R
    const Bytes map16 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};
    // Only the first four entries carry colours and the indices stay within them; the rest are
    // there to reach a map length the reader takes.
    Bytes map256(768, 0), indices = {0, 1, 2, 3};
    std::copy(map24.begin(), map24.end(), map256.begin());
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each file describes the same four colours, so one expected result serves them all. Bottom-up
    // files have their rows turned first. The 24-bit file hides its pixels behind 5 ID bytes and a
    // 2-entry map of 6 bytes, 11 bytes to skip after the header.
    const Case cases[] = {
        {"16-bit pixels, top-down", Tga(2, 0, 0, 0, 2, 2, 16, 0x20, {}, px16)},
        {"16-bit pixels, bottom-up", Tga(2, 0, 0, 0, 2, 2, 16, 0, {}, Flip(px16, 4))},
        {"32-bit pixels", Tga(2, 0, 0, 0, 2, 2, 32, 0x20, {}, bgra)},
        {"24-bit pixels behind an ID field and a map", Tga(2, 1, 2, 24, 2, 2, 24, 0x20, Bytes(6, 9),
                                                        {0, 0, 248, 0, 248, 0, 248, 0, 0, 248, 248, 248}, 5)},
        {"a 16-colour map of 24 bits", [&] {
             Bytes m(48, 0);
             std::copy(map24.begin(), map24.end(), m.begin());
             return Tga(1, 1, 16, 24, 2, 2, 8, 0x20, m, indices);
         }()},
        {"a 256-colour map of 24 bits", Tga(1, 1, 256, 24, 2, 2, 8, 0, map256, Flip(indices, 2))},
        {"a 16-colour map of 15 bits", [&] {
             Bytes m(32, 0);
             std::copy(map16.begin(), map16.end(), m.begin());
             return Tga(1, 1, 16, 15, 2, 2, 8, 0x20, m, indices);
         }()},
        {"a 16-colour map of 16 bits", [&] {
             Bytes m(32, 0);
             std::copy(map16.begin(), map16.end(), m.begin());
             return Tga(1, 1, 16, 16, 2, 2, 8, 0x20, m, indices);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("v.tga", c.file);
        ReadResult r;
        ASSERT_EQ(Read(TargaRead, "v.tga", r), 0);
        EXPECT_EQ(ResultRgb(r), expect);
        ReadResultRelease(&r);
    }
}

TEST_F(TargaTest, GrayFileWithAMapReadsItsPixelsFromBehindTheMap)
{
    // The map is 4 * 3 = 12 bytes of 0xEE; a reader that took it for pixels would return 238s in
    // place of 10, 20, 30.
    Put("g.tga", Tga(3, 1, 4, 24, 3, 1, 8, 0x20, Bytes(12, 0xEE), {10, 20, 30}));
    ReadResult r;
    ASSERT_EQ(Read(TargaRead, "g.tga", r), 0);
    EXPECT_EQ(Pixels(r.buffer, 3), (Bytes{10, 20, 30}));
    ReadResultRelease(&r);
}

TEST_F(TargaTest, IndicesPastASixteenColourMapKeepTheirLowBits)
{
    // Index 21 is 0x15, whose low four bits are 5, and 255 gives 15. The stored pixels thus stay
    // inside the 16-colour palette.
    Put("m.tga", Tga(1, 1, 16, 24, 3, 1, 8, 0x20, Bytes(48, 1), {5, 21, 255}));
    ReadResult r;
    ASSERT_EQ(Read(TargaRead, "m.tga", r), 0);
    EXPECT_EQ(Pixels(r.buffer, 3), (Bytes{5, 5, 15}));
    ReadResultRelease(&r);
}

TEST_F(TargaTest, RoundTripsReadBackByUsAndImageMagick)
{
    const bool tools = RequireTools({"convert", "tgatoppm"});
    for (int16_t type : {IMAGE_RGB, IMAGE_GRAY, IMAGE_INDEXED}) {
        SCOPED_TRACE(type);
        const int16_t doc = MakeDoc(type, W, H);
        ASSERT_EQ(Write(TargaWrite, "rt.tga", doc), 0);
        const Bytes f = Get("rt.tga");
        ASSERT_GE(f.size(), 18u);
        EXPECT_EQ(f[2], type == IMAGE_RGB ? 2 : type == IMAGE_GRAY ? 3 : 1);
        EXPECT_EQ(f[17], 0);  // bottom-up
        // An exact size rules out padding, an ID field or anything after the pixels: 18 + 768 +
        // 851 = 1637 bytes for indexed, 869 for gray and 2571 for RGB.
        EXPECT_EQ(f.size(), 18u + (type == IMAGE_INDEXED ? 768 : 0) + size_t(W) * H * (type == IMAGE_RGB ? 3 : 1));
        ReadResult r;
        ASSERT_EQ(Read(TargaRead, "rt.tga", r), 0);
        EXPECT_EQ(ResultRgb(r), DocRgb(doc));
        ReadResultRelease(&r);
        if (tools) {
            EXPECT_EQ(MaxDiff(TgaToolRgb(Host("rt.tga")), DocRgb(doc)), 0);
            // The writer stores rows bottom-up, so ImageMagick must be told to apply the
            // orientation before its pixels can match.
            EXPECT_EQ(MaxDiff(ToolRgb(Host("rt.tga"), "-auto-orient"), DocRgb(doc)), 0);
        }
        DocFree(doc);
    }
}

TEST_F(TargaTest, TypesWithoutAVariantAreRefused)
{
    for (int16_t type : {IMAGE_BLACK_WHITE, IMAGE_INDEXED16, IMAGE_INDEXED8, IMAGE_SCREEN16}) {
        SCOPED_TRACE(type);
        const int16_t doc = MakeDoc(type, 5, 3);
        EXPECT_EQ(Write(TargaWrite, "no.tga", doc), ERR_TARGA_TYPE);
        DocFree(doc);
    }
    // No file is opened under handle 5; it is just a value other than HFILE_ERROR, so that these
    // calls must be refused for the document 0 or the null request.
    SaveRequest request{};
    EXPECT_EQ(TargaWrite(HFILE_ERROR, 1, &request), ERR_INVALID_HANDLE);
    EXPECT_EQ(TargaWrite(HFILE(5), 0, &request), ERR_INVALID_HANDLE);
    EXPECT_EQ(TargaWrite(HFILE(5), 1, nullptr), ERR_INVALID_PARAMETER);
}

TEST_F(TargaTest, DamagedFilesGiveTheirCodesAndLeaveNothing)
{
    const Bytes rgb4 = Bytes(12, 7);
    struct Case {
        const char* what;
        Bytes file;
        int16_t result;
    };
    // Most cases carry as many bytes as their header calls for, so the header field alone decides
    // the code. The short ones miss by little: 17 of 18 header bytes, 11 of 12 pixel bytes, 700 of
    // 768 map bytes.
    const Case cases[] = {
        {"shorter than the header", Bytes(17, 2), ERR_READ},
        {"run-length coded", Tga(10, 0, 0, 0, 2, 2, 24, 0, {}, rgb4), ERR_NOT_THIS_FORMAT},
        {"a map of 10 entries", Tga(1, 1, 10, 24, 2, 2, 8, 0, Bytes(30, 0), {0, 1, 2, 3}), ERR_NOT_THIS_FORMAT},
        {"a map of 32-bit entries", Tga(1, 1, 16, 32, 2, 2, 8, 0, Bytes(64, 0), {0, 1, 2, 3}), ERR_FORMAT_UNSUPPORTED},
        {"15-bit pixels", Tga(2, 0, 0, 0, 2, 2, 15, 0, {}, Bytes(8, 0)), ERR_NOT_THIS_FORMAT},
        {"gray of 16 bits", Tga(3, 0, 0, 0, 2, 2, 16, 0, {}, Bytes(8, 0)), ERR_FORMAT_UNSUPPORTED},
        {"true colour of 8 bits", Tga(2, 0, 0, 0, 2, 2, 8, 0, {}, Bytes(4, 0)), ERR_FORMAT_UNSUPPORTED},
        {"no width", Tga(2, 0, 0, 0, 0, 2, 24, 0, {}, {}), ERR_NOT_THIS_FORMAT},
        {"pixels cut short", Tga(2, 0, 0, 0, 2, 2, 24, 0, {}, Bytes(11, 0)), ERR_READ},
        {"a map cut short", Tga(1, 1, 256, 24, 2, 2, 8, 0, Bytes(700, 0), {}), ERR_READ},
        {"wider than the store", Tga(3, 0, 0, 0, 32001, 1, 8, 0, {}, Bytes(32001, 0)), ERR_WIDTH_TOO_LARGE},
    };
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.tga", c.file);
        ReadResult r;
        EXPECT_EQ(Read(TargaRead, "bad.tga", r), c.result);
        // A failed read must leave the result without a buffer, since nothing is released here.
        EXPECT_EQ(r.buffer, 0);
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
}

TEST_F(TargaTest, EveryFailedAllocationLeavesNothingBehind)
{
    Bytes m(768, 3);
    // An indexed file is used because it needs a palette as well as a pixel buffer, so the
    // failures reach both.
    Put("oom.tga", Tga(1, 1, 256, 24, W, H, 8, 0, m, Bytes(size_t(W) * H, 9)));
    const int16_t firstFree = NextBufferId();
    const WORD objects = GdiObjectCount();
    int failures = 0;
    // Each round makes a later allocation fail. Once n passes the number the read makes, the read
    // succeeds and has to be released.
    for (DWORD n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        MemoryFailNthAllocation(n);
        ReadResult r;
        const int16_t result = Read(TargaRead, "oom.tga", r);
        // Faults are cleared before the release and the counts, so that a pending one cannot
        // strike there.
        MemoryClearFaults();
        if (result == 0) {
            ReadResultRelease(&r);
        } else {
            EXPECT_TRUE(result == ERR_NO_MEMORY || result == ERR_CANNOT_CREATE_PALETTE) << result;
            ++failures;
        }
        EXPECT_EQ(NextBufferId(), firstFree);
        EXPECT_EQ(GdiObjectCount(), objects);
    }
    // Guards against an empty pass: if the faults never reached the reader, every round would
    // succeed and the checks above would prove nothing.
    EXPECT_GE(failures, 3);
}

}  // namespace

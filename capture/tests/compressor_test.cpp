// Compressor access on the desktop's four codecs: numbers and handlers,
// names, the depths a decompressor delivers and the outputs a compressor
// makes, codec state through 'strd', one frame decoded to RGB, and a
// decompressor found for a format.
#include <cstring>

#include "movie_fixture.h"

using namespace filmgrab;

namespace {

// The parameter is a reference to an array of five chars, so only a literal of exactly four
// characters plus its terminator compiles. Blanks that pad a short code must be written out, as in
// "rle ".
constexpr DWORD FCC(const char (&s)[5])
{
    return VideoFourCC(s[0], s[1], s[2], s[3]);
}

class CompressorTest : public MovieTest {
protected:
    // One-frame movie of 16 by 8 pixels, so the cases of a test differ only in depth, compression
    // and stream handler. Compression and handler are passed separately because the two may
    // disagree, and some cases depend on that.
    MovieRecord* Movie(WORD bits, DWORD compression, DWORD handler)
    {
        MovieShape s{.bits = bits, .width = 16, .height = 8, .frames = 1};
        s.compression = compression;
        s.handler = handler;
        return NewMovie(s);
    }
};

TEST_F(CompressorTest, NumbersHandlersAndNames)
{
    // The position in this array is the compressor's number, so the order matters: the loop checks
    // number to handler and handler to number against the same entry.
    const DWORD HANDLERS[] = {FCC("dib "), FCC("rle "), FCC("yuvu"), FCC("delt")};
    for (int16_t n = 0; n < 4; ++n) {
        EXPECT_EQ(CompressorHandler(n), HANDLERS[n]) << n;
        // The mask clears bit 0x20 in each byte. That turns letters to upper case but also turns a
        // padding blank into a zero byte, so 'rle ' is looked up as "RLE" followed by 0 and must
        // still give 1.
        EXPECT_EQ(CompressorFind(HANDLERS[n] & ~0x20202020u), n) << n;  // found whatever the case
    }
    // Numbers just outside 0 to 3 give handler 0 on either side, while an unlisted handler gives
    // -1, since 0 is a valid number.
    EXPECT_EQ(CompressorHandler(4), 0u);
    EXPECT_EQ(CompressorHandler(-1), 0u);
    EXPECT_EQ(CompressorFind(FCC("mjpg")), -1);

    char name[COMPRESSOR_NAME_CHARS];
    struct Case {
        DWORD handler;
        int16_t result;
        const char* name;
    };
    const Case CASES[] = {
        {HANDLER_RLE, 1, "Run Length Encoding"},  // the program's own decoder: no compressor is asked
        {FCC("delt"), 1, "Delta Frames (temporal test codec)"},
        {FCC("DIB "), 1, "Full Frames (Uncompressed)"},
        {FCC("mjpg"), CAPERR_CODEC_NOT_FOUND, ""},
    };
    // All cases share one name buffer. The failing case comes last, when the buffer still holds
    // the name of the full-frame codec, so the empty string expected there proves that a failure
    // clears it.
    for (const Case& c : CASES) {
        EXPECT_EQ(CompressorName(name, c.handler), c.result);
        EXPECT_STREQ(name, c.name);
    }
    // A null value deletes the key from the section. The codecs behind it move down by one: 'yuvu'
    // goes from 2 to 1 and 'delt' from 3 to 2, which the checks below rely on.
    WritePrivateProfileString("drivers", "VIDC.RLE", nullptr, "SYSTEM.INI");
    EXPECT_EQ(CompressorFind(HANDLER_RLE), -1);
    EXPECT_EQ(CompressorName(name, HANDLER_RLE), 1);  // still named without one
    EXPECT_EQ(CompressorHandler(1), FCC("yuvu"));

    CompressorHandleRecord r{};
    ASSERT_EQ(CompressorOpen(2, &r), 1);  // now 'delt'
    EXPECT_EQ(r.supportsQuality, 1);
    EXPECT_EQ(r.temporalFlags, VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC);
    EXPECT_EQ(r.temporal, 1);
    // CodecClose takes the address of the handle because it also empties it, as the next check
    // shows.
    CodecClose(&r.handle);
    EXPECT_FALSE(r.handle);
    // Only numbers 0 to 2 are left, so 7 names no codec. Opening reports CAPERR_CODEC_RUN here,
    // not the CAPERR_CODEC_NOT_FOUND that a name lookup gives.
    EXPECT_EQ(CompressorOpen(7, &r), CAPERR_CODEC_RUN);
}

// The depths each source's decompressor delivers, its own one preferred.
TEST_F(CompressorTest, TheDepthsADecompressorDelivers)
{
    struct Case {
        const char* name;
        WORD bits;
        DWORD compression, handler;
        // The low byte is the set of depths, with 0x01 for 8 bits, 0x02 for 16 and 0x04 for 24,
        // and the high byte is the preferred one. So 0x407 means all three with 24 bits preferred,
        // and 0x107 the same three with 8 bits preferred.
        WORD formats;
        DWORD handlerAfter;  // the stream header names the decompressor found
    };
    const Case CASES[] = {
        {"24-bit frames", 24, BI_RGB, 0, 0x407, FCC("dib ")},
        {"RLE8", 8, BI_RLE8, HANDLER_RLE, 0x107, FCC("rle ")},
        {"YUV", 16, BI_YUVU, FCC("yuvu"), 0x80F, FCC("yuvu")},
        {"delta frames", 24, BI_DELT, FCC("delt"), 0x407, FCC("delt")},
        {"nothing takes it", 24, FCC("mjpg"), FCC("mjpg"), 0, FCC("mjpg")},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        MovieRecord* m = Movie(c.bits, c.compression, c.handler);
        EXPECT_EQ(DecompressorFormats(m), c.formats);
        // Asking for the formats writes to the stream header: a handler of 0 on uncompressed
        // frames becomes 'dib '. When nothing is found the handler stays as it was.
        EXPECT_EQ(m->videoHeader.fccHandler, c.handlerAfter);
    }
    // Only the stream count is changed and the headers stay usable, so the refusal can come from
    // nothing but the count. The count is put back afterwards.
    MovieRecord* audioOnly = Movie(24, BI_RGB, 0);
    audioOnly->videoStreamCount = 0;
    HIC hic{};
    EXPECT_EQ(DecompressorOpenForMovie(audioOnly, &hic), CAPERR_NO_VIDEO);
    audioOnly->videoStreamCount = 1;
}

// Whether the player can show a movie's frames: only a compressed format
// that no installed decompressor takes is refused, and it says why.
TEST_F(CompressorTest, WhetherAMoviesFramesCanBeShown)
{
    struct Case {
        const char* name;
        WORD bits;
        DWORD compression, handler;
        int16_t result;
    };
    const Case CASES[] = {
        {"uncompressed, no handler", 24, BI_RGB, 0, 1},
        {"uncompressed under a foreign handler", 24, BI_RGB, FCC("mjpg"), 1},
        {"RLE8", 8, BI_RLE8, HANDLER_RLE, 1},
        {"YUV", 16, BI_YUVU, FCC("yuvu"), 1},
        {"delta frames", 24, BI_DELT, FCC("delt"), 1},
        {"delta frames under another handler", 24, BI_DELT, FCC("xxxx"), 1},
        {"motion JPEG", 24, FCC("MJPG"), FCC("mjpg"), CAPERR_CODEC_NOT_FOUND},
        {"video 1", 16, FCC("CRAM"), FCC("msvc"), CAPERR_CODEC_NOT_FOUND},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        MovieRecord* m = Movie(c.bits, c.compression, c.handler);
        // The error code lives in the state shared by the cases, so the code of a refused movie
        // would still be there when the next one is checked.
        Cap().errorCode = 0;
        EXPECT_EQ(DecompressorAvailable(m), c.result);
        // A refusal leaves its own result in the error code, and a success must leave the 0 set
        // above.
        EXPECT_EQ(Cap().errorCode, c.result == 1 ? 0 : c.result);
        // Unlike DecompressorFormats, this question must not touch the header. Uncompressed frames
        // under 'mjpg' are accepted and yet keep 'mjpg'.
        EXPECT_EQ(m->videoHeader.fccHandler, c.handler) << "the stream keeps its handler";
    }
    // The format is the one refused in the cases above, so the answer 1 can come only from the
    // missing video stream.
    MovieRecord* audioOnly = Movie(24, FCC("MJPG"), FCC("mjpg"));
    audioOnly->videoStreamCount = 0;
    EXPECT_EQ(DecompressorAvailable(audioOnly), 1) << "without video there is nothing to decode";
    audioOnly->videoStreamCount = 1;
}

// The outputs a compressor makes from the inputs it is offered.
TEST_F(CompressorTest, TheOutputsACompressorMakes)
{
    struct Case {
        const char* name;
        int16_t number;
        WORD inputs, outputs;
        // One byte for each output depth, holding the set of input depths it can be made from. The
        // YUV row has 0x07 in the second byte: its 16-bit output is made from 8, 16 or 24 bits.
        // The preferred depth appears in the outputs only where the inputs named one.
        BYTE table[4];
    };
    const Case CASES[] = {
        {"full frames from every depth, 24 preferred", 0, 0x407, 0x407, {0x01, 0x02, 0x04, 0}},
        {"full frames from 16 only", 0, 0x002, 0x002, {0, 0x02, 0, 0}},
        {"RLE8 only from 8 bits", 1, 0x107, 0x101, {0x01, 0, 0, 0}},
        {"RLE8 offered no 8-bit input", 1, 0x006, 0, {0, 0, 0, 0}},
        {"YUV made from every depth", 2, 0x007, 0x002, {0, 0x07, 0, 0}},
    };
    MovieRecord* m = Movie(24, BI_RGB, 0);
    // A top-down movie (FFmpeg's raw frames) is offered the same: its frames reach a compressor bottom-up.
    for (const LONG height : {8L, -8L}) {
        // A negative height marks a top-down picture. The whole table runs again with it and must
        // give the same answers.
        m->Format().biHeight = height;
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(height);
            CompressorHandleRecord r{};
            ASSERT_EQ(CompressorOpen(c.number, &r), 1);
            // No expected table contains a 9, so an entry left unwritten fails the comparison,
            // including those that should become 0.
            BYTE table[4] = {9, 9, 9, 9};
            EXPECT_EQ(CompressorOutputFormats(m, &r, c.inputs, table), c.outputs);
            // The bytes are converted to int for the message, since a BYTE would be printed as a
            // character.
            EXPECT_EQ(std::memcmp(table, c.table, 4), 0)
                << int(table[0]) << " " << int(table[1]) << " " << int(table[2]) << " " << int(table[3]);
            // The table is optional: without it the outputs are still worked out and returned.
            EXPECT_EQ(CompressorOutputFormats(m, &r, c.inputs, nullptr), c.outputs);
            CodecClose(&r.handle);
        }
    }
}

// A compressor's state becomes the stream's codec data, and a decompressor gets it back.
TEST_F(CompressorTest, CodecStateTravelsThroughTheStream)
{
    MovieRecord* m = Movie(24, BI_RGB, FCC("delt"));
    CompressorHandleRecord r{};
    // The compressor is chosen by the stream's handler, as the frames themselves are still plain
    // RGB. Opening it also fills the movie's codec data.
    ASSERT_EQ(CompressorOpenForMovie(m, &r), 1);
    EXPECT_EQ(r.temporal, 1);
    ASSERT_TRUE(m->videoExtra);
    ASSERT_EQ(m->videoExtraSize, 8u);
    BYTE state[8];
    // The block is movable, so its address holds only while it is locked. The bytes are copied out
    // before the unlock.
    std::memcpy(state, GlobalLock(m->videoExtra), 8);
    GlobalUnlock(m->videoExtra);
    EXPECT_EQ(std::memcmp(state, "delt", 4), 0);
    CodecClose(&r.handle);

    MovieRecord* d = Movie(24, BI_DELT, FCC("DELT"));
    state[4] = 5;  // the codec's sensitivity
    d->videoExtra = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::memcpy(GlobalLock(d->videoExtra), state, 8);
    GlobalUnlock(d->videoExtra);
    d->videoExtraSize = 8;
    HIC hic{};
    ASSERT_EQ(DecompressorOpenForMovie(d, &hic), 1);
    // The movie asked for 'DELT', and the header now has the spelling of the installed codec.
    EXPECT_EQ(d->videoHeader.fccHandler, FCC("delt"));
    // Zeroed first, so the 5 checked below must have come from the codec.
    BYTE back[8] = {};
    EXPECT_EQ(ICSendMessage(hic, ICM_GETSTATE, PtrToLParam(back), 8), 8);
    EXPECT_EQ(back[4], 5);
    CodecClose(&hic);

    // Both directions fail with the same code when no codec handles the stream.
    MovieRecord* none = Movie(24, FCC("mjpg"), FCC("mjpg"));
    EXPECT_EQ(CompressorOpenForMovie(none, &r), CAPERR_CODEC_RUN);
    EXPECT_EQ(DecompressorOpenForMovie(none, &hic), CAPERR_CODEC_RUN);
}

// One frame decoded to RGB of its own depth: RLE8 by the program, others by
// a decompressor, the same as the decompressor gives when asked itself.
TEST_F(CompressorTest, OneFrameDecodedToRgb)
{
    // A header followed by 1024 zeroed bytes, enough for the 256 four-byte colours of an 8-bit
    // format. The pointer from h() is good as long as the vector is not resized.
    struct Frame {
        std::vector<BYTE> bytes = std::vector<BYTE>(sizeof(BITMAPINFOHEADER) + 1024);
        BITMAPINFOHEADER* h() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
    };
    // RLE8: runs of 3, 4 and 9 across one 16-pixel row.
    Frame rle;
    *rle.h() = BITMAPINFOHEADER{40, 16, 1, 1, 8, BI_RLE8, 8, 0, 0, 256, 0};
    // Pairs of count and value: 3 pixels of 1, 4 of 2 and 9 of 3 make 16, and the pair 0, 1 ends
    // the bitmap.
    const BYTE rows[] = {3, 1, 4, 2, 9, 3, 0, 1};
    std::vector<BYTE> out(16, 0);
    ASSERT_EQ(FrameDecodeToRgb(rle.h(), rows, out.data()), 1);
    EXPECT_EQ(out, std::vector<BYTE>({1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    // No codec was left open, in keeping with RLE8 being decoded by the program itself.
    EXPECT_EQ(ICOpenCount(), 0u);

    // YUV: made by the 'yuvu' compressor from a 24-bit picture, decoded to 16 bits.
    Frame rgb, yuv;
    *rgb.h() = BITMAPINFOHEADER{40, 16, 8, 1, 24, BI_RGB, 16 * 3 * 8, 0, 0, 0, 0};
    std::vector<BYTE> picture(16 * 3 * 8);
    // The step of 7 wraps at 256 and makes neighbouring rows differ, so a row decoded to the wrong
    // place would show.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = BYTE(i * 7);
    HIC c = ICOpen(ICTYPE_VIDEO, FCC("yuvu"), ICMODE_COMPRESS);
    ASSERT_TRUE(c);
    ICSendMessage(c, ICM_COMPRESS_GET_FORMAT, PtrToLParam(rgb.h()), PtrToLParam(yuv.h()));
    std::vector<BYTE> data(16 * 2 * 8);
    DWORD flags = 0, ckid = 0;
    ASSERT_EQ(ICCompress(c, 0, yuv.h(), data.data(), rgb.h(), picture.data(), &ckid, &flags, 0, 0, 0, nullptr,
                         nullptr),
              DWORD(ICERR_OK));
    CodecClose(&c);
    yuv.h()->biSizeImage = DWORD(data.size());
    // The buffers start with different contents, so two decodes that wrote nothing could not pass
    // as equal.
    std::vector<BYTE> ours(16 * 2 * 8, 0), theirs(16 * 2 * 8, 1);
    ASSERT_EQ(FrameDecodeToRgb(yuv.h(), data.data(), ours.data()), 1);
    Frame rgb16;
    *rgb16.h() = BITMAPINFOHEADER{40, 16, 8, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    HIC d = ICOpen(ICTYPE_VIDEO, FCC("yuvu"), ICMODE_DECOMPRESS);
    ASSERT_EQ(ICDecompress(d, 0, yuv.h(), data.data(), rgb16.h(), theirs.data()), DWORD(ICERR_OK));
    CodecClose(&d);
    EXPECT_EQ(ours, theirs);

    Frame unknown;
    *unknown.h() = BITMAPINFOHEADER{40, 16, 8, 1, 24, FCC("mjpg"), 10, 0, 0, 0, 0};
    EXPECT_EQ(FrameDecodeToRgb(unknown.h(), data.data(), ours.data()), CAPERR_CODEC_CONFLICT);
}

// Finding a decompressor from a bare format header, without a movie: the function also fills in
// the RGB header of what will come out and hands over the open codec.
TEST_F(CompressorTest, ADecompressorForAFormat)
{
    struct Case {
        const char* name;
        WORD bits;
        DWORD compression;
        int16_t result;
        WORD resultBits;
        DWORD resultSize;
    };
    // The result size comes from the picture, not from the input's 500 bytes. A row of 40 pixels
    // takes 40 bytes at 8 bits and 80 at 16, both already multiples of four, so 30 rows give 1200
    // and 2400.
    const Case CASES[] = {
        {"RLE8", 8, BI_RLE8, 1, 8, 40 * 30},
        {"YUV", 16, BI_YUVU, 1, 16, 40 * 30 * 2},
        {"nothing takes it", 24, FCC("mjpg"), CAPERR_CODEC_NOT_FOUND, 0, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> in(sizeof(BITMAPINFOHEADER) + 1024), out(sizeof(BITMAPINFOHEADER) + 1024);
        auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(in.data());
        auto* oh = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
        *ih = BITMAPINFOHEADER{40, 40, 30, 1, c.bits, c.compression, 500, 0, 0, DWORD(c.bits == 8 ? 256 : 0),
                               0};
        CompressorHandleRecord r{};
        EXPECT_EQ(DecompressorForFormat(ih, oh, &r), c.result);
        // On failure there is no codec to close, and the output header is not looked at.
        if (c.result != 1) {
            EXPECT_FALSE(r.handle);
            continue;
        }
        EXPECT_TRUE(r.handle);
        EXPECT_EQ(oh->biCompression, DWORD(BI_RGB));
        EXPECT_EQ(oh->biBitCount, c.resultBits);
        EXPECT_EQ(oh->biSizeImage, c.resultSize);
        // After a success the codec belongs to the caller, who has to close it.
        CodecClose(&r.handle);
    }
}

}  // namespace

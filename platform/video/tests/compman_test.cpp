// The compressor manager and its four codecs: what SYSTEM.INI installs,
// their information, round trips of each, the temporal codec's key frames,
// quality and state, and the RLE8 decoder's bounds.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Gives every test a started desktop and checks that it closed the codecs it opened, whether they
// came from ICOpen or ICLocate.
class CompressorTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // asked about here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
    }
    void TearDown() override
    {
        // Counted before the base class tears the desktop down, so that a handle left open is
        // charged to the test that leaked it.
        EXPECT_EQ(ICOpenCount(), 0u);
        DesktopTest::TearDown();
    }
    // A format with room for a colour table.
    struct Format {
        // 1024 bytes hold 256 RGBQUADs. The pointers are worked out from the vector at each call,
        // so a copied Format refers to its own bytes.
        std::vector<BYTE> bytes = std::vector<BYTE>(sizeof(BITMAPINFOHEADER) + 1024);
        BITMAPINFOHEADER* operator->() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
        BITMAPINFOHEADER* get() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
        RGBQUAD* colors() { return reinterpret_cast<RGBQUAD*>(bytes.data() + sizeof(BITMAPINFOHEADER)); }
    };
    static Format Rgb(LONG w, LONG h, WORD bits)
    {
        Format f;
        *f.get() = BITMAPINFOHEADER{40, w, h, 1, bits, BI_RGB, 0, 0, 0, WORD(bits == 8 ? 256 : 0), 0};
        // Rows are rounded up to 4 bytes: 64 pixels of 24 bits take 192 bytes, and 48 rows make
        // 9216.
        f->biSizeImage = DWORD((w * bits / 8 + 3) / 4 * 4 * h);
        // Blue equals the index, so no two entries share a colour and a wrong index shows up as a
        // wrong colour.
        for (int i = 0; i < 256; ++i) f.colors()[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
        return f;
    }
    // A picture with runs and detail: the test picture of the capture driver.
    static std::vector<BYTE> Picture(const BITMAPINFOHEADER& h, DWORD frame)
    {
        std::vector<BYTE> bits(h.biSizeImage);
        const size_t stride = size_t((h.biWidth * h.biBitCount / 8 + 3) / 4 * 4);
        for (LONG y = 0; y < h.biHeight; ++y)
            for (LONG x = 0; x < h.biWidth; ++x) {
                const COLORREF c = CaptureDriverPicturePixel(frame, int(x), int(y), int(h.biWidth), int(h.biHeight));
                BYTE* p = bits.data() + size_t(y) * stride;
                // x / 8 changes once in eight pixels, which leaves runs for the RLE codec while
                // still varying along the row.
                if (h.biBitCount == 8) p[x] = BYTE((GetRValue(c) + GetGValue(c) * 2 + GetBValue(c) + x / 8) & 0xFF);
                else if (h.biBitCount == 24) {
                    p[3 * x] = GetBValue(c);
                    p[3 * x + 1] = GetGValue(c);
                    p[3 * x + 2] = GetRValue(c);
                }
            }
        return bits;
    }
};

TEST_F(CompressorTest, SystemIniInstallsTheCodecsAndARemovedKeyUninstalls)
{
    std::vector<DWORD> handlers;
    ICINFO info{};
    // ICInfo counts installed codecs from 0 and returns FALSE past the last, which ends the loop.
    // The order of the list is part of what is tested.
    for (DWORD n = 0; ICInfo(ICTYPE_VIDEO, n, &info); ++n) handlers.push_back(info.fccHandler);
    const std::vector<DWORD> want = {VideoFourCC('D', 'I', 'B', ' '), VideoFourCC('R', 'L', 'E', ' '),
                                     VideoFourCC('Y', 'U', 'V', 'U'), VideoFourCC('D', 'E', 'L', 'T')};
    EXPECT_EQ(handlers, want);
    struct Case {
        DWORD handler;
        DWORD flags;
        const char* description;
    };
    // The first two are opened by lower-case codes although the list above reports them in upper
    // case, so opening has to accept either.
    const Case CASES[] = {
        {VideoFourCC('d', 'i', 'b', ' '), 0, "Full Frames (Uncompressed)"},
        {VideoFourCC('r', 'l', 'e', ' '), 0, "Run Length Encoding"},
        {VideoFourCC('Y', 'U', 'V', 'U'), 0, "YUV 4:2:2 (16 bit)"},
        {BI_DELT, VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC, "Delta Frames (temporal test codec)"},
    };
    for (const Case& c : CASES) {
        const HIC hic = ICOpen(ICTYPE_VIDEO, c.handler, ICMODE_QUERY);
        ASSERT_TRUE(hic);
        ASSERT_EQ(ICGetInfo(hic, &info, sizeof info), LRESULT(sizeof info));
        EXPECT_EQ(info.dwFlags, c.flags);
        EXPECT_STREQ(info.szDescription, c.description);
        EXPECT_EQ(ICClose(hic), ICERR_OK);
    }
    // A null value deletes the key. With four codecs index 3 was the last; with one gone, only 0
    // to 2 remain, so ICInfo must fail there as well.
    ASSERT_TRUE(WritePrivateProfileString("drivers", "VIDC.YUVU", nullptr, "SYSTEM.INI"));
    EXPECT_FALSE(ICOpen(ICTYPE_VIDEO, BI_YUVU, ICMODE_COMPRESS));
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, 3, &info));
}

TEST_F(CompressorTest, EachCodecRoundTripsItsFrames)
{
    struct Case {
        DWORD handler;
        WORD bits;
        DWORD compression;
        int tolerance;   // the largest difference of a byte after the round trip
    };
    // YUV 4:2:2 shares colour between neighbouring pixels and rounds, so its bytes may differ by
    // up to 24. The others must give back the exact picture.
    const Case CASES[] = {
        {VideoFourCC('r', 'l', 'e', ' '), 8, BI_RLE8, 0},
        {BI_YUVU, 24, BI_YUVU, 24},
        {BI_DELT, 24, BI_DELT, 0},
        {VideoFourCC('d', 'i', 'b', ' '), 24, BI_RGB, 0},
    };
    for (const Case& c : CASES) {
        // The handler is four characters without a terminating zero, so the length is passed.
        SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char*>(&c.handler), 4));
        Format in = Rgb(64, 48, c.bits), out;
        const HIC enc = ICLocate(ICTYPE_VIDEO, c.handler, in.get(), nullptr, ICMODE_COMPRESS);
        ASSERT_TRUE(enc);
        ASSERT_EQ(ICSendMessage(enc, ICM_COMPRESS_GET_FORMAT, PtrToLParam(in.get()), PtrToLParam(out.get())), ICERR_OK);
        EXPECT_EQ(out->biCompression, c.compression);
        // The largest packed size is asked for before the first frame, because ICCompress writes
        // into a buffer the caller has to size.
        const DWORD max = DWORD(ICSendMessage(enc, ICM_COMPRESS_GET_SIZE, PtrToLParam(in.get()), PtrToLParam(out.get())));
        ASSERT_EQ(ICSendMessage(enc, ICM_COMPRESS_BEGIN, PtrToLParam(in.get()), PtrToLParam(out.get())), ICERR_OK);
        // Handler 0 leaves the choice to ICLocate, so the compressed format alone must lead to a
        // decoder that gives back the input format.
        const HIC dec = ICLocate(ICTYPE_VIDEO, 0, out.get(), in.get(), ICMODE_DECOMPRESS);
        ASSERT_TRUE(dec);
        ASSERT_EQ(ICSendMessage(dec, ICM_DECOMPRESS_BEGIN, PtrToLParam(out.get()), PtrToLParam(in.get())), ICERR_OK);
        // Encoder and decoder stay open across the four frames. Only frame 0 is forced to be a key
        // frame, and no previous picture is passed, so the delta codec has to remember it.
        for (DWORD frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            const std::vector<BYTE> pic = Picture(*in.get(), frame);
            std::vector<BYTE> packed(max), back(pic.size(), 0);
            DWORD flags = 0, ckid = 0;
            ASSERT_EQ(ICCompress(enc, frame == 0 ? DWORD(ICCOMPRESS_KEYFRAME) : DWORD(0), out.get(), packed.data(), in.get(),
                                 pic.data(), &ckid, &flags, LONG(frame), 0, 10000, nullptr, nullptr),
                      DWORD(ICERR_OK));
            EXPECT_LE(out->biSizeImage, max);
            // The delta codec marks just frame 0 as a key frame; for the other codecs every frame
            // stands alone and carries the flag.
            if (c.handler == BI_DELT) {
                EXPECT_EQ((flags & AVIIF_KEYFRAME) != 0, frame == 0);
            } else {
                EXPECT_TRUE(flags & AVIIF_KEYFRAME);
            }
            // The length of the packed frame travels in out->biSizeImage, which ICCompress has
            // just set.
            ASSERT_EQ(ICDecompress(dec, 0, out.get(), packed.data(), in.get(), back.data()), DWORD(ICERR_OK));
            int worst = 0;
            for (size_t i = 0; i < pic.size(); ++i) worst = std::max(worst, std::abs(int(pic[i]) - int(back[i])));
            EXPECT_LE(worst, c.tolerance);
            if (c.handler == VideoFourCC('r', 'l', 'e', ' ')) {
                EXPECT_LT(out->biSizeImage, pic.size());
            }
        }
        ICSendMessage(enc, ICM_COMPRESS_END, 0, 0);
        ICSendMessage(dec, ICM_DECOMPRESS_END, 0, 0);
        ICClose(enc);
        ICClose(dec);
    }
}

TEST_F(CompressorTest, TheDeltaCodecKeepsItsStateAndNeedsAKeyFrameFirst)
{
    const HIC hic = ICOpen(ICTYPE_VIDEO, BI_DELT, ICMODE_COMPRESS);
    ASSERT_TRUE(hic);
    // ICQUERY asks whether a configuration dialog exists without opening it.
    EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, ICQUERY, 0), ICERR_OK);
    DWORD v = 0;
    ICSendMessage(hic, ICM_GETDEFAULTQUALITY, PtrToLParam(&v), 0);
    EXPECT_EQ(v, 7500u);
    ICSendMessage(hic, ICM_GETDEFAULTKEYFRAMERATE, PtrToLParam(&v), 0);
    EXPECT_EQ(v, 15u);
    // A null buffer asks for the size of the state; the second call fetches it.
    const LRESULT size = ICSendMessage(hic, ICM_GETSTATE, 0, 0);
    ASSERT_EQ(size, 8);
    std::vector<BYTE> state(static_cast<size_t>(size));
    ASSERT_EQ(ICSendMessage(hic, ICM_GETSTATE, PtrToLParam(state.data()), size), size);
    state[4] = 9;   // the sensitivity
    EXPECT_EQ(ICSendMessage(hic, ICM_SETSTATE, PtrToLParam(state.data()), size), size);
    std::vector<BYTE> again(8);
    ICSendMessage(hic, ICM_GETSTATE, PtrToLParam(again.data()), 8);
    EXPECT_EQ(again, state);
    std::vector<BYTE> bad = state;
    // A state whose first byte is altered must be refused, which shows as 0 bytes taken.
    bad[0] = 'x';
    EXPECT_EQ(ICSendMessage(hic, ICM_SETSTATE, PtrToLParam(bad.data()), 8), 0);
    ICClose(hic);

    // A delta frame decoded before any key frame is refused; after one it applies.
    Format in = Rgb(32, 16, 24), out;
    const HIC enc = ICLocate(ICTYPE_VIDEO, BI_DELT, in.get(), nullptr, ICMODE_COMPRESS);
    ICSendMessage(enc, ICM_COMPRESS_GET_FORMAT, PtrToLParam(in.get()), PtrToLParam(out.get()));
    ICSendMessage(enc, ICM_COMPRESS_BEGIN, PtrToLParam(in.get()), PtrToLParam(out.get()));
    std::vector<BYTE> key(in->biSizeImage + 4), delta(in->biSizeImage + 4);
    const std::vector<BYTE> a = Picture(*in.get(), 0), b = Picture(*in.get(), 1);
    DWORD flags = 0;
    ICCompress(enc, ICCOMPRESS_KEYFRAME, out.get(), key.data(), in.get(), a.data(), nullptr, &flags, 0, 0, 10000, nullptr,
               nullptr);
    // The next ICCompress overwrites out->biSizeImage, so the length of the key frame is taken
    // before the delta is made.
    key.resize(out->biSizeImage);
    // Without the key frame flag the codec stores b as changes against a, which it kept from the
    // call before; hence the smaller size.
    ICCompress(enc, 0, out.get(), delta.data(), in.get(), b.data(), nullptr, &flags, 1, 0, 10000, nullptr, nullptr);
    delta.resize(out->biSizeImage);
    EXPECT_LT(delta.size(), key.size());
    const HIC dec = ICLocate(ICTYPE_VIDEO, BI_DELT, out.get(), in.get(), ICMODE_DECOMPRESS);
    ICSendMessage(dec, ICM_DECOMPRESS_BEGIN, PtrToLParam(out.get()), PtrToLParam(in.get()));
    std::vector<BYTE> pic(a.size());
    // From here biSizeImage tells the decoder how many bytes it may read, so it is set again
    // before each frame of another length.
    out->biSizeImage = DWORD(delta.size());
    EXPECT_NE(ICDecompress(dec, 0, out.get(), delta.data(), in.get(), pic.data()), DWORD(ICERR_OK));
    out->biSizeImage = DWORD(key.size());
    EXPECT_EQ(ICDecompress(dec, 0, out.get(), key.data(), in.get(), pic.data()), DWORD(ICERR_OK));
    out->biSizeImage = DWORD(delta.size());
    EXPECT_EQ(ICDecompress(dec, 0, out.get(), delta.data(), in.get(), pic.data()), DWORD(ICERR_OK));
    // An exact match is expected because both frames were compressed at quality 10000.
    EXPECT_EQ(pic, b);
    // A delta cut short is refused rather than read past its end.
    out->biSizeImage = DWORD(delta.size() - 3);
    EXPECT_NE(ICDecompress(dec, 0, out.get(), delta.data(), in.get(), pic.data()), DWORD(ICERR_OK));
    ICClose(enc);
    ICClose(dec);
}

TEST_F(CompressorTest, RleDecodingStopsAtTheEndOfItsInput)
{
    Format in = Rgb(8, 2, 8);
    in->biCompression = BI_RLE8;
    Format out = Rgb(8, 2, 8);
    const HIC dec = ICLocate(ICTYPE_VIDEO, 0, in.get(), out.get(), ICMODE_DECOMPRESS);
    ASSERT_TRUE(dec);
    struct Case {
        std::vector<BYTE> data;
        std::vector<BYTE> frame;   // the two rows of 8, bottom row first
    };
    // In the first case 3, 5 writes three 5s, 0, 0 ends the row, 2, 6 writes two 6s in the next
    // row and 0, 1 ends the picture. In the third, 0, 2, 2, 1 moves two right and one row up, so
    // the four 7s land in columns 2 to 5. In the last, 200 pixels are cut to the 8 of the row and
    // do not spill into the next.
    const Case CASES[] = {
        {{3, 5, 0, 0, 2, 6, 0, 1}, {5, 5, 5, 9, 9, 9, 9, 9, 6, 6, 9, 9, 9, 9, 9, 9}},
        {{0, 3, 1, 2, 3, 0, 0, 1}, {1, 2, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},   // absolute run, padded
        {{0, 2, 2, 1, 4, 7, 0, 1}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 7, 7, 7, 9, 9}},   // a delta jumps over pixels
        {{0, 5, 1, 2}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},               // literal past the end: nothing
        {{200, 4}, {4, 4, 4, 4, 4, 4, 4, 4, 9, 9, 9, 9, 9, 9, 9, 9}},                   // a run is cut at the row's end
    };
    for (const Case& c : CASES) {
        // Filled with 9 beforehand, so pixels the decoder leaves alone can be told from those it
        // writes.
        std::vector<BYTE> frame(16, 9);
        in->biSizeImage = DWORD(c.data.size());
        ASSERT_EQ(ICDecompress(dec, 0, in.get(), c.data.data(), out.get(), frame.data()), DWORD(ICERR_OK));
        EXPECT_EQ(frame, c.frame);
    }
    // An empty input is an error even though a valid run lies behind the pointer: the stated
    // length counts.
    in->biSizeImage = 0;
    std::vector<BYTE> frame(16);
    const BYTE data[2] = {1, 1};
    EXPECT_NE(ICDecompress(dec, 0, in.get(), data, out.get(), frame.data()), DWORD(ICERR_OK));
    ICClose(dec);
}

// FFmpeg reads what the RLE8 compressor makes, frame for frame.
TEST_F(CompressorTest, FfmpegDecodesTheRleFrames)
{
    // The output of the compressor is checked by a separate decoder, so an error shared by our own
    // encoder and decoder would still show. Without ffmpeg the test is skipped, not failed.
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    constexpr LONG W = 16, H = 8;
    constexpr int FRAMES = 3;
    Format in = Rgb(W, H, 8), out;
    const HIC enc = ICLocate(ICTYPE_VIDEO, VideoFourCC('r', 'l', 'e', ' '), in.get(), nullptr, ICMODE_COMPRESS);
    ASSERT_TRUE(enc);
    ICSendMessage(enc, ICM_COMPRESS_GET_FORMAT, PtrToLParam(in.get()), PtrToLParam(out.get()));
    std::vector<std::vector<BYTE>> pictures, packed;
    for (int k = 0; k < FRAMES; ++k) {
        pictures.push_back(Picture(*in.get(), DWORD(k)));
        // Far more than the 128 pixels of a 16 x 8 frame need; the vector is cut to the real
        // length after compression.
        std::vector<BYTE> p(4096);
        DWORD flags = 0;
        ASSERT_EQ(ICCompress(enc, ICCOMPRESS_KEYFRAME, out.get(), p.data(), in.get(), pictures.back().data(), nullptr,
                             &flags, k, 0, 10000, nullptr, nullptr),
                  DWORD(ICERR_OK));
        p.resize(out->biSizeImage);
        packed.push_back(p);
    }
    ICClose(enc);
    // The movie: hdrl with one video stream, movi with the frames, idx1.
    HMMIO h = mmioOpen("C:\\RLE.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_TRUE(h);
    // Writes one whole chunk. mmioAscend goes back to fill in the size and pads to an even length,
    // so the caller does neither.
    auto chunk = [&](FOURCC id, const void* data, DWORD size) {
        MMCKINFO ck{};
        ck.ckid = id;
        mmioCreateChunk(h, &ck, 0);
        mmioWrite(h, static_cast<const char*>(data), LONG(size));
        mmioAscend(h, &ck, 0);
    };
    // Each MMCKINFO has to last until its own mmioAscend, and the lists are closed in the reverse
    // of the order they were opened.
    MMCKINFO riff{}, hdrl{}, strl{}, movi{};
    riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
    mmioCreateChunk(h, &riff, MMIO_CREATERIFF);
    hdrl.fccType = mmioFOURCC('h', 'd', 'r', 'l');
    mmioCreateChunk(h, &hdrl, MMIO_CREATELIST);
    // 100000 microseconds a frame is 10 frames a second and must agree with rate 10 over scale 1
    // in the stream header. 0x10 announces the index written at the end.
    const DWORD avih[14] = {100000, 0, 0, 0x10, FRAMES, 0, 1, 0, W, H, 0, 0, 0, 0};
    chunk(mmioFOURCC('a', 'v', 'i', 'h'), avih, sizeof avih);
    strl.fccType = mmioFOURCC('s', 't', 'r', 'l');
    mmioCreateChunk(h, &strl, MMIO_CREATELIST);
    // The last two DWORDs are a rectangle of four 16-bit values: left and top 0, then right W in
    // the low half and bottom H in the high half.
    DWORD strh[14] = {mmioFOURCC('v', 'i', 'd', 's'), mmioFOURCC('R', 'L', 'E', ' '), 0, 0, 0, 1, 10, 0, FRAMES, 0,
                      DWORD(-1), 0, 0, DWORD(H) << 16 | DWORD(W)};
    strh[12] = 0;
    chunk(mmioFOURCC('s', 't', 'r', 'h'), strh, sizeof strh);
    // The field still holds the length of the last packed frame, which does not describe the
    // stream as a whole.
    out->biSizeImage = 0;
    // The whole block is written, colour table included, since ffmpeg needs the table to turn
    // indices into RGB.
    chunk(mmioFOURCC('s', 't', 'r', 'f'), out.bytes.data(), DWORD(out.bytes.size()));
    mmioAscend(h, &strl, 0);
    mmioAscend(h, &hdrl, 0);
    movi.fccType = mmioFOURCC('m', 'o', 'v', 'i');
    mmioCreateChunk(h, &movi, MMIO_CREATELIST);
    std::vector<DWORD> idx;
    for (const auto& p : packed) {
        // The position is taken before chunk() moves it on. Offsets count from the list type of
        // movi, so the first frame stands at 4. Here 0x10 marks a key frame.
        idx.insert(idx.end(), {mmioFOURCC('0', '0', 'd', 'c'), 0x10, DWORD(mmioSeek(h, 0, MMIO_SEEK_CUR)) - movi.dwDataOffset,
                               DWORD(p.size())});
        chunk(mmioFOURCC('0', '0', 'd', 'c'), p.data(), DWORD(p.size()));
    }
    // movi has to be closed first, because idx1 lies beside it in the RIFF chunk and not inside
    // it.
    mmioAscend(h, &movi, 0);
    chunk(mmioFOURCC('i', 'd', 'x', '1'), idx.data(), DWORD(idx.size() * 4));
    mmioAscend(h, &riff, 0);
    // Closing writes out what the buffer still holds; ffmpeg opens the file only after that.
    ASSERT_EQ(mmioClose(h, 0), 0u);

    const auto rgb = Root() / "rle.rgb";
    // Drive C: of the desktop is the directory C under Root(), where ffmpeg can reach the movie.
    const std::string cmd = "ffmpeg -loglevel error -y -i '" + (Root() / "C" / "RLE.AVI").string() +
                            "' -f rawvideo -pix_fmt rgb24 '" + rgb.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream file(rgb, std::ios::binary);
    const std::vector<BYTE> got(std::istreambuf_iterator<char>(file), {});
    // 16 x 8 pixels of 3 bytes in 3 frames make 1152 bytes; a lost or added frame is caught here,
    // before the pixels are indexed.
    ASSERT_EQ(got.size(), size_t(W * H * 3 * FRAMES));
    int bad = 0;
    for (int k = 0; k < FRAMES; ++k)
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                // Our pictures are bottom-up and ffmpeg's rows run from the top, so output row 0
                // is compared with row 7, starting at byte 112. Rows of 16 bytes need no padding,
                // so W serves as the stride.
                const RGBQUAD q = in.colors()[pictures[size_t(k)][size_t((H - 1 - y) * W + x)]];
                const BYTE* p = &got[size_t(((k * H + y) * W + x) * 3)];
                // Wrong pixels are counted and checked once at the end, which keeps a broken frame
                // from printing hundreds of failures.
                if (p[0] != q.rgbRed || p[1] != q.rgbGreen || p[2] != q.rgbBlue) ++bad;
            }
    EXPECT_EQ(bad, 0);
}

}  // namespace

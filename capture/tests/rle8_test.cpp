// The program's RLE8 decoder: each code on a small frame, the bounds of its
// input and of the frame, frames of any size made by the desktop's RLE
// compressor, and FFmpeg's own decoding of the same frames in a movie we write.
#include <cstring>

#include "movie_fixture.h"

using namespace filmgrab;

namespace {

// A 6 x 3 frame: rows of 8 bytes, bottom row first.
constexpr LONG W = 6, H = 3;
constexpr size_t STRIDE = 8;

struct RleCase {
    const char* name;
    std::vector<BYTE> data;
    const char* rows;  // the rows bottom-up, '.' for a pixel left as it was (0xEE), else hex digits
};

std::vector<BYTE> Expected(const char* rows)
{
    std::vector<BYTE> f(STRIDE * H, 0xEE);
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x) {
            const char c = rows[y * (W + 1) + x];
            if (c != '.') f[size_t(y) * STRIDE + size_t(x)] = BYTE(c <= '9' ? c - '0' : c - 'a' + 10);
        }
    return f;
}

class Rle8Test : public MovieTest {
protected:
    static BITMAPINFOHEADER Header(LONG w, LONG h, DWORD length)
    {
        return BITMAPINFOHEADER{40, w, h, 1, 8, BI_RLE8, length, 0, 0, 256, 0};
    }
    // A frame encoded by the desktop's RLE compressor.
    std::vector<BYTE> Encode(LONG w, LONG h, const std::vector<BYTE>& bits)
    {
        std::vector<BYTE> in(sizeof(BITMAPINFOHEADER) + 1024), out(sizeof(BITMAPINFOHEADER) + 1024);
        auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(in.data());
        *ih = BITMAPINFOHEADER{40, w, h, 1, 8, BI_RGB, DWORD(bits.size()), 0, 0, 256, 0};
        HIC hic = ICOpen(ICTYPE_VIDEO, VideoFourCC('r', 'l', 'e', ' '), ICMODE_COMPRESS);
        EXPECT_TRUE(hic);
        auto* oh = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
        ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, PtrToLParam(ih), PtrToLParam(oh));
        std::vector<BYTE> data(
            size_t(ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, PtrToLParam(ih), PtrToLParam(oh))));
        DWORD flags = 0, ckid = 0;
        EXPECT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, oh, data.data(), ih, bits.data(), &ckid, &flags, 0, 0,
                             10000, nullptr, nullptr),
                  DWORD(ICERR_OK));
        data.resize(oh->biSizeImage);
        CodecClose(&hic);
        return data;
    }
    // Runs only, for frames larger than the compressor takes.
    static std::vector<BYTE> EncodeRuns(LONG w, LONG h, const std::vector<BYTE>& bits)
    {
        const size_t stride = size_t((w + 3) / 4 * 4);
        std::vector<BYTE> out;
        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < w;) {
                const BYTE v = bits[size_t(y) * stride + size_t(x)];
                LONG n = 1;
                while (x + n < w && n < 255 && bits[size_t(y) * stride + size_t(x + n)] == v) ++n;
                out.insert(out.end(), {BYTE(n), v});
                x += n;
            }
            out.insert(out.end(), {0, BYTE(y + 1 == h ? 1 : 0)});
        }
        return out;
    }
    // A picture with runs and detail.
    static std::vector<BYTE> Picture(LONG w, LONG h, int seed)
    {
        const size_t stride = size_t((w + 3) / 4 * 4);
        std::vector<BYTE> bits(stride * size_t(h), 0);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                bits[size_t(y) * stride + size_t(x)] =
                    BYTE(((x / 7 + y / 5 + seed) % 3 == 0) ? 40 : (x * 13 + y * 7 + seed * 31) % 251);
        return bits;
    }
};

TEST_F(Rle8Test, EachCodeOnASmallFrame)
{
    const RleCase CASES[] = {
        {"runs and line ends", {3, 1, 3, 2, 0, 0, 6, 3, 0, 0, 2, 4, 0, 1}, "111222 333333 44...."},
        {"a literal padded to a word", {0, 3, 5, 6, 7, 0, 1, 8, 0, 1}, "5678.. ...... ......"},
        {"a delta jumps over pixels", {1, 9, 0, 2, 2, 1, 2, 10, 0, 1}, "9..... ...aa. ......"},
        {"a run past the row end is cut", {9, 12, 1, 13, 0, 0, 1, 14, 0, 1}, "cccccc e..... ......"},
        {"a literal past the row end is cut", {4, 1, 0, 4, 1, 2, 3, 4, 0, 1}, "111112 ...... ......"},
        {"the data ends early", {2, 5, 0, 0, 2}, "55.... ...... ......"},
        {"the data ends inside a literal", {0, 5, 7, 8}, "78.... ...... ......"},
        {"the data ends inside a delta", {1, 3, 0, 2, 1}, "3..... ...... ......"},
        {"rows past the top are not written",
         {0, 0, 0, 0, 6, 1, 0, 0, 6, 2, 0, 0, 6, 3},
         "...... ...... 111111"},
        {"a delta past the frame ends it", {0, 2, 1, 200, 6, 4}, "...... ...... ......"},
        {"the end of the bitmap stops it", {1, 1, 0, 1, 6, 6}, "1..... ...... ......"},
    };
    for (const RleCase& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> frame(STRIDE * H + 16, 0xEE);  // and 16 bytes the frame does not own
        const BITMAPINFOHEADER h = Header(W, H, DWORD(c.data.size()));
        EXPECT_EQ(RleDecode(&h, c.data.data(), DWORD(c.data.size()), frame.data()), 1);
        EXPECT_EQ(std::vector<BYTE>(frame.begin(), frame.begin() + STRIDE * H), Expected(c.rows));
        for (size_t i = STRIDE * H; i < frame.size(); ++i)
            ASSERT_EQ(frame[i], 0xEE) << "byte " << i << " past the frame";
    }
    // Nothing to decode into: a frame with no pixels, or one of another depth.
    std::vector<BYTE> frame(4, 0xEE);
    const BYTE data[] = {4, 1, 0, 1};
    for (BITMAPINFOHEADER h :
         {Header(0, 3, 4), Header(4, -1, 4), BITMAPINFOHEADER{40, 4, 1, 1, 24, BI_RLE8, 4, 0, 0, 0, 0}}) {
        EXPECT_EQ(RleDecode(&h, data, 4, frame.data()), 1);
        EXPECT_EQ(frame, std::vector<BYTE>(4, 0xEE));
    }
}

// Frames of odd widths and of a size no fixed table would take decode to the pictures encoded.
TEST_F(Rle8Test, FramesOfAnySizeDecodeToWhatWasEncoded)
{
    const std::pair<LONG, LONG> SIZES[] = {{1, 1}, {7, 5}, {641, 3}, {4500, 2}, {3, 5000}};
    for (const auto& [w, h] : SIZES) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const std::vector<BYTE> picture = Picture(w, h, 1);
        const std::vector<BYTE> data =
            w <= 4096 && h <= 4096 ? Encode(w, h, picture) : EncodeRuns(w, h, picture);
        std::vector<BYTE> frame(picture.size(), 0);
        const BITMAPINFOHEADER head = Header(w, h, DWORD(data.size()));
        ASSERT_EQ(RleDecode(&head, data.data(), DWORD(data.size()), frame.data()), 1);
        // The padding at each row's end is not the decoder's.
        const size_t stride = picture.size() / size_t(h);
        for (LONG y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(&frame[size_t(y) * stride], &picture[size_t(y) * stride], size_t(w)), 0)
                << "row " << y;
    }
}

// FFmpeg decodes the RLE8 frames of a movie we write as we do: a key frame,
// then a frame of deltas and runs over it.
TEST_F(Rle8Test, FfmpegDecodesOurRleFramesAsWeDo)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    constexpr LONG w = 40, h = 30;
    MovieShape s{
        .bits = 8, .width = w, .height = h, .frames = 3, .flags = AVIF_HASINDEX, .usPerFrame = 100000};
    s.handler = HANDLER_RLE;
    s.compression = BI_RLE8;
    std::vector<std::vector<BYTE>> frames = {
        Encode(w, h, Picture(w, h, 0)), {}, Encode(w, h, Picture(w, h, 2))};
    // Frame 1: rows 0-1 over again, a jump of 5 right and 3 up, a literal, and the end.
    std::vector<BYTE>& d = frames[1];
    for (int y = 0; y < 2; ++y) d.insert(d.end(), {40, BYTE(7 + y), 0, 0});
    d.insert(d.end(), {0, 2, 5, 3, 0, 5, 1, 2, 3, 4, 5, 0, 3, 200, 0, 1});
    ASSERT_EQ(WriteMovie("C:\\RLE.AVI", s, false, &frames), 1);
    const std::vector<BYTE> raw = Decode(Host("C:\\RLE.AVI"), "-f rawvideo -pix_fmt pal8");
    const size_t frameOut = size_t(w) * size_t(h) + 1024;  // the indices, then the palette
    ASSERT_EQ(raw.size(), frameOut * 3);
    const size_t stride = size_t((w + 3) / 4 * 4);
    std::vector<BYTE> ours(stride * size_t(h), 0);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BITMAPINFOHEADER head = Header(w, h, DWORD(frames[k].size()));
        ASSERT_EQ(RleDecode(&head, frames[k].data(), DWORD(frames[k].size()), ours.data()), 1);
        for (LONG y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(&raw[k * frameOut + size_t(h - 1 - y) * size_t(w)],
                                  &ours[size_t(y) * stride], size_t(w)),
                      0)
                << "row " << y;
    }
}

}  // namespace

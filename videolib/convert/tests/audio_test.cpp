// FGAUDIOCONVERT: sizes, the nearest earlier source frame, every pairing of
// 8 and 16 bits with mono and stereo, checked against SoX on the same samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "conv_fixture.h"

using namespace fgconv;

namespace {

using AudioTest = ConvTest;

// The frame size follows from the sample size and the channels: 16 bits and 2 channels give 16 / 8
// * 2 = 4 bytes, and at 44100 frames a second 176400 bytes a second. Nothing is checked, so the
// tests also build formats here that the library must refuse, such as 24 bits or three channels.
PCMWAVEFORMAT Format(WORD bits, WORD channels, DWORD rate)
{
    const WORD align = WORD(bits / 8 * channels);
    return PCMWAVEFORMAT{{WAVE_FORMAT_PCM, channels, rate, rate * align, align}, bits};
}

// Runs the library twice, as a caller would: first without buffers to learn the size, then into a
// buffer of that size. A wrong size or a stray write is reported but does not stop the test, and
// the result is cut back to the queried size.
std::vector<BYTE> Convert(const PCMWAVEFORMAT& src, const std::vector<BYTE>& data, const PCMWAVEFORMAT& dst)
{
    const DWORD size = FGAUDIOCONVERT(&src, nullptr, DWORD(data.size()), &dst, nullptr);
    // The 16 extra bytes are a guard: they hold 0xA5 before the call and must still hold it
    // afterwards.
    std::vector<BYTE> out(size + 16, 0xA5);
    const DWORD written = FGAUDIOCONVERT(&src, data.data(), DWORD(data.size()), &dst, out.data());
    EXPECT_EQ(written, size) << "the size query gives the bytes written";
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the size at " << i;
    out.resize(size);
    return out;
}

// Lays samples out low byte first, as 16-bit PCM needs: -1001 is 0xFC17 and becomes 0x17, 0xFC.
// The shift works on the unsigned value, so a negative sample gives its two's complement high
// byte.
std::vector<BYTE> Words(std::initializer_list<int> samples)
{
    std::vector<BYTE> b;
    for (int s : samples) b.push_back(BYTE(s)), b.push_back(BYTE(unsigned(s) >> 8));
    return b;
}

// The index counts samples, not bytes. The cast to int16_t brings the sign back: bytes 0x00, 0x80
// make 32768 as an int and -32768 as the result.
int16_t WordAt(const std::vector<BYTE>& b, size_t i)
{
    return int16_t(b[2 * i] | b[2 * i + 1] << 8);
}

TEST_F(AudioTest, SizeQueryCountsDestinationFrames)
{
    const PCMWAVEFORMAT src = Format(8, 1, 22050), dst = Format(16, 2, 44100);
    // 22050 frames of one byte are one second, which is 44100 frames of 4 bytes at the
    // destination.
    EXPECT_EQ(FGAUDIOCONVERT(&src, nullptr, 22050, &dst, nullptr), 176400u);
    std::vector<BYTE> data(100);
    // One null buffer, whichever it is, is enough to make the call a size query: 100 frames become
    // 200 frames of 4 bytes. In the second call the destination has only 100 bytes, so writing the
    // 800 would overrun it.
    EXPECT_EQ(FGAUDIOCONVERT(&src, data.data(), 100, &dst, nullptr), 800u);
    EXPECT_EQ(FGAUDIOCONVERT(&src, nullptr, 100, &dst, data.data()), 800u);
    // 97,000 frames and more would wrap 32-bit products.
    const PCMWAVEFORMAT big = Format(16, 2, 44100);
    // With equal formats the size must come back unchanged, although 4,000,000 x 44100 is far
    // beyond 32 bits.
    EXPECT_EQ(FGAUDIOCONVERT(&big, nullptr, 4000000u * 4, &big, nullptr), 16000000u);
    const PCMWAVEFORMAT low = Format(8, 1, 8000);
    // 1,000,000 frames at 8000 become 5,512,500 frames at 44100, or 22,050,000 bytes. The expected
    // value is worked out in 64 bits so that it cannot wrap itself.
    EXPECT_EQ(FGAUDIOCONVERT(&low, nullptr, 1000000u, &big, nullptr),
              DWORD(uint64_t(1000000) * 44100 / 8000 * 4));
}

TEST_F(AudioTest, FormatsItDoesNotTakeGiveZero)
{
    std::vector<BYTE> data(64, 1), out(512, 0);
    struct Bad {
        const char* what;
        PCMWAVEFORMAT src, dst;
    };
    PCMWAVEFORMAT alignZero = Format(8, 1, 22050);
    alignZero.wf.nBlockAlign = 0;
    // The sample size is 8 here, so the zero rate is refused. A record whose sample size is zero
    // too is taken with defaults instead, as the next test shows.
    PCMWAVEFORMAT rateZero = Format(8, 1, 0);
    PCMWAVEFORMAT align3 = Format(16, 2, 22050);
    // A 16-bit stereo frame has 4 bytes, so 3 contradicts the other fields.
    align3.wf.nBlockAlign = 3;
    PCMWAVEFORMAT dstAlign = Format(16, 1, 22050);
    dstAlign.wf.nBlockAlign = 4;
    const Bad bad[] = {
        {"source alignment 0", alignZero, Format(8, 1, 22050)},
        {"source rate 0", rateZero, Format(8, 1, 22050)},
        {"source alignment 3", align3, Format(8, 1, 22050)},
        {"destination alignment not one frame", Format(16, 1, 22050), dstAlign},
        {"24 bits", Format(24, 1, 22050), Format(8, 1, 22050)},
        {"three channels", Format(8, 1, 22050), Format(8, 3, 22050)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Both the conversion and the size query must refuse the format, so that a caller who asks
        // for the size first learns of it before allocating.
        EXPECT_EQ(FGAUDIOCONVERT(&b.src, data.data(), 64, &b.dst, out.data()), 0u);
        EXPECT_EQ(FGAUDIOCONVERT(&b.src, nullptr, 64, &b.dst, nullptr), 0u);
    }
    // The source bytes are all 1 and the output starts as zeros, so a refused call that converted
    // samples anyway would leave a trace here.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 512);
}

TEST_F(AudioTest, SourceWithoutSampleSizeIsEightBitMonoAt22050)
{
    // Every field is zero, the sample size included. Read as 8-bit mono at 22050, the 4 bytes
    // become 8 frames of 2 bytes at 44100.
    PCMWAVEFORMAT none{};
    const PCMWAVEFORMAT copy = none;
    const std::vector<BYTE> data = {128, 255, 0, 64};
    const std::vector<BYTE> out = Convert(none, data, Format(16, 1, 44100));
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(WordAt(out, 0), 0);
    EXPECT_EQ(WordAt(out, 1), 0);
    // Destination frames 2 and 3 come from source frame 1: (255 - 128) * 256 = 32512.
    EXPECT_EQ(WordAt(out, 2), 32512);
    EXPECT_EQ(std::memcmp(&none, &copy, sizeof none), 0) << "the caller's record is not changed";
}

TEST_F(AudioTest, RateTakesTheNearestEarlierFrame)
{
    std::vector<BYTE> data(10);
    for (int i = 0; i < 10; ++i) data[size_t(i)] = BYTE(i);
    // At half the rate frame n comes from source frame 2n; at twice the rate it comes from n / 2
    // rounded down, so each sample appears twice. Neither case blends neighbours.
    const std::vector<BYTE> half = Convert(Format(8, 1, 44100), data, Format(8, 1, 22050));
    EXPECT_EQ(half, (std::vector<BYTE>{0, 2, 4, 6, 8}));
    const std::vector<BYTE> twice =
        Convert(Format(8, 1, 22050), std::vector<BYTE>(data.begin(), data.begin() + 3), Format(8, 1, 44100));
    EXPECT_EQ(twice, (std::vector<BYTE>{0, 0, 1, 1, 2, 2}));
    // The 5.8 frames are cut to 5. Frame 2 falls at 0.69 and still takes source frame 0, frame 3
    // falls at 1.03 and takes frame 1.
    const std::vector<BYTE> third = Convert(Format(8, 1, 11025), {10, 20}, Format(8, 1, 32000));
    // 2 x 32000 / 11025 = 5 frames, frame n from n x 11025 / 32000.
    EXPECT_EQ(third, (std::vector<BYTE>{10, 10, 10, 20, 20}));
}

TEST_F(AudioTest, SampleValuesAtTheLimits)
{
    // 8-bit samples are unsigned with silence at 128, 16-bit samples are signed. Growing takes (v
    // - 128) * 256, so 255 reaches only 32512, while 0 reaches the full -32768.
    const std::vector<BYTE> grown = Convert(Format(8, 1, 8000), {128, 255, 0}, Format(16, 1, 8000));
    EXPECT_EQ(WordAt(grown, 0), 0);
    EXPECT_EQ(WordAt(grown, 1), 32512);
    EXPECT_EQ(WordAt(grown, 2), -32768);
    // Shrinking keeps the high byte and moves its zero to 128: -1 has the high byte 0xFF, which is
    // -1, and gives 127, not 128.
    const std::vector<BYTE> shrunk =
        Convert(Format(16, 1, 8000), Words({-32768, 32767, 0, -1}), Format(8, 1, 8000));
    EXPECT_EQ(shrunk, (std::vector<BYTE>{0, 255, 128, 127}));
    const std::vector<BYTE> mono16 =
        Convert(Format(16, 2, 8000), Words({1000, -1001, -3, -3}), Format(16, 1, 8000));
    EXPECT_EQ(WordAt(mono16, 0), 0);   // 500 + (-500)
    EXPECT_EQ(WordAt(mono16, 1), -2);  // -1 + -1, each halved toward zero
    // The mean of 255 and 0 is 127.5 and comes out as 127.
    const std::vector<BYTE> mono8 = Convert(Format(8, 2, 8000), {255, 0}, Format(8, 1, 8000));
    EXPECT_EQ(mono8, (std::vector<BYTE>{127}));
    const std::vector<BYTE> stereo8 = Convert(Format(8, 1, 8000), {7, 200}, Format(8, 2, 8000));
    EXPECT_EQ(stereo8, (std::vector<BYTE>{7, 7, 200, 200}));
    // 16-bit stereo to 8-bit mono: both high bytes packed, then averaged.
    const std::vector<BYTE> down = Convert(Format(16, 2, 8000), Words({32767, -32768}), Format(8, 1, 8000));
    EXPECT_EQ(down, (std::vector<BYTE>{127}));
}

// ---- Against SoX --------------------------------------------------------------

void WriteWav(const std::filesystem::path& path, const PCMWAVEFORMAT& f, const std::vector<BYTE>& data)
{
    std::ofstream out(path, std::ios::binary);
    // Numbers are put out byte by byte, low byte first, as RIFF wants them, whatever the byte
    // order of the machine.
    auto u32 = [&](DWORD v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](WORD v) { out.put(char(v)).put(char(v >> 8)); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make the 36.
    u32(DWORD(36 + data.size()));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(f.wf.wFormatTag), u16(f.wf.nChannels), u32(f.wf.nSamplesPerSec), u32(f.wf.nAvgBytesPerSec);
    u16(f.wf.nBlockAlign), u16(f.wBitsPerSample);
    out.write("data", 4);
    // RIFF pads odd chunks to an even length. The callers pass 3000 or 4000 frames, so the data is
    // even and no pad byte is written.
    u32(DWORD(data.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Walks the chunks until it meets the data, so it does not depend on how long a header SoX writes.
// Without a complete data chunk the result is empty, which the callers see as a mismatch.
std::vector<BYTE> ReadWavData(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first 12 bytes are RIFF, the size and WAVE; after them each chunk has an 8-byte header.
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        const DWORD size =
            DWORD(bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 | DWORD(bytes[pos + 7]) << 24);
        if (std::memcmp(&bytes[pos], "data", 4) == 0 && size <= bytes.size() - pos - 8)
            return std::vector<BYTE>(bytes.begin() + long(pos + 8), bytes.begin() + long(pos + 8 + size));
        // An odd chunk is followed by a pad byte that its size does not count.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Samples spread over the whole range, the extremes and silence among them.
std::vector<BYTE> Samples(const PCMWAVEFORMAT& f, size_t frames)
{
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(21);
    std::vector<BYTE> b(frames * f.wf.nBlockAlign);
    for (BYTE& v : b) v = BYTE(rng());
    // Read as 16-bit words these are -32768, 32767, 0 and -1; read as bytes they include 0, 255
    // and the silence at 128.
    const BYTE extremes[] = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(b.data(), extremes, std::min(b.size(), sizeof extremes));
    return b;
}

// The shell's exit status is zero only if sox was found and ran. Tests skip themselves when it is
// not there.
bool HaveSox()
{
    return std::system("sox --version > /dev/null 2>&1") == 0;
}

// Tolerances add up along the way: 16-bit stereo to 8-bit mono allows 2, one for the high byte and
// one for the mean. 8-bit stereo to 16-bit mono allows none, since samples widened to multiples of
// 256 halve without a remainder.
struct SoxCase {
    WORD srcBits, srcChannels, dstBits, dstChannels;
    int tolerance;  // in destination units: SoX rounds where the library truncates
};
// 16 to 8 bits takes the high byte where SoX rounds (1); merging channels
// halves before adding (1 at 16 bits) or floors the mean (1 at 8 bits).
constexpr SoxCase SOX_CASES[] = {
    {8, 1, 8, 2, 0},  {8, 1, 16, 1, 0},  {8, 1, 16, 2, 0}, {8, 2, 8, 1, 1},   {8, 2, 16, 1, 0},
    {8, 2, 16, 2, 0}, {16, 1, 16, 2, 0}, {16, 1, 8, 1, 1}, {16, 1, 8, 2, 1},  {16, 2, 16, 1, 1},
    {16, 2, 8, 2, 1}, {16, 2, 8, 1, 2},  {8, 2, 8, 2, 0},  {16, 2, 16, 2, 0},
};

// 8-bit samples stay unsigned and 16-bit ones signed. That is enough for the comparison, as both
// sides use the same format and only differences count.
int Sample(const std::vector<BYTE>& b, WORD bits, size_t i)
{
    return bits == 8 ? int(b[i]) : int(WordAt(b, i));
}

TEST_F(AudioTest, BitsAndChannelsMatchSox)
{
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const std::filesystem::path dir = Root() / "sox";
    std::filesystem::create_directories(dir);
    for (const SoxCase& c : SOX_CASES) {
        SCOPED_TRACE(testing::Message() << c.srcBits << " bits " << c.srcChannels << " channels -> "
                                        << c.dstBits << " bits " << c.dstChannels << " channels");
        // Both rates are equal, so frames map one to one and only the bits and channels change.
        const PCMWAVEFORMAT src = Format(c.srcBits, c.srcChannels, 22050),
                            dst = Format(c.dstBits, c.dstChannels, 22050);
        const std::vector<BYTE> data = Samples(src, 4000);
        const std::vector<BYTE> ours = Convert(src, data, dst);
        WriteWav(dir / "in.wav", src, data);
        // The switch -D turns off SoX's dither, whose noise would otherwise hide the differences
        // measured here.
        const std::string cmd = "sox -D '" + (dir / "in.wav").string() + "' -b " + std::to_string(c.dstBits) +
                                " -c " + std::to_string(c.dstChannels) + " '" + (dir / "out.wav").string() +
                                "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<BYTE> theirs = ReadWavData(dir / "out.wav");
        // This must stop the test on a mismatch, because the loop below indexes both buffers by
        // the size of ours.
        ASSERT_EQ(ours.size(), theirs.size());
        const size_t samples = ours.size() / (c.dstBits / 8);
        int worst = 0;
        for (size_t i = 0; i < samples; ++i)
            worst = std::max(worst, std::abs(Sample(ours, c.dstBits, i) - Sample(theirs, c.dstBits, i)));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(AudioTest, HalvingTheRateMatchesSoxDownsample)
{
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    const std::filesystem::path dir = Root() / "sox";
    std::filesystem::create_directories(dir);
    for (const WORD bits : {WORD(8), WORD(16)})
        for (const WORD channels : {WORD(1), WORD(2)}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            // SoX's downsample 2 keeps the first of every two frames without filtering, the same
            // choice as source frame 2n for frame n. Bits and channels do not change, so the bytes
            // must be equal with no tolerance.
            const PCMWAVEFORMAT src = Format(bits, channels, 44100), dst = Format(bits, channels, 22050);
            const std::vector<BYTE> data = Samples(src, 3000);
            WriteWav(dir / "in.wav", src, data);
            // The output rate named, so that SoX adds no resampling of its own.
            const std::string cmd = "sox -D '" + (dir / "in.wav").string() + "' -r 22050 '" +
                                    (dir / "out.wav").string() + "' downsample 2 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            EXPECT_EQ(Convert(src, data, dst), ReadWavData(dir / "out.wav"));
        }
}

}  // namespace

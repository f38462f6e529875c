// PCM stream conversion compared with SoX, and the same bytes however the
// input is cut into calls; the stream's size, header and flag rules.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Runs PCM data through the stream calls and compares the bytes with SoX's and with those of other
// ways of cutting the input. Convert goes through the full order of calls: open, size, then
// prepare, convert and unprepare for each piece, and close. SoX makes the source file and the
// reference output in the test's root directory, and one whole-input conversion is the yardstick
// for the chunked ones. The second test covers refusals and needs no SoX.
class AcmStreamTest : public DesktopTest {
protected:
    static WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels)
    {
        // A frame is one sample for each channel: 16-bit stereo gives 4 bytes, and at 22050 Hz
        // that is 88200 bytes a second.
        const WORD align = WORD(bits / 8 * channels);
        return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
    }
    static std::string SoxType(const WAVEFORMATEX& f)
    {
        // Raw files have no header, so SoX must be told everything. 8-bit samples are unsigned
        // around 128 and 16-bit ones signed, as the driver reads them.
        return "-t raw -r " + std::to_string(f.nSamplesPerSec) + " -b " + std::to_string(f.wBitsPerSample) + " -e " +
               (f.wBitsPerSample == 8 ? "unsigned" : "signed") + " -c " + std::to_string(f.nChannels);
    }
    std::vector<BYTE> ReadFile(const std::filesystem::path& p)
    {
        // A file that can't be opened yields an empty vector, not an error.
        std::ifstream in(p, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    // Converts src in calls of at most chunk bytes, carrying what a call leaves.
    std::vector<BYTE> Convert(const WAVEFORMATEX& from, const WAVEFORMATEX& to, const std::vector<BYTE>& src,
                              size_t chunk, DWORD outRoom = 0)
    {
        HACMSTREAM s{};
        EXPECT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
        DWORD out = 0;
        // For 37 bytes of 16-bit stereo going to 8-bit mono at the same rate this is 9 whole
        // frames plus one, so 10 bytes.
        EXPECT_EQ(acmStreamSize(s, DWORD(chunk), &out, ACM_STREAMSIZEF_SOURCE), 0u);
        if (outRoom) out = outRoom;
        // The chunk must hold at least one source frame, or no call could use up any input.
        std::vector<BYTE> in(chunk), dst(out), result;
        // pos counts the bytes taken from src; held counts those at the front of the buffer that
        // no call has used yet.
        size_t pos = 0, held = 0;
        bool first = true;
        for (;;) {
            const size_t take = std::min(chunk - held, src.size() - pos);
            std::copy(src.begin() + long(pos), src.begin() + long(pos + take), in.begin() + long(held));
            pos += take;
            held += take;
            // True once all of src has been copied in, even if part of it is still held, so
            // several calls in a row may carry the END flag.
            const bool last = pos == src.size();
            ACMSTREAMHEADER h{};
            h.cbStruct = sizeof h;
            h.pbSrc = in.data();
            h.cbSrcLength = DWORD(held);
            h.pbDst = dst.data();
            h.cbDstLength = DWORD(dst.size());
            EXPECT_EQ(acmStreamPrepareHeader(s, &h, 0), 0u);
            // START goes only with the first call because it clears the stream's frame counts and
            // its carried frame.
            const DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (first ? DWORD(ACM_STREAMCONVERTF_START) : DWORD(0)) |
                                (last ? DWORD(ACM_STREAMCONVERTF_END) : DWORD(0));
            EXPECT_EQ(acmStreamConvert(s, &h, flags), 0u);
            EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), 0u);
            result.insert(result.end(), dst.begin(), dst.begin() + long(h.cbDstLengthUsed));
            // Unused bytes move to the front for the next call: of 37 bytes in 4-byte frames 36
            // are used and 1 stays.
            std::copy(in.begin() + long(h.cbSrcLengthUsed), in.begin() + long(held), in.begin());
            held -= h.cbSrcLengthUsed;
            first = false;
            // An empty input is not enough to stop: a small destination may have filled up, so the
            // loop runs until a call makes nothing.
            if (last && held == 0 && h.cbDstLengthUsed == 0) break;
            if (last && held == 0) continue;   // the end may still make frames from what is carried
        }
        EXPECT_EQ(acmStreamClose(s, 0), 0u);
        return result;
    }
};

TEST_F(AcmStreamTest, MatchesSoxAndDoesNotDependOnChunking)
{
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed (make setup)";
    struct Case {
        WAVEFORMATEX from, to;
        double tolerance;   // largest difference from SoX, in 16-bit steps (RMS for rate changes)
    };
    // Widening 8 bits to 16 and doubling a channel lose nothing, so those cases must match
    // exactly. The others round or interpolate and get some slack.
    const Case CASES[] = {
        {Pcm(22050, 16, 2), Pcm(22050, 8, 1), 1.0},
        {Pcm(11025, 8, 1), Pcm(11025, 16, 2), 0.0},
        {Pcm(22050, 16, 1), Pcm(22050, 16, 2), 0.0},
        {Pcm(22050, 16, 1), Pcm(11025, 16, 1), 120.0},
        {Pcm(11025, 16, 1), Pcm(44100, 16, 1), 120.0},
        {Pcm(22050, 8, 2), Pcm(44100, 16, 1), 160.0},
    };
    const auto dir = Root();
    for (const Case& c : CASES) {
        // The format's fields are packed: they are copied out before they are printed.
        const unsigned fr = c.from.nSamplesPerSec, fb = c.from.wBitsPerSample, fc = c.from.nChannels;
        const unsigned tr = c.to.nSamplesPerSec, tb = c.to.wBitsPerSample, tc = c.to.nChannels;
        SCOPED_TRACE(testing::Message() << fr << "/" << fb << "/" << fc << " to " << tr << "/" << tb << "/" << tc);
        const auto in = dir / "in.raw", out = dir / "out.raw";
        // The -D switch turns SoX's dither off, which would otherwise add noise to the samples
        // compared.
        const std::string make = "sox -D -n " + SoxType(c.from) + " '" + in.string() +
                                 "' synth 0.5 sine 440 sine 620 vol 0.4 && sox -D " + SoxType(c.from) + " '" +
                                 in.string() + "' " + SoxType(c.to) + " '" + out.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        const std::vector<BYTE> src = ReadFile(in), sox = ReadFile(out);
        const std::vector<BYTE> whole = Convert(c.from, c.to, src, src.size());
        // 37 bytes cut through 2-byte and 4-byte frames, and one frame for each call makes
        // interpolation lean on the carried frame.
        for (size_t chunk : {size_t(37), size_t(1000), size_t(c.from.nBlockAlign)})
            EXPECT_EQ(Convert(c.from, c.to, src, chunk), whole) << "chunks of " << chunk;
        // A destination smaller than a call's output leaves the rest of the source for the next call.
        EXPECT_EQ(Convert(c.from, c.to, src, 4000, 3 * c.to.nBlockAlign), whole);
        const size_t frames = whole.size() / c.to.nBlockAlign;
        // A frame is made for each position that lies before the end of the source: 11025 frames
        // from 22050 to 11025 Hz give 5512.5, so 5513.
        EXPECT_EQ(frames, size_t(std::ceil(double(src.size() / c.from.nBlockAlign) * c.to.nSamplesPerSec /
                                           c.from.nSamplesPerSec)));
        // Brings 8-bit values to 16-bit steps so one measure serves both: byte 129 becomes 256.
        auto sample = [&](const std::vector<BYTE>& v, size_t i) {
            return c.to.wBitsPerSample == 8 ? (int(v[i]) - 128) * 256 : int(int16_t(v[2 * i] | v[2 * i + 1] << 8));
        };
        const size_t n = std::min(whole.size(), sox.size()) / (c.to.wBitsPerSample / 8);
        double sum = 0, worst = 0;
        size_t counted = 0;
        // 64 samples at each end are left out, since there the two converters treat the missing
        // neighbours in their own ways.
        for (size_t i = 64; i + 64 < n; ++i) {
            const double d = double(sample(whole, i) - sample(sox, i));
            sum += d * d;
            worst = std::max(worst, std::abs(d));
            ++counted;
        }
        const bool sameRate = c.from.nSamplesPerSec == c.to.nSamplesPerSec;
        // At equal rates each compared sample is held to the limit, scaled to 8-bit steps where
        // needed. After a rate change only the RMS is, as the interpolation methods differ.
        if (sameRate) EXPECT_LE(worst, c.tolerance * (c.to.wBitsPerSample == 8 ? 256 : 1));
        else EXPECT_LE(std::sqrt(sum / double(counted)), c.tolerance);
    }
}

TEST_F(AcmStreamTest, RefusesWhatItCannotConvert)
{
    const WAVEFORMATEX pcm = Pcm(22050, 16, 1);
    WAVEFORMATEX adpcm = pcm;
    adpcm.wFormatTag = 2;
    HACMSTREAM s{};
    EXPECT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &adpcm, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    WAVEFORMATEX badAlign = pcm;
    // 16-bit mono needs a block align of 2.
    badAlign.nBlockAlign = 3;
    EXPECT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &pcm, &badAlign, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    // A query stores no handle, so a null stream pointer is accepted.
    EXPECT_EQ(acmStreamOpen(nullptr, HACMDRIVER{}, &pcm, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), 0u);
    ASSERT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &pcm, &pcm, nullptr, 0, 0, 0), 0u);
    BYTE a[8] = {}, b[8] = {};
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = a;
    h.cbSrcLength = 8;
    h.pbDst = b;
    h.cbDstLength = 8;
    // The header is otherwise valid; only the prepared flag is missing.
    EXPECT_EQ(acmStreamConvert(s, &h, 0), ACMERR_UNPREPARED);
    DWORD size = 0;
    EXPECT_EQ(acmStreamSize(s, 100, &size, ACM_STREAMSIZEF_SOURCE), 0u);
    EXPECT_EQ(size, 102u);   // 50 frames, and one more that a call may make from the frame carried over
    EXPECT_EQ(acmStreamClose(s, 0), 0u);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_INVALHANDLE);
    // Neither the refused opens nor the query may leave a stream behind.
    EXPECT_EQ(AcmStreamOpenCount(), 0u);
}

}  // namespace

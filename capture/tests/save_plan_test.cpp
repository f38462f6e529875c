// Save planning: the edited options on the new movie's headers and indexes,
// the audio lead, audio delivered through ACM in any pieces (equal to one
// conversion of the whole), the data-rate window and the temporary name.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "avi_reader.h"
#include "movie_fixture.h"

using namespace filmgrab;

namespace {

enum : WORD { FRAME_RATE = 0x10, DATA_RATE = 0x01, KEY_FRAMES = 0x02, INTERLEAVE = 0x04 };

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits)
{
    const WORD align = WORD(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

class SavePlanTest : public MovieTest {
protected:
    // A source as read from a file: video entries with data, audio in slots.
    MovieRecord* Source(DWORD usPerFrame, WORD frames, bool audio)
    {
        MovieRecord* m = NewMovie(MovieShape{.bits = 24,
                                            .width = 8,
                                            .height = 6,
                                            .frames = frames,
                                            .flags = AVIF_HASINDEX,
                                            .usPerFrame = usPerFrame,
                                            .audio = audio});
        for (WORD k = 0; k < frames; ++k) {
            m->videoIndex[k].offset = 4 + 1000u * k;
            m->videoIndex[k].length = 144;
            m->videoIndex[k].flags = k % 4 == 0 ? AVIIF_KEYFRAME : 0;
            if (audio) m->audioIndex[k].length = 735;
        }
        return m;
    }
    MovieRecord* Clone(MovieRecord* source)
    {
        auto* m = new MovieRecord{};
        movies_.push_back(m);
        EXPECT_EQ(MovieClone(source, m), 1);
        return m;
    }
    // Writes a source movie whose audio chunks have the given lengths, and opens it for reading.
    MovieRecord* AudioSource(const WAVEFORMATEX& format, const std::vector<DWORD>& lengths,
                             std::vector<BYTE>* all)
    {
        MovieShape s{.bits = 24,
                    .width = 8,
                    .height = 6,
                    .frames = WORD(lengths.size()),
                    .flags = AVIF_HASINDEX,
                    .usPerFrame = 66667,
                    .audio = true};
        MovieRecord* m = NewMovie(s);
        m->Audio() = format;
        m->audioHeader.dwScale = format.nBlockAlign;
        m->audioHeader.dwRate = format.nAvgBytesPerSec;
        m->fileHandle = mmioOpen("C:\\SOURCE.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
        EXPECT_EQ(AviWriteHeaders(m), 1);
        for (size_t k = 0; k < lengths.size(); ++k) {
            std::vector<BYTE> a(lengths[k]);
            for (size_t i = 0; i < a.size(); ++i) a[i] = BYTE(std::rand());
            all->insert(all->end(), a.begin(), a.end());
            const std::vector<BYTE> f = Frame(s, DWORD(k));
            EXPECT_EQ(AviWriteGroup(m, LONG(k), DWORD(f.size()), f.data(), DWORD(a.size()), a.data()), 1);
        }
        EXPECT_EQ(AviWriteIndex(m), 1);
        mmioClose(m->fileHandle, 0);
        m->fileHandle = mmioOpen("C:\\SOURCE.AVI", nullptr, MMIO_READ);
        return m;
    }
    // What one conversion of the whole gives.
    static std::vector<BYTE> ConvertWhole(const WAVEFORMATEX& from, const WAVEFORMATEX& to,
                                          std::vector<BYTE> in)
    {
        HACMSTREAM s{};
        EXPECT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &from, &to, nullptr, 0, 0, 0), 0u);
        DWORD size = 0;
        acmStreamSize(s, DWORD(in.size()), &size, ACM_STREAMSIZEF_SOURCE);
        std::vector<BYTE> out(size + 64);
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof h;
        h.pbSrc = in.data();
        h.cbSrcLength = DWORD(in.size());
        h.pbDst = out.data();
        h.cbDstLength = DWORD(out.size());
        acmStreamPrepareHeader(s, &h, 0);
        EXPECT_EQ(
            acmStreamConvert(
                s, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN),
            0u);
        acmStreamUnprepareHeader(s, &h, 0);
        acmStreamClose(s, 0);
        out.resize(h.cbDstLengthUsed);
        return out;
    }
};

// A new frame rate: frame time, counts, the index re-timed; data rate,
// quality and key frames; the audio in its new format, packed; and the lead.
TEST_F(SavePlanTest, TheEditedOptionsOnTheNewMovie)
{
    MovieRecord* source = Source(33333, 12, true);
    SaveOptions& o = source->save;
    source->capture.frameRate = 15;
    o.optionFlags = FRAME_RATE | KEY_FRAMES | INTERLEAVE;
    o.keyFrameEvery = 3;
    o.audioPackEvery = 3;
    o.dataRateKB = 300;
    o.quality = 75;
    o.padForCdRom = 0;
    const WAVEFORMATEX target = Pcm(1, 22050, 16);
    std::memcpy(SavePlan().targetFormat, &target, sizeof target);
    MovieRecord* m = Clone(source);
    ASSERT_EQ(MovieSavePlanIndex(source, m), 1);
    EXPECT_TRUE(m->mainHeader.dwFlags & MOVIE_UNPADDED);
    EXPECT_EQ(m->mainHeader.dwMicroSecPerFrame, 66667u);
    EXPECT_EQ(m->mainHeader.dwTotalFrames, 6u);
    EXPECT_EQ(m->mainHeader.dwMaxBytesPerSec, 300u * 1024);
    EXPECT_EQ(m->videoHeader.dwQuality, 7500u);
    EXPECT_EQ(m->videoHeader.dwScale, 66667u);
    EXPECT_EQ(m->videoHeader.dwRate, 1000000u);
    EXPECT_EQ(m->videoHeader.dwLength, 6u);
    // The lead: (15 x 3 + 2) / 4 = 11, at most the 6 frames.
    const WORD lead = 6;
    EXPECT_EQ(m->mainHeader.dwInitialFrames, lead);
    EXPECT_EQ(m->audioHeader.dwInitialFrames, lead);
    ASSERT_EQ(m->videoIndexCount, lead + 6);
    ASSERT_EQ(m->audioIndexCount, lead + 6);
    for (WORD j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        const MovieIndexEntry& e = m->videoIndex[lead + j];
        EXPECT_EQ(LOWORD(e.offset), 2 * j);  // every second source frame
        EXPECT_TRUE(HIWORD(e.offset) & 0x8000);
        EXPECT_EQ(bool(e.flags & AVIIF_KEYFRAME), j % 3 == 0);
        EXPECT_EQ(m->videoIndex[j].offset, 0u);  // the lead's empty frames
    }
    // The sound: 22050 Hz 16-bit; 4404 samples at 11025 Hz become 8808; every third slot carries its
    // share, the last one up to the stream's end.
    EXPECT_EQ(m->Audio().nSamplesPerSec, 22050u);
    EXPECT_EQ(m->audioHeader.dwLength, 8808u);
    EXPECT_EQ(m->audioHeader.dwScale, 2u);
    EXPECT_EQ(m->audioHeader.dwSampleSize, 2u);
    EXPECT_EQ(m->audioHeader.dwRate, 44100u);
    EXPECT_EQ(m->audioHeader.dwQuality, 10000u);
    DWORD total = 0;
    for (WORD i = 0; i < m->audioIndexCount; ++i) {
        EXPECT_EQ(m->audioIndex[i].length != 0, i < 6 && i % 3 == 0) << i;
        total += m->audioIndex[i].length;
    }
    EXPECT_EQ(m->audioIndex[0].length, 4410u * 2);
    EXPECT_EQ(total, 8808u * 2);
    EXPECT_EQ(source->videoIndexCount, 12);  // the source is only read
}

TEST_F(SavePlanTest, FrameRatesRescaleTheCounts)
{
    struct Case {
        DWORD usPerFrame;
        WORD frames, rate;
        DWORD newUs, newTotal;
    };
    const Case CASES[] = {
        {33333, 30, 15, 66667, 15},  // half as many
        {66667, 10, 30, 33333, 20},  // twice as many
        {66667, 10, 1, 1000000, 1},
        {66667, 10, 0, 1000000, 1},  // a rate below 2 counts as 1
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.rate);
        MovieRecord* source = Source(c.usPerFrame, c.frames, false);
        source->capture.frameRate = c.rate;
        source->save.optionFlags = FRAME_RATE;
        MovieRecord* m = Clone(source);
        ASSERT_EQ(MovieSavePlanIndex(source, m), 1);
        EXPECT_EQ(m->mainHeader.dwMicroSecPerFrame, c.newUs);
        EXPECT_EQ(m->mainHeader.dwTotalFrames, c.newTotal);
        EXPECT_EQ(m->videoIndexCount, c.newTotal);
        EXPECT_EQ(m->mainHeader.dwInitialFrames, 0u);  // one stream: no lead
    }
}

// A plain save of a capture at 15 frames per second: one audio entry per
// frame and a lead of 15 x 3 / 4 = 11 empty frames.
TEST_F(SavePlanTest, ThePlainSaveLead)
{
    MovieRecord* source = Source(66667, 8, true);
    source->capture.frameRate = 15;
    MovieRecord* m = Clone(source);
    ASSERT_EQ(MovieSavePlanAudioLead(source, m), 1);
    EXPECT_EQ(m->mainHeader.dwInitialFrames, 11u);  // not capped by the 8 frames
    ASSERT_EQ(m->videoIndexCount, 19);
    ASSERT_EQ(m->audioIndexCount, 19);
    for (WORD i = 0; i < 11; ++i) EXPECT_EQ(m->videoIndex[i].length, 0u);
    EXPECT_EQ(m->videoIndex[11].offset, 4u);
    for (WORD i = 0; i < 8; ++i) EXPECT_GT(m->audioIndex[i].length, 0u) << i;
    for (WORD i = 8; i < 19; ++i) EXPECT_EQ(m->audioIndex[i].length, 0u) << i;

    source->capture.frameRate = 1;  // 3 / 4 is no lead
    MovieRecord* n = Clone(source);
    ASSERT_EQ(MovieSavePlanAudioLead(source, n), 1);
    EXPECT_EQ(n->mainHeader.dwInitialFrames, 0u);
    EXPECT_EQ(n->videoIndexCount, 8);
}

// Converted audio delivered in pieces of any length is one conversion of
// the whole; bytes a conversion leaves over go in front of the next chunk.
TEST_F(SavePlanTest, ConvertedAudioIsTheWholeConverted)
{
    struct Case {
        const char* name;
        WAVEFORMATEX from, to;
        std::vector<DWORD> chunks;  // source chunk lengths (0: an empty entry)
        bool convert;
    };
    const Case CASES[] = {
        {"8-bit mono up to 16-bit stereo",
         Pcm(1, 11025, 8),
         Pcm(2, 22050, 16),
         {735, 0, 735, 300, 1200},
         true},
        {"16-bit stereo down, chunks not in whole blocks",
         Pcm(2, 22050, 16),
         Pcm(1, 11025, 8),
         {1002, 998, 0, 1000, 6},
         true},
        {"no conversion: the chunks regrouped",
         Pcm(1, 11025, 8),
         Pcm(1, 11025, 8),
         {735, 0, 735, 10, 735},
         false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> all;
        MovieRecord* source = AudioSource(c.from, c.chunks, &all);
        MovieRecord* m = Clone(source);
        m->Audio() = c.to;
        // One entry of the source lies in memory, as after a capture into memory.
        BYTE* held = Buffer(735);
        std::memcpy(held, all.data() + 735, 735);
        source->audioIndex[2].flags |= MOVIE_MARK_MEMORY;
        source->audioIndex[2].data = held;
        source->audioIndex[2].offset = 0x12345678;
        const DWORD largest = *std::max_element(c.chunks.begin(), c.chunks.end());
        BYTE* sourceAudio = Buffer(largest + 16384);
        BYTE* out = Buffer(5000);
        ASSERT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, nullptr, SAVE_AUDIO_BEGIN, 0, c.convert), 1);
        std::vector<BYTE> got;
        const DWORD PIECES[] = {100, 1, 2000, 7, 0, 3333};
        for (size_t k = 0;; ++k) {
            const DWORD want = k < std::size(PIECES) ? PIECES[k] : 5000;
            const LONG n = MovieSaveConvertAudio(source, sourceAudio, m, out, 1, want, c.convert);
            ASSERT_GE(n, 0);
            ASSERT_LE(DWORD(n), want);
            got.insert(got.end(), out, out + n);
            if (DWORD(n) < want) break;  // fewer bytes at the end of the stream
        }
        EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, out, 1, 100, c.convert),
                  0);  // nothing is left
        EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, nullptr, SAVE_AUDIO_END, 0, c.convert), 1);
        EXPECT_EQ(got, c.convert ? ConvertWhole(c.from, c.to, all) : all);
        EXPECT_EQ(AcmStreamOpenCount(), 0u);
    }
}

TEST_F(SavePlanTest, ConversionFailures)
{
    std::vector<BYTE> all;
    MovieRecord* source = AudioSource(Pcm(1, 11025, 8), {735, 735}, &all);
    MovieRecord* m = Clone(source);
    BYTE* sourceAudio = Buffer(735 + 16384);
    BYTE* out = Buffer(1000);
    // Without a beginning there is no conversion buffer.
    Cap().errorCode = 0;
    EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, out, 0, 100, TRUE), -1);
    EXPECT_EQ(Cap().errorCode, CAPERR_NO_MEMORY);
    // Formats the manager cannot convert between.
    m->Audio().wFormatTag = 2;
    EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, nullptr, SAVE_AUDIO_BEGIN, 0, TRUE), 0);
    EXPECT_EQ(AcmStreamOpenCount(), 0u);
    // A source chunk that cannot be read keeps the reader's code.
    m->Audio() = Pcm(2, 22050, 16);
    source->audioIndex[0].length = 10000;  // past the file's end
    ASSERT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, nullptr, SAVE_AUDIO_BEGIN, 0, TRUE), 1);
    EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, out, 0, 100, TRUE), -1);
    EXPECT_EQ(Cap().errorCode, CAPERR_CORRUPT_DATA);
    EXPECT_EQ(MovieSaveConvertAudio(source, sourceAudio, m, nullptr, SAVE_AUDIO_END, 0, TRUE), 1);
}

// The window of the last n slots: its sum against the maximum data rate,
// and the largest sum seen.
TEST_F(SavePlanTest, TheDataRateWindow)
{
    MovieRecord* m = Source(66667, 6, true);
    const DWORD video[6] = {100, 200, 300, 400, 50, 50}, audio[6] = {10, 10, 10, 10, 10, 10};
    for (WORD k = 0; k < 6; ++k) {
        m->videoIndex[k].length = video[k];
        m->audioIndex[k].length = audio[k];
    }
    m->mainHeader.dwMaxBytesPerSec = 700;
    const int16_t over[6] = {0, 0, 0, 1, 1, 0};  // sums 110, 320, 630, 930, 780, 530
    for (WORD k = 0; k < 6; ++k) EXPECT_EQ(MovieSaveCheckRate(m, 3, k), over[k]) << k;
    EXPECT_EQ(SavePlan().windowLargest, 930u);
    EXPECT_EQ(MovieSaveCheckRate(m, 3, 0), 0);  // slot 0 starts again
    EXPECT_EQ(SavePlan().windowLargest, 110u);
}

TEST_F(SavePlanTest, TheTemporaryName)
{
    struct Case {
        const char* target;
        size_t size;
        int16_t result;
        const char* name;
    };
    const Case CASES[] = {
        {"C:\\MOVIES\\HOLIDAY.AVI", 128, 1, "C:\\MOVIES\\~~qpsave.tmp"},
        {"C:HOLIDAY.AVI", 128, 1, "C:~~qpsave.tmp"},
        {"HOLIDAY.AVI", 128, 1, "~~qpsave.tmp"},
        {"C:\\A\\B.AVI", 18, 1, "C:\\A\\~~qpsave.tmp"},  // just fits
        {"C:\\A\\B.AVI", 17, 0, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.target);
        char result[128] = "x";
        EXPECT_EQ(MovieSaveTempName(c.target, result, c.size), c.result);
        EXPECT_STREQ(result, c.name);
    }
}

}  // namespace

// The movie index operations as tables: audio split, key frames, compaction,
// spacing, marking, re-timing, audio packing and the palette changes.
#include <cstring>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"

using namespace filmgrab;

namespace {

// Checks the operations on a movie's index by building small video and audio tables in memory,
// running an operation and comparing lengths, flags, offsets and palette changes with values
// worked out by hand. Make replaces the fixture's single record, V and A write its entries, and
// Lengths and Keys read the tables back in a form that compares in one line. No movie file is
// involved: the palette tests just add a change block to the same record. Header fields must be
// set after Make, which starts from a blank record.
constexpr DWORD ID_00DB = mmioFOURCC('0', '0', 'd', 'b');
constexpr DWORD ID_00DC = mmioFOURCC('0', '0', 'd', 'c');
constexpr DWORD ID_01WB = mmioFOURCC('0', '1', 'w', 'b');

class MovieIndexTest : public DesktopTest {
protected:
    void TearDown() override
    {
        MovieClose(&movie_);
        DesktopTest::TearDown();
    }
    // A movie with the given video and audio entries.
    void Make(const std::vector<MovieIndexEntry>& video, const std::vector<MovieIndexEntry>& audio)
    {
        movie_ = MovieRecord{};
        movie_.mainHeader.dwMicroSecPerFrame = 66667;
        auto table = [](const std::vector<MovieIndexEntry>& v, HGLOBAL* h, MovieIndexEntry** p, WORD* count) {
            *h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(std::max<size_t>(v.size(), 1) * sizeof(MovieIndexEntry)));
            *p = static_cast<MovieIndexEntry*>(GlobalLock(*h));
            std::copy(v.begin(), v.end(), *p);
            *count = WORD(v.size());
        };
        // An empty list makes a movie without that stream, with a null table, which differs from a
        // table whose entries all have length 0.
        if (!video.empty()) {
            movie_.videoStreamCount = 1;
            table(video, &movie_.videoIndexHandle, &movie_.videoIndex, &movie_.videoIndexCount);
        }
        if (!audio.empty()) {
            movie_.audioStreamCount = 1;
            table(audio, &movie_.audioIndexHandle, &movie_.audioIndex, &movie_.audioIndexCount);
        }
        movie_.mainHeader.dwStreams = DWORD(movie_.videoStreamCount + movie_.audioStreamCount);
    }
    std::vector<DWORD> Lengths(bool audio) const
    {
        std::vector<DWORD> out;
        const MovieIndexEntry* t = audio ? movie_.audioIndex : movie_.videoIndex;
        for (WORD i = 0; i < (audio ? movie_.audioIndexCount : movie_.videoIndexCount); ++i) out.push_back(t[i].length);
        return out;
    }
    std::vector<bool> Keys() const
    {
        std::vector<bool> out;
        for (WORD i = 0; i < movie_.videoIndexCount; ++i) out.push_back(movie_.videoIndex[i].flags & AVIIF_KEYFRAME);
        return out;
    }
    // V(0, 0) stands for a slot without a picture. Entries are not key frames unless asked, so a
    // key flag found later was set by the operation.
    static MovieIndexEntry V(DWORD offset, DWORD length, bool key = false, DWORD id = ID_00DB)
    {
        return MovieIndexEntry{id, key ? AVIIF_KEYFRAME : 0u, offset, length, nullptr};
    }
    static MovieIndexEntry A(DWORD offset, DWORD length) { return MovieIndexEntry{ID_01WB, 0x10, offset, length, nullptr}; }

    MovieRecord movie_{};
};

// The chunk of 400000 bytes is cut into pieces of at most 184320: two whole ones and 400000 -
// 368640 = 31360. Empty entries drop out of both tables, so four video slots become two frames.
TEST_F(MovieIndexTest, SplitAudioArrangesANonInterleavedFile)
{
    // Video and audio entries alternate between slots, as the reader gives them.
    Make({V(4, 100), V(0, 0), V(600000, 100), V(0, 0)}, {A(0, 0), A(200, 400000), A(0, 0), A(400300, 1000)});
    movie_.mainHeader.dwInitialFrames = 1;
    movie_.audioHeader.dwInitialFrames = 1;
    ASSERT_EQ(MovieSplitAudio(&movie_), 1);
    EXPECT_EQ(Lengths(false), (std::vector<DWORD>{100, 100}));
    EXPECT_EQ(Lengths(true), (std::vector<DWORD>{184320, 184320, 31360, 1000}));
    // The pieces follow each other inside one chunk, so each offset grows by the bytes before it,
    // with no chunk header added.
    EXPECT_EQ(movie_.audioIndex[1].offset, 200u + 184320);
    EXPECT_EQ(movie_.audioIndex[2].offset, 200u + 2 * 184320);
    EXPECT_EQ(movie_.audioIndex[3].offset, 400300u);
    EXPECT_EQ(movie_.mainHeader.dwTotalFrames, 2u);
    EXPECT_EQ(movie_.mainHeader.dwInitialFrames, 0u);
    EXPECT_EQ(movie_.audioHeader.dwInitialFrames, 0u);
    EXPECT_GE(GlobalSize(movie_.audioIndexHandle), 4 * sizeof(MovieIndexEntry));

    // A file whose slots hold video and audio together, or an interleaved one, is left alone.
    Make({V(4, 100), V(300, 100)}, {A(200, 90), A(400, 90)});
    ASSERT_EQ(MovieSplitAudio(&movie_), 1);
    EXPECT_EQ(Lengths(true), (std::vector<DWORD>{90, 90}));
    Make({V(4, 100), V(0, 0)}, {A(0, 0), A(400, 400000)});
    // The slots alternate as in the first case, but the interleaved flag keeps the 400000 bytes in
    // one entry.
    movie_.mainHeader.dwFlags = AVIF_ISINTERLEAVED;
    ASSERT_EQ(MovieSplitAudio(&movie_), 1);
    EXPECT_EQ(Lengths(true), (std::vector<DWORD>{0, 400000}));
}

TEST_F(MovieIndexTest, KeyFramesAreNormalisedMarkedAndMeasured)
{
    // Only slot 0 gains a flag: it has data under 00db. Slot 1 is empty, slot 2 has the id of
    // compressed data, and slot 3 has its flag already.
    Make({V(4, 10), V(20, 0), V(40, 10, false, ID_00DC), V(60, 10, true)}, {});
    MovieNormaliseKeyFrames(&movie_);
    EXPECT_EQ(Keys(), (std::vector<bool>{true, false, false, true}));
    // With this handler the 00db id no longer makes a key frame; slot 0 is cleared first because
    // the pass above had marked it.
    movie_.videoHeader.fccHandler = mmioFOURCC('r', 'l', 'e', ' ');
    movie_.videoIndex[0].flags = 0;
    MovieNormaliseKeyFrames(&movie_);
    EXPECT_EQ(Keys(), (std::vector<bool>{false, false, false, true}));

    // One run over seven slots: mark each n-th slot counted from the initial frames, then measure
    // the spacing. With n 2 and 2 initial frames, slots 2, 4 and 6 are marked, so the spacing is
    // 2.
    struct MarkCase {
        WORD n;
        DWORD initial;
        std::vector<bool> keys;
        DWORD spacing;
    };
    const MarkCase CASES[] = {
        {1, 0, {true, true, true, true, true, true, true}, 1},
        {3, 0, {true, false, false, true, false, false, true}, 3},
        {2, 2, {false, false, true, false, true, false, true}, 2},
        {1, 3, {false, false, false, true, true, true, true}, 1},
    };
    for (const MarkCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << "every " << c.n << " after " << c.initial);
        Make(std::vector<MovieIndexEntry>(7, V(4, 10)), {});
        movie_.mainHeader.dwInitialFrames = c.initial;
        MovieMarkKeyFrames(&movie_, c.n);
        EXPECT_EQ(Keys(), c.keys);
        EXPECT_EQ(MovieKeyFrameSpacing(&movie_), c.spacing);
    }
    Make(std::vector<MovieIndexEntry>(5, V(4, 10)), {});
    EXPECT_EQ(MovieKeyFrameSpacing(&movie_), 1u);   // no key frames at all
    // Key frames at 0 and 4 give 4. Audio spacing goes by the entries with data, at 0 and 3, and
    // gives 3.
    Make({V(4, 10, true), V(8, 10), V(12, 10), V(16, 10), V(20, 10, true)}, {A(0, 5), A(0, 0), A(0, 0), A(0, 6)});
    EXPECT_EQ(MovieKeyFrameSpacing(&movie_), 4u);
    EXPECT_EQ(MovieAudioSpacing(&movie_), 3u);
}

// The picture of 10 bytes in slot 0 lies within the initial frames by either header's count, so
// dropping takes it away along with the empty slots, while keeping removes just the empty ones.
TEST_F(MovieIndexTest, CompactRemovesEmptyEntriesAndInitialFrames)
{
    for (BOOL drop : {FALSE, TRUE}) {
        SCOPED_TRACE(drop ? "dropping initial frames" : "keeping initial frames");
        Make({V(4, 10), V(0, 0), V(20, 11), V(30, 12), V(0, 0), V(50, 13)}, {A(0, 0), A(60, 5), A(0, 0), A(70, 6)});
        movie_.mainHeader.dwInitialFrames = 1;
        movie_.videoHeader.dwInitialFrames = 2;
        movie_.mainHeader.dwFlags = AVIF_ISINTERLEAVED | AVIF_HASINDEX;
        MovieCompactIndex(&movie_, drop);
        const std::vector<DWORD> want = drop ? std::vector<DWORD>{11, 12, 13} : std::vector<DWORD>{10, 11, 12, 13};
        EXPECT_EQ(Lengths(false), want);
        // No entry was a key frame at the start, so the first one left must have been marked by
        // the compaction.
        EXPECT_TRUE(movie_.videoIndex[0].flags & AVIIF_KEYFRAME);
        EXPECT_EQ(Lengths(true), (std::vector<DWORD>{5, 6}));
        EXPECT_EQ(movie_.mainHeader.dwTotalFrames, DWORD(movie_.videoIndexCount));
        EXPECT_EQ(movie_.mainHeader.dwFlags, DWORD(AVIF_HASINDEX));
        EXPECT_EQ(movie_.videoHeader.dwInitialFrames, drop ? 0u : 2u);
    }
}

// An output slot shows the source frame running at its start time, rounded down: slot 3 at 66667
// us starts at 200001, and 200001 / 33333 gives 6. decodeFrom is the nearest key frame at or
// before the source, or the frame after the last one shown if that is later, but not past the
// source itself. Source 4 after 2 starts at key frame 3; source 8 after 6 starts at 7.
TEST_F(MovieIndexTest, RemapTakesOrRepeatsSourceFrames)
{
    struct Case {
        DWORD fromUs, toUs;
        WORD outFrames;
        std::vector<WORD> source;   // the source frame of each output slot
        std::vector<WORD> decodeFrom;
    };
    const Case CASES[] = {
        {33333, 66667, 5, {0, 2, 4, 6, 8}, {0, 1, 3, 6, 7}},
        {66667, 33333, 6, {0, 0, 0, 1, 1, 2}, {0, 0, 0, 1, 1, 2}},
        {66667, 66667, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.fromUs << " to " << c.toUs);
        MovieRecord src{};
        std::vector<MovieIndexEntry> frames;
        for (DWORD i = 0; i < 10; ++i) frames.push_back(V(100 + 10 * i, 9, i % 3 == 0));
        Make(frames, {});
        // src takes over the tables just built, and movie_ is blanked to own a new set; src is
        // closed at the end of the case.
        src = movie_;
        src.mainHeader.dwMicroSecPerFrame = c.fromUs;
        movie_ = MovieRecord{};
        Make(std::vector<MovieIndexEntry>(c.outFrames, V(0, 0)), {});
        movie_.mainHeader.dwMicroSecPerFrame = c.toUs;
        ASSERT_EQ(MovieRemapFrameRate(&movie_, &src), c.outFrames);
        for (WORD j = 0; j < c.outFrames; ++j) {
            SCOPED_TRACE(testing::Message() << "slot " << j);
            EXPECT_EQ(LOWORD(movie_.videoIndex[j].offset), c.source[j]);
            // The high word holds the first frame to decode with bit 15 set, so source 4 decoded
            // from 3 is stored as 0x80030004.
            EXPECT_EQ(HIWORD(movie_.videoIndex[j].offset), WORD(c.decodeFrom[j] | 0x8000));
            EXPECT_EQ(movie_.videoIndex[j].length, 9u);
        }
        MovieClose(&src);
    }
}

TEST_F(MovieIndexTest, PackAudioPutsTheSoundOfEveryNthSlotInIt)
{
    Make({}, std::vector<MovieIndexEntry>(6, A(0, 999)));
    movie_.mainHeader.dwMicroSecPerFrame = 100000;   // ten frames a second
    movie_.audioHeader.dwScale = 1;
    movie_.audioHeader.dwRate = 11025;
    movie_.audioHeader.dwLength = 5000;
    movie_.Audio() = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0};
    SaveOptions options{};
    options.audioPackEvery = 2;
    EXPECT_EQ(MoviePackAudio(&movie_, &options), 6);
    // Every second slot carries 0.2 s: 2205 samples of 2 bytes; the last is cut at the stream's length.
    EXPECT_EQ(Lengths(true), (std::vector<DWORD>{4410, 0, 4410, 0, 2 * (5000 - 4410), 0}));
    // An interval of 0 is corrected to 1 in the caller's options.
    options.audioPackEvery = 0;
    MoviePackAudio(&movie_, &options);
    EXPECT_EQ(options.audioPackEvery, 1);
}

// The palette-change block of MovieFindPalChanges for a movie of 4 frames.
class PalChangeTest : public MovieIndexTest {
protected:
    // Only green follows the shade, so two palettes of different shades differ in every entry, and
    // a checked green tells which one was applied.
    static std::vector<BYTE> Info(BYTE shade)
    {
        std::vector<BYTE> b(sizeof(BITMAPINFOHEADER) + 1024);
        auto* bi = reinterpret_cast<BITMAPINFO*>(b.data());
        bi->bmiHeader.biSize = 40;
        bi->bmiHeader.biBitCount = 8;
        for (int i = 0; i < 256; ++i) bi->bmiColors[i] = RGBQUAD{BYTE(i), shade, BYTE(255 - i), 0};
        return b;
    }
    static BITMAPINFO* Bi(std::vector<BYTE>& b) { return reinterpret_cast<BITMAPINFO*>(b.data()); }
};

TEST_F(PalChangeTest, FindRecordsAChangeOnlyWhenThePaletteChanges)
{
    Make(std::vector<MovieIndexEntry>(4, V(4, 10)), {});
    for (MovieIndexEntry* e = movie_.videoIndex; e < movie_.videoIndex + 4; ++e) e->flags |= MOVIE_MARK_PALCHANGE;
    movie_.colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
    std::vector<BYTE> prev = Info(0), a = Info(10), b = Info(20);
    // Called with TRUE, the function sets up a block for 4 frames and copies the palette into
    // prev. Later calls compare against prev, so passing a again records nothing, while b adds a
    // change at slot 2.
    ASSERT_EQ(MovieFindPalChanges(&movie_, 4, Bi(a), TRUE, Bi(prev)), 1);
    EXPECT_EQ(GlobalSize(movie_.palChangeHandle), 4 * PALCHANGE_SLOT_BYTES);
    EXPECT_EQ(Bi(prev)->bmiColors[7].rgbGreen, 10);
    ASSERT_EQ(MovieFindPalChanges(&movie_, 1, Bi(a), FALSE, Bi(prev)), 1);   // unchanged: no change, mark cleared
    EXPECT_FALSE(movie_.videoIndex[1].flags & MOVIE_MARK_PALCHANGE);
    EXPECT_EQ(movie_.palChangeCount, 0);
    ASSERT_EQ(MovieFindPalChanges(&movie_, 2, Bi(b), FALSE, Bi(prev)), 1);
    ASSERT_EQ(movie_.palChangeCount, 1);
    EXPECT_EQ(movie_.palChanges[0].slot, 2);
    EXPECT_EQ(movie_.palChanges[0].size, PALCHANGE_FULL_BYTES);
    const AviPalChangeHead* h = MoviePalChangeRecord(&movie_, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->bNumEntries, 0);   // all 256
    std::vector<BYTE> apply = Info(0);
    Bi(apply)->bmiHeader.biClrUsed = 16;
    MovieApplyPalChange(&movie_, 2, Bi(apply));
    EXPECT_EQ(Bi(apply)->bmiColors[200].rgbGreen, 20);
    EXPECT_EQ(Bi(apply)->bmiColors[200].rgbBlue, 200);
    EXPECT_EQ(Bi(apply)->bmiHeader.biClrUsed, 256u);
    // A cloned block stays whole: its entry still finds its record.
    MovieRecord clone{};
    movie_.Format().biBitCount = 8;
    ASSERT_EQ(MovieClone(&movie_, &clone), 1);
    // Spoiling the source's entry proves that the clone reads its own block.
    movie_.palChanges[0].size = 0;
    std::vector<BYTE> fromClone = Info(0);
    MovieApplyPalChange(&clone, 2, Bi(fromClone));
    EXPECT_EQ(Bi(fromClone)->bmiColors[200].rgbGreen, 20);
    MovieClose(&clone);
}

TEST_F(PalChangeTest, ChangesOnOneSlotMergeLaterOverEarlier)
{
    // Output slots 0..3 show source frames 0, 2, 4, 6 (the remap's reference in the offset's low word).
    Make({V(MAKELONG(0, 0x8000), 9), V(MAKELONG(2, 0x8002), 9), V(MAKELONG(4, 0x8004), 9), V(MAKELONG(6, 0x8006), 9)}, {});
    // Two changes at source frames 1 and 2 land on output slot 1: entries 0-9, then 5-19.
    const DWORD list = 3 * sizeof(PalChangeEntry);
    // Each record is a 4-byte head plus 4 bytes an entry: 10 entries take 44 bytes and 15 take 64,
    // so the records start at 24, 68 and 132.
    const DWORD first = list, second = first + 4 + 40, third = second + 4 + 60;
    movie_.palChangeHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, third + 4 + 4);
    movie_.palChanges = static_cast<PalChangeEntry*>(GlobalLock(movie_.palChangeHandle));
    movie_.palChangeCount = 3;
    movie_.palChanges[0] = {1, 44, first};
    movie_.palChanges[1] = {2, 64, second};
    // Source frame 5 is not shown by any slot; the next one to show a later frame is slot 3, with
    // frame 6, so the change lands there.
    movie_.palChanges[2] = {5, 8, third};
    BYTE* block = reinterpret_cast<BYTE*>(movie_.palChanges);
    block[first] = 0;
    block[first + 1] = 10;
    for (int i = 0; i < 10; ++i) block[first + 4 + 4 * i] = 1;    // red 1
    block[second] = 5;
    block[second + 1] = 15;
    for (int i = 0; i < 15; ++i) block[second + 4 + 4 * i] = 2;   // red 2
    block[third] = 100;
    block[third + 1] = 1;
    block[third + 4] = 3;
    // The record is both destination and source. The changes cover 0 to 9 and 5 to 19, so the
    // merged record has 20 entries, 84 bytes; the second change keeps its place in the table with
    // size 0, which means no data.
    ASSERT_EQ(MovieMergePalChanges(&movie_, &movie_), 1);
    EXPECT_EQ(movie_.palChanges[0].slot, 1);
    EXPECT_EQ(movie_.palChanges[1].slot, 1);
    EXPECT_EQ(movie_.palChanges[2].slot, 3);
    EXPECT_EQ(movie_.palChanges[0].size, 4 + 4 * 20);
    EXPECT_EQ(movie_.palChanges[1].size, 0);
    EXPECT_TRUE(movie_.videoIndex[1].flags & MOVIE_MARK_PALCHANGE);
    EXPECT_FALSE(movie_.videoIndex[2].flags & MOVIE_MARK_PALCHANGE);
    std::vector<BYTE> info = Info(0);
    MovieApplyPalChange(&movie_, 1, Bi(info));
    EXPECT_EQ(Bi(info)->bmiColors[4].rgbRed, 1);
    EXPECT_EQ(Bi(info)->bmiColors[5].rgbRed, 2);
    EXPECT_EQ(Bi(info)->bmiColors[19].rgbRed, 2);
    EXPECT_EQ(Bi(info)->bmiColors[20].rgbRed, 255 - 20);   // beyond the change: untouched
    EXPECT_EQ(Bi(info)->bmiHeader.biClrUsed, 20u);

    // Slots of marked frames follow the changes with data, in order.
    movie_.videoIndex[0].flags |= MOVIE_MARK_PALCHANGE;
    // The marked slots now begin with 0 and 1. Change 0 takes slot 0, change 1 has no data and is
    // passed over, and change 2 takes slot 1.
    MovieSyncPalChangeSlots(&movie_);
    EXPECT_EQ(movie_.palChanges[0].slot, 0);
    EXPECT_EQ(movie_.palChanges[2].slot, 1);
}

TEST_F(PalChangeTest, AChangeReachingPastTheColoursIsNotApplied)
{
    Make({V(4, 9)}, {});
    movie_.palChangeHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 + 4 + 4 * 20);
    movie_.palChanges = static_cast<PalChangeEntry*>(GlobalLock(movie_.palChangeHandle));
    movie_.palChangeCount = 1;
    movie_.palChanges[0] = {0, 4 + 4 * 20, 8};
    BYTE* block = reinterpret_cast<BYTE*>(movie_.palChanges);
    block[8] = 250;   // first 250, 20 entries: past 255
    block[9] = 20;
    std::vector<BYTE> info = Info(0);
    const std::vector<BYTE> before = info;
    MovieApplyPalChange(&movie_, 0, Bi(info));
    // Comparing the whole block shows that the change is refused entirely, not cut off at colour
    // 255, and that the header stays as it was.
    EXPECT_EQ(info, before);
}

}  // namespace

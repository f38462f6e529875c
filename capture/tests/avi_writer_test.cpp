// The AVI writer: the layout of every kind of movie read back by a RIFF
// walker of the test's own, padding at the boundaries, the audio lead,
// header details, streamed chunks with and without the DOS buffer, the write
// cache, an audio chunk in pieces, failures, the disk cache's switch, and
// FFmpeg reading what we write frame for frame.
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "movie_fixture.h"

using namespace filmgrab;

namespace {

// Runs the AVI writer on small movies and compares the bytes on the emulated drive with positions
// and contents worked out beforehand. A MovieShape describes a movie; WriteMovie writes it in one
// call, while tests that need control take the steps themselves: NewMovie, mmioOpen,
// AviWriteHeaders, the groups or chunks, AviWriteIndex, AviPatchHeaders, mmioClose. CheckLayout
// then walks the finished file, checks its structure and hands back the index entries, which the
// tests match against what they wrote. The writer's cache and DOS buffer hang on the shared
// AviWriter() object, not on a movie. The last test lets FFmpeg decode the files and compares its
// output with the source frames and sound.
constexpr FOURCC ID(const char (&s)[5])
{
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// One 16-byte record of the 'idx1' chunk, with its four fields in file order. The offset counts
// from the 'movi' type word, not from the start of the file.
struct IndexEntry {
    DWORD id, flags, offset, length;
};

class AviWriterTest : public MovieTest {
protected:
    // Checks every rule of the layout against the file on its own terms and
    // returns the index entries.
    std::vector<IndexEntry> CheckLayout(const std::vector<BYTE>& file, const MovieShape& s)
    {
        // Interleaved means the chunks of a slot sit in a 'rec ' list of their own. Padding is on
        // unless the shape turns it off, so a shape without MOVIE_UNPADDED expects JUNK chunks to
        // be allowed.
        const bool interleaved = s.flags & AVIF_ISINTERLEAVED, padded = !(s.flags & MOVIE_UNPADDED);
        const std::vector<RiffChunk> all = WalkRiff(file);
        // Keyed by file position, so an index entry can be looked up by the exact place it names
        // and upper_bound finds the chunk that follows another in the file.
        std::map<DWORD, RiffChunk> at;
        for (const RiffChunk& c : all) at[c.pos] = c;
        // Google Test's ASSERT macros need a function returning void, so here an EXPECT records
        // the failure and a plain return leaves before anything is dereferenced. Callers then get
        // an empty index.
        EXPECT_FALSE(all.empty());
        if (all.empty()) return {};
        // A RIFF size leaves out the 8 bytes of id and size in front of it.
        EXPECT_EQ(all[0].size + 8, file.size());  // the RIFF form is the whole file
        const RiffChunk* movi = nullptr;
        const RiffChunk* idx1 = nullptr;
        const RiffChunk* hdrlLast = nullptr;
        for (const RiffChunk& c : all) {
            if (c.depth == 1 && c.type == ID("movi")) movi = &c;
            if (c.depth == 1 && c.id == ID("idx1")) idx1 = &c;
            // Chunks come in file order, so until the 'movi' list turns up each depth-2 chunk
            // replaces the one before, and the last one left is the end of the header block.
            if (c.depth == 2 && !movi) hdrlLast = &c;
        }
        EXPECT_TRUE(movi && idx1 && hdrlLast);
        if (!movi || !idx1 || !hdrlLast) return {};
        // Skips the list's id and size to reach its type word, which is the base for the index
        // offsets.
        const DWORD moviType = movi->pos + 8;
        // Both values put the first data chunk at 2048. Plain: the type word at 2044 takes 4
        // bytes. Interleaved: the type word at 2032 ends at 2036, and the 12-byte header of the
        // first group ends at 2048.
        EXPECT_EQ(moviType, interleaved ? 2032u : 2044u);
        // The header block ends with a 'JUNK' chunk whose data reaches the 'movi' list.
        EXPECT_EQ(hdrlLast->id, ID("JUNK"));
        // The JUNK data must end exactly where the 'movi' list begins, so no stray bytes lie
        // between the two.
        EXPECT_EQ(hdrlLast->pos + 8 + hdrlLast->size, movi->pos);
        bool first = true;
        for (const RiffChunk& c : all) {
            // Leaves out the headers, the 'movi' list itself and the index, so the rules below
            // apply just to what lies inside the list.
            if (c.pos <= movi->pos || c.pos >= movi->pos + 8 + movi->size) continue;
            // A 'rec ' list comes before its first chunk, so lists are passed over until the first
            // real data chunk.
            if (c.id != FOURCC_LIST && first) {
                EXPECT_EQ(c.pos, 2048u);  // the first data chunk
                first = false;
            }
            if (c.depth == 2 && interleaved) {
                EXPECT_EQ(c.type, ID("rec "));
                if (padded) {
                    // A group begins 12 bytes before a boundary, so that its list header fills up
                    // the sector and its first chunk starts on the boundary itself: 2036 + 12 =
                    // 2048.
                    EXPECT_EQ(c.pos % 2048, 2036u) << c.pos;
                }
            }
            if (c.id == ID("JUNK")) {
                EXPECT_TRUE(padded) << "a JUNK chunk in an unpadded file at " << c.pos;
                // In a plain file the padding ends on the boundary. In a grouped one it stops 12
                // bytes short, which leaves room for the header of the next group.
                EXPECT_EQ((c.pos + 8 + c.size) % 2048, interleaved ? 2036u : 0u) << c.pos;
                if (interleaved) {  // the last chunk of its group
                    const auto next = at.upper_bound(c.pos);
                    if (next != at.end()) {
                        // Chunks of a group are at depth 3. A following chunk at depth 2 is the
                        // next group and one at depth 1 is the index, so a greater depth would
                        // mean that something follows the JUNK within its group.
                        EXPECT_LE(next->second.depth, 2);
                    }
                }
            }
        }
        std::vector<IndexEntry> index;
        // Entries are 16 bytes, and the condition keeps the loop from reading a partial entry at
        // the end.
        for (DWORD p = idx1->pos + 8; p + 16 <= idx1->pos + 8 + idx1->size; p += 16) {
            const IndexEntry e{U32(file, p), U32(file, p + 4), U32(file, p + 8), U32(file, p + 12)};
            index.push_back(e);
            EXPECT_EQ(e.flags & 0x7000, 0u);  // no in-memory mark reaches the file
            // The offset must land on the chunk's id, not on its data. In a plain file the first
            // chunk has offset 4, and 2044 + 4 = 2048.
            const auto c = at.find(moviType + e.offset);
            if (c == at.end()) {
                ADD_FAILURE() << "index entry at offset " << e.offset << " names no chunk";
                continue;
            }
            if (e.id == ID("rec ")) {
                EXPECT_EQ(c->second.type, ID("rec "));
                EXPECT_EQ(e.flags, AVIIF_LIST);
            } else {
                EXPECT_EQ(c->second.id, e.id);
            }
            // The length is the chunk's own size field, so it leaves out the 8-byte header and a
            // pad byte.
            EXPECT_EQ(c->second.size, e.length) << "entry at offset " << e.offset;
        }
        return index;
    }
};

// Movies of each kind, each written directly and through the write cache.
TEST_F(AviWriterTest, EveryKindOfMovieHasTheLayout)
{
    struct Case {
        const char* name;
        MovieShape shape;
    };
    // The frame count and the list of palette changes are the two things the lead case below
    // alters, along with its initial frames; everything else is shared by copying this shape.
    MovieShape pal8{.bits = 8,
                   .width = 8,
                   .height = 6,
                   .frames = 4,
                   .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                   .usPerFrame = 66667,
                   .audio = true};
    pal8.palChanges = {1, 3};
    MovieShape lead = pal8;
    // With 2 initial frames and 4 frames there are 6 slots: slots 0 and 1 hold sound without a
    // picture, and the palette change goes to slot 3, after the lead.
    lead.initialFrames = 2;
    lead.palChanges = {3};
    const Case CASES[] = {
        {"8-bit, palette changes, audio, rec groups, padded", pal8},
        {"8-bit, audio lead", lead},
        {"16-bit, plain, unpadded", MovieShape{.bits = 16,
                                              .width = 8,
                                              .height = 6,
                                              .frames = 3,
                                              .flags = AVIF_HASINDEX | MOVIE_UNPADDED,
                                              .usPerFrame = 40000}},
        {"24-bit, audio, plain, padded", MovieShape{.bits = 24,
                                                   .width = 8,
                                                   .height = 6,
                                                   .frames = 3,
                                                   .flags = AVIF_HASINDEX,
                                                   .usPerFrame = 66667,
                                                   .audio = true,
                                                   .audioBits = 16,
                                                   .channels = 2,
                                                   .sampleRate = 22050}},
        {"24-bit, audio, rec groups, unpadded",
         MovieShape{.bits = 24,
                   .width = 8,
                   .height = 6,
                   .frames = 3,
                   .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED | MOVIE_UNPADDED,
                   .usPerFrame = 66667,
                   .audio = true}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteMovie("C:\\DIRECT.AVI", c.shape), 1);
        // The third argument turns the write cache on. The two files must be equal byte for byte,
        // so the layout needs checking on just one of them.
        ASSERT_EQ(WriteMovie("C:\\CACHED.AVI", c.shape, true), 1);
        const std::vector<BYTE> direct = FileBytes("C:\\DIRECT.AVI");
        EXPECT_EQ(direct, FileBytes("C:\\CACHED.AVI"));
        const std::vector<IndexEntry> index = CheckLayout(direct, c.shape);
        // Per slot: the group, the palette change, the video, the audio; the frames where they belong.
        size_t i = 0;
        // The lead adds slots in front of the frames, and each of them has its own sound, so the
        // loop runs over slots and not over frames.
        const DWORD slots = DWORD(c.shape.frames) + c.shape.initialFrames;
        const bool interleaved = c.shape.flags & AVIF_ISINTERLEAVED;
        for (DWORD k = 0; k < slots; ++k) {
            SCOPED_TRACE(k);
            if (interleaved) {
                // The at() call throws when the index is too short, which fails the test instead
                // of reading past the end.
                ASSERT_EQ(index.at(i++).id, ID("rec "));
            }
            const bool pc =
                std::find(c.shape.palChanges.begin(), c.shape.palChanges.end(), k) != c.shape.palChanges.end();
            if (pc) {
                const IndexEntry& e = index.at(i++);
                ASSERT_EQ(e.id, ID("00pc"));
                const std::vector<BYTE> r = PalChangeRecord(WORD(k));
                // The chunk's place in the file is the type word, at 2032 in a grouped file or
                // 2044 in a plain one, plus the entry's offset. Another 8 bytes skip the chunk
                // header to its data.
                EXPECT_TRUE(std::equal(r.begin(), r.end(),
                                       direct.begin() + 2032 + (interleaved ? 0 : 12) + e.offset + 8));
            }
            if (k >= c.shape.initialFrames) {
                const IndexEntry& e = index.at(i++);
                EXPECT_EQ(e.id, ID("00db"));
                EXPECT_EQ(e.flags, AVIIF_KEYFRAME);
                const std::vector<BYTE> f = Frame(c.shape, k);
                // Must stop the test on a mismatch, because the comparison below reads as many
                // bytes as the source frame has.
                ASSERT_EQ(e.length, f.size());
                EXPECT_TRUE(std::equal(f.begin(), f.end(),
                                       direct.begin() + 2032 + (interleaved ? 0 : 12) + e.offset + 8));
            }
            if (c.shape.audio) {
                EXPECT_EQ(index.at(i++).id, ID("01wb"));
            }
        }
        // The slots must use up the whole index, so an entry too many fails as well.
        EXPECT_EQ(i, index.size());
    }
}

// One group worked out by hand: 8 x 6 at 24 bits (144 bytes) and 735 bytes
// of sound (odd, so a pad byte follows it), in a padded rec group.
TEST_F(AviWriterTest, OneGroupByHand)
{
    const MovieShape s{.bits = 24,
                      .width = 8,
                      .height = 6,
                      .frames = 1,
                      .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                      .usPerFrame = 66667,
                      .audio = true};
    // The positions below depend on this length, so a change in how the sound is made shows up
    // here first.
    ASSERT_EQ(SoundBytes(s), 735u);
    ASSERT_EQ(WriteMovie("C:\\HAND.AVI", s), 1);
    const std::vector<BYTE> b = FileBytes("C:\\HAND.AVI");
    EXPECT_EQ(U32(b, 2024), FOURCC_LIST);  // 'movi'
    EXPECT_EQ(U32(b, 2032), ID("movi"));
    EXPECT_EQ(U32(b, 2036), FOURCC_LIST);  // the group
    // Counts from the 'rec ' word at 2044 up to 4084, with the JUNK chunk included.
    EXPECT_EQ(U32(b, 2040), 2040u);
    EXPECT_EQ(U32(b, 2048), ID("00db"));
    EXPECT_EQ(U32(b, 2052), 144u);
    // The frame's chunk starts at 2048 and takes 8 + 144 bytes, with no pad byte because 144 is
    // even.
    EXPECT_EQ(U32(b, 2200), ID("01wb"));
    EXPECT_EQ(U32(b, 2204), 735u);
    EXPECT_EQ(b.at(2200 + 8 + 735), 0);  // the pad byte
    // The sound ends at 2200 + 8 + 735 = 2943, and the pad byte brings the next chunk to 2944.
    EXPECT_EQ(U32(b, 2944), ID("JUNK"));
    // JUNK data runs from 2952 to 4084, which is 12 bytes before the boundary at 4096, so it is
    // 1132 bytes long.
    EXPECT_EQ(U32(b, 2948), 4084u - 2952);
    EXPECT_EQ(U32(b, 4084), ID("idx1"));
    // Offsets count from 'movi' at 2032: the group at 2036 gives 4, the frame at 2048 gives 16 and
    // the sound at 2200 gives 168. The sound's length stays 735, without its pad byte.
    const DWORD idx[12] = {ID("rec "), 1, 4, 2040, ID("00db"), 0x10, 16, 144, ID("01wb"), 0, 168, 735};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(U32(b, 4092 + 4 * size_t(i)), idx[i]) << i;
    // The patched headers: the main header as the record holds it, 56 bytes at 32.
    EXPECT_EQ(U32(b, 24), ID("avih"));
    EXPECT_EQ(U32(b, 32), 66667u);
    EXPECT_EQ(U32(b, 32 + 12), DWORD(AVIF_HASINDEX | AVIF_ISINTERLEAVED));
}

// Groups whose chunks end right before a boundary.
TEST_F(AviWriterTest, PaddingAtTheBoundaries)
{
    struct Case {
        bool interleaved;
        DWORD length;  // of the one frame chunk
        DWORD junk;    // the JUNK chunk's data bytes
    };
    // A JUNK chunk needs 8 bytes for its header. If they fit exactly before the end point its data
    // is empty; if not, it runs on to the next one. In the first case the frame ends at 2048 + 8 +
    // 2032 = 4088, so the header alone reaches 4096. In the second it ends at 4096, and 2040 data
    // bytes after the header reach 6144.
    const Case CASES[] = {
        {false, 2032, 0},     // ends 8 before the boundary
        {false, 2040, 2040},  // ends on it: the JUNK header crosses it
        {false, 2039, 2040},  // odd: the pad byte brings it to the boundary
        {true, 2020, 0},      // 20 before
        {true, 2028, 2040},   // 12 before
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << (c.interleaved ? "rec " : "plain ") << c.length);
        MovieShape s{.bits = 8,
                    .width = 64,
                    .height = 64,
                    .frames = 2,
                    .flags = AVIF_HASINDEX | (c.interleaved ? AVIF_ISINTERLEAVED : 0u),
                    .usPerFrame = 66667};
        // A compressed format lets a frame chunk have whatever length the case needs, and makes
        // its id '00dc' instead of '00db'.
        s.compression = BI_RLE8;
        // The second frame is there to show where the chunk after the padding begins.
        const std::vector<std::vector<BYTE>> frames = {std::vector<BYTE>(c.length, 3),
                                                       std::vector<BYTE>(10, 4)};
        ASSERT_EQ(WriteMovie("C:\\PAD.AVI", s, false, &frames), 1);
        const std::vector<BYTE> b = FileBytes("C:\\PAD.AVI");
        // Where the JUNK header must start: the frame's chunk at 2048, its 8-byte header, its data
        // and a pad byte if the length is odd.
        const DWORD junk = 2048 + 8 + c.length + (c.length & 1);
        EXPECT_EQ(U32(b, junk), ID("JUNK"));
        EXPECT_EQ(U32(b, junk + 4), c.junk);
        const std::vector<IndexEntry> index = CheckLayout(b, s);
        if (c.interleaved) {
            // The 'rec ' word, the frame's data and pad byte, the two chunk headers and the JUNK
            // data. For 2020 this gives 4 + 2020 + 0 + 8 + 8 + 0 = 2040.
            EXPECT_EQ(index.at(0).length, 4 + c.length + (c.length & 1) + 8 + 8 + c.junk);
        }
        // In a grouped file the 12-byte list header of the second group comes between the padding
        // and the frame.
        EXPECT_EQ(U32(b, junk + 8 + c.junk + (c.interleaved ? 12 : 0)), ID("00dc"));  // the next frame
    }
}

// The audio lead: empty frames that come with audio are left out; after the
// lead an empty frame is a chunk of length 0.
TEST_F(AviWriterTest, TheAudioLeadLeavesOutEmptyFrames)
{
    MovieShape s{.bits = 24,
                .width = 8,
                .height = 6,
                .frames = 2,
                .flags = AVIF_HASINDEX | MOVIE_UNPADDED,
                .usPerFrame = 66667,
                .audio = true};
    s.initialFrames = 2;
    // The steps are taken by hand here because the test passes zero lengths on purpose and then
    // looks into the record's own index.
    MovieRecord* m = NewMovie(s);
    m->fileHandle = mmioOpen("C:\\LEAD.AVI", nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_TRUE(m->fileHandle);
    ASSERT_EQ(AviWriteHeaders(m), 1);
    const std::vector<BYTE> a = Sound(s, 0), f = Frame(s, 0);
    // These two groups are the lead: the frame length is 0 while sound is given, so just the sound
    // should reach the file.
    for (int k = 0; k < 2; ++k) ASSERT_EQ(AviWriteGroup(m, -1, 0, f.data(), DWORD(a.size()), a.data()), 1);
    ASSERT_EQ(AviWriteGroup(m, -1, 0, f.data(), DWORD(a.size()), a.data()),
              1);  // after the lead: written empty
    ASSERT_EQ(AviWriteGroup(m, -1, DWORD(f.size()), f.data(), 0, a.data()),
              1);  // empty audio after the lead: left out
    ASSERT_EQ(AviWriteIndex(m), 1);
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    // An offset of 0 marks a chunk that was left out. The length could not tell, since slot 2 has
    // a real chunk of length 0.
    EXPECT_EQ(m->videoIndex[0].offset, 0u);
    EXPECT_EQ(m->videoIndex[1].offset, 0u);
    EXPECT_NE(m->videoIndex[2].offset, 0u);
    EXPECT_EQ(m->videoIndex[2].length, 0u);
    EXPECT_EQ(m->audioIndex[3].offset, 0u);
    const std::vector<IndexEntry> index = CheckLayout(FileBytes("C:\\LEAD.AVI"), s);
    // Two sounds from the lead, an empty frame with its sound, and a last frame without sound make
    // 2 + 2 + 1 = 5 entries.
    ASSERT_EQ(index.size(), 5u);
    const DWORD ids[5] = {ID("01wb"), ID("01wb"), ID("00db"), ID("01wb"), ID("00db")};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(index[size_t(i)].id, ids[i]) << i;
    EXPECT_EQ(index[2].length, 0u);
}

// What the header block holds for formats of each kind, and headers too long for their place.
TEST_F(AviWriterTest, HeaderBlockFormats)
{
    MovieShape s{.bits = 8,
                .width = 8,
                .height = 6,
                .frames = 1,
                .flags = AVIF_HASINDEX | MOVIE_UNPADDED,
                .usPerFrame = 66667,
                .audio = true};
    MovieRecord* m = NewMovie(s);
    m->Format().biClrUsed = 0;  // written as 256, and the record says so afterwards
    WAVEFORMATEX& a = m->Audio();
    a.wFormatTag = 2;
    a.cbSize = 300;  // more than the record can hold: 128
    // Marks the first byte behind the format structure, to show below that the extra bytes are
    // written right after its 18 bytes.
    m->audioFormat[sizeof(WAVEFORMATEX)] = 0xAB;
    // The formats and this state alone take 1064 + 146 + 1500 = 2710 bytes, so the header block
    // has to grow past its usual place.
    m->videoExtraSize = 1500;  // a codec state too long for the 2048 bytes before the data
    m->videoExtra = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1500);
    // The block is moveable, so it must be locked to get a pointer. Marking the last byte proves
    // that the state is written to its end.
    static_cast<BYTE*>(GlobalLock(m->videoExtra))[1499] = 0x5A;
    GlobalUnlock(m->videoExtra);
    m->fileHandle = mmioOpen("C:\\HEAD.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_EQ(AviWriteHeaders(m), 1);
    EXPECT_EQ(m->Format().biClrUsed, 256u);
    EXPECT_EQ(m->Audio().cbSize, 128);
    EXPECT_EQ(m->dataBase, 4092u + 8);  // the data start moved on by one boundary
    const std::vector<BYTE> f = Frame(s, 0);
    ASSERT_EQ(AviWriteGroup(m, -1, DWORD(f.size()), f.data(), 0, AVI_NO_DATA), 1);
    ASSERT_EQ(AviWriteIndex(m), 1);
    ASSERT_EQ(AviPatchHeaders(m), 1);
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    const std::vector<BYTE> b = FileBytes("C:\\HEAD.AVI");
    std::map<FOURCC, std::vector<RiffChunk>> byId;
    for (const RiffChunk& c : WalkRiff(b)) byId[c.id].push_back(c);
    ASSERT_EQ(byId[ID("strf")].size(), 2u);
    // A 40-byte bitmap header and 256 colours of 4 bytes, although the shape's count was set to 0.
    EXPECT_EQ(byId[ID("strf")][0].size, 40u + 1024);
    // The 18-byte structure and the 128 extra bytes that are left of the 300 asked for.
    EXPECT_EQ(byId[ID("strf")][1].size, 18u + 128);
    EXPECT_EQ(b.at(byId[ID("strf")][1].pos + 8 + 18), 0xAB);
    ASSERT_EQ(byId[ID("strd")].size(), 1u);
    EXPECT_EQ(byId[ID("strd")][0].size, 1500u);
    EXPECT_EQ(b.at(byId[ID("strd")][0].pos + 8 + 1499), 0x5A);
    // This is 2044 + 2048. CheckLayout expects the list at its usual place, so this file is
    // checked by position instead.
    EXPECT_EQ(U32(b, 4092), ID("movi"));
    EXPECT_EQ(U32(b, 4096), ID("00db"));

    // A PCM format is 16 bytes.
    MovieShape pcm{.bits = 24,
                  .width = 8,
                  .height = 6,
                  .frames = 1,
                  .flags = AVIF_HASINDEX,
                  .usPerFrame = 66667,
                  .audio = true};
    ASSERT_EQ(WriteMovie("C:\\PCM.AVI", pcm), 1);
    std::vector<RiffChunk> strf;
    for (const RiffChunk& c : WalkRiff(FileBytes("C:\\PCM.AVI")))
        if (c.id == ID("strf")) strf.push_back(c);
    ASSERT_EQ(strf.size(), 2u);
    // WAVEFORMATEX is 18 bytes; a PCM format ends before its last field, the 2-byte cbSize.
    EXPECT_EQ(strf[1].size, 16u);
}

// Streamed chunks, straight from the capture buffers or gathered in the DOS
// buffer, give the same file; each chunk's header goes in front of its data.
TEST_F(AviWriterTest, StreamedChunksWithAndWithoutTheDosBuffer)
{
    MovieShape s{.bits = 24,
                .width = 8,
                .height = 6,
                .frames = 6,
                .flags = AVIF_HASINDEX | AVIF_MUSTUSEINDEX | MOVIE_UNPADDED,
                .usPerFrame = 66667,
                .audio = true};
    std::vector<std::vector<BYTE>> files;
    // No buffer, one that could hold the chunks of the whole movie (1572 bytes), and one smaller
    // than a single video chunk of 152 bytes.
    for (WORD dosSize : {WORD(0), WORD(4096), WORD(100)}) {
        SCOPED_TRACE(dosSize);
        BYTE* dos = dosSize ? Buffer(dosSize) : nullptr;
        AviWriter().dosBuffer = dos;
        AviWriter().dosBufferSize = dosSize;
        MovieRecord* m = NewMovie(s);
        m->fileHandle = mmioOpen("C:\\STREAM.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
        ASSERT_EQ(AviWriteHeaders(m), 1);
        // Leaves 8 bytes in front of the data, because the writer puts the chunk header there. A
        // caller that passes the very start of a buffer would have the bytes before it
        // overwritten.
        BYTE* capture = Buffer(8 + 1000);
        for (WORD k = 0; k < 6; ++k) {
            const std::vector<BYTE> f = Frame(s, k);
            std::memcpy(capture + 8, f.data(), f.size());
            ASSERT_EQ(AviWriteVideoChunk(m, k, DWORD(f.size()), capture + 8), 1);
            EXPECT_EQ(U32(std::vector<BYTE>(capture, capture + 8), 0), ID("00db"));
            const DWORD n = 99 + k;  // odd and even lengths
            const std::vector<BYTE> a = Sound(s, k);
            std::memcpy(capture + 8, a.data(), n);
            ASSERT_EQ(AviWriteAudioChunk(m, k, n, capture + 8), 1);
        }
        m->mainHeader.dwTotalFrames = 6;  // the capture's finish fills the counts in
        ASSERT_EQ(AviWriteIndex(m), 1);
        ASSERT_EQ(AviPatchHeaders(m), 1);
        mmioClose(m->fileHandle, 0);
        m->fileHandle = HMMIO{};
        // The last sound has 99 + 5 = 104 bytes, so the record keeps the true length of each
        // chunk.
        EXPECT_EQ(m->audioIndex[5].length, 104u);
        files.push_back(FileBytes("C:\\STREAM.AVI"));
        const std::vector<IndexEntry> index = CheckLayout(files.back(), s);
        // Six frames and six sounds. Without groups or padding the entries simply alternate.
        ASSERT_EQ(index.size(), 12u);
        EXPECT_EQ(index[0].offset, 4u);
        EXPECT_EQ(index[1].offset, 4u + 8 + 144);
        EXPECT_EQ(index[2].offset, 4u + 8 + 144 + 8 + 100);  // 99 bytes and a pad byte
        // The pad byte must be 0 in the file, although the capture buffer held a byte of the frame
        // right behind the 99 bytes of sound when the chunk was passed in.
        EXPECT_EQ(files.back().at(2048 + 8 + 144 + 8 + 99), 0);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
}

// The write cache over more than its size, groups staying whole; a group
// larger than the cache drops it and fails.
TEST_F(AviWriterTest, TheWriteCacheCarriesGroupsAcrossItsEnd)
{
    MovieShape s{.bits = 24,
                .width = 64,
                .height = 48,
                .frames = 150,
                .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                .usPerFrame = 66667,
                .audio = true};
    ASSERT_EQ(WriteMovie("C:\\BIG1.AVI", s), 1);
    ASSERT_EQ(WriteMovie("C:\\BIG2.AVI", s, true), 1);
    const std::vector<BYTE> direct = FileBytes("C:\\BIG1.AVI");
    // Makes sure the movie really runs past the end of the cache more than once. Each frame alone
    // is 64 x 48 x 3 = 9216 bytes, and there are 150 of them.
    ASSERT_GT(direct.size(), 2 * AVI_CACHE_BYTES);
    EXPECT_EQ(direct, FileBytes("C:\\BIG2.AVI"));
    // Written again without padding, so that groups no longer begin at fixed places in a sector
    // when they meet the end of the cache.
    s.flags |= MOVIE_UNPADDED;
    ASSERT_EQ(WriteMovie("C:\\BIG3.AVI", s), 1);
    ASSERT_EQ(WriteMovie("C:\\BIG4.AVI", s, true), 1);
    EXPECT_EQ(FileBytes("C:\\BIG3.AVI"), FileBytes("C:\\BIG4.AVI"));

    MovieShape one{
        .bits = 24, .width = 64, .height = 48, .frames = 1, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    MovieRecord* m = NewMovie(one);
    m->fileHandle = mmioOpen("C:\\HUGE.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_EQ(AviWriteHeaders(m), 1);
    ASSERT_EQ(AviCacheBegin(m), 1);
    // As long as the cache itself, so with its chunk header the frame can never fit.
    std::vector<BYTE> oversized(AVI_CACHE_BYTES, 1);
    EXPECT_EQ(AviWriteGroup(m, -1, DWORD(oversized.size()), oversized.data(), 0, AVI_NO_DATA),
              CAPERR_DISK_WRITE);
    EXPECT_FALSE(AviWriter().cache);
    MMIOINFO info{};
    mmioGetInfo(m->fileHandle, &info, 0);
    // Dropping the cache must also give the file its normal buffer back, so that later writes do
    // not go through the large one.
    EXPECT_EQ(info.cchBuffer, LONG(AVI_INTERNAL_BUFFER_BYTES));
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};

    // Frames of 262144 bytes or more are written without the cache.
    MovieShape large{
        .bits = 24, .width = 512, .height = 256, .frames = 1, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    MovieRecord* l = NewMovie(large);
    l->fileHandle = mmioOpen("C:\\LARGE.AVI", nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_EQ(AviWriteHeaders(l), 1);
    // Here 0 is not an error: it says that no cache was set up, while 1 above says that it was.
    // The frame is 512 x 256 x 3 = 393216 bytes.
    EXPECT_EQ(AviCacheBegin(l), 0);
    mmioClose(l->fileHandle, 0);
    l->fileHandle = HMMIO{};
}

// One audio chunk written in three pieces, after all the video.
TEST_F(AviWriterTest, AnAudioChunkInPieces)
{
    MovieShape s{.bits = 24,
                .width = 8,
                .height = 6,
                .frames = 3,
                .flags = AVIF_HASINDEX,
                .usPerFrame = 66667,
                .audio = true};
    MovieRecord* m = NewMovie(s);
    m->fileHandle = mmioOpen("C:\\PIECES.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_EQ(AviWriteHeaders(m), 1);
    for (WORD k = 0; k < 3; ++k) {
        const std::vector<BYTE> f = Frame(s, k);
        ASSERT_EQ(AviWriteGroup(m, k, DWORD(f.size()), f.data(), 0, AVI_NO_DATA), 1);
    }
    std::vector<BYTE> whole;
    for (WORD p = 0; p < 3; ++p) {
        const std::vector<BYTE> a = Sound(s, p);
        whole.insert(whole.end(), a.begin(), a.end());
        // The pieces carry on one chunk, so the file must end up with a single header and a single
        // JUNK after it, which CheckLayout confirms.
        ASSERT_EQ(AviSaveWriteGroup(m, 2, p, 2, DWORD(a.size()), a.data()), 1);
    }
    // The caller sets the total once the last piece is written, and this must happen before the
    // index is written from the record. CheckLayout then compares it with the size in the chunk's
    // own header.
    m->audioIndex[2].length = DWORD(whole.size());
    ASSERT_EQ(AviWriteIndex(m), 1);
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
    const std::vector<BYTE> b = FileBytes("C:\\PIECES.AVI");
    const std::vector<IndexEntry> index = CheckLayout(b, s);
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[3].id, ID("01wb"));
    EXPECT_EQ(index[3].length, 3u * 735);
    // A plain file has 'movi' at 2044. Comparing the joined sound shows that no header or padding
    // got in between the pieces.
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), b.begin() + 2044 + index[3].offset + 8));
}

TEST_F(AviWriterTest, FailuresGiveTheirCodes)
{
    MovieShape s{.bits = 24,
                .width = 64,
                .height = 48,
                .frames = 40,
                .flags = AVIF_HASINDEX,
                .usPerFrame = 66667,
                .audio = true};
    MovieRecord* none = NewMovie(s);
    // The record has no file handle yet, and that has a code of its own, unlike a header that
    // cannot be built.
    EXPECT_EQ(AviWriteHeaders(none), CAPERR_INCOMPATIBLE);
    none->Format().biSize = 57;  // a format the header block cannot hold
    none->fileHandle = mmioOpen("C:\\BAD.AVI", nullptr, MMIO_CREATE | MMIO_WRITE);
    EXPECT_EQ(AviWriteHeaders(none), CAPERR_HEADER_CREATE);
    mmioClose(none->fileHandle, 0);
    none->fileHandle = HMMIO{};

    // The disk fills while the groups are written, inside the index, at the patch.
    struct Case {
        const char* name;
        int64_t quota;
        int16_t code;
    };
    // The frame's chunk takes 8 + 9216 bytes and the sound's 8 + 735 + 1, together 9968. A JUNK
    // chunk fills this up to 10240, which is 5 x 2048.
    const DWORD group = 2048 * 5;  // each group takes five boundaries
    // The first quota runs out in the eleventh group. The second has room for all 40 groups and
    // 100 bytes more, while the index needs 8 + 80 x 16 = 1288, so it breaks off inside the index
    // and a different code comes back.
    const Case CASES[] = {
        {"groups", 2048 + group * 10, CAPERR_DISK_WRITE},
        {"index", 2048 + group * 40 + 100, CAPERR_NO_MEMORY},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        DosDriveControls('C').quota = c.quota;
        EXPECT_EQ(WriteMovie("C:\\FULL.AVI", s), c.code);
        // Puts the drive back before the next case, so that neither the quota nor the unfinished
        // file of one case can affect another.
        DosDriveControls('C').quota = -1;
        std::filesystem::remove(Host("C:\\FULL.AVI"));
    }
    MovieRecord* m = NewMovie(s);
    m->fileHandle = mmioOpen("C:\\PATCH.AVI", nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_EQ(AviWriteHeaders(m), 1);
    ASSERT_EQ(AviWriteIndex(m), 1);
    // Set after the headers and the index have gone through, so that the patch is the one step
    // left to fail.
    DosDriveControls('C').readOnly = true;
    EXPECT_EQ(AviPatchHeaders(m), CAPERR_HEADER_UPDATE);
    DosDriveControls('C').readOnly = false;
    mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
}

// The parameter picks the kind of disk cache that the emulated machine has, so the same test runs
// against each kind.
class DiskCacheTest : public MovieTest, public testing::WithParamInterface<int> {
protected:
    void Configure(DesktopConfig& config) override { config.diskCache = GetParam(); }
};

// Write-behind goes off and on again for the capture file's drive, through
// the cache's device or its interrupt.
TEST_P(DiskCacheTest, WriteBehindSwitchesForTheDrive)
{
    DOSREGS r;
    r.ax = 0x4A10;
    r.bx = 3;
    r.dx = 3;  // write-behind on for C: to start with
    // Drives count from 0 for A:, so 2 is C:, the same number DiskCacheDrive takes below.
    r.bp = 2;
    Int2F(r);
    // Must hold before the switch is tried, or finding write-behind off afterwards would prove
    // nothing.
    ASSERT_TRUE(DiskCacheDrive(2).writeBehind);
    SmartDrvSetWriteCache("C:\\CAPTURE.AVI", FALSE);
    EXPECT_FALSE(DiskCacheDrive(2).writeBehind);
    // A path without a drive letter has to act on the current drive. The check on drive 2
    // therefore relies on C: being current.
    SmartDrvSetWriteCache("CAPTURE.AVI", TRUE);  // the current drive
    EXPECT_TRUE(DiskCacheDrive(2).writeBehind);
}
INSTANTIATE_TEST_SUITE_P(Kinds, DiskCacheTest, testing::Values(1, 2));

// What we write, FFmpeg reads: streams, frames, rates, and the same pictures and sound.
TEST_F(AviWriterTest, FfmpegReadsWhatWeWrite)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    struct Case {
        const char* name;
        MovieShape shape;
        const char* pixels;  // FFmpeg's name of the frames' pixels
    };
    MovieShape pal8{.bits = 8,
                   .width = 8,
                   .height = 6,
                   .frames = 5,
                   .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                   .usPerFrame = 66667,
                   .audio = true};
    pal8.palChanges = {2, 4};
    // The 8-bit movie is decoded to 24-bit colour, which brings its palette changes into the
    // comparison. The others keep their own pixel layout and can be compared byte for byte.
    const Case CASES[] = {
        {"8-bit with palette changes and audio in rec groups", pal8, "bgr24"},
        {"16-bit",
         MovieShape{.bits = 16,
                   .width = 8,
                   .height = 6,
                   .frames = 4,
                   .flags = AVIF_HASINDEX | MOVIE_UNPADDED,
                   .usPerFrame = 40000},
         "rgb555le"},
        {"24-bit with 16-bit stereo audio",
         MovieShape{.bits = 24,
                   .width = 8,
                   .height = 6,
                   .frames = 4,
                   .flags = AVIF_HASINDEX,
                   .usPerFrame = 66667,
                   .audio = true,
                   .audioBits = 16,
                   .channels = 2,
                   .sampleRate = 22050},
         "bgr24"},
        {"24-bit in rec groups unpadded",
         MovieShape{.bits = 24,
                   .width = 8,
                   .height = 6,
                   .frames = 4,
                   .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED | MOVIE_UNPADDED,
                   .usPerFrame = 50000,
                   .audio = true},
         "bgr24"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const MovieShape& s = c.shape;
        ASSERT_EQ(WriteMovie("C:\\OURS.AVI", s), 1);
        const std::string file = Host("C:\\OURS.AVI").string();
        const std::string probe = Output(
            "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames,r_frame_rate "
            "-of csv=p=0 '" +
            file + "'");
        std::ostringstream want;
        // FFmpeg prints the rate as a reduced fraction. 40000 gives 25/1, while 66667 shares no
        // factor with 1000000 and stays 1000000/66667. A new case needs a frame time that either
        // divides 1000000 or shares no factor with it.
        want << "video,"
             << (1000000 % s.usPerFrame ? std::to_string(1000000) + "/" + std::to_string(s.usPerFrame)
                                        : std::to_string(1000000 / s.usPerFrame) + "/1")
             << "," << s.frames << "\n";
        EXPECT_EQ(probe.substr(0, probe.find('\n') + 1), want.str()) << probe;
        // The probe prints one line for each stream.
        EXPECT_EQ(std::count(probe.begin(), probe.end(), '\n'), s.audio ? 2 : 1) << probe;   // the streams
        if (s.audio) {
            EXPECT_NE(probe.find("audio,"), std::string::npos) << probe;
        }
        // The pictures: FFmpeg's rows are top-down; 8-bit frames go through their palette as it changes.
        const std::vector<BYTE> raw = Decode(file, std::string("-map 0:v -f rawvideo -pix_fmt ") + c.pixels);
        const size_t bpp = s.bits == 16 ? 2 : 3, row = size_t(s.width) * bpp, frame = row * size_t(s.height);
        // Must stop the test on a mismatch, because the loops below index into the decoded bytes
        // by this size.
        ASSERT_EQ(raw.size(), frame * s.frames);
        // The palette carries over from frame to frame, so each change is applied on top of the
        // earlier ones and the frames have to be gone through in order.
        std::vector<RGBQUAD> colors = Colors(s);
        for (WORD k = 0; k < s.frames; ++k) {
            if (std::find(s.palChanges.begin(), s.palChanges.end(), k) != s.palChanges.end()) {
                const std::vector<BYTE> r = PalChangeRecord(k);
                // A record starts with the first colour's number and the count; its colours begin
                // at byte 4, with red first. RGBQUAD starts with blue, so the order is turned
                // round.
                for (int i = 0; i < r[1]; ++i)
                    colors[size_t(r[0] + i)] = RGBQUAD{r[4 + 4 * i + 2], r[4 + 4 * i + 1], r[4 + 4 * i], 0};
            }
            const std::vector<BYTE> f = Frame(s, k);
            // Our rows may be longer than their pixels, while FFmpeg's are packed, so the stride
            // is taken from the frame's size.
            const size_t stride = f.size() / size_t(s.height);
            for (LONG y = 0; y < s.height; ++y)
                for (size_t x = 0; x < size_t(s.width); ++x) {
                    // Our rows are stored bottom-up: with 6 rows, the top row y = 0 is the sixth
                    // one in the frame.
                    const BYTE* ours = &f[size_t(s.height - 1 - y) * stride];
                    const BYTE* theirs = &raw[k * frame + size_t(y) * row + x * bpp];
                    if (s.bits == 8) {
                        const RGBQUAD q = colors[ours[x]];
                        ASSERT_TRUE(theirs[0] == q.rgbBlue && theirs[1] == q.rgbGreen &&
                                    theirs[2] == q.rgbRed)
                            << "frame " << k << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(std::memcmp(theirs, ours + x * bpp, bpp), 0)
                            << "frame " << k << " at " << x << "," << y;
                    }
                }
        }
        if (s.audio) {
            std::vector<BYTE> sound;
            for (WORD k = 0; k < s.frames; ++k) {
                const std::vector<BYTE> a = Sound(s, k);
                sound.insert(sound.end(), a.begin(), a.end());
            }
            // PCM sound in AVI is unsigned at 8 bits and signed little-endian at 16, so these
            // formats return the stored samples unchanged.
            const char* format = s.audioBits == 8 ? "u8" : "s16le";
            EXPECT_EQ(Decode(file, std::string("-map 0:a -f ") + format), sound);
        }
    }
}

}  // namespace

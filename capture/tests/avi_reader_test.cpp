// The AVI reader: our own files read back slot for slot, files made by
// FFmpeg read to FFmpeg's own frames and sound, indexes with absolute
// offsets or none at all, palette changes, chunk reads into the caller's
// buffers, and damaged files refused with their codes and no big allocation.
#include "avi_reader.h"

#include <cstring>
#include <fstream>
#include <map>

#include "movie_fixture.h"

using namespace filmgrab;

namespace {

constexpr FOURCC ID(const char (&s)[5])
{
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

class AviReaderTest : public MovieTest {
protected:
    // Opens a file as the shell does, then again for reading chunks.
    MovieRecord* Open(const char* path)
    {
        auto* m = new MovieRecord{};
        movies_.push_back(m);
        std::strcpy(m->fileName, path);
        Cap().errorCode = 0;
        if (AviOpenFile(m) != 1) return nullptr;
        m->fileHandle = mmioOpen(path, nullptr, MMIO_READ);
        return m;
    }
    // Reads only the headers and the index, as the information dialog does.
    int16_t ReadHeaders(const char* path, MovieRecord** out)
    {
        auto* m = new MovieRecord{};
        movies_.push_back(m);
        m->fileHandle = mmioOpen(path, nullptr, MMIO_READ);
        *out = m;
        return m->fileHandle ? AviReadHeaders(m) : int16_t(-1);
    }
    // The chunk of slot k of one stream, read through AviReadChunks into a block of its length.
    std::vector<BYTE> Chunk(MovieRecord* m, WORD k, bool audio, int16_t* result = nullptr)
    {
        const MovieIndexEntry& e = audio ? m->audioIndex[k] : m->videoIndex[k];
        BYTE* buffer = Buffer(e.length);
        BYTE* const buffers[1] = {buffer};
        const int16_t r =
            audio ? AviReadChunks(m, k, 0, 1, nullptr, buffers) : AviReadChunks(m, k, 1, 0, buffers, nullptr);
        if (result) *result = r;
        return std::vector<BYTE>(buffer, buffer + e.length);
    }
    void Put(const char* name, const std::vector<BYTE>& bytes)
    {
        std::ofstream(Host(name), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static void Set32(std::vector<BYTE>& b, size_t at, DWORD v)
    {
        for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = BYTE(v >> (8 * i));
    }
    // The position of the first chunk of an identifier (or list of a type).
    static size_t Find(const std::vector<BYTE>& b, FOURCC what, int nth = 0)
    {
        for (const RiffChunk& c : WalkRiff(b))
            if ((c.id == what || c.type == what) && nth-- == 0) return c.pos;
        ADD_FAILURE() << "no such chunk";
        return 0;
    }
};

// Our files, each kind, read back: slots, frames, sound and palette changes.
TEST_F(AviReaderTest, OurFilesReadBackSlotForSlot)
{
    MovieShape pal8{.bits = 8,
                   .width = 8,
                   .height = 6,
                   .frames = 4,
                   .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                   .usPerFrame = 66667,
                   .audio = true};
    pal8.palChanges = {1, 3};
    const MovieShape plain{.bits = 24,
                          .width = 8,
                          .height = 6,
                          .frames = 3,
                          .flags = AVIF_HASINDEX,
                          .usPerFrame = 66667,
                          .audio = true};
    const MovieShape unpadded{.bits = 16,
                             .width = 8,
                             .height = 6,
                             .frames = 3,
                             .flags = AVIF_HASINDEX | MOVIE_UNPADDED,
                             .usPerFrame = 40000};
    for (const MovieShape* s : {static_cast<const MovieShape*>(&pal8), &plain, &unpadded}) {
        SCOPED_TRACE(s->bits);
        ASSERT_EQ(WriteMovie("C:\\BACK.AVI", *s), 1);
        MovieRecord* m = Open("C:\\BACK.AVI");
        ASSERT_TRUE(m) << Cap().errorCode;
        ASSERT_EQ(m->videoIndexCount, s->frames);
        EXPECT_EQ(m->mainHeader.dwTotalFrames, s->frames);
        EXPECT_EQ(m->mainHeader.dwFlags & MOVIE_UNPADDED, s->flags & MOVIE_UNPADDED);
        for (WORD k = 0; k < s->frames; ++k) {
            EXPECT_EQ(Chunk(m, k, false), Frame(*s, k)) << k;
            if (s->audio) {
                EXPECT_EQ(Chunk(m, k, true), Sound(*s, k)) << k;
            }
        }
        EXPECT_EQ(m->frameBytes, Frame(*s, 0).size());
        EXPECT_EQ(m->videoBytes, m->frameBytes * s->frames);
        ASSERT_EQ(m->palChangeCount, s->palChanges.size());
        for (WORD k = 0; k < m->palChangeCount; ++k) {
            EXPECT_EQ(m->palChanges[k].slot, s->palChanges[k]);
            EXPECT_TRUE(m->videoIndex[s->palChanges[k]].flags & MOVIE_MARK_PALCHANGE);
            const AviPalChangeHead* h = MoviePalChangeRecord(m, k);
            ASSERT_TRUE(h);
            const std::vector<BYTE> want = PalChangeRecord(s->palChanges[k]);
            EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<const BYTE*>(h),
                                        reinterpret_cast<const BYTE*>(h) + want.size()),
                      want);
        }
        if (s->bits == 8) {
            ASSERT_TRUE(m->colorTable);
            EXPECT_EQ(std::memcmp(GlobalLock(m->colorTable), Colors(*s).data(), 1024), 0);
            GlobalUnlock(m->colorTable);
        }
    }
}

// A plain file with audio: the index alone puts video and audio in slots of
// their own, so the total grows; opening it arranges the audio again.
TEST_F(AviReaderTest, APlainFileTakesASlotPerEntry)
{
    const MovieShape s{.bits = 24,
                      .width = 8,
                      .height = 6,
                      .frames = 3,
                      .flags = AVIF_HASINDEX,
                      .usPerFrame = 66667,
                      .audio = true};
    ASSERT_EQ(WriteMovie("C:\\PLAIN.AVI", s), 1);
    MovieRecord* m = nullptr;
    ASSERT_EQ(ReadHeaders("C:\\PLAIN.AVI", &m), 1);
    EXPECT_EQ(m->mainHeader.dwTotalFrames, 6u);
    ASSERT_EQ(m->videoIndexCount, 6);
    for (WORD k = 0; k < 6; ++k) {
        EXPECT_EQ(m->videoIndex[k].length != 0, k % 2 == 0) << k;
        EXPECT_EQ(m->audioIndex[k].length != 0, k % 2 == 1) << k;
    }
    MovieRecord* opened = Open("C:\\PLAIN.AVI");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->videoIndexCount, 3);
    EXPECT_EQ(opened->audioIndexCount, 3);
    EXPECT_EQ(Chunk(opened, 2, true), Sound(s, 2));
}

// Index offsets counted from the start of the file, and no index at all.
TEST_F(AviReaderTest, AbsoluteOffsetsAndARebuiltIndex)
{
    const MovieShape s{.bits = 24,
                      .width = 8,
                      .height = 6,
                      .frames = 3,
                      .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                      .usPerFrame = 66667,
                      .audio = true};  // the sound is 735 bytes: odd, with a pad byte
    ASSERT_EQ(WriteMovie("C:\\GOOD.AVI", s), 1);
    const std::vector<BYTE> good = FileBytes("C:\\GOOD.AVI");
    std::vector<BYTE> absolute = good;
    const size_t idx1 = Find(good, ID("idx1"));
    for (size_t e = idx1 + 8; e + 16 <= good.size(); e += 16) Set32(absolute, e + 8, U32(good, e + 8) + 2032);
    Put("ABS.AVI", absolute);
    std::vector<BYTE> noIndex = good;
    Set32(noIndex, 32 + 12, AVIF_ISINTERLEAVED);  // the main header's flags lose AVIF_HASINDEX
    Put("NOIDX.AVI", noIndex);
    for (const char* name : {"C:\\ABS.AVI", "C:\\NOIDX.AVI"}) {
        SCOPED_TRACE(name);
        MovieRecord* m = Open(name);
        ASSERT_TRUE(m) << Cap().errorCode;
        EXPECT_EQ(bool(m->mainHeader.dwFlags & MOVIE_ABSOLUTE_OFFSETS), name[3] == 'A');
        EXPECT_TRUE(m->mainHeader.dwFlags & AVIF_ISINTERLEAVED) << "its 'rec ' groups are its slots";
        ASSERT_EQ(m->videoIndexCount, 3);
        for (WORD k = 0; k < 3; ++k) {
            EXPECT_TRUE(m->videoIndex[k].flags & AVIIF_KEYFRAME);
            EXPECT_EQ(Chunk(m, k, false), Frame(s, k)) << k;
            EXPECT_EQ(Chunk(m, k, true), Sound(s, k)) << k;
        }
    }
    // Without groups the chunks are walked one by one, each in a slot of its own.
    MovieShape plain = s;
    plain.flags = AVIF_HASINDEX | MOVIE_UNPADDED;
    ASSERT_EQ(WriteMovie("C:\\PLAIN.AVI", plain), 1);
    std::vector<BYTE> b = FileBytes("C:\\PLAIN.AVI");
    Set32(b, 32 + 12, MOVIE_UNPADDED);
    Put("PLAINNO.AVI", b);
    MovieRecord* m = nullptr;
    ASSERT_EQ(ReadHeaders("C:\\PLAINNO.AVI", &m), 1);
    EXPECT_EQ(m->videoIndexCount, 3);  // the walk stops at the slots the header gives
    EXPECT_EQ(m->audioIndex[1].length, 735u);
    EXPECT_EQ(m->videoIndex[2].length, 144u);
    EXPECT_EQ(m->videoIndex[2].offset, 4u + (8 + 144) + (8 + 736));
}

// Palette changes: a flag without any change is dropped; a change whose
// colours run past 256 is dropped; the rest keep their data.
TEST_F(AviReaderTest, PaletteChangesThatDoNotFitAreDropped)
{
    MovieShape s{.bits = 8,
                .width = 8,
                .height = 6,
                .frames = 3,
                .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                .usPerFrame = 66667};
    s.palChanges = {1, 2};
    ASSERT_EQ(WriteMovie("C:\\PC.AVI", s), 1);
    std::vector<BYTE> b = FileBytes("C:\\PC.AVI");
    b.at(Find(b, ID("00pc"), 0) + 8) = 250;  // the first change now sets colours 250 to 265
    Put("PC.AVI", b);
    MovieRecord* m = Open("C:\\PC.AVI");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->palChangeCount, 1);
    EXPECT_EQ(m->palChanges[0].slot, 2);
    EXPECT_FALSE(m->videoIndex[1].flags & MOVIE_MARK_PALCHANGE);
    EXPECT_TRUE(m->videoHeader.dwFlags & AVISF_VIDEO_PALCHANGES);

    s.palChanges.clear();
    ASSERT_EQ(WriteMovie("C:\\NOPC.AVI", s), 1);
    b = FileBytes("C:\\NOPC.AVI");
    const size_t strh = Find(b, ID("strh"));
    Set32(b, strh + 8 + 8, AVISF_VIDEO_PALCHANGES);
    Put("NOPC.AVI", b);
    MovieRecord* n = Open("C:\\NOPC.AVI");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->videoHeader.dwFlags & AVISF_VIDEO_PALCHANGES);
    EXPECT_FALSE(n->palChangeHandle);
    EXPECT_EQ(n->palChangeCount, 0);
}

// Files that FFmpeg makes open to FFmpeg's own frames and sound.
TEST_F(AviReaderTest, FfmpegMadeFilesReadToFfmpegsFrames)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    struct Case {
        const char* name;
        const char* pixels;  // FFmpeg's pixel format of the frames
        int bytesPerPixel;
        const char* audio;  // its audio codec, and the raw format to compare with
        const char* raw;
    };
    const Case CASES[] = {
        {"bgr24 with pcm_u8", "bgr24", 3, "pcm_u8", "u8"},
        {"rgb555le with pcm_s16le", "rgb555le", 2, "pcm_s16le", "s16le"},
        {"pal8 without audio", "pal8", 1, nullptr, nullptr},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string file = Host("C:\\FF.AVI").string();
        std::string make = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=12 ") +
                           (c.audio ? "-f lavfi -i sine=frequency=300:sample_rate=22050 " : "") +
                           "-t 1 -c:v rawvideo -pix_fmt " + c.pixels +
                           (c.audio ? std::string(" -c:a ") + c.audio : "") + " '" + file + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        MovieRecord* m = Open("C:\\FF.AVI");
        ASSERT_TRUE(m) << Cap().errorCode;
        const std::vector<BYTE> raw = Decode(file, std::string("-map 0:v -f rawvideo -pix_fmt ") +
                                                       (c.bytesPerPixel == 1 ? "bgr24" : c.pixels));
        const size_t row = 32 * size_t(c.bytesPerPixel == 1 ? 3 : c.bytesPerPixel), frame = row * 24;
        ASSERT_EQ(raw.size(), frame * 12);
        WORD shown = 0;
        const bool topDown = m->Format().biHeight < 0;  // FFmpeg stores its rows so
        std::vector<RGBQUAD> colors(256);
        if (m->colorTable) {
            std::memcpy(colors.data(), GlobalLock(m->colorTable),
                        std::min<DWORD>(GlobalSize(m->colorTable), 1024));
            GlobalUnlock(m->colorTable);
        }
        // Frame k is in slot k: the sound does not take slots of the frames.
        EXPECT_EQ(m->mainHeader.dwTotalFrames, 12u);
        ASSERT_EQ(m->videoIndexCount, 12);
        for (WORD k = 0; k < m->videoIndexCount; ++k) {
            ASSERT_NE(m->videoIndex[k].length, 0u) << "slot " << k;
            const std::vector<BYTE> ours = Chunk(m, k, false);
            const size_t stride = ours.size() / 24;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    const BYTE* theirs = &raw[shown * frame + size_t(y) * row];
                    const BYTE* p = &ours[size_t(topDown ? y : 23 - y) * stride];
                    if (c.bytesPerPixel == 1) {
                        const RGBQUAD q = colors[p[x]];
                        ASSERT_TRUE(theirs[3 * x] == q.rgbBlue && theirs[3 * x + 1] == q.rgbGreen &&
                                    theirs[3 * x + 2] == q.rgbRed)
                            << "frame " << shown << " at " << x << "," << y;
                    } else {
                        const size_t n = size_t(c.bytesPerPixel);
                        ASSERT_EQ(std::memcmp(theirs + x * n, p + x * n, n), 0)
                            << "frame " << shown << " at " << x << "," << y;
                    }
                }
            ++shown;
        }
        EXPECT_EQ(shown, 12);
        if (c.audio) {
            std::vector<BYTE> sound;
            for (WORD k = 0; k < m->audioIndexCount; ++k)
                if (m->audioIndex[k].length) {
                    const std::vector<BYTE> a = Chunk(m, k, true);
                    sound.insert(sound.end(), a.begin(), a.end());
                }
            EXPECT_EQ(sound, Decode(file, std::string("-map 0:a -f ") + c.raw));
            EXPECT_EQ(m->Audio().nSamplesPerSec, 22050u);
        }
        MovieClose(m);
    }
}

// Chunks go only into buffers that hold them, from movies read whole.
TEST_F(AviReaderTest, ChunkReadsCheckTheMovieAndTheBuffers)
{
    const MovieShape s{
        .bits = 24, .width = 8, .height = 6, .frames = 2, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    ASSERT_EQ(WriteMovie("C:\\READ.AVI", s), 1);
    MovieRecord* m = Open("C:\\READ.AVI");
    ASSERT_TRUE(m);
    BYTE* small = Buffer(100);  // the frame is 144 bytes
    BYTE* const smalls[1] = {small};
    EXPECT_EQ(AviReadChunks(m, 0, 1, 0, smalls, nullptr), CAPERR_CORRUPT_DATA);
    BYTE* both[2] = {Buffer(144), Buffer(144)};
    ASSERT_EQ(AviReadChunks(m, 0, 2, 0, both, nullptr), 1);
    EXPECT_EQ(std::vector<BYTE>(both[1], both[1] + 144), Frame(s, 1));
    EXPECT_EQ(AviReadChunks(m, 1, 5, 0, both, nullptr), 1);  // slots past the table are passed over
    // The file keeps its own buffer, and no pointer into the caller's.
    MMIOINFO info{};
    mmioGetInfo(m->fileHandle, &info, 0);
    EXPECT_NE(info.pchBuffer, reinterpret_cast<char*>(both[1]));
    m->fileComplete = 0;
    EXPECT_EQ(AviReadChunks(m, 0, 1, 0, both, nullptr), CAPERR_READ_FILE);
    EXPECT_EQ(Cap().errorCode, CAPERR_READ_FILE);
}

// Damaged files: each refused with its code, none with a big allocation.
TEST_F(AviReaderTest, DamagedFilesAreRefusedWithTheirCodes)
{
    MovieShape s{.bits = 8,
                .width = 8,
                .height = 6,
                .frames = 3,
                .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                .usPerFrame = 66667,
                .audio = true};
    s.palChanges = {1};
    ASSERT_EQ(WriteMovie("C:\\GOOD.AVI", s), 1);
    const std::vector<BYTE> good = FileBytes("C:\\GOOD.AVI");
    const size_t avih = 32, vstrh = Find(good, ID("strh"), 0) + 8, vstrf = Find(good, ID("strf"), 0) + 8;
    const size_t astrh = Find(good, ID("strh"), 1) + 8, astrf = Find(good, ID("strf"), 1) + 8;
    const size_t idx1 = Find(good, ID("idx1")), movi = Find(good, ID("movi"));
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> damage;
        int16_t code;
    };
    const Case CASES[] = {
        {"not AVI", [](auto& b) { Set32(b, 8, ID("AVIX")); }, CAPERR_INCOMPATIBLE},
        {"cut in the header", [](auto& b) { b.resize(60); }, CAPERR_INCOMPATIBLE},
        {"format of 57 bytes", [&](auto& b) { Set32(b, vstrf, 57); }, CAPERR_INCOMPATIBLE},
        {"300 colours", [&](auto& b) { Set32(b, vstrf + 32, 300); }, CAPERR_INCOMPATIBLE},
        {"video rate 0", [&](auto& b) { Set32(b, vstrh + 24, 0); }, CAPERR_CORRUPT_DATA},
        {"audio scale 0", [&](auto& b) { Set32(b, astrh + 20, 0); }, CAPERR_CORRUPT_DATA},
        {"block alignment 0", [&](auto& b) { b.at(astrf + 12) = 0, b.at(astrf + 13) = 0; },
         CAPERR_CORRUPT_DATA},
        {"no frame time and no rate", [&](auto& b) { Set32(b, avih, 0), Set32(b, vstrh + 24, 0); },
         CAPERR_CORRUPT_DATA},
        {"frames past 16 bits", [&](auto& b) { Set32(b, avih + 16, 0xFFFFFFF0), Set32(b, avih + 20, 0x20); },
         CAPERR_INCOMPATIBLE},
        {"no movi", [&](auto& b) { Set32(b, movi + 8, ID("mova")); }, CAPERR_CORRUPT_FILE},
        {"no idx1", [&](auto& b) { Set32(b, idx1, ID("JUNK")); }, CAPERR_CORRUPT_INDEX},
        {"idx1 past the end", [&](auto& b) { Set32(b, idx1 + 4, 0x7FFFFFF0); }, CAPERR_CORRUPT_INDEX},
        {"palette change past the end", [&](auto& b) { Set32(b, idx1 + 8 + 16 * 4 + 8, 0x7FFFFF00); },
         CAPERR_CORRUPT_DATA},
        {"huge codec data",
         [&](auto& b) {
             // The audio stream list reaches over the header's JUNK chunk, which claims to be codec data.
             const size_t strl = Find(b, ID("strl"), 1), junk = Find(b, ID("JUNK"));
             Set32(b, strl + 4, DWORD(junk + 16 - (strl + 8)));
             Set32(b, junk, ID("strd"));
             Set32(b, junk + 4, 0x7FFFFFF0);
         },
         CAPERR_INCOMPATIBLE},
    };
    MemoryFailAllocationsAbove(2u << 20);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> b = good;
        c.damage(b);
        Put("BAD.AVI", b);
        const size_t before = MemoryLedgerCount(TestTask());
        MovieRecord* m = nullptr;
        EXPECT_EQ(ReadHeaders("C:\\BAD.AVI", &m), c.code);
        EXPECT_EQ(Cap().errorCode, c.code);
        MovieClose(m);
        EXPECT_EQ(MemoryLedgerCount(TestTask()), before);
    }
    MemoryClearFaults();

    // No frame time: it comes from the video stream's rate.
    std::vector<BYTE> b = good;
    Set32(b, avih, 0);
    Put("NOTIME.AVI", b);
    MovieRecord* m = nullptr;
    ASSERT_EQ(ReadHeaders("C:\\NOTIME.AVI", &m), 1);
    EXPECT_EQ(m->mainHeader.dwMicroSecPerFrame, 66667u);
    // An index entry reaching past the file's end opens, and its chunk cannot be read.
    b = good;
    Set32(b, idx1 + 8 + 16 * 8 + 12, 0x00100000);  // the length of slot 2's video
    Put("PAST.AVI", b);
    ASSERT_EQ(ReadHeaders("C:\\PAST.AVI", &m), 1);
    int16_t r = 0;
    Chunk(m, 2, false, &r);
    EXPECT_EQ(r, CAPERR_CORRUPT_DATA);
}

}  // namespace

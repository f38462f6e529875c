// The movie record: clone and close, the probe, and opening files made by
// FFmpeg and a hand-built file that is not interleaved.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "avi_reader.h"
#include "capture.h"
#include "desktop_fixture.h"

using namespace filmgrab;

namespace {

// Checks the life of a movie record: cloned, closed, and filled by opening files that are
// hand-built, made by FFmpeg or damaged. WriteSplitMovie writes a whole AVI through the multimedia
// file calls, with Chunk for the data chunks; the tests set fileName and call AviOpenFile. Success
// gives 1, while a refused file gives 0 with its reason in Cap().errorCode, part of the global
// state that SetUp resets. The tests close their records themselves, after a failed open too, and
// use counts of open files and memory blocks to find what was not given back.
class MovieRecordTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        Cap() = ShellState{};
    }
    HGLOBAL Block(DWORD bytes)
    {
        const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        EXPECT_TRUE(h);
        return h;
    }
    // The size is not given when the chunk is created; mmioAscend writes the true size into the
    // header and adds the pad byte after odd data.
    static void Chunk(HMMIO h, FOURCC id, const void* data, DWORD size)
    {
        MMCKINFO ck{};
        ck.ckid = id;
        mmioCreateChunk(h, &ck, 0);
        mmioWrite(h, static_cast<const char*>(data), LONG(size));
        mmioAscend(h, &ck, 0);
    }
    // A movie of two 4 x 2 frames and one 400,000-byte audio chunk between them, not interleaved.
    void WriteSplitMovie(const char* path)
    {
        HMMIO h = mmioOpen(path, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
        ASSERT_TRUE(h);
        // Each list stays open while its children are written, so the lists are closed from the
        // inside out.
        MMCKINFO riff{}, hdrl{}, strl{}, movi{};
        riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
        mmioCreateChunk(h, &riff, MMIO_CREATERIFF);
        hdrl.fccType = mmioFOURCC('h', 'd', 'r', 'l');
        mmioCreateChunk(h, &hdrl, MMIO_CREATELIST);
        MainAVIHeader main{66667, 0, 0, AVIF_HASINDEX, 2, 0, 2, 0, 4, 2, {}};
        Chunk(h, mmioFOURCC('a', 'v', 'i', 'h'), &main, sizeof main);
        strl.fccType = mmioFOURCC('s', 't', 'r', 'l');
        mmioCreateChunk(h, &strl, MMIO_CREATELIST);
        AVIStreamHeader vs{STREAM_VIDS, HANDLER_DIB, 0, 0, 0, 0, 66667, 1000000, 0, 2, 0, DWORD(-1), 0, {0, 0, 4, 2}};
        Chunk(h, mmioFOURCC('s', 't', 'r', 'h'), &vs, sizeof vs);
        BITMAPINFOHEADER bh{40, 4, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
        Chunk(h, mmioFOURCC('s', 't', 'r', 'f'), &bh, sizeof bh);
        mmioAscend(h, &strl, 0);
        // Cleared before reuse, so nothing of the first stream's list, such as its size or offset,
        // goes into the second.
        strl = MMCKINFO{};
        strl.fccType = mmioFOURCC('s', 't', 'r', 'l');
        mmioCreateChunk(h, &strl, MMIO_CREATELIST);
        AVIStreamHeader as{STREAM_AUDS, 0, 0, 0, 0, 0, 1, 11025, 0, 400000, 0, DWORD(-1), 1, {}};
        Chunk(h, mmioFOURCC('s', 't', 'r', 'h'), &as, sizeof as);
        PCMWAVEFORMAT pcm{{WAVE_FORMAT_PCM, 1, 11025, 11025, 1}, 8};
        Chunk(h, mmioFOURCC('s', 't', 'r', 'f'), &pcm, sizeof pcm);
        mmioAscend(h, &strl, 0);
        mmioAscend(h, &hdrl, 0);
        movi.fccType = mmioFOURCC('m', 'o', 'v', 'i');
        mmioCreateChunk(h, &movi, MMIO_CREATELIST);
        // For a list, dwDataOffset points at its type, and the index offsets are counted from
        // there to the chunk headers: the first is 4, the second 4 + 8 + 24 = 36 and the third 36
        // + 8 + 400000 = 400044.
        const DWORD moviType = movi.dwDataOffset;
        std::vector<char> frame(24, 7), sound(400000, char(0x80));
        DWORD offsets[3];
        offsets[0] = DWORD(mmioSeek(h, 0, MMIO_SEEK_CUR)) - moviType;
        Chunk(h, mmioFOURCC('0', '0', 'd', 'b'), frame.data(), 24);
        offsets[1] = DWORD(mmioSeek(h, 0, MMIO_SEEK_CUR)) - moviType;
        Chunk(h, mmioFOURCC('0', '1', 'w', 'b'), sound.data(), DWORD(sound.size()));
        offsets[2] = DWORD(mmioSeek(h, 0, MMIO_SEEK_CUR)) - moviType;
        Chunk(h, mmioFOURCC('0', '0', 'd', 'b'), frame.data(), 24);
        mmioAscend(h, &movi, 0);
        // One row an entry: id, flags, offset and size. It is written after movi is closed, since
        // idx1 lies beside that list and not in it.
        const DWORD idx[12] = {mmioFOURCC('0', '0', 'd', 'b'), 0x10, offsets[0], 24,
                               mmioFOURCC('0', '1', 'w', 'b'), 0x10, offsets[1], 400000,
                               mmioFOURCC('0', '0', 'd', 'b'), 0x10, offsets[2], 24};
        Chunk(h, mmioFOURCC('i', 'd', 'x', '1'), idx, sizeof idx);
        mmioAscend(h, &riff, 0);
        mmioClose(h, 0);
    }
};

TEST_F(MovieRecordTest, CloneCopiesTheBlocksAndCloseFreesEachOnce)
{
    // Taken before the first block, so the same count after both closes proves that each block was
    // freed.
    const size_t before = MemoryLedgerCount(TestTask());
    MovieRecord src{};
    std::strcpy(src.fileName, "C:\\SRC.AVI");
    src.videoStreamCount = 1;
    src.audioStreamCount = 1;
    src.mainHeader.dwStreams = 2;
    src.Format() = BITMAPINFOHEADER{40, 8, 4, 1, 8, BI_RGB, 32, 0, 0, 0, 0};   // biClrUsed 0
    src.colorTable = Block(1024);
    // The last byte is marked, so a copy that stops short of 1024 bytes is noticed.
    static_cast<BYTE*>(GlobalLock(src.colorTable))[1023] = 42;
    GlobalUnlock(src.colorTable);
    src.videoIndexHandle = Block(3 * sizeof(MovieIndexEntry));
    src.videoIndex = static_cast<MovieIndexEntry*>(GlobalLock(src.videoIndexHandle));
    src.videoIndexCount = 3;
    src.videoIndex[2].length = 99;
    src.audioIndexHandle = Block(2 * sizeof(MovieIndexEntry));
    src.audioIndex = static_cast<MovieIndexEntry*>(GlobalLock(src.audioIndexHandle));
    src.audioIndexCount = 2;
    src.audioExtra = Block(20);
    src.audioExtraSize = 20;
    src.save.quality = 77;

    MovieRecord clone{};
    clone.save.quality = 5;
    ASSERT_EQ(MovieClone(&src, &clone), 1);
    // Zero colours used in an 8-bit format means 256; cloning writes that into the source as well
    // as the copy.
    EXPECT_EQ(src.Format().biClrUsed, 256u);
    EXPECT_EQ(clone.Format().biClrUsed, 256u);
    ASSERT_TRUE(clone.colorTable);
    EXPECT_NE(clone.colorTable, src.colorTable);
    EXPECT_EQ(GlobalSize(clone.colorTable), 1024u);
    EXPECT_EQ(static_cast<BYTE*>(GlobalLock(clone.colorTable))[1023], 42);
    GlobalUnlock(clone.colorTable);
    EXPECT_NE(clone.videoIndex, src.videoIndex);
    EXPECT_EQ(clone.videoIndex[2].length, 99u);
    EXPECT_FALSE(clone.audioExtra);   // codec data is not shared
    EXPECT_EQ(clone.audioExtraSize, 0u);
    EXPECT_STREQ(clone.fileName, "C:\\SRC.AVI");
    EXPECT_EQ(clone.save.quality, 5);   // the options are the destination's own
    // The source's frame rectangle was left zero, so the clone's right edge of 8 is taken from the
    // format's width.
    EXPECT_EQ(clone.videoHeader.rcFrame[2], 8);
    EXPECT_EQ(clone.mainHeader.dwStreams, 2u);

    MovieClose(&clone);
    MovieClose(&src);
    EXPECT_EQ(MemoryLedgerCount(TestTask()), before);
    EXPECT_EQ(src.videoStreamCount, 0);
    // Closing nulls the table but leaves its count, so the pointer and not the count tells whether
    // a table is there.
    EXPECT_EQ(src.videoIndexCount, 3);   // the counts keep their values
    EXPECT_FALSE(src.videoIndex);

    // Closing a record that holds nothing changes nothing else.
    MovieRecord empty{};
    empty.frameBudget = 12;
    MovieRecord copy = empty;
    MovieClose(&empty);
    EXPECT_EQ(std::memcmp(&empty, &copy, sizeof empty), 0);
}

TEST_F(MovieRecordTest, ANonInterleavedFileOpensWithItsAudioSplit)
{
    WriteSplitMovie("C:\\SPLIT.AVI");
    EXPECT_EQ(AviProbe("C:\\SPLIT.AVI"), MAKELONG(4, 2));
    MovieRecord m{};
    std::strcpy(m.fileName, "C:\\SPLIT.AVI");
    ASSERT_EQ(AviOpenFile(&m), 1);
    // The file is let go once its headers and index are read, so an opened record holds no handle.
    EXPECT_FALSE(m.fileHandle);
    EXPECT_EQ(MmioOpenCount(), 0u);
    ASSERT_EQ(m.videoIndexCount, 2);
    // The one chunk is over the 184320 bytes a piece may have, so it becomes 184320 + 184320 +
    // 31360 = 400000.
    ASSERT_EQ(m.audioIndexCount, 3);
    EXPECT_EQ(m.audioIndex[0].length, 184320u);
    EXPECT_EQ(m.audioIndex[1].length, 184320u);
    EXPECT_EQ(m.audioIndex[2].length, 31360u);
    EXPECT_EQ(m.audioIndex[1].offset, m.audioIndex[0].offset + 184320);
    EXPECT_EQ(m.mainHeader.dwTotalFrames, 2u);
    EXPECT_EQ(m.videoHeader.fccHandler, 0u);   // 'DIB ' is no compressor
    EXPECT_TRUE(m.videoIndex[0].flags & AVIIF_KEYFRAME);
    EXPECT_EQ(m.frameBytes, 24u);
    EXPECT_EQ(m.dataBase % 2, 0u);
    EXPECT_EQ(m.videoOn, 1);
    EXPECT_EQ(m.audioOn, 1);
    EXPECT_EQ(m.fileComplete, 1);
    EXPECT_EQ(m.fileSize, DWORD(std::filesystem::file_size(Root() / "C" / "SPLIT.AVI")));
    MovieClose(&m);
}

TEST_F(MovieRecordTest, AFileMadeByFfmpegOpens)
{
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    const std::string avi = (Root() / "C" / "FF.AVI").string();
    // One second at 10 frames a second gives the ten frames expected below; rows of 32 * 3 = 96
    // bytes need no padding, so a frame is 2304 bytes.
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i "
                             "sine=frequency=440:sample_rate=11025 -t 1 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8 '" +
                             avi + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    EXPECT_EQ(AviProbe("C:\\FF.AVI"), MAKELONG(32, 24));
    MovieRecord m{};
    std::strcpy(m.fileName, "C:\\FF.AVI");
    ASSERT_EQ(AviOpenFile(&m), 1) << "error " << Cap().errorCode;
    EXPECT_EQ(m.videoStreamCount, 1);
    EXPECT_EQ(m.audioStreamCount, 1);
    EXPECT_EQ(m.frameBytes, 32u * 24 * 3);
    EXPECT_EQ(m.Audio().nSamplesPerSec, 11025u);
    EXPECT_GT(m.audioBytes, 10000u);
    // FFmpeg calls the file interleaved but keeps each chunk on its own:
    // the frames are the ten video chunks, one slot each, and the sound
    // packets are arranged apart, none of them empty.
    EXPECT_EQ(m.mainHeader.dwTotalFrames, 10u);
    ASSERT_EQ(m.videoIndexCount, 10);
    for (WORD i = 0; i < m.videoIndexCount; ++i) EXPECT_EQ(m.videoIndex[i].length, m.frameBytes) << i;
    ASSERT_GT(m.audioIndexCount, 0);
    DWORD sound = 0;
    for (WORD i = 0; i < m.audioIndexCount; ++i) {
        EXPECT_NE(m.audioIndex[i].length, 0u) << i;
        sound += m.audioIndex[i].length;
    }
    // The sum shows that arranging the sound apart neither lost nor doubled a byte.
    EXPECT_EQ(sound, m.audioBytes);
    MovieClose(&m);
}

TEST_F(MovieRecordTest, DamagedFilesAreRefusedWithTheirCode)
{
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int16_t code;
    };
    auto le = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
    std::vector<BYTE> noMovi = {'R', 'I', 'F', 'F'};
    auto append = [](std::vector<BYTE>& to, const std::vector<BYTE>& more) { to.insert(to.end(), more.begin(), more.end()); };
    // The sizes count what follows each size field: the RIFF one is 4 + 12 + 8 + 56 = 80, the hdrl
    // list one 68. The file is whole by its own sizes, and what it lacks is the movi list.
    append(noMovi, le(4 + 12 + 8 + 56));
    append(noMovi, {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
    append(noMovi, le(4 + 8 + 56));
    append(noMovi, {'h', 'd', 'r', 'l', 'a', 'v', 'i', 'h'});
    append(noMovi, le(56));
    std::vector<BYTE> main(56, 0);
    main[0] = 1;   // microseconds per frame
    append(noMovi, main);
    // A form other than AVI, an AVI that says 40 bytes but ends after its form type, and one with
    // a main header and no movi list.
    const Case CASES[] = {
        {"JUNK.AVI", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, CAPERR_INCOMPATIBLE},
        {"SHORT.AVI", {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'A', 'V', 'I', ' '}, CAPERR_INCOMPATIBLE},
        {"NOMOVI.AVI", noMovi, CAPERR_CORRUPT_FILE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before AviOpenFile reads it.
        std::ofstream(Root() / "C" / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        MovieRecord m{};
        std::snprintf(m.fileName, sizeof m.fileName, "C:\\%s", c.name);
        // Cleared so that the code checked below comes from this file and not the one before.
        Cap().errorCode = 0;
        EXPECT_EQ(AviOpenFile(&m), 0);
        EXPECT_EQ(Cap().errorCode, c.code);
        EXPECT_FALSE(m.fileHandle);
        EXPECT_EQ(AviProbe(m.fileName), 0u);
        MovieClose(&m);
    }
    EXPECT_EQ(MmioOpenCount(), 0u);
}

// Inputs that once hung or crashed the reader, kept with what they give now.
TEST_F(MovieRecordTest, FormerFuzzFindingsEndWithTheirResult)
{
    struct Case {
        const char* file;
        int16_t opened;
    };
    const Case CASES[] = {
        {"timeout-no-streams", 1},   // an index entry for a slot when the file has no stream
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        // The data's name doesn't fit the 8.3 form of DOS, so it is copied to a short one, which
        // each case overwrites.
        std::filesystem::copy_file(std::filesystem::path(SUITE_TEST_DATA) / "fuzz_avi_reader" / c.file,
                                   Root() / "C" / "FOUND.AVI", std::filesystem::copy_options::overwrite_existing);
        MovieRecord m{};
        std::strcpy(m.fileName, "C:\\FOUND.AVI");
        // A file without streams still opens with 1; the test is that the call returns and that no
        // file stays open.
        EXPECT_EQ(AviOpenFile(&m), c.opened);
        MovieClose(&m);
        EXPECT_EQ(MmioOpenCount(), 0u);
    }
}

}  // namespace

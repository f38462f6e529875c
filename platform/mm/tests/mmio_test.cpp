// mmio on RIFF files: chunks built and read back byte for byte, the buffer
// hand-over with advance, and seeking inside a buffered file.
#include <fstream>
#include <iterator>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Drives mmio with small files on drive C and checks results, positions and final bytes. The
// fixture reaches the same files through the host file system, under Root() / "C", so a fault in
// mmio cannot hide itself by being made in both directions. BUILT is shared: the build test must
// produce it, and the find test starts from it. Written files are compared after mmioClose,
// because a buffered handle may hold bytes back until then.
class MmioTest : public DesktopTest {
protected:
    // Reads the whole file around mmio; a file that cannot be opened gives an empty vector, which
    // then fails the comparison.
    std::vector<BYTE> HostBytes(const char* name)
    {
        std::ifstream in(Root() / "C" / name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteHost(const char* name, const std::vector<BYTE>& bytes)
    {
        // The stream does not create directories, so the drive's directory must exist first. The
        // stream closes on return, before a test opens the file through mmio.
        std::filesystem::create_directories(Root() / "C");
        std::ofstream out(Root() / "C" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// RIFF 'TEST' { LIST 'abcd' { 'odd ' (3 bytes, padded) } 'even' (2 bytes) }
const std::vector<BYTE> BUILT = {
    'R', 'I', 'F', 'F', 38, 0, 0, 0, 'T', 'E', 'S', 'T',   // form: its type, the list (24) and 'even' (10)
    'L', 'I', 'S', 'T', 16, 0, 0, 0, 'a', 'b', 'c', 'd',   // list: its type, the chunk header, 3 bytes and the pad
    'o', 'd', 'd', ' ', 3,  0, 0, 0, 1,   2,   3,   0,     // odd chunk and its pad byte
    'e', 'v', 'e', 'n', 2,  0, 0, 0, 7,   8,
};

// Builds BUILT from the outside in and closes the chunks from the inside out. The infos start
// zeroed, so the headers are first written with size 0 and mmioAscend has to go back and put in
// the real sizes, with and without a buffer.
TEST_F(MmioTest, ChunksAreBuiltByteExact)
{
    for (DWORD flags : {DWORD(0), MMIO_ALLOCBUF}) {
        SCOPED_TRACE(flags ? "buffered" : "unbuffered");
        HMMIO h = mmioOpen("C:\\BUILT.RIF", nullptr, MMIO_CREATE | MMIO_WRITE | flags);
        ASSERT_TRUE(h);
        MMCKINFO riff{}, list{}, odd{}, even{};
        riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
        ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
        list.fccType = mmioFOURCC('a', 'b', 'c', 'd');
        ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), MMSYSERR_NOERROR);
        odd.ckid = mmioFOURCC('o', 'd', 'd', ' ');
        ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
        const char three[] = {1, 2, 3};
        EXPECT_EQ(mmioWrite(h, three, 3), 3);
        // The size comes from the distance written since the chunk was created. Three bytes is
        // odd, so a pad byte goes to the file but is not counted in cksize.
        ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(odd.cksize, 3u);
        ASSERT_EQ(mmioAscend(h, &list, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(list.cksize, 16u);   // type, header, 3 bytes and the pad
        // The list has been ascended, so this chunk becomes its sibling inside the form.
        even.ckid = mmioFOURCC('e', 'v', 'e', 'n');
        ASSERT_EQ(mmioCreateChunk(h, &even, 0), MMSYSERR_NOERROR);
        const char two[] = {7, 8};
        EXPECT_EQ(mmioWrite(h, two, 2), 2);
        ASSERT_EQ(mmioAscend(h, &even, 0), MMSYSERR_NOERROR);
        // The form comes last, since its 38 bytes take in the list and 'even'.
        ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(HostBytes("BUILT.RIF"), BUILT);
    }
}

TEST_F(MmioTest, DescendFindsFormsListsAndChunksInsideTheirParent)
{
    WriteHost("FIND.RIF", BUILT);
    HMMIO h = mmioOpen("C:\\FIND.RIF", nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_TRUE(h);
    MMCKINFO riff{}, list{}, ck{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    // The data offset is that of the form type, behind the 8-byte header; the search for chunks
    // goes on at 12.
    EXPECT_EQ(riff.dwDataOffset, 8u);
    ck.ckid = mmioFOURCC('e', 'v', 'e', 'n');
    ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);   // skips the list and its pad
    // The list header at 12 and its 16 bytes end at 36, and the 8-byte header of 'even' puts its
    // data at 44.
    EXPECT_EQ(ck.dwDataOffset, 44u);
    EXPECT_EQ(ck.cksize, 2u);
    char two[2] = {};
    EXPECT_EQ(mmioRead(h, two, 2), 2);
    EXPECT_EQ(two[1], 8);
    // The odd chunk lies inside the list, not directly in the form.
    mmioSeek(h, 12, MMIO_SEEK_SET);
    list.fccType = mmioFOURCC('a', 'b', 'c', 'd');
    ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), MMSYSERR_NOERROR);
    ck.ckid = mmioFOURCC('e', 'v', 'e', 'n');
    // The list's data runs from 20 to 36, where 'even' begins, so a search bounded by the list
    // must end without it.
    EXPECT_EQ(mmioDescend(h, &ck, &list, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Back to 24, the first chunk header behind the list type, because the failed search has moved
    // on.
    mmioSeek(h, list.dwDataOffset + 4, MMIO_SEEK_SET);
    ck.ckid = mmioFOURCC('o', 'd', 'd', ' ');
    ASSERT_EQ(mmioDescend(h, &ck, &list, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);
    // The odd data starts at 32 and is 3 bytes long; 35 is rounded up to the even 36.
    EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 36);   // past the pad byte
    ck.ckid = mmioFOURCC('n', 'o', 'n', 'e');
    mmioSeek(h, 12, MMIO_SEEK_SET);
    EXPECT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    // Closing must leave no entry behind in the table of open files.
    EXPECT_EQ(MmioOpenCount(), 0u);
}

TEST_F(MmioTest, ACallersBufferIsWrittenAndFilledWithOneAdvance)
{
    HMMIO h = mmioOpen("C:\\ADV.DAT", nullptr, MMIO_CREATE | MMIO_READWRITE);
    ASSERT_TRUE(h);
    EXPECT_EQ(mmioWrite(h, "head", 4), 4);
    // The data itself becomes the buffer, is marked full and goes out in one advance.
    char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(mmioSetBuffer(h, data, sizeof data, 0), MMSYSERR_NOERROR);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    // The buffer begins at the current file position, behind the four bytes of "head".
    EXPECT_EQ(info.lBufOffset, 4);
    // Moving pchNext to the end claims all ten bytes as written, and MMIO_DIRTY tells the advance
    // that there is something to put on the disk.
    info.pchNext = info.pchEndWrite;
    info.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioAdvance(h, &info, MMIO_WRITE), MMSYSERR_NOERROR);
    // The 10 bytes written move the buffer's offset from 4 to 14, and the next byte goes to its
    // start again.
    EXPECT_EQ(info.lBufOffset, 14);
    EXPECT_EQ(info.pchNext, info.pchBuffer);
    // Takes the array away from the handle before another one is handed over.
    ASSERT_EQ(mmioSetBuffer(h, nullptr, 0, 0), MMSYSERR_NOERROR);
    // A read: seek, hand over a buffer, one advance fills it from the position.
    char into[6] = {};
    // Offset 6 lies two bytes behind "head", at the digit 2.
    EXPECT_EQ(mmioSeek(h, 6, MMIO_SEEK_SET), 6);
    ASSERT_EQ(mmioSetBuffer(h, into, sizeof into, 0), MMSYSERR_NOERROR);
    // The earlier info describes the buffer that was taken away, so it is fetched anew.
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(into, 6), "234567");
    EXPECT_EQ(info.pchEndRead - info.pchBuffer, 6);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    const std::vector<BYTE> bytes = HostBytes("ADV.DAT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "head0123456789");
}

TEST_F(MmioTest, WritesThroughASmallBufferAndSeeksInsideIt)
{
    MMIOINFO info{};
    // Four bytes make the ten-byte write cross the buffer's end more than once.
    info.cchBuffer = 4;
    HMMIO h = mmioOpen("C:\\SMALL.DAT", &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_TRUE(h);
    EXPECT_EQ(mmioWrite(h, "abcdefghij", 10), 10);
    // The end must count bytes that are still in the buffer.
    EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_END), 10);
    EXPECT_EQ(mmioSeek(h, 9, MMIO_SEEK_SET), 9);
    EXPECT_EQ(mmioWrite(h, "J", 1), 1);
    EXPECT_EQ(mmioSeek(h, 2, MMIO_SEEK_SET), 2);
    char got[5] = {};
    EXPECT_EQ(mmioRead(h, got, 4), 4);
    EXPECT_EQ(std::string(got), "cdef");
    EXPECT_EQ(mmioSeek(h, -2, MMIO_SEEK_END), 8);
    // Two bytes are left from 8 to the end at 10, so the count is short; got keeps older bytes
    // behind them.
    EXPECT_EQ(mmioRead(h, got, 4), 2);
    EXPECT_EQ(std::string(got, 2), "iJ");
    EXPECT_EQ(mmioSeek(h, -1, MMIO_SEEK_SET), -1);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    const std::vector<BYTE> bytes = HostBytes("SMALL.DAT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghiJ");
}

// Runs longer than the buffer go past it to the disk, behind what the buffer
// holds; the file gets the same bytes, and a full disk a short count.
TEST_F(MmioTest, LongWritesGoPastTheBuffer)
{
    MMIOINFO info{};
    info.cchBuffer = 16;
    HMMIO h = mmioOpen("C:\\LONG.DAT", &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_TRUE(h);
    std::vector<char> run(100);
    for (size_t i = 0; i < run.size(); ++i) run[i] = char('A' + i % 26);
    EXPECT_EQ(mmioWrite(h, "xyz", 3), 3);
    EXPECT_EQ(mmioWrite(h, run.data(), 100), 100);
    EXPECT_EQ(mmioWrite(h, "!", 1), 1);
    // 3 + 100 + 1 bytes, whichever way they went to the file.
    EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 104);
    EXPECT_EQ(mmioSeek(h, 1, MMIO_SEEK_SET), 1);
    EXPECT_EQ(mmioWrite(h, run.data(), 40), 40);   // over what is there
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    std::string want = "xyz" + std::string(run.begin(), run.end()) + "!";
    // The same overwrite on the expected string: bytes 1 to 40 are replaced, the rest stays.
    want.replace(1, 40, run.data(), 40);
    const std::vector<BYTE> bytes = HostBytes("LONG.DAT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want);

    DosDriveControls('C').quota = 50;
    h = mmioOpen("C:\\FULL.DAT", &info, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_TRUE(h);
    // Room for 50 bytes gives a count of 50 rather than an error.
    EXPECT_EQ(mmioWrite(h, run.data(), 100), 50);
    mmioClose(h, 0);
    DosDriveControls('C').quota = -1;
}

TEST_F(MmioTest, OpenReportsWhyItFailed)
{
    MMIOINFO info{};
    EXPECT_FALSE(mmioOpen("C:\\NONE.AVI", &info, MMIO_READ));
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    // A missing directory is reported as a missing file, even when creating.
    EXPECT_FALSE(mmioOpen("C:\\NODIR\\X.AVI", &info, MMIO_CREATE | MMIO_WRITE));
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    EXPECT_EQ(mmioClose(HMMIO(WORD(77)), 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioFOURCC('R', 'I', 'F', 'F'), FOURCC_RIFF);
    // Three letters are raised to capitals and filled up with a space.
    EXPECT_EQ(mmioStringToFOURCC("avi", MMIO_TOUPPER), mmioFOURCC('A', 'V', 'I', ' '));
}

}  // namespace

// The player's AVI reader on hand-built files: what it reads, and a table of
// damaged files with the refusal each gets.
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "avi_file.h"
#include "mm.h"

namespace {

using Bytes = std::vector<BYTE>;

// Builds small AVI files in memory, byte by byte, and checks what AviParse makes of them. Put32,
// Chunk and List assemble the RIFF structure from the inside out, and Movie::Build puts a whole
// file together from fields that a test changes first. Parse then hands the bytes to the reader
// through a callback that refuses a range outside the file. The tests compare the returned error,
// and for accepted files the fields of the AviMovie.
void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
Bytes Chunk(FOURCC id, const Bytes& data)
{
    Bytes b;
    Put32(b, id);
    // The size leaves out the pad byte added below, as RIFF wants: 5 bytes of data record 5 and
    // take up 6.
    Put32(b, DWORD(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
Bytes List(FOURCC id, FOURCC type, const std::vector<Bytes>& parts)
{
    Bytes data;
    // The type is part of the list's data, so the recorded size is the parts plus 4.
    Put32(data, type);
    for (const Bytes& p : parts) data.insert(data.end(), p.begin(), p.end());
    return Chunk(id, data);
}

// The parts of a small movie of two 4 x 2 24-bit frames, changed by each case.
struct Movie {
    FOURCC formType = mmioFOURCC('A', 'V', 'I', ' ');
    FOURCC streamType = mmioFOURCC('v', 'i', 'd', 's');
    DWORD biSize = 40;
    LONG width = 4;
    WORD bits = 24;
    DWORD clrUsed = 0;
    // Bytes added to 'strf' behind the 40-byte header, where a colour table lies.
    DWORD strfExtra = 0;
    bool index = true;
    // Added to both index offsets, to point the entries away from their frames.
    DWORD indexOffsetShift = 0;
    DWORD hdrlSizeClaim = 0;   // non-zero: the size the hdrl list claims
    Bytes Build() const
    {
        Bytes avih(56, 0);
        std::memcpy(avih.data(), "\x35\x04\x01\x00", 4);   // 66613 microseconds
        Bytes strh(56, 0);
        std::memcpy(strh.data(), &streamType, 4);
        // Scale and rate at bytes 20 and 24 of the stream header: 15 frames a second.
        const DWORD scaleRate[2] = {1, 15};
        std::memcpy(strh.data() + 20, scaleRate, 8);
        Bytes strf;
        Put32(strf, biSize);
        Put32(strf, DWORD(width));
        Put32(strf, 2);
        strf.push_back(1);
        strf.push_back(0);
        strf.push_back(BYTE(bits));
        strf.push_back(0);
        // Four zero fields bring the header to 40 bytes together with the two colour counts: 16
        // before them, 16 here, 8 after.
        for (int i = 0; i < 4; ++i) Put32(strf, 0);
        Put32(strf, clrUsed);
        Put32(strf, 0);
        strf.resize(strf.size() + strfExtra, 0);
        Bytes hdrl = List(FOURCC_LIST, mmioFOURCC('h', 'd', 'r', 'l'),
                          {Chunk(mmioFOURCC('a', 'v', 'i', 'h'), avih),
                           List(FOURCC_LIST, mmioFOURCC('s', 't', 'r', 'l'),
                                {Chunk(mmioFOURCC('s', 't', 'r', 'h'), strh), Chunk(mmioFOURCC('s', 't', 'r', 'f'), strf)})});
        // Overwrites the size behind the list's id after the list is built, so the claim changes
        // while the real bytes stay as they were.
        if (hdrlSizeClaim) std::memcpy(hdrl.data() + 4, &hdrlSizeClaim, 4);
        // One frame: 4 pixels of 3 bytes make a 12-byte row that needs no padding, times 2 rows.
        const Bytes frame(24, 0x55);
        Bytes movi = List(FOURCC_LIST, mmioFOURCC('m', 'o', 'v', 'i'),
                          {Chunk(mmioFOURCC('0', '0', 'd', 'b'), frame), Chunk(mmioFOURCC('0', '0', 'd', 'b'), frame)});
        std::vector<Bytes> parts = {hdrl, movi};
        if (index) {
            Bytes idx;
            for (DWORD k = 0; k < 2; ++k) {
                Put32(idx, mmioFOURCC('0', '0', 'd', 'b'));
                Put32(idx, 0x10);
                // Offsets count from the 'movi' type word. The first chunk header follows it at 4,
                // the second 8 + 24 bytes later at 36.
                Put32(idx, 4 + k * 32 + indexOffsetShift);
                Put32(idx, 24);
            }
            parts.push_back(Chunk(mmioFOURCC('i', 'd', 'x', '1'), idx));
        }
        return List(FOURCC_RIFF, formType, parts);
    }
};

AviError Parse(const Bytes& file, AviMovie& movie)
{
    const AviReadProc read = [&](uint64_t at, void* out, size_t n) {
        // Compares n with what is left rather than adding it to at, so a huge offset or length
        // cannot wrap around and pass.
        if (at > file.size() || n > file.size() - at) return false;
        std::memcpy(out, file.data() + at, n);
        return true;
    };
    return AviParse(read, file.size(), movie);
}

TEST(AviFileTest, ReadsTheFormatRateAndFrames)
{
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "with idx1" : "without idx1");
        Movie m;
        m.index = index;
        const Bytes file = m.Build();
        AviMovie movie;
        ASSERT_EQ(Parse(file, movie), AviError::None);
        // The value from 'avih'; the stream's 1/15 second would round to 66667, so this shows
        // which of the two is used.
        EXPECT_EQ(movie.usPerFrame, 66613u);
        EXPECT_EQ(movie.Header().biWidth, 4);
        ASSERT_EQ(movie.frames.size(), 2u);
        EXPECT_EQ(movie.frames[1].length, 24u);
        EXPECT_EQ(file[size_t(movie.frames[1].offset)], 0x55);
        EXPECT_EQ(file[size_t(movie.frames[1].offset) - 8], '0');   // the chunk header before the data
    }
}

TEST(AviFileTest, DamagedFilesAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(Movie&)> damage;
        AviError error;
    };
    const Case CASES[] = {
        {"not an AVI form", [](Movie& m) { m.formType = mmioFOURCC('W', 'A', 'V', 'E'); }, AviError::NotAvi},
        {"no video stream", [](Movie& m) { m.streamType = mmioFOURCC('a', 'u', 'd', 's'); }, AviError::NoVideo},
        {"header longer than strf", [](Movie& m) { m.biSize = 100; }, AviError::BadFormat},
        {"too many colours", [](Movie& m) { m.bits = 8; m.clrUsed = 300; }, AviError::BadFormat},
        {"too wide", [](Movie& m) { m.width = 5000; }, AviError::BadFormat},
        {"odd depth", [](Movie& m) { m.bits = 12; }, AviError::BadFormat},
        {"list past its parent", [](Movie& m) { m.hdrlSizeClaim = 0x7FFFFFF0; }, AviError::NotAvi},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A fresh movie for each row, so that one damage alone accounts for the error.
        Movie m;
        c.damage(m);
        AviMovie movie;
        EXPECT_EQ(Parse(m.Build(), movie), c.error);
    }
    // An index entry that points past the file's end is a dropped frame, never read.
    Movie m;
    m.indexOffsetShift = 1000000;
    AviMovie movie;
    ASSERT_EQ(Parse(m.Build(), movie), AviError::None);
    for (const AviFrame& f : movie.frames) EXPECT_EQ(f.length, 0u);
    // A file cut short is read as far as it goes.
    Bytes cut = Movie{}.Build();
    // The index is the last chunk, 8 + 2 * 16 = 40 bytes, so exactly 'idx1' goes while the RIFF
    // size still counts it.
    cut.resize(cut.size() - 40);
    EXPECT_EQ(Parse(cut, movie), AviError::None);
    // An 8-bit table larger than 'strf' holds is read only as far as it is there.
    Movie pal;
    pal.bits = 8;
    pal.clrUsed = 4;
    // Room for two 4-byte colours where clrUsed claims four; the header is expected to report 2.
    pal.strfExtra = 8;
    ASSERT_EQ(Parse(pal.Build(), movie), AviError::None);
    EXPECT_EQ(movie.Header().biClrUsed, 2u);
}

}  // namespace

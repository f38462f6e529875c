// Tests of the expansion library: files of the DOS compress tool (Debian's
// mscompress) expanded byte for byte, hand-built streams, plain files,
// seeking, the expanded name, and damaged files.
#include "lz/lz.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<BYTE> ReadHost(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const fs::path& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The header of a compressed file: magic, method, last character, size.
std::vector<BYTE> Header(BYTE method, char last, DWORD size)
{
    std::vector<BYTE> h(SZDD_MAGIC, SZDD_MAGIC + 8);
    h.push_back(method);
    h.push_back(BYTE(last));
    for (int k = 0; k < 4; ++k) h.push_back(BYTE(size >> (8 * k)));
    return h;
}

// Text, runs and noise: what distribution files hold.
std::vector<BYTE> Sample(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> out;
    const std::string words[] = {"FOTREL ", "suite ", "\r\n", "[IMPORT]", "PLUG_IN\\", "    "};
    while (out.size() < n) {
        switch (rng() % 4) {
            case 0: {
                const std::string& w = words[rng() % std::size(words)];
                out.insert(out.end(), w.begin(), w.end());
                break;
            }
            case 1:
                out.insert(out.end(), rng() % 40, BYTE(rng()));
                break;
            default:
                for (int k = rng() % 30; k > 0; --k) out.push_back(BYTE(rng()));
        }
    }
    out.resize(n);
    return out;
}

class LzTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ASSERT_TRUE(DosFirstStart());
    }
    fs::path Host(const char* dos) const { return Root() / "C" / dos; }

    std::vector<BYTE> ExpandThrough(const char* dosPath, int16_t piece, int16_t* error = nullptr)
    {
        std::vector<BYTE> out;
        OFSTRUCT ofs{};
        const HFILE h = LZOpenFile(dosPath, &ofs, OF_READ);
        if (h < 0) {
            if (error) *error = h;
            return out;
        }
        std::vector<BYTE> buffer(static_cast<size_t>(piece));
        for (;;) {
            const int16_t n = LZRead(h, buffer.data(), piece);
            if (n < 0) {
                if (error) *error = n;
                break;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (n < piece) break;
        }
        LZClose(h);
        return out;
    }
};

}  // namespace

TEST_F(LzTest, FilesOfTheCompressToolExpandByteForByte)
{
    if (!HaveTool("mscompress")) GTEST_SKIP() << "mscompress missing";
    struct Case {
        const char* name;
        size_t size;
        int16_t piece;
    };
    const Case cases[] = {
        // (The tool writes zeros for files of one to a few bytes, so none is that short.)
        {"EMPTY", 0, 100},
        {"SMALL", 500, 7},
        {"PAGES", 70000, 16384},
        {"ODD", 12345, 4097},
    };
    const fs::path work = Root() / "host";
    fs::create_directories(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> plain = Sample(c.size, unsigned(c.size));
        WriteHost(work / c.name, plain);
        ASSERT_EQ(std::system(("cd '" + work.string() + "' && mscompress " + c.name + " >/dev/null").c_str()),
                  0);
        const std::vector<BYTE> packed = ReadHost(work / (std::string(c.name) + "_"));
        ASSERT_GE(packed.size(), SZDD_HEADER_BYTES);
        WriteHost(Host((std::string(c.name) + ".CO_").c_str()), packed);
        const std::string dos = std::string("C:\\") + c.name + ".CO_";
        int16_t error = 0;
        EXPECT_EQ(ExpandThrough(dos.c_str(), c.piece, &error), plain);
        EXPECT_EQ(error, 0);
        // The in-memory expander agrees.
        std::vector<BYTE> out(plain.size());
        EXPECT_EQ(SzddExpand(packed, out), 1);
        EXPECT_EQ(out, plain);
    }
}

TEST_F(LzTest, OurExpansionIsWhatTheToolsExpanderMakes)
{
    if (!HaveTool("msexpand")) GTEST_SKIP() << "msexpand missing";
    // A hand-built stream: literals, a match into the blank-filled window
    // before any byte was written, and a match that overlaps its own output.
    std::vector<BYTE> file = Header('A', 'T', 13);
    const BYTE data[] = {
        0b00111100,                  // flags, lowest bit first: two matches, four literals, two matches
        0xF0,       0xF0,            // position 0xFF0 (where writing starts, all blanks), length 3
        0xF0,       0xF1,            // position 0xFF0 again, length 4: reads blanks it writes itself
        'a',        'b',  'c', 'd',  // at 0xFF7 to 0xFFA
        0xF7,       0xF0,            // position 0xFF7, length 3: "abc"
        0xFC,       0xF0,            // position 0xFFC, length 3, wrapping the window: "bcb"
    };
    file.insert(file.end(), std::begin(data), std::end(data));
    // 7 blanks, "abcd", "abc", "bcb": the header says 13 bytes and the data holds 17.
    std::vector<BYTE> ours(13);
    ASSERT_EQ(SzddExpand(file, ours), 1);
    const fs::path work = Root() / "host";
    fs::create_directories(work);
    WriteHost(work / "HAND.TX_", file);
    ASSERT_EQ(
        std::system(("cd '" + work.string() + "' && msexpand < HAND.TX_ > HAND.OUT 2>/dev/null").c_str()), 0);
    std::vector<BYTE> theirs = ReadHost(work / "HAND.OUT");
    theirs.resize(std::min(theirs.size(), ours.size()));
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), "       abcdab");
}

TEST_F(LzTest, OtherFilesReadAsTheyStand)
{
    const std::vector<BYTE> plain = Sample(20000, 7);
    WriteHost(Host("PLAIN.DAT"), plain);
    // Bytes that begin like the magic but differ in case are no header either.
    std::vector<BYTE> almost = Header('A', 'X', 3);
    almost[0] = 's';
    WriteHost(Host("ALMOST.DAT"), almost);
    EXPECT_EQ(ExpandThrough("C:\\PLAIN.DAT", 16384), plain);
    EXPECT_EQ(ExpandThrough("C:\\ALMOST.DAT", 100), almost);
    WriteHost(Host("TINY.DAT"), {1, 2, 3});
    EXPECT_EQ(ExpandThrough("C:\\TINY.DAT", 100), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(LzTest, SeekingGoesBackThroughTheExpander)
{
    const std::vector<BYTE> plain = Sample(9000, 3);
    // Literals only: a flag byte of ones before every eight bytes.
    std::vector<BYTE> file = Header('A', 0, DWORD(plain.size()));
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i % 8 == 0) file.push_back(0xFF);
        file.push_back(plain[i]);
    }
    WriteHost(Host("LIT.BI_"), file);
    OFSTRUCT ofs{};
    const HFILE h = LZOpenFile("C:\\LIT.BI_", &ofs, OF_READ);
    ASSERT_GE(h, 0);
    BYTE b[40];
    ASSERT_EQ(LZRead(h, b, 40), 40);
    EXPECT_EQ(LZSeek(h, 0, 1), 40);
    EXPECT_EQ(LZSeek(h, 5000, 0), 5000);
    ASSERT_EQ(LZRead(h, b, 10), 10);
    EXPECT_TRUE(std::equal(b, b + 10, plain.begin() + 5000));
    EXPECT_EQ(LZSeek(h, 0, 0), 0);  // back to the start: expanded again
    ASSERT_EQ(LZRead(h, b, 40), 40);
    EXPECT_TRUE(std::equal(b, b + 40, plain.begin()));
    EXPECT_EQ(LZSeek(h, -1, 2), LONG(plain.size() - 1));
    EXPECT_EQ(LZSeek(h, -1, 0), LZERROR_BADVALUE);
    EXPECT_EQ(LZSeek(h, 1, 2), LZERROR_BADVALUE);
    EXPECT_EQ(LZSeek(h, 0, 3), LZERROR_BADVALUE);
    LZClose(h);
    EXPECT_EQ(LZRead(h, b, 1), LZERROR_BADINHANDLE);
}

TEST_F(LzTest, TheExpandedNameTakesBackTheLastCharacter)
{
    WriteHost(Host("FRICI.EX_"), Header('A', 'E', 0));
    WriteHost(Host("lower.tx_"), Header('A', 'T', 0));
    WriteHost(Host("NOCHAR.DL_"), Header('A', 0, 0));
    WriteHost(Host("PLAIN.TX_"), {'h', 'i'});
    struct Case {
        const char* source;
        int16_t result;
        const char* expanded;
    };
    const Case cases[] = {
        {"C:\\FRICI.EX_", 1, "C:\\FRICI.EXE"},
        {"C:\\LOWER.TX_", 1, "C:\\LOWER.TXT"},
        {"c:\\lower.tx_", 1, "c:\\lower.txt"},
        {"C:\\NOCHAR.DL_", 1, "C:\\NOCHAR.DL_"},  // the tool recorded no character
        {"C:\\PLAIN.TX_", 1, "C:\\PLAIN.TX_"},    // no compressed file
        {"C:\\NONE.TX_", LZERROR_BADINHANDLE, "C:\\NONE.TX_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char out[128] = {};
        EXPECT_EQ(GetExpandedName(c.source, out), c.result);
        EXPECT_STREQ(out, c.expanded);
    }
}

TEST_F(LzTest, DamagedFilesAreRefused)
{
    // Another method, at open; the data ending before the header's size, at read.
    WriteHost(Host("METHOD.BI_"), Header('B', 0, 4));
    std::vector<BYTE> shortData = Header('A', 0, 100);
    shortData.insert(shortData.end(), {0xFF, 'a', 'b', 'c'});
    WriteHost(Host("SHORT.BI_"), shortData);
    std::vector<BYTE> cutMatch = Header('A', 0, 100);
    cutMatch.insert(cutMatch.end(), {0x00, 0xF0});  // a match missing its second byte
    WriteHost(Host("CUT.BI_"), cutMatch);
    struct Case {
        const char* path;
        int16_t error;
    };
    const Case cases[] = {
        {"C:\\METHOD.BI_", LZERROR_UNKNOWNALG},
        {"C:\\SHORT.BI_", LZERROR_READ},
        {"C:\\CUT.BI_", LZERROR_READ},
        {"C:\\MISSING.BI_", LZERROR_BADINHANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int16_t error = 0;
        ExpandThrough(c.path, 64, &error);
        EXPECT_EQ(error, c.error);
    }
    std::vector<BYTE> out(100);
    EXPECT_EQ(SzddExpand(shortData, out), LZERROR_READ);
    EXPECT_EQ(SzddExpand(std::vector<BYTE>(Header('A', 0, 200)), out), LZERROR_READ);  // larger than out
    // A refused open leaves no handle open behind it.
    OFSTRUCT ofs{};
    EXPECT_EQ(LZOpenFile("C:\\METHOD.BI_", &ofs, OF_READ), LZERROR_UNKNOWNALG);
    const HFILE again = _lopen("C:\\METHOD.BI_", OF_SHARE_EXCLUSIVE);
    EXPECT_NE(again, HFILE_ERROR);
    _lclose(again);
}

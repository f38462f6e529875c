// The movie tests' fixture: records built to a description, the writer
// driven over them, a RIFF walker of its own, and FFmpeg.
#include "movie_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace filmgrab;

// Builds small movies from a MovieShape, writes them through the AVI writer and reads them back in
// two independent ways, with a RIFF walker and with FFmpeg. NewMovie turns the shape into a
// record, and WriteMovie drives the writer over it, fed by Frame and Sound. Their bytes follow
// from the shape and slot alone, so a test can recompute what a file must hold. Records and
// buffers handed to tests belong to the fixture until TearDown, which also expects no multimedia
// file or codec left open.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

namespace {

HGLOBAL Alloc(DWORD n)
{
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(n, 1));
}

// Rows are padded to a multiple of 4 bytes, as DIBs need: 5 pixels of 24 bits take 15 bytes, and
// (15 + 3) / 4 * 4 gives 16.
DWORD Stride(const MovieShape& s)
{
    return DWORD((s.width * s.bits / 8 + 3) / 4 * 4);
}

}  // namespace

void MovieTest::SetUp()
{
    DesktopTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DosFirstStart());
    static const ModuleDesc TEST_MODULE{"FGTEST.EXE", "FGTEST", MODULE_PROGRAM,         nullptr, nullptr,
                                        nullptr,      {},       ResourceSet_FILMGRAB(), 0};
    ModuleRegisterBuiltin(TEST_MODULE);
    instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
    ASSERT_TRUE(instance_);
    // This state is global and outlives a test, so each one starts from blank values; the instance
    // goes in after the reset, which would wipe it.
    Cap() = CapState{};
    Cap().instance = instance_;
    AviWriter() = AviWriterState{};
    SavePlan() = SavePlanState{};
}

void MovieTest::TearDown()
{
    for (MovieRecord* m : movies_) {
        MovieClose(m);
        delete m;
    }
    for (HGLOBAL h : buffers_) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
    AviWriter() = AviWriterState{};
    EXPECT_EQ(MmioOpenCount(), 0u);
    EXPECT_EQ(ICOpenCount(), 0u);
    DesktopTest::TearDown();
}

BYTE* MovieTest::Buffer(DWORD n)
{
    const HGLOBAL h = Alloc(n);
    EXPECT_TRUE(h);
    buffers_.push_back(h);
    return static_cast<BYTE*>(GlobalLock(h));
}

std::vector<RGBQUAD> MovieTest::Colors(const MovieShape&)
{
    std::vector<RGBQUAD> c(256);
    for (int i = 0; i < 256; ++i) c[size_t(i)] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
    return c;
}

// Gives a 4-byte head (first entry 16, count 16) and 16 entries of 4 bytes, 68 in all. Entries run
// red, green, blue, unlike RGBQUAD; slot 2 starts with 20, 200, 2.
std::vector<BYTE> MovieTest::PalChangeRecord(WORD slot)
{
    // Colours 16 to 31 take values of the slot.
    std::vector<BYTE> r = {16, 16, 0, 0};
    for (int i = 0; i < 16; ++i) {
        const BYTE e[4] = {BYTE(slot * 10 + i), BYTE(200 - i), BYTE(slot), 0};  // red, green, blue, flags
        r.insert(r.end(), e, e + 4);
    }
    return r;
}

// Each byte depends on column, row and slot, so a shifted row or a wrong frame shows up: x 3, y 2,
// k 1 gives 9 + 34 + 29 + 1 = 73. The inner loop stops before the padding, which stays 0.
std::vector<BYTE> MovieTest::Frame(const MovieShape& s, DWORD k)
{
    std::vector<BYTE> f(size_t(Stride(s)) * size_t(s.height), 0);
    for (LONG y = 0; y < s.height; ++y)
        for (DWORD x = 0; x < DWORD(s.width * s.bits / 8); ++x)
            f[size_t(y) * Stride(s) + x] = BYTE(x * 3 + DWORD(y) * 17 + k * 29 + (x * DWORD(y) >> 2));
    if (s.bits == 16)  // 5-5-5 words: bit 15 clear
        for (size_t i = 1; i < f.size(); i += 2) f[i] &= 0x7F;
    return f;
}

// Rounds down to whole samples before scaling to bytes, so a slot doesn't end inside a sample:
// 11025 * 66667 / 1000000 gives 735 samples.
DWORD MovieTest::SoundBytes(const MovieShape& s)
{
    const DWORD align = DWORD(s.channels) * s.audioBits / 8;
    return DWORD(uint64_t(s.sampleRate) * s.usPerFrame / 1000000) * align;
}

std::vector<BYTE> MovieTest::Sound(const MovieShape& s, DWORD k)
{
    std::vector<BYTE> a(SoundBytes(s));
    for (size_t i = 0; i < a.size(); ++i) a[i] = BYTE(128 + (i * 5 + k * 11) % 64);
    return a;
}

// The record goes into movies_ before anything is allocated for it, so TearDown releases it
// however far the test gets. Index entries get their chunk id but zero offset and length, and
// their tables stay locked because the record keeps the pointers.
MovieRecord* MovieTest::NewMovie(const MovieShape& s)
{
    auto* m = new MovieRecord{};
    movies_.push_back(m);
    // Lead slots come on top of the frames: 3 frames and 2 initial frames make 5 slots, which must
    // fit the WORD counts below.
    const DWORD slots = DWORD(s.frames) + s.initialFrames;
    const WORD streams = WORD(1 + (s.audio ? 1 : 0));
    m->mainHeader =
        MainAVIHeader{s.usPerFrame,    0, 0, s.flags, s.frames, s.initialFrames, streams, 0, DWORD(s.width),
                      DWORD(s.height), {}};
    m->videoStreamCount = 1;
    m->videoStreamNumber = 0;
    m->videoHeader = AVIStreamHeader{
        STREAM_VIDS, s.handler, 0,        0, 0,         0, s.usPerFrame,
        1000000,     0,         s.frames, 0, DWORD(-1), 0, {0, 0, int16_t(s.width), int16_t(s.height)}};
    const DWORD image = Stride(s) * DWORD(s.height);
    m->Format() = BITMAPINFOHEADER{
        40, s.width, s.height, 1, s.bits, s.compression, image, 0, 0, DWORD(s.bits == 8 ? 256 : 0), 0};
    m->videoIndexHandle = Alloc(slots * sizeof(MovieIndexEntry));
    m->videoIndex = static_cast<MovieIndexEntry*>(GlobalLock(m->videoIndexHandle));
    m->videoIndexCount = WORD(slots);
    const FOURCC vid = mmioFOURCC('0', '0', 'd', s.compression ? 'c' : 'b');
    for (DWORD i = 0; i < slots; ++i) m->videoIndex[i] = MovieIndexEntry{vid, AVIIF_KEYFRAME, 0, 0, nullptr};
    if (s.bits == 8) {
        const std::vector<RGBQUAD> c = Colors(s);
        m->colorTable = Alloc(1024);
        std::memcpy(GlobalLock(m->colorTable), c.data(), 1024);
        GlobalUnlock(m->colorTable);
    }
    if (!s.palChanges.empty()) {
        const DWORD n = DWORD(s.palChanges.size());
        const DWORD record = DWORD(PalChangeRecord(0).size());
        // One block holds the table of 8-byte entries and then the records, with offsets counted
        // from the block's start. Two changes put records at 16 and 84 in a block of 152 bytes.
        // Each slot must be below the slot count, since it indexes videoIndex.
        m->palChangeHandle = Alloc(n * (8 + record));
        m->palChanges = static_cast<PalChangeEntry*>(GlobalLock(m->palChangeHandle));
        m->palChangeCount = WORD(n);
        m->videoHeader.dwFlags |= AVISF_VIDEO_PALCHANGES;
        for (DWORD k = 0; k < n; ++k) {
            const WORD slot = s.palChanges[k];
            const DWORD offset = n * 8 + k * record;
            m->palChanges[k] = PalChangeEntry{slot, WORD(record), offset};
            const std::vector<BYTE> r = PalChangeRecord(slot);
            std::memcpy(reinterpret_cast<BYTE*>(m->palChanges) + offset, r.data(), r.size());
            m->videoIndex[slot].flags |= MOVIE_MARK_PALCHANGE;
        }
    }
    if (s.audio) {
        m->audioStreamCount = 1;
        m->audioStreamNumber = 1;
        const WORD align = WORD(s.channels * s.audioBits / 8);
        m->Audio() = WAVEFORMATEX{WAVE_FORMAT_PCM, s.channels, s.sampleRate, s.sampleRate * align, align,
                                  s.audioBits,     0};
        // Rate over scale gives the sample rate, and the length counts sample blocks over the lead
        // slots too: 735 * 3 = 2205 for three default slots.
        m->audioHeader = AVIStreamHeader{STREAM_AUDS, 0,
                                         0,           0,
                                         0,           s.initialFrames,
                                         align,       s.sampleRate * align,
                                         0,           SoundBytes(s) / align * slots,
                                         0,           DWORD(-1),
                                         align,       {}};
        m->audioIndexHandle = Alloc(slots * sizeof(MovieIndexEntry));
        m->audioIndex = static_cast<MovieIndexEntry*>(GlobalLock(m->audioIndexHandle));
        m->audioIndexCount = WORD(slots);
        for (DWORD i = 0; i < slots; ++i)
            m->audioIndex[i] = MovieIndexEntry{mmioFOURCC('0', '1', 'w', 'b'), 0, 0, 0, nullptr};
    }
    return m;
}

int16_t MovieTest::WriteMovie(const char* path, const MovieShape& s, bool cache,
                              const std::vector<std::vector<BYTE>>* frames)
{
    MovieRecord* m = NewMovie(s);
    std::strcpy(m->fileName, path);
    m->fileHandle = mmioOpen(path, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!m->fileHandle) return -315;
    // Every exit after the open goes through here, so the file is closed and its handle cleared
    // before TearDown closes the record. The cache is ended here only when a step failed.
    auto finish = [m](int16_t r) {
        if (r != 1) AviCacheEnd(m);
        mmioClose(m->fileHandle, 0);
        m->fileHandle = HMMIO{};
        return r;
    };
    int16_t r = AviWriteHeaders(m);
    if (r != 1) return finish(r);
    if (cache) {
        EXPECT_EQ(AviCacheBegin(m), 1);
    }
    const DWORD slots = DWORD(s.frames) + s.initialFrames;
    for (DWORD k = 0; k < slots; ++k) {
        const bool lead = k < s.initialFrames;
        // Lead slots carry sound but no picture. Given frames are counted from the first picture,
        // while generated ones take the slot number: with 2 initial frames, slot 2 shows frames[0]
        // or Frame(s, 2).
        std::vector<BYTE> f = lead     ? std::vector<BYTE>{}
                              : frames ? (*frames)[k - s.initialFrames]
                                       : Frame(s, k);
        const std::vector<BYTE> a = s.audio ? Sound(s, k) : std::vector<BYTE>{};
        r = AviWriteGroup(m, -1, DWORD(f.size()), f.data(), DWORD(a.size()),
                          s.audio ? a.data() : AVI_NO_DATA);
        if (r != 1) return finish(r);
    }
    if ((r = AviWriteIndex(m)) != 1) return finish(r);
    return finish(AviPatchHeaders(m));
}

// Drops the drive and its backslash and looks under C whatever the letter was; a bare name passes
// unchanged.
std::filesystem::path MovieTest::Host(const char* dosName) const
{
    std::string name(dosName);
    if (name.size() > 3 && name[1] == ':') name = name.substr(3);
    return Root() / "C" / name;
}

std::vector<BYTE> MovieTest::FileBytes(const char* dosName) const
{
    std::ifstream in(Host(dosName), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

DWORD MovieTest::U32(const std::vector<BYTE>& b, size_t at)
{
    // A read past the end gives all ones instead of failing, so the walker can meet a cut file.
    if (at + 4 > b.size()) return 0xFFFFFFFF;
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

std::vector<RiffChunk> MovieTest::WalkRiff(const std::vector<BYTE>& file)
{
    std::vector<RiffChunk> out;
    auto walk = [&](auto&& self, size_t from, size_t to, int depth) -> void {
        for (size_t at = from; at + 8 <= to;) {
            RiffChunk c{U32(file, at), 0, DWORD(at), U32(file, at + 4), depth};
            const bool list = c.id == FOURCC_RIFF || c.id == FOURCC_LIST;
            if (list) c.type = U32(file, at + 8);
            out.push_back(c);
            // The size field covers the 4-byte list type, so children start at +12 but end at +8
            // plus the size, cut to the parent's end.
            const size_t end = std::min<size_t>(to, at + 8 + size_t(c.size));
            if (list) self(self, at + 12, end, depth + 1);
            // Chunks are padded to even length without counting the pad: size 5 at 100 puts the
            // next header at 114.
            at = at + 8 + size_t(c.size) + (c.size & 1);
        }
    };
    walk(walk, 0, file.size(), 0);
    return out;
}

bool MovieTest::HaveFfmpeg()
{
    static const bool have =
        std::system("ffmpeg -version > /dev/null 2>&1 && ffprobe -version > /dev/null 2>&1") == 0;
    return have;
}

std::string MovieTest::Output(const std::string& command)
{
    // The exit status is dropped: a command that fails gives whatever it printed, perhaps nothing.
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::vector<BYTE> MovieTest::Decode(const std::filesystem::path& file, const std::string& outputArgs)
{
    // The result goes to standard output, so outputArgs must name the format, and messages are
    // discarded.
    const std::string out =
        Output("ffmpeg -loglevel error -i '" + file.string() + "' " + outputArgs + " - 2>/dev/null");
    return std::vector<BYTE>(out.begin(), out.end());
}

std::vector<BYTE> MovieTest::DecodeFrame(const std::filesystem::path& file, int n)
{
    // The backslash keeps the comma inside eq() from ending the filter; n counts from 0.
    return Decode(file, "-vf 'select=eq(n\\," + std::to_string(n) + ")' -vframes 1 -f rawvideo -pix_fmt bgr24");
}

// Test support of the format tests (see format_files.h).
#include "format_files.h"

#include <cstdio>
#include <cstdlib>

namespace formattest {

using namespace fotrel;

// Sets up the desktop for each format test and brings documents, reader results and tool output to
// one shape, packed R, G, B bytes, so that tests compare plain vectors. SetUp starts the store
// before the document table and TearDown ends them in reverse. MakeDoc fills a document, Write and
// Read pass pictures through files in the test folder, and DocRgb, ResultRgb and ToolRgb give the
// bytes that MaxDiff compares. Pixels are reached through RowScope, whose Next returns an empty
// row at the end.
void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    // The low half goes first, so 0x11223344 is stored as 44 33 22 11.
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

bool RequireTools(std::initializer_list<const char*> tools)
{
    bool all = true;
    for (const char* t : tools) {
        // Each tool is asked for alone, so one run reports all the missing ones and not just the
        // first.
        if (codectest::ToolsPresent({t})) continue;
        ADD_FAILURE() << t << " is missing: `make setup` installs it (scripts/setup.sh, the main list)";
        all = false;
    }
    return all;
}

PALETTEENTRY PaletteColour(int i)
{
    // The casts wrap modulo 256: index 7 gives red 270 - 256 = 14, green 220 and blue 637 - 512 =
    // 125. As 37 is odd, red alone already differs for all 256 indices.
    return PALETTEENTRY{BYTE(i * 37 + 11), BYTE(255 - i * 5), BYTE(i * 91), 0};
}

int MaxDiff(const Bytes& a, const Bytes& b)
{
    // Two empty pictures also count as different, so a tool that yielded nothing cannot pass as a
    // match.
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

void FormatFilesTest::SetUp()
{
    DesktopTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DosFirstStart());
    ASSERT_EQ(BufStoreInit(), 1);
    ASSERT_EQ(DocTableInit(), 1);
    std::filesystem::create_directories(Folder());
    FormatProgress() = FormatProgressPort{};
}

void FormatFilesTest::TearDown()
{
    FormatProgress() = FormatProgressPort{};
    DocTableFree();
    BufStoreFree();
    DesktopTest::TearDown();
}

void FormatFilesTest::Put(const std::string& name, const Bytes& bytes)
{
    ASSERT_TRUE(codectest::FileWrite(Host(name), bytes));
}

Bytes FormatFilesTest::Get(const std::string& name) const
{
    return codectest::FileRead(Host(name));
}

int16_t FormatFilesTest::Read(ReadFn reader, const std::string& name, ReadResult& result)
{
    // The old contents are overwritten, not released: a caller that reuses a result releases it
    // first.
    result = ReadResult{};
    return WithFile(name, [&](HFILE f) { return reader(f, &result); });
}

int16_t FormatFilesTest::Write(WriteFn writer, const std::string& name, int16_t doc, WORD compression)
{
    SaveRequest request{};
    std::snprintf(request.name, sizeof request.name, "%s", Dos(name).c_str());
    request.compression = compression;
    const HFILE file = _lcreat(Dos(name).c_str(), 0);
    if (file == HFILE_ERROR) return -1000;
    const int16_t r = writer(file, doc, &request);
    _lclose(file);
    return r;
}

int FormatFilesTest::Levels(int16_t type)
{
    switch (type) {
    case IMAGE_INDEXED: return 256;
    case IMAGE_BLACK_WHITE: return 2;
    case IMAGE_INDEXED8: return 8;
    case IMAGE_INDEXED16:
    case IMAGE_SCREEN16: return 16;
    // MakeDoc takes 0 as no modulo and no palette, which suits gray and RGB.
    default: return 0;
    }
}

int16_t FormatFilesTest::MakeDoc(int16_t type, WORD width, WORD height, int16_t xDpi, int16_t yDpi)
{
    DocRecord header{};
    header.xResolution = xDpi;
    header.yResolution = yDpi;
    // Types above IMAGE_GRAY are all stored as IMAGE_INDEXED; subtype keeps the exact one.
    header.imageType = type <= IMAGE_GRAY ? WORD(type) : WORD(IMAGE_INDEXED);
    header.subtype = WORD(type);
    const int16_t bits = type == IMAGE_RGB ? 24 : 8;
    const int16_t doc = DocNew(&header, bits, int16_t(width), int16_t(height), 1, 4, BUF_ANY);
    EXPECT_GT(doc, 0);
    if (doc < 1) return doc;
    const WORD samples = type == IMAGE_RGB ? 3 : 1;
    const Bytes noise = codectest::TestPicture(width, height, samples, 11);
    const int levels = Levels(type);
    DocScope d(doc);
    {
        RowScope rows(d->image, 0, ROW_WRITE);
        EXPECT_EQ(rows.Result(), 1);
        // The noise has no row padding, so it needs its own running position across the rows.
        size_t at = 0;
        for (auto row = rows.Next(); !row.empty(); row = rows.Next())
            for (size_t x = 0; x < size_t(width) * samples; ++x)
                row[x] = levels ? BYTE(noise[at++] % levels) : noise[at++];
    }
    if (levels) {
        // LOGPALETTE already contains one entry, so the block has room for 257, one more than the
        // largest palette.
        std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = WORD(levels);
        for (int i = 0; i < levels; ++i) lp->palPalEntry[i] = PaletteColour(i);
        // A black and white document shows black and white.
        if (levels == 2) lp->palPalEntry[0] = {0, 0, 0, 0}, lp->palPalEntry[1] = {255, 255, 255, 0};
        d->palette = CreatePalette(lp);
        EXPECT_TRUE(d->palette);
    }
    return doc;
}

Bytes FormatFilesTest::DocRgb(int16_t doc)
{
    DocScope d(doc);
    const int16_t type = ImageTypeEffective(d->imageType, d->subtype);
    const WORD width = WORD(BufGetInfo(d->image, BI_WIDTH));
    PALETTEENTRY entries[256]{};
    const UINT count = d->palette ? GetPaletteEntries(d->palette, 0, 256, entries) : 0;
    Bytes out;
    RowScope rows(d->image, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        for (WORD x = 0; x < width; ++x) {
            if (type == IMAGE_RGB) {
                out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
            } else if (type == IMAGE_GRAY) {
                out.insert(out.end(), 3, row[x]);
            } else {
                // An index at or past count becomes black here but magenta in ResultRgb, so the
                // two pictures differ there.
                const PALETTEENTRY e = row[x] < count ? entries[row[x]] : PALETTEENTRY{};
                out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
            }
        }
    return out;
}

Bytes FormatFilesTest::ResultRgb(const ReadResult& r)
{
    PALETTEENTRY entries[256]{};
    const UINT count = r.palette ? GetPaletteEntries(r.palette, 0, 256, entries) : 0;
    Bytes out;
    RowScope rows(r.buffer, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        for (WORD x = 0; x < r.width; ++x) {
            if (r.imageType == IMAGE_RGB) {
                out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
            } else if (r.imageType == IMAGE_GRAY) {
                out.insert(out.end(), 3, row[x]);
            } else {
                // An index past the palette would be a reader's fault: it shows as magenta.
                const PALETTEENTRY e = row[x] < count ? entries[row[x]] : PALETTEENTRY{255, 0, 255, 0};
                out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue});
            }
        }
    return out;
}

Bytes FormatFilesTest::Pixels(int16_t buffer, size_t rowBytes)
{
    Bytes out;
    // rowBytes counts bytes, not pixels, and must not exceed the row's length.
    RowScope rows(buffer, 0, ROW_READ);
    for (auto row = rows.Next(); !row.empty(); row = rows.Next())
        out.insert(out.end(), row.begin(), row.begin() + long(rowBytes));
    return out;
}

Bytes FormatFilesTest::ToolRgb(const std::string& hostPath, const std::string& options)
{
    const std::string ref = hostPath + ".rgb";
    // Without this, a picture left by an earlier call could be taken for the new one.
    std::filesystem::remove(ref);
    // A failed run gives no bytes, which MaxDiff reports as 256.
    if (!codectest::Run("convert '" + hostPath + "' " + options + " -depth 8 rgb:'" + ref + "'")) return {};
    return codectest::FileRead(ref);
}

int16_t FormatFilesTest::NextBufferId()
{
    // The buffer is freed at once, so that asking does not use up the id.
    const int16_t b = BufCreate(8, 1, 1, 1, 4, BUF_ANY);
    BufFree(b);
    return b;
}

}  // namespace formattest

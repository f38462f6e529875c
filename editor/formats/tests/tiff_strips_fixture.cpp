// Test helpers: a small TIFF strip reader and writer, files and the field's tools.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tiff_strips.h"

namespace codectest {

namespace {

// Reads numbers in the byte order of the file being parsed. A read that would run past the end
// gives 0 instead of failing, so callers must treat 0 as possibly absent data.
struct Order {
    bool motorola = false;
    uint32_t U16(const Bytes& b, size_t at) const
    {
        if (at + 2 > b.size()) return 0;
        // The bytes 01 00 give 1 in little-endian order and 256 when motorola is set.
        return motorola ? uint32_t(b[at]) << 8 | b[at + 1] : uint32_t(b[at + 1]) << 8 | b[at];
    }
    uint32_t U32(const Bytes& b, size_t at) const
    {
        if (at + 4 > b.size()) return 0;
        // The halves swap places along with the bytes inside them: big-endian files store the high
        // half first.
        return motorola ? U16(b, at) << 16 | U16(b, at + 2) : U16(b, at + 2) << 16 | U16(b, at);
    }
};

// The values of an entry: inline when they fit in four bytes, else at the offset.
std::vector<uint32_t> EntryValues(const Bytes& b, const Order& o, size_t entry)
{
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, value or offset at 8.
    const uint32_t type = o.U16(b, entry + 2), count = o.U32(b, entry + 4);
    // Types other than SHORT (3) and LONG (4) are read as single bytes.
    const size_t size = type == 3 ? 2 : type == 4 ? 4 : 1;
    // A damaged count must not cause a huge allocation; the empty result makes the caller skip the
    // entry.
    if (count > 1u << 20) return {};
    // One SHORT stands at entry + 8 itself; three SHORTs need 6 bytes, so the field holds their
    // offset.
    size_t at = size * count <= 4 ? entry + 8 : o.U32(b, entry + 8);
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < count; ++k, at += size)
        v.push_back(size == 2 ? o.U16(b, at) : size == 4 ? o.U32(b, at) : (at < b.size() ? b[at] : 0));
    return v;
}

void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

}  // namespace

// Each early return leaves ok false, though some fields may already be filled in; callers must
// test ok first.
TiffStrips TiffReadStrips(const std::string& path)
{
    TiffStrips t;
    const Bytes b = FileRead(path);
    if (b.size() < 8) return t;
    Order o;
    o.motorola = b[0] == 'M';
    if (o.U16(b, 2) != 42) return t;
    const size_t ifd = o.U32(b, 4);
    // A directory offset outside the file yields a count of 0, and the read then ends at the check
    // for missing strip offsets.
    const uint32_t n = o.U16(b, ifd);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        const std::vector<uint32_t> v = EntryValues(b, o, e);
        // The cases below take v[0], which needs at least one value.
        if (v.empty()) continue;
        switch (o.U16(b, e)) {
            case 256:
                t.width = v[0];
                break;
            case 257:
                t.height = v[0];
                break;
            case 258:
                // Only the first sample's depth is kept.
                t.bitsPerSample = v[0];
                break;
            case 259:
                t.compression = v[0];
                break;
            case 262:
                t.photometric = v[0];
                break;
            case 273:
                offsets = v;
                break;
            case 277:
                t.samplesPerPixel = v[0];
                break;
            case 278:
                t.rowsPerStrip = v[0];
                break;
            case 279:
                counts = v;
                break;
            case 292:
                t.t4Options = v[0];
                break;
            case 317:
                t.predictor = v[0];
                break;
            default:
                break;
        }
    }
    if (offsets.empty() || offsets.size() != counts.size()) return t;
    for (size_t s = 0; s < offsets.size(); ++s) {
        // Comparing with the bytes left avoids a 32-bit sum that could wrap: offset 100 plus count
        // 0xFFFFFFFF would come to 99 and pass.
        if (offsets[s] > b.size() || counts[s] > b.size() - offsets[s]) return t;
        t.strips.emplace_back(b.begin() + offsets[s], b.begin() + offsets[s] + counts[s]);
    }
    // A missing or oversized RowsPerStrip means that one strip holds the whole image.
    if (t.rowsPerStrip == 0 || t.rowsPerStrip > t.height) t.rowsPerStrip = t.height;
    t.ok = true;
    return t;
}

bool TiffWriteStrips(const std::string& path, uint32_t width, uint32_t height, uint32_t samples,
                     uint32_t compression, uint32_t predictor, uint32_t rowsPerStrip,
                     const std::vector<Bytes>& strips)
{
    // Must equal the number of entry calls below, since every later offset is computed from it.
    const uint32_t entries = 11, strips32 = uint32_t(strips.size());
    Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t extra = 8 + 2 + 12 * entries + 4;
    // With three strips the depths start at 146, the offsets table at 154, the counts table at 166
    // and the pixel data at 178.
    const uint32_t bpsAt = extra, offAt = bpsAt + 8, cntAt = offAt + 4 * strips32;
    uint32_t dataAt = cntAt + 4 * strips32;
    Put16(b, entries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, count);
        Put32(b, value);
    };
    // TIFF wants entries in ascending tag order.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, samples, samples == 1 ? 8 : bpsAt);
    entry(259, 3, 1, compression);
    entry(262, 3, 1, samples == 3 ? 2 : 1);
    // One strip's offset and count stand in their entries; more go in tables.
    const uint32_t firstData = dataAt;
    entry(273, 4, strips32, strips32 == 1 ? firstData : offAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, rowsPerStrip);
    entry(279, 4, strips32, strips32 == 1 ? uint32_t(strips[0].size()) : cntAt);
    entry(284, 3, 1, 1);
    entry(317, 3, 1, predictor);
    Put32(b, 0);
    // Four depths are written whatever the sample count, which keeps the 8 bytes reserved between
    // bpsAt and offAt.
    for (int k = 0; k < 4; ++k) Put16(b, 8);
    // Both tables are written even for a single strip, because dataAt has already counted their
    // space.
    for (const Bytes& s : strips) {
        Put32(b, dataAt);
        dataAt += uint32_t(s.size());
    }
    for (const Bytes& s : strips) Put32(b, uint32_t(s.size()));
    for (const Bytes& s : strips) b.insert(b.end(), s.begin(), s.end());
    return FileWrite(path, b);
}

// A file that cannot be opened gives an empty result, just like an empty file.
Bytes FileRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileWrite(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

TempFolder::TempFolder(const std::string& name)
{
    // The process id keeps test programs running at once out of each other's folders. Two objects
    // of the same name in one process would share a folder.
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("codecs-" + name + "-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    path_ = p.string();
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code overload reports failure without throwing, as an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ec);
}

bool ToolsPresent(std::initializer_list<const char*> tools)
{
    for (const char* t : tools)
        if (!Run(std::string("command -v ") + t)) return false;
    return true;
}

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Bands of 16 rows repeat every 64 rows, so a picture of 16 rows or fewer is all gradient and
// ignores the seed.
Bytes TestPicture(uint32_t width, uint32_t height, uint32_t samples, uint32_t seed)
{
    // The standard fixes this generator's output, so a seed gives the same noise on every
    // platform. Numbers are drawn only in noise bands, one per sample.
    std::mt19937 rng(seed);
    Bytes p(size_t(width) * height * samples);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < samples; ++s) {
                uint8_t v;
                const uint32_t band = (y / 16) % 4;
                if (band == 0)
                    v = uint8_t(x + s * 40);  // gradient
                else if (band == 1)
                    v = uint8_t(rng());  // noise
                else if (band == 2)
                    v = uint8_t(200 - s * 50);  // flat
                else
                    v = uint8_t((x / 8 + y / 8) % 2 ? 30 : 220);  // checks
                // Samples of a pixel lie side by side; the size_t cast keeps the index from
                // wrapping at 32 bits.
                p[(size_t(y) * width + x) * samples + s] = v;
            }
    return p;
}

}  // namespace codectest

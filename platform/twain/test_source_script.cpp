// The test source's script (TESTSRC.INI, section [Source]) and its picture:
// a test chart or a noise field, sampled at the depth the script asks for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/profile.h"
#include "kernel/strings.h"
#include "test_source_internal.h"

namespace twain {
namespace {

// ---------------------------------------------------------------------------
// Names of values as the script writes them

struct Name {
    const char* text;
    int value;
};

// The reader looks values up in these tables by text, the writer looks text up by value. The first
// entry is also the one NameOf falls back on, so its place matters: a pixel type not listed here
// would be written as BW.
constexpr Name PIXEL_TYPES[] = {
    {"BW", TWPT_BW}, {"GRAY", TWPT_GRAY}, {"RGB", TWPT_RGB}, {"PALETTE", TWPT_PALETTE}};
// These values also index the script's Mechanisms flags, just as the FORMATS values index
// FileFormats. A new entry needs a flag array long enough to hold its value.
constexpr Name MECHANISMS[] = {{"Native", TWSX_NATIVE}, {"File", TWSX_FILE}, {"Memory", TWSX_MEMORY}};
constexpr Name FORMATS[] = {
    {"TIFF", TWFF_TIFF}, {"PICT", TWFF_PICT}, {"BMP", TWFF_BMP}, {"XBM", TWFF_XBM}, {"JFIF", TWFF_JFIF}};
constexpr Name CONTAINERS[] = {{"OneValue", TWON_ONEVALUE}, {"Enumeration", TWON_ENUMERATION}};
constexpr Name ITEM_TYPES[] = {{"INT8", TWTY_INT8},   {"INT16", TWTY_INT16},   {"INT32", TWTY_INT32},
                               {"UINT8", TWTY_UINT8}, {"UINT16", TWTY_UINT16}, {"UINT32", TWTY_UINT32},
                               {"BOOL", TWTY_BOOL}};
constexpr Name PALETTE_TYPES[] = {{"RGB", TWPA_RGB}, {"GRAY", TWPA_GRAY}};
// Scoped enums are cast to int so that one Name type and one pair of lookups serve them as well as
// TWAIN's integer constants.
constexpr Name PICTURES[] = {{"Chart", int(SourcePicture::Chart)}, {"Noise", int(SourcePicture::Noise)}};
constexpr Name OWNERS[] = {{"Auto", int(ContainerOwner::Auto)},
                           {"Application", int(ContainerOwner::Application)},
                           {"Source", int(ContainerOwner::Source)}};
constexpr Name POINTS[] = {
    {"None", int(SourcePoint::None)},
    {"OPENDS", int(SourcePoint::OpenDs)},
    {"ENABLEDS", int(SourcePoint::EnableDs)},
    {"DISABLEDS", int(SourcePoint::DisableDs)},
    {"CLOSEDS", int(SourcePoint::CloseDs)},
    {"XFERMECH", int(SourcePoint::XferMech)},
    {"PIXELFLAVOR", int(SourcePoint::PixelFlavor)},
    {"PLANARCHUNKY", int(SourcePoint::PlanarChunky)},
    {"IMAGEINFO", int(SourcePoint::ImageInfo)},
    {"SETUPMEMXFER", int(SourcePoint::SetupMemXfer)},
    {"MEMXFER", int(SourcePoint::MemXfer)},
    {"NATIVEXFER", int(SourcePoint::NativeXfer)},
    {"FILEXFER", int(SourcePoint::FileXfer)},
    {"PALETTE8", int(SourcePoint::Palette8)},
    {"ENDXFER", int(SourcePoint::EndXfer)},
};
constexpr Name FAULTS[] = {
    {"None", int(StripFault::None)},
    {"Overrun", int(StripFault::Overrun)},
    {"WideColumns", int(StripFault::WideColumns)},
    {"XOffsetBeyond", int(StripFault::XOffsetBeyond)},
    {"YOffsetBeyond", int(StripFault::YOffsetBeyond)},
    {"ShortData", int(StripFault::ShortData)},
    {"Compressed", int(StripFault::Compressed)},
};

// A value that is not in the table gives the first name, so the result is never null and the
// writer can build a string from it directly.
template <size_t N>
const char* NameOf(const Name (&names)[N], int value) noexcept
{
    for (const Name& n : names)
        if (n.value == value) return n.text;
    return names[0].text;
}

// The comparison ignores case, so "rgb" finds RGB. When nothing matches, *value keeps what it
// held.
template <size_t N>
bool ValueOf(const Name (&names)[N], const char* text, int* value) noexcept
{
    for (const Name& n : names)
        if (lstrcmpi(n.text, text) == 0) {
            *value = n.value;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// Reading

class ScriptReader {
public:
    // Both pointers are kept as they are, so the path and the problem list must outlive the
    // reader. A null list means that problems are dropped.
    ScriptReader(const char* path, std::vector<char>* problems) noexcept : path_(path), problems_(problems) {}

    // The key's text, trimmed; false when the key is missing or empty.
    bool Text(const char* key, char* out, size_t size) noexcept
    {
        char raw[256] = "";
        // A missing file, section or key yields the empty default text. That ends in false below,
        // and the caller's field keeps its preset value. A value longer than 255 characters
        // arrives cut to fit raw.
        GetPrivateProfileString(TESTSRC_SECTION, key, "", raw, int16_t(sizeof raw), path_);
        const char* a = raw;
        while (*a == ' ' || *a == '\t') ++a;
        size_t n = std::strlen(a);
        while (n && (a[n - 1] == ' ' || a[n - 1] == '\t')) --n;
        if (n == 0) return false;
        // The terminating zero needs a byte too: a 32-byte buffer takes 31 characters, and 32 are
        // reported as a problem. On either false return out is untouched, which is how an
        // over-long ProductName leaves the default in place.
        if (n >= size) {
            Problem(key, a);
            return false;
        }
        std::memcpy(out, a, n);
        out[n] = 0;
        return true;
    }

    // Stores a number into a field of whatever type, or leaves the field alone when the key is
    // missing or bad. The range is checked before the cast to T, so lo and hi must themselves fit
    // T or the value would be changed silently.
    template <class T>
    void Number(const char* key, T* field, long lo, long hi) noexcept
    {
        char text[32];
        if (!Text(key, text, sizeof text)) return;
        char* end = nullptr;
        // Base 0 accepts C notation: "0x10" is 16 and "010" is octal 8.
        const long v = std::strtol(text, &end, 0);
        // The first test catches text with no digits, the second catches anything left after the
        // number, such as "12px".
        if (end == text || *end || v < lo || v > hi) {
            Problem(key, text);
            return;
        }
        *field = T(v);
    }

    void Flag(const char* key, bool* field) noexcept
    {
        // The flag's present value goes in as the number's preset, so a missing or refused key
        // hands the same value back.
        int v = *field ? 1 : 0;
        Number(key, &v, 0, 1);
        *field = v != 0;
    }

    // Stores the value that a table gives for the key's text. An unknown name is reported and the
    // field keeps its preset.
    template <class T, size_t N>
    void Named(const char* key, T* field, const Name (&names)[N]) noexcept
    {
        char text[32];
        if (!Text(key, text, sizeof text)) return;
        int v = 0;
        if (!ValueOf(names, text, &v)) {
            Problem(key, text);
            return;
        }
        *field = T(v);
    }

    // A list of names into flags: every name must be known.
    template <size_t N, size_t M>
    void NamedSet(const char* key, bool (&flags)[M], const Name (&names)[N]) noexcept
    {
        char text[128];
        if (!Text(key, text, sizeof text)) return;
        // Names are gathered here first, so one unknown name leaves the caller's flags wholly
        // unchanged instead of half updated.
        bool set[M] = {};
        char* p = text;
        while (*p) {
            while (*p == ',' || *p == ' ') ++p;
            if (!*p) break;
            char* item = p;
            while (*p && *p != ',' && *p != ' ') ++p;
            // Ends the item in place and steps past its separator. At the end of the text p stays
            // on the zero, which stops the outer loop.
            if (*p) *p++ = 0;
            int v = 0;
            // The value becomes an index into set, so one outside the array is refused like an
            // unknown name.
            if (!ValueOf(names, item, &v) || v < 0 || size_t(v) >= M) {
                Problem(key, item);
                return;
            }
            set[v] = true;
        }
        // The list replaces the presets and does not add to them: "FileFormats=BMP" turns the
        // default TIFF off.
        std::copy(std::begin(set), std::end(set), std::begin(flags));
    }

    // Appends one "key=value" line to the list. The characters go in without a terminating zero,
    // so a caller that wants a C string has to add one.
    void Problem(const char* key, const char* value) noexcept
    {
        if (!problems_) return;
        const std::string line = std::string(key) + "=" + value + "\n";
        problems_->insert(problems_->end(), line.begin(), line.end());
    }

private:
    const char* path_;
    std::vector<char>* problems_;
};

// Both numbers are checked before either is stored, so a bad text leaves the preset pair intact.
void Version(ScriptReader& r, TestSourceScript& s) noexcept
{
    char text[16];
    if (!r.Text("Version", text, sizeof text)) return;
    unsigned major = 0, minor = 0;
    char tail = 0;
    // The extra %c is there to catch trailing text. "1.5" converts two fields and passes, "1.5b"
    // converts three and "2" just one, and both are refused.
    if (std::sscanf(text, "%u.%u%c", &major, &minor, &tail) != 2 || major > 99 || minor > 99) {
        r.Problem("Version", text);
        return;
    }
    s.VersionMajor = TW_UINT16(major);
    s.VersionMinor = TW_UINT16(minor);
}

// Depths each pixel type can carry; anything else is refused by the reader.
bool DepthFits(TW_UINT16 type, int16_t depth) noexcept
{
    // Zero stands for the pixel type's usual depth, which PictureDepth fills in later, so it fits
    // whatever the type.
    if (depth == 0) return true;
    switch (type) {
        case TWPT_BW:
            return depth == 1;
        case TWPT_GRAY:
            return depth == 4 || depth == 8 || depth == 16;
        case TWPT_RGB:
            // RGB depths count three samples together: 3 is one bit for each colour, 12 is four,
            // 18 is six and 48 is sixteen.
            return depth == 3 || depth == 12 || depth == 18 || depth == 24 || depth == 48;
        case TWPT_PALETTE:
            return depth == 4 || depth == 8;
        default:
            return false;
    }
}

}  // namespace

}  // namespace twain

// These are the presets that reading starts from, and a key that is missing or refused leaves them
// standing. A new script field needs its preset here, a line in the reader and a line in the
// writer to survive being saved and loaded.
TestSourceScript TestSourceDefaultScript() noexcept
{
    TestSourceScript s{};
    std::strcpy(s.Manufacturer, "Desktop Test Devices");
    std::strcpy(s.ProductFamily, "Test Scanners");
    std::strcpy(s.ProductName, "Test Source");
    s.VersionMajor = 1;
    s.VersionMinor = 0;
    s.PixelType = TWPT_RGB;
    s.BitDepth = 0;
    s.Planar = false;
    s.Width = 320;
    s.Height = 240;
    s.Resolution = 100;
    s.PixelFlavor = TWPF_CHOCOLATE;
    s.Picture = SourcePicture::Chart;
    s.PaletteType = TWPA_RGB;
    s.PaletteColors = -1;
    s.PaletteIndexBase = 0;
    s.Compression = TWCP_NONE;
    // Being true here, these stay on unless the script has a Mechanisms list of its own.
    s.Mechanisms[TWSX_NATIVE] = s.Mechanisms[TWSX_FILE] = s.Mechanisms[TWSX_MEMORY] = true;
    s.Mechanism = TWSX_NATIVE;
    s.Container = TWON_ENUMERATION;
    s.ItemType = TWTY_UINT16;
    s.FreesContainers = ContainerOwner::Auto;
    s.FileFormats[TWFF_TIFF] = s.FileFormats[TWFF_BMP] = true;
    std::strcpy(s.DefaultFile, "C:\\TEMP\\TESTSRC.TIF");
    s.DefaultFormat = TWFF_TIFF;
    s.NativeBits = 0;
    s.MinBufSize = 256;
    // This is above the largest value the reader accepts for the key, so it holds just as long as
    // the script doesn't set MaxBufSize.
    s.MaxBufSize = 0xFFFFFFFF;
    s.Preferred = 32768;
    s.StripRows = 0;
    s.StripColumns = 0;
    s.BytesPerRowPad = 0;
    s.Fault = StripFault::None;
    s.ExtraColumns = 60;
    s.Images = 1;
    s.AutoScan = false;
    s.Fail = SourcePoint::None;
    s.FailAt = 0;
    s.FailCode = TWCC_BUMMER;
    s.Cancel = SourcePoint::None;
    return s;
}

TestSourceScript TestSourceReadScript(const char* path, std::vector<char>* problems) noexcept
{
    using namespace twain;
    TestSourceScript s = TestSourceDefaultScript();
    // A null path selects the usual script. The reader changes s field by field, so the checks
    // that compare two fields come after both have been read.
    ScriptReader r(path ? path : TESTSRC_SCRIPT, problems);
    r.Text("Manufacturer", s.Manufacturer, sizeof s.Manufacturer);
    r.Text("ProductFamily", s.ProductFamily, sizeof s.ProductFamily);
    r.Text("ProductName", s.ProductName, sizeof s.ProductName);
    Version(r, s);
    r.Named("PixelType", &s.PixelType, PIXEL_TYPES);
    // The depth is read into a local because whether it is valid depends on PixelType, which has
    // to be read first. A missing or out-of-range number leaves 0, the type's usual depth. A
    // number in range that doesn't suit the type, such as 24 for GRAY, is reported here and
    // s.BitDepth keeps its preset.
    int16_t depth = 0;
    r.Number("BitDepth", &depth, 0, 48);
    if (DepthFits(s.PixelType, depth))
        s.BitDepth = depth;
    else
        r.Problem("BitDepth", std::to_string(depth).c_str());
    r.Flag("Planar", &s.Planar);
    r.Number("Width", &s.Width, 1, TESTSRC_SIZE_MAX);
    r.Number("Height", &s.Height, 1, TESTSRC_SIZE_MAX);
    r.Number("Resolution", &s.Resolution, 1, 9600);
    r.Number("PixelFlavor", &s.PixelFlavor, 0, 1);
    r.Named("Picture", &s.Picture, PICTURES);
    r.Named("PaletteType", &s.PaletteType, PALETTE_TYPES);
    r.Number("PaletteColors", &s.PaletteColors, -1, 65535);
    r.Number("PaletteIndexBase", &s.PaletteIndexBase, 0, 255);
    r.Number("Compression", &s.Compression, 0, 0xFFFF);
    r.NamedSet("Mechanisms", s.Mechanisms, MECHANISMS);
    r.Named("Mechanism", &s.Mechanism, MECHANISMS);
    r.Named("Container", &s.Container, CONTAINERS);
    r.Named("ItemType", &s.ItemType, ITEM_TYPES);
    r.Named("FreesContainers", &s.FreesContainers, OWNERS);
    r.NamedSet("FileFormats", s.FileFormats, FORMATS);
    r.Text("DefaultFile", s.DefaultFile, sizeof s.DefaultFile);
    r.Named("DefaultFormat", &s.DefaultFormat, FORMATS);
    r.Number("NativeBits", &s.NativeBits, 0, 16);
    // The range check lets 1 to 15 through, but 0 and 16 are the two values accepted, so the rest
    // are reported and set back to 0.
    if (s.NativeBits != 0 && s.NativeBits != 16) {
        r.Problem("NativeBits", std::to_string(s.NativeBits).c_str());
        s.NativeBits = 0;
    }
    // The three sizes stop at 0x7FFFFFFF because the reader parses into a long, which is 32 bits
    // wide on Windows.
    r.Number("MinBufSize", &s.MinBufSize, 0, 0x7FFFFFFF);
    r.Number("MaxBufSize", &s.MaxBufSize, 0, 0x7FFFFFFF);
    r.Number("Preferred", &s.Preferred, 0, 0x7FFFFFFF);
    r.Number("StripRows", &s.StripRows, 0, TESTSRC_SIZE_MAX);
    r.Number("StripColumns", &s.StripColumns, 0, TESTSRC_SIZE_MAX);
    r.Number("BytesPerRowPad", &s.BytesPerRowPad, 0, 4096);
    r.Named("Fault", &s.Fault, FAULTS);
    r.Number("ExtraColumns", &s.ExtraColumns, 0, TESTSRC_SIZE_MAX);
    r.Number("Images", &s.Images, 1, 99);
    r.Flag("AutoScan", &s.AutoScan);
    r.Named("Fail", &s.Fail, POINTS);
    r.Number("FailAt", &s.FailAt, 0, 0x7FFF);
    r.Number("FailCode", &s.FailCode, 0, 0xFFFF);
    r.Named("Cancel", &s.Cancel, POINTS);
    // The current mechanism is one the source takes.
    if (!s.Mechanisms[s.Mechanism])
        for (TW_UINT16 m : {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY})
            if (s.Mechanisms[m]) {
                // The first permitted mechanism in the order native, file, memory takes over, with
                // no problem reported. With "Mechanisms=Memory,File" and Mechanism left at Native,
                // the result is File.
                s.Mechanism = m;
                break;
            }
    // The depth tested is the effective one, so RGB with BitDepth 0 counts as 24 and may be
    // planar. This has to follow the reading of both PixelType and BitDepth.
    if (s.Planar && !(s.PixelType == TWPT_RGB && TestSourceDepth(s) == 24)) {
        r.Problem("Planar", "1");
        s.Planar = false;
    }
    return s;
}

// Saves the script under the same keys and names that TestSourceReadScript looks for. The result
// is false if any key could not be written.
bool TestSourceWriteScript(const TestSourceScript& s, const char* path) noexcept
{
    using namespace twain;
    const char* file = path ? path : TESTSRC_SCRIPT;
    bool ok = true;
    auto put = [&](const char* key, const std::string& value) {
        // The write stands before "&& ok" so that it still runs after an earlier failure. The
        // other way round, the first failed key would stop the rest from being written.
        ok = WritePrivateProfileString(TESTSRC_SECTION, key, value.c_str(), file) && ok;
    };
    // Builds the comma-separated form that NamedSet reads, in the table's order: the default
    // formats become "TIFF,BMP".
    auto list = [&](const bool* flags, const auto& names) {
        std::string text;
        for (const Name& n : names)
            if (flags[n.value]) text += (text.empty() ? "" : ",") + std::string(n.text);
        return text;
    };
    put("Manufacturer", s.Manufacturer);
    put("ProductFamily", s.ProductFamily);
    put("ProductName", s.ProductName);
    put("Version", std::to_string(s.VersionMajor) + "." + std::to_string(s.VersionMinor));
    put("PixelType", NameOf(PIXEL_TYPES, s.PixelType));
    put("BitDepth", std::to_string(s.BitDepth));
    put("Planar", s.Planar ? "1" : "0");
    put("Width", std::to_string(s.Width));
    put("Height", std::to_string(s.Height));
    put("Resolution", std::to_string(s.Resolution));
    put("PixelFlavor", std::to_string(s.PixelFlavor));
    put("Picture", NameOf(PICTURES, int(s.Picture)));
    put("PaletteType", NameOf(PALETTE_TYPES, s.PaletteType));
    put("PaletteColors", std::to_string(s.PaletteColors));
    put("PaletteIndexBase", std::to_string(s.PaletteIndexBase));
    put("Compression", std::to_string(s.Compression));
    put("Mechanisms", list(s.Mechanisms, MECHANISMS));
    put("Mechanism", NameOf(MECHANISMS, s.Mechanism));
    put("Container", NameOf(CONTAINERS, s.Container));
    put("ItemType", NameOf(ITEM_TYPES, s.ItemType));
    put("FreesContainers", NameOf(OWNERS, int(s.FreesContainers)));
    put("FileFormats", list(s.FileFormats, FORMATS));
    put("DefaultFile", s.DefaultFile);
    put("DefaultFormat", NameOf(FORMATS, s.DefaultFormat));
    put("NativeBits", std::to_string(s.NativeBits));
    put("MinBufSize", std::to_string(s.MinBufSize));
    // The default maximum of 0xFFFFFFFF is more than the reader accepts, so it is lowered to the
    // reader's limit. Otherwise loading a saved script would report a problem.
    put("MaxBufSize", std::to_string(std::min<TW_UINT32>(s.MaxBufSize, 0x7FFFFFFF)));
    put("Preferred", std::to_string(s.Preferred));
    put("StripRows", std::to_string(s.StripRows));
    put("StripColumns", std::to_string(s.StripColumns));
    put("BytesPerRowPad", std::to_string(s.BytesPerRowPad));
    put("Fault", NameOf(FAULTS, int(s.Fault)));
    put("ExtraColumns", std::to_string(s.ExtraColumns));
    put("Images", std::to_string(s.Images));
    put("AutoScan", s.AutoScan ? "1" : "0");
    put("Fail", NameOf(POINTS, int(s.Fail)));
    put("FailAt", std::to_string(s.FailAt));
    put("FailCode", std::to_string(s.FailCode));
    put("Cancel", NameOf(POINTS, int(s.Cancel)));
    return ok;
}

// The effective depth, with a BitDepth of 0 already replaced by the type's usual one. Use it and
// not BitDepth wherever bits are counted.
int16_t TestSourceDepth(const TestSourceScript& s) noexcept
{
    return twain::PictureDepth(s.PixelType, s.BitDepth);
}

TW_UINT16 TestSourceSample(const TestSourceScript& s, int32_t x, int32_t y, int c) noexcept
{
    return twain::PictureSample(twain::PictureOf(s, s.PixelType, TestSourceDepth(s)), x, y, c);
}

// Widens or narrows a sample to 0..255. Above 8 bits the top byte is kept, so 0x8080 gives 0x80.
// Below 8 bits the value is scaled so that the largest becomes 255: a 4-bit 7 gives 7 * 255 / 15 =
// 119, and a 1-bit 1 gives 255.
BYTE TestSourceSampleTo8(TW_UINT16 sample, int bits) noexcept
{
    if (bits >= 8) return BYTE(sample >> (bits - 8));
    const unsigned max = (1u << bits) - 1;
    return BYTE(unsigned(sample & max) * 255 / max);
}

TestSourceRgb TestSourcePaletteEntry(const TestSourceScript& s, int i) noexcept
{
    return twain::PicturePaletteEntry(twain::PictureOf(s, s.PixelType, TestSourceDepth(s)), i);
}

namespace twain {

// ---------------------------------------------------------------------------
// The picture

int16_t PictureDepth(TW_UINT16 type, int16_t depth) noexcept
{
    if (depth) return depth;
    switch (type) {
        case TWPT_BW:
            return 1;
        case TWPT_RGB:
            return 24;
        default:
            return 8;
    }
}

// Type and depth come from the caller, since they may differ from the script's own. A depth of 0
// is not resolved here, so pass one that has been through PictureDepth. The initialiser is
// positional and must follow the order of PictureSpec's fields.
PictureSpec PictureOf(const TestSourceScript& s, TW_UINT16 type, int16_t depth) noexcept
{
    return PictureSpec{type, depth, s.Width, s.Height, s.Picture, s.PixelFlavor, s.PaletteType};
}

int PictureSampleBits(const PictureSpec& p) noexcept
{
    // The lower bound of 1 keeps the shifts and divisions by sample size valid even if the depth
    // is below 3.
    if (p.type == TWPT_RGB) return std::max(1, p.depth / 3);
    return p.depth;
}

namespace {

// The 16 colours of the palette of 4-bit PALETTE pictures, in the order of
// the display's 16-colour palette.
constexpr BYTE COLOURS16[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Mixes the coordinates into a value that depends on nothing else. The noise needs no stored
// image, and a pixel comes out the same however often and in whatever order it is asked for.
DWORD Hash(int32_t x, int32_t y) noexcept
{
    DWORD h = DWORD(x) * 0x9E3779B1u ^ DWORD(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The chart in full colour: colour bars above, a hue and brightness field
// with a ring in the middle, a gray ramp below, and a frame.
TestSourceRgb ChartColour(int32_t x, int32_t y, int32_t w, int32_t h) noexcept
{
    static constexpr BYTE BARS[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // The tests run from the outside in, and the first that matches wins: frame, bars, ramp, ring,
    // then the hue field. At 320 x 240 the bars end at row 59 and the ramp starts at row 180.
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return {0, 0, 0};
    if (y < h / 4) {
        // At a width of 320 each bar is 40 pixels wide, so x = 100 falls in bar 2, cyan.
        const BYTE* b = BARS[std::min<int32_t>(7, x * 8 / w)];
        return {b[0], b[1], b[2]};
    }
    if (y >= h * 3 / 4) {
        const BYTE v = BYTE(x * 255 / std::max<int32_t>(1, w - 1));
        return {v, v, v};
    }
    // The ring: black, two pixels wide.
    const int64_t dx = x - w / 2, dy = y - h / 2;
    // A fifth of the shorter side keeps the ring inside the middle half of the height. At 320 x
    // 240 the radius is 48, and a pixel is black when its squared distance from the centre lies
    // between 47 * 47 = 2209 and 49 * 49 = 2401. Comparing squares avoids a root.
    const int64_t r = std::min(w, h) / 5;
    const int64_t d2 = dx * dx + dy * dy;
    if (d2 >= (r - 1) * (r - 1) && d2 <= (r + 1) * (r + 1)) return {0, 0, 0};
    // Hue across, brightness down.
    const int32_t hue = int32_t(int64_t(x) * 1536 / w);  // 0..1535
    // The colour circle has six segments of 256 steps, and in each one channel is full, one is
    // zero and one rises or falls. At width 320, x = 160 gives hue 768, which is segment 3 with f
    // = 0: green and blue full, so cyan.
    const int32_t seg = hue / 256, f = hue % 256;
    int32_t rgb[3] = {0, 0, 0};
    switch (seg) {
        case 0:
            rgb[0] = 255, rgb[1] = f;
            break;
        case 1:
            rgb[0] = 255 - f, rgb[1] = 255;
            break;
        case 2:
            rgb[1] = 255, rgb[2] = f;
            break;
        case 3:
            rgb[1] = 255 - f, rgb[2] = 255;
            break;
        case 4:
            rgb[2] = 255, rgb[0] = f;
            break;
        default:
            rgb[2] = 255 - f, rgb[0] = 255;
            break;
    }
    const int32_t top = h / 4, span = std::max<int32_t>(1, h * 3 / 4 - top);
    // At height 240, top is 60 and span is 120, so row 120 gets 255 - 60 * 191 / 120 = 160.
    const int32_t bright = 255 - (y - top) * 191 / span;  // 255 down to 64
    return {BYTE(rgb[0] * bright / 255), BYTE(rgb[1] * bright / 255), BYTE(rgb[2] * bright / 255)};
}

TestSourceRgb BaseColour(const PictureSpec& p, int32_t x, int32_t y) noexcept
{
    // Three separate bytes of one hash serve as red, green and blue.
    if (p.picture == SourcePicture::Noise) {
        const DWORD v = Hash(x, y);
        return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16)};
    }
    return ChartColour(x, y, p.width, p.height);
}

int Luminance(TestSourceRgb c) noexcept
{
    // The weights add up to 100, so white stays exactly 255 and a gray keeps its own value. Pure
    // green gives 150.
    return (c.red * 30 + c.green * 59 + c.blue * 11) / 100;
}

int Nearest16(TestSourceRgb c) noexcept
{
    int best = 0;
    // A negative distance means that no entry has been tried yet.
    long bestD = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = c.red - COLOURS16[i][0], dg = c.green - COLOURS16[i][1],
                   db = c.blue - COLOURS16[i][2];
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lower index win a tie: (64, 0, 0) is equally far from
        // black and dark red, and becomes 0, black.
        if (bestD < 0 || d < bestD) best = i, bestD = d;
    }
    return best;
}

}  // namespace

// Computes one stored sample from the position alone, so transfers can ask for pixels in any
// order. The index c picks red, green or blue for RGB and is ignored for the other types. The
// flavor affects BW samples only.
TW_UINT16 PictureSample(const PictureSpec& p, int32_t x, int32_t y, int c) noexcept
{
    const TestSourceRgb base = BaseColour(p, x, y);
    const int bits = PictureSampleBits(p);
    switch (p.type) {
        case TWPT_BW: {
            // Ordered dither of the luminance, so that the bits carry detail.
            static constexpr BYTE BAYER[4][4] = {
                {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
            const int l = p.picture == SourcePicture::Noise ? int(Hash(x, y) & 255) : Luminance(base);
            // The luminance is reduced to 0..15 and compared with a threshold that repeats every
            // four pixels both ways. A luminance of 128 gives 8, which beats the thresholds 0 to
            // 7, so half the pixels turn white.
            const bool white = l * 16 / 256 > BAYER[y & 3][x & 3];
            // With chocolate flavor white is 1 and black is 0, and otherwise the two are swapped.
            // PicturePaletteEntry undoes this with the same test, so the two must change together.
            return TW_UINT16(white == (p.flavor == TWPF_CHOCOLATE) ? 1 : 0);
        }
        case TWPT_GRAY: {
            const int l = Luminance(base);
            // Above 8 bits the value is repeated in the low bits so that the full range is
            // reached: at 16 bits 0x80 becomes 0x8080 and 255 becomes 65535. A plain shift would
            // stop at 0xFF00.
            if (bits >= 8) return TW_UINT16(bits > 8 ? (l << (bits - 8)) | (l >> (16 - bits)) : l);
            return TW_UINT16(l >> (8 - bits));
        }
        case TWPT_PALETTE:
            if (bits >= 8) {
                // A 6 x 6 x 6 cube in the first 216 entries, grays after it.
                if (base.red == base.green && base.green == base.blue)
                    return TW_UINT16(216 + base.red * 39 / 255);
                // Each channel is rounded to a level from 0 to 5, then the levels form a base-6
                // number. Pure red gives 5 * 36 = 180, and a channel of 128 gives level 3.
                return TW_UINT16((base.red * 5 + 127) / 255 * 36 + (base.green * 5 + 127) / 255 * 6 +
                                 (base.blue * 5 + 127) / 255);
            }
            return TW_UINT16(Nearest16(base));
        default: {
            const BYTE v = c == 0 ? base.red : c == 1 ? base.green : base.blue;
            if (bits >= 8) return TW_UINT16(bits > 8 ? (v << (bits - 8)) | (v >> (16 - bits)) : v);
            return TW_UINT16(v >> (8 - bits));
        }
    }
}

// The inverse of PictureSample for indexed pictures. The index is masked to the entries in use, so
// a value beyond them wraps round and does not read past a table.
TestSourceRgb PicturePaletteEntry(const PictureSpec& p, int i) noexcept
{
    if (p.type == TWPT_BW) {
        const bool white = (i & 1) == (p.flavor == TWPF_CHOCOLATE ? 1 : 0);
        return white ? TestSourceRgb{255, 255, 255} : TestSourceRgb{0, 0, 0};
    }
    if (p.type == TWPT_GRAY || p.paletteType == TWPA_GRAY) {
        // Samples wider than 8 bits still get a ramp of 256 entries. A 4-bit ramp has 16, in steps
        // of 17.
        const int bits = std::min(8, PictureSampleBits(p));
        const BYTE v = TestSourceSampleTo8(TW_UINT16(i & ((1 << bits) - 1)), bits);
        return {v, v, v};
    }
    if (p.depth == 4) {
        const BYTE* e = COLOURS16[i & 15];
        return {e[0], e[1], e[2]};
    }
    i &= 255;
    if (i >= 216) {
        // The 40 grays run from 0 at entry 216 to 255 at entry 255.
        const BYTE v = BYTE((i - 216) * 255 / 39);
        return {v, v, v};
    }
    // Takes the base-6 number apart again, 51 being 255 / 5. Entry 180 gives levels 5, 0 and 0,
    // which is pure red.
    return {BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51)};
}

// Goes through the stored sample and back rather than using the chart's colour directly, so the
// preview shows the dither and the loss of depth. In 12-bit RGB a channel of 200 is stored as 12
// and shown as 204.
TestSourceRgb PictureColour(const PictureSpec& p, int32_t x, int32_t y) noexcept
{
    switch (p.type) {
        case TWPT_BW:
        case TWPT_PALETTE:
            return PicturePaletteEntry(p, PictureSample(p, x, y, 0));
        case TWPT_GRAY: {
            const int bits = PictureSampleBits(p);
            const BYTE v = TestSourceSampleTo8(PictureSample(p, x, y, 0), bits);
            return {v, v, v};
        }
        default: {
            const int bits = PictureSampleBits(p);
            return {TestSourceSampleTo8(PictureSample(p, x, y, 0), bits),
                    TestSourceSampleTo8(PictureSample(p, x, y, 1), bits),
                    TestSourceSampleTo8(PictureSample(p, x, y, 2), bits)};
        }
    }
}

}  // namespace twain

// Fuzzes the checks and placement of a source's memory-transfer strips: the
// image's geometry, the strips' headers and their bytes come from the
// input, and every editor row is a block of exactly its own size, so a
// write past a row is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "twain_internal.h"

namespace {

struct Rows {
    std::vector<std::vector<BYTE>> rows;
};

BYTE* RowOf(void* context, int32_t y) noexcept
{
    auto* r = static_cast<Rows*>(context);
    if (y < 0 || size_t(y) >= r->rows.size()) __builtin_trap();  // the placement asked for a row that is none
    return r->rows[size_t(y)].data();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    uint32_t Take(size_t bytes)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes && left_; ++i, --left_) v |= uint32_t(*p_++) << (8 * i);
        return v;
    }
    const uint8_t* Rest(size_t* n) const
    {
        *n = left_;
        return p_;
    }
    size_t Left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

constexpr int16_t DEPTHS[] = {1, 3, 4, 8, 12, 18, 24, 16};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    TW_IMAGEINFO info{};
    info.ImageWidth = int32_t(in.Take(1)) + 1;
    info.ImageLength = int32_t(in.Take(1) % 64) + 1;
    info.PixelType = TW_INT16(in.Take(1) % 4);
    info.BitsPerPixel = DEPTHS[in.Take(1) % 8];
    const int plane = int(in.Take(1) % 4) - 1;
    const uint32_t strips = in.Take(1) % 8 + 1;
    std::vector<TW_IMAGEMEMXFER> headers;
    for (uint32_t i = 0; i < strips && in.Left() >= 16; ++i) {
        TW_IMAGEMEMXFER x{};
        x.BytesPerRow = in.Take(2);
        x.Columns = in.Take(2);
        x.Rows = in.Take(1);
        x.XOffset = in.Take(2);
        x.YOffset = in.Take(1);
        x.BytesWritten = in.Take(3);
        x.Compression = TW_UINT16(in.Take(1) == 0xFF ? TWCP_PACKBITS : TWCP_NONE);
        // Now and then a value from the far ends of the fields.
        if (in.Take(1) == 0xEE) x.XOffset = 0xFFFFFFF0u, x.BytesPerRow = 0x80000000u;
        headers.push_back(x);
    }
    size_t n = 0;
    const uint8_t* rest = in.Rest(&n);
    std::vector<BYTE> buffer(rest, rest + n);

    const int16_t bytesPerPixel = info.PixelType == TWPT_RGB || plane >= 0 ? 3 : 1;
    Rows rows;
    rows.rows.assign(size_t(info.ImageLength),
                     std::vector<BYTE>(size_t(info.ImageWidth) * size_t(bytesPerPixel)));
    const size_t workSize = plane >= 0 ? size_t(std::max<int32_t>(32768, info.ImageWidth)) + 10
                                       : size_t(info.ImageWidth) * 3 + 10;
    std::vector<BYTE> work(workSize);
    frtwain::StripTarget t{};
    t.width = info.ImageWidth;
    t.height = info.ImageLength;
    t.bytesPerPixel = bytesPerPixel;
    t.plane = plane;
    t.flavor = TWPF_CHOCOLATE;
    t.row = RowOf;
    t.context = &rows;
    t.work = work.data();
    t.workSize = work.size();
    for (const TW_IMAGEMEMXFER& x : headers) {
        const frtwain::StripOutcome out = frtwain::TwainPlaceStrip(t, info, x, std::span<const BYTE>(buffer));
        if (out.action != frtwain::StripAction::Continue) break;
    }
    return 0;
}

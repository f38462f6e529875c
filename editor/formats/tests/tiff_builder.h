// Test helper: builds small TIFF files field by field, in either byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tifftest {

using Bytes = std::vector<uint8_t>;

// Collects directory entries, already encoded in the chosen byte order, and turns them into a
// complete TIFF image in memory. The adding methods append to one list and return the builder so
// that calls can be chained; Build then lays that list out in two passes, first assigning
// positions and then writing bytes. Strips has to come before Build when the file needs pixel
// data, because strip offsets are known only once the number and size of the entries are.
// CutStrips prepares rows of pixels for it.
enum : uint16_t { T_BYTE = 1, T_ASCII = 2, T_SHORT = 3, T_LONG = 4, T_RATIONAL = 5 };

// Fields go into the directory in the order they are added; values longer
// than four bytes follow the directory, then the strips. StripOffsets gets
// the strips' positions when the file is built.
class TiffBuilder {
public:
    explicit TiffBuilder(bool motorola = false) : motorola_(motorola) {}

    TiffBuilder& Short(uint16_t tag, std::vector<uint16_t> values)
    {
        Field f{tag, T_SHORT, uint32_t(values.size()), {}, false, 0};
        for (uint16_t v : values) Put16(f.data, v);
        fields_.push_back(f);
        return *this;
    }
    TiffBuilder& Long(uint16_t tag, std::vector<uint32_t> values)
    {
        Field f{tag, T_LONG, uint32_t(values.size()), {}, false, 0};
        for (uint32_t v : values) Put32(f.data, v);
        fields_.push_back(f);
        return *this;
    }
    TiffBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator)
    {
        Field f{tag, T_RATIONAL, 1, {}, false, 0};
        Put32(f.data, numerator);
        Put32(f.data, denominator);
        fields_.push_back(f);
        return *this;
    }
    TiffBuilder& Byte(uint16_t tag, Bytes values)
    {
        fields_.push_back(Field{tag, T_BYTE, uint32_t(values.size()), values, false, 0});
        return *this;
    }
    // An entry whose value field holds value as it stands (a damaged offset, a wrong count).
    TiffBuilder& Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        fields_.push_back(Field{tag, type, count, {}, true, value});
        return *this;
    }
    // StripOffsets (SHORT or LONG) and StripByteCounts (LONG) for these strips.
    TiffBuilder& Strips(std::vector<Bytes> strips, uint16_t offsetType = T_LONG)
    {
        strips_ = std::move(strips);
        // The data is a placeholder of the final size, so that Build can choose between storage
        // inside and outside the entry before it knows the offsets. Two LONG offsets take 8 bytes
        // and move out; two SHORT ones take 4 and stay in.
        Field f{273,
                offsetType,
                uint32_t(strips_.size()),
                Bytes(strips_.size() * (offsetType == T_SHORT ? 2 : 4)),
                false,
                0};
        stripField_ = fields_.size();
        fields_.push_back(f);
        std::vector<uint32_t> counts;
        for (const Bytes& s : strips_) counts.push_back(uint32_t(s.size()));
        return Long(279, counts);
    }

    Bytes Build()
    {
        // Eight bytes of header, a two-byte entry count, 12 bytes per entry and a four-byte link
        // to the next directory: with five entries the first free position is 74.
        uint32_t pos = 8 + 2 + 12 * uint32_t(fields_.size()) + 4;
        std::vector<uint32_t> at(fields_.size(), 0);
        for (size_t i = 0; i < fields_.size(); ++i)
            if (!fields_[i].raw && fields_[i].data.size() > 4) {
                at[i] = pos;
                pos += uint32_t(fields_[i].data.size() + 1) & ~1u;
            }
        std::vector<uint32_t> stripAt;
        for (const Bytes& s : strips_) {
            stripAt.push_back(pos);
            pos += uint32_t(s.size());
        }
        // The real offsets replace the placeholder at the same size, so the positions assigned
        // above stay valid. SHORT offsets keep the low 16 bits, so such strips have to start below
        // 65536.
        if (stripField_ != SIZE_MAX) {
            Field& f = fields_[stripField_];
            f.data.clear();
            for (uint32_t p : stripAt) f.type == T_SHORT ? Put16(f.data, uint16_t(p)) : Put32(f.data, p);
        }
        Bytes out;
        out.push_back(motorola_ ? 'M' : 'I');
        out.push_back(motorola_ ? 'M' : 'I');
        Put16(out, 42);
        Put32(out, 8);
        Put16(out, uint16_t(fields_.size()));
        for (size_t i = 0; i < fields_.size(); ++i) {
            const Field& f = fields_[i];
            Put16(out, f.tag);
            Put16(out, f.type);
            Put32(out, f.count);
            if (f.raw) {
                Put32(out, f.value);
            } else if (f.data.size() > 4) {
                Put32(out, at[i]);
            } else {
                Bytes v = f.data;
                // Short values sit at the start of the field in both byte orders: a Motorola SHORT
                // of 8 becomes 00 08 00 00.
                v.resize(4, 0);
                out.insert(out.end(), v.begin(), v.end());
            }
        }
        Put32(out, 0);
        // Zero marks an entry without outside data, since a real position is at least 14. Growing
        // to the noted position also writes the pad byte after a value of odd length.
        for (size_t i = 0; i < fields_.size(); ++i)
            if (at[i]) {
                out.resize(at[i], 0);
                out.insert(out.end(), fields_[i].data.begin(), fields_[i].data.end());
            }
        for (size_t s = 0; s < strips_.size(); ++s) {
            out.resize(stripAt[s], 0);
            out.insert(out.end(), strips_[s].begin(), strips_[s].end());
        }
        return out;
    }

private:
    struct Field {
        uint16_t tag, type;
        uint32_t count;
        Bytes data;
        bool raw;
        uint32_t value;
    };
    void Put16(Bytes& b, uint32_t v) const
    {
        if (motorola_) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    }
    void Put32(Bytes& b, uint32_t v) const
    {
        if (motorola_) {
            Put16(b, v >> 16);
            Put16(b, v & 0xFFFF);
        } else {
            Put16(b, v & 0xFFFF);
            Put16(b, v >> 16);
        }
    }

    bool motorola_;
    std::vector<Field> fields_;
    std::vector<Bytes> strips_;
    size_t stripField_ = SIZE_MAX;
};

// Rows of rowBytes cut into strips of rowsPerStrip rows.
inline std::vector<Bytes> CutStrips(const Bytes& rows, size_t rowBytes, size_t rowsPerStrip)
{
    std::vector<Bytes> strips;
    const size_t step = rowBytes * rowsPerStrip;
    // rowBytes and rowsPerStrip must both be above zero, or the loop would not advance. The last
    // strip takes what is left: 851 bytes in steps of 444 give strips of 444 and 407.
    for (size_t at = 0; at < rows.size(); at += step)
        strips.emplace_back(rows.begin() + long(at), rows.begin() + long(std::min(rows.size(), at + step)));
    return strips;
}

}  // namespace tifftest

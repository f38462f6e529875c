// Documents for the conversion tests: made from plain arrays, read back as
// plain arrays, with their palettes; a small pseudo-random picture.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "gdi/gdi.h"
#include "user/user.h"

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rgb& c)
{
    return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Bytes from a small linear congruential generator: the same picture every run.
inline std::vector<BYTE> Noise(size_t n, unsigned seed = 1)
{
    std::vector<BYTE> out(n);
    for (BYTE& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = BYTE(seed >> 16);
    }
    return out;
}

inline HPALETTE PaletteOf(const std::vector<Rgb>& colours)
{
    std::vector<BYTE> block(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = WORD(colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        log->palPalEntry[i] = {BYTE(colours[i].r), BYTE(colours[i].g), BYTE(colours[i].b), 0};
    return CreatePalette(log);
}

class ConvertTest : public DocTest {
public:
    void TearDown() override
    {
        // Every test frees what it made: no document is left over.
        int16_t docs[64];
        const int16_t n = fotrel::DocList(docs);
        for (int16_t i = 0; i < n; ++i) fotrel::DocFree(docs[i]);
        DocTest::TearDown();
    }

    // A document of the effective type (1 RGB, 2 gray, 3-7 paletted) with
    // a resolution of 300 ppi.
    static int16_t Doc(int16_t type, int16_t width, int16_t height, const std::vector<BYTE>& pixels,
                       HPALETTE palette = {})
    {
        const WORD raw = type >= fotrel::IMAGE_INDEXED ? WORD(fotrel::IMAGE_INDEXED) : WORD(type);
        const int16_t doc = MakeDoc(raw, width, height, pixels, WORD(type));
        if (doc > 0) {
            fotrel::DocScope d(doc);
            d->xResolution = d->yResolution = 300;
            d->palette = palette;
            d->subtype = WORD(type);
        }
        return doc;
    }
    static std::vector<BYTE> Pixels(int16_t doc)
    {
        fotrel::DocScope d(doc);
        return d ? ReadBuffer(d->image) : std::vector<BYTE>{};
    }
    // Packed 1-bit rows of a buffer, each row's whole bytes.
    static std::vector<BYTE> PackedRows(int16_t buffer)
    {
        const WORD height = WORD(fotrel::BufGetInfo(buffer, fotrel::BI_HEIGHT));
        const WORD width = WORD(fotrel::BufGetInfo(buffer, fotrel::BI_WIDTH));
        const size_t bytes = (width + 7) / 8;
        std::vector<BYTE> out;
        fotrel::RowScope rows(buffer, 0, fotrel::ROW_READ);
        for (WORD y = 0; y < height; ++y) {
            auto row = rows.Next();
            if (row.empty()) return {};
            out.insert(out.end(), row.begin(), row.begin() + bytes);
        }
        return out;
    }
    static std::vector<Rgb> Colours(int16_t doc)
    {
        HPALETTE p{};
        {
            fotrel::DocScope d(doc);
            if (d) p = d->palette;
        }
        std::vector<PALETTEENTRY> e(p ? GetPaletteEntries(p, 0, 0, nullptr) : 0);
        if (!e.empty()) GetPaletteEntries(p, 0, UINT(e.size()), e.data());
        std::vector<Rgb> out;
        for (const PALETTEENTRY& x : e) out.push_back({x.peRed, x.peGreen, x.peBlue});
        return out;
    }
    static WORD Info(int16_t doc, int what)
    {
        fotrel::DocScope d(doc);
        if (!d) return 0;
        switch (what) {
            case 0:
                return d->imageType;
            case 1:
                return d->subtype;
            case 2:
                return WORD(fotrel::BufGetInfo(d->image, fotrel::BI_WIDTH));
            case 3:
                return WORD(fotrel::BufGetInfo(d->image, fotrel::BI_HEIGHT));
            case 4:
                return WORD(d->xResolution);
            default:
                return WORD(d->yResolution);
        }
    }
    static int16_t DocCount() { return fotrel::DocList(nullptr); }

protected:
    // Queues an Esc for the progress meter to find at its next step.
    void PressEscape()
    {
        if (!escapeWindow_)
            escapeWindow_ = CreateWindow("STATIC", "", 0, 0, 0, 1, 1, HWND{}, HMENU{}, HINSTANCE{}, nullptr);
        PostMessage(escapeWindow_, WM_KEYDOWN, 0x1B, 0);
    }
    HWND escapeWindow_{};
};

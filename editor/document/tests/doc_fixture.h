// A desktop with the store, the document and view tables initialised, and
// helpers that fill buffers from plain arrays and read them back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/document/document.h"
#include "editor/document/tests/view_shell_fixture.h"
#include "editor/store/tests/store_fixture.h"
#include "gdi/gdi.h"

// A palette of n entries (entry i is gray i): what the fixed palettes of the
// display room give a document, as far as a document cares.
inline HPALETTE TestPalette(WORD n)
{
    std::vector<BYTE> block(sizeof(LOGPALETTE) + size_t(n) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
    log->palVersion = 0x300;
    log->palNumEntries = n;
    for (WORD i = 0; i < n; ++i) log->palPalEntry[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    return CreatePalette(log);
}

// Connects the documents' palette port to TestPalette: 2, 8 and 16 entries,
// and a copy of as many entries as the original has.
inline void ConnectTestPalettes()
{
    fotrel::DocPalettes() = fotrel::DocPalettePort{
        [](HPALETTE palette) noexcept {
            const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
            return n ? TestPalette(WORD(n)) : HPALETTE{};
        },
        []() noexcept { return TestPalette(2); },
        []() noexcept { return TestPalette(8); },
        []() noexcept { return TestPalette(16); },
    };
}

class DocTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(fotrel::DocTableInit(), 1);
        ASSERT_EQ(fotrel::ViewTableInit(), 1);
        ConnectTestViewShell();
        ConnectTestPalettes();
    }
    void TearDown() override
    {
        fotrel::UndoMenu() = fotrel::UndoMenuPort{};
        fotrel::ViewPort() = fotrel::ViewShellPort{};
        fotrel::DocPalettes() = fotrel::DocPalettePort{};
        fotrel::DocTableFree();
        fotrel::ViewTableFree();
        StoreTest::TearDown();
    }

    // A buffer of bits per pixel, width x height, filled row by row from pixels
    // (width x bytes per pixel bytes a row, no padding).
    static int16_t MakeBuffer(int16_t bits, int16_t width, int16_t height, const std::vector<BYTE>& pixels,
                              int16_t option = 0)
    {
        const int16_t b = fotrel::BufCreate(bits, width, height, 1, 4, option);
        if (b < 1) return b;
        const size_t rowBytes = size_t(width) * (bits / 8);
        fotrel::RowScope rows(b, 0, fotrel::ROW_WRITE);
        for (int16_t y = 0; y < height; ++y) {
            auto row = rows.Next();
            if (row.empty()) return -1;
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = pixels.empty() ? 0 : pixels[(size_t(y) * rowBytes + i) % pixels.size()];
        }
        return rows.End() == 1 ? b : int16_t(-1);
    }
    static std::vector<BYTE> ReadBuffer(int16_t b)
    {
        const WORD width = WORD(fotrel::BufGetInfo(b, fotrel::BI_WIDTH));
        const WORD height = WORD(fotrel::BufGetInfo(b, fotrel::BI_HEIGHT));
        const size_t rowBytes = size_t(width) * (fotrel::BufGetInfo(b, fotrel::BI_BITS) / 8);
        std::vector<BYTE> out;
        fotrel::RowScope rows(b, 0, fotrel::ROW_READ);
        for (WORD y = 0; y < height; ++y) {
            auto row = rows.Next();
            if (row.empty()) return {};
            out.insert(out.end(), row.begin(), row.begin() + rowBytes);
        }
        return out;
    }
    // A document of the raw type over a new buffer of the pixels.
    static int16_t MakeDoc(WORD type, int16_t width, int16_t height, const std::vector<BYTE>& pixels,
                           WORD subtype = 0)
    {
        fotrel::DocRecord header{};
        header.imageType = type;
        header.subtype = subtype;
        const int16_t bits = type == fotrel::IMAGE_RGB ? 24 : 8;
        const int16_t b = MakeBuffer(bits, width, height, pixels);
        if (b < 1) return b;
        return fotrel::DocCreate(&header, 0, 0, 0, 0, 0, 0, b);
    }
    static int16_t BufferCount() { return fotrel::TableList(fotrel::Store().table, nullptr); }
};

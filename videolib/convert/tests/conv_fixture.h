// FGCONV's tests: a desktop with the library loaded by name, and frames
// held in plain memory (a header with room for a whole colour table, and
// bits bottom-up with rows padded to 4 bytes).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "convert.h"
#include "desktop_fixture.h"

struct TestFrame {
    TestFrame(int width, int height, int bits);
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
    const BITMAPINFOHEADER* Header() const
    {
        return reinterpret_cast<const BITMAPINFOHEADER*>(header.data());
    }
    RGBQUAD* Colours() { return reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER)); }
    BYTE* Bits() { return bits.data(); }
    const BYTE* Bits() const { return bits.data(); }
    size_t RowBytes() const { return stride; }
    // Stored row r (0 is the bottom row), column c.
    BYTE* At(int r, int c) { return bits.data() + size_t(r) * stride + size_t(c) * size_t(pixel); }
    const BYTE* At(int r, int c) const
    {
        return bits.data() + size_t(r) * stride + size_t(c) * size_t(pixel);
    }
    WORD Word(int r, int c) const { return WORD(At(r, c)[0] | At(r, c)[1] << 8); }
    void SetWord(int r, int c, WORD w) { At(r, c)[0] = BYTE(w), At(r, c)[1] = BYTE(w >> 8); }
    void SetBgr(int r, int c, BYTE b, BYTE g, BYTE red)
    {
        At(r, c)[0] = b, At(r, c)[1] = g, At(r, c)[2] = red;
    }

    int width, height, pixel;
    size_t stride;
    std::vector<BYTE> header;  // 40 bytes and 256 colour entries
    std::vector<BYTE> bits;
};

class ConvTest : public DesktopTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HINSTANCE library_{};
};

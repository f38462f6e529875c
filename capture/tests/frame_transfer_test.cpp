// The 5-5-5 widening with the processor's vector instructions and with the
// plain loop, against the bytes each word stands for: every width up to 40
// and widths around the vector steps and the rows' padding, top-down and
// bottom-up, with the unused top bit and the input rows' padding set.
#include <cstring>
#include <random>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"

using namespace filmgrab;

namespace {

class WideningTest : public DesktopTest {
protected:
    void TearDown() override
    {
        CapXferVectorWidening(true);
        DesktopTest::TearDown();
    }
};

// The widened rows of a frame, with the padding, as a plain copy.
std::vector<BYTE> Widen(const std::vector<BYTE>& frame, LONG width, LONG height, bool vector)
{
    CapXferVectorWidening(vector);
    std::vector<BYTE> copy = frame;
    FrameView view{};
    view.header = BITMAPINFOHEADER{40, width, height, 1, 16, BI_RGB, DWORD(frame.size()), 0, 0, 0, 0};
    view.frameBits = copy.data();
    const HGLOBAL wide = CapXferRgb555To24(&view);
    if (!wide) return {};
    const LONG rows = height < 0 ? -height : height;
    const size_t bytes = size_t((width * 3 + 3) / 4 * 4) * size_t(rows);
    std::vector<BYTE> out(view.frameBits, view.frameBits + bytes);
    GlobalUnlock(wide);
    GlobalFree(wide);
    return out;
}

TEST_F(WideningTest, VectorAndPlainWideningGiveTheSameBytesAtEveryWidth)
{
    std::vector<LONG> widths;
    for (LONG w = 1; w <= 40; ++w) widths.push_back(w);
    for (LONG w : {47L, 48L, 49L, 63L, 64L, 65L, 641L, 1023L, 1024L, 1025L, 4097L}) widths.push_back(w);
    std::mt19937 random(7);
    for (LONG width : widths) {
        for (LONG height : {3L, -2L}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const LONG rows = height < 0 ? -height : height;
            const size_t inRow = size_t((width * 2 + 3) / 4 * 4), outRow = size_t((width * 3 + 3) / 4 * 4);
            // Exactly the frame's bytes: a read past the last row is a fault.
            std::vector<BYTE> frame(inRow * size_t(rows), 0xAB);
            for (LONG y = 0; y < rows; ++y)
                for (LONG x = 0; x < width; ++x) {
                    const WORD w = WORD(random());
                    std::memcpy(&frame[size_t(y) * inRow + size_t(x) * 2], &w, 2);
                }
            std::vector<BYTE> want(outRow * size_t(rows), 0);
            for (LONG y = 0; y < rows; ++y)
                for (LONG x = 0; x < width; ++x) {
                    WORD w;
                    std::memcpy(&w, &frame[size_t(y) * inRow + size_t(x) * 2], 2);
                    BYTE* p = &want[size_t(y) * outRow + size_t(x) * 3];
                    p[0] = BYTE((w & 31) << 3);
                    p[1] = BYTE((w >> 5 & 31) << 3);
                    p[2] = BYTE((w >> 10 & 31) << 3);
                }
            const std::vector<BYTE> plain = Widen(frame, width, height, false);
            const std::vector<BYTE> vector = Widen(frame, width, height, true);
            ASSERT_EQ(plain.size(), want.size());
            ASSERT_EQ(vector.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(plain[i], want[i]) << "plain, byte " << i % outRow << " of row " << i / outRow;
                ASSERT_EQ(vector[i], want[i]) << "vector, byte " << i % outRow << " of row " << i / outRow;
            }
        }
    }
}

}  // namespace

// Tests of the floating-selection compositor: every mode and mask case against
// a per-pixel reference, the clipping geometry, paste settings, paletted and
// stitched images, the live preview, the Paste Into clip and the mask rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "doc_fixture.h"
#include "editor/processing/colour/colour.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

// The rules of one pixel, written out plainly.
void ReferencePixel(const PasteControl& pc, WORD bpp, const BYTE* f, BYTE m, BYTE* d)
{
    // Mask 0 protects the pixel in every mode, including the add modes, which otherwise ignore how
    // large the mask value is.
    if (m == 0) return;
    // Integer luminance, truncated: (10, 20, 30) gives 1810 / 100 = 18, and white gives exactly
    // 255, so the result is a valid index into a 256-entry table.
    auto lum = [](const BYTE* p) { return (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100; };
    auto anySet = [](const BYTE* t) { return std::any_of(t, t + 256, [](BYTE b) { return b != 0; }); };
    auto excluded = [&](const BYTE* table, const BYTE* p) {
        // On gray, a non-zero entry of any bit pattern excludes the value. RGB is stricter: either
        // bits 2, 4 and 8 must be set in the entries of red, green and blue in turn, or bit 1 in
        // the entry of the luminance.
        if (bpp == 1) return table[p[0]] != 0;
        if (pc.channelExclusion == 1) return (table[p[0]] & 2) && (table[p[1]] & 4) && (table[p[2]] & 8);
        return (table[lum(p)] & 1) != 0;
    };
    // Both exclusions are decided before the mode runs, so the destination table sees the pixel as
    // it was before compositing.
    if (anySet(pc.sourceExclude) && excluded(pc.sourceExclude, f)) return;
    if (anySet(pc.destinationExclude) && excluded(pc.destinationExclude, d)) return;
    // Modes 0 and 1 compare one value for the whole pixel, so an RGB pixel is taken or left as a
    // unit and its channels are never mixed from both sides.
    const int fv = bpp == 3 ? lum(f) : f[0], dv = bpp == 3 ? lum(d) : d[0];
    // Gray is spread over three channels so that the colour conversions below can treat both types
    // alike; only src[0] is written back for gray.
    BYTE src[3] = {f[0], bpp == 3 ? f[1] : f[0], bpp == 3 ? f[2] : f[0]};
    switch (pc.mode) {
    case 0:
        // The comparison is strict: equal values leave the destination alone, which also spares it
        // the rounding of the blend at the end.
        if (!(fv < dv)) return;
        break;
    case 1:
        if (!(dv < fv)) return;
        break;
    case 2: break;
    case 3:
    case 4:
    case 5: {
        // The HSB modes start from the destination's colour and replace parts of it: mode 3 the
        // hue, mode 4 hue and saturation, mode 5 the brightness only. The result becomes the
        // source of the ordinary mask blend below.
        HsbColor fh{}, dh{};
        ColorRgbToHsb(src[0], src[1], src[2], &fh);
        ColorRgbToHsb(d[0], bpp == 3 ? d[1] : d[0], bpp == 3 ? d[2] : d[0], &dh);
        if (pc.mode != 5) dh.hue = fh.hue;
        if (pc.mode == 4) dh.saturation = fh.saturation;
        if (pc.mode == 5) dh.brightness = fh.brightness;
        ColorHsbToRgb(dh, &src[0], &src[1], &src[2]);
        break;
    }
    case 6:
    case 7:
        for (WORD c = 0; c < bpp; ++c) {
            // Opacity scales the floating value before the sum. Mode 6 stops at 255; mode 7
            // subtracts 255 and stops at 0, so 200 + 100 gives 255 in the first and 45 in the
            // second.
            const int sum = d[c] + f[c] * pc.opacity / 100;
            d[c] = BYTE(pc.mode == 6 ? std::min(sum, 255) : sum > 254 ? sum - 255 : 0);
        }
        // Returning here keeps the add modes away from the mask weight and from the channel
        // enables.
        return;
    // An unknown mode, such as the 9 used below, leaves the pixel unchanged.
    default: return;
    }
    // Opacity scales the mask value down, truncated: mask 255 at opacity 50 becomes 127.
    const int mm = pc.opacity < 100 ? m * pc.opacity / 100 : m;
    const WORD enables[3] = {pc.redEnable, pc.greenEnable, pc.blueEnable};
    for (WORD c = 0; c < bpp; ++c) {
        // The enables count only when perChannel is 1 and the pixel is RGB; gray ignores them.
        if (pc.perChannel == 1 && bpp == 3 && !enables[c]) continue;
        // Full weight has to be a plain copy. The weights add up to 255 but the shift divides by
        // 256, so the blend would turn a source of 200 into 51000 >> 8 = 199.
        d[c] = mm == 255 ? src[c] : BYTE((src[c] * mm + d[c] * (255 - mm)) >> 8);
    }
}

// Plain arrays of one test case, used twice: Install turns them into a document, and
// ReferenceImage computes the expected picture from them. Pixels are packed without row padding,
// and the mask has one byte per floating pixel whatever the image type.
struct Scene {
    WORD type;
    int16_t width, height;          // the image
    std::vector<BYTE> image;
    int16_t x, y, fw, fh;           // the selection rectangle (and floating size)
    std::vector<BYTE> floating, mask;
};

// A scene with varied pixels: RGB or gray, image 7 x 5, a 4 x 3 selection at (2, 1).
Scene MakeScene(WORD type, int16_t x = 2, int16_t y = 1)
{
    Scene s{type, 7, 5, {}, x, y, 4, 3, {}, {}};
    const size_t bpp = type == IMAGE_RGB ? 3 : 1;
    // The steps 37 and 91 are odd, so the bytes do not repeat within 256 entries and a shifted row
    // or column shows up as a difference.
    for (size_t i = 0; i < size_t(s.width) * s.height * bpp; ++i) s.image.push_back(BYTE((i * 37 + 11) % 256));
    for (size_t i = 0; i < size_t(s.fw) * s.fh * bpp; ++i) s.floating.push_back(BYTE((i * 91 + 200) % 256));
    const BYTE masks[] = {0, 255, 128, 1, 254, 77};   // every mask case, in turn
    // Six mask values over rows of four put a different part of the cycle in neighbouring rows:
    // row 0 has 0, 255, 128, 1 and row 1 has 254, 77, 0, 255.
    for (size_t i = 0; i < size_t(s.fw) * s.fh; ++i) s.mask.push_back(masks[i % 6]);
    return s;
}

// Walks the image rather than the selection and skips what falls outside the rectangle. Clipping
// thus needs no arithmetic of its own here, which makes this an independent check of the
// compositor's clipping.
std::vector<BYTE> ReferenceImage(const Scene& s, const PasteControl& pc)
{
    const WORD bpp = s.type == IMAGE_RGB ? 3 : 1;
    std::vector<BYTE> out = s.image;
    for (int Y = 0; Y < s.height; ++Y)
        for (int X = 0; X < s.width; ++X) {
            const int sx = X - s.x, sy = Y - s.y;
            if (sx < 0 || sy < 0 || sx >= s.fw || sy >= s.fh) continue;
            const size_t fi = size_t(sy) * s.fw + sx;
            BYTE* d = &out[(size_t(Y) * s.width + X) * bpp];
            // Indices are copied or left, never blended, so the paste settings are not consulted
            // for this type.
            if (s.type == IMAGE_INDEXED) {
                if (s.mask[fi]) *d = s.floating[fi];
                continue;
            }
            ReferencePixel(pc, bpp, &s.floating[fi * bpp], s.mask[fi], d);
        }
    return out;
}

}  // namespace

// Preview, stitching and paste settings are program-wide state that the compositor reads. They are
// reset around each test so that a test that switches one on does not change the results of the
// next.
class CompositorTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        PasteCtlReset();
        ComposePreview() = TonePreview{};
        ComposeStitch() = StitchBlend{};
    }
    void TearDown() override
    {
        ComposePreview() = TonePreview{};
        ComposeStitch() = StitchBlend{};
        DocTest::TearDown();
    }

    int16_t Install(const Scene& s)
    {
        const int16_t doc = MakeDoc(s.type, s.width, s.height, s.image, s.type == IMAGE_INDEXED ? 3 : 0);
        const int16_t bits = s.type == IMAGE_RGB ? 24 : 8;
        DocScope d(doc);
        // The document takes over both buffers, so DocFree releases them with the image. Their
        // size is the selection's, not the image's.
        d->floating = MakeBuffer(bits, s.fw, s.fh, s.floating);
        d->mask = MakeBuffer(8, s.fw, s.fh, s.mask);
        d->selX = s.x, d->selY = s.y, d->selWidth = s.fw, d->selHeight = s.fh;
        d->selectionKind = 5;
        return doc;
    }
    // Stores settings in the document's paste-control block, owned by its buffers.
    static void SetControl(int16_t doc, const PasteControl& pc, bool adopt = false)
    {
        DocScope d(doc);
        // The block is allocated once; a second call overwrites the settings in the same block.
        if (!d->pasteControl) d->pasteControl = GlobalAlloc(GMEM_MOVEABLE, sizeof(PasteControl));
        GlobalLockGuard lock(d->pasteControl);
        PasteControl* p = lock.As<PasteControl>();
        *p = pc;
        // Settings apply only while the recorded owner matches the document's floating buffer.
        // Install therefore has to come before SetControl, which copies the buffer number from the
        // document.
        p->ownerFloating = adopt ? PASTE_OWNER_ADOPT : d->floating;
        p->ownerImage = d->image;
    }
    // Composites every image row into a copy, as the renderers do.
    static std::vector<BYTE> Composite(int16_t doc, int16_t firstRow = 0)
    {
        const int16_t image = DocGetInfo(doc, DI_IMAGE);
        std::vector<BYTE> all = ReadBuffer(image);
        // ReadBuffer drops the row padding, so the size divided by the height is the packed row
        // length: 105 / 5 = 21 bytes for the 7 x 5 RGB scene.
        const size_t rowBytes = all.size() / WORD(BufGetInfo(image, BI_HEIGHT));
        ComposeState st{};
        // The result is not checked on purpose-built scenes; when nothing is composited the copy
        // comes back as the plain image and the comparison in the test shows it.
        SelComposeBegin(doc, firstRow, ROW_READ, &st);
        // The state counts rows by itself, so SelComposeRow has to be called once for each image
        // row from firstRow on, including rows that the selection does not touch.
        for (size_t y = size_t(firstRow); y < all.size() / rowBytes; ++y) SelComposeRow(&st, &all[y * rowBytes]);
        SelComposeEnd(&st);
        return all;
    }
    static PasteControl Defaults()
    {
        PasteControl pc;
        PasteCtlDefaults(pc);
        return pc;
    }
};

// Runs 2 x 9 x 3 x 2 = 108 combinations on the varied scene. Mode 9 stands for unknown modes,
// which must change nothing.
TEST_F(CompositorTest, EveryModeOpacityAndChannelCaseMatchesTheReference)
{
    for (WORD type : {WORD(IMAGE_RGB), WORD(IMAGE_GRAY)}) {
        for (int16_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
            for (WORD opacity : {100, 50, 0}) {
                for (WORD perChannel : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode << " opacity " << opacity
                                                    << " per channel " << perChannel);
                    const Scene s = MakeScene(type);
                    const int16_t doc = Install(s);
                    PasteControl pc = Defaults();
                    pc.mode = mode;
                    pc.opacity = opacity;
                    pc.perChannel = perChannel;
                    // Green is switched off in both perChannel cases: with 0 the flag must have no
                    // effect, with 1 the green channel of an RGB image must stay as it was.
                    pc.greenEnable = 0;
                    SetControl(doc, pc);
                    EXPECT_EQ(Composite(doc), ReferenceImage(s, pc));
                    // Frees the document with its buffers before the next combination, so they do
                    // not pile up over the loops.
                    DocFree(doc);
                }
            }
        }
    }
}

// Covers both tables and both ways of reading them on RGB; the same rows on gray check that any
// set bit excludes there.
TEST_F(CompositorTest, ExclusionTablesMatchTheReference)
{
    struct Row {
        const char* name;
        bool source;
        WORD channelFlag;
        BYTE bits;
        bool changesRgb;   // the table excludes something on an RGB image
    } const rows[] = {
        {"source by luminance", true, 0, 1, true},
        {"destination by luminance", false, 0, 1, true},
        {"source by channels", true, 1, 2 | 4 | 8, true},
        {"destination by channels", false, 1, 2 | 4 | 8, true},
        {"source by red and green only", true, 1, 2 | 4, false},   // blue unmarked: nothing excluded
    };
    for (WORD type : {WORD(IMAGE_RGB), WORD(IMAGE_GRAY)})
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " type " << type);
            const Scene s = MakeScene(type);
            const int16_t doc = Install(s);
            PasteControl pc = Defaults();
            pc.channelExclusion = r.channelFlag;
            BYTE* table = r.source ? pc.sourceExclude : pc.destinationExclude;
            // Multiples of 5 stay unmarked, so one scene holds both excluded and accepted values.
            for (int v = 0; v < 256; ++v) table[v] = v % 5 ? r.bits : BYTE(0);
            SetControl(doc, pc);
            const std::vector<BYTE> got = Composite(doc);
            EXPECT_EQ(got, ReferenceImage(s, pc));
            // Guards against a comparison that passes because the table had no effect. Bits 2 and
            // 4 without 8 never exclude an RGB pixel, yet they do exclude on gray, where any
            // non-zero entry is enough.
            if (r.changesRgb || type == IMAGE_GRAY) {
                EXPECT_NE(got, ReferenceImage(s, Defaults())) << "the table changes something";
            } else {
                EXPECT_EQ(got, ReferenceImage(s, Defaults()));
            }
            DocFree(doc);
        }
}

// Pins the arithmetic to literal results on a single gray pixel, so an error made alike in the
// compositor and in ReferencePixel would still be found.
TEST_F(CompositorTest, StatedValues)
{
    struct Row {
        const char* name;
        int16_t mode;
        WORD opacity;
        BYTE mask, floating, destination, result;
    } const rows[] = {
        {"mask 128", 2, 100, 128, 200, 100, 149},   // (200 x 128 + 100 x 127) >> 8
        {"opacity 50 with mask 255", 2, 50, 255, 200, 100, BYTE((200 * 127 + 100 * 128) >> 8)},
        {"mask 255 copies", 2, 100, 255, 200, 100, 200},
        {"add", 6, 100, 255, 200, 100, 255},
        {"add minus 255", 7, 100, 255, 200, 100, 45},
        {"add minus 255 at 254", 7, 100, 255, 154, 100, 0},
        {"add ignores the mask weight", 6, 100, 1, 50, 100, 150},
        {"add scales by opacity", 6, 50, 255, 200, 10, 110},
        {"darker where lighter", 0, 100, 255, 200, 100, 100},
        {"darker where darker", 0, 100, 255, 50, 100, 50},
        {"lighter where lighter", 1, 100, 255, 200, 100, 200},
        {"lighter where equal", 1, 100, 255, 100, 100, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One pixel is enough, since gray images use the same weights for their only channel; the
        // selection covers it completely.
        const int16_t doc = MakeDoc(IMAGE_GRAY, 1, 1, {r.destination});
        {
            DocScope d(doc);
            d->floating = MakeBuffer(8, 1, 1, {r.floating});
            d->mask = MakeBuffer(8, 1, 1, {r.mask});
            d->selWidth = d->selHeight = 1;
        }
        PasteControl pc = Defaults();
        pc.mode = r.mode;
        pc.opacity = r.opacity;
        SetControl(doc, pc);
        EXPECT_EQ(Composite(doc)[0], r.result);
        DocFree(doc);
    }
}

// White has luminance 255 and hits the marked entry, so the first pixel keeps its colour; black
// has luminance 0 and is copied. Both image pixels start as (10, 20, 30), because MakeBuffer
// repeats a short array.
TEST_F(CompositorTest, WhiteExcludedBySourceEntry255)
{
    const int16_t doc = MakeDoc(IMAGE_RGB, 2, 1, {10, 20, 30});
    {
        DocScope d(doc);
        d->floating = MakeBuffer(24, 2, 1, {255, 255, 255, 0, 0, 0});
        d->mask = MakeBuffer(8, 2, 1, {255});
        d->selWidth = 2, d->selHeight = 1;
    }
    PasteControl pc = Defaults();
    pc.sourceExclude[255] = 1;
    SetControl(doc, pc);
    EXPECT_EQ(Composite(doc), (std::vector<BYTE>{10, 20, 30, 0, 0, 0}));
}

TEST_F(CompositorTest, RectanglesOverTheEdgesAreClipped)
{
    // The positions cut the 8 x 3 rectangle at different edges and corners of the 7 x 5 image. At
    // (-2, -2) only source row 2 remains, in image row 0; even at (0, 0) the last source column is
    // cut off.
    struct Row {
        int16_t x, y;
    } const rows[] = {{-5, 0}, {-2, -2}, {5, 3}, {-3, 4}, {6, -1}, {0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "at " << r.x << "," << r.y);
        Scene s = MakeScene(IMAGE_RGB, r.x, r.y);
        // The scene is resized after MakeScene, so floating pixels and mask must be rebuilt to the
        // new size before Install.
        s.fw = 8, s.fh = 3;
        s.floating.assign(size_t(s.fw) * s.fh * 3, 0);
        for (size_t i = 0; i < s.floating.size(); ++i) s.floating[i] = BYTE(i * 5);
        // With the mask full, every visible pixel is a plain copy and a wrong offset cannot hide
        // behind a mask of 0.
        s.mask.assign(size_t(s.fw) * s.fh, 255);
        const int16_t doc = Install(s);
        EXPECT_EQ(Composite(doc), ReferenceImage(s, Defaults()));
        DocFree(doc);
    }
    // At x = -5, image column 0 takes floating column 5.
    Scene s = MakeScene(IMAGE_GRAY, -5, 0);
    s.fw = 8, s.fh = 1;
    s.floating = {0, 1, 2, 3, 4, 5, 6, 7};
    s.mask.assign(8, 255);
    const int16_t doc = Install(s);
    const std::vector<BYTE> out = Composite(doc);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[2], 7);
    // Column 2 takes the last floating column, 7, so column 3 is the first one to the right of the
    // selection.
    EXPECT_EQ(out[3], s.image[3]);
}

TEST_F(CompositorTest, CompositingFromALaterFirstRow)
{
    const Scene s = MakeScene(IMAGE_RGB);
    const int16_t doc = Install(s);
    std::vector<BYTE> want = ReferenceImage(s, Defaults());
    const size_t rowBytes = size_t(s.width) * 3;
    // Composite starts with a copy of the image and leaves the rows before firstRow alone, so the
    // expected picture gets its first two rows back from the source.
    std::copy(s.image.begin(), s.image.begin() + 2 * rowBytes, want.begin());   // rows 0-1 are not asked for
    EXPECT_EQ(Composite(doc, 2), want);   // rows 2-3 come from source rows 1-2
}

// Checks the limits of the first row, then one obstacle at a time, and that a refused state can
// still be passed to the row and end calls.
TEST_F(CompositorTest, BeginRefusesWhatCannotComposite)
{
    const Scene s = MakeScene(IMAGE_GRAY);
    const int16_t doc = Install(s);
    ComposeState st{};
    EXPECT_EQ(SelComposeBegin(doc, 0, ROW_READ, &st), 1);
    SelComposeEnd(&st);
    EXPECT_EQ(SelComposeBegin(doc, -4, ROW_READ, &st), 1) << "a negative first row counts as 0";
    EXPECT_EQ(st.row, 0);
    SelComposeEnd(&st);
    // The selection covers rows 1 to 3, so 4 is the first row with nothing left to composite,
    // although the image still has that row.
    EXPECT_EQ(SelComposeBegin(doc, 4, ROW_READ, &st), 0) << "at y start + height";
    EXPECT_EQ(SelComposeBegin(doc, 5, ROW_READ, &st), 0) << "at the image height";
    // Each change breaks a single condition. The positions are the nearest ones outside: x = -4
    // with width 4 ends at column -1, and x = 7 is the image width.
    struct Change {
        const char* name;
        void (*apply)(DocRecord&);
    } const changes[] = {
        {"outside on the right", [](DocRecord& d) { d.selX = 7; }},
        {"outside below", [](DocRecord& d) { d.selY = 5; }},
        {"outside on the left", [](DocRecord& d) { d.selX = -4; }},
        {"no mask", [](DocRecord& d) { d.mask = -1; }},
        {"no floating pixels", [](DocRecord& d) { d.floating = -1; }},
        {"unknown type", [](DocRecord& d) { d.imageType = 4; }},
        {"zero width", [](DocRecord& d) { d.selWidth = 0; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // The record is saved and put back after each change, so the changes do not add up and the
        // document gets its buffer numbers back for freeing.
        DocRecord saved;
        {
            DocScope d(doc);
            saved = *d.Get();
            c.apply(*d.Get());
        }
        EXPECT_EQ(SelComposeBegin(doc, 0, ROW_READ, &st), 0);
        EXPECT_EQ(st.status, ComposeStatus::Nothing);
        BYTE row[7] = {1, 2, 3, 4, 5, 6, 7};
        // After a refusal the row call must report 0 and leave the caller's row as it is, so
        // renderers need no branch of their own.
        EXPECT_EQ(SelComposeRow(&st, row), 0);
        EXPECT_EQ(row[3], 4);
        EXPECT_EQ(SelComposeEnd(&st), 0);
        DocScope d(doc);
        *d.Get() = saved;
    }
    EXPECT_EQ(SelComposeBegin(999, 0, ROW_READ, &st), 0);
}

// The cursor moves with every row call even when there is nowhere to write, so callers can skip
// rows. The result tells whether the row had floating pixels.
TEST_F(CompositorTest, RowsAreCountedAboveAndWithoutADestination)
{
    const Scene s = MakeScene(IMAGE_GRAY);   // rows 1-3
    const int16_t doc = Install(s);
    ComposeState st{};
    ASSERT_EQ(SelComposeBegin(doc, 0, ROW_READ, &st), 1);
    EXPECT_EQ(SelComposeRow(&st, nullptr), 0);   // row 0: above the floating pixels
    EXPECT_EQ(SelComposeRow(&st, nullptr), 1);
    BYTE* f = nullptr;
    BYTE* m = nullptr;
    // Fetching hands out the source pointers instead of compositing, and it uses up a row just as
    // SelComposeRow does. Index 4 of the mask is row 1, column 0 of the 4-wide selection.
    ASSERT_EQ(SelComposeFetch(&st, &f, &m), 1);   // row 2 = source row 1
    EXPECT_EQ(m[0], s.mask[4]);
    EXPECT_EQ(f[1], s.floating[5]);
    EXPECT_EQ(SelComposeRow(&st, nullptr), 1);
    EXPECT_EQ(SelComposeRow(&st, nullptr), 0);   // exhausted
    EXPECT_EQ(st.status, ComposeStatus::Finished);
    EXPECT_EQ(SelComposeEnd(&st), 1);
}

TEST_F(CompositorTest, PasteSettingsOwnedByAnotherFloatingBufferAreIgnored)
{
    const Scene s = MakeScene(IMAGE_GRAY);
    const int16_t doc = Install(s);
    PasteControl pc = Defaults();
    // A mode other than the default makes it visible whether the settings were used or ignored.
    pc.mode = COMPOSE_ADD;
    SetControl(doc, pc);
    {
        DocScope d(doc);
        GlobalLockGuard lock(d->pasteControl);
        // Any number other than the current floating buffer's marks the settings as stale. The
        // guards are closed before compositing starts.
        lock.As<PasteControl>()->ownerFloating = int16_t(d->floating + 10);
    }
    EXPECT_EQ(Composite(doc), ReferenceImage(s, Defaults()));
    EXPECT_EQ(PasteCtlLive().mode, COMPOSE_NORMAL);

    // Owner -2 adopts the current floating buffer and keeps it.
    SetControl(doc, pc, true);
    EXPECT_EQ(Composite(doc), ReferenceImage(s, pc));
    DocScope d(doc);
    GlobalLockGuard lock(d->pasteControl);
    // Adoption is written back into the block, so from then on the settings are tied to this
    // buffer like any others.
    EXPECT_EQ(lock.As<PasteControl>()->ownerFloating, d->floating);
}

// A blended index would name an unrelated palette colour. So even mask 1 copies the whole index,
// and opacity 30 must have no effect.
TEST_F(CompositorTest, PalettedImagesCopyIndicesWhereverTheMaskIsSet)
{
    const Scene s = MakeScene(IMAGE_INDEXED);
    const int16_t doc = Install(s);
    PasteControl pc = Defaults();
    pc.opacity = 30;                 // no blending on indices
    pc.sourceExclude[0] = 1;
    SetControl(doc, pc);
    EXPECT_EQ(Composite(doc), ReferenceImage(s, pc));
}

TEST_F(CompositorTest, StitchingIgnoresTheMask)
{
    for (WORD t : {0, 50, 100}) {
        SCOPED_TRACE(testing::Message() << "transparency " << t);
        const Scene s = MakeScene(IMAGE_RGB);
        const int16_t doc = Install(s);
        ComposeStitch() = {true, t};
        const std::vector<BYTE> got = Composite(doc);
        std::vector<BYTE> want = s.image;
        // The transparency becomes a weight of the image: 50 gives 127, which leaves 128 for the
        // floating pixels.
        const int f = t * 255 / 100;
        for (int sy = 0; sy < s.fh; ++sy)
            for (int i = 0; i < s.fw * 3; ++i) {
                BYTE& d = want[(size_t(s.y + sy) * s.width + s.x) * 3 + i];
                const BYTE fl = s.floating[size_t(sy) * s.fw * 3 + i];
                // Transparency 0 copies exactly instead of going through the shift, which would
                // lose a level. The mask does not appear in the formula, so pixels under its zeros
                // are expected to change too.
                d = t == 0 ? fl : BYTE((fl * (255 - f) + d * f) >> 8);
            }
        EXPECT_EQ(got, want);
        DocFree(doc);
    }
}

// The table inverts gray values, so mapped and unmapped pixels are easy to tell apart. The preview
// applies to the document named in p.document.
TEST_F(CompositorTest, LivePreviewMapsRowsAndNeverTheFloatingBuffer)
{
    TonePreview& p = ComposePreview();
    for (int v = 0; v < 256; ++v) p.gray[v] = BYTE(255 - v);

    // Without floating pixels the whole destination row is mapped.
    const int16_t plain = MakeDoc(IMAGE_GRAY, 4, 1, {10, 20, 30, 40});
    p.document = plain;
    EXPECT_EQ(Composite(plain), (std::vector<BYTE>{245, 235, 225, 215}));

    // With floating pixels their rows are mapped before compositing.
    Scene s = MakeScene(IMAGE_GRAY);
    s.mask.assign(s.mask.size(), 255);
    const int16_t doc = Install(s);
    p.document = doc;
    Scene mapped = s;
    // Only the floating pixels are inverted in the expected scene: with a selection present, the
    // image around it stays unmapped.
    for (BYTE& v : mapped.floating) v = BYTE(255 - v);
    EXPECT_EQ(Composite(doc), ReferenceImage(mapped, Defaults()));
    EXPECT_EQ(ReadBuffer(DocGetInfo(doc, DI_FLOATING)), s.floating) << "the floating buffer is unchanged";

    // Off for paletted images.
    const Scene ps = MakeScene(IMAGE_INDEXED);
    const int16_t pal = Install(ps);
    // The preview is pointed at this document as well, so the unchanged indices come from its type
    // and not from a mismatch.
    p.document = pal;
    EXPECT_EQ(Composite(pal), ReferenceImage(ps, Defaults()));
}

// The selection covers columns 2 to 5 of rows 1 to 3 with a full mask, so whatever is missing from
// the result was held back by the clip.
TEST_F(CompositorTest, PasteIntoClipLetsPixelsThroughOnlyInsideIt)
{
    Scene s = MakeScene(IMAGE_GRAY);
    s.mask.assign(s.mask.size(), 255);
    const int16_t doc = Install(s);
    int16_t image, floating;
    {
        DocScope d(doc);
        image = d->image, floating = d->floating;
    }
    // A clip of 3 x 2 at (3, 2): its mask lets through columns 3 and 5 of row 2 and column 4 of row 3.
    PasteInsideClip& clip = PasteClip();
    clip.targetDocument = doc;
    clip.targetImage = image;
    clip.pastedBuffer = floating;
    // The values sit on both sides of the threshold: 126 blocks and 127 lets through. There is no
    // blending with the clip, so 127 passes the pixel as completely as 255 does.
    clip.clipMask = MakeBuffer(8, 3, 2, {200, 126, 127, 0, 255, 0});
    clip.x = 3, clip.y = 2, clip.width = 3, clip.height = 2;
    clip.rowState = 1;
    const std::vector<BYTE> got = Composite(doc);
    const std::vector<BYTE> all = ReferenceImage(s, Defaults());
    // Starts from the untouched image and takes just the three open pixels from the full
    // composite; selected pixels outside the clip rectangle stay as they were.
    std::vector<BYTE> want = s.image;
    for (auto [x, y] : {std::pair{3, 2}, {5, 2}, {4, 3}}) want[size_t(y) * 7 + x] = all[size_t(y) * 7 + x];
    EXPECT_EQ(got, want);
    EXPECT_EQ(clip.rowState, 1) << "the pass end closes the clip's cursor";
    PasteInsideReset();

    // A clip for other buffers does not apply.
    clip = PasteInsideClip{};
    clip.targetImage = image;
    clip.pastedBuffer = int16_t(floating + 40);
    // This mask would block the picture if the clip were applied, so getting the full composite
    // proves that the buffer number was compared.
    clip.clipMask = MakeBuffer(8, 1, 1, {0});
    clip.x = 0, clip.y = 0, clip.width = 7, clip.height = 5;
    clip.rowState = 1;
    EXPECT_EQ(Composite(doc), all);
    PasteInsideReset();
}

// At x = -1 the first source column is cut off, so the row pointers must already be moved: mask
// index 1, and byte 3 of the RGB row for the same pixel.
TEST_F(CompositorTest, MaskRowsWithAndWithoutASecondBuffer)
{
    Scene s = MakeScene(IMAGE_RGB, -1, 2);   // rows 2-4, source column 1 first
    const int16_t doc = Install(s);
    const int16_t floating = DocGetInfo(doc, DI_FLOATING);
    ComposeState st{};
    ASSERT_EQ(SelMaskRowsBegin(doc, 1, ROW_READ, floating, &st), 1);
    BYTE* m = nullptr;
    BYTE* e = nullptr;
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 0);   // row 1: above
    EXPECT_FALSE(m);
    ASSERT_EQ(SelMaskRowsNext(&st, &m, &e), 1);
    EXPECT_EQ(m[0], s.mask[1]);
    EXPECT_EQ(e[0], s.floating[3]);
    // The state reports the clipped size: 4 columns less the one off the left edge, while all 3
    // rows fit in rows 2 to 4.
    EXPECT_EQ(st.width, 3);
    EXPECT_EQ(st.height, 3);
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 1);
    EXPECT_EQ(m[0], s.mask[5]);
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 1);
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 0);
    EXPECT_EQ(SelMaskRowsEnd(&st), 1);

    // With 0 as the second buffer the mask is walked alone and the second pointer comes back null.
    ASSERT_EQ(SelMaskRowsBegin(doc, 0, ROW_READ, 0, &st), 1);
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 0);
    EXPECT_EQ(SelMaskRowsNext(&st, &m, &e), 0);
    ASSERT_EQ(SelMaskRowsNext(&st, &m, &e), 1);
    EXPECT_FALSE(e);
    EXPECT_EQ(m[2], s.mask[3]);
    EXPECT_EQ(SelMaskRowsEnd(&st), 1);

    // A second buffer of another pixel size is refused.
    const int16_t gray = MakeBuffer(8, 4, 3, {});
    EXPECT_EQ(SelMaskRowsBegin(doc, 0, ROW_READ, gray, &st), 0);
}

// Larger buffers in swap storage must give the same picture as buffers in memory.
TEST_F(CompositorTest, SwapFileFloatingPixelsCompositeTheSame)
{
    Scene s = MakeScene(IMAGE_RGB);
    s.width = 300;
    s.height = 200;
    s.image.assign(size_t(s.width) * s.height * 3, 90);
    s.x = 10, s.y = 20, s.fw = 200, s.fh = 150;
    s.floating.resize(size_t(s.fw) * s.fh * 3);
    // The period 251 does not divide the 600-byte row, so neighbouring rows differ and a row read
    // from the wrong place is noticed. The mask below runs through all 256 values.
    for (size_t i = 0; i < s.floating.size(); ++i) s.floating[i] = BYTE(i % 251);
    s.mask.resize(size_t(s.fw) * s.fh);
    for (size_t i = 0; i < s.mask.size(); ++i) s.mask[i] = BYTE(i % 256);
    const int16_t doc = Install(s);
    {
        DocScope d(doc);
        // The move returns the buffer number to use from now on, so it has to be stored back into
        // the record.
        d->floating = BufMoveStorage(d->floating, STORAGE_SWAP, 1);
        d->mask = BufMoveStorage(d->mask, STORAGE_SWAP, 1);
        // Without this check the test would also pass if the pixels had stayed in memory.
        ASSERT_EQ(BufGetInfo(d->floating, BI_STORAGE), STORAGE_SWAP);
    }
    EXPECT_EQ(Composite(doc), ReferenceImage(s, Defaults()));
}

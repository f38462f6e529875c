// DrawDib: frames of 8 bits (with their colour table or a palette set for
// them), 5-5-5 and 24 bits drawn stretched into any DC of any display class;
// compressed frames go through a decompressor first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/handle_space.h"
#include "video_internal.h"

namespace {

// The state behind one HDRAWDIB. A compressed frame goes from the caller's bits through
// decompressor into decoded, and is then drawn with decodedFormat as if it had arrived as plain
// RGB. ReadyDecompressor refills decoderIn, decodedFormat and decoded together, so they belong to
// the same decompressor. own is deleted with the context; userPalette belongs to the caller and is
// not deleted here.
struct Context {
    std::vector<BYTE> format;       // the format of DrawDibBegin, with its colour table
    // Stays -1 until DrawDibBegin; DrawDibDraw ignores a remembered size that is not positive.
    int16_t dxDst = -1, dyDst = -1;
    HPALETTE own{};                 // made from an 8-bit frame's colour table
    std::vector<RGBQUAD> ownColors;
    HPALETTE userPalette{};         // DrawDibSetPalette's
    HIC decompressor{};
    std::vector<BYTE> decoderIn;    // the compressed format the decompressor was begun with
    std::vector<BYTE> decodedFormat;
    std::vector<BYTE> decoded;      // the last decompressed frame
    // Set by a successful ICDecompress and cleared along with the decompressor, so the zero-filled
    // buffer of a new one is not drawn as a picture.
    bool haveDecoded = false;
};

HandleSpace<Context>& Contexts() noexcept
{
    static HandleSpace<Context> contexts;
    return contexts;
}

// The colour table has to follow its header in memory, because VideoColorTable finds it by
// address; hence one block for both. A 40-byte header of 8 bits with biClrUsed 16 copies 40 + 64
// bytes, which the caller's block must hold. The rest of the buffer stays zero.
std::vector<BYTE> CopyFormat(const BITMAPINFOHEADER& h) noexcept
{
    const size_t size = std::max<size_t>(h.biSize, sizeof(BITMAPINFOHEADER)) +
                        (h.biBitCount == 8 ? size_t(VideoColorCount(h)) * sizeof(RGBQUAD) : 0);
    std::vector<BYTE> out(std::max<size_t>(size, sizeof(BITMAPINFOHEADER) + 1024));
    std::memcpy(out.data(), &h, size);
    return out;
}

void DropDecompressor(Context& c) noexcept
{
    if (c.decompressor) {
        // END has to come before ICClose, while the handle still names an open codec.
        ICSendMessage(c.decompressor, ICM_DECOMPRESS_END, 0, 0);
        ICClose(c.decompressor);
    }
    c.decompressor = HIC{};
    c.decoderIn.clear();
    c.haveDecoded = false;
}

// Opens a decompressor for a compressed format, delivering 24 bits (or its own output).
bool ReadyDecompressor(Context& c, const BITMAPINFOHEADER& in) noexcept
{
    // A running decompressor is kept while compression, size and depth stay the same. Beginning
    // anew for each frame would lose the earlier picture that delta frames build on.
    if (c.decompressor && c.decoderIn.size() >= sizeof in) {
        BITMAPINFOHEADER was;
        std::memcpy(&was, c.decoderIn.data(), sizeof was);
        if (was.biCompression == in.biCompression && was.biWidth == in.biWidth && was.biHeight == in.biHeight &&
            was.biBitCount == in.biBitCount)
            return true;
    }
    DropDecompressor(c);
    BITMAPINFOHEADER out = in;
    out.biSize = sizeof out;
    out.biCompression = BI_RGB;
    out.biBitCount = 24;
    out.biClrUsed = 0;
    out.biSizeImage = DWORD(VideoFrameBytes(out));
    // First choice is a codec that turns this input into 24-bit RGB of the same size. If none
    // does, the second search names no output format and the codec found is asked for its own.
    HIC hic = ICLocate(ICTYPE_VIDEO, 0, &in, &out, ICMODE_DECOMPRESS);
    std::vector<BYTE> fmt(sizeof(BITMAPINFOHEADER) + 1024);
    if (hic) {
        std::memcpy(fmt.data(), &out, sizeof out);
    } else {
        hic = ICLocate(ICTYPE_VIDEO, 0, &in, nullptr, ICMODE_DECOMPRESS);
        if (!hic || ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, PtrToLParam(&in), PtrToLParam(fmt.data())) != ICERR_OK) {
            if (hic) ICClose(hic);
            return false;
        }
    }
    if (ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, PtrToLParam(&in), PtrToLParam(fmt.data())) != ICERR_OK) {
        ICClose(hic);
        return false;
    }
    // The context is filled only once BEGIN has succeeded. After a failure it holds no
    // decompressor, so the next call starts the search again.
    c.decompressor = hic;
    c.decoderIn = CopyFormat(in);
    c.decodedFormat = fmt;
    c.decoded.assign(VideoFrameBytes(*reinterpret_cast<BITMAPINFOHEADER*>(fmt.data())), 0);
    return true;
}

// Selects the palette the frame draws with into the DC of a palette device.
void SelectFramePalette(Context& c, HDC hdc, const BITMAPINFOHEADER& h, bool background) noexcept
{
    if (!(GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE)) return;
    // The caller's palette wins over the frame's colour table at any depth. Without one, 16-bit
    // and 24-bit frames leave the DC's palette alone.
    HPALETTE pal = c.userPalette;
    if (!pal && h.biBitCount == 8) {
        const int n = VideoColorCount(h);
        const RGBQUAD* table = VideoColorTable(h);
        // Comparing the colours lets a run of frames with the same table share one palette; a new
        // one is created only when the count or a colour differs.
        if (!c.own || c.ownColors.size() != size_t(n) ||
            std::memcmp(c.ownColors.data(), table, size_t(n) * sizeof(RGBQUAD)) != 0) {
            if (c.own) DeleteObject(c.own);
            // 4 bytes for the version and count words, then room for 256 entries, the most
            // VideoColorCount returns.
            std::vector<BYTE> block(4 + 256 * sizeof(PALETTEENTRY));
            auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = WORD(n);
            for (int i = 0; i < n; ++i)
                lp->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
            c.own = CreatePalette(lp);
            c.ownColors.assign(table, table + n);
        }
        pal = c.own;
    }
    if (!pal) return;
    SelectPalette(hdc, pal, background);
    RealizePalette(hdc);
}

}  // namespace

HDRAWDIB DrawDibOpen() noexcept { return HDRAWDIB(Contexts().Insert(std::make_unique<Context>())); }

BOOL DrawDibClose(HDRAWDIB hdd) noexcept
{
    auto c = Contexts().Remove(hdd);
    if (!c) return FALSE;
    // The decompressor is a codec handle of its own, so dropping the context without this would
    // leave it open.
    DropDecompressor(*c);
    if (c->own) DeleteObject(c->own);
    return TRUE;
}

BOOL DrawDibBegin(HDRAWDIB hdd, HDC, int16_t dxDst, int16_t dyDst, const BITMAPINFOHEADER* format, int16_t, int16_t,
                  UINT) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c || !format || format->biSize < sizeof(BITMAPINFOHEADER)) return FALSE;
    // Kept so that later DrawDibDraw calls can pass a null format with DDF_SAME_DRAW or
    // DDF_UPDATE.
    c->format = CopyFormat(*format);
    c->dxDst = dxDst;
    c->dyDst = dyDst;
    if (format->biCompression != BI_RGB) return ReadyDecompressor(*c, *format);
    return VideoIsRgbFormat(format);
}

// Ends the sequence but keeps the handle usable: both palettes stay, and a later draw of a
// compressed frame opens a decompressor again.
BOOL DrawDibEnd(HDRAWDIB hdd) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c) return FALSE;
    DropDecompressor(*c);
    c->format.clear();
    return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int16_t xDst, int16_t yDst, int16_t dxDst, int16_t dyDst,
                 const BITMAPINFOHEADER* format, const void* bits, int16_t xSrc, int16_t ySrc, int16_t dxSrc,
                 int16_t dySrc, UINT flags) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c || !hdc) return FALSE;
    // The pointer into c->format stays valid through the whole draw, since ReadyDecompressor
    // changes the decoder's buffers but not this one.
    if (!format && (flags & (DDF_SAME_DRAW | DDF_UPDATE)) && c->format.size() >= sizeof(BITMAPINFOHEADER))
        format = reinterpret_cast<const BITMAPINFOHEADER*>(c->format.data());
    if (!format || format->biSize < sizeof(BITMAPINFOHEADER)) return FALSE;
    const BITMAPINFOHEADER* drawFormat = format;
    const void* drawBits = bits;
    if (format->biCompression != BI_RGB) {
        if (!ReadyDecompressor(*c, *format)) return FALSE;
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(c->decodedFormat.data());
        // With DDF_UPDATE, or without bits, nothing is decompressed and the last decoded frame is
        // drawn again. If there has been none since the decompressor began, the call fails below.
        if (bits && !(flags & DDF_UPDATE)) {
            if (ICDecompress(c->decompressor, (flags & DDF_NOTKEYFRAME) ? DWORD(ICDECOMPRESS_NOTKEYFRAME) : DWORD(0), format, bits, out,
                             c->decoded.data()) != ICERR_OK)
                return FALSE;
            c->haveDecoded = true;
        }
        if (!c->haveDecoded) return FALSE;
        drawFormat = out;
        drawBits = c->decoded.data();
    } else if (!VideoIsRgbFormat(format) || !bits) {
        return FALSE;
    }
    // Checked after decompression on purpose: a skipped frame still advances the codec, so delta
    // frames that follow find the picture they need.
    if (flags & DDF_DONTDRAW) return TRUE;
    const int16_t w = int16_t(drawFormat->biWidth);
    const int16_t h = int16_t(drawFormat->biHeight < 0 ? -drawFormat->biHeight : drawFormat->biHeight);
    // A negative extent means the default. The source is settled first because the destination
    // falls back to it: dxSrc -1 and dxDst -1 on a 320-wide frame draw 320 to 320, unless
    // DDF_SAME_DRAW recalls the width given to DrawDibBegin.
    if (dxSrc < 0) dxSrc = w;
    if (dySrc < 0) dySrc = h;
    if (dxDst < 0) dxDst = c->dxDst > 0 && (flags & DDF_SAME_DRAW) ? c->dxDst : dxSrc;
    if (dyDst < 0) dyDst = c->dyDst > 0 && (flags & DDF_SAME_DRAW) ? c->dyDst : dySrc;
    SelectFramePalette(*c, hdc, *drawFormat, (flags & DDF_BACKGROUNDPAL) != 0);
    // DrawDib counts the source from the top; a bottom-up DIB counts from its bottom row.
    const int16_t yFromBottom = drawFormat->biHeight > 0 ? int16_t(h - ySrc - dySrc) : ySrc;
    // For a bottom-up frame 240 high, ySrc 10 and dySrc 100 give row 240 - 10 - 100 = 130. A
    // result of 0 from StretchDIBits is reported as FALSE.
    return StretchDIBits(hdc, xDst, yDst, dxDst, dyDst, xSrc, yFromBottom, dxSrc, dySrc, drawBits,
                         reinterpret_cast<const BITMAPINFO*>(drawFormat), DIB_RGB_COLORS, SRCCOPY) != 0;
}

UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL background) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c || !hdc || !(GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE)) return 0;
    HPALETTE pal = c->userPalette;
    if (!pal && c->format.size() >= sizeof(BITMAPINFOHEADER)) {
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(c->format.data());
        if (h->biBitCount == 8) {
            SelectFramePalette(*c, hdc, *h, background);
            return 0;
        }
    }
    if (!pal) return 0;
    SelectPalette(hdc, pal, background);
    return RealizePalette(hdc);
}

BOOL DrawDibSetPalette(HDRAWDIB hdd, HPALETTE palette) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c) return FALSE;
    c->userPalette = palette;
    return TRUE;
}

// The frame palette exists only after an 8-bit frame was selected into a palette device; before
// that, and with no palette set by the caller, the result is null.
HPALETTE DrawDibGetPalette(HDRAWDIB hdd) noexcept
{
    Context* c = hdd ? Contexts().Find(hdd) : nullptr;
    if (!c) return HPALETTE{};
    return c->userPalette ? c->userPalette : c->own;
}

size_t DrawDibOpenCount() noexcept { return Contexts().Count(); }

// Single frames: commands 500 and 501 take the live picture or the open
// movie's current frame, decoded from its nearest key frame with the
// palette changes in force, and place it on the clipboard as a packed DIB
// (with a palette at 8 bits) or send it into the image editor.
#include <cstring>

#include "capture.h"
#include "plugins/common/common.h"

namespace filmgrab {
namespace {

constexpr DWORD STILL_SLACK = 10;
constexpr DWORD KEYFRAME = 0x10;                 // AVIIF_KEYFRAME
constexpr DWORD VIDEO_PALCHANGES = 0x10000;      // AVISF_VIDEO_PALCHANGES

// A negative biHeight marks a top-down picture, so -240 and 240 both give 240 rows.
LONG Rows(const BITMAPINFOHEADER& h) noexcept
{
    return h.biHeight < 0 ? -h.biHeight : h.biHeight;
}

// Size of an uncompressed picture whose rows are padded to four bytes. At 161 pixels and 8 bits a
// row is (1288 + 31) / 32 * 4 = 164 bytes, so 120 rows take 19680. The sum runs in 64 bits and is
// capped at 0x7FFFFFFF, so it cannot wrap to a small size.
DWORD PaddedBytes(const BITMAPINFOHEADER& h, WORD bits) noexcept
{
    return DWORD(std::min<uint64_t>((uint64_t(h.biWidth) * bits + 31) / 32 * 4 * uint64_t(Rows(h)), 0x7FFFFFFF));
}

// The format tag or the handler code, in either letter case, is enough. Such movies go through
// RleDecode without an installed codec, and CapShellDecodeFrame lets just these resume after the
// last decoded frame.
bool IsRle(const MovieRecord& m) noexcept
{
    return m.Format().biCompression == BI_RLE8 || m.videoHeader.fccHandler == HANDLER_RLE ||
           m.videoHeader.fccHandler == VideoFourCCLower(HANDLER_RLE);
}

// Decodes a compressed frame held in the view back into its own frame
// bits, and marks the header uncompressed; the caller restores it.
bool DecompressInPlace(FrameView* view) noexcept
{
    BITMAPINFOHEADER& h = view->header;
    // An uncompressed frame succeeds at once, with neither its bits nor its header touched.
    if (h.biCompression == 0) return true;
    const DWORD bytes = h.biSizeImage;
    const DWORD out = PaddedBytes(h, h.biBitCount);
    // The same memory is read as compressed input and then written as decoded output, so the size
    // asked for is the larger of the two.
    if (!bytes || !view->frameBits || !GlobalFindBlock(view->frameBits, std::max(bytes, out))) return false;
    // The scratch block holds a header, 256 colours and a copy of the compressed data, in that
    // order. The copy is needed because the decoder writes over the place the data came from.
    const HGLOBAL temp = GlobalAlloc(GMEM_MOVEABLE, bytes + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    BYTE* p = temp ? static_cast<BYTE*>(GlobalLock(temp)) : nullptr;
    if (!p) {
        if (temp) GlobalFree(temp);
        return false;
    }
    auto* format = reinterpret_cast<BITMAPINFOHEADER*>(p);
    *format = h;
    // The colours are laid directly behind a plain header, so biSize must say that size whatever
    // the view's header held.
    format->biSize = sizeof(BITMAPINFOHEADER);
    auto* colors = reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) {
        // A view without a palette gets a black table. Palette entries start with red and RGBQUAD
        // with blue, so the fields are copied by name and not as a block.
        const PALETTEENTRY e = view->palette ? view->palette->palPalEntry[i] : PALETTEENTRY{};
        colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    BYTE* data = p + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    std::memcpy(data, view->frameBits, bytes);
    const bool ok = FrameDecodeToRgb(format, data, view->frameBits) == 1;
    GlobalUnlock(temp);
    GlobalFree(temp);
    // Just the compression mark changes; biSizeImage still holds the compressed length.
    // CapFrameToClipboard therefore works the size out again before it copies.
    if (ok) h.biCompression = 0;
    return ok;
}

// Brings the view's palette to the one in force at the frame: rebuilt from
// the movie's colour table when going back, else the changes since the last
// decoded frame applied.
void FollowPalette(FrameView* view, MovieRecord* m, WORD frame, int16_t lastDecoded) noexcept
{
    if (!(m->videoHeader.dwFlags & VIDEO_PALCHANGES) || !view->displayFormat || !view->palette) return;
    BITMAPINFO* info = view->displayFormat;
    WORD from = 0;
    // With frame 10 decoded last and frame 14 wanted, the changes of 11 to 14 are applied to the
    // colours already there. If the wanted frame is the last decoded one, from lies past it and
    // the loop does nothing. A last frame of -1, or one after the wanted frame, takes the other
    // branch and starts again at frame 0.
    if (lastDecoded >= 0 && frame >= WORD(lastDecoded)) {
        from = WORD(lastDecoded + 1);
    } else if (m->colorTable) {
        GlobalLockGuard lock(m->colorTable);
        // The block may be larger or smaller than a full table, so the copy takes what it holds,
        // up to 256 colours.
        const DWORD n = std::min<DWORD>(GlobalSize(m->colorTable) / sizeof(RGBQUAD), 256);
        if (lock.Get()) std::memcpy(info->bmiColors, lock.Get(), n * sizeof(RGBQUAD));
    }
    // The counter is wider than the WORD frame number, so the loop still ends when frame is 65535.
    for (DWORD f = from; f <= frame; ++f) MovieApplyPalChange(m, WORD(f), info);
    // The display format and the logical palette must show the same colours, so the palette is
    // refilled after the last change.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD q = info->bmiColors[i];
        view->palette->palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
}

void EndPlaybackFrame(MovieRecord* m, FrameView* view, bool fileOpened) noexcept
{
    // A file that was open before the command stays open. The handle is cleared after closing,
    // because the command takes a non-null handle as an open file.
    if (fileOpened && m->fileHandle) {
        mmioClose(m->fileHandle, 0);
        m->fileHandle = HMMIO{};
    }
    CapLiveFreeBuffers(view);
    CapStillCloseDecoder(m);
}

}  // namespace

// Prepares what CapPlayReadFrame needs: a started codec unless the movie is RLE, and a locked
// buffer for compressed chunks. It returns 1 when ready, and a successful call is paired with
// CapStillCloseDecoder. It may also change the size and depth in the view's header, so it runs
// before the view's buffers are made.
int16_t CapStillOpenDecoder(FrameView* view, MovieRecord* m) noexcept
{
    ShellState& s = Cap();
    if (!view || !m) return 0;
    // The old handle is overwritten and not released, so an earlier decoder must have been closed
    // before this call.
    s.stillDecoder = HIC{};
    s.stillDraws = 0;
    // Uncompressed frames are read straight into the view, so they need neither codec nor chunk
    // buffer.
    if (m->Format().biCompression == 0) return 1;
    if (!IsRle(*m)) {
        HIC hic{};
        const int16_t r = DecompressorOpenForMovie(m, &hic);
        if (r != 1) {
            InvalidateRect(s.videoWindow, nullptr, FALSE);
            s.errorCode = r;
            return 0;
        }
        BITMAPINFOHEADER& in = m->Format();
        // The codec is first asked for the format the view already has. If it refuses, its own
        // preferred depth and dimensions are taken over, and the image size follows from them.
        if (ICSendMessage(hic, ICM_DECOMPRESS_QUERY, PtrToLParam(&in), PtrToLParam(&view->header)) != ICERR_OK) {
            BITMAPINFOHEADER out{};
            if (ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, PtrToLParam(&in), PtrToLParam(&out)) == ICERR_OK) {
                view->header.biBitCount = out.biBitCount;
                view->header.biWidth = out.biWidth;
                view->header.biHeight = out.biHeight;
                view->header.biSizeImage = PaddedBytes(view->header, out.biBitCount);
            }
        }
        if (ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, PtrToLParam(&in), PtrToLParam(&view->header)) != ICERR_OK) {
            // The handle is not yet in the shared state, so CapStillCloseDecoder would not find it
            // and it is closed here.
            ICClose(hic);
            s.errorCode = CAPERR_CODEC_RUN;
            return 0;
        }
        s.stillDecoder = hic;
    }
    // The chunk of a compressed frame is read here and decoded into the view.
    const DWORD bytes = std::max(m->frameBytes, m->videoMaxChunk);
    // The buffer fits the largest of the movie's frame size, its biggest chunk and an uncompressed
    // 8-bit picture, plus a few spare bytes.
    s.stillBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<DWORD>(bytes, PaddedBytes(m->Format(), 8)) + STILL_SLACK);
    s.stillBits = s.stillBuffer ? static_cast<BYTE*>(GlobalLock(s.stillBuffer)) : nullptr;
    // A failed page lock is undone by hand, since CapStillCloseDecoder would also page-unlock the
    // block. Clearing the fields first leaves that call just the codec to release.
    if (!s.stillBits || !GlobalPageLock(s.stillBuffer)) {
        if (s.stillBuffer) {
            if (s.stillBits) GlobalUnlock(s.stillBuffer);
            GlobalFree(s.stillBuffer);
        }
        s.stillBuffer = HGLOBAL{};
        s.stillBits = nullptr;
        CapStillCloseDecoder(m);
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    return 1;
}

// Handles are cleared as they are released, so a second call finds nothing to do.
void CapStillCloseDecoder(MovieRecord*) noexcept
{
    ShellState& s = Cap();
    if (s.stillDecoder) {
        // The end message has to match the way the codec was started, and stillDraws tells which
        // one that was.
        ICSendMessage(s.stillDecoder, s.stillDraws ? UINT(ICM_DRAW_END) : UINT(ICM_DECOMPRESS_END), 0, 0);
        ICClose(s.stillDecoder);
        s.stillDecoder = HIC{};
    }
    if (s.stillBuffer) {
        // The locks are undone in the reverse order of CapStillOpenDecoder: page lock, lock, then
        // the block.
        GlobalPageUnlock(s.stillBuffer);
        GlobalUnlock(s.stillBuffer);
        GlobalFree(s.stillBuffer);
        s.stillBuffer = HGLOBAL{};
    }
    s.stillBits = nullptr;
    s.stillDraws = 0;
}

// Brings one frame into the view and returns 1, or 0 if it cannot. A frame that builds on earlier
// ones comes out right only if those were decoded into the same view before it, which
// CapShellDecodeFrame sees to.
int16_t CapPlayReadFrame(FrameView* view, MovieRecord* m, WORD frame) noexcept
{
    ShellState& s = Cap();
    if (!view || !m || !m->videoStreamCount || (!m->videoIndex && !view->grabBuffer)) return 0;
    if (!m->videoIndex || frame >= m->videoIndexCount || !view->grabPointer) return 0;
    const MovieIndexEntry& e = m->videoIndex[frame];
    if (e.length == 0) return 1;   // a repeated frame: the view keeps the last one
    const BITMAPINFOHEADER& f = m->Format();
    const bool compressed = f.biCompression != 0;
    // An earlier frame held in memory may have left frameBits pointing into the movie's own data.
    // It is set back first, so that decoding writes to the view's buffer and not over the movie.
    view->frameBits = view->grabPointer;
    const BYTE* data = nullptr;
    if (m->inMemory && (e.flags & MOVIE_MARK_MEMORY) && e.data) {
        if (!compressed) {
            // No copy is made: the view borrows the movie's memory, which must stay in place while
            // the view uses it.
            view->frameBits = e.data;
            return 1;
        }
        data = e.data;
    } else {
        // A compressed chunk goes to the buffer of CapStillOpenDecoder, an uncompressed one
        // straight to its final place. Without that buffer the target is null and the read fails.
        BYTE* target = compressed ? s.stillBits : view->grabPointer;
        BYTE* const buffers[1] = {target};
        if (!target || AviReadChunks(m, frame, 1, 0, buffers, nullptr) != 1) return 0;
        data = target;
    }
    if (!compressed) return 1;
    if (IsRle(*m)) return RleDecode(&view->header, data, e.length, view->frameBits) == 1 ? 1 : 0;
    if (!s.stillDecoder) return 0;
    // The chunk's length is put into a copy of the header, so the movie's own format stays as it
    // was.
    BITMAPINFOHEADER in = f;
    in.biSizeImage = e.length;
    // The codec must be told when a frame depends on the picture already in the buffer.
    const DWORD flags = (e.flags & KEYFRAME) ? DWORD(0) : DWORD(ICDECOMPRESS_NOTKEYFRAME);
    return ICDecompress(s.stillDecoder, flags, &in, const_cast<BYTE*>(data), &view->header, view->frameBits) ==
                   DWORD(ICERR_OK)
               ? 1
               : 0;
}

// Decodes forward from a key frame to frameCounter, since a frame between key frames holds changes
// only. The last picture decoded is the one left in the view.
int16_t CapShellDecodeFrame() noexcept
{
    ShellState& s = Cap();
    MovieRecord& m = s.openMovie;
    FrameView& view = s.playView;
    const int16_t last = int16_t(m.frameBudget > 0 ? m.frameBudget - 1 : 0);
    if (m.frameCounter < 0 || m.frameCounter > last || !m.videoIndex) return 0;
    const WORD current = WORD(m.frameCounter);
    const WORD first = WORD(std::min<DWORD>(m.mainHeader.dwInitialFrames, current));
    // The search walks back to the nearest key frame. With key frames at 0 and 30 and frame 37
    // wanted, it stops at 30.
    WORD key = current;
    while (key > first && !(m.videoIndex[key].flags & KEYFRAME)) --key;
    // If the walk reaches its lower limit without meeting a key frame, decoding starts at the very
    // first frame.
    if (key == first && !(m.videoIndex[key].flags & KEYFRAME)) key = 0;
    // A decoded frame at or after the key frame and before the current one lets the decoding go on from there.
    WORD start = key;
    // In an RLE movie with key frame 30, last frame 34 and frame 37 wanted, decoding goes on at
    // 35. Other codecs start again at the key frame.
    if (s.lastDecodedFrame >= int16_t(key) && s.lastDecodedFrame < int16_t(current) && IsRle(m))
        start = WORD(s.lastDecodedFrame + 1);
    // The palette goes straight to the wanted frame, because the colours of the frames passed on
    // the way are not shown.
    FollowPalette(&view, &m, current, s.lastDecodedFrame);
    const int16_t before = s.lastDecodedFrame;
    for (DWORD f = start; f <= current; ++f) {
        if (CapPlayReadFrame(&view, &m, WORD(f)) < 1) {
            m.frameCounter = int16_t(current);
            // After a failure the record of the last decoded frame keeps its old value, so the
            // broken run does not count as progress.
            s.lastDecodedFrame = before;
            return 0;
        }
    }
    s.lastDecodedFrame = int16_t(current);
    return 1;
}

// Returns 1 once the clipboard has taken the DIB. The view's header and frame pointer are changed
// on the way and put back at the end, whether or not it worked.
int16_t CapFrameToClipboard(FrameView* view) noexcept
{
    ShellState& s = Cap();
    if (!view || !view->frameBits) return 0;
    BITMAPINFOHEADER& h = view->header;
    const BITMAPINFOHEADER saved = h;
    BYTE* const savedBits = view->frameBits;
    HGLOBAL wide{};
    HGLOBAL dib{};
    HPALETTE palette{};
    int16_t result = 0;
    if (DecompressInPlace(view)) {
        const WORD bits = h.biBitCount;
        DWORD colors = 0;
        if (bits == 8) {
            // A palette that gives its count as 0 is taken to have 256 entries. An 8-bit frame
            // without a palette gets no colours and is refused below.
            colors = view->palette ? std::min<DWORD>(view->palette->palNumEntries ? view->palette->palNumEntries : 256, 256) : 0;
            h.biClrUsed = colors;
        } else {
            h.biClrUsed = 0;
            // Pictures of 15 or 16 bits are widened to 24. The copy further down reads
            // view->frameBits at the new depth, so it relies on the conversion having moved that
            // pointer to the wide picture.
            if (bits == 16 || view->frameDepth == 15) {
                wide = CapXferRgb555To24(view);
                h.biBitCount = 24;
            }
        }
        h.biSizeImage = PaddedBytes(h, h.biBitCount);
        const DWORD image = h.biSizeImage;
        // Just two kinds pass: 8 bits with colours, and 24 bits. A 16-bit frame whose conversion
        // failed is stopped by the next test, since its header already says 24.
        if ((bits == 8 && colors) || h.biBitCount == 24) {
            if (bits != 16 || wide) {
                const DWORD tableBytes = colors * sizeof(RGBQUAD);
                // At 320 by 240, 8 bits and 256 colours this is 76800 + 40 + 1024 + 4 = 77868
                // bytes.
                dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, image + sizeof(BITMAPINFOHEADER) + tableBytes + 4);
                if (BYTE* p = dib ? static_cast<BYTE*>(GlobalLock(dib)) : nullptr) {
                    BITMAPINFOHEADER out = h;
                    out.biSize = sizeof(BITMAPINFOHEADER);
                    out.biCompression = 0;
                    // The height is made positive to match the bottom-up order in which the rows
                    // are stored below.
                    out.biHeight = Rows(h);
                    std::memcpy(p, &out, sizeof out);
                    auto* table = reinterpret_cast<RGBQUAD*>(p + sizeof out);
                    for (DWORD i = 0; i < colors; ++i) {
                        const PALETTEENTRY e = view->palette->palPalEntry[i];
                        table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
                    }
                    // Top-down frames (FFmpeg writes them) go out bottom-up like every other DIB.
                    BYTE* pixels = p + sizeof out + tableBytes;
                    const DWORD row = DWORD((uint64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4);
                    const LONG rows = Rows(h);
                    if (h.biHeight < 0) {
                        for (LONG y = 0; y < rows; ++y)
                            std::memcpy(pixels + size_t(rows - 1 - y) * row, view->frameBits + size_t(y) * row, row);
                    } else {
                        std::memcpy(pixels, view->frameBits, image);
                    }
                    GlobalUnlock(dib);
                    if (bits == 8) palette = CreatePalette(view->palette);
                    const HWND owner = view->drawWindow ? view->drawWindow : s.frameWindow;
                    // An 8-bit picture is not placed without its palette, as its pixels are only
                    // indexes into it. The clipboard is therefore not even opened when
                    // CreatePalette fails.
                    if ((bits != 8 || palette) && OpenClipboard(owner)) {
                        EmptyClipboard();
                        if (SetClipboardData(CF_DIB, dib)) {
                            // The clipboard now owns the block. Clearing the handle keeps the
                            // clean-up below from freeing it.
                            dib = HGLOBAL{};
                            result = 1;
                            // The palette changes owner in the same way. If it is refused, the DIB
                            // stays on the clipboard and the result is still 1.
                            if (palette && SetClipboardData(CF_PALETTE, HANDLE(palette.value))) palette = HPALETTE{};
                        }
                        CloseClipboard();
                    }
                }
            }
        }
    }
    // Whatever handle is still set here was not taken by the clipboard and belongs to this method.
    if (dib) GlobalFree(dib);
    if (palette) DeleteObject(palette);
    if (wide) {
        GlobalUnlock(wide);
        GlobalFree(wide);
    }
    view->frameBits = savedBits;
    h = saved;
    if (!result) s.errorCode = CAPERR_NO_MEMORY;
    return result;
}

// Returns -1 without an editor window, 1 when the frame was sent or the user stopped it, and 0 on
// failure.
int16_t CapFrameToEditor(FrameView* view, MovieRecord* captureMovie, HWND editor) noexcept
{
    ShellState& s = Cap();
    if (!editor || !IsWindow(editor)) return -1;
    if (!view) return 0;
    const BITMAPINFOHEADER saved = view->header;
    BYTE* const savedBits = view->frameBits;
    // While a live decompressor serves the overlay, the grabbed frame lies in the grab buffer in
    // the capture movie's format. The view is made to describe that frame until the end of the
    // call.
    if ((s.mode & MODE_CAPTURE) && (s.mode & MODE_OVERLAY) && s.liveDecompressor && captureMovie) {
        view->frameBits = view->grabPointer;
        view->header = captureMovie->Format();
    }
    int16_t result = 0;
    if (view->frameBits && DecompressInPlace(view)) {
        char text[64] = "Receiving image...";
        LoadString(s.instance, IDS_RECEIVING_IMAGE, text, sizeof text);
        const int16_t height = int16_t(Rows(view->header));
        plugcommon::HostReqProgressBegin(editor, text, WORD(height), TRUE);
        if (view->header.biBitCount == 24 || view->header.biBitCount == 16) view->header.biClrUsed = 0;
        const int16_t r = CapXferSendFrame(editor, view, nullptr);
        // The progress display is ended before the result is looked at, so it goes away after a
        // failure or a stop too.
        plugcommon::HostReqProgressEnd(editor);
        result = r == 1 ? 1 : r == -1 ? 1 : 0;   // Esc is the user's choice, not a failure
        if (r == 0) s.errorCode = CAPERR_NO_MEMORY;
    }
    view->header = saved;
    view->frameBits = savedBits;
    return result;
}

void CapSingleFrameCommand(HWND frame, WORD command) noexcept
{
    ShellState& s = Cap();
    const bool toEditor = command == CMD_TO_EDITOR;
    if (toEditor) {
        // Without an editor the command ends quietly, before the wait cursor is shown.
        if (!s.editorFrame || !IsWindow(s.editorFrame)) return;
        if (IsIconic(s.editorFrame)) ShowWindow(s.editorFrame, SW_RESTORE);
        SetActiveWindow(s.editorFrame);
        InvalidateRect(s.editorFrame, nullptr, TRUE);
    }
    CapCursorWait();
    const auto place = [&](FrameView* view) -> int16_t {
        // The comparison turns the -1 for a missing editor into 0, so a window that vanished
        // meanwhile is reported as a failure.
        return toEditor ? int16_t(CapFrameToEditor(view, &s.captureMovie, s.editorFrame) == 1)
                        : CapFrameToClipboard(view);
    };
    int16_t ok = 0;
    if (s.mode & MODE_CAPTURE) {
        FrameView& live = s.liveView;
        if (s.mode & MODE_OVERLAY) {
            // A frozen overlay already holds its picture; a running one has to grab a frame first.
            // Preview uses the live view as it stands, and capture in neither mode ends in the
            // error message.
            ok = s.frozen ? 1 : CapDrvGrabFrame(&live, &s.captureMovie);
        } else if (s.mode & MODE_PREVIEW) {
            ok = 1;
        }
        if (ok) ok = place(&live);
    } else if (s.mode & MODE_FILE_OPEN) {
        MovieRecord& m = s.openMovie;
        FrameView& view = s.playView;
        bool opened = false;
        if (CapStillOpenDecoder(&view, &m) == 1) {
            if (CapLiveAllocBuffers(&view) == 1) {
                CapLiveSetFormat(&view, &m);
                if (!m.fileHandle) {
                    m.fileHandle = mmioOpen(m.fileName, nullptr, MMIO_READ | MMIO_ALLOCBUF);
                    opened = bool(m.fileHandle);
                }
                if (m.fileHandle) {
                    // The view's buffers are new and hold no earlier picture. -1 makes the palette
                    // start from the movie's colour table and the decoding from a key frame.
                    s.lastDecodedFrame = -1;
                    // A frame that could not be decoded is not placed nor sent.
                    if (CapShellDecodeFrame() == 1) ok = place(&view);
                    else if (!s.errorCode) s.errorCode = CAPERR_CORRUPT_DATA;
                } else {
                    s.errorCode = CAPERR_CORRUPT_FILE;
                }
            }
            // This runs for failures after the decoder was opened as well, so the decoder, the
            // buffers and a file opened here are released on those paths too.
            EndPlaybackFrame(&m, &view, opened);
        }
    }
    if (!ok) CapMsgShowError(frame, IDS_FRAME_FAILED);
    CapCursorArrow();
}

}  // namespace filmgrab

// FRTWAIN's transfers of the pending images: the choice by the source's
// mechanism, native transfers (a packed DIB), file transfers (a temporary
// file the editor opens), and the end of each image and of the batch.
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "twain_internal.h"
#include "user/user.h"

namespace frtwain {

using namespace plugcommon;
using namespace fotrel;

namespace {

constexpr WORD DIB_HEADER_BYTES = 40;

// MSG_ENDXFER: the images still pending, or -1 when the call failed.
int32_t EndTransfer() noexcept
{
    TW_PENDINGXFERS pending{};
    if (TwainToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS) return -1;
    return pending.Count;
}

// After a failed image the rest of the batch is given up: the source
// must not stay ready to transfer images nobody fetches.
void EndBatch() noexcept
{
    if (EndTransfer() > 0) {
        TW_PENDINGXFERS pending{};
        TwainToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    }
}

bool DeleteFile(const char* path) noexcept
{
    OFSTRUCT ofs{};
    return OpenFile(path, &ofs, OF_DELETE) != HFILE_ERROR;
}

// The memory path of one image: the checks of its information, then the
// planar or the chunky transfer. The failures show their own boxes.
int16_t MemoryImage(HWND editor) noexcept
{
    TW_IMAGEINFO info{};
    if (TwainToSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) {
        TwainMessage(IDS_XFER_FAILED);
        return 0;
    }
    EditorKind kind{};
    if (!TwainEditorKind(info, &kind)) {
        TwainMessage(IDS_PIXEL_TYPE);
        return 0;
    }
    if (info.Compression != TWCP_NONE) {
        TwainMessage(IDS_COMPRESSED);
        return 0;
    }
    const int64_t rowWidth = int64_t(info.ImageWidth) * (info.PixelType == TWPT_RGB ? 3 : 1);
    if (rowWidth > 32000) {
        TwainMessage(IDS_TOO_WIDE);
        return 0;
    }
    // Sizes the editor's words cannot carry are no image at all.
    if (info.ImageWidth < 1 || info.ImageLength < 1 || info.ImageLength > 32767) {
        TwainMessage(IDS_XFER_FAILED);
        return 0;
    }
    if (info.Planar && info.SamplesPerPixel > 1) {
        for (int i = 0; i < 3; ++i)
            if (info.BitsPerSample[i] != 8) {
                TwainMessage(IDS_CHUNKY_ONLY);
                return 0;
            }
        if (Twain().sourceMode != 1) return TwainPlanarTransfer(editor, info);
    }
    return TwainMemoryTransfer(editor, info);
}

}  // namespace

bool TwainEditorKind(const TW_IMAGEINFO& info, EditorKind* kind) noexcept
{
    switch (info.PixelType) {
        case TWPT_BW:
            *kind = EditorKind{8, IMAGE_BLACK_WHITE};
            return true;
        case TWPT_GRAY:
            if (info.BitsPerPixel != 8 && info.BitsPerPixel != 4) return false;
            *kind = EditorKind{8, IMAGE_GRAY};
            return true;
        case TWPT_RGB:
            if (info.BitsPerPixel != 24 && info.BitsPerPixel != 18 && info.BitsPerPixel != 12 &&
                info.BitsPerPixel != 3)
                return false;
            *kind = EditorKind{24, IMAGE_RGB};
            return true;
        case TWPT_PALETTE:
            if (info.BitsPerPixel == 8) {
                *kind = EditorKind{8, IMAGE_INDEXED};
                return true;
            }
            if (info.BitsPerPixel == 4) {
                *kind = EditorKind{8, IMAGE_INDEXED16};
                return true;
            }
            return false;
        default:
            return false;
    }
}

int16_t TwainTransferImage(HWND editor) noexcept
{
    TwainState& t = Twain();
    if (!TwainGetXferMech()) {
        EndTransfer();
        return 0;
    }
    TwainGetPixelFlavor();
    for (;;) {
        int16_t ok = 0;
        bool shown = true;  // the failure has shown its own box
        switch (t.xferMech) {
            case TWSX_NATIVE:
                ok = TwainNativeTransfer(editor);
                shown = false;
                break;
            case TWSX_FILE:
                ok = TwainFileTransfer(editor);
                if (!ok) ok = TwainNativeTransfer(editor);
                shown = false;
                break;
            case TWSX_MEMORY:
                ok = MemoryImage(editor);
                break;
            default:
                shown = false;
                break;
        }
        if (!ok) {
            if (!shown) TwainMessage(IDS_XFER_FAILED);
            EndBatch();
            return 0;
        }
        const int32_t left = EndTransfer();
        if (left <= 0) return 1;
    }
}

int16_t TwainNativeTransfer(HWND editor) noexcept
{
    TW_UINT32 handle = 0;
    const TW_UINT16 rc = TwainToSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (rc == TWRC_CANCEL) return 1;
    if (rc != TWRC_XFERDONE) return 0;
    const HGLOBAL dib = HGLOBAL(WORD(handle));
    // The handle is the source's word: it must be a block that holds a header.
    if (!dib || GlobalSize(dib) < DIB_HEADER_BYTES) return 0;
    WORD bits = 0;
    {
        GlobalLockGuard lock(dib);
        const BYTE* p = static_cast<const BYTE*>(lock.Get());
        if (!p) return 0;
        bits = WORD(p[14] | p[15] << 8);  // biBitCount
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        SendMessage(editor, WM_COMMAND, HOSTCMD_TAKE_DIB, MAKELONG(1, WORD(dib)));
        return 1;
    }
    TW_IMAGEINFO info{};
    DibSourceInfo source{0};
    if (TwainToSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS && info.PixelType == TWPT_GRAY)
        source.pixelType = PLUG_PIXEL_GRAY;
    DibSendToHost(editor, dib, &source);
    return 1;
}

int16_t TwainFileTransfer(HWND editor) noexcept
{
    char own[144] = "";
    if (GetTempFileName(0, "TW", 0, own) == 0) return 0;
    TW_SETUPFILEXFER setup{};
    std::memcpy(setup.FileName, own, std::strlen(own) + 1);
    bool ours = false;
    for (TW_UINT16 format : {TWFF_TIFF, TWFF_BMP, TWFF_JFIF}) {
        setup.Format = format;
        if (TwainToSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) == TWRC_SUCCESS) {
            ours = true;
            break;
        }
    }
    if (!ours) {
        DeleteFile(own);
        // The source's own name: the file is handed on, but FRTWAIN neither
        // deletes nor registers a file it did not name itself.
        setup = TW_SETUPFILEXFER{};
        if (TwainToSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup) != TWRC_SUCCESS) return 0;
        if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP && setup.Format != TWFF_JFIF) return 0;
        if (!std::memchr(setup.FileName, 0, sizeof setup.FileName) || !setup.FileName[0]) return 0;
    }
    const TW_UINT16 rc = TwainToSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    if (rc == TWRC_CANCEL) {
        if (ours) DeleteFile(own);
        return 1;
    }
    if (rc == TWRC_XFERDONE) {
        const HWND window = HostReqOpenFile(editor, setup.FileName);
        if (window) {
            if (ours) TempRegAdd(own);
            return 1;
        }
    }
    if (ours) DeleteFile(own);
    return 0;
}

HPALETTE TwainGetPalette() noexcept
{
    const HPALETTE stock = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_PALETTE8));
    if (!block) return stock;
    HPALETTE palette = stock;
    {
        GlobalLockGuard lock(block);
        auto* p8 = static_cast<TW_PALETTE8*>(lock.Get());
        if (p8 && TwainToSource(DG_IMAGE, DAT_PALETTE8, MSG_GET, p8) != TWRC_FAILURE &&
            p8->PaletteType == TWPA_RGB) {
            // The count the source gives is taken within 1..256, and entries
            // that name an index beyond it are left out.
            const WORD count = WORD(std::clamp<int>(p8->NumColors, 1, 256));
            struct {
                WORD version, count;
                PALETTEENTRY e[256];
            } lp{0x300, count, {}};
            for (WORD i = 0; i < count; ++i) {
                const TW_ELEMENT8& c = p8->Colors[i];
                if (c.Index < count) lp.e[c.Index] = PALETTEENTRY{c.Channel1, c.Channel2, c.Channel3, 0};
            }
            const HPALETTE made = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
            if (made) palette = made;
        }
    }
    GlobalFree(block);
    return palette;
}

bool TwainAllocBuffer(const TW_SETUPMEMXFER& setup, bool roundToEven, TransferBuffer* out) noexcept
{
    *out = TransferBuffer{};
    uint64_t size = setup.Preferred;
    // Halving stops once it no longer shrinks the size (0, 1 and 2 with rounding).
    while (size >= setup.MinBufSize && size > 0) {
        const uint64_t bytes = size + 48;
        const HGLOBAL block =
            bytes <= 0xFFFFFFFFu ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes)) : HGLOBAL{};
        if (block) {
            BYTE* memory = static_cast<BYTE*>(GlobalLock(block));
            if (memory) {
                *out = TransferBuffer{block, memory, TW_UINT32(size)};
                return true;
            }
            GlobalFree(block);
        }
        uint64_t next = size / 2;
        if (roundToEven && (next & 1)) ++next;
        if (next >= size) break;
        size = next;
    }
    return false;
}

void TwainFreeBuffer(TransferBuffer& buffer) noexcept
{
    if (buffer.block) {
        GlobalUnlock(buffer.block);
        GlobalFree(buffer.block);
    }
    buffer = TransferBuffer{};
}

}  // namespace frtwain

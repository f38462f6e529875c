// The Image menu's tone group: the dispatch of its commands, the type
// refusals the adjustments share, and Invert for every image type.
#include "editor/formats/formats.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"

namespace fotrel {

namespace {

// Routes the tone commands to their handlers and carries out Invert itself. Invert first has
// PrepareAdjustTarget fill the shared Target(), then takes one of two ways: RGB, gray, black and
// white and 8-colour images get a new buffer of inverted pixels, while the other types keep their
// pixels and get an inverted palette. ToneRefusesType is a separate gate that adjustments call
// before they set up a target.
constexpr WORD IDS_INVERT_PROGRESS = 1014;  // " Inverting image..."

// The pixels of the target inverted into a new buffer: the buffer, or the failure.
int16_t InvertPixels(const AdjustTarget& t) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(t.image, &width, &height, &bpp) != 1) return ERR_INVALID_PARAMETER;
    // Black and white and 8-colour images keep their indices inside their palettes.
    const BYTE mask = t.type == IMAGE_BLACK_WHITE ? 1 : t.type == IMAGE_INDEXED8 ? 7 : 255;
    // bpp counts bytes here: it is multiplied by 8 for the new buffer's depth and by the width for
    // the length of a row.
    const int16_t out = BufCreate(int16_t(bpp * 8), int16_t(width), int16_t(height), 1, 4, BUF_ANY);
    if (out < 1) return out;
    int16_t result = 1;
    {
        // The row scopes sit in a block of their own so that both are gone before the buffer is
        // freed or returned.
        RowScope in(t.image, 0, ROW_READ), dst(out, 0, ROW_WRITE);
        if (in.Result() != 1 || dst.Result() != 1) result = ERR_READ;
        ProgressBegin(IDS_INVERT_PROGRESS, nullptr, height, TRUE);
        const WORD bytes = WORD(width * bpp);
        for (WORD y = 0; result == 1 && y < height; ++y) {
            const auto s = in.Next();
            const auto d = dst.Next();
            if (s.empty() || d.empty()) {
                result = ERR_READ;
                break;
            }
            if (mask == 255)
                RowCopyInverted(d.data(), s.data(), bytes);
            else
                RowCopyInvertedMasked(d.data(), s.data(), bytes, mask);
            // A cancel leaves a partly filled buffer, which the check after the block frees.
            if (ProgressStep(y)) result = ERR_CANCELLED;
        }
        ProgressEnd(TRUE);
        if (result == 1 && dst.End() != 1) result = ERR_WRITE;
    }
    if (result != 1) {
        BufFree(out);
        return result;
    }
    BufSetModified(out, BI_MODIFIED, 1);
    return out;
}

}  // namespace

// True means the beep has already sounded, so a caller just returns. Indexed images are refused
// only while a mask exists: a palette change recolours every pixel that uses an entry, inside the
// mask or not.
bool ToneRefusesType(HWND view) noexcept
{
    int16_t type = ViewImageType(view);
    if (type == IMAGE_SCREEN16) type = IMAGE_INDEXED16;
    const int16_t doc = ViewGetDoc(view);
    const bool masked = DocGetInfo(doc, DI_MASK) > 0;
    if (type == IMAGE_BLACK_WHITE || type == IMAGE_INDEXED8 ||
        ((type == IMAGE_INDEXED || type == IMAGE_INDEXED16) && masked)) {
        MessageBeep(MB_ICONHAND);
        return true;
    }
    return false;
}

void ToneOnCommand(WORD id) noexcept
{
    const HWND view = ToneActiveView();
    if (!view || !IsWindow(view) || Shell().docWindowCount <= 0) return;
    ToneCommitFloating(view);
    switch (id) {
        case CMD_INVERT:
            CmdInvert();
            break;
        case CMD_TONE_ADJUST:
            CmdToneAdjust();
            break;
        case CMD_BRIGHT_CONTRAST:
            CmdBrightContrast();
            break;
        case CMD_HUE_SATURATION:
            CmdHueSaturation(0, HWND{});
            break;
        case CMD_POSTERIZE:
            CmdPosterize();
            break;
        default:
            break;
    }
}

void CmdInvert() noexcept
{
    const HWND view = ToneActiveView();
    if (!view) return;
    AdjustTarget& t = Target();
    if (PrepareAdjustTarget(view, &t) != 0) return;
    const HCURSOR previous = SetCursor(Shell().waitCursor);
    UndoReset(UNDO_RESET_DISCARD);
    int16_t result = 1;
    if (t.type == IMAGE_RGB || t.type == IMAGE_GRAY || t.type == IMAGE_BLACK_WHITE ||
        t.type == IMAGE_INDEXED8) {
        const int16_t out = InvertPixels(t);
        result = out < 1 ? out : ToneInstallBuffer(out, CMD_INVERT);
    } else {
        const HPALETTE inverted = PalInvert(t.palette);
        if (inverted) {
            PaletteInstall(inverted, CMD_INVERT);
            // Only the palette changed, but the image looks different, so its buffer is marked as
            // modified too.
            BufSetModified(t.image, BI_MODIFIED, 1);
        } else {
            result = ERR_NO_MEMORY;
        }
    }
    // The cursor is restored before an error box can open. A cancel ends without a message.
    SetCursor(previous);
    if (result < 0 && result != ERR_CANCELLED) ShowErrorCode(Shell().frameWindow, result, DWORD(0), DWORD(0));
}

}  // namespace fotrel

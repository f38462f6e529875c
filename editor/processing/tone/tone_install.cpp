// Installing a tone result in the active document.
#include "editor/processing/tone/tone_internal.h"
#include "editor/store/store.h"

namespace fotrel {

int16_t ToneInstallBuffer(int16_t buffer, WORD /*label*/) noexcept
{
    // The edit room's result installation (with its undo) is not part of
    // the editor yet: the result is refused, and the image stays as it was.
    BufFree(buffer);
    return ERR_NOT_INITIALISED;
}

void ToneCommitFloating(HWND /*view*/) noexcept
{
    // Floating selections come with the edit room; until then a document
    // holds none that is not detached, and there is nothing to merge.
}

}  // namespace fotrel

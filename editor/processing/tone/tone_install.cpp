// Installing a tone result in the active document, and the merge of its
// floating selection before a tone command.
#include "editor/edit/edit.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/store/store.h"

namespace fotrel {

int16_t ToneInstallBuffer(int16_t buffer, WORD label) noexcept
{
    const int16_t result = DocInstallResult(buffer, label);
    if (result < 0) BufFree(buffer);
    return result < 0 ? result : int16_t(1);
}

void ToneCommitFloating(HWND view) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    if (DocGetInfo(doc, DI_FLOATING) > 0 && DocGetInfo(doc, DI_FLOATING_DETACHED) == 0)
        SelCommitFloating(view, WORD(COMMIT_NO_REPAINT | COMMIT_RELIFT));
}

}  // namespace fotrel

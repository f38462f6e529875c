// Installing a filter result in the active document, and the merge of its
// floating selection before a run.
#include "editor/edit/edit.h"
#include "editor/processing/filters/filters_internal.h"
#include "editor/store/store.h"

namespace fotrel {

void FilterCommitFloating(HWND view) noexcept
{
    SelCommitFloating(view, WORD(COMMIT_NO_REPAINT | COMMIT_RELIFT));
}

int16_t FilterInstallResult(int16_t buffer, WORD label) noexcept
{
    const int16_t result = DocInstallResult(buffer, label);
    if (result < 0) BufFree(buffer);
    return result < 0 ? result : int16_t(1);
}

}  // namespace fotrel

// Fuzz target: compiled script bytes through the layout checks and the
// installer's loader, and the same bytes as script source through the compiler.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "installer/installer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nxins::ScriptCompiled out;
    nxins::ScriptImageDecode(std::span<const BYTE>(data, size), nxins::SCRIPT_KEY_DEFAULT, out);
    if (nxins::ScriptLoadImage(std::span<const BYTE>(data, size), "fuzz") == 1) {
        // Every row of a loaded script names a terminated text inside the pool.
        for (int32_t i = 0; i < nxins::Ins().statements.count; ++i)
            (void)std::strlen(nxins::ScriptStatementText(i));
        for (WORD i = 0; i < nxins::Ins().labels.count; ++i) nxins::ScriptJumpToLabel(i);
    }
    std::vector<nxins::ScriptCompileError> errors;
    nxins::ScriptCompileSource(std::string_view(reinterpret_cast<const char*>(data), size), out, errors);
    return 0;
}

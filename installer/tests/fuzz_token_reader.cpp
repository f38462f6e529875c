// Fuzz target: any statement text through the token reader, raw and with
// names replaced, with and without double-byte characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/installer.h"
#include "kernel/desktop_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096) return 0;
    Desktop().dbcs = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (bool raw : {true, false}) {
        nxins::ScriptReadBegin(text.c_str());
        nxins::ScriptToken token;
        // Every call consumes at least one byte or reports the end.
        for (size_t i = 0; i <= text.size() + 1; ++i) {
            const WORD before = nxins::ScriptReadPos();
            const nxins::TokenKind kind = nxins::ScriptNextToken(token, raw);
            if (kind == nxins::TOKEN_END) break;
            if (nxins::ScriptReadPos() <= before) __builtin_trap();
        }
    }
    return 0;
}

// Fuzzes the execute-command parser: any bytes as the text of a commands block.
#include <string>
#include <vector>

#include "dde/dde.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DdeCommand> commands;
    const bool ok = DdeParseCommands(std::string(reinterpret_cast<const char*>(data), size), commands);
    if (!ok && !commands.empty()) __builtin_trap();  // a refusal leaves nothing half parsed
    return 0;
}

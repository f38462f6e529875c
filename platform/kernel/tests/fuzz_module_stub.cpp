// Fuzzes the reader of program stub files.
#include <cstring>

#include "kernel/module.h"

// Feeds arbitrary bytes to ModuleStubName and traps if it returns 0 with an empty or over-long
// name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char name[MODULE_STUB_NAME_LIMIT + 1];
    if (ModuleStubName(reinterpret_cast<const char*>(data), size, name) == 0 &&
        (name[0] == '\0' || std::strlen(name) > MODULE_STUB_NAME_LIMIT))
        __builtin_trap();
    return 0;
}

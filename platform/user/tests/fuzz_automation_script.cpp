// Fuzz target: the desktop automation's script reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "user/user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<AutomationStep> steps;
    std::string error;
    AutomationParse(std::string(reinterpret_cast<const char*>(data), size), "fuzz", steps, error);
    return 0;
}

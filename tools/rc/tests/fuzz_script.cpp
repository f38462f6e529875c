// Fuzz entry for the resource compiler: any text as a script, compiled and emitted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rc_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    rc::Options options{"FUZZ", {}};
    rc::Output out;
    std::string error;
    if (rc::CompileText(text, "/nonexistent/fuzz.rc", options, out, error)) rc::EmitSource(out, "FUZZ");
    return 0;
}

// Fuzzes the EPS probe and reader with whole files on the emulated disk.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzreader::Start("eps");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzreader::RunOne<fotrel::EpsHeader>(
        data, size, [](HFILE f, fotrel::EpsHeader* h) { return fotrel::EpsProbe(f, h, nullptr); }, fotrel::EpsRead);
}

// Fuzzes the PCX probe and reader with whole files on the emulated disk.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzreader::Start("pcx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzreader::RunOne<fotrel::PcxHeader>(
        data, size, [](HFILE f, fotrel::PcxHeader* h) { return fotrel::PcxProbe(f, h, nullptr); }, fotrel::PcxRead);
}

// Fuzzes the TARGA probe and reader with whole files on the emulated disk.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzreader::Start("targa");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzreader::RunOne<fotrel::TargaHeader>(
        data, size, [](HFILE f, fotrel::TargaHeader* h) { return fotrel::TargaProbe(f, h); }, fotrel::TargaRead);
}

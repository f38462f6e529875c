// Fuzzes the BMP probe and reader with whole files on the emulated disk.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzreader::Start("bmp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzreader::RunOne<fotrel::BmpHeader>(
        data, size, [](HFILE f, fotrel::BmpHeader* h) { return fotrel::BmpProbe(f, h); }, fotrel::BmpRead);
}

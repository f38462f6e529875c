// Fuzzes the GIF probe and reader with whole files on the emulated disk.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzreader::Start("gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzreader::RunOne<fotrel::GifHeader>(
        data, size, [](HFILE f, fotrel::GifHeader* h) { return fotrel::GifProbe(f, h, nullptr); }, fotrel::GifRead);
}

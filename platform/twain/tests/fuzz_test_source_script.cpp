// Fuzzes the test source's script: the input is the whole TESTSRC.INI, and
// whatever it holds the script read from it stays within its ranges.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_desktop.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (FuzzDesktopStart("fuzz_test_source_script"), true);
    (void)started;
    if (size > 65536) return 0;
    const HFILE f = _lcreat(TESTSRC_SCRIPT, 0);
    if (f == HFILE_ERROR) return 0;
    _lwrite(f, data, UINT(size));
    _lclose(f);
    std::vector<char> problems;
    const TestSourceScript s = TestSourceReadScript(nullptr, &problems);
    const bool ok =
        s.Width >= 1 && s.Width <= TESTSRC_SIZE_MAX && s.Height >= 1 && s.Height <= TESTSRC_SIZE_MAX &&
        s.PixelType <= TWPT_PALETTE && s.Mechanism <= TWSX_MEMORY && s.Images >= 1 &&
        (s.NativeBits == 0 || s.NativeBits == 16) && s.ProductName[sizeof s.ProductName - 1] == 0 &&
        s.DefaultFile[sizeof s.DefaultFile - 1] == 0;
    if (!ok) __builtin_trap();
    // The current mechanism is always one the source takes, when it takes any.
    if ((s.Mechanisms[0] || s.Mechanisms[1] || s.Mechanisms[2]) && !s.Mechanisms[s.Mechanism])
        __builtin_trap();
    return 0;
}

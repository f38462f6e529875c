// Fuzzes a command file's Process line: the text is read as the step
// record's numbers and the pipeline runs on a small RGB or gray image
// (the first byte picks which, and the image's size). Whatever the numbers,
// the run either gives a new image of a sane size or nothing, and no
// buffer is left behind.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "editor/helper/helper.h"
#include "editor/helper/protocol.h"
#include "editor/shell/shell.h"
#include "fuzz_desktop.h"
#include "user/user.h"

using namespace fotrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzDesktopStart("process-line");
    BufStoreInit();
    DocTableInit();
    ViewTableInit();
    // One box stays open for the whole run, so the steps' refusals show none.
    MessageBoxEnter();
    MsgBoxScriptStrict(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const BYTE pick = data[0];
    char line[101] = {};
    std::memcpy(line, data + 1, std::min<size_t>(size - 1, sizeof line - 1));
    PostProcessStep step{};
    PostProcessParseLine(line, &step);
    // Keep resamples small: the fuzzer looks for faults, not for memory.
    if (step.resample && (step.resampleWidth > 64 || step.resampleHeight > 64 || step.resampleUnit != 0))
        step.resample = 0;
    const int16_t bits = pick & 1 ? 24 : 8;
    const int16_t width = int16_t(1 + (pick >> 1 & 7)), height = int16_t(1 + (pick >> 4 & 7));
    const int16_t source = BufCreate(bits, width, height, 1, 4, BUF_ANY);
    if (source < 1) return 0;
    const int16_t before = TableList(Store().table, nullptr);
    step.freeSource = 0;
    const int16_t result = PostProcessApply(source, step);
    if (result > 0) {
        if (BufGetInfo(result, BI_BITS) != bits) __builtin_trap();
        if (TableList(Store().table, nullptr) != before + (result != source ? 1 : 0)) __builtin_trap();
        if (result != source) BufFree(result);
    } else if (TableList(Store().table, nullptr) != before) {
        __builtin_trap();
    }
    BufFree(source);
    return 0;
}

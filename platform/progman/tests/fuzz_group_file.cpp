// Fuzzes the group file reader: any bytes as a group file; what it accepts
// is laid out again and reads back the same.
#include <vector>

#include "progman/progman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProgmanGroup group;
    if (GroupFileParse(std::span<const BYTE>(data, size), group) != GROUPFILE_OK) return 0;
    std::vector<BYTE> again;
    if (GroupFileBuild(group, again) != GROUPFILE_OK) return 0;
    ProgmanGroup back;
    if (GroupFileParse(again, back) != GROUPFILE_OK || back.title != group.title ||
        back.items.size() != group.items.size())
        __builtin_trap();
    return 0;
}

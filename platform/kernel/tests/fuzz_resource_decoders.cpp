// Fuzz entry for the resource readers: bitmap, cursor and icon files and menu, accelerator and dialog templates.
#include <cstddef>
#include <cstdint>

#include "resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const BYTE> bytes(data, size);
    DibImage dib;
    DibDecode(bytes, dib);
    IconImage image;
    IconDecode(bytes, false, image);
    IconDecode(bytes, true, image);
    std::vector<MenuTemplateItem> menu;
    MenuTemplateParse(bytes, menu);
    std::vector<AccelEntry> accel;
    AccelTableParse(bytes, accel);
    DialogTemplate dialog;
    DialogTemplateParse(bytes, dialog);
    return 0;
}

// The installer's string table, read from its compiled resources.
#include "installer/installer.h"
#include "kernel/resource.h"

DECLARE_RESOURCE_SET(NXINS);

namespace nxins {

int16_t InsLoadString(UINT id, LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    return ResourceSetLoadString(ResourceSet_NXINS(), id, buffer, size);
}

}  // namespace nxins

// Starting helper programs and the acquisition entries of the settings file.
#include "editor/core/shell.h"

namespace fotrel {
}  // namespace fotrel

// The effect plug-in command table: a command table and a file-name table
// that would name the commands of effect libraries. Nothing in the editor
// registers such commands, so the table stays absent and every lookup
// answers that the id is no effect command.
#include <cstdint>

#include "helper.h"

namespace fotrel {

namespace {

struct EffectTable {
    HGLOBAL commands;  // absent (0) for the whole run
    HGLOBAL files;
    int16_t count;
};
constexpr EffectTable effects{};

}  // namespace

int16_t EffectFindCommand(WORD id) noexcept
{
    (void)id;
    if (!effects.commands || effects.count == 0) return -1;
    return -1;
}

void EffectRun(int16_t index) noexcept
{
    // Only an index that EffectFindCommand returned may be run; there is none.
    (void)index;
}

int16_t EffectGetHelpFile(WORD id, char* buffer) noexcept
{
    (void)buffer;  // stays as it was
    return EffectFindCommand(id) < 0 ? int16_t(-1) : int16_t(0);
}

}  // namespace fotrel

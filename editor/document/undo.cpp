// The one-level undo record: its states, the reset modes and the Undo menu text.
#include <cstring>

#include "document.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/user.h"

namespace fotrel {

namespace {

thread_local UndoRecord undo{0, UNDO_NOTHING, 0, UNDO_KIND_NONE, 0, 0, 0, 0, 0, 0, nullptr};
thread_local UndoMenuPort menuPort{};

void UndoDesktopReset() noexcept
{
    undo = UndoRecord{};
    undo.state = UNDO_NOTHING;
    menuPort = UndoMenuPort{};
}
const DesktopResetHookRegistration resetUndo(UndoDesktopReset, HOOK_ORDER_MEMORY - 3);

int16_t LoadText(UINT id, char* buffer, int16_t size) noexcept
{
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (menuPort.loadString) return menuPort.loadString(id, buffer, size);
    return LoadString(TaskGetInstance(TaskCurrent()), id, buffer, size);
}

// Appends text to out (capacity bytes, always terminated); cut at the end.
void Append(char* out, size_t capacity, const char* text) noexcept
{
    const size_t used = std::strlen(out);
    if (used + 1 >= capacity) return;
    const size_t n = std::min(std::strlen(text), capacity - 1 - used);
    std::memcpy(out + used, text, n);
    out[used + n] = 0;
}

void AppendString(char* out, size_t capacity, UINT id) noexcept
{
    char text[128];
    LoadText(id, text, int16_t(sizeof text));
    Append(out, capacity, text);
}

// The label as the menu shows it: a string, or the command's own menu text
// up to its first "." or tab and without its first "&".
void AppendLabel(char* out, size_t capacity, WORD label) noexcept
{
    if (label == UNDO_LABEL_EDIT_COLOR_TABLE) return AppendString(out, capacity, IDS_EDIT_COLOR_TABLE);
    if (label & UNDO_LABEL_STRING) return AppendString(out, capacity, label & 0x7FFF);
    char text[128] = "";
    if (menuPort.commandText) {
        menuPort.commandText(label, text, int16_t(sizeof text));
    } else if (menuPort.frameMenu) {
        GetMenuString(menuPort.frameMenu(), label, text, int16_t(sizeof text), MF_BYCOMMAND);
    }
    text[sizeof text - 1] = 0;
    text[std::strcspn(text, ".\t")] = 0;
    if (char* amp = std::strchr(text, '&')) std::memmove(amp, amp + 1, std::strlen(amp));
    Append(out, capacity, text);
}

bool HoldsData(const UndoRecord& u) noexcept { return u.state == UNDO_AVAILABLE || u.state == UNDO_REDO; }

// Frees what the record saved and clears its saved word and kind.
void Discard() noexcept
{
    if (undo.kind == UNDO_KIND_BUFFER) {
        if (undo.saved > 0) BufFree(undo.saved);
    } else if (undo.kind == UNDO_KIND_CALLBACK) {
        if (undo.saved != 0 && undo.callback) undo.callback(UNDO_CALLBACK_DISCARD, &undo, 0, 0);
    }
    undo.saved = 0;
    undo.kind = UNDO_KIND_NONE;
}

}  // namespace

UndoRecord* UndoInit() noexcept
{
    undo = UndoRecord{};
    undo.state = UNDO_NOTHING;
    return &undo;
}

UndoRecord& Undo() noexcept { return undo; }
UndoMenuPort& UndoMenu() noexcept { return menuPort; }

int16_t UndoReset(int16_t how) noexcept
{
    switch (how) {
    case UNDO_RESET_ON:
        if (undo.state == UNDO_OFF) undo.state = UNDO_NOTHING;
        return 1;
    case UNDO_RESET_OFF:
    case UNDO_RESET_DISCARD: {
        const bool off = how == UNDO_RESET_OFF;
        if (undo.state == UNDO_OFF) return 1;
        if (HoldsData(undo)) Discard();
        undo.state = off ? UNDO_OFF : UNDO_NOTHING;
        undo.document = 0;
        if (menuPort.frameMenu) UndoUpdateMenu(0, menuPort.frameMenu(), CMD_UNDO);
        return 1;
    }
    default:
        return ERR_INVALID_PARAMETER;
    }
}

UndoMenuItem UndoMenuCompose(int16_t doc, WORD item) noexcept
{
    UndoMenuItem m{};
    const bool textOnly = item == MENU_CONTEXT_UNDO || item == MENU_PANEL_UNDO;
    if (undo.state == UNDO_OFF || undo.state == UNDO_NOTHING) {
        if (!textOnly) {
            AppendString(m.text, sizeof m.text, undo.state == UNDO_OFF ? IDS_UNDO_DISABLED : IDS_CANT_UNDO);
            m.hasText = TRUE;
        }
        return m;
    }
    if (!HoldsData(undo) || undo.document != doc) return m;   // greyed; the text stays
    AppendString(m.text, sizeof m.text, undo.state == UNDO_AVAILABLE ? IDS_UNDO : IDS_REDO);
    AppendString(m.text, sizeof m.text, IDS_UNDO_BLANK);
    AppendLabel(m.text, sizeof m.text, undo.label);
    if (item != MENU_PANEL_UNDO) {
        AppendString(m.text, sizeof m.text, IDS_UNDO_TAB);
        AppendString(m.text, sizeof m.text, IDS_UNDO_ACCEL);
    }
    m.hasText = TRUE;
    m.enabled = TRUE;
    return m;
}

int16_t UndoUpdateMenu(int16_t doc, HMENU menu, WORD item) noexcept
{
    if (!menu) return 0;
    const UndoMenuItem m = UndoMenuCompose(doc, item);
    if (menuPort.setItem) {
        menuPort.setItem(menu, item, m.hasText ? m.text : nullptr, m.enabled);
        return 1;
    }
    if (m.hasText) {
        const UINT state = m.enabled ? MF_ENABLED : MF_GRAYED | MF_DISABLED;
        ModifyMenu(menu, item, MF_BYCOMMAND | MF_STRING | state, item, m.text);
    } else {
        EnableMenuItem(menu, item, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    }
    return 1;
}

int16_t UndoUpdateMenu(int16_t doc, char* buffer, int16_t size, WORD item) noexcept
{
    const UndoMenuItem m = UndoMenuCompose(doc, item);
    if (!m.hasText || !buffer || size <= 0) return 0;
    buffer[0] = 0;
    Append(buffer, size_t(size), m.text);
    return 1;
}

}  // namespace fotrel

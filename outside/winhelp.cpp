// WinHelp of the emulated desktop: requests are logged and recorded, no help window appears.
#include <cstring>
#include <mutex>

#include "kernel/desktop.h"
#include "kernel/task_hooks.h"
#include "outside.h"

namespace {

// Serves WinHelp by checking each request, logging it and appending it to one list that tests can
// read and clear. A refused request is logged but not recorded. The list is shared state behind a
// mutex, and it is emptied by a desktop reset as well as on demand. RegisterAll, also here,
// registers the outside modules and has to run before they are loaded or started.
struct HelpState {
    std::mutex mutex;
    std::vector<outside::HelpRequest> requests;
};

HelpState& State() noexcept
{
    // Built on first use, so it is ready whatever the order in which static objects are set up.
    static HelpState s;
    return s;
}

void OnReset() noexcept
{
    HelpState& s = State();
    std::lock_guard lock(s.mutex);
    s.requests.clear();
}

const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS);

constexpr size_t KEY_LIMIT = 255;   // characters of a partial key kept

// Doubles as the list of served commands: null makes WinHelp refuse the request.
const char* CommandName(UINT command) noexcept
{
    switch (command) {
    case HELP_CONTEXT: return "HELP_CONTEXT";
    case HELP_QUIT: return "HELP_QUIT";
    case HELP_INDEX: return "HELP_INDEX";
    case HELP_HELPONHELP: return "HELP_HELPONHELP";
    case HELP_PARTIALKEY: return "HELP_PARTIALKEY";
    default: return nullptr;
    }
}

}  // namespace

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, LPARAM data) noexcept
{
    const char* name = CommandName(command);
    if (!name) {
        DesktopLog("WinHelp: command 0x%X refused", command);
        return FALSE;
    }
    if (!helpFile && command != HELP_QUIT && command != HELP_HELPONHELP) {
        DesktopLog("WinHelp: %s without a help file refused", name);
        return FALSE;
    }
    outside::HelpRequest r;
    r.hwnd = hwnd;
    r.file = helpFile ? helpFile : "";
    r.command = command;
    r.task = TaskCurrent();
    // Only for this command is data a pointer. The text is copied, at most 255 characters of it,
    // so the record does not depend on the caller's buffer.
    if (command == HELP_PARTIALKEY) {
        const char* key = LParamToPtr<const char>(data);
        if (key) r.key.assign(key, strnlen(key, KEY_LIMIT));
        DesktopLog("WinHelp %s %s \"%s\"", r.file.c_str(), name, r.key.c_str());
    } else {
        r.data = data;
        DesktopLog("WinHelp %s %s %lld", r.file.c_str(), name, static_cast<long long>(data));
    }
    HelpState& s = State();
    std::lock_guard lock(s.mutex);
    s.requests.push_back(std::move(r));
    return TRUE;
}

namespace outside {

std::vector<HelpRequest> WinHelpRequests() noexcept
{
    HelpState& s = State();
    std::lock_guard lock(s.mutex);
    // The copy is made before the lock is released, so callers can walk it freely.
    return s.requests;
}

void WinHelpClearRequests() noexcept { OnReset(); }

void RegisterAll() noexcept
{
    RegisterFrici();
    RegisterNxscan();
    RegisterFrfind();
    RegisterNxui();
    RegisterNmisc();
    RegisterKbtrap();
}

}  // namespace outside

// WinExec, LoadModule and TaskStart: built-in programs started as tasks from their stub files.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "desktop.h"
#include "scheduler_internal.h"

#if __has_include("module.h")
#include "module.h"
#define SUITE_HAVE_MODULES 1
#endif

namespace {

constexpr size_t TAIL_LIMIT = 127;
constexpr WORD ERR_FILE_NOT_FOUND = 2;
constexpr WORD ERR_NOT_A_MODULE = 11;

// The name ends in an extension when its last component has a dot.
bool HasExtension(const std::string& path) noexcept
{
    const size_t slash = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a directory: "C:\GAMES.DIR\PLAY" has no
    // extension, "C:\GAMES.DIR\PLAY.EXE" has one.
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

#if SUITE_HAVE_MODULES

HINSTANCE TaskStart(const ModuleDesc* module, const char* tail, int show) noexcept
{
    return TaskStartWithHandle(module, tail, show, nullptr);
}

// Returns the new instance, an error code below 32 in its place, or null when no task could be
// spawned. *task is cleared first, so it holds a handle only once a task exists.
HINSTANCE TaskStartWithHandle(const ModuleDesc* module, const char* tail, int show, HTASK* task) noexcept
{
    if (task) *task = HTASK{};
    if (!module) return HINSTANCE(WORD(ERR_FILE_NOT_FOUND));
    if (module->kind != MODULE_PROGRAM || !module->winMain) return HINSTANCE(WORD(ERR_NOT_A_MODULE));
    std::string cmd = tail ? tail : "";
    if (cmd.size() > TAIL_LIMIT) cmd.resize(TAIL_LIMIT);

    const WINMAINPROC winMain = module->winMain;
    // The command tail is captured by value because the task body runs on its own and cannot rely
    // on this call's locals.
    Task* t = TaskSpawn(module->fileName, HINSTANCE{}, [winMain, cmd, show]() -> int {
        // The instance cannot be captured: it is made after the spawn, since ModuleCreateInstance
        // needs the task's handle. If that failed, the task ends with -1.
        const HINSTANCE instance = TaskGetInstance(TaskCurrent());
        if (!instance) return -1;
        // winMain gets a writable copy. The tail was cut to TAIL_LIMIT, so the extra zeroed byte
        // always terminates it.
        char buffer[TAIL_LIMIT + 1] = {};
        std::memcpy(buffer, cmd.data(), cmd.size());
        return winMain(instance, ModulePrevInstance(instance), buffer, show);
    });
    if (!t) return HINSTANCE{};
    const HINSTANCE instance = ModuleCreateInstance(*module, t->handle);
    {
        // The instance and its release must be in place before TaskRunFirst, because the task body
        // looks the instance up as it starts.
        std::lock_guard lock(Sched().mutex);
        t->instance = instance;
        if (instance) t->onEnd = [instance] { ModuleReleaseInstance(instance); };
    }
    if (task) *task = t->handle;
    TaskRunFirst(t);
    return instance;
}

// The first blank ends the program name and quotes have no special meaning: "  play  /s 2" gives
// the program "play.EXE" and the tail "/s 2".
UINT WinExec(LPCSTR cmdLine, UINT show) noexcept
{
    if (!cmdLine) return ERR_FILE_NOT_FOUND;
    const char* p = cmdLine;
    while (IsBlank(*p)) ++p;
    const char* start = p;
    while (*p && !IsBlank(*p)) ++p;
    std::string program(start, p);
    while (IsBlank(*p)) ++p;
    const std::string tail = p;
    if (program.empty()) return ERR_FILE_NOT_FOUND;
    if (!HasExtension(program)) program += ".EXE";

    const ModuleDesc* module = nullptr;
    const WORD error = ModuleFromFile(program.c_str(), &module);
    UINT result = error;
    // A non-zero error is itself the result; module is used only when there is none.
    if (!error) result = WORD(TaskStart(module, tail.c_str(), int(show)));
    DesktopLog("WinExec \"%s\" -> %u", cmdLine, unsigned(result));
    return result;
}

HINSTANCE LoadModule(LPCSTR moduleName, LPVOID params) noexcept
{
    if (!moduleName) return HINSTANCE(WORD(ERR_FILE_NOT_FOUND));
    std::string program = moduleName;
    if (!HasExtension(program)) program += ".EXE";
    std::string tail;
    int show = 1;
    if (const auto* block = static_cast<const LOADPARAMS*>(params)) {
        if (block->lpszCmdLine) {
            // The command line is counted: its first byte is the length. The cast to BYTE keeps
            // lengths above 127 from turning negative. A length of 5 followed by " /s 2" yields
            // "/s 2".
            const BYTE length = BYTE(block->lpszCmdLine[0]);
            tail.assign(block->lpszCmdLine + 1, std::min<size_t>(length, TAIL_LIMIT));
            // For an all-blank tail the search gives npos, which min turns into the whole length,
            // leaving the tail empty.
            tail.erase(0, std::min(tail.find_first_not_of(" \t"), tail.size()));
        }
        // The first word must be at least 2 before the second is read as the show value; otherwise
        // show stays 1.
        if (block->lpwShow && block->lpwShow[0] >= 2) show = block->lpwShow[1];
    }
    const ModuleDesc* module = nullptr;
    const WORD error = ModuleFromFile(program.c_str(), &module);
    const HINSTANCE result = error ? HINSTANCE(error) : TaskStart(module, tail.c_str(), show);
    DesktopLog("LoadModule \"%s\" -> %u", moduleName, unsigned(WORD(result)));
    return result;
}

#else

HINSTANCE TaskStart(const ModuleDesc*, const char*, int) noexcept { return HINSTANCE(WORD(ERR_NOT_A_MODULE)); }
HINSTANCE TaskStartWithHandle(const ModuleDesc*, const char*, int, HTASK* task) noexcept
{
    // Cleared as in the module build, so the caller does not keep an old handle after the failure.
    if (task) *task = HTASK{};
    return HINSTANCE(WORD(ERR_NOT_A_MODULE));
}
UINT WinExec(LPCSTR, UINT) noexcept { return ERR_FILE_NOT_FOUND; }
HINSTANCE LoadModule(LPCSTR, LPVOID) noexcept { return HINSTANCE(WORD(ERR_FILE_NOT_FOUND)); }

#endif

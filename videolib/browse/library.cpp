// NBROWSE.DLL as a module: its one record, LibMain and WEP, the exports, the error record and
// the messages it shows, and its use of NMISC for the current directory.
#include <cstring>
#include <type_traits>

#include "browse_internal.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"

DECLARE_RESOURCE_SET(NBROWSE);

namespace nbrowse {
namespace {

constexpr char MODULE_NAME[] = "NBROWSE";
constexpr size_t ERROR_TEXT_BYTES = outside::NMISC_ERROR_TEXT_MAX + 1;

// The module layer hands the record out zeroed, without running constructors.
static_assert(std::is_trivially_copyable_v<BrowseState>);

// The record from the library's first load to its last free: every call
// reaches it, so it is kept here rather than looked up by name each time.
BrowseState* loaded = nullptr;
void OnReset() noexcept { loaded = nullptr; }
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_MODULES);

// NMISC for the calls the library makes outside a dialog too.
template <class F>
F Nmisc(WORD ordinal) noexcept
{
    const BrowseState* s = Browse();
    const HINSTANCE nmisc = s && s->nmisc ? s->nmisc : GetModuleHandle("NMISC");
    return nmisc ? reinterpret_cast<F>(GetProcAddress(nmisc, MAKEINTRESOURCE(ordinal))) : nullptr;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    BrowseState* s = ModuleInstanceData<BrowseState>(instance);
    if (!s) return 0;
    loaded = s;
    s->instance = instance;
    s->sortKey = STR_KEY_NAME;
    s->sortOrder = IDC_ASCENDING;
    // The data segment needs no unlocking here: the record never moves.
    IntlRead();
    return 1;
}

int WEP(int16_t) noexcept
{
    loaded = nullptr;
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"WEP", NBROWSE_ORD_WEP, ModuleExportProc(WEP)},
    {"NBFINDFILE", NBROWSE_ORD_NBFINDFILE, ModuleExportProc(NBFINDFILE)},
    {"FINDFILEHOOKDLGPROC", NBROWSE_ORD_FINDFILEHOOKDLGPROC, ModuleExportProc(FINDFILEHOOKDLGPROC)},
    {"HOOK_LST1_PROC", NBROWSE_ORD_HOOK_LST1_PROC, ModuleExportProc(HOOK_LST1_PROC)},
    {"RENAMEDLGPROC", NBROWSE_ORD_RENAMEDLGPROC, ModuleExportProc(RENAMEDLGPROC)},
    {"NFDFINDFILE", NBROWSE_ORD_NFDFINDFILE, ModuleExportProc(NFDFINDFILE)},
};

const ModuleDesc NBROWSE_MODULE{"NBROWSE.DLL", MODULE_NAME,        MODULE_LIBRARY, nullptr,
                                LibMain,       WEP,                EXPORTS,        ResourceSet_NBROWSE(),
                                sizeof(BrowseState)};
const ModuleRegistration registration(NBROWSE_MODULE);

}  // namespace

void RegisterModule() noexcept { ModuleRegisterBuiltin(NBROWSE_MODULE); }

BrowseState* Browse() noexcept { return loaded; }

int16_t BrowseString(WORD id, LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const BrowseState* s = Browse();
    return s ? LoadString(s->instance, id, buffer, size) : 0;
}

void BrowseError(WORD function, WORD place, WORD stringId) noexcept
{
    char text[ERROR_TEXT_BYTES];
    BrowseString(stringId, text, sizeof text);
    // The record lives in NMISC beyond its loads, so a load for this call alone serves.
    const bool loaded = GetModuleHandle("NMISC") != HMODULE{};
    const HINSTANCE nmisc = loaded ? HINSTANCE{} : LoadLibrary("NMISC.DLL");
    if (const auto set = Nmisc<outside::NmSetErrorProc>(outside::NMISC_ORD_SETERROR))
        set(NBROWSE_MODULE_NUMBER, function, place, stringId, text);
    if (WORD(nmisc) >= 32) FreeLibrary(nmisc);
}

int16_t BrowseMessage(HWND dialog, WORD stringId, LPCSTR arg, UINT style) noexcept
{
    const BrowseState* s = Browse();
    char format[256], text[512], caption[128] = {};
    BrowseString(stringId, format, sizeof format);
    const WsArg args[] = {WsArg(arg ? arg : "")};
    if (std::strstr(format, "%s")) wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args, 1));
    else lstrcpyn(text, format, sizeof text);
    if (s) LoadString(s->busy, s->captionId, caption, sizeof caption);
    return MessageBox(dialog, text, caption[0] ? caption : nullptr, style);
}

bool BrowseGetCurDir(LPSTR buffer) noexcept
{
    buffer[0] = '\0';
    const auto get = Nmisc<outside::NmGetCurDirProc>(outside::NMISC_ORD_GETCURDIR);
    static_assert(NB_PATH_BYTES >= outside::NMISC_PATH_BYTES);
    return get && get(buffer) > 0;
}

bool BrowseSetCurDir(LPCSTR path) noexcept
{
    const auto set = Nmisc<outside::NmSetCurDirProc>(outside::NMISC_ORD_SETCURDIR);
    if (!set || !path || std::strlen(path) < 2 || path[1] != ':') return false;
    const char letter = AnsiUpperChar(path[0]);
    return set(WORD(letter - 'A' + 1), path) != FALSE;
}

bool BrowseFullPath(LPCSTR name, LPSTR out) noexcept
{
    char dos[NB_PATH_BYTES];
    out[0] = '\0';
    if (!name || std::strlen(name) >= sizeof dos) return false;
    lstrcpy(dos, name);
    AnsiUpper(dos);
    AnsiToOem(dos, dos);
    char full[NB_PATH_BYTES];
    if (!_fullpath(full, dos, NB_PATH_BYTES - 1)) return false;
    OemToAnsi(full, out);
    AnsiLower(out);
    return true;
}

bool BrowseFirstToken(LPCSTR text, LPSTR out, size_t size) noexcept
{
    out[0] = '\0';
    if (!text) return true;
    while (*text == ' ' || *text == ';') ++text;
    const size_t n = std::strcspn(text, " ;");
    if (n >= size) return false;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

}  // namespace nbrowse

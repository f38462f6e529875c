// The registry of built-in modules, their instances and instance data, the
// program stub files on the emulated disk, and the library loader.
#pragma once

#include <cstring>
#include <new>
#include <span>
#include <string>

#include "wintypes.h"

struct ResourceSet;   // the compiled resources of a module (resource.h)

using WINMAINPROC = int (*)(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept;
// LibMain gets the library's instance, its data segment (the instance value
// here), the heap size and the command line; 0 refuses the load.
using LIBMAINPROC = int (*)(HINSTANCE instance, WORD dataSeg, WORD heapSize, LPSTR cmdLine) noexcept;
using WEPPROC = int (*)(int16_t exitType) noexcept;

enum : int16_t { WEP_SYSTEM_EXIT = 1, WEP_FREE_DLL = 0 };

enum ModuleKind : WORD { MODULE_PROGRAM = 0, MODULE_LIBRARY = 1 };

// An exported entry. A script may CALL it only when callWords gives the
// number of arguments it takes (0 to 16); -1 marks one scripts cannot reach.
// callKinds names each argument's kind, in order: 'W' a 16-bit value, 'S' a
// string variable's value; null means every argument is a 16-bit value.
struct ModuleExport {
    const char* name;     // may be null: reachable by ordinal only
    WORD ordinal;         // 0: reachable by name only
    FARPROC proc;
    int16_t callWords = -1;
    const char* callKinds = nullptr;
};

// What a script's CALL hands a procedure, one per argument in script order:
// a 16-bit value, or a pointer to a string variable's 128-byte value, which
// the procedure may change (at most 127 characters and the terminator).
union ModuleCallArg {
    int16_t word;
    char* text;
};
// The form of every export a script may CALL; its result is not used.
using MODULECALLPROC = LONG (*)(const ModuleCallArg* args, int16_t count) noexcept;

// Casts an exported function of any signature to the table's FARPROC.
template <class F>
inline FARPROC ModuleExportProc(F* proc) noexcept
{
    return reinterpret_cast<FARPROC>(proc);
}

struct ModuleDesc {
    const char* fileName;        // "FOTREL.EXE"
    const char* moduleName;      // "FOTREL"
    ModuleKind kind;
    WINMAINPROC winMain;         // programs
    LIBMAINPROC libMain;         // libraries; may be null
    WEPPROC wep;                 // libraries; may be null
    std::span<const ModuleExport> exports;
    const ResourceSet* resources;
    size_t instanceDataSize;     // bytes of the per-instance record (a library's one record)
};

// Error values below 32 that WinExec, LoadModule and LoadLibrary return.
enum : WORD {
    MODULE_ERR_NO_MEMORY = 0,
    MODULE_ERR_FILE_NOT_FOUND = 2,
    MODULE_ERR_PATH_NOT_FOUND = 3,
    MODULE_ERR_LINK_TO_TASK = 5,       // LoadLibrary of a program
    MODULE_ERR_NOT_A_MODULE = 11,      // the file is no stub, or names no built-in module
    MODULE_ERR_LIBRARY_INIT = 20,      // LibMain refused the load
};

// ---- The registry -----------------------------------------------------------

// Registers a module; the description must outlive the process (a static).
// Registering the same description again is harmless; another description
// under a module or file name already taken is refused.
BOOL ModuleRegisterBuiltin(const ModuleDesc& desc) noexcept;
// By module name ("FOTREL") or file name ("FOTREL.EXE"), ignoring case; a
// path before the file name is ignored. Null when none is registered.
const ModuleDesc* ModuleFind(const char* name) noexcept;

// Registers a module from a static initialiser.
struct ModuleRegistration {
    explicit ModuleRegistration(const ModuleDesc& desc) noexcept { ModuleRegisterBuiltin(desc); }
};

// ---- Stub files -------------------------------------------------------------

// A program file on the emulated disk is this text: one line naming the
// built-in module, then a line for whoever looks at it.
constexpr const char MODULE_STUB_MAGIC[] = "FOTREL SUITE MODULE ";
constexpr size_t MODULE_STUB_NAME_LIMIT = 8;   // characters of a module name
std::string ModuleStubText(const char* moduleName);
// Reads the module name from the first length bytes of a stub file into
// name. Returns 0, or 11 when the text is no stub or names no module (an
// empty name, or one longer than a module name can be).
WORD ModuleStubName(const char* text, size_t length, char (&name)[MODULE_STUB_NAME_LIMIT + 1]) noexcept;
// Finds the file as OpenFile does (a bare name is searched for) and reads the
// module it names. Returns 0 and the module, or 2 (no such file), 3 (no such
// path) or 11 (no stub, or a module that is not built in). The full path
// found is remembered for GetModuleFileName of the module's next instance.
WORD ModuleFromFile(const char* dosPath, const ModuleDesc** out) noexcept;

// ---- Instances --------------------------------------------------------------

// Makes an instance of a program for a task: a zeroed instance record and
// hPrevInstance = the newest running instance of the same module. The DOS
// path is what GetModuleFileName reports; null takes the path that
// ModuleFromFile last found, else the file name. Null when out of handles.
HINSTANCE ModuleCreateInstance(const ModuleDesc& desc, HTASK task, const char* dosPath = nullptr) noexcept;
inline HINSTANCE ModuleCreateInstance(const ModuleDesc* desc, HTASK task, const char* dosPath = nullptr) noexcept
{
    return desc ? ModuleCreateInstance(*desc, task, dosPath) : HINSTANCE{};
}
// Drops a program instance when its task ends: the libraries it still holds,
// its local heap and atoms, and its record.
void ModuleReleaseInstance(HINSTANCE instance) noexcept;

HINSTANCE ModulePrevInstance(HINSTANCE instance) noexcept;
const ModuleDesc* ModuleOfInstance(HINSTANCE instance) noexcept;
HINSTANCE ModuleTaskInstance(HTASK task) noexcept;
HTASK ModuleInstanceTask(HINSTANCE instance) noexcept;   // 0 for a library
const ModuleDesc* ModuleOfTask(HTASK task) noexcept;
// The current task's instance.
HINSTANCE ModuleCurrentInstance() noexcept;
// The instance whose data the running code uses: a library's inside a
// ModuleDataScope, else the current task's.
HINSTANCE ModuleCurrentData() noexcept;

// Library code runs on its caller's thread. While a scope is open, the
// local heap, local atoms and instance data are the library's.
class ModuleDataScope {
public:
    explicit ModuleDataScope(HINSTANCE library) noexcept;
    ~ModuleDataScope();
    ModuleDataScope(const ModuleDataScope&) = delete;
    ModuleDataScope& operator=(const ModuleDataScope&) = delete;

private:
    HINSTANCE previous_;
};

// An instance's record and its size; null for no record.
void* ModuleInstanceRecord(HINSTANCE instance, size_t* size = nullptr) noexcept;
// The running code's instance record as a T; null when it has none or it
// is smaller than a T.
template <class T>
T* ModuleInstanceData(HINSTANCE instance = ModuleCurrentData()) noexcept
{
    size_t size = 0;
    void* record = ModuleInstanceRecord(instance, &size);
    return record && size >= sizeof(T) ? static_cast<T*>(record) : nullptr;
}

// Besides the record the description sizes, each room of a program keeps
// its state in a record of its own per instance, named by a key (any
// address unique to the room): made on first use, value-initialised, and
// destroyed with the instance. Null for a dead or null instance.
using ModuleSlotDestroy = void (*)(void* record) noexcept;
void* ModuleInstanceSlot(HINSTANCE instance, const void* key, size_t size, void (*construct)(void*) noexcept,
                         ModuleSlotDestroy destroy) noexcept;
template <class T>
T* ModuleInstanceState(HINSTANCE instance = ModuleCurrentData()) noexcept
{
    static const char key = 0;   // one address per record type
    return static_cast<T*>(ModuleInstanceSlot(
        instance, &key, sizeof(T), [](void* p) noexcept { new (p) T{}; },
        [](void* p) noexcept { static_cast<T*>(p)->~T(); }));
}

// Copies bytes bytes from prevInstance's record, at the offset field has in
// the caller's record, to field. The caller's record is the one field lies
// in: the description's record or a room's. Returns the bytes copied; 0
// when field lies in none of the caller's records, the range runs past the
// end of either instance's record, or the instances are of different modules.
int16_t GetInstanceData(HINSTANCE prevInstance, BYTE* field, int16_t bytes) noexcept;

// The compiled resources of an instance's module (null for none).
const ResourceSet* ModuleResources(HINSTANCE instance) noexcept;

// ---- Libraries and the module API -------------------------------------------

// A bare name is searched for as OpenFile does; no extension means ".DLL".
// Returns the library's instance (>= 32) or an error value below 32.
HINSTANCE LoadLibrary(LPCSTR fileName) noexcept;
void FreeLibrary(HINSTANCE library) noexcept;
// By name ignoring case, or by ordinal as MAKEINTRESOURCE gives it. The
// null instance means the current task's module.
FARPROC GetProcAddress(HINSTANCE module, LPCSTR procName) noexcept;
// The export entry itself, for callers that check callWords.
const ModuleExport* ModuleFindExport(HINSTANCE module, LPCSTR procName) noexcept;
// The newest instance of a running program or the loaded library, by
// module or file name; 0 when none.
HMODULE GetModuleHandle(LPCSTR moduleName) noexcept;
// Copies the stub's DOS path, cut to size - 1 characters and terminated.
// Returns the characters copied; 0 for a dead instance or a size below 1.
int16_t GetModuleFileName(HINSTANCE module, LPSTR fileName, int16_t size) noexcept;
// Running instances of a program, or the load count of a library.
int16_t GetModuleUsage(HINSTANCE module) noexcept;
// Thunks are not needed with native pointers: the procedure itself.
inline FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) noexcept { return proc; }
inline void FreeProcInstance(FARPROC) noexcept {}
template <class F>
inline F* MakeProcInstance(F* proc, HINSTANCE) noexcept
{
    return proc;
}
template <class F>
inline void FreeProcInstance(F*) noexcept
{
}

// Libraries the task loaded and has not freed (each load counted once).
size_t ModuleTaskLibraryLoads(HTASK task) noexcept;

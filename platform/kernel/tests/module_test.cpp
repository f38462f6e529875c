// The module registry: instances and their data, exports, stub files and library loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "kernel/desktop_config.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"

namespace {

namespace fs = std::filesystem;

// Registers four small modules, two programs and two libraries, and drives them through the
// registry's calls without starting a real task. Instances are created under made-up task handles,
// and TaskBindThread decides which task the calling thread acts as, and so whose record and heap
// the calls without an instance argument use. Library tests first write stub files to a temporary
// drive C, then load them through DOS paths. The entry points report back through plain globals,
// so a test can tell how often they ran and with which data.
LPCSTR Ordinal(WORD n) { return reinterpret_cast<LPCSTR>(uintptr_t(n)); }

// ---- Test modules -----------------------------------------------------------

struct ProgRecord {
    WORD counter;
    char name[16];
    DWORD last;
};

int ProgMain(HINSTANCE, HINSTANCE, LPSTR, int) noexcept { return 0; }
// This body differs from OtherFrame's, so a linker that folds identical functions cannot give both
// one address; the export tests tell the two modules apart by address.
LRESULT ProgFrame(HWND, UINT, WPARAM, LPARAM) noexcept { return 1; }
LRESULT OtherFrame(HWND, UINT, WPARAM, LPARAM) noexcept { return 2; }

// Both programs export the same name under the same ordinal with different procedures, so a lookup
// in the wrong module gives a visibly wrong address.
const ModuleExport PROG_EXPORTS[] = {{"WNDPROCFRAME", 1, ModuleExportProc(&ProgFrame)}};
const ModuleExport OTHER_EXPORTS[] = {{"WNDPROCFRAME", 1, ModuleExportProc(&OtherFrame)}};

// The last value is the record size that ModuleInstanceData checks the requested type against. A
// program fills the main entry and leaves the two library entries null.
const ModuleDesc PROG = {"MTPROG.EXE", "MTPROG", MODULE_PROGRAM, ProgMain, nullptr, nullptr,
                         PROG_EXPORTS, nullptr, sizeof(ProgRecord)};
const ModuleDesc OTHER = {"MTOTHER.EXE", "MTOTHER", MODULE_PROGRAM, ProgMain, nullptr, nullptr,
                          OTHER_EXPORTS, nullptr, sizeof(ProgRecord)};

// The library's globals are shared by every task that loads it.
struct LibRecord {
    WORD bumps;
};
// These outlive a single test, so SetUp sets them back to zero; the exact counts expected later
// depend on that.
int libMainCalls = 0, wepCalls = 0, libShared = 0;
HINSTANCE libMainSawData{};

HLOCAL libLocal{};

// A nonzero result accepts the load. Zero, as from RefusingLibMain, makes LoadLibrary fail with
// MODULE_ERR_LIBRARY_INIT.
int LibMain(HINSTANCE, WORD, WORD, LPSTR) noexcept
{
    ++libMainCalls;
    libMainSawData = ModuleCurrentData();
    // The load test finds this block again as a local count of 1 and 64 bytes used under the
    // library's handle, so changing the size here changes that expectation.
    libLocal = LocalAlloc(LMEM_MOVEABLE, 64);   // from the library's own heap
    return 1;
}
int LibWep(int16_t) noexcept
{
    ++wepCalls;
    return 1;
}
int16_t F1KeyFilter(int16_t code, WPARAM, LPARAM) noexcept { return code; }
// A procedure of the form scripts CALL: a value and a text it changes.
LONG Stamp(const ModuleCallArg* args, int16_t count) noexcept
{
    // Overwrites just the first character, so the text needs room for one and keeps its old
    // terminator: word 7 turns "x" into "7". With a count other than 2 nothing is touched.
    if (count == 2) args[1].text[0] = char('0' + args[0].word);
    return 0;
}
// An export that touches both the shared global and the library's record.
WORD Bump(HINSTANCE library) noexcept
{
    ++libShared;
    // Without this the lookup below would use the calling task's own data, a ProgRecord in these
    // tests, instead of the library's LibRecord.
    ModuleDataScope scope(library);
    LibRecord* record = ModuleInstanceData<LibRecord>();
    // Gives the value after the increment, so the first call returns 1 and the second 2; 0 is left
    // to mean that no record was found.
    return record ? ++record->bumps : 0;
}

// Entries hold name, ordinal, procedure, word count and argument kinds. Where the last two are
// left out, the tests expect -1 and null. The ordinals have gaps, so they are not positions in the
// table.
const ModuleExport LIB_EXPORTS[] = {
    {"F1KEYFILTER", 2, ModuleExportProc(&F1KeyFilter), 3},
    {"BUMP", 3, ModuleExportProc(&Bump)},
    {"STAMP", 4, ModuleExportProc(&Stamp), 2, "WS"},
    {nullptr, 7, ModuleExportProc(&LibWep)},   // by ordinal only
};
const ModuleDesc LIB = {"MTLIB.DLL", "MTLIB", MODULE_LIBRARY, nullptr, LibMain, LibWep,
                        LIB_EXPORTS, nullptr, sizeof(LibRecord)};

int RefusingLibMain(HINSTANCE, WORD, WORD, LPSTR) noexcept { return 0; }
// Shares LibWep with LIB, so a Wep call after the refused load would show up in wepCalls.
const ModuleDesc BAD = {"MTBAD.DLL", "MTBAD", MODULE_LIBRARY, nullptr, RefusingLibMain, LibWep, {}, nullptr, 0};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A full copy of the settings, put back in TearDown, because the tests change the shared
        // object that Desktop() refers to.
        saved_ = Desktop();
        char pattern[] = "/tmp/module_test_XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and it
        // holds the finished path afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        Desktop().root = root_;
        // Tests leave instances and loads behind, while others expect a first instance to have no
        // predecessor and LibMain to run once, so they lean on this reset between tests.
        DesktopRunResetHooks();
        // Repeating this for each test does no harm even if the registry still knows the modules,
        // since registering the same description twice succeeds.
        for (const ModuleDesc* d : {&PROG, &OTHER, &LIB, &BAD}) ASSERT_TRUE(ModuleRegisterBuiltin(*d));
        libMainCalls = wepCalls = libShared = 0;
    }
    void TearDown() override
    {
        // Tests often end with the thread still bound to one of their task handles, which would
        // otherwise carry over into the next test.
        TaskBindThread(HTASK{});
        DesktopRunResetHooks();
        Desktop() = saved_;
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Writes a file on drive C: through the host, after the first start laid out the drive.
    void WriteFile(const char* dosDir, const char* name, const std::string& text)
    {
        DosFirstStart();
        std::string full;
        fs::path host;
        fs::path dir = DosDriveRoot('C');
        if (*dosDir) {
            // A directory DOS can already resolve is used under its host name. The fallback makes
            // one level below the root: "C:\MT" gives "MT". A POSIX path does not split at
            // backslashes, so a nested name such as "C:\WINDOWS\SYSTEM" has to exist already.
            if (DosResolve(dosDir, full, host) == 0 && fs::is_directory(host))
                dir = host;
            else
                dir /= fs::path(dosDir + 3);   // "C:\X" -> X
        }
        fs::create_directories(dir);
        // Binary mode keeps line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete before a test loads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    DesktopConfig saved_;
    fs::path root_;
};

// ---- The registry and instances ---------------------------------------------

TEST_F(ModuleTest, RegistryFindsModulesByEitherName)
{
    EXPECT_EQ(ModuleFind("mtprog"), &PROG);
    EXPECT_EQ(ModuleFind("MtProg.Exe"), &PROG);
    EXPECT_EQ(ModuleFind("C:\\ANY\\MTLIB.DLL"), &LIB);
    // The base name fits MTPROG but the extension does not, and that is enough to miss.
    EXPECT_EQ(ModuleFind("MTPROG.DLL"), nullptr);
    EXPECT_EQ(ModuleFind(nullptr), nullptr);
    EXPECT_TRUE(ModuleRegisterBuiltin(PROG));   // the same description again
    // Clashes with PROG by module name alone, which must be enough to refuse it and leave its file
    // name unknown too. Static, because ModuleFind hands back the registered address, so a
    // description has to outlive its registration.
    static const ModuleDesc clash = {"OTHER.EXE", "MTPROG", MODULE_PROGRAM, ProgMain, nullptr, nullptr, {}, nullptr, 0};
    EXPECT_FALSE(ModuleRegisterBuiltin(clash));
    EXPECT_EQ(ModuleFind("OTHER.EXE"), nullptr);
}

TEST_F(ModuleTest, EachProgramInstanceHasItsOwnRecordWhileALibraryIsShared)
{
    const HTASK t1{WORD(11)}, t2{WORD(12)};
    const HINSTANCE i1 = ModuleCreateInstance(PROG, t1);
    const HINSTANCE i2 = ModuleCreateInstance(PROG, t2);
    // Values below 32 are error codes in this API, so a usable instance starts at 32.
    ASSERT_GE(WORD(i1), 32);
    ASSERT_GE(WORD(i2), 32);
    EXPECT_EQ(ModulePrevInstance(i1), HINSTANCE{});
    EXPECT_EQ(ModulePrevInstance(i2), i1);
    EXPECT_EQ(GetModuleUsage(i1), 2);
    EXPECT_EQ(ModuleOfTask(t2), &PROG);

    TaskBindThread(t1);
    ASSERT_EQ(ModuleCurrentInstance(), i1);
    ProgRecord* r1 = ModuleInstanceData<ProgRecord>();
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->counter, 0);   // records start zeroed
    r1->counter = 5;
    TaskBindThread(t2);
    ProgRecord* r2 = ModuleInstanceData<ProgRecord>();
    ASSERT_NE(r2, nullptr);
    EXPECT_NE(r2, r1);
    EXPECT_EQ(r2->counter, 0);
    r2->counter = 9;
    TaskBindThread(t1);
    // Finding 5 after the other task wrote 9 shows that rebinding switches records rather than
    // sharing one.
    EXPECT_EQ(ModuleInstanceData<ProgRecord>()->counter, 5);

    // A record smaller than the type asked for gives nothing.
    struct Bigger {
        // One byte over the registered size, the smallest excess the size check has to refuse.
        BYTE bytes[sizeof(ProgRecord) + 1];
    };
    EXPECT_EQ(ModuleInstanceData<Bigger>(), nullptr);

    // The library: one record and one set of globals for both tasks.
    WriteFile("C:\\MT", "MTLIB.DLL", ModuleStubText("MTLIB"));
    TaskBindThread(t1);
    const HINSTANCE lib = LoadLibrary("C:\\MT\\MTLIB.DLL");
    ASSERT_GE(WORD(lib), 32);
    // The generic pointer must be cast back to Bump's exact signature; calling it through another
    // type is undefined.
    auto bump = reinterpret_cast<WORD (*)(HINSTANCE) noexcept>(GetProcAddress(lib, "Bump"));
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump(lib), 1);
    TaskBindThread(t2);
    // The second task gets the same handle by bare name, and its bump continues from 1 to 2 in the
    // shared record without LibMain running again.
    EXPECT_EQ(LoadLibrary("MTLIB.DLL"), lib);
    EXPECT_EQ(bump(lib), 2);
    EXPECT_EQ(libShared, 2);
    EXPECT_EQ(libMainCalls, 1);
    EXPECT_EQ(libMainSawData, lib);   // LibMain runs with the library's data
}

TEST_F(ModuleTest, PrevInstanceIsTheNewestRunningOne)
{
    const HINSTANCE a = ModuleCreateInstance(PROG, HTASK(WORD(1)));
    const HINSTANCE b = ModuleCreateInstance(PROG, HTASK(WORD(2)));
    const HINSTANCE other = ModuleCreateInstance(OTHER, HTASK(WORD(3)));
    EXPECT_EQ(ModulePrevInstance(other), HINSTANCE{});   // another module's instances do not count
    ModuleReleaseInstance(a);
    const HINSTANCE c = ModuleCreateInstance(PROG, HTASK(WORD(4)));
    // The first instance is gone and the second still runs, so the predecessor is the second one.
    // The instance of OTHER, though created later, is passed over.
    EXPECT_EQ(ModulePrevInstance(c), b);
    ModuleReleaseInstance(b);
    ModuleReleaseInstance(c);
    const HINSTANCE d = ModuleCreateInstance(&PROG, HTASK(WORD(5)));
    EXPECT_EQ(ModulePrevInstance(d), HINSTANCE{});
    EXPECT_NE(d, a);   // instance values are not given out again soon
    EXPECT_EQ(ModuleOfInstance(a), nullptr);
    // The link from task to instance goes with the release, not just the instance itself.
    EXPECT_EQ(ModuleTaskInstance(HTASK(WORD(1))), HINSTANCE{});
    EXPECT_EQ(ModuleCreateInstance(LIB, HTASK(WORD(6))), HINSTANCE{});   // libraries are loaded, not started
}

TEST_F(ModuleTest, ReleasingAnInstanceDropsItsLocalHeap)
{
    const HTASK task{WORD(8)};
    const HINSTANCE i = ModuleCreateInstance(PROG, task);
    TaskBindThread(task);
    // Comes from the heap of the instance bound to this thread, so the task has to be bound first;
    // the ledger then counts the block under that instance.
    const HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 100);
    ASSERT_TRUE(h);
    EXPECT_EQ(MemoryLedgerLocalCount(i), 1u);
    TaskBindThread(HTASK{});
    ModuleReleaseInstance(i);
    EXPECT_EQ(MemoryLedgerLocalCount(i), 0u);
    // The stale handle has size 0, so the block itself is gone and not just its ledger entry.
    EXPECT_EQ(LocalSize(h), 0u);
}

// ---- GetInstanceData --------------------------------------------------------

TEST_F(ModuleTest, GetInstanceDataCopiesTheSameFieldOfAnotherInstance)
{
    const HINSTANCE first = ModuleCreateInstance(PROG, HTASK(WORD(1)));
    const HINSTANCE other = ModuleCreateInstance(OTHER, HTASK(WORD(3)));
    ProgRecord* theirs = ModuleInstanceData<ProgRecord>(first);
    ASSERT_NE(theirs, nullptr);
    // Fourteen letters and the terminator, 15 bytes, fit the 16-byte field; the last byte stays
    // zero from the record's creation.
    std::memcpy(theirs->name, "first instance", 15);
    theirs->last = 0x12345678;
    const HINSTANCE second = ModuleCreateInstance(PROG, HTASK(WORD(2)));
    TaskBindThread(HTASK(WORD(2)));
    ProgRecord* mine = ModuleInstanceData<ProgRecord>();
    ASSERT_NE(mine, nullptr);

    // The pointer says which field is meant: its offset in the calling task's record is applied to
    // the other instance's record. That is why the second task had to be bound first, and why the
    // result is the full 16 bytes.
    EXPECT_EQ(GetInstanceData(ModulePrevInstance(second), reinterpret_cast<BYTE*>(mine->name), sizeof mine->name), 16);
    EXPECT_STREQ(mine->name, "first instance");
    EXPECT_EQ(mine->last, 0u);   // only the field asked for
    EXPECT_EQ(GetInstanceData(first, reinterpret_cast<BYTE*>(&mine->last), 4), 4);
    EXPECT_EQ(mine->last, 0x12345678u);

    struct Case {
        const char* what;
        HINSTANCE from;
        BYTE* field;
        int16_t bytes;
    };
    BYTE outside[4] = {};
    BYTE* base = reinterpret_cast<BYTE*>(mine);
    // Each row breaks one condition and keeps the others valid. Four bytes starting two before the
    // end would run two past it, while the same start with two bytes is accepted after the loop.
    const Case refused[] = {
        {"a field outside the caller's record", first, outside, 4},
        {"past the end of the records", first, base + sizeof(ProgRecord) - 2, 4},
        {"nothing asked", first, base, 0},
        {"a negative count", first, base, -1},
        {"another module's instance", other, base, 4},
        {"no instance", HINSTANCE{}, base, 4},
        {"a dead instance", HINSTANCE(WORD(0x7000)), base, 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetInstanceData(c.from, c.field, c.bytes), 0);
    }
    EXPECT_EQ(GetInstanceData(first, base + sizeof(ProgRecord) - 2, 2), 2);   // exactly to the end
}

// ---- Rooms' records -------------------------------------------------------

int roomStateDestroyed = 0;
// Made on first request for an instance and destroyed with that instance; the type asked for
// selects the record, so several kinds can exist side by side.
struct ShellState {
    WORD frameWindow = 7;   // built with its initialisers, not just zeroed
    // Has no initialiser, yet the test expects it empty, so the record must be value-initialised;
    // plain default initialisation would leave these bytes indeterminate.
    char iniPath[24];
    // Lets the test see that releasing an instance runs the real destructor and does not merely
    // free the memory.
    ~ShellState() { ++roomStateDestroyed; }
};
struct DisplayState {
    DWORD palette;
};

TEST_F(ModuleTest, EachRoomKeepsItsOwnRecordPerInstance)
{
    // SetUp does not clear this counter, so the test does it before making any record.
    roomStateDestroyed = 0;
    const HINSTANCE first = ModuleCreateInstance(PROG, HTASK(WORD(1)));
    const HINSTANCE second = ModuleCreateInstance(PROG, HTASK(WORD(2)));
    ShellState* shell1 = ModuleInstanceState<ShellState>(first);
    ASSERT_NE(shell1, nullptr);
    EXPECT_EQ(shell1->frameWindow, 7);
    EXPECT_EQ(shell1->iniPath[0], '\0');
    // Copies the 20 characters without a terminator; the zeroed rest of the 24-byte field ends the
    // string.
    std::memcpy(shell1->iniPath, "C:\\FOTREL\\FOTREL.INI", 20);
    EXPECT_EQ(ModuleInstanceState<ShellState>(first), shell1);   // made once
    EXPECT_NE(static_cast<void*>(ModuleInstanceState<DisplayState>(first)), static_cast<void*>(shell1));
    EXPECT_EQ(ModuleInstanceState<ShellState>(HINSTANCE{}), nullptr);

    // The running task's own record, and the hand-over of a field from the first.
    TaskBindThread(HTASK(WORD(2)));
    ShellState* shell2 = ModuleInstanceState<ShellState>();
    ASSERT_NE(shell2, nullptr);
    EXPECT_NE(shell2, shell1);
    // The field lies in a room's record, not in the one the module declares, so the call has to
    // find which of the caller's records holds the address and read the same kind from the other
    // instance.
    EXPECT_EQ(GetInstanceData(first, reinterpret_cast<BYTE*>(shell2->iniPath), sizeof shell2->iniPath), 24);
    EXPECT_STREQ(shell2->iniPath, "C:\\FOTREL\\FOTREL.INI");
    // A room the other instance never used has nothing to hand over.
    DisplayState* display2 = ModuleInstanceState<DisplayState>();
    // Destroys one ShellState and leaves shell1 dangling. The DisplayState made for the same
    // instance does not count itself, so the total is 1.
    ModuleReleaseInstance(first);
    EXPECT_EQ(roomStateDestroyed, 1);
    // The first instance did make a DisplayState, so a fresh instance that has not asked for one
    // is needed as the source.
    const HINSTANCE third = ModuleCreateInstance(PROG, HTASK(WORD(3)));
    EXPECT_EQ(GetInstanceData(third, reinterpret_cast<BYTE*>(&display2->palette), 4), 0);
    ModuleReleaseInstance(second);
    // The third instance made no ShellState, so the second destruction is that of the instance
    // just released.
    EXPECT_EQ(roomStateDestroyed, 2);
}

// ---- Exports ----------------------------------------------------------------

TEST_F(ModuleTest, GetProcAddressFindsExportsByNameIgnoringCaseOrByOrdinal)
{
    WriteFile("C:\\MT", "MTLIB.DLL", ModuleStubText("MTLIB"));
    const HINSTANCE lib = LoadLibrary("C:\\MT\\MTLIB.DLL");
    ASSERT_GE(WORD(lib), 32);
    const FARPROC filter = ModuleExportProc(&F1KeyFilter);
    EXPECT_EQ(GetProcAddress(lib, "F1KeyFilter"), filter);
    EXPECT_EQ(GetProcAddress(lib, "f1keyfilter"), filter);
    // A small number in place of the name pointer is taken as an ordinal, which is also the one
    // way to reach the nameless entry 7 below.
    EXPECT_EQ(GetProcAddress(lib, Ordinal(2)), filter);
    EXPECT_EQ(GetProcAddress(lib, Ordinal(7)), ModuleExportProc(&LibWep));
    EXPECT_EQ(GetProcAddress(lib, Ordinal(0)), nullptr);
    EXPECT_EQ(GetProcAddress(lib, Ordinal(99)), nullptr);
    // One letter short here and one too many below: a name has to match in full, not by prefix.
    EXPECT_EQ(GetProcAddress(lib, "F1KEYFILTE"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "F1KEYFILTERS"), nullptr);
    ASSERT_NE(ModuleFindExport(lib, "f1keyfilter"), nullptr);
    EXPECT_EQ(ModuleFindExport(lib, "f1keyfilter")->callWords, 3);
    EXPECT_EQ(ModuleFindExport(lib, "BUMP")->callWords, -1);
    // A procedure scripts may CALL declares its arguments' kinds, and is called in that one form.
    const ModuleExport* stamp = ModuleFindExport(lib, "stamp");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->callWords, 2);
    EXPECT_STREQ(stamp->callKinds, "WS");
    EXPECT_EQ(ModuleFindExport(lib, "f1keyfilter")->callKinds, nullptr);
    char value[128] = "x";
    // The order follows the kinds "WS": the word comes first, then the text, which must be a
    // writable buffer because Stamp changes it.
    ModuleCallArg args[2];
    args[0].word = 7;
    args[1].text = value;
    reinterpret_cast<MODULECALLPROC>(stamp->proc)(args, 2);
    EXPECT_STREQ(value, "7");

    // Export names are per module; the null instance is the caller's module.
    const HINSTANCE prog = ModuleCreateInstance(PROG, HTASK(WORD(1)));
    const HINSTANCE other = ModuleCreateInstance(OTHER, HTASK(WORD(2)));
    EXPECT_EQ(GetProcAddress(prog, "WndProcFrame"), ModuleExportProc(&ProgFrame));
    EXPECT_EQ(GetProcAddress(other, "WNDPROCFRAME"), ModuleExportProc(&OtherFrame));
    TaskBindThread(HTASK(WORD(2)));
    // Task 2 is bound and runs OTHER, so the null instance finds OtherFrame and not the ProgFrame
    // of the same name.
    EXPECT_EQ(GetProcAddress(HINSTANCE{}, "WNDPROCFRAME"), ModuleExportProc(&OtherFrame));
    EXPECT_EQ(GetProcAddress(HINSTANCE(WORD(0x7000)), "WNDPROCFRAME"), nullptr);
    EXPECT_EQ(MakeProcInstance(filter, lib), filter);
}

// ---- Stub files and libraries -----------------------------------------------

TEST_F(ModuleTest, ModuleFromFileTellsMissingFilesPathsAndNonStubsApart)
{
    WriteFile("C:\\MT", "MTLIB.DLL", ModuleStubText("mtlib"));
    // This stub line ends in a line feed alone and the next has no line end at all; both must
    // still name MTLIB.
    WriteFile("C:\\MT", "CRLF.DLL", std::string(MODULE_STUB_MAGIC) + "MTLIB\n");
    WriteFile("C:\\MT", "BARE.DLL", std::string(MODULE_STUB_MAGIC) + "MTLIB");
    // The string is built from a plain literal and so stops at the zero byte: the file holds just
    // the three bytes before it.
    WriteFile("C:\\MT", "JUNK.DLL", "MZ\x90\x00 this is no stub");
    // A well-formed stub whose module is not registered, which gives the same error as a file that
    // is no stub.
    WriteFile("C:\\MT", "GHOST.DLL", ModuleStubText("GHOST"));
    // The name starts with MTLIB but goes on, so a comparison that stopped at the shorter name
    // would wrongly accept it.
    WriteFile("C:\\MT", "LONG.DLL", ModuleStubText("MTLIBRARY"));
    WriteFile("C:\\MT", "NONAME.DLL", std::string(MODULE_STUB_MAGIC) + "\r\n");
    WriteFile("C:\\MT", "EMPTY.DLL", "");
    struct Case {
        const char* path;
        WORD error;
        const ModuleDesc* module;
    };
    const Case cases[] = {
        {"C:\\MT\\MTLIB.DLL", 0, &LIB},
        {"c:\\mt\\mtlib.dll", 0, &LIB},
        {"C:\\MT\\CRLF.DLL", 0, &LIB},
        {"C:\\MT\\BARE.DLL", 0, &LIB},
        {"C:\\MT\\NONE.DLL", MODULE_ERR_FILE_NOT_FOUND, nullptr},
        {"C:\\NODIR\\MTLIB.DLL", MODULE_ERR_PATH_NOT_FOUND, nullptr},
        {"C:\\MT\\JUNK.DLL", MODULE_ERR_NOT_A_MODULE, nullptr},
        {"C:\\MT\\GHOST.DLL", MODULE_ERR_NOT_A_MODULE, nullptr},
        {"C:\\MT\\LONG.DLL", MODULE_ERR_NOT_A_MODULE, nullptr},
        {"C:\\MT\\NONAME.DLL", MODULE_ERR_NOT_A_MODULE, nullptr},
        {"C:\\MT\\EMPTY.DLL", MODULE_ERR_NOT_A_MODULE, nullptr},
        {"", MODULE_ERR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as a wrong but valid module, so the failing rows prove that the result is set to
        // null and not left alone.
        const ModuleDesc* found = &PROG;
        EXPECT_EQ(ModuleFromFile(c.path, &found), c.error);
        EXPECT_EQ(found, c.module);
    }
}

TEST_F(ModuleTest, LoadLibraryCountsLoadsWithLibMainFirstAndWepLast)
{
    WriteFile("C:\\MT", "MTLIB.DLL", ModuleStubText("MTLIB"));
    const HINSTANCE lib = LoadLibrary("C:\\MT\\MTLIB.DLL");
    ASSERT_GE(WORD(lib), 32);
    EXPECT_EQ(libMainCalls, 1);
    EXPECT_EQ(LoadLibrary("c:\\mt\\mtlib"), lib);   // ".DLL" supplied; already loaded
    EXPECT_EQ(LoadLibrary("MTLIB"), lib);           // found by name without a search
    EXPECT_EQ(libMainCalls, 1);
    // Three successful loads, by full path, without extension and by bare name, each add one to
    // the count.
    EXPECT_EQ(GetModuleUsage(lib), 3);
    EXPECT_EQ(GetModuleHandle("MTLIB"), lib);
    EXPECT_EQ(GetModuleHandle("mtlib.dll"), lib);

    EXPECT_EQ(MemoryLedgerLocalCount(lib), 1u);
    EXPECT_EQ(LocalHeapUsed(lib), 64u);
    char path[128];
    // The length leaves out the terminator: "C:\MT\MTLIB.DLL" has 15 characters.
    EXPECT_EQ(GetModuleFileName(lib, path, sizeof path), 15);
    EXPECT_STREQ(path, "C:\\MT\\MTLIB.DLL");

    // Marks the record so that the zero found after the later reload can only come from a new one.
    ModuleInstanceData<LibRecord>(lib)->bumps = 4;
    FreeLibrary(lib);
    FreeLibrary(lib);
    EXPECT_EQ(wepCalls, 0);
    EXPECT_EQ(GetModuleUsage(lib), 1);
    // The count goes from 3 to 1 with the two frees above; this one brings it to 0, which runs Wep
    // and drops the instance.
    FreeLibrary(lib);
    EXPECT_EQ(wepCalls, 1);
    EXPECT_EQ(GetModuleUsage(lib), 0);
    EXPECT_EQ(GetModuleHandle("MTLIB"), HMODULE{});
    EXPECT_EQ(MemoryLedgerLocalCount(lib), 0u);   // its heap went with it
    FreeLibrary(lib);   // one free too many does nothing
    EXPECT_EQ(wepCalls, 1);

    // Loaded afresh: LibMain again, a new zeroed record.
    const HINSTANCE again = LoadLibrary("C:\\MT\\MTLIB.DLL");
    ASSERT_GE(WORD(again), 32);
    // A new value, so a handle kept from the earlier load does not name the new one.
    EXPECT_NE(again, lib);
    EXPECT_EQ(libMainCalls, 2);
    EXPECT_EQ(ModuleInstanceData<LibRecord>(again)->bumps, 0);
}

TEST_F(ModuleTest, LoadLibraryRefusesWhatItCannotLoad)
{
    WriteFile("C:\\MT", "MTPROG.EXE", ModuleStubText("MTPROG"));
    WriteFile("C:\\MT", "MTBAD.DLL", ModuleStubText("MTBAD"));
    WriteFile("C:\\MT", "JUNK.DLL", "no stub");
    struct Case {
        const char* name;
        WORD error;
    };
    // A failed load returns its error code in place of the handle, hence the cast to WORD in the
    // loop. The rows tell a missing file from a missing directory, and a program from a library
    // that refuses.
    const Case cases[] = {
        {"C:\\MT\\MTPROG.EXE", MODULE_ERR_LINK_TO_TASK},
        {"C:\\MT\\MTBAD.DLL", MODULE_ERR_LIBRARY_INIT},
        {"C:\\MT\\JUNK.DLL", MODULE_ERR_NOT_A_MODULE},
        {"C:\\MT\\ABSENT.DLL", MODULE_ERR_FILE_NOT_FOUND},
        {"C:\\NOWHERE\\MTLIB.DLL", MODULE_ERR_PATH_NOT_FOUND},
        {"", MODULE_ERR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WORD(LoadLibrary(c.name)), c.error);
    }
    EXPECT_EQ(GetModuleHandle("MTBAD"), HMODULE{});   // a refused load leaves nothing
    EXPECT_EQ(wepCalls, 0);
    EXPECT_EQ(WORD(LoadLibrary(nullptr)), MODULE_ERR_FILE_NOT_FOUND);
}

TEST_F(ModuleTest, BareLibraryNamesAreSearchedForOnTheDisk)
{
    WriteFile("C:\\WINDOWS\\SYSTEM", "MTLIB.DLL", ModuleStubText("MTLIB"));
    // Nothing is loaded yet, so the bare name cannot be answered from a loaded library and has to
    // be searched for.
    const HINSTANCE lib = LoadLibrary("mtlib.dll");
    ASSERT_GE(WORD(lib), 32);
    char path[128];
    GetModuleFileName(lib, path, sizeof path);
    EXPECT_STREQ(path, "C:\\WINDOWS\\SYSTEM\\MTLIB.DLL");
}

TEST_F(ModuleTest, AnEndingTaskGivesBackTheLoadsItHolds)
{
    WriteFile("C:\\MT", "MTLIB.DLL", ModuleStubText("MTLIB"));
    const HTASK keeper{WORD(20)}, leaver{WORD(21)};
    TaskBindThread(keeper);
    const HINSTANCE lib = LoadLibrary("C:\\MT\\MTLIB.DLL");
    TaskBindThread(leaver);
    EXPECT_EQ(LoadLibrary("C:\\MT\\MTLIB.DLL"), lib);
    EXPECT_EQ(LoadLibrary("C:\\MT\\MTLIB.DLL"), lib);
    // Loads are counted per task as well as in total: the leaver holds 2 of the 3, and its exit
    // hooks give back just those, leaving a usage of 1 and no Wep call.
    EXPECT_EQ(ModuleTaskLibraryLoads(leaver), 2u);
    TaskRunExitHooks(leaver);
    EXPECT_EQ(ModuleTaskLibraryLoads(leaver), 0u);
    EXPECT_EQ(GetModuleUsage(lib), 1);
    EXPECT_EQ(wepCalls, 0);

    // The keeper's instance goes with its task, and its load with it.
    const HINSTANCE prog = ModuleCreateInstance(PROG, keeper);
    // The load was made before this instance existed, so it belongs to the task, and releasing the
    // task's instance is what gives it back.
    ModuleReleaseInstance(prog);
    EXPECT_EQ(GetModuleUsage(lib), 0);
    EXPECT_EQ(wepCalls, 1);
}

TEST_F(ModuleTest, GetModuleFileNameCutsToTheBuffer)
{
    const HINSTANCE i = ModuleCreateInstance(PROG, HTASK(WORD(1)), "C:\\FOTREL\\MTPROG.EXE");
    struct Case {
        int16_t size;
        int16_t copied;
        const char* text;
    };
    // The size includes the terminator, so at most size - 1 characters are copied. The path has
    // 20: size 21 just holds it, size 20 cuts it to 19, and size 1 leaves an empty string.
    const Case cases[] = {
        {128, 20, "C:\\FOTREL\\MTPROG.EXE"},
        {21, 20, "C:\\FOTREL\\MTPROG.EXE"},
        {20, 19, "C:\\FOTREL\\MTPROG.EX"},
        {5, 4, "C:\\F"},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[128];
        // Filled with a letter so that a missing terminator shows up as extra text in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetModuleFileName(i, buffer, c.size), c.copied);
        EXPECT_STREQ(buffer, c.text);
    }
    char untouched[4] = "abc";
    // Size 0 has no room even for a terminator, so the buffer must stay as it was, unlike size 1.
    EXPECT_EQ(GetModuleFileName(i, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(GetModuleFileName(i, untouched, -1), 0);

    // Without a path, the instance takes where the stub was last found.
    WriteFile("C:\\MT", "MTOTHER.EXE", ModuleStubText("MTOTHER"));
    const ModuleDesc* found = nullptr;
    ASSERT_EQ(ModuleFromFile("C:\\MT\\MTOTHER.EXE", &found), 0);
    const HINSTANCE other = ModuleCreateInstance(*found, HTASK(WORD(2)));
    char path[128];
    GetModuleFileName(other, path, sizeof path);
    EXPECT_STREQ(path, "C:\\MT\\MTOTHER.EXE");
}

}  // namespace

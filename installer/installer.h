// The installer NXINS: its growable tables, its global state, the compiled
// script loader, the script interpreter and the shell's message routines.
#pragma once

#include <initializer_list>
#include <span>

#include "installer/script_image.h"
#include "kernel/strings.h"
#include "kernel/winmsg.h"
#include "kernel/wintypes.h"
#include "user/user.h"

struct ModuleDesc;

namespace nxins {

// ---------------------------------------------------------------------------
// Growable tables. Every table lives in one moveable global block, kept
// locked while the table exists so that pointer stays valid; only a grow
// moves it.

struct InsTable {
    WORD capacity;   // elements allocated
    WORD count;      // elements in use
    HGLOBAL handle;  // the block
    void* pointer;   // the locked block
};

// Raises the capacity by n elements and reallocates the block to capacity x
// elementSize bytes, zero-filled. 1, or 0 after the fatal 5001 ("d-array
// exceeds 64K" when the capacity would reach 65535, else "extending d-array").
BOOL InsTableGrow(InsTable& table, WORD n, WORD elementSize) noexcept;
// Sets the capacity to exactly n elements, count 0, contents zero. 1, or 0
// (no message: the caller names what it was loading).
BOOL InsTableResize(InsTable& table, WORD n, WORD elementSize) noexcept;
// One more element, zero-filled, growing by grow when full; null after the fatal 5001.
void* InsTableAppend(InsTable& table, WORD grow, WORD elementSize) noexcept;
// Appends n bytes (copied from bytes), growing by at least grow bytes when
// full. The offset of the first byte, or -1 after the fatal 5001.
int32_t InsTableAppendBytes(InsTable& table, const void* bytes, WORD n, WORD grow) noexcept;
void InsTableFree(InsTable& table) noexcept;

template <class T>
T* InsTableAt(const InsTable& table, WORD index) noexcept
{
    return table.pointer && index < table.count ? static_cast<T*>(table.pointer) + index : nullptr;
}

// ---------------------------------------------------------------------------
// Flags of the installer's state, four bytes.

enum RunFlags : BYTE {
    RUN_CHAIN = 0x02,          // a CHAIN is active
    RUN_SKIP_SWITCH = 0x04,    // skipping SWITCH cases
    RUN_SKIP_IF = 0x08,        // skipping an IF branch
    RUN_GOSUB = 0x10,          // the next GOTO is a GOSUB
    RUN_PROGMAN_SHELL = 0x20,  // the Windows shell is Program Manager
    RUN_LASTRESULT = 0x40,     // the last DELETE, RENAME, MKDIR or RMDIR succeeded
    RUN_NOT_COMPLETE = 0x80,   // installation not complete
};

enum OptionFlags : BYTE {
    OPT_DEFAULT_YES = 0x01,
    OPT_DEFAULT_NO = 0x02,
    OPT_PROMPT_SKIP = 0x04,       // the current disk prompt offers Skip
    OPT_SOURCE_REMOVABLE = 0x08,  // SRCDIR is on a removable drive, not yet asked for
    OPT_NO_PICTURES = 0x10,       // "/t"
    OPT_LOG = 0x20,               // "/d"
    OPT_DBCS = 0x40,              // the system is double-byte
    OPT_NEWFONTSIZE = 0x80,
};

enum LayoutFlags : BYTE {
    LAYOUT_DISPLAY = 0x02,
    LAYOUT_PARAGRAPH = 0x04,
    LAYOUT_QUOTED = 0x08,
    LAYOUT_IN_WORD = 0x10,
    LAYOUT_TEST_MODE = 0x40,  // copies create and write nothing
    LAYOUT_FIRST_ATTEMPT = 0x80,
};

enum WaitFlags : BYTE {
    WAIT_MODAL = 0x01,    // a modal wait runs; button commands are re-posted to it
    WAIT_EXECUTE = 0x02,  // EXECUTE waits for the installer to be activated
    WAIT_TOTAL_SPACE = 0x04,
    WAIT_QUIET_COPY = 0x08,
    WAIT_WIN30 = 0x10,
};

// The message the main window posts itself to run the next statement.
constexpr UINT INSMSG_NEXT_STATEMENT = WM_USER + 1;

// ---------------------------------------------------------------------------
// Strings and messages.

enum InsStringId : UINT {
    IDS_CAPTION = 1001,       // "Norix Installer"
    IDS_FATAL_PREFIX = 1002,  // "Fatal error: "
    IDS_LINE_PREFIX = 1003,   // "Line(%d): "
    IDS_ABORT_INCOMPLETE = 1004,
    IDS_EXIT_COMPLETE = 1005,
    IDS_NOT_COMPLETE = 1007,
    IDS_INSERT_DISK = 1008,  // "%cckInsert the disk %ccr%s%cck in the drive:"
    IDS_FREE_SPACE = 1013,
    IDS_TOTAL_SPACE = 1014,
    IDS_YES = 1015,
    IDS_NO = 1016,
    IDS_OK = 1017,
    IDS_SKIP = 1018,
    IDS_ABOUT_MENU = 1019,
    IDS_BOOTDIR = 1020,
    IDS_DBCS_TEST = 1201,
    IDS_SPARE_FACE1 = 2201,  // faces of a localised table; this one has none
    IDS_SPARE_FACE2 = 2202,
    IDS_TEMPDIR_CAPTION = 2001,
    IDS_TEMPDIR_TEXT = 2002,
    IDS_BOOTDIR_CAPTION = 2003,
    IDS_BOOTDIR_TEXT = 2004,
    IDS_WINDIR_CAPTION = 2005,
    IDS_WINDIR_TEXT = 2006,
};

// Messages of the shell, by string id.
enum InsErrorId : UINT {
    ERR_NO_MEMORY = 5001,  // "Memory allocation failed while %s"
    ERR_OPEN_FILE = 5002,  // "Open file '%s' failed"
    ERR_MKDIR = 5004,
    ERR_REMOVE = 5005,
    ERR_INIT_WINDOW = 5006,
    ERR_NO_DRIVE = 5007,
    ERR_EXECUTE = 5008,  // "Can't execute %s"
    ERR_LOAD_MODULE = 5009,
    ERR_READ_FILE = 5010,   // "Reading '%s' failed"
    ERR_WRITE_FILE = 5011,  // "Writing '%s' failed"
    ERR_CREATE_OBJECT = 5012,
    ERR_CREATE_CONTROL = 5013,
    ERR_NO_DIRECTORY = 5014,  // "Directory %s does not exist"
    ERR_NO_TEXT = 5015,       // "Error id:%d, please use testing version to check first"
    ERR_PROC_ADDRESS = 5016,
    ERR_PROGMAN = 5017,
    ERR_CANNOT_WRITE_PART = 5019,
    ERR_NOT_FULL_PATH = 5020,  // "'%s' is not a legal full pathname."
    ERR_INVALID_PATH = 5021,
    ERR_CANNOT_WRITE_FILE = 5022,
    ERR_NOT_SCRIPT = 5023,  // "'%s' is damaged: it is not a compiled installation script."
    ERR_LOG_SPACE = 9001,
    ERR_LOG_STARTED = 9002,
    ERR_LOG_WRITE = 9003,
};

// Script errors; they have no text of their own and show as 5015.
enum ScriptErrorId : UINT {
    SCRIPTERR_FILE_OUTSIDE_SECTION = 6001,
    SCRIPTERR_MISSING_ARGUMENT = 6002,
    SCRIPTERR_DISK_ORDER = 6003,
    SCRIPTERR_ITEM_BEFORE_GROUP = 6005,
    SCRIPTERR_CONTROLS_ON_PAGE = 6007,
    SCRIPTERR_TOO_MANY_ITEMS = 6008,
    SCRIPTERR_VALUE_SHORTENED = 6009,  // a warning
    SCRIPTERR_WRONG_KIND = 6011,
    SCRIPTERR_VARIABLE_REQUIRED = 6012,
    SCRIPTERR_NAME_TOO_LONG = 6014,
    SCRIPTERR_NOT_ALLOWED = 6015,  // also: a statement that this installer cannot run
    SCRIPTERR_RESERVED = 6016,
    SCRIPTERR_NO_LABEL = 6017,
    SCRIPTERR_EMPTY_VALUE = 6019,
    SCRIPTERR_SECTION_IS_FILE = 6020,
    SCRIPTERR_STYLE_CODE = 6021,
    SCRIPTERR_FONT_FACE = 6022,
    SCRIPTERR_TOO_MANY_CONTROLS = 6023,
    SCRIPTERR_FOREIGN_DECLARATION = 6025,
    SCRIPTERR_CHAIN_ACTIVE = 6026,
    SCRIPTERR_RETURN_WITHOUT_GOSUB = 6027,
    SCRIPTERR_GOSUB_TOO_DEEP = 6028,
    SCRIPTERR_OPERATOR_EXPECTED = 6029,
    SCRIPTERR_STYLE_RANGE = 6032,
    SCRIPTERR_ICON_SLOT = 6035,
    SCRIPTERR_ENDSEC = 6036,
    SCRIPTERR_SWITCH_NESTING = 6037,
    SCRIPTERR_IF_NESTING = 6038,
    SCRIPTERR_CASE_RANGE = 6039,
    SCRIPTERR_GROUPS_LIST = 6040,
    SCRIPTERR_SCRIPT_SIZE = 6041,
};

// LoadString on the installer's string table (its compiled resources, so
// that it works before and without a module instance): the characters
// copied, at most size - 1; 0 for a missing string.
int16_t InsLoadString(UINT id, LPSTR buffer, int16_t size) noexcept;

// A string of the table, loaded for the life of the object.
class InsString {
public:
    explicit InsString(UINT id) noexcept : found_(InsLoadString(id, text_, sizeof text_) > 0) {}
    LPCSTR Text() const noexcept { return text_; }
    bool Found() const noexcept { return found_; }

private:
    char text_[256];  // a string table entry holds at most 255 characters
    bool found_;
};

// How a message is prefixed.
enum ScriptErrorKind : int16_t {
    ERRKIND_LINE = 1,   // "Line(%d): " with the current statement's source line
    ERRKIND_FATAL = 2,  // "Fatal error: "
    ERRKIND_PLAIN = 3,  // no prefix
};

// Message box styles the installer uses (the values of the window manager's).
enum : UINT {
    INS_MB_OK = 0x0000,
    INS_MB_YESNO = 0x0004,
    INS_MB_ICONSTOP = 0x0010,
    INS_MB_ICONEXCLAMATION = 0x0030,
    INS_MB_ICONINFORMATION = 0x0040,
    INS_IDYES = 6,
    INS_IDNO = 7,
};

// Shows every message of the installer: string id formatted with args (or
// 5015 with the id when the table has no such string), prefixed by kind,
// with the stop icon when fatal, else the exclamation icon. After a fatal
// message WM_CLOSE is posted to the main window. Returns 0.
int16_t ScriptError(HWND owner, int16_t kind, BOOL fatal, UINT id,
                    std::initializer_list<WsArg> args = {}) noexcept;
// The text ScriptError shows, into buffer, cut to size bytes with its terminator.
void ScriptErrorText(int16_t kind, UINT id, std::initializer_list<WsArg> args, LPSTR buffer,
                     size_t size) noexcept;

// The question of the Exit button: string 1004 while the installation is
// not complete, else 1005, with the product name; Yes posts WM_CLOSE.
// Returns INS_IDYES or INS_IDNO.
int16_t ExitConfirm(HWND owner) noexcept;

// ---------------------------------------------------------------------------
// Variables.

// A string variable: name and value, each zero-terminated in its field.
struct ScriptStringVar {
    char name[32];
    char value[128];
};
static_assert(sizeof(ScriptStringVar) == 160);

// A numeric variable (its name ends in "#") and its signed 16-bit value.
struct ScriptNumberVar {
    char name[32];
    int16_t value;
};
static_assert(sizeof(ScriptNumberVar) == 34);

constexpr WORD VAR_NAME_MAX = 31;    // characters a name field holds
constexpr WORD VAR_VALUE_MAX = 127;  // characters a value holds
constexpr WORD VAR_NAME_ASSIGN_MAX = 30;

// Index of the variable of that exact name, or -1.
int16_t ScriptFindStringVar(LPCSTR name) noexcept;
int16_t ScriptFindNumberVar(LPCSTR name) noexcept;
ScriptStringVar* ScriptStringVarAt(int16_t index) noexcept;
ScriptNumberVar* ScriptNumberVarAt(int16_t index) noexcept;
// The variable of that name, created (empty, or 0) when new. Index, or -1
// after an error: 6014 for a name longer than its field, 5001 for memory.
int16_t ScriptMakeStringVar(LPCSTR name) noexcept;
int16_t ScriptMakeNumberVar(LPCSTR name) noexcept;
// Sets a string variable, cutting the value to 127 characters. Index or -1.
int16_t ScriptSetString(LPCSTR name, LPCSTR value) noexcept;
// The value of a string variable, or null when there is none.
LPCSTR ScriptGetString(LPCSTR name) noexcept;
// True for a word that no statement may assign.
bool ScriptIsReserved(LPCSTR word) noexcept;
// Creates the built-in variables in their order. 1, or 0 after an error.
// A SRCDIR on a removable drive marks the source for a first disk prompt.
int16_t ScriptInitVariables() noexcept;
// True for a path whose drive letter names a removable drive.
bool InsIsRemovablePath(LPCSTR path) noexcept;

// ---------------------------------------------------------------------------
// The token reader.

enum TokenKind : BYTE {
    TOKEN_END = 0,   // the end of the statement
    TOKEN_QUOTED,    // a quoted string (its contents, ANSI)
    TOKEN_OPERATOR,  // + - = < > ! : / in a run
    TOKEN_NUMVAR,    // a name ending in "#"
    TOKEN_HEX,       // 0x and up to four hex digits
    TOKEN_DECIMAL,   // up to five decimal digits
    TOKEN_NAME,      // any other word
    TOKEN_ERROR,     // a word that starts with a digit but is no number; 6015 was shown
};

constexpr WORD TOKEN_MAX = 127;

struct ScriptToken {
    TokenKind kind;
    char text[TOKEN_MAX + 1];  // the token; a name's value unless read raw
    char word[TOKEN_MAX + 1];  // the word as written (names, numbers, variables)
    int16_t number;            // the value of a hex or decimal number
    bool found;                // a name replaced by an existing variable's value
};

// Starts reading a statement text (which must stay alive while it is read).
void ScriptReadBegin(LPCSTR text) noexcept;
WORD ScriptReadPos() noexcept;
void ScriptReadSeek(WORD pos) noexcept;
// Reads the next token; with raw a name keeps its word as its text.
TokenKind ScriptNextToken(ScriptToken& token, bool raw) noexcept;

// Arguments of statements. Each returns 1 for an argument read, -1 for an
// optional one that is missing (nothing consumed), 0 after its error was
// shown: 6002 missing, 6011 another kind, 6012 a variable required.
int16_t ScriptArgWord(ScriptToken& token, bool required) noexcept;
int16_t ScriptArgValue(ScriptToken& token, bool required) noexcept;
int16_t ScriptArgNumber(int16_t& value, bool required) noexcept;
int16_t ScriptArgOperator(ScriptToken& token, bool required) noexcept;
int16_t ScriptArgStringVar(int16_t& index, bool required) noexcept;
int16_t ScriptArgNumberVar(int16_t& index, bool required) noexcept;
int16_t ScriptArgLabel(ScriptToken& token, bool required) noexcept;

// ---------------------------------------------------------------------------
// The compiled script.

// Loads name (SRCDIR in front when first; ".inf" added without a dot) in
// place of the current script and sets the current statement to -1.
// 1, or 0 after a failure (its message shown).
int16_t ScriptLoadCompiled(LPCSTR name, BOOL first) noexcept;
// Loads a compiled script from bytes, as the file loader does after reading
// them; path names the script in messages and in the size rule.
int16_t ScriptLoadImage(std::span<const BYTE> file, LPCSTR path) noexcept;
// Writes the current script to path in the same layout. 1, or 0 after the fatal 5002 or 5011.
int16_t ScriptSaveCompiled(LPCSTR path) noexcept;
// Index of the label row of that exact name, or -1.
int16_t ScriptFindLabel(LPCSTR name) noexcept;
// Makes the first statement after the label's line the next one to run.
void ScriptJumpToLabel(WORD labelRow) noexcept;
// The text of statement index, or null.
LPCSTR ScriptStatementText(int32_t index) noexcept;
// The source line of the current statement, -1 before the first.
int32_t ScriptCurrentLine() noexcept;

// ---------------------------------------------------------------------------
// The interpreter.

constexpr WORD STATEMENT_BUFFER_BYTES = 512;  // a generated statement; longer ones are cut
constexpr WORD LOG_STATEMENT_MAX = 63;

// With next, advances to the next statement and runs it (past the last one
// the script ends: not-complete cleared, WM_CLOSE posted); otherwise runs
// text without moving. 1 when the statement completed, 0 when it failed or
// waits. After a completed statement of the script, the next one is posted
// unless a modal wait runs.
int16_t ScriptRunLine(BOOL next, LPCSTR text) noexcept;

using ScriptHandler = int16_t (*)() noexcept;
struct ScriptKeyword {
    const char* name;
    ScriptHandler handler;  // null: this installer cannot run the statement
};
// The 43 keywords in their search order.
std::span<const ScriptKeyword> ScriptKeywords() noexcept;

// Assignments and declarations: every statement whose first word is no keyword.
int16_t ScriptStatement(const ScriptToken& first) noexcept;

// ---------------------------------------------------------------------------
// The log INSTALL.LOG ("/d"): appends the formatted text when a log is kept.
// A failed write shows the warning 9003 once and ends the log.
void LogPrintf(LPCSTR format, std::initializer_list<WsArg> args = {}) noexcept;
// Starts the log in the temporary directory: the header, the message 9002
// with its path, and the first line of the run. Without 1 K free there, the
// warning 9001 and no log; a file that cannot be written, 9003 and no log.
void LogStart() noexcept;
// The header of the log: version, Windows, the screen's capabilities, the
// free space of the fixed drives, the source and three directory listings.
// 1, or 0 when a write failed.
int16_t LogHeader(HFILE file) noexcept;
// At the end: FOTREL.INI of TARGETDIR, GALLEX.INI and PIXORA.INI of the
// Windows directory, each that can be opened, line by line.
void LogAppendIniFiles() noexcept;

// ---------------------------------------------------------------------------
// Conditions and control flow.

constexpr WORD FLOW_DEPTH_MAX = 8;  // open block IFs, SWITCHes and GOSUBs each

struct FlowState {
    WORD ifDepth;      // open block IFs
    WORD ifSkipLevel;  // the depth whose branch is skipped (while the skip flag is set)
    WORD switchDepth;
    WORD switchActive;                   // the depth of the SWITCH whose cases are selected
    WORD switchVars[FLOW_DEPTH_MAX];     // string variable of each open SWITCH
    BYTE caseTaken[FLOW_DEPTH_MAX];      // 1 until a CASE of that SWITCH has run
    WORD gosubDepth;
    WORD returnStack[FLOW_DEPTH_MAX];    // statement index of each open GOSUB
};

// The statements of control flow.
int16_t FlowIf() noexcept;
int16_t FlowElse() noexcept;
int16_t FlowEndIf() noexcept;
int16_t FlowSwitch() noexcept;
int16_t FlowCase() noexcept;
int16_t FlowEndCase() noexcept;
int16_t FlowDefault() noexcept;
int16_t FlowEndSwitch() noexcept;
int16_t FlowGoto() noexcept;
int16_t FlowGosub() noexcept;
int16_t FlowReturn() noexcept;
int16_t FlowExit() noexcept;
// A GOSUB to a label row found before (the copy's billboards).
int16_t FlowGosubTo(WORD labelRow) noexcept;

// The path check: no blank, "$", "^", "%", "[", "]", double quote, "<",
// ">", ",", "?" or "/" and no doubled backslash (else the warning 5021);
// with full, a letter, ":" and "\" first (else 5020); an existing drive;
// 8.3 components. 1 valid, 0 invalid after its warning.
int16_t PathCheck(LPCSTR path, BOOL full) noexcept;
// The same check; quiet shows no warning and logs nothing.
int16_t PathCheckQuiet(LPCSTR path, BOOL full, bool quiet) noexcept;
// The free space of a drive, in K; 0 when it cannot be read.
DWORD DriveFreeK(char drive) noexcept;

// ---------------------------------------------------------------------------
// Declarations, chaining and program calls.

// A FILE: its name (empty inside a SECTION), where its path and text stand
// in the pool (read again, with variables, whenever the record is used), a
// number kept from the statement, and its disks.
struct ScriptFileDecl {
    char name[32];
    WORD pathPos;
    WORD textPos;  // 0: none
    WORD number;
    BYTE firstDisk, lastDisk;
};
static_assert(sizeof(ScriptFileDecl) == 40);

struct ScriptSectionDecl {
    char name[32];
    WORD prefixPos;   // 0: none
    WORD sizeK;       // 0: the copy adds up its members
    WORD captionPos;  // 0: none
    int16_t firstMember, lastMember;  // FILE records; -1 for none
};
static_assert(sizeof(ScriptSectionDecl) == 42);

struct ScriptDiskDecl {
    WORD labelPos;
    WORD number;
};
static_assert(sizeof(ScriptDiskDecl) == 4);

// What CHAIN keeps of the script it left.
struct ChainState {
    WORD disks, files, sections;  // the records of the chaining script
    int32_t statement;            // the CHAIN statement's index
    char savePath[128];           // "~nxscrpt.tmp", while it is on record
};

constexpr char CHAIN_SAVE_NAME[] = "~nxscrpt.tmp";

// Declarations (from an assignment-shaped statement: NAME FILE, NAME SECTION, N DISK).
int16_t DeclFile(const ScriptToken& name) noexcept;
int16_t DeclSection(const ScriptToken& name) noexcept;
int16_t DeclDisk(const ScriptToken& number) noexcept;
// The statements FILE (inside a SECTION) and ENDSEC.
int16_t DeclFileInSection() noexcept;
int16_t DeclEndSection() noexcept;
// The value of the token at a pool position, with variables; empty for 0.
void DeclReadPoolValue(WORD pos, LPSTR value, size_t size) noexcept;
// Records by name among all of them, -1 for none; with ownOnly among this
// script's records only (not the chaining script's).
int16_t DeclFindFile(LPCSTR name, bool ownOnly) noexcept;
int16_t DeclFindSection(LPCSTR name, bool ownOnly) noexcept;
int16_t DeclFindDisk(WORD number) noexcept;  // among this script's records
ScriptFileDecl* DeclFileAt(int16_t index) noexcept;
ScriptSectionDecl* DeclSectionAt(int16_t index) noexcept;
ScriptDiskDecl* DeclDiskAt(int16_t index) noexcept;

int16_t ChainRun() noexcept;
int16_t ChainExit() noexcept;
int16_t CallRun() noexcept;
int16_t ExecuteRun() noexcept;
int16_t ChdirRun() noexcept;
int16_t GetRun() noexcept;
int16_t SetRun() noexcept;
int16_t TestRun() noexcept;
int16_t EscapeRun() noexcept;
int16_t CompleteRun() noexcept;
int16_t MessageRun() noexcept;
int16_t TitleRun() noexcept;
int16_t ViewVarRun() noexcept;

// The source of one file copy, as the packed-file reader found it.
struct PackSource {
    HFILE file;     // the expansion library's handle; HFILE_ERROR when closed
    WORD mode;      // PACK_MODE_PACKED or PACK_MODE_PLAIN
    char name[13];  // the name stored in the header, or the expanded name's file part
    WORD blocks;    // packed: n
    WORD lastSize;  // packed: the last block's expanded size
    DWORD expandedSize;
    WORD date, time;  // DOS packed
    WORD attributes;
};

constexpr BYTE COPY_MISSES_MAX = 10;
constexpr BYTE COPY_BILLBOARDS_MAX = 8;
constexpr WORD COPY_LINE_TEXT_MAX = 127;

// What copying keeps. The disks survive between COPY statements; the rest
// starts afresh with each COPY.
struct CopyState {
    WORD currentDisk;                         // the disk last confirmed in a prompt; 0 before the first
    WORD previousDisk;                        // the one confirmed before it
    BYTE notFound;                            // sources not found during this COPY
    DWORD total;                              // bytes the progress bar counts to
    DWORD done;                               // bytes written so far
    WORD shownPercent;                        // the percentage drawn last, 0xFFFF before the first
    WORD blockSize;                           // 16384
    int16_t billboards[COPY_BILLBOARDS_MAX];  // label rows, -1 when free
    WORD billboardCount;
    WORD nextBillboard;  // 1-based
    PackSource source;
    InsTable blockSizes;                    // the stored size of each block of a packed source (WORD)
    HGLOBAL output;                         // the 18432-byte output buffer of the running COPY
    char targetDir[128];                    // where the running COPY writes, with its final "\"
    bool copying;                           // a COPY runs (the progress display may be shown)
    bool lineShown;                         // the "Copying" line and the bar are on the window
    WORD barWidth;                          // pixels of the bar filled
    char lineText[COPY_LINE_TEXT_MAX + 1];  // what follows "Copying " on the line
};

// The disk prompt on the page: asks for the disk with the label (or, with
// a null label, that of this script's DISK record of the number). 1 OK
// (SRCDIR updated), 2 Skip, 0 Exit confirmed or a refused prompt.
int16_t CopyPromptDisk(WORD disk, LPCSTR label) noexcept;

// COPY what word target [label ...].
int16_t CopyRun() noexcept;
// Copies one file: the source path (relative to SRCDIR unless it has a
// drive or a leading "\"), the FILE record whose disks it lies on (or
// null), and whether its size adds to the total. 1, or 0 when the user gave
// up or a fatal error was shown.
int16_t CopyOneFile(BOOL addSize, const ScriptFileDecl* record, LPCSTR source) noexcept;
// The statements of directories, files and system edits.
int16_t MkdirRun() noexcept;
int16_t RmdirRun() noexcept;
int16_t DeleteRun() noexcept;
int16_t RenameRun() noexcept;
int16_t EditRun() noexcept;
int16_t RegisterRun() noexcept;
// The "Copying" line and the progress bar, as WM_PAINT draws them.
void CopyPaint(HDC dc) noexcept;

// Opens a source through the expansion library and reads its header into
// the copy's source record: 1, 100 (not found: try again; a miss is
// counted) or 0 (a fatal error was shown: 5002 after ten misses, 5010 for a
// damaged source).
int16_t PackOpenFile(LPCSTR path) noexcept;
// Reads block (from 1) of the open source, expands it where it is coded,
// and writes it to target. The bytes written, or -3 (read or expansion
// failure) or -4 (write failure). In TEST mode nothing is read or written: 0.
int32_t PackReadBlock(WORD block, HFILE target) noexcept;
// Closes the open source.
void PackCloseFile() noexcept;
// Expands one block from memory to memory, with working storage of its
// own: 1, -1 (no working storage) or -14 (a code that cannot be decoded,
// or output beyond the block).
int16_t LzwExpandBlock(std::span<const BYTE> input, std::span<BYTE> output, size_t& produced) noexcept;

// ---------------------------------------------------------------------------
// The page: text runs, styles and pictures.

enum PageStyleBits : BYTE { PSTYLE_ITALIC = 0x01, PSTYLE_BOLD = 0x02, PSTYLE_UNDERLINE = 0x04 };

// One piece of one line in one font and colour; x and y from the page's top left.
#pragma pack(push, 2)
struct PageRun {
    WORD height;  // font height in pixels
    BYTE face;    // index into the face table
    BYTE style;   // PSTYLE_*
    DWORD colour;
    WORD width;  // text extent
    int16_t x, y;
    WORD text;     // offset of the zero-terminated text in the page text pool
    WORD aligned;  // 1 once the line was aligned (always for left-aligned styles)
};
#pragma pack(pop)
static_assert(sizeof(PageRun) == 18);

// The text attributes: the first four fields of a run.
struct PageAttributes {
    WORD height;
    BYTE face;
    BYTE style;
    DWORD colour;
};

constexpr WORD PAGE_PENDING_MAX = 128;  // bytes of the run being built
constexpr BYTE PAGE_FACE_DEFAULT = 4;   // Helv

struct PageState {
    InsTable runs{};  // PageRun
    InsTable pool{};  // the runs' texts
    PageAttributes attributes{};
    int16_t x = 0, lineStart = 0, rightLimit = 0, y = 0;
    BYTE paragraph = 3;  // PARA1 to PARA6
    BYTE bullet = 0;     // 0 none, 1 to 5
    char pending[PAGE_PENDING_MAX + 1] = {};
    WORD pendingLength = 0;
    WORD wordStart = 0;         // where the current word begins in the pending text
    bool wordAtHyphen = false;  // ... at an optional hyphen
    bool lastDoubleByte = false;
    WORD lineFirstRun = 0;       // the first run of the current line
    bool keepLeadingBlank = true;  // the first line after CLEAR TEXT
};

enum PictureFlags : BYTE { PICT_FRAMED = 0x01, PICT_ICON = 0x02, PICT_EXCLUDE_TEXT = 0x04 };

struct PictureSlot {
    WORD picture;  // global block of the whole file, or the icon; 0 when empty
    WORD palette;
    BYTE flags;
    int16_t sourceX, sourceY;  // first pixel drawn
    int16_t x, y;              // in the window
    int16_t width, height;     // drawn
};
static_assert(sizeof(PictureSlot) == 18);

enum PictureSlotId : BYTE {
    SLOT_LEFT_TOP,
    SLOT_RIGHT_TOP,
    SLOT_RIGHT_BOTTOM,
    SLOT_LEFT_BOTTOM,
    SLOT_CENTER,
    SLOT_LOGO_LEFT,
    SLOT_LOGO_CENTER,
    SLOT_LOGO_RIGHT,
    SLOT_BUFFER,
    SLOT_COUNT,
    SLOT_PAGE_COUNT = SLOT_LOGO_LEFT,  // the first five lie on the page
};

// The slot of that exact name, or -1.
int16_t PictureSlotByName(LPCSTR name) noexcept;
// Lays out a text: with quoted, text straight from a quoted string of the
// script (it ends at a bare double quote; OEM characters become ANSI). 1,
// or 0 after a script error.
int16_t PageLayoutText(LPCSTR text, size_t length, bool quoted) noexcept;
// Ends the pending run, aligns the line and starts a new one.
void PageEndLine() noexcept;
// Aligns the current line and starts a new one (before controls are placed).
void PageBreakLine() noexcept;
// Ends the current run (the pending text) with the current attributes.
void PageEndRun() noexcept;
// Selects a paragraph style (1 to 6) and bullet (0 to 5) as SELECT STYLE does.
void PageSelectStyle(BYTE paragraph, BYTE bullet) noexcept;
// Clears the text: no runs, y at 10, a paragraph pending.
void PageClearText() noexcept;
// The page as the installer starts: the default text height, face 4, plain
// black text in PARA3, cleared.
void PageStart() noexcept;
// Removes the runs from index count on.
void PageDropRuns(WORD count) noexcept;
// Paints the page's runs, pictures, control frames and texts.
void PagePaint(HDC dc) noexcept;
// Invalidates the page (and with now, paints it at once).
void PageInvalidate(bool now) noexcept;
// The run's text, or "".
LPCSTR PageRunText(const PageRun& run) noexcept;

// Empties a slot; the picture and palette are freed unless it holds an
// icon or another slot shares them.
void PictureEmpty(BYTE slot) noexcept;
// Realises the palette of the first picture on the window; true when colours changed.
bool PictureRealize(HWND window, bool background) noexcept;
// Reads a picture file into a global block, unscrambled and checked; 0
// after the fatal error (5002, 5001 "bitmap", 5010 with the name).
HGLOBAL PictureLoadFile(LPCSTR path) noexcept;

int16_t ClearRun() noexcept;
int16_t DisplayRun() noexcept;
int16_t SelectRun() noexcept;
int16_t PutRun() noexcept;
int16_t NotifyRun() noexcept;

// ---------------------------------------------------------------------------
// Buttons, questions and input controls.

enum InputKind : WORD {
    INPUT_NAME = 0x0002,
    INPUT_COMPANY = 0x0004,
    INPUT_TEXT = 0x0008,
    INPUT_LIST = 0x0010,
    INPUT_MULTILIST = 0x0020,
    INPUT_CHECKBOX = 0x0040,
    INPUT_RADIO = 0x0080,
    INPUT_DRIVES = 0x0100,
    INPUT_DIRECTORY = 0x0800,
    INPUT_REQUIRED = 0x1000,
};
constexpr WORD INPUT_ENTRY_KINDS = INPUT_NAME | INPUT_COMPANY | INPUT_TEXT;
constexpr WORD INPUT_LIST_GROUPS = 512;  // the variable word of a list of Program Manager groups

struct InputControl {
    HWND window;
    int16_t variable;  // the answer's string variable, -1 none; a list's item count, or 512
    WORD kind;
};
static_assert(sizeof(InputControl) == 6);

constexpr WORD INPUT_MAX = 9;
constexpr int16_t INPUT_FIRST_ID = 2000;
constexpr WORD INPUT_ITEMS_MAX = 126;
constexpr WORD INPUT_SIZES_MAX = 127;

struct InputState {
    WORD count = 0;            // controls on the page
    int16_t answerVar = -1;    // the selection's answer
    char unit[128] = {};       // sized selections
    WORD sizeCount = 0;        // items with sizes
    int16_t totalVar = -1;     // numeric variable of the total
    POINT totalAt{};           // the total line, in page coordinates; shown while WAIT_TOTAL_SPACE
    DWORD driveNeededK = 0;    // SHOW
    WORD driveWarnPos = 0;     // the warning's token in the pool, 0 none
    bool driveWarnQuoted = false;
    POINT driveTextAt{};       // in page coordinates, while a drive list is shown
    int16_t pauseVar = -1;     // the PAUSE answer variable
    bool pauseWaiting = false; // a PAUSE waits for its buttons
};

int16_t PauseRun() noexcept;
int16_t InquireRun() noexcept;
int16_t ShowRun() noexcept;
// WM_COMMAND of the main window: the buttons and the controls' notifications.
void InputOnCommand(HWND window, WPARAM id, LPARAM lParam) noexcept;
// Destroys the input controls of the page.
void InputDestroyAll() noexcept;
// The control record of id 2000 + index, or null.
InputControl* InputAt(WORD index) noexcept;
// Collects and checks the answers; false when a check failed (its warning shown).
bool InputCollect() noexcept;
// Hides the answer buttons, resets their texts and ids.
void InputHideButtons() noexcept;
// Shows a PAUSE's buttons (OK alone, or Yes and No with Yes or No the
// default), enables them unless an entry that must not be empty is empty,
// and starts the wait.
void InputShowButtons(bool yesNo, bool defaultNo) noexcept;
// Paints the sunken frames of the entries and lists, the total line and the drive text.
void InputPaint(HDC dc) noexcept;
// Creates a text entry as INQUIRE STRING does; index of the control or -1.
int16_t InputCreateEntry(WORD kind, int16_t variable, LPCSTR text, WORD limit) noexcept;

// ---------------------------------------------------------------------------
// Program Manager groups.

constexpr char INS_DDE_CLASS[] = "ddeClass";  // the hidden DDE window's class

// The conversation with Program Manager.
struct DdeState {
    HWND server;       // 0 when there is none
    bool initiating;   // an initiate is under way
    bool ackPositive;  // the acknowledgement bit of the last ack
    bool answered;     // the ack of the running execute arrived
    bool terminated;   // the server ended the conversation
};

LRESULT DDEWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The hidden DDE window, made at start-up; false when it cannot be made.
bool DdeCreateWindow(HINSTANCE instance) noexcept;
// Ends an open conversation: the server is enabled again and told to exit.
void DdeEnd() noexcept;
void DdeDestroyWindow() noexcept;
// Posts one execute and waits for its answer: 1 when acknowledged
// positively or ended by the server; 0 otherwise, also when the server is
// gone or does not answer within 30 seconds.
int16_t ProgmanExecute(HWND server, LPCSTR command) noexcept;
// NEW GROUP name, NEW ITEM command word title [word].
int16_t NewRun() noexcept;
// Adds the titles of Program Manager's groups that differ from the default
// name to a list box; the list's item count.
WORD ProgmanListGroups(HWND list, LPCSTR defaultName) noexcept;

// ---------------------------------------------------------------------------
// The program's state.

// What the shell wires in: the message box and the message poster of the
// desktop. Tests put recorders here. A null messageBox answers IDNO.
struct InsHooks {
    int16_t (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept = nullptr;
    void (*post)(HWND window, UINT message) noexcept = nullptr;
};

struct InstallerState {
    BYTE runFlags = 0;
    BYTE optionFlags = 0;
    BYTE layoutFlags = 0;
    BYTE waitFlags = 0;

    HINSTANCE instance{};  // the running instance (dialogs are made with it)
    HWND mainWindow{};
    HWND buttonExit{}, buttonYes{}, buttonNo{}, buttonOk{};
    HWND ddeWindow{};
    DdeState dde{};

    char productName[128] = {};  // the value last assigned to PRODNAME
    char yesText[8] = {}, noText[8] = {}, okText[8] = {}, skipText[16] = {};
    char caption[48] = {};
    char selfPath[128] = {};      // the program's own path
    char selfCopyPath[128] = {};  // the self-copy (relaunch) path
    char commandRest[128] = {};   // the command line after the relaunch words
    char srcDir[128] = {};        // SRCDIR at start
    HGLOBAL copyBuffer{};

    // The loaded script.
    InsTable statements{}, labels{}, pool{};
    int32_t current = -1;  // index of the current statement, -1 before the first
    DWORD firstScriptSize = 0;
    bool firstScriptLoaded = false;
    WORD scrambleKey = SCRIPT_KEY_DEFAULT;

    // The statement being read.
    const char* readText = "";
    WORD readPos = 0;

    // Variables.
    InsTable stringVars{}, numberVars{};

    // The screen, as start-up measured it.
    WORD screenPlanes = 1, screenBitsPixel = 8;
    BYTE u = 0;                   // the width of "UU": the unit of indents and margins
    WORD lineUnit = 0;            // dialog base height x 3 / 2
    WORD itemHeight = 0;          // dialog base height x 9 / 8
    WORD textHeight = 0;          // the default text height
    HFONT labelFont{};            // input controls, disk prompt, progress texts
    bool labelFontOwned = false;  // false: the system font stands in
    HPEN grayPen{};               // the sunken frames

    // The areas of the main window, in its client coordinates.
    RECT pageRect{};      // text and pictures; the layout's origin and extent
    RECT logoRect{};      // below the page
    RECT copyLineRect{};  // the "Copying" line
    RECT progressRect{};  // the progress bar

    char logPath[128] = {};  // empty: no log

    // Control flow, declarations and chaining.
    FlowState flow{};
    InsTable fileDecls{}, sectionDecls{}, diskDecls{};
    int16_t openSection = -1;  // the SECTION being declared
    ChainState chain{};
    CopyState copy{};

    // The page and its questions.
    PageState page{};
    HLOCAL slotsHandle{};
    PictureSlot* slots = nullptr;  // SLOT_COUNT
    HLOCAL inputsHandle{};
    InputControl* inputs = nullptr;  // INPUT_MAX
    HGLOBAL selectedItems{}, itemSizes{};  // 254 bytes each
    InputState input{};
    char spareFaces[2][17] = {};  // strings 2201 and 2202

    InsHooks hooks;
};

// The running instance's state.
InstallerState& Ins() noexcept;
// Allocates the tables of the state the installer starts with (variables,
// declarations, page runs and text, picture slots, input controls). 1, or 0
// after the fatal 5001 "initial memory".
int16_t InsAllocateTables() noexcept;
// Frees them with what they hold (pictures, controls, fonts).
void InsFreeTables() noexcept;
// Frees every table and block of the state and starts it afresh.
void InsStateReset() noexcept;

}  // namespace nxins

namespace nxins {

// ---------------------------------------------------------------------------
// The shell.

constexpr char INS_CLASS[] = "NorixIns";  // the main window's class
constexpr char INS_ICON[] = "INSICON";    // its icon, also the About box's
constexpr char INS_SELF_COPY_NAME[] = "~nxins.tmp";
constexpr DWORD INS_COPY_BUFFER_BYTES = 16384;

// The command line: "/t" or "-t" (either case) anywhere suppresses pictures,
// "/d" or "-d" keeps the log. A line that does not begin with "/" or "-" is
// the relaunch form: the self-copy's path, the source directory, then the
// switches, which are looked for only in that rest.
struct InsCommandLine {
    bool relaunch = false;
    char selfName[128] = {};  // SELFNAME of the relaunch form
    char srcDir[128] = {};    // SRCDIR of the relaunch form
    char rest[128] = {};      // what follows the two words
    BYTE options = 0;         // OPT_NO_PICTURES, OPT_LOG
};
void InsParseCommandLine(LPCSTR cmdLine, InsCommandLine& out) noexcept;

// The directory prompt's modes.
enum AskMode : int16_t { ASK_TEMPDIR = 1, ASK_BOOTDIR = 2, ASK_WINDIR = 3 };
// Caption and text of the prompt for a mode (kNeeded fills the temporary one).
void InsAskTexts(int16_t mode, DWORD kNeeded, LPSTR caption, size_t captionSize, LPSTR text,
                 size_t textSize) noexcept;
// Checks what was typed into the prompt: "X:" alone gets "\"; it must begin
// with a drive letter, ":" and "\" (else the warning 5020); a final "\" goes
// unless it follows ":"; the directory must exist (else the warning 5014,
// owned by the dialog). directory receives it with a final "\". 1, or 0.
int16_t InsCheckDirectory(HWND owner, LPCSTR entry, LPSTR directory, size_t size) noexcept;

// The space the self-copy needs, in K.
DWORD InsSelfCopySpaceK(DWORD infBytes, DWORD programBytes) noexcept;
// Copies the program from its removable disk to the temporary directory and
// starts the copy with the relaunch command line. 1 when the copy was
// started, 0 when this instance should end without it.
int16_t InsSelfCopy(LPCSTR cmdLine, int16_t show) noexcept;

// Centres a window rectangle over another (or the screen) and moves it
// back inside the screen of width x height.
void InsCenterRect(RECT& window, const RECT& over, int16_t width, int16_t height) noexcept;

// The main window's buttons and areas (dialog 1000).
enum : int16_t {
    INS_ID_OK = 1,
    INS_ID_EXIT = 2,
    INS_ID_YES = 6,
    INS_ID_NO = 7,
    INS_ID_PAGE = 1001,
    INS_ID_LOGO = 1002,
    INS_ID_COPY_LINE = 1003,
    INS_ID_PROGRESS = 1004,
};
// The dialog templates of the program.
enum : WORD { INS_DLG_MAIN = 1000, INS_DLG_ASKUSER = 1001, INS_DLG_ABOUT = 1002, INS_DLG_LOADING = 1003 };
// The system menu's About command.
constexpr UINT INS_CMD_ABOUT = 5000;

// A copy of one of the program's dialog templates in a global block (the
// caller frees it), or 0.
HGLOBAL InsDialogTemplate(WORD id) noexcept;
// A modal dialog of the program's own templates: EndDialog's result, or -1.
int16_t InsDialogBox(WORD id, HWND owner, DLGPROC proc, LPARAM param) noexcept;
// A modeless dialog of the program's own templates, or 0.
HWND InsCreateDialog(WORD id, HWND owner, DLGPROC proc) noexcept;
// Centres a window over its parent (or the screen) and keeps it on the screen.
void InsCenterWindow(HWND window) noexcept;

// The directory prompt (dialog 1001) in one of its modes. Mode 1 asks for a
// temporary directory needing kNeeded K: OK stores the directory joined with
// the file name of result into result. Mode 2 stores BOOTDIR, mode 3 WINDIR.
// 1 for OK, 0 for Cancel (modes 2 and 3 only after ExitConfirm's Yes) or
// when no dialog could be shown.
int16_t InsAskUser(HWND owner, int16_t mode, DWORD kNeeded, LPSTR result, size_t resultSize) noexcept;
BOOL DLGASKUSER(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL DLGABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL LOADMSGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The main window as start-up makes it: its class (icon INSICON) and the
// controls' classes registered, dialog 1000 made, centred, its areas read.
// False after the fatal 5006.
bool InsCreateMainWindow(HINSTANCE instance) noexcept;
// The units of the layout (u, line unit, item height, text height) and the label font.
void InsMeasureMetrics() noexcept;

// The program's entry and main window procedure.
int InsWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept;
LRESULT MAINWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The built-in module NXINS.EXE, registered by InsRegisterModule.
const ::ModuleDesc& InsModule() noexcept;
void InsRegisterModule() noexcept;

// Told when the first script is loaded, just before it runs, and when the
// main window is destroyed, before the tables go (tests look at an
// instance's state through it; it runs on that instance's thread).
enum InsEvent : BYTE { INS_EVENT_STARTED, INS_EVENT_ENDING };
using InsObserver = void (*)(InsEvent event, const InstallerState& state) noexcept;
void InsSetObserver(InsObserver hook) noexcept;

}  // namespace nxins

// Loading and saving the compiled script, and finding labels in it.
#include <cstring>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// The largest file of the layout: tag, three counts, two full tables and a full pool.
constexpr DWORD SCRIPT_FILE_MAX = SCRIPT_TAG_BYTES + 3 * 2 + 2 * 4 * 0xFFFFu + 0xFFFFu;

int16_t FatalLoadData(UINT id) noexcept
{
    return ScriptError(Ins().mainWindow, ERRKIND_FATAL, TRUE, id, {"load data"});
}

// Fills a fresh table with count elements copied from the file and unscrambled.
bool LoadTable(InsTable& table, std::span<const BYTE> file, size_t at, WORD count, WORD elementSize,
               WORD key) noexcept
{
    // An empty table stays zeroed with no memory behind it, and that counts as success.
    if (count == 0) return true;
    if (!InsTableResize(table, count, elementSize)) return false;
    const size_t bytes = size_t(count) * elementSize;
    std::memcpy(table.pointer, file.data() + at, bytes);
    // Works on the copy, as the file bytes are read-only. WriteScrambled uses the same call and
    // key, so ScriptScramble has to be its own inverse.
    ScriptScramble(static_cast<BYTE*>(table.pointer), bytes, key);
    table.count = count;
    return true;
}

// Writes bytes scrambled, through a buffer of whole words, leaving the table as it is.
bool WriteScrambled(HFILE file, const void* data, size_t bytes, WORD key) noexcept
{
    // The even size matters: no word is split between two chunks, and only the last chunk can have
    // an odd length. 1200 bytes go out as 512, 512 and 176.
    BYTE chunk[512];
    const BYTE* p = static_cast<const BYTE*>(data);
    while (bytes > 0) {
        const size_t n = std::min(bytes, sizeof chunk);
        std::memcpy(chunk, p, n);
        ScriptScramble(chunk, n, key);
        // A full disk shows up as a short count, so anything less than n is a failure.
        if (_lwrite(file, chunk, UINT(n)) != n) return false;
        p += n;
        bytes -= n;
    }
    return true;
}

bool WriteCount(HFILE file, WORD count) noexcept
{
    // Low byte first, whatever the machine: 0x0102 is written as 02 01.
    const BYTE bytes[2] = {LOBYTE(count), HIBYTE(count)};
    return _lwrite(file, bytes, 2) == 2;
}

}  // namespace

int16_t ScriptLoadImage(std::span<const BYTE> file, LPCSTR path) noexcept
{
    InstallerState& s = Ins();
    ScriptImageLayout layout;
    // This has to come first, because LoadTable copies from the layout's offsets without checking
    // them against the file size.
    switch (ScriptImageMeasure(file, layout)) {
        case IMAGE_NOT_SCRIPT:
            // Shorter than its tag, or a tag damaged: the user learns which file it is.
            return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_NOT_SCRIPT, {path ? path : ""});
        case IMAGE_OK:
            break;
        default:
            return FatalLoadData(ERR_READ_FILE);
    }

    // The new tables are made aside, so a refused file leaves the current script.
    InsTable statements{}, labels{}, pool{};
    const WORD key = s.scrambleKey;
    // Loading stops at the first failure. Tables not reached are still zeroed, and all three are
    // freed alike, so InsTableFree must accept an empty one.
    if (!LoadTable(statements, file, layout.statementAt, layout.statements, 4, key) ||
        !LoadTable(labels, file, layout.labelAt, layout.labels, 4, key) ||
        !LoadTable(pool, file, layout.poolAt, layout.poolBytes, 1, key)) {
        InsTableFree(statements);
        InsTableFree(labels);
        InsTableFree(pool);
        return FatalLoadData(ERR_NO_MEMORY);
    }
    const std::span<const ScriptStatementRow> rows(static_cast<const ScriptStatementRow*>(statements.pointer),
                                                   statements.count);
    const std::span<const ScriptLabelRow> labelRows(static_cast<const ScriptLabelRow*>(labels.pointer),
                                                    labels.count);
    const std::span<const BYTE> poolBytes(static_cast<const BYTE*>(pool.pointer), pool.count);
    // Checked after unscrambling and before the swap. ScriptFindLabel and ScriptStatementText add
    // a row's offset to the pool pointer with no check of their own.
    if (!ScriptTablesValid(rows, labelRows, poolBytes)) {
        InsTableFree(statements);
        InsTableFree(labels);
        InsTableFree(pool);
        return FatalLoadData(ERR_READ_FILE);
    }
    InsTableFree(s.statements);
    InsTableFree(s.labels);
    InsTableFree(s.pool);
    // Ownership of the memory moves to the state with these copies, so the local tables must not
    // be freed from here on.
    s.statements = statements;
    s.labels = labels;
    s.pool = pool;
    // Stands before the first statement; ScriptCurrentLine answers -1 until it moves.
    s.current = -1;
    return 1;
}

int16_t ScriptLoadCompiled(LPCSTR name, BOOL first) noexcept
{
    InstallerState& s = Ins();
    if (!name) name = "";
    char path[128] = {};
    // SRCDIR is put in front only for the first script, and no separator is added, so its value
    // must bring its own final backslash.
    const LPCSTR srcDir = first ? ScriptGetString("SRCDIR") : nullptr;
    const size_t lead = srcDir ? std::strlen(srcDir) : 0;
    // A dot anywhere in the name, even in a directory part, suppresses the extension: "setup"
    // becomes "setup.inf", while "setup.dat" stays.
    const bool addExtension = std::strchr(name, '.') == nullptr;
    // Counts the extension as 4 characters and leaves room for the terminating zero, so 127
    // characters fit and 128 do not. The unbounded copies below depend on this.
    if (lead + std::strlen(name) + (addExtension ? 4 : 0) >= sizeof path) {
        // A path that does not fit a DOS path field cannot be opened.
        return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {name});
    }
    if (srcDir) lstrcpy(path, srcDir);
    lstrcat(path, name);
    if (addExtension) lstrcat(path, ".inf");

    const HFILE file = _lopen(path, READ);
    if (file == HFILE_ERROR) return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {path});
    // Seeking to the end yields the size; the file must be rewound before it is read.
    const LONG size = _llseek(file, 0, 2);
    if (size < 0 || _llseek(file, 0, 0) != 0) {
        _lclose(file);
        return FatalLoadData(ERR_READ_FILE);
    }
    // The first script's size is recorded as soon as it is known, before its contents are checked.
    // A later path beginning with lower-case "install" must have that same size.
    if (!s.firstScriptLoaded) {
        s.firstScriptLoaded = true;
        s.firstScriptSize = DWORD(size);
    } else if (DWORD(size) != s.firstScriptSize && std::strncmp(path, "install", 7) == 0) {
        _lclose(file);
        return ScriptError(s.mainWindow, ERRKIND_PLAIN, TRUE, SCRIPTERR_SCRIPT_SIZE);
    }

    // Bytes beyond the largest script the layout can describe are never read.
    const DWORD bytes = std::min<DWORD>(DWORD(size), SCRIPT_FILE_MAX);
    // A moveable block of size 0 has no memory to lock, so at least one byte is requested. An
    // empty file then reaches ScriptLoadImage and is refused there as shorter than its tag.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
    BYTE* data = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!data) {
        if (block) GlobalFree(block);
        _lclose(file);
        return FatalLoadData(ERR_NO_MEMORY);
    }
    // The image can exceed 64K, more than a single _lread can deliver.
    const LONG got = bytes ? _hread(file, data, LONG(bytes)) : 0;
    _lclose(file);
    int16_t result;
    if (got != LONG(bytes))
        result = FatalLoadData(ERR_READ_FILE);
    else
        result = ScriptLoadImage(std::span<const BYTE>(data, bytes), path);
    // The tables hold their own copies, so the file image can go whether loading worked or not.
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
}

int16_t ScriptSaveCompiled(LPCSTR path) noexcept
{
    InstallerState& s = Ins();
    // Clears a read-only attribute that would make _lcreat fail. The result is ignored, as the
    // file may not exist yet.
    _dos_setfileattr(path, _A_NORMAL);
    const HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {path});
    const WORD key = s.scrambleKey;
    // The order is the file format: the tag, then a count and its table for statements, labels and
    // pool. The first failed write stops the rest.
    const bool ok = _lwrite(file, SCRIPT_TAG, SCRIPT_TAG_BYTES) == SCRIPT_TAG_BYTES &&
                    WriteCount(file, s.statements.count) &&
                    WriteScrambled(file, s.statements.pointer, size_t(s.statements.count) * 4, key) &&
                    WriteCount(file, s.labels.count) &&
                    WriteScrambled(file, s.labels.pointer, size_t(s.labels.count) * 4, key) &&
                    WriteCount(file, s.pool.count) && WriteScrambled(file, s.pool.pointer, s.pool.count, key);
    // The file is closed even after a failed write, and an error on closing also counts as a
    // failed save.
    const bool closed = _lclose(file) == 0;
    if (!ok || !closed) return ScriptError(s.mainWindow, ERRKIND_FATAL, TRUE, ERR_WRITE_FILE, {path});
    return 1;
}

int16_t ScriptFindLabel(LPCSTR name) noexcept
{
    const InstallerState& s = Ins();
    if (!name) return -1;
    const char* pool = static_cast<const char*>(s.pool.pointer);
    // A linear search in which case matters; of two labels with the same name the first wins.
    for (WORD i = 0; i < s.labels.count; ++i) {
        const ScriptLabelRow* row = InsTableAt<ScriptLabelRow>(s.labels, i);
        if (std::strcmp(pool + row->offset, name) == 0) return int16_t(i);
    }
    return -1;
}

void ScriptJumpToLabel(WORD labelRow) noexcept
{
    InstallerState& s = Ins();
    const ScriptLabelRow* label = InsTableAt<ScriptLabelRow>(s.labels, labelRow);
    if (!label) return;
    WORD i = 0;
    while (i < s.statements.count && label->line >= InsTableAt<ScriptStatementRow>(s.statements, i)->line)
        ++i;
    s.current = int32_t(i) - 1;
}

// The text lies in the pool itself, so the pointer is good only until another script is loaded.
LPCSTR ScriptStatementText(int32_t index) noexcept
{
    const InstallerState& s = Ins();
    const ScriptStatementRow* row =
        index < 0 || index > 0xFFFF ? nullptr : InsTableAt<ScriptStatementRow>(s.statements, WORD(index));
    return row ? static_cast<const char*>(s.pool.pointer) + row->offset : nullptr;
}

int32_t ScriptCurrentLine() noexcept
{
    const InstallerState& s = Ins();
    const ScriptStatementRow* row =
        s.current < 0 ? nullptr : InsTableAt<ScriptStatementRow>(s.statements, WORD(s.current));
    return row ? int32_t(row->line) : -1;
}

}  // namespace nxins

// Declarations of files, sections and disks, and chaining to another
// script through the save file "~nxscrpt.tmp".
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"

namespace nxins {

namespace {

// Records the files, sections and disks a script declares, and lets one script hand over to
// another and take over again. Path, label and caption texts are kept as positions in the script's
// pool, and DeclReadPoolValue turns a position into text when it is wanted. A section owns a range
// of file indexes, extended by each file declared while it is open. Chaining saves the running
// script and the table counts, so the chained script's records follow the older ones; leaving the
// chain reloads the saved script and cuts the tables back to those counts.
constexpr WORD FILES_GROW = 8, SECTIONS_GROW = 8, DISKS_GROW = 4;

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

bool IsNumber(const ScriptToken& t) noexcept
{
    return t.kind == TOKEN_DECIMAL || t.kind == TOKEN_HEX || t.kind == TOKEN_NUMVAR;
}

int16_t NumberOf(const ScriptToken& t) noexcept
{
    // An unknown numeric variable counts as 0 and is not made by being read here.
    if (t.kind != TOKEN_NUMVAR) return t.number;
    const ScriptNumberVar* v = ScriptNumberVarAt(ScriptFindNumberVar(t.word));
    return v ? v->value : 0;
}

// Where the next token of the statement stands in the pool; 0 when the
// statement is not the script's own (a generated one has no place there).
WORD PoolPosition() noexcept
{
    // Call this before reading the token, since reading moves readPos. With the statement 200
    // bytes into the pool and readPos 12, the result is 212.
    const InstallerState& s = Ins();
    const char* pool = static_cast<const char*>(s.pool.pointer);
    if (!pool || s.readText < pool || s.readText >= pool + s.pool.count) return 0;
    const size_t at = size_t(s.readText - pool) + s.readPos;
    return at < s.pool.count ? WORD(at) : WORD(0);
}

// The first record of this script: the chaining script's come before it.
WORD OwnFirst(WORD chainCount) noexcept
{
    return (Ins().runFlags & RUN_CHAIN) ? chainCount : WORD(0);
}

template <class Record>
int16_t FindByName(const InsTable& table, WORD first, LPCSTR name) noexcept
{
    // Files declared inside a section without a name are stored with an empty one, so an empty
    // name must not match. Among duplicates the earliest record wins.
    if (!name || !name[0]) return -1;
    for (WORD i = first; i < table.count; ++i)
        if (std::strcmp(InsTableAt<Record>(table, i)->name, name) == 0) return int16_t(i);
    return -1;
}

// The optional disks, text and number after a FILE's path.
int16_t FileOptions(ScriptFileDecl& record) noexcept
{
    // Counts what has been taken: 0 nothing, 1 the first disk, 2 the last disk too, 3 the separate
    // number.
    int numbers = 0;
    bool text = false;
    for (;;) {
        const WORD pos = PoolPosition();
        ScriptToken t;
        switch (ScriptNextToken(t, false)) {
            case TOKEN_END:
                return 1;
            case TOKEN_ERROR:
                return 0;
            case TOKEN_DECIMAL:
            case TOKEN_HEX:
            case TOKEN_NUMVAR: {
                const int16_t n = NumberOf(t);
                if (!text && numbers == 0) {
                    // A single number stands for both ends of the range. The options 2 4 "Main" 7
                    // give disks 2 to 4, the text and the number 7; 2 "Main" gives disk 2 alone.
                    record.firstDisk = record.lastDisk = BYTE(n);
                    numbers = 1;
                } else if (!text && numbers == 1 && t.kind == TOKEN_DECIMAL) {
                    record.lastDisk = BYTE(n);
                    numbers = 2;
                } else {
                    record.number = WORD(n);  // a hex number, or the number after the text
                    numbers = 3;
                }
                break;
            }
            case TOKEN_QUOTED:
            case TOKEN_NAME:
                // One text is allowed; a second one ends the statement with an error.
                if (text) return Fail(SCRIPTERR_NOT_ALLOWED, t.word[0] ? t.word : t.text);
                record.textPos = pos;
                text = true;
                break;
            default:
                return Fail(SCRIPTERR_WRONG_KIND, t.text);
        }
    }
}

int16_t DeclareFile(LPCSTR name) noexcept
{
    InstallerState& s = Ins();
    // A file without a name can only be reached through its section, so one must be open.
    if (!name[0] && s.openSection < 0) return Fail(SCRIPTERR_FILE_OUTSIDE_SECTION);
    ScriptFileDecl record{};
    lstrcpyn(record.name, name, sizeof record.name);
    // Only the position is kept. The path read below proves that there is one, and its text is
    // read again when needed.
    record.pathPos = PoolPosition();
    ScriptToken path;
    if (ScriptArgValue(path, true) != 1) return 0;
    if (!FileOptions(record)) return 0;
    // The disks 4 2 are refused here. The record is still a local one, so an error up to this
    // point leaves the table as it was.
    if (record.lastDisk < record.firstDisk) return Fail(SCRIPTERR_DISK_ORDER);
    auto* stored = static_cast<ScriptFileDecl*>(InsTableAppend(s.fileDecls, FILES_GROW, sizeof record));
    if (!stored) return 0;
    *stored = record;
    const int16_t index = int16_t(s.fileDecls.count - 1);
    if (ScriptSectionDecl* section = DeclSectionAt(s.openSection)) {
        // The first file sets both ends, later ones move only the last: files 5, 6 and 7 give 5 to
        // 7. Files are only appended, so the range has no gaps while the section is open.
        if (section->firstMember < 0) section->firstMember = index;
        section->lastMember = index;
    }
    return 1;
}

// Copies a path that fits, else false (a DOS path never holds more).
bool Join(char (&out)[128], LPCSTR a, LPCSTR b) noexcept
{
    if (std::strlen(a) + std::strlen(b) >= sizeof out) return false;
    lstrcpy(out, a);
    lstrcat(out, b);
    return true;
}

bool ScriptFileExists(LPCSTR path) noexcept
{
    // DOS calls take the OEM character set, so the path is converted in a copy.
    char oem[128];
    lstrcpyn(oem, path, sizeof oem);
    AnsiToOem(oem, oem);
    WORD attributes = 0;
    // An error counts as a missing file, and a directory of that name does not pass for one.
    return _dos_getfileattr(oem, &attributes) == 0 && !(attributes & _A_SUBDIR);
}

// The save file beside the self-copy, or in the current directory.
bool SavePath(char (&out)[128]) noexcept
{
    const LPCSTR self = ScriptGetString("SELFNAME");
    char dir[128] = {};
    // "C:\TEMP\X.EXE" gives "C:\TEMP\". If the self-copy has no directory, or the current one
    // cannot be read, the bare file name is used.
    if (self && self[0]) {
        lstrcpyn(dir, self, sizeof dir);
        char* slash = std::strrchr(dir, '\\');
        if (slash)
            slash[1] = 0;
        else
            dir[0] = 0;
    } else if (_getcwd(dir, sizeof dir)) {
        // Kept as a full path, so that a later CHDIR does not lose it.
        OemToAnsi(dir, dir);
        const size_t n = std::strlen(dir);
        if (n && dir[n - 1] != '\\' && n + 1 < sizeof dir) lstrcat(dir, "\\");
    }
    return Join(out, dir, CHAIN_SAVE_NAME);
}

// The disk prompt until the script is there; 1 go on, 2 skipped, 0 refused.
int16_t PromptForScript(LPCSTR name, LPCSTR label, char (&path)[128]) noexcept
{
    InstallerState& s = Ins();
    char source[128];
    // A copy, since ScriptGetString points into the variable itself and SRCDIR may change during
    // the prompt.
    lstrcpyn(source, ScriptGetString("SRCDIR") ? ScriptGetString("SRCDIR") : "", sizeof source);
    bool askFirst = (s.optionFlags & OPT_SOURCE_REMOVABLE) != 0;
    for (;;) {
        // Fetched anew on each round to pick up a directory entered at the prompt.
        const LPCSTR srcDir = ScriptGetString("SRCDIR");
        if (!Join(path, srcDir ? srcDir : "", name))
            return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {name});
        // With a removable source the disk is asked for once before the first look, even if a file
        // of that name is there.
        if (!askFirst && ScriptFileExists(path)) return 1;
        // From the second round on the file is looked for first; otherwise the loop would prompt
        // without end.
        askFirst = false;
        s.optionFlags &= BYTE(~OPT_SOURCE_REMOVABLE);
        // The prompt is laid out in PARA3; the page's place and style come back after it.
        PageState& page = s.page;
        const BYTE paragraph = page.paragraph, bullet = page.bullet;
        const int16_t x = page.x, y = page.y, lineStart = page.lineStart, rightLimit = page.rightLimit;
        const WORD lineFirst = page.lineFirstRun;
        const BYTE layout = s.layoutFlags;
        PageSelectStyle(3, 0);
        const int16_t answer = CopyPromptDisk(0, label);
        page.paragraph = paragraph;
        page.bullet = bullet;
        page.x = x;
        page.y = y;
        page.lineStart = lineStart;
        page.rightLimit = rightLimit;
        // The run list may be shorter after the prompt, so the saved index is held to its count.
        page.lineFirstRun = std::min<WORD>(lineFirst, page.runs.count);
        s.layoutFlags = layout;
        if (answer == 2) {
            // Skipping undoes a change of SRCDIR made at the prompt.
            ScriptSetString("SRCDIR", source);
            return 2;
        }
        if (answer != 1) return 0;
    }
}

}  // namespace

void DeclReadPoolValue(WORD pos, LPSTR value, size_t size) noexcept
{
    InstallerState& s = Ins();
    if (!value || size == 0) return;
    value[0] = 0;
    // Position 0 is what PoolPosition gives when there is no place, so it yields the empty text.
    if (pos == 0 || pos >= s.pool.count) return;
    // The reader is shared with the statement being run. Its text and place are saved before
    // ScriptReadBegin replaces them and put back afterwards, so a value can be fetched in
    // mid-statement.
    const char* text = s.readText;
    const WORD readPos = s.readPos;
    ScriptReadBegin(static_cast<const char*>(s.pool.pointer) + pos);
    ScriptToken t;
    const TokenKind kind = ScriptNextToken(t, false);
    // Other kinds of token leave the value empty. The size is limited because lstrcpyn takes a
    // signed 16-bit count.
    if (kind == TOKEN_QUOTED || kind == TOKEN_NAME) lstrcpyn(value, t.text, int16_t(std::min<size_t>(size, 0x7FFF)));
    s.readText = text;
    s.readPos = readPos;
}

// A negative index gives null, so a failed search can be passed in directly. Use the pointer
// before the next declaration, as an append may move the table.
ScriptFileDecl* DeclFileAt(int16_t index) noexcept
{
    return index < 0 ? nullptr : InsTableAt<ScriptFileDecl>(Ins().fileDecls, WORD(index));
}

ScriptSectionDecl* DeclSectionAt(int16_t index) noexcept
{
    return index < 0 ? nullptr : InsTableAt<ScriptSectionDecl>(Ins().sectionDecls, WORD(index));
}

ScriptDiskDecl* DeclDiskAt(int16_t index) noexcept
{
    return index < 0 ? nullptr : InsTableAt<ScriptDiskDecl>(Ins().diskDecls, WORD(index));
}

// With ownOnly inside a chain, the search starts behind the chaining script's files: if it had 5,
// at index 5. Outside a chain both forms search the whole table.
int16_t DeclFindFile(LPCSTR name, bool ownOnly) noexcept
{
    const InstallerState& s = Ins();
    return FindByName<ScriptFileDecl>(s.fileDecls, ownOnly ? OwnFirst(s.chain.files) : WORD(0), name);
}

int16_t DeclFindSection(LPCSTR name, bool ownOnly) noexcept
{
    const InstallerState& s = Ins();
    return FindByName<ScriptSectionDecl>(s.sectionDecls, ownOnly ? OwnFirst(s.chain.sections) : WORD(0), name);
}

// Disk numbers are looked up among the running script's own disks, so a chained script can reuse
// the numbers of the one before it.
int16_t DeclFindDisk(WORD number) noexcept
{
    const InstallerState& s = Ins();
    for (WORD i = OwnFirst(s.chain.disks); i < s.diskDecls.count; ++i)
        if (InsTableAt<ScriptDiskDecl>(s.diskDecls, i)->number == number) return int16_t(i);
    return -1;
}

int16_t DeclFile(const ScriptToken& name) noexcept
{
    if (name.kind != TOKEN_NAME) return Fail(SCRIPTERR_NOT_ALLOWED, name.word[0] ? name.word : name.text);
    return DeclareFile(name.word);
}

int16_t DeclFileInSection() noexcept
{
    return DeclareFile("");
}

int16_t DeclSection(const ScriptToken& name) noexcept
{
    InstallerState& s = Ins();
    if (name.kind != TOKEN_NAME) return Fail(SCRIPTERR_NOT_ALLOWED, name.word[0] ? name.word : name.text);
    // Files of the chaining script count too, so a chained section cannot take one of their names.
    if (DeclFindFile(name.word, false) >= 0) return Fail(SCRIPTERR_SECTION_IS_FILE, name.word);
    ScriptSectionDecl record{};
    lstrcpyn(record.name, name.word, sizeof record.name);
    // File indexes start at 0, so -1 marks a section without members.
    record.firstMember = record.lastMember = -1;
    // Positional: [prefix text] [size in K] [caption text].
    int expect = 0;  // 0 prefix, 1 size, 2 caption, 3 nothing more
    for (;;) {
        const WORD pos = PoolPosition();
        ScriptToken t;
        const TokenKind kind = ScriptNextToken(t, false);
        if (kind == TOKEN_END) break;
        if (kind == TOKEN_ERROR) return 0;
        if (IsNumber(t) && expect <= 1) {
            record.sizeK = WORD(NumberOf(t));
            // The size may come without a prefix, and a text after it is the caption. Thus "A" 120
            // "Main" fills all three, 120 "Main" leaves out the prefix, and "A" "Main" leaves out
            // the size.
            expect = 2;
        } else if ((kind == TOKEN_QUOTED || kind == TOKEN_NAME) && expect == 0) {
            record.prefixPos = pos;
            expect = 1;
        } else if ((kind == TOKEN_QUOTED || kind == TOKEN_NAME) && expect <= 2) {
            record.captionPos = pos;
            expect = 3;
        } else {
            return Fail(SCRIPTERR_NOT_ALLOWED, t.word[0] ? t.word : t.text);
        }
    }
    // Declaring a section again in the same script reuses its index but replaces the whole record,
    // so its members start afresh. One of the same name in the chaining script is left alone.
    int16_t index = DeclFindSection(name.word, true);
    if (index < 0) {
        if (!InsTableAppend(s.sectionDecls, SECTIONS_GROW, sizeof record)) return 0;
        index = int16_t(s.sectionDecls.count - 1);
    }
    *DeclSectionAt(index) = record;
    // Becomes the open section even if another was never ended; files declared from now on go
    // here.
    s.openSection = index;
    return 1;
}

int16_t DeclEndSection() noexcept
{
    InstallerState& s = Ins();
    if (s.openSection < 0) return Fail(SCRIPTERR_ENDSEC);
    // The members were recorded as they came, into the section that is open.
    s.openSection = -1;
    return 1;
}

int16_t DeclDisk(const ScriptToken& number) noexcept
{
    InstallerState& s = Ins();
    // Only a literal number is accepted, not a numeric variable as for a file's disks.
    if (number.kind != TOKEN_DECIMAL && number.kind != TOKEN_HEX)
        return Fail(SCRIPTERR_WRONG_KIND, number.word[0] ? number.word : number.text);
    const WORD pos = PoolPosition();
    ScriptToken label;
    // Read before the append, so a statement without a label adds no disk.
    if (ScriptArgValue(label, true) != 1) return 0;
    auto* record = static_cast<ScriptDiskDecl*>(InsTableAppend(s.diskDecls, DISKS_GROW, sizeof(ScriptDiskDecl)));
    if (!record) return 0;
    record->labelPos = pos;
    record->number = WORD(number.number);
    return 1;
}

int16_t ChainRun() noexcept
{
    InstallerState& s = Ins();
    // There is one save file and one set of counts, so a chained script cannot chain further.
    if (s.runFlags & RUN_CHAIN) return Fail(SCRIPTERR_CHAIN_ACTIVE);
    ScriptToken script, between, label, word, atLabel;
    if (ScriptArgValue(script, true) != 1) return 0;
    if (!script.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, script.word);
    if (ScriptArgWord(between, true) != 1 || ScriptArgValue(label, true) != 1) return 0;
    bool skip = false, at = false;
    int16_t got = ScriptArgWord(word, false);
    if (got == 0) return 0;
    // A first word other than AT allows skipping, and AT may then follow: with X AT L both are
    // set, with AT L only the label. The token is reused, so the test below sees the last word
    // read.
    if (got == 1 && std::strcmp(word.word, "AT") != 0) {
        skip = true;
        got = ScriptArgWord(word, false);
        if (got == 0) return 0;
    }
    if (got == 1) {
        if (std::strcmp(word.word, "AT") != 0) return Fail(SCRIPTERR_NOT_ALLOWED, word.word);
        if (ScriptArgLabel(atLabel, true) != 1) return 0;
        at = true;
    }

    // The script from the source directory, asking for its disk when it is not there.
    if (skip)
        s.optionFlags |= OPT_PROMPT_SKIP;
    else
        s.optionFlags &= BYTE(~OPT_PROMPT_SKIP);
    char path[128];
    const int16_t prompt = PromptForScript(script.text, label.text, path);
    // The flag holds for this one prompt and is cleared whatever the answer.
    s.optionFlags &= BYTE(~OPT_PROMPT_SKIP);
    // Skipped: the script goes on with its next statement and nothing has been saved or loaded.
    if (prompt == 2) return 1;
    if (prompt != 1) return 0;

    // The script that chains is kept in the save file, with its place and its records.
    char savePath[128];
    if (!SavePath(savePath)) return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_OPEN_FILE, {CHAIN_SAVE_NAME});
    // Counted before loading, so these numbers are also the indexes where the chained script's
    // records begin. They reach the shared state only once the save has succeeded.
    const ChainState keep{s.diskDecls.count, s.fileDecls.count, s.sectionDecls.count, s.current, {}};
    if (!ScriptSaveCompiled(savePath)) return 0;
    s.chain = keep;
    lstrcpy(s.chain.savePath, savePath);
    if (!ScriptLoadCompiled(path, FALSE)) return 0;
    // Set after a successful load; from here the own-only searches start behind the kept records.
    s.runFlags |= RUN_CHAIN;
    // Files of the chained script must not extend a section the chaining script left open.
    s.openSection = -1;
    if (at) {
        // The label belongs to the chained script, so it can be looked up only after the load.
        const int16_t row = ScriptFindLabel(atLabel.word);
        if (row < 0) return Fail(SCRIPTERR_NO_LABEL, atLabel.word);
        ScriptJumpToLabel(WORD(row));
    }
    return 1;
}

int16_t ChainExit() noexcept
{
    InstallerState& s = Ins();
    if (!(s.runFlags & RUN_CHAIN)) return Fail(SCRIPTERR_NOT_ALLOWED, "EXITCHAIN");
    // Reload first: if it fails, the counts, the flag and the save file are all still there.
    if (!ScriptLoadCompiled(s.chain.savePath, FALSE)) return 0;
    // The chained script's declarations go; the chaining script's stay.
    s.diskDecls.count = std::min(s.diskDecls.count, s.chain.disks);
    // The smaller count wins, so a table is cut back but not lengthened: 9 files with 5 kept
    // become 5.
    s.fileDecls.count = std::min(s.fileDecls.count, s.chain.files);
    s.sectionDecls.count = std::min(s.sectionDecls.count, s.chain.sections);
    s.openSection = -1;
    s.runFlags &= BYTE(~RUN_CHAIN);
    // Returns to the place in the script that was noted when the chain began.
    s.current = s.chain.statement;
    char oem[128];
    lstrcpyn(oem, s.chain.savePath, sizeof oem);
    AnsiToOem(oem, oem);
    dos_remove(oem);
    // Cleared last, because the counts, the statement and the path of the save file are taken from
    // it above.
    s.chain = {};
    return 1;
}

}  // namespace nxins

// COPY: a quoted path, a SECTION, a FILE or a variable's path into a target
// directory, with the disk logic, the "Copying" line, the progress bar and
// the billboard subroutines.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "installer/pack_format.h"
#include "installer/page_internal.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Runs the COPY statement. CopyRun reads the arguments, saves the page's state and sets up the
// shared CopyState in Ins().copy; CopyWhat then picks a section, a file or a plain path, and each
// of these ends in CopyOneFile. That opens the source and lets CopyBlocks write it through a
// TargetFile, block by block. After a block ProgressStep takes the waiting messages, counts the
// bytes, redraws the bar and may run script subroutines, so tables and page can change in
// mid-copy. A result of 1 means go on, and anything else ends the copy and is handed up to
// CopyRun, which cleans up.
constexpr WORD COPY_OUTPUT_BYTES = PACK_OUTPUT_BYTES;
constexpr WORD COPY_LINE_MAX = 48;  // the "to" text is shortened beyond this
// As long as COPY_OLD_NAME, so the length check in TargetFile::Create covers both names.
constexpr char COPY_TEMP_NAME[] = "~nxcopy.tmp";
constexpr char COPY_OLD_NAME[] = "~nxcopy.old";
constexpr int16_t PERCENT_GAP = 4;  // pixels between the percentage and the bar

enum : UINT { IDS_COPY_TO = 1009, IDS_COPYING = 1010, IDS_COPYING_CAPTION = 1011 };

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

// Returns what ScriptError answers, so a caller can report and leave in one statement.
int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

int16_t Fatal(UINT id, LPCSTR argument) noexcept
{
    return ScriptError(Owner(), ERRKIND_FATAL, TRUE, id, {argument});
}

// Set by CopyWhat for quoted paths and variables, cleared at the end of CopyRun. While it is set
// there is no disk check, no line or bar, no message handling and no billboard.
bool Quiet() noexcept
{
    return (Ins().waitFlags & WAIT_QUIET_COPY) != 0;
}

// The asterisks mark statements the copy carries out itself, which do not stand in the script as
// such.
void LogGenerated(LPCSTR statement) noexcept
{
    if (Ins().optionFlags & OPT_LOG) LogPrintf("****: %s\r\n", {statement});
}

// The lengths together may reach 127, which leaves one byte for the closing zero; at 128 it
// returns false and out stays untouched. It adds no backslash, so the first part has to bring its
// own.
bool Join(char (&out)[128], LPCSTR a, LPCSTR b) noexcept
{
    if (std::strlen(a) + std::strlen(b) >= sizeof out) return false;
    lstrcpy(out, a);
    lstrcat(out, b);
    return true;
}

// DOS takes names in the OEM character set, so the path is converted in a local copy. A directory
// of that name does not count.
bool Exists(LPCSTR path) noexcept
{
    char oem[128];
    lstrcpyn(oem, path, sizeof oem);
    AnsiToOem(oem, oem);
    WORD attributes = 0;
    return _dos_getfileattr(oem, &attributes) == 0 && !(attributes & _A_SUBDIR);
}

// ---- The "Copying" line and the bar -------------------------------------------

// The strip left of the bar that holds the percentage.
RECT PercentRect() noexcept
{
    const InstallerState& s = Ins();
    return RECT{s.copyLineRect.left, s.progressRect.top, int16_t(s.progressRect.left - PERCENT_GAP),
                s.progressRect.bottom};
}

void DrawLine(HDC dc) noexcept
{
    const InstallerState& s = Ins();
    const CopyState& copy = s.copy;
    const HGDIOBJ oldFont = SelectObject(dc, s.labelFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const HBRUSH gray = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    FillRect(dc, &s.copyLineRect, gray);
    const InsString copying(IDS_COPYING);
    const int16_t n = int16_t(lstrlen(copying.Text()));
    TextOut(dc, s.copyLineRect.left, s.copyLineRect.top, copying.Text(), n);
    // The rest of the line starts where the measured word ends, so a translated word of another
    // width still fits.
    const int16_t x = int16_t(s.copyLineRect.left + LOWORD(GetTextExtent(dc, copying.Text(), n)));
    TextOut(dc, x, s.copyLineRect.top, copy.lineText, int16_t(lstrlen(copy.lineText)));
    // The percentage, right-aligned and centred on the bar's height.
    const RECT strip = PercentRect();
    // Erased even when no percentage follows, so that old digits do not stay behind.
    FillRect(dc, &strip, gray);
    // CopyRun starts with 0xFFFF, which means that no percentage has been worked out yet.
    if (copy.shownPercent <= 100) {
        char percent[8];
        const WsArg a[] = {WsArg(int16_t(copy.shownPercent))};
        wvsprintfn(percent, sizeof percent, "%d%%", a);
        const DWORD extent = GetTextExtent(dc, percent, int16_t(lstrlen(percent)));
        TextOut(dc, int16_t(strip.right - LOWORD(extent)),
                int16_t((strip.top + strip.bottom - HIWORD(extent)) / 2), percent, int16_t(lstrlen(percent)));
    }
    SelectObject(dc, oldFont);
}

// The dark and the white part meet at the same x, so together they cover the bar exactly. The
// width is cut to the bar's own, which keeps the white part from turning inside out.
void DrawBar(HDC dc) noexcept
{
    const InstallerState& s = Ins();
    const RECT& r = s.progressRect;
    PageSunkenFrame(dc, r);
    const int16_t filled = int16_t(r.left + std::min<int>(s.copy.barWidth, r.right - r.left));
    const RECT done{r.left, r.top, filled, r.bottom};
    const RECT rest{filled, r.top, r.right, r.bottom};
    FillRect(dc, &done, HBRUSH(GetStockObject(DKGRAY_BRUSH)));
    FillRect(dc, &rest, HBRUSH(GetStockObject(WHITE_BRUSH)));
}

// Paints at once on the window's own device context, because the copy does not wait for a
// WM_PAINT. Before the line is shown it does nothing.
void DrawNow(bool line) noexcept
{
    const InstallerState& s = Ins();
    if (!s.mainWindow || !s.copy.lineShown) return;
    const HDC dc = GetDC(s.mainWindow);
    if (!dc) return;
    if (line) DrawLine(dc);
    DrawBar(dc);
    ReleaseDC(s.mainWindow, dc);
}

// The area the line, the percentage and the bar take, with the bar's frame.
RECT LineArea() noexcept
{
    const InstallerState& s = Ins();
    return RECT{int16_t(s.copyLineRect.left - 2), int16_t(s.copyLineRect.top - 2),
                int16_t(std::max(s.copyLineRect.right, s.progressRect.right) + 2),
                int16_t(s.progressRect.bottom + 2)};
}

// "name to directory...", shortened to the last directory when it is long.
void SetLineText(LPCSTR name, LPCSTR targetDir) noexcept
{
    CopyState& copy = Ins().copy;
    char dir[128];
    lstrcpyn(dir, targetDir, sizeof dir);
    size_t n = std::strlen(dir);
    // "C:\APP\" is shown as "C:\APP", but "C:\" keeps its backslash, because "C:" alone would mean
    // the drive's current directory.
    if (n > 1 && dir[n - 1] == '\\' && dir[n - 2] != ':') dir[--n] = 0;
    const InsString format(IDS_COPY_TO);
    const WsArg a[] = {WsArg(name), WsArg(LPCSTR(dir))};
    wvsprintfn(copy.lineText, sizeof copy.lineText, format.Text(), a);
    // Only the directory is shortened: "C:\PROGRAMS\TOOLS" becomes "......\TOOLS". The file name
    // stays whole, and a directory without a backslash is used as it is.
    if (std::strlen(copy.lineText) <= COPY_LINE_MAX) return;
    const char* last = std::strrchr(dir, '\\');
    char shortDir[128];
    const WsArg b[] = {WsArg(LPCSTR(last ? last + 1 : dir))};
    wvsprintfn(shortDir, sizeof shortDir, "......\\%s", b);
    const WsArg c[] = {WsArg(name), WsArg(LPCSTR(shortDir))};
    wvsprintfn(copy.lineText, sizeof copy.lineText, format.Text(), c);
}

WORD Percent() noexcept
{
    const CopyState& copy = Ins().copy;
    // Nothing to count to (empty files, an empty section): the copy is all done.
    if (copy.total == 0) return 100;
    // The product needs 64 bits, since 32 would overflow from about 43 million bytes on. The limit
    // of 100 matters because a section's declared size can be smaller than what is really copied.
    return WORD(std::min<uint64_t>(100, uint64_t(copy.done) * 100 / copy.total));
}

void ShowPercent() noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    const WORD percent = Percent();
    // Drawing only on a change of the whole number saves a repaint after most small steps.
    if (percent == copy.shownPercent) return;
    copy.shownPercent = percent;
    // The bar moves in whole percents: 37 percent of a bar 250 pixels wide gives 9250 / 100 = 92
    // pixels.
    copy.barWidth = WORD(uint32_t(percent) * WORD(s.progressRect.right - s.progressRect.left) / 100);
    DrawNow(true);
}

// The billboard subroutine whose mark the percentage passed: it runs at
// once, statement after statement, until its RETURN brings the script back
// to the COPY; then the page above the line is painted again.
void RunBillboards() noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    // A loop, because one large block can pass several marks at once.
    while (copy.billboardCount > 0 && copy.nextBillboard <= copy.billboardCount) {
        const WORD k = copy.nextBillboard;
        // The marks divide the copy evenly and leave the end free: three billboards run at 25, 50
        // and 75 percent.
        if (uint32_t(Percent()) < uint32_t(k) * 100 / (copy.billboardCount + 1u)) return;
        // Moved on before the subroutine runs, so a billboard that cannot be started is not tried
        // again after the next block.
        ++copy.nextBillboard;
        const int16_t row = copy.billboards[k - 1];
        if (row < 0) continue;
        // The script stands at the COPY now; the subroutine is over when the position is back at
        // this value.
        const int32_t back = s.current;
        const ScriptLabelRow* label = InsTableAt<ScriptLabelRow>(s.labels, WORD(row));
        if (label && (s.optionFlags & OPT_LOG)) {
            char statement[STATEMENT_BUFFER_BYTES];
            const WsArg a[] = {WsArg(static_cast<const char*>(s.pool.pointer) + label->offset)};
            wvsprintfn(statement, sizeof statement, "GOSUB %s", a);
            LogGenerated(statement);
        }
        if (!FlowGosubTo(WORD(row))) return;
        // The count puts an end to a subroutine that never returns, which would otherwise hold up
        // the copy for good.
        for (int guard = 0; s.current != back && guard < 10000; ++guard)
            if (ScriptRunLine(TRUE, nullptr) != 1) break;
        const RECT above{s.pageRect.left, s.pageRect.top, s.pageRect.right, s.copyLineRect.top};
        PageInvalidateRect(above);
        if (s.mainWindow) UpdateWindow(s.mainWindow);
    }
}

// Pending messages of the window; the Exit button asks. False when the user ends the copy.
bool TakeMessages() noexcept
{
    InstallerState& s = Ins();
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Put back for the outer message loop, with its exit code, since this loop has just
            // taken it from the queue.
            PostQuitMessage(int16_t(msg.wParam));
            return false;
        }
        // The installer closes: the copy ends first, and the close waits for it.
        if (msg.hwnd && msg.hwnd == s.mainWindow && msg.message == WM_CLOSE) {
            // Posted again so that the window finds it once the copy has unwound. Returning right
            // away matters: another round of this loop would only fetch the same message again.
            PostMessage(s.mainWindow, WM_CLOSE, 0, 0);
            return false;
        }
        if (msg.hwnd && msg.hwnd == s.mainWindow && msg.message == WM_COMMAND) {
            if (int16_t(msg.wParam) == INS_ID_EXIT) {
                LogPrintf("  User click Abort.\r\n");
                if (ExitConfirm(s.mainWindow) == INS_IDYES) return false;
            }
            continue;  // no other button means anything while files are copied
        }
        // Keeps keyboard handling among the window's controls working while files are copied.
        if (s.mainWindow && IsDialogMessage(s.mainWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

// After every block: the messages, the count, the bar and the billboards.
bool ProgressStep(DWORD bytes) noexcept
{
    CopyState& copy = Ins().copy;
    if (Quiet()) return true;
    // Comes before the count, so an abort leaves the progress as it was and starts no billboard.
    if (!TakeMessages()) return false;
    copy.done += bytes;
    ShowPercent();
    RunBillboards();
    return true;
}

// ---- One file -------------------------------------------------------------------

// The disk a FILE lies on, asked for when it is not the one in the drive.
// 1 go on, 0 the user gave up.
int16_t EnsureDisk(const ScriptFileDecl& record, LPCSTR name) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    for (;;) {
        bool ask = false;
        // Disk 0 means that none is known yet. After that, the disk number alone decides whether
        // to ask.
        if (copy.currentDisk == 0 || (s.optionFlags & OPT_SOURCE_REMOVABLE)) {
            if (s.optionFlags & OPT_SOURCE_REMOVABLE) {
                // Cleared on first use, so a removable source leads to one prompt and not to one
                // for each file.
                s.optionFlags &= BYTE(~OPT_SOURCE_REMOVABLE);
                ask = true;
            } else {
                char path[128];
                const LPCSTR srcDir = ScriptGetString("SRCDIR");
                // With a fixed source the user is asked only if the file is not already in SRCDIR.
                ask = !Join(path, srcDir ? srcDir : "", name) || !Exists(path);
            }
        } else {
            ask = copy.currentDisk != record.firstDisk;
        }
        if (!ask) return 1;
        const int16_t answer = CopyPromptDisk(record.firstDisk, nullptr);
        if (answer == 0) return 0;
        if (answer == 2) return 1;  // Skip is offered only by CHAIN; the copy goes on as it stands
        // With another disk the loop goes round and tests again.
        if (copy.currentDisk == record.firstDisk) return 1;
    }
}

// The source path: relative names lie in SRCDIR, and all go in lower case.
bool SourcePath(LPCSTR name, char (&path)[128]) noexcept
{
    // A leading backslash or a drive letter makes the name absolute. With SRCDIR "A:\" the name
    // "X.DAT" becomes "a:\x.dat", while "B:\X.DAT" is taken without SRCDIR.
    const bool absolute = name[0] == '\\' || (name[0] && name[1] == ':');
    const LPCSTR srcDir = absolute ? "" : ScriptGetString("SRCDIR");
    if (!Join(path, srcDir ? srcDir : "", name)) return false;
    AnsiLower(path);
    return true;
}

// Writes the file under a temporary name in the target's directory and puts
// it in the target's place only once it is complete, so a failed copy never
// leaves half a file where a good one stood.
class TargetFile {
public:
    // Derives the temporary and the set-aside name from the target's directory. Staying in that
    // directory lets Finish put the file in place by renaming, without a second copy.
    bool Create(LPCSTR target) noexcept
    {
        lstrcpyn(target_, target, sizeof target_);
        AnsiToOem(target_, target_);
        lstrcpyn(temp_, target_, sizeof temp_);
        char* slash = std::strrchr(temp_, '\\');
        // Counts the last backslash too; without one the length is 0 and the names lie in the
        // current directory.
        const size_t dirLength = slash ? size_t(slash + 1 - temp_) : 0;
        if (dirLength + sizeof COPY_OLD_NAME > sizeof temp_) return false;
        temp_[dirLength] = 0;
        lstrcpy(old_, temp_);
        lstrcat(temp_, COPY_TEMP_NAME);
        lstrcat(old_, COPY_OLD_NAME);
        // A leftover temporary file may be read-only, which would make the creation fail.
        _dos_setfileattr(temp_, _A_NORMAL);
        file_ = _lcreat(temp_, 0);
        return file_ != HFILE_ERROR;
    }
    HFILE Handle() const noexcept { return file_; }
    // Dates the file, closes it and puts it in place. False when it cannot be put there.
    bool Finish(WORD date, WORD time, WORD attributes) noexcept
    {
        // The date goes through the open handle, so it has to be set before the close.
        _dos_setftime(file_, date, time);
        const bool closed = _lclose(file_) == 0;
        // Forgotten even if the close failed, so the destructor does not close the same handle
        // twice.
        file_ = HFILE_ERROR;
        if (!closed) return false;
        WORD old = 0;
        const bool existed = _dos_getfileattr(target_, &old) == 0;
        if (existed) {
            // Attributes such as read-only are taken off the existing file, and off any leftover
            // set-aside file, before they are moved or removed.
            _dos_setfileattr(target_, _A_NORMAL);
            _dos_setfileattr(old_, _A_NORMAL);
            dos_remove(old_);
            // The old file is set aside instead of deleted, because a DOS rename does not
            // overwrite and the old file may still be needed.
            if (dos_rename(target_, old_) != 0) return false;
        }
        if (dos_rename(temp_, target_) != 0) {
            // The new file could not take its place, so the old one gets its name back.
            if (existed) dos_rename(old_, target_);
            return false;
        }
        if (existed) dos_remove(old_);
        _dos_setfileattr(target_, attributes);
        placed_ = true;
        return true;
    }
    ~TargetFile()
    {
        // Closed before the removal, since the temporary file should not be deleted while open. In
        // test mode Create is not called, temp_ stays empty and nothing is removed.
        if (file_ != HFILE_ERROR) _lclose(file_);
        if (temp_[0] && !placed_) dos_remove(temp_);
    }

private:
    char target_[128] = {}, temp_[128] = {}, old_[128] = {};
    HFILE file_ = HFILE_ERROR;
    bool placed_ = false;
};

// Blocks are numbered from 1. A packed file ends after its known number of blocks, a plain one at
// the first block that is not full.
int16_t CopyBlocks(TargetFile& target, LPCSTR source, LPCSTR targetPath) noexcept
{
    const PackSource& src = Ins().copy.source;
    for (WORD block = 1;; ++block) {
        if (src.mode == PACK_MODE_PACKED && block > src.blocks) return 1;
        const int32_t n = PackReadBlock(block, target.Handle());
        if (n == -3) return Fatal(ERR_READ_FILE, source);
        if (n == -4) return Fatal(ERR_WRITE_FILE, targetPath);
        if (!ProgressStep(DWORD(n))) return 0;
        // A plain file of exactly two full blocks needs a third read, which brings 0 bytes and
        // ends the loop.
        if (src.mode == PACK_MODE_PLAIN && n < int32_t(PACK_BLOCK_BYTES)) return 1;
    }
}

// ---- The kinds of COPY ------------------------------------------------------------

int16_t CopySection(const ScriptSectionDecl& section) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    // The declared size is only an estimate of the bytes to come. If it is 0, CopyOneFile adds
    // each file's real size when it opens it, so the total grows along the way.
    copy.total = DWORD(section.sizeK) * 1000;
    const bool addSizes = section.sizeK == 0;
    char oldCaption[128] = {};
    const bool captioned = section.captionPos != 0;
    if (captioned) {
        char caption[VAR_VALUE_MAX + 1], text[256];
        DeclReadPoolValue(section.captionPos, caption, sizeof caption);
        // Kept so that the window gets its own caption back, also when a file fails or the user
        // gives up.
        GetWindowText(s.mainWindow, oldCaption, sizeof oldCaption);
        const WsArg a[] = {WsArg(LPCSTR(caption))};
        wvsprintfn(text, sizeof text, InsString(IDS_COPYING_CAPTION).Text(), a);
        SetWindowText(s.mainWindow, text);
    }
    int16_t result = 1;
    if (section.firstMember >= 0) {
        // The members lie in consecutive rows of the file table, and the first result other than 1
        // ends the section.
        for (int16_t i = section.firstMember; i <= section.lastMember && result == 1; ++i) {
            const ScriptFileDecl* record = DeclFileAt(i);
            if (!record) break;
            char prefix[VAR_VALUE_MAX + 1], path[VAR_VALUE_MAX + 1], name[128];
            DeclReadPoolValue(section.prefixPos, prefix, sizeof prefix);
            DeclReadPoolValue(record->pathPos, path, sizeof path);
            if (!Join(name, prefix, path)) {
                result = Fatal(ERR_OPEN_FILE, path);
                break;
            }
            const ScriptFileDecl kept = *record;  // the tables may move while the file is copied
            result = CopyOneFile(addSizes, &kept, name);
        }
    }
    if (captioned) SetWindowText(s.mainWindow, oldCaption);
    // The declared size seldom matches exactly: with 500 declared the total is 500000, and 480000
    // copied bytes would leave the bar at 96. It is moved to 100 here.
    if (result == 1 && !Quiet() && Percent() < 100) {
        copy.done = copy.total;
        ShowPercent();
    }
    return result;
}

// A bare name is looked up as a section, then as a file, then as a variable, so a section hides a
// file or variable of the same name.
int16_t CopyWhat(const ScriptToken& what) noexcept
{
    InstallerState& s = Ins();
    const bool chained = (s.runFlags & RUN_CHAIN) != 0;
    if (what.kind == TOKEN_QUOTED) {
        s.waitFlags |= WAIT_QUIET_COPY;
        return CopyOneFile(FALSE, nullptr, what.text);
    }
    const int16_t section = DeclFindSection(what.word, false);
    if (section >= 0) {
        // In a chained script, rows below the count kept in s.chain are refused as foreign
        // declarations.
        if (chained && section < int16_t(s.chain.sections))
            return Fail(SCRIPTERR_FOREIGN_DECLARATION, what.word);
        // A copy of the row, since billboards can run script lines and move the tables during the
        // copy.
        const ScriptSectionDecl record = *DeclSectionAt(section);
        return CopySection(record);
    }
    const int16_t file = DeclFindFile(what.word, false);
    if (file >= 0) {
        if (chained && file < int16_t(s.chain.files)) return Fail(SCRIPTERR_FOREIGN_DECLARATION, what.word);
        const ScriptFileDecl record = *DeclFileAt(file);
        char path[VAR_VALUE_MAX + 1];
        DeclReadPoolValue(record.pathPos, path, sizeof path);
        return CopyOneFile(record.firstDisk == record.lastDisk, &record, path);
    }
    const LPCSTR value = ScriptGetString(what.word);
    // An unknown name ends up here too, as a variable without a value.
    if (!value || !value[0]) return Fail(SCRIPTERR_EMPTY_VALUE, what.word);
    char path[VAR_VALUE_MAX + 1];
    lstrcpyn(path, value, sizeof path);
    s.waitFlags |= WAIT_QUIET_COPY;
    return CopyOneFile(FALSE, nullptr, path);
}

// The arguments: what, the word between, the target and up to eight labels.
int16_t ReadArguments(ScriptToken& what, char (&target)[128]) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    switch (ScriptNextToken(what, true)) {
        case TOKEN_END:
            return Fail(SCRIPTERR_MISSING_ARGUMENT);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_QUOTED:
        case TOKEN_NAME:
            break;
        default:
            return Fail(SCRIPTERR_WRONG_KIND, what.word[0] ? what.word : what.text);
    }
    ScriptToken between, value;
    // The word between is read and then ignored; only its presence is required.
    if (ScriptArgWord(between, true) != 1 || ScriptArgValue(value, true) != 1) return 0;
    const LPCSTR start = ScriptGetString("STARTDIR");
    // An empty target falls back to STARTDIR, and to an empty path if that is not set either.
    lstrcpyn(target, value.text[0] ? value.text : (start ? start : ""), sizeof target);
    copy.billboardCount = 0;
    // The value -1 marks an unused slot, which RunBillboards passes over.
    std::fill(std::begin(copy.billboards), std::end(copy.billboards), int16_t(-1));
    for (;;) {
        ScriptToken label;
        const int16_t got = ScriptArgLabel(label, false);
        if (got == 0) return 0;
        if (got < 0) break;
        if (copy.billboardCount == COPY_BILLBOARDS_MAX) return Fail(SCRIPTERR_NOT_ALLOWED, label.word);
        // Labels are looked up before the copy starts, so a missing one stops the statement before
        // a file is written.
        const int16_t row = ScriptFindLabel(label.word);
        if (row < 0) return Fail(SCRIPTERR_NO_LABEL, label.word);
        copy.billboards[copy.billboardCount++] = row;
    }
    return 1;
}

}  // namespace

// Copies one source into copy.targetDir, which must already end in a backslash. Quoted paths and
// variables come without a record and so skip the disk check. Once the source is open, each way
// out has to close it again.
int16_t CopyOneFile(BOOL addSize, const ScriptFileDecl* record, LPCSTR name) noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    char source[128];
    for (;;) {
        if (record && !Quiet() && !EnsureDisk(*record, name)) return 0;
        if (!SourcePath(name, source)) return Fatal(ERR_OPEN_FILE, name);
        const int16_t opened = PackOpenFile(source);
        if (opened == 1) break;
        if (opened == 0) return 0;
        copy.currentDisk = copy.previousDisk;  // not there: ask again
    }
    const PackSource& src = copy.source;
    // The real size is known only after opening, and it has to be in the total before the first
    // block is counted. A file that spans disks is left out.
    if (addSize && record && record->firstDisk == record->lastDisk) copy.total += src.expandedSize;

    // Thirteen bytes hold an 8.3 name and its zero. The name comes from the opened source, not
    // from the path in the script.
    char target[128], fileName[13];
    lstrcpyn(fileName, src.name, sizeof fileName);
    if (!Join(target, copy.targetDir, fileName)) {
        PackCloseFile();
        return Fatal(ERR_CANNOT_WRITE_FILE, copy.targetDir);
    }
    AnsiLower(target);
    AnsiLower(fileName);
    TargetFile out;
    const bool test = (s.layoutFlags & LAYOUT_TEST_MODE) != 0;
    if (!test && !out.Create(target)) {
        PackCloseFile();
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_CANNOT_WRITE_FILE, {copy.targetDir});
    }
    if (!Quiet()) {
        SetLineText(fileName, copy.targetDir);
        copy.lineShown = true;
        DrawNow(true);
    }
    int16_t result = 1;
    if (!test) {
        result = CopyBlocks(out, source, target);
        if (result == 1) {
            LogPrintf("  Write file OK.\r\n");
            // Reached only after the last block was written. If it fails, the destructor of out
            // removes the temporary file.
            if (!out.Finish(src.date, src.time, src.attributes)) result = Fatal(ERR_WRITE_FILE, target);
        }
    } else {
        // Nothing is read or written; the progress does not move.
        result = ProgressStep(0) ? 1 : 0;
    }
    PackCloseFile();
    return result;
}

int16_t CopyRun() noexcept
{
    InstallerState& s = Ins();
    CopyState& copy = s.copy;
    ScriptToken what;
    char target[128];
    if (!ReadArguments(what, target)) return 0;

    // The copy writes in the label font and PARA3; the page's own come back after it.
    PageState& page = s.page;
    // Billboards and PARA3 change these values, so they are saved before the style is selected and
    // put back at the end.
    const PageAttributes attributes = page.attributes;
    const BYTE paragraph = page.paragraph, bullet = page.bullet;
    const int16_t x = page.x, y = page.y, lineStart = page.lineStart, rightLimit = page.rightLimit;
    const WORD lineFirst = page.lineFirstRun;
    const BYTE layout = s.layoutFlags;
    page.attributes = PageLabelAttributes();
    LogGenerated("SELECT STYLE PARA3");
    PageSelectStyle(3, 0);

    copy.output = GlobalAlloc(GMEM_MOVEABLE, COPY_OUTPUT_BYTES);
    int16_t result = 0;
    if (!copy.output) {
        result = ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"copying files"});
    } else {
        copy.notFound = 0;
        copy.total = copy.done = 0;
        // Matches no real percentage, so the first call of ShowPercent draws even at 0.
        copy.shownPercent = 0xFFFF;
        copy.barWidth = 0;
        copy.blockSize = PACK_BLOCK_BYTES;
        copy.nextBillboard = 1;
        copy.copying = true;
        PageInvalidate(true);
        lstrcpyn(copy.targetDir, target, sizeof copy.targetDir);
        const size_t n = std::strlen(copy.targetDir);
        bool fits = true;
        // CopyOneFile joins the file name directly to this directory, so a missing backslash is
        // added here. It fits up to a length of 126; a longer path is reported and nothing is
        // copied.
        if (n == 0 || copy.targetDir[n - 1] != '\\') {
            fits = n + 1 < sizeof copy.targetDir;
            if (fits)
                lstrcat(copy.targetDir, "\\");
            else
                result = Fatal(ERR_CANNOT_WRITE_FILE, copy.targetDir);
        }
        s.waitFlags |= WAIT_MODAL;
        if (fits) result = CopyWhat(what);
        s.waitFlags &= BYTE(~WAIT_MODAL);
    }

    // The bar goes, the billboards are forgotten, and the page is as it was.
    PackCloseFile();
    if (copy.lineShown) {
        // Cleared before the area is invalidated, so the repaint finds CopyPaint inactive and the
        // line and the bar disappear.
        copy.lineShown = false;
        PageInvalidateRect(LineArea());
    }
    copy.copying = false;
    copy.billboardCount = 0;
    // Cleared here for all kinds of COPY, otherwise the next section or file would be copied
    // without progress.
    s.waitFlags &= BYTE(~WAIT_QUIET_COPY);
    if (copy.output) GlobalFree(copy.output);
    copy.output = {};
    page.attributes = attributes;
    page.paragraph = paragraph;
    page.bullet = bullet;
    page.x = x;
    page.y = y;
    page.lineStart = lineStart;
    page.rightLimit = rightLimit;
    // The page may hold fewer runs after a billboard than before, so the saved index must not
    // point beyond the present count.
    page.lineFirstRun = std::min<WORD>(lineFirst, page.runs.count);
    // The test-mode bit keeps its present value, while the other layout flags return to those
    // saved before the copy.
    s.layoutFlags = BYTE((s.layoutFlags & LAYOUT_TEST_MODE) | (layout & ~LAYOUT_TEST_MODE));
    return result;
}

// Draws the line and the bar again on a device context handed in by the caller, from the values
// kept in CopyState. It changes nothing and does nothing while the line is not shown.
void CopyPaint(HDC dc) noexcept
{
    const InstallerState& s = Ins();
    if (!s.copy.lineShown) return;
    DrawLine(dc);
    DrawBar(dc);
}

}  // namespace nxins

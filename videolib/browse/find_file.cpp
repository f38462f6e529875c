// NBFINDFILE and NFDFINDFILE: the specification's checks, the common dialog with the library's
// template and hook, and the result block built from the chosen paths.
#include <cstring>
#include <string>
#include <vector>

#include "browse_internal.h"

namespace nbrowse {
namespace {

// Error record functions and places.
enum : WORD { FN_FINDFILE = 1, FN_RESULT = 10 };
enum : WORD { AT_BUSY = 0, AT_BUFFER = 3, AT_DIRECTORY = 4, AT_PATH = 8 };
enum : WORD { AT_SINGLE = 1, AT_MULTIPLE = 2, AT_TOO_LONG = 3 };

// OFN_ENABLEHOOK and OFN_ENABLETEMPLATE make the common dialog honour lpfnHook and lpTemplateName;
// without them it would show the system's plain dialog.
constexpr DWORD FLAGS_ALWAYS = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
static_assert(FLAGS_ALWAYS == 0x0064);

// Separators of the file buffer's tokens.
bool IsSeparator(char c) noexcept { return c == ' ' || c == ';'; }

// What the dialog needs for its life; undone in reverse on every way out.
class DialogResources {
public:
    // No failure is reported from here. What could not be made stays null, and NBFINDFILE tests
    // fileBuffer and nxui before it opens the dialog.
    explicit DialogResources(BrowseState& s) noexcept : s_(s)
    {
        const HDC screen = GetDC(HWND{});
        const int16_t ppi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : int16_t(96);
        if (screen) ReleaseDC(HWND{}, screen);
        // A negative height asks for the character height without internal leading. Eight points
        // at 96 pixels per inch give -(8 * 96) / 72 = -10, cut towards zero.
        s_.listFont = CreateFont(int16_t(-(8 * ppi) / 72), 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, PROOF_QUALITY,
                                 VARIABLE_PITCH | FF_SWISS, "Helv");
        s_.fileBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, FILE_BUFFER_START);
        s_.nxui = LoadLibrary("NXUI.DLL");
        s_.nmisc = LoadLibrary("NMISC.DLL");
        // In 16-bit Windows a failed LoadLibrary returns an error code below 32, not null. It
        // becomes null here so that later tests, and the destructor's FreeLibrary, see one kind of
        // failure.
        if (WORD(s_.nxui) < 32) s_.nxui = HINSTANCE{};
        if (WORD(s_.nmisc) < 32) s_.nmisc = HINSTANCE{};
    }
    ~DialogResources()
    {
        // Records and scan blocks belong to the shared record, not to this object, but they must
        // not outlive the dialog whichever way NBFINDFILE returns.
        BrowseFreeRecords();
        BrowseScanFree();
        if (s_.fileBuffer) GlobalFree(s_.fileBuffer);
        // The record lives on after the dialog, so each freed handle is cleared; a stale one would
        // pass the next caller's null tests.
        s_.fileBuffer = HGLOBAL{};
        if (s_.listFont) DeleteObject(s_.listFont);
        s_.listFont = HFONT{};
        if (s_.nxui) FreeLibrary(s_.nxui);
        if (s_.nmisc) FreeLibrary(s_.nmisc);
        s_.nxui = s_.nmisc = HINSTANCE{};
    }
    DialogResources(const DialogResources&) = delete;
    DialogResources& operator=(const DialogResources&) = delete;

private:
    BrowseState& s_;
};

// Splits at runs of blanks and semicolons, so doubled separators make no empty token: "c:\clips
// a.avi  b.avi" gives three. A path that itself holds a blank would come apart.
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> out;
    for (const char* p = text; *p;) {
        while (*p && IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        // After trailing separators p already stands on the terminator and equals start, so no
        // empty token is added.
        if (p > start) out.emplace_back(start, size_t(p - start));
    }
    return out;
}

// Returns an unlocked movable block that the caller owns, or null with nothing left allocated. The
// size must be at least text.size() + 1, because the terminator is copied too.
HGLOBAL TextBlock(const std::string& text, DWORD size) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return block;
    char* p = static_cast<char*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    std::memcpy(p, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

// The result block: one path in 128 bytes, or every name after the
// directory made a full path, in a block sized from those paths.
int16_t BuildResult(BrowseState& s, HGLOBAL* result) noexcept
{
    std::string text;
    if (const char* p = static_cast<const char*>(GlobalLock(s.fileBuffer))) {
        // The length is bounded by the block's size, so a buffer filled to its last byte without a
        // terminator is not read past its end.
        text.assign(p, strnlen(p, GlobalSize(s.fileBuffer)));
        GlobalUnlock(s.fileBuffer);
    }
    AnsiLower(text.data());
    const std::vector<std::string> tokens = Tokens(text.c_str());
    std::string joined;
    WORD place = AT_SINGLE;
    if (tokens.size() <= 1) {
        joined = tokens.empty() ? std::string() : tokens[0];
        // The single-path block is a fixed 128 bytes, which leaves 127 characters and the
        // terminator.
        if (joined.size() >= NB_PATH_BYTES) {
            BrowseError(FN_RESULT, AT_TOO_LONG, STR_BAD_PATH);
            return NB_ERROR;
        }
    } else {
        place = AT_MULTIPLE;
        // Token 0 is the directory, so the files start at 1. Names are made full from the current
        // directory, which is why NBFINDFILE calls this before it restores the saved one.
        for (size_t i = 1; i < tokens.size(); ++i) {
            char full[NB_PATH_BYTES];
            if (tokens[i].size() >= NB_PATH_BYTES || !BrowseFullPath(tokens[i].c_str(), full)) {
                BrowseError(FN_RESULT, AT_TOO_LONG, STR_BAD_PATH);
                return NB_ERROR;
            }
            // With c:\clips current, "c:\clips a.avi b.avi" becomes "c:\clips\a.avi
            // c:\clips\b.avi": 14 + 1 + 14 characters, so the block takes 30 bytes.
            joined += (joined.empty() ? "" : " ") + std::string(full);
        }
    }
    const DWORD size = tokens.size() <= 1 ? DWORD(NB_PATH_BYTES) : DWORD(joined.size() + 1);
    const HGLOBAL block = TextBlock(joined, size);
    if (!block) {
        BrowseError(FN_RESULT, place, STR_NO_MEMORY);
        return NB_ERROR;
    }
    *result = block;
    return NB_CHOSEN;
}

// The checks of the specification; the filter pattern and the directory on success.
bool CheckSpecification(LPCSTR specification, char (&pattern)[16], char (&directory)[NB_PATH_BYTES]) noexcept
{
    char token[NB_PATH_BYTES];
    if (!BrowseFirstToken(specification, token, sizeof token)) {
        BrowseError(FN_FINDFILE, AT_PATH, STR_BAD_PATH);
        return false;
    }
    // An empty specification means every file of the current directory.
    if (!token[0]) lstrcpy(token, "*.*");
    char full[NB_PATH_BYTES];
    if (!BrowseFullPath(token, full) || !NameCheck(full, TRUE, FALSE, NAME_CHECK_FILE_PATH)) {
        BrowseError(FN_FINDFILE, AT_PATH, STR_BAD_PATH);
        return false;
    }
    char name[13];
    PathSplit(full, name, directory);
    // A root such as "c:\" is three characters and needs its backslash, since "c:" alone means the
    // drive's current directory. "c:\clips\" loses it.
    if (std::strlen(directory) > 3) PathStripSlash(directory);
    if (directory[0] && !DirExists(directory)) {
        BrowseError(FN_FINDFILE, AT_DIRECTORY, STR_NO_DIRECTORY);
        return false;
    }
    // The filter carries the extension only; the base name does not enter it.
    const char* dot = std::strchr(name, '.');
    // "c:\clips\clip*.avi" gives "*.avi". A name without a dot, or ending in one, falls back to
    // "*.*".
    if (dot && dot[1]) wsprintf(pattern, "*.%s", dot + 1);
    else lstrcpy(pattern, "*.*");
    return true;
}

}  // namespace

int16_t NBFINDFILE(HINSTANCE caller, HWND owner, LPCSTR specification, WORD captionId, HGLOBAL* result,
                   BOOL multiSelect, BOOL directoryMode) noexcept
{
    BrowseState* s = Browse();
    if (!s) return NB_ERROR;
    // Tested before anything is written: the record is shared by all clients, and DialogResources
    // would overwrite the handles of the dialog that is up.
    if (s->open) {
        BrowseError(FN_FINDFILE, AT_BUSY, STR_IN_USE);
        return NB_ERROR;
    }
    if (result) *result = HGLOBAL{};
    s->directoryMode = directoryMode != FALSE;
    // Directory mode wins over multiple selection, so the two flags are not set together.
    s->multiSelect = multiSelect && !directoryMode;

    // Built on the stack so that each return below releases it. It goes last, after BuildResult
    // has read the file buffer.
    DialogResources resources(*s);
    if (!s->fileBuffer) {
        BrowseError(FN_FINDFILE, AT_BUFFER, STR_NO_MEMORY);
        return NB_ERROR;
    }
    char pattern[16], directory[NB_PATH_BYTES];
    if (!CheckSpecification(specification, pattern, directory)) return NB_ERROR;
    // The filter: one entry, a blank for its description.
    char filter[24] = {' ', '\0'};
    // The pattern goes right after the blank's terminator. The array's remaining zeros supply the
    // second terminator that ends a filter list.
    std::memcpy(filter + 2, pattern, std::strlen(pattern) + 1);

    // Browsing changes the current directory, so it is saved here and put back once the result is
    // built.
    BrowseGetCurDir(s->savedDir);
    s->busy = caller;
    s->open = true;
    s->captionId = captionId;

    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = s->instance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    // The buffer stays locked while the dialog is up. GrowFileBuffer may replace both the block
    // and this pointer, so the unlock below goes through s->fileBuffer again.
    ofn.lpstrFile = static_cast<LPSTR>(GlobalLock(s->fileBuffer));
    ofn.nMaxFile = GlobalSize(s->fileBuffer);
    ofn.lpstrInitialDir = directory[0] ? directory : nullptr;
    // Directory mode returns a directory, which a check for an existing file would refuse.
    ofn.Flags = FLAGS_ALWAYS | (s->multiSelect ? OFN_ALLOWMULTISELECT : 0) | (s->directoryMode ? 0 : OFN_FILEMUSTEXIST);
    ofn.lpfnHook = reinterpret_cast<LPOFNHOOKPROC>(GetProcAddress(s->instance, "FindFileHookDlgProc"));
    ofn.lpTemplateName = MAKEINTRESOURCE(DLG_BROWSE);
    // The hook reaches the request through the shared record. It points into this stack frame and
    // must be cleared before the function returns.
    s->ofn = &ofn;

    int16_t r = NB_ERROR;
    const auto registerControls = s->nxui ? reinterpret_cast<outside::NxRegisterProc>(GetProcAddress(
                                                s->nxui, MAKEINTRESOURCE(outside::NXUI_ORD_REGISTER)))
                                          : nullptr;
    const auto unregisterControls = s->nxui ? reinterpret_cast<outside::NxRegisterProc>(GetProcAddress(
                                                  s->nxui, MAKEINTRESOURCE(outside::NXUI_ORD_UNREGISTER)))
                                            : nullptr;
    if (ofn.lpstrFile && ofn.lpfnHook && registerControls && registerControls(s->instance)) {
        r = int16_t(GetOpenFileName(&ofn));
        unregisterControls(s->instance);
        // A dialog that could not be made is an error, not a Cancel.
        if (r == NB_CANCELLED && CommDlgExtendedError() != 0) {
            BrowseError(FN_FINDFILE, AT_BUFFER, STR_NO_MEMORY);
            r = NB_ERROR;
        }
    } else {
        BrowseError(FN_FINDFILE, AT_BUFFER, STR_NO_MEMORY);
    }
    if (ofn.lpstrFile) GlobalUnlock(s->fileBuffer);
    s->ofn = nullptr;
    s->dialog = HWND{};
    BrowseFreeRecords();
    // BuildResult resolves names against the dialog's last directory, so it has to come before
    // BrowseSetCurDir. A null result leaves nowhere to hand the block, and the choice becomes an
    // error.
    if (r == NB_CHOSEN) r = result ? BuildResult(*s, result) : int16_t(NB_ERROR);
    BrowseSetCurDir(s->savedDir);
    s->busy = HINSTANCE{};
    s->open = false;
    return r == NB_CHOSEN || r == NB_CANCELLED ? r : int16_t(NB_ERROR);
}

int16_t NFDFINDFILE(HINSTANCE caller, HWND owner, LPSTR path, WORD captionId) noexcept
{
    if (!path) return NB_ERROR;
    char specification[NFD_PATH_BYTES];
    // The specification is a copy cut to 127 characters, so path itself changes only after a
    // choice; Cancel and errors leave the caller's text as it was.
    lstrcpyn(specification, path, sizeof specification);
    HGLOBAL block{};
    const int16_t r = NBFINDFILE(caller, owner, specification, captionId, &block, FALSE, FALSE);
    if (r != NB_CHOSEN) return r;
    if (const char* text = static_cast<const char*>(GlobalLock(block))) {
        lstrcpyn(path, text, int16_t(NFD_PATH_BYTES));
        GlobalUnlock(block);
    }
    // The block was allocated for this call's result and its text has been copied out, so it is
    // freed here and not by the caller.
    GlobalFree(block);
    return r;
}

}  // namespace nbrowse

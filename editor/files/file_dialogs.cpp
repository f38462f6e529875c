// The file dialogs: Open Image File (301) with its information dialog (296)
// and Save Image File (306), their lists, format choice and name completion,
// and the small text helpers they share with Open and Save.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file_internal.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "outside/outside.h"

namespace fotrel {

namespace {

// Dialog templates and controls.
enum FileDialogId : WORD { DLG_OPEN = 301, DLG_OPEN_INFO = 296, DLG_SAVE_AS = 306 };
enum FileControl : int16_t {
    IDC_FILE_NAME = 21, IDC_FILE_DIR = 22, IDC_FILE_DIRS = 23, IDC_FILE_FILES = 24,
    IDC_FILE_COMPRESS = 51, IDC_FILE_FORMAT = 81,
    IDC_FILE_INFO = 101, IDC_FILE_BROWSE = 102, IDC_FILE_OPTION = 103,
    IDC_INFO_COMPRESSION = 122, IDC_INFO_TYPE = 123, IDC_INFO_WIDTH = 124, IDC_INFO_HEIGHT = 125,
    IDC_INFO_SIZE = 126, IDC_INFO_READABLE = 127, IDC_INFO_FORMAT = 128, IDC_INFO_RESOLUTION = 129,
};
// The help contexts F1 asks for while the file finder or the information
// dialog is up over a file dialog.
constexpr WORD HELP_CONTEXT_FIND_FILE = 32887;
constexpr WORD HELP_CONTEXT_FILE_INFO = 32888;
// The typed limit is half the read buffer, which leaves room to append a pattern or an extension.
// EM_LIMITTEXT restrains only typing, so text set by the program may be longer than 64.
constexpr int16_t NAME_TYPED_MAX = 64;
constexpr int16_t NAME_READ_MAX = 128;
// Must stay outside 1 to FORMAT_COUNT, because Save As ends its dialog with the chosen format id
// as the result.
constexpr int16_t SAVE_AS_CANCELLED = 100;   // EndDialog's value for Cancel (-1 means "no dialog")

// The pattern serves twice: whole as the list filter, and without its star as the default
// extension. The name is the fallback when the string resource cannot be loaded.
struct FormatRow {
    const char* pattern;
    WORD nameString;
    const char* name;
};
// A row's index is the format id minus one, so the order is fixed: id 3 is row 2, "*.BMP". A new
// format has to go at the end.
constexpr FormatRow FORMAT_ROWS[FORMAT_COUNT] = {
    {"*.TIF", 28, "Tagged Image File Format"},   {"*.TGA", 29, "TARGA"},
    {"*.BMP", 45, "Windows 3.0 Bitmap"},         {"*.EPS", 30, "Encapsulated PostScript"},
    {"*.PCX", 49, "PC PaintBrush"},              {"*.GIF", 33, "Graphics Interchange Format"},
    {"*.JPG", 0, "JPEG"},
};

// The formats Save As offers for each effective image type (index = type).
struct Offer {
    // Format ids counted from 1, in the order the combo box shows them; entries from count onwards
    // are zero and must not be used as ids.
    WORD formats[6];
    WORD count;
};
constexpr Offer SAVE_OFFERS[8] = {
    {{1}, 1},                   // (none)
    {{1, 2, 3, 4, 5, 7}, 6},    // RGB
    {{1, 2, 4, 5, 7}, 5},       // gray
    {{1, 2, 3, 5, 6}, 5},       // indexed 256
    {{1, 3, 4, 5, 6}, 5},       // black and white
    {{1, 3, 5, 6}, 4},          // indexed 16
    {{4, 5, 6}, 3},             // eight colours
    {{1, 3, 5, 6}, 4},          // 16-colour screen capture
};

// Carries everything between the Run functions and the dialog procedures, because RunDialog passes
// no parameter. Open and Save As use the same object, so each Run function must set its fields
// before the dialog starts. The three pointers are borrowed from the caller and count only while
// that dialog runs.
struct DialogState {
    bool saveAs = false;
    char pattern[NAME_READ_MAX] = "*.TIF";
    char defExt[8] = ".TIF";
    WORD format = FORMAT_TIFF;
    WORD infoStart = FORMAT_TIFF;   // where the Info probe starts
    int16_t imageType = IMAGE_RGB;  // Save As: the active document's effective type
    Offer offer{};
    char* outName = nullptr;        // Open: the chosen name
    OFSTRUCT* ofs = nullptr;        // Open: its full path
    SaveRequest* record = nullptr;  // Save As: the result record
    // Lives here and not in a local because PostMessage returns before the helper reads the
    // pointer. A later post overwrites the text.
    char infoPath[NAME_READ_MAX] = {};   // the path posted to the JPEG helper
};
thread_local DialogState dlg;

// The end of the Windows session: the frame answers WM_QUERYENDSESSION
// system-modally, and a save then offers uncompressed TIFF only.
bool SessionEnding() noexcept
{
    return Shell().sessionEnding || Shell().systemModal;
}

void SetDefaultsFromFormat(WORD format) noexcept
{
    // An id outside the table falls back to TIFF, so the row lookups below stay in range whatever
    // was remembered.
    if (format < 1 || format > FORMAT_COUNT) format = FORMAT_TIFF;
    dlg.format = format;
    std::snprintf(dlg.pattern, sizeof dlg.pattern, "%s", FORMAT_ROWS[format - 1].pattern);
    // Skipping the star turns "*.PCX" into ".PCX".
    std::snprintf(dlg.defExt, sizeof dlg.defExt, "%s", FORMAT_ROWS[format - 1].pattern + 1);
}

bool HasWildcard(const char* s) noexcept
{
    return std::strpbrk(s, "*?") != nullptr;
}

void EnableItem(HWND dialog, int16_t id, bool on) noexcept
{
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Puts the pattern into the name field with all of it selected, so that what
// the user types next replaces it.
void ShowSpec(HWND dialog) noexcept
{
    SetDlgItemText(dialog, IDC_FILE_NAME, dlg.pattern);
    // The end position lies beyond any name that fits the field, so the selection reaches the end
    // of the text without measuring it.
    SendDlgItemMessage(dialog, IDC_FILE_NAME, EM_SETSEL, 0, MAKELONG(0, 32767));
}

// Fills the file list (24), the directory (22) and the list of directories
// and drives (23) from the pattern; false when the listing failed.
bool FillLists(HWND dialog) noexcept
{
    // DlgDirList rewrites the string it is given and changes the current directory. Working on a
    // copy keeps dlg.pattern intact for the second attempt and when both fail.
    char buffer[NAME_READ_MAX];
    std::snprintf(buffer, sizeof buffer, "%s", dlg.pattern);
    if (!DlgDirList(dialog, buffer, IDC_FILE_FILES, IDC_FILE_DIR, 0)) {
        DriveLeaveRemovable();
        // The first attempt may have altered the buffer, so the retry starts from the pattern
        // again.
        std::snprintf(buffer, sizeof buffer, "%s", dlg.pattern);
        if (!DlgDirList(dialog, buffer, IDC_FILE_FILES, IDC_FILE_DIR, 0)) return false;
    }
    // The pattern stays; the directory part moved into the current directory.
    std::snprintf(dlg.pattern, sizeof dlg.pattern, "%s", buffer);
    // A writable array, since DlgDirList writes into its argument. The exclusive flag keeps
    // ordinary files out, leaving directories and drives; the 0 for the static control avoids
    // setting the directory text a second time.
    char dirs[] = "*.$$$";
    DlgDirList(dialog, dirs, IDC_FILE_DIRS, 0, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY);
    // This replaces whatever stood in the name field, so a caller that still needs the typed text
    // must have read it before.
    ShowSpec(dialog);
    return true;
}

// The formats the combo box lists, in its order.
std::span<const WORD> ComboFormats() noexcept
{
    // Static because the returned span only points at the array. In Save As the span points into
    // dlg.offer and follows any change made there.
    static constexpr WORD ALL[FORMAT_COUNT] = {1, 2, 3, 4, 5, 6, 7};
    if (!dlg.saveAs) return ALL;
    return {dlg.offer.formats, dlg.offer.count};
}

// ComboFormat maps the selection back by position, so the box must keep the order of insertion; a
// sorted box would return the wrong formats. If dlg.format is not listed, the first entry is
// selected while dlg.format stays as it was.
void FillFormatCombo(HWND dialog) noexcept
{
    SendDlgItemMessage(dialog, IDC_FILE_FORMAT, CB_RESETCONTENT, 0, 0);
    int16_t selected = 0, index = 0;
    for (WORD f : ComboFormats()) {
        SendDlgItemMessage(dialog, IDC_FILE_FORMAT, CB_ADDSTRING, 0, PtrToLParam(FORMAT_ROWS[f - 1].pattern));
        if (f == dlg.format) selected = index;
        ++index;
    }
    SendDlgItemMessage(dialog, IDC_FILE_FORMAT, CB_SETCURSEL, WPARAM(selected), 0);
}

WORD ComboFormat(HWND dialog) noexcept
{
    const LRESULT i = SendDlgItemMessage(dialog, IDC_FILE_FORMAT, CB_GETCURSEL, 0, 0);
    const auto formats = ComboFormats();
    // With nothing selected CB_GETCURSEL gives a negative value, and the current format stands.
    return i >= 0 && size_t(i) < formats.size() ? formats[size_t(i)] : dlg.format;
}

// The compression box and the Option button for the current Save As format.
void UpdateSaveOptions(HWND dialog) noexcept
{
    EnableItem(dialog, IDC_FILE_OPTION, dlg.format == FORMAT_JPEG);
    // The range test relies on RGB, gray, indexed 256 and black and white having consecutive type
    // numbers, 1 to 4 in the offer table. The types after them get no compression.
    const bool compressible = dlg.format == FORMAT_TIFF && dlg.imageType >= IMAGE_RGB &&
                              dlg.imageType <= IMAGE_BLACK_WHITE && !SessionEnding();
    // A reference to the stored setting, so the assignments below change what the save will use
    // and not just the check box.
    WORD& compression = SaveCompression();
    if (compressible && compression != COMPRESSION_NONE) {
        // A compression kept from an earlier image is converted to the kind this type takes:
        // PackBits for black and white, LZW for the other three.
        compression = dlg.imageType == IMAGE_BLACK_WHITE ? COMPRESSION_PACKBITS : COMPRESSION_LZW;
        CheckDlgButton(dialog, IDC_FILE_COMPRESS, 1);
    } else {
        // Choosing a format that cannot compress also clears the setting. Going from TIFF to BMP
        // and back to TIFF therefore leaves the box unchecked.
        compression = COMPRESSION_NONE;
        CheckDlgButton(dialog, IDC_FILE_COMPRESS, 0);
    }
    EnableItem(dialog, IDC_FILE_COMPRESS, compressible);
}

// OF_EXIST opens and closes the file without keeping a handle; on success ofs holds the full path,
// which the callers go on to use.
bool FileCheckExists(const char* name, OFSTRUCT* ofs) noexcept
{
    // Tried twice: a floppy drive may need a moment to answer.
    return OpenFile(name, ofs, OF_EXIST) != HFILE_ERROR || OpenFile(name, ofs, OF_EXIST) != HFILE_ERROR;
}

// Adds the default extension to a name whose file part has no ".".
void AddDefaultExtension(char* name, size_t size) noexcept
{
    // Only the file part is searched, so a dot in a directory does not count: "C:\PIX.OLD\CAT"
    // becomes "C:\PIX.OLD\CAT.TIF", while "CAT." is left alone.
    if (std::strchr(PathFileName(name), '.')) return;
    // The strict comparison leaves a byte for the terminating zero. An extension that does not fit
    // is left off.
    if (std::strlen(name) + std::strlen(dlg.defExt) < size) std::strcat(name, dlg.defExt);
}

enum class NameKind { Stay, File };

// Completes the typed text: a drive, a directory or a new pattern keep the
// dialog open (the lists follow); a file name comes back as File.
NameKind CompleteName(HWND dialog, char* text, size_t size) noexcept
{
    GetDlgItemText(dialog, IDC_FILE_NAME, text, int16_t(size));
    DriveSelectFromPath(text);
    // Measured before the pattern is appended, so the later drive test still judges the length of
    // what was typed.
    const size_t length = std::strlen(text);
    // Typing "C:\PIX\" with the pattern "*.TIF" gives "C:\PIX\*.TIF", which the wildcard branch
    // below then lists.
    if (length && (text[length - 1] == '\\' || text[length - 1] == ':') && length + std::strlen(dlg.pattern) < size)
        std::strcat(text, dlg.pattern);

    if (HasWildcard(text)) {
        std::snprintf(dlg.pattern, sizeof dlg.pattern, "%s", text);
        if (!FillLists(dialog)) MessageBeep(0);
        // FillLists has already removed the directory from the pattern. Entering "*.PCX" makes
        // ".PCX" the default extension, whereas "*.*" keeps the old one because ExtIsPlain refuses
        // a star. The format in the combo box does not change.
        const char* dot = std::strrchr(PathFileName(dlg.pattern), '.');
        if (dot && ExtIsPlain(dot + 1)) std::snprintf(dlg.defExt, sizeof dlg.defExt, "%s", dot);
        return NameKind::Stay;
    }
    // A drive letter with a name: that drive is listed.
    if (length > 2 && text[1] == ':' && !std::strchr(text, '\\')) {
        char probe[NAME_READ_MAX];
        std::snprintf(probe, sizeof probe, "%.2s%s", text, dlg.pattern);
        // This succeeds only for a directory. "D:PIX" with the pattern "*.TIF" builds "D:*.TIF",
        // and skipping two characters gives "*.TIF" back; "D:CAT.TIF", when it is a file, fails
        // here and goes on as a name.
        if (_chdir(text) == 0) {
            std::snprintf(dlg.pattern, sizeof dlg.pattern, "%s", probe + 2);
            FillLists(dialog);
            return NameKind::Stay;
        }
    }
    // A directory is entered.
    if (text[0] && _chdir(text) == 0) {
        FillLists(dialog);
        return NameKind::Stay;
    }
    // File says only that the text is no pattern and no directory that could be entered. Whether
    // the file exists is for the caller to check.
    return NameKind::File;
}

// The field ends up showing the pattern and not the failed name, because FillLists rewrites it.
// The message comes first, while the name is still visible.
void FileNotFound(HWND dialog, const char* name) noexcept
{
    ShowMessageName(dialog, IDS_FILE_NOT_FOUND, name);
    EnableItem(dialog, IDOK, false);
    EnableItem(dialog, IDC_FILE_INFO, false);
    FillLists(dialog);
}

// Reads the pattern, format and offer from dlg, so these must be settled before the call. The
// buttons are disabled after FillLists has put the pattern into the field, since a pattern is not
// yet a choice.
void InitCommon(HWND dialog) noexcept
{
    SendDlgItemMessage(dialog, IDC_FILE_NAME, EM_LIMITTEXT, NAME_TYPED_MAX, 0);
    FillLists(dialog);
    FillFormatCombo(dialog);
    EnableItem(dialog, IDOK, false);
    EnableItem(dialog, IDC_FILE_INFO, false);
    // Browse needs the file finder library.
    const HINSTANCE finder = LoadLibrary("FRFIND.DLL");
    // LoadLibrary reports failure here as a value below 32, not only as null. The library is
    // loaded just to see whether it is there and freed at once; BrowseForFile loads it again when
    // needed.
    const bool haveFinder = WORD(finder) >= 32;
    if (haveFinder) FreeLibrary(finder);
    EnableItem(dialog, IDC_FILE_BROWSE, haveFinder);
    DlgFocusEdit(dialog, IDC_FILE_NAME);
    PlaceWindow(dialog, 1);
    if (const HWND helper = JpegHelperWindow())
        PostMessage(helper, WM_COMMAND, outside::JPEGCMD_ATTACH_DIALOG, LPARAM(WORD(dialog)));
}

// A selection in the directory list copies it (with the pattern) into the edit.
void OnDirList(HWND dialog, WORD notification) noexcept
{
    char text[NAME_READ_MAX];
    if (notification == LBN_SELCHANGE) {
        // DlgDirSelect returns nonzero for a directory or drive and strips the brackets, leaving a
        // trailing backslash or colon. The pattern can thus be joined directly: "pix\" becomes
        // "pix\*.TIF".
        if (DlgDirSelect(dialog, text, IDC_FILE_DIRS) && std::strlen(text) + std::strlen(dlg.pattern) < sizeof text)
            std::strcat(text, dlg.pattern);
        SetDlgItemText(dialog, IDC_FILE_NAME, text);
        // There is no file to describe yet, but OK is useful: it takes the user into the
        // directory.
        EnableItem(dialog, IDC_FILE_INFO, false);
        EnableItem(dialog, IDOK, true);
    } else if (notification == LBN_DBLCLK) {
        const BOOL isDir = DlgDirSelect(dialog, text, IDC_FILE_DIRS);
        if (isDir && std::strlen(text) + std::strlen(dlg.pattern) < sizeof text) std::strcat(text, dlg.pattern);
        SetDlgItemText(dialog, IDC_FILE_NAME, text);
        // Posted, not called, so that the list box has finished with its double click before
        // FillLists replaces its contents.
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    }
}

void OnFileList(HWND dialog, WORD notification) noexcept
{
    char text[NAME_READ_MAX];
    if (notification == LBN_SELCHANGE) {
        DlgDirSelect(dialog, text, IDC_FILE_FILES);
        SetDlgItemText(dialog, IDC_FILE_NAME, text);
        EnableItem(dialog, IDOK, true);
        OFSTRUCT ofs{};
        // In Open a listed file is taken as present, and the check comes when Info is pressed.
        // Save As checks the disk at once.
        EnableItem(dialog, IDC_FILE_INFO, !dlg.saveAs || FileCheckExists(text, &ofs));
    } else if (notification == LBN_DBLCLK) {
        DlgDirSelect(dialog, text, IDC_FILE_FILES);
        SetDlgItemText(dialog, IDC_FILE_NAME, text);
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    }
}

void OnBrowse(HWND dialog) noexcept
{
    if (BrowseForFile(dialog, IDC_FILE_NAME)) EnableItem(dialog, IDC_FILE_INFO, true);
}

void OnFormatCombo(HWND dialog) noexcept
{
    // Must come first: the steps below read the new format, pattern and extension from dlg.
    SetDefaultsFromFormat(ComboFormat(dialog));
    // Stored before the user has confirmed anything; SaveAsDialogRun puts the old value back if
    // the dialog is cancelled.
    if (dlg.saveAs) SaveAsFormat() = dlg.format;
    FillLists(dialog);
    if (dlg.saveAs) UpdateSaveOptions(dialog);
}

// ---------------------------------------------------------------------------
// Open

void OpenOnOkOrInfo(HWND dialog, bool info) noexcept
{
    char name[NAME_READ_MAX];
    // The lists have been updated in that case, and the dialog stays open for the next choice.
    if (CompleteName(dialog, name, sizeof name) == NameKind::Stay) return;
    AddDefaultExtension(name, sizeof name);
    OFSTRUCT ofs{};
    if (!FileCheckExists(name, &ofs)) {
        FileNotFound(dialog, name);
        return;
    }
    if (info) {
        // The reader for the format selected in the combo box is tried first; the others follow if
        // it does not recognise the file.
        dlg.infoStart = ComboFormat(dialog);
        OpenInfoProbe(dialog, name, &ofs, FALSE);
        return;
    }
    // Only the file part is returned here, the full path going through ofs. The caller's buffer
    // must hold SAVE_NAME_BYTES.
    std::snprintf(dlg.outName, SAVE_NAME_BYTES, "%s", PathFileName(name));
    *dlg.ofs = ofs;
    // Remembers the combo box's choice, not a format found in the file, so the next Open starts
    // with the same filter.
    LastUsedFormat() = ComboFormat(dialog);
    EndDialog(dialog, 1);
}

}  // namespace

// OK and Info take the same path and differ only in the last step. The dialog ends with 1 for a
// chosen file and 0 for Cancel, which OpenDialogRun relies on.
BOOL DLGPROCOPEN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG:
        if (Shell().openForClipboard) {
            char text[64];
            SetWindowText(dialog, FileText(IDS_LOAD_TO_CLIPBOARD, text, sizeof text, "Load Image File to Clipboard"));
            SetDlgItemText(dialog, IDOK, FileText(IDS_LOAD_BUTTON, text, sizeof text, "&Load"));
        }
        InitCommon(dialog);
        // FALSE keeps the dialog manager from setting the focus itself after InitCommon has placed
        // it.
        return FALSE;
    case WM_COMMAND: {
        // In this message layout wParam is the control id alone, and the notification code sits in
        // the high word of lParam.
        const WORD notification = HIWORD(DWORD(lParam));
        switch (wParam) {
        case IDC_FILE_NAME:
            // EN_CHANGE also arrives when the program sets the text, for instance after a list
            // selection. The focus test leaves the buttons to the code that made such a change.
            if (notification == EN_CHANGE && GetFocus() == GetDlgItem(dialog, IDC_FILE_NAME)) {
                const bool any = GetWindowTextLength(GetDlgItem(dialog, IDC_FILE_NAME)) > 0;
                EnableItem(dialog, IDOK, any);
                EnableItem(dialog, IDC_FILE_INFO, any);
            }
            return TRUE;
        case IDOK:
        case IDC_FILE_INFO:
            OpenOnOkOrInfo(dialog, wParam == IDC_FILE_INFO);
            return TRUE;
        case IDC_FILE_DIRS:
            OnDirList(dialog, notification);
            return TRUE;
        case IDC_FILE_FILES:
            OnFileList(dialog, notification);
            return TRUE;
        case IDC_FILE_FORMAT:
            if (notification == CBN_SELCHANGE) OnFormatCombo(dialog);
            return TRUE;
        case IDC_FILE_BROWSE:
            OnBrowse(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Both name and ofs must be valid, since OK writes through them untested. Cancel and a dialog that
// could not be created both come back as 0, leaving them unwritten.
int16_t OpenDialogRun(HWND frame, char* name, OFSTRUCT* ofs) noexcept
{
    dlg.saveAs = false;
    SetDefaultsFromFormat(LastUsedFormat());
    dlg.outName = name;
    dlg.ofs = ofs;
    const int16_t r = RunDialog(Shell().instance, DLG_OPEN, frame, DLGPROCOPEN);
    return r == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Save As

namespace {

// Turns the typed text into a full path, shows that it can be written, and only then fills the
// record and ends the dialog. Each refusal before that returns with the dialog still open.
void SaveAsOnOkOrInfo(HWND dialog, bool info) noexcept
{
    char name[NAME_READ_MAX];
    if (CompleteName(dialog, name, sizeof name) == NameKind::Stay) return;
    // A name without a directory lies in the current one.
    if (!std::strchr(name, '\\')) {
        // Twice the size of name, so an overlong join is still long enough to fail the length test
        // below. In "C:\PIX" the name "cat" becomes "C:\PIX\cat"; a root such as "C:\" already
        // ends in a backslash. A drive prefix on the name is dropped because the directory text
        // brings its own.
        char full[NAME_READ_MAX * 2];
        if (_getcwd(full, sizeof full)) {
            const size_t n = std::strlen(full);
            std::snprintf(full + n, sizeof full - n, "%s%s", n && full[n - 1] == '\\' ? "" : "\\",
                          name[1] == ':' ? name + 2 : name);
            // A name that does not fit is refused, never cut into another name.
            if (std::strlen(full) >= sizeof name) {
                ShowMessageName(dialog, IDS_ILLEGAL_FILENAME, full);
                return;
            }
            std::snprintf(name, sizeof name, "%s", full);
        }
    }
    if (info) {
        OFSTRUCT ofs{};
        // No default extension has been added at this point, so the name must be complete. If the
        // file is not found, nothing happens.
        if (FileCheckExists(name, &ofs)) OpenInfoProbe(dialog, name, &ofs, TRUE);
        return;
    }
    OFSTRUCT ofs{};
    // OF_PARSE only checks the name and fills ofs without opening a file. Doing it before the
    // extension is added shows the user an illegal name as it was typed.
    if (OpenFile(name, &ofs, OF_PARSE) == HFILE_ERROR) {
        ShowMessageName(dialog, IDS_ILLEGAL_FILENAME, name);
        return;
    }
    AddDefaultExtension(name, sizeof name);
    AnsiLower(name);
    // Parsed again because the extension and the lower case changed the name. The full path must
    // also leave room for its terminating zero within DOC_PATH_BYTES.
    if (OpenFile(name, &ofs, OF_PARSE) == HFILE_ERROR || std::strlen(ofs.szPathName) >= DOC_PATH_BYTES) {
        ShowMessageName(dialog, IDS_ILLEGAL_FILENAME, name);
        return;
    }
    bool usable = false;
    if (OpenFile(name, &ofs, OF_EXIST) != HFILE_ERROR) {
        // Opening for writing reveals a file that cannot be replaced, such as a read-only one.
        // OF_WRITE does not truncate, so the contents survive if the user then answers No.
        const HFILE f = OpenFile(name, &ofs, OF_WRITE);
        if (f != HFILE_ERROR) {
            _lclose(f);
            usable = true;
            char lowered[NAME_READ_MAX];
            std::snprintf(lowered, sizeof lowered, "%s", ofs.szPathName);
            if (DocIsNameOpen(lowered, Shell().activeView, 0, 0)) {
                ShowMessage(dialog, IDS_ALREADY_OPEN, 0, 0);
                return;
            }
            if (ShowMessageName(dialog, IDS_FILE_EXISTS_OVERWRITE, name) == IDNO) return;
        }
    } else {
        // Creating the file for a moment shows that the name and directory accept it. It is
        // deleted again so that a save that never happens leaves no empty file behind.
        const HFILE f = OpenFile(name, &ofs, OF_CREATE | OF_WRITE);
        if (f != HFILE_ERROR) {
            _lclose(f);
            FileDeleteAnsi(name);
            usable = true;
        }
    }
    // Reached for an existing file that refuses writing as well as for a new one that cannot be
    // created.
    if (!usable) {
        ShowErrorName(dialog, ERR_CANNOT_CREATE_FILE, name);
        FillLists(dialog);
        return;
    }
    // ofs holds the full path from the last OpenFile call, so the record does not depend on the
    // current directory later on.
    std::snprintf(dlg.record->name, sizeof dlg.record->name, "%s", ofs.szPathName);
    AnsiLower(dlg.record->name);
    dlg.record->formatId = dlg.format;
    dlg.record->compression = SaveCompression();
    SaveAsFormat() = dlg.format;
    // The format id is the dialog's result; SaveAsDialogRun takes 1 to FORMAT_COUNT as success.
    EndDialog(dialog, int16_t(dlg.format));
}

}  // namespace

BOOL DLGPROCSAVEAS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG: {
        if (Shell().savingClipboard) {
            char text[64];
            SetWindowText(dialog, FileText(IDS_SAVE_CLIPBOARD, text, sizeof text, "Save Clipboard Image"));
        }
        dlg.infoStart = FORMAT_TIFF;
        if (SessionEnding()) {
            SetDefaultsFromFormat(FORMAT_TIFF);
            // The offer must be narrowed before InitCommon, which fills the combo box from it.
            dlg.offer = Offer{{FORMAT_TIFF}, 1};
            SaveCompression() = COMPRESSION_NONE;
        } else if (std::find(dlg.offer.formats, dlg.offer.formats + dlg.offer.count, dlg.format) ==
                   dlg.offer.formats + dlg.offer.count) {
            // The remembered format does not suit this image. With GIF (6) remembered and an RGB
            // image, whose row lacks 6, the choice falls to TIFF; TIFF with an eight-colour image
            // falls to EPS, the first in that row.
            SetDefaultsFromFormat(dlg.imageType == IMAGE_INDEXED8 ? WORD(FORMAT_PCX) : dlg.offer.formats[0]);
        }
        SaveAsFormat() = dlg.format;
        InitCommon(dialog);
        if (SessionEnding()) EnableItem(dialog, IDC_FILE_FORMAT, false);
        UpdateSaveOptions(dialog);
        return FALSE;
    }
    case WM_COMMAND: {
        const WORD notification = HIWORD(DWORD(lParam));
        switch (wParam) {
        case IDC_FILE_NAME:
            if (notification == EN_CHANGE && GetFocus() == GetDlgItem(dialog, IDC_FILE_NAME)) {
                char text[NAME_READ_MAX];
                GetDlgItemText(dialog, IDC_FILE_NAME, text, sizeof text);
                OFSTRUCT ofs{};
                EnableItem(dialog, IDOK, text[0] != 0);
                // The tests are ordered so that the disk is touched only for a name that is
                // neither empty nor a pattern; this runs at each change of the text.
                EnableItem(dialog, IDC_FILE_INFO, text[0] && !HasWildcard(text) && FileCheckExists(text, &ofs));
            }
            return TRUE;
        case IDOK:
        case IDC_FILE_INFO:
            SaveAsOnOkOrInfo(dialog, wParam == IDC_FILE_INFO);
            return TRUE;
        case IDC_FILE_DIRS:
            OnDirList(dialog, notification);
            return TRUE;
        case IDC_FILE_FILES:
            OnFileList(dialog, notification);
            return TRUE;
        case IDC_FILE_FORMAT:
            if (notification == CBN_SELCHANGE) OnFormatCombo(dialog);
            return TRUE;
        case IDC_FILE_COMPRESS: {
            // The program switches the box itself, so the state read here is the one before the
            // click and is inverted. A control that toggles automatically would undo this.
            const bool on = !IsDlgButtonChecked(dialog, IDC_FILE_COMPRESS);
            CheckDlgButton(dialog, IDC_FILE_COMPRESS, on ? 1 : 0);
            SaveCompression() = !on ? COMPRESSION_NONE
                                : dlg.imageType == IMAGE_BLACK_WHITE ? COMPRESSION_PACKBITS : COMPRESSION_LZW;
            return TRUE;
        }
        case IDC_FILE_BROWSE:
            OnBrowse(dialog);
            return TRUE;
        case IDC_FILE_OPTION:
            if (const HWND helper = JpegHelperWindow()) {
                const int16_t image = ViewGetInfo(Shell().activeView, VI_IMAGE);
                PostMessage(helper, outside::HELPERMSG_JPEG_SAVE, 0,
                            MAKELONG(WORD(Shell().frameWindow), WORD(image > 0 ? image : 0)));
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, SAVE_AS_CANCELLED);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Returns the chosen format id, -1 when the user cancelled, or 0 without a record or when the
// dialog did not run. The record is filled only in the first case.
int16_t SaveAsDialogRun(HWND frame, SaveRequest* record) noexcept
{
    if (!record) return 0;
    // The dialog writes to this setting when it opens and at each change of format, so the old
    // value is kept for a cancel.
    const WORD savedFormat = SaveAsFormat();
    dlg.saveAs = true;
    dlg.record = record;
    int16_t type = ViewImageType(Shell().activeView);
    // When the view gives no usable type, the document's own type and subtype decide.
    if (type < IMAGE_RGB || type > IMAGE_SCREEN16) {
        if (const int16_t doc = ViewGetDoc(Shell().activeView); doc > 0) {
            DocScope d(doc);
            if (d) type = ImageTypeEffective(d->imageType, d->subtype);
        }
    }
    // Any type still out of range counts as RGB, which keeps the index into SAVE_OFFERS valid.
    dlg.imageType = type >= IMAGE_RGB && type <= IMAGE_SCREEN16 ? type : int16_t(IMAGE_RGB);
    dlg.offer = SAVE_OFFERS[dlg.imageType];
    SetDefaultsFromFormat(SaveAsFormat());
    const int16_t r = RunDialog(Shell().instance, DLG_SAVE_AS, frame, DLGPROCSAVEAS);
    if (r >= 1 && r <= int16_t(FORMAT_COUNT)) {
        // The next Open dialog then starts with the format just saved.
        LastUsedFormat() = WORD(r);
        return r;
    }
    SaveAsFormat() = savedFormat;
    SetDefaultsFromFormat(savedFormat);
    if (r == SAVE_AS_CANCELLED) {
        Shell().saveFailed = true;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Information

namespace {

struct InfoParams {
    // Points into a locked global block, so the caller must keep it locked until the dialog has
    // closed.
    const BYTE* block;       // the probe's information block
    const char* path;
};

// The results are string resource ids for SetItemString. The format is examined first because a
// compression code has meaning only within its own format.
WORD CompressionString(const FormatInfo& info) noexcept
{
    switch (info.formatId) {
    case FORMAT_TIFF:
        switch (info.compression) {
        case COMPRESSION_CCITT: return 47;
        case COMPRESSION_LZW: return 32;
        case COMPRESSION_PACKBITS: return 46;
        default: return 31;
        }
    case FORMAT_TARGA: return info.compression == 40 ? 160 : 31;
    case FORMAT_BMP: return info.compression == 3 ? 519 : 31;
    case FORMAT_EPS: return 31;
    case FORMAT_PCX: return 169;
    case FORMAT_GIF: return 32;
    default: return 31;
    }
}

// The image type matters for subtypes 5 and 7 only: gray gives 509 for both, other types 12 and
// 36.
WORD TypeString(const FormatInfo& info) noexcept
{
    switch (info.subtype) {
    case 1: return 14;
    case 2: return 11;
    case 3: return 13;
    case 4: return 10;
    case 5: return info.imageType == IMAGE_GRAY ? 509 : 12;
    case 6: return 12;
    case 7: return info.imageType == IMAGE_GRAY ? 509 : 36;
    default: return 143;
    }
}

void SetItemString(HWND dialog, int16_t id, WORD stringId) noexcept
{
    char text[96];
    // With an empty fallback, a string that cannot be loaded leaves the field blank.
    SetDlgItemText(dialog, id, FileText(stringId, text, sizeof text, ""));
}

void InfoInit(HWND dialog, const InfoParams& p) noexcept
{
    FormatInfo info{};
    // Each probe's block may be longer but is allocated with at least this many bytes, so the copy
    // stays inside it.
    std::memcpy(&info, p.block, sizeof info);
    char text[NAME_READ_MAX + 32], format[96];
    std::snprintf(text, sizeof text, "%s", p.path);
    AnsiLower(text);
    SetWindowText(dialog, text);

    if (info.formatId >= 1 && info.formatId <= FORMAT_COUNT) {
        const FormatRow& row = FORMAT_ROWS[info.formatId - 1];
        FileText(row.nameString, text, sizeof text, row.name);
        if (info.formatId == FORMAT_TIFF) {
            const size_t n = std::strlen(text);
            // Appended behind the format name, with the remaining space passed as the size.
            FileText(TiffLastWasMotorola() ? 637 : 636, text + n, int16_t(sizeof text - n),
                     TiffLastWasMotorola() ? " (MAC)" : " (IBM PC)");
        }
        SetDlgItemText(dialog, IDC_INFO_FORMAT, text);
    }
    SetItemString(dialog, IDC_INFO_COMPRESSION, CompressionString(info));
    SetItemString(dialog, IDC_INFO_TYPE, TypeString(info));

    WORD x = info.xResolution, y = info.yResolution;
    // A file without a resolution is measured at the screen's. If no information context can be
    // had either, the zero goes on to FormatLengthText, which treats it as 1.
    if (!x || !y) {
        if (const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr)) {
            if (!x) x = WORD(GetDeviceCaps(ic, LOGPIXELSX));
            if (!y) y = WORD(GetDeviceCaps(ic, LOGPIXELSY));
            DeleteDC(ic);
        }
    }
    // The format text comes from the resources, so a translation must keep the conversions in this
    // order: two numbers, then two strings. The size text below likewise needs its %ld, as its
    // argument is a long.
    FormatLengthText(info.width, x, text, sizeof text, FileText(511, format, sizeof format, "%d Pixels (%d.%s %s)"));
    SetDlgItemText(dialog, IDC_INFO_WIDTH, text);
    FormatLengthText(info.height, y, text, sizeof text, FileText(512, format, sizeof format, "%d Lines (%d.%s %s)"));
    SetDlgItemText(dialog, IDC_INFO_HEIGHT, text);
    DWORD kb = MAKELONG(info.fileSizeLow, info.fileSizeHigh);
    // A very small file would otherwise be shown as 0 KB.
    if (kb == 0) kb = 1;
    std::snprintf(text, sizeof text, FileText(513, format, sizeof format, "%ld KB"), long(kb));
    SetDlgItemText(dialog, IDC_INFO_SIZE, text);
    std::snprintf(text, sizeof text, FileText(514, format, sizeof format, "%d ppi"),
                  int(info.xResolution ? info.xResolution : x));
    SetDlgItemText(dialog, IDC_INFO_RESOLUTION, text);
    SetItemString(dialog, IDC_INFO_READABLE, info.readable ? 34 : 35);
    PlaceWindow(dialog, 1);
}

}  // namespace

BOOL DLGPROCOPENINFO(HWND dialog, UINT message, WPARAM, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG:
        if (const auto* p = LParamToPtr<const InfoParams>(lParam)) InfoInit(dialog, *p);
        return TRUE;
    case WM_COMMAND:
        // The dialog only displays, so any command closes it.
        EndDialog(dialog, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

// Tries the readers in turn until one accepts the file or fails for another reason, then shows the
// result. The file is closed before the dialog appears. A file handed to the JPEG helper still
// returns ERR_NOT_THIS_FORMAT.
int16_t OpenInfoProbe(HWND dialog, const char* name, OFSTRUCT* ofs, BOOL fromSaveAs) noexcept
{
    const char* path = ofs && ofs->szPathName[0] ? ofs->szPathName : name;
    OFSTRUCT openOfs{};
    const HFILE file = OpenFile(path, &openOfs, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) {
        ShowErrorName(dialog, ERR_CANNOT_OPEN_FILE, path);
        return ERR_CANNOT_OPEN_FILE;
    }
    const auto table = OpenReaderTable();
    // The Open dialog starts at its combo's format; Save As at TIFF.
    (void)fromSaveAs;
    const WORD start = dlg.infoStart;
    // Stays 0 if no reader has the wanted id, so the search then begins with the first entry.
    size_t first = 0;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == start) first = i;

    int16_t result = ERR_NOT_THIS_FORMAT;
    HGLOBAL block{};
    for (size_t k = 0; k < table.size() && result == ERR_NOT_THIS_FORMAT; ++k) {
        // The search wraps round the table: with five entries and first at 3 the order is 3, 4, 0,
        // 1, 2, and each is tried at most once.
        const FormatEntry& entry = table[(first + k) % table.size()];
        if (!entry.probe) continue;
        // At least a whole FormatInfo, because InfoInit copies that much; zeroed, so fields the
        // probe leaves alone read as 0.
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<WORD>(entry.infoBytes, sizeof(FormatInfo)));
        if (!block) {
            result = ERR_NO_MEMORY;
            break;
        }
        void* info = GlobalLock(block);
        // The previous probe has moved the file position, and each one is to start at the
        // beginning.
        _llseek(file, 0, 0);
        result = entry.probe(file, info);
        GlobalUnlock(block);
        // Only a refused block is freed here. One kept by any other result is freed at the end,
        // after the dialog.
        if (result == ERR_NOT_THIS_FORMAT) {
            GlobalFree(block);
            block = HGLOBAL{};
        }
    }
    // Only a file that begins as a JPEG file does is the JPEG helper's to describe.
    BYTE head[3] = {};
    const bool jpegMarker = result == ERR_NOT_THIS_FORMAT && _llseek(file, 0, 0) == 0 &&
                            _lread(file, head, sizeof head) == sizeof head && head[0] == 0xFF && head[1] == 0xD8 &&
                            head[2] == 0xFF;
    _lclose(file);

    // F1 while the information is up asks for the information's help.
    WORD& context = Shell().lastCommandId;
    const WORD previous = context;
    context = HELP_CONTEXT_FILE_INFO;
    if (result >= 0 && block) {
        // The block stays locked and params may be a local, because the dialog is modal and has
        // closed before the call returns.
        InfoParams params{static_cast<const BYTE*>(GlobalLock(block)), path};
        RunDialogParam(Shell().instance, DLG_OPEN_INFO, dialog, DLGPROCOPENINFO, &params);
        GlobalUnlock(block);
    } else if (jpegMarker) {
        // The JPEG helper shows what it knows of the file itself.
        std::snprintf(dlg.infoPath, sizeof dlg.infoPath, "%s", path);
        if (const HWND helper = JpegHelperWindow())
            PostMessage(helper, WM_COMMAND, outside::JPEGCMD_FILE_INFO, PtrToLParam(dlg.infoPath));
    } else {
        ShowErrorName(dialog, result, path);
    }
    context = previous;
    if (block) GlobalFree(block);
    return result;
}

// ---------------------------------------------------------------------------
// Text helpers

int16_t StrFindChar(const char* s, char c) noexcept
{
    // Positions count from 1 so that 0 can mean not found: '.' in "a.b" gives 2. A zero character
    // would match the terminator and is therefore answered with 0.
    const char* p = s ? std::strchr(s, c) : nullptr;
    return p && c ? int16_t(p - s + 1) : 0;
}

int16_t StrFindLastChar(const char* s, char c) noexcept
{
    const char* p = s ? std::strrchr(s, c) : nullptr;
    return p && c ? int16_t(p - s + 1) : 0;
}

// "TIF" and an empty string pass; "TIFF" is too long, and "T*" holds a wildcard.
int16_t ExtIsPlain(const char* s) noexcept
{
    if (!s || std::strlen(s) > 3) return 0;
    for (int i = 0; i < 3 && s[i]; ++i)
        if (s[i] == '*' || s[i] == '.' || s[i] == '?') return 0;
    return 1;
}

void DecimalPointLocalize(char* s) noexcept
{
    char separator[4] = ".";
    GetProfileString("intl", "sDecimal", ".", separator, sizeof separator);
    // Changes only the first dot, and uses only the first character of the setting.
    if (char* dot = s ? std::strchr(s, '.') : nullptr) *dot = separator[0] ? separator[0] : '.';
}

// 640 pixels at 72 dpi give (64000 + 36) / 72 = 889 hundredths, shown as 8.89 inches, or (162560 +
// 36) / 72 = 2258, shown as 22.58 cm. Adding half the dpi rounds to the nearest hundredth.
void FormatLengthText(WORD pixels, WORD dpi, char* out, size_t size, const char* format) noexcept
{
    if (!out || size == 0) return;
    const bool inches = GetProfileInt("intl", "iMeasure", 1) != 0;
    if (dpi == 0) dpi = 1;
    // Hundredths of an inch, or of a centimetre (2.54 cm to the inch).
    const uint64_t hundredths = (uint64_t(pixels) * (inches ? 100u : 254u) + dpi / 2) / dpi;
    char fraction[4];
    // The fraction goes in as text so that its leading zero is kept: 805 hundredths give 8 and
    // "05".
    std::snprintf(fraction, sizeof fraction, "%02u", unsigned(hundredths % 100));
    char unit[16];
    FileText(inches ? 95 : 96, unit, sizeof unit, inches ? "Inch" : "Cm");
    std::snprintf(out, size, format, int(pixels), int(hundredths / 100), fraction, unit);
    // Works on the finished text, so the number's dot must be the first one; a format with an
    // earlier dot would have that one replaced.
    DecimalPointLocalize(out);
}

const char* FormatFilePattern(WORD format) noexcept
{
    return format >= 1 && format <= FORMAT_COUNT ? FORMAT_ROWS[format - 1].pattern : "";
}

// JPEG has no string id, so 0 can also come back for a valid format.
WORD FormatNameString(WORD format) noexcept
{
    return format >= 1 && format <= FORMAT_COUNT ? FORMAT_ROWS[format - 1].nameString : 0;
}

// Returns the caller's buffer, so the result lives only as long as that buffer and a second call
// with it overwrites the first text.
const char* FileText(WORD id, char* buffer, int16_t size, const char* fallback) noexcept
{
    if (!buffer || size <= 0) return "";
    buffer[0] = 0;
    const HINSTANCE instance = Shell().instance;
    if (!(instance && LoadString(instance, id, buffer, size) > 0)) std::snprintf(buffer, size_t(size), "%s", fallback);
    return buffer;
}

// The result points into path itself: "C:\PIX\CAT.TIF" gives "CAT.TIF", and a path ending in a
// backslash gives an empty string.
const char* PathFileName(const char* path) noexcept
{
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    return name;
}

int16_t FileDeleteAnsi(const char* path) noexcept
{
    char oem[SAVE_NAME_BYTES];
    // AnsiToOem knows no buffer size, so the length has to be checked first.
    if (!path || std::strlen(path) >= sizeof oem) return 1;
    AnsiToOem(path, oem);
    // Returns 0 for success. A failure without a DOS error code becomes 1, so it cannot be
    // mistaken for success.
    return dos_remove(oem) == 0 ? 0 : int16_t(DosLastError() ? DosLastError() : 1);
}

int16_t ShowMessageName(HWND owner, WORD stringId, const char* name) noexcept
{
    return ShowMessage(owner, stringId, name ? name : "");
}

int16_t ShowErrorName(HWND owner, int16_t code, const char* name) noexcept
{
    return ShowErrorCode(owner, code, name ? name : "");
}

// F1 in the file finder asks for its own help; the dialog's comes back when
// nothing was found.
bool BrowseForFile(HWND dialog, int editId) noexcept
{
    char name[outside::FRFIND_NAME_BYTES] = {};
    GetDlgItemText(dialog, editId, name, sizeof name);
    const HINSTANCE finder = LoadLibrary("FRFIND.DLL");
    if (WORD(finder) < 32) {
        MessageBeep(0);
        return false;
    }
    const auto find = reinterpret_cast<outside::FindFileProc>(
        GetProcAddress(finder, MAKEINTRESOURCE(outside::FRFIND_ORD_FINDFILE)));
    WORD& context = Shell().lastCommandId;
    const WORD previous = context;
    context = HELP_CONTEXT_FIND_FILE;
    // The finder receives the field's text in name and leaves its answer there. A library without
    // this entry point counts as nothing found.
    const int16_t found = find ? find(Shell().instance, dialog, name, 1) : 0;
    FreeLibrary(finder);
    if (!found) {
        context = previous;
        return false;
    }
    SetDlgItemText(dialog, editId, name);
    DlgFocusEdit(dialog, int16_t(editId));
    // The EN_CHANGE handlers ignore changes made while the field lacks the focus, so OK is enabled
    // here directly.
    EnableItem(dialog, IDOK, true);
    return true;
}

}  // namespace fotrel

// The common dialogs: Open and Save As with hooks and templates, and the Color dialog.
#pragma once

#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// Records

// A hook sees the dialog's messages; non-zero stops the dialog's own handling.
using LPOFNHOOKPROC = UINT (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
using LPCCHOOKPROC = LPOFNHOOKPROC;

// The request of GetOpenFileName and GetSaveFileName. The pointers are
// native; every other field keeps the width and order of the 16-bit record,
// whose size (76 bytes) lStructSize may give as well as sizeof.
struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;          // the template's module, or its block with OFN_ENABLETEMPLATEHANDLE
    LPCSTR lpstrFilter;           // pairs of description and pattern, each NUL-ended; an empty one ends them
    LPSTR lpstrCustomFilter;      // a description and the pattern the user typed last, or null
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;           // 1 for the first pair; 0 takes the custom filter
    LPSTR lpstrFile;              // in: the name field's first text; out: the chosen path(s)
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;         // out: the chosen file's name without its directory
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;            // the caption, or null for the template's
    DWORD Flags;
    UINT nFileOffset;             // out: where the name starts in lpstrFile
    UINT nFileExtension;          // out: where the extension starts (the end when there is none)
    LPCSTR lpstrDefExt;           // added to a name typed without an extension
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPOPENFILENAME = OPENFILENAME*;
constexpr DWORD OPENFILENAME_SIZE_16 = 76;

// The request of ChooseColor; lStructSize is 32 (the 16-bit size) or sizeof.
struct CHOOSECOLOR {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;          // the template's module, or its block with CC_ENABLETEMPLATEHANDLE
    COLORREF rgbResult;           // in with CC_RGBINIT: the colour first chosen; out: the choice
    COLORREF* lpCustColors;       // 16 custom colours, in and out
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPCHOOSECOLOR = CHOOSECOLOR*;
constexpr DWORD CHOOSECOLOR_SIZE_16 = 32;
constexpr int16_t CUSTOM_COLOR_COUNT = 16;

// ---------------------------------------------------------------------------
// Flags

constexpr DWORD OFN_READONLY = 0x00000001;          // in and out: the Read Only box is checked
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;   // Save As asks before naming an existing file
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;       // the current directory is restored afterwards
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;        // the typed name is returned unchecked
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;   // out: the extension is not lpstrDefExt
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;      // Open asks before naming a file that does not exist
constexpr DWORD OFN_SHAREAWARE = 0x00004000;        // a file in use elsewhere is returned all the same

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
constexpr DWORD CC_SHOWHELP = 0x00000008;
constexpr DWORD CC_ENABLEHOOK = 0x00000010;
constexpr DWORD CC_ENABLETEMPLATE = 0x00000020;
constexpr DWORD CC_ENABLETEMPLATEHANDLE = 0x00000040;

// ---------------------------------------------------------------------------
// The controls the file dialogs drive, in their own template or in one of
// the caller's (of the standard classes or their superclasses alike).

enum : int16_t {
    FILEDLG_HELP = 1038,         // push button, shown with OFN_SHOWHELP
    FILEDLG_READONLY = 1040,     // check box "&Read Only"
    FILEDLG_DIR_TEXT = 1088,     // static: the current directory
    FILEDLG_TYPE_LABEL = 1089,
    FILEDLG_NAME_LABEL = 1090,
    FILEDLG_DRIVE_LABEL = 1091,
    FILEDLG_FILES = 1120,        // list: the files of the current directory matching the pattern
    FILEDLG_DIRS = 1121,         // list: the current directory's path and its subdirectories
    FILEDLG_TYPES = 1136,        // combo box: the filter's descriptions
    FILEDLG_DRIVES = 1137,       // combo box: the drives
    FILEDLG_NAME = 1152,         // edit: the file name
};

// The Color dialog's controls that a template of the caller's may carry.
enum : int16_t {
    COLORDLG_HELP = 1038,
    COLORDLG_DEFINE = 719,       // "&Define Custom Colors >>"
    COLORDLG_ADD = 712,          // "&Add to Custom Colors"
    COLORDLG_HUE = 703,
    COLORDLG_SAT = 704,
    COLORDLG_LUM = 705,
    COLORDLG_RED = 706,
    COLORDLG_GREEN = 707,
    COLORDLG_BLUE = 708,
    COLORDLG_BASIC = 720,        // frame of the 48 basic colours
    COLORDLG_CUSTOM = 721,       // frame of the 16 custom colours
    COLORDLG_SPECTRUM = 710,     // frame of the hue and saturation field
    COLORDLG_LUMBAR = 702,       // frame of the luminosity bar
    COLORDLG_SAMPLE = 709,       // frame of the chosen colour
};

// ---------------------------------------------------------------------------
// The dialogs

// Runs the dialog; TRUE when a file was chosen (lpstrFile and the output
// fields are filled), FALSE on Cancel or an error (CommDlgExtendedError
// tells which), or the low word of the lParam of a WM_COMMAND IDABORT that
// the hook posted (1 or -1, say). The hook gets WM_INITDIALOG (lParam the
// request) once the lists are filled, and every later message before the
// dialog handles it. Relisting always empties FILEDLG_FILES with
// LB_RESETCONTENT first, even when the template hides the list. A multiple
// selection returns "directory name1 name2 ..." with nFileOffset at name1.
BOOL GetOpenFileName(OPENFILENAME* ofn) noexcept;
BOOL GetSaveFileName(OPENFILENAME* ofn) noexcept;

// TRUE with the chosen colour in rgbResult (and the custom colours updated).
BOOL ChooseColor(CHOOSECOLOR* cc) noexcept;

// Why the last dialog of the calling task failed, or 0.
enum : DWORD {
    CDERR_DIALOGFAILURE = 0xFFFF,
    CDERR_STRUCTSIZE = 0x0001,
    CDERR_INITIALIZATION = 0x0002,
    CDERR_NOTEMPLATE = 0x0003,
    CDERR_NOHINSTANCE = 0x0004,
    CDERR_FINDRESFAILURE = 0x0006,
    CDERR_MEMALLOCFAILURE = 0x0009,
    CDERR_NOHOOK = 0x000B,
    FNERR_INVALIDFILENAME = 0x3002,
    FNERR_BUFFERTOOSMALL = 0x3003,   // the first two bytes of lpstrFile give the size needed
};
DWORD CommDlgExtendedError() noexcept;

// The settings' public header: the settings file and its [UI] keys, the
// command line and command files, the recent files and Close Images, the
// preferences and the monitor gamma, the working-directory dialog.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Settings, command line, recent files, preferences

void ReadUiSettings() noexcept;
void SaveUiSettings() noexcept;
int16_t ParseCommandLine(const char* cmdLine, int16_t pass) noexcept;
int16_t OpenCommandLine(const char* cmdLine) noexcept;   // a second instance forwards its files
void LoadRecentFiles() noexcept;
void AddRecentFile(const char* path) noexcept;
int16_t OpenRecentFile(WORD id) noexcept;
void CloseImagesRun() noexcept;
void CmdPreferences() noexcept;
void BuildMonitorGamma() noexcept;
// Runs a command file: pass 0 takes its [IniFile], pass 1 opens its [ImageFiles].
int16_t RunMacroFile(const char* file, int16_t pass) noexcept;

// The user's preferences, filled from [UI] at start-up and changed only by
// the Preferences dialog.
struct Preferences {
    WORD unit;                  // 1 inch, 2 centimetre, 0 pixel
    WORD systemPalette;         // view images with the common palette (256-colour displays)
    WORD background;            // don't care about background quality (256-colour displays)
    WORD undo;                  // undo enabled
    WORD preserveImage;         // preserve the image under a selection
    WORD highColorDither;       // dithering on high-colour displays
    WORD screenGamma;           // monitor gamma on
    WORD gamma;                 // the gamma the dialog shows, x 100
    WORD toolBoxSide;           // 0: the tool box sits at the frame's right edge
    WORD layout[3];             // further layout words, set at start-up
    char imageDir[120];         // the default image directory; empty: the program directory
    WORD recentNames;           // file names kept in the File menu, 1..9
};

// The settings' program-wide state, one record per instance of the editor.
struct SettingsState {
    Preferences preferences;
    bool preferencesConfirmed;  // the Preferences dialog was confirmed during this run
    WORD gammaR, gammaG, gammaB;   // monitor gamma x 100 per channel
    // The monitor gamma tables the renderers and display palettes apply.
    BYTE gammaRed[256], gammaGreen[256], gammaBlue[256];
    BYTE foreground[3];         // paint colours R, G, B ([UI] F1-F3, B1-B3)
    BYTE background[3];
    WORD recentMax;             // recent file names kept, 1..9 (initially 3)
    HGLOBAL recentList;         // the RecentList block, 0 without a list
    bool openWithPostProcess;   // the open in progress is a command file's with a Process<n> line
    char postProcessText[101];  // that Process<n> line
    bool noPromptClose;         // Close Images: the chosen windows close without a save prompt
    bool exitFromDialog;        // Close Images closes the editor: only the unchosen windows ask
};
SettingsState& Settings() noexcept;

int16_t UsePrivateIni(const char* file) noexcept;
// [UI] GammaR, GammaG, GammaB (140 by default; below 0 or from 800 up: 100),
// then BuildMonitorGamma.
void ReadGammaSettings() noexcept;
// The file's length in bytes, -1 when it cannot be opened.
LONG FileGetLength(const char* name) noexcept;
// The open file's length; its position stays where it was.
LONG FileSeekLength(HFILE file) noexcept;
// 0 when copied; -1 no buffer, -8 no source, -7 no destination, -2 disk
// full, -3 a read failed. On an error the destination is deleted.
int16_t FileCopy(const char* destination, const char* source) noexcept;
int16_t OpenCommandFile(HWND frame, const char* file) noexcept;
int16_t PostOpenFile(HWND frame, const char* file) noexcept;

constexpr WORD RECENT_FIRST_ID = 4113;
constexpr WORD MENU_ID_EXIT = 4208;
int16_t LoadRecentFiles(HMENU menuBar, WORD firstId, const char* settingsPath, WORD beforeId) noexcept;
void SaveRecentFiles() noexcept;
// Frees the list without writing it: the run ends without the frame's close.
void FreeRecentFiles() noexcept;
int16_t SetRecentMax(int16_t n) noexcept;
// "&" + number character + " " + the path with every "&" doubled.
void RecentMenuText(int16_t number, const char* path, char* text, int16_t size) noexcept;
void RecentMenuPath(const char* text, char* path, int16_t size) noexcept;
int16_t RecentFind(const char* path) noexcept;

int16_t CloseImagesDialog(int16_t closeChosen) noexcept;
BOOL DLGPROCMDIMAN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t CloseImagesRun(BOOL closeApplication, BOOL closeWindows, BOOL prompt, int16_t count,
                       const HWND* windows) noexcept;
// Whether a closing window asks to save: false for the windows Close Images
// closes without a prompt.
bool CloseImagesPrompts(HWND window) noexcept;

int16_t CmdPreferences(HWND frame) noexcept;
BOOL DLGPROCPREFERENCE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void GammaTable(WORD gamma, BYTE* table) noexcept;
void GammaToText(char* buffer, WORD gamma) noexcept;
// Gamma x 100 of a text, saturated at 32 bits; 0 when it is not a number.
int32_t TextToGamma(const char* text) noexcept;
void WriteGammaSettings() noexcept;
int16_t ApplyGrayPalette(HPALETTE palette) noexcept;

BOOL DLGPROCWORKDIR(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Runs dialog 117: 1 after OK, 0 after Cancel or when it cannot be shown.
int16_t WorkDirDialogRun() noexcept;
// Makes path the settings file EditorIniPath returns (one that does not fit is refused).
void EditorSetIniPath(const char* path) noexcept;

}  // namespace fotrel

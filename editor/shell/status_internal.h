// What the status bar and the progress meter share: the bar's layout and
// texts, the meter's counts and what it saved of the bar.
#pragma once

#include <cstdint>

#include "shell.h"
#include "windows.h"

namespace fotrel {

constexpr int16_t STATUS_TEXT_BYTES = 160;

// The colour readout's width classes, in average characters (plus 5 pixels).
enum StatusSplitClass : int16_t {
    SPLIT_NORMAL = 30,
    SPLIT_GRAY = 30,
    SPLIT_RGB = 41,
    SPLIT_INDEXED = 44,
    SPLIT_EXTRA = 5,
    SPLIT_PROGRESS = 7,
};

struct StatusState {
    HFONT font;
    int16_t charWidth;      // c: the font's average character width
    int16_t barHeight;      // character height + 7
    int16_t width, height;  // the bar's client size (WM_SIZE)
    int16_t split;
    char positionText[STATUS_TEXT_BYTES];
    bool positionEnabled;
    int16_t positionEnd;  // where the last position text ended (0 forgotten)
    char messageText[STATUS_TEXT_BYTES];
    int16_t messageEnd;  // where the last message text ended
    bool messageShown;   // a message other than the memory display is up
    char savedMessage[STATUS_TEXT_BYTES];
    bool messageSaved;
    DWORD memoryKb, emsKb;  // the memory values last shown
    char typeName[32];
    DWORD workingKb;
    bool readoutWidened;
};

struct ProgressMeter {
    int16_t nesting;
    DWORD total, done;
    int16_t percentage;
    int16_t barEnd;
    bool running;
    bool abortable;
    bool aborted;
    bool barDrawn;
    HCURSOR savedCursor;
    HWND savedCapture;
    bool savedPositionEnabled;
    bool savedMessageShown;
    int16_t savedSplit;
    char savedMessage[STATUS_TEXT_BYTES];
    bool keepBarArea;  // the last meter ended with restore 0
    // The shell record of the instance the meter runs in, set by
    // ProgressBegin: a step then looks up one record, not three.
    ShellState* shell;
};

StatusState& Status() noexcept;
ProgressMeter& Meter() noexcept;
// Both records of the running code at once (one look-up for the two).
void StatusAndMeter(StatusState*& status, ProgressMeter*& meter) noexcept;

// The split for a width class: class × c + 5.
int16_t StatusSplitFor(int16_t characters) noexcept;
// Paints the whole bar at once, or one of its areas.
void StatusPaintAll() noexcept;
void StatusDrawPosition(HDC dc) noexcept;
void StatusDrawMessage(HDC dc) noexcept;
// Clears the position area's text and paints the area.
void StatusClearPosition() noexcept;
// The message area from a string id or a text (a value above 0xFFFF).
void StatusMessageValue(WORD stringId, const char* text) noexcept;
// The status bar while it exists, else 0.
HWND StatusBarWindow() noexcept;
// The status font (the rulers use it too).
HFONT StatusFont() noexcept;
// A string of the editor's string table into buffer ("" when missing).
int16_t StatusLoadString(WORD id, char* buffer, int16_t size) noexcept;

}  // namespace fotrel

// A small acquisition plug-in built on the client library, kept for the
// tests: the built-in module TESTPLUG.EXE with its window of class and
// title "TestPlug". On HELPERMSG_START it frees the start block, answers
// with HELPERMSG_DONE and then delivers a picture by its command character:
//   'A' a 5 x 4 RGB picture through the row table, with an abortable
//       progress display and a step per row, then HOSTCMD_HELPER_FINISHED;
//   'G' a 6 x 3 gray picture row by row with HOSTCMD_ROW_AT;
//   'D' the packed DIB in TestPlugLog().dib through DibSendToHost.
// It ignores WM_CLOSE, as the suite's plug-ins do, and ends on
// WM_COMMAND 1018.
#pragma once

#include <vector>

#include "plugins/common/common.h"

constexpr char TESTPLUG_CLASS[] = "TestPlug";
constexpr char TESTPLUG_IMPORT[] = "Test plug-in;TESTPLUG.EXE;TestPlug;A";

// What the plug-in saw and did (one plug-in runs at a time).
struct TestPlugLog {
    HWND window{};
    HWND frame{};
    char command = 0;
    BYTE startColour[3] = {};
    bool startBlockFreed = false;
    int16_t image = 0;
    bool gotTable = false;
    int rowsWritten = 0;
    bool aborted = false;
    int16_t finishReply = -1;
    int closeMessages = 0;
    bool delivered = false;  // the scenario ran to its end
    HGLOBAL dib{};           // for 'D'
    plugcommon::DibSourceInfo dibInfo{};
    bool dibHasInfo = false;
};
TestPlugLog& TestPlug();

// Registers TESTPLUG.EXE (once per process) and writes its stub file into
// the directory (C:\FOTREL by default).
void TestPlugInstall(const char* directory = "C:\\FOTREL");
// The pixel the 'A' picture has at (x, y), channel c.
inline BYTE TestPlugPixel(int x, int y, int c)
{
    return BYTE(y * 40 + x * 3 + c);
}

// Stitching two images of the same type into one: Edit > Stitch with its
// dialog, the placement of the upper image beside the lower one, the
// result built over the background colour with the overlap blended, and
// the manual mode in which the user places the upper image by hand in a
// stitch document with its own menu bar.
#pragma once

#include <cstdint>
#include <span>

#include "editor/document/document.h"
#include "kernel/wintypes.h"

namespace fotrel {

struct MouseOverrideRecord;

// Esc during a long step: never shown.
constexpr int16_t ERR_STITCH_CANCELLED = -10;

// Where the upper image goes: the string ids of the location names.
enum StitchLocation : WORD { STITCH_TOP = 263, STITCH_BOTTOM = 264, STITCH_LEFT = 265, STITCH_RIGHT = 266 };

// What the dialogs choose; a committed copy lasts for the run.
struct StitchSettingsRecord {
    int16_t manual = 1;           // 1 by hand, 0 automatic
    int16_t lowerDoc = 0, upperDoc = 0;
    WORD transparency = 0;        // percent of the upper image's transparency in the overlap
    WORD location = STITCH_RIGHT;
    int16_t distanceUnit = 0;     // the unit the distance was typed in: 0 pixels, 1 inches, 2 cm
    int32_t distance = 0;         // pixels; negative: the images overlap
    char distanceText[10] = "0";  // as typed
};
StitchSettingsRecord& StitchSettings() noexcept;

// What SelMergeFloatingTemp handed back for one document.
struct StitchMerge {
    int16_t floating = 0, saved = 0, restore = 0;
};

// The state of one stitch, from Edit > Stitch to its end.
struct StitchStateRecord {
    int16_t lowerImage = 0, upperImage = 0;
    int32_t lowerWidth = 0, lowerHeight = 0, upperWidth = 0, upperHeight = 0;
    int32_t lowerX = 0, lowerY = 0, upperX = 0, upperY = 0;   // in a common plane
    HWND upperWindow{};
    StitchMerge lowerMerge, upperMerge;
    // Manual stitching only.
    int16_t stitchDoc = 0;
    HWND stitchWindow{};
    int16_t stitchMask = 0;
    WORD lowerModified = 0, upperModified = 0;
    bool toolBarShown = false, colorPaletteShown = false;
    POINT dragPoint{};
    int16_t referenceCount = 0;
    POINT previousReference{};
    HCURSOR savedCursor{};
    HMENU mainMenu{};   // the frame's menu bar while menu 9 replaces it
};
StitchStateRecord& StitchState() noexcept;

// The first placement: the upper image at the distance (pixels, its low 16
// bits) above, below, left or right of the lower one.
void StitchPlace(StitchStateRecord& state, WORD location, int32_t distance) noexcept;

// The result's size and where each image goes in it.
struct StitchLayout {
    int32_t width, height;
    int32_t lowerX, lowerY, upperX, upperY;
};
StitchLayout StitchLayoutOf(const StitchStateRecord& state) noexcept;

// The overlap of the two placed images: its start in the lower image, in
// the upper image and in the result, and its size (0 or less: none).
struct StitchOverlap {
    int32_t lowerX, lowerY, upperX, upperY, resultX, resultY, width, height;
};
StitchOverlap StitchOverlapOf(const StitchStateRecord& state) noexcept;

// A dialog's distance check: 0 when the distance is accepted, else the
// string that refuses it (267: more overlap than the lower image's width
// for Top and Bottom, its height for Left and Right, or beyond 32000).
WORD StitchDistanceRefusal(WORD location, int32_t distance, int32_t lowerWidth, int32_t lowerHeight) noexcept;

// The remembered distance as dialog 124 shows it in unit (0 pixels, 1
// inches, 2 cm) at resolution pixels per inch. out holds 16.
void StitchDistanceText(const StitchSettingsRecord& settings, int16_t unit, int16_t resolution, char* out) noexcept;

// Edit > Stitch: 0 when cancelled, a negative ErrorCode, else positive.
int16_t CmdStitch() noexcept;
BOOL DLGPROCMERGE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void StitchDocList(HWND dialog) noexcept;
// Builds the result (a new document, or inside the stitch document when
// stitching by hand): 1 or a negative code.
int16_t StitchBuild() noexcept;
// Pastes both images into the result at the layout's places (the lower one
// last at transparency 100) and blends the overlap: 1 or a negative code.
int16_t StitchPasteImages(int16_t result) noexcept;
// Blends the overlap (the compositor's display of a manual stitch is the
// struct of the same name in the documents' header): upper x (255 - t) + lower x t, >> 8, t = transparency x 255 / 100.
int16_t StitchBlend(int16_t result) noexcept;
// One row of the overlap: (upper x (255 - t) + lower x t) >> 8 per byte.
void StitchBlendRow(std::span<const BYTE> upper, std::span<const BYTE> lower, std::span<BYTE> result,
                    WORD t) noexcept;
// Gives both documents their floating selections back: result, or a
// restore's negative code in place of a positive one (which it shows).
int16_t StitchPutBack(int16_t result) noexcept;

// Manual stitching.
int16_t StitchManualBegin() noexcept;
void StitchModeEnter() noexcept;
int16_t StitchMouseProc(const MouseOverrideRecord& record) noexcept;
int16_t StitchManualApply() noexcept;
void StitchManualAbort() noexcept;
int16_t StitchModeEnd() noexcept;
// 'o' or 'O' zooms out, any other character in.
void StitchZoom(int16_t character) noexcept;
int16_t StitchSetTransparency() noexcept;
BOOL DLGPROCMERGECONTROL(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The blinking reference-point marker.
struct StitchMarkerRecord {
    int16_t document = 0;
    HWND window{};
    POINT point{};
    int16_t armX = 12, armY = 12;
    WORD interval = 400;
    UINT timerId = 0;
    bool timerRunning = false;
    int16_t phase = 0;
};
StitchMarkerRecord& StitchMarker() noexcept;
int16_t StitchMarkerSet(HWND window, int16_t document, int16_t x, int16_t y) noexcept;
void StitchMarkerErase(HWND window) noexcept;
int16_t StitchMarkerEnd(int16_t document) noexcept;
void StitchMarkerTimerProc(HWND window, UINT message, UINT id, DWORD time) noexcept;

}  // namespace fotrel

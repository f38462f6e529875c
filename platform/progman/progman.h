// Program Manager, the desktop's shell program PROGMAN.EXE: its groups in
// Windows 3.x group files listed in PROGMAN.INI [Groups], and its DDE
// service "PROGMAN" that creates, shows and fills groups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/wintypes.h"

struct ModuleDesc;

constexpr char PROGMAN_CLASS[] = "Progman";  // the main window's class
constexpr char PROGMAN_TITLE[] = "Program Manager";
constexpr char PROGMAN_SERVICE[] = "PROGMAN";  // the DDE application and topic
constexpr char PROGMAN_INI[] = "PROGMAN.INI";  // in the Windows directory

// ---------------------------------------------------------------------------
// Group files. The file begins with this header, all fields little-endian:
//   0 "PMCC"           4 checksum: the words of the first cbGroup bytes add up to 0
//   6 cbGroup          8 show command     10 normal rectangle (4 x 16 bits)
//  18 minimised point 22 offset of the zero-terminated title
//  24 logical pixels x, y  28 bits per pixel (8 bits)  29 planes (8 bits)
//  30 reserved        32 item slots n     34 n item offsets (0: a free slot)
// An item is 24 bytes: its point, icon index, the sizes and offsets of an
// icon's resource, AND and XOR planes (all 0 here: no icon is stored), and
// the offsets of its title, command line and icon path. Strings follow the
// items; tag records follow cbGroup.

constexpr BYTE GROUP_SIGNATURE[4] = {'P', 'M', 'C', 'C'};
constexpr WORD GROUP_HEADER_BYTES = 34;
constexpr WORD GROUP_ITEM_BYTES = 24;
constexpr WORD GROUP_TITLE_OFFSET_AT = 22;  // where the title's offset stands
constexpr size_t GROUP_TEXT_MAX = 128;      // title, command line and icon path, terminator included

struct ProgmanItem {
    std::string title, command, iconPath;
    int16_t x = 0, y = 0;
    WORD iconIndex = 0;
};

struct ProgmanGroup {
    std::string title;
    int16_t showCommand = 1;  // SW_SHOWNORMAL
    int16_t left = 20, top = 20, right = 320, bottom = 200;
    int16_t minX = 0, minY = 0;
    std::vector<ProgmanItem> items;
};

enum GroupFileResult : int16_t {
    GROUPFILE_OK = 1,
    GROUPFILE_NOT_A_GROUP = -1,  // no "PMCC", or shorter than its header
    GROUPFILE_DAMAGED = -2,      // sizes, offsets or texts outside the group, or a bad checksum
    GROUPFILE_TOO_LARGE = -3,    // (building) more than a 64 KB group can hold
};

// Reads a group file; every offset and text is checked against cbGroup first.
int16_t GroupFileParse(std::span<const BYTE> file, ProgmanGroup& group) noexcept;
// Lays a group out as a group file (with the checksum and the tag records).
int16_t GroupFileBuild(const ProgmanGroup& group, std::vector<BYTE>& file) noexcept;

// ---------------------------------------------------------------------------
// The program.

// The built-in module PROGMAN.EXE.
const ModuleDesc& ProgmanModule() noexcept;
void ProgmanRegisterModule() noexcept;

// A desktop switch for tests: while set, Program Manager ends as soon as it
// starts, without a window, so that nobody answers its service.
void ProgmanSetStopped(bool stopped) noexcept;

// The groups of PROGMAN.INI as the running desktop's disk holds them, in
// the order of their keys; a group whose file is missing or damaged is left
// out. The DOS path of each file is put in paths when given.
std::vector<ProgmanGroup> ProgmanReadGroups(std::vector<std::string>* paths = nullptr) noexcept;

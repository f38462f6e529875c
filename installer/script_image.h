// The compiled install script as bytes: its layout, the word scrambling and
// the compiler from plain script text. Needs nothing of the desktop, so the
// build-time compiler (tools/inscc) and the fuzz targets use it as it stands.
#pragma once

#include <bit>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/wintypes.h"

#ifndef NXINS_SCRAMBLE_KEY
#define NXINS_SCRAMBLE_KEY 0x4E58
#endif

namespace nxins {

static_assert(std::endian::native == std::endian::little, "rows are read straight from file bytes");

// The file starts with these 8 bytes, no terminator.
constexpr char SCRIPT_TAG[8] = {'N', 'o', 'r', 'i', 'x', 'C', 'W', 'T'};
constexpr size_t SCRIPT_TAG_BYTES = sizeof(SCRIPT_TAG);

// The word every table word is combined with. The build sets it for the
// installer and the compiler alike; the installer keeps it as a setting
// (InstallerState::scrambleKey) that starts with this value.
constexpr WORD SCRIPT_KEY_DEFAULT = WORD(NXINS_SCRAMBLE_KEY);

// One row per statement: its source line (ascending) and its text in the pool.
struct ScriptStatementRow {
    WORD line;
    WORD offset;
};
static_assert(sizeof(ScriptStatementRow) == 4);

// One row per label: its name in the pool and its source line.
struct ScriptLabelRow {
    WORD offset;
    WORD line;
};
static_assert(sizeof(ScriptLabelRow) == 4);

// Exclusive-or of every whole little-endian word with key; an odd last byte
// stays as it is. The same call scrambles and unscrambles.
void ScriptScramble(BYTE* data, size_t bytes, WORD key) noexcept;

// Where the three tables lie in a file's bytes.
struct ScriptImageLayout {
    WORD statements = 0, labels = 0, poolBytes = 0;   // the plain counts
    size_t statementAt = 0, labelAt = 0, poolAt = 0;  // byte offsets of the data
    size_t end = 0;                                   // the byte after the pool
};

enum ScriptImageStatus : int16_t {
    IMAGE_OK = 1,
    IMAGE_NOT_SCRIPT = 0,  // shorter than the tag, or another tag
    IMAGE_SHORT = -1,      // the file ends inside a count or a table
    IMAGE_DAMAGED = -2,    // the tables contradict each other
};

// Measures the layout of a file, reading nothing beyond its bytes.
ScriptImageStatus ScriptImageMeasure(std::span<const BYTE> file, ScriptImageLayout& layout) noexcept;

// Checks unscrambled tables against each other: every offset inside the
// pool, a pool that ends with a terminator (when it holds anything or
// anything points into it) and line numbers that never decrease.
bool ScriptTablesValid(std::span<const ScriptStatementRow> statements, std::span<const ScriptLabelRow> labels,
                       std::span<const BYTE> pool) noexcept;

// ---------------------------------------------------------------------------
// The compiler. Source text is one statement per line, in the OEM code page:
//   ; comment               a whole line; blank lines are skipped too
//   :NAME                   a label on this line (letters, digits, underscores)
//   anything else           a statement, stored as written less the blanks
//                           around it
// Lines end in LF or CR LF.

struct ScriptCompiled {
    std::vector<ScriptStatementRow> statements;
    std::vector<ScriptLabelRow> labels;
    std::vector<BYTE> pool;
};

struct ScriptCompileError {
    size_t line;  // 1-based source line
    std::string message;
};

// False with at least one error when the source cannot be compiled.
bool ScriptCompileSource(std::string_view source, ScriptCompiled& out,
                         std::vector<ScriptCompileError>& errors);

// The file bytes of compiled tables, scrambled with key.
std::vector<BYTE> ScriptImageBuild(const ScriptCompiled& script, WORD key);

// Reads file bytes back into plain tables (tests and tools; the installer's
// loader reads into its own tables). IMAGE_OK only for a valid script.
ScriptImageStatus ScriptImageDecode(std::span<const BYTE> file, WORD key, ScriptCompiled& out);

}  // namespace nxins

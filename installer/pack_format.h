// Packed distribution files: the header with its block table, and the
// expander of one LZW block; shared with the packer tool (tools/inspack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "editor/formats/lzw.h"
#include "kernel/wintypes.h"

namespace nxins {

// The start of a packed file, all fields little-endian:
//    0  4  not interpreted
//    4 13  "NO_RIX CORP." and a zero byte
//   17 11  not interpreted
//   28 12  the installed file's name (8.3), zero-terminated within the field
//   40  2  blocks n
//   42  2  the last block's size after expansion
//   44 2n  the stored size of each block; the blocks follow one after another
// Every block but the last expands to 16384 bytes. A block stored smaller
// than it expands is LZW-coded; otherwise it is stored as it is.
constexpr char PACK_SIGNATURE[13] = "NO_RIX CORP.";
constexpr WORD PACK_SIGNATURE_AT = 4;
constexpr WORD PACK_NAME_AT = 28;
constexpr WORD PACK_NAME_BYTES = 12;
constexpr WORD PACK_HEAD_BYTES = 40;  // read first; the counts and the table follow
constexpr WORD PACK_COUNTS_BYTES = 4;
constexpr WORD PACK_BLOCK_BYTES = 16384;
constexpr WORD PACK_OUTPUT_BYTES = 18432;  // the copy's output buffer

enum PackMode : WORD { PACK_MODE_PACKED = 0x1001, PACK_MODE_PLAIN = 0x2001 };

// The expander's results.
enum : int16_t {
    PACK_LZW_OK = 1,
    PACK_LZW_NO_MEMORY = -1,  // the working storage is not available
    PACK_LZW_BAD_CODE = -14,  // a code that names no string, or output beyond the block
};

// Codes 256 (clear) and 257 (end), 9 to 12 bits packed most significant
// bit first, widening one code early: the TIFF form of LZW.
constexpr fotrel::LzwParams PACK_LZW = fotrel::LZW_TIFF;

// True when the 40 bytes are a packed file's start (the signature matches exactly).
bool PackIsPacked(std::span<const BYTE> head) noexcept;
// The installed name from the header: at most 12 bytes of the field, taken
// only when it is a plain 8.3 name (no path, drive, "..", wildcard or
// device name). False leaves name empty, and the source's own name is used.
bool PackStoredName(std::span<const BYTE> head, char (&name)[13]) noexcept;
// True for a name of 1 to 8 characters with an extension of up to 3, of the
// characters DOS allows in names, that is no device.
bool PackValidName(const char* name) noexcept;

// Expands one block from memory into output with the caller's decoder
// state. produced returns the bytes written; a block that would expand
// beyond output is refused. 1 or -14.
int16_t LzwExpandBlockWith(fotrel::LzwDecoder& decoder, std::span<const BYTE> input, std::span<BYTE> output,
                           size_t& produced) noexcept;

// Lays a file out packed: name in the header, blocks of 16384 bytes, each
// LZW-coded when that makes it smaller (and lzw is true), else stored.
// False when the name is no valid 8.3 name or the file needs more than
// 65535 blocks.
bool PackBuild(std::span<const BYTE> file, const char* name, bool lzw, std::vector<BYTE>& out) noexcept;
// Expands a whole packed file held in memory (for the tool's own check and
// the tests). False for a damaged file.
bool PackExpandAll(std::span<const BYTE> packed, std::vector<BYTE>& out) noexcept;

}  // namespace nxins

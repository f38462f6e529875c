// The expander of compressed distribution files: files made by the DOS
// compress tool (the "SZDD" form, LZSS with a 4 KB window) are expanded as
// they are read; any other file reads as it stands.
#pragma once

#include <cstdint>
#include <span>

#include "dos/dos.h"
#include "kernel/wintypes.h"

// Errors, returned in place of a handle, a count or a position.
enum LzError : int16_t {
    LZERROR_BADINHANDLE = -1,  // the file cannot be opened, or the handle is no open file
    LZERROR_BADOUTHANDLE = -2,
    LZERROR_READ = -3,  // the file cannot be read, or its compressed data is damaged
    LZERROR_WRITE = -4,
    LZERROR_GLOBALLOC = -5,  // no room for one more expanding file
    LZERROR_GLOBLOCK = -6,
    LZERROR_BADVALUE = -7,    // a seek before the start or with an unknown origin
    LZERROR_UNKNOWNALG = -8,  // a compressed file of a method this expander does not know
};

// The header of a compressed file: 14 bytes.
constexpr BYTE SZDD_MAGIC[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr BYTE SZDD_METHOD_A = 'A';
constexpr WORD SZDD_HEADER_BYTES = 14;
constexpr WORD SZDD_WINDOW = 4096;
constexpr WORD SZDD_WINDOW_START = SZDD_WINDOW - 16;  // where the first byte goes in the window

// What the header holds. 1 for a compressed file's header (method A), 0 for
// bytes that are no such header, LZERROR_UNKNOWNALG for the magic with
// another method.
struct SzddHeader {
    BYTE method;
    char lastChar;       // the last character of the name the compress tool replaced; 0 for none
    DWORD expandedSize;  // bytes the data expands to
};
int16_t SzddReadHeader(std::span<const BYTE> bytes, SzddHeader& header) noexcept;

// Expands a whole compressed file held in memory (header included) into
// out, which must hold the header's expanded size. 1, or LZERROR_READ when
// the data ends before that size or the header is damaged; LZERROR_UNKNOWNALG
// for another method.
int16_t SzddExpand(std::span<const BYTE> file, std::span<BYTE> out) noexcept;

// Opens a file as OpenFile does (OF_READ only; other styles are passed to
// OpenFile unchanged and the file is not expanded). A compressed file
// expands from then on as it is read. The DOS handle, or an LzError.
HFILE LZOpenFile(LPCSTR fileName, LPOFSTRUCT ofs, WORD style) noexcept;
// Starts expanding a file opened otherwise; the same handle, or an LzError
// (the file is then left open).
HFILE LZInit(HFILE file) noexcept;
// Reads up to count bytes of the expanded file: the bytes read (fewer only
// at its end), or an LzError.
int16_t LZRead(HFILE file, LPVOID buffer, int16_t count) noexcept;
// Moves in the expanded file (origin 0 start, 1 current, 2 end): the new
// position, or an LzError. A compressed file is expanded again from its
// start to go back.
LONG LZSeek(HFILE file, LONG offset, int16_t origin) noexcept;
void LZClose(HFILE file) noexcept;
// The name a file expands to: a compressed file's name with its last
// character restored from the header, any other name as it stands. 1, or
// an LzError (buffer then holds the name given). buffer holds 128 bytes.
int16_t GetExpandedName(LPCSTR source, LPSTR buffer) noexcept;

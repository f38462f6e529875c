// What a peer program does in the tests: allocate request blocks and send
// the editor's frame the protocol's requests, as a helper program would.
#pragma once

#include <cstring>

#include "editor/helper/protocol.h"
#include "kernel/memory.h"
#include "kernel/task.h"

namespace peer {

using namespace fotrel;

inline LPARAM Pair(WORD lo, WORD hi)
{
    return LPARAM(MAKELONG(lo, hi));
}

inline LRESULT Send(HWND frame, WORD id, LPARAM l)
{
    return SendMessage(frame, WM_COMMAND, id, l);
}

// A moveable zeroed block of bytes with the first n bytes of data.
inline HGLOBAL Block(DWORD bytes, const void* data = nullptr, size_t n = 0)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (h && data) {
        GlobalLockGuard lock(h);
        std::memcpy(lock.Get(), data, n);
    }
    return h;
}

inline HGLOBAL Text(const char* text)
{
    return Block(DWORD(std::strlen(text) + 16), text, std::strlen(text));
}

inline int16_t Create(HWND frame, WORD bits, WORD width, WORD height, WORD freeFlag = 0)
{
    ImageCreateParams p{};
    p.freeFlag = freeFlag;
    p.bitsPerPixel = bits;
    p.width = width;
    p.height = height;
    const HGLOBAL h = Block(sizeof p, &p, sizeof p);
    const int16_t image = int16_t(Send(frame, HOSTCMD_CREATE_IMAGE, Pair(WORD(h), 0)));
    if (!freeFlag) GlobalFree(h);
    return image;
}

inline LRESULT Finish(HWND frame, int16_t image, WORD type, WORD dpi, WORD flags = FINISH_NO_POSTPROCESS,
                      HPALETTE palette = HPALETTE{}, WORD id = HOSTCMD_FINISH_IMAGE)
{
    ImageFinishParams p{};
    p.xResolution = p.yResolution = dpi;
    p.imageType = type;
    p.palette = palette;
    p.flags = flags;
    const HGLOBAL h = Block(sizeof p, &p, sizeof p);
    const LRESULT reply = Send(frame, id, Pair(WORD(image), WORD(h)));
    GlobalFree(h);
    return reply;
}

// Fills every row of an image through the table (or ROW_AT): byte x of row
// y becomes y * 16 + x. false when the editor gave no cursor.
inline bool Fill(HWND frame, int16_t image, WORD rowBytes, WORD height, bool useTable = true)
{
    const WORD cursor = WORD(Send(frame, HOSTCMD_ROWS_BEGIN, Pair(WORD(image), 0)));
    if (!cursor) return false;
    BYTE** table = useTable
                       ? reinterpret_cast<BYTE**>(Send(frame, HOSTCMD_ROW_TABLE, Pair(WORD(image), cursor)))
                       : nullptr;
    for (WORD y = 0; y < height; ++y) {
        BYTE* row = table ? table[y] : reinterpret_cast<BYTE*>(Send(frame, HOSTCMD_ROW_AT, Pair(cursor, y)));
        if (!row) break;
        for (WORD x = 0; x < rowBytes; ++x) row[x] = BYTE(y * 16 + x);
    }
    return Send(frame, HOSTCMD_ROWS_END, Pair(cursor, 0)) == 1;
}

}  // namespace peer

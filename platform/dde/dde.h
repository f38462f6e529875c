// Dynamic data exchange as Windows 3.x packs it: the WM_DDE_ messages' lParam
// words, the records that travel in shared global blocks, and helpers that
// build and check those blocks for the clients and servers of the suite.
#pragma once

#include <string>
#include <vector>

#include "kernel/winmsg.h"
#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// Records. Each sits at the start of a GMEM_DDESHARE block; the flags are the
// bits of the first word, lowest first, as the 16-bit compilers laid them out.

// The status word of WM_DDE_ACK (low word of lParam for all but an initiate).
struct DDEACK {
    WORD bAppReturnCode : 8;
    WORD reserved : 6;
    WORD fBusy : 1;
    WORD fAck : 1;
};
static_assert(sizeof(DDEACK) == 2);

// The options block of WM_DDE_ADVISE.
struct DDEADVISE {
    WORD reserved : 14;
    WORD fDeferUpd : 1;
    WORD fAckReq : 1;
    int16_t cfFormat;
};
static_assert(sizeof(DDEADVISE) == 4);

// The data block of WM_DDE_DATA; Value runs to the end of the block.
struct DDEDATA {
    WORD unused : 12;
    WORD fResponse : 1;
    WORD fRelease : 1;
    WORD reserved : 1;
    WORD fAckReq : 1;
    int16_t cfFormat;
    BYTE Value[1];
};

// The data block of WM_DDE_POKE.
struct DDEPOKE {
    WORD unused : 13;
    WORD fRelease : 1;
    WORD fReserved : 2;
    int16_t cfFormat;
    BYTE Value[1];
};

// The same bits as values of the first word.
enum : WORD {
    DDE_FACK = 0x8000,
    DDE_FBUSY = 0x4000,
    DDE_FDEFERUPD = 0x4000,
    DDE_FACKREQ = 0x8000,
    DDE_FRELEASE = 0x2000,
    DDE_FREQUESTED = 0x1000,  // DDEDATA's fResponse: the answer to a WM_DDE_REQUEST
    DDE_FAPPSTATUS = 0x00FF,
    DDE_FNOTPROCESSED = 0x0000,
};

// Where Value starts in a DDEDATA or DDEPOKE block.
constexpr DWORD DDE_VALUE_OFFSET = 4;

// ---------------------------------------------------------------------------
// lParam of each message. wParam is always the sender's window.
//   WM_DDE_INITIATE  MAKELONG(application atom, topic atom)   sent, or sent to HWND_BROADCAST
//   WM_DDE_ACK       to an initiate: MAKELONG(application, topic), sent
//                    to an execute:  MAKELONG(status, commands block), posted
//                    to the others:  MAKELONG(status, item atom), posted
//   WM_DDE_TERMINATE 0
//   WM_DDE_EXECUTE   MAKELONG(0, commands block)
//   WM_DDE_DATA      MAKELONG(DDEDATA block, item atom)
//   WM_DDE_POKE      MAKELONG(DDEPOKE block, item atom)
//   WM_DDE_ADVISE    MAKELONG(DDEADVISE block, item atom)
//   WM_DDE_REQUEST   MAKELONG(clipboard format, item atom)
//   WM_DDE_UNADVISE  MAKELONG(clipboard format or 0, item atom)

constexpr LPARAM DdePackInitiate(ATOM application, ATOM topic) noexcept
{
    return MAKELPARAM(application, topic);
}
constexpr LPARAM DdePackAck(WORD status, WORD itemOrBlock) noexcept
{
    return MAKELPARAM(status, itemOrBlock);
}
constexpr LPARAM DdePackExecute(HGLOBAL commands) noexcept
{
    return MAKELPARAM(0, WORD(commands));
}
// WM_DDE_DATA, WM_DDE_POKE and WM_DDE_ADVISE.
constexpr LPARAM DdePackBlock(HGLOBAL block, ATOM item) noexcept
{
    return MAKELPARAM(WORD(block), item);
}
// WM_DDE_REQUEST and WM_DDE_UNADVISE.
constexpr LPARAM DdePackFormat(UINT format, ATOM item) noexcept
{
    return MAKELPARAM(WORD(format), item);
}

constexpr ATOM DdeApplicationOf(LPARAM lParam) noexcept
{
    return LOWORD(lParam);
}
constexpr ATOM DdeTopicOf(LPARAM lParam) noexcept
{
    return WORD(uint64_t(lParam) >> 16);
}
constexpr WORD DdeStatusOf(LPARAM lParam) noexcept
{
    return LOWORD(lParam);
}
// The commands block of WM_DDE_EXECUTE and of its ack.
constexpr HGLOBAL DdeCommandsOf(LPARAM lParam) noexcept
{
    return HGLOBAL(WORD(uint64_t(lParam) >> 16));
}
constexpr HGLOBAL DdeBlockOf(LPARAM lParam) noexcept
{
    return HGLOBAL(LOWORD(lParam));
}
constexpr ATOM DdeItemOf(LPARAM lParam) noexcept
{
    return WORD(uint64_t(lParam) >> 16);
}
constexpr UINT DdeFormatOf(LPARAM lParam) noexcept
{
    return LOWORD(lParam);
}

// The status word of an ack: positive or not, busy, and the application's code.
constexpr WORD DdeAckStatus(bool ack, bool busy, BYTE appCode) noexcept
{
    return WORD((ack ? DDE_FACK : 0) | (busy ? DDE_FBUSY : 0) | appCode);
}

// ---------------------------------------------------------------------------
// Blocks. Each is GMEM_MOVEABLE | GMEM_DDESHARE: it outlives the task that
// made it, so the receiver (or the sender, once acked) frees it. The readers
// check a block from another task before use and take nothing from a block
// that is dead, too small or (for text) has no terminator inside it.

// A commands block for WM_DDE_EXECUTE; 0 when out of memory.
HGLOBAL DdeAllocCommands(LPCSTR commands) noexcept;
bool DdeGetCommands(HGLOBAL block, std::string& commands) noexcept;

// A DDEDATA (flags DDE_FRELEASE, DDE_FREQUESTED, DDE_FACKREQ) or DDEPOKE
// (DDE_FRELEASE) block holding bytes of value.
HGLOBAL DdeAllocData(WORD flags, int16_t cfFormat, const void* value, DWORD bytes) noexcept;
// The flags word, the format and the value (to the end of the block).
bool DdeGetData(HGLOBAL block, WORD* flags, int16_t* cfFormat, std::vector<BYTE>& value) noexcept;

// A DDEADVISE block (flags DDE_FDEFERUPD, DDE_FACKREQ).
HGLOBAL DdeAllocAdvise(WORD flags, int16_t cfFormat) noexcept;
bool DdeGetAdvise(HGLOBAL block, WORD* flags, int16_t* cfFormat) noexcept;

// ---------------------------------------------------------------------------
// Commands of WM_DDE_EXECUTE: "[Name(arg, arg)][Name]". An argument may be
// quoted ("a, b"), which keeps commas, brackets and spaces; unquoted ones
// lose their outer blanks.

struct DdeCommand {
    std::string name;
    std::vector<std::string> args;
};

// False, with commands emptied, for text that is not such a list.
bool DdeParseCommands(const std::string& text, std::vector<DdeCommand>& commands) noexcept;

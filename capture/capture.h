// FILMGRAB's movie model, its small services (message boxes, dialog field
// checks, placement, cursors, memory routines) and the movie index operations.
#pragma once

#include <cstdint>

#include "windows.h"

namespace filmgrab {

// ---------------------------------------------------------------------------
// Records of the AVI format, as they stand in the file

struct MainAVIHeader {
    DWORD dwMicroSecPerFrame;
    DWORD dwMaxBytesPerSec;
    DWORD dwPaddingGranularity;
    DWORD dwFlags;
    DWORD dwTotalFrames;
    DWORD dwInitialFrames;
    DWORD dwStreams;
    DWORD dwSuggestedBufferSize;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwReserved[4];
};
static_assert(sizeof(MainAVIHeader) == 56);

struct AVIStreamHeader {
    FOURCC fccType;
    FOURCC fccHandler;
    DWORD dwFlags;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwInitialFrames;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    int16_t rcFrame[4];   // left, top, right, bottom
};
static_assert(sizeof(AVIStreamHeader) == 56);

// Main-header flags.
enum : DWORD {
    AVIF_HASINDEX = 0x00000010,
    AVIF_MUSTUSEINDEX = 0x00000020,
    AVIF_ISINTERLEAVED = 0x00000100,
    AVIF_TRUSTCKTYPE = 0x00000800,
    AVIF_WASCAPTUREFILE = 0x00010000,
    AVIF_COPYRIGHTED = 0x00020000,
};
// The in-memory mark of the main header: the index's offsets count from the file's start.
constexpr DWORD MOVIE_ABSOLUTE_OFFSETS = 0x00010000;
// Video stream-header flag: the stream carries palette changes.
constexpr DWORD AVISF_VIDEO_PALCHANGES = 0x00010000;

constexpr FOURCC STREAM_VIDS = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC STREAM_AUDS = mmioFOURCC('a', 'u', 'd', 's');
constexpr FOURCC HANDLER_DIB = mmioFOURCC('D', 'I', 'B', ' ');
constexpr FOURCC HANDLER_RLE = mmioFOURCC('R', 'L', 'E', ' ');
// The two characters of a chunk identifier after its stream number.
constexpr WORD CHUNK_TYPE_DB = WORD('d' | 'b' << 8);
constexpr WORD CHUNK_TYPE_DC = WORD('d' | 'c' << 8);
constexpr WORD CHUNK_TYPE_WB = WORD('w' | 'b' << 8);
constexpr WORD CHUNK_TYPE_PC = WORD('p' | 'c' << 8);
constexpr WORD ChunkType(FOURCC id) noexcept { return WORD(id >> 16); }

// ---------------------------------------------------------------------------
// The movie record

// One frame slot of one stream: the AVIINDEXENTRY of the file (its first 16
// bytes, in this order) and, for data kept in memory, where it lies.
struct MovieIndexEntry {
    DWORD chunkId;
    DWORD flags;    // AVIIF_KEYFRAME, and the in-memory marks below
    DWORD offset;   // from the 'movi' list type; the frame-rate remap's source reference
    DWORD length;   // 0: the slot holds nothing
    BYTE* data;     // with MOVIE_MARK_MEMORY: the data (the entry's far pointer); else null
};
constexpr size_t MOVIE_INDEX_FILE_BYTES = 16;   // the part of an entry the file holds
enum : DWORD {
    MOVIE_MARK_MEMORY = 0x1000,      // the data lies in memory at data
    MOVIE_MARK_PALCHANGE = 0x2000,   // a palette change comes before this frame
    MOVIE_MARKS = 0x7000,            // the bits the index writer clears
};

// One palette change: its slot, its data size and where its AVIPALCHANGE
// record lies, as an offset from the start of the palette-change block (so
// that a copied block stays whole).
struct PalChangeEntry {
    WORD slot;
    WORD size;
    DWORD offset;
};
static_assert(sizeof(PalChangeEntry) == 8);
// An AVIPALCHANGE record: first entry, entry count (0 means 256), flags, then the entries.
struct AviPalChangeHead {
    BYTE bFirstEntry;
    BYTE bNumEntries;
    WORD wFlags;
};
static_assert(sizeof(AviPalChangeHead) == 4);
constexpr WORD PALCHANGE_FULL_BYTES = 4 + 256 * 4;    // 1028
constexpr DWORD PALCHANGE_SLOT_BYTES = 8 + PALCHANGE_FULL_BYTES;   // 1036: one entry and its record

struct CaptureSettings {
    WORD frameRate;   // FrameRate, 1 to 30
    WORD method;      // Mathod: 202 automatic, 203 manual
    WORD seconds;     // Time
    WORD source;      // Source: 209 video only, 211 video and audio
    WORD dest;        // Dest: 213 file, 214 memory
    WORD disk;        // Disk, kept unchanged
};
static_assert(sizeof(CaptureSettings) == 12);

struct SaveOptions {
    WORD dataRateKB;
    WORD keyFrameEvery;
    WORD audioPackEvery;
    WORD padForCdRom;
    WORD compressorIndex;
    WORD dataFormatIndex;
    WORD quality;
    WORD optionsConfirmed;
    WORD sourceFormats;
    WORD chosenFormat;
    BYTE formatList[8];
    WORD dataTrack;
    WORD optionFlags;
    int16_t targetDrive;
};
static_assert(sizeof(SaveOptions) == 34);

constexpr size_t MOVIE_FILENAME_CHARS = 128;
constexpr size_t MOVIE_VIDEO_FORMAT_BYTES = 56;
constexpr size_t MOVIE_AUDIO_FORMAT_BYTES = 146;

// The record of one movie. Handles are global blocks the record owns; the
// pointers beside them are those blocks locked while the record holds them.
struct MovieRecord {
    char fileName[MOVIE_FILENAME_CHARS];
    HMMIO fileHandle;
    MainAVIHeader mainHeader;
    WORD videoStreamCount;
    WORD videoStreamNumber;
    AVIStreamHeader videoHeader;
    BYTE videoFormat[MOVIE_VIDEO_FORMAT_BYTES];   // BITMAPINFOHEADER and up to 16 further bytes
    DWORD videoBytes;
    DWORD videoRawBytes;
    DWORD videoMaxChunk;
    DWORD frameBytes;
    DWORD videoExtraSize;
    HGLOBAL videoExtra;
    WORD videoIndexCount;
    HGLOBAL videoIndexHandle;
    MovieIndexEntry* videoIndex;
    HGLOBAL colorTable;
    WORD palChangeCount;
    HGLOBAL palChangeHandle;
    PalChangeEntry* palChanges;
    WORD audioStreamCount;
    WORD audioStreamNumber;
    AVIStreamHeader audioHeader;
    BYTE audioFormat[MOVIE_AUDIO_FORMAT_BYTES];   // WAVEFORMATEX with up to 128 extra bytes
    DWORD audioBytes;
    DWORD audioBytesCopy;
    DWORD audioMaxChunk;
    DWORD audioBufferBytes;
    DWORD audioExtraSize;
    HGLOBAL audioExtra;
    WORD audioIndexCount;
    HGLOBAL audioIndexHandle;
    MovieIndexEntry* audioIndex;
    WORD otherStreamCount;
    DWORD dataBase;
    DWORD fileSize;
    WORD fileComplete;
    // Capture bookkeeping.
    WORD capturing;
    DWORD frameInterval;
    int16_t frameCounter;
    WORD audioBuffersQueued;
    WORD frameBudget;
    WORD audioChunkBudget;
    BYTE* frameReadBuffer;
    DWORD duration;
    DWORD waveBufferBytes;
    HGLOBAL grabBufferHandle;
    BYTE* grabBuffer;
    HWAVEIN waveIn;
    WORD waveBufferCount;
    WORD audioOn;
    WORD videoOn;
    WORD inMemory;
    CaptureSettings capture;
    DWORD videoMemoryBudget;
    DWORD audioMemoryBudget;
    SaveOptions save;

    BITMAPINFOHEADER& Format() noexcept { return *reinterpret_cast<BITMAPINFOHEADER*>(videoFormat); }
    const BITMAPINFOHEADER& Format() const noexcept { return *reinterpret_cast<const BITMAPINFOHEADER*>(videoFormat); }
    WAVEFORMATEX& Audio() noexcept { return *reinterpret_cast<WAVEFORMATEX*>(audioFormat); }
    const WAVEFORMATEX& Audio() const noexcept { return *reinterpret_cast<const WAVEFORMATEX*>(audioFormat); }
};

// ---------------------------------------------------------------------------
// Error codes of these Parts (the detail text of each is string 10000 + code)

enum CapError : int16_t {
    CAPERR_NONE = 0,
    CAPERR_NO_MEMORY = -1,
    CAPERR_NO_VIDEO = -2,
    CAPERR_USER_ABORT = -300,
    CAPERR_CREATE_FILE = -315,
    CAPERR_INCOMPATIBLE = -1001,
    CAPERR_CORRUPT_FILE = -1004,
    CAPERR_CORRUPT_INDEX = -1005,
    CAPERR_CORRUPT_DATA = -1007,
};

// The program-wide values these services use (set up at start-up).
struct CapState {
    HINSTANCE instance{};
    HWND frameWindow{};
    int16_t errorCode = 0;        // the current error code, 0 for none
    HCURSOR arrowCursor{}, waitCursor{}, currentCursor{};
    WORD palChangeCounter = 0;    // the changes MovieFindPalChanges recorded
};
CapState& Cap() noexcept;

// ---------------------------------------------------------------------------
// Movie record life cycle

int16_t MovieClone(MovieRecord* source, MovieRecord* dest) noexcept;   // 1, or -1 (dest closed)
void MovieClose(MovieRecord* movie) noexcept;
void MovieFreeVideo(MovieRecord* movie) noexcept;
void MovieFreeAudio(MovieRecord* movie) noexcept;
// MAKELONG(width, height) of an AVI file that reports at least one frame, else 0.
DWORD AviProbe(LPCSTR path) noexcept;
// Reads the file named in fileName into the record; 1 read, 0 failed. The file is closed again.
int16_t AviOpenFile(MovieRecord* movie) noexcept;

// ---------------------------------------------------------------------------
// Message boxes, dialog field checks, placement, cursors, memory

constexpr int16_t CAP_CAPTION_STRING = 0;         // "Video Capture"
constexpr int16_t CAP_STRING_DATA_RATE = 6003;    // the one question: Yes and No
constexpr int16_t CAP_STRING_BAD_NUMBER = 5007;   // "Invalid number, (or outside the value range)."
constexpr int16_t CAP_STRING_RANGE = 110;         // " (%ld..%ld)"
constexpr int16_t CAP_STRING_DETAIL_BASE = 10000; // + the error code
constexpr size_t CAP_MESSAGE_CHARS = 130;
constexpr size_t CAP_DETAIL_CHARS = 120;

// NXUI's message box (ordinal 16) and the request block it takes.
constexpr WORD NXUI_ORD_MESSAGEBOX = 16;
using NxuiMessageBoxProc = int16_t (*)(HINSTANCE instance, HWND owner, BYTE* request) noexcept;
constexpr size_t NXUI_BOX_REQUEST_BYTES = 562;
enum : size_t {
    NXUI_BOX_IN_SEND = 0,
    NXUI_BOX_ICON = 2,
    NXUI_BOX_BUTTONS = 4,
    NXUI_BOX_CAPTION = 6,
    NXUI_BOX_CAPTION_BYTES = 32,
    NXUI_BOX_TEXT = 42,
    NXUI_BOX_TEXT_BYTES = 256,
    NXUI_BOX_MARK = 300,
};
// Fills the request block for a box; what CapMsgBoxRaw hands NXUI.
void CapMsgBoxRequest(BYTE (&request)[NXUI_BOX_REQUEST_BYTES], LPCSTR text, LPCSTR caption, UINT style) noexcept;

int16_t CapMsgBoxRaw(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept;
int16_t CapMsgBox(HWND owner, int16_t stringId, LPCSTR extra) noexcept;
int16_t CapMsgShowError(HWND owner, int16_t stringId) noexcept;

int16_t CapDlgNumberField(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG minimum, LONG maximum,
                          BOOL useOwnMessage, int16_t ownMessage, int16_t field, LONG* value) noexcept;
DWORD CapDlgScrollField(HWND dialog, UINT message, WPARAM code, HWND scrollWindow, int16_t position, int16_t minimum,
                        int16_t maximum, int16_t page, HWND scrollBar, int16_t* value) noexcept;

enum : int16_t {
    PLACE_CENTRE = 1,
    PLACE_TOP_LEFT = 2,
    PLACE_BOTTOM_LEFT = 3,
    PLACE_TOP_RIGHT = 4,
    PLACE_BOTTOM_RIGHT = 5,
    PLACE_CENTRE_BELOW_CAPTION = 6,
};
void CapWindowPlace(HWND window, int16_t placement) noexcept;
void CapCursorWait() noexcept;
void CapCursorArrow() noexcept;

// The About box (template ABOUT) and the volume dialog (template VOLUME_CONTROL, not shipped).
int16_t CapDlgAbout(HWND owner) noexcept;
int16_t CapDlgVolume(HWND owner) noexcept;
BOOL CALLBACK ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL CALLBACK VOLUMEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
enum : int16_t { IDC_VOLUME_LEFT = 810, IDC_VOLUME_RIGHT = 811 };

void FarCopy(void* dest, const void* source, DWORD length) noexcept;
void FarFill(void* dest, BYTE value, DWORD length) noexcept;
void FarCopySwapRB(BYTE* dest, const BYTE* source, DWORD pixels) noexcept;

// ---------------------------------------------------------------------------
// Movie index, key-frame and palette-change operations

constexpr DWORD MOVIE_AUDIO_SPLIT_BYTES = 184320;   // 0x2D000

int16_t MovieSplitAudio(MovieRecord* movie) noexcept;   // 1, or -1 when the table cannot grow
void MovieNormaliseKeyFrames(MovieRecord* movie) noexcept;
void MovieCompactIndex(MovieRecord* movie, BOOL dropInitialFrames) noexcept;
DWORD MovieKeyFrameSpacing(const MovieRecord* movie) noexcept;
DWORD MovieAudioSpacing(const MovieRecord* movie) noexcept;
void MovieMarkKeyFrames(MovieRecord* movie, WORD n) noexcept;
WORD MovieRemapFrameRate(MovieRecord* output, const MovieRecord* source) noexcept;
WORD MoviePackAudio(MovieRecord* movie, SaveOptions* options) noexcept;
void MovieSyncPalChangeSlots(MovieRecord* movie) noexcept;
// 1, or -1 when the palette-change block cannot be made.
int16_t MovieFindPalChanges(MovieRecord* movie, WORD frame, const BITMAPINFO* info, BOOL first,
                            BITMAPINFO* previous) noexcept;
int16_t MovieMergePalChanges(const MovieRecord* source, MovieRecord* output) noexcept;   // 1 or -1
void MovieApplyPalChange(const MovieRecord* movie, WORD frame, BITMAPINFO* info) noexcept;
// The record of palette change k, or null when its place lies outside the block.
const AviPalChangeHead* MoviePalChangeRecord(const MovieRecord* movie, WORD k) noexcept;

// Grows an index table to hold at least entries entries (the pointer is kept locked).
bool MovieIndexReserve(HGLOBAL* handle, MovieIndexEntry** table, DWORD entries) noexcept;

}  // namespace filmgrab

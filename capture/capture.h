// FILMGRAB's movie model, its small services (message boxes, dialog field
// checks, placement, cursors, memory routines), the movie index operations,
// the AVI writer and reader, compressor access and save planning, and its
// shell: state, start-up, frame window, commands, menus, recent files,
// utilities and logo, the control panel with its bitmap buttons, the status
// bar with its hints, popups, cards and progress meter, and the preferences.
#pragma once

#include <cstdint>
#include <initializer_list>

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

// The program's state, ShellState, is declared with the shell below; these
// services read its instance, frame window, error code and cursors.
struct ShellState;
// The running instance's shell state.
ShellState& Cap() noexcept;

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
// A failed NBROWSE search: the text of the error record NMISC keeps, else
// "Unable to browse.", in a box with the icon given; the focus goes back to
// the dialog's control.
void CapShowBrowseError(HWND dialog, int16_t focusControl, UINT icon) noexcept;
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

// ===========================================================================
// The shell: start-up, the frame window and its commands, menus and recent
// files, the logo and the shell's small utilities; and the parts of the
// driver client, the live display, playback, the status bar, the control
// panel and the settings that the shell calls.

// ---------------------------------------------------------------------------
// Shell state

// The mode word, saved whole as FILMGRAB1_MAIN "Source".
enum : WORD {
    MODE_OVERLAY = 0x01,      // overlay display chosen for capture mode
    MODE_PREVIEW = 0x02,      // preview display chosen
    MODE_LIVE_READY = 0x04,   // live buffers and display format set up on the driver
    MODE_CAPTURE = 0x08,      // capture mode active
    MODE_PLAYBACK = 0x10,     // playback mode active
    MODE_FILE_OPEN = 0x20,    // a movie file is open
};

// The fourteen preference words, copied whole in and out by the Preferences dialog.
struct ShellPrefs {
    WORD autoPlay;          // AutoPlay: play a file as soon as it opens
    WORD display;           // Display: display when capturing (command 506)
    WORD dispFrames;        // DispFrames: the frame counter while playing
    WORD toolTop;           // ToolTop: the control panel above the view
    WORD back;              // Back: return to the first frame at the end
    WORD setting;           // Setting: the capture options before capturing
    WORD splicon;           // Splicon: hand a new capture to the video editor
    WORD captureTuning;     // 1000 from start-up, for the capture engine
    WORD fileNames;         // FileNames: recent files kept, 1 to 9
    WORD backgroundColor;   // BackgroundColor: radio button 607-611
    DWORD customColor;      // CustomColor
    WORD work[2];
};
static_assert(sizeof(ShellPrefs) == 28);

// The display record of a frame source: the live picture or playback.
struct FrameView {
    BYTE* frameBits;               // the picture to draw
    WORD frameDepth;
    BITMAPINFOHEADER header;       // the frame's header
    BYTE work1[20];
    VIDEOHDR grabHeader;           // handed to the driver for a single frame
    BYTE* grabPointer;             // the grab buffer's address, again
    WORD displayDepth;             // of the video rectangle's screen, at most 24
    HWND drawWindow;               // the video rectangle
    int16_t dstX, dstY, dstWidth, dstHeight;
    int16_t srcX, srcY;
    BYTE work2[4];
    BITMAPINFO* displayFormat;     // the header with BI_RGB and 256 colours, for DrawDib
    HGLOBAL grabBuffer;            // image size + 10 bytes, page-locked
    HGLOBAL paletteBlock;          // 1032 bytes: a LOGPALETTE of up to 256 entries
    LOGPALETTE* palette;
    HGLOBAL colorMapBlock;         // 32768 bytes: RGB555 to palette index
    BYTE* colorMap;
    HGLOBAL displayFormatBlock;    // 1086 bytes
};

// ---------------------------------------------------------------------------
// The status bar's and the control panel's records (kept in ShellState)

// Display modes of the status bar.
enum : WORD { STATUS_PROGRESS = 1, STATUS_TEXT = 2, STATUS_FIELDS = 3 };
constexpr WORD STATUS_FIELDS_COUNT = 6;
constexpr WORD STATUS_SLOTS = 4;
constexpr size_t STATUS_SLOT_CHARS = 20;
constexpr size_t STATUS_TEXT_CHARS = 128;
// Field slots: mode, frame counter or display, track, volume.
enum : WORD { SLOT_MODE = 0, SLOT_COUNTER = 1, SLOT_TRACK = 2, SLOT_VOLUME = 3 };
// The popup the bar shows when the press that asked for it ends.
enum : WORD { STATUS_POPUP_NONE = 0, STATUS_POPUP_TRACK = 1, STATUS_POPUP_VOLUME = 2 };

struct StatusBarState {
    WORD mode;                                   // STATUS_ mode
    int16_t width, height;                       // of the bar, from WM_SIZE
    int16_t charWidth;                           // the status font's average character width
    int16_t fieldStart[STATUS_FIELDS_COUNT + 1];
    int16_t percentWidth;                        // P: the progress meter's percentage box
    char slots[STATUS_SLOTS][STATUS_SLOT_CHARS];
    char text[STATUS_TEXT_CHARS];                // the text of mode 2, and the meter's text
    char savedText[STATUS_TEXT_CHARS];           // mode 2's text while the meter runs
    WORD textId;                                 // the string shown in mode 2; 0 for a text given
    HFONT font;
    HBITMAP bitmap;                              // the field-4 picture
    DWORD freeMemory;                            // the figure shown last
    WORD volumeShown;                            // the volume field's percent
    WORD trackChosen;                            // the track the bar's popup chose last
    HMENU popupMenu;                             // menu 101: the track and volume popups
    WORD pendingPopup;                           // STATUS_POPUP_ asked for by the press at pressAt
    POINT pressAt;
    WORD highlighted, openedHighlight;           // the volume popup's highlights
    WORD appliedVolume;                          // the volume item applied last while it was open
    // Menu hints: the id of the item highlighted last and the one whose hint shows.
    WORD hintId, hintShown;
    // The progress meter.
    LONG total, current;
    int16_t percent;
    int16_t barEnd;
    WORD nesting;
    WORD running, abortable, aborted, abortShift, restorePending;
    WORD previousMode;
    char percentText[8];
    // The information card while it shows.
    HWND cardHost, cardDialog, cardFocus;
    HBRUSH cardBrush;
};

constexpr WORD PANEL_BUTTONS = 11;
struct PanelState {
    HBITMAP bitmaps[PANEL_BUTTONS];
};

constexpr size_t SHELL_DIR_CHARS = 128;
constexpr size_t SHELL_PATH_CHARS = MOVIE_FILENAME_CHARS;
constexpr size_t SHELL_DRIVER_NUMBER_CHARS = 3;   // two digits and the terminator
constexpr int16_t SHELL_PANEL_HEIGHT = 30;
constexpr WORD SHELL_IDLE_WIDTH = 160, SHELL_IDLE_HEIGHT = 120;
constexpr int16_t PALETTE_RING_SLOTS = 7;

// ---------------------------------------------------------------------------
// Capture engine, wave input and palette capture: their state

constexpr WORD CAP_MAX_VIDEO_BUFFERS = 900;
constexpr WORD CAP_MAX_WAVE_BUFFERS = 1819;
constexpr DWORD CAP_RESERVED_MEMORY = 1400000;   // bytes always left to the system
constexpr DWORD CAP_WAVE_RING_BYTES = 535000;    // at most this much wave-buffer memory
constexpr DWORD CAP_FILE_OVERHEAD = 1232;        // bytes of a capture file besides its frames

// One element of the frame-buffer ring: its block and the driver's header.
struct CapVideoBuffer {
    HGLOBAL handle;
    VIDEOHDR header;
};
// One element of the wave-buffer ring.
struct CapWaveBuffer {
    HGLOBAL handle;
    WAVEHDR header;
};

struct CaptureEngineState {
    HGLOBAL ringHandle;
    CapVideoBuffer* ring;
    WORD bufferCount;          // n
    WORD current;              // the next buffer expected from the driver
    WORD displayPos;           // where the display-while-capturing scan goes on
    DWORD queued;              // n - 1 + slots placed: the slot a buffer handed back now would fill
    DWORD indexCapacity;       // entries of each index table
    DWORD nextSlotTime;        // S: the latest capture time the next slot accepts
    WORD secondCounter;        // k: slots since the last re-synchronisation
    DWORD nextSecondMark;
    WORD dropped;              // empty slots written
    WORD streamRunning;
    WORD escFlag;              // Esc ended the capture
    WORD displaying;           // the drain must rescue the picture shown last
    BYTE* shownFrame;          // the ring buffer the view shows while capturing
    WORD manual;               // the running capture is the manual one
    // The CAPTURE dialog.
    WORD timeLimit;
    WORD manualBudget;
    WORD clicks;
    WORD inOk;
    // The wave input.
    HGLOBAL waveRingHandle;
    CapWaveBuffer* waveRing;
    WORD waveCurrent;
    WORD chunksTaken;
    DWORD waveBytes;           // B
    DWORD waveTime;            // T, ms of audio per buffer
    // The modeless progress dialog of manual and palette capture.
    HWND progressDialog;
    WORD tick, stop;
};

struct ShellState {
    HINSTANCE instance;
    WORD mode;                 // MODE_ bits
    WORD playState;            // 201 playing, 202 paused, 210 stopped, 0 before the first file
    WORD repeat;
    WORD frozen;
    WORD fitMode;
    RECT fitSaved;             // the window's rectangle before fit mode
    WORD escFlag;              // the last character typed in the frame was Esc
    WORD track;                // 308, 309 or 310
    WORD statusShown, panelShown;
    ShellPrefs prefs;
    WORD waveOutDevices;
    WORD driverPresent;
    DWORD videoIn, externalIn, externalOut;   // the capture driver's channels
    BYTE* dosBuffer;           // a real-mode-addressable write buffer, or null
    WORD dosBufferSize;        // 0 when none
    WORD dosSelector;
    HWND frameWindow, statusWindow, panelWindow, viewWindow, videoWindow, mciWindow;
    WORD pictureWidth, pictureHeight;
    WORD screenWidth, screenHeight;
    char programDir[SHELL_DIR_CHARS];
    HCURSOR arrowCursor, waitCursor, currentCursor;
    HPEN blackPen, whitePen, lightPen, grayPen, darkPen;
    HBRUSH ltgrayBrush, grayBrush, dkgrayBrush, whiteBrush, blackBrush, customBrush;
    HBRUSH backgroundBrush;    // of the frame and view classes
    HGLOBAL stringBlock;
    int16_t errorCode;         // the current error code, 0 for none
    WORD palChangeCounter;     // the changes MovieFindPalChanges recorded

    // Start-up and the main loop.
    WORD logoFlag;
    char driverNumber[SHELL_DRIVER_NUMBER_CHARS];
    HACCEL accelerators;
    HDRAWDIB drawDib;
    MCIDEVICEID probeDevice;   // the "avivideo" type opened by the start-up probe
    WORD popupRunning;         // a status-bar information card runs its own loop
    WORD classesRegistered;    // window classes registered, in order
    HINSTANCE nxuiLibrary;     // NXUI while its control classes are registered for us

    // The frame window and its commands.
    MovieRecord openMovie, captureMovie;
    MovieRecord openRequest;   // its fileName is the path to open
    FrameView liveView, playView;
    WORD helpUsed;
    WORD trackMenuOpened;
    WORD menuItem;             // the menu item highlighted last
    WORD handOver;             // a capture is marked for the video editor
    HWND editorFrame;          // the image editor's frame, found as the Capture menu opens
    int16_t lastClientHeight;  // of the last layout of the children

    // Menus and recent files.
    WORD recentCount;

    // Timers that are running.
    WORD previewTimer, memoryTimer, overlayTimer;
    DWORD stopwatch[2];

    // The capture driver.
    HINSTANCE driverLibrary;
    DRIVERPROC driverEntry;
    WORD driverReady;
    WORD displayDialog, sourceDialog;
    WORD sourceStreaming;
    VIDEO_STREAM_INIT_PARMS streamInit;
    DWORD lastCompression;

    // The live display.
    HIC liveDecompressor;
    UINT drawFlags;
    HPALETTE paletteRing[PALETTE_RING_SLOTS];
    int16_t paletteNext;
    HBITMAP idleBitmap;

    // Playback.
    MCIDEVICEID mciDevice;
    WORD mciOpen;
    int16_t playStart;

    // Single frames: the still decoder of the open movie and its buffer.
    HIC stillDecoder;
    WORD stillDraws;             // the decoder draws (ICDraw) instead of decompressing
    HGLOBAL stillBuffer;         // the movie's frame size + 10 bytes, page-locked
    BYTE* stillBits;
    int16_t lastDecodedFrame;    // -1: none yet

    // The status bar, the control panel and their buttons.
    StatusBarState status;
    PanelState panel;
    WNDPROC buttonProc;        // the system Button class's procedure, which the bitmap buttons forward to

    // The capture engine, the wave input and the palette capture.
    CaptureEngineState engine;
};
// The name the first services used for the same record.
using CapState = ShellState;

// ---------------------------------------------------------------------------
// Start-up, command line and shell window

// The program's window classes.
constexpr char CLASS_FRAME[] = "FGFrame";
constexpr char CLASS_STATUS[] = "Zq_Status_Bar";
constexpr char CLASS_PANEL[] = "vToolBar";
constexpr char CLASS_VIEW[] = "vView";
constexpr char CLASS_MOVIE[] = "vMovie";
constexpr char CLASS_IMAGE_EDITOR[] = "Frame";    // the image editor's frame
constexpr char CLASS_VIDEO_EDITOR[] = "SPFrame";  // the video editor's frame
constexpr char SHELL_INI[] = "NORIX.INI";
constexpr char SECTION_MAIN[] = "FILMGRAB1_MAIN";
constexpr char SECTION_PREF[] = "FILMGRAB1_PREF";
constexpr char SECTION_OPEN[] = "FILMGRAB1_OPEN";
constexpr char SECTION_CAPTURE[] = "FILMGRAB1_CAPTURE";
constexpr char SECTION_AUDIO[] = "FILMGRAB1_AUDIO";

enum CapShellError : int16_t {
    CAPERR_LOCAL_MEMORY = -305,   // "Insufficient local memory to perform this function."
    CAPERR_UNIDENTIFIED = -306,   // the string block could not be loaded
    CAPERR_NO_WINDOW = -307,      // "Unable to create window."
    CAPERR_NO_CLASS = -308,       // "Unable to register window class."
    CAPERR_NOT_AVI = -313,        // "Incompatible file type."
    CAPERR_NO_MCI = -316,         // the MCI probe or DrawDib failed
    CAPERR_NO_FILE = -318,        // "File does not exist."
    CAPERR_NO_DIALOG = -320,      // "Unable to open dialog box."
};

// Strings of the shell.
enum : int16_t {
    IDS_FREEZE = 4,               // "Free&ze \tSpace"
    IDS_UNFREEZE = 5,             // "Unfree&ze \tSpace"
    IDS_CAPTURE_MODE_TITLE = 6,   // "(Capture Mode)"
    IDS_UNTITLED = 7,             // "(Untitled)"
    IDS_VIDEO_EDITOR = 8,         // "splicon.exe %s"
    IDS_PLAY = 9,                 // "&Play \tSpace"
    IDS_PAUSE = 10,               // "&Pause \tSpace"
    IDS_HELP_FILE = 11,           // "QUIPA.HLP"
    IDS_HIDE_STATUS = 12,
    IDS_SHOW_STATUS = 13,
    IDS_IMAGE_EDITOR = 14,        // "fotrel.exe"
    IDS_HIDE_PANEL = 15,
    IDS_SHOW_PANEL = 16,
    IDS_TITLE_PREFIX = 18,        // "Video Capture - "
    IDS_LOGO_FILE = 19,           // "install\frqp.nbm"
    IDS_LOGO_TEXT = 22,
    IDS_MB = 225,                 // "%s MB"
    IDS_KB_FORMAT = 1001,         // "%s KB"
    IDS_BYTES_FORMAT = 1002,      // "%s bytes"
    IDS_INIT_FAILED = 5000,
    IDS_OPEN_FAILED = 5003,
    IDS_DISPLAY_FAILED = 5004,
    IDS_CAPTURE_MODE_FAILED = 5005,
    IDS_PALETTE_FAILED = 5006,
    IDS_SAVE_FAILED = 5009,
    IDS_PLAY_FAILED = 5020,
    IDS_NO_VIDEO_EDITOR = 5021,
    IDS_OPEN_IN_EDITOR = 6004,    // "File [%s] is already open in Video Editor."
};

// WM_COMMAND 150 between instances: lParam 0, or a pointer to a path valid
// only during the SendMessage.
constexpr WORD CMD_OPEN_NAMED_FILE = 150;

int CapAppWinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) noexcept;
// Sets the logo flag and the driver number (two digits at most) from the options.
void CapAppParseCmdLine(LPCSTR cmdLine, char (&driverNumber)[SHELL_DRIVER_NUMBER_CHARS]) noexcept;
// The file name after the options: 1 with the name, 0 for none, -1 for a
// name that does not fit (name is then empty).
int16_t CapAppCmdLineFile(LPCSTR cmdLine, char (&name)[SHELL_PATH_CHARS]) noexcept;
int16_t CapAppInit() noexcept;
int16_t CapAppRegisterClasses() noexcept;
void CapAppUnregisterClasses() noexcept;
int16_t CapAppCreateWindows(int show) noexcept;
void CapAppExit() noexcept;
// One text of the string block loaded at start-up (empty when it has none).
LPCSTR CapText(int16_t stringId) noexcept;
// Registers FILMGRAB.EXE with the desktop's modules.
void RegisterModule() noexcept;

// ---------------------------------------------------------------------------
// Shell window and command table

// lParam of WM_COMMAND inside the program.
constexpr LPARAM LPARAM_FORCED = -1;       // re-run, or resume after a seek
constexpr LPARAM LPARAM_FROM_PANEL = -2;   // sent by the control panel
constexpr WORD LPARAM_ACCELERATOR = 1;     // the high word of a command from a key

enum ShellCommand : WORD {
    CMD_OPEN = 101,
    CMD_SAVE_AS = 102,
    CMD_VIDEO_EDITOR = 103,
    CMD_PREFERENCES = 105,
    CMD_EXIT = 106,
    CMD_IMAGE_EDITOR = 107,
    CMD_RECENT_FIRST = 110,
    CMD_RECENT_LAST = 118,
    CMD_PLAY = 201,
    CMD_PAUSE = 202,
    CMD_REWIND = 203,
    CMD_FORWARD = 204,
    CMD_PREVIOUS = 205,
    CMD_NEXT = 206,
    CMD_REPEAT = 207,
    CMD_BEGIN = 208,
    CMD_END = 209,
    CMD_STOP = 210,
    CMD_VOLUME_DIALOG = 220,
    CMD_CAPTURE_MODE = 300,
    CMD_PLAYBACK_MODE = 301,
    CMD_PREVIEW = 302,
    CMD_OVERLAY = 303,
    CMD_FREEZE = 304,
    CMD_CENTER = 305,
    CMD_AUDIO_ONLY = 308,
    CMD_VIDEO_ONLY = 309,
    CMD_AUDIO_VIDEO = 310,
    CMD_INFORMATION = 311,
    CMD_STATUS_BAR = 312,
    CMD_CONTROL_PANEL = 313,
    CMD_VIDEO_FORMAT = 400,
    CMD_VIDEO_DISPLAY = 402,
    CMD_VIDEO_SOURCE = 403,
    CMD_AUDIO_FORMAT = 404,
    CMD_TO_CLIPBOARD = 500,
    CMD_TO_EDITOR = 501,
    CMD_CAPTURE = 504,
    CMD_PALETTE = 505,
    CMD_DISPLAY_CAPTURING = 506,
    CMD_MUTE = 600,
    CMD_VOLUME_FULL = 610,
    CMD_VOLUME_UP = 620,
    CMD_VOLUME_DOWN = 621,
    CMD_HELP_CONTENTS = 700,
    CMD_HELP_SEARCH = 701,
    CMD_HELP_ON_HELP = 702,
    CMD_ABOUT = 703,
    CMD_CAPTURE_FINISHED = 977,   // sent by the capture engine
};
constexpr UINT MSG_START_CAPTURE = 976;      // start a streaming capture
constexpr UINT MSG_QUERY_FILE_OPEN = 1123;   // lParam a path; TRUE when that movie is open
static_assert(MSG_QUERY_FILE_OPEN == WM_USER + 99);

LRESULT CALLBACK SHELLWNDPROC(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The command table; the value the frame returns.
LRESULT CapShellCommand(HWND frame, WORD command, LPARAM lParam) noexcept;
// Lays out the status bar, the control panel, the view and the video rectangle.
void CapShellLayout(HWND frame) noexcept;
// Copies a path another task sent by pointer: 1, 0 when the pointer lies in
// no live global block or has no terminator there, -1 when it does not fit.
int16_t CapCopySentPath(LPARAM lParam, char* out, size_t size) noexcept;

// ---------------------------------------------------------------------------
// Menu state and recent files

// Menu bar positions and the items found by position.
enum : int16_t {
    MENU_FILE = 0,
    MENU_CONTROL = 1,
    MENU_VIEW = 2,
    MENU_SETUP = 3,
    MENU_CAPTURE = 4,
    MENU_HELP = 5,
    MENU_CONTROL_PLAY = 1,     // Play, Pause or Freeze
    MENU_CONTROL_VOLUME = 12,  // the Volume submenu
    MENU_CAPTURE_SINGLE = 1,   // the Single Frame submenu
    MENU_FILE_RUN = 3,         // the Run submenu
};
enum : WORD {
    MENUSTATE_CREATED = 1,
    MENUSTATE_OPENED = 101,
    MENUSTATE_PLAY = 201,
    MENUSTATE_CAPTURE_MODE = 300,
    MENUSTATE_PLAYBACK_MODE = 301,
    MENUSTATE_PREVIEW = 302,
    MENUSTATE_OVERLAY = 303,
    MENUSTATE_CAPTURE_STARTED = 976,
    MENUSTATE_CAPTURE_FINISHED = 977,
};
constexpr WORD RECENT_LIMIT = 9;
constexpr size_t RECENT_SHOWN_CHARS = 30;   // longer paths are shortened in the menu

void CapMenuSetState(WORD state, const MovieRecord* movie) noexcept;
void CapRecentLoad() noexcept;
void CapRecentAdd(LPCSTR path) noexcept;
void CapRecentTrim() noexcept;
// Reads Kept n (1 to 9) into path: its length, 0 when empty.
int16_t CapRecentGet(WORD n, char* path, size_t size) noexcept;
// The menu form of a path: cut to "abc..." and its end when longer than 30.
void CapRecentShorten(LPCSTR path, char* out, size_t size) noexcept;

// ---------------------------------------------------------------------------
// Shell utilities

WORD CapHasSplicon() noexcept;
WORD CapHasFotrel() noexcept;
// The frame of the image editor or of the video editor, found by class and
// confirmed by the module of its task; 0 when it does not run.
HWND CapFindImageEditor() noexcept;
HWND CapFindVideoEditor() noexcept;
// Non-zero when the video editor holds the file (0 when it does not run).
LRESULT CapAskEditorHasFile(LPCSTR path) noexcept;
// The size as bytes, KB or MB with thousands separators, cut to size characters.
void CapFormatSize(DWORD value, char* out, size_t size) noexcept;
void CapFormatThousands(DWORD value, char* out, size_t size) noexcept;
// 1 with the field's number in value; the given result for an empty field; 0 otherwise.
int16_t CapDlgGetInt(HWND dialog, int16_t control, LONG* value, int16_t emptyResult) noexcept;
void CapPreviewTimerStart() noexcept;
void CapPreviewTimerStop() noexcept;
void CapMemoryTimerStart() noexcept;
void CapMemoryTimerStop() noexcept;
void CapOverlayTimerStart() noexcept;
void CapOverlayTimerStop() noexcept;
constexpr UINT TIMER_PREVIEW = 1, TIMER_MEMORY = 1, TIMER_OVERLAY = 4;
constexpr UINT TIMER_PREVIEW_MS = 67, TIMER_MEMORY_MS = 5000, TIMER_OVERLAY_MS = 60;
void CapStopwatchStart(WORD slot) noexcept;
DWORD CapStopwatchElapsed(WORD slot) noexcept;
// Advances the capture file name (128 characters) after a hand-over.
void CapNextCaptureName(char* path) noexcept;

// ---------------------------------------------------------------------------
// Start-up logo

struct LogoGeometry {
    int16_t width, height;
    WORD bitCount;
    DWORD bitsOffset;
    WORD colors;
};
// Checks a logo file held whole in bytes before anything is drawn from it.
bool CapLogoCheck(const BYTE* bytes, DWORD size, LogoGeometry* geometry) noexcept;
void CapLogoShow() noexcept;
int16_t CapLogoLoad(HFILE file) noexcept;
void CapLogoRun() noexcept;
LRESULT CALLBACK WNDPROCFIRST(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---------------------------------------------------------------------------
// Capture driver client

constexpr WORD CAPDRV_HANDLE = 12;   // the driver-handle argument of every call
constexpr WORD CAPDRV_DIALOG_HANDLE = 8;   // the CAPTURE dialog's Video... button names this one
int16_t CapDrvLoad() noexcept;
int16_t CapDrvUnload() noexcept;
int16_t CapDrvSourceStream(BOOL on) noexcept;
void CapDrvOverlayOn() noexcept;
void CapDrvOverlayOff() noexcept;
int16_t CapDrvQueryFormat(FrameView* view) noexcept;
// A driver message to a channel (0 for none).
LRESULT CapDrvSend(DWORD channel, UINT message, LPARAM param1, LPARAM param2) noexcept;
// The driver's dialog of a channel (flags VIDEO_IN, VIDEO_EXTERNALOUT or VIDEO_EXTERNALIN).
LRESULT CapDrvDialog(HWND parent, DWORD channel, DWORD flags) noexcept;
BOOL CALLBACK INITCAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---------------------------------------------------------------------------
// Live display, view window and video rectangle

int16_t CapLiveAllocBuffers(FrameView* view) noexcept;
void CapLiveFreeBuffers(FrameView* view) noexcept;
void CapLiveSetFormat(FrameView* view, const MovieRecord* movie) noexcept;
int16_t CapLiveOpenDecompressor(FrameView* view, MovieRecord* captureMovie) noexcept;
void CapLiveCloseDecompressor() noexcept;
int16_t CapDrvGrabFrame(FrameView* view, MovieRecord* captureMovie) noexcept;
UINT CapLiveRealize(FrameView* view, BOOL background) noexcept;
void CapLiveDraw(FrameView* view) noexcept;
void CapLivePaint(FrameView* view, HDC dc) noexcept;
void CapLiveTimerTick() noexcept;
void CapShellLayoutVideo(FrameView* view) noexcept;
void CapShellPlaceVideo() noexcept;
void CapViewVisibleRect(RECT* rect) noexcept;
void CapViewSetScrollRanges(WORD width, WORD height) noexcept;
LRESULT CapShellPaletteMsg(HWND frame, UINT message, WPARAM wParam) noexcept;
void CapPaletteRingFree() noexcept;
LRESULT CALLBACK WNDPROCVIEW(HWND view, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK MOVIEWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
constexpr WORD BITMAP_IDLE = 2100;   // the idle picture, 160 x 120
// The fixed 3-3-2 palette and its RGB555 table, used when no palette is known.
void PalDefault332(LOGPALETTE* palette, BYTE* map) noexcept;

// ---------------------------------------------------------------------------
// Playback through MCI

int16_t MciOpen(MovieRecord* movie) noexcept;
void MciClose() noexcept;
MCIERROR MciSeek(const MovieRecord* movie) noexcept;
MCIERROR MciPlay(DWORD from, DWORD to) noexcept;
MCIERROR MciPause() noexcept;
MCIERROR MciStop() noexcept;
MCIERROR MciStep(BOOL forward, DWORD frames) noexcept;
void MciSetTracks(BOOL audio, BOOL video) noexcept;
DWORD MciPosition() noexcept;
void MciUpdate(HDC dc) noexcept;
int16_t CapPlaySetupView(MovieRecord* movie) noexcept;
void MciPlayCommand(WORD command, LPARAM lParam) noexcept;
void CapPlayNotify(WPARAM code) noexcept;
void CapPlayTimerTick() noexcept;
void CapMovieRepaint(HWND window) noexcept;
void CapShellSetTrack(WORD track) noexcept;
void CapMovieClose() noexcept;
// The main loop's filter for the playback window; true swallows the message.
bool CapPlayFilter(const MSG& msg) noexcept;

// ---------------------------------------------------------------------------
// The Open dialog's preview device (alias "mov"); each returns the MCI result

// The device identifier, or 0 when a step fails (the device is then closed).
MCIDEVICEID MciPreviewOpen(LPCSTR fileName, HWND window) noexcept;
MCIERROR MciPreviewSetMute(MCIDEVICEID device, BOOL mute) noexcept;
MCIERROR MciPreviewRewind(MCIDEVICEID device) noexcept;
// notify receives MM_MCINOTIFY at the end.
MCIERROR MciPreviewPlay(MCIDEVICEID device, HWND notify) noexcept;
MCIERROR MciPreviewStop(MCIDEVICEID device) noexcept;
MCIERROR MciPreviewUpdate(MCIDEVICEID device, HWND window) noexcept;
MCIERROR MciPreviewClose(MCIDEVICEID device) noexcept;

// ---------------------------------------------------------------------------
// Single frames to the clipboard and to the image editor

constexpr int16_t IDS_FRAME_FAILED = 5017;      // "Unable to capture data. "
constexpr int16_t IDS_RECEIVING_IMAGE = 5019;   // "Receiving image..."
// Commands 500 and 501: the live or the current playback frame.
void CapSingleFrameCommand(HWND frame, WORD command) noexcept;
int16_t CapFrameToClipboard(FrameView* view) noexcept;
// 1, 0 on failure, -1 when there is no editor window.
int16_t CapFrameToEditor(FrameView* view, MovieRecord* captureMovie, HWND editor) noexcept;
int16_t CapStillOpenDecoder(FrameView* view, MovieRecord* movie) noexcept;
void CapStillCloseDecoder(MovieRecord* movie) noexcept;
// 1 when the open movie's current frame is now in the playback view, else 0.
int16_t CapShellDecodeFrame() noexcept;
int16_t CapPlayReadFrame(FrameView* view, MovieRecord* movie, WORD frame) noexcept;

// The frame sender. step: an optional 72-byte post-processing step. 1 when the
// transfer ran to its end (also when the editor refused the image), -1 when
// the user pressed Esc, 0 when the 16-bit frame could not be widened.
int16_t CapXferSendFrame(HWND editor, FrameView* view, const BYTE* step) noexcept;
// The frame widened from 5-5-5 to 24 bits in a new block, which the view's
// frame bits then point into (locked); 0 when there is no memory.
HGLOBAL CapXferRgb555To24(FrameView* view) noexcept;
// Lets the widening use the processor's vector instructions where it has
// them (the default), or only the plain loop; the previous choice.
bool CapXferVectorWidening(bool allowed) noexcept;

// ---------------------------------------------------------------------------
// Status bar, menu hints and the progress meter

constexpr WORD STATUS_MENU = 101;            // the track (0) and volume (1) popups
constexpr WORD BITMAP_STATUS_ICON = 2102;    // the field-4 picture, 11 x 11
enum : int16_t {
    IDS_VOLUME_MUTE = 17,        // "Volume: Mute"
    IDS_STATUS_FONT = 209,       // "Helv"
    IDS_PLAYBACK = 205,          // "Playback"
    IDS_CAPTURE = 206,           // "Capture"
    IDS_OVERLAY = 207,           // "Overlay"
    IDS_PREVIEW = 208,           // "Preview"
    IDS_STATUS_REST = 210,       // "Free: "; as a text id, the bar's resting state
    IDS_ESC_SUFFIX = 213,        // ", press Esc to abort."
    IDS_TRACK_BASE = 215,        // + track - 308: "Audio", "Video", "Audio/Video"
    IDS_PERCENT_CHARS = 222,     // "5"
    IDS_FIELD_WIDTHS = 223,      // "14,15,15,16,4,10"
    IDS_PERCENT = 224,           // "%d%%"
    IDS_VOLUME = 226,            // "Volume: %d%%"
    IDS_HINT_RECENT = 2009,
    IDS_HINT_UNFREEZE = 2205,
    IDS_HINT_SHOW_PANEL = 2213,
    IDS_HINT_BASE = 1899,        // + the menu id
};
// Hint ids of the popups: 707 + the bar position, and three submenus.
enum : WORD { HINT_POPUP_BASE = 707, HINT_SINGLE_FRAME = 713, HINT_VOLUME = 714, HINT_RUN = 715 };
constexpr WORD HELP_STATUS_BAR = 4000;

LRESULT CALLBACK STATUSWNDPROC(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t CapStatusHeight() noexcept;
// A string id (MAKEINTRESOURCE; 0 means 210, which rests the bar) or a text.
void CapStatusSetText(LPCSTR textOrId) noexcept;
void CapStatusSetMode(WORD mode) noexcept;
void CapStatusModeText(WORD command) noexcept;
void CapStatusShowFile(const MovieRecord* movie, BOOL playback) noexcept;
void CapStatusFrameCounter(MovieRecord* movie) noexcept;
void CapStatusVolume(DWORD volume) noexcept;
void ShowMenuHint(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// The program's ProgressMeter. Begin and end nest; Step is 1 once Esc was pressed.
void CapStatusProgressBegin(LPCSTR textOrId, LONG total, BOOL abortable) noexcept;
int16_t CapStatusProgressStep(LONG value) noexcept;
void CapStatusProgressEnd(BOOL restore) noexcept;

// ---------------------------------------------------------------------------
// Status-bar information cards

constexpr char CLASS_STATUS_CARD[] = "StatusInfo";
constexpr COLORREF CARD_COLOR = RGB(255, 255, 224);
constexpr int16_t CARD_SHADOW = 6;
// Value controls of AVIINFO and SYSTEMINFO, and AVIINFO's separator marks.
enum : int16_t {
    IDC_INFO_RATE = 502,
    IDC_INFO_LENGTH = 503,
    IDC_INFO_DURATION = 504,
    IDC_INFO_VIDEO_FORMAT = 505,
    IDC_INFO_VIDEO_SIZE = 506,
    IDC_INFO_COMPRESSOR = 508,
    IDC_INFO_AUDIO_FORMAT = 509,
    IDC_INFO_AUDIO_SIZE = 510,
    IDC_INFO_AUDIO_ATTRIBUTES = 513,
    IDC_INFO_RULE1 = 141,
    IDC_INFO_RULE2 = 142,
    IDC_SYSINFO_WINDOWS = 121,
    IDC_SYSINFO_RESOURCES = 122,
    IDC_SYSINFO_MEMORY = 123,
    IDC_SYSINFO_VERSION = 124,
};
// Shows a card next to a point of the status bar and returns once it is gone.
void ShowStatusPopup(POINT click, DLGPROC procedure, LPCSTR templateName) noexcept;
LRESULT CALLBACK WNDPROCSTATUSPOPUP(HWND host, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL CALLBACK DLGPROCSTATUSAVIINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL CALLBACK DLGPROCSTATUSSYSTEMINFO(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// Formats a loaded string whose integer conversions take 32-bit values, so
// that counts beyond 16 bits show whole.
void CapFormatLong(LPSTR out, size_t size, LPCSTR format, std::initializer_list<WsArg> args) noexcept;

// ---------------------------------------------------------------------------
// Control panel and bitmap buttons

constexpr char CLASS_SBUTTON[] = "NX3D_SButton";
constexpr char CLASS_2SBUTTON[] = "NX3D_2SButton";
// Style bits of the bitmap buttons, beside the Button class's own.
enum : DWORD { SBS_EXTRA_IMAGE = 0x0200, SBS_AUTO_REPEAT = 0x0400, SBS_TWO_STATE = 0x0800 };
// The buttons' private messages.
enum : UINT {
    SBM_SETBITMAP = WM_USER + 5,     // wParam the bitmap
    SBM_SETFONT = WM_USER + 7,   // wParam the font or 0: the window takes the text's and image's size
    SBM_SETEXTRA = WM_USER + 9,      // wParam the extra-image index
    SBM_SETSTATE = WM_USER + 11,    // wParam 0 or 1
    SBM_GETSTATE = WM_USER + 12,
};
static_assert(SBM_SETBITMAP == 1029 && SBM_SETSTATE == 1035);
// The notification codes (the high word of lParam; the low word is the state index).
enum : WORD { SBN_RELEASED = 1, SBN_PRESSED = 2 };
// wParam of a press or release that the program makes: it notifies nothing.
constexpr WPARAM SBUTTON_SIMULATED = 0x1234;
constexpr UINT TIMER_REPEAT_FIRST = 500, TIMER_REPEAT_NEXT = 501;
constexpr UINT TIMER_REPEAT_FIRST_MS = 400, TIMER_REPEAT_NEXT_MS = 50;

// The panel's buttons, id 2000 + index.
enum : WORD {
    PANEL_STOP = 2000,
    PANEL_PLAY = 2001,
    PANEL_FREEZE = 2002,
    PANEL_CAPTURE = 2003,
    PANEL_REWIND = 2004,
    PANEL_FORWARD = 2005,
    PANEL_PREVIOUS = 2006,
    PANEL_NEXT = 2007,
    PANEL_BEGIN = 2008,
    PANEL_END = 2009,
    PANEL_REPEAT = 2010,
};
constexpr WORD CMD_PANEL_RELAYOUT = 2020;   // the Preferences changed ToolTop
constexpr int16_t PANEL_GROUP_WIDTH = 287 + 26;
// Panel states besides the play states 201, 202 and 210.
enum : WORD { PANEL_STATE_NO_MOVIE = 0, PANEL_STATE_MOVIE = 1, PANEL_STATE_CAPTURE = 2, PANEL_STATE_CAPTURING = 3 };
constexpr WORD HELP_PANEL_BASE = 3000;
// The Open dialog's preview buttons.
enum : WORD { CMD_PREVIEW_PLAY = 106, CMD_PREVIEW_FREEZE = 107 };

LRESULT CALLBACK TOOLBARWNDPROC(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK NX3D_SBUTTONPROC(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK NX3D_2SBUTTONPROC(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void CapButtonRegister(HINSTANCE instance) noexcept;
void CapButtonUnregister(HINSTANCE instance) noexcept;
void CapPanelEnable(WORD state) noexcept;
void CapPanelSetState(WORD command, WORD state) noexcept;
void CapPanelClick(WORD command) noexcept;
HWND CapPanelMakeButton(HWND parent, WORD id, int16_t x, int16_t y) noexcept;
WORD CapPanelHitHelp() noexcept;

// ---------------------------------------------------------------------------
// Capture settings and preferences

int16_t CapDlgNoDriver() noexcept;
BOOL CALLBACK NOCAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
int16_t CapDlgAudioFormat(HWND owner, MovieRecord* movie, BOOL showDialog) noexcept;

// ---------------------------------------------------------------------------
// Preferences and the background colour

enum : int16_t {
    IDC_PREF_AUTOPLAY = 600,
    IDC_PREF_DISPFRAMES = 601,
    IDC_PREF_TOOLTOP = 602,
    IDC_PREF_BACK = 603,
    IDC_PREF_SETTING = 604,
    IDC_PREF_SPLICON = 605,
    IDC_PREF_FILENAMES = 606,
    IDC_PREF_BLACK = 607,
    IDC_PREF_DKGRAY = 608,
    IDC_PREF_GRAY = 609,
    IDC_PREF_LTGRAY = 610,
    IDC_PREF_CUSTOM = 611,
    IDC_PREF_PICK = 612,
    IDC_PREF_SAMPLE_FIRST = 121,   // 121-125 beside 607-611
};
int16_t CapPrefRun(HWND owner) noexcept;
BOOL CALLBACK PREFERENCEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
HBRUSH CapBackgroundBrush() noexcept;
// 1 when a colour was chosen (then in colour).
int16_t CapChooseColor(HWND owner, COLORREF* colour) noexcept;

// ---------------------------------------------------------------------------
// AVI file layout and writer

// The error codes of writing (the detail text of each is string 10000 + code).
enum AviWriteError : int16_t {
    CAPERR_HEADER_CREATE = -1009,   // "Unable to create file header."
    CAPERR_DISK_WRITE = -1010,      // "Unable to write to disk, disk may be full or write protected."
    CAPERR_HEADER_UPDATE = -1015,   // "Unable to update file header."
};

// Main-header flag of this program: frame groups carry no padding 'JUNK' chunks.
constexpr DWORD MOVIE_UNPADDED = 0x00000400;
// Index-entry flag of a 'rec ' group entry.
constexpr DWORD AVIIF_LIST = 0x00000001;

constexpr DWORD AVI_SECTOR_BYTES = 2048;                // frame groups start on these boundaries
constexpr DWORD AVI_FIRST_DATA = 2048;                  // where the first data chunk of a file lies
constexpr DWORD AVI_CACHE_BYTES = 0x8A000;              // the save engine's write cache (565248 bytes)
constexpr DWORD AVI_CACHE_FRAME_LIMIT = 262144;         // frames this large are written without the cache
constexpr DWORD AVI_INTERNAL_BUFFER_BYTES = 8192;       // the mmio buffer the writer leaves behind

// The data argument of AviWriteGroup that says "no chunk of this stream".
inline const BYTE* const AVI_NO_DATA = reinterpret_cast<const BYTE*>(~uintptr_t{0});

// The writer's state: one file is written at a time. The DOS buffer is the
// program's (set at start-up, size 0 for none); the rest belongs to the file
// being written and is reset by AviWriteHeaders.
struct AviWriterState {
    BYTE* dosBuffer = nullptr;
    WORD dosBufferSize = 0;
    WORD dosFill = 0;               // bytes of the DOS buffer not yet written
    LONG videoSlot = -1, audioSlot = -1;
    DWORD avihAt = 0, videoStrhAt = 0, videoStrfAt = 0, audioStrhAt = 0;
    DWORD videoStrfBytes = 0;       // the bytes of 'strf' the header patch may rewrite
    MMCKINFO riff{}, movi{};
    DWORD moviType = 0;             // the file position of the 'movi' list type
    DWORD streamAt = 0;             // the file position of the next streamed chunk
    MMCKINFO piece{};               // the chunk AviSaveWriteGroup writes in pieces
    // The write cache: the block, the file position of its first byte, the
    // bytes it holds, and where the open 'rec ' list's size field lies in it.
    HGLOBAL cacheHandle{};
    BYTE* cache = nullptr;
    DWORD cacheBase = 0;
    DWORD cacheHeld = 0;
    LONG cacheRecSize = -1;
};
AviWriterState& AviWriter() noexcept;

int16_t AviWriteHeaders(MovieRecord* movie) noexcept;
// One frame group; slot -1 is the next slot. A data pointer of AVI_NO_DATA
// leaves that stream out of the group.
int16_t AviWriteGroup(MovieRecord* movie, LONG slot, DWORD videoLength, const BYTE* videoData, DWORD audioLength,
                      const BYTE* audioData) noexcept;
// Streaming: one chunk with no group, padding or cache; the 8 bytes in front
// of data take the chunk header.
int16_t AviWriteVideoChunk(MovieRecord* movie, WORD slot, DWORD length, BYTE* data) noexcept;
int16_t AviWriteAudioChunk(MovieRecord* movie, WORD slot, DWORD length, BYTE* data) noexcept;
// One audio chunk written in pieces 0 to lastPiece.
int16_t AviSaveWriteGroup(MovieRecord* movie, WORD audioSlot, WORD piece, WORD lastPiece, DWORD pieceLength,
                          const BYTE* pieceData) noexcept;
int16_t AviWriteIndex(MovieRecord* movie) noexcept;
int16_t AviPatchHeaders(MovieRecord* movie) noexcept;
// The save engine's write cache: 1 when a cache is in place, 0 when the save
// runs without one.
int16_t AviCacheBegin(MovieRecord* movie) noexcept;
void AviCacheEnd(MovieRecord* movie) noexcept;
// Makes room for bytes more bytes in the cache: 1, or 0 when a write failed.
int16_t AviCacheReserve(MovieRecord* movie, DWORD bytes) noexcept;
// Switches the disk cache's write-behind for the drive of path.
void SmartDrvSetWriteCache(LPCSTR path, BOOL on) noexcept;

// ---------------------------------------------------------------------------
// Reading chunks (the rest of the reader is avi_reader.h)

constexpr int16_t CAPERR_READ_FILE = -201;   // "Unable to read file."

// Reads the chunks of slots first ... into the caller's buffers, one per
// slot and stream: 1; -201 when the movie was not read completely; -1007 when
// a chunk cannot be read or does not fit its buffer; 0 when the file's buffer
// cannot be switched.
int16_t AviReadChunks(MovieRecord* movie, WORD firstSlot, WORD videoCount, WORD audioCount, BYTE* const* videoBuffers,
                      BYTE* const* audioBuffers) noexcept;

// ---------------------------------------------------------------------------
// Video compressor access and RLE8 decoding

enum CodecError : int16_t {
    CAPERR_CODEC_NOT_FOUND = -101,   // "Compression scheme driver not found."
    CAPERR_CODEC_RUN = -102,         // "Unable to run compression scheme."
    CAPERR_CODEC_CONFLICT = -104,    // "Data type conflict, unable to compress/decompress file."
    CAPERR_DECOMPRESS = -105,        // "Unable to decompress file."
};
constexpr int16_t CAP_STRING_RLE_NAME = 1021;   // "Run Length Encoding"
constexpr size_t COMPRESSOR_NAME_CHARS = 64;

// Source format bits: the low byte the formats available, the high byte the preferred one.
enum : WORD {
    SOURCE_FORMAT_RGB8 = 0x01,
    SOURCE_FORMAT_RGB16 = 0x02,
    SOURCE_FORMAT_RGB24 = 0x04,
    SOURCE_FORMAT_YUV = 0x08,
    SOURCE_FORMAT_PREFERRED_SHIFT = 8,
};
// The bytes of the output table: the inputs that make 8-bit, 16-bit, 24-bit and YUV output.
enum : int16_t { OUTPUT_RGB8 = 0, OUTPUT_RGB16 = 1, OUTPUT_RGB24 = 2, OUTPUT_YUV = 3, OUTPUT_TABLE_BYTES = 4 };

// An open compressor and what its information says of it.
struct CompressorHandleRecord {
    HIC handle;
    WORD supportsQuality;   // VIDCF_QUALITY
    WORD temporalFlags;     // VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC
    WORD temporal;          // VIDCF_TEMPORAL
};

void CodecClose(HIC* handle) noexcept;
DWORD CompressorHandler(int16_t number) noexcept;   // lower case; 0 for no such compressor
int16_t CompressorFind(DWORD handler) noexcept;     // the compressor's number, or -1
int16_t CompressorOpen(int16_t number, CompressorHandleRecord* record) noexcept;
int16_t CompressorOpenForMovie(MovieRecord* movie, CompressorHandleRecord* record) noexcept;
int16_t DecompressorOpenForMovie(MovieRecord* movie, HIC* handle) noexcept;
WORD DecompressorFormats(MovieRecord* movie) noexcept;
// 1 when the movie's frames can be shown: uncompressed, BI_RLE8, or a format
// that an installed decompressor accepts; else -101 (the error code is set).
int16_t DecompressorAvailable(const MovieRecord* movie) noexcept;
WORD CompressorOutputFormats(const MovieRecord* movie, const CompressorHandleRecord* record, WORD inputBits,
                             BYTE* table) noexcept;
// buffer holds COMPRESSOR_NAME_CHARS characters.
int16_t CompressorName(LPSTR buffer, DWORD handler) noexcept;
// Decodes one frame (its header followed by its colours; biSizeImage the
// chunk's length) into an RGB frame of the same depth at bits.
int16_t FrameDecodeToRgb(const BITMAPINFOHEADER* format, const BYTE* data, BYTE* bits) noexcept;
// result has room for a header and 256 colours.
int16_t DecompressorForFormat(const BITMAPINFOHEADER* format, BITMAPINFOHEADER* result,
                              CompressorHandleRecord* record) noexcept;
// Decodes a BI_RLE8 frame of length bytes into 8-bit DIB rows at bits, which
// hold the whole frame; reads nothing past length and writes nothing outside
// the frame.
int16_t RleDecode(const BITMAPINFOHEADER* format, const BYTE* data, DWORD length, BYTE* bits) noexcept;

// ---------------------------------------------------------------------------
// Save planning and audio conversion

constexpr char SAVE_TEMP_NAME[] = "~~qpsave.tmp";

// What one save keeps between the calls of its planning and audio
// conversion: the target audio format that the Save As dialog chose, the ACM
// stream with its converted-audio buffer, where the source audio stands, and
// the data-rate window.
struct SavePlanState {
    BYTE targetFormat[MOVIE_AUDIO_FORMAT_BYTES] = {};
    HACMSTREAM stream{};
    HGLOBAL convertedHandle{};
    BYTE* converted = nullptr;
    DWORD convertedBytes = 0;
    ACMSTREAMHEADER header{};
    bool converting = false;
    bool firstConversion = true;
    bool endConverted = false;
    WORD nextSourceSlot = 0;
    DWORD carried = 0;             // source bytes the last conversion did not consume
    const BYTE* ready = nullptr;   // bytes not yet delivered
    DWORD readyBytes = 0;
    uint64_t windowSum = 0, windowLargest = 0;
};
SavePlanState& SavePlan() noexcept;

int16_t MovieSavePlanIndex(const MovieRecord* source, MovieRecord* movie) noexcept;       // 1, or 0
int16_t MovieSavePlanAudioLead(const MovieRecord* source, MovieRecord* movie) noexcept;   // 1, or 0
// slot -1 begins (1, or 0 when the conversion cannot open), -2 ends (1);
// otherwise the bytes placed into audioOut, or -1.
LONG MovieSaveConvertAudio(MovieRecord* source, BYTE* sourceAudio, MovieRecord* movie, BYTE* audioOut, LONG slot,
                           DWORD wanted, BOOL convert) noexcept;
constexpr LONG SAVE_AUDIO_BEGIN = -1;
constexpr LONG SAVE_AUDIO_END = -2;
int16_t MovieSaveCheckRate(const MovieRecord* movie, WORD window, WORD slot) noexcept;
// The target's directory followed by "~~qpsave.tmp": 1, or 0 when it does not fit size.
int16_t MovieSaveTempName(LPCSTR target, LPSTR result, size_t size) noexcept;

// ---------------------------------------------------------------------------
// Save engine

constexpr int16_t CAPERR_COMPRESS = -106;   // "Unable to compress data."
constexpr int16_t IDS_SAVING = 212;         // " Saving AVI file..."
// Writes the source movie into target with the save options its record
// holds and SavePlan().targetFormat: 1, or 0 with the reason in the error
// code (-300: Esc or No to the data-rate question, shown to nobody). The
// target is replaced only by a complete file; a failure leaves it as it was
// and no temporary file behind.
int16_t MovieSaveRun(LPCSTR target, MovieRecord* source) noexcept;
// The temporary file the last save kept because the finished movie could not
// take the target's name (empty when none).
LPCSTR MovieSaveKeptFile() noexcept;
// Box 5009 "Unable to save file. " with the error code's text and the kept
// file's name; nothing for -300. The error code is cleared.
void MovieSaveShowError(HWND owner) noexcept;

// ---------------------------------------------------------------------------
// Capture engine

enum CapEngineError : int16_t {
    CAPERR_NO_DISK_SPACE = -319,   // "Insufficient disk space, save to another disk or reduce file size."
    CAPERR_CHECK_DRIVER = -321,    // "Please check your capture driver."
    CAPERR_WAVE_FORMAT = -309,     // "Wave-in format is incompatible to the audio device."
    CAPERR_WAVE_OPEN = -310,       // "Unable to open wave-in device, please check your audio device or driver."
    CAPERR_WAVE_PREPARE = -311,    // "Unable to prepare data for wave-in driver."
    CAPERR_WAVE_ADD = -312,        // "Unable to add data to wave-in driver."
};
enum : int16_t {
    IDS_FRAME_N = 100,              // "Frame %d"
    IDS_AVI_EXTENSION = 101,        // ".avi"
    IDS_GENERATE_TABLE = 58,        // "Generate palette mapping table..."
    IDS_CAPTURING = 2603,           // "Capturing video sequence..."
    IDS_TRANSFERRING = 2604,        // "Transferring data..."
    IDS_START_FAILED = 5001,        // "Unable to start capturing. "
    IDS_DROPPED = 5002,             // "Total %d frames captured, %d are dropped frames."
    IDS_NO_VIDEO_CAPTURED = 5012,   // "Capture failure. No video data was captured."
    IDS_AUDIO_FAILED = 5016,        // "Unable to capture audio data. "
    IDS_CONTINUE_FAILED = 5018,     // "Unable to continue capturing. "
    IDS_BAD_EXTENSION = 5022,       // "The file extension must be ( .avi ). "
    IDS_NEED_FILE_NAME = 9699,      // "You need to specify a path and filename before capturing."
};
constexpr WORD IDC_PROGRESS_TEXT = 350;   // the progress dialogs' text, and the command that sets it
constexpr UINT TIMER_PALETTE = 3;

int16_t AviCaptureSetup(FrameView* live, MovieRecord* movie) noexcept;
int16_t CapStreamStart(MovieRecord* movie, FrameView* live) noexcept;
int16_t CapStreamLoop(MovieRecord* movie, FrameView* live) noexcept;
int16_t CapStreamDrain(MovieRecord* movie, FrameView* live) noexcept;
int16_t CapPlaceNextFrame(MovieRecord* movie) noexcept;
int16_t CapStreamFinish(MovieRecord* capture, FrameView* live, MovieRecord* current, FrameView* play) noexcept;
int16_t CapManualRun(MovieRecord* current, FrameView* play, MovieRecord* capture, FrameView* live) noexcept;
int16_t CapVideoBuffersAlloc(FrameView* live, MovieRecord* movie) noexcept;
int16_t CapVideoBuffersFree(MovieRecord* movie) noexcept;
void CapRequeueBuffer(VIDEOHDR* header) noexcept;
void CapStreamStop() noexcept;
void MovieMapTimestamps(MovieRecord* movie) noexcept;
void CapPumpMessages() noexcept;
// Asks for the name a movie is saved under through "Save AVI File": 1 with
// path, 0 on Cancel; the movie (the open one when none is named) takes the
// dialog's save options.
int16_t CapSaveAsName(HWND owner, char* path, size_t size, MovieRecord* movie = nullptr) noexcept;
// Frame placement by capture time (file destination): one buffer's frame
// and the empty slots before it. padding: empty slots may be written;
// loopRules: a write failure or the index capacity stops the padding
// (else the frame is written all the same). 1, or the writer's error.
int16_t CapPlaceFrame(MovieRecord* movie, VIDEOHDR* header, bool padding, bool loopRules) noexcept;

// ---------------------------------------------------------------------------
// Wave-input capture

int16_t CapWaveOpen(MovieRecord* movie) noexcept;
int16_t CapWavePoll(MovieRecord* movie) noexcept;
int16_t CapWaveFlush(MovieRecord* movie) noexcept;
void CapWaveFreeBuffers(MovieRecord* movie) noexcept;

// ---------------------------------------------------------------------------
// Capture settings and dialogs

enum : int16_t {
    IDC_CAP_RATE = 200,
    IDC_CAP_RATE_SPIN = 201,
    IDC_CAP_AUTO = 202,
    IDC_CAP_MANUAL = 203,
    IDC_CAP_SECONDS = 204,
    IDC_CAP_SECONDS_SPIN = 205,
    IDC_CAP_AUDIO = 208,
    IDC_CAP_VIDEO_ONLY = 209,
    IDC_CAP_WITH_AUDIO = 211,
    IDC_CAP_FILE = 213,
    IDC_CAP_MEMORY = 214,
    IDC_CAP_FILE_NAME = 215,
    IDC_CAP_AUDIO_BUTTON = 220,
    IDC_CAP_VIDEO_BUTTON = 221,
    IDC_CAP_BROWSE = 222,
    IDC_CAP_ICON = 10,
    IDC_CAPPAL_COUNT = 300,
    IDC_CAPPAL_COUNT_SPIN = 301,
    IDC_CAPPAL_EVERY = 200,
    IDC_CAPPAL_EVERY_SPIN = 201,
};
constexpr WORD CAP_METHOD_AUTO = 202, CAP_METHOD_MANUAL = 203;
constexpr WORD CAP_SOURCE_VIDEO = 209, CAP_SOURCE_AUDIO = 211;
constexpr WORD CAP_DEST_FILE = 213, CAP_DEST_MEMORY = 214;
constexpr char SECTION_CAPPAL[] = "FILMGRAB1_CAPPAL";

// Reads the FILMGRAB1_CAPTURE keys into the record, each within its range.
void CapReadCaptureKeys(MovieRecord* movie) noexcept;
void CapWriteCaptureKeys(const MovieRecord* movie) noexcept;
// The CAPTURE dialog's time limit for frames of imageBytes bytes.
WORD CapTimeLimit(DWORD imageBytes) noexcept;
// The manual frame budget for free bytes and frames of imageBytes bytes.
WORD CapDiskFrameBudget(LONG freeBytes, DWORD imageBytes) noexcept;
int16_t CapDlgCaptureSettings(MovieRecord* movie, BOOL showDialog) noexcept;
int16_t CapDlgSaveAudioFormat(HWND owner, MovieRecord* movie) noexcept;
int16_t CapDlgStart() noexcept;
void CapDlgPlaceBesideVideo(HWND dialog) noexcept;
int16_t CapFileCheckAviExt(char* path, size_t size) noexcept;
HFILE CapFileQualify(char* path, size_t size, OFSTRUCT* of, UINT style) noexcept;
BOOL CALLBACK CAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL CALLBACK CAPTURE2DLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---------------------------------------------------------------------------
// Palette capture and the capture palette builder

constexpr WORD PAL_SAMPLED_LAST = 245;   // the last entry a sampled colour may take
int16_t CapPaletteRun(FrameView* live) noexcept;
int16_t CapDlgPaletteSettings(CaptureSettings* settings) noexcept;
void CapPalSampleFrame(const BYTE* frame, WORD* count, WORD width, WORD height, LOGPALETTE* palette) noexcept;
void BuildPaletteMapTable(BYTE* map, const LOGPALETTE* palette) noexcept;
WORD PalNearest(WORD first, WORD last, const PALETTEENTRY* entries, WORD rgb555) noexcept;
int16_t PalHasColor(WORD rgb555, const PALETTEENTRY* entries, WORD last) noexcept;
void PalAddStaticColors(LOGPALETTE* palette) noexcept;
BOOL CALLBACK CAPTUREPALETTEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL CALLBACK AUTOPALDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---------------------------------------------------------------------------
// The Open and Save As dialogs, Save Options and File Information

constexpr char SECTION_SAVEAS[] = "FILMGRAB1_SAVEAS";
// The Open dialog's controls beyond the common dialog's, and the Save dialog's one.
enum : int16_t {
    IDC_OPEN_INFO = 102,
    IDC_OPEN_BROWSE = 103,
    IDC_OPEN_PREVIEW_OPEN = 104,   // command: open the preview, or play or stop it
    IDC_OPEN_PREVIEW = 105,        // the preview area
    IDC_OPEN_PLAY = 106,           // the play button the hook makes
    IDC_OPEN_STOP = 107,
    IDC_OPEN_PLAY_PLACE = 108,     // where the play button goes
    IDC_OPEN_AUTOPLAY = 124,
    IDC_OPEN_MUTE = 125,
    IDC_SAVE_OPTIONS = 101,
};
enum : int16_t {
    IDS_FILE_FILTER = 1,            // "AVI files (*.avi)|*.avi|"
    IDS_RENAME_AVI = 6005,          // "File [%s] is invalid. Rename it with an AVI extension and re-open?"
    IDS_FILE_EXISTS = 6006,         // "File already exists."
    IDS_REPLACE_FILE = 6007,        // "Replace existing [%s] ?"
    IDB_PREVIEW_PLACEHOLDER = 2101, // 160 x 120
};
enum : WORD { PREVIEW_NONE = 1, PREVIEW_STILL = 2, PREVIEW_PLAYING = 3 };
constexpr DWORD SCRATCH_BLOCK_BYTES = 875;

// The typed name completed: -1 with '*' or '?', -2 for an extension other
// than ".avi", 0 otherwise; full receives the lower-case full path.
int16_t FileDlgCheckName(LPCSTR typed, LPCSTR currentDir, LPCSTR pattern, LPSTR full, size_t size) noexcept;
int16_t FileDlgGetName(HWND dialog, LPSTR buffer, size_t size) noexcept;
void FileNameWithAviExt(LPCSTR name, LPSTR result, size_t size) noexcept;
void FileMakeFullPath(LPCSTR name, LPCSTR currentDir, LPCSTR extension, LPSTR result, size_t size) noexcept;
void PreviewFitFrame(HWND dialog, BOOL on) noexcept;
void DlgCloseDropDown() noexcept;
// Light gray statics, buttons and dialog background with the program's gray brush.
BOOL CapDlgLightGray(WPARAM wParam, LPARAM lParam) noexcept;
void SaveOptionsFromMovie(MovieRecord* movie) noexcept;
int16_t CapFileOpenDialog(HWND owner, WORD command, MovieRecord* request) noexcept;
// The target name through "Save AVI File": 1 with path, 0 on Cancel; the
// movie's save options, options-edited flag and SavePlan().targetFormat are set.
int16_t CapFileSaveAsDialog(HWND owner, LPSTR path, size_t size, MovieRecord* movie) noexcept;
UINT CALLBACK FILEOPENHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
UINT CALLBACK FILESAVEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// SAVEOPTION's controls.
enum : int16_t {
    IDC_SAVEOPT_DRIVE = 417,
    IDC_SAVEOPT_COMPRESSOR = 407,
    IDC_SAVEOPT_QUALITY_LABEL = 424,
    IDC_SAVEOPT_QUALITY_BAR = 409,
    IDC_SAVEOPT_QUALITY = 408,
    IDC_SAVEOPT_FORMAT = 412,
    IDC_SAVEOPT_TRACK_LABEL = 425,
    IDC_SAVEOPT_TRACK = 418,
    IDC_SAVEOPT_CONFIGURE = 410,
    IDC_SAVEOPT_AUDIO = 220,
    IDC_SAVEOPT_ADVANCE = 419,
    IDC_SAVEOPT_SEPARATOR = 420,
    IDC_SAVEOPT_RATE_CHECK = 423,
    IDC_SAVEOPT_RATE = 200,
    IDC_SAVEOPT_RATE_SPIN = 201,
    IDC_SAVEOPT_DATA_CHECK = 414,
    IDC_SAVEOPT_DATA = 400,
    IDC_SAVEOPT_DATA_SPIN = 401,
    IDC_SAVEOPT_KEY_CHECK = 415,
    IDC_SAVEOPT_KEY = 402,
    IDC_SAVEOPT_KEY_SPIN = 403,
    IDC_SAVEOPT_KEY_LABEL = 428,
    IDC_SAVEOPT_INTERLEAVE = 416,
    IDC_SAVEOPT_PACK_LABEL = 421,
    IDC_SAVEOPT_PACK = 404,
    IDC_SAVEOPT_PACK_SPIN = 405,
    IDC_SAVEOPT_PACK_FRAMES = 429,
    IDC_SAVEOPT_PAD = 406,
};
// The bits of SaveOptions.optionFlags.
enum : WORD {
    SAVE_OPTION_DATA_RATE = 0x01,
    SAVE_OPTION_KEY_FRAMES = 0x02,
    SAVE_OPTION_INTERLEAVE = 0x04,
    SAVE_OPTION_FRAME_RATE = 0x10,
};
enum : WORD { SAVE_TRACK_BOTH = 0, SAVE_TRACK_VIDEO = 1, SAVE_TRACK_AUDIO = 2 };
enum : WORD { DRIVE_KIND_HARDDISK = 0, DRIVE_KIND_CDROM = 1, DRIVE_KIND_CUSTOM = 2 };
struct SaveDriveRow {
    int16_t stringId;
    WORD rateKB;
    WORD kind;
};
constexpr SaveDriveRow SAVE_DRIVE_TABLE[] = {
    {1110, 0, DRIVE_KIND_CUSTOM},     {1111, 800, DRIVE_KIND_HARDDISK}, {1112, 700, DRIVE_KIND_HARDDISK},
    {1113, 600, DRIVE_KIND_HARDDISK}, {1114, 500, DRIVE_KIND_HARDDISK}, {1115, 400, DRIVE_KIND_HARDDISK},
    {1116, 300, DRIVE_KIND_HARDDISK}, {1117, 150, DRIVE_KIND_HARDDISK}, {1118, 450, DRIVE_KIND_CDROM},
    {1119, 300, DRIVE_KIND_CDROM},    {1120, 150, DRIVE_KIND_CDROM},
};
// The depth handed on for the k-th available output (see the Save Options' data-format list).
WORD SaveOptionsDlgFormatToDepth(WORD available, const BYTE* outputTable, BOOL withCompressor, int16_t selection) noexcept;
// 1 OK, 0 Cancel, -1 when the compressor list cannot be built.
int16_t CapDlgSaveOptions(HWND owner, MovieRecord* movie) noexcept;
BOOL CALLBACK COMPRESSDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
UINT CALLBACK FORMATCHOOSEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// INFORMATION's value controls and texts.
enum : int16_t {
    IDC_INFO_DLG_FILENAME = 500,
    IDC_INFO_DLG_FILE_SIZE = 501,
    IDC_INFO_DLG_RATE = 502,
    IDC_INFO_DLG_LENGTH = 503,
    IDC_INFO_DLG_DURATION = 504,
    IDC_INFO_DLG_VIDEO_FORMAT = 505,
    IDC_INFO_DLG_VIDEO_SIZE = 506,
    IDC_INFO_DLG_COMPRESSOR = 508,
    IDC_INFO_DLG_AUDIO_FORMAT = 509,
    IDC_INFO_DLG_AUDIO_SIZE = 510,
    IDC_INFO_DLG_RATIO = 511,
    IDC_INFO_DLG_AUDIO_ATTRIBUTES = 513,
};
enum : int16_t {
    IDS_INFO_KB = 1001,
    IDS_INFO_BYTES = 1002,
    IDS_INFO_RATE = 1003,
    IDS_INFO_FRAMES = 1004,
    IDS_INFO_SECONDS = 1005,
    IDS_INFO_VIDEO_FORMAT = 1006,
    IDS_INFO_NO_VIDEO = 1007,
    IDS_INFO_ZERO_BYTES = 1008,
    IDS_INFO_NONE = 1009,
    IDS_INFO_NO_AUDIO = 1012,
    IDS_INFO_NOT_ACCESSIBLE = 1013,
    IDS_INFO_AUDIO_AND_VIDEO = 1014,
    IDS_INFO_VIDEO_ONLY = 1015,
    IDS_INFO_DEFAULT = 1019,
    IDS_INFO_PERCENT = 1020,
    IDS_FORMAT_RGB = 1101,            // "%d bit RGB"
    IDS_FORMAT_COMPRESSED = 1103,     // "%d bit compressed RGB"
    IDS_FORMAT_YUV = 1104,            // "16 bit compressed YUV"
    IDS_INVALID_COMPRESSION = 6008,   // "Invalid compression scheme."
};
// A movie's facts as dialog texts, shared by the status bar's AVIINFO card
// and the File Information dialog: a loaded format with 32-bit arguments; a
// byte count as bytes up to 101376, else as KB rounded, with the thousands
// separator; the compressor's name ("None", the default codec's text, or
// "not accessible" when the compressor cannot be asked); the sound's format
// and attribute names from ACM (with markMissing, a name ACM cannot give
// shows "not accessible", else the field is left as it was).
void CapDlgSetFormatted(HWND dialog, int16_t control, int16_t formatId, std::initializer_list<WsArg> args) noexcept;
void CapDlgSetSize(HWND dialog, int16_t control, DWORD bytes) noexcept;
void CapDlgSetCompressor(HWND dialog, int16_t control, const MovieRecord& movie) noexcept;
void CapDlgSetAudioNames(HWND dialog, int16_t formatControl, int16_t attributesControl, MovieRecord& movie,
                         bool markMissing) noexcept;
// Shortens a path in place for display (limit at least 24).
void PathAbbreviate(LPSTR path, size_t limit) noexcept;
void FormatThousands(DWORD value, LPSTR result, size_t size) noexcept;
void InfoDlgFill(HWND dialog) noexcept;
int16_t CapDlgInformation(HWND owner, MovieRecord* movie) noexcept;
BOOL CALLBACK INFORMATIONDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace filmgrab

// TWAIN on the emulated desktop: the 1.x structures and values, the source
// manager TWAIN.DLL with its entry DSM_ENTRY, and the scripted test source
// TESTSRC.DS that lives in C:\WINDOWS\TWAIN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/wintypes.h"

// ===========================================================================
// Types

using TW_INT8 = int8_t;
using TW_INT16 = int16_t;
using TW_INT32 = int32_t;
using TW_UINT8 = uint8_t;
using TW_UINT16 = uint16_t;
using TW_UINT32 = uint32_t;
using TW_BOOL = uint16_t;
using TW_HANDLE = HGLOBAL;  // a global block
using TW_MEMREF = void*;    // a far pointer is a native pointer here

using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)

struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};
static_assert(sizeof(TW_IDENTITY) == 156);

struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    HWND hParent;
};

struct TW_CAPABILITY {
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer;  // the block is the asker's to free after a get
};

// Containers (the block hContainer names).
struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
};
static_assert(sizeof(TW_ONEVALUE) == 6);

struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];  // NumItems items of the item type's size
};
constexpr size_t TW_ENUMERATION_HEADER = 14;

struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
};
constexpr size_t TW_ARRAY_HEADER = 6;

struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
};
static_assert(sizeof(TW_RANGE) == 22);

struct TW_EVENT {
    TW_MEMREF pEvent;  // the MSG the application retrieved
    TW_UINT16 TWMessage;
};

struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};
static_assert(sizeof(TW_IMAGEINFO) == 42);

struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
};

struct TW_MEMORY {
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem;
};

struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
};

struct TW_SETUPFILEXFER {
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
};

struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
};

struct TW_ELEMENT8 {
    TW_UINT8 Index;
    TW_UINT8 Channel1;
    TW_UINT8 Channel2;
    TW_UINT8 Channel3;
};

struct TW_PALETTE8 {
    TW_UINT16 NumColors;
    TW_UINT16 PaletteType;
    TW_ELEMENT8 Colors[256];
};
static_assert(sizeof(TW_PALETTE8) == 1028);

#pragma pack(pop)

// ===========================================================================
// Values

// Data groups
constexpr TW_UINT32 DG_CONTROL = 0x0001;
constexpr TW_UINT32 DG_IMAGE = 0x0002;

// Data argument types
enum : TW_UINT16 {
    DAT_NULL = 0x0000,
    DAT_CAPABILITY = 0x0001,
    DAT_EVENT = 0x0002,
    DAT_IDENTITY = 0x0003,
    DAT_PARENT = 0x0004,
    DAT_PENDINGXFERS = 0x0005,
    DAT_SETUPMEMXFER = 0x0006,
    DAT_SETUPFILEXFER = 0x0007,
    DAT_STATUS = 0x0008,
    DAT_USERINTERFACE = 0x0009,
    DAT_IMAGEINFO = 0x0101,
    DAT_IMAGEMEMXFER = 0x0103,
    DAT_IMAGENATIVEXFER = 0x0104,
    DAT_IMAGEFILEXFER = 0x0105,
    DAT_PALETTE8 = 0x010A,
};

// Messages
enum : TW_UINT16 {
    MSG_NULL = 0x0000,
    MSG_GET = 0x0001,
    MSG_GETCURRENT = 0x0002,
    MSG_GETDEFAULT = 0x0003,
    MSG_GETFIRST = 0x0004,
    MSG_GETNEXT = 0x0005,
    MSG_SET = 0x0006,
    MSG_RESET = 0x0007,
    MSG_XFERREADY = 0x0101,
    MSG_CLOSEDSREQ = 0x0102,
    MSG_OPENDSM = 0x0301,
    MSG_CLOSEDSM = 0x0302,
    MSG_OPENDS = 0x0401,
    MSG_CLOSEDS = 0x0402,
    MSG_USERSELECT = 0x0403,
    MSG_DISABLEDS = 0x0501,
    MSG_ENABLEDS = 0x0502,
    MSG_PROCESSEVENT = 0x0601,
    MSG_ENDXFER = 0x0701,
};

// Return codes
enum : TW_UINT16 {
    TWRC_SUCCESS = 0,
    TWRC_FAILURE = 1,
    TWRC_CHECKSTATUS = 2,
    TWRC_CANCEL = 3,
    TWRC_DSEVENT = 4,
    TWRC_NOTDSEVENT = 5,
    TWRC_XFERDONE = 6,
    TWRC_ENDOFLIST = 7,
};

// Condition codes
enum : TW_UINT16 {
    TWCC_SUCCESS = 0,
    TWCC_BUMMER = 1,
    TWCC_LOWMEMORY = 2,
    TWCC_NODS = 3,
    TWCC_MAXCONNECTIONS = 4,
    TWCC_OPERATIONERROR = 5,
    TWCC_BADCAP = 6,
    TWCC_BADPROTOCOL = 9,
    TWCC_BADVALUE = 10,
    TWCC_SEQERROR = 11,
    TWCC_BADDEST = 12,
};

// Container types and item types
enum : TW_UINT16 { TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6 };
enum : TW_UINT16 {
    TWTY_INT8 = 0,
    TWTY_INT16 = 1,
    TWTY_INT32 = 2,
    TWTY_UINT8 = 3,
    TWTY_UINT16 = 4,
    TWTY_UINT32 = 5,
    TWTY_BOOL = 6,
};

// Capabilities
enum : TW_UINT16 {
    CAP_XFERCOUNT = 0x0001,
    ICAP_PIXELTYPE = 0x0101,
    ICAP_XFERMECH = 0x0103,
    ICAP_PIXELFLAVOR = 0x111F,
    ICAP_PLANARCHUNKY = 0x1120,
};

enum : TW_UINT16 { TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2 };
enum : TW_UINT16 { TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2, TWPT_PALETTE = 3 };
enum : TW_UINT16 { TWPC_CHUNKY = 0, TWPC_PLANAR = 1 };
enum : TW_UINT16 { TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1 };
enum : TW_UINT16 { TWFF_TIFF = 0, TWFF_PICT = 1, TWFF_BMP = 2, TWFF_XBM = 3, TWFF_JFIF = 4 };
enum : TW_UINT16 { TWCP_NONE = 0, TWCP_PACKBITS = 1 };
enum : TW_UINT16 { TWPA_RGB = 0, TWPA_GRAY = 1 };
enum : TW_UINT32 {
    TWMF_APPOWNS = 0x1,
    TWMF_DSMOWNS = 0x2,
    TWMF_DSOWNS = 0x4,
    TWMF_POINTER = 0x8,
    TWMF_HANDLE = 0x10
};
enum : TW_UINT16 { TWLG_USA = 13, TWCY_USA = 1 };
constexpr TW_UINT32 TWAIN_SUPPORTED_GROUPS = DG_CONTROL | DG_IMAGE;

// The entries: the source manager's, which applications call, and each
// source's, which only the source manager calls.
using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data) noexcept;
using DSENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                  TW_MEMREF data) noexcept;

TW_UINT16 DSM_ENTRY(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data) noexcept;

// ===========================================================================
// The source manager

constexpr char TWAIN_DSM_FILE[] = "TWAIN.DLL";  // in the Windows directory
constexpr char TWAIN_DSM_ENTRY_NAME[] = "DSM_ENTRY";
constexpr char TWAIN_SOURCE_DIR[] = "C:\\WINDOWS\\TWAIN";  // sources: stubs named *.DS
constexpr char TWAIN_DS_ENTRY_NAME[] = "DS_ENTRY";
// Where the source manager keeps the source the user selected last:
// [TWAIN] "Default Source" = the source's file.
constexpr char TWAIN_INI[] = "TWAIN.INI";  // in the Windows directory
constexpr size_t TWAIN_SOURCES_MAX = 16;   // sources listed in the Select Source dialog
// The Select Source dialog (template 1 of TWAIN.DLL): the list of sources and
// the two buttons.
enum : int16_t { TWAIN_SELECT_LIST = 101 };

// Registers TWAIN.DLL and the test source TESTSRC.DS (harmless when repeated).
void TwainRegisterModules() noexcept;

// ===========================================================================
// The scripted test source TESTSRC.DS
//
// It reads its script from TESTSRC.INI beside it, section [Source], each
// time it is opened; a missing file or key takes the default below. The
// keys are the field names of TestSourceScript (Manufacturer=..., Width=...);
// lists are separated by commas, names are those the values below print as.

constexpr char TESTSRC_FILE[] = "TESTSRC.DS";
constexpr char TESTSRC_SCRIPT[] = "C:\\WINDOWS\\TWAIN\\TESTSRC.INI";
constexpr char TESTSRC_SECTION[] = "Source";
constexpr int32_t TESTSRC_SIZE_MAX = 32767;  // the largest width or height a script may ask for

// Where the source can be told to fail (Fail=...) or to cancel (Cancel=...).
enum class SourcePoint : int16_t {
    None,
    OpenDs,
    EnableDs,
    DisableDs,
    CloseDs,
    XferMech,      // a get of ICAP_XFERMECH
    PixelFlavor,   // a get of ICAP_PIXELFLAVOR
    PlanarChunky,  // a get of ICAP_PLANARCHUNKY
    ImageInfo,
    SetupMemXfer,
    MemXfer,  // the strip numbered FailAt (from 0) of each image
    NativeXfer,
    FileXfer,
    Palette8,
    EndXfer,
};

// Damage the source does to its strips, for the refusals of the receiver.
enum class StripFault : int16_t {
    None,
    Overrun,        // BytesWritten reports more than the buffer holds
    WideColumns,    // Columns reports ExtraColumns more than the image is wide
    XOffsetBeyond,  // the second strip starts at the image's width
    YOffsetBeyond,  // the last strip starts below the image
    ShortData,      // BytesWritten covers only half of the strip's rows
    Compressed,     // the strips say they are compressed
};

enum class SourcePicture : int16_t { Chart, Noise };
enum class ContainerOwner : int16_t { Auto, Application, Source };

struct TestSourceScript {
    // Identity
    char Manufacturer[34];
    char ProductFamily[34];
    char ProductName[34];
    TW_UINT16 VersionMajor, VersionMinor;  // Version=2.1
    // The image
    TW_UINT16 PixelType;  // BW, GRAY, RGB, PALETTE
    int16_t BitDepth;     // bits per pixel; 0: the type's usual depth
    bool Planar;          // planar 8-8-8 data is offered (RGB with 24 bits)
    int32_t Width, Height;
    int16_t Resolution;  // dots per inch
    TW_UINT16 PixelFlavor;
    SourcePicture Picture;
    TW_UINT16 PaletteType;     // RGB or GRAY
    int32_t PaletteColors;     // NumColors reported; -1: 2 to the depth
    int16_t PaletteIndexBase;  // added to every entry's Index
    TW_UINT16 Compression;     // what the image information and strips report
    // Negotiation
    bool Mechanisms[3];              // TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY accepted
    TW_UINT16 Mechanism;             // the current one when opened
    TW_UINT16 Container;             // TWON_ONEVALUE or TWON_ENUMERATION for the answers
    TW_UINT16 ItemType;              // the item type of the answers
    ContainerOwner FreesContainers;  // Auto: the source frees them itself in 386 enhanced mode
    bool FileFormats[5];             // TWFF_ values accepted for a file transfer (it writes TIFF and BMP;
                                     // a transfer in another format it takes fails)
    char DefaultFile[80];            // MSG_GETDEFAULT of DAT_SETUPFILEXFER
    TW_UINT16 DefaultFormat;
    int16_t NativeBits;  // 0: the image's depth; 16: a 5-5-5 DIB
    // Memory transfers
    TW_UINT32 MinBufSize, MaxBufSize, Preferred;
    int32_t StripRows;       // 0: as many rows as the buffer holds
    int32_t StripColumns;    // 0: whole rows; else strips of that width side by side
    int32_t BytesPerRowPad;  // bytes added to each strip row
    StripFault Fault;
    int32_t ExtraColumns;
    // The batch and the interface
    int16_t Images;  // images pending after each Scan
    bool AutoScan;   // the interface presses Scan at once
    SourcePoint Fail;
    int32_t FailAt;
    TW_UINT16 FailCode;
    SourcePoint Cancel;
};

// The defaults: a 320 x 240 RGB chart at 100 dpi, every mechanism.
TestSourceScript TestSourceDefaultScript() noexcept;
// Reads the script file (TESTSRC_SCRIPT when path is null). Keys it does not
// know and values out of range keep the default; the texts of those keys
// go into problems, one a line, when it is given.
TestSourceScript TestSourceReadScript(const char* path = nullptr,
                                      std::vector<char>* problems = nullptr) noexcept;
// Writes every key of the script into the file (TESTSRC_SCRIPT when null).
bool TestSourceWriteScript(const TestSourceScript& script, const char* path = nullptr) noexcept;

// The depth the script gives its pixels (BitDepth, or the type's usual one).
int16_t TestSourceDepth(const TestSourceScript& script) noexcept;
// The source's picture: channel c (0 red, 1 green, 2 blue; 0 for one sample)
// of pixel (x, y) as a sample of the source's depth: a bit for BW (1 white
// with the chocolate flavour), a gray level or palette index of 4 or 8 bits,
// or an RGB sample of 1, 4, 6 or 8 bits.
TW_UINT16 TestSourceSample(const TestSourceScript& script, int32_t x, int32_t y, int c) noexcept;
// A sample of that many bits as an 8-bit value (v x 255 / (2^bits - 1)).
BYTE TestSourceSampleTo8(TW_UINT16 sample, int bits) noexcept;
// The palette of PALETTE pictures (and the gray levels of GRAY ones): entry i.
struct TestSourceRgb {
    BYTE red, green, blue;
};
TestSourceRgb TestSourcePaletteEntry(const TestSourceScript& script, int i) noexcept;

// What the tests see of the source.
struct TestSourceCall {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    TW_UINT16 rc;
};
std::vector<TestSourceCall> TestSourceCalls() noexcept;  // since the desktop started
void TestSourceClearCalls() noexcept;
// The source's interface window while the source is enabled, else 0.
HWND TestSourceWindow() noexcept;
// The interface's controls: the image kinds (radio buttons), the transfer
// list and the two buttons (Scan is the default button).
enum : int16_t {
    TESTSRC_SCAN = 1,
    TESTSRC_CANCEL = 2,
    TESTSRC_KIND_BW = 101,
    TESTSRC_KIND_GRAY = 102,
    TESTSRC_KIND_RGB = 103,
    TESTSRC_KIND_PALETTE = 104,
    TESTSRC_TRANSFER = 110,
    TESTSRC_PREVIEW = 111,
    TESTSRC_SIZE = 112,
};
// Capability containers the source handed out that are still live.
size_t TestSourceLiveContainers() noexcept;

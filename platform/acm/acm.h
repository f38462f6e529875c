// MSACM of the emulated desktop: audio format details, the format chooser and
// stream conversion, with one driver: PCM to PCM over rate, bits and channels.
#pragma once

#include "kernel/wintypes.h"
#include "mm/mm.h"

namespace handle_tags {
struct AcmObj : Any {};
struct AcmStream : AcmObj {};
struct AcmDriver : AcmObj {};
}  // namespace handle_tags
using HACMOBJ = Handle<handle_tags::AcmObj>;
using HACMSTREAM = Handle<handle_tags::AcmStream>;
using HACMDRIVER = Handle<handle_tags::AcmDriver>;

enum : MMRESULT {
    ACMERR_BASE = 512,
    ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0,
    ACMERR_BUSY = ACMERR_BASE + 1,
    ACMERR_UNPREPARED = ACMERR_BASE + 2,
    ACMERR_CANCELED = ACMERR_BASE + 3,
};

// acmMetrics
enum : UINT { ACM_METRIC_COUNT_DRIVERS = 1, ACM_METRIC_MAX_SIZE_FORMAT = 50 };
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID out) noexcept;

// Format tags (72 bytes) and formats (152 bytes with a 16-bit pointer).
constexpr size_t ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr size_t ACMFORMATDETAILS_FORMAT_CHARS = 128;
struct ACMFORMATTAGDETAILS {
    DWORD cbStruct;
    DWORD dwFormatTagIndex;
    DWORD dwFormatTag;
    DWORD cbFormatSize;
    DWORD fdwSupport;
    DWORD cStandardFormats;
    char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
static_assert(sizeof(ACMFORMATTAGDETAILS) == 72);
struct ACMFORMATDETAILS {
    DWORD cbStruct;
    DWORD dwFormatIndex;
    DWORD dwFormatTag;
    DWORD fdwSupport;
    LPWAVEFORMATEX pwfx;
    DWORD cbwfx;
    char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};
enum : DWORD {
    ACM_FORMATTAGDETAILSF_INDEX = 0x00000000,
    ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001,
    ACM_FORMATTAGDETAILSF_LARGESTSIZE = 0x00000002,
    ACM_FORMATDETAILSF_INDEX = 0x00000000,
    ACM_FORMATDETAILSF_FORMAT = 0x00000001,
};
enum : DWORD { ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002, ACMDRIVERDETAILS_SUPPORTF_HARDWARE = 0x00000008 };
MMRESULT acmFormatTagDetails(HACMDRIVER driver, ACMFORMATTAGDETAILS* details, DWORD flags) noexcept;
MMRESULT acmFormatDetails(HACMDRIVER driver, ACMFORMATDETAILS* details, DWORD flags) noexcept;

// The format chooser.
enum : DWORD {
    ACMFORMATCHOOSE_STYLEF_SHOWHELP = 0x00000004,
    ACMFORMATCHOOSE_STYLEF_ENABLEHOOK = 0x00000008,
    ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE = 0x00000010,
    ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE = 0x00000020,
    ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x00000040,
};
enum : DWORD {
    ACM_FORMATENUMF_WFORMATTAG = 0x00010000,
    ACM_FORMATENUMF_NCHANNELS = 0x00020000,
    ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000,
    ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000,
    ACM_FORMATENUMF_CONVERT = 0x00100000,
    ACM_FORMATENUMF_SUGGEST = 0x00200000,
    ACM_FORMATENUMF_HARDWARE = 0x00400000,
    ACM_FORMATENUMF_INPUT = 0x00800000,
    ACM_FORMATENUMF_OUTPUT = 0x01000000,
};
// The chooser's control ids, in its template and the caller's.
enum : int16_t {
    IDD_ACMFORMATCHOOSE_CMB_CUSTOM = 100,
    IDD_ACMFORMATCHOOSE_CMB_FORMATTAG = 101,
    IDD_ACMFORMATCHOOSE_CMB_FORMAT = 102,
    IDD_ACMFORMATCHOOSE_BTN_SETNAME = 103,
    IDD_ACMFORMATCHOOSE_BTN_DELNAME = 104,
    IDD_ACMFORMATCHOOSE_BTN_HELP = 9,
};
// The hook sees every message of the dialog first; non-zero stops the chooser's own handling.
using ACMFORMATCHOOSEHOOKPROC = UINT (*)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
struct ACMFORMATCHOOSE {
    DWORD cbStruct;
    DWORD fdwStyle;
    HWND hwndOwner;
    LPWAVEFORMATEX pwfx;      // in: the format to start on (INITTOWFXSTRUCT); out: the one chosen
    DWORD cbwfx;
    LPCSTR pszTitle;
    char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
    char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
    LPSTR pszName;
    DWORD cchName;
    DWORD fdwEnum;
    LPWAVEFORMATEX pwfxEnum;
    HINSTANCE hInstance;
    LPCSTR pszTemplateName;
    LPARAM lCustData;
    ACMFORMATCHOOSEHOOKPROC pfnHook;
};
// 0 when a format was chosen, ACMERR_CANCELED on Cancel, ACMERR_NOTPOSSIBLE
// when nothing can be listed or the result does not fit.
MMRESULT acmFormatChoose(ACMFORMATCHOOSE* choose) noexcept;

// Streams.
enum : DWORD { ACM_STREAMOPENF_QUERY = 0x00000001, ACM_STREAMOPENF_ASYNC = 0x00000002, ACM_STREAMOPENF_NONREALTIME = 0x00000004 };
enum : DWORD { ACM_STREAMSIZEF_SOURCE = 0x00000000, ACM_STREAMSIZEF_DESTINATION = 0x00000001 };
enum : DWORD { ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004, ACM_STREAMCONVERTF_START = 0x00000010, ACM_STREAMCONVERTF_END = 0x00000020 };
enum : DWORD {
    ACMSTREAMHEADER_STATUSF_DONE = 0x00010000,
    ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000,
    ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000,
};
// 84 bytes with 16-bit pointers.
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD dwDstUser;
    DWORD dwReservedDriver[10];
};

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, LPCWAVEFORMATEX source, LPCWAVEFORMATEX dest,
                       void* filter, DWORD callback, DWORD instance, DWORD flags) noexcept;
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) noexcept;
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) noexcept;
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) noexcept;
// Converts what the source holds into the destination, as much as fits; the
// used lengths say how far. The stream keeps what it needs of the samples
// before, so the result does not depend on how the input is cut into calls.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) noexcept;
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) noexcept;
size_t AcmStreamOpenCount() noexcept;

// Registers MSACM.DLL (the chooser's template) with the module registry.
void AcmRegisterModule() noexcept;

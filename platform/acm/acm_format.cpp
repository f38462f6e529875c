// Format details and the format chooser of the audio manager: the PCM tag,
// its twelve standard formats and their descriptions, and the chooser dialog
// (its own template or the caller's, with the caller's hook seeing every
// message first) listing the formats the input hardware takes or that a
// format converts to.
#include <cstdio>
#include <cstring>
#include <vector>

#include "acm.h"
#include "acm_internal.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "user/user.h"

// Answers questions about PCM formats and runs the dialog that lets the user choose one.
// StandardFormats builds the list that the detail functions and the chooser share, and Describe
// words each entry. acmFormatChoose filters that list through Listed, publishes its state in the
// choosing pointer and runs a modal dialog; ChooseDlgProc fills the controls, offers messages to
// the caller's hook and stores the outcome, which acmFormatChoose returns. The pointer must be set
// while the dialog runs and cleared before the state goes out of scope.
const ResourceSet* ResourceSet_MSACM() noexcept;

namespace {

constexpr char PCM_NAME[] = "PCM";
constexpr DWORD STANDARD_RATES[] = {11025, 22050, 44100};

// The standard formats in the order they are listed: by rate, bits, then channels.
std::vector<WAVEFORMATEX> StandardFormats() noexcept
{
    std::vector<WAVEFORMATEX> out;
    for (DWORD rate : STANDARD_RATES)
        for (WORD bits : {WORD(8), WORD(16)})
            for (WORD channels : {WORD(1), WORD(2)}) {
                // Bytes per sample frame: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz that
                // makes 176400 bytes per second.
                const WORD align = WORD(channels * bits / 8);
                out.push_back({WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0});
            }
    return out;
}

void Describe(const WAVEFORMATEX& f, char* out, size_t size) noexcept
{
    std::snprintf(out, size, "%lu.%03lu kHz, %u Bit, %s", (unsigned long)(f.nSamplesPerSec / 1000),
                  (unsigned long)(f.nSamplesPerSec % 1000), unsigned(f.wBitsPerSample),
                  f.nChannels == 1 ? "Mono" : "Stereo");
}

// Leaves out the byte rate and block alignment, which follow from the other fields, and cbSize,
// which a caller's buffer of PCMWAVEFORMAT size does not have.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) noexcept
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

// The formats the chooser lists for its enumeration flags.
std::vector<WAVEFORMATEX> Listed(const ACMFORMATCHOOSE& c) noexcept
{
    std::vector<WAVEFORMATEX> out;
    const DWORD e = c.fdwEnum;
    for (const WAVEFORMATEX& f : StandardFormats()) {
        // Needs both flags. WAVE_FORMAT_QUERY only asks whether the device takes the format, so no
        // handle is wanted and nothing has to be closed.
        if ((e & ACM_FORMATENUMF_HARDWARE) && (e & ACM_FORMATENUMF_INPUT) &&
            waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
            continue;
        // Tests the caller's format, not f: one that cannot be converted drops every entry, and
        // acmFormatChoose then answers ACMERR_NOTPOSSIBLE.
        if ((e & ACM_FORMATENUMF_CONVERT) && c.pwfxEnum && !AcmPcmSupported(*c.pwfxEnum)) continue;
        // This and the following tests each apply only with a format to compare and their own flag
        // set. Asking for one channel, for example, keeps six of the twelve formats.
        if (c.pwfxEnum && (e & ACM_FORMATENUMF_WFORMATTAG) && c.pwfxEnum->wFormatTag != f.wFormatTag) continue;
        if (c.pwfxEnum && (e & ACM_FORMATENUMF_NCHANNELS) && c.pwfxEnum->nChannels != f.nChannels) continue;
        if (c.pwfxEnum && (e & ACM_FORMATENUMF_NSAMPLESPERSEC) && c.pwfxEnum->nSamplesPerSec != f.nSamplesPerSec)
            continue;
        if (c.pwfxEnum && (e & ACM_FORMATENUMF_WBITSPERSAMPLE) && c.pwfxEnum->wBitsPerSample != f.wBitsPerSample)
            continue;
        out.push_back(f);
    }
    return out;
}

struct ChooseState {
    ACMFORMATCHOOSE* request;
    std::vector<WAVEFORMATEX> formats;
    // Starts as canceled, so a dialog ended by the hook without Accept reports a cancel.
    MMRESULT result = ACMERR_CANCELED;
};
// DialogBox passes no parameter to the procedure, so it finds its state here. A non-null value
// also marks the chooser as busy.
ChooseState* choosing = nullptr;   // the chooser's dialog is modal: one at a time

void FillDialog(HWND dialog, ChooseState& st) noexcept
{
    SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_CUSTOM, CB_ADDSTRING, 0, PtrToLParam("[untitled]"));
    SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_CUSTOM, CB_SETCURSEL, 0, 0);
    SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMATTAG, CB_ADDSTRING, 0, PtrToLParam(PCM_NAME));
    SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMATTAG, CB_SETCURSEL, 0, 0);
    // The first format is selected when the caller asks for no initial one or it is not in the
    // list.
    int16_t selected = 0;
    for (size_t i = 0; i < st.formats.size(); ++i) {
        char text[ACMFORMATDETAILS_FORMAT_CHARS];
        Describe(st.formats[i], text, sizeof text);
        // Accept takes the selected position as an index into st.formats, so the box must keep the
        // entries in the order added.
        SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMAT, CB_ADDSTRING, 0, PtrToLParam(text));
        const ACMFORMATCHOOSE& c = *st.request;
        if ((c.fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) && c.pwfx && SameFormat(*c.pwfx, st.formats[i]))
            selected = int16_t(i);
    }
    SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMAT, CB_SETCURSEL, WPARAM(selected), 0);
    EnableWindow(GetDlgItem(dialog, IDD_ACMFORMATCHOOSE_BTN_SETNAME), FALSE);
    EnableWindow(GetDlgItem(dialog, IDD_ACMFORMATCHOOSE_BTN_DELNAME), FALSE);
    // A caller's template may have no help button.
    if (HWND help = GetDlgItem(dialog, IDD_ACMFORMATCHOOSE_BTN_HELP))
        if (!(st.request->fdwStyle & ACMFORMATCHOOSE_STYLEF_SHOWHELP)) EnableWindow(help, FALSE);
    if (st.request->pszTitle) SetWindowText(dialog, st.request->pszTitle);
}

void Accept(HWND dialog, ChooseState& st) noexcept
{
    const LRESULT i = SendDlgItemMessage(dialog, IDD_ACMFORMATCHOOSE_CMB_FORMAT, CB_GETCURSEL, 0, 0);
    ACMFORMATCHOOSE& c = *st.request;
    // No selection comes back as a negative value, which has to be caught before the cast to
    // size_t.
    if (i < 0 || size_t(i) >= st.formats.size() || !c.pwfx || c.cbwfx < sizeof(PCMWAVEFORMAT)) {
        st.result = ACMERR_NOTPOSSIBLE;
    } else {
        const WAVEFORMATEX& f = st.formats[size_t(i)];
        // A buffer of just PCMWAVEFORMAT size gets everything but the trailing cbSize; a larger
        // one is written no further than the structure.
        std::memcpy(c.pwfx, &f, std::min<size_t>(c.cbwfx, sizeof f));
        std::snprintf(c.szFormatTag, sizeof c.szFormatTag, "%s", PCM_NAME);
        Describe(f, c.szFormat, sizeof c.szFormat);
        if (c.pszName && c.cchName > 0) std::snprintf(c.pszName, c.cchName, "%s", "");
        st.result = MMSYSERR_NOERROR;
    }
    // Ends with IDOK even when the result is an error; the outcome travels in st.result.
    EndDialog(dialog, IDOK);
}

BOOL CALLBACK ChooseDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    ChooseState* st = choosing;
    if (!st) return FALSE;
    const ACMFORMATCHOOSE& c = *st->request;
    // Runs before the hook, so the hook finds the lists filled and can change them.
    if (msg == WM_INITDIALOG) FillDialog(dialog, *st);
    if ((c.fdwStyle & ACMFORMATCHOOSE_STYLEF_ENABLEHOOK) && c.pfnHook) {
        // For WM_INITDIALOG the hook receives the caller's own data in place of lParam.
        const LPARAM hookParam = msg == WM_INITDIALOG ? c.lCustData : lParam;
        if (const UINT r = c.pfnHook(dialog, msg, wParam, hookParam)) return BOOL(r);
    }
    switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            Accept(dialog, *st);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            st->result = ACMERR_CANCELED;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

const ModuleDesc MSACM_MODULE{"MSACM.DLL", "MSACM", MODULE_LIBRARY, nullptr, nullptr, nullptr, {}, ResourceSet_MSACM(), 0};

}  // namespace

// acmFormatChoose calls this each time it uses the built-in template, so registering again must do
// no harm.
void AcmRegisterModule() noexcept { ModuleRegisterBuiltin(MSACM_MODULE); }

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID out) noexcept
{
    // The metrics describe the manager as a whole, so a particular object is refused.
    if (object || !out) return MMSYSERR_INVALPARAM;
    switch (metric) {
    case ACM_METRIC_MAX_SIZE_FORMAT: *static_cast<DWORD*>(out) = sizeof(WAVEFORMATEX); return MMSYSERR_NOERROR;
    case ACM_METRIC_COUNT_DRIVERS: *static_cast<DWORD*>(out) = 1; return MMSYSERR_NOERROR;
    default: return MMSYSERR_NOTSUPPORTED;
    }
}

MMRESULT acmFormatTagDetails(HACMDRIVER, ACMFORMATTAGDETAILS* d, DWORD flags) noexcept
{
    if (!d || d->cbStruct < sizeof(ACMFORMATTAGDETAILS)) return MMSYSERR_INVALPARAM;
    switch (flags) {
    case ACM_FORMATTAGDETAILSF_INDEX:
        if (d->dwFormatTagIndex != 0) return ACMERR_NOTPOSSIBLE;
        break;
    case ACM_FORMATTAGDETAILSF_FORMATTAG:
        if (d->dwFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
        break;
    // With a single tag the largest format is that tag's, so no input field is looked at.
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE: break;
    default: return MMSYSERR_INVALFLAG;
    }
    d->dwFormatTagIndex = 0;
    d->dwFormatTag = WAVE_FORMAT_PCM;
    // The same minimum that acmFormatDetails and Accept require of the caller's buffer.
    d->cbFormatSize = sizeof(PCMWAVEFORMAT);
    d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    d->cStandardFormats = DWORD(StandardFormats().size());
    std::snprintf(d->szFormatTag, sizeof d->szFormatTag, "%s", PCM_NAME);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(HACMDRIVER, ACMFORMATDETAILS* d, DWORD flags) noexcept
{
    if (!d || d->cbStruct < sizeof(ACMFORMATDETAILS) || !d->pwfx || d->cbwfx < sizeof(PCMWAVEFORMAT))
        return MMSYSERR_INVALPARAM;
    // By index, the format is copied from the list: index 5 is 22050 Hz, 8 bits, stereo. By
    // format, the caller's own is described and need not be a standard one. Both then share the
    // code below.
    if (flags == ACM_FORMATDETAILSF_INDEX) {
        const std::vector<WAVEFORMATEX> all = StandardFormats();
        if (d->dwFormatTag != WAVE_FORMAT_PCM || d->dwFormatIndex >= all.size()) return ACMERR_NOTPOSSIBLE;
        std::memcpy(d->pwfx, &all[d->dwFormatIndex], std::min<size_t>(d->cbwfx, sizeof(WAVEFORMATEX)));
    } else if (flags != ACM_FORMATDETAILSF_FORMAT) {
        return MMSYSERR_INVALFLAG;
    }
    const WAVEFORMATEX& f = *d->pwfx;
    if (f.wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
    d->dwFormatTag = WAVE_FORMAT_PCM;
    d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    Describe(f, d->szFormat, sizeof d->szFormat);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatChoose(ACMFORMATCHOOSE* c) noexcept
{
    if (!c || c->cbStruct < sizeof(ACMFORMATCHOOSE) || !c->pwfx) return MMSYSERR_INVALPARAM;
    // A hook that opens another chooser from inside the dialog ends up here.
    if (choosing) return ACMERR_BUSY;
    ChooseState st{c, Listed(*c)};
    if (st.formats.empty()) return ACMERR_NOTPOSSIBLE;
    HINSTANCE instance{};
    LPCSTR name = "FORMAT_CHOOSE";
    HINSTANCE library{};
    if ((c->fdwStyle & ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE) && c->pszTemplateName) {
        instance = c->hInstance;
        name = c->pszTemplateName;
    } else {
        AcmRegisterModule();
        library = LoadLibrary("MSACM.DLL");
        if (WORD(library) < 32) return ACMERR_NOTPOSSIBLE;
        instance = library;
    }
    // Set only after the last early return, so a failed start cannot leave the chooser marked
    // busy.
    choosing = &st;
    const int16_t r = DialogBox(instance, name, c->hwndOwner, ChooseDlgProc);
    choosing = nullptr;
    // With the caller's template library is still null, so only the load made here is released,
    // and not before the dialog that used its template has ended.
    if (WORD(library) >= 32) FreeLibrary(library);
    // -1 means the dialog could not be created. Other values are ignored, since IDOK can accompany
    // an error in st.result.
    if (r == -1) return ACMERR_NOTPOSSIBLE;
    return st.result;
}

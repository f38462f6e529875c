// ICDELT.DRV, handler 'delt': the temporal test codec. A key frame holds the
// whole frame; a delta frame holds only the bytes that changed from the frame
// before, as (skip, count, bytes) records. The quality (and the sensitivity of
// its configure dialog, kept as the codec's state) lets 24-bit bytes that
// change by little count as unchanged. The decoder keeps the last frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "kernel/resource.h"
#include "user/user.h"
#include "video_internal.h"

// Implements a video codec behind one driver entry point: DriverProc finds the Instance for the
// caller's id and hands frames to Compress or Decompress. Compress writes the whole frame after a
// 'K' or the changed bytes after a 'D', and updates prevEnc the way the decoder will update its
// own copy. Apply does the same on the other side in prevDec, from which the output is converted.
// A begin message drops the held frame of its side, so a sequence has to start with a key frame.
// The two sides keep separate frame buffers, so one open codec can do both.
const ResourceSet* ResourceSet_MSVIDEO() noexcept;

namespace {

constexpr DWORD FCC_DELT = VideoFourCC('d', 'e', 'l', 't');
// For 24-bit frames with sensitivity 0 this gives a threshold of (10000 - 7500) * 32 / 10000 = 8.
constexpr DWORD DEFAULT_QUALITY = 7500;
constexpr DWORD DEFAULT_KEY_RATE = 15;
constexpr WORD SENSITIVITY_MAX = 32;
constexpr WORD CONFIG_DIALOG = 200, IDC_SENSITIVITY = 201;
constexpr size_t FRAME_HEAD = 4;   // 'K' or 'D' and three zero bytes

// The codec state that ICM_GETSTATE hands out and ICM_SETSTATE takes back.
struct DeltState {
    DWORD fcc;           // 'delt'
    WORD sensitivity;    // 0 to 32
    WORD reserved;
};
// The state is copied as raw bytes and its size is what the state messages return, so a change of
// layout would break blocks that callers have saved.
static_assert(sizeof(DeltState) == 8);

struct Instance {
    DeltState state{FCC_DELT, 0, 0};
    // Stands in when a compress call passes 0xFFFFFFFF as its quality. It is not part of
    // DeltState, so saving and restoring the state leaves it out.
    DWORD quality = DEFAULT_QUALITY;
    std::vector<BYTE> prevEnc;   // the frame the decoder will hold after the last compressed frame
    // Set by a key frame, cleared when compression begins or ends; while false, the next frame is
    // made a key frame.
    bool havePrev = false;
    std::vector<BYTE> prevDec;   // the last decoded frame, in the compressed format's depth
    // While false, a 'D' frame is refused, since there is nothing to apply it to.
    bool haveDec = false;
};

std::map<DWORD, Instance>& Instances() noexcept
{
    static std::map<DWORD, Instance> instances;
    return instances;
}
// Starts at 1 because DRV_OPEN returns 0 for failure.
DWORD nextId = 1;

// The 4096 limits keep the largest frame at 4096 * 4096 * 3 = 50331648 bytes, well inside a DWORD
// size field.
bool IsDelt(const BITMAPINFOHEADER* h) noexcept
{
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != FCC_DELT) return false;
    if (h->biBitCount != 8 && h->biBitCount != 16 && h->biBitCount != 24) return false;
    return h->biWidth >= 1 && h->biWidth <= 4096 && h->biHeight >= 1 && h->biHeight <= 4096;
}
// Bottom-up input only: rows are stored in the order given, and IsDelt refuses the negative height
// that would mark them as top-down.
bool RgbIn(const BITMAPINFOHEADER* h) noexcept { return VideoIsRgbFormat(h) && h->biHeight > 0; }

// The largest byte difference that Delta treats as no change. Quality adds from 0 (at 10000) to 32
// (at 0) and sensitivity up to 32 more: quality 5000 with sensitivity 4 gives 16 + 4 = 20.
int Threshold(const Instance& inst, DWORD quality, WORD bits) noexcept
{
    if (bits != 24) return 0;   // indices and packed 5-5-5 words change meaning with any bit
    const DWORD q = std::min<DWORD>(quality, 10000);
    return std::min(64, int((10000 - q) * 32 / 10000) + inst.state.sensitivity);
}

// Low byte first, as Apply reads it. The value must fit 16 bits, which is why Delta stops both of
// its counts at 0xFFFF.
void PutWord(std::vector<BYTE>& out, size_t v) noexcept
{
    out.push_back(BYTE(v & 0xFF));
    out.push_back(BYTE(v >> 8));
}

// The frame as a delta against the previous one; updates what the decoder will hold.
std::vector<BYTE> Delta(Instance& inst, const BYTE* cur, size_t n, int t) noexcept
{
    std::vector<BYTE> out = {'D', 0, 0, 0};
    // prevEnc must already hold n bytes; Compress makes a key frame instead when the sizes differ.
    BYTE* prev = inst.prevEnc.data();
    size_t i = 0;
    while (i < n) {
        // Skipped bytes are not copied to prev, so small changes are measured from what the
        // decoder holds and cannot pile up. With t = 8, a byte held as 100 that moves to 106 is
        // skipped; when it reaches 110 the difference is 10 and it is sent.
        size_t skip = 0;
        while (i + skip < n && skip < 0xFFFF && std::abs(int(cur[i + skip]) - int(prev[i + skip])) <= t) ++skip;
        i += skip;
        size_t count = 0;
        while (i + count < n && count < 0xFFFF && std::abs(int(cur[i + count]) - int(prev[i + count])) > t) ++count;
        // Unchanged bytes at the end need no record. A zero count before the end is still written:
        // 70000 unchanged bytes and then one changed byte give (65535, 0) and (4465, 1).
        if (count == 0 && i >= n) break;
        PutWord(out, skip);
        PutWord(out, count);
        out.insert(out.end(), cur + i, cur + i + count);
        std::memcpy(prev + i, cur + i, count);
        i += count;
        if (out.size() > n + FRAME_HEAD) break;   // no smaller than a key frame: stop early
    }
    return out;
}

// lpOutput must have room for the frame plus FRAME_HEAD bytes, the size ICM_COMPRESS_GET_SIZE
// reports. The previous frame comes from the Instance, not from the caller's structure.
LRESULT Compress(Instance& inst, const ICCOMPRESS& c) noexcept
{
    const BITMAPINFOHEADER* in = c.lpbiInput;
    if (!RgbIn(in) || !c.lpInput || !c.lpOutput || !c.lpbiOutput) return ICERR_BADPARAM;
    const size_t n = VideoFrameBytes(*in);
    const BYTE* cur = static_cast<const BYTE*>(c.lpInput);
    BYTE* out = static_cast<BYTE*>(c.lpOutput);
    const DWORD quality = c.dwQuality == 0xFFFFFFFF ? inst.quality : c.dwQuality;
    // A new frame size forces a key frame too, because Delta compares against a buffer of the same
    // length.
    bool key = (c.dwFlags & ICCOMPRESS_KEYFRAME) || !inst.havePrev || inst.prevEnc.size() != n;
    size_t size = 0;
    if (!key) {
        const std::vector<BYTE> backup = inst.prevEnc;
        const std::vector<BYTE> delta = Delta(inst, cur, n, Threshold(inst, quality, in->biBitCount));
        // A delta no shorter than a key frame is dropped for one. This bounds the output at n +
        // FRAME_HEAD bytes and also catches a delta that Delta cut short, which is longer than
        // that.
        if (delta.size() < n + FRAME_HEAD) {
            std::memcpy(out, delta.data(), delta.size());
            size = delta.size();
        } else {
            inst.prevEnc = backup;
            key = true;
        }
    }
    if (key) {
        out[0] = 'K';
        out[1] = out[2] = out[3] = 0;
        std::memcpy(out + FRAME_HEAD, cur, n);
        inst.prevEnc.assign(cur, cur + n);
        inst.havePrev = true;
        size = n + FRAME_HEAD;
    }
    CodecMakeFormat(*in, c.lpbiOutput, FCC_DELT, in->biBitCount);
    // Decompress takes its input length from this field, so it has to be the size of this very
    // frame.
    c.lpbiOutput->biSizeImage = DWORD(size);
    if (c.lpdwFlags) *c.lpdwFlags = key ? AVIIF_KEYFRAME : 0;
    if (c.lpckid) *c.lpckid = VideoFourCC(0, 0, 'd', 'c');
    return ICERR_OK;
}

// Applies a frame of length bytes to the held frame; false for a damaged one.
bool Apply(Instance& inst, const BITMAPINFOHEADER& h, const BYTE* in, size_t length) noexcept
{
    const size_t n = VideoFrameBytes(h);
    if (length < FRAME_HEAD) return false;
    if (in[0] == 'K') {
        // Bytes beyond the n of a key frame are ignored.
        if (length - FRAME_HEAD < n) return false;
        inst.prevDec.assign(in + FRAME_HEAD, in + FRAME_HEAD + n);
        inst.haveDec = true;
        return true;
    }
    // A 'D' frame with nothing after its head is valid and repeats the held frame.
    if (in[0] != 'D' || !inst.haveDec || inst.prevDec.size() != n) return false;
    size_t pos = 0;
    for (size_t i = FRAME_HEAD; i < length;) {
        if (length - i < 4) return false;
        const size_t skip = size_t(in[i] | in[i + 1] << 8), count = size_t(in[i + 2] | in[i + 3] << 8);
        i += 4;
        // The order of the tests matters: skip is held to n - pos first, so n - pos - skip cannot
        // wrap around when count is compared with it.
        if (count > length - i || skip > n - pos || count > n - pos - skip) return false;
        pos += skip;
        std::memcpy(inst.prevDec.data() + pos, in + i, count);
        pos += count;
        i += count;
    }
    return true;
}

// Updates the held frame first and then converts it. Deltas build on the held frame, not on the
// caller's buffer, so the output depth may change from one call to the next.
LRESULT Decompress(Instance& inst, const ICDECOMPRESS& d) noexcept
{
    const BITMAPINFOHEADER* in = d.lpbiInput;
    if (!IsDelt(in) || !VideoIsRgbFormat(d.lpbiOutput) || !CodecSameSize(*in, *d.lpbiOutput) || !d.lpInput ||
        !d.lpOutput)
        return ICERR_BADFORMAT;
    if (in->biSizeImage == 0) return ICERR_BADSIZE;
    if (!Apply(inst, *in, static_cast<const BYTE*>(d.lpInput), in->biSizeImage)) return ICERR_BADFORMAT;
    // A header with room for 256 colour entries of 4 bytes, to describe prevDec in its own depth.
    std::vector<BYTE> fmt(sizeof(BITMAPINFOHEADER) + 1024);
    auto* rgb = reinterpret_cast<BITMAPINFOHEADER*>(fmt.data());
    CodecMakeFormat(*in, rgb, BI_RGB, in->biBitCount);
    return VideoConvertFrame(*rgb, inst.prevDec.data(), *d.lpbiOutput, d.lpOutput) ? ICERR_OK : ICERR_BADFORMAT;
}

// The state the modal configure dialog edits (one dialog at a time).
DeltState* editing = nullptr;

BOOL CALLBACK ConfigDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (msg) {
    case WM_INITDIALOG:
        editing = LParamToPtr<DeltState>(lParam);
        SetDlgItemInt(dialog, IDC_SENSITIVITY, editing->sensitivity, FALSE);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            BOOL ok = FALSE;
            const UINT v = GetDlgItemInt(dialog, IDC_SENSITIVITY, &ok, FALSE);
            // Text that is no number, or a value above 32, beeps and leaves the dialog open for
            // another try.
            if (!ok || v > SENSITIVITY_MAX) {
                MessageBeep(0);
                return TRUE;
            }
            if (editing) editing->sensitivity = WORD(v);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// ICQUERY just asks whether there is a dialog; any other p1 carries the parent window in its low
// word.
LRESULT Configure(Instance& inst, LPARAM p1) noexcept
{
    if (p1 == ICQUERY) return ICERR_OK;
    // The dialog edits a copy, so leaving it by Cancel keeps the codec's state as it was.
    DeltState edit = inst.state;
    // The module name must match the one in ICDELT_MODULE, through which the dialog resource is
    // found.
    const int16_t r = DialogBoxParam(GetModuleHandle("ICDELT"), MAKEINTRESOURCE(CONFIG_DIALOG), HWND(WORD(p1)),
                                     ConfigDlgProc, PtrToLParam(&edit));
    if (r == IDOK) inst.state = edit;
    return ICERR_OK;
}

LRESULT CALLBACK DriverProc(DWORD id, HDRVR, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    LRESULT r = 0;
    if (CodecCommonMessage(msg, &r)) return r;
    // Handled before the lookup because no Instance exists yet. The id returned here is what the
    // later messages must pass.
    if (msg == DRV_OPEN) {
        if (!CodecOpenIsVideo(p2)) return 0;
        const DWORD made = nextId++;
        Instances()[made] = Instance{};
        return LRESULT(made);
    }
    auto it = Instances().find(id);
    if (it == Instances().end()) return ICERR_BADHANDLE;
    Instance& inst = it->second;
    // These readings of p1 and p2 hold for the format messages; other cases interpret the raw
    // values themselves.
    const auto* in = LParamToPtr<const BITMAPINFOHEADER>(p1);
    auto* out = LParamToPtr<BITMAPINFOHEADER>(p2);
    switch (msg) {
    // The erase destroys inst, so nothing may touch it afterwards.
    case DRV_CLOSE: Instances().erase(it); return 1;
    case ICM_GETINFO:
        return CodecGetInfo(p1, p2, FCC_DELT, VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC, "Delta",
                            "Delta Frames (temporal test codec)");
    case ICM_GETSTATE:
        // Without a buffer the caller learns how many bytes to provide.
        if (!p1) return sizeof(DeltState);
        if (p2 < LPARAM(sizeof(DeltState))) return 0;
        std::memcpy(LParamToPtr<void>(p1), &inst.state, sizeof(DeltState));
        return sizeof(DeltState);
    case ICM_SETSTATE: {
        if (!p1) {
            inst.state = DeltState{FCC_DELT, 0, 0};
            return 0;
        }
        // Checked in a local copy, so a rejected block leaves the present state in force.
        DeltState s{};
        if (p2 < LPARAM(sizeof s)) return 0;
        std::memcpy(&s, LParamToPtr<void>(p1), sizeof s);
        if (s.fcc != FCC_DELT || s.sensitivity > SENSITIVITY_MAX) return 0;
        inst.state = s;
        return sizeof s;
    }
    case ICM_CONFIGURE: return Configure(inst, p1);
    case ICM_ABOUT: return ICERR_UNSUPPORTED;
    case ICM_GETDEFAULTQUALITY:
        if (auto* q = LParamToPtr<DWORD>(p1)) *q = DEFAULT_QUALITY;
        return ICERR_OK;
    case ICM_GETQUALITY:
        if (auto* q = LParamToPtr<DWORD>(p1)) *q = inst.quality;
        return ICERR_OK;
    case ICM_SETQUALITY:
        inst.quality = std::min<DWORD>(DWORD(p1), 10000);
        return ICERR_OK;
    case ICM_GETDEFAULTKEYFRAMERATE:
        if (auto* k = LParamToPtr<DWORD>(p1)) *k = DEFAULT_KEY_RATE;
        return ICERR_OK;
    case ICM_COMPRESS_QUERY:
        return RgbIn(in) && (!out || (IsDelt(out) && CodecSameSize(*in, *out))) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_BEGIN:
        if (!RgbIn(in)) return ICERR_BADFORMAT;
        // Makes the first frame of the new sequence a key frame, even if an earlier sequence was
        // not ended.
        inst.havePrev = false;
        return ICERR_OK;
    case ICM_COMPRESS_GET_FORMAT:
        if (!RgbIn(in)) return ICERR_BADFORMAT;
        if (!out) return CodecFormatBytes(*in);
        CodecMakeFormat(*in, out, FCC_DELT, in->biBitCount);
        out->biSizeImage = DWORD(VideoFrameBytes(*in) + FRAME_HEAD);
        return ICERR_OK;
    // The size of a key frame, which no delta that Compress sends can reach.
    case ICM_COMPRESS_GET_SIZE: return RgbIn(in) ? LRESULT(VideoFrameBytes(*in) + FRAME_HEAD) : 0;
    case ICM_COMPRESS_END: inst.havePrev = false; return ICERR_OK;
    case ICM_COMPRESS: {
        const auto* c = LParamToPtr<const ICCOMPRESS>(p1);
        return c ? Compress(inst, *c) : ICERR_BADPARAM;
    }
    case ICM_DECOMPRESS_QUERY:
        return IsDelt(in) && (!out || (VideoIsRgbFormat(out) && CodecSameSize(*in, *out))) ? ICERR_OK
                                                                                           : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_BEGIN:
        if (!IsDelt(in)) return ICERR_BADFORMAT;
        // The first frame decoded after this must be a key frame.
        inst.haveDec = false;
        return ICERR_OK;
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_GET_PALETTE:
        if (!IsDelt(in)) return ICERR_BADFORMAT;
        if (!out) return CodecFormatBytes(*in);
        CodecMakeFormat(*in, out, BI_RGB, msg == ICM_DECOMPRESS_GET_PALETTE ? WORD(8) : in->biBitCount);
        return ICERR_OK;
    case ICM_DECOMPRESS_END: inst.haveDec = false; return ICERR_OK;
    case ICM_DECOMPRESS: {
        const auto* d = LParamToPtr<const ICDECOMPRESS>(p1);
        return d ? Decompress(inst, *d) : ICERR_BADPARAM;
    }
    default: return ICERR_UNSUPPORTED;
    }
}

// The compressor manager looks the entry point up by this name.
const ModuleExport EXPORTS[] = {{"DriverProc", 1, ModuleExportProc(&DriverProc)}};

}  // namespace

// The resource set is fetched while this object is initialised, so that function must not depend
// on static objects of other source files being ready.
const ModuleDesc ICDELT_MODULE{"ICDELT.DRV", "ICDELT", MODULE_LIBRARY, nullptr,  nullptr,
                               nullptr,      EXPORTS,  ResourceSet_MSVIDEO(), 0};

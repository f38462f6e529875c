// PCM sound conversion in one pass: the sample rate by the nearest earlier
// source frame, 8 and 16 bits, and mono and stereo.
#include "conv_library.h"

namespace fgconv {
namespace {

// A format this conversion takes: 8 or 16 bits, one or two channels, and a
// block alignment that is exactly one frame of them. Any other alignment
// would make the frames read or written disagree with the data's size.
bool Supported(const PCMWAVEFORMAT& f) noexcept
{
    const WORD bits = f.wBitsPerSample, channels = f.wf.nChannels;
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2) &&
           f.wf.nBlockAlign == channels * bits / 8;
}

const PCMWAVEFORMAT& DefaultFormat(LibraryData& lib) noexcept
{
    if (!lib.defaultFormatReady) {
        lib.defaultFormat = PCMWAVEFORMAT{{WAVE_FORMAT_PCM, 1, 22050, 22050, 1}, 8};
        lib.defaultFormatReady = true;
    }
    return lib.defaultFormat;
}

// One frame on its way: a byte (L = 1), a word (L = 2) or two words (L = 4).
struct Frame {
    int size;  // L
    BYTE b;
    WORD w;
    int16_t left, right;
};

inline BYTE High(WORD w) noexcept
{
    return BYTE(w >> 8);
}

}  // namespace

DWORD FGAUDIOCONVERT(const PCMWAVEFORMAT* srcFormat, const BYTE* srcData, DWORD srcBytes,
                     const PCMWAVEFORMAT* dstFormat, BYTE* dstData) noexcept
{
    LibraryData* lib = Shared();
    if (!lib || !srcFormat || !dstFormat) return 0;
    // A source that names no sample size is the default 22,050 Hz 8-bit mono.
    const PCMWAVEFORMAT& src = srcFormat->wBitsPerSample == 0 ? DefaultFormat(*lib) : *srcFormat;
    const PCMWAVEFORMAT& dst = *dstFormat;
    if (src.wf.nBlockAlign == 0 || src.wf.nSamplesPerSec == 0) return 0;
    if (!Supported(src) || !Supported(dst)) return 0;

    // The products are taken in 64 bits, so no call is too long for them.
    const uint64_t srcRate = src.wf.nSamplesPerSec, dstRate = dst.wf.nSamplesPerSec;
    const uint64_t n = uint64_t(srcBytes / src.wf.nBlockAlign) * dstRate / srcRate;
    if (n * dst.wf.nBlockAlign > 0xFFFFFFFFu) return 0;
    if (!srcData || !dstData) return DWORD(n * dst.wf.nBlockAlign);

    const bool rateDiffers = srcRate != dstRate;
    const bool sizeDiffers = src.wBitsPerSample != dst.wBitsPerSample;
    const bool shrink = dst.wBitsPerSample < src.wBitsPerSample;
    const bool channelsDiffer = src.wf.nChannels != dst.wf.nChannels;
    const bool merge = dst.wf.nChannels < src.wf.nChannels;
    const int srcSize = src.wf.nBlockAlign;
    int size = 0;
    BYTE* out = dstData;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t m = rateDiffers ? i * srcRate / dstRate : i;
        Frame f{srcSize, 0, 0, 0, 0};
        const BYTE* p = srcData + m * uint64_t(srcSize);
        if (srcSize == 1)
            f.b = p[0];
        else if (srcSize == 2)
            f.w = ReadWord(p);
        else
            f.left = int16_t(ReadWord(p)), f.right = int16_t(ReadWord(p + 2));

        if (sizeDiffers) {
            if (shrink && f.size == 2) {
                f.b = BYTE(High(f.w) ^ 128);
                f.size = 1;
            } else if (shrink && f.size == 4) {
                f.w = WORD((High(WORD(f.left)) ^ 128) | (High(WORD(f.right)) ^ 128) << 8);
                f.size = 2;
            } else if (!shrink && f.size == 1) {
                f.w = WORD((f.b ^ 128) << 8);
                f.size = 2;
            } else if (!shrink && f.size == 2) {
                f.left = int16_t(WORD((BYTE(f.w) ^ 128) << 8));
                f.right = int16_t(WORD((High(f.w) ^ 128) << 8));
                f.size = 4;
            }
        }
        if (channelsDiffer) {
            if (merge && f.size == 2) {
                f.b = BYTE((unsigned(BYTE(f.w)) + High(f.w)) / 2);
                f.size = 1;
            } else if (merge && f.size == 4) {
                f.w = WORD(int16_t(f.left / 2 + f.right / 2));  // each halved toward zero
                f.size = 2;
            } else if (!merge && f.size == 1) {
                f.w = WORD(f.b * 257);
                f.size = 2;
            } else if (!merge && f.size == 2) {
                f.left = f.right = int16_t(f.w);
                f.size = 4;
            }
        }
        if (f.size == 1)
            out[0] = f.b;
        else if (f.size == 2)
            WriteWord(out, f.w);
        else
            WriteWord(out, WORD(f.left)), WriteWord(out + 2, WORD(f.right));
        out += f.size;
        size = f.size;
    }
    return DWORD(n * uint64_t(size));
}

}  // namespace fgconv

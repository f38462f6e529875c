// The PCM driver's streams: 8 or 16 bits, mono or stereo, any rate, to any
// other. Samples are taken to 16-bit values, channels mixed or doubled, the
// rate changed by linear interpolation on an exact rational step, and the
// values written in the destination's coding. The last source frame and the
// counts of frames in and out are the stream's state, so a conversion cut
// into any number of calls gives the same bytes as one call.
#include <algorithm>
#include <cstring>

#include "acm.h"
#include "acm_internal.h"
#include "kernel/handle_space.h"

namespace {

struct Stream {
    WAVEFORMATEX src{}, dst{};
    uint64_t inFrames = 0;    // source frames taken so far
    uint64_t outFrames = 0;   // destination frames made so far
    int32_t last[2] = {0, 0}; // the last source frame, mixed to the destination's channels
};

HandleSpace<Stream>& Streams() noexcept
{
    static HandleSpace<Stream> streams;
    return streams;
}

int32_t ReadSample(const WAVEFORMATEX& f, const BYTE* frame, WORD channel) noexcept
{
    if (f.wBitsPerSample == 8) return (int32_t(frame[channel]) - 128) << 8;
    return int16_t(frame[2 * channel] | frame[2 * channel + 1] << 8);
}

void WriteSample(const WAVEFORMATEX& f, BYTE* frame, WORD channel, int32_t v) noexcept
{
    if (f.wBitsPerSample == 8) {
        frame[channel] = BYTE(std::clamp((v + 128) >> 8, -128, 127) + 128);   // rounded, clipped
        return;
    }
    const int16_t s = int16_t(std::clamp(v, -32768, 32767));
    frame[2 * channel] = BYTE(s & 0xFF);
    frame[2 * channel + 1] = BYTE((s >> 8) & 0xFF);
}

// The source frame in the destination's channels.
void Take(const Stream& s, const BYTE* frame, int32_t out[2]) noexcept
{
    const int32_t l = ReadSample(s.src, frame, 0);
    const int32_t r = s.src.nChannels == 2 ? ReadSample(s.src, frame, 1) : l;
    if (s.dst.nChannels == 1) {
        const int32_t sum = l + r;
        out[0] = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);   // the mean, rounded towards minus infinity
        out[1] = out[0];
    } else {
        out[0] = l;
        out[1] = r;
    }
}

int64_t FloorDiv(int64_t a, int64_t b) noexcept { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void Emit(Stream& s, const int32_t a[2], const int32_t b[2], uint64_t j, BYTE* out) noexcept
{
    const int64_t sr = s.src.nSamplesPerSec, dr = s.dst.nSamplesPerSec;
    const int64_t rem = int64_t(j) * sr % dr;
    for (WORD c = 0; c < s.dst.nChannels; ++c) {
        const int64_t v = int64_t(a[c]) * (dr - rem) + int64_t(b[c]) * rem;
        WriteSample(s.dst, out, c, int32_t(FloorDiv(2 * v + dr, 2 * dr)));
    }
}

}  // namespace

bool AcmPcmSupported(const WAVEFORMATEX& f) noexcept
{
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 100000) return false;
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, LPCWAVEFORMATEX source, LPCWAVEFORMATEX dest, void* filter,
                       DWORD, DWORD, DWORD flags) noexcept
{
    if (!source || !dest) return MMSYSERR_INVALPARAM;
    if (filter) return MMSYSERR_NOTSUPPORTED;
    if ((flags & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_INVALFLAG;
    if (!AcmPcmSupported(*source) || !AcmPcmSupported(*dest)) return ACMERR_NOTPOSSIBLE;
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    if (!stream) return MMSYSERR_INVALPARAM;
    auto s = std::make_unique<Stream>();
    s->src = *source;
    s->dst = *dest;
    s->src.cbSize = s->dst.cbSize = 0;
    const WORD value = Streams().Insert(std::move(s));
    if (!value) return MMSYSERR_NOMEM;
    *stream = HACMSTREAM(value);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) noexcept
{
    return Streams().Remove(stream) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) noexcept
{
    const Stream* s = stream ? Streams().Find(stream) : nullptr;
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!output) return MMSYSERR_INVALPARAM;
    const bool fromSource = (flags & ACM_STREAMSIZEF_DESTINATION) == 0;
    const WAVEFORMATEX& a = fromSource ? s->src : s->dst;
    const WAVEFORMATEX& b = fromSource ? s->dst : s->src;
    const uint64_t frames = input / a.nBlockAlign;
    // One more frame than the rates give: a conversion may make it from the frame carried over.
    const uint64_t other = (frames * b.nSamplesPerSec + a.nSamplesPerSec - 1) / a.nSamplesPerSec + 1;
    const uint64_t bytes = other * b.nBlockAlign;
    if (bytes > 0xFFFFFFFF) return ACMERR_NOTPOSSIBLE;
    *output = DWORD(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) noexcept
{
    if (!stream || !Streams().Find(stream)) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) noexcept
{
    if (!stream || !Streams().Find(stream)) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) noexcept
{
    Stream* s = stream ? Streams().Find(stream) : nullptr;
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    if (flags & ACM_STREAMCONVERTF_START) *s = Stream{s->src, s->dst};
    const uint64_t sr = s->src.nSamplesPerSec, dr = s->dst.nSamplesPerSec;
    const WORD inAlign = s->src.nBlockAlign, outAlign = s->dst.nBlockAlign;
    const uint64_t count = header->cbSrcLength / inAlign, room = header->cbDstLength / outAlign;
    const uint64_t first = s->inFrames, known = first + count;
    // Source frame idx: the frame carried from the call before, or one of this call's.
    auto frame = [&](uint64_t idx, int32_t out[2]) {
        if (idx < first) std::memcpy(out, s->last, 2 * sizeof(int32_t));
        else Take(*s, header->pbSrc + size_t(idx - first) * inAlign, out);
    };
    // Destination frame j lies at source position j * sr / dr, between frames a and a + 1.
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    uint64_t made = 0;
    bool full = false;
    for (;;) {
        const uint64_t j = s->outFrames, a = j * sr / dr, rem = j * sr % dr;
        const uint64_t need = rem ? a + 1 : a;
        if (a >= known || (need >= known && !end)) break;   // the frames it needs are still to come
        if (made == room) {
            full = true;
            break;
        }
        int32_t fa[2], fb[2];
        frame(a, fa);
        if (need < known) frame(need, fb);
        else std::memcpy(fb, fa, sizeof fb);   // past the end the last frame holds
        Emit(*s, fa, fb, j, header->pbDst + size_t(made) * outAlign);
        ++made;
        ++s->outFrames;
    }
    // Source frames are taken up to the one the next destination frame starts from;
    // when the destination filled up, the rest stays with the caller.
    uint64_t used = count;
    if (full) {
        const uint64_t a = s->outFrames * sr / dr;
        used = a + 1 > first ? std::min(count, a + 1 - first) : 0;
    }
    if (used > 0) frame(first + used - 1, s->last);
    s->inFrames = first + used;
    header->cbSrcLengthUsed = DWORD(used * inAlign);
    header->cbDstLengthUsed = DWORD(made * outAlign);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

size_t AcmStreamOpenCount() noexcept { return Streams().Count(); }

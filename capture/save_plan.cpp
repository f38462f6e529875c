// The pieces of a save that prepare the new movie and feed its audio: the
// edited options applied to its headers and indexes, the audio lead of a
// plain save, the audio converted through ACM with the bytes a conversion
// leaves over carried into the next, the one-second data-rate window, and
// the temporary file's name.
#include <algorithm>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr DWORD MAX_SLOTS = 0xFFFE;

// Gives a table exactly n entries, the ones past its old count empty.
bool ResizeTable(HGLOBAL* handle, MovieIndexEntry** table, WORD* count, DWORD n) noexcept
{
    if (n > MAX_SLOTS || !MovieIndexReserve(handle, table, n)) return false;
    for (DWORD i = *count; i < n; ++i) (*table)[i] = MovieIndexEntry{};
    *count = WORD(n);
    return true;
}

bool FirstFrameHoldsData(const MovieRecord* m) noexcept
{
    return m->videoStreamCount && m->videoIndex && m->videoIndexCount && m->videoIndex[0].length;
}

bool TwoStreams(const MovieRecord* m) noexcept
{
    return m->videoStreamCount + m->audioStreamCount >= 2;
}

// Puts lead empty frames in front of the video and as many empty audio
// entries behind the audio; they become the initial frames.
bool AddLead(MovieRecord* m, DWORD lead) noexcept
{
    const WORD frames = m->videoIndexCount, sounds = m->audioIndexCount;
    if (DWORD(frames) + lead > MAX_SLOTS || DWORD(sounds) + lead > MAX_SLOTS) return false;
    if (!MovieIndexReserve(&m->videoIndexHandle, &m->videoIndex, frames + lead)) return false;
    if (m->audioStreamCount &&
        !ResizeTable(&m->audioIndexHandle, &m->audioIndex, &m->audioIndexCount, sounds + lead))
        return false;
    std::memmove(static_cast<void*>(m->videoIndex + lead), m->videoIndex, frames * sizeof(MovieIndexEntry));
    for (DWORD i = 0; i < lead; ++i) m->videoIndex[i] = MovieIndexEntry{};
    m->videoIndexCount = WORD(frames + lead);
    m->mainHeader.dwInitialFrames = lead;
    m->audioHeader.dwInitialFrames = lead;
    MovieSyncPalChangeSlots(m);
    return true;
}

// The target audio format takes the stream's place, when the dialog left one.
void TakeTargetFormat(MovieRecord* m) noexcept
{
    const auto& target = *reinterpret_cast<const WAVEFORMATEX*>(SavePlan().targetFormat);
    if (target.nBlockAlign == 0 || target.nAvgBytesPerSec == 0) return;
    std::memcpy(m->audioFormat, SavePlan().targetFormat, MOVIE_AUDIO_FORMAT_BYTES);
    WAVEFORMATEX& a = m->Audio();
    a.cbSize = a.wFormatTag == WAVE_FORMAT_PCM
                   ? 0
                   : WORD(std::min<DWORD>(a.cbSize, MOVIE_AUDIO_FORMAT_BYTES - sizeof(WAVEFORMATEX)));
}

// The audio stream's header for its new format: its length in the new
// blocks, scale and sample size the block, rate the bytes per second.
void RescaleAudioHeader(MovieRecord* m) noexcept
{
    AVIStreamHeader& h = m->audioHeader;
    const WAVEFORMATEX& a = m->Audio();
    const double align = a.nBlockAlign ? a.nBlockAlign : 1;
    const double rate = h.dwRate ? h.dwRate : 1;
    const double length = double(h.dwLength) * double(h.dwScale) * double(a.nAvgBytesPerSec) / (rate * align);
    h.dwLength = DWORD(std::clamp(length, 0.0, 4294967295.0));
    h.dwScale = h.dwSampleSize = a.nBlockAlign;
    h.dwRate = a.nAvgBytesPerSec;
    h.dwQuality = a.wFormatTag == WAVE_FORMAT_PCM ? 10000 : 0;
    h.dwInitialFrames = m->mainHeader.dwInitialFrames;
}

// Regroups the audio into one entry per video entry, every n-th carrying it.
bool PackAudio(MovieRecord* m, const SaveOptions& options, WORD every) noexcept
{
    const DWORD slots = m->videoStreamCount ? m->videoIndexCount : m->audioIndexCount;
    if (!ResizeTable(&m->audioIndexHandle, &m->audioIndex, &m->audioIndexCount, slots)) return false;
    SaveOptions packing = options;
    packing.audioPackEvery = every;
    MoviePackAudio(m, &packing);
    return true;
}

// Rescales a count of frames from one frame time to another, rounded.
uint64_t Rescale(uint64_t frames, uint64_t oldTime, uint64_t newTime) noexcept
{
    return (2 * frames * oldTime / newTime + 1) / 2;
}

// ---- Audio conversion -------------------------------------------------------

void EndConversion(SavePlanState& p) noexcept
{
    if (p.stream) acmStreamClose(p.stream, 0);
    if (p.convertedHandle) {
        GlobalUnlock(p.convertedHandle);
        GlobalFree(p.convertedHandle);
    }
    const BYTE* keep = p.targetFormat;
    BYTE target[MOVIE_AUDIO_FORMAT_BYTES];
    std::memcpy(target, keep, sizeof target);
    const uint64_t sum = p.windowSum, largest = p.windowLargest;
    p = SavePlanState{};
    std::memcpy(p.targetFormat, target, sizeof target);
    p.windowSum = sum;
    p.windowLargest = largest;
}

DWORD LargestChunk(const MovieRecord* m) noexcept
{
    DWORD largest = 0;
    for (WORD i = 0; m->audioIndex && i < m->audioIndexCount; ++i)
        largest = std::max(largest, m->audioIndex[i].length);
    return largest;
}

// The room of a global block from p to its end.
DWORD BlockRoom(const BYTE* p) noexcept
{
    const HGLOBAL h = GlobalFindBlock(p, 1);
    if (!h) return 0;
    GlobalLockGuard lock(h);
    const BYTE* base = static_cast<const BYTE*>(lock.Get());
    return base ? GlobalSize(h) - DWORD(p - base) : 0;
}

LONG Begin(MovieRecord* source, BYTE* sourceAudio, MovieRecord* m, BOOL convert) noexcept
{
    SavePlanState& p = SavePlan();
    EndConversion(p);
    if (!convert) return 1;
    const WAVEFORMATEX* from = &source->Audio();
    const WAVEFORMATEX* to = &m->Audio();
    if (acmStreamOpen(&p.stream, HACMDRIVER{}, from, to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0 &&
        acmStreamOpen(&p.stream, HACMDRIVER{}, from, to, nullptr, 0, 0, 0) != 0) {
        p.stream = HACMSTREAM{};
        return 0;
    }
    DWORD size = 0;
    const DWORD largest = LargestChunk(source);
    if (acmStreamSize(p.stream, largest, &size, ACM_STREAMSIZEF_SOURCE) != 0 ||
        uint64_t(size) + to->nBlockAlign > 0x7FFFFFFF) {
        EndConversion(p);
        return 0;
    }
    p.convertedBytes = size + to->nBlockAlign;
    p.convertedHandle = GlobalAlloc(GMEM_MOVEABLE, p.convertedBytes);
    p.converted = p.convertedHandle ? static_cast<BYTE*>(GlobalLock(p.convertedHandle)) : nullptr;
    ACMSTREAMHEADER& h = p.header;
    h = ACMSTREAMHEADER{};
    h.cbStruct = sizeof h;
    h.pbSrc = sourceAudio;
    h.cbSrcLength = largest;
    h.pbDst = p.converted;
    h.cbDstLength = p.convertedBytes;
    if (!p.converted || acmStreamPrepareHeader(p.stream, &h, 0) != 0) {
        EndConversion(p);
        return 0;
    }
    acmStreamUnprepareHeader(p.stream, &h, 0);
    p.converting = true;
    return 1;
}

// The next source chunk with data, from the slot the conversion stands at.
const MovieIndexEntry* NextSource(const MovieRecord* source, const SavePlanState& p) noexcept
{
    for (WORD s = p.nextSourceSlot; source->audioIndex && s < source->audioIndexCount; ++s)
        if (source->audioIndex[s].length) return &source->audioIndex[s];
    return nullptr;
}

// Takes the next source chunk into to (room bytes): its length, 0 when none
// is left, -1 when it cannot be read or does not fit.
LONG TakeSource(MovieRecord* source, SavePlanState& p, BYTE* to, DWORD room) noexcept
{
    const MovieIndexEntry* e = NextSource(source, p);
    if (!e) return 0;
    const WORD slot = WORD(e - source->audioIndex);
    if (e->length > room || e->length > 0x7FFFFFFF) {
        Cap().errorCode = CAPERR_CORRUPT_DATA;
        return -1;
    }
    if (e->flags & MOVIE_MARK_MEMORY) {
        if (!e->data) {
            Cap().errorCode = CAPERR_CORRUPT_DATA;
            return -1;
        }
        std::memmove(to, e->data, e->length);
    } else {
        BYTE* const buffers[1] = {to};
        if (AviReadChunks(source, slot, 0, 1, nullptr, buffers) != 1) return -1;
    }
    p.nextSourceSlot = WORD(slot + 1);
    return LONG(e->length);
}

// Converts the first n bytes of the source-audio buffer; what was not
// consumed moves to its front, what was made waits for delivery.
bool Convert(SavePlanState& p, BYTE* sourceAudio, DWORD n, DWORD flags) noexcept
{
    ACMSTREAMHEADER& h = p.header;
    h = ACMSTREAMHEADER{};
    h.cbStruct = sizeof h;
    h.pbSrc = sourceAudio;
    h.cbSrcLength = n;
    h.pbDst = p.converted;
    h.cbDstLength = p.convertedBytes;
    flags |= ACM_STREAMCONVERTF_BLOCKALIGN;
    if (p.firstConversion) flags |= ACM_STREAMCONVERTF_START;
    if (acmStreamPrepareHeader(p.stream, &h, 0) != 0) return false;
    const MMRESULT r = acmStreamConvert(p.stream, &h, flags);
    acmStreamUnprepareHeader(p.stream, &h, 0);
    if (r != 0) return false;
    p.firstConversion = false;
    const DWORD used = std::min(h.cbSrcLengthUsed, n);
    p.carried = n - used;
    if (p.carried && used) std::memmove(sourceAudio, sourceAudio + used, p.carried);
    p.ready = p.converted;
    p.readyBytes = std::min(h.cbDstLengthUsed, p.convertedBytes);
    return true;
}

LONG ConversionFailed() noexcept
{
    Cap().errorCode = 0;
    return -1;
}

// Makes more bytes ready: 1, 0 when the audio has ended, -1 on failure.
LONG Refill(MovieRecord* source, SavePlanState& p, BYTE* sourceAudio, DWORD room, BOOL convert) noexcept
{
    if (!convert) {
        const LONG n = TakeSource(source, p, sourceAudio, room);
        if (n <= 0) return n;
        p.ready = sourceAudio;
        p.readyBytes = DWORD(n);
        return 1;
    }
    const MovieIndexEntry* next = NextSource(source, p);
    if (!next) {
        // Once, the stream's end: the bytes carried and what the converter still holds.
        if (p.endConverted) return 0;
        p.endConverted = true;
        if (!Convert(p, sourceAudio, p.carried, ACM_STREAMCONVERTF_END)) return ConversionFailed();
        p.carried = 0;  // what even the end leaves is less than one block
        return 1;
    }
    if (room < p.carried || next->length > room - p.carried) {
        // The carried bytes and the next chunk do not fit together: the carried ones go first.
        const DWORD before = p.carried;
        if (!Convert(p, sourceAudio, p.carried, 0) || (p.carried == before && p.readyBytes == 0))
            return ConversionFailed();
        return 1;
    }
    const LONG n = TakeSource(source, p, sourceAudio + p.carried, room - p.carried);
    if (n < 0) return -1;
    if (!Convert(p, sourceAudio, p.carried + DWORD(n), 0)) return ConversionFailed();
    return 1;
}

LONG Deliver(MovieRecord* source, BYTE* sourceAudio, BYTE* out, DWORD wanted, BOOL convert) noexcept
{
    SavePlanState& p = SavePlan();
    if (convert && !p.converted) {
        Cap().errorCode = CAPERR_NO_MEMORY;
        return -1;
    }
    if (!out || !sourceAudio) return ConversionFailed();
    const DWORD room = BlockRoom(sourceAudio);
    DWORD delivered = 0;
    while (delivered < wanted) {
        if (p.readyBytes) {
            const DWORD n = std::min(p.readyBytes, wanted - delivered);
            std::memcpy(out + delivered, p.ready, n);
            p.ready += n;
            p.readyBytes -= n;
            delivered += n;
            continue;
        }
        const LONG r = Refill(source, p, sourceAudio, room, convert);
        if (r < 0) return -1;
        if (r == 0) break;
    }
    return LONG(delivered);
}

uint64_t SlotBytes(const MovieRecord* m, WORD slot) noexcept
{
    uint64_t n = 0;
    if (m->videoStreamCount && m->videoIndex && slot < m->videoIndexCount) n += m->videoIndex[slot].length;
    if (m->audioStreamCount && m->audioIndex && slot < m->audioIndexCount) n += m->audioIndex[slot].length;
    return n;
}

}  // namespace

SavePlanState& SavePlan() noexcept
{
    if (SavePlanState* s = ModuleInstanceState<SavePlanState>(ModuleCurrentInstance())) return *s;
    static thread_local SavePlanState outside;  // code running on a thread with no program instance
    return outside;
}

int16_t MovieSavePlanIndex(const MovieRecord* source, MovieRecord* m) noexcept
{
    if (!source || !m) return 0;
    const SaveOptions& o = source->save;
    MainAVIHeader& main = m->mainHeader;
    if (o.padForCdRom)
        main.dwFlags &= ~MOVIE_UNPADDED;
    else
        main.dwFlags |= MOVIE_UNPADDED;
    const bool retime = (o.optionFlags & SAVE_OPTION_FRAME_RATE) != 0;
    const WORD rate = source->capture.frameRate;
    uint64_t initial = main.dwInitialFrames, total = main.dwTotalFrames;
    if (retime) {
        const uint64_t newTime = (2000000 / (rate < 2 ? 1 : rate) + 1) / 2;
        const uint64_t oldTime = main.dwMicroSecPerFrame ? main.dwMicroSecPerFrame : newTime;
        if (FirstFrameHoldsData(m)) total = m->videoIndexCount;
        const uint64_t sum = Rescale(initial + total, oldTime, newTime);
        initial = Rescale(initial, oldTime, newTime);
        total = sum > initial ? sum - initial : 0;
        if (initial + total > MAX_SLOTS) return 0;
        main.dwMicroSecPerFrame = DWORD(newTime);
        main.dwInitialFrames = DWORD(initial);
        main.dwTotalFrames = DWORD(total);
    }
    main.dwMaxBytesPerSec = DWORD(o.dataRateKB) * 1024;
    if (m->videoStreamCount) {
        AVIStreamHeader& v = m->videoHeader;
        v.dwQuality = DWORD(o.quality) * 100;
        v.dwScale = main.dwMicroSecPerFrame;
        v.dwRate = 1000000;
        v.dwLength = main.dwTotalFrames;
        if (!ResizeTable(&m->videoIndexHandle, &m->videoIndex, &m->videoIndexCount, DWORD(initial + total)))
            return 0;
        if (retime) {
            MovieRemapFrameRate(m, source);
            if (MovieMergePalChanges(source, m) != 1) return 0;
        }
        if (o.optionFlags & SAVE_OPTION_KEY_FRAMES) MovieMarkKeyFrames(m, o.keyFrameEvery);
    }
    if (m->audioStreamCount) {
        TakeTargetFormat(m);
        RescaleAudioHeader(m);
        if (!PackAudio(m, o, o.audioPackEvery)) return 0;
    }
    if (FirstFrameHoldsData(m) && TwoStreams(m) && main.dwInitialFrames == 0 &&
        (o.optionFlags & SAVE_OPTION_INTERLEAVE)) {
        const DWORD lead = std::min<DWORD>((DWORD(rate) * 3 + 2) / 4, main.dwTotalFrames);
        if (lead && !AddLead(m, lead)) return 0;
    }
    return 1;
}

int16_t MovieSavePlanAudioLead(const MovieRecord* source, MovieRecord* m) noexcept
{
    if (!source || !m) return 0;
    if (m->audioStreamCount && !PackAudio(m, source->save, 1)) return 0;
    if (FirstFrameHoldsData(m) && TwoStreams(m) && m->mainHeader.dwInitialFrames == 0) {
        const DWORD lead = DWORD(source->capture.frameRate) * 3 / 4;
        if (lead && !AddLead(m, lead)) return 0;
    }
    return 1;
}

LONG MovieSaveConvertAudio(MovieRecord* source, BYTE* sourceAudio, MovieRecord* m, BYTE* audioOut, LONG slot,
                           DWORD wanted, BOOL convert) noexcept
{
    if (!source || !m) return -1;
    if (slot == SAVE_AUDIO_BEGIN) return Begin(source, sourceAudio, m, convert);
    if (slot == SAVE_AUDIO_END) {
        EndConversion(SavePlan());
        return 1;
    }
    return Deliver(source, sourceAudio, audioOut, wanted, convert);
}

int16_t MovieSaveCheckRate(const MovieRecord* m, WORD window, WORD slot) noexcept
{
    SavePlanState& p = SavePlan();
    if (!m) return 0;
    if (slot == 0) p.windowSum = p.windowLargest = 0;
    p.windowSum += SlotBytes(m, slot);
    if (slot >= window) p.windowSum -= std::min(p.windowSum, SlotBytes(m, WORD(slot - window)));
    p.windowLargest = std::max(p.windowLargest, p.windowSum);
    return p.windowSum > m->mainHeader.dwMaxBytesPerSec ? 1 : 0;
}

int16_t MovieSaveTempName(LPCSTR target, LPSTR result, size_t size) noexcept
{
    if (!result || size == 0) return 0;
    result[0] = 0;
    size_t dir = 0;
    for (size_t i = 0; target && target[i]; ++i)
        if (target[i] == '\\' || target[i] == '/' || target[i] == ':') dir = i + 1;
    if (dir + sizeof SAVE_TEMP_NAME > size) return 0;
    std::memcpy(result, target, dir);
    std::memcpy(result + dir, SAVE_TEMP_NAME, sizeof SAVE_TEMP_NAME);
    return 1;
}

}  // namespace filmgrab

// Wave-input capture: the ring of page-locked WAVEHDR buffers the wave-input
// device fills during a streaming capture, taken once per round of the
// capture loop, and at the end the remaining audio written after the video
// frames up to its time.
#include <algorithm>
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

// Wave headers and sample data are used by the driver outside this task, hence the shareable flag.
// A moveable block also needs a lock to keep its address while queued.
constexpr UINT SHARED_BLOCK = GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT;

CaptureEngineState& Eng() noexcept { return Cap().engine; }
bool FileDest(const MovieRecord* m) noexcept { return m->capture.dest != CAP_DEST_MEMORY; }

// Clearing the handle makes a second call do nothing, so failure paths and CapWaveFlush can call
// it without tracking whether the device is open.
void CloseDevice(MovieRecord* m) noexcept
{
    if (m->waveIn) waveInClose(m->waveIn);
    m->waveIn = HWAVEIN{};
}

// Returns 0 so that CapWaveOpen can undo its work and fail in one statement. Headers already
// prepared must be unprepared by the caller first, because the buffers are freed here.
int16_t OpenFail(MovieRecord* m, int16_t code) noexcept
{
    ShellState& s = Cap();
    CapWaveFreeBuffers(m);
    CloseDevice(m);
    s.errorCode = code ? code : s.errorCode ? s.errorCode : int16_t(CAPERR_NO_MEMORY);
    return 0;
}

}  // namespace

// Leaves the device open with its buffers queued but does not start recording. Returns 1, or 0
// with errorCode set.
int16_t CapWaveOpen(MovieRecord* m) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    m->waveIn = HWAVEIN{};
    e.chunksTaken = 0;
    if (!m->audioStreamCount || !m->audioIndex) return OpenFail(m, CAPERR_NO_MEMORY);
    const DWORD b = m->audioBufferBytes;
    if (b == 0) return OpenFail(m, CAPERR_NO_MEMORY);
    DWORD count = std::min<DWORD>(CAP_MAX_WAVE_BUFFERS, m->audioChunkBudget);
    // The memory budget limits the ring to whole buffers: 100000 bytes with 22050-byte buffers
    // allow 4. A budget smaller than one buffer gives 0 and fails below.
    count = std::min<DWORD>(count, m->audioMemoryBudget / b);
    if (count == 0) return OpenFail(m, CAPERR_NO_MEMORY);
    // A buffer larger than CAP_WAVE_RING_BYTES makes the quotient 0; the outer max still keeps one
    // buffer.
    count = std::max<DWORD>(std::min<DWORD>(count, CAP_WAVE_RING_BYTES / b), 1);

    BYTE* ring = nullptr;
    e.waveRingHandle = GlobalAlloc(SHARED_BLOCK, DWORD(count * sizeof(CapWaveBuffer) + 10));
    ring = e.waveRingHandle ? static_cast<BYTE*>(GlobalLock(e.waveRingHandle)) : nullptr;
    if (!ring) {
        if (e.waveRingHandle) GlobalFree(e.waveRingHandle);
        e.waveRingHandle = HGLOBAL{};
        return OpenFail(m, CAPERR_NO_MEMORY);
    }
    GlobalPageLock(e.waveRingHandle);
    e.waveRing = reinterpret_cast<CapWaveBuffer*>(ring);
    // Stays 0 until a buffer is complete, so a failure before then makes CapWaveFreeBuffers visit
    // no ring record.
    m->waveBufferCount = 0;

    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m->audioFormat);
    // The query opens no device; it lets an unsupported format be reported apart from a device
    // that cannot be opened.
    if (waveInOpen(nullptr, 0, format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return OpenFail(m, CAPERR_WAVE_FORMAT);
    HWAVEIN device{};
    if (waveInOpen(&device, 0, format, 0, 0, 0) != MMSYSERR_NOERROR) return OpenFail(m, CAPERR_WAVE_OPEN);
    m->waveIn = device;
    e.waveCurrent = 0;
    e.waveBytes = b;
    // Milliseconds of sound per buffer: 11025 bytes at 22050 bytes a second give 500. The product
    // is taken in 64 bits, and the minimum of 1 also covers a zero rate.
    e.waveTime = std::max<DWORD>(format->nAvgBytesPerSec ? DWORD(uint64_t(b) * 1000 / format->nAvgBytesPerSec) : 1, 1);

    const bool file = FileDest(m);
    for (DWORD i = 0; i < count; ++i) {
        CapWaveBuffer& w = e.waveRing[i];
        w = CapWaveBuffer{};
        // The video buffers, made afterwards, must still fit.
        if (GetFreeSpace(0) < m->videoMemoryBudget + CAP_RESERVED_MEMORY) break;
        const HGLOBAL h = GlobalAlloc(SHARED_BLOCK, b + 10);
        if (!h) break;
        BYTE* data = static_cast<BYTE*>(GlobalLock(h));
        if (!data) {
            GlobalFree(h);
            break;
        }
        GlobalPageLock(h);
        w.handle = h;
        if (file) {
            // Leaves 8 bytes free before the samples, the size of a RIFF chunk header; 8 + b still
            // fits in the b + 10 allocated.
            w.header.lpData = reinterpret_cast<LPSTR>(data + 8);
        } else {
            w.header.lpData = reinterpret_cast<LPSTR>(data);
            // The index entry only borrows the buffer's memory; the ring record keeps the handle
            // and frees it.
            MovieIndexEntry& entry = m->audioIndex[i];
            entry.flags |= MOVIE_MARK_MEMORY;
            entry.data = data;
            entry.length = b;
        }
        w.header.dwBufferLength = b;
        m->waveBufferCount = WORD(i + 1);
        ++m->audioBuffersQueued;
    }
    // A file capture can run with fewer buffers than planned because it reuses them. A memory
    // capture keeps its sound in them, so it needs the full count.
    if (!file && m->waveBufferCount < count) return OpenFail(m, CAPERR_NO_MEMORY);
    if (m->waveBufferCount == 0) return OpenFail(m, CAPERR_NO_MEMORY);
    for (WORD i = 0; i < m->waveBufferCount; ++i) {
        WAVEHDR& h = e.waveRing[i].header;
        if (waveInPrepareHeader(m->waveIn, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            // Reset makes the device give back the headers already queued; a queued header cannot
            // be unprepared.
            waveInReset(m->waveIn);
            for (WORD k = 0; k < i; ++k) waveInUnprepareHeader(m->waveIn, &e.waveRing[k].header, sizeof(WAVEHDR));
            return OpenFail(m, CAPERR_WAVE_PREPARE);
        }
        if (waveInAddBuffer(m->waveIn, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            waveInReset(m->waveIn);
            // Includes header i, which was prepared although adding it failed.
            for (WORD k = 0; k <= i; ++k) waveInUnprepareHeader(m->waveIn, &e.waveRing[k].header, sizeof(WAVEHDR));
            return OpenFail(m, CAPERR_WAVE_ADD);
        }
    }
    (void)s;
    return 1;
}

// Takes finished buffers in ring order without waiting, and takes none before the first video
// frame is counted. The result is 1 even after a failed write, which shows only in errorCode.
int16_t CapWavePoll(MovieRecord* m) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    if (!m->waveIn || !e.waveRing || m->frameCounter == 0 || !m->waveBufferCount) return 1;
    const bool file = FileDest(m);
    for (;;) {
        if (m->audioBuffersQueued >= e.indexCapacity || CapStopwatchElapsed(0) > m->duration) break;
        WAVEHDR& h = e.waveRing[e.waveCurrent].header;
        if (!(h.dwFlags & WHDR_DONE)) break;
        // Stops one chunk short of the limit: with a capacity of 100, polling takes at most 99 and
        // leaves the last to CapWaveFlush.
        if (file ? DWORD(e.chunksTaken) + 1 >= e.indexCapacity : DWORD(e.chunksTaken) + 1 >= m->audioChunkBudget)
            break;
        ++e.chunksTaken;
        // Moves on before the buffer is handled; h still refers to the record just taken.
        e.waveCurrent = WORD((e.waveCurrent + 1) % m->waveBufferCount);
        waveInUnprepareHeader(m->waveIn, &h, sizeof(WAVEHDR));
        h.dwFlags = 0;
        const WORD chunk = WORD(e.chunksTaken - 1);
        if (file) {
            const int16_t r = AviWriteAudioChunk(m, chunk, h.dwBytesRecorded, reinterpret_cast<BYTE*>(h.lpData));
            if (r < 0) {
                s.errorCode = r;
                break;
            }
        } else {
            m->audioIndex[chunk].length = h.dwBytesRecorded;
            // The filled memory stays with its chunk, so the header moves to the next index entry:
            // after 4 queued buffers, entries 0 to 3, that is entry 4.
            const WORD next = m->audioBuffersQueued;
            h = WAVEHDR{};
            h.dwBufferLength = e.waveBytes;
            if (next >= e.indexCapacity || !m->audioIndex[next].data) break;   // every memory chunk in use
            h.lpData = reinterpret_cast<LPSTR>(m->audioIndex[next].data);
        }
        ++m->audioBuffersQueued;
        waveInPrepareHeader(m->waveIn, &h, sizeof(WAVEHDR));
        waveInAddBuffer(m->waveIn, &h, sizeof(WAVEHDR));
    }
    return 1;
}

// Without a running capture it only returns the headers and closes the device, writing nothing.
int16_t CapWaveFlush(MovieRecord* m) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    if (!m->waveIn || !e.waveRing || !m->capturing || !m->waveBufferCount) {
        if (m->waveIn) {
            waveInReset(m->waveIn);
            for (WORD k = 0; e.waveRing && k < m->waveBufferCount; ++k)
                if (e.waveRing[k].header.dwFlags & WHDR_PREPARED)
                    waveInUnprepareHeader(m->waveIn, &e.waveRing[k].header, sizeof(WAVEHDR));
            CloseDevice(m);
        }
        return 1;
    }
    const bool file = FileDest(m);
    const WORD start = e.waveCurrent;
    WORD i = start;
    uint64_t audioTime = uint64_t(m->audioBuffersQueued) * e.waveTime;
    // With 12 queued buffers of 500 ms and 85 frames at interval 66, audioTime is 6000 and
    // videoTime 5610, so the loop below places 6 frames and stops at 6006.
    uint64_t videoTime = uint64_t(WORD(m->frameCounter)) * m->frameInterval;
    while (e.waveRing[i].header.dwFlags & WHDR_DONE) {
        WAVEHDR& h = e.waveRing[i].header;
        ++e.chunksTaken;
        waveInUnprepareHeader(m->waveIn, &h, sizeof(WAVEHDR));
        if (DWORD(m->audioBuffersQueued) >= DWORD(m->audioChunkBudget) + m->waveBufferCount ||
            e.chunksTaken > e.indexCapacity) {
            // Takes back the count made above, since this buffer is not kept and chunksTaken
            // becomes the final index count.
            --e.chunksTaken;
            break;
        }
        // The video frames up to this buffer's time reach the file before its audio.
        while (videoTime <= audioTime && m->frameInterval) {
            if (file && s.errorCode >= 0) CapPlaceNextFrame(m);
            videoTime += m->frameInterval;
        }
        const WORD chunk = WORD(e.chunksTaken - 1);
        if (file) {
            if (s.errorCode >= 0 && h.dwBytesRecorded != 0) {
                const int16_t r =
                    AviWriteAudioChunk(m, chunk, h.dwBytesRecorded, reinterpret_cast<BYTE*>(h.lpData));
                if (r < 0) s.errorCode = r;
            }
        } else if (chunk < e.indexCapacity) {
            m->audioIndex[chunk].length = h.dwBytesRecorded;
        }
        h.dwFlags = 0;
        ++m->audioBuffersQueued;
        i = WORD((i + 1) % m->waveBufferCount);
        // Ends after one full circle of the ring.
        if (i == start) break;
        audioTime += e.waveTime;
    }
    // Reset marks the remaining buffers done, so it must follow the walk above, or they would be
    // taken as finished chunks. It must also precede unpreparing and closing, which fail while
    // buffers are queued.
    waveInReset(m->waveIn);
    // The budget served as a limit inside the loop, so it is replaced by the real count only here.
    m->audioIndexCount = m->audioChunkBudget = e.chunksTaken;
    for (WORD k = 0; k < m->waveBufferCount; ++k)
        if (e.waveRing[k].header.dwFlags & WHDR_PREPARED)
            waveInUnprepareHeader(m->waveIn, &e.waveRing[k].header, sizeof(WAVEHDR));
    CloseDevice(m);
    return 1;
}

// Requires that the device no longer holds the headers. Handles and pointers are cleared, so a
// repeated call finds nothing to free.
void CapWaveFreeBuffers(MovieRecord* m) noexcept
{
    CaptureEngineState& e = Eng();
    if (e.waveRing) {
        for (WORD i = 0; i < m->waveBufferCount; ++i) {
            CapWaveBuffer& w = e.waveRing[i];
            if (w.handle) {
                if (w.header.lpData) {
                    GlobalPageUnlock(w.handle);
                    GlobalUnlock(w.handle);
                }
                GlobalFree(w.handle);
            }
            w.handle = HGLOBAL{};
            w.header.lpData = nullptr;
        }
    }
    if (e.waveRingHandle) {
        GlobalPageUnlock(e.waveRingHandle);
        GlobalUnlock(e.waveRingHandle);
        GlobalFree(e.waveRingHandle);
    }
    e.waveRingHandle = HGLOBAL{};
    e.waveRing = nullptr;
    m->waveBufferCount = 0;
    // Memory chunks pointed into the buffers just freed.
    if (m->audioIndex && m->audioIndexHandle) {
        // Covers the whole index block, not just the used entries. Sound held in memory is gone
        // after this, so it must have been saved before the call.
        const DWORD n = GlobalSize(m->audioIndexHandle) / sizeof(MovieIndexEntry);
        for (DWORD k = 0; k < n; ++k) {
            m->audioIndex[k].flags &= ~DWORD(MOVIE_MARK_MEMORY);
            m->audioIndex[k].data = nullptr;
        }
    }
}

}  // namespace filmgrab

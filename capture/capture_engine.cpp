// The capture engine: the capture movie prepared for a file or for memory,
// the ring of page-locked frame buffers the driver fills while the engine
// polls them in a loop of its own, each frame placed into its slot by its
// capture time with empty slots for the ones missed, the time limit, Esc
// and the index capacity, the drain, the index and header patch, the
// hand-over to the current movie, and the manual capture of one frame per
// click.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr DWORD ONE_SECOND = 1000;
constexpr DWORD MEMORY_COMPACT = 3000000;
constexpr DWORD BIG_DATA = 1000000;
constexpr UINT CREATE_FLAGS = MMIO_CREATE | MMIO_READWRITE | MMIO_DENYNONE;
constexpr UINT SHARED_BLOCK = GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT;

CaptureEngineState& Eng() noexcept { return Cap().engine; }

// Whatever is not the memory destination counts as a file, so an unknown destination value takes
// the file path through the engine.
bool FileDest(const MovieRecord* m) noexcept { return m->capture.dest != CAP_DEST_MEMORY; }
bool WithAudio(const MovieRecord* m) noexcept { return m->capture.source == CAP_SOURCE_AUDIO; }

DWORD FreeMemory() noexcept { return GetFreeSpace(0); }

void DeleteFile(LPCSTR path) noexcept
{
    if (!path || !path[0]) return;
    OFSTRUCT of{};
    OpenFile(path, &of, OF_DELETE);
}

// Builds the four bytes from the low end up: two hex digits of the stream number, then the two
// bytes of the type. Stream 1 gives '0', '1' and the type. Only the low eight bits of the stream
// number take part.
FOURCC ChunkId(WORD stream, WORD type) noexcept
{
    static const char HEX[] = "0123456789ABCDEF";
    return FOURCC(BYTE(HEX[(stream >> 4) & 15])) | FOURCC(BYTE(HEX[stream & 15])) << 8 | FOURCC(type) << 16;
}

void CloseFile(MovieRecord* m) noexcept
{
    if (m->fileHandle) mmioClose(m->fileHandle, 0);
    m->fileHandle = HMMIO{};
}

// The capture movie gives up the blocks the current movie took over with
// the copy, without freeing them.
void ForgetBlocks(MovieRecord* m) noexcept
{
    m->fileHandle = HMMIO{};
    m->videoStreamCount = m->audioStreamCount = 0;
    m->videoIndexHandle = m->audioIndexHandle = m->colorTable = m->palChangeHandle = HGLOBAL{};
    m->videoExtra = m->audioExtra = HGLOBAL{};
    m->videoIndex = m->audioIndex = nullptr;
    m->palChanges = nullptr;
    m->videoIndexCount = m->audioIndexCount = m->palChangeCount = 0;
}

// The slot clock: one frame interval per slot, and at each whole second of
// frames back to the second below plus one and a half intervals, so that
// rounding never drifts further than a second.
void AdvanceSlotClock(const MovieRecord* m) noexcept
{
    CaptureEngineState& e = Eng();
    e.nextSlotTime += m->frameInterval;
    if (++e.secondCounter >= std::max<WORD>(m->capture.frameRate, 1)) {
        e.secondCounter = 0;
        e.nextSlotTime = e.nextSlotTime / ONE_SECOND * ONE_SECOND + m->frameInterval * 3 / 2;
    }
}

// Called after the frame's index entry has been settled, since it only adds a flag to it. Without
// a table, or with a slot past the capacity, it does nothing.
void MarkKeyFrame(MovieRecord* m, DWORD slot, const VIDEOHDR& h) noexcept
{
    if ((h.dwFlags & VHDR_KEYFRAME) && m->videoIndex && slot < Eng().indexCapacity)
        m->videoIndex[slot].flags |= AVIIF_KEYFRAME;
}

bool DisplayWhileCapturing() noexcept
{
    const ShellState& s = Cap();
    return (s.mode & MODE_PREVIEW) && s.prefs.display;
}

// Returns the handle and the address together, or an empty handle and a null pointer. The page
// lock keeps the memory resident, and FreeLockedBlock must undo all three steps.
HGLOBAL LockedBlock(DWORD bytes, BYTE** pointer) noexcept
{
    *pointer = nullptr;
    const HGLOBAL h = GlobalAlloc(SHARED_BLOCK, bytes);
    if (!h) return HGLOBAL{};
    *pointer = static_cast<BYTE*>(GlobalLock(h));
    if (!*pointer) {
        GlobalFree(h);
        return HGLOBAL{};
    }
    GlobalPageLock(h);
    return h;
}

// Undoes LockedBlock in reverse order and empties the caller's handle, so a second call on the
// same handle does nothing.
void FreeLockedBlock(HGLOBAL& h) noexcept
{
    if (!h) return;
    GlobalPageUnlock(h);
    GlobalUnlock(h);
    GlobalFree(h);
    h = HGLOBAL{};
}

// Every entry gets its chunk id and flags up front, including those past the planned number of
// frames, because missed frames may push the capture into the spare slots.
bool TableFor(HGLOBAL* handle, MovieIndexEntry** table, DWORD entries, FOURCC id, DWORD flags) noexcept
{
    *handle = HGLOBAL{};
    *table = nullptr;
    if (!MovieIndexReserve(handle, table, entries)) return false;
    for (DWORD i = 0; i < entries; ++i) (*table)[i] = MovieIndexEntry{id, flags, 0, 0, nullptr};
    return true;
}

void SetupFail(MovieRecord* m, int16_t code) noexcept
{
    Cap().errorCode = code;
    MovieClose(m);
}

bool StatusShown() noexcept
{
    const ShellState& s = Cap();
    return s.statusShown && s.statusWindow;
}

// Paints at once, because the capture loop takes no paint messages from the queue and pending ones
// would wait until the capture ends.
void RefreshWindows() noexcept
{
    ShellState& s = Cap();
    CapPanelEnable(PANEL_STATE_CAPTURING);
    for (HWND w : {s.statusWindow, s.viewWindow, s.videoWindow, s.frameWindow})
        if (w) UpdateWindow(w);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

int16_t AviCaptureSetup(FrameView* live, MovieRecord* m) noexcept
{
    // Prepares the headers, the color table, the index tables and the memory shares, in that
    // order. Returns 1 when the movie is ready. On failure it returns 0 with an error code set,
    // except for null arguments, which set none.
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    if (!live || !m) return 0;
    // Drops old handles without freeing them, as they may now belong to the current movie. A block
    // the capture movie still owns has to be released before this call.
    ForgetBlocks(m);
    // The clamp also keeps the divisions by the rate below from dividing by zero.
    m->capture.frameRate = std::clamp<WORD>(m->capture.frameRate, 1, 30);
    if (FileDest(m)) {
        m->fileHandle = mmioOpen(m->fileName, nullptr, CREATE_FLAGS);
        if (!m->fileHandle) {
            s.errorCode = CAPERR_CREATE_FILE;
            return 0;
        }
    } else {
        m->fileName[0] = 0;
    }
    BITMAPINFOHEADER& f = m->Format();
    const DWORD image = f.biSizeImage;
    // Microseconds per frame, rounded to nearest by doubling first: 15 frames a second gives
    // (133333 + 1) / 2 = 66667.
    const DWORD perFrame = (2000000 / m->capture.frameRate + 1) / 2;
    MainAVIHeader& mh = m->mainHeader;
    mh = MainAVIHeader{};
    mh.dwMicroSecPerFrame = perFrame;
    mh.dwMaxBytesPerSec = image * m->capture.frameRate;
    mh.dwFlags = AVIF_HASINDEX | MOVIE_UNPADDED;
    mh.dwTotalFrames = m->frameBudget;
    mh.dwWidth = DWORD(f.biWidth);
    // A negative height marks a bitmap stored top row first; the header takes the plain size.
    mh.dwHeight = DWORD(f.biHeight < 0 ? -f.biHeight : f.biHeight);

    m->videoStreamCount = 1;
    m->videoOn = 1;
    m->videoBytes = image * m->frameBudget;
    m->videoMaxChunk = m->frameBytes = image;
    AVIStreamHeader& vh = m->videoHeader;
    vh = AVIStreamHeader{};
    vh.fccType = STREAM_VIDS;
    vh.fccHandler = f.biCompression;
    // Rate over scale is the frame rate, so 1000000 / 66667 gives about 15 frames a second without
    // storing a fraction.
    vh.dwScale = perFrame;
    vh.dwRate = 1000000;
    vh.dwLength = m->frameBudget;
    vh.dwQuality = DWORD(-1);
    vh.rcFrame[2] = int16_t(mh.dwWidth);
    vh.rcFrame[3] = int16_t(mh.dwHeight);

    if (f.biBitCount == 8) {
        // Room for 256 entries of four bytes. The block starts zeroed, so the entries a shorter
        // palette does not fill stay black.
        m->colorTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
        auto* colours = m->colorTable ? static_cast<RGBQUAD*>(GlobalLock(m->colorTable)) : nullptr;
        if (!colours) {
            SetupFail(m, CAPERR_NO_MEMORY);
            return 0;
        }
        if (live->palette)
            for (WORD i = 0; i < std::min<WORD>(live->palette->palNumEntries, 256); ++i) {
                const PALETTEENTRY& p = live->palette->palPalEntry[i];
                // A palette entry holds red first and a bitmap color blue first, hence the changed
                // order.
                colours[i] = RGBQUAD{p.peBlue, p.peGreen, p.peRed, 0};
            }
        GlobalUnlock(m->colorTable);
    }

    m->audioChunkBudget = 0;
    if (WithAudio(m)) {
        const WAVEFORMATEX& a = m->Audio();
        m->audioStreamCount = 1;
        m->audioOn = 1;
        mh.dwMaxBytesPerSec += a.nSamplesPerSec * a.nBlockAlign;
        AVIStreamHeader& ah = m->audioHeader;
        ah = AVIStreamHeader{};
        ah.fccType = STREAM_AUDS;
        ah.dwScale = 1;
        ah.dwRate = a.nSamplesPerSec;
        // Samples for the whole planned length, rounded to nearest. The product needs 64 bits:
        // 11025 samples * 66667 * 150 frames is about 110 billion, giving 110251 samples.
        ah.dwLength = DWORD((uint64_t(a.nSamplesPerSec) * perFrame * m->frameBudget + 500000) / 1000000);
        ah.dwQuality = DWORD(-1);
        ah.dwSampleSize = a.nBlockAlign;
        // Half a second of sound, but at least 11025 bytes, rounded down to a multiple of four.
        // For 8-bit mono at 11025 Hz, half a second is 5512, so the minimum applies and becomes
        // 11024.
        const DWORD b = std::max<DWORD>(a.nAvgBytesPerSec / 2, 11025) / 4 * 4;
        m->audioBufferBytes = m->audioMaxChunk = m->waveBufferBytes = b;
        const DWORD perSecond = DWORD(a.wBitsPerSample / 8) * a.nChannels * a.nSamplesPerSec;
        // Milliseconds one buffer lasts, at least 1 because the next line divides by it. 11024
        // bytes at 11025 bytes a second last 999 ms, so a capture of 10000 ms needs 11 buffers,
        // the last one partly filled.
        const DWORD t = std::max<DWORD>(perSecond ? DWORD(uint64_t(b) * 1000 / perSecond) : 1000, 1);
        m->audioChunkBudget = WORD(std::min<DWORD>((m->duration + t - 1) / t, 0xFFFF));
        m->audioBytes = b * m->audioChunkBudget;
    } else {
        m->audioStreamCount = 0;
        m->audioOn = 0;
    }
    mh.dwStreams = DWORD(m->videoStreamCount + m->audioStreamCount);
    // Twice the larger budget plus ten, shared by both tables. 150 frames and 11 sound buffers
    // give 320 slots. The surplus takes the empty slots of missed frames, and the ceiling keeps
    // the number within the 16-bit counts.
    e.indexCapacity = std::min<DWORD>(2 * (DWORD(std::max(m->frameBudget, m->audioChunkBudget)) + 10), 0xFFFF);

    // The writer takes slots up to the capacity; the finish sets the counts captured.
    if (m->frameBudget) {
        if (!TableFor(&m->videoIndexHandle, &m->videoIndex, e.indexCapacity,
                      ChunkId(0, f.biCompression == 0 ? CHUNK_TYPE_DB : CHUNK_TYPE_DC), 0)) {
            SetupFail(m, CAPERR_NO_MEMORY);
            return 0;
        }
        // A file capture may write up to the capacity, and its count is cut to the captured number
        // later. A memory capture has exactly one buffer per planned frame, so its count is the
        // budget.
        m->videoIndexCount = FileDest(m) ? WORD(e.indexCapacity) : m->frameBudget;
        m->videoStreamNumber = 0;
    }
    if (m->audioChunkBudget) {
        if (!TableFor(&m->audioIndexHandle, &m->audioIndex, e.indexCapacity, ChunkId(1, CHUNK_TYPE_WB),
                      AVIIF_KEYFRAME)) {
            SetupFail(m, CAPERR_NO_MEMORY);
            return 0;
        }
        m->audioIndexCount = FileDest(m) ? WORD(e.indexCapacity) : m->audioChunkBudget;
        m->audioStreamNumber = 1;
    }

    // Memory: 1,400,000 bytes stay free; the rest is shared by video and
    // audio in the measure of the data each expects.
    GlobalCompact(MEMORY_COMPACT);
    GlobalCompact(0);
    const DWORD free = FreeMemory();
    // With less free memory than the reserve, both shares stay zero and the setup still succeeds.
    m->videoMemoryBudget = m->audioMemoryBudget = 0;
    if (free >= CAP_RESERVED_MEMORY) {
        const uint64_t room = free - CAP_RESERVED_MEMORY;
        const uint64_t a = WithAudio(m) ? m->audioBytes : 0, v = m->videoBytes;
        if (v > BIG_DATA) {
            // Above one million bytes of video, the shares are weighed in whole millions. With
            // 30,000,000 bytes of video and 900,000 of sound the weights are 30 and 0, so the
            // video first takes all the room and the sound gets its part back below.
            const uint64_t v1 = v / BIG_DATA, a1 = a / BIG_DATA;
            m->videoMemoryBudget = DWORD(v1 + a1 ? v1 * room / (v1 + a1) : room);
        } else {
            m->videoMemoryBudget = DWORD(a + v ? v * room / (a + v) : room);
        }
        m->audioMemoryBudget = DWORD(room - m->videoMemoryBudget);
        if (WithAudio(m)) {
            const DWORD b = m->audioBufferBytes;
            // The sound keeps its share if that covers all its data. With plenty of free memory
            // and under a million bytes of sound, it gets exactly what it needs. Otherwise it is
            // raised to the size of up to six buffers.
            if (free >= MEMORY_COMPACT && m->audioMemoryBudget >= a) {
            } else if (free >= MEMORY_COMPACT && a < BIG_DATA) {
                m->audioMemoryBudget = DWORD(a);
            } else {
                m->audioMemoryBudget =
                    std::max<DWORD>(m->audioMemoryBudget, b * std::min<DWORD>(m->audioChunkBudget, 6));
            }
            // The sound's part may have been raised above, so it is held to the room there is and
            // the video takes what remains. Together they then come to the room exactly.
            m->audioMemoryBudget = DWORD(std::min<uint64_t>(m->audioMemoryBudget, room));
            m->videoMemoryBudget = DWORD(room - m->audioMemoryBudget);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Frame buffers

void CapRequeueBuffer(VIDEOHDR* h) noexcept
{
    // A buffer has to be prepared before the driver accepts it in its queue. The flag is set again
    // each time because callers hand over headers whose flags have been cleared.
    const DWORD videoIn = Cap().videoIn;
    CapDrvSend(videoIn, DVM_STREAM_PREPAREHEADER, PtrToLParam(h), sizeof(VIDEOHDR));
    h->dwFlags |= VHDR_PREPARED;
    CapDrvSend(videoIn, DVM_STREAM_ADDBUFFER, PtrToLParam(h), sizeof(VIDEOHDR));
}

int16_t CapVideoBuffersAlloc(FrameView* live, MovieRecord* m) noexcept
{
    // Runs after AviCaptureSetup, whose index table takes the buffer addresses in a memory
    // capture. The buffers are queued only once all of them exist, so a failure leaves none with
    // the driver.
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    const DWORD length = live->header.biSizeImage ? live->header.biSizeImage : m->Format().biSizeImage;
    if (m->frameBudget == 0) {
        const DWORD free = FreeMemory();
        // Without a budget, the number of frames follows from the memory above the reserve, held
        // to the range of a signed 16-bit counter.
        m->frameBudget = WORD(std::min<DWORD>(free > CAP_RESERVED_MEMORY ? (free - CAP_RESERVED_MEMORY) / (length + 8) : 0,
                                              0x7FFF));
    }
    const WORD want = std::min<WORD>(m->frameBudget, CAP_MAX_VIDEO_BUFFERS);
    BYTE* ring = nullptr;
    e.ringHandle = want ? LockedBlock(DWORD(want) * sizeof(CapVideoBuffer) + 10, &ring) : HGLOBAL{};
    e.ring = reinterpret_cast<CapVideoBuffer*>(ring);
    e.bufferCount = 0;
    if (!e.ring) {
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    const bool file = FileDest(m);
    for (WORD i = 0; i < want; ++i) {
        // Stops early rather than eat into the reserve. A file capture can go on with fewer
        // buffers, while the check after the loop decides for a memory capture.
        if (FreeMemory() < CAP_RESERVED_MEMORY) break;
        BYTE* data = nullptr;
        const HGLOBAL h = GlobalAlloc(SHARED_BLOCK, length + 10);
        if (!h) break;
        data = static_cast<BYTE*>(GlobalLock(h));
        if (!data) {
            GlobalFree(h);
            break;
        }
        CapVideoBuffer& b = e.ring[i];
        b.handle = h;
        b.header = VIDEOHDR{};
        b.header.dwBufferLength = length;
        if (file) {
            // The picture begins eight bytes into the block, leaving space in front of it. The ten
            // extra bytes of the allocation cover that offset.
            b.header.lpData = data + 8;
        } else {
            b.header.lpData = data;
            if (m->videoIndex && i < e.indexCapacity) {
                MovieIndexEntry& entry = m->videoIndex[i];
                // In a memory capture the buffer is the frame's storage, so slot i names buffer i
                // from the start. The length is provisional: CapStreamDrain replaces it with the
                // bytes really used.
                entry.flags |= MOVIE_MARK_MEMORY;
                entry.data = data;
                entry.offset = 0;
                entry.length = m->frameBytes;
            }
        }
        GlobalPageLock(h);
        // Raised only after the page lock, so CapVideoBuffersFree undoes the locks of finished
        // buffers only.
        e.bufferCount = WORD(i + 1);
    }
    // A file capture reuses its buffers and can run with one. A memory capture never reuses them
    // and needs one for each planned frame, so a budget above CAP_MAX_VIDEO_BUFFERS fails here as
    // well.
    if (e.bufferCount == 0 || (!file && e.bufferCount < m->frameBudget)) {
        CapVideoBuffersFree(m);
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    for (WORD i = 0; i < e.bufferCount; ++i) CapRequeueBuffer(&e.ring[i].header);
    // CapStreamLoop counts on from here with each buffer it hands back, and stops handing back
    // once the index capacity is reached.
    e.queued = DWORD(e.bufferCount) - 1;
    e.current = 0;
    return 1;
}

// The driver must have given the buffers up before this call. It frees the engine's ring whichever
// movie is passed, and the movie only says whose index entries and sound buffers to clear. With no
// ring it skips the buffers, so a repeated call is harmless in that part.
int16_t CapVideoBuffersFree(MovieRecord* m) noexcept
{
    CaptureEngineState& e = Eng();
    if (e.ring) {
        // The frame blocks go first, because their handles are stored inside the ring block.
        for (WORD i = 0; i < e.bufferCount; ++i) FreeLockedBlock(e.ring[i].handle);
        FreeLockedBlock(e.ringHandle);
    }
    e.ring = nullptr;
    e.ringHandle = HGLOBAL{};
    e.bufferCount = 0;
    // Memory entries pointed into the buffers just freed.
    if (m && m->videoIndex) {
        // The size of the block gives the number of entries. The movie's own count may be smaller,
        // which would leave stale addresses behind.
        const DWORD n = GlobalSize(m->videoIndexHandle) / sizeof(MovieIndexEntry);
        for (DWORD i = 0; i < n; ++i) {
            m->videoIndex[i].flags &= ~DWORD(MOVIE_MARK_MEMORY);
            m->videoIndex[i].data = nullptr;
        }
    }
    if (m && (m->capture.source == CAP_SOURCE_AUDIO || e.waveRing)) CapWaveFreeBuffers(m);
    return 1;
}

void CapStreamStop() noexcept
{
    CaptureEngineState& e = Eng();
    // The flag makes a second stop a no-op, so both the loop and the finish may call this.
    if (e.streamRunning) CapDrvSend(Cap().videoIn, DVM_STREAM_STOP, 0, 0);
    e.streamRunning = 0;
}

// ---------------------------------------------------------------------------
// Frame placement

int16_t CapPlaceFrame(MovieRecord* m, VIDEOHDR* h, bool padding, bool loopRules) noexcept
{
    // Returns 1 when the frame is stored, 0 when the index is full, and otherwise the writer's
    // result, which callers take as an error code when negative. With loopRules a failure while
    // padding ends the call; without them padding just stops and the frame is still tried.
    CaptureEngineState& e = Eng();
    const DWORD t = h->dwTimeCaptured;
    if (padding) {
        // Each slot whose time passed before the frame gets an empty chunk. With a 66 ms interval,
        // two frames stored and the clock at 231, a frame taken at 400 leaves slots 2, 3 and 4
        // empty and goes into slot 5, where the clock reads 429.
        while (e.nextSlotTime < t) {
            const DWORD n = DWORD(WORD(m->frameCounter));
            if (loopRules && n >= e.indexCapacity) return 0;
            // While draining, the padding stops one slot short of the end, so that the real frame
            // can still take the last slot.
            if (!loopRules && n + 1 >= e.indexCapacity) break;
            const int16_t r = AviWriteVideoChunk(m, WORD(n), 0, h->lpData);
            if (r != 1) {
                if (loopRules) return r;
                break;
            }
            ++e.dropped;
            ++m->frameCounter;
            AdvanceSlotClock(m);
            // A long gap may mean many empty chunks, so the sound is polled between them as the
            // loop does between frames.
            if (loopRules && WithAudio(m)) CapWavePoll(m);
        }
    }
    const DWORD n = DWORD(WORD(m->frameCounter));
    if (n >= e.indexCapacity) return 0;
    const int16_t r = AviWriteVideoChunk(m, WORD(n), h->dwBytesUsed, h->lpData);
    // The clock moves on even if the write failed, but the frame counter does not, so a failed
    // frame is not counted.
    AdvanceSlotClock(m);
    if (r != 1) return r;
    MarkKeyFrame(m, n, *h);
    ++m->frameCounter;
    return 1;
}

// ---------------------------------------------------------------------------
// Streaming

int16_t CapStreamLoop(MovieRecord* m, FrameView* live) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    // Runs until the time limit, a cancel, an error or a full index. It returns 1 only when the
    // progress display asks to stop and 0 otherwise, so the reason has to be read from the shared
    // state.
    if (!m->capturing || !e.ring) return 0;
    bool show = true;
    DWORD displayTime = 0;
    const WORD n = e.bufferCount;
    const bool file = FileDest(m), display = DisplayWhileCapturing();
    for (;;) {
        const DWORD elapsed = CapStopwatchElapsed(0);
        if (elapsed > m->duration) break;
        MMTIME position{};
        CapDrvSend(s.videoIn, DVM_STREAM_GETPOSITION, PtrToLParam(&position), PtrToLParam(&position));
        bool draw = show;
        // The mark starts at zero, so the first step comes almost at once and then about every
        // second. It also forces one picture a second when drawing each frame has proved too slow.
        if (elapsed > e.nextSecondMark) {
            if (StatusShown() && CapStatusProgressStep(LONG(elapsed))) {
                e.escFlag = 1;
                m->duration = CapStopwatchElapsed(0);
                CapStreamStop();
                return 1;
            }
            e.nextSecondMark += ONE_SECOND;
            draw = true;
        }
        VIDEOHDR& h = e.ring[e.current].header;
        // The driver sets this flag when a buffer is full. Buffers are read in the order they were
        // queued, so only the one at the current position needs checking.
        if (h.dwFlags & VHDR_DONE) {
            if (display) {
                CapStopwatchStart(1);
                const LONG counter = m->frameCounter;
                // The drawing decision is revised only during roughly the first four seconds of
                // frames and then stands. The lower bound also guards the division by the counter.
                if (counter > 0 && counter < 4 * LONG(m->capture.frameRate)) {
                    const DWORD average = displayTime / DWORD(counter);
                    if (average <= m->frameInterval) {
                        show = true;
                    } else {
                        // Frames the ring can absorb while each one runs late. With 10 buffers, a
                        // 66 ms interval and an average of 86 ms, q is 660 / 20 = 33. As 33 + 10
                        // is below a budget of 150 frames, regular drawing is turned off.
                        const DWORD q = m->frameInterval * n / (average - m->frameInterval);
                        show = q + n >= DWORD(m->capture.seconds) + m->frameBudget;
                    }
                }
                CapVideoBuffer* key = nullptr;
                // Walks over the filled buffers and remembers the last key frame, as the frames
                // between need earlier ones to be decoded. The display position runs apart from
                // the writing position, so the picture can be ahead of the frame being stored.
                for (WORD k = 0; k < n && (e.ring[e.displayPos].header.dwFlags & VHDR_DONE); ++k) {
                    if (e.ring[e.displayPos].header.dwFlags & VHDR_KEYFRAME) key = &e.ring[e.displayPos];
                    e.displayPos = WORD((e.displayPos + 1) % n);
                }
                if (key && (key->header.dwFlags & VHDR_DONE)) {
                    // The view points straight into the ring without a copy. CapStreamDrain
                    // therefore has to copy this picture out before the ring is freed.
                    live->grabPointer = key->header.lpData;
                    e.shownFrame = key->header.lpData;
                    e.displaying = 1;
                    if (draw && CapDrvGrabFrame(live, m)) CapLiveDraw(live);
                }
            }
            h.dwBufferLength = live->header.biSizeImage ? live->header.biSizeImage : h.dwBufferLength;
            // Only a file capture empties buffers here. In a memory capture the frames stay where
            // they are, the current position does not move, and CapStreamDrain counts them
            // afterwards.
            if (file) {
                // The first two frames are stored without padding, whatever their capture times.
                const int16_t r = CapPlaceFrame(m, &h, m->frameCounter > 1, true);
                if (r < 0) s.errorCode = r;
                if (r != 1) break;
                e.current = WORD((e.current + 1) % n);
                // Clearing the flags keeps the loop from reading this buffer again before the
                // driver has refilled it. The reference still names the same buffer although the
                // current position has moved on.
                h.dwFlags = 0;
                if (DWORD(WORD(m->frameCounter)) >= e.indexCapacity) break;
                if (e.queued < e.indexCapacity) {
                    ++e.queued;
                    CapRequeueBuffer(&h);
                }
            }
            // The sum covers the whole handling of the frame, storing included, so the average
            // above measures the full cost of a frame and not just the drawing.
            if (display) displayTime += CapStopwatchElapsed(1);
        }
        MSG msg{};
        // Only key presses are taken out of the queue; other messages wait until the capture is
        // over. Without a frame window the queue is merely looked at.
        if (s.frameWindow && PeekMessage(&msg, s.frameWindow, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
            e.escFlag = msg.wParam == VK_ESCAPE ? 1 : 0;
        else if (!s.frameWindow)
            PeekMessage(&msg, HWND{}, 0, 0, PM_NOREMOVE);
        if (e.escFlag) break;
        if (WithAudio(m)) {
            CapWavePoll(m);
            if (s.errorCode < 0) break;
        }
    }
    // The planned length gives way to the time really spent, from which CapStreamFinish works out
    // the frame rate.
    m->duration = CapStopwatchElapsed(0);
    if (s.videoIn) CapStreamStop();
    return 0;
}

int16_t CapPlaceNextFrame(MovieRecord* m) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    // Without a ring there is nothing to place. Otherwise the position moves on by one buffer even
    // if that buffer was empty or could not be stored, and the result is 1 in each case, so errors
    // show only in the error code.
    if (!e.ring || !e.bufferCount) return 1;
    VIDEOHDR& h = e.ring[e.current].header;
    if ((h.dwFlags & VHDR_DONE) && s.errorCode >= 0 && DWORD(WORD(m->frameCounter)) < e.indexCapacity) {
        const int16_t r = CapPlaceFrame(m, &h, m->frameCounter > 1, false);
        if (r < 0) s.errorCode = r;
        h.dwFlags = 0;
    }
    e.current = WORD((e.current + 1) % e.bufferCount);
    return 1;
}

int16_t CapStreamDrain(MovieRecord* m, FrameView* live) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    // The picture shown last survives the release of the ring.
    if (e.displaying && live) {
        if (e.shownFrame && live->grabBuffer) {
            BYTE* own = static_cast<BYTE*>(GlobalLock(live->grabBuffer));
            if (own) {
                // The shown picture still lies in a ring buffer, so its bytes move to the view's
                // own buffer and the pointers follow.
                std::memcpy(own, e.shownFrame, live->header.biSizeImage);
                GlobalUnlock(live->grabBuffer);
                live->grabPointer = own;
                live->grabHeader.lpData = own;
                const WORD capturing = m->capturing;
                // The frame is grabbed with capturing set, as in the loop, and the former value is
                // put back afterwards.
                m->capturing = 1;
                CapDrvGrabFrame(live, m);
                m->capturing = capturing;
            }
        }
        e.displaying = 0;
        e.shownFrame = nullptr;
    }
    if (e.ring && e.bufferCount) {
        const WORD n = e.bufferCount, start = e.current;
        WORD i = start;
        do {
            VIDEOHDR& h = e.ring[i].header;
            // The walk goes from the oldest buffer and ends at the first one not filled, after an
            // error, or when the index is full.
            if (!(h.dwFlags & VHDR_DONE) || s.errorCode < 0 || DWORD(WORD(m->frameCounter)) >= e.indexCapacity)
                break;
            if (WORD((i + 1) % n) == start && i != start) {
                // The buffer just before the starting one ends the walk.
            }
            Yield();
            if (FileDest(m)) {
                const int16_t r = CapPlaceFrame(m, &h, m->frameCounter > 1, false);
                if (r < 0) s.errorCode = r;
            } else if (m->videoIndex) {
                const DWORD k = DWORD(WORD(m->frameCounter));
                MovieIndexEntry& entry = m->videoIndex[k];
                entry.length = h.dwBytesUsed;
                // The capture time is parked in the chunk id until MovieMapTimestamps has worked
                // out the slots. Slot 0 keeps its real id, which is later copied back to the
                // others.
                if (k > 0) entry.chunkId = h.dwTimeCaptured;
                MarkKeyFrame(m, k, h);
                ++m->frameCounter;
            }
            h.dwFlags = 0;
            i = WORD((i + 1) % n);
            e.current = i;
        } while (i != start);
    }
    // The reset comes after the walk because it makes the driver return the waiting buffers as
    // done, and unfilled ones would then look like frames. The stream has to be closed before the
    // buffers can be freed.
    CapDrvSend(s.videoIn, DVM_STREAM_RESET, 0, 0);
    CapDrvSend(s.videoIn, DVM_STREAM_FINI, 0, 0);
    return s.errorCode < 0 ? 0 : 1;
}

int16_t CapStreamStart(MovieRecord* m, FrameView* live) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    if (m->capture.frameRate == 0) m->capture.frameRate = 1;
    s.streamInit = VIDEO_STREAM_INIT_PARMS{};
    // Rounded up to whole microseconds: 15 frames a second gives 1000014 / 15 = 66667. The line
    // before rules out a division by zero.
    s.streamInit.dwMicroSecPerFrame = (m->capture.frameRate + 999999) / m->capture.frameRate;
    s.streamInit.hVideo = s.videoIn;
    // Ends a stream that may still be open, so that the new one can be set up.
    CapDrvSend(s.videoIn, DVM_STREAM_RESET, 0, 0);
    CapDrvSend(s.videoIn, DVM_STREAM_FINI, 0, 0);
    CapDrvSend(s.videoIn, DVM_STREAM_INIT, PtrToLParam(&s.streamInit), sizeof(VIDEO_STREAM_INIT_PARMS));

    CapCursorWait();
    s.errorCode = 0;
    m->capturing = 1;
    e.streamRunning = 1;
    e.dropped = 0;
    // One and a half intervals, so a frame may come half an interval late before a slot counts as
    // missed: 99 ms for an interval of 66.
    e.nextSlotTime = m->frameInterval * 3 / 2;
    e.secondCounter = 0;
    e.nextSecondMark = 0;
    e.manual = 0;
    bool started = false, abandon = false;
    const bool file = FileDest(m);
    if (AviCaptureSetup(live, m)) {
        started = !file || AviWriteHeaders(m) >= 0;
        if (file && !started) s.errorCode = CAPERR_HEADER_CREATE;
    }
    if (started) {
        m->inMemory = file ? 0 : 1;
        m->frameCounter = 0;
        m->audioBuffersQueued = 0;
        e.displayPos = 0;
        e.escFlag = 0;
        e.displaying = 0;
        // If the sound cannot be opened, the capture goes on as video alone: the sound is dropped
        // from the settings and from the stream count.
        if (WithAudio(m) && m->capture.method == CAP_METHOD_AUTO && !CapWaveOpen(m)) {
            const int16_t code = s.errorCode;
            m->audioOn = 0;
            m->capture.source = CAP_SOURCE_VIDEO;
            MovieFreeAudio(m);
            m->mainHeader.dwStreams = m->videoStreamCount;
            m->audioChunkBudget = 0;
            s.errorCode = code;
            CapMsgShowError(s.frameWindow, IDS_AUDIO_FAILED);
            // The code is needed for the message only. Left negative, it would make CapStreamDrain
            // skip the filled buffers and report failure.
            s.errorCode = 0;
        }
        if (!CapVideoBuffersAlloc(live, m)) {
            started = false;
        } else {
            CapMenuSetState(MENUSTATE_CAPTURE_STARTED, m);
            if (file) SmartDrvSetWriteCache(m->fileName, FALSE);
            // Capturing is off while the start dialog is open and comes back on only if the user
            // goes ahead.
            m->capturing = 0;
            if (!CapDlgStart()) {
                abandon = true;
            } else {
                m->capturing = 1;
                CapPreviewTimerStop();
                RefreshWindows();
                if (StatusShown()) {
                    CapStatusProgressBegin(MAKEINTRESOURCE(IDS_CAPTURING), LONG(m->duration), TRUE);
                    CapStatusProgressStep(0);
                }
                // The frame takes the mouse, and the keys so that the loop sees Esc.
                if (s.frameWindow) {
                    SetCapture(s.frameWindow);
                    SetFocus(s.frameWindow);
                }
                CapCursorWait();
                // The stopwatch starts right before the sound and the video, so the time limit
                // does not include the set-up or the dialog.
                CapStopwatchStart(0);
                if (m->waveIn) waveInStart(m->waveIn);
                if (CapDrvSend(s.videoIn, DVM_STREAM_START, 0, 0) != DV_ERR_OK) {
                    s.errorCode = CAPERR_CHECK_DRIVER;
                    ReleaseCapture();
                    if (StatusShown()) CapStatusProgressEnd(TRUE);
                    abandon = true;
                } else {
                    CapStreamLoop(m, live);
                    if (StatusShown()) CapStatusProgressStep(LONG(m->duration));
                    // Sent rather than posted, so the window has dealt with the end of the capture
                    // before this returns. The ring and the open stream are still in place when it
                    // gets the command.
                    SendMessage(s.frameWindow, WM_COMMAND, CMD_CAPTURE_FINISHED, 0);
                    return 0;
                }
            }
        }
    }
    if (abandon) {
        // The driver already holds the queued buffers here, so the stream must be reset and closed
        // before they are freed below.
        CapStreamDrain(m, live);
        CapMenuSetState(MENUSTATE_CAPTURE_FINISHED, m);
        if (file) SmartDrvSetWriteCache(m->fileName, TRUE);
    }
    // Not started: nothing of the capture is left.
    if (m->audioOn && m->waveIn) {
        m->capturing = 1;
        CapWaveFlush(m);
    }
    CapVideoBuffersFree(m);
    CapWaveFreeBuffers(m);
    e.streamRunning = 0;
    // The movie is closed before its file is deleted, since an open file may refuse deletion.
    MovieClose(m);
    if (file) DeleteFile(m->fileName);
    CapCursorArrow();
    m->capturing = 0;
    return -1;
}

// ---------------------------------------------------------------------------
// Finishing

void MovieMapTimestamps(MovieRecord* m) noexcept
{
    // Turns the times parked in the chunk ids into slot numbers, first for all frames and then by
    // moving the entries. At 15 frames a second, frames at 0, 67, 133 and 400 ms land in slots 0,
    // 1, 2 and 5, and slots 3 and 4 become empty.
    const WORD count = WORD(m->frameCounter);
    if (!m->videoIndex || count < 2) return;
    MovieIndexEntry* x = m->videoIndex;
    const DWORD kept = x[0].chunkId;
    const DWORD interval = (m->mainHeader.dwMicroSecPerFrame + 500) / 1000;
    const WORD rate = std::max<WORD>(m->capture.frameRate, 1);
    DWORD due = interval * 3 / 2, slot = 1;
    std::vector<DWORD> slots(count, 0);
    for (WORD i = 1; i < count; ++i) {
        const DWORD t = x[i].chunkId;
        if (slot % rate != 0)
            due += interval;
        else
            due = m->frameInterval * 3 / 2 + (due + 500) / 1000 * 1000;
        // Each interval the frame is late skips one slot. In the example the limit for the last
        // frame goes from 301 to 368 to 435, which moves it from slot 3 to slot 5.
        while (t > due) {
            due += interval;
            ++slot;
        }
        slots[i] = slot;
        ++slot;
    }
    const DWORD held = GlobalSize(m->videoIndexHandle) / sizeof(MovieIndexEntry);
    const DWORD frames = std::min<DWORD>(slot, held);
    // Goes backwards because a frame's slot is never below its old position, so a move cannot
    // overwrite an entry that has yet to be moved.
    for (WORD i = WORD(count - 1); i >= 1; --i) {
        const DWORD s = slots[i];
        if (s >= frames) continue;   // past the table: dropped
        if (s != i) x[s] = x[i];
        // The parked time has served its purpose, and the real chunk id returns before the entry
        // is copied into the gap.
        x[s].chunkId = kept;
        const DWORD previous = i == 1 ? 0 : std::min<DWORD>(slots[i - 1], frames - 1);
        // Slots rise by at least one per frame, so a frame still at its old position has no gap
        // before it. Gap entries copy the frame after them, with no length and no key flag.
        if (s != i)
            for (DWORD k = previous + 1; k < s; ++k) {
                x[k] = x[s];
                x[k].length = 0;
                x[k].flags &= ~DWORD(AVIIF_KEYFRAME);
            }
    }
    // Slots past the last frame that still name a buffer hold nothing.
    m->frameCounter = int16_t(frames);
    m->videoIndexCount = WORD(frames);
}

int16_t CapSaveAsName(HWND owner, char* path, size_t size, MovieRecord* movie) noexcept
{
    // A path buffer needs room for at least one character and the terminator. CapStreamFinish
    // takes a result of 0 as the user giving up.
    if (!path || size < 2) return 0;
    // The name last given for captures is the first proposal.
    if (!path[0])
        GetPrivateProfileString(SECTION_CAPTURE, "File", "capture.avi", path, int16_t(std::min<size_t>(size, 0x7FFF)),
                                SHELL_INI);
    // The movie whose save options the dialog fills: the one named, else the open one.
    return CapFileSaveAsDialog(owner, path, size, movie ? movie : &Cap().openMovie);
}

int16_t CapStreamFinish(MovieRecord* c, FrameView* live, MovieRecord* cur, FrameView* play) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    const bool file = FileDest(c);
    bool copied = false;
    auto discard = [&]() -> int16_t {
        // After the hand-over the current movie owns the blocks and the open file, so that record
        // has to be closed instead of the capture movie.
        MovieRecord* held = copied ? cur : c;
        held->frameCounter = 0;
        CapVideoBuffersFree(held);
        MovieClose(held);
        if (copied) ForgetBlocks(c);
        if (file || c->fileName[0]) DeleteFile(c->fileName);
        c->capturing = cur->capturing = 0;
        ReleaseCapture();
        CapCursorArrow();
        if (file) SmartDrvSetWriteCache(c->fileName, TRUE);
        return 0;
    };
    if (e.streamRunning) {
        c->duration = CapStopwatchElapsed(0);
        CapStreamStop();
    }
    if (c->waveIn && (s.mode & MODE_CAPTURE)) waveInStop(c->waveIn);
    CapMenuSetState(MENUSTATE_CAPTURE_FINISHED, c);
    cur->fileName[0] = 0;
    if (StatusShown()) {
        CapStatusProgressEnd(TRUE);
        CapStatusSetMode(STATUS_TEXT);
        CapStatusSetText(MAKEINTRESOURCE(IDS_TRANSFERRING));
    }
    CapCursorWait();
    // The sound is flushed and the remaining frames are drained before anything is counted, as
    // both can still add to the movie.
    if (c->audioOn) CapWaveFlush(c);
    if (!CapStreamDrain(c, live)) return discard();
    if (c->frameBudget == 0 || c->frameCounter == 0) {
        s.errorCode = 0;
        CapMsgBox(s.frameWindow, IDS_NO_VIDEO_CAPTURED, nullptr);
        return discard();
    }
    const WORD captured = WORD(c->frameCounter);
    if (file) {
        // Cut from the full capacity to the slots used before the index is written; otherwise the
        // unused entries would count as well.
        c->videoIndexCount = captured;
        if (AviWriteIndex(c) < 0) {
            s.errorCode = CAPERR_DISK_WRITE;
            return discard();
        }
    }
    ReleaseCapture();
    // The capture becomes the current movie; the capture movie lets go of
    // the blocks and the file the copy took over.
    MovieClose(cur);
    // A plain copy of the record moves ownership of the handles. The capture movie must then
    // forget them, or the same blocks would be freed twice.
    std::memcpy(static_cast<void*>(cur), static_cast<const void*>(c), sizeof(MovieRecord));
    cur->grabBufferHandle = HGLOBAL{};   // the live decompressor's buffer stays the capture movie's
    cur->grabBuffer = nullptr;
    copied = true;
    ForgetBlocks(c);
    play->header = live->header;
    play->frameDepth = live->frameDepth;
    cur->capturing = 1;
    const int16_t ready = CapPlaySetupView(cur);
    cur->capturing = c->capturing = 0;
    if (!ready || s.errorCode < 0) return discard();

    if (!file) {
        const WORD before = WORD(cur->frameCounter);
        // The number of slots the mapping adds is the number of frames missed. A file capture has
        // already counted its own in CapPlaceFrame.
        MovieMapTimestamps(cur);
        e.dropped = WORD(WORD(cur->frameCounter) - before);
    }
    const WORD n = WORD(cur->frameCounter);
    if (e.dropped) {
        char format[CAP_MESSAGE_CHARS];
        char text[CAP_MESSAGE_CHARS + 16];
        LoadString(s.instance, IDS_DROPPED, format, sizeof format);
        std::snprintf(text, sizeof text, format, int(n), int(e.dropped));
        CapMsgBoxRaw(s.frameWindow, text, CapText(CAP_CAPTION_STRING), MB_OK | MB_ICONEXCLAMATION);
    }
    // The timing measured: a capture of no time keeps the rate it was set to.
    if (n > 0) {
        // The empty slots are part of n, so the timing stays true to the clock. 148 slots in 10000
        // ms give 67567 microseconds per frame, an interval of 67 ms and a rate of 14.
        cur->frameBudget = cur->videoIndexCount = n;
        if (cur->duration > 0) {
            const DWORD perFrame = DWORD(uint64_t(cur->duration) * 1000 / n);
            cur->mainHeader.dwMicroSecPerFrame = perFrame;
            cur->frameInterval = perFrame / 1000;
            cur->videoHeader.dwScale = perFrame;
            cur->capture.frameRate =
                WORD(std::clamp<uint64_t>(uint64_t(n) * 1000 / cur->duration, 1, 30));
        }
        cur->mainHeader.dwTotalFrames = n;
        cur->videoBytes = cur->Format().biSizeImage * n;
        cur->videoHeader.dwLength = n;
        if (cur->audioStreamCount) {
            const WAVEFORMATEX& a = cur->Audio();
            cur->audioHeader.dwLength = DWORD(
                (uint64_t(a.nSamplesPerSec) * cur->mainHeader.dwMicroSecPerFrame * n + 500000) / 1000000);
            cur->audioBytes = cur->audioMaxChunk * cur->audioChunkBudget;
        }
    }
    if (file) {
        if (cur->audioStreamCount) cur->mainHeader.dwFlags |= AVIF_MUSTUSEINDEX;
        // Follows the corrections above, since the headers in the file were written with planned
        // values. A failure only beeps and the movie is kept.
        if (AviPatchHeaders(cur) < 0) MessageBeep(0);
    }
    e.escFlag = 0;
    if (!file) {
        // A failed save shows the error and asks for a name again. Only cancelling the dialog
        // leaves without saving, and that discards the capture.
        for (;;) {
            char path[MOVIE_FILENAME_CHARS] = {};
            if (!CapSaveAsName(s.frameWindow, path, sizeof path, cur)) {
                c->fileName[0] = 0;
                return discard();
            }
            if (MovieSaveRun(path, cur) == 1) {
                std::strncpy(cur->fileName, path, sizeof cur->fileName - 1);
                cur->fileName[sizeof cur->fileName - 1] = 0;
                break;
            }
            MovieSaveShowError(s.frameWindow);
        }
    }
    cur->frameCounter = 0;
    // Must wait until the save has run, because the index entries of a memory capture point into
    // these buffers.
    CapVideoBuffersFree(cur);
    CapRecentAdd(cur->fileName);
    if (!cur->inMemory) CloseFile(cur);
    if (file) SmartDrvSetWriteCache(cur->fileName, TRUE);
    c->frameCounter = 0;
    CapCursorArrow();
    return 1;
}

// ---------------------------------------------------------------------------
// Manual capture and the message pump

void CapPumpMessages() noexcept
{
    // Handles waiting messages until a tick or a stop is set, and may return with neither after a
    // single wait, so CapManualRun calls it in a loop.
    CaptureEngineState& e = Eng();
    MSG msg{};
    while (!e.tick && !e.stop && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit message is put back for the outer message loop, which would otherwise never
            // learn of it.
            PostQuitMessage(int(msg.wParam));
            e.stop = 1;
            break;
        }
        if (e.progressDialog && IsDialogMessage(e.progressDialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Sleeps until the next message instead of spinning. It is skipped once a flag is set, because
    // no further message might come.
    if (!e.tick && !e.stop) WaitMessage();
}

int16_t CapManualRun(MovieRecord* cur, FrameView* play, MovieRecord* c, FrameView* live) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = Eng();
    CapCursorWait();
    // Manual capture works only into a file and without sound, so both settings are forced before
    // AviCaptureSetup reads them.
    c->capture.dest = CAP_DEST_FILE;
    c->capture.source = CAP_SOURCE_VIDEO;
    if (c->frameBudget == 0) {
        s.errorCode = CAPERR_NO_DISK_SPACE;
        CapCursorArrow();
        return -1;
    }
    if (!AviCaptureSetup(live, c) || AviWriteHeaders(c) < 0) {
        // An error code already set by the set-up is more exact and is kept.
        if (s.errorCode == 0) s.errorCode = CAPERR_HEADER_CREATE;
        MovieClose(c);
        DeleteFile(c->fileName);
        CapCursorArrow();
        return -1;
    }
    c->frameCounter = 0;
    c->audioBuffersQueued = 0;
    e.stop = e.tick = 0;
    e.manual = 1;
    CapMenuSetState(MENUSTATE_CAPTURE_STARTED, c);
    e.progressDialog = CreateDialog(s.instance, "MANU_PAL", HWND{}, AUTOPALDLGPROC);
    CapCursorArrow();
    if (s.frameWindow) SendMessage(s.frameWindow, WM_TIMER, TIMER_PREVIEW, 0);
    // The main window stays disabled while the dialog is open, so no other command can start from
    // it. It is enabled again however the loop ends.
    if (s.frameWindow) EnableWindow(s.frameWindow, FALSE);
    WORD taken = 0;
    for (WORD i = 0; i < c->frameBudget && e.progressDialog; ++i) {
        SendMessage(e.progressDialog, WM_COMMAND, IDC_PROGRESS_TEXT, LPARAM(i));
        while (!e.stop && !e.tick) CapPumpMessages();
        // Cleared before the grab, so that one tick takes one frame.
        e.tick = 0;
        if (e.stop) break;
        CapCursorWait();
        if (!CapDrvGrabFrame(live, c)) break;
        if ((s.mode & MODE_PREVIEW) && !IsIconic(s.frameWindow)) CapLiveDraw(live);
        if (c->videoIndex) c->videoIndex[i].flags |= AVIIF_KEYFRAME;
        const int16_t r = AviWriteGroup(c, i, live->header.biSizeImage, live->grabPointer, 0, AVI_NO_DATA);
        CapCursorArrow();
        if (r < 1) {
            s.errorCode = r < 0 ? r : int16_t(CAPERR_DISK_WRITE);
            break;
        }
        // Counts only frames written in full, so an error later on still leaves a movie of the
        // earlier ones.
        taken = WORD(i + 1);
    }
    if (s.frameWindow) EnableWindow(s.frameWindow, TRUE);
    CapMenuSetState(MENUSTATE_CAPTURE_FINISHED, c);
    e.manual = 0;
    if (taken > 0) {
        MovieClose(cur);
        std::memcpy(static_cast<void*>(cur), static_cast<const void*>(c), sizeof(MovieRecord));
    cur->grabBufferHandle = HGLOBAL{};   // the live decompressor's buffer stays the capture movie's
    cur->grabBuffer = nullptr;
        ForgetBlocks(c);
        play->header = live->header;
        // The planned number gives way to the frames taken before the index and the headers are
        // written, as both steps rely on these counts.
        cur->videoIndexCount = cur->frameBudget = taken;
        cur->videoHeader.dwLength = cur->mainHeader.dwTotalFrames = taken;
        cur->frameCounter = int16_t(taken);
        int16_t r = AviWriteIndex(cur);
        cur->capturing = 1;
        if (r >= 0 && !CapPlaySetupView(cur)) r = -1;
        cur->capturing = 0;
        if (r >= 0) r = AviPatchHeaders(cur);
        if (r >= 0) {
            if (e.progressDialog) DestroyWindow(e.progressDialog);
            e.progressDialog = HWND{};
            cur->frameCounter = 0;
            CloseFile(cur);
            CapRecentAdd(cur->fileName);
            SendMessage(s.frameWindow, WM_COMMAND, CMD_CAPTURE_FINISHED, 0);
            return 1;
        }
        if (s.errorCode == 0) s.errorCode = CAPERR_DISK_WRITE;
        // The file could not be finished: nothing half-written stays.
        const std::string name = cur->fileName;
        MovieClose(cur);
        DeleteFile(name.c_str());
        if (e.progressDialog) DestroyWindow(e.progressDialog);
        e.progressDialog = HWND{};
        CapCursorArrow();
        return -1;
    }
    if (e.progressDialog) DestroyWindow(e.progressDialog);
    e.progressDialog = HWND{};
    // No frame was stored, so the movie is closed, its file goes, and the current movie stays as
    // it was.
    c->frameCounter = 0;
    MovieClose(c);
    DeleteFile(c->fileName);
    CapCursorArrow();
    if (e.stop) e.escFlag = 1;   // the user's Cancel: no failure box
    return -1;
}

}  // namespace filmgrab

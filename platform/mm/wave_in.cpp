// The virtual wave-input device: PCM from a tone or a WAV file, filling the
// queued buffers in order at the rate of the desktop clock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/clock.h"
#include "mm.h"

namespace {

// Records from a virtual device by working out, from the clock, how many samples should exist by
// now. Opening checks the format and loads the WAV file, if one is set; queued headers wait in a
// list, and a one-shot timer is armed for the moment the head buffer is full. The timer callback
// fills the buffers that are due and arms the next one. One state object holds the device, and its
// mutex guards the queue, the counters and the timer between the API calls and the callback.
// Headers must be prepared, then queued, and the queue emptied by a reset before closing.
constexpr WORD DEVICE_HANDLE = 0x5701;   // the one device's handle while it is open
// LoadWav reads no more than this much sample data; what lies beyond it plays as silence.
constexpr DWORD WAV_FILE_LIMIT = 16u * 1024 * 1024;

struct WaveInState {
    std::mutex mutex;
    bool open = false;
    WAVEFORMATEX format{};
    // The callers' own headers, not copies: a header and its data must stay in place until
    // WHDR_DONE is set.
    std::deque<WAVEHDR*> queue;
    bool started = false;
    uint64_t startMs = 0;        // clock time at which sample startSample was recorded
    uint64_t startSample = 0;
    uint64_t doneSample = 0;     // samples delivered into buffers so far
    DWORD generation = 0;        // the scheduled completion belongs to this start
    // 0 while no timer is armed; Schedule relies on this to keep to one timer at a time.
    UINT event = 0;
    std::vector<BYTE> wav;       // the file's sample data
};

WaveInState& State() noexcept
{
    static WaveInState state;
    return state;
}

// Accepts three rates, two sample sizes and one or two channels. The derived fields must agree
// too, as later code divides by nBlockAlign: 22050 Hz, 16 bit stereo needs 4 and 88200.
bool SupportedFormat(const WAVEFORMATEX& f) noexcept
{
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec != 11025 && f.nSamplesPerSec != 22050 && f.nSamplesPerSec != 44100) return false;
    const WORD align = WORD(f.nChannels * f.wBitsPerSample / 8);
    return f.nBlockAlign == align && f.nAvgBytesPerSec == f.nSamplesPerSec * align;
}

// Samples recorded by the clock time now since the last start.
uint64_t RecordedBy(const WaveInState& s, uint64_t now) noexcept
{
    // While stopped the count stands at what was delivered.
    if (!s.started || now < s.startMs) return s.doneSample;
    // Rounds down to whole samples: 19 ms at 11025 Hz are 209. Counting from the start, not from
    // the last buffer, keeps rounding errors from adding up.
    return s.startSample + (now - s.startMs) * s.format.nSamplesPerSec / 1000;
}

// The clock time at which sample count n has been recorded.
uint64_t TimeOfSample(const WaveInState& s, uint64_t n) noexcept
{
    const uint64_t rate = s.format.nSamplesPerSec;
    // Rounds up, so that RecordedBy at this time gives at least n. 200 samples at 11025 Hz take
    // 18.14 ms and are due at 19.
    return s.startMs + ((n - s.startSample) * 1000 + rate - 1) / rate;
}

// Writes count sample blocks, beginning with number first since the last open or reset. The number
// alone decides the content, so buffers join without a seam.
void Generate(const WaveInState& s, BYTE* out, uint64_t first, DWORD count) noexcept
{
    const WaveInSetting& setting = WaveInDevice();
    const WORD align = s.format.nBlockAlign;
    // A named file without sample data must give silence, not the tone, hence the second test.
    if (!s.wav.empty() || !setting.wavFile.empty()) {
        for (DWORD i = 0; i < count; ++i) {
            const uint64_t at = (first + i) * align;
            for (WORD b = 0; b < align; ++b)
                out[size_t(i) * align + b] =
                    at + b < s.wav.size() ? s.wav[size_t(at + b)] : BYTE(s.format.wBitsPerSample == 8 ? 0x80 : 0);
        }
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        // One value per sample number, copied to each channel.
        const int32_t v = WaveInToneSample(setting, s.format.nSamplesPerSec, s.format.wBitsPerSample, first + i);
        for (WORD c = 0; c < s.format.nChannels; ++c) {
            BYTE* p = out + size_t(i) * align + size_t(c) * (s.format.wBitsPerSample / 8);
            if (s.format.wBitsPerSample == 8) {
                p[0] = BYTE(v);
            } else {
                // Low byte first, as PCM in a WAV file.
                p[0] = BYTE(v & 0xFF);
                p[1] = BYTE((v >> 8) & 0xFF);
            }
        }
    }
}

// Fills the head buffer with count samples, marks it done and takes it off the queue.
void Complete(WaveInState& s, DWORD count) noexcept
{
    WAVEHDR* h = s.queue.front();
    s.queue.pop_front();
    // doneSample is the number of the first sample in this buffer, so it moves on only after the
    // samples are made.
    Generate(s, reinterpret_cast<BYTE*>(h->lpData), s.doneSample, count);
    s.doneSample += count;
    h->dwBytesRecorded = count * s.format.nBlockAlign;
    // WHDR_DONE hands the header back to the program, which may be polling for it, so it is set
    // after the data and the byte count. WHDR_PREPARED stays.
    h->dwFlags = (h->dwFlags & ~DWORD(WHDR_INQUEUE)) | WHDR_DONE;
}

// Whole sample blocks that fit; 10 bytes at 4 a block give 2, and the last 2 bytes are left alone.
DWORD Capacity(const WaveInState& s, const WAVEHDR* h) noexcept { return h->dwBufferLength / s.format.nBlockAlign; }

// Declared ahead because the callback and Schedule refer to each other.
void Schedule(WaveInState& s) noexcept;

// The timer's callback. Its user value is the generation at which the timer was armed.
void DeviceEvent(UINT, UINT, DWORD user, DWORD, DWORD) noexcept
{
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    // A callback already on its way when recording was stopped or restarted carries an old
    // generation and must not touch the queue.
    if (user != s.generation || !s.started) return;
    // The one-shot timer is spent; with the old number left here, Schedule would return without
    // arming the next.
    s.event = 0;
    const uint64_t now = ClockNowMs();
    // A late call can find several buffers due, so it goes on until the head lies in the future.
    while (!s.queue.empty() && TimeOfSample(s, s.doneSample + Capacity(s, s.queue.front())) <= now)
        Complete(s, Capacity(s, s.queue.front()));
    Schedule(s);
}

// Arms the completion of the head buffer (lock held).
void Schedule(WaveInState& s) noexcept
{
    // Makes the call harmless at any time: a buffer added at the tail does not change when the
    // head is due, so an armed timer stays right.
    if (!s.started || s.queue.empty() || s.event) return;
    const uint64_t due = TimeOfSample(s, s.doneSample + Capacity(s, s.queue.front()));
    const uint64_t now = ClockNowMs();
    // The wait is kept between 1 and 60000 ms. A buffer longer than a minute wakes the callback
    // early, which completes nothing and arms the timer again. The lock is held here, so the timer
    // must not run its callback from inside this call.
    s.event = timeSetEvent(UINT(std::max<uint64_t>(1, std::min<uint64_t>(due > now ? due - now : 1, 60000))), 0,
                           DeviceEvent, s.generation, TIME_ONESHOT);
}

void Unschedule(WaveInState& s) noexcept
{
    // Killing the timer does not help against a callback already waiting for the lock; the new
    // generation does.
    ++s.generation;
    if (s.event) timeKillEvent(s.event);
    s.event = 0;
}

// Stops recording; the head buffer returns with what was recorded so far.
void StopLocked(WaveInState& s) noexcept
{
    if (!s.started) return;
    // Read once, before anything is completed, so that the whole loop works with one moment.
    const uint64_t recorded = RecordedBy(s, ClockNowMs());
    Unschedule(s);
    while (!s.queue.empty()) {
        const uint64_t have = recorded - s.doneSample;
        const DWORD cap = Capacity(s, s.queue.front());
        // Buffers that are full by now but whose callback has not come yet are still returned
        // whole.
        if (have >= cap) {
            Complete(s, cap);
            continue;
        }
        // The part-filled head: 66 ms into a buffer at 11025 Hz give 727 samples. With nothing
        // recorded since the last buffer the head stays queued.
        if (have > 0) Complete(s, DWORD(have));
        break;
    }
    s.started = false;
}

// The handle has the same value at each open, so the value alone would not show that the device is
// closed.
bool CheckHandle(HWAVEIN h) noexcept { return h == HWAVEIN(DEVICE_HANDLE) && State().open; }

// Reads the sample data of a PCM WAV file whose format is the one asked for.
MMRESULT LoadWav(const std::string& path, const WAVEFORMATEX& want, std::vector<BYTE>& out) noexcept
{
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYNONE);
    if (!h) return MMSYSERR_ERROR;
    // The answer for each failed step below as well as for a differing format; only a matching
    // file replaces it.
    MMRESULT r = WAVERR_BADFORMAT;
    MMCKINFO riff{}, fmt{}, data{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    PCMWAVEFORMAT pcm{};
    // The steps depend on each other and stop at the first failure. A 'fmt ' chunk may be longer
    // than the structure, and the ascend skips its rest, so the search for 'data' starts at a
    // chunk header.
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == 0 && mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) == 0 &&
        fmt.cksize >= sizeof(pcm) && mmioRead(h, reinterpret_cast<char*>(&pcm), sizeof(pcm)) == LONG(sizeof(pcm)) &&
        mmioAscend(h, &fmt, 0) == 0 && mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) == 0) {
        const bool same = pcm.wf.wFormatTag == want.wFormatTag && pcm.wf.nChannels == want.nChannels &&
                          pcm.wf.nSamplesPerSec == want.nSamplesPerSec && pcm.wBitsPerSample == want.wBitsPerSample;
        const DWORD size = std::min(data.cksize, WAV_FILE_LIMIT);
        if (same) {
            out.assign(size, 0);
            const LONG got = mmioRead(h, reinterpret_cast<char*>(out.data()), LONG(size));
            // The chunk's size may promise more than the file holds, so the data is cut to what
            // was read.
            out.resize(got > 0 ? size_t(got) : 0);
            r = MMSYSERR_NOERROR;
        }
    }
    mmioClose(h, 0);
    return r;
}

}  // namespace

// One setting for the whole process. The WAV file is read at open, while the tone's values are
// looked up at each completed buffer, so a change shows from the next one.
WaveInSetting& WaveInDevice() noexcept
{
    static WaveInSetting setting;
    return setting;
}

// Depends on nothing but its arguments, so a test can work out the expected value of any sample.
int32_t WaveInToneSample(const WaveInSetting& setting, DWORD rate, WORD bits, uint64_t n) noexcept
{
    constexpr double PI = 3.14159265358979323846;
    // The remainder keeps the angle small in long recordings, where a double would lose precision.
    // It wraps after 1000 seconds of samples, a whole number of cycles for a whole-number
    // frequency, so there is no jump.
    const double phase = 2.0 * PI * double(setting.toneHz) * double(n % (uint64_t(rate) * 1000)) / double(rate);
    // The limit keeps the peak within 16 bits.
    const double v = double(std::min<WORD>(setting.amplitude, 32767)) * std::sin(phase);
    const int32_t s16 = int32_t(std::lround(v));
    // 8 bit PCM is unsigned around 128: 32767 becomes 255 and -32767 becomes 0.
    return bits == 8 ? 128 + (s16 >> 8) : s16;
}

UINT waveInGetNumDevs() noexcept { return WaveInDevice().present ? 1 : 0; }

MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size) noexcept
{
    if (!WaveInDevice().present || (device != 0 && device != WAVE_MAPPER)) return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
    *caps = {};
    caps->wMid = 1;
    caps->wPid = 1;
    caps->vDriverVersion = 0x0100;
    std::strcpy(caps->szPname, "Virtual Wave Input");
    // Twelve bits, as many as the combinations that SupportedFormat accepts.
    caps->dwFormats = 0x0FFF;
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

// Opens the single device, or with WAVE_FORMAT_QUERY only tells whether it would take the format.
// The two unnamed parameters are not used, so a program learns of a full buffer by polling
// WHDR_DONE.
MMRESULT waveInOpen(LPHWAVEIN waveIn, UINT device, LPCWAVEFORMATEX format, DWORD, DWORD, DWORD flags) noexcept
{
    const WaveInSetting& setting = WaveInDevice();
    if (!setting.present || (device != 0 && device != WAVE_MAPPER)) return MMSYSERR_BADDEVICEID;
    if (!format) return MMSYSERR_INVALPARAM;
    if (!SupportedFormat(*format)) return WAVERR_BADFORMAT;
    std::vector<BYTE> wav;
    if (!setting.wavFile.empty()) {
        // Done for a query too, since the file accepts its own format alone, and before the lock
        // is taken, so the callback does not wait for the disk.
        const MMRESULT r = LoadWav(setting.wavFile, *format, wav);
        if (r != MMSYSERR_NOERROR) return r;
    }
    // Comes before the check of waveIn, which may be null in a query.
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!waveIn) return MMSYSERR_INVALPARAM;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.open) return MMSYSERR_ALLOCATED;
    s.open = true;
    s.format = *format;
    s.format.cbSize = 0;
    s.queue.clear();
    s.started = false;
    // Numbering starts anew, so the recording begins with the first sample of the tone or file.
    s.startSample = s.doneSample = 0;
    s.wav.swap(wav);
    *waveIn = HWAVEIN(DEVICE_HANDLE);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN h) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    // The device still holds pointers to these headers, so the program must reset first.
    if (!s.queue.empty()) return WAVERR_STILLPLAYING;
    Unschedule(s);
    s.open = false;
    s.started = false;
    s.wav.clear();
    return MMSYSERR_NOERROR;
}

// Sets a flag and nothing more; waveInAddBuffer insists on it.
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR header, UINT size) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(State().mutex);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR header, UINT size) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(State().mutex);
    // A queued header will still be written to, so it may not be released yet.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~DWORD(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR header, UINT size) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Clears the old result, so a header can go round again without being prepared anew.
    header->dwFlags = (header->dwFlags & ~DWORD(WHDR_DONE)) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    s.queue.push_back(header);
    // Does nothing before waveInStart; during recording it arms the timer if the queue had run
    // empty.
    Schedule(s);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN h) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.started) return MMSYSERR_NOERROR;
    s.started = true;
    s.startMs = ClockNowMs();
    // Time and sample number are taken together as the new starting point. After a stop, recording
    // goes on with the next undelivered sample, and the pause adds none.
    s.startSample = s.doneSample;
    ++s.generation;
    Schedule(s);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN h) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    StopLocked(s);
    return MMSYSERR_NOERROR;
}

// Stops, returns the part-filled head with its data and the remaining buffers with 0 bytes, and
// sets the position back to 0. The queue is emptied even if recording was not running, so closing
// works afterwards.
MMRESULT waveInReset(HWAVEIN h) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    StopLocked(s);
    while (!s.queue.empty()) Complete(s, 0);
    s.startSample = s.doneSample = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* time, UINT size) noexcept
{
    if (!CheckHandle(h)) return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    WaveInState& s = State();
    std::lock_guard lock(s.mutex);
    // While recording this includes samples of a buffer that is not yet full.
    const uint64_t n = RecordedBy(s, ClockNowMs());
    switch (time->wType) {
    case TIME_SAMPLES: time->u.sample = DWORD(n); break;
    case TIME_MS: time->u.ms = DWORD(n * 1000 / s.format.nSamplesPerSec); break;
    default:
        // An unknown unit is answered in bytes, and wType is changed to say so; the caller must
        // look at it before reading the value.
        time->wType = TIME_BYTES;
        time->u.cb = DWORD(n * s.format.nBlockAlign);
        break;
    }
    return MMSYSERR_NOERROR;
}

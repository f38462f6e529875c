// The virtual wave-input device: a second of input recorded in order at the
// clock's rate, the tone's samples, stop and reset, a WAV file as the source,
// and the formats it refuses.
#include <cstring>
#include <fstream>
#include <vector>

#include "desktop_fixture.h"

namespace {

// Checks the wave-input device on the virtual clock, where a buffer's completion time can be
// foretold. A test opens the device, prepares and queues buffers, starts, and runs the clock until
// WHDR_DONE appears; it then resets and unprepares before closing, as the device refuses to close
// with buffers queued. The device setting is one object for the whole process, so the fixture puts
// the defaults back before and after a test.
class WaveInTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        WaveInDevice() = WaveInSetting{};
    }
    void TearDown() override
    {
        WaveInDevice() = WaveInSetting{};
        DesktopTest::TearDown();
    }
    // Derives the block and byte rate from the other values: 22050 Hz, 16 bit, 2 channels gives 4
    // and 88200. Odd values go through unchecked, so it also builds formats that must be refused.
    static WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels)
    {
        const WORD align = WORD(bits / 8 * channels);
        return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
    }
};

// Five buffers of a fifth of a second go through a ring of four, so the first is used twice.
// Samples are compared with the tone function by their number since the start, which shows a gap
// or a swap between buffers.
TEST_F(WaveInTest, RecordsASecondInOrderAtTheClocksRate)
{
    struct Case {
        DWORD rate;
        WORD bits, channels;
    };
    for (const Case c : {Case{11025, 8, 1}, Case{22050, 16, 2}, Case{44100, 16, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bit x" << c.channels);
        const WAVEFORMATEX f = Pcm(c.rate, c.bits, c.channels);
        // A query needs no place for a handle and leaves the device free for the real open.
        ASSERT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
        HWAVEIN w{};
        ASSERT_EQ(waveInOpen(&w, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        constexpr int RING = 4;
        const DWORD bytes = f.nAvgBytesPerSec / 5;   // a fifth of a second each
        std::vector<std::vector<char>> data(RING, std::vector<char>(bytes));
        WAVEHDR hdr[RING]{};
        for (int i = 0; i < RING; ++i) {
            hdr[i].lpData = data[size_t(i)].data();
            hdr[i].dwBufferLength = bytes;
            ASSERT_EQ(waveInPrepareHeader(w, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(w, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
        }
        std::vector<char> recorded;
        const uint64_t start = Now();
        ASSERT_EQ(waveInStart(w), MMSYSERR_NOERROR);
        for (int k = 0; k < 5; ++k) {
            WAVEHDR& h = hdr[k % RING];
            ASSERT_TRUE(RunUntil([&] { return (h.dwFlags & WHDR_DONE) != 0; }, 1000));
            EXPECT_EQ(h.dwBytesRecorded, bytes);
            // Copied before the header is queued again, since the device will write over it.
            recorded.insert(recorded.end(), h.lpData, h.lpData + h.dwBytesRecorded);
            ASSERT_EQ(waveInUnprepareHeader(w, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInPrepareHeader(w, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(w, &h, sizeof h), MMSYSERR_NOERROR);
        }
        // A second of sound took a second of the clock.
        EXPECT_NEAR(double(Now() - start), 1000.0, 1.0);
        ASSERT_EQ(recorded.size(), size_t(f.nAvgBytesPerSec));
        // The first sample, one inside the first buffer, and the last of the second, which lies in
        // the fifth buffer.
        for (uint64_t n : {uint64_t(0), uint64_t(37), uint64_t(c.rate - 1)}) {
            const int32_t want = WaveInToneSample(WaveInDevice(), c.rate, c.bits, n);
            for (WORD ch = 0; ch < c.channels; ++ch) {
                // Both channels carry the same sample. Sample 37 of the second channel in 16 bit
                // stereo is at 37 * 4 + 2 = 150.
                const size_t at = size_t(n) * f.nBlockAlign + ch * (c.bits / 8);
                // 8 bit samples are unsigned; 16 bit ones are low byte first and get their sign
                // from the cast.
                const int32_t got = c.bits == 8 ? BYTE(recorded[at])
                                                : int16_t(BYTE(recorded[at]) | BYTE(recorded[at + 1]) << 8);
                EXPECT_EQ(got, want) << "sample " << n;
            }
        }
        // Stopping a third into a buffer returns it with a third of its bytes.
        AdvanceClock(1000 / 15);
        ASSERT_EQ(waveInStop(w), MMSYSERR_NOERROR);
        const WAVEHDR& head = hdr[5 % RING];   // the oldest buffer still queued
        EXPECT_TRUE(head.dwFlags & WHDR_DONE);
        // The tolerance is 2 ms of sound, for the whole milliseconds of the clock.
        EXPECT_NEAR(double(head.dwBytesRecorded), double(bytes) / 3, f.nAvgBytesPerSec / 500.0);
        // The stop returns the head buffer alone; the others stay queued, which is why the close
        // below is refused.
        EXPECT_FALSE(hdr[6 % RING].dwFlags & WHDR_DONE);
        EXPECT_EQ(waveInClose(w), WAVERR_STILLPLAYING);
        ASSERT_EQ(waveInReset(w), MMSYSERR_NOERROR);
        // The reset has returned the rest, without data.
        for (const WAVEHDR& h : hdr) EXPECT_TRUE(h.dwFlags & WHDR_DONE);
        for (WAVEHDR& h : hdr) ASSERT_EQ(waveInUnprepareHeader(w, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInClose(w), MMSYSERR_NOERROR);
    }
}

TEST_F(WaveInTest, AWavFileIsTheSourceInItsOwnFormatOnly)
{
    // A WAV file of 100 samples 0, 1, 2 ... of 8-bit mono at 11025 Hz, then silence.
    std::vector<char> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const WAVEFORMATEX f = Pcm(11025, 8, 1);
    // The first 16 bytes of the structure are the 'fmt ' chunk; cbSize, behind them, is left out.
    file.insert(file.end(), reinterpret_cast<const char*>(&f), reinterpret_cast<const char*>(&f) + 16);
    for (char c : {'d', 'a', 't', 'a', char(100), char(0), char(0), char(0)}) file.push_back(c);
    for (int i = 0; i < 100; ++i) file.push_back(char(i));
    // The RIFF size leaves out its own 8-byte header: 144 bytes in the file give 136.
    const DWORD riff = DWORD(file.size() - 8);
    std::memcpy(&file[4], &riff, 4);
    std::filesystem::create_directories(Root() / "C");
    std::ofstream(Root() / "C" / "SOURCE.WAV", std::ios::binary).write(file.data(), std::streamsize(file.size()));
    WaveInDevice().wavFile = "C:\\SOURCE.WAV";

    const WAVEFORMATEX other = Pcm(22050, 8, 1);
    // The file is not converted, so another rate is refused even though the device supports it.
    EXPECT_EQ(waveInOpen(nullptr, 0, &other, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    HWAVEIN w{};
    ASSERT_EQ(waveInOpen(&w, 0, &f, 0, 0, 0), MMSYSERR_NOERROR);
    // Twice the file's 100 samples, so the second half must be silence.
    std::vector<char> data(200);
    WAVEHDR h{data.data(), 200, 0, 0, 0, 0, nullptr, 0};
    // Queuing needs a prepared header; the refusal leaves it unqueued, and the same header works
    // once prepared.
    ASSERT_EQ(waveInAddBuffer(w, &h, sizeof h), WAVERR_UNPREPARED);
    ASSERT_EQ(waveInPrepareHeader(w, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(w, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(w), MMSYSERR_NOERROR);
    ASSERT_TRUE(RunUntil([&] { return (h.dwFlags & WHDR_DONE) != 0; }, 1000));
    EXPECT_EQ(h.dwBytesRecorded, 200u);
    EXPECT_EQ(BYTE(data[99]), 99);
    EXPECT_EQ(BYTE(data[100]), 0x80);   // silence after the file's end
    ASSERT_EQ(waveInReset(w), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(w, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(w), MMSYSERR_NOERROR);
}

TEST_F(WaveInTest, RefusesFormatsAndReportsNoDeviceWhenAbsent)
{
    // In turn: a rate, a sample size and a channel count outside the list, a tag that is not PCM,
    // and a byte rate that does not match the rest.
    const WAVEFORMATEX bad[] = {Pcm(8000, 8, 1), Pcm(11025, 12, 1), Pcm(11025, 8, 3),
                                WAVEFORMATEX{2, 1, 11025, 11025, 1, 8, 0}, WAVEFORMATEX{1, 1, 11025, 22050, 1, 8, 0}};
    for (const WAVEFORMATEX& f : bad) EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    WaveInDevice().present = false;
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    const WAVEFORMATEX f = Pcm(11025, 8, 1);
    HWAVEIN w{};
    // The missing device is reported although the format is good.
    EXPECT_EQ(waveInOpen(&w, 0, &f, 0, 0, 0), MMSYSERR_BADDEVICEID);
    // Wave output keeps the volume it is given.
    DWORD volume = 0;
    ASSERT_EQ(waveOutSetVolume(0, 0x40008000), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(0, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x40008000u);
    // The fixture resets wave input alone, so the output setting is put back here.
    WaveOutDevice() = WaveOutSetting{};
}

}  // namespace

// The save engine: a table of saves (a plain copy, RLE8, the temporal test
// codec with key frames, 24 to 16 and 24 to 8 bits through FGCONV, a new
// frame rate, audio in another rate and size, interleaved or audio after
// video), each output read by ffprobe and decoded by FFmpeg to the frames and
// sound expected; a save that fails part way keeps the old file and leaves no
// temporary file; Esc and No to the data-rate question give -300 and no box.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "dialog_steps.h"
#include "movie_fixture.h"
#include "videolib/convert/convert.h"

using namespace filmgrab;

const ResourceSet* ResourceSet_FILMGRAB() noexcept;

namespace {

enum : WORD { FRAME_RATE = 0x10, DATA_RATE = 0x01, KEY_FRAMES = 0x02, INTERLEAVE = 0x04 };
enum : WORD { RLE_CODEC = 2, DELT_CODEC = 4 };   // 1 + the compressor's number
enum : WORD { DEPTH_8 = 0, DEPTH_16 = 1, DEPTH_24 = 2 };

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits)
{
    const WORD align = WORD(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

class SaveEngineTest : public MovieTest {
protected:
    void SetUp() override
    {
        MovieTest::SetUp();
        if (HasFatalFailure()) return;
        fgconv::RegisterModule();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        // A frame with the status bar, so the save's progress meter runs and takes Esc.
        ShellState& s = Cap();
        s.statusShown = 1;
        s.blackPen = HPEN(GetStockObject(BLACK_PEN));
        s.whitePen = HPEN(GetStockObject(WHITE_PEN));
        s.grayPen = HPEN(GetStockObject(BLACK_PEN));
        s.ltgrayBrush = HBRUSH(GetStockObject(LTGRAY_BRUSH));
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGSaveHost", 0, HBRUSH(GetStockObject(GRAY_BRUSH))));
        ASSERT_TRUE(RegisterTestClass(instance_, STATUSWNDPROC, CLASS_STATUS, 0, s.ltgrayBrush));
        frame_ = CreateWindow("FGSaveHost", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 560, 300, HWND{},
                              HMENU{}, instance_, nullptr);
        ASSERT_TRUE(frame_);
        s.frameWindow = frame_;
        bar_ = CreateWindow(CLASS_STATUS, "", WS_CHILD | WS_VISIBLE, 0, 250, 560, CapStatusHeight(), frame_, HMENU{},
                            instance_, nullptr);
        ASSERT_EQ(s.statusWindow, bar_);
        SetFocus(frame_);
    }
    void TearDown() override
    {
        if (frame_) DestroyWindow(frame_);
        MsgBoxScriptStrict(false);
        MsgBoxScriptClear();
        HardwareInputClear();
        DosDriveControls('C') = DriveControls{};
        MovieTest::TearDown();
    }

    // Writes a movie to the description and opens it, as the program does.
    MovieRecord* Source(const char* path, const MovieShape& shape,
                        const std::vector<std::vector<BYTE>>* frames = nullptr)
    {
        EXPECT_EQ(WriteMovie(path, shape, false, frames), 1);
        auto* m = new MovieRecord{};
        movies_.push_back(m);
        std::strcpy(m->fileName, path);
        EXPECT_EQ(AviOpenFile(m), 1) << path;
        m->capture.frameRate = WORD((2000000 / shape.usPerFrame + 1) / 2);
        // What the Save As dialog fills in before Options... is chosen.
        m->save.dataTrack = 0;
        m->save.optionFlags = INTERLEAVE;
        m->save.audioPackEvery = 1;
        m->save.quality = 100;
        m->save.padForCdRom = (shape.flags & MOVIE_UNPADDED) ? 0 : 1;
        std::memcpy(SavePlan().targetFormat, m->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
        return m;
    }
    // The options accepted in the Save Options dialog, with the uncompressed 24-bit source's depths.
    static void Edit(MovieRecord* m, WORD compressor, WORD depth, WORD flags)
    {
        m->save.optionsConfirmed = 1;
        m->save.compressorIndex = compressor;
        m->save.dataFormatIndex = depth;
        m->save.optionFlags = flags;
        m->save.keyFrameEvery = 1;
        m->save.dataRateKB = 0x7FFF;
        const WORD bits = m->Format().biBitCount;
        m->save.sourceFormats = bits == 8 ? 257 : bits == 16 ? 514 : 1028;
    }
    static void Key(WORD vk) { dialog_steps::Press(vk); }
    bool TempLeft() const
    {
        for (const auto& e : std::filesystem::directory_iterator(Root() / "C")) {
            std::string n = e.path().filename().string();
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            if (n.rfind("~~qpsave", 0) == 0) return true;
        }
        return false;
    }
    // A frame of the description as FFmpeg's bgr24 rows (top-down).
    static std::vector<BYTE> Bgr(const MovieShape& s, DWORD k)
    {
        const std::vector<BYTE> f = Frame(s, k);
        const std::vector<RGBQUAD> colors = Colors(s);
        const size_t stride = f.size() / size_t(s.height);
        std::vector<BYTE> out;
        for (LONG y = s.height - 1; y >= 0; --y)
            for (LONG x = 0; x < s.width; ++x) {
                const BYTE* p = &f[size_t(y) * stride];
                if (s.bits == 24) {
                    out.insert(out.end(), p + x * 3, p + x * 3 + 3);
                } else if (s.bits == 16) {
                    const WORD w = WORD(p[x * 2] | p[x * 2 + 1] << 8);
                    for (int shift : {0, 5, 10}) {
                        const BYTE c = BYTE((w >> shift) & 31);
                        out.push_back(BYTE(c << 3 | c >> 2));
                    }
                } else {
                    const RGBQUAD q = colors[p[x]];
                    out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
                }
            }
        return out;
    }
    // A 24-bit frame of the description reduced to 8 bits by FGCONV, as bgr24 rows through its palette.
    static std::vector<BYTE> Reduced(const MovieShape& s, DWORD k)
    {
        const HINSTANCE lib = LoadLibrary("FGCONV.DLL");
        EXPECT_GE(WORD(lib), 32);
        std::vector<BYTE> f = Frame(s, k);
        BITMAPINFOHEADER from{40, s.width, s.height, 1, 24, BI_RGB, DWORD(f.size()), 0, 0, 0, 0};
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colors[256];
        } to{};
        to.h = from;
        to.h.biBitCount = 8;
        to.h.biClrUsed = 256;
        const size_t stride = size_t((s.width + 3) / 4 * 4);
        std::vector<BYTE> bits(stride * size_t(s.height));
        EXPECT_EQ(fgconv::FGCONVERT(f.data(), &from, bits.data(), &to.h), fgconv::CONV_DONE);
        FreeLibrary(lib);
        std::vector<BYTE> out;
        for (LONG y = s.height - 1; y >= 0; --y)
            for (LONG x = 0; x < s.width; ++x) {
                const RGBQUAD q = to.colors[bits[size_t(y) * stride + size_t(x)]];
                out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
            }
        return out;
    }
    static std::vector<BYTE> ConvertWhole(const WAVEFORMATEX& from, const WAVEFORMATEX& to, std::vector<BYTE> in)
    {
        HACMSTREAM s{};
        EXPECT_EQ(acmStreamOpen(&s, HACMDRIVER{}, &from, &to, nullptr, 0, 0, 0), 0u);
        DWORD size = 0;
        acmStreamSize(s, DWORD(in.size()), &size, ACM_STREAMSIZEF_SOURCE);
        std::vector<BYTE> out(size + 64);
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof h;
        h.pbSrc = in.data();
        h.cbSrcLength = DWORD(in.size());
        h.pbDst = out.data();
        h.cbDstLength = DWORD(out.size());
        acmStreamPrepareHeader(s, &h, 0);
        EXPECT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN),
                  0u);
        acmStreamUnprepareHeader(s, &h, 0);
        acmStreamClose(s, 0);
        out.resize(h.cbDstLengthUsed);
        return out;
    }
    static std::vector<BYTE> AllSound(const MovieShape& s)
    {
        std::vector<BYTE> all;
        for (WORD k = 0; k < s.frames; ++k) {
            const std::vector<BYTE> a = Sound(s, k);
            all.insert(all.end(), a.begin(), a.end());
        }
        return all;
    }
    static size_t Count(const std::vector<RiffChunk>& chunks, FOURCC id, FOURCC type = 0)
    {
        return size_t(std::count_if(chunks.begin(), chunks.end(),
                                    [&](const RiffChunk& c) { return c.id == id && (!type || c.type == type); }));
    }

    HWND frame_{}, bar_{};
};

// Each save of the table is read by ffprobe and decoded by FFmpeg (the test
// codec's frames, which FFmpeg does not know, by its own decompressor) to
// the source frames each slot shows, and to the sound expected.
TEST_F(SaveEngineTest, SavesReadByFfmpegToTheFramesAndSoundExpected)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    const MovieShape rgb24{.bits = 24, .width = 8, .height = 6, .frames = 6, .flags = AVIF_HASINDEX,
                           .usPerFrame = 66667, .audio = true};
    MovieShape noSound = rgb24;
    noSound.audio = false;
    MovieShape pal8 = rgb24;
    pal8.bits = 8;
    pal8.audio = false;
    MovieShape longer = rgb24;   // long enough for the audio lead of a plain save
    longer.frames = 16;
    MovieShape loud = rgb24;     // 16-bit sound at 22050
    loud.audioBits = 16;
    loud.sampleRate = 22050;
    struct Case {
        const char* name;
        MovieShape shape;
        std::function<void(MovieRecord*)> options;
        WAVEFORMATEX target;     // the sound saved (tag 0: the source's)
        WORD frames;             // the video frames saved
        WORD rate;               // the new frame rate, or 0: the source frame output frame k shows is k
        int tolerance;           // per colour channel
        bool interleaved;
        const char* codec;       // FFmpeg's name of the saved frames' codec
        bool reduced = false;    // the frames are FGCONV's 8-bit reductions of the source's
        DWORD lead = 0;          // the initial frames: the audio lead
        bool octree = false;     // FGCONV reduces with a palette of each frame's own colours
    };
    const WORD same = 0;
    const Case CASES[] = {
        {"a plain save of a non-interleaved movie is interleaved with an audio lead", longer, [](MovieRecord*) {}, {}, 16,
         same, 0, true, "rawvideo", false, 15 * 3 / 4},
        {"a plain save with the Save dialog's options, the frame time rounded down, keeps every sample", longer,
         [](MovieRecord* m) {
             // FFmpeg's header says 66666 us for 15 fps: the frames' times fall short of the sound's.
             m->mainHeader.dwMicroSecPerFrame = 66666;
             SaveOptionsFromMovie(m);
             m->save.optionsConfirmed = 0;
         },
         {}, 16, same, 0, true, "rawvideo", false, 15 * 3 / 4},
        {"RLE8 from 8 bits", pal8, [](MovieRecord* m) { Edit(m, RLE_CODEC, DEPTH_8, 0); }, {}, 6, same, 0, false,
         "msrle"},
        {"24 to 16 bits through FGCONV", noSound, [](MovieRecord* m) { Edit(m, 0, DEPTH_16, 0); }, {}, 6, same, 7,
         false, "rawvideo"},
        {"24 to 8 bits through FGCONV, with palette changes", noSound,
         [](MovieRecord* m) { Edit(m, 0, DEPTH_8, 0); }, {}, 6, same, 0, true, "rawvideo", true, 0, true},
        {"24 to 8 bits through FGCONV's colour cube: one palette, no changes", noSound,
         [](MovieRecord* m) { Edit(m, 0, DEPTH_8, 0); }, {}, 6, same, 0, true, "rawvideo", true},
        {"24 to 8 bits compressed as RLE8, the compressor restarted at each palette", noSound,
         [](MovieRecord* m) { Edit(m, RLE_CODEC, DEPTH_8, 0); }, {}, 6, same, 0, true, "msrle", true, 0, true},
        {"twice the frame rate repeats each frame", rgb24,
         [](MovieRecord* m) {
             Edit(m, 0, DEPTH_24, FRAME_RATE | INTERLEAVE);
             m->capture.frameRate = 30;
         },
         {}, 12, 30, 0, true, "rawvideo", false, 12},   // the lead: 3/4 s, at most the frames
        {"half the frame rate drops every other frame", noSound,
         [](MovieRecord* m) {
             Edit(m, 0, DEPTH_24, FRAME_RATE);
             m->capture.frameRate = 8;
         },
         {}, 3, 8, 0, false, "rawvideo"},
        {"audio 22050 to 11025 Hz and 16 to 8 bits, interleaved", loud,
         [](MovieRecord* m) { Edit(m, 0, DEPTH_24, INTERLEAVE); }, Pcm(1, 11025, 8), 6, same, 0, true, "rawvideo",
         false, 6},
        {"audio after video", loud, [](MovieRecord* m) { Edit(m, 0, DEPTH_24, 0); }, Pcm(1, 11025, 8), 6, same, 0,
         false, "rawvideo"},
        {"RLE8 at another frame rate with 8-bit sound, interleaved", loud,
         [](MovieRecord* m) {
             Edit(m, RLE_CODEC, DEPTH_8, FRAME_RATE | INTERLEAVE);
             m->capture.frameRate = 10;
         },
         Pcm(1, 11025, 8), 4, 10, 0, true, "msrle", true, 4},
        {"a plain save with the interleave option off puts the audio after the video", rgb24,
         [](MovieRecord* m) { m->save.optionFlags = 0; }, {}, 6, same, 0, false, "rawvideo"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const MovieShape& s = c.shape;
        MovieRecord* src = Source("C:\\SRC.AVI", s);
        c.options(src);
        if (c.target.wFormatTag) std::memcpy(SavePlan().targetFormat, &c.target, sizeof c.target);
        // The library's quality setting holds while some client keeps it loaded.
        const HINSTANCE fgconv = LoadLibrary("FGCONV.DLL");
        fgconv::FGSETQUALITY(c.octree ? 1 : 0);
        const int16_t result = MovieSaveRun("C:\\OUT.AVI", src);
        std::vector<std::vector<BYTE>> reduced;
        for (WORD k = 0; c.reduced && k < s.frames; ++k) reduced.push_back(Reduced(s, k));
        FreeLibrary(fgconv);
        ASSERT_EQ(result, 1) << Cap().errorCode;
        EXPECT_FALSE(TempLeft());
        EXPECT_TRUE(MsgBoxRecords().empty());
        const std::string file = Host("C:\\OUT.AVI").string();

        MovieRecord* saved = NewMovie(MovieShape{});
        MovieClose(saved);
        *saved = MovieRecord{};
        std::strcpy(saved->fileName, "C:\\OUT.AVI");
        ASSERT_EQ(AviOpenFile(saved), 1);
        EXPECT_EQ(saved->mainHeader.dwInitialFrames, c.lead);
        const std::vector<RiffChunk> riff = WalkRiff(FileBytes("C:\\OUT.AVI"));
        EXPECT_EQ(Count(riff, FOURCC_LIST, mmioFOURCC('r', 'e', 'c', ' ')) > 0, c.interleaved);
        EXPECT_EQ(Count(riff, mmioFOURCC('0', '0', 'p', 'c')), c.octree ? c.frames - 1u : 0u) << "palette changes";
        if (s.audio && !c.interleaved) {
            EXPECT_EQ(Count(riff, mmioFOURCC('0', '1', 'w', 'b')), 1u) << "one audio chunk";
        }

        const std::string probe = Output("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,"
                                         "nb_read_frames -of csv=p=0 '" + file + "'");
        EXPECT_EQ(probe.substr(0, probe.find('\n') + 1),
                  std::string(c.codec) + ",video," + std::to_string(c.frames) + "\n")
            << probe;
        EXPECT_EQ(probe.find("audio,") != std::string::npos, s.audio) << probe;

        const std::vector<BYTE> raw = Decode(file, "-map 0:v -f rawvideo -pix_fmt bgr24");
        const size_t frame = size_t(s.width) * size_t(s.height) * 3;
        ASSERT_EQ(raw.size(), frame * c.frames);
        for (WORD k = 0; k < c.frames; ++k) {
            // By the frames' times: the source frame in view when the new one starts.
            const DWORD us = c.rate ? (2000000 / c.rate + 1) / 2 : s.usPerFrame;
            const DWORD shown = DWORD(uint64_t(k) * us / s.usPerFrame);
            const std::vector<BYTE> want = c.reduced ? reduced[shown] : Bgr(s, shown);
            int worst = 0;
            for (size_t i = 0; i < frame; ++i) worst = std::max(worst, std::abs(int(raw[k * frame + i]) - int(want[i])));
            EXPECT_LE(worst, c.tolerance) << "frame " << k;
        }
        if (s.audio) {
            const std::vector<BYTE> sound = AllSound(s);
            const std::vector<BYTE> want =
                c.target.wFormatTag ? ConvertWhole(src->Audio(), c.target, sound) : sound;
            const WORD bits = c.target.wFormatTag ? c.target.wBitsPerSample : s.audioBits;
            const std::vector<BYTE> got = Decode(file, std::string("-map 0:a -f ") + (bits == 8 ? "u8" : "s16le"));
            // A new frame time re-counts the audio in frames: it may end a block short.
            const size_t align = bits / 8u * (c.target.wFormatTag ? c.target.nChannels : s.channels);
            if (c.rate) {
                EXPECT_LE(want.size() - std::min(want.size(), got.size()), align);
            } else {
                EXPECT_EQ(got.size(), want.size());
            }
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()))
                << "the sound differs";
        }
        for (MovieRecord* m : movies_) MovieClose(m);
        SavePlan() = SavePlanState{};
    }
}

// An RLE8 movie saved at 24 bits goes through the program's own RLE8
// decoder and FGCONV, with the colours of its palette; a movie kept to one
// track saves that track alone, all of its slots.
TEST_F(SaveEngineTest, AnRle8SourceAndOneTrackAlone)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    const MovieShape pal8{.bits = 8, .width = 8, .height = 6, .frames = 5, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    MovieRecord* src = Source("C:\\SRC.AVI", pal8);
    Edit(src, RLE_CODEC, DEPTH_8, 0);
    ASSERT_EQ(MovieSaveRun("C:\\RLE.AVI", src), 1) << Cap().errorCode;
    auto* rle = new MovieRecord{};
    movies_.push_back(rle);
    std::strcpy(rle->fileName, "C:\\RLE.AVI");
    ASSERT_EQ(AviOpenFile(rle), 1);
    ASSERT_EQ(rle->Format().biCompression, DWORD(BI_RLE8));
    Edit(rle, 0, DEPTH_24, 0);
    // The installed RLE decompressor would deliver every depth; the program's own decoder gives 8 bits.
    rle->save.sourceFormats = SOURCE_FORMAT_RGB8 | SOURCE_FORMAT_RGB16 | SOURCE_FORMAT_RGB24;
    rle->capture.frameRate = 15;
    ASSERT_EQ(MovieSaveRun("C:\\WIDE.AVI", rle), 1) << Cap().errorCode;
    const std::vector<BYTE> raw = Decode(Host("C:\\WIDE.AVI"), "-map 0:v -f rawvideo -pix_fmt bgr24");
    std::vector<BYTE> want;
    for (WORD k = 0; k < pal8.frames; ++k) {
        const std::vector<BYTE> f = Bgr(pal8, k);
        want.insert(want.end(), f.begin(), f.end());
    }
    EXPECT_TRUE(raw == want) << "the frames through their palette";
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,pix_fmt -of csv=p=0 '" +
                     Host("C:\\WIDE.AVI").string() + "'"),
              "rawvideo,bgr24\n");

    const MovieShape both{.bits = 24, .width = 8, .height = 6, .frames = 6, .flags = AVIF_HASINDEX | AVIF_ISINTERLEAVED,
                          .usPerFrame = 66667, .audio = true};
    struct Track {
        WORD track;
        const char* streams;
    };
    for (const Track& t : {Track{1, "video\n"}, Track{2, "audio\n"}}) {
        SCOPED_TRACE(t.streams);
        MovieRecord* m = Source("C:\\BOTH.AVI", both);
        m->save.dataTrack = t.track;
        ASSERT_EQ(MovieSaveRun("C:\\ONE.AVI", m), 1) << Cap().errorCode;
        const std::string file = Host("C:\\ONE.AVI").string();
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "'"), t.streams);
        if (t.track == 2) {
            EXPECT_TRUE(Decode(file, "-map 0:a -f u8") == AllSound(both)) << "all of the sound";
        } else {
            EXPECT_EQ(Decode(file, "-map 0:v -f rawvideo -pix_fmt bgr24").size(), 6u * 8 * 6 * 3);
        }
        MovieClose(m);
    }
}

// A capture held in memory: its chunks are taken where they lie, at its own
// frame rate or a new one.
TEST_F(SaveEngineTest, AMovieHeldInMemory)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    const MovieShape s{.bits = 24, .width = 8, .height = 6, .frames = 5, .flags = AVIF_HASINDEX,
                       .usPerFrame = 66667, .audio = true};
    for (const WORD rate : {WORD(0), WORD(30)}) {
        SCOPED_TRACE(rate);
        MovieRecord* m = NewMovie(s);
        m->inMemory = 1;
        m->capture.frameRate = 15;
        m->save.optionFlags = INTERLEAVE;
        m->save.audioPackEvery = 1;
        for (WORD k = 0; k < s.frames; ++k) {
            const std::vector<BYTE> f = Frame(s, k), a = Sound(s, k);
            BYTE* frame = Buffer(DWORD(f.size()));
            BYTE* sound = Buffer(DWORD(a.size()));
            std::memcpy(frame, f.data(), f.size());
            std::memcpy(sound, a.data(), a.size());
            m->videoIndex[k] = MovieIndexEntry{mmioFOURCC('0', '0', 'd', 'b'), AVIIF_KEYFRAME | MOVIE_MARK_MEMORY, 0,
                                               DWORD(f.size()), frame};
            m->audioIndex[k] = MovieIndexEntry{mmioFOURCC('0', '1', 'w', 'b'), MOVIE_MARK_MEMORY, 0, DWORD(a.size()), sound};
        }
        m->videoMaxChunk = DWORD(Frame(s, 0).size());
        std::memcpy(SavePlan().targetFormat, m->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
        if (rate) {
            Edit(m, 0, DEPTH_24, FRAME_RATE | INTERLEAVE);
            m->save.audioPackEvery = 1;
            m->capture.frameRate = rate;
        }
        ASSERT_EQ(MovieSaveRun("C:\\MEM.AVI", m), 1) << Cap().errorCode;
        const std::string file = Host("C:\\MEM.AVI").string();
        const std::vector<BYTE> raw = Decode(file, "-map 0:v -f rawvideo -pix_fmt bgr24");
        const WORD frames = rate ? 10 : s.frames;
        const size_t bytes = size_t(s.width) * size_t(s.height) * 3;
        ASSERT_EQ(raw.size(), bytes * frames);
        for (WORD k = 0; k < frames; ++k) {
            const DWORD shown = rate ? DWORD(uint64_t(k) * 33333 / 66667) : k;
            EXPECT_TRUE(std::equal(raw.begin() + ptrdiff_t(k * bytes), raw.begin() + ptrdiff_t((k + 1) * bytes),
                                   Bgr(s, shown).begin()))
                << "frame " << k;
        }
        const std::vector<BYTE> sound = Decode(file, "-map 0:a -f u8"), want = AllSound(s);
        EXPECT_LE(want.size() - std::min(want.size(), sound.size()), 1u);
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + ptrdiff_t(std::min(sound.size(), want.size())), want.begin()));
        SavePlan() = SavePlanState{};
    }
}

// The temporal test codec: key frames where the spacing puts them, the
// other frames deltas on the one before; its own decompressor, decoding in
// order, gives the source frames back.
TEST_F(SaveEngineTest, TheTemporalCodecWritesKeyFramesAndDeltasThatDecodeToTheSource)
{
    const MovieShape s{.bits = 24, .width = 8, .height = 6, .frames = 7, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    // Frames that differ from the one before in a few bytes.
    std::vector<std::vector<BYTE>> frames;
    for (WORD k = 0; k < s.frames; ++k) {
        frames.push_back(k ? frames.back() : Frame(s, 0));
        for (size_t i = 0; i < 3; ++i) frames.back()[k * 5 + i] = BYTE(250 - k);
    }
    MovieRecord* src = Source("C:\\SRC.AVI", s, &frames);
    Edit(src, DELT_CODEC, DEPTH_24, KEY_FRAMES);
    src->save.keyFrameEvery = 3;
    ASSERT_EQ(MovieSaveRun("C:\\DELT.AVI", src), 1) << Cap().errorCode;

    auto* out = new MovieRecord{};
    movies_.push_back(out);
    std::strcpy(out->fileName, "C:\\DELT.AVI");
    ASSERT_EQ(AviOpenFile(out), 1);
    EXPECT_EQ(VideoFourCCLower(out->videoHeader.fccHandler), VideoFourCC('d', 'e', 'l', 't'));
    ASSERT_EQ(out->videoIndexCount, s.frames);
    for (WORD k = 0; k < s.frames; ++k)
        EXPECT_EQ((out->videoIndex[k].flags & AVIIF_KEYFRAME) != 0, k % 3 == 0) << "frame " << k;
    EXPECT_LT(out->videoIndex[1].length, out->videoIndex[0].length) << "a delta is smaller than a key frame";

    HIC hic{};
    ASSERT_EQ(DecompressorOpenForMovie(out, &hic), 1);
    BITMAPINFOHEADER in = out->Format(), rgb = in;
    rgb.biCompression = BI_RGB;
    rgb.biBitCount = 24;
    rgb.biSizeImage = DWORD(Frame(s, 0).size());
    ASSERT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, PtrToLParam(&in), PtrToLParam(&rgb)), ICERR_OK);
    out->fileHandle = mmioOpen(out->fileName, nullptr, MMIO_READ);
    BYTE* chunk = Buffer(out->videoMaxChunk + 16);
    std::vector<BYTE> bits(rgb.biSizeImage);
    for (WORD k = 0; k < s.frames; ++k) {
        BYTE* const buffers[1] = {chunk};
        ASSERT_EQ(AviReadChunks(out, k, 1, 0, buffers, nullptr), 1);
        in.biSizeImage = out->videoIndex[k].length;
        ASSERT_EQ(ICDecompress(hic, 0, &in, chunk, &rgb, bits.data()), DWORD(ICERR_OK));
        EXPECT_EQ(bits, frames[k]) << "frame " << k;
    }
    ICSendMessage(hic, ICM_DECOMPRESS_END, 0, 0);
    CodecClose(&hic);
    if (HaveFfmpeg()) {
        const std::string probe = Output("ffprobe -v error -show_entries stream=codec_type,codec_tag_string,nb_frames "
                                         "-of csv=p=0 '" + Host("C:\\DELT.AVI").string() + "'");
        EXPECT_EQ(probe, "video,delt,7\n");
    }
}

// FFmpeg writes raw movies top-down. Their frames reach the compressors
// bottom-up, so RLE8 (from the movie's own 8 bits, or from 24 through FGCONV)
// and the temporal codec take them, and the saved pictures stand the right way up.
TEST_F(SaveEngineTest, AnFfmpegTopDownMovieSavedThroughTheCompressors)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    struct Case {
        const char* name;
        const char* pixels;   // FFmpeg's pixel format of the source
        WORD codec, depth;
        int meanError;        // per colour channel, over the whole movie
    };
    const Case CASES[] = {
        {"RLE8 from 8 bits", "pal8", RLE_CODEC, DEPTH_8, 0},
        {"RLE8 from 24 bits through FGCONV", "bgr24", RLE_CODEC, DEPTH_8, 12},
        {"the temporal codec with key frames", "bgr24", DELT_CODEC, DEPTH_24, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string source = Host("C:\\TOPDOWN.AVI").string(), file = Host("C:\\OUT.AVI").string();
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=15 -t 0.4 -c:v rawvideo "
                               "-pix_fmt " + std::string(c.pixels) + " '" + source + "'").c_str()),
                  0);
        auto* src = new MovieRecord{};
        movies_.push_back(src);
        std::strcpy(src->fileName, "C:\\TOPDOWN.AVI");
        ASSERT_EQ(AviOpenFile(src), 1);
        ASSERT_LT(src->Format().biHeight, 0) << "FFmpeg's movie is top-down";
        src->capture.frameRate = 15;
        SaveOptionsFromMovie(src);
        Edit(src, c.codec, c.depth, KEY_FRAMES);
        src->save.keyFrameEvery = 3;
        ASSERT_EQ(MovieSaveRun("C:\\OUT.AVI", src), 1) << Cap().errorCode;

        auto* out = new MovieRecord{};
        movies_.push_back(out);
        std::strcpy(out->fileName, "C:\\OUT.AVI");
        ASSERT_EQ(AviOpenFile(out), 1);
        EXPECT_GT(out->Format().biHeight, 0);
        const std::vector<BYTE> want = Decode(source, "-map 0:v -f rawvideo -pix_fmt bgr24");
        ASSERT_EQ(want.size(), 6u * 32 * 24 * 3);
        std::vector<BYTE> got;
        if (c.codec == DELT_CODEC) {
            // FFmpeg does not know the test codec: its own decompressor, in order, rows turned to FFmpeg's.
            HIC hic{};
            ASSERT_EQ(DecompressorOpenForMovie(out, &hic), 1);
            BITMAPINFOHEADER in = out->Format(), rgb = in;
            rgb.biCompression = BI_RGB;
            rgb.biBitCount = 24;
            rgb.biSizeImage = 32 * 24 * 3;
            ASSERT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, PtrToLParam(&in), PtrToLParam(&rgb)), ICERR_OK);
            out->fileHandle = mmioOpen(out->fileName, nullptr, MMIO_READ);
            BYTE* chunk = Buffer(out->videoMaxChunk + 16);
            std::vector<BYTE> bits(rgb.biSizeImage);
            for (WORD k = 0; k < out->videoIndexCount; ++k) {
                BYTE* const buffers[1] = {chunk};
                ASSERT_EQ(AviReadChunks(out, k, 1, 0, buffers, nullptr), 1);
                in.biSizeImage = out->videoIndex[k].length;
                ASSERT_EQ(ICDecompress(hic, 0, &in, chunk, &rgb, bits.data()), DWORD(ICERR_OK));
                for (int y = 23; y >= 0; --y) got.insert(got.end(), bits.begin() + y * 96, bits.begin() + (y + 1) * 96);
            }
            ICSendMessage(hic, ICM_DECOMPRESS_END, 0, 0);
            CodecClose(&hic);
            EXPECT_EQ(out->videoIndex[1].flags & AVIIF_KEYFRAME, 0u) << "a delta";
        } else {
            got = Decode(file, "-map 0:v -f rawvideo -pix_fmt bgr24");
            EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "'"), "msrle\n");
        }
        ASSERT_EQ(got.size(), want.size());
        // The mean error against the source, and against the source upside down.
        double right = 0, flipped = 0;
        for (size_t f = 0; f < 6; ++f)
            for (size_t y = 0; y < 24; ++y)
                for (size_t i = 0; i < 96; ++i) {
                    const int g = got[(f * 24 + y) * 96 + i];
                    right += std::abs(g - int(want[(f * 24 + y) * 96 + i]));
                    flipped += std::abs(g - int(want[(f * 24 + 23 - y) * 96 + i]));
                }
        right /= double(want.size());
        flipped /= double(want.size());
        EXPECT_LE(right, c.meanError);
        EXPECT_LT(right, flipped) << "the right way up";
        for (MovieRecord* m : movies_) MovieClose(m);
        SavePlan() = SavePlanState{};
    }
}

// A save that fails part way, by a full disk or a short write, keeps the
// old file as it was and leaves no temporary file; so does Esc, which shows
// nothing, and so does No to the data-rate question, asked once.
TEST_F(SaveEngineTest, AFailedOrAbandonedSaveKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const MovieShape s{.bits = 24, .width = 64, .height = 48, .frames = 20, .flags = AVIF_HASINDEX,
                       .usPerFrame = 66667, .audio = true};
    struct Case {
        const char* name;
        std::function<void(MovieRecord*)> before;
        int16_t error;
        std::vector<const char*> boxes;
        const char* target = "C:\\OLD.AVI";
    };
    const Case CASES[] = {
        {"a target in a folder that does not exist", [](MovieRecord*) {}, CAPERR_CREATE_FILE, {}, "C:\\NONE\\NEW.AVI"},
        {"a source chunk that cannot be read", [](MovieRecord*) { DosDriveControls('C').readFailAt = 40000; },
         CAPERR_CORRUPT_DATA, {}},
        {"disk full", [](MovieRecord*) { DosDriveControls('C').quota = 60000; }, CAPERR_DISK_WRITE, {}},
        {"a short write", [](MovieRecord*) { DosDriveControls('C').shortWriteAt = 30000; }, CAPERR_DISK_WRITE, {}},
        {"Esc", [this](MovieRecord*) { Key(VK_ESCAPE); }, CAPERR_USER_ABORT, {}},
        {"No to the data-rate question",
         [](MovieRecord* m) {
             Edit(m, 0, DEPTH_24, DATA_RATE | INTERLEAVE);
             m->save.dataRateKB = 10;
             MsgBoxScriptPush({"exceeds the data transfer rate", "", -1, IDNO});
         },
         CAPERR_USER_ABORT, {"exceeds"}},
    };
    const std::string old = "the old movie's bytes";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(Host("C:\\OLD.AVI"), std::ios::binary);
            f << old;
        }
        MovieRecord* src = Source("C:\\SRC.AVI", s);
        const std::vector<BYTE> sourceBytes = FileBytes("C:\\SRC.AVI");
        MsgBoxScriptClear();
        c.before(src);
        Cap().errorCode = 0;
        EXPECT_EQ(MovieSaveRun(c.target, src), 0);
        EXPECT_EQ(Cap().errorCode, c.error);
        DosDriveControls('C') = DriveControls{};
        HardwareInputClear();
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        const std::vector<MsgBoxRecord> boxes = MsgBoxRecords();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) EXPECT_NE(boxes[i].text.find(c.boxes[i]), std::string::npos);
        const std::vector<BYTE> now = FileBytes("C:\\OLD.AVI");
        EXPECT_EQ(std::string(now.begin(), now.end()), old);
        EXPECT_EQ(FileBytes("C:\\SRC.AVI"), sourceBytes) << "the source is not touched";
        EXPECT_FALSE(TempLeft());
        EXPECT_EQ(Cap().status.nesting, 0) << "the progress meter has ended";
        for (MovieRecord* m : movies_) MovieClose(m);
        SavePlan() = SavePlanState{};
    }
}

// A target the finished movie cannot be renamed to (a folder of that name):
// the movie is kept under its temporary name, which the error box names.
TEST_F(SaveEngineTest, AMovieThatCannotTakeTheTargetsNameIsKeptAndNamed)
{
    const MovieShape s{.bits = 24, .width = 8, .height = 6, .frames = 4, .flags = AVIF_HASINDEX, .usPerFrame = 66667};
    std::filesystem::create_directory(Root() / "C" / "TAKEN.AVI");
    MovieRecord* src = Source("C:\\SRC.AVI", s);
    EXPECT_EQ(MovieSaveRun("C:\\TAKEN.AVI", src), 0);
    EXPECT_EQ(Cap().errorCode, CAPERR_DISK_WRITE);
    EXPECT_TRUE(std::filesystem::is_directory(Root() / "C" / "TAKEN.AVI")) << "what was there stays";
    EXPECT_STREQ(MovieSaveKeptFile(), "C:\\~~QPSAVE.TMP");
    EXPECT_TRUE(std::filesystem::is_regular_file(Root() / "C" / "~~QPSAVE.TMP"));
    EXPECT_NE(AviProbe(MovieSaveKeptFile()), 0u) << "the kept file is the whole movie";
    MsgBoxScriptPush({"The new movie is kept as C:\\~~QPSAVE.TMP."});
    MovieSaveShowError(frame_);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    ASSERT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(MsgBoxRecords()[0].text.rfind("Unable to save file. Unable to write to disk", 0), 0u)
        << MsgBoxRecords()[0].text;
    // Esc shows nothing.
    Cap().errorCode = CAPERR_USER_ABORT;
    MovieSaveShowError(frame_);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(Cap().errorCode, 0);
}

// Yes to the data-rate question goes on without asking again and stores
// the largest one-second total measured; saving over the source replaces it.
TEST_F(SaveEngineTest, YesToTheDataRateQuestionAndSavingOverTheSource)
{
    const MovieShape s{.bits = 24, .width = 16, .height = 12, .frames = 30, .flags = AVIF_HASINDEX,
                       .usPerFrame = 66667};
    MovieRecord* src = Source("C:\\SRC.AVI", s);
    Edit(src, 0, DEPTH_24, DATA_RATE);
    src->save.dataRateKB = 2;
    MsgBoxScriptPush({"exceeds the data transfer rate", "", -1, IDYES});
    ASSERT_EQ(MovieSaveRun("C:\\SRC.AVI", src), 1) << Cap().errorCode;
    EXPECT_EQ(MsgBoxRecords().size(), 1u) << "asked once";
    EXPECT_FALSE(TempLeft());
    auto* out = new MovieRecord{};
    movies_.push_back(out);
    std::strcpy(out->fileName, "C:\\SRC.AVI");
    ASSERT_EQ(AviOpenFile(out), 1);
    const DWORD frame = DWORD(Frame(s, 0).size());
    EXPECT_GE(out->mainHeader.dwMaxBytesPerSec, 15 * frame) << "the largest second measured";
    EXPECT_LT(out->mainHeader.dwMaxBytesPerSec, 17 * (frame + 8));
    EXPECT_EQ(out->videoIndexCount, s.frames);
}

}  // namespace

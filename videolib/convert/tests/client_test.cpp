// A client program on the desktop: it loads FGCONV and TIPSTR by name and
// calls every export through its ordinal, and its settings hold for the
// other clients of the libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conv_fixture.h"
#include "videolib/hints/hints.h"

using namespace fgconv;

namespace {

// What the client saw, for the test to check.
struct ClientRun {
    // The value -9 marks a result that the client never stored, so a run that stopped early is not
    // mistaken for one that worked.
    bool loaded = false, allProcs = false;
    int16_t quality = -9, resample = -9, crop = -9, effectCount = -9;
    int16_t convert[6] = {-9, -9, -9, -9, -9, -9};  // 24->16, 16->24, 24->8, 8->24, 8->16, 16->8
    DWORD used8 = 0;
    // Indexed by effect id from 0 up to and including EFFECT_COUNT, so it needs one entry more
    // than there are effects.
    int16_t effects[26] = {};
    int16_t effect8 = -9;
    std::string firstName, lastName;
    DWORD soundSize = 0, soundWritten = 0;
    // Room for exactly two frames of 16-bit stereo.
    BYTE sound[8] = {};
    std::string hint;
    std::vector<BYTE> reduced;  // the 24-to-8 frame's bits
};
// Shared between the client task, which fills it, and the test, which reads it once the task has
// run. The task's entry takes no arguments, so the results go through this global.
ClientRun run;

// The same size always gives the same picture, which lets the client and the test reduce equal
// frames and compare the results. The red value wraps: at the last pixel of 64 x 48 it is (63 +
// 47) * 3 = 330, stored as 74.
TestFrame Picture(int w, int h)
{
    TestFrame f(w, h, 24);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) f.SetBgr(r, c, BYTE(c * 255 / w), BYTE(r * 255 / h), BYTE((c + r) * 3));
    return f;
}

// MAKEINTRESOURCE makes GetProcAddress look the export up by number instead of by name. Nothing
// checks the cast, so P must match the export's real signature.
template <class P>
P Ordinal(HINSTANCE lib, WORD ordinal)
{
    return reinterpret_cast<P>(GetProcAddress(lib, MAKEINTRESOURCE(ordinal)));
}

// Runs as a task of its own and makes no test assertions: it only records results in run. It ends
// early with 1 if a library does not load and with 2 if an export is not found.
int ClientMain() noexcept
{
    const HINSTANCE lib = LoadLibrary("FGCONV");
    const HINSTANCE tip = LoadLibrary("TIPSTR");
    // LoadLibrary reports failure as a value below 32, not as a null handle.
    run.loaded = WORD(lib) >= 32 && WORD(tip) >= 32;
    if (!run.loaded) return 1;
    auto resample = Ordinal<FgResampleProc>(lib, ORD_FGRESAMPLE);
    auto crop = Ordinal<FgCropProc>(lib, ORD_FGCROP);
    auto convert = Ordinal<FgConvertProc>(lib, ORD_FGCONVERT);
    auto effect = Ordinal<FgEffectProc>(lib, ORD_FGEFFECT);
    auto info = Ordinal<FgGetEffectInfoProc>(lib, ORD_FGGETEFFECTINFO);
    auto key = Ordinal<FgSetKeyColorProc>(lib, ORD_FGSETKEYCOLOR);
    auto audio = Ordinal<FgAudioConvertProc>(lib, ORD_FGAUDIOCONVERT);
    auto quality = Ordinal<FgSetQualityProc>(lib, ORD_FGSETQUALITY);
    auto hint = Ordinal<tipstr::GetMenuTipStrProc>(tip, tipstr::ORD_GETMENUTIPSTR);
    // The entry and exit routines are only looked up, since calling them is the system's business.
    run.allProcs = resample && crop && convert && effect && info && key && audio && quality && hint &&
                   GetProcAddress(lib, MAKEINTRESOURCE(ORD_LIBMAIN)) &&
                   GetProcAddress(lib, MAKEINTRESOURCE(ORD_WEP));
    if (!run.allProcs) return 2;

    // Must come before the reduction to 8 bits, whose 236 colours depend on it. Like the key
    // colour, it stays in force after this task has ended.
    run.quality = quality(1);
    key(0x00FFFFFF);  // white is the key from now on
    TestFrame src = Picture(64, 48), half(32, 24, 24), part(16, 8, 24);
    run.resample = resample(CONV_BPP_24, src.Bits(), 64, 48, half.Bits(), 32, 24);
    run.crop = crop(CONV_BPP_24, src.Bits(), 64, 48, part.Bits(), 8, 4, 16, 8);
    TestFrame f16(64, 48, 16), f24(64, 48, 24), f8(64, 48, 8), g24(64, 48, 24), g16(64, 48, 16),
        h8(64, 48, 8);
    // The order matters, because later conversions read earlier results: the 16-bit frame feeds
    // [1] and [5], the 8-bit frame with its colour table feeds [3] and [4]. A failure in [0] or
    // [2] can therefore spoil those as well.
    run.convert[0] = convert(src.Bits(), src.Header(), f16.Bits(), f16.Header());
    run.convert[1] = convert(f16.Bits(), f16.Header(), f24.Bits(), f24.Header());
    run.convert[2] = convert(src.Bits(), src.Header(), f8.Bits(), f8.Header());
    run.used8 = f8.Header()->biClrUsed;
    run.reduced = f8.bits;
    run.convert[3] = convert(f8.Bits(), f8.Header(), g24.Bits(), g24.Header());
    run.convert[4] = convert(f8.Bits(), f8.Header(), g16.Bits(), g16.Header());
    run.convert[5] = convert(f16.Bits(), f16.Header(), h8.Bits(), h8.Header());

    // With the id left at zero, the return value is the number of effects; the names are then
    // asked for by the first and the last id.
    ConvEffectInfo e{};
    run.effectCount = info(&e);
    e.effectId = 1;
    info(&e);
    run.firstName = e.name;
    e.effectId = 25;
    info(&e);
    run.lastName = e.name;
    // Every effect halfway, from a 24-bit A and a 16-bit B of another size.
    TestFrame b16(32, 24, 16), dst(64, 48, 24), dst8(64, 48, 8);
    // Id 0 is tried as well and must succeed like the others. Each effect overwrites the same
    // destination, so only the return codes are kept.
    for (WORD id = 0; id <= EFFECT_COUNT; ++id)
        run.effects[id] =
            effect(id, dst.Header(), dst.Bits(), src.Header(), src.Bits(), b16.Header(), b16.Bits(), 9, 5);
    run.effect8 = effect(EFFECT_DISSOLVE, dst8.Header(), dst8.Bits(), src.Header(), src.Bits(), f8.Header(),
                         f8.Bits(), 9, 5);

    const PCMWAVEFORMAT mono8{{WAVE_FORMAT_PCM, 1, 22050, 22050, 1}, 8};
    const PCMWAVEFORMAT stereo16{{WAVE_FORMAT_PCM, 2, 22050, 88200, 4}, 16};
    const BYTE samples[2] = {128, 255};
    // The length counts source bytes: 2 mono frames at an unchanged rate become 2 frames of 4
    // bytes, the 8 bytes that run.sound holds.
    run.soundSize = audio(&mono8, nullptr, 2, &stereo16, nullptr);
    run.soundWritten = audio(&mono8, samples, 2, &stereo16, run.sound);

    char text[64];
    hint(4112, text, int16_t(sizeof text));
    run.hint = text;
    // The fixture holds its own reference to FGCONV, so this does not unload it and the settings
    // made above survive.
    FreeLibrary(tip);
    FreeLibrary(lib);
    return 0;
}

class ClientTest : public ConvTest {
protected:
    void SetUp() override
    {
        ConvTest::SetUp();
        tipstr::RegisterModule();
        // Clears what an earlier test's client may have left, so that old results cannot pass for
        // new ones.
        run = ClientRun{};
    }
};

TEST_F(ClientTest, LibrariesLieInTheSuitesFolderOfTheFirstStart)
{
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "FOTREL" / "FGCONV.DLL"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "FOTREL" / "TIPSTR.DLL"));
    char path[128];
    EXPECT_GT(GetModuleFileName(library_, path, int16_t(sizeof path)), 0);
    // The folder C under the suite's root stands for drive C: of the desktop.
    EXPECT_STREQ(path, "C:\\FOTREL\\FGCONV.DLL");
}

// FGCONV imports NMISC's fill: NMISC is loaded with it and let go with it,
// and without NMISC.DLL FGCONV does not load.
TEST_F(ClientTest, NmiscComesAndGoesWithTheLibrary)
{
    const HINSTANCE nmisc = GetModuleHandle("NMISC");
    ASSERT_TRUE(nmisc);
    // A count of 1 shows that FGCONV's import is the only thing that holds NMISC.
    EXPECT_EQ(GetModuleUsage(nmisc), 1);
    // Gives up the fixture's own reference, the last one, so both modules must go. The handle is
    // then cleared because it no longer names a loaded module.
    FreeLibrary(library_);
    library_ = HINSTANCE{};
    EXPECT_FALSE(GetModuleHandle("FGCONV"));
    EXPECT_FALSE(GetModuleHandle("NMISC"));

    OFSTRUCT of{};
    // The file can be deleted only to any effect now that NMISC is out of memory: the next load of
    // FGCONV has to look for it again.
    ASSERT_NE(OpenFile("C:\\WINDOWS\\SYSTEM\\NMISC.DLL", &of, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(WORD(LoadLibrary("FGCONV")), MODULE_ERR_LIBRARY_INIT);
    // The failed load must leave neither module behind.
    EXPECT_FALSE(GetModuleHandle("FGCONV"));
    EXPECT_FALSE(GetModuleHandle("NMISC"));
}

TEST_F(ClientTest, ClientCallsEveryOrdinalAndItsSettingsHoldForOthers)
{
    // The client does not finish inside this call: its results are read only after RunUntilIdle
    // has let it run.
    const HTASK client = StartTask("VIDEOED", [] { return ClientMain(); });
    ASSERT_TRUE(RunUntilIdle());
    // These two stop the test, since after an early return the remaining fields hold only their
    // starting values.
    ASSERT_TRUE(run.loaded);
    ASSERT_TRUE(run.allProcs);
    EXPECT_EQ(run.quality, 1);
    EXPECT_EQ(run.resample, 1);
    EXPECT_EQ(run.crop, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(run.convert[i], CONV_DONE) << "conversion " << i;
    EXPECT_EQ(run.used8, 236u);  // the octree palette: the client's quality flag
    EXPECT_EQ(run.effectCount, 25);
    EXPECT_EQ(run.firstName, "Barndoor Open");
    EXPECT_EQ(run.lastName, "TransColor-Destination");
    for (WORD id = 0; id <= EFFECT_COUNT; ++id) EXPECT_EQ(run.effects[id], CONV_DONE) << "effect " << id;
    EXPECT_EQ(run.effect8, CONV_DONE);
    EXPECT_EQ(run.soundSize, 8u);
    EXPECT_EQ(run.soundWritten, 8u);
    const BYTE sound[8] = {0, 0, 0, 0, 0, 0x7F, 0, 0x7F};  // 0 | 0, then 32512 | 32512
    EXPECT_EQ(std::memcmp(run.sound, sound, 8), 0);
    EXPECT_EQ(run.hint, " Reopen a file you were working with recently.");
    EXPECT_EQ(LeftoversOf(client).blocks, 0u) << "no temporary outlives its call";

    // This task is a client too: the quality flag and the key colour the
    // other client set hold here, and the reduction gives the same frame.
    const TestFrame src = Picture(64, 48);
    // This task sets neither the quality nor the key colour itself, so the 236 colours and the
    // identical bits can only come from what the client set.
    TestFrame f8(64, 48, 8);
    ASSERT_EQ(FGCONVERT(src.Bits(), src.Header(), f8.Bits(), f8.Header()), CONV_DONE);
    EXPECT_EQ(f8.Header()->biClrUsed, 236u);
    EXPECT_EQ(f8.bits, run.reduced);
    // The first pixel of A is white, the key, and must give way to B's 9, 9, 9. The second is not
    // the key and must stay as it is in A.
    TestFrame a(2, 1, 24), b(2, 1, 24), dst(2, 1, 24);
    a.SetBgr(0, 0, 255, 255, 255);
    a.SetBgr(0, 1, 1, 2, 3);
    b.SetBgr(0, 0, 9, 9, 9);
    ASSERT_EQ(FGEFFECT(EFFECT_TRANSCOLOR_SOURCE, dst.Header(), dst.Bits(), a.Header(), a.Bits(), b.Header(),
                       b.Bits(), 1, 1),
              CONV_DONE);
    EXPECT_EQ(dst.At(0, 0)[0], 9);  // white keyed out: B shows
    EXPECT_EQ(dst.At(0, 1)[2], 3);
}

}  // namespace

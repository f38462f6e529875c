// Fuzzes every FGCONV export with arbitrary headers, depths, sizes, steps,
// effect ids and sound formats. Each buffer is exactly as large as the
// header or format it comes with says, so a read or write past it shows.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"
#include "kernel/desktop.h"
#include "kernel/task.h"
#include "outside/outside.h"

using namespace fgconv;

namespace {

// Takes bytes from the input in order; zeros once it runs out.
struct Input {
    const uint8_t* data;
    size_t size, pos = 0;
    BYTE Byte() { return pos < size ? data[pos++] : 0; }
    WORD Word() { return WORD(Byte() | Byte() << 8); }
    DWORD Dword() { return DWORD(Word()) | DWORD(Word()) << 16; }
    void Fill(std::vector<BYTE>& out)
    {
        for (BYTE& b : out) b = Byte();
    }
};

constexpr WORD DEPTHS[] = {8, 16, 24, 4, 32, 0};

// A frame of at most 40 x 40: a header with a whole colour table, and bits
// sized by the header's own width and height.
struct Frame {
    std::vector<BYTE> header = std::vector<BYTE>(sizeof(BITMAPINFOHEADER) + 1024);
    std::vector<BYTE> bits;
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
};

Frame MakeFrame(Input& in)
{
    Frame f;
    in.Fill(f.header);
    BITMAPINFOHEADER* h = f.Header();
    const int w = in.Byte() % 41, height = in.Byte() % 41;
    h->biWidth = LONG(DWORD(w) | DWORD(in.Byte() & 0x80) << 24);  // the high word is not the size
    h->biHeight = height;
    h->biBitCount = DEPTHS[in.Byte() % 6];
    h->biClrUsed = in.Byte() % 3 == 0 ? in.Byte() : 0;
    const size_t bytes = h->biBitCount >= 8 && h->biBitCount <= 24
                             ? (size_t(w) * (h->biBitCount / 8) + 3) / 4 * 4 * size_t(height)
                             : (size_t(w) * 4) * size_t(height);
    f.bits.resize(std::max<size_t>(bytes, 1));
    in.Fill(f.bits);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root =
        std::filesystem::temp_directory_path() / ("fotrel-fuzz-fgconv-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    RegisterModule();
    outside::RegisterNmisc();  // FGCONV fills through NMISC
    LoadLibrary("FGCONV");
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    FGSETQUALITY(int16_t(in.Byte() & 1));
    FGSETKEYCOLOR(in.Dword());
    switch (in.Byte() % 5) {
        case 0: {
            Frame src = MakeFrame(in), dst = MakeFrame(in);
            // The destination takes the source's size, as FGCONVERT's callers prepare it.
            const BITMAPINFOHEADER& s = *src.Header();
            const int w = int(s.biWidth & 0xFFFF), h = int(s.biHeight & 0xFFFF);
            dst.bits.assign(std::max<size_t>((size_t(w) * 3 + 3) / 4 * 4 * size_t(h), 1), 0);
            FGCONVERT(src.bits.data(), src.Header(), dst.bits.data(), dst.Header());
            break;
        }
        case 1: {
            Frame dst = MakeFrame(in), a = MakeFrame(in), b = MakeFrame(in);
            const WORD id = WORD(in.Byte() % 28);
            const DWORD steps = in.Byte() % 4 == 0 ? in.Dword() : in.Byte();
            const DWORD step = in.Byte() % 4 == 0 ? in.Dword() : in.Byte();
            FGEFFECT(id, dst.Header(), dst.bits.data(), a.Header(), a.bits.data(), b.Header(), b.bits.data(),
                     steps, step);
            ConvEffectInfo info{};
            info.effectId = id;
            FGGETEFFECTINFO(&info);
            break;
        }
        case 2: {
            PCMWAVEFORMAT src{}, dst{};
            std::vector<BYTE> raw(sizeof src);
            in.Fill(raw);
            std::memcpy(&src, raw.data(), sizeof src);
            in.Fill(raw);
            std::memcpy(&dst, raw.data(), sizeof dst);
            std::vector<BYTE> samples(in.Byte() * 4u + in.Byte() % 4);
            in.Fill(samples);
            const DWORD need = FGAUDIOCONVERT(&src, nullptr, DWORD(samples.size()), &dst, nullptr);
            if (need > (1u << 20)) break;
            std::vector<BYTE> out(std::max<DWORD>(need, 1));
            FGAUDIOCONVERT(&src, samples.data(), DWORD(samples.size()), &dst, out.data());
            break;
        }
        default: {
            const int16_t code = int16_t(in.Byte() % 5);
            const int p = code >= 1 && code <= 3 ? code : 3;
            const int16_t sw = int16_t(in.Byte() % 41), sh = int16_t(in.Byte() % 41);
            std::vector<BYTE> src(std::max<size_t>((size_t(sw) * size_t(p) + 3) / 4 * 4 * size_t(sh), 1));
            in.Fill(src);
            const int16_t x = int16_t(int8_t(in.Byte())), y = int16_t(int8_t(in.Byte()));
            const int16_t dw = int16_t(int8_t(in.Byte())), dh = int16_t(int8_t(in.Byte()));
            std::vector<BYTE> dst(std::max<size_t>(
                (size_t(std::max<int16_t>(dw, 0)) * size_t(p) + 3) / 4 * 4 * size_t(std::max<int16_t>(dh, 0)),
                1));
            FGRESAMPLE(code, src.data(), sw, sh, dst.data(), dw, dh);
            FGCROP(code, src.data(), sw, sh, dst.data(), x, y, dw, dh);
            break;
        }
    }
    return 0;
}

// Conversion results saved as TIFF, GIF and BMP and read back by
// ImageMagick: every pixel shows the colour the result's palette gives it.
#include <cstdio>
#include <cstring>
#include <functional>

#include "convert_fixture.h"
#include "dos/dos.h"
#include "editor/formats/formats.h"

using namespace fotrel;

namespace {

// What ImageMagick decodes from a host file, as R, G, B bytes.
std::vector<BYTE> ToolRgb(const std::string& path)
{
    std::vector<BYTE> out;
    // The output is bare 8-bit R, G, B samples without a header, so it can be compared byte by
    // byte with DocRgb.
    FILE* p = popen(("convert '" + path + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    if (!p) return out;
    BYTE chunk[4096];
    // Reads until the pipe is at its end, so the tool is not left waiting on a full pipe when
    // pclose waits for it to finish.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.insert(out.end(), chunk, chunk + n);
    pclose(p);
    return out;
}

}  // namespace

class ConvertInteropTest : public ConvertTest {
protected:
    // The document as R, G, B bytes through its palette.
    static std::vector<BYTE> DocRgb(int16_t doc)
    {
        const std::vector<BYTE> p = Pixels(doc);
        // The raw type is enough here: every paletted kind is looked up in the same way. The
        // pixels must be below the palette's size, as the lookup does not check them.
        const WORD type = Info(doc, 0);
        if (type == IMAGE_RGB) return p;
        std::vector<BYTE> out;
        const std::vector<Rgb> pal = Colours(doc);
        for (BYTE v : p) {
            const Rgb c = type == IMAGE_GRAY ? Rgb{v, v, v} : pal[v];
            out.insert(out.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
        }
        return out;
    }
    int16_t Save(int16_t doc, WORD format, const std::string& name)
    {
        SaveRequest request{};
        const std::string dos = "C:\\" + name;
        // The request starts zeroed and the last byte is never written, so the name stays
        // terminated even if it is cut.
        std::strncpy(request.name, dos.c_str(), sizeof request.name - 1);
        request.formatId = format;
        request.compression = 1;
        const HFILE file = _lcreat(dos.c_str(), 0);
        // A negative number of its own, so the caller's check for a result of at least 0 also
        // catches a file that could not be created.
        if (file == HFILE_ERROR) return -1000;
        const BYTE plain[4] = {'P', 'L', 'N', 0};
        const int16_t r =
            FormatFind(format)->write(file, doc, &request, format == FORMAT_TIFF ? plain : nullptr);
        // Closed before the return, because another program opens the file next.
        _lclose(file);
        return r;
    }
};

TEST_F(ConvertInteropTest, SavedResultsReadBackInImageMagick)
{
    ASSERT_EQ(std::system("command -v convert >/dev/null 2>&1"), 0)
        << "ImageMagick (package imagemagick) is missing";
    // An odd width makes rows end inside a byte at 1 and 4 bits per pixel and need padding in BMP:
    // 37 pixels at 1 bit take 5 bytes, padded to 8.
    constexpr int16_t W = 37, H = 23;
    const int16_t rgb = Doc(IMAGE_RGB, W, H, Noise(size_t(W) * H * 3, 31));
    const int16_t gray = ConvertToGray(IMAGE_RGB, rgb);
    ASSERT_GT(gray, 0);
    struct Case {
        const char* name;
        std::function<int16_t()> kernel;
        WORD format;
    };
    // The kernels capture the two shared sources by reference and run only inside the loop below,
    // while both documents still exist. The extension of each name fits the format it is written
    // in.
    const Case cases[] = {
        {"gray.tif", [&] { return ConvertToGray(IMAGE_RGB, rgb); }, FORMAT_TIFF},
        {"bw.tif", [&] { return ConvertToBilevelDiffuse(gray); }, FORMAT_TIFF},
        {"bw.bmp", [&] { return ConvertToBilevel(gray, ORDER_8X8); }, FORMAT_BMP},
        {"std16.gif", [&] { return ConvertToStandard16(rgb, 1); }, FORMAT_GIF},
        {"gray16.bmp", [&] { return GrayTo16Diffuse(gray); }, FORMAT_BMP},
        {"oct16.tif", [&] { return QuantizeOctree(rgb, 16, 0); }, FORMAT_TIFF},
        {"oct256.gif", [&] { return QuantizeOctree(rgb, 256, 1); }, FORMAT_GIF},
        {"fix676.bmp", [&] { return ConvertToFixed256Diffuse(rgb, 2); }, FORMAT_BMP},
        {"cube.gif", [&] { return QuantizeCubePattern(rgb, 256, ORDER_8X8); }, FORMAT_GIF},
        {"back.tif", [&] { return ConvertToRgb(gray, IMAGE_GRAY); }, FORMAT_TIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t out = c.kernel();
        ASSERT_GT(out, 0);
        ASSERT_GE(Save(out, c.format, c.name), 0);
        // The C drive of the DOS side is the folder C under the test's root, where the tool finds
        // the file.
        const std::vector<BYTE> tool = ToolRgb((Root() / "C" / c.name).string()), want = DocRgb(out);
        // The sizes have to agree first, since the loop below indexes the tool's bytes by the
        // document's length.
        ASSERT_EQ(tool.size(), want.size());
        // One number for the whole picture: a wrong file gives a single failure instead of up to
        // 37 x 23 x 3 = 2553.
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(tool[i]) - int(want[i])));
        EXPECT_EQ(worst, 0);
        DocFree(out);
    }
}

// An RGB, a gray and a 16-colour image made through the store and the
// document API, each in a document window, on every display class of the
// screen; the MDI client is compared with a reference picture per class.
// SUITE_UPDATE_REFERENCES=1 rewrites the pictures (look at them after).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docs_fixture.h"
#include "screen/screen.h"

using namespace fotrel;

namespace {

// Each display class gets its own run: the constructor hands the class and a small screen size to
// the fixture before SetUp, as gtest builds a new fixture per parameter. The test then builds
// three documents, opens and places their windows, paints, and saves part of the screen as a PNG.
// That file is compared byte for byte with the stored one, so a change in PNG encoding fails it as
// surely as a changed pixel.
class DisplayReferenceTest : public DocsTest, public testing::WithParamInterface<WORD> {
protected:
    DisplayReferenceTest()
    {
        displayClass_ = GetParam();
        screenW_ = 520;
        screenH_ = 200;
    }
};

std::vector<char> Bytes(const std::filesystem::path& p)
{
    // A file that can't be opened gives an empty vector, not an error.
    std::ifstream f(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

TEST_P(DisplayReferenceTest, ImagesShowInTheirWindows)
{
    // Over 64 x 48 the channels stay within a byte: red 0 to 252, green 0 to 235, blue 255 down to
    // 129.
    const int16_t rgb = MakeDoc(IMAGE_RGB, 64, 48, [](int x, int y, int c) {
        return c == 0 ? x * 4 : c == 1 ? y * 5 : 255 - x * 2;
    });
    // The sum reaches 252 + 47 = 299, so the mask wraps it to 43.
    const int16_t gray = MakeDoc(IMAGE_GRAY, 64, 48, [](int x, int y, int) { return (x * 4 + y) & 0xFF; });
    // Cells of 8 x 12 pixels, eight across and four down: the lower two rows repeat indices 0 to
    // 15.
    const int16_t indexed = MakeDoc(
        IMAGE_INDEXED, 64, 48, [](int x, int y, int) { return (x / 8 + (y / 12) * 8) % 16; }, IMAGE_INDEXED16,
        PaletteStd16());
    ASSERT_GE(rgb, 1);
    ASSERT_GE(gray, 1);
    ASSERT_GE(indexed, 1);
    const int16_t docs[3] = {rgb, gray, indexed};
    const char* titles[3] = {"rgb", "gray", "indexed"};
    for (int i = 0; i < 3; ++i) {
        const HWND w = Open(docs[i], titles[i]);
        ASSERT_TRUE(w) << titles[i];
        // Left edges 4, 174 and 344 leave gaps of 6; the last window ends at 508.
        MoveWindow(w, int16_t(4 + 170 * i), 4, 164, 96, TRUE);
    }
    PaintAll();

    RECT client{};
    GetWindowRect(Shell().mdiClient, &client);
    const std::string name = "display_" + std::to_string(GetParam()) + ".png";
    const std::filesystem::path actual = std::filesystem::path(SUITE_BINARY_DIR) / name;
    // The windows end at row 100, so 104 rows hold them whole.
    ASSERT_TRUE(
        ScreenWritePng(actual, RECT{client.left, client.top, client.right, int16_t(client.top + 104)}));
    const std::filesystem::path reference = std::filesystem::path(SUITE_TEST_DATA) / "display" / name;
    // The copy comes before the comparison, so an updating run compares the picture with itself.
    if (std::getenv("SUITE_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(reference.parent_path());
        std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
    EXPECT_EQ(Bytes(actual), Bytes(reference)) << "see " << actual;
}

INSTANTIATE_TEST_SUITE_P(Classes, DisplayReferenceTest,
                         testing::Values(DISPLAY_MONO, DISPLAY_8, DISPLAY_16, DISPLAY_256, DISPLAY_TRUE,
                                         DISPLAY_HI),
                         [](const testing::TestParamInfo<WORD>& i) {
                             return "class" + std::to_string(i.param);
                         });

}  // namespace

// Tests of the temp-file registry: its layout, slot reuse, removal without
// regard to case, and a cleanup that deletes only the suite's own files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/profile.h"
#include "store_fixture.h"

using namespace fotrel;

namespace {

class TempRegistryTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        RegistryDisabled() = false;
    }
    std::filesystem::path RegistryFile() const { return Root() / "C" / "FOTRLTMP.DAT"; }
    std::vector<char> Registry() const
    {
        std::ifstream f(RegistryFile(), std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
    }
    void Touch(const std::filesystem::path& p, const char* text = "x") const { std::ofstream(p) << text; }
};

TEST_F(TempRegistryTest, SlotReuseHoldsExactlyTheShorterPath)
{
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~BUFLONGNAME1.TMP"), 1);
    std::vector<char> r = Registry();
    ASSERT_EQ(r.size(), 10110u);
    EXPECT_EQ(r[6], char(784 & 0xFF));
    EXPECT_EQ(r[7], char(784 >> 8));
    EXPECT_EQ(r[8], char(6545 & 0xFF));
    EXPECT_EQ(r[9], char(6545 >> 8));
    ASSERT_EQ(TempRegRemove("c:\\temp\\~buflongname1.tmp"), 1);   // case does not matter
    EXPECT_EQ(Registry()[10], 0);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~B.TMP"), 1);
    r = Registry();
    EXPECT_EQ(r[10], 1);
    EXPECT_STREQ(r.data() + 110, "C:\\TEMP\\~B.TMP");
    EXPECT_EQ(TempRegRemove("C:\\TEMP\\OTHER.TMP"), 1);   // nothing matched, still read and written
    EXPECT_EQ(Registry()[10], 1);
}

TEST_F(TempRegistryTest, FullRegistryAndLongPathsRecordNothing)
{
    for (int i = 0; i < 100; ++i) ASSERT_EQ(TempRegAdd(("C:\\TEMP\\~T" + std::to_string(i) + ".TMP").c_str()), 1);
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~EXTRA.TMP"), 1);
    const std::vector<char> r = Registry();
    for (int k = 0; k < 100; ++k) ASSERT_EQ(r[10 + k], 1);
    ASSERT_EQ(TempRegRemove("C:\\TEMP\\~T5.TMP"), 1);
    EXPECT_EQ(TempRegAdd(std::string(100, 'A').c_str()), 1);   // no slot holds it
    EXPECT_EQ(Registry()[15], 0);
}

TEST_F(TempRegistryTest, ForeignFileSwitchesTheRegistryOff)
{
    const std::string foreign = "not a registry at all, but someone's file " + std::string(200, '.');
    Touch(RegistryFile(), foreign.c_str());
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 0);
    EXPECT_TRUE(RegistryDisabled());
    EXPECT_EQ(TempRegRemove("C:\\TEMP\\~BUF1.TMP"), 0);
    std::ifstream f(RegistryFile());
    std::string s;
    std::getline(f, s);
    EXPECT_EQ(s, foreign);
}

TEST_F(TempRegistryTest, CleanupDeletesOnlyTheSuitesTemporaryFiles)
{
    Touch(Root() / "C" / "TEMP" / "~BUF1.TMP");
    Touch(Root() / "C" / "TEMP" / "KEEP.TMP");
    ASSERT_EQ(TempRegAdd("C:\\AUTOEXEC.BAT"), 1);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 1);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\KEEP.TMP"), 1);
    EXPECT_EQ(TempRegCleanup(1), 1);
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "TEMP" / "~BUF1.TMP"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "AUTOEXEC.BAT"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "TEMP" / "KEEP.TMP"));
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

// A registry as a crashed run leaves it, written byte by byte: the header,
// then the slots with their in-use bytes.
std::string CrashedRegistry(const std::vector<std::pair<std::string, bool>>& slots)
{
    std::string r(10110, '\0');
    r.replace(0, 6, std::string("NORIX\0", 6));
    r[6] = char(784 & 0xFF);
    r[7] = char(784 >> 8);
    r[8] = char(6545 & 0xFF);
    r[9] = char(6545 >> 8);
    for (size_t k = 0; k < slots.size(); ++k) {
        r[10 + k] = slots[k].second ? 1 : 0;
        r.replace(110 + 100 * k, std::min<size_t>(slots[k].first.size(), 100), slots[k].first.substr(0, 100));
    }
    return r;
}

TEST_F(TempRegistryTest, StartUpCleansWhatACrashedRunLeft)
{
    const auto temp = Root() / "C" / "TEMP";
    std::filesystem::create_directories(Root() / "C" / "SWAP");
    Touch(temp / "~BUF7.TMP");
    Touch(Root() / "C" / "SWAP" / "~TW1.TMP");
    Touch(temp / "~FREE.TMP");
    Touch(temp / "~LONG.TMP");
    Touch(Root() / "C" / "~ROOT.TMP");
    WritePrivateProfileString("WorkDir", "W2", "C:\\SWAP\\", EditorIniPath());
    const std::string unterminated = "C:\\TEMP\\~LONG.TMP" + std::string(100, 'A');
    {
        std::ofstream f(RegistryFile(), std::ios::binary);
        f << CrashedRegistry({{"C:\\TEMP\\~BUF7.TMP", true},
                              {"C:\\SWAP\\~TW1.TMP", true},
                              {"C:\\AUTOEXEC.BAT", true},
                              {unterminated, true},              // no zero inside the slot: empty
                              {"C:\\TEMP\\~FREE.TMP", false},  // a free slot is not read
                              {"C:\\~ROOT.TMP", true}});         // not a temporary directory
    }
    EXPECT_EQ(TempRegCleanup(0), 1);
    EXPECT_FALSE(std::filesystem::exists(temp / "~BUF7.TMP"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "SWAP" / "~TW1.TMP"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "AUTOEXEC.BAT"));
    EXPECT_TRUE(std::filesystem::exists(temp / "~LONG.TMP"));
    EXPECT_TRUE(std::filesystem::exists(temp / "~FREE.TMP"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "~ROOT.TMP"));
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST_F(TempRegistryTest, TruncatedRegistryEndsTheWalkAndGoes)
{
    const auto temp = Root() / "C" / "TEMP";
    Touch(temp / "~A.TMP");
    Touch(temp / "~B.TMP");
    const std::string full = CrashedRegistry({{"C:\\TEMP\\~A.TMP", true}, {"C:\\TEMP\\~B.TMP", true}});
    {
        std::ofstream f(RegistryFile(), std::ios::binary);
        f << full.substr(0, 110 + 100 + 50);   // slot 1 cut short
    }
    EXPECT_EQ(TempRegCleanup(0), 1);
    EXPECT_FALSE(std::filesystem::exists(temp / "~A.TMP"));
    EXPECT_TRUE(std::filesystem::exists(temp / "~B.TMP"));
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    // A file too short for a header is someone else's: it stays.
    Touch(RegistryFile(), "NORIX");
    EXPECT_EQ(TempRegCleanup(0), 0);
    EXPECT_TRUE(std::filesystem::exists(RegistryFile()));
}

// The key as the settings file gives it; the start-up tests read it from the
// file beside the program, as a real start does.
TEST_F(TempRegistryTest, NotChkSwitchesItOff)
{
    WritePrivateProfileString("Internal", "NOTCHK", "1", EditorIniPath());
    EXPECT_EQ(TempRegCleanup(0), 0);
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 0);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    // A swap file is still made; it is only not listed.
    EXPECT_GE(BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY), 1);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

}  // namespace

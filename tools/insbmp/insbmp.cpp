// insbmp: makes the installer's picture files from Windows bitmaps.
//
//   insbmp [--keys 0xNNNN 0xNNNN] -o OUT.BMP PICTURE.BMP   checks and scrambles a bitmap
//   insbmp [--keys 0xNNNN 0xNNNN] --check FILE.BMP         unscrambles and checks a picture file
//
// A picture is a bitmap of 1, 4 or 8 bits with a colour table, whose first
// two words are scrambled with the installer's two keys. A bitmap the
// installer would refuse is refused here: nothing is written then.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/picture_image.h"

namespace {

int Usage()
{
    std::cerr << "usage: insbmp [--keys 0xNNNN 0xNNNN] -o OUTPUT PICTURE\n"
                 "       insbmp [--keys 0xNNNN 0xNNNN] --check PICTURE\n";
    return 2;
}

bool ParseKey(const std::string& text, WORD& key)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFF) return false;
    key = WORD(v);
    return true;
}

bool Read(const std::string& path, std::vector<BYTE>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string Describe(const nxins::PictureLayout& l)
{
    return std::to_string(l.width) + " x " + std::to_string(l.height < 0 ? -l.height : l.height) + ", " +
           std::to_string(l.bits) + " bits, " + std::to_string(l.colours) + " colours";
}

}  // namespace

int main(int argc, char** argv)
{
    WORD key1 = nxins::PICTURE_KEY1_DEFAULT, key2 = nxins::PICTURE_KEY2_DEFAULT;
    std::string input, output, check;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys" && i + 2 < argc) {
            if (!ParseKey(argv[i + 1], key1) || !ParseKey(argv[i + 2], key2)) {
                std::cerr << "insbmp: bad keys " << argv[i + 1] << " " << argv[i + 2] << "\n";
                return 2;
            }
            i += 2;
        } else if (arg == "--check" && i + 1 < argc) {
            check = argv[++i];
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return Usage();
        }
    }
    std::vector<BYTE> bytes;
    nxins::PictureLayout layout;
    if (!check.empty()) {
        if (!input.empty() || !output.empty()) return Usage();
        if (!Read(check, bytes)) {
            std::cerr << "insbmp: cannot read " << check << "\n";
            return 1;
        }
        nxins::PictureScramble(bytes, key1, key2);
        if (!nxins::PictureCheck(bytes, layout)) {
            std::cerr << "insbmp: " << check << ": not a picture file of the installer\n";
            return 1;
        }
        std::cout << check << ": " << Describe(layout) << "\n";
        return 0;
    }
    if (input.empty() || output.empty()) return Usage();
    if (!Read(input, bytes)) {
        std::cerr << "insbmp: cannot read " << input << "\n";
        return 1;
    }
    if (!nxins::PictureCheck(bytes, layout)) {
        std::cerr << "insbmp: " << input
                  << ": not a bitmap the installer takes (1, 4 or 8 bits, uncompressed, with its colour table)\n";
        return 1;
    }
    nxins::PictureScramble(bytes, key1, key2);
    // Written aside and renamed, so a failed build never leaves half a picture.
    const std::string temp = output + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            std::cerr << "insbmp: cannot write " << temp << "\n";
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::cerr << "insbmp: cannot write " << output << "\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

// inspack: lays distribution files out in the installer's packed form.
//   inspack [--stored] [--name NAME] -o OUT IN
// Each 16 KB block is LZW-coded where that makes it smaller (never with
// --stored); the header names the installed file (NAME, else IN's own name
// in upper case). What is written is expanded again and compared with IN
// before the file is kept, so a damaged output never leaves the tool.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "installer/pack_format.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: inspack [--stored] [--name NAME] -o OUT IN\n");
    return 2;
}

bool ReadFile(const std::string& path, std::vector<BYTE>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    bool stored = false;
    std::string name, output, input;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stored") {
            stored = true;
        } else if (a == "--name" && i + 1 < argc) {
            name = argv[++i];
        } else if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            return Usage();
        }
    }
    if (output.empty() || input.empty()) return Usage();
    if (name.empty()) {
        const size_t slash = input.find_last_of('/');
        name = input.substr(slash == std::string::npos ? 0 : slash + 1);
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    std::vector<BYTE> file, packed, back;
    if (!ReadFile(input, file)) {
        std::fprintf(stderr, "inspack: cannot read %s\n", input.c_str());
        return 1;
    }
    if (!nxins::PackBuild(file, name.c_str(), !stored, packed)) {
        std::fprintf(stderr, "inspack: %s: '%s' is no 8.3 name, or the file has more than 65535 blocks\n",
                     input.c_str(), name.c_str());
        return 1;
    }
    if (!nxins::PackExpandAll(packed, back) || back != file) {
        std::fprintf(stderr, "inspack: %s does not expand back to %s\n", output.c_str(), input.c_str());
        return 1;
    }
    const std::string temp = output + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
        if (!out) {
            std::fprintf(stderr, "inspack: cannot write %s\n", output.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "inspack: cannot write %s\n", output.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

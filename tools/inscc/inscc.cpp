// inscc: compiles a plain install script into the installer's compiled form.
//
//   inscc [--key 0xNNNN] -o OUT.INF SCRIPT.TXT
//
// Errors are reported as "SCRIPT:LINE: message"; nothing is written then.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "installer/script_image.h"

namespace {

int Usage()
{
    std::cerr << "usage: inscc [--key 0xNNNN] -o OUTPUT SCRIPT\n";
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

}  // namespace

int main(int argc, char** argv)
{
    WORD key = nxins::SCRIPT_KEY_DEFAULT;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc) {
            if (!ParseKey(argv[++i], key)) {
                std::cerr << "inscc: bad key " << argv[i] << "\n";
                return 2;
            }
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "inscc: cannot read " << input << "\n";
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    nxins::ScriptCompiled compiled;
    std::vector<nxins::ScriptCompileError> errors;
    if (!nxins::ScriptCompileSource(source, compiled, errors)) {
        for (const auto& e : errors) std::cerr << input << ":" << e.line << ": " << e.message << "\n";
        return 1;
    }
    const std::vector<BYTE> image = nxins::ScriptImageBuild(compiled, key);
    // Written aside and renamed, so a failed build never leaves half a script.
    const std::string temp = output + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out.flush()) {
            std::cerr << "inscc: cannot write " << temp << "\n";
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::cerr << "inscc: cannot write " << output << "\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

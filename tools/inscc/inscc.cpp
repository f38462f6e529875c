// inscc: compiles a plain install script into the installer's compiled form.
//
//   inscc [--key 0xNNNN] [--oem] -o OUT.INF SCRIPT.TXT
//   inscc [--key 0xNNNN] --dump FILE.INF      lists a compiled script's statements and labels
//
// A script is UTF-8 text and is stored in the OEM code page (437), which the
// installer reads; --oem takes a script that is in the OEM code page already.
// Errors are reported as "SCRIPT:LINE: message"; nothing is written then.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "installer/script_image.h"
#include "kernel/codepage.h"

namespace {

int Usage()
{
    std::cerr << "usage: inscc [--key 0xNNNN] [--oem] -o OUTPUT SCRIPT\n"
                 "       inscc [--key 0xNNNN] --dump COMPILED\n";
    return 2;
}

// The script in the OEM code page, line by line; false with the first line
// that is not UTF-8 or holds a character the code page lacks.
bool ToOem(const std::string& utf8, std::string& oem, size_t& badLine)
{
    oem.clear();
    size_t line = 1, start = 0;
    while (start <= utf8.size()) {
        const size_t end = std::min(utf8.find('\n', start), utf8.size());
        std::string piece;
        if (!Utf8ToOem(std::string_view(utf8).substr(start, end - start), piece)) {
            badLine = line;
            return false;
        }
        oem += piece;
        if (end < utf8.size()) oem += '\n';
        start = end + 1;
        ++line;
    }
    return true;
}

// Prints each statement as "line: text" and each label as ":NAME line", in table order.
int Dump(const std::string& path, WORD key)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "inscc: cannot read " << path << "\n";
        return 1;
    }
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nxins::ScriptCompiled script;
    const nxins::ScriptImageStatus status = nxins::ScriptImageDecode(bytes, key, script);
    if (status != nxins::IMAGE_OK) {
        std::cerr << "inscc: " << path
                  << (status == nxins::IMAGE_NOT_SCRIPT ? ": not a compiled script\n" : ": damaged\n");
        return 1;
    }
    const char* pool = reinterpret_cast<const char*>(script.pool.data());
    for (const auto& row : script.statements) std::cout << row.line << ": " << pool + row.offset << "\n";
    for (const auto& row : script.labels) std::cout << ":" << pool + row.offset << " " << row.line << "\n";
    return 0;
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
    std::string input, output, dump;
    bool oemSource = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc) {
            if (!ParseKey(argv[++i], key)) {
                std::cerr << "inscc: bad key " << argv[i] << "\n";
                return 2;
            }
        } else if (arg == "--oem") {
            oemSource = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dump = argv[++i];
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return Usage();
        }
    }
    if (!dump.empty()) return input.empty() && output.empty() ? Dump(dump, key) : Usage();
    if (input.empty() || output.empty()) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "inscc: cannot read " << input << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string source = text;
    size_t badLine = 0;
    if (!oemSource && !ToOem(text, source, badLine)) {
        std::cerr << input << ":" << badLine
                  << ": not UTF-8, or a character the OEM code page does not have\n";
        return 1;
    }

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

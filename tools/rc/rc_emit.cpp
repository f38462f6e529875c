// The resource compiler's output: the C++ source holding a module's resources, and the build's dependency file.
#include <cstdio>
#include <sstream>

#include "rc_compiler.h"

namespace rc {

namespace {

// A C++ string literal for a name (names are plain text, but escape all the same).
std::string Literal(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') { out += '\\'; out += c; }
        else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        } else out += c;
    }
    return out + "\"";
}

std::string EscapeDep(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

std::string EmitSource(const Output& out, const std::string& module)
{
    std::ostringstream s;
    s << "// Resources of module " << module << ", made by the resource compiler; do not edit.\n"
      << "#include \"kernel/resource.h\"\n\n"
      << "namespace {\n\n";
    // Each resource starts on a 4-byte boundary of the blob.
    std::vector<size_t> offsets;
    size_t total = 0;
    for (const Resource& r : out.resources) {
        total = (total + 3) & ~size_t(3);
        offsets.push_back(total);
        total += r.bytes.size();
    }
    s << "alignas(8) const BYTE DATA[" << (total ? total : 1) << "] = {";
    size_t at = 0, column = 0;
    char buf[8];
    auto put = [&](unsigned v) {
        if (column % 20 == 0) s << "\n   ";
        std::snprintf(buf, sizeof buf, " 0x%02x,", v);
        s << buf;
        ++column;
        ++at;
    };
    for (size_t i = 0; i < out.resources.size(); ++i) {
        while (at < offsets[i]) put(0);
        for (const uint8_t b : out.resources[i].bytes) put(b);
    }
    if (total == 0) put(0);
    s << "\n};\n\n";
    s << "const ResourceEntry ENTRIES[] = {\n";
    for (size_t i = 0; i < out.resources.size(); ++i) {
        const Resource& r = out.resources[i];
        s << "    {" << r.typeId << ", " << (r.typeName.empty() ? "nullptr" : Literal(r.typeName)) << ", "
          << r.nameId << ", " << (r.name.empty() ? "nullptr" : Literal(r.name)) << ", 0x" << std::hex
          << r.flags << std::dec << ", " << offsets[i] << ", " << r.bytes.size() << "},\n";
    }
    if (out.resources.empty()) s << "    {0, nullptr, 0, nullptr, 0, 0, 0},\n";
    s << "};\n\n"
      << "const ResourceSet SET = {" << Literal(module) << ", ENTRIES, " << out.resources.size() << ", DATA, "
      << total << "};\n\n"
      << "}  // namespace\n\n"
      << "const ResourceSet* ResourceSet_" << module << "() noexcept\n{\n    return &SET;\n}\n";
    return s.str();
}

std::string EmitDepfile(const Output& out, const std::string& target)
{
    std::string s = EscapeDep(target) + ":";
    for (const std::string& d : out.dependencies) s += " \\\n  " + EscapeDep(d);
    return s + "\n";
}

}  // namespace rc

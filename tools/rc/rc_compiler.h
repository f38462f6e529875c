// The resource compiler's interface: a script in, its resources as bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Options {
    std::string module;                     // the module's name (an identifier)
    std::vector<std::string> includeDirs;   // searched after the including file's folder
};

// One compiled resource. An integer type or name has an empty string beside it.
struct Resource {
    uint16_t typeId = 0;
    std::string typeName;                   // upper case
    uint16_t nameId = 0;
    std::string name;                       // upper case
    uint16_t flags = 0;                     // memory options
    std::vector<uint8_t> bytes;
};

struct Output {
    std::vector<Resource> resources;
    std::vector<std::string> dependencies;  // the script, its #includes and every file read
};

// Compiles the script at path. On failure returns false with "file:line: message" in error.
bool CompileFile(const std::string& path, const Options& options, Output& out, std::string& error);
// Compiles script text given as if read from the file `path` (includes are
// looked up beside that path).
bool CompileText(const std::string& text, const std::string& path, const Options& options,
                 Output& out, std::string& error);

// The C++ source that defines ResourceSet_<module>() over the resources.
std::string EmitSource(const Output& out, const std::string& module);
// A dependency file for the build tool: target, then every dependency.
std::string EmitDepfile(const Output& out, const std::string& target);

}  // namespace rc

// The resource compiler's command line: suite_rc --module NAME [-I dir]... [--depfile FILE] -o OUT.cpp SCRIPT.rc
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include "rc_compiler.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: suite_rc --module NAME [-I DIR]... [--depfile FILE] -o OUT.cpp SCRIPT.rc\n");
    return 2;
}

// The name is pasted into the generated function name ResourceSet_<module>, so it has to work
// inside a C++ identifier: "my_app" passes, while "my-app", "3app" and an empty name are refused.
bool ValidModule(const std::string& m)
{
    if (m.empty() || std::isdigit(static_cast<unsigned char>(m[0]))) return false;
    for (const char c : m)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Writes through a temporary file, so that a failed run leaves no half-written output.
bool WriteFile(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename. The flush is tested as well as the
        // write, because a full disk may show up only when buffered bytes go out.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(text.data(), std::streamsize(text.size())) || !f.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    rc::Options options;
    std::string output, depfile, script;
    // An option that lacks its value matches no branch, since it starts with '-', and so ends in
    // Usage, as does a second script name. The folder may be joined to its option: "-Iinc" adds
    // "inc".
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--module" && more) options.module = argv[++i];
        else if (a == "-I" && more) options.includeDirs.push_back(argv[++i]);
        else if (a.rfind("-I", 0) == 0 && a.size() > 2) options.includeDirs.push_back(a.substr(2));
        else if (a == "-o" && more) output = argv[++i];
        else if (a == "--depfile" && more) depfile = argv[++i];
        else if (!a.empty() && a[0] != '-' && script.empty()) script = a;
        else return Usage();
    }
    if (script.empty() || output.empty() || !ValidModule(options.module)) return Usage();

    rc::Output out;
    std::string error;
    if (!rc::CompileFile(script, options, out, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        // Output left by an earlier run is removed, so a build cannot go on with stale resources
        // after a failed compile.
        std::remove(output.c_str());
        return 1;
    }
    if (!WriteFile(output, rc::EmitSource(out, options.module))) {
        std::fprintf(stderr, "%s: error: cannot write the output\n", output.c_str());
        return 1;
    }
    // The target is the output path exactly as given on the command line, because the build tool
    // matches it by that name.
    if (!depfile.empty() && !WriteFile(depfile, rc::EmitDepfile(out, output))) {
        std::fprintf(stderr, "%s: error: cannot write the dependency file\n", depfile.c_str());
        return 1;
    }
    return 0;
}

// The desktop's settings and the parser of its command-line options.
#include "desktop_config.h"

#include <cctype>
#include <cstdlib>

// Holds the process's one settings object and reads desktop options from the front of an argument
// list. The parser walks the arguments with one index, which its value-fetching helper also
// advances, and writes each accepted option straight into the caller's config. It does not touch
// the shared settings unless the caller passes them in. A failure returns at once with error set,
// the options before it already applied and rest unchanged.
DesktopConfig& Desktop() noexcept
{
    static DesktopConfig config;
    return config;
}

namespace {

bool ParseInt(const std::string& text, int& out) noexcept
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol would yield 0 with end at the terminator.
    // Overflow saturates in strtol, so the range test catches it too.
    if (text.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = int(v);
    return true;
}

}  // namespace

bool ParseDesktopOptions(const std::vector<std::string>& args, DesktopConfig& config,
                         std::vector<std::string>& rest, std::string& error)
{
    size_t i = 0;
    // A value that starts with "--" is the next option, given where the value was forgotten.
    auto value = [&](const std::string& option, std::string& out) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = option + " needs a value";
            return false;
        }
        if (args[i + 1].rfind("--", 0) == 0) {
            error = option + " needs a value, not the option " + args[i + 1];
            return false;
        }
        // This leaves i on the value; the loop's own step then moves past it.
        out = args[++i];
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--") {
            // The separator itself is dropped: "--headless -- --x" leaves "--x" in rest.
            ++i;
            break;
        } else if (a == "--headless") {
            config.headless = true;
        } else if (a == "--virtual-clock") {
            config.clock = ClockKind::Virtual;
        } else if (a == "--root") {
            if (!value(a, v)) return false;
            config.root = v;
        } else if (a == "--drive") {
            if (!value(a, v)) return false;
            // The length test comes first, so that v[1] and v[0] exist.
            if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
                error = "--drive wants LETTER=PATH";
                return false;
            }
            // Repeats accumulate here, while other options keep the last value; "d=/x" adds 'D'
            // with "/x".
            config.driveMap.emplace_back(char(std::toupper(static_cast<unsigned char>(v[0]))), v.substr(2));
        } else if (a == "--screenshot") {
            if (!value(a, v)) return false;
            config.screenshot = v;
        } else if (a == "--script") {
            if (!value(a, v)) return false;
            config.script = v;
        } else if (a == "--log") {
            if (!value(a, v)) return false;
            config.log = v;
        } else if (a == "--depth") {
            if (!value(a, v)) return false;
            int d = 0;
            if (!ParseInt(v, d) || (d != 1 && d != 4 && d != 8 && d != 16 && d != 24)) {
                error = "--depth wants 1, 4, 8, 16 or 24";
                return false;
            }
            config.depth = d;
        } else if (a == "--size") {
            if (!value(a, v)) return false;
            // Splits at the first x, so "800x600x2" fails on "600x2".
            const size_t x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !ParseInt(v.substr(0, x), w) || !ParseInt(v.substr(x + 1), h) ||
                w < 320 || h < 200 || w > 4096 || h > 4096) {
                error = "--size wants WxH between 320x200 and 4096x4096";
                return false;
            }
            config.width = w;
            config.height = h;
        } else if (a == "--scale") {
            if (!value(a, v)) return false;
            int n = 0;
            if (!ParseInt(v, n) || n < 1 || n > 8) {
                error = "--scale wants a whole number from 1 to 8";
                return false;
            }
            // Must follow the known names, or it would reject them.
            config.scale = n;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown desktop option " + a;
            return false;
        } else {
            break;
        }
    }
    // When options used up every argument, i equals the size and rest becomes empty.
    rest.assign(args.begin() + long(i), args.end());
    return true;
}

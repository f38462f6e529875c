// The benchmarks' desktop.
#include "bench_desktop.h"

#include <string>
#include <unistd.h>

// Builds a headless desktop on a root named after the benchmark and the process id, so parallel
// runs keep apart; configure runs after the defaults are set and can therefore override them.
BenchDesktop::BenchDesktop(const char* name, const std::function<void(DesktopConfig&)>& configure)
    : root_(std::filesystem::temp_directory_path() /
            ("fotrel-bench-" + std::string(name) + "-" + std::to_string(::getpid())))
{
    std::filesystem::create_directories(root_);
    DesktopConfig config;
    config.root = root_;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    config.memoryBudget = 200u * 1024 * 1024;
    if (configure) configure(config);
    DesktopStart(config);
    TaskAdoptThread("BENCH");
    DosFirstStart();
}

BenchDesktop::~BenchDesktop()
{
    // Stops first, so nothing still runs on the root being deleted.
    DesktopStop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

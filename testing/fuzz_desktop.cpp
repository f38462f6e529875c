// The fuzz targets' root folders and desktop.
#include "fuzz_desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Makes root folders for fuzz targets and starts a desktop on one of them. Every root made is
// noted in one list, which the exit handlers walk to delete the folders.
std::vector<std::filesystem::path>& Roots()
{
    static std::vector<std::filesystem::path> roots;
    return roots;
}

void RemoveRoots()
{
    std::error_code ec;
    for (const auto& root : Roots()) std::filesystem::remove_all(root, ec);
}

}  // namespace

std::filesystem::path FuzzRoot(const char* name)
{
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    const auto root = base / ("fotrel-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root);
    // Calling Roots() here constructs the list before the handler is registered. Exit work runs in
    // reverse order, so the list still exists when RemoveRoots walks it.
    if (Roots().empty()) std::atexit(RemoveRoots);
    Roots().push_back(root);
    return root;
}

std::filesystem::path FuzzDesktopStart(const char* name, const std::function<void(DesktopConfig&)>& configure)
{
    DesktopConfig config;
    config.root = FuzzRoot(name);
    config.headless = true;
    config.clock = ClockKind::Virtual;
    if (configure) configure(config);
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    // Registered after the roots' removal, so it runs first: remove, then leave.
    std::atexit([] {
        // _exit skips the handlers still waiting, including the one FuzzRoot registered, so the
        // folders must go here.
        RemoveRoots();
        ::_exit(0);
    });
    return config.root;
}

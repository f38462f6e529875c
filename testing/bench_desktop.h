// A desktop for benchmarks: headless, the virtual clock, a temporary root
// with the default disks, a large memory budget, the calling thread as a task.
#pragma once

#include <filesystem>
#include <functional>

#include "windows.h"

class BenchDesktop {
public:
    // configure may change the settings (display depth and size, budget)
    // before the desktop starts.
    explicit BenchDesktop(const char* name, const std::function<void(DesktopConfig&)>& configure = {});
    ~BenchDesktop();
    BenchDesktop(const BenchDesktop&) = delete;
    BenchDesktop& operator=(const BenchDesktop&) = delete;
    // The host folder of drive C:.
    std::filesystem::path DriveC() const { return root_ / "C"; }

private:
    std::filesystem::path root_;
};

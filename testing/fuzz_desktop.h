// Set-up shared by the fuzz targets: a root folder for the emulated disks
// and a desktop started once per process, never once per input.
#pragma once

#include <filesystem>
#include <functional>

#include "windows.h"

// A fresh root folder named after the target, in memory (/dev/shm) where
// the machine has it, so that the files each input writes never reach a
// disk. It is removed when the process ends normally.
std::filesystem::path FuzzRoot(const char* name);

// Starts the desktop on a fresh FuzzRoot: headless, the virtual clock, the
// calling thread adopted as the task "FUZZ" holding the baton, the default
// disks laid out. configure may change the settings first. The process then
// leaves through _exit at its end, because the desktop keeps threads that
// static destructors cannot end. Returns the root.
std::filesystem::path FuzzDesktopStart(const char* name,
                                       const std::function<void(DesktopConfig&)>& configure = {});

// The drivers' own records: the printer models, the devices open on them
// and the settings their set-up dialog keeps.
#pragma once

#include <string>
#include <vector>

#include "print.h"

namespace printdrv {

enum class Tech : BYTE { Raster, PostScript };

// One printer the desktop's drivers emulate. The page is letter paper less
// a quarter inch on every side: 8 x 10.5 inches, turned for landscape.
struct PrinterModel {
    const char* driver;      // module name, without ".DRV"
    const char* deviceMark;  // a device name holding this text picks the model; "" is the driver's default
    Tech tech;
    int16_t dpiX, dpiY;
    int16_t bitsPixel, planes, numColors;
    WORD rasterCaps;
    bool bandInfo;  // answers BANDINFO and gives a text band
};

const PrinterModel* ModelFor(const char* driver, const char* device) noexcept;
std::span<const PrinterModel> Models() noexcept;

// What the set-up dialog stores in WIN.INI [<device>,<port>].
struct DeviceSettings {
    bool landscape = false;
    int16_t copies = 1;
};
DeviceSettings ReadDeviceSettings(const char* device, const char* port) noexcept;
void WriteDeviceSettings(const char* device, const char* port, const DeviceSettings& s) noexcept;

// The procedures GDI's printer DCs call (devices.cpp).
void InstallGdiProcs() noexcept;

// The driver modules and their DEVICEMODE entry (drivers.cpp).
void RegisterDriverModules() noexcept;

void LogEscape(const char* driver, const char* what, int16_t result) noexcept;

}  // namespace printdrv

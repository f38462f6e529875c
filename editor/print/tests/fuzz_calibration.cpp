// Fuzzes the calibration file: any bytes as <driver>.PXD, read through the
// four key groups. Whatever the file holds, what is taken stays in range and
// the curves are whole.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "editor/print/print.h"
#include "editor/shell/shell.h"
#include "fuzz_desktop.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

std::filesystem::path root;
constexpr char PXD_FILE[] = "C:\\FOTREL\\LASER.PXD";

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (root.empty()) {
        root = FuzzDesktopStart("fuzz_calibration");
        Shell().printTransferCurves = GlobalAlloc(GMEM_MOVEABLE, 1024);
    }
    if (size > 8192) return 0;
    {
        std::ofstream f(root / "C/FOTREL/LASER.PXD", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    CalibrationSettings& c = Printer().calibration;
    c = CalibrationSettings{};
    if (CalReadScreens(PXD_FILE) == 0) {
        Check(c.screenShape >= 0 && c.screenShape <= 8);
        for (int16_t f : c.screenFreq) Check(f > 0);
    }
    if (CalReadPrinterType(PXD_FILE) == 0) Check(c.printerType == 1045 || c.printerType == 1046);
    if (CalReadInk(PXD_FILE) == 0) {
        Check(c.blackGeneration >= 0 && c.blackGeneration <= 100);
        Check(c.underColorRemoval >= 0 && c.underColorRemoval <= 100);
        Check(c.totalInkLimit >= 200 && c.totalInkLimit <= 400);
    }
    CalReadCurves(PXD_FILE);
    Check(GlobalSize(Shell().printTransferCurves) >= 1024);
    return 0;
}

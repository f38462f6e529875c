// The first start: the default desktop laid out in an empty root folder.
#include <cstring>
#include <fstream>
#include <span>
#include <string>

#include "dos_internal.h"
#include "kernel/desktop_config.h"
#include "kernel/module.h"
#include "kernel/resource.h"

DECLARE_RESOURCE_SET(FOTRELFILES);

namespace {

namespace fs = std::filesystem;

constexpr const char* WIN_INI =
    "[windows]\r\n"
    "load=\r\n"
    "run=\r\n"
    "Beep=yes\r\n"
    "Spooler=yes\r\n"
    "NullPort=None\r\n"
    "device=PostScript Printer,PSCRIPT,LPT1:\r\n"
    "BorderWidth=3\r\n"
    "KeyboardSpeed=31\r\n"
    "CursorBlinkRate=530\r\n"
    "DoubleClickSpeed=452\r\n"
    "Programs=com exe bat pif\r\n"
    "Documents=\r\n"
    "DeviceNotSelectedTimeout=15\r\n"
    "TransmissionRetryTimeout=45\r\n"
    "\r\n"
    "[Desktop]\r\n"
    "Pattern=(None)\r\n"
    "Wallpaper=(None)\r\n"
    "GridGranularity=0\r\n"
    "\r\n"
    "[intl]\r\n"
    "iCountry=1\r\n"
    "sCountry=United States\r\n"
    "sLanguage=enu\r\n"
    "sList=,\r\n"
    "sDecimal=.\r\n"
    "sThousand=,\r\n"
    "iMeasure=1\r\n"
    "iDigits=2\r\n"
    "iLzero=0\r\n"
    "sCurrency=$\r\n"
    "iCurrency=0\r\n"
    "iCurrDigits=2\r\n"
    "iNegCurr=0\r\n"
    "iDate=0\r\n"
    "sDate=/\r\n"
    "sShortDate=M/d/yy\r\n"
    "sLongDate=dddd, MMMM dd, yyyy\r\n"
    "iTime=0\r\n"
    "sTime=:\r\n"
    "iTLZero=0\r\n"
    "s1159=AM\r\n"
    "s2359=PM\r\n"
    "\r\n"
    "[ports]\r\n"
    "LPT1:=\r\n"
    "LPT2:=\r\n"
    "LPT3:=\r\n"
    "COM1:=9600,n,8,1,x\r\n"
    "COM2:=9600,n,8,1,x\r\n"
    "FILE:=\r\n"
    "\r\n"
    "[devices]\r\n"
    "PostScript Printer=PSCRIPT,LPT1:\r\n"
    "Color PostScript=PSCRIPT,LPT2:\r\n"
    "Laser 300=LASER,LPT1:,FILE:\r\n"
    "Laser 300 Basic=LASER,LPT3:\r\n"
    "Color Jet=COLORJET,LPT2:\r\n"
    "24-pin Dot Matrix=EPSON24,LPT3:\r\n"
    "9-pin Dot Matrix=DOTMTX,COM1:\r\n"
    "\r\n"
    "[PrinterPorts]\r\n"
    "PostScript Printer=PSCRIPT,LPT1:,15,45\r\n"
    "Color PostScript=PSCRIPT,LPT2:,15,45\r\n"
    "Laser 300=LASER,LPT1:,15,45,FILE:,15,45\r\n"
    "Laser 300 Basic=LASER,LPT3:,15,45\r\n"
    "Color Jet=COLORJET,LPT2:,15,45\r\n"
    "24-pin Dot Matrix=EPSON24,LPT3:,15,45\r\n"
    "9-pin Dot Matrix=DOTMTX,COM1:,15,45\r\n"
    "\r\n"
    "[fonts]\r\n"
    "\r\n"
    "[mci extensions]\r\n"
    "wav=waveaudio\r\n"
    "avi=AVIVideo\r\n"
    "\r\n"
    "[Extensions]\r\n"
    "\r\n";

constexpr const char* SYSTEM_INI =
    "[boot]\r\n"
    "shell=progman.exe\r\n"
    "system.drv=system.drv\r\n"
    "display.drv=vga.drv\r\n"
    "keyboard.drv=keyboard.drv\r\n"
    "mouse.drv=mouse.drv\r\n"
    "sound.drv=mmsound.drv\r\n"
    "comm.drv=comm.drv\r\n"
    "fonts.fon=vgasys.fon\r\n"
    "fixedfon.fon=vgafix.fon\r\n"
    "oemfonts.fon=vgaoem.fon\r\n"
    "\r\n"
    "[boot.description]\r\n"
    "display.drv=VGA\r\n"
    "\r\n"
    "[drivers]\r\n"
    "timer=timer.drv\r\n"
    "midimapper=midimap.drv\r\n"
    "msvideo=vcapdrv.drv\r\n"
    "VIDC.DIB=icdib.drv\r\n"
    "VIDC.RLE=icrle.drv\r\n"
    "VIDC.YUVU=icyuv.drv\r\n"
    "VIDC.DELT=icdelt.drv\r\n"
    "\r\n"
    "[mci]\r\n"
    "WaveAudio=mciwave.drv\r\n"
    "AVIVideo=mciavi.drv\r\n"
    "\r\n"
    "[386Enh]\r\n"
    "device=*vpicd\r\n"
    "\r\n";

// Windows as it stands before the suite is installed: no capture driver,
// no video codecs and no video device.
constexpr const char* SYSTEM_INI_WINDOWS =
    "[boot]\r\n"
    "shell=progman.exe\r\n"
    "system.drv=system.drv\r\n"
    "display.drv=vga.drv\r\n"
    "keyboard.drv=keyboard.drv\r\n"
    "mouse.drv=mouse.drv\r\n"
    "sound.drv=mmsound.drv\r\n"
    "comm.drv=comm.drv\r\n"
    "fonts.fon=vgasys.fon\r\n"
    "fixedfon.fon=vgafix.fon\r\n"
    "oemfonts.fon=vgaoem.fon\r\n"
    "\r\n"
    "[boot.description]\r\n"
    "display.drv=VGA\r\n"
    "\r\n"
    "[drivers]\r\n"
    "timer=timer.drv\r\n"
    "midimapper=midimap.drv\r\n"
    "\r\n"
    "[mci]\r\n"
    "WaveAudio=mciwave.drv\r\n"
    "\r\n"
    "[386Enh]\r\n"
    "device=*vpicd\r\n"
    "\r\n";

constexpr const char* AUTOEXEC_BAT_WINDOWS =
    "@ECHO OFF\r\n"
    "PROMPT $p$g\r\n"
    "PATH C:\\WINDOWS;C:\\DOS\r\n"
    "SET TEMP=C:\\TEMP\r\n";

constexpr const char* AUTOEXEC_BAT =
    "@ECHO OFF\r\n"
    "PROMPT $p$g\r\n"
    "PATH C:\\WINDOWS;C:\\FOTREL;C:\\DOS\r\n"
    "SET TEMP=C:\\TEMP\r\n";

constexpr const char* CONFIG_SYS =
    "FILES=40\r\n"
    "BUFFERS=20\r\n";

// The editor's settings as the suite's installation leaves them: the three
// acquisition entries (screen capture, TWAIN Acquire, TWAIN Select Source)
// with their count, so that a plug-in registering itself later adds a
// fourth entry instead of taking the first one's place.
constexpr const char* FOTREL_INI =
    "[IMPORT]\r\n"
    "ImportModules=3\r\n"
    "IM1=Screen...;PLUG_IN\\FRGRAB.EXE;FRGRAB;1\r\n"
    "IM2=Acquire...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;2\r\n"
    "IM3=Select Source...;PLUG_IN\\FRTWAIN.EXE;TWAINFR;1\r\n";

// FILMGRAB's settings as the installation leaves them: capture mode with
// the overlay, both bars, the preferences' defaults and a capture file.
constexpr const char* NORIX_INI =
    "[FILMGRAB1_MAIN]\r\n"
    "Source=9\r\n"
    "ShowStatus=1\r\n"
    "ShowCtlBar=1\r\n"
    "\r\n"
    "[FILMGRAB1_PREF]\r\n"
    "AutoPlay=0\r\n"
    "Display=0\r\n"
    "DispFrames=1\r\n"
    "ToolTop=1\r\n"
    "Back=0\r\n"
    "Setting=1\r\n"
    "Splicon=0\r\n"
    "FileNames=5\r\n"
    "BackgroundColor=608\r\n"
    "\r\n"
    "[FILMGRAB1_CAPTURE]\r\n"
    "FrameRate=15\r\n"
    "Mathod=202\r\n"
    "Time=10\r\n"
    "Source=209\r\n"
    "Dest=213\r\n"
    "File=c:\\capture.avi\r\n"
    "Disk=3\r\n"
    "\r\n"
    "[FILMGRAB1_AUDIO]\r\n"
    "Channel=1\r\n"
    "SampleSize=8\r\n"
    "SamplesPerSec=11025\r\n";

struct StubFile {
    const char* dir;
    const char* file;
};

constexpr StubFile STUBS[] = {
    {"C/FOTREL", "FOTREL.EXE"},         {"C/FOTREL", "FRHELP.DLL"},
    {"C/FOTREL", "NXSCAN.DRV"},         {"C/FOTREL", "FRFIND.DLL"},
    {"C/FOTREL/PLUG_IN", "FRICI.EXE"},  {"C/FOTREL/PLUG_IN", "FRTWAIN.EXE"},
    {"C/FOTREL/PLUG_IN", "FRGRAB.EXE"}, {"C/WINDOWS", "PROGMAN.EXE"},
    {"C/WINDOWS", "TWAIN.DLL"},         {"C/FOTREL", "FGCONV.DLL"},
    {"C/FOTREL", "TIPSTR.DLL"},         {"C/FOTREL", "FILMGRAB.EXE"},
    // The multimedia drivers: the capture driver, the video codecs and the audio manager.
    {"C/WINDOWS/SYSTEM", "VCAPDRV.DRV"}, {"C/WINDOWS/SYSTEM", "ICDIB.DRV"},
    {"C/WINDOWS/SYSTEM", "ICRLE.DRV"},   {"C/WINDOWS/SYSTEM", "ICYUV.DRV"},
    {"C/WINDOWS/SYSTEM", "ICDELT.DRV"},  {"C/WINDOWS/SYSTEM", "MSACM.DLL"},
    // The maker's shared libraries and the browse library its programs share.
    {"C/WINDOWS/SYSTEM", "NXUI.DLL"},   {"C/WINDOWS/SYSTEM", "NMISC.DLL"},
    {"C/WINDOWS/SYSTEM", "NBROWSE.DLL"}, {"C/WINDOWS/SYSTEM", "KBTRAP.DLL"},
    // The TWAIN sources: the desktop's scripted test source.
    {"C/WINDOWS/TWAIN", "TESTSRC.DS"},
};

// The printer drivers WIN.INI [devices] names, in the Windows system directory.
constexpr const char* PRINTER_DRIVERS[] = {"PSCRIPT.DRV", "LASER.DRV", "COLORJET.DRV", "EPSON24.DRV", "DOTMTX.DRV"};

bool WriteText(const fs::path& path, const std::string& text) noexcept
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

bool WriteBytes(const fs::path& path, std::span<const BYTE> bytes) noexcept
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !bytes.empty() && bool(out);
}

// The editor's data files, from the resources built with the platform.
struct DataFile {
    const char* dir;
    const char* file;
    const char* resource;  // its RCDATA name
};

constexpr DataFile DATA_FILES[] = {
    {"C/FOTREL/INSTALL", "FRQP.NBM", "FRQP"},  // the start-up logo
};

bool RootIsEmpty(const fs::path& root) noexcept
{
    std::error_code ec;
    if (!fs::exists(root, ec)) return true;
    return fs::is_directory(root, ec) && fs::is_empty(root, ec);
}

// A machine with Windows alone, for the installer to install the suite on:
// the Windows directory with its INI files and Program Manager, the DOS
// start files and the temporary directory.
bool LayOutWindowsOnly(const fs::path& root) noexcept
{
    std::error_code ec;
    for (const char* dir : {"C/WINDOWS/SYSTEM", "C/TEMP"}) {
        fs::create_directories(root / dir, ec);
        if (ec) return false;
    }
    bool ok = WriteText(root / "C/WINDOWS/WIN.INI", WIN_INI) &&
              WriteText(root / "C/WINDOWS/SYSTEM.INI", SYSTEM_INI_WINDOWS) &&
              WriteText(root / "C/AUTOEXEC.BAT", AUTOEXEC_BAT_WINDOWS) && WriteText(root / "C/CONFIG.SYS", CONFIG_SYS) &&
              WriteText(root / "C/WINDOWS/PROGMAN.EXE", ModuleStubText("PROGMAN"));
    // The printer drivers WIN.INI names come with Windows.
    for (const char* driver : PRINTER_DRIVERS)
        ok = ok && WriteText(root / "C/WINDOWS/SYSTEM" / driver, ModuleStubText(std::string(driver, std::strcspn(driver, ".")).c_str()));
    dosm::TouchAll();
    return ok;
}

}  // namespace

bool DosFirstStart() noexcept
{
    const fs::path root = dosm::RootFolder();
    if (!RootIsEmpty(root)) return true;
    if (!Desktop().firstStartSuite) return LayOutWindowsOnly(root);
    std::error_code ec;
    for (const char* dir : {"C/WINDOWS/SYSTEM", "C/WINDOWS/TWAIN", "C/TEMP", "C/FOTREL/PLUG_IN", "C/FOTREL/INSTALL"}) {
        fs::create_directories(root / dir, ec);
        if (ec) return false;
    }
    bool ok = WriteText(root / "C/WINDOWS/WIN.INI", WIN_INI) &&
              WriteText(root / "C/WINDOWS/SYSTEM.INI", SYSTEM_INI) &&
              WriteText(root / "C/AUTOEXEC.BAT", AUTOEXEC_BAT) &&
              WriteText(root / "C/CONFIG.SYS", CONFIG_SYS) &&
              WriteText(root / "C/FOTREL/FOTREL.INI", FOTREL_INI) &&
              WriteText(root / "C/WINDOWS/NORIX.INI", NORIX_INI);
    for (const StubFile& s : STUBS) {
        const std::string name(s.file);
        ok = ok && WriteText(root / s.dir / name, ModuleStubText(name.substr(0, name.find('.')).c_str()));
    }
    for (const char* driver : PRINTER_DRIVERS)
        ok = ok && WriteText(root / "C/WINDOWS/SYSTEM" / driver, ModuleStubText(std::string(driver, std::strcspn(driver, ".")).c_str()));
    for (const DataFile& d : DATA_FILES)
        ok = ok && WriteBytes(root / d.dir / d.file,
                              ResourceSetBytes(ResourceSet_FOTRELFILES(), d.resource, RT_RCDATA));
    dosm::TouchAll();
    return ok;
}

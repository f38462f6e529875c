// The editor's executable: the desktop's options, the desktop, and the editor as its first program.
#include <string>

#include "capture/capture.h"
#include "common/app_host.h"
#include "editor/shell/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "plugins/screen/screen.h"
#include "plugins/twain/twain.h"
#include "print/print.h"
#include "videolib/browse/browse.h"
#include "videolib/convert/convert.h"
#include "videolib/hints/hints.h"

int main(int argc, char** argv)
{
    AppSpec app{"fotrel",
                [] {
                    // The editor, and the programs and libraries it starts and loads.
                    fotrel::RegisterModule();
                    frhelp::RegisterModule();
                    outside::RegisterAll();
                    // The acquisition plug-ins and the desktop's TWAIN.
                    frtwain::RegisterModule();
                    frgrab::RegisterModule();
                    TwainRegisterModules();
                    // The desktop's printer drivers.
                    PrintRegisterDrivers();
                    // The video capture program, which the Capture menu starts,
                    // its drivers and the video libraries, whose files the
                    // first start lays out.
                    VideoRegisterModules();
                    filmgrab::RegisterModule();
                    fgconv::RegisterModule();
                    nbrowse::RegisterModule();
                    tipstr::RegisterModule();
                },
                [](std::string& error) -> const ModuleDesc* {
                    const ModuleDesc* first = ModuleFind("FOTREL.EXE");
                    if (!first) error = "no FOTREL.EXE module";
                    return first;
                }};
    // The Capture menu's image-input device that starts the video capture.
    if (Desktop().nxscanDevices.empty()) Desktop().nxscanDevices = {outside::NXSCAN_VIDEO_DEVICE};
    return AppMain(argc, argv, app);
}

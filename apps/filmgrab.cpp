// The video-capture executable: the desktop's options, the desktop, and FILMGRAB as its first program.
#include <string>

#include "capture/capture.h"
#include "common/app_host.h"
#include "editor/shell/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"
#include "videolib/browse/browse.h"
#include "videolib/convert/convert.h"
#include "videolib/hints/hints.h"

int main(int argc, char** argv)
{
    AppSpec app{"filmgrab",
                [] {
                    // The multimedia drivers first: the capture driver is loaded at start-up.
                    VideoRegisterModules();
                    filmgrab::RegisterModule();
                    fgconv::RegisterModule();
                    nbrowse::RegisterModule();
                    tipstr::RegisterModule();
                    outside::RegisterAll();
                    // The image editor, which FILMGRAB starts from its Run menu.
                    fotrel::RegisterModule();
                    frhelp::RegisterModule();
                },
                [](std::string& error) -> const ModuleDesc* {
                    const ModuleDesc* first = ModuleFind("FILMGRAB.EXE");
                    if (!first) error = "no FILMGRAB.EXE module";
                    return first;
                }};
    // The Capture menu's image-input device that starts the video capture.
    if (Desktop().nxscanDevices.empty()) Desktop().nxscanDevices = {outside::NXSCAN_VIDEO_DEVICE};
    return AppMain(argc, argv, app);
}

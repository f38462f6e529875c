// The installer's executable: the desktop's options, the desktop, and NXINS as its first program.
#include <string>

#include "common/app_host.h"
#include "installer/installer.h"
#include "progman/progman.h"

namespace {

constexpr char INSTALLER_FILE[] = "A:\\NXINS.EXE";

}  // namespace

int main(int argc, char** argv)
{
    AppSpec app{"nxins",
                [] {
                    nxins::InsRegisterModule();
                    // The installer makes the suite's group through Program Manager.
                    ProgmanRegisterModule();
                },
                [](std::string& error) -> const ModuleDesc* {
                    // The installer runs from its distribution disk, so that it knows
                    // where its script and files are (and copies itself off the
                    // removable disk).
                    const ModuleDesc* module = nullptr;
                    if (ModuleFromFile(INSTALLER_FILE, &module) != 0 || module != &nxins::InsModule()) {
                        error = std::string("no installer disk in drive A: (") + INSTALLER_FILE + ")";
                        return nullptr;
                    }
                    return module;
                },
                // The machine the suite is installed on has Windows alone.
                true};
    return AppMain(argc, argv, app);
}

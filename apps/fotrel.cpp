// The editor's executable: the desktop's options, the desktop, and the editor as its first program.
#include <string>

#include "common/app_host.h"
#include "editor/core/shell.h"
#include "outside/outside.h"
#include "plugins/help/help.h"

int main(int argc, char** argv)
{
    AppSpec app{"fotrel",
                [] {
                    // The editor, and the programs and libraries it starts and loads.
                    fotrel::RegisterModule();
                    frhelp::RegisterModule();
                    outside::RegisterAll();
                },
                [](std::string& error) -> const ModuleDesc* {
                    const ModuleDesc* first = ModuleFind("FOTREL.EXE");
                    if (!first) error = "no FOTREL.EXE module";
                    return first;
                }};
    return AppMain(argc, argv, app);
}

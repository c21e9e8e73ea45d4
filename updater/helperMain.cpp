// VelmoraUpdate, the update helper: started by the desktop program after it downloaded a new
// program file; see updater/updateHelper.h.
#include <cstdio>
#include <string>

#include "runtime/runtime.h"
#include "shell/programPath.h"
#include "updater/timedMessage.h"
#include "updater/updateHelper.h"

using namespace velmora;

int main(int argc, char** argv) {
    if (const int failed = runtimeStart(argv[0])) exitProcess(failed);
    updater::HelperHooks hooks;
    hooks.programRunning = updater::programRunning;
    hooks.restart = updater::startRestart;
    hooks.message = [](std::string_view title, std::string_view text, updater::MessageIcon icon) {
        // Also on standard error, where a log of the session keeps it.
        std::fprintf(stderr, "VelmoraUpdate: %.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(text.size()), text.data());
        updater::showTimedMessage(title, text, icon);
    };
    std::string directory = currentExecutablePath();
    directory.resize(directory.rfind('/') + 1);
    exitProcess(updater::runUpdateHelper(updater::joinArguments(argc, argv), directory, hooks));
}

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
    // The helper says nothing of its own beyond its two messages: its exit codes (the errno of
    // a rename, 1 for a program that did not close) are not the runtime's fatal errors, so it
    // ends by returning, not through the runtime's exit path that would name them.
    if (const int failed = runtimeStart(argv[0])) return failed;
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
    return updater::runUpdateHelper(updater::joinArguments(argc, argv), directory, hooks);
}

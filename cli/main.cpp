#include "cli/commands.h"

#include <cstdio>

#include "runtime/runtime.h"

int main(int argc, char** argv) {
    // Processor checks and the main thread's context first; fatal texts go to stderr.
    if (const int failed = velmora::runtimeStart(argc > 0 ? argv[0] : nullptr)) velmora::exitProcess(failed);
    CLI::App app{"velmora-cli: check rip logs, compute checksums, convert audio, keep the drive list"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "velmora-cli 1.0");
    int exitCode = 0;
    velmora::cli::registerCheckCommand(app, exitCode);
    velmora::cli::registerDrivesCommand(app, exitCode);
    velmora::cli::registerCrcCommands(app, exitCode);
    velmora::cli::registerConvertCommand(app, exitCode);
    velmora::cli::registerScanCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : velmora::cli::kExitUsage;
    }
    return exitCode;
}

#include "cli/commands.h"

#include <cstdio>

#include "runtime/runtime.h"
#include "shell/programPath.h"

std::string velmora::cli::driveListFile(const std::string& drivesOption) {
    if (!drivesOption.empty()) return drivesOption;
    return programFiles().path(ProgramFileKind::DriveList, kPathFixedName);
}

int main(int argc, char** argv) {
    // Processor checks and the main thread's context first; fatal texts go to stderr.
    if (const int failed = velmora::runtimeStart(argc > 0 ? argv[0] : nullptr)) velmora::exitProcess(failed);
    CLI::App app{"velmora-cli: check rip logs, verify rips against them, compute checksums, convert audio, keep the drive list"};
    // At most one subcommand, and its absence checked after parsing: with a minimum of one,
    // the parser would answer a mistyped subcommand or an unknown option with "A subcommand is
    // required" instead of naming what it did not expect.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", "velmora-cli 1.0");
    int exitCode = 0;
    velmora::cli::registerCheckCommand(app, exitCode);
    velmora::cli::registerDrivesCommand(app, exitCode);
    velmora::cli::registerCrcCommands(app, exitCode);
    velmora::cli::registerConvertCommand(app, exitCode);
    velmora::cli::registerScanCommand(app, exitCode);
    velmora::cli::registerVerifyCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : velmora::cli::kExitUsage;
    }
    if (app.get_subcommands().empty()) {
        std::fprintf(stderr, "A subcommand is required\nRun with --help for more information.\n");
        return velmora::cli::kExitUsage;
    }
    return exitCode;
}

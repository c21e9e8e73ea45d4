#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "shell/programPath.h"

std::string velmora::cli::driveListFile(const std::string& drivesOption) {
    if (!drivesOption.empty()) return drivesOption;
    return programFiles().path(ProgramFileKind::DriveList, kPathFixedName);
}

namespace {

constexpr const char* kDoubleDashNote =
    "Put -- before file names that begin with \"-\" (velmora-cli check -- *.log): after it nothing is taken "
    "for an option.";

void addFooters(CLI::App& app) {
    app.footer(kDoubleDashNote);
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) addFooters(*sub);
}

CLI::App* subcommandNamed(CLI::App& app, std::string_view name) {
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

// Help and the version end with status 0 only when asked for alone (with the subcommands they are
// about). Beside anything else, a file named "-h.log" may have asked for it: ending with 0 would
// then say "all Perfect" of files never checked.
bool askedAlone(CLI::App& app, int argc, char** argv) {
    CLI::App* at = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "--version") continue;
        CLI::App* sub = subcommandNamed(*at, a);
        if (!sub) return false;
        at = sub;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Processor checks and the main thread's context first; fatal texts go to stderr.
    if (const int failed = velmora::runtimeStart(argc > 0 ? argv[0] : nullptr)) velmora::exitProcess(failed);
    CLI::App app{
        "velmora-cli: check rip logs, verify rips against them, compute checksums, convert audio, keep the drive list, "
        "publish updates"};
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
    velmora::cli::registerPublishCommand(app, exitCode);
    addFooters(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        if (rc == 0 && askedAlone(app, argc, argv)) return 0;
        if (rc == 0)
            std::fprintf(stderr,
                         "velmora-cli: help was asked for among other arguments, so nothing was done (a "
                         "file named like an option? put -- before the files)\n");
        return velmora::cli::kExitUsage;
    }
    if (app.get_subcommands().empty()) {
        std::fprintf(stderr, "A subcommand is required\nRun with --help for more information.\n");
        return velmora::cli::kExitUsage;
    }
    return exitCode;
}

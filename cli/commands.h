#pragma once
// Each velmora-cli subcommand lives in its own file and registers itself here.
// A command's callback stores its exit status in `exitCode`.
#include <CLI/CLI.hpp>
#include <string>

namespace velmora::cli {

// Exit status of a usage error, as sysexits' EX_USAGE.
inline constexpr int kExitUsage = 64;

void registerCheckCommand(CLI::App& app, int& exitCode);    // check
void registerDrivesCommand(CLI::App& app, int& exitCode);   // drives
void registerCrcCommands(CLI::App& app, int& exitCode);     // crc, info
void registerConvertCommand(CLI::App& app, int& exitCode);  // convert
void registerScanCommand(CLI::App& app, int& exitCode);     // scan
void registerVerifyCommand(CLI::App& app, int& exitCode);   // verify
void registerPublishCommand(CLI::App& app, int& exitCode);  // publish keygen|sign

// The drive list a command works with: `--drives FILE` when given, else "Velmora.dpl" in the
// folder of velmora-cli (a fixed name, whatever the executable is called).
std::string driveListFile(const std::string& drivesOption);

}  // namespace velmora::cli

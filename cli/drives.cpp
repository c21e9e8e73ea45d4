#include "cli/commands.h"

namespace velmora::cli {

void registerDrivesCommand(CLI::App& /*app*/, int& /*exitCode*/) {}

}  // namespace velmora::cli

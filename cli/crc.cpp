#include "cli/commands.h"

namespace velmora::cli {

void registerCrcCommands(CLI::App& /*app*/, int& /*exitCode*/) {}

}  // namespace velmora::cli

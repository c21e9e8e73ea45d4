#include "cli/commands.h"

namespace velmora::cli {

void registerCheckCommand(CLI::App& /*app*/, int& /*exitCode*/) {}

}  // namespace velmora::cli

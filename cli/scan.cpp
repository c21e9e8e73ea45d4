#include "cli/commands.h"

namespace velmora::cli {

void registerScanCommand(CLI::App& /*app*/, int& /*exitCode*/) {}

}  // namespace velmora::cli

#include "cli/commands.h"

namespace velmora::cli {

void registerConvertCommand(CLI::App& /*app*/, int& /*exitCode*/) {}

}  // namespace velmora::cli

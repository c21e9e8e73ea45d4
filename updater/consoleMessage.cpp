// The helper built without the desktop libraries: its messages go to standard error only.
#include "updater/timedMessage.h"

namespace velmora::updater {

bool showTimedMessage(std::string_view, std::string_view, MessageIcon) { return false; }

}  // namespace velmora::updater

#pragma once
// The helper's message box: it closes itself after kTimedMessageMs, and the helper goes on as if
// it had been answered. Without a display there is no box (the text goes to standard error).
#include <string_view>

#include "updater/updateHelper.h"

namespace velmora::updater {

inline constexpr int kTimedMessageMs = 10000;

// False when there is no display to show it on.
bool showTimedMessage(std::string_view title, std::string_view text, MessageIcon icon);

}  // namespace velmora::updater

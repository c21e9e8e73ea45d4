#include "shell/progressText.h"

#include <cmath>

#include "resources/format.h"

namespace velmora {

std::string durationText(std::int64_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    const std::int64_t tenths = (milliseconds + 500) / 100;
    std::int64_t seconds = tenths / 10;
    std::int64_t digit = tenths % 10;
    if (seconds <= 100) return formatText("%d.%d", seconds, digit);
    std::string prefix;
    if (seconds >= 86400) {
        prefix = ">";
        seconds = 86399;
        digit = 9;
    }
    const std::int64_t h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (seconds < 3600) return formatText("%s%02d:%02d.%d", prefix, m, s, digit);
    return formatText("%s%02d:%02d:%02d.%d", prefix, h, m, s, digit);
}

std::string percentText(double fraction) {
    const auto permille = static_cast<std::int64_t>(std::llround(fraction * 1000.0));
    return formatText("%0.1d %%", permille);
}

int progressClientWidth(int requested, bool hasOwner, int ownerClientWidth, int desktopWidth) {
    int width = requested;
    if (width < 10) width = hasOwner ? ownerClientWidth / 2 : desktopWidth / 4;
    if (width < 10) width = 10;
    return (width + 9) / 10 * 10;
}

TimeLineTexts timeLineTexts(std::int64_t elapsedMs, std::int64_t total, std::int64_t done) {
    TimeLineTexts texts;
    texts.elapsed = formatText("%s%s", 1205, durationText(elapsedMs));
    if (elapsedMs >= 1000 && done > 0) {
        const double remaining =
            static_cast<double>(elapsedMs) * static_cast<double>(total - done) / static_cast<double>(done);
        texts.remaining = formatText("%s%s", 1206, durationText(static_cast<std::int64_t>(remaining)));
    }
    return texts;
}

}  // namespace velmora

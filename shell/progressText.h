#pragma once
// Texts and sizes of the progress window that do not need a window: the duration texts of its
// time line, the percentage on a bar and the width rule.
#include <cstdint>
#include <string>

namespace velmora {

// Milliseconds as "73.4", "12:05.3", "01:02:03.9", or ">23:59:59.9" from a day on; rounded to
// the nearest tenth of a second.
std::string durationText(std::int64_t milliseconds);

// "50.0 %" for 0.5.
std::string percentText(double fraction);

// Client width of a progress window: the request, or below 10 half the owner's client width
// (a quarter of the desktop's without an owner); rounded up to a multiple of 10.
int progressClientWidth(int requested, bool hasOwner, int ownerClientWidth, int desktopWidth);

// The two texts of the time line: "Elapsed time: ..." always, "Estimated remaining time: ..."
// once a second has passed and some work is done (empty otherwise).
struct TimeLineTexts {
    std::string elapsed;
    std::string remaining;
};
TimeLineTexts timeLineTexts(std::int64_t elapsedMs, std::int64_t total, std::int64_t done);

}  // namespace velmora

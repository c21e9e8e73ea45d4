#include "shell/paneLayout.h"

#include <algorithm>
#include <cstdint>

namespace velmora {

int clampTreeWidth(int tree, int width) {
    const int low = width / 8;
    const int high = (width * 3) / 4;
    return std::max(low, std::min(tree, high));
}

int clampListHeight(int list, int height) {
    const int low = height / 8;
    const int high = (height * 7) / 8;
    return std::max(low, std::min(list, high));
}

PaneLayout initialPaneLayout(int width, int height) { return {width, height, width / 4, height / 2}; }

namespace {
int scaleShare(int part, int oldSize, int newSize) {
    const std::int64_t scaled = (static_cast<std::int64_t>(newSize) * part + oldSize / 2) / oldSize;
    return static_cast<int>(scaled);
}
}  // namespace

PaneLayout resizePaneLayout(const PaneLayout& old, int width, int height) {
    if (old.width <= 0 || old.height <= 0) return initialPaneLayout(width, height);
    PaneLayout next{width, height, 0, 0};
    next.treeWidth = clampTreeWidth(scaleShare(old.treeWidth, old.width, width), width);
    next.listHeight = clampListHeight(scaleShare(old.listHeight, old.height, height), height);
    return next;
}

}  // namespace velmora

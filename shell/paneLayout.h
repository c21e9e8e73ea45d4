#pragma once
// Geometry of the main window's three panes: the folder tree on the left, the file list top right
// and the text pane under it, with a splitter of fixed thickness between them. Pure arithmetic so
// the rules can be tested without a window.
namespace velmora {

inline constexpr int kSplitterThickness = 3;

struct PaneLayout {
    int width = 0;  // pane area, pixels
    int height = 0;
    int treeWidth = 0;   // x of the vertical splitter
    int listHeight = 0;  // y of the horizontal splitter
};

// The tree keeps between an eighth and three quarters of the width.
int clampTreeWidth(int tree, int width);
// The list keeps between an eighth and seven eighths of the height.
int clampListHeight(int list, int height);

// Tree a quarter of the width, list half the height.
PaneLayout initialPaneLayout(int width, int height);

// The splitters keep their share of the old size (rounded), then are clamped to the new one.
// An old layout without a size is replaced by the initial one.
PaneLayout resizePaneLayout(const PaneLayout& old, int width, int height);

}  // namespace velmora

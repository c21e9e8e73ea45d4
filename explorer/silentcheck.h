#pragma once
// The log checker's silent check of a file, in the shape log discovery calls it.
#include "explorer/discovery.h"

namespace velmora {

class DriveList;

// Checks logs with `drives` (may be null: every drive then counts as unknown); the list must
// outlive every scan that uses the checker.
SilentLogChecker silentLogChecker(const DriveList* drives);

}  // namespace velmora

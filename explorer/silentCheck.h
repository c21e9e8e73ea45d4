#pragma once
// The silent log check of the Logcheck scan, on the log checker: every log file read whole and
// checked without a display, its drive looked up in `drives`. The desktop program's scan and
// velmora-cli scan use this one, so both give the same verdicts.
#include "explorer/discovery.h"

namespace velmora {

class DriveList;

// `drives` may be null (no drive known) and must outlive the scans that use the checker.
SilentLogChecker silentLogChecker(const DriveList* drives);

// One check as the scan makes it.
SilentLogResult checkLogSilently(const DriveList* drives, const std::string& path);

}  // namespace velmora

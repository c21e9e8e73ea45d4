#include "explorer/silentCheck.h"

#include "logcheck/logCheck.h"

namespace velmora {

namespace {
SilentLogResult checkWithContext(void* context, const std::string& path) {
    return checkLogSilently(static_cast<const DriveList*>(context), path);
}
}  // namespace

SilentLogResult checkLogSilently(const DriveList* drives, const std::string& path) {
    LogCheck check;
    check.drives = drives;
    SilentLogResult result;
    result.verdict = static_cast<int>(checkLogFile(path, check, &result.unreadable));
    result.kind = static_cast<int>(check.kind);
    result.version = check.version;
    result.tracks = static_cast<int>(check.crcs.size());
    return result;
}

SilentLogChecker silentLogChecker(const DriveList* drives) {
    // The checker only reads the list; the context pointer carries no ownership.
    return {checkWithContext, const_cast<DriveList*>(drives)};
}

}  // namespace velmora

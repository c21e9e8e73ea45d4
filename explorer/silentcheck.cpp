#include "explorer/silentcheck.h"

#include "logcheck/logCheck.h"

namespace velmora {
namespace {

SilentLogResult checkSilently(void* context, const std::string& path) {
    LogCheck check;
    check.drives = static_cast<const DriveList*>(context);
    const LogVerdict verdict = checkLogFile(path, check);
    SilentLogResult r;
    r.verdict = static_cast<int>(verdict);
    r.kind = static_cast<int>(check.kind);
    r.version = check.version;
    r.tracks = static_cast<int>(check.crcs.size());
    return r;
}

}  // namespace

SilentLogChecker silentLogChecker(const DriveList* drives) {
    return {&checkSilently, const_cast<DriveList*>(drives)};
}

}  // namespace velmora

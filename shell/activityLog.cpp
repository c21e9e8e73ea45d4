#include "shell/activityLog.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "resources/format.h"
#include "resources/strings.h"

namespace velmora {
namespace {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string formatActivityLine(int hour, int minute, int second, int millisecond, unsigned prefixId,
                               std::string_view text, unsigned suffixId, std::string_view secondText) {
    std::string line = formatText("%.2T : ", FormatTime{hour, minute, second, millisecond});
    if (prefixId) line += stringText(prefixId);
    line += text;
    if (suffixId) line += stringText(suffixId);
    line += secondText;
    constexpr std::size_t kBody = kActivityLineMax - 2;
    if (line.size() > kBody) {
        std::size_t n = kBody;
        while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
        line.resize(n);
    }
    line += "\r\n";
    return line;
}

ActivityLog::ActivityLog(std::string filePath) : path_(std::move(filePath)) {}

void ActivityLog::start() {
    if (path_.empty()) return;
    std::lock_guard guard(fileLock_);
    ::unlink(path_.c_str());
}

void ActivityLog::appendLine(unsigned prefixId, std::string_view text, unsigned suffixId, std::string_view secondText) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::string line =
        formatActivityLine(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000), prefixId,
                           text, suffixId, secondText);
    bool written = true;
    if (!path_.empty()) {
        std::lock_guard guard(fileLock_);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        written = fd >= 0 && writeAll(fd, line);
        if (fd >= 0 && ::close(fd) != 0) written = false;
    }
    if (!written) writeFailed_ = true;
    std::vector<std::shared_ptr<const Sink>> sinks;
    {
        std::lock_guard guard(sinkLock_);
        sinks.reserve(sinks_.size());
        for (const Entry& e : sinks_) sinks.push_back(e.sink);
    }
    const std::string_view shown(line.data(), line.size() - 2);
    for (const auto& sink : sinks) (*sink)(shown);
    // Told once, to whoever listens; the line itself is not written to the file (it cannot be).
    if (writeFailed_ && !sinks.empty() && !failureTold_.exchange(true)) {
        const std::string notice =
            formatActivityLine(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                               kLogErrorPrefix, path_, kLogCantWrite, {});
        for (const auto& sink : sinks) (*sink)(std::string_view(notice.data(), notice.size() - 2));
    }
}

int ActivityLog::addSink(Sink sink) {
    std::lock_guard guard(sinkLock_);
    const int handle = nextHandle_++;
    sinks_.push_back({handle, std::make_shared<const Sink>(std::move(sink))});
    return handle;
}

void ActivityLog::removeSink(int handle) {
    std::lock_guard guard(sinkLock_);
    std::erase_if(sinks_, [handle](const Entry& e) { return e.handle == handle; });
}

}  // namespace velmora

// The end of a check: duplicated and combined texts, the verdict, the result block; the silent check
// of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "checksum/crc32.h"
#include "logcheck/logDisplay.h"
#include "logcheck/logInternal.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "runtime/runtime.h"

namespace velmora {
namespace {

constexpr std::size_t kListStart = 256;
constexpr std::size_t kVerdictLine = 1;  // index of the verdict line in the message list

void setVerdictLine(LogCheck& check, unsigned id) {
    if (check.messages.size() > kVerdictLine) check.messages[kVerdictLine].id = static_cast<std::uint16_t>(id);
}

// Copy CRCs of the first half equal those of the second: the same rip logged twice.
bool sameCopyCrcs(const std::vector<TrackCrc>& crcs) {
    if (crcs.size() % 2 != 0) return false;
    const std::size_t half = crcs.size() / 2;
    for (std::size_t i = 0; i < half; ++i)
        if (crcs[i].crc != crcs[half + i].crc) return false;
    return true;
}

void appendPlainLine(LogDisplay& display, std::string_view text, std::vector<std::uint32_t>& columns) {
    columns.resize(text.size() + 1);
    for (std::size_t i = 0; i <= text.size(); ++i) columns[i] = static_cast<std::uint32_t>(i);
    DisplayLine line;
    line.text8 = text;
    line.shown = text;
    line.columns = columns.data();
    display.appendLine(line);
}

}  // namespace

void writeResultBlock(const LogCheck& check, LogDisplay& display) {
    std::vector<std::uint32_t> columns;
    std::string text;
    appendPlainLine(display, "", columns);
    for (const LogMessage& m : check.messages) {
        text.clear();
        if (m.severity != MessageSeverity::Summary) text = formatText("%5d : ", m.line);
        text += stringText(m.id);
        appendPlainLine(display, text, columns);
    }
}

unsigned logKindTextId(LogKind kind) {
    const int k = static_cast<int>(kind);
    return k >= 0 && k <= static_cast<int>(LogKind::DvdDecrypter) ? 3000u + static_cast<unsigned>(k) : 0u;
}

void LogCheck::clear() {
    const DriveList* keepDrives = drives;
    const bool keepSkipChecksum = skipChecksum;
    std::vector<LogMessage> keepMessages = std::move(messages);
    std::vector<TrackCrc> keepCrcs = std::move(crcs);
    *this = LogCheck{};
    drives = keepDrives;
    skipChecksum = keepSkipChecksum;
    messages = std::move(keepMessages);
    crcs = std::move(keepCrcs);
    messages.clear();
    crcs.clear();
    // On failure the lists grow on demand, or stay empty and drop what cannot be stored.
    withMemory([&] {
        messages.reserve(kListStart);
        crcs.reserve(kListStart);
    });
}

void openCheck(LogCheck& check) {
    addMessage(check, sid::LogVelmoraResult, MessageSeverity::Summary);
    addMessage(check, sid::LogIsPerfect, MessageSeverity::Summary);
}

void fingerprintLog(LogCheck& check, std::size_t lineLength) {
    const std::size_t count = check.position + lineLength;
    std::uint32_t reg = kCrc32Start;
    if (check.units) {
        // The bytes of the units as the file holds them, low byte first.
        unsigned char pair[2];
        for (std::size_t i = 0; i < count; ++i) {
            const char16_t u = check.units[check.logStart + i];
            pair[0] = static_cast<unsigned char>(u & 0xFF);
            pair[1] = static_cast<unsigned char>(u >> 8);
            crc32Update(pair, 2, reg);
        }
    } else {
        crc32Update(check.text + check.logStart, count, reg);
    }
    const std::uint32_t fingerprint = crc32Final(reg);
    if (check.logCount != 2) {
        check.fingerprint = fingerprint;
        return;
    }
    if (fingerprint == check.fingerprint) {
        check.duplicated = true;
        check.combined = false;
        return;
    }
    check.fingerprint = fingerprint;
    if (sameCopyCrcs(check.crcs)) {
        check.duplicated = true;
        check.combined = false;
    }
}

LogVerdict closeCheck(LogCheck& check, LogDisplay* display) {
    if (check.logCount == 0) {
        check.verdict = LogVerdict::Unknown;
        if (display) display->finish();
        return check.verdict;
    }
    if (check.fatal != 0) {
        setVerdictLine(check, sid::LogHasErrors);
        check.verdict = LogVerdict::Errors;
    } else {
        if (check.state == ParserState::AwaitChecksum)
            addMessage(check, sid::LogChecksumMissing, MessageSeverity::Warning);
        xldSignatureMissingIfAwaited(check);
        if (xldSignatureOpen(check)) addMessage(check, sid::LogUnexpectedEndOfLog, MessageSeverity::Error);
        if (check.inLog) {
            if (check.kind == LogKind::DvdDecrypter)
                dvdClose(check);
            else
                handleStatusLine(true, nullptr, check);
            addMessage(check, sid::LogUnexpectedEndOfLog, MessageSeverity::Error);
        }
        if (check.hasErrors) {
            setVerdictLine(check, sid::LogHasErrors);
            check.verdict = LogVerdict::Errors;
        } else if (check.hasWarnings) {
            setVerdictLine(check, sid::LogHasWarnings);
            check.verdict = LogVerdict::Warnings;
        } else if (check.duplicated) {
            setVerdictLine(check, sid::LogIsDuplicated);
            check.verdict = LogVerdict::Duplicated;
            check.crcs.resize(check.crcs.size() / 2);
        } else {
            check.verdict = LogVerdict::Perfect;
            if (check.combined) setVerdictLine(check, sid::LogIsCombined);
        }
        if (check.verdict == LogVerdict::Errors || check.verdict == LogVerdict::Warnings) {
            if (check.duplicated)
                addMessage(check, sid::LogIsDuplicated, MessageSeverity::Summary);
            else if (check.combined)
                addMessage(check, sid::LogIsCombined, MessageSeverity::Summary);
        }
        if (check.combined) check.kind = LogKind::Combined;
    }
    if (display) {
        writeResultBlock(check, *display);
        display->finish();
    }
    return check.verdict;
}

bool readLogFile(const std::string& path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    // Without O_NONBLOCK opening a FIFO would wait for a writer; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ok = withMemory([&] { bytes.resize(static_cast<std::size_t>(st.st_size)); });
        for (std::size_t done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;  // shorter than its size, or a read error: not the whole file
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

LogVerdict checkLogFile(const std::string& path, LogCheck& check, bool* readError) {
    std::vector<unsigned char> bytes;
    const bool ok = readLogFile(path, bytes);
    if (readError) *readError = !ok;
    if (!ok) {
        check.clear();
        return LogVerdict::Unknown;
    }
    return checkLogText(-1, bytes.data(), bytes.size(), nullptr, check);
}

}  // namespace velmora

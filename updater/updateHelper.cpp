#include "updater/updateHelper.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "resources/format.h"
#include "resources/stringIds.h"
#include "resources/strings.h"
#include "shell/programPath.h"

namespace velmora::updater {

namespace {

// Between two looks at the program: long enough not to knock on its socket thousands of times,
// short enough that the update follows its close at once.
constexpr auto kPollPause = std::chrono::milliseconds(10);
constexpr std::string_view kBackupExtension = ".bak";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Start of the option that follows `from`: the first slash of the text starts the first option;
// after that only a slash at the start of a word does, so that paths keep theirs.
std::size_t nextOption(std::string_view text, std::size_t from, bool first) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '/' && (first || isBlank(text[i - 1]))) return i;
    }
    return std::string_view::npos;
}

void toggle(std::string& slot, std::string_view value, std::size_t limit) {
    if (!slot.empty())
        slot.clear();
    else if (value.size() <= limit)
        slot.assign(value);
}

std::string fullPath(const std::string& name, const std::string& helperDirectory) {
    if (name.find('/') != std::string::npos) return name;
    return helperDirectory + name;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An older backup goes first, even a write-protected one.
void removeBackup(const std::string& backup) {
    struct stat st {};
    if (::lstat(backup.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ::chmod(backup.c_str(), st.st_mode | S_IWUSR);
    ::unlink(backup.c_str());
}

int reportFailure(const HelperHooks& hooks, const std::string& destinationAsGiven, int code) {
    const std::string text = formatText(stringText(sid::HelperCantUpdate), destinationAsGiven);
    if (hooks.message) hooks.message(stringText(sid::HelperTitleFatal), text, MessageIcon::Error);
    return code;
}

}  // namespace

HelperCommandLine parseHelperCommandLine(std::string_view text) {
    HelperCommandLine line;
    std::size_t at = nextOption(text, 0, true);
    while (at != std::string_view::npos) {
        const std::size_t next = nextOption(text, at + 1, false);
        const std::string_view option = text.substr(at, next == std::string_view::npos ? text.size() - at : next - at);
        if (option.size() >= 3 && option[2] == ':') {
            const std::string_view value = trimmed(option.substr(3));
            switch (upper(option[1])) {
                case 'C': toggle(line.windowClass, value, kClassMax); break;
                case 'S': toggle(line.source, value, kPathMax); break;
                case 'D': toggle(line.destination, value, kPathMax); break;
                default: break;
            }
        }
        at = next;
    }
    return line;
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

int runUpdateHelper(std::string_view commandLine, const std::string& helperDirectory, const HelperHooks& hooks) {
    const HelperCommandLine line = parseHelperCommandLine(commandLine);
    if (trimmed(commandLine).empty() || line.source.empty() || line.destination.empty()) {
        if (hooks.message)
            hooks.message(stringText(sid::HelperTitleMessage), stringText(sid::HelperDontUseDirectly),
                          MessageIcon::Warning);
        return 0;
    }
    const std::string source = fullPath(line.source, helperDirectory);
    const std::string destination = fullPath(line.destination, helperDirectory);
    const std::string backup = destination + std::string(kBackupExtension);

    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWaitMs)) {
        if (!line.windowClass.empty() && hooks.programRunning && hooks.programRunning(line.windowClass)) {
            std::this_thread::sleep_for(kPollPause);
            continue;
        }
        removeBackup(backup);
        if (::rename(destination.c_str(), backup.c_str()) != 0) return reportFailure(hooks, line.destination, errno);
        if (::rename(source.c_str(), destination.c_str()) == 0) {
            ::unlink(backup.c_str());
        } else if (::rename(backup.c_str(), destination.c_str()) != 0) {
            return reportFailure(hooks, line.destination, errno);
        }
        // Either the new program or, when it could not be put in place, the old one again.
        if (hooks.restart) hooks.restart(destination, directoryOf(destination));
        return 0;
    }
    return reportFailure(hooks, line.destination, 1);
}

bool programRunning(const std::string& windowClass) {
    const std::string path = instanceSocketPath(windowClass);
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    // Not blocking: a program too busy to take connections (its queue full: EAGAIN) still runs.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A socket file left by a program that died refuses the connection: it does not run.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                          errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answered;
}

void startRestart(const std::string& program, const std::string& directory) {
    const char* const argv[] = {program.c_str(), "/RST", nullptr};
    const pid_t child = ::fork();
    if (child != 0) return;
    // Its own session: the program must outlive the helper and the terminal it came from.
    ::setsid();
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
}

}  // namespace velmora::updater

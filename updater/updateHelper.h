#pragma once
// VelmoraUpdate: replaces the program file by a downloaded one once the program has closed,
// keeping the old file as "<name>.bak" while it works, and starts the program again with "/RST".
//
//   VelmoraUpdate /C:VELMORA /S:Velmora_tmp /D:Velmora
//
// Each option starts with a slash, its name is compared without regard to case, and its value
// runs up to the next option (or the end), trimmed of blanks. A slash inside a value is part of
// it unless a name and a colon follow it ("/S:/opt/Velmora/Velmora_tmp" is one option), since
// paths here are written with slashes.
#include <functional>
#include <string>
#include <string_view>

namespace velmora::updater {

// Limits of the option values, in bytes; a longer value counts as not given (a path cut short
// could name some other file).
inline constexpr std::size_t kClassMax = 127;
inline constexpr std::size_t kPathMax = 259;

struct HelperCommandLine {
    std::string windowClass;  // whose running program must be gone
    std::string source;       // the downloaded file
    std::string destination;  // the file to replace
};

// Text before the first option and options of other names are ignored. An option given while
// its value is set clears it, so a second "/S:" drops the first and a third sets it again.
HelperCommandLine parseHelperCommandLine(std::string_view text);

// The helper's arguments as one command line, joined with blanks.
std::string joinArguments(int argc, const char* const* argv);

enum class MessageIcon { Warning, Error };

// What the helper needs from its surroundings; the program supplies the real ones, tests can
// put their own in.
struct HelperHooks {
    // Whether the program of this window class still runs (its single-instance socket answers).
    std::function<bool(const std::string& windowClass)> programRunning;
    // Shows a message that the user may answer; returns at the latest after its time-out.
    std::function<void(std::string_view title, std::string_view text, MessageIcon icon)> message;
    // Starts `program` with the single argument "/RST" in `directory`; not waited for.
    std::function<void(const std::string& program, const std::string& directory)> restart;
};

// The whole run: 0 after starting the program, the errno of the rename that failed, or 1 when
// the program did not go away within kWaitMs.
inline constexpr int kWaitMs = 2000;
int runUpdateHelper(std::string_view commandLine, const std::string& helperDirectory, const HelperHooks& hooks);

// Whether the program of this window class runs: its single-instance socket takes a connection.
bool programRunning(const std::string& windowClass);

// Starts `program` "/RST" in `directory` as a process of its own (the helper ends at once).
void startRestart(const std::string& program, const std::string& directory);

}  // namespace velmora::updater

#pragma once
// One run of the Update command, without any window: the caller (the desktop program) supplies
// the dialogs and the process start as callbacks, and runs it on whatever thread it likes; every
// callback comes on that thread.
//
//   1. the local record: a copy of the local versions (the program drive list's header);
//   2. the published record: fetched, its CRC and signature checked (untrusted: all zero);
//   3. availability (versionRecord.h);
//   4. chooseFiles (dialog 260), always called, also with nothing on offer;
//   5. the chosen files downloaded to "<name>_tmp<ext>" beside the program (the drive list to
//      memory), each checked for size, CRC-32 and SHA-256 against the signed record;
//   6. installing: the help file and the helper replaced at once (".bak" kept while it
//      happens, rolled back on failure), a new drive list merged into the program's list, the
//      drive list file written with the new local versions, the result flags set;
//   7. the program updated: Velmora.ver written, then startHelper (which starts VelmoraUpdate
//      with launch.arguments and closes the main window); otherwise, if anything was updated,
//      showResult at once.
//
// Cancel (the cancel flag, set by the progress window's Cancel button) stops the running
// transfer at its next block, deletes every temporary file of the run and installs nothing.
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "update/transfer.h"
#include "update/versionRecord.h"

namespace velmora {

class DriveList;
class ProgramFiles;
class SettingsFile;

struct UpdateOffer {
    VersionRecord local;
    VersionRecord published;  // all zero when the record was missing or not trusted
    Availability available;
    bool recordTrusted = false;
    FetchResult recordFetch;  // how fetching the record went
};

// How to start the helper: its path, its arguments (three: "/C:VELMORA", "/S:<temporary program
// name>", "/D:<program name>", names without folder), its working directory (the program
// folder), and the same as one command line text.
struct HelperLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::string commandLine() const;  // arguments joined by blanks
};
HelperLaunch helperLaunch(const ProgramFiles& files);

struct UpdateHooks {
    // Dialog 260: `chosen` comes in as the offer; true with the files to download ("&Update"),
    // false for Cancel. Required.
    std::function<bool(const UpdateOffer& offer, std::array<bool, kUpdateFileCount>& chosen)> chooseFiles;
    // Dialog 250 at every 407; without it a 407 skips the file.
    CredentialsCallback askCredentials;
    // The progress window: opened before the downloads with the number of files (one bar for
    // one file, a second bar for more), fed before every read, closed after the last.
    std::function<void(int fileCount)> openProgress;
    ProgressCallback progress;
    std::function<void()> closeProgress;
    // Close every window showing the help file (waiting for each) before it is replaced.
    std::function<void()> closeHelpWindows;
    // Start the helper and close the main window. False when the helper could not be started.
    std::function<bool(const HelperLaunch& launch)> startHelper;
    // Dialog 261: "Before update" from `before` (the local record with its result flags),
    // "After update" from `after` (the new local versions).
    std::function<void(const VersionRecord& before, const VersionRecord& after)> showResult;
};

enum class UpdateOutcome {
    NotChosen,       // the dialog was cancelled or nothing was chosen
    Cancelled,       // the download was cancelled: nothing installed
    NothingUpdated,  // chosen files all failed; installed files unchanged
    Updated,         // help file, helper or drive list replaced; result shown
    Restarting,      // the program was downloaded; Velmora.ver written and the helper started
    HelperFailed,    // the program was downloaded but the helper did not start (temporary file removed)
};

struct UpdateRunResult {
    UpdateOutcome outcome = UpdateOutcome::NotChosen;
    VersionRecord record;  // the local record with its result flags
    std::array<FetchResult, kUpdateFileCount> fetched{};
};

class UpdateRun {
public:
    // `driveList` is the program's list: its header holds the local versions, a downloaded list
    // is merged into it and it is written to the program's drive list file.
    UpdateRun(const ProgramFiles& files, const SettingsFile& settings, DriveList& driveList, UpdateHooks hooks);

    // The flag the progress window's Cancel sets; cleared when the downloads start.
    std::atomic<bool>& cancelFlag() { return cancel_; }

    // Steps 1-3 alone (also what run() does first).
    UpdateOffer check();
    UpdateRunResult run();

private:
    const ProgramFiles& files_;
    const SettingsFile& settings_;
    DriveList& list_;
    UpdateHooks hooks_;
    std::atomic<bool> cancel_{false};
};

// Replaces `target` with the verified download `temp`: an older "<target>.bak" is deleted, the
// target renamed to it, the temporary file renamed in, the ".bak" deleted. When the target
// cannot be moved aside nothing changes and the download is deleted; when the download cannot
// be renamed in, the ".bak" goes back. True only when the new file is in place.
bool replaceWithDownload(const std::string& target, const std::string& temp);

// The server path ("/Velmora/VelmoraUpdate3"), the temporary file beside the program
// ("<folder>/VelmoraUpdate_tmp") and the installed file of one updatable file.
std::string updateServerPath(const ProgramFiles& files, UpdateFile file, int digit);
std::string updateTempPath(const ProgramFiles& files, UpdateFile file);
std::string updateTargetPath(const ProgramFiles& files, UpdateFile file);

// The result dialog after "/RST": Velmora.ver (read and deleted) and the current local
// versions. Nothing when there is no valid Velmora.ver.
struct RestartResult {
    VersionRecord before;
    VersionRecord after;
};
std::optional<RestartResult> restartResult(const ProgramFiles& files, const DriveListHeader& current);

}  // namespace velmora

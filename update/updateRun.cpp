#include "update/updateRun.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "resources/strings.h"
#include "shell/programPath.h"
#include "shell/settings.h"

namespace velmora {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int index(UpdateFile f) { return static_cast<int>(f); }

}  // namespace

std::string HelperLaunch::commandLine() const {
    std::string out;
    for (const std::string& a : arguments) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

HelperLaunch helperLaunch(const ProgramFiles& files) {
    HelperLaunch launch;
    launch.program = files.path(ProgramFileKind::UpdateHelper);
    launch.workingDirectory = files.directory();
    launch.arguments = {
        "/C:" + std::string(stringText(sid::ProgramClass)),
        "/S:" + files.path(ProgramFileKind::Program, kPathTempSuffix | kPathNameOnly),
        "/D:" + files.path(ProgramFileKind::Program, kPathNameOnly),
    };
    return launch;
}

std::string updateServerPath(const ProgramFiles& files, UpdateFile file, int digit) {
    return files.path(programFileKind(file), kPathServer | kPathFixedName | kPathDigitSuffix, digit);
}

std::string updateTempPath(const ProgramFiles& files, UpdateFile file) {
    return files.path(programFileKind(file), kPathTempSuffix);
}

std::string updateTargetPath(const ProgramFiles& files, UpdateFile file) { return files.path(programFileKind(file)); }

bool replaceWithDownload(const std::string& target, const std::string& temp) {
    const std::string backup = target + ".bak";
    // An old backup may be read-only; on this system that does not stop unlinking it.
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
        ::unlink(temp.c_str());
        return false;
    }
    const bool hadTarget = exists(target);
    if (hadTarget && ::rename(target.c_str(), backup.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        if (hadTarget) ::rename(backup.c_str(), target.c_str());
        ::unlink(temp.c_str());
        return false;
    }
    if (hadTarget) ::unlink(backup.c_str());
    return true;
}

UpdateRun::UpdateRun(const ProgramFiles& files, const SettingsFile& settings, DriveList& driveList, UpdateHooks hooks)
    : files_(files), settings_(settings), list_(driveList), hooks_(std::move(hooks)) {}

namespace {

UpdateOffer checkWith(UpdateTransfer& transfer, const ProgramFiles& files, const DriveListHeader& header) {
    UpdateOffer offer;
    offer.local = localVersions(header);
    RecordBytes bytes;
    offer.recordFetch = transfer.fetchRecord(bytes);
    if (offer.recordFetch.ok()) {
        const auto key = parsePublicKey(transfer.settings().publicKey);
        const auto record = key ? verifyPublishedRecord(bytes, *key) : std::nullopt;
        if (record) {
            offer.published = *record;
            offer.recordTrusted = true;
        } else {
            offer.recordFetch.status = FetchStatus::BadChecksum;
            offer.recordFetch.detail = key ? "the signature does not verify" : "the PublicKey setting is not a key";
        }
    }
    offer.available = decideAvailability(offer.published, offer.local, updateHelperPresent(files));
    return offer;
}

}  // namespace

UpdateOffer UpdateRun::check() {
    UpdateTransfer transfer(readUpdateSettings(settings_), hooks_.askCredentials);
    return checkWith(transfer, files_, list_.header);
}

UpdateRunResult UpdateRun::run() {
    UpdateRunResult result;
    UpdateTransfer transfer(readUpdateSettings(settings_), hooks_.askCredentials, hooks_.progress, &cancel_);
    const UpdateOffer offer = checkWith(transfer, files_, list_.header);
    result.record = offer.local;
    result.fetched[0] = offer.recordFetch;

    std::array<bool, kUpdateFileCount> chosen = offer.available.offered;
    if (!hooks_.chooseFiles || !hooks_.chooseFiles(offer, chosen)) return result;
    int count = 0;
    std::uint64_t allExpected = 0;
    for (const UpdateFile f : kUpdateFiles) {
        // Only what the signed record offers; the dialog cannot widen that.
        bool& c = chosen[static_cast<std::size_t>(index(f))];
        c = c && offer.available[f];
        if (!c) continue;
        ++count;
        allExpected += offer.published[f].size;
    }
    if (count == 0) return result;

    // Step 4-5 of the transfer: download every chosen file.
    cancel_.store(false);
    if (hooks_.openProgress) hooks_.openProgress(count);
    const int digit = offer.published.fileSetDigit();
    const std::int32_t programVersion = offer.published[UpdateFile::Program].version;
    std::array<bool, kUpdateFileCount> downloaded{};
    DriveList newList;
    std::uint64_t allBefore = 0;
    for (const UpdateFile f : kUpdateFiles) {
        const std::size_t i = static_cast<std::size_t>(index(f));
        if (!chosen[i] || cancel_.load()) continue;
        const FileVersion& p = offer.published[f];
        const std::string serverPath = updateServerPath(files_, f, digit);
        FetchResult& r = result.fetched[i];
        if (f == UpdateFile::DriveList) {
            std::string text;
            r = transfer.fetchFile(f, serverPath, p, programVersion, {}, &text, 0, allBefore, allExpected, count);
            if (r.ok() && readDriveListText(text, newList) != 0) {
                r.status = FetchStatus::BadContent;
                r.detail = "the drive list does not parse";
            }
        } else {
            const unsigned mode = f == UpdateFile::Help ? 0644 : 0755;
            const std::int32_t stamp = f == UpdateFile::Helper ? p.version : programVersion;
            r = transfer.fetchFile(f, serverPath, p, stamp, updateTempPath(files_, f), nullptr, mode, allBefore,
                                   allExpected, count);
        }
        downloaded[i] = r.ok();
        allBefore += p.size;
    }
    if (hooks_.closeProgress) hooks_.closeProgress();

    if (cancel_.load()) {
        for (const UpdateFile f : kUpdateFiles)
            if (f != UpdateFile::DriveList) ::unlink(updateTempPath(files_, f).c_str());
        result.outcome = UpdateOutcome::Cancelled;
        return result;
    }

    // Installing, in the order program, helper, help file, drive list.
    bool anyDownloaded = false;
    std::array<bool, kUpdateFileCount> updated{};
    DriveListHeader& header = list_.header;
    for (const UpdateFile f : kUpdateFiles) {
        const std::size_t i = static_cast<std::size_t>(index(f));
        if (!chosen[i] || !downloaded[i]) continue;
        anyDownloaded = true;
        const FileVersion& p = offer.published[f];
        switch (f) {
            case UpdateFile::Program:
                // Replaced by the helper once the program has closed.
                setLocalVersion(header, f, p);
                updated[i] = true;
                break;
            case UpdateFile::DriveList:
                mergeDriveList(list_, newList, DriveMergeMode::Server);
                setLocalVersion(header, f, p);
                updated[i] = true;
                break;
            case UpdateFile::Help:
                if (hooks_.closeHelpWindows) hooks_.closeHelpWindows();
                [[fallthrough]];
            case UpdateFile::Helper:
                updated[i] = replaceWithDownload(updateTargetPath(files_, f), updateTempPath(files_, f));
                if (updated[i]) setLocalVersion(header, f, p);
                break;
        }
    }
    if (!anyDownloaded) {
        for (const UpdateFile f : kUpdateFiles)
            result.record.flags(f) = chosen[static_cast<std::size_t>(index(f))] ? kResultChosen : 0;
        result.outcome = UpdateOutcome::NothingUpdated;
        if (hooks_.showResult) hooks_.showResult(result.record, localVersions(header));
        return result;
    }

    const std::string listPath = files_.path(ProgramFileKind::DriveList);
    const auto writeList = [&] {
        DriveListLock lock(listPath);
        return writeDriveList(list_, listPath);
    };
    if (!writeList() && updated[index(UpdateFile::DriveList)]) updated[index(UpdateFile::DriveList)] = false;
    for (const UpdateFile f : kUpdateFiles) {
        const std::size_t i = static_cast<std::size_t>(index(f));
        result.record.flags(f) = (chosen[i] ? kResultChosen : 0) | (updated[i] ? kResultUpdated : 0);
    }

    if (updated[index(UpdateFile::Program)]) {
        const HelperLaunch launch = helperLaunch(files_);
        if (writeRestartRecord(files_, result.record) && hooks_.startHelper && hooks_.startHelper(launch)) {
            result.outcome = UpdateOutcome::Restarting;
            return result;
        }
        // The program stays as it is: take back its new version and its staged file.
        ::unlink(files_.path(ProgramFileKind::VersionRecord).c_str());
        ::unlink(updateTempPath(files_, UpdateFile::Program).c_str());
        setLocalVersion(header, UpdateFile::Program, offer.local[UpdateFile::Program]);
        writeList();
        result.record.flags(UpdateFile::Program) = kResultChosen;
        result.outcome = UpdateOutcome::HelperFailed;
    } else {
        bool any = false;
        for (const bool u : updated) any = any || u;
        result.outcome = any ? UpdateOutcome::Updated : UpdateOutcome::NothingUpdated;
    }
    if (hooks_.showResult) hooks_.showResult(result.record, localVersions(header));
    return result;
}

std::optional<RestartResult> restartResult(const ProgramFiles& files, const DriveListHeader& current) {
    const auto record = takeRestartRecord(files);
    if (!record) return std::nullopt;
    RestartResult r{*record, localVersions(current)};
    // The helper puts the old program back when it cannot replace it; the running program's own
    // version then shows that the update did not take place.
    const FileVersion& before = r.before[UpdateFile::Program];
    const FileVersion& after = r.after[UpdateFile::Program];
    if ((r.before.flags(UpdateFile::Program) & kResultUpdated) && before.version == after.version &&
        before.build == after.build)
        r.before.flags(UpdateFile::Program) &= ~kResultUpdated;
    return r;
}

}  // namespace velmora

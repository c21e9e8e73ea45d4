#pragma once
// Companion files of the program: everything is named after the running executable and sits in
// its folder, so an installation can be moved or copied as one folder.
//
//   settings file      executable path, extension replaced by ".ini"   (Velmora.ini)
//   activity log file  executable path, extension replaced by ".log"   (Velmora.log)
//   (both in the user's configuration folder, $XDG_CONFIG_HOME/Velmora/, when the program folder
//   cannot be written, as in an installation under /usr)
//   other files        programPath(): base name + suffix + extension, in the program folder
//
// The base name is the executable's file name without its extension and without a trailing
// "_tmp" (any letter case), so Velmora_tmp (an update being installed) still finds Velmora.dpl,
// while its settings and log are Velmora_tmp.ini and Velmora_tmp.log.
#include <string>
#include <string_view>

namespace velmora {

// Kinds of program files; the numbers are stored and passed around, keep them.
enum class ProgramFileKind : int {
    VersionRecord = 0,  // ".ver"
    Program = 1,        // the executable itself (no extension on this platform)
    UpdateHelper = 2,   // always named "VelmoraUpdate"
    Help = 3,           // ".html" manual
    DriveList = 4,      // ".dpl"
};

// Option bits of programPath().
enum ProgramPathOption : unsigned {
    kPathServer = 0x01,         // directory is "/Velmora/" (a path on the update server)
    kPathPublish = 0x02,        // "Publish/" below the program folder (ignored with kPathServer)
    kPathDirectoryOnly = 0x04,  // the directory alone, with its trailing "/"
    kPathFixedName = 0x08,      // "Velmora" instead of the base name
    kPathNameOnly = 0x10,       // no directory
    kPathTempSuffix = 0x20,     // suffix "_tmp"
    kPathDigitSuffix = 0x40,    // suffix: one decimal digit 0-9 (only without kPathTempSuffix)
};

class ProgramFiles {
public:
    // `executablePath` is a full path of the executable file.
    explicit ProgramFiles(std::string executablePath);

    const std::string& executablePath() const { return exe_; }
    // The program folder, with a trailing "/".
    const std::string& directory() const { return dir_; }
    // File name without extension and without a trailing "_tmp".
    const std::string& baseName() const { return base_; }

    std::string settingsPath() const { return writablePath(".ini"); }
    std::string activityLogPath() const { return writablePath(".log"); }
    // Whether the program folder can be written; if not, the settings and the activity log live
    // in userConfigFolder() (made when first asked for).
    bool folderWritable() const;
    // $XDG_CONFIG_HOME/Velmora/ (~/.config/Velmora/ without it), with a trailing "/".
    static std::string userConfigFolder();
    // The folder the files the program writes go to: the program folder or userConfigFolder().
    std::string writableFolder() const;

    // directory + name + suffix + extension as the options ask; `digit` is used with
    // kPathDigitSuffix (taken modulo 10).
    std::string path(ProgramFileKind kind, unsigned options = 0, int digit = 0) const;

private:
    std::string withExtension(std::string_view extension) const;
    std::string writablePath(std::string_view extension) const;

    std::string exe_;
    std::string dir_;
    std::string base_;
};

// The socket through which the running program of a window class ("VELMORA") is found: one per
// user, "<class>-<uid>" in the temporary folder ($TMPDIR, else /tmp). The desktop program listens
// on it (its single-instance lock) and the update helper waits for it to go away, so both take
// the name from here. VELMORA_INSTANCE replaces the name (test runs keep apart from the user's
// copy); a name that is not a full path goes into the temporary folder as well.
std::string instanceSocketPath(std::string_view windowClass);

// Full path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string currentExecutablePath();

// The companion files of the running executable. Built on first use.
const ProgramFiles& programFiles();

}  // namespace velmora

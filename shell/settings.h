#pragma once
// The settings file: a small INI reader and writer with the Windows profile semantics the
// program relies on, shared by the desktop program and velmora-cli (no Qt here).
//
//   [section]            section and key names compare without regard to letter case;
//   Key = value          the first section and the first key of a name win
//   ; comment            lines starting with ';' are kept on rewrite and never match
//
// Reading: a string value is trimmed of blanks (space, TAB) at both ends, a matching pair of
// enclosing quotes is dropped, and at most kSettingsValueMax characters are kept. An integer is
// read as text of at most 63 characters: empty or not a number in its whole length gives the
// default, any other value is clamped into [minimum, maximum]. A missing or unreadable file
// gives the defaults; settings are never reported as errors.
//
// Writing replaces the key's value in place (or adds the key at the end of its section, or the
// section at the end of the file), keeping every other line as it was. The new file is written
// beside the old one and renamed over it, so a crash or a second writer leaves either the old
// or a new file, never a mixture.
// Values containing CR or LF are refused: they would forge further keys on the next read.
//
// The file is read anew on every call, so another process's writes are seen at once. Calls
// may come from any thread; writes of one process are serialised.
#include <string>
#include <string_view>

namespace velmora {

class ProgramFiles;

inline constexpr std::size_t kSettingsValueMax = 259;
inline constexpr std::size_t kSettingsNumberMax = 63;

class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value, or `fallback` when the file, the section or the key is missing.
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    int readInteger(std::string_view section, std::string_view key, int minimum, int maximum, int fallback) const;

    // Whether a write could succeed now: the file is a readable regular file or missing, and a
    // new one can be made beside it. Changes nothing.
    bool canSave() const;

    // False when the file cannot be written or a name or value cannot be stored.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, long long value);

private:
    std::string path_;
};

// Clamps the text of an integer setting; exposed for fields that share the rule.
int settingsInteger(std::string_view text, int minimum, int maximum, int fallback);

// "StartDir" of section "common": a full path naming an existing folder, returned with a
// trailing "/"; anything else (missing, relative, a file, a deleted folder) gives the program
// folder `programDirectory`.
std::string readStartDir(const SettingsFile& settings, std::string_view programDirectory);
bool writeStartDir(SettingsFile& settings, std::string_view folder);

// Section and key names used across the program.
inline constexpr std::string_view kSectionCommon = "common";
inline constexpr std::string_view kKeyStartDir = "StartDir";

}  // namespace velmora

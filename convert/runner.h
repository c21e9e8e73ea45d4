#pragma once
// The conversion runner: converts every listed file, one after the other, through the audio
// stream library, with one activity-log entry per step.
//
//   ConversionSettings s;            front end: fill s.files, readConversionSettings(), let
//   ...                              the user confirm, saveConversionSettings()
//   runConversion(s, log, hooks);    runs on the calling thread until done or cancelled
//
// Per file: the destination is the source path (or its place below the output folder) with the
// output format's extension. The new file is always written beside it as "<name>.tmp" (created
// exclusively, never through a link; one left by a killed run is removed first) and renamed
// over it only once complete, so an old destination survives any failure, a cancel or the death
// of the process, and a new one never exists half-written. A failed or cancelled file leaves no
// output.
// The source is only ever read: a destination that is the source itself (the same format in the
// same folder) is skipped with "Error : <destination> : same file as the source!". One failing file does not stop the run; a cancel ends the
// current file and starts no other.
//
// Log lines, in order: "Conversion started."; per file ["Create : <folder> : OK."|" : Error."]
// "<source>\r\n       --> <destination>", then "Success!" (after "File IO error:<errno>" when the
// final rename failed), "Audio result : <message>", or "Error : <destination> : too long path!"
// (or " : same file as the source!");
// finally "Conversion closed.".
#include <cstddef>
#include <string>

#include "convert/conversionSettings.h"

namespace velmora {

class ActivityLog;

// Paths this long or longer cannot be opened on this platform.
inline constexpr std::size_t kConversionPathLimit = 4096;

struct ConversionHooks {
    // A file starts (after its log line): its source and the path it is going to.
    void (*fileStarted)(const ConversionSettings& settings, const std::string& source, const std::string& destination,
                        void* context) = nullptr;
    // After every block written; settings.progress holds the numbers.
    void (*progress)(const ConversionSettings& settings, void* context) = nullptr;
    // settings.cancel was found set: return true to cancel, false to go on (the flag is then
    // cleared). Without this hook a set flag cancels at once.
    bool (*confirmCancel)(ConversionSettings& settings, void* context) = nullptr;
    void* context = nullptr;
};

struct ConversionSummary {
    std::size_t converted = 0;
    std::size_t failed = 0;  // failed, skipped or cancelled files
    bool cancelled = false;
};

// Sets the input folder from the list, and an empty output folder to the input folder. The
// output folder is never an input: with one inside the input folder, the listed files below it
// are dropped (and the input folder taken again). The runner calls it too; a front end calls it
// before showing the settings.
void prepareConversion(ConversionSettings& settings);

ConversionSummary runConversion(ConversionSettings& settings, ActivityLog& log, const ConversionHooks& hooks = {});

}  // namespace velmora

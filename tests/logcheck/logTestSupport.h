#pragma once
// Logs assembled in the tests: a clean EAC 0.99 log as numbered lines, edits on it, and checks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "drives/driveList.h"
#include "logcheck/logCheck.h"
#include "logcheck/logDisplay.h"

namespace velmora::test {

// A clean two-track EAC 0.99 log; line numbers (1-based) are those of the comments.
inline std::vector<std::string> eacLog() {
    return {
        "Exact Audio Copy V0.99 prebeta 5 from 4. May 2009",                         // 1
        "",                                                                          // 2
        "EAC extraction logfile from 15. May 2009, 22:21",                           // 3
        "",                                                                          // 4
        "Someone / Something",                                                       // 5
        "",                                                                          // 6
        "Used drive  : Optiarc DVD RW AD-7191A   Adapter: 1  ID: 1",                 // 7
        "",                                                                          // 8
        "Read mode               : Secure",                                          // 9
        "Utilize accurate stream : Yes",                                             // 10
        "Defeat audio cache      : Yes",                                             // 11
        "Make use of C2 pointers : No",                                              // 12
        "",                                                                          // 13
        "Read offset correction                      : 6",                           // 14
        "Overread into Lead-In and Lead-Out          : No",                          // 15
        "Fill up missing offset samples with silence : Yes",                         // 16
        "Delete leading and trailing silent blocks   : No",                          // 17
        "Null samples used in CRC calculations       : Yes",                         // 18
        "Used interface                              : Native Win32 interface",      // 19
        "Gap handling                                : Appended to previous track",  // 20
        "",                                                                          // 21
        "Used output format              : User Defined Encoder",                    // 22
        "Add ID3 tag                     : No",                                      // 23
        "",                                                                          // 24
        "TOC of the extracted CD",                                                   // 25
        "",                                                                          // 26
        "     Track |   Start  |  Length  | Start sector | End sector ",             // 27
        "    ---------------------------------------------------------",             // 28
        "        1  |  0:00.00 |  7:20.28 |         0    |    33027   ",             // 29
        "        2  |  7:20.28 |  8:14.72 |     33028    |    70149   ",             // 30
        "",                                                                          // 31
        "Track  1",                                                                  // 32
        "",                                                                          // 33
        "     Filename C:\\Rips\\01.wav",                                            // 34
        "",                                                                          // 35
        "     Pre-gap length  0:00:02.00",                                           // 36
        "",                                                                          // 37
        "     Peak level 99.9 %",                                                    // 38
        "     Test CRC 0DDFDEF3",                                                    // 39
        "     Copy CRC 0DDFDEF3",                                                    // 40
        "     Copy OK",                                                              // 41
        "",                                                                          // 42
        "Track  2",                                                                  // 43
        "",                                                                          // 44
        "     Filename C:\\Rips\\02.wav",                                            // 45
        "",                                                                          // 46
        "     Peak level 98.8 %",                                                    // 47
        "     Test CRC EE2A86D2",                                                    // 48
        "     Copy CRC EE2A86D2",                                                    // 49
        "     Copy OK",                                                              // 50
        "",                                                                          // 51
        "No errors occurred",                                                        // 52
        "",                                                                          // 53
        "End of status report",                                                      // 54
    };
}

// An edit of a numbered line list: replace, insert before, or erase line `line` (1-based). Edits
// apply in order, each on the result of the ones before.
struct Edit {
    enum Op { Replace, Insert, Erase } op;
    int line;
    std::string text;
};

inline Edit replaceLine(int line, std::string text) { return {Edit::Replace, line, std::move(text)}; }
inline Edit insertLine(int line, std::string text) { return {Edit::Insert, line, std::move(text)}; }
inline Edit eraseLine(int line) { return {Edit::Erase, line, {}}; }

inline std::vector<std::string> edited(std::vector<std::string> lines, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        const auto at = lines.begin() + (e.line - 1);
        switch (e.op) {
            case Edit::Replace: *at = e.text; break;
            case Edit::Insert: lines.insert(at, e.text); break;
            case Edit::Erase: lines.erase(at); break;
        }
    }
    return lines;
}

inline std::string joinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& l : lines) text += l + end;
    return text;
}

// UTF-16 little endian (or big endian) with its byte order mark, from UTF-8 text.
inline std::string toUtf16(const std::string& utf8, bool bigEndian = false) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    auto put = [&](unsigned u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        unsigned c, n;
        if (b < 0x80)
            c = b, n = 1;
        else if (b < 0xE0)
            c = b & 0x1F, n = 2;
        else if (b < 0xF0)
            c = b & 0x0F, n = 3;
        else
            c = b & 0x07, n = 4;
        for (unsigned k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// (severity, id, line) of every message after the two opening summary lines.
using Found = std::tuple<MessageSeverity, int, int>;
inline std::vector<Found> messagesOf(const LogCheck& check) {
    std::vector<Found> out;
    for (std::size_t i = 2; i < check.messages.size(); ++i) {
        const LogMessage& m = check.messages[i];
        out.emplace_back(m.severity, m.id, static_cast<int>(m.line));
    }
    return out;
}

inline Found error(int id, int line) { return {MessageSeverity::Error, id, line}; }
inline Found warning(int id, int line) { return {MessageSeverity::Warning, id, line}; }
inline Found summary(int id, int line) { return {MessageSeverity::Summary, id, line}; }

// The drive of eacLog() with its one offset, +6.
inline DriveList knownDrive() {
    DriveList list;
    DriveEntry e;
    e.name = "Optiarc DVD RW AD-7191A";
    e.offset = 6;
    e.type = DriveType::Ardb;
    e.users = 10;
    e.percent = 100;
    addDrive(list, e, DriveMergeMode::Load);
    recountDrives(list);
    return list;
}

// ARDB records (drive name, offset), counted.
inline DriveList ardbDrives(std::initializer_list<std::pair<const char*, int>> records) {
    DriveList list;
    for (const auto& [name, offset] : records) {
        DriveEntry e;
        e.name = name;
        e.offset = offset;
        e.type = DriveType::Ardb;
        addDrive(list, e, DriveMergeMode::Load);
    }
    recountDrives(list);
    return list;
}

inline LogVerdict check(const std::string& text, LogCheck& c, const DriveList* drives, LogDisplay* display = nullptr) {
    c.drives = drives;
    return checkLogText(-1, text.data(), text.size(), display, c);
}

}  // namespace velmora::test

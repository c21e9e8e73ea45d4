#pragma once
// Rip folders for the verification tests: real music (the drascula-music tracks, decoded with
// ffmpeg to 16-bit stereo PCM at 44.1 kHz, two seconds each, see kTrackSeconds), written as WAV
// by the test itself and as FLAC and WavPack by the reference encoders, next to an EAC log whose
// Copy CRCs the test computed from the PCM.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/formats.h"
#include "checksum/crc32.h"
#include "tests/audio/fixtures.h"

namespace velmora::testing {

struct RipTrack {
    Bytes pcm;  // 16-bit stereo, little-endian
    std::uint32_t crc = 0;
    std::uint32_t skipZeroCrc = 0;
};

inline std::uint32_t skipZeroCrcOfPcm16(const Bytes& pcm) {
    Bytes kept;
    kept.reserve(pcm.size());
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        if (pcm[i] == 0 && pcm[i + 1] == 0) continue;
        kept.push_back(pcm[i]);
        kept.push_back(pcm[i + 1]);
    }
    return crc32Of(kept.data(), kept.size());
}

// How much of each track the rip folders hold. Under ThreadSanitizer every memory access is
// checked, and Monkey's Audio at its default level (Insane) takes minutes for two-second tracks,
// so the tracks are cut to half a second there: the verification runs the same paths on them,
// and every track still holds samples of value 0 among others.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_TESTS_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TESTS_UNDER_TSAN 1
#endif
#endif
#ifdef VELMORA_TESTS_UNDER_TSAN
inline constexpr const char* kTrackSeconds = "0.5";
#else
inline constexpr const char* kTrackSeconds = "2";
#endif

// Every track holds samples of value 0, so its two CRCs differ. Decoded once per process; empty
// when ffmpeg or the music is missing.
inline const std::vector<RipTrack>& musicTracks() {
    static const std::vector<RipTrack> tracks = [] {
        std::vector<RipTrack> out;
        for (int i = 1; i <= 14; ++i) {
            char pattern[] = "/tmp/velmora-music-XXXXXX";
            const int fd = mkstemp(pattern);
            if (fd < 0) break;
            ::close(fd);
            const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i /usr/share/scummvm/drascula/audio/track" +
                                    std::to_string(i) + ".ogg -t " + kTrackSeconds + " -f s16le -ac 2 -ar 44100 " +
                                    pattern;
            if (std::system(cmd.c_str()) != 0) {
                std::remove(pattern);
                break;
            }
            RipTrack t;
            t.pcm = readFile(pattern);
            std::remove(pattern);
            if (t.pcm.empty()) break;
            t.crc = crc32Of(t.pcm.data(), t.pcm.size());
            t.skipZeroCrc = skipZeroCrcOfPcm16(t.pcm);
            out.push_back(std::move(t));
        }
        return out;
    }();
    return tracks;
}

// Extensions of the lossless formats a rip folder can be made in here: WAV, FLAC and WavPack by
// their reference encoders, Monkey's Audio (which has no encoder here) by the program's own
// writer once the format has one.
inline std::vector<std::string> ripExtensions() {
    std::vector<std::string> out{".wav"};
    if (haveTool("flac")) out.push_back(".flac");
    if (haveTool("wavpack")) out.push_back(".wv");
    if (const AudioFormatInfo* ape = audioFormatInfo(AudioFormat::Ape); ape && ape->ops.openWrite)
        out.push_back(".ape");
    return out;
}

// A WAV file written again in `format` through the stream library, at the format's default level.
inline bool writeWithLibrary(const std::string& wav, const std::string& path, AudioFormat format) {
    AudioStream s;
    AudioResult r = AudioOpenRead(wav, AudioFormat::Wav, s);
    if (r == AudioResult::Ok) {
        s.writerFormat = format;
        s.writerSettings[1] = static_cast<std::uint32_t>(audioFormatInfo(format)->levelDefault);
        r = AudioOpenWrite(path, s);
        if (r == AudioResult::Ok)
            r = AudioReadAll(s, [](AudioStream& st, int* cancel, void*) {
                if (AudioWriteBlock(st) != AudioResult::Ok) *cancel = 1;
            });
        const AudioResult closed = AudioCloseWrite(s);
        if (r == AudioResult::Ok) r = closed;
    }
    const AudioResult closed = AudioCloseRead(s);
    return r == AudioResult::Ok && closed == AudioResult::Ok;
}

// Writes one track in the format of `path`'s extension. False when that failed.
inline bool writeTrack(const std::string& path, const Bytes& pcm) {
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".wav") {
        writeFile(path, makeWav(2, 16, 44100, pcm));
        return true;
    }
    // The encoders take the track as a WAV file, as a ripper hands it to them.
    const std::string raw = path + ".in.wav";
    writeFile(raw, makeWav(2, 16, 44100, pcm));
    std::string cmd;
    if (ext == ".flac")
        cmd = "flac --silent -f -o '" + path + "' '" + raw + "'";
    else if (ext == ".wv")
        cmd = "wavpack -q -y '" + raw + "' -o '" + path + "' 2>/dev/null";
    const bool ok =
        ext == ".ape" ? writeWithLibrary(raw, path, AudioFormat::Ape) : !cmd.empty() && std::system(cmd.c_str()) == 0;
    std::remove(raw.c_str());
    return ok;
}

// Whether the stream library reads the format of this name (a format still to come has no
// reader in its row).
inline bool libraryReads(const std::string& path) {
    const AudioFormatInfo* info = audioFormatInfo(audioFormatOfPath(path));
    return info && info->ops.openRead;
}

inline std::string hex8(std::uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// A clean EAC 0.99 log of one track per CRC (an empty list gives a log without tracks).
inline std::string eacLogText(const std::vector<std::uint32_t>& crcs) {
    std::vector<std::string> l = {"Exact Audio Copy V0.99 prebeta 5 from 4. May 2009",
                                  "",
                                  "EAC extraction logfile from 15. May 2009, 22:21",
                                  "",
                                  "Someone / Something",
                                  "",
                                  "Used drive  : Optiarc DVD RW AD-7191A   Adapter: 1  ID: 1",
                                  "",
                                  "Read mode               : Secure",
                                  "Utilize accurate stream : Yes",
                                  "Defeat audio cache      : Yes",
                                  "Make use of C2 pointers : No",
                                  "",
                                  "Read offset correction                      : 6",
                                  "Overread into Lead-In and Lead-Out          : No",
                                  "Fill up missing offset samples with silence : Yes",
                                  "Delete leading and trailing silent blocks   : No",
                                  "Null samples used in CRC calculations       : Yes",
                                  "Used interface                              : Native Win32 interface",
                                  "Gap handling                                : Appended to previous track",
                                  "",
                                  "Used output format              : User Defined Encoder",
                                  "Add ID3 tag                     : No",
                                  "",
                                  "TOC of the extracted CD",
                                  "",
                                  "     Track |   Start  |  Length  | Start sector | End sector ",
                                  "    ---------------------------------------------------------"};
    char buf[160];
    for (std::size_t i = 0; i < crcs.size(); ++i) {
        std::snprintf(buf, sizeof buf, "       %2zu  |  0:%02zu.00 |  0:02.00 |     %5zu    |    %5zu   ", i + 1, 2 * i,
                      150 * i, 150 * i + 149);
        l.push_back(buf);
    }
    l.push_back("");
    for (std::size_t i = 0; i < crcs.size(); ++i) {
        std::snprintf(buf, sizeof buf, "Track %2zu", i + 1);
        l.push_back(buf);
        l.push_back("");
        std::snprintf(buf, sizeof buf, "     Filename C:\\Rips\\%02zu.wav", i + 1);
        l.push_back(buf);
        l.push_back("");
        if (i == 0) {
            l.push_back("     Pre-gap length  0:00:02.00");
            l.push_back("");
        }
        l.push_back("     Peak level 99.9 %");
        l.push_back("     Test CRC " + hex8(crcs[i]));
        l.push_back("     Copy CRC " + hex8(crcs[i]));
        l.push_back("     Copy OK");
        l.push_back("");
    }
    l.push_back("No errors occurred");
    l.push_back("");
    l.push_back("End of status report");
    std::string text;
    for (const std::string& s : l) text += s + "\r\n";
    return text;
}

inline std::vector<std::uint32_t> crcsOf(const std::vector<RipTrack>& tracks, std::size_t n, bool skipZero = false) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n && i < tracks.size(); ++i)
        out.push_back(skipZero ? tracks[i].skipZeroCrc : tracks[i].crc);
    return out;
}

// A rip folder: tracks 01..n in the format of `ext` and, unless `logName` is empty, an EAC log
// with the given CRCs. False when a track could not be written.
inline bool writeRip(const std::string& folder, const std::string& ext, const std::vector<RipTrack>& tracks,
                     std::size_t n, const std::vector<std::uint32_t>& logCrcs, const std::string& logName = "rip.log") {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%02zu%s", i + 1, ext.c_str());
        if (!writeTrack(folder + name, tracks[i].pcm)) return false;
    }
    if (!logName.empty()) {
        const std::string text = eacLogText(logCrcs);
        writeFile(folder + "/" + logName, Bytes(text.begin(), text.end()));
    }
    return true;
}

}  // namespace velmora::testing

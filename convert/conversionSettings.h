#pragma once
// What one conversion run works with: the output format and its codec settings, the output
// folder, and the list of sources. Read from the settings file at the start of every run and
// saved when the user confirms the run (the convert dialog's OK, or a velmora-cli run).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/formats.h"
#include "convert/conversionFileList.h"

namespace velmora {

class SettingsFile;

// The output formats, in the order of the convert dialog; the index is stored as "Codec".
enum CodecIndex : int { kCodecApe = 0, kCodecFlac = 1, kCodecMp3 = 2, kCodecWav = 3, kCodecWv = 4 };
inline constexpr int kCodecCount = 5;

// A codec is an output format: its row of the format table (extension, also the combo text;
// settings section; levels 0..levelMax, -1 = no Level key).
using CodecInfo = AudioFormatInfo;
const CodecInfo& codecInfo(int index);
// The codec whose format is `format`, or -1.
int codecOfFormat(AudioFormat format);
// The codec named by an extension or its name without the point ("flac", ".FLAC"), or -1.
int codecOfName(std::string_view name);

// The output formats' rows by codec index, as the convert dialog offers them.
using CodecTable = std::array<CodecInfo, kCodecCount>;
CodecTable codecTable();
// A codec can be chosen only when its row can write: the row says so and has every writer
// operation. Any other is shown but not offered.
bool codecAvailable(const CodecInfo& codec);
// `preferred` when it is available, else the first available codec, else -1.
int firstAvailableCodec(const CodecTable& codecs, int preferred);
// The string id of the text of a level (quality for MP3), or 0 for a codec without levels.
unsigned levelText(const CodecInfo& codec, int level);

// MP3 settings bits and values.
enum Mp3Flags : unsigned {
    kMp3WriteCrc = 0x01,
    kMp3Original = 0x02,
    kMp3Copyright = 0x04,
    kMp3Private = 0x08,
    kMp3WriteId3v1 = 0x10,
};
inline constexpr int kMp3Bitrates[] = {320, 256, 224, 192, 160, 128};
inline constexpr int kMp3DefaultBitrate = 192;

// Two words per codec, as the stream's writer settings take them:
//   word 1: MP3 bitrate in kbit/s (low 16 bits) and flag bits (high 16 bits); else 0
//   word 2: byte 0 level (MP3: quality); MP3 byte 1 mode, byte 2 channel mode
struct CodecSettings {
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;

    int level() const { return static_cast<int>(word2 & 0xFF); }
    void setLevel(int level) { word2 = (word2 & ~0xFFu) | (static_cast<std::uint32_t>(level) & 0xFF); }
    int mp3Bitrate() const { return static_cast<int>(word1 & 0xFFFF); }
    unsigned mp3Flags() const { return word1 >> 16; }
    int mp3Mode() const { return static_cast<int>((word2 >> 8) & 0xFF); }
    int mp3Channel() const { return static_cast<int>((word2 >> 16) & 0xFF); }
    void setMp3Bitrate(int kbps) { word1 = (word1 & 0xFFFF0000u) | (static_cast<std::uint32_t>(kbps) & 0xFFFF); }
    void setMp3Flags(unsigned flags) { word1 = (word1 & 0xFFFFu) | ((flags & 0xFFFF) << 16); }
    void setMp3Mode(int mode) { word2 = (word2 & ~0xFF00u) | ((static_cast<std::uint32_t>(mode) & 0xFF) << 8); }
    void setMp3Channel(int channel) {
        word2 = (word2 & ~0xFF0000u) | ((static_cast<std::uint32_t>(channel) & 0xFF) << 16);
    }
};

// MP3 modes and channel modes, and the string ids of their texts.
enum Mp3Mode : int { kMp3Cbr = 0, kMp3Abr = 1, kMp3Vbr = 2 };
inline constexpr int kMp3ModeCount = 3, kMp3ChannelCount = 3;
unsigned mp3ModeShortText(int mode);   // "CBR", "ABR", "VBR"
unsigned mp3ModeLongText(int mode);    // "Constant bitrate", ...
unsigned mp3ChannelText(int channel);  // "Stereo", "Joint stereo", "Mono"
unsigned mp3BitrateText(int index);    // of kMp3Bitrates[index]: "320k", ...
// The bitrate a bitrate text names: its leading digits ("192k" -> 192), 0 without any.
int mp3BitrateOfText(std::string_view text);
// What the convert dialog shows for MP3: the short mode name and, unless VBR, " - " and the
// bitrate text ("CBR - 192k", "VBR").
std::string mp3Summary(const CodecSettings& mp3);

// Where a run stands; the core updates it, the front ends read it in their progress callback.
struct ConversionProgress {
    std::uint32_t fileNumber = 0;  // 1-based, 0 before the first file
    std::uint32_t fileCount = 0;
    std::uint64_t fileFrames = 0;   // length of the current file
    std::uint64_t fileWritten = 0;  // frames of it written so far
    std::uint64_t framesDone = 0;   // frames of the files before it
    std::uint64_t totalFrames = 0;  // of all listed files
};

struct ConversionSettings {
    ConversionFileList files;
    int codec = kCodecApe;     // index into the codec table
    std::string inputFolder;   // with a trailing "/"; see ConversionFileList
    std::string outputFolder;  // with a trailing "/" once in use
    bool useOutputFolder = false;
    bool deleteSources = false;         // shown by the dialog; nothing acts on it
    bool testCrc = false;               // shown by the dialog; nothing acts on it
    bool writeId3v1 = false;            // kept as kMp3WriteId3v1 of the MP3 flags
    CodecSettings codecs[kCodecCount];  // by codec index; WAV's stay zero
    ConversionProgress progress;
    // Set by the front end (the progress window's Cancel, SIGINT in velmora-cli); read after
    // every block and before every file.
    std::atomic<int> cancel{0};

    AudioFormat outputFormat() const { return codecInfo(codec).format; }
};

inline constexpr std::string_view kSectionConversion = "conversion";
inline constexpr std::string_view kKeyCodec = "Codec";
inline constexpr std::string_view kKeyOutDir = "OutDir";
inline constexpr std::string_view kKeyUseOutDir = "UseOutDir";
inline constexpr std::string_view kKeyLevel = "Level";
inline constexpr std::string_view kKeyBitrate = "Bitrate";
inline constexpr std::string_view kKeyMode = "Mode";
inline constexpr std::string_view kKeyChannel = "Channel";
inline constexpr std::string_view kKeyFlags = "Flags";

// Fills the codec, output folder and codec settings from the file; the file list is not touched.
void readConversionSettings(const SettingsFile& file, ConversionSettings& settings);
// Writes what a confirmed run keeps: the codec, the output folder choice, and the settings of
// the chosen codec only. False when the file could not be written.
bool saveConversionSettings(SettingsFile& file, const ConversionSettings& settings);

}  // namespace velmora

#pragma once
// MPEG audio frames as the reader walks them and the writer finishes them: the 4-byte header,
// the layer III side information (only as far as the walk needs it), and the Xing/Info frame
// with the LAME extension. Everything here works on bytes in memory and fails by returning a
// reason, never by reading outside what it was given.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::mpeg {

// Reasons of a refused or damaged frame (the result detail of AudioResult 7 or 8).
inline constexpr std::uint32_t kBadSync = 1;          // 7: no frame where one must start
inline constexpr std::uint32_t kFrameTooLong = 2;     // 7: the frame runs past the audio
inline constexpr std::uint32_t kMainDataOverrun = 5;  // 7: layer III main data larger than it can be
inline constexpr std::uint32_t kBadBitrate = 10;      // 8: free format; 7: bitrate index 15
inline constexpr std::uint32_t kBadRate = 11;         // 8
inline constexpr std::uint32_t kBadVersion = 17;      // 8
inline constexpr std::uint32_t kBadLayer = 22;        // 8
inline constexpr std::uint32_t kBadEmphasis = 23;     // 8

enum class Version : int { Mpeg25 = 0, Mpeg2 = 2, Mpeg1 = 3 };

enum ChannelMode : int { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3 };

struct FrameHeader {
    Version version = Version::Mpeg1;
    int layer = 0;         // 1, 2 or 3
    bool crc = false;      // a 16-bit CRC follows the header
    unsigned bitrate = 0;  // kbit/s
    unsigned sampleRate = 0;
    unsigned padding = 0;
    bool privateBit = false;
    int channelMode = kStereo;
    unsigned modeExtension = 0;
    bool copyright = false;
    bool original = false;
    unsigned emphasis = 0;
    unsigned frameLength = 0;   // bytes, header included
    unsigned samples = 0;       // per channel
    unsigned sideInfoSize = 0;  // layer III only, else 0

    int channels() const { return channelMode == kMono ? 1 : 2; }
    bool lsf() const { return version != Version::Mpeg1; }
};

enum class HeaderCheck { Ok, Damaged, Unsupported };

struct HeaderResult {
    HeaderCheck check = HeaderCheck::Ok;
    std::uint32_t reason = 0;
};

// Reads and checks 4 header bytes. The length check against what is left is the caller's.
HeaderResult parseHeader(const std::uint8_t* p, FrameHeader& h);

// Whether a later frame may follow the first one in the same stream: the decoder keeps the
// version, layer, rate and channel count of the first frame.
bool sameStream(const FrameHeader& first, const FrameHeader& next);

// Layer III: main_data_begin and the bits of main data that the side information announces.
// `frame` holds the whole frame (frameLength bytes). False when the side information does not
// fit in the frame.
bool readSideInfo(const std::uint8_t* frame, const FrameHeader& h, unsigned& mainDataBegin, std::uint32_t& mainBits);

// The bytes of main data a layer III frame carries itself (after header, CRC and side info).
unsigned mainDataBytes(const FrameHeader& h);

// What a Xing/Info frame says. Counts are valid only when their flag is set.
struct XingInfo {
    bool vbr = false;  // "Xing" rather than "Info"
    std::uint32_t flags = 0;
    std::uint32_t frames = 0;  // flag 1
    std::uint32_t bytes = 0;   // flag 2
    bool hasVersion = false;   // the 9-byte encoder text lies inside the frame
    char version[9] = {};
    bool hasDelays = false;  // the delay and padding field lies inside the frame
    unsigned delay = 0;
    unsigned padding = 0;
};
inline constexpr std::uint32_t kXingFrames = 1, kXingBytes = 2, kXingToc = 4, kXingQuality = 8;

// Looks for "Xing" or "Info" at 4 + side info bytes into a layer III frame of `length` bytes.
bool parseXing(const std::uint8_t* frame, std::size_t length, const FrameHeader& h, XingInfo& out);

// The LAME tag fields the writer fills in from the encoder's final state.
struct LameTagFields {
    bool vbr = false;          // "Xing", else "Info"
    unsigned method = 1;       // 1 constant, 2 average, 4 variable bitrate
    std::uint32_t frames = 0;  // audio frames after the Info frame
    std::uint32_t bytes = 0;   // audio bytes plus the Info frame
    unsigned quality = 0;      // the quality indicator
    unsigned lowpass = 0;      // Hz
    unsigned athType = 0;
    unsigned bitrate = 0;  // constant/average bitrate, or the minimum of a variable one
    unsigned delay = 0;
    unsigned padding = 0;
    unsigned noiseShaping = 1;
    unsigned stereoMode = 1;     // mono 0, stereo 1, dual channel 2, joint stereo 3
    unsigned sourceRate = 0;     // Hz
    std::uint16_t musicCrc = 0;  // CRC-16 of the audio frames
    std::uint8_t toc[100] = {};
};

inline constexpr char kLameTagVersion[] = "VLMA3.99r";

// Fills `frame` (the placeholder frame of `length` bytes whose header is already in place) with
// the Xing/Info data and the LAME extension. False when the frame is too short to hold them.
bool buildInfoFrame(std::uint8_t* frame, std::size_t length, const LameTagFields& f);

// The table of contents: entry i (1..99) is the byte position (from the Info frame's start) of
// the frame at i percent of the frames, scaled to 0..255 of the total bytes.
void buildToc(const std::vector<std::uint32_t>& frameOffsets, std::uint32_t totalBytes, std::uint8_t toc[100]);

// The CRC-16 of the LAME tag (polynomial 0x8005, reflected, starting at 0).
std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t length);

}  // namespace velmora::mpeg

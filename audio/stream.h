#pragma once
// The audio stream library: one interface for reading and writing every audio format.
//
// An AudioStream is one decode or conversion. It holds a reader side (the source) and, while
// converting, a writer side (the destination). Samples travel through one block buffer that both
// share: the reader fills it, the caller's block callback runs, and a writer (when open) writes
// the very same buffer.
//
// Decoding (CRC tools):
//   AudioOpenRead(path, format, stream, observer, flags)
//   AudioReadAll(stream, callback, context)      callback consumes stream.block
//   AudioCloseRead(stream)                       ALWAYS, whether or not the open succeeded
//
// Converting:
//   AudioOpenRead(..., kOpenReadTags)
//   stream.writerFormat = ...; stream.writerSettings[...] = ...; stream.writeCallback = ...;
//   AudioOpenWrite(path, stream)
//   AudioReadAll(stream, callback, context)      callback calls AudioWriteBlock(stream) and sets
//                                                *cancel when the user cancels
//   AudioCloseWrite(stream)
//   AudioCloseRead(stream)
// The first nonzero result of open-write, read-all and close-write is the outcome; a failed
// close of the reader replaces a success. On failure the caller deletes the destination.
//
// Ownership: the caller owns the AudioStream (usually on its stack; it needs no freeing). The
// stream owns its trailer, tag set and both side states until the matching close; the block
// buffer belongs to AudioReadAll, which allocates it before the first block and frees it after
// the last (so stream.block is valid only inside the block callback).
//
// Results: every operation returns an AudioResult; the first failure of the stream stays in
// stream.result / stream.resultDetail, so a caller that looks only at the final close still
// learns the first cause. The library has no locks; one thread uses a stream at a time.
//
// Adding a format: give it a folder (audio/flac/, ...) with open/read-all/close functions over a
// state that derives from StreamFile (audio/side.h has the shared steps), and one row in the
// format table (audio/formats.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/file.h"
#include "resources/stringIds.h"

namespace velmora {

enum class AudioFormat : int {
    None = -1,
    Wav = 2,
    Ape = 3,
    ApeLink = 4,  // read only; the stream then reports Ape
    Flac = 5,
    WavPack = 6,
    Mp2 = 7,  // read only
    Mp3 = 8,
};

enum class AudioResult : int {
    Ok = 0,
    Internal = 1,       // also: a format value the call does not handle; frames written != announced
    Uninitialized = 2,  // the side was never opened
    NoMemory = 3,
    Io = 4,      // detail: the system error code
    TooBig = 5,  // 2 GiB or more
    Invalid = 6,
    Damaged = 7,      // detail: the check that failed (the format's reason number)
    Unsupported = 8,  // detail: the check that failed
    Cancelled = 9,
};

// String ids of the texts: the prefix, then one per code 1..9.
inline constexpr unsigned kStringAudioResultPrefix = sid::AudioResultPrefix;  // "Audio result : "

// Sample layout code: (channels - 1) | ((bytes per sample - 1) << 1).
enum SampleLayout : int {
    kLayoutInvalid = -1,
    kLayoutMono8 = 0,
    kLayoutStereo8 = 1,
    kLayoutMono16 = 2,
    kLayoutStereo16 = 3,
    kLayoutMono24 = 4,
    kLayoutStereo24 = 5,
};
constexpr int sampleLayout(int channels, int bits) { return (channels - 1) | ((bits / 8 - 1) << 1); }

// The sample rates the library knows, in table order.
inline constexpr std::uint32_t kSampleRates[21] = {6000,  8000,  9600,  11025, 12000, 16000,  22050,
                                                   24000, 32000, 40000, 44100, 48000, 56000,  64000,
                                                   72000, 80000, 88000, 88200, 96000, 176400, 192000};
bool isKnownSampleRate(std::uint32_t rate);

inline constexpr std::uint32_t kDefaultBlockFrames = 8192;
inline constexpr std::int64_t kMaxSourceBytes = std::int64_t{1} << 31;  // refused with TooBig
// The most a trailer (the bytes after the audio: WAV chunks, FLAC "riff" blocks) may hold, since
// it is kept in memory until it is written. Real ones are a few kilobytes of LIST, cue or ID3
// data; a source with more is refused with TooBig ("file is too big."), detail kTrailerTooBig,
// unless it is opened with kOpenNoTrailer.
inline constexpr std::uint32_t kMaxTrailerBytes = 16u << 20;
inline constexpr std::uint32_t kTrailerTooBig = 20;
// The most frames a stream may hold (what a WAV of under 2 GiB can); more is Unsupported with
// detail kStreamTooLong.
inline constexpr std::uint32_t kMaxStreamFrames = 0x3FFFFFFF;
inline constexpr std::uint32_t kStreamTooLong = 13;

// Open flags of AudioOpenRead.
enum AudioOpenFlags : unsigned {
    kOpenReadTags = 1,   // read the file's tags into stream.tags
    kOpenNoTrailer = 2,  // nothing will be written from the stream: the trailer is not read
    kOpenApeLink = 4,    // added by AudioOpenRead for AudioFormat::ApeLink
    // Only the length is shown, nothing is decoded: a reader that would have to read the whole
    // file to know it exactly (an MPEG file without a frame count) may estimate it instead.
    kOpenLengthEstimate = 8,
};

struct AudioStream;
struct StreamFile;
class TagSet;  // audio/tags/

// Called after each block; set *cancel to nonzero to stop (read-all then ends with Cancelled).
using AudioBlockCallback = void (*)(AudioStream& stream, int* cancel, void* context);
// Called after every block the writer wrote (also after a failed write).
using AudioWriteCallback = void (*)(AudioStream& stream, void* context);

// The format fields of a stream and of each of its sides, copied as one.
struct AudioFormatFields {
    int layout = kLayoutInvalid;
    int channels = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;  // bytes per frame
    std::uint32_t sampleRate = 0;
    std::uint32_t totalFrames = 0;  // a writer writes this into its headers first

    AudioFormatFields& formatFields() { return *this; }
    const AudioFormatFields& formatFields() const { return *this; }
};

// A result slot: a stream's or a side's (code, detail) pair.
struct AudioResultSlot {
    AudioResult& code;
    std::uint32_t& detail;

    // The first failure wins: stores `failure` and its detail only while the slot holds none.
    // Returns `failure`. (AudioSetResult also takes the thread's error word into account.)
    AudioResult keep(AudioResult failure, std::uint32_t failureDetail = 0) const {
        if (failure != AudioResult::Ok && code == AudioResult::Ok) {
            code = failure;
            detail = failureDetail;
        }
        return failure;
    }
};

// The same rule for a bare result: `slot` takes `code` only while it is still Ok.
inline AudioResult keepFirstFailure(AudioResult& slot, AudioResult code) {
    if (slot == AudioResult::Ok) slot = code;
    return code;
}

struct AudioStream : AudioFormatFields {
    // Format fields (the base): the reader fills them from the file; a writer takes them as
    // they are.

    AudioResult result = AudioResult::Ok;
    std::uint32_t resultDetail = 0;
    AudioResultSlot slot() { return {result, resultDetail}; }

    // Bytes that followed the audio data in the source (chunks after a WAV data chunk, ...).
    std::uint8_t* trailer = nullptr;
    std::uint32_t trailerLength = 0;
    std::uint32_t trailerInRiff = 0;  // the part of it a WAV writer counts in the RIFF size

    // The source's own WAV header when it is not the canonical 44 bytes (WAVE_FORMAT_EXTENSIBLE,
    // chunks before "data"): every byte before the audio, ending with "data" and its size. Writers
    // that store a WAV header carry it (wavHeaderBytes), so the source comes back byte for byte;
    // null for a canonical source, whose header is built from the format fields.
    std::uint8_t* wavHeader = nullptr;
    std::uint32_t wavHeaderLength = 0;
    // The reader cannot tell the length before decoding (a FLAC stream whose STREAMINFO total is
    // 0): totalFrames stays 0 until read-all reaches the end of the stream and sets it. Writers
    // then put the real length into their headers when they close.
    bool lengthUnknown = false;

    // Interleaved frames (left first), little-endian, 8-bit samples signed, 24-bit in 3 bytes.
    // blockSize x 8 bytes, enough for every layout.
    std::uint8_t* block = nullptr;
    std::uint32_t blockSize = 0;    // frames per block: 8192 after opening; a reader may change it
    std::uint32_t blockFrames = 0;  // frames in the current block

    TagSet* tags = nullptr;
    std::uint32_t tagSize = 0;
    void (*releaseTags)(AudioStream& stream) = nullptr;  // set by whoever filled `tags`
    std::uint32_t tagBytesStart = 0;                     // ID3v2 at the start of the source, header included
    std::uint32_t tagBytesEnd = 0;                       // ID3v1 / APEv2 at its end

    std::uint32_t framesRead = 0;
    std::uint32_t framesWritten = 0;

    AudioFormat readerFormat = AudioFormat::None;  // None once closed (or never opened)
    AudioFormat writerFormat = AudioFormat::None;  // set by the caller before AudioOpenWrite
    // Codec settings copied from the conversion settings: level in the low byte of [1] for
    // Monkey's Audio, FLAC and WavPack; MP3 bitrate and flags in [0], quality/mode/channels in [1].
    std::uint32_t writerSettings[2] = {0, 0};
    // AudioOpenWrite creates the file exclusively: nothing may be at the path yet (the runner's
    // temporary files). Otherwise a regular file there is emptied; a link is never followed.
    bool writerNewFile = false;

    StreamFile* reader = nullptr;  // per-format state, owned between open and close
    StreamFile* writer = nullptr;

    AudioWriteCallback writeCallback = nullptr;
    void* writeContext = nullptr;

    // Which format's state sits in reader/writer: a failed open leaves its state for the close
    // to free although readerFormat stays None.
    AudioFormat readerState = AudioFormat::None;
    AudioFormat writerState = AudioFormat::None;
};

// Initialises the stream and opens the reader side. Unknown format: Internal, layout stays -1.
AudioResult AudioOpenRead(const std::string& path, AudioFormat format, AudioStream& stream, FileObserver observer = {},
                          unsigned flags = 0);
// Writable formats: Wav, Ape, Flac, WavPack, Mp3; others give Internal.
AudioResult AudioOpenWrite(const std::string& path, AudioStream& stream);
AudioResult AudioReadAll(AudioStream& stream, AudioBlockCallback callback, void* context = nullptr);
AudioResult AudioWriteBlock(AudioStream& stream);
AudioResult AudioCloseWrite(AudioStream& stream);
AudioResult AudioCloseRead(AudioStream& stream);

// Takes the thread's error word; a success becomes NoMemory or Io when a failure is pending;
// Io without a system code is dropped; the slot keeps its first failure. Returns the new code
// (the one passed, or the one the error word made of it), even when the slot keeps an older one.
AudioResult AudioSetResult(AudioResultSlot slot, AudioResult code, std::uint32_t detail);
AudioResult AudioSetResult(AudioStream& stream, AudioResult code, std::uint32_t detail);

// "Audio result : " and the message of the code, NUL-terminated, cut to `size`.
void AudioResultText(AudioResult code, char* buffer, std::size_t size);
std::string AudioResultText(AudioResult code);
// The message alone ("damaged file."), empty for Ok.
std::string AudioResultMessage(AudioResult code);

}  // namespace velmora

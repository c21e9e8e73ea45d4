#pragma once
// The Calculate CRC engine: MD5 and Sfv (CRC-32) of a file's bytes, and the wave CRC and
// skip-zero CRC of its decoded audio, with the file read only once.
//
// The byte checksums come from the raw bytes the decoder reads, through the file layer's
// observer: a read that reaches past the hashed position feeds the new bytes, and the close
// reads whatever the decoder never touched (trailing tags, chunks after the data). So MD5 and
// Sfv cover every byte exactly once and in order, whatever order the decoder reads in. A small
// block the decoder seeks over is read at once, so that a FLAC file is read only once.
//
// Usage (any thread; the caller owns the object):
//   CalculateCrc tool;
//   tool.path = ...; tool.format = AudioFormat::Wav (None for a file that is not audio);
//   tool.md5 = tool.sfv = true; ...
//   tool.progress = ...; (optional; called on every event once there is a total)
//   tool.run();               cancel from the progress callback (or another thread) with
//                             tool.cancel = 1; results are then those of the data done so far
//   tool.md5Text(), tool.sfvValue(), ...
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/stream.h"
#include "checksum/md5.h"

namespace velmora {

class CalculateCrc {
public:
    // Inputs.
    std::string path;
    AudioFormat format = AudioFormat::None;  // the audio boxes count only for formats 2..8
    bool md5 = false, sfv = false, wave = false, skipZero = false;
    void (*progress)(void* context, std::uint64_t done, std::uint64_t total) = nullptr;
    void* progressContext = nullptr;
    std::atomic<int> cancel{0};
    // Size of the pieces in which the bytes the decoder left are read at the close.
    std::size_t pieceSize = 16 * 1024;

    // Clears the values and runs; returns the audio result (Ok when no audio was asked for).
    AudioResult run();

    bool audioAsked() const;
    std::string md5Text() const { return md5Text_; }
    std::uint32_t sfvValue() const { return sfvValue_; }
    std::uint32_t waveValue() const { return waveValue_; }
    std::uint32_t skipZeroValue() const { return skipZeroValue_; }
    AudioResult audioResult() const { return audioResult_; }
    std::uint32_t audioDetail() const { return audioDetail_; }
    bool audioOpened() const { return audioOpened_; }
    // Bytes fed to MD5/Sfv, and bytes the file layer delivered in all (the trailer of a WAV is
    // read twice: by the decoder and by the close).
    std::int64_t hashedBytes() const { return hashed_; }
    std::int64_t bytesRead() const { return bytesRead_; }
    // MD5 and Sfv cover the whole file (false when it could not be opened or read to its end,
    // or the run was cancelled).
    int fileOpens() const { return opens_; }  // opens the observer saw (MD5 or Sfv on)
    bool bytesComplete() const { return fileSeen_ && hashed_ == fileSize_; }

private:
    static void observe(void* self, FileOperation op, AudioFile& file, const void* data, std::size_t length);
    static void onBlock(AudioStream& stream, int* cancelWord, void* self);
    void onRead(AudioFile& file, const void* data, std::size_t length);
    void readRemainder(AudioFile& file);
    void reportProgress();
    void finish();

    Md5Context md5Ctx_{};
    std::uint32_t sfvReg_ = 0, waveReg_ = 0, skipReg_ = 0;
    std::int64_t hashed_ = 0, bytesRead_ = 0, fileSize_ = 0;
    std::uint64_t workDone_ = 0, workTotal_ = 0;
    static constexpr std::int64_t kGapFill = 64 * 1024;  // larger gaps wait for the close
    bool remainderDone_ = false, opening_ = false, fileSeen_ = false, fillingGap_ = false;
    std::string md5Text_;
    std::uint32_t sfvValue_ = 0, waveValue_ = 0, skipZeroValue_ = 0;
    AudioResult audioResult_ = AudioResult::Ok;
    std::uint32_t audioDetail_ = 0;
    bool audioOpened_ = false;
    int opens_ = 0;
};

}  // namespace velmora

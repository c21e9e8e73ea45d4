#include "checksum/calcCrc.h"

#include "checksum/crc32.h"
#include "checksum/waveCrc.h"
#include "runtime/runtime.h"

namespace velmora {

bool CalculateCrc::audioAsked() const {
    const int f = static_cast<int>(format);
    return (wave || skipZero) && f >= 2 && f <= 8;
}

AudioResult CalculateCrc::run() {
    md5Init(md5Ctx_);
    sfvReg_ = waveReg_ = skipReg_ = kCrc32Start;
    hashed_ = bytesRead_ = fileSize_ = 0;
    opens_ = 0;
    workDone_ = workTotal_ = 0;
    remainderDone_ = opening_ = fileSeen_ = false;
    audioResult_ = AudioResult::Ok;
    audioDetail_ = 0;
    audioOpened_ = false;
    const FileObserver observer{observe, this};
    if (audioAsked()) {
        AudioStream stream;
        opening_ = true;
        audioResult_ = AudioOpenRead(path, format, stream, observer, kOpenReadTags | kOpenNoTrailer);
        if (audioResult_ == AudioResult::Ok) {
            audioOpened_ = true;
            workTotal_ += std::uint64_t{stream.totalFrames} * static_cast<std::uint64_t>(stream.blockAlign);
            opening_ = false;
            audioResult_ = AudioReadAll(stream, onBlock, this);
        }
        opening_ = false;
        AudioCloseRead(stream);
        audioDetail_ = stream.resultDetail;
        if (audioResult_ == AudioResult::Ok) audioResult_ = stream.result;
    }
    // Without a decoder that opened the file (a format not read here, no memory for its
    // state), the bytes are still there to be hashed.
    if ((md5 || sfv) && !fileSeen_) {
        // The close's remainder rule reads the whole file.
        FileClose(FileOpen(path, kFileModeReader, observer));
        takeError();
    }
    finish();
    return audioResult_;
}

void CalculateCrc::finish() {
    Md5Context done = md5Ctx_;
    std::uint8_t text[33];
    md5Final(done, text, true);
    md5Text_ = reinterpret_cast<const char*>(text);
    std::uint32_t r = sfvReg_;
    sfvValue_ = crc32Final(r);
    r = waveReg_;
    waveValue_ = crc32Final(r);
    r = skipReg_;
    skipZeroValue_ = crc32Final(r);
}

void CalculateCrc::observe(void* self, FileOperation op, AudioFile& file, const void* data, std::size_t length) {
    auto* t = static_cast<CalculateCrc*>(self);
    if (!t->md5 && !t->sfv) return;
    switch (op) {
        case FileOperation::Open:
            ++t->opens_;
            t->fileSeen_ = true;
            t->fileSize_ = file.size;
            t->workTotal_ += static_cast<std::uint64_t>(file.size);
            break;
        case FileOperation::Read: t->onRead(file, data, length); break;
        case FileOperation::Close: t->readRemainder(file); break;
        case FileOperation::Write: break;
    }
    t->reportProgress();
}

void CalculateCrc::onRead(AudioFile& file, const void* data, std::size_t length) {
    bytesRead_ += static_cast<std::int64_t>(length);
    const std::int64_t end = file.position;
    const std::int64_t start = end - static_cast<std::int64_t>(length);
    // A decoder that seeks over a small block (a seek table, padding) would leave the hashed
    // position behind it, and the close would read everything after it a second time: read
    // the gap now and go on where the decoder was.
    if (hashed_ < start && start - hashed_ <= kGapFill && !fillingGap_) {
        fillingGap_ = true;
        const auto n = static_cast<std::size_t>(start - hashed_);
        if (auto* gap = static_cast<std::uint8_t*>(allocate(0, n))) {
            if (FileSeek(file, hashed_, 0) == hashed_) FileRead(file, gap, n);  // hashed as it comes back here
            freeBlock(gap);
        }
        FileSeek(file, end, 0);
        fillingGap_ = false;
    }
    if (hashed_ < start || hashed_ >= end) return;
    const auto* p = static_cast<const std::uint8_t*>(data) + (hashed_ - start);
    const auto n = static_cast<std::size_t>(end - hashed_);
    if (md5) md5Update(md5Ctx_, p, n);
    if (sfv) crc32Update(p, n, sfvReg_);
    workDone_ += n;
    hashed_ = end;
}

void CalculateCrc::readRemainder(AudioFile& file) {
    if (remainderDone_) return;
    remainderDone_ = true;
    if (file.handle < 0) return;
    const std::int64_t size = FileSize(file);
    if (hashed_ >= size) return;
    auto* buffer = static_cast<std::uint8_t*>(allocate(0, pieceSize));
    if (!buffer) return;
    FileSeek(file, hashed_, 0);
    while (file.position < size && cancel.load(std::memory_order_relaxed) == 0) {
        const std::int64_t left = size - file.position;
        const std::size_t n = left < static_cast<std::int64_t>(pieceSize) ? static_cast<std::size_t>(left) : pieceSize;
        if (FileRead(file, buffer, n) != n) break;  // the observer hashed what came
        reportProgress();
    }
    freeBlock(buffer);
}

void CalculateCrc::onBlock(AudioStream& stream, int* cancelWord, void* self) {
    auto* t = static_cast<CalculateCrc*>(self);
    *cancelWord = t->cancel.load(std::memory_order_relaxed);
    t->workDone_ += std::uint64_t{stream.blockFrames} * static_cast<std::uint64_t>(stream.blockAlign);
    if (t->wave) waveCrcUpdate(stream, t->waveReg_);
    if (t->skipZero) skipZeroCrcUpdate(stream.block, stream.blockFrames, stream.layout, t->skipReg_);
    t->reportProgress();
}

void CalculateCrc::reportProgress() {
    if (opening_ || workTotal_ == 0 || !progress) return;
    progress(progressContext, workDone_, workTotal_);
}

}  // namespace velmora

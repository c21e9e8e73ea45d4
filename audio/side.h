#pragma once
// What the format readers and writers share: the head of every side's state and the common
// steps of opening a side, moving bytes through it and reading all blocks.
//
// A format's state derives from StreamFile:
//   struct FlacReader : StreamFile { ... };
//   AudioResult r;
//   auto* st = openSide<FlacReader>(stream, AudioFormat::Flac, /*writer=*/false, path, observer, r);
//   if (!st || r != AudioResult::Ok) return r;   // nullptr: no memory
//   ... sideRead(*st, buf, n) ...           once a side failed, every later call returns it
//   return finishClose(stream, st, /*writer=*/false, detail);   // in the format's close
//   return closeReader(stream, detail, {&rd->md5ctx, rd->md5, kBadMd5});   // a reader's close
// The dispatch in audio/stream.cpp copies a side's failure into the stream's slot.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include "audio/stream.h"
#include "checksum/md5.h"
#include "runtime/runtime.h"

namespace velmora {

struct StreamFile : AudioFormatFields {
    AudioStream* owner = nullptr;
    AudioFile* file = nullptr;
    void* work = nullptr;  // work buffer from allocate(); freed by closeSideFile
    AudioResult result = AudioResult::Ok;
    std::uint32_t resultDetail = 0;

    AudioResultSlot slot() { return {result, resultDetail}; }
    virtual ~StreamFile() = default;
};

// Allocates a zero-initialised state, links it to the stream (as reader or writer) and, for a
// writer, copies the stream's format fields into it. nullptr when no memory is left (the error
// word then holds kErrorNoMemory), also when the state's own members could not be made.
template <typename State>
State* newSideState(AudioStream& stream, AudioFormat format, bool writer) {
    static_assert(std::is_base_of_v<StreamFile, State>);
    void* raw = allocate(kAllocZero, sizeof(State));
    if (!raw) return nullptr;
    State* st = nullptr;
    if (!withMemory([&] { st = new (raw) State(); })) {
        freeBlock(raw);
        return nullptr;
    }
    attachSide(stream, *st, format, writer);
    return st;
}
void attachSide(AudioStream& stream, StreamFile& side, AudioFormat format, bool writer);

// Unlinks and frees a state made by newSideState (the file must already be closed).
void deleteSideState(AudioStream& stream, StreamFile* side, bool writer);

// Opens the side's file (reader: shared read; writer: created anew) with the caller's observer
// and stores the outcome in the side's slot: NoMemory without a record, Io with the system
// error, TooBig for 2 GiB or more. Returns the side's code.
AudioResult openSideFile(StreamFile& side, const std::string& path, bool writer, FileObserver observer);
// Closes the file and frees the work buffer; returns the close's error (the WAV, Monkey's Audio
// and FLAC closes ignore it; the common close turns it into Io).
std::uint32_t closeSideFile(StreamFile& side);

// The start of a codec's open: its state made and linked, its file opened. nullptr with
// NoMemory in the stream's slot when the state cannot be had; otherwise `r` is the file's
// outcome (the state stays linked either way, for the close to free).
template <typename State>
State* openSide(AudioStream& stream, AudioFormat format, bool writer, const std::string& path, FileObserver observer,
                AudioResult& r) {
    State* st = newSideState<State>(stream, format, writer);
    if (!st) {
        r = AudioSetResult(stream, AudioResult::NoMemory, 0);
        return nullptr;
    }
    r = openSideFile(*st, path, writer, observer);
    return st;
}

// The end of every close: closes the file, hands back the side's code and detail and frees the
// side. A reader's failed close loses nothing and is not reported; a writer's may mean the data
// never reached the disk, and becomes Io when the side had no failure.
AudioResult finishClose(AudioStream& stream, StreamFile* side, bool writer, std::uint32_t& detail);

// A reader's stored MD5 of its audio: the sum it kept while decoding, the digest the file holds
// (nullptr: none), and the detail a mismatch is reported with.
struct StoredMd5 {
    Md5Context* running = nullptr;
    const std::uint8_t* digest = nullptr;
    std::uint32_t mismatch = 0;
};
// The whole close of a reader: frees the trailer, holds a stream decoded to its end against its
// MD5 (a reader opened just for its header and tags was never wrong) and ends in finishClose.
AudioResult closeReader(AudioStream& stream, std::uint32_t& detail, StoredMd5 md5 = {});

// Byte moves through a side: after the call a first error of the file becomes Io in the side's
// slot (when it is still empty) and Io is returned; otherwise the side's current code.
AudioResult sideRead(StreamFile& side, void* buffer, std::size_t count);
AudioResult sideWrite(StreamFile& side, const void* buffer, std::size_t count);
AudioResult sideSeek(StreamFile& side, std::int64_t offset, int origin);

// Stores a failure in the side's slot through AudioSetResult (so a pending memory or file
// failure of the thread still wins over a success) and returns it.
inline AudioResult sideFail(StreamFile& side, AudioResult code, std::uint32_t detail = 0) {
    return AudioSetResult(side.slot(), code, detail);
}

// Decodes up to `frames` frames into stream.block and stores how many it delivered in
// stream.blockFrames (a codec frame may be shorter; 0 without a failure ends the stream).
using DecodeBlock = AudioResult (*)(StreamFile& side, std::uint32_t frames);

// The common read-all: allocates the block buffer, decodes block after block until the total
// is reached, a failure, or the callback's cancel, calls the callback after each block, frees
// the buffer and returns the result (stored in the side's slot).
AudioResult readAllBlocks(AudioStream& stream, StreamFile& side, DecodeBlock decode, AudioBlockCallback callback,
                          void* context);

// Adds 0x80 to every byte: unsigned 8-bit samples of the file <-> signed ones of the buffer.
void flipSign8(std::uint8_t* data, std::size_t length);

}  // namespace velmora

#include "audio/mpeg/mpegShared.h"

#include <cstdarg>
#include <mutex>

namespace velmora::mpeg {
namespace {

std::mutex& tablesLock() {
    static std::mutex lock;
    return lock;
}

void silent(const char*, va_list) {}

}  // namespace

hip_t openMpegDecoder() {
    std::lock_guard<std::mutex> hold(tablesLock());
    hip_t hip = hip_decode_init();
    if (hip) {
        hip_set_errorf(hip, silent);
        hip_set_debugf(hip, silent);
        hip_set_msgf(hip, silent);
    }
    return hip;
}

void closeMpegDecoder(hip_t hip) {
    if (!hip) return;
    std::lock_guard<std::mutex> hold(tablesLock());
    hip_decode_exit(hip);
}

lame_global_flags* openMpegEncoder() {
    std::lock_guard<std::mutex> hold(tablesLock());
    lame_global_flags* lame = lame_init();
    if (lame) {
        lame_set_errorf(lame, silent);
        lame_set_debugf(lame, silent);
        lame_set_msgf(lame, silent);
    }
    return lame;
}

int startMpegEncoder(lame_global_flags* lame) {
    std::lock_guard<std::mutex> hold(tablesLock());
    return lame_init_params(lame);
}

void closeMpegEncoder(lame_global_flags* lame) {
    if (!lame) return;
    std::lock_guard<std::mutex> hold(tablesLock());
    lame_close(lame);
}

}  // namespace velmora::mpeg

#include "checksum/fileCrc.h"

#include <sys/stat.h>
#include <ctime>

#include "audio/file.h"
#include "checksum/crc32.h"
#include "runtime/runtime.h"

namespace velmora {

inline constexpr std::size_t kFileCrcPiece = 16 * 1024;

std::int64_t fileCrc32(const std::string& path, std::uint32_t* date, std::uint32_t& crc) {
    crc = 0;
    auto* buffer = static_cast<std::uint8_t*>(allocate(0, kFileCrcPiece));
    if (!buffer) return 0;
    std::int64_t size = 0;
    std::uint32_t reg = kCrc32Start;
    AudioFile* file = FileOpen(path, kFileModeReader);
    bool ok = file && file->handle >= 0;
    std::int64_t stamp = 0;
    if (ok) {
        size = file->size;
        struct stat st {};
        if (::fstat(file->handle, &st) == 0) stamp = st.st_mtime;
        for (std::int64_t left = size; left > 0 && ok;) {
            const std::size_t n =
                left < static_cast<std::int64_t>(kFileCrcPiece) ? static_cast<std::size_t>(left) : kFileCrcPiece;
            ok = FileRead(*file, buffer, n) == n;
            crc32Update(buffer, n, reg);
            left -= static_cast<std::int64_t>(n);
        }
    }
    if (FileClose(file) != 0) ok = false;
    freeBlock(buffer);
    std::uint32_t day = 0;
    if (ok) {
        crc = crc32Final(reg);
        const std::time_t t = static_cast<std::time_t>(stamp);
        std::tm local{};
        if (localtime_r(&t, &local))
            day = static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    } else {
        size = 0;
    }
    if (date) *date = day;
    return size;
}

}  // namespace velmora

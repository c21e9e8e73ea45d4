#pragma once
// Size, CRC-32 and last-write date of one file, as the update compares program files.
#include <cstdint>
#include <string>

namespace velmora {

// Reads the file whole in pieces of 16 KB. Returns its size and sets `crc` (0 first) and, when
// given, `date` to YYYYMMDD of its last-write time in local time. A file that cannot be opened
// or read gives size, CRC and date 0; no memory for the buffer gives 0 and leaves `date` alone.
// A program file is named by its caller (ProgramFiles::path of its kind).
std::int64_t fileCrc32(const std::string& path, std::uint32_t* date, std::uint32_t& crc);

}  // namespace velmora

#pragma once
// A drive record as the list file or a user would give it.
#include <cstdint>
#include <string>
#include <utility>

#include "drives/driveList.h"

namespace velmora::testing {

inline DriveEntry record(std::string name, int offset, DriveType type = DriveType::Ardb, int users = 0, int percent = 0,
                         std::uint32_t state = 0) {
    DriveEntry e;
    e.name = std::move(name);
    e.offset = offset;
    e.type = type;
    e.users = users;
    e.percent = percent;
    e.state = state;
    return e;
}

}  // namespace velmora::testing

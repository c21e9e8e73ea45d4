// libFuzzer target over the drive list reader: any text is rejected or, once accepted, is
// written and read back to the same records; lookups and merges of it never fail.
#include <cstdlib>
#include <string>

#include "drives/driveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace velmora;
    DriveList list;
    if (readDriveListText(std::string_view(reinterpret_cast<const char*>(data), size), list) != 0) return 0;
    DriveList back;
    if (readDriveListText(driveListText(list), back) != 0 || back.size() != list.size()) std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (back[i].name != list[i].name || back[i].offset != list[i].offset || back[i].state != list[i].state)
            std::abort();
        if (!findDriveRun(list, list[i].name).found()) std::abort();
    }
    DriveList target;
    mergeDriveList(target, list, DriveMergeMode::Server);
    mergeDriveList(back, list, DriveMergeMode::Load);
    if (back.size() != list.size()) std::abort();
    return 0;
}

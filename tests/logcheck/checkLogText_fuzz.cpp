// libFuzzer target: any bytes through the whole log checker, as a file and through each display.
// Built with -DVELMORA_FUZZ=ON (clang); run by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drives/driveList.h"
#include "logcheck/logCheck.h"
#include "logcheck/logDisplay.h"

namespace {

// A few drives with the states the offset rule tells apart: one record, two offsets (Double), and
// a purged record beside an ARDB one.
velmora::DriveList makeDrives() {
    using namespace velmora;
    DriveList list;
    auto add = [&](const char* name, int offset, DriveType type) {
        DriveEntry e;
        e.name = name;
        e.offset = offset;
        e.type = type;
        addDrive(list, e, DriveMergeMode::Load);
    };
    add("TSSTcorp CDDVDW SE-S084C", 6, DriveType::Ardb);
    add("HL-DT-STDVDRAM GH24NS95", 6, DriveType::Ardb);
    add("HL-DT-STDVDRAM GH24NS95", 12, DriveType::User);
    add("PLEXTOR CD-R PREMIUM", 30, DriveType::Ardb);
    add("PLEXTOR CD-R PREMIUM", 0, DriveType::Purged);
    recountDrives(list);
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    static const DriveList drives = makeDrives();
    LogCheck check;
    check.drives = &drives;
    // Mostly detected as a file would be; now and then read as a given encoding, whatever it holds.
    const int encoding = size > 0 && size % 7 == 0 ? data[0] % 4 : -1;
    switch (size % 3) {
        case 0: checkLogText(encoding, data, size, nullptr, check); break;
        case 1: {
            PlainTextDisplay plain;
            checkLogText(encoding, data, size, &plain, check);
            break;
        }
        default: {
            std::string out;
            AnsiTerminalDisplay terminal(out);
            checkLogText(encoding, data, size, &terminal, check);
            break;
        }
    }
    return 0;
}

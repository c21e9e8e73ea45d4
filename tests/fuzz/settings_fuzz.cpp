// libFuzzer target: the settings file reader and writer over any text. Reading never fails;
// a value written is the value read back, and every other key reads as it did before.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/settings.h"
#include "tests/fuzz/fuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string& path = fuzz::scratchPath(".ini");
    if (!fuzz::writeScratch(path, data, size)) return 0;
    SettingsFile settings(path);
    static constexpr const char* kSections[] = {"common", "conversion", "flac"};
    static constexpr const char* kKeys[] = {"StartDir", "OutDir", "Level", "Codec"};
    std::string before[3][4];
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 4; ++k) {
            before[s][k] = settings.readString(kSections[s], kKeys[k]);
            if (before[s][k].size() > kSettingsValueMax) std::abort();
            const int n = settings.readInteger(kSections[s], kKeys[k], -5, 5, 0);
            if (n < -5 || n > 5) std::abort();
        }
    }
    if (!settings.writeString("conversion", "Level", "7")) return 0;
    if (settings.readString("conversion", "Level") != "7") std::abort();
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 4; ++k) {
            if (s == 1 && k == 2) continue;
            if (settings.readString(kSections[s], kKeys[k]) != before[s][k]) std::abort();
        }
    }
    return 0;
}

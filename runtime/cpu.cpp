#include "runtime/runtime.h"

#include <sys/utsname.h>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELMORA_X86 1
#endif

namespace velmora {

std::uint32_t buildFeatureWord(const CpuidReport& r, SystemFeatureQuery systemHas) {
    if (!r.present) return 0;
    std::uint32_t w = kCpuHasCpuid;
    if (r.amd) w |= kCpuAmd;
    struct Bit {
        std::uint32_t source;
        int bit;
        std::uint32_t flag;
    };
    const Bit standard[] = {{r.standardEdx, 0, kCpuFpu},      {r.standardEdx, 4, kCpuTsc},
                            {r.standardEdx, 8, kCpuCmpxchg8}, {r.standardEdx, 15, kCpuCmov},
                            {r.standardEdx, 23, kCpuMmx},     {r.standardEdx, 24, kCpuFxsr},
                            {r.standardEdx, 25, kCpuSse},     {r.standardEdx, 26, kCpuSse2},
                            {r.standardEcx, 0, kCpuSse3},     {r.standardEcx, 9, kCpuSsse3}};
    for (const Bit& b : standard)
        if ((b.source >> b.bit) & 1u) w |= b.flag;
    if (r.amd && r.maxExtended > 0x80000000u) {
        if ((r.extendedEdx >> 22) & 1u) w |= kCpuMmxExt;
        if ((r.extendedEdx >> 31) & 1u) w |= kCpu3dNow;
        if ((r.extendedEdx >> 30) & 1u) w |= kCpu3dNowExt;
    }
    // A group the processor has but the system does not support is cleared as a whole.
    const struct {
        std::uint32_t mask;
        int feature;
    } groups[] = {{0x40, kSysFeatureMmx},
                  {0x200, kSysFeatureSse},
                  {0x400, kSysFeatureSse2},
                  {0x1800, kSysFeatureSse3},
                  {0x6080, kSysFeature3dNow}};
    for (const auto& g : groups)
        if ((w & g.mask) && systemHas && !systemHas(g.feature)) w &= ~g.mask;
    return w;
}

CpuidReport readCpuid() {
    CpuidReport r;
#ifdef VELMORA_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return r;
    r.present = true;
    const unsigned maxStandard = a;
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    r.amd = std::strcmp(vendor, "AuthenticAMD") == 0;
    if (maxStandard >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        r.standardEdx = d;
        r.standardEcx = c;
    }
    if (r.amd) {
        r.maxExtended = __get_cpuid_max(0x80000000u, nullptr);
        if (r.maxExtended > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) r.extendedEdx = d;
    }
#endif
    return r;
}

bool systemHasFeature(int feature) {
    // The kernel lists what it enables in the "flags" line; no such line means no information,
    // and then nothing is cleared.
    static const std::string flags = [] {
        std::string line;
        if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, f)) {
                if (std::strncmp(buf, "flags", 5) == 0) {
                    line = std::string(" ") + (std::strchr(buf, ':') ? std::strchr(buf, ':') + 1 : buf);
                    for (char& ch : line)
                        if (ch == '\n' || ch == '\t') ch = ' ';
                    line += ' ';
                    break;
                }
            }
            std::fclose(f);
        }
        return line;
    }();
    if (flags.empty()) return true;
    const char* name = nullptr;
    switch (feature) {
        case kSysFeatureMmx: name = " mmx "; break;
        case kSysFeatureSse: name = " sse "; break;
        case kSysFeatureSse2: name = " sse2 "; break;
        case kSysFeatureSse3: name = " pni "; break;
        case kSysFeature3dNow: name = " 3dnow "; break;
        default: return false;
    }
    return flags.find(name) != std::string::npos;
}

int startupCheck(std::uint32_t features) {
    if (!(features & kCpuFpu)) return 11;
    if (!(features & kCpuMmx)) return 13;  // MMX is asked for before CMOV
    if (!(features & kCpuCmov)) return 12;
    return 0;
}

std::uint32_t versionWordFromRelease(std::string_view release) {
    std::uint32_t part[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 3 && i < release.size(); ++k) {
        if (release[i] < '0' || release[i] > '9') break;
        std::uint32_t v = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            v = v * 10 + static_cast<std::uint32_t>(release[i] - '0');
            if (v > 0xFFFFFF) v = 0xFFFFFF;
            ++i;
        }
        part[k] = v;
        if (i < release.size() && release[i] == '.')
            ++i;
        else
            break;
    }
    return (part[1] & 0xFF) | ((part[0] & 0xFF) << 8) | ((part[2] & 0x7FFF) << 16);
}

}  // namespace velmora

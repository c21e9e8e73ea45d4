#include "audio/wavpack/wavpackModes.h"

namespace velmora::wavpack {
namespace {

// Nibble -> term.
constexpr signed char kSymbols[16] = {18, 17, 1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, 0, 0, 0};

// Head byte: bit 7 joint stereo, bits 4-6 delta, bits 0-3 term count - 1.
constexpr unsigned char head(bool joint, int delta, int count) {
    return static_cast<unsigned char>((joint ? 0x80 : 0) | (delta << 4) | (count - 1));
}

// The first entry of each table is the mode's own recipe; the others are what the extra
// levels try besides it.
// Nibble codes: 0=18 1=17 2..9=1..8 A=-1 B=-2 C=-3.
constexpr unsigned char kFast[] = {
    head(true, 2, 2), 0x01,        // 18 17
    head(true, 2, 1), 0x10,        // 17
    head(true, 2, 3), 0x00, 0xA0,  // 18 18 -1
    head(true, 1, 2), 0x01,        // 18 17
};
constexpr unsigned char kNormal[] = {
    head(true, 2, 5),  0x00, 0x31, 0x40,  // 18 18 2 17 3
    head(true, 2, 5),  0x00, 0xB3, 0x40,  // 18 18 -2 2 3
    head(true, 2, 5),  0x00, 0x3A, 0x10,  // 18 18 2 -1 17
    head(true, 3, 5),  0x00, 0x31, 0x40,  // 18 18 2 17 3, delta 3
    head(true, 1, 5),  0x00, 0x31, 0x40,  // 18 18 2 17 3, delta 1
    head(false, 2, 5), 0x00, 0xC3, 0x40,  // 18 18 -3 2 3
    head(true, 2, 6),  0x00, 0x34, 0xB1,  // 18 18 2 3 -2 17
    head(true, 2, 4),  0x01, 0x34,        // 18 17 2 3
};
constexpr unsigned char kHigh[] = {
    head(true, 2, 10), 0x00, 0x0B, 0x34, 0x6A, 0x15,  // 18 18 18 -2 2 3 5 -1 17 4
    head(true, 2, 10), 0x00, 0xB3, 0x40, 0x5A, 0x61,  // 18 18 -2 2 3 18 4 -1 5 17
    head(true, 3, 10), 0x00, 0x0B, 0x34, 0x6A, 0x15, head(true, 1, 10), 0x00, 0x0B, 0x34, 0x6A, 0x15,
};
constexpr unsigned char kVeryHigh[] = {
    head(true, 2, 16), 0x00, 0x34, 0xB0, 0x35, 0x86, 0x47, 0x9A, 0x03,  // 18 18 2 3 -2 18 2 4 7 5 3 6 8 -1 18 2
    head(true, 2, 16), 0x00, 0x3B, 0x40, 0x35, 0x86, 0x47, 0x9A, 0x13,
    head(true, 3, 16), 0x00, 0x34, 0xB0, 0x35, 0x86, 0x47, 0x9A, 0x03,
    head(true, 1, 16), 0x00, 0x34, 0xB0, 0x35, 0x86, 0x47, 0x9A, 0x03,
};

std::vector<TermSet> table(ModeTable t) {
    std::vector<TermSet> out;
    bool ok = false;
    switch (t) {
        case ModeTable::Fast: ok = unpackTermTable(kFast, sizeof kFast, out); break;
        case ModeTable::Normal: ok = unpackTermTable(kNormal, sizeof kNormal, out); break;
        case ModeTable::High: ok = unpackTermTable(kHigh, sizeof kHigh, out); break;
        case ModeTable::VeryHigh: ok = unpackTermTable(kVeryHigh, sizeof kVeryHigh, out); break;
    }
    if (!ok || out.empty()) out.assign(1, TermSet{1, 2, true, {17}});
    return out;
}

}  // namespace

bool unpackTermTable(const unsigned char* packed, std::size_t length, std::vector<TermSet>& out) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char h = packed[i++];
        TermSet set;
        set.joint = (h & 0x80) != 0;
        set.delta = (h >> 4) & 7;
        set.count = (h & 0x0F) + 1;
        const std::size_t bytes = static_cast<std::size_t>(set.count + 1) / 2;
        if (length - i < bytes) return false;
        for (int k = 0; k < set.count; ++k) {
            const unsigned char b = packed[i + static_cast<std::size_t>(k / 2)];
            const int nibble = (k & 1) ? (b & 0x0F) : (b >> 4);
            set.terms[k] = kSymbols[nibble];
            if (set.terms[k] == 0) return false;
        }
        i += bytes;
        out.push_back(set);
    }
    return true;
}

ModeTable tableOfLevel(unsigned level) {
    switch (level) {
        case 0: return ModeTable::Fast;
        case 2: return ModeTable::High;
        case 3: return ModeTable::VeryHigh;
        default: return ModeTable::Normal;
    }
}

std::vector<TermSet> termSetsForLevel(unsigned level) {
    if (level > 9) level = 9;
    std::vector<TermSet> sets = table(tableOfLevel(level));
    if (level < 4) {
        sets.resize(1);
        return sets;
    }
    // Extra processing: more recipes tried per block at each level.
    static constexpr int kTried[6] = {2, 4, 8, 10, 12, 16};
    const std::vector<TermSet> high = table(ModeTable::High);
    const std::vector<TermSet> veryHigh = table(ModeTable::VeryHigh);
    std::vector<TermSet> all = sets;
    all.insert(all.end(), high.begin(), high.end());
    all.insert(all.end(), veryHigh.begin(), veryHigh.end());
    const std::size_t n = static_cast<std::size_t>(kTried[level - 4]);
    if (all.size() > n) all.resize(n);
    return all;
}

}  // namespace velmora::wavpack

#pragma once
// The decorrelation recipes of the writer's modes. The tables are kept packed (an entry is a
// head byte, then one nibble per term that picks the term from a symbol table) and unpacked
// when a writer opens.
#include <vector>

#include "audio/wavpack/wavpackCodec.h"

namespace velmora::wavpack {

enum class ModeTable { Fast, Normal, High, VeryHigh };

// Unpacks the packed table bytes into recipes; false when they are malformed.
bool unpackTermTable(const unsigned char* packed, std::size_t length, std::vector<TermSet>& out);

// The recipes a writer of `level` (0..9) tries on each block, the first one first.
std::vector<TermSet> termSetsForLevel(unsigned level);

// Which table a level draws its recipes from (levels 4..9 add recipes of the other tables).
ModeTable tableOfLevel(unsigned level);

}  // namespace velmora::wavpack

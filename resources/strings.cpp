#include "resources/strings.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora {
namespace {

struct StringRow {
    std::uint16_t id;
    std::string_view text;
};

// Rows are kept in id order inside each file; the table is sorted once below anyway,
// so files may be included in any order.
constexpr StringRow kRows[] = {
#define VELMORA_STRING(id, name, text) {id, text},
#include "resources/stringRows.inc"
#undef VELMORA_STRING
    {0xFFFF, ""},
};

constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

constexpr auto sortedRows() {
    std::array<StringRow, kRowCount> rows{};
    for (std::size_t i = 0; i < kRowCount; ++i) rows[i] = kRows[i];
    std::sort(rows.begin(), rows.end(), [](const StringRow& a, const StringRow& b) { return a.id < b.id; });
    return rows;
}

constexpr auto kSorted = sortedRows();

constexpr bool idsUnique() {
    for (std::size_t i = 1; i < kSorted.size(); ++i)
        if (kSorted[i].id == kSorted[i - 1].id) return false;
    return true;
}
static_assert(idsUnique(), "two string-table rows share an id");

const StringRow* findRow(unsigned id) {
    if (id >= 0xFFFF) return nullptr;
    auto it =
        std::lower_bound(kSorted.begin(), kSorted.end(), id, [](const StringRow& r, unsigned v) { return r.id < v; });
    if (it == kSorted.end() || it->id != id) return nullptr;
    return &*it;
}

}  // namespace

std::string_view stringText(unsigned id) {
    const StringRow* row = findRow(id);
    return row ? row->text : std::string_view{};
}

bool hasString(unsigned id) { return findRow(id) != nullptr; }

}  // namespace velmora

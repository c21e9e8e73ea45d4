#pragma once
// The string table: every user-visible text of the program, looked up by its numeric id.
// Texts are UTF-8. Each subsystem keeps its own rows in a strings<Subsystem>.inc file
// beside this one, so ids stay grouped by owner; resources/stringIds.h names every id.
#include <string_view>

#include "resources/stringIds.h"

namespace velmora {

// Ids below this are string-table ids wherever a text may be given as a number.
inline constexpr unsigned kMaxStringId = 65536;

// Text of `id`, or an empty view when the table has no such id.
std::string_view stringText(unsigned id);
bool hasString(unsigned id);

}  // namespace velmora

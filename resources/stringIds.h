#pragma once
// The string ids by name, made from the rows themselves (resources/strings*.inc), so that code
// says uiText(sid::MenuFile) or addMessage(sid::LogUsedDriveIsUnknown, ...) instead of a bare
// number, and a row and its name cannot drift apart.
namespace velmora::sid {

enum : unsigned {
#define VELMORA_STRING(id, name, text) name = id,
#include "resources/stringRows.inc"
#undef VELMORA_STRING
};

}  // namespace velmora::sid

#pragma once
// What velmora-cli prints about names it did not make up: file names, drive names, paths.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resources/text.h"

namespace velmora::cli {

// A text fit for a terminal: control characters (C0, DEL, and U+0080-U+009F written in UTF-8)
// become "\xHH" per byte, so a name cannot move the cursor, colour the screen or forge a line
// of output such as "x.log: EAC V1.00, Perfect".
std::string terminalText(std::string_view text);

// o[key] = path, readable. A path that is not valid UTF-8 (the system allows any bytes but "/"
// and NUL) is shown with U+FFFD in its place, and its exact bytes follow as "<key>Bytes", an
// array of numbers 0-255, so that a script can still open the file.
template <class Json>
void setJsonPath(Json& o, const std::string& key, const std::string& path) {
    o[key] = path;
    if (isValidUtf8(path)) return;
    Json bytes = Json::array();
    for (const char c : path) bytes.push_back(static_cast<unsigned char>(c));
    o[key + "Bytes"] = std::move(bytes);
}

// JSON text of `value`; invalid UTF-8 in strings becomes U+FFFD instead of failing.
template <class Json>
std::string jsonText(const Json& value, int indent = 2) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::cli

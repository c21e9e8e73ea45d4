#pragma once
// What velmora-cli prints about names it did not make up: file names, drive names, paths.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resources/text.h"

namespace velmora::cli {

// terminalText (resources/text.h) for names; the same with line ends and TABs kept for texts.
inline std::string terminalLines(std::string_view text) { return terminalText(text, true); }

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

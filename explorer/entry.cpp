#include "explorer/entry.h"

namespace velmora {

std::string_view directoryOf(std::string_view relativeName) {
    const auto slash = relativeName.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view{} : relativeName.substr(0, slash + 1);
}

std::string_view fileNameOf(std::string_view relativeName) {
    const auto slash = relativeName.find_last_of('/');
    return slash == std::string_view::npos ? relativeName : relativeName.substr(slash + 1);
}

std::string_view parentDirectoryOf(std::string_view directory) {
    if (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
    return directoryOf(directory);
}

std::string_view ExplorerEntry::directoryPart() const { return directoryOf(name); }
std::string_view ExplorerEntry::filePart() const { return fileNameOf(name); }

}  // namespace velmora

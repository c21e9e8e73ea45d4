#include "treeFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "velmora-explorer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern + "/";
}

TempTree::~TempTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void TempTree::file(const std::string& relative, const std::string& bytes) {
    const fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempTree::folder(const std::string& relative) { fs::create_directories(fs::path(root_) / relative); }

void TempTree::tracks(const std::string& folder, int count, const std::string& ext, int first) {
    for (int i = first; i < first + count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d - Track%s", i, ext.c_str());
        file(folder.empty() ? name : folder + "/" + name, "audio");
    }
}

void TempTree::fakeLog(const std::string& relative, int kind, int tracks, int verdict, int version) {
    std::ostringstream s;
    s << "FAKELOG " << kind << ' ' << tracks << ' ' << verdict << ' ' << version << '\n';
    file(relative, s.str());
}

SilentLogResult fakeCheck(void*, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string tag;
    SilentLogResult r;
    r.unreadable = !in.is_open();
    if (!(in >> tag) || tag != "FAKELOG") return r;
    in >> r.kind >> r.tracks >> r.verdict >> r.version;
    return r;
}

}  // namespace velmora::test

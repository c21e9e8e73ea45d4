#pragma once
// The drives named by the real logs of ../shared/corpus/logs, as that folder's README tables
// them: file, drive as logged, and the matching name and offset of the offset table (if any).
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct CorpusDrive {
    std::string file;
    std::string logged;
    std::optional<std::string> tableName;  // empty when the table does not list the drive
    int tableOffset = 0;
};

inline std::string corpusDir() { return std::string(VELMORA_SHARED_DIR) + "/corpus/logs"; }
inline std::string offsetTablePath() { return std::string(VELMORA_SHARED_DIR) + "/data/drive-offsets.tsv"; }

inline std::string betweenBackticks(const std::string& cell, std::size_t* end = nullptr) {
    const std::size_t a = cell.find('`');
    const std::size_t b = a == std::string::npos ? a : cell.find('`', a + 1);
    if (b == std::string::npos) return {};
    if (end) *end = b + 1;
    return cell.substr(a + 1, b - a - 1);
}

// Rows of the "Drives and read offsets in the logs" table; empty when the README is absent.
inline std::vector<CorpusDrive> corpusDrives() {
    std::vector<CorpusDrive> rows;
    std::ifstream in(corpusDir() + "/README.md");
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line.find("Drives and read offsets") != std::string::npos;
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::size_t start = 1;
        for (std::size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
            cells.push_back(line.substr(start, bar - start));
        cells.push_back(line.substr(start));
        if (cells.size() != 4) continue;
        CorpusDrive d;
        d.file = betweenBackticks(cells[0]);
        d.logged = betweenBackticks(cells[1]);
        std::size_t end = 0;
        const std::string name = betweenBackticks(cells[3], &end);
        if (!name.empty()) {
            d.tableName = name;
            d.tableOffset = std::stoi(cells[3].substr(end));
        }
        rows.push_back(d);
    }
    return rows;
}

}  // namespace velmora::testing

// Writes the table of translated EAC log texts that the log checker compiles in, from the two
// tables of ../shared/data (read at build time, never committed):
//
//   velmora_eac_languages_gen OUTPUT [LANGUAGES_TSV DETECT_TSV]
//
// LANGUAGES_TSV has the columns language, id, english, translated; DETECT_TSV language,
// name_english, name, log_title. Without them an empty table is written: every log then reads as
// English. Languages keep the order of their first row; texts keep their rows' order, which
// decides between two rows with the same translation.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> readTsv(const char* path, std::size_t columns) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velmora_eac_languages_gen: cannot read %s\n", path);
        std::exit(1);
    }
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header) {
            header = false;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (cells.size() != columns) {
            std::fprintf(stderr, "velmora_eac_languages_gen: %s: a row with %zu cells: %s\n", path, cells.size(),
                         line.c_str());
            std::exit(1);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// A C++ string literal; bytes outside printable ASCII as three-digit octal escapes, which cannot
// run on into the next character.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

struct Language {
    std::string code;
    std::vector<std::pair<std::string, std::string>> texts;  // translated, english
    std::vector<std::string> titles;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: velmora_eac_languages_gen OUTPUT [LANGUAGES_TSV DETECT_TSV]\n");
        return 64;
    }
    std::vector<Language> languages;
    std::map<std::string, std::size_t> index;
    if (argc == 4) {
        for (const auto& row : readTsv(argv[2], 4)) {
            if (row[2].empty() || row[3].empty()) continue;
            auto [it, added] = index.emplace(row[0], languages.size());
            if (added) languages.push_back({row[0], {}, {}});
            languages[it->second].texts.emplace_back(row[3], row[2]);
        }
        for (const auto& row : readTsv(argv[3], 4)) {
            const auto it = index.find(row[0]);
            if (it != index.end() && !row[3].empty()) languages[it->second].titles.push_back(row[3]);
        }
    }
    std::ostringstream out;
    out << "// Generated at build time by velmora_eac_languages_gen; not committed.\n";
    out << "constexpr std::size_t kGeneratedLanguageCount = " << languages.size() << ";\n";
    std::size_t texts = 0, titles = 0;
    out << "constexpr GeneratedText kGeneratedTexts[] = {\n";
    for (const Language& l : languages)
        for (const auto& [translated, english] : l.texts)
            out << "    {" << literal(translated) << ", " << literal(english) << "},\n";
    out << "    {\"\", \"\"}};\n";
    out << "constexpr const char* kGeneratedTitles[] = {\n";
    for (const Language& l : languages)
        for (const std::string& t : l.titles) out << "    " << literal(t) << ",\n";
    out << "    \"\"};\n";
    out << "constexpr GeneratedLanguage kGeneratedLanguages[] = {\n";
    for (const Language& l : languages) {
        out << "    {" << literal(l.code) << ", " << texts << ", " << l.texts.size() << ", " << titles << ", "
            << l.titles.size() << "},\n";
        texts += l.texts.size();
        titles += l.titles.size();
    }
    out << "    {\"\", 0, 0, 0, 0}};\n";

    const std::string text = out.str();
    // Rewritten only when it changed, so that an unchanged table recompiles nothing.
    {
        std::ifstream old(argv[1], std::ios::binary);
        std::stringstream was;
        was << old.rdbuf();
        if (old && was.str() == text) return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        std::fprintf(stderr, "velmora_eac_languages_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// Real logs: which checksums verify, and that every log of the corpus is read to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "logTestKit.h"

namespace velmora {
namespace {

using namespace testkit;

const std::string kCorpus = std::string(VELMORA_SHARED_DIR) + "/corpus/logs/";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colour of every checksum line of a checked text, in order: green verifies as UTF-16, orange
// verifies but the file is not UTF-16, red does not verify.
std::vector<HighlightColour> checksumColours(const Outcome& out) {
    std::vector<HighlightColour> colours;
    for (std::size_t i = 0; i < out.display.lines.size(); ++i) {
        std::string_view l = out.display.lines[i];
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        if (l.substr(0, 17) != "==== Log checksum") continue;
        EXPECT_FALSE(out.display.highlights[i].empty()) << "checksum line " << i + 1 << " was not checked";
        if (!out.display.highlights[i].empty()) colours.push_back(out.display.highlights[i].back().colour);
    }
    return colours;
}

constexpr auto G = HighlightColour::Green;
constexpr auto R = HighlightColour::Red;

// As the corpus README's table "Checksums and signatures" has it for the EAC logs: only the four
// UTF-16 logs with a checksum line verify; every other checksum line stands in a file that was
// changed after ripping. Files not listed have no checksum line.
TEST(LogCorpus, ChecksumsVerifyExactlyWhereTheCorpusSaysSo) {
    const std::map<std::string, std::vector<HighlightColour>> table = {
        {"eac/1.3-good.log", {G}},
        {"eac/abort.log", {R, R}},
        {"eac/bad-htoa.log", {R, R}},
        {"eac/badcombo.log", {R, R}},
        {"eac/htoa-not-ripped-twice.log", {R}},
        {"eac/inconsistent-accuraterip.log", {G}},
        {"eac/perf-hunid.log", {R}},
        {"eac/range-rip.log", {R}},
        {"eac/shitty.log", {R}},
        {"edited/eac-unrecognized-not-all-tracks.log", {G}},
        {"edited/eac-wrong-date.log", {G}},
    };
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".log") continue;
        ++files;
        const std::string name = std::filesystem::relative(entry.path(), kCorpus).generic_string();
        const Outcome out = checkText(readFile(entry.path().string()));
        const auto it = table.find(name);
        const std::vector<HighlightColour> want = it == table.end() ? std::vector<HighlightColour>{} : it->second;
        EXPECT_EQ(checksumColours(out), want) << name;
        int bad = 0, notUnicode = 0;
        for (const LogMessage& m : out.check.messages) {
            bad += m.id == 3170;
            notUnicode += m.id == 3171;
        }
        EXPECT_EQ(bad, std::count(want.begin(), want.end(), R)) << name;
        EXPECT_EQ(notUnicode, 0) << name;
    }
    EXPECT_EQ(files, 43);
}

// A signed log with non-ASCII text after the usual accidents: saved again as UTF-8, its line ends
// changed, its bytes swapped. Widened byte by byte, the UTF-8 copy cannot match; read as UTF-8 it
// does, and is then only "not Unicode".
TEST(LogCorpus, ResavedSignedLogVerifiesThroughItsUtf8Reading) {
    const auto O = HighlightColour::Orange;
    const std::u16string units = utf16Units(readFile(kCorpus + "eac/1.3-good.log"));
    std::string bigEndian = "\xFE\xFF";
    for (char16_t u : units) {
        bigEndian += static_cast<char>(u >> 8);
        bigEndian += static_cast<char>(u & 0xFF);
    }
    const std::string utf8 = toUtf8(units);
    ASSERT_GT(utf8.size(), units.size());  // it does hold non-ASCII letters
    std::string lf = utf8;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    std::string changed = utf8;
    changed[changed.find("Used drive") + 5] = 'D';
    struct Variant {
        const char* what;
        std::string text;
        HighlightColour colour;
        unsigned message;
    } variants[] = {
        {"big endian", bigEndian, G, 0},
        {"UTF-8", utf8, O, 3171},
        {"UTF-8 with LF line ends", lf, O, 3171},
        {"UTF-8 with a changed letter", changed, R, 3170},
    };
    for (const Variant& v : variants) {
        const Outcome out = checkText(v.text);
        EXPECT_EQ(checksumColours(out), std::vector<HighlightColour>{v.colour}) << v.what;
        std::vector<unsigned> found;
        for (const LogMessage& m : out.check.messages)
            if (m.id == 3170 || m.id == 3171) found.push_back(m.id);
        EXPECT_EQ(found, v.message ? std::vector<unsigned>{v.message} : std::vector<unsigned>{}) << v.what;
    }
}

}  // namespace
}  // namespace velmora

// Real logs: which checksums verify, and that every log of the corpus is read to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "logTestKit.h"

namespace velmora {
namespace {

using namespace testkit;

const std::string kCorpus = std::string(VELMORA_SHARED_DIR) + "/corpus/logs/";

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

// The ids of the signature messages a check gave, with their line numbers.
std::vector<std::pair<unsigned, std::uint32_t>> signatureFindings(const LogCheck& check) {
    std::vector<std::pair<unsigned, std::uint32_t>> found;
    for (const LogMessage& m : check.messages)
        if (m.id == 3183 || m.id == 3184) found.emplace_back(m.id, m.line);
    return found;
}

// The five signed XLD logs verify as XLD wrote them; one changed character anywhere in the signed
// text or in the signature breaks it; without the block a log of a signing build misses it. The
// three unsigned logs: only the one of a build that signs (2013) is reported.
TEST(LogCorpus, XldSignaturesVerifyWhereXldSigned) {
    const std::string begin = "\n-----BEGIN XLD SIGNATURE-----\n";
    for (const char* name :
         {"cdr-multi-filename.log", "crc-mismatch.log", "htoa.log", "range-vbox.log", "ripping-error.log"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(kCorpus + "xld/" + name);
        const std::size_t block = text.find(begin);
        ASSERT_NE(block, std::string::npos);
        const auto lineOf = [&](std::size_t offset) {
            return static_cast<std::uint32_t>(
                1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        };
        const std::uint32_t signatureLine = lineOf(block) + 2;
        const Outcome out = checkText(text);
        EXPECT_TRUE(signatureFindings(out.check).empty());
        ASSERT_GE(out.display.highlights.size(), signatureLine);
        ASSERT_FALSE(out.display.highlights[signatureLine - 1].empty());
        EXPECT_EQ(out.display.highlights[signatureLine - 1].back().colour, G);

        // A letter near the start, one in the middle, the last one before the block, and one of
        // the signature: each changed in case.
        std::vector<std::size_t> spots;
        for (std::size_t from : {std::size_t{0}, block / 2, block - 40, block + begin.size() + 50}) {
            std::size_t i = from;
            while (!std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
            spots.push_back(i);
        }
        for (std::size_t spot : spots) {
            std::string changed = text;
            changed[spot] = static_cast<char>(changed[spot] ^ 0x20);
            const Outcome bad = checkText(changed);
            const auto expected = std::vector<std::pair<unsigned, std::uint32_t>>{{3183, signatureLine}};
            EXPECT_EQ(signatureFindings(bad.check), expected) << "changed at " << spot;
            EXPECT_EQ(bad.verdict, LogVerdict::Errors) << "changed at " << spot;
        }

        const std::string cut = text.substr(0, block + 1);
        const Outcome missing = checkText(cut);
        const auto expected = std::vector<std::pair<unsigned, std::uint32_t>>{{3184, lineOf(cut.size())}};
        EXPECT_EQ(signatureFindings(missing.check), expected);
        EXPECT_NE(missing.verdict, LogVerdict::Perfect);
    }
    for (const auto& [name, findings] : std::vector<std::pair<std::string, std::size_t>>{
             {"bad-chardet-no-checksum.log", 1}, {"cdparanoia.log", 0}, {"xld-cdp.log", 0}}) {
        const Outcome out = checkText(readFile(kCorpus + "xld/" + name));
        const auto found = signatureFindings(out.check);
        ASSERT_EQ(found.size(), findings) << name;
        if (findings) {
            EXPECT_EQ(found[0].first, 3184u) << name;
        }
    }
}

}  // namespace
}  // namespace velmora

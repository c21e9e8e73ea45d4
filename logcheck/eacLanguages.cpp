#include "logcheck/eacLanguages.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "logcheck/codePages.h"
#include "logcheck/logInternal.h"

namespace velmora {
namespace {

struct GeneratedText {
    const char* translated;
    const char* english;
};

struct GeneratedLanguage {
    const char* code;
    std::size_t firstText, textCount, firstTitle, titleCount;
};

#include "logcheck/eacLanguageTable.inc"

// Windows' code page for the 8-bit logs of each language; the East Asian ones use multi-byte code
// pages, which we do not read.
int codePageOfCode(std::string_view code) {
    for (std::string_view c : {"bg", "ru"})
        if (code == c) return 1251;
    for (std::string_view c : {"cs", "pl", "sk", "sr"})
        if (code == c) return 1250;
    for (std::string_view c : {"de", "es", "fr", "it", "nl", "se"})
        if (code == c) return 1252;
    return 0;
}

enum TextForm : std::uint8_t { kFormUnknown = 0, kFormUnits = 1, kFormUtf8 = 2, kFormCodePage = 3 };

// Case folding for the matching: ASCII, Latin-1, Latin Extended-A (the letters of the Central
// European languages) and basic Cyrillic.
inline char32_t fold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (c == 0x178) return 0xFF;
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return oddUpper ? ((c & 1) ? c + 1 : c) : ((c & 1) ? c : c + 1);
    }
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::u32string foldedUtf8(std::string_view s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        std::size_t n = decodeUtf8(p + i, s.size() - i, c);
        if (n == 0) n = 1, c = 0xFFFD;
        out.push_back(fold(c));
        i += n;
    }
    return out;
}

std::string_view stripBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Each byte of a code page, folded.
struct FoldedCodePage {
    std::array<char32_t, 256> chars{};
    explicit FoldedCodePage(int codePage) {
        for (int b = 0; b < 256; ++b) chars[b] = fold(codePageToUnicode(codePage, static_cast<unsigned char>(b)));
    }
};

const char32_t* foldedCodePage(int codePage) {
    static const FoldedCodePage cp1250(1250), cp1251(1251), cp1252(1252);
    switch (codePage) {
        case 1250: return cp1250.chars.data();
        case 1251: return cp1251.chars.data();
        default: return cp1252.chars.data();
    }
}

// The original characters of one line, read in the text's form.
struct LineChars {
    const LogCheck& check;
    std::size_t start, length;
    TextForm form;
    const char32_t* bytes;  // the folded code page, for kFormCodePage

    LineChars(const LogCheck& c, std::size_t s, std::size_t n, TextForm f, int codePage)
        : check(c), start(s), length(n), form(f), bytes(f == kFormCodePage ? foldedCodePage(codePage) : nullptr) {}

    // The folded character at column i and how many columns it takes.
    char32_t at(std::size_t i, std::size_t& width) const {
        width = 1;
        switch (form) {
            case kFormCodePage: return bytes[check.text[start + i]];
            case kFormUnits: return fold(check.units[start + i]);
            default: {
                const unsigned char b = check.text[start + i];
                if (b < 0x80) return b >= 'A' && b <= 'Z' ? b + 32 : b;
                char32_t c;
                const std::size_t n = decodeUtf8(check.text + start + i, length - i, c);
                if (n == 0) return 0xFFFD;
                width = n;
                return fold(c);
            }
        }
    }
};

// Translations of one language, keyed by their folded characters. The first row of a text wins.
class Trie {
public:
    Trie() : nodes_{{0, -1, -1, -1}} { rootIndex_.fill(-1); }

    void add(const std::u32string& key, int text) {
        std::int32_t node = 0;
        for (char32_t c : key) {
            std::int32_t child = find(node, c);
            if (child < 0) {
                child = static_cast<std::int32_t>(nodes_.size());
                nodes_.push_back({c, -1, nodes_[node].child, -1});
                nodes_[node].child = child;
                if (node == 0 && c < kRootIndexed) rootIndex_[c] = child;
            }
            node = child;
        }
        if (nodes_[node].text < 0) nodes_[node].text = text;
    }

    struct Match {
        int text = -1;
        std::size_t end = 0;
    };

    // The longest text that begins at column `from`; with `whole`, only one that ends at the
    // line's end.
    Match walk(const LineChars& line, std::size_t from, bool whole) const {
        Match best;
        std::int32_t node = 0;
        std::size_t i = from;
        while (i < line.length) {
            std::size_t width;
            const char32_t c = line.at(i, width);
            const std::int32_t child = find(node, c);
            if (child < 0) break;
            node = child;
            i += width;
            if (nodes_[node].text >= 0 && (!whole || i == line.length)) best = {nodes_[node].text, i};
        }
        return best;
    }

private:
    struct Node {
        char32_t ch;
        std::int32_t child, sibling, text;
    };
    // Every line starts a walk at the root, which has the most children: those of the Latin and
    // Cyrillic letters are found directly.
    static constexpr char32_t kRootIndexed = 0x500;

    std::int32_t find(std::int32_t node, char32_t c) const {
        if (node == 0 && c < kRootIndexed) return rootIndex_[c];
        if (!slots_.empty() && c <= 0xFFFF) {
            const std::uint32_t key = slotKey(node, c);
            for (std::size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
                if (slots_[i].key == 0) return -1;
                if (slots_[i].key == key) return slots_[i].child;
            }
        }
        if (!slots_.empty() && c <= 0xFFFF) return -1;
        std::int32_t child = nodes_[node].child;
        while (child >= 0 && nodes_[child].ch != c) child = nodes_[child].sibling;
        return child;
    }

    // Once all texts are in, every edge goes into an open-addressing table: the walks then cost a
    // probe or two per character instead of a scan of the siblings.
    // Keys are the node (below 65535) and a character of the Basic Multilingual Plane; 0 marks an
    // empty slot. Edges beyond that stay in the sibling lists.
    struct Slot {
        std::uint32_t key;
        std::int32_t child;
    };
    static std::uint32_t slotKey(std::int32_t node, char32_t c) {
        return static_cast<std::uint32_t>(node + 1) << 16 | static_cast<std::uint32_t>(c);
    }
    std::size_t slotOf(std::uint32_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B1u) >> 8) & (slots_.size() - 1);
    }

public:
    void finish() {
        if (nodes_.size() >= 0xFFFF) return;
        std::size_t size = 16;
        while (size < nodes_.size() * 2) size *= 2;
        std::vector<Slot> slots(size, Slot{0, -1});
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            for (std::int32_t child = nodes_[n].child; child >= 0; child = nodes_[child].sibling) {
                if (nodes_[child].ch > 0xFFFF) return;  // not for this table: keep the sibling lists
                const std::uint32_t key = slotKey(static_cast<std::int32_t>(n), nodes_[child].ch);
                std::size_t i = static_cast<std::size_t>((key * 0x9E3779B1u) >> 8) & (size - 1);
                while (slots[i].key != 0) i = (i + 1) & (size - 1);
                slots[i] = {key, child};
            }
        slots_.swap(slots);
    }

private:
    std::vector<Node> nodes_;
    std::array<std::int32_t, kRootIndexed> rootIndex_;
    std::vector<Slot> slots_;
};

// What a matched text becomes. A translation that ends in a colon where its English does not
// ("Read offset correction" as "... de Lectura : ") is also entered without the colon, for lines
// padded differently; matched whole, its colon counts only when another colon follows.
struct Entry {
    std::string_view english;
    bool colonKey;
};

struct Language {
    std::vector<EacTextPair> pairs;            // as generated
    std::vector<Entry> entries;                // by trie text number
    std::vector<std::string_view> titles;      // as generated
    std::vector<std::u32string> foldedTitles;  // stripped of trailing blanks
    Trie trie;
    int codePage = 0;
};

std::string_view withoutColon(std::string_view s) {
    if (s.empty() || s.back() != ':') return s;
    s.remove_suffix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Tables {
    std::vector<Language> languages;  // index 0 stands for English and stays empty

    Tables() : languages(kGeneratedLanguageCount + 1) {
        for (std::size_t l = 0; l < kGeneratedLanguageCount; ++l) {
            const GeneratedLanguage& g = kGeneratedLanguages[l];
            Language& lang = languages[l + 1];
            lang.codePage = codePageOfCode(g.code);
            for (std::size_t i = 0; i < g.textCount; ++i) {
                const GeneratedText& t = kGeneratedTexts[g.firstText + i];
                lang.pairs.push_back({t.translated, t.english});
                const std::string_view key = stripBlanks(t.translated);
                const std::string_view english = stripBlanks(t.english);
                if (key.empty() || english.empty()) continue;
                const bool colonKey = key.back() == ':' && english.back() != ':';
                lang.trie.add(foldedUtf8(key), static_cast<int>(lang.entries.size()));
                lang.entries.push_back({english, colonKey});
                const std::string_view shortKey = withoutColon(key);
                if (shortKey.size() < key.size() && !shortKey.empty()) {
                    lang.trie.add(foldedUtf8(shortKey), static_cast<int>(lang.entries.size()));
                    lang.entries.push_back({withoutColon(english), false});
                }
            }
            lang.trie.finish();
            for (std::size_t i = 0; i < g.titleCount; ++i) {
                std::string_view title = kGeneratedTitles[g.firstTitle + i];
                lang.titles.push_back(title);
                while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
                if (!title.empty()) lang.foldedTitles.push_back(foldedUtf8(title));
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

const Language* languageAt(int language) {
    const Tables& t = tables();
    return language >= 1 && static_cast<std::size_t>(language) < t.languages.size()
               ? &t.languages[static_cast<std::size_t>(language)]
               : nullptr;
}

TextForm settleForm(LogCheck& check) {
    if (check.textForm == kFormUnknown) {
        if (check.units)
            check.textForm = kFormUnits;
        else if (isValidUtf8(check.text, check.textSize))
            check.textForm = kFormUtf8;
        else
            check.textForm = kFormCodePage;
    }
    return static_cast<TextForm>(check.textForm);
}

bool beginsWith(const LineChars& line, const std::u32string& folded) {
    std::size_t i = 0;
    for (char32_t c : folded) {
        if (i >= line.length) return false;
        std::size_t width;
        if (line.at(i, width) != c) return false;
        i += width;
    }
    return true;
}

}  // namespace

int eacLanguageCount() { return static_cast<int>(tables().languages.size()) - 1; }

std::string_view eacLanguageCode(int language) {
    return languageAt(language) ? kGeneratedLanguages[language - 1].code : "en";
}

std::span<const EacTextPair> eacLanguageTexts(int language) {
    const Language* l = languageAt(language);
    return l ? std::span<const EacTextPair>(l->pairs) : std::span<const EacTextPair>();
}

std::span<const std::string_view> eacLanguageTitles(int language) {
    const Language* l = languageAt(language);
    return l ? std::span<const std::string_view>(l->titles) : std::span<const std::string_view>();
}

int eacLanguageCodePage(int language) {
    const Language* l = languageAt(language);
    return l ? l->codePage : 0;
}

int detectEacLanguage(LogCheck& check, std::size_t start, std::size_t length) {
    if (eacLanguageCount() == 0 || length == 0) return 0;
    const TextForm form = settleForm(check);
    for (int language = 1; language <= eacLanguageCount(); ++language) {
        const Language& l = *languageAt(language);
        if (form == kFormCodePage && l.codePage == 0) continue;
        const LineChars line{check, start, length, form, l.codePage};
        for (const std::u32string& title : l.foldedTitles)
            if (beginsWith(line, title)) return language;
    }
    return 0;
}

void EacLineTranslator::addPiece(std::size_t origBegin, std::size_t origEnd, std::string_view text, bool replaced) {
    const std::size_t outBegin = line_.size();
    line_.append(text);
    pieces_[count_++] = {outBegin, line_.size(), origBegin, origEnd, replaced};
}

bool EacLineTranslator::translate(const LogCheck& check, std::size_t start, std::size_t length) {
    const Language* l = languageAt(check.language);
    if (!l || length == 0) return false;
    const LineChars line{check, start, length, static_cast<TextForm>(check.textForm), l->codePage};
    const unsigned char* t = check.text + start;

    std::size_t from = 0;
    while (from < length && t[from] == ' ') ++from;
    Trie::Match label = l->trie.walk(line, from, false);
    std::size_t labelBegin = from;
    if (label.text < 0 && length - from > 5 &&
        std::string_view(reinterpret_cast<const char*>(t + from), 5) == "==== ") {
        labelBegin = from + 5;
        label = l->trie.walk(line, labelBegin, false);
    }
    if (label.text >= 0 && l->entries[static_cast<std::size_t>(label.text)].colonKey) {
        std::size_t next = label.end;
        while (next < length && t[next] == ' ') ++next;
        if (next >= length || t[next] != ':') {
            // Its colon is the value's: the label ends before it and its blanks.
            std::size_t colon = label.end;
            while (colon > labelBegin && t[colon - 1] != ':') --colon;
            if (colon > labelBegin) --colon;
            while (colon > labelBegin && (t[colon - 1] == ' ' || t[colon - 1] == '\t')) --colon;
            label.end = colon;
        }
    }
    const std::size_t afterLabel = label.text >= 0 ? label.end : 0;
    Trie::Match value;
    std::size_t valueBegin = length;
    if (const void* colon = afterLabel < length ? std::memchr(t + afterLabel, ':', length - afterLabel) : nullptr) {
        valueBegin = static_cast<std::size_t>(static_cast<const unsigned char*>(colon) - t) + 1;
        while (valueBegin < length && t[valueBegin] == ' ') ++valueBegin;
        if (valueBegin < length) value = l->trie.walk(line, valueBegin, true);
    }
    if (label.text < 0 && value.text < 0) return false;

    line_.clear();
    count_ = 0;
    const auto original = [&](std::size_t b, std::size_t e) {
        if (b < e) addPiece(b, e, std::string_view(reinterpret_cast<const char*>(t + b), e - b), false);
    };
    std::size_t at = 0;
    if (label.text >= 0) {
        original(0, labelBegin);
        addPiece(labelBegin, label.end, l->entries[static_cast<std::size_t>(label.text)].english, true);
        at = label.end;
    }
    if (value.text >= 0) {
        original(at, valueBegin);
        addPiece(valueBegin, length, l->entries[static_cast<std::size_t>(value.text)].english, true);
        at = length;
    }
    original(at, length);
    return true;
}

void EacLineTranslator::mapRange(std::size_t& begin, std::size_t& end) const {
    if (count_ == 0) return;
    const Piece& last = pieces_[count_ - 1];
    std::size_t b = last.origEnd, e = last.origEnd;
    for (int i = 0; i < count_; ++i) {
        const Piece& p = pieces_[i];
        if (begin >= p.outBegin && begin < p.outEnd) {
            b = p.replaced ? p.origBegin : p.origBegin + (begin - p.outBegin);
            break;
        }
    }
    if (end == 0) e = 0;
    for (int i = 0; i < count_; ++i) {
        const Piece& p = pieces_[i];
        if (end > p.outBegin && end <= p.outEnd) {
            e = p.replaced ? p.origEnd : p.origBegin + (end - p.outBegin);
            break;
        }
    }
    begin = b;
    end = e < b ? b : e;
}

}  // namespace velmora

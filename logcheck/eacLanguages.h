#pragma once
// Exact Audio Copy logs written in another language. The language is told by the log's title
// line ("EAC extraction logfile from" in that language); from there on each line is put into
// English before the rules see it: the label that begins the line (after its indentation, or
// after "==== " on the checksum line) and the whole value after the first colon behind it. Both
// are matched ignoring case, longest text first, in the log's own characters.
//
// The table is built from the public EAC translation tables at build time. Language 0 is English
// and means "read as it stands"; a language the table does not know reads the same way.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "logcheck/logCheck.h"

namespace velmora {

// One row of a language: the translation as EAC writes it (UTF-8, blanks included) and its English.
struct EacTextPair {
    std::string_view translated;
    std::string_view english;
};

// Languages known (1..count).
int eacLanguageCount();
// "ru", "es", ...; "en" for 0 and for numbers out of range.
std::string_view eacLanguageCode(int language);
std::span<const EacTextPair> eacLanguageTexts(int language);
// Title texts of a language (UTF-8); a log in it has a line that begins with one of them.
std::span<const std::string_view> eacLanguageTitles(int language);
// The single-byte code page of the language's 8-bit logs (1250, 1251, 1252), or 0 where it has
// none we read (Chinese, Japanese, Korean: their 8-bit logs read as today).
int eacLanguageCodePage(int language);

// The language whose title the trimmed line at [start, start + length) of the check's text begins
// with, or 0. The first call of a check settles how the text's characters are read.
int detectEacLanguage(LogCheck& check, std::size_t start, std::size_t length);

// One line of a log in check.language, in English.
class EacLineTranslator {
public:
    // The trimmed line at [start, start + length) of the check's text. False when nothing in it
    // is translated: the line then reads as it stands.
    bool translate(const LogCheck& check, std::size_t start, std::size_t length);
    // The English line (8-bit characters, like the line it replaces).
    std::string_view text() const { return line_; }
    // A column range of the English line as the range of the original line that it came from; a
    // range that touches a replaced text covers that text whole.
    void mapRange(std::size_t& begin, std::size_t& end) const;

private:
    struct Piece {
        std::size_t outBegin, outEnd, origBegin, origEnd;
        bool replaced;
    };
    void addPiece(std::size_t origBegin, std::size_t origEnd, std::string_view text, bool replaced);

    std::string line_;
    Piece pieces_[5] = {};
    int count_ = 0;
};

}  // namespace velmora

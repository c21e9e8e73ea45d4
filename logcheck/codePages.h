#pragma once
// Windows code pages 1250 (Central European), 1251 (Cyrillic) and 1252 (Western): the 8-bit texts
// that Exact Audio Copy wrote before it wrote UTF-16.

namespace velmora {

// Whether `codePage` is one of the three; any other number is read as 1252 by the functions below.
bool isSingleByteCodePage(int codePage);
char16_t codePageToUnicode(int codePage, unsigned char byte);
// The byte of a character in the code page, or -1 when it has none.
int unicodeToCodePage(int codePage, char16_t unit);

}  // namespace velmora

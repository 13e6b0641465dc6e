// The shared text operations: searching, cutting, splitting and class tests on
// 8-bit byte strings. Positions are 1-based and 0 means "not found". Every
// operation is a pure function of its arguments and the two tables, which
// initTextTables() builds once at start, after setlocale(LC_ALL, "").
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using CharSet = std::bitset<256>;
using ClassMask = std::uint16_t;

enum : ClassMask {
  ClassUpper = 0x0001,
  ClassLower = 0x0002,
  ClassAsciiUpper = 0x0004,
  ClassAsciiLower = 0x0008,
  ClassPunct = 0x0010,
  ClassDigit = 0x0020,
  ClassInteger = 0x0040,
  ClassDecimal = 0x0080,
  ClassFloat = 0x0100,
  ClassDelimiter = 0x0200,
  ClassControl = 0x0400,
};

// Entry k: the upper-case form of the byte k in the current 8-bit locale.
extern unsigned char UpperCaseTable[256];
// Entry k: the class flags of the byte k.
extern ClassMask CharClassTable[256];

// Builds both tables from the C library's classification in the current
// locale. Safe to call again (tests switch locales).
void initTextTables();

// Position of the first needle in text at or after start (below 1 counts as
// 1); 0 when absent or when needle is empty.
int FindText(std::string_view needle, std::string_view text, int start, bool ignoreCase);
// What follows the first separator found from start; empty when absent.
std::string TextAfter(std::string_view separator, std::string_view text, int start);
// What precedes the first separator found from start (from position 1 on);
// the whole text when absent.
std::string TextBefore(std::string_view separator, std::string_view text, int start);
// Appends the words of text (runs of characters outside delimiters) to list.
std::vector<std::string>& SplitWords(std::string_view text, std::vector<std::string>& list,
                                     const CharSet& delimiters);
// The characters of text whose class shares a flag with mask, in order.
std::string KeepClass(std::string_view text, ClassMask mask);
// Only the digits "0" to "9" of text.
std::string DigitsOnly(std::string_view text);
// How many characters of text are in set.
int CountChars(std::string_view text, const CharSet& set);
// The value of the float-class characters of text in the user's locale; 0 when
// they do not form a number.
double NumberFrom(std::string_view text);

// [sign] digits [separator digits] [E [sign] digits], at least one digit
// before the exponent and nothing else; no number otherwise.
std::optional<double> parseDecimal(std::string_view text, char separator);
// An optionally signed decimal integer that fits Int (std::int32_t or
// std::int64_t), blanks and tabs around it allowed; no number otherwise.
template <typename Int = std::int32_t>
std::optional<Int> parseInteger(std::string_view text);
// text without the blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// A character set holding the given characters.
CharSet makeCharSet(std::string_view chars);

// Case-insensitive three-way comparison through UpperCaseTable: the order of
// the sorted URL lists.
int compareTextIgnoreCase(std::string_view a, std::string_view b);
// A hash that is equal for texts that compare equal ignoring case.
std::uint64_t hashTextIgnoreCase(std::string_view text);
// The text mapped through UpperCaseTable.
std::string foldCase(std::string_view text);

// "%XX" as its byte; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text);
// Every byte but RFC 3986's unreserved ones as "%XX", so the text cannot end
// a URL's user or password part early.
std::string percentEncoded(std::string_view text);
// The ASCII lower-case form: A to Z become a to z, every other byte stays,
// whatever the locale (header field names, schemes, fixed words of files).
char asciiLower(char c);
std::string asciiLower(std::string_view text);
// Leading and trailing bytes with codes 0 to 32 removed.
std::string trimControls(std::string_view text);
// The same, as a view into text.
std::string_view trimControlsView(std::string_view text);
// The length of the valid UTF-8 sequence at the front of text (not empty),
// with its code point; 0 when its first byte starts none (overlong forms,
// surrogates and code points above U+10FFFF are invalid). For the outputs
// that must be valid UTF-8 whatever bytes a server sent.
size_t utf8SequenceLength(std::string_view text, char32_t& codePoint);
// Whether text begins with prefix, ignoring case (FindText gives 1).
bool startsWithText(std::string_view prefix, std::string_view text);

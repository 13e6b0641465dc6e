/*
 * Does byte-wise text work on two 256-entry tables, which initTextTables() must fill before case
 * folding or class filtering is used. The cutting functions and the prefix test go through
 * FindText, so its 1-based positions and its 0 for an empty needle decide their results.
 * Comparison, hashing and folding share UpperCaseTable and so agree on which texts are equal.
 * NumberFrom filters by class and then parses strictly, while the ASCII, UTF-8 and percent
 * functions need neither table.
 */
#include "base/text_utils.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/locale_format.h"

// All zero until initTextTables() runs; until then any two bytes would compare equal when case is
// ignored.
unsigned char UpperCaseTable[256];
ClassMask CharClassTable[256];

namespace {

// char may be signed, so a byte above 127 would otherwise become a negative table index.
inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }

inline bool same(char a, char b, bool ignoreCase) {
  return ignoreCase ? UpperCaseTable[byte(a)] == UpperCaseTable[byte(b)] : a == b;
}

// Compares needle with text at the 0-based position p: first characters,
// then the rest from the needle's end backwards.
inline bool matchAt(std::string_view needle, std::string_view text, size_t p, bool ignoreCase) {
  if (!same(needle[0], text[p], ignoreCase)) return false;
  // Stops at 1 because k is unsigned and the first character is already checked; a one-character
  // needle skips the loop. The caller guarantees a non-empty needle that fits in text at p.
  for (size_t k = needle.size() - 1; k >= 1; --k)
    if (!same(needle[k], text[p + k], ignoreCase)) return false;
  return true;
}

}  // namespace

// Overwrites every entry, so a second call leaves no flags of the former locale. Texts folded and
// hashes computed earlier are not updated.
void initTextTables() {
  for (int k = 0; k < 256; ++k) {
    // Bytes that the locale cannot classify on their own (above 127 in a
    // UTF-8 locale) fold to themselves and carry no locale class.
    const int upper = std::toupper(k);
    UpperCaseTable[k] = (upper >= 0 && upper < 256) ? static_cast<unsigned char>(upper) : static_cast<unsigned char>(k);
    // ASCII letters get their fixed capital whatever the locale's toupper says, for example 97
    // becomes 65.
    if (k >= 'a' && k <= 'z') UpperCaseTable[k] = static_cast<unsigned char>(k - 32);

    ClassMask flags = 0;
    if (std::isupper(k)) flags |= ClassUpper;
    if (std::islower(k)) flags |= ClassLower;
    if (std::ispunct(k)) flags |= ClassPunct;
    if (k >= 'A' && k <= 'Z') flags |= ClassAsciiUpper;
    if (k >= 'a' && k <= 'z') flags |= ClassAsciiLower;
    const bool digit = k >= '0' && k <= '9';
    if (digit) flags |= ClassDigit;
    if (digit || k == '+' || k == '-') flags |= ClassInteger;
    // Codes 43 to 46 are "+", ",", "-" and ".", so both usual decimal separators pass the filter
    // in every locale.
    if (digit || (k >= 43 && k <= 46)) flags |= ClassDecimal;
    if (digit || (k >= 43 && k <= 46) || k == 'E' || k == 'e') flags |= ClassFloat;
    if ((k >= 1 && k <= 47) || (k >= 58 && k <= 64) || (k >= 91 && k <= 95) || (k >= 123 && k <= 126))
      flags |= ClassDelimiter;
    if (k < 32) flags |= ClassControl;
    CharClassTable[k] = flags;
  }
}

int FindText(std::string_view needle, std::string_view text, int start, bool ignoreCase) {
  if (start < 1) start = 1;
  const long long length = static_cast<long long>(text.size());
  if (length < start) return 0;
  // Also keeps the subtraction below from wrapping. With "xabab" and start 5 one character is
  // left, so the needle "ab" gives 0.
  if (needle.empty() || static_cast<long long>(needle.size()) > length - start + 1) return 0;
  const size_t last = text.size() - needle.size();
  for (size_t p = static_cast<size_t>(start - 1); p <= last; ++p)
    if (matchAt(needle, text, p, ignoreCase)) return static_cast<int>(p + 1);
  return 0;
}

std::string TextAfter(std::string_view separator, std::string_view text, int start) {
  const int p = FindText(separator, text, start, false);
  if (p <= 0) return {};
  // p is 1-based, so p - 1 + separator.size() is the 0-based offset just past the separator. For
  // ":" in "abc:" that is 4, the text's size, which substr accepts and answers with an empty
  // string, the same result as for a missing separator.
  return std::string(text.substr(p - 1 + separator.size()));
}

std::string TextBefore(std::string_view separator, std::string_view text, int start) {
  const int p = FindText(separator, text, start, false);
  if (p <= 0) return std::string(text);
  return std::string(text.substr(0, p - 1));
}


std::vector<std::string>& SplitWords(std::string_view text, std::vector<std::string>& list,
                                     const CharSet& delimiters) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && delimiters.test(byte(text[i]))) ++i;
    const size_t begin = i;
    while (i < text.size() && !delimiters.test(byte(text[i]))) ++i;
    // Trailing delimiters take i to the end with begin equal to it, and this test keeps that empty
    // word out.
    if (i > begin) list.emplace_back(text.substr(begin, i - begin));
  }
  return list;
}

std::string KeepClass(std::string_view text, ClassMask mask) {
  size_t count = 0;
  for (char c : text)
    if (CharClassTable[byte(c)] & mask) ++count;
  std::string result;
  result.reserve(count);
  for (char c : text)
    if (CharClassTable[byte(c)] & mask) result.push_back(c);
  return result;
}

std::string DigitsOnly(std::string_view text) { return KeepClass(text, ClassDigit); }

int CountChars(std::string_view text, const CharSet& set) {
  int count = 0;
  for (char c : text)
    if (set.test(byte(c))) ++count;
  return count;
}

double NumberFrom(std::string_view text) {
  if (text.empty()) return 0;
  // The filter drops blanks and units but keeps any "e": "3 s" becomes "3", while "3 sec" becomes
  // "3e", fails to parse and gives 0. A result of 0 can therefore mean either zero or no number.
  return parseDecimal(KeepClass(text, ClassFloat), decimalSeparator()).value_or(0);
}

// Checks the grammar by hand while copying the number into a form from_chars accepts, which has
// "." as separator and no leading plus. With "," as separator, "-1,5E+2" is copied as "-1.5e2" and
// gives -150.
std::optional<double> parseDecimal(std::string_view text, char separator) {
  std::string plain;  // the same number in from_chars' syntax
  size_t i = 0;
  // Copies a run of digits, moves i past it and returns its length, so that callers can reject an
  // empty run.
  const auto digits = [&] {
    const size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') plain.push_back(text[i++]);
    return i - begin;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain.push_back('-');
    ++i;
  }
  size_t mantissaDigits = digits();
  if (i < text.size() && text[i] == separator) {
    plain.push_back('.');
    ++i;
    mantissaDigits += digits();
  }
  // Digits on either side of the separator suffice: ".5" passes, "." and "E5" do not.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    plain.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') plain.push_back('-');
      ++i;
    }
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A value outside double's range, such as 1e999, is reported as no number rather than as
  // infinity.
  if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return std::nullopt;
  return value;
}

template <typename Int>
std::optional<Int> parseInteger(std::string_view text) {
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude may reach the type's maximum, or one more when negative.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests magnitude * 10 + digit > limit without overflowing. For a positive 32-bit value at
    // 214748364, the digit 7 gives a bound of 214748364 and passes, while 8 gives 214748363 and is
    // rejected.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Modular conversion: -limit comes out as the type's minimum.
  return static_cast<Int>(negative ? 0 - magnitude : magnitude);
}

// The template's body is visible only in this source file, so other files can link just these two
// widths. A further type needs its own line here.
template std::optional<std::int32_t> parseInteger<std::int32_t>(std::string_view text);
template std::optional<std::int64_t> parseInteger<std::int64_t>(std::string_view text);

std::string_view trimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

CharSet makeCharSet(std::string_view chars) {
  CharSet set;
  for (char c : chars) set.set(byte(c));
  return set;
}

int compareTextIgnoreCase(std::string_view a, std::string_view b) {
  // Sorted lists of URLs share long prefixes: identical bytes are skipped
  // without the table, which is only asked where the bytes differ.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t k = 0;
  // Compares eight bytes at a time; memcpy avoids unaligned reads. Only equality is tested, so the
  // machine's byte order does not matter. On a difference k stays at the block's start and the
  // loop below finds the byte.
  for (std::uint64_t x, y; k + 8 <= n; k += 8) {
    std::memcpy(&x, a.data() + k, 8);
    std::memcpy(&y, b.data() + k, 8);
    if (x != y) break;
  }
  for (; k < n; ++k) {
    if (a[k] == b[k]) continue;
    // Differences that are only case give 0 and the scan goes on. "_" against "z" is 95 - 90 = 5,
    // so "_" sorts after the letters.
    const int d = int(UpperCaseTable[byte(a[k])]) - int(UpperCaseTable[byte(b[k])]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Must fold through the same table as compareTextIgnoreCase, or texts that compare equal could
// hash differently.
std::uint64_t hashTextIgnoreCase(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the folded bytes
  for (char c : text) hash = (hash ^ UpperCaseTable[byte(c)]) * 0x100000001b3ull;
  return hash;
}

std::string foldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(UpperCaseTable[byte(c)]);
  return folded;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

// Without the unsigned cast, bytes above 127 could count as negative and be trimmed too. The view
// is valid only as long as the storage behind text.
std::string_view trimControlsView(std::string_view text) {
  while (!text.empty() && byte(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && byte(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string trimControls(std::string_view text) { return std::string(trimControlsView(text)); }

// An empty prefix gives false, because FindText never finds an empty needle.
bool startsWithText(std::string_view prefix, std::string_view text) {
  return FindText(prefix, text, 1, true) == 1;
}

// Decodes by lead byte, then checks the result. E2 82 AC starts with 2, becomes 0x82 and then
// 0x20AC, with length 3. When 0 is returned, codePoint is left unchanged.
size_t utf8SequenceLength(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    codePoint = lead;
    // C0 and C1 are left out below because they could only start overlong forms, and leads above
    // F4 would exceed U+10FFFF.
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  // least catches the longer overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    // Decodes in a single pass, so "%2541" gives "%41" and not "A". The length test lets a final
    // "%41" through but leaves a cut-off "%4" as it is.
    if (text[k] == '%' && k + 2 < text.size() && hexValue(text[k + 1]) >= 0 && hexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[k + 1]) * 16 + hexValue(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

std::string percentEncoded(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // isalnum may accept bytes above 127 in some locales; the second test keeps those encoded. "%"
    // is encoded too, as "%25", so encoding twice changes the text again.
    if (std::isalnum(byte) && byte < 128)
      out += c;
    else if (c == '-' || c == '.' || c == '_' || c == '~')
      out += c;
    else
      out += {'%', digits[byte >> 4], digits[byte & 15]};
  }
  return out;
}

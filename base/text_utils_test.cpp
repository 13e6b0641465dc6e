/*
 * Checks the text functions mostly through tables of cases, each loop printing the failing input.
 * The lookup tables must already be filled when these tests run, since none of them calls
 * initTextTables(). The number tests also change the decimal separator, which other code shares,
 * so their fixture restores it.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/locale_format.h"

namespace {

// expected is a 1-based position, with 0 for not found. needle is a C string and ends at its first
// zero byte, so needles containing one are tested separately.
struct FindCase {
  const char* needle;
  std::string text;
  int start;
  bool ignoreCase;
  int expected;
};

TEST(FindText, PositionsStartsAndCaseModes) {
  // "xabab" holds "ab" at 2 and 4, so a start of 3 must give 4, and starts below 1 must behave
  // like 1. Start 6 lies past the five characters.
  const FindCase cases[] = {
      {"location:", "Location: /x", 1, true, 1},
      {"location:", "Location: /x", 1, false, 0},
      {"ab", "xabab", 3, false, 4},
      {"ab", "xabab", 0, false, 2},
      {"ab", "xabab", -5, false, 2},
      {"ab", "xabab", 6, false, 0},
      {"ab", "xabab", 5, false, 0},  // only one character left from start
      {"AB", "xabab", 3, true, 4},   // start honoured when ignoring case
      {"", "abc", 1, false, 0},
      {"", "abc", 1, true, 0},
      {"abc", "", 1, false, 0},
      {"abc", "", 1, true, 0},
      {"abc", "abc", 1, false, 1},
      {"abcd", "abc", 1, false, 0},
      {"c", "abc", 3, false, 3},
      {"aab", "aaab", 1, false, 2},    // a failed candidate does not skip the next one
      {"a\x01" "b", "xa\x01" "b", 1, false, 2},
      {"HTTP://", "http://host/", 1, true, 1},
      {"x", "abc", 1, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.needle, c.text, c.start, c.ignoreCase), c.expected)
        << "needle '" << c.needle << "' text '" << c.text << "' start " << c.start << " ignoreCase " << c.ignoreCase;
}

TEST(FindText, IgnoreCaseComparesThroughTheUpperCaseTable) {
  // Every byte matches its own table entry, including bytes above 127 and
  // the byte 0 inside a text.
  for (int k = 1; k < 256; ++k) {
    // FindText folds both sides, so the table entry is folded a second time here. The match
    // therefore also requires that folding an upper-case form leaves it unchanged.
    const std::string needle(1, static_cast<char>(k));
    const std::string folded(1, static_cast<char>(UpperCaseTable[k]));
    EXPECT_EQ(FindText(needle, folded, 1, true), 1) << k;
  }
  // The explicit lengths keep the zero byte, at which a plain literal would end. The match starts
  // at position 2 and pairs "c" with "C" behind the zero.
  EXPECT_EQ(FindText(std::string("b\0c", 3), std::string("ab\0C", 4), 1, true), 2);
  // "_" (95) and "[" (91) are not letters: they only match themselves.
  EXPECT_EQ(FindText("_", "[", 1, true), 0);
}

// One row serves both functions: a missing separator gives an empty after and the whole text as
// before.
struct CutCase {
  const char* separator;
  const char* text;
  int start;
  const char* after;
  const char* before;
};

TEST(TextAfterBefore, CutAtFirstSeparatorFromStart) {
  // In "a->b->c" the separators stand at 2 and 5. From start 3 the second is found, so "c" follows
  // it and the first four characters, "a->b", precede it. From 7 only one character is left, too
  // few for "->".
  const CutCase cases[] = {
      {":", "Location: /x", 1, " /x", "Location"},
      {":", "abc", 1, "", "abc"},
      {" ", "200 OK", 1, "OK", "200"},
      {" ", "200", 1, "", "200"},
      {":", "abc:", 1, "", "abc"},
      {":", ":abc", 1, "abc", ""},
      {"", "abc", 1, "", "abc"},     // an empty separator is never found
      {"->", "a->b->c", 1, "b->c", "a"},
      {"->", "a->b->c", 2, "b->c", "a"},
      {"->", "a->b->c", 3, "c", "a->b"},  // the before-form still begins at 1
      {"->", "a->b->c", 7, "", "a->b->c"},
      {"X", "axb", 1, "", "axb"},  // exact comparison
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextAfter(c.separator, c.text, c.start), c.after) << c.text << " from " << c.start;
    EXPECT_EQ(TextBefore(c.separator, c.text, c.start), c.before) << c.text << " from " << c.start;
  }
}

TEST(SplitWords, RunsOfDelimitersGiveNoEmptyWords) {
  const CharSet comma = makeCharSet(",");
  struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {",a,,b,", {"a", "b"}},
      {"", {}},
      {",,,", {}},
      {"abc", {"abc"}},
      {"URL,Response,,Type", {"URL", "Response", "Type"}},
  };
  for (const auto& c : cases) {
    // A new list for each case, since SplitWords appends and would carry over the words of the
    // previous one.
    std::vector<std::string> list;
    EXPECT_EQ(SplitWords(c.text, list, comma), c.words) << c.text;
  }
  // Entries already in the list stay in front; several delimiters at once.
  std::vector<std::string> list{"kept"};
  // The leading blank, the double blank and the final ";" must add no empty entries.
  SplitWords(" a;b  c;", list, makeCharSet(" ;"));
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b", "c"}));
}

TEST(ClassOperations, KeepClassDigitsOnlyCountChars) {
  EXPECT_EQ(DigitsOnly("Use 30 streams"), "30");
  EXPECT_EQ(DigitsOnly("abc"), "");
  // Sign, separator and exponent letter all go, which joins 1, 5 and 3 into "153".
  EXPECT_EQ(DigitsOnly("+1,5e-3"), "153");
  EXPECT_EQ(KeepClass("x+1,5e-3 E.", ClassFloat), "+1,5e-3E.");
  EXPECT_EQ(KeepClass("a-b+9,.", ClassInteger), "-+9");
  EXPECT_EQ(KeepClass("aZ_", ClassAsciiUpper | ClassAsciiLower), "aZ");
  // The blank has code 32, just outside the control class, which ends at 31.
  EXPECT_EQ(KeepClass(std::string("\x01\x1f a", 4), ClassControl), std::string("\x01\x1f", 2));
  EXPECT_EQ(CountChars("a b  c", makeCharSet(" ")), 3);
  EXPECT_EQ(CountChars("a,b;c", makeCharSet(",;")), 2);
  EXPECT_EQ(CountChars("", makeCharSet(" ")), 0);
}

TEST(ClassTable, FixedFlags) {
  // Delimiters: 1-47, 58-64, 91-95, 123-126; not 0, 96 or 127 and above.
  for (int k = 0; k < 256; ++k) {
    const bool delimiter = (k >= 1 && k <= 47) || (k >= 58 && k <= 64) || (k >= 91 && k <= 95) || (k >= 123 && k <= 126);
    EXPECT_EQ((CharClassTable[k] & ClassDelimiter) != 0, delimiter) << k;
    EXPECT_EQ((CharClassTable[k] & ClassControl) != 0, k < 32) << k;
  }
  // "," counts as decimal whatever the current separator is; "e" is what sets the float class
  // apart from the decimal one.
  EXPECT_TRUE(CharClassTable[','] & ClassDecimal);
  EXPECT_FALSE(CharClassTable['e'] & ClassDecimal);
  EXPECT_TRUE(CharClassTable['e'] & ClassFloat);
  EXPECT_TRUE(CharClassTable['a'] & ClassLower);
  EXPECT_TRUE(CharClassTable['A'] & ClassUpper);
  EXPECT_TRUE(CharClassTable['!'] & ClassPunct);
  EXPECT_EQ(UpperCaseTable['a'], 'A');
  EXPECT_EQ(UpperCaseTable['z'], 'Z');
  EXPECT_EQ(UpperCaseTable['_'], '_');
  // "{" comes directly after "z", so this fails if the folded range reaches one code too far.
  EXPECT_EQ(UpperCaseTable['{'], '{');
}

// The separator is switched for a test and put back afterwards.
class NumberFromTest : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = decimalSeparator(); }
  // Runs even when an expectation in the test body has failed, so the comma does not leak into
  // later tests.
  void TearDown() override { setDecimalSeparator(m_saved); }

 private:
  char m_saved = '.';
};

// A separator that is not the current one still passes the class filter and then stops the parse.
// "2,5" with "." therefore gives 0, not 2 or 25.
TEST_F(NumberFromTest, PointAndCommaSeparators) {
  struct {
    const char* text;
    double withPoint;
    double withComma;
  } cases[] = {
      {"2.5", 2.5, 0},
      {"2,5", 0, 2.5},
      {"1e3", 1000, 1000},
      {"1E3", 1000, 1000},
      {"-1.5e-2", -0.015, 0},
      {"+7", 7, 7},
      {"10-20", 0, 0},      // a second sign
      {"abc", 0, 0},        // nothing left
      {"", 0, 0},
      {"E", 0, 0},          // a lone E
      {"1E", 0, 0},
      {"1.000.000", 0, 0},  // no thousands separators
      {"1,000.5", 0, 0},
      {" 3 s", 3, 3},       // blanks and letters other than E are dropped
      {"3 sec", 0, 0},      // ... but the e of "sec" stays and spoils it
      {"<= 2.5 s", 2.5, 0},
      {".5", 0.5, 0},
      {"1e999", 0, 0},      // out of range
  };
  for (const auto& c : cases) {
    // NumberFrom asks for the separator on each call, so it is set right before each expectation.
    setDecimalSeparator('.');
    EXPECT_DOUBLE_EQ(NumberFrom(c.text), c.withPoint) << "'" << c.text << "' with '.'";
    setDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(NumberFrom(c.text), c.withComma) << "'" << c.text << "' with ','";
  }
}

TEST(ParseInteger, SignsBlanksAndTheLimitsOfEachWidth) {
  using I32 = std::optional<std::int32_t>;
  using I64 = std::optional<std::int64_t>;
  // The rows step over each limit by one: 2147483647 fits 32 bits and 2147483648 does not, while
  // -2147483648 still does. The row of twenty nines must be rejected before the 64-bit accumulator
  // can wrap to a plausible value.
  const struct {
    const char* text;
    I32 as32;
    I64 as64;
  } cases[] = {
      {" +12\t", 12, 12},
      {"-404", -404, -404},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"2147483648", std::nullopt, 2147483648LL},
      {"3000000000", std::nullopt, 3000000000LL},
      {"9223372036854775807", std::nullopt, INT64_MAX},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-3", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
      {"0x1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Without a template argument parseInteger reads 32 bits.
    EXPECT_EQ(parseInteger(c.text), c.as32) << c.text;
    EXPECT_EQ(parseInteger<std::int64_t>(c.text), c.as64) << c.text;
  }
}

TEST(CaseHelpers, CompareFoldTrimStartsWith) {
  EXPECT_EQ(compareTextIgnoreCase("abc", "ABC"), 0);
  // All shared characters are equal here, so the length decides and the shorter text comes first.
  EXPECT_LT(compareTextIgnoreCase("ab", "abc"), 0);
  EXPECT_GT(compareTextIgnoreCase("b", "A"), 0);
  // "_" (95) compares above every letter, lower case included.
  EXPECT_GT(compareTextIgnoreCase("_", "z"), 0);
  EXPECT_EQ(foldCase("http://Example.com/a"), "HTTP://EXAMPLE.COM/A");
  // The length 9 covers the whole literal. Only the ends are trimmed, so the blank between "x" and
  // "y" stays.
  EXPECT_EQ(trimControls(std::string("\t\r\n x y \x01", 9)), "x y");
  EXPECT_EQ(trimControls("   "), "");
  EXPECT_TRUE(startsWithText("http://", "HTTP://host"));
  // A leading blank is not skipped: the prefix is found at 2, and only 1 counts.
  EXPECT_FALSE(startsWithText("http://", " http://host"));
  EXPECT_FALSE(startsWithText("", "abc"));
}

}  // namespace

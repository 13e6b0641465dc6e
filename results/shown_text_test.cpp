/*
 * Checks where shownLines and shownCell cut a long text and what count they put in the mark, with
 * a limit of 5 for the table of cases and the default limits for a megabyte line. Each stored text
 * goes through both functions because they part ways at line breaks: one measures each line by
 * itself, the other the whole text, breaks included.
 */
#include "results/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ShownCase {
  const char* name;
  std::string stored;  // UTF-8
  const char* lines;   // shownLines(stored, 5), UTF-8
  const char* cell;    // shownCell(stored, 5), UTF-8
};

class ShownTextTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, CutsOnlyWhatIsLongerThanTheLimit) {
  const ShownCase& c = GetParam();
  EXPECT_EQ(shownLines(c.stored, 5).toStdString(), c.lines);
  EXPECT_EQ(shownCell(c.stored, 5).toStdString(), c.cell);
}

// In "LongLineKeepsItsLineBreak" only the middle line exceeds 5 characters, so it loses 3; as a
// cell the text has 18 characters, breaks counted, so 13 are left out. "FiveEmojiFit" has 20 bytes
// and so gets past the quick size check, but its 5 characters need no cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTextTest,
    ::testing::Values(
        ShownCase{"Empty", "", "", ""},
        ShownCase{"AtTheLimit", "abcde", "abcde", "abcde"},
        ShownCase{"OneOver", "abcdef", "abcde \u2026 [1 more character]", "abcde \u2026 [1 more character]"},
        ShownCase{"LongLineKeepsItsLineBreak", "ab\r\nabcdefgh\r\nxy\r\n",
                  "ab\r\nabcde \u2026 [3 more characters]\r\nxy\r\n", "ab\r\na \u2026 [13 more characters]"},
        ShownCase{"LastLineWithoutBreak", "x\nabcdefghij", "x\nabcde \u2026 [5 more characters]",
                  "x\nabc \u2026 [7 more characters]"},
        ShownCase{"ShortLinesOnlyTheCellIsCut", "abc\r\nabc\r\n", "abc\r\nabc\r\n",
                  "abc\r\n \u2026 [5 more characters]"},
        ShownCase{"MultibyteCharactersCountOnce", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                  "\u00e9\u00e9\u00e9\u00e9\u00e9 \u2026 [1 more character]",
                  "\u00e9\u00e9\u00e9\u00e9\u00e9 \u2026 [1 more character]"},
        ShownCase{"MixedRestIsCountedInCharacters", "abcde0123456789\u00e90123456789\U0001F600",
                  "abcde \u2026 [22 more characters]", "abcde \u2026 [22 more characters]"},
        ShownCase{"FourByteCharacterIsOneAndNeverSplit", "abcd\U0001F600\U0001F600",
                  "abcd\U0001F600 \u2026 [1 more character]", "abcd\U0001F600 \u2026 [1 more character]"},
        ShownCase{"BytesThatAreNoUtf8CountOneEach", "\xff\x80\x80\xc3\xa9\xfex",
                  "\ufffd\ufffd\ufffd\u00e9\ufffd \u2026 [1 more character]",
                  "\ufffd\ufffd\ufffd\u00e9\ufffd \u2026 [1 more character]"},
        ShownCase{"FiveEmojiFit", "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
                  "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
                  "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// A megabyte line as a server may send it: the screen gets a few thousand
// characters of it, and the line breaks around it stay.
TEST(ShownText, MegabyteLineIsCutToTheLimit) {
  const std::string header = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'x') + "\r\nServer: s\r\n\r\n";
  const QString shown = shownLines(header);
  // "X-Long: " uses 8 of the line's 4000 characters, so 3992 x's are shown and 1048576 - 3992 =
  // 1044584 are left out.
  const QString expected = QStringLiteral("HTTP/1.1 200 OK\r\nX-Long: ") + QString(kShownLineLength - 8, QLatin1Char('x')) +
                           QStringLiteral(" \u2026 [%1 more characters]\r\nServer: s\r\n\r\n").arg((1 << 20) - kShownLineLength + 8);
  EXPECT_EQ(shown, expected);
  // The header is pure ASCII, so byte positions and sizes can stand for character counts here.
  EXPECT_EQ(shownCell(header), QString::fromStdString(header.substr(0, kShownCellLength)) +
                                   QStringLiteral(" \u2026 [%1 more characters]").arg(header.size() - kShownCellLength));
}

}  // namespace

/*
 * Tables of named cases pin down two steps separately: the guess of a delimiter from two lines,
 * and the cutting of one line with a given delimiter. The later tests run whole texts through
 * readCsvCells, where both steps work together with the splitting into lines and the error for a
 * text without lines.
 */
#include "intake/csv_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace {

using Cells = std::vector<std::string>;

struct DelimiterCase {
  const char* name;
  std::string line1, line2;
  char delimiter;
};

TEST(CsvCells, DelimiterFromTheFirstTwoLines) {
  // The case of equal counts shows the order of the rules: in "a,b,c;d" and "e;f,g" the comma
  // occurs 2 and 1 times, the semicolon 1 and 1. The semicolon wins because its counts agree,
  // although the comma has more copies.
  const std::vector<DelimiterCase> cases = {
      {"comma", "name,url", "x,http://a.example/", ','},
      {"semicolon", "a;b;c", "1;2;3", ';'},
      {"hash", "a#b", "c#d", '#'},
      {"tab", "a\tb", "c\td", '\t'},
      {"bar", "a|b", "c|d", '|'},
      {"at", "a@b", "c@d", '@'},
      {"star", "a*b", "c*d", '*'},
      {"minus in URLs", "http://my-site.example/a", "http://other-host.example/b", '-'},
      {"plus", "a+b", "c+d", '+'},
      {"ampersand in queries", "http://x.example/?a=1&b=2", "http://y.example/?c=3&d=4", '&'},
      {"equal counts beat more copies", "a,b,c;d", "e;f,g", ';'},
      {"a tie goes to the earlier candidate", "a;b,c", "d;e,f", ','},
      {"an even run does not count", "a,,b;c", "d,e;f", ';'},
      {"a run ending the line counts", "a;b,,", "c;d,", ','},
      {"plain counts when runs disagree", "a;;b,c,d,e", "f;g;h", ';'},
      {"most copies in either line at last", "a,b,c", "d;e", ','},
      {"a one-line file", "a-b", "", '-'},
      {"no candidate at all", "http://x.example/a", "http://y.example/", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseCsvDelimiter(c.line1, c.line2), c.delimiter) << c.name;
}

struct SplitCase {
  const char* name;
  std::string line;
  char delimiter;
  Cells cells;
};

TEST(CsvCells, QuotingRules) {
  // A trailing delimiter opens no further cell: "a,,b," gives three cells, not four. Quotes are
  // taken off even with delimiter 0, where a comma inside them is plain text.
  const std::vector<SplitCase> cases = {
      {"plain cells", "a,b,c", ',', {"a", "b", "c"}},
      {"empty cells, trailing delimiter", "a,,b,", ',', {"a", "", "b"}},
      {"blanks are kept", " http://x.example/ ,b", ',', {" http://x.example/ ", "b"}},
      {"quoted cell holds the delimiter", "\"http://x.example/?a=1,b=2\",next", ',',
       {"http://x.example/?a=1,b=2", "next"}},
      {"doubled quotes in a quoted cell", "\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
      {"text after the closing quote is dropped", "\"q\"junk,b", ',', {"q", "b"}},
      {"no closing quote gives an empty cell", "\"unclosed,b,c", ',', {"", "b", "c"}},
      {"quoted last cell", "a,\"http://x.example/\"", ',', {"a", "http://x.example/"}},
      {"quoted last cell holding the delimiter", "x;\"a;b\"", ';', {"x", "a;b"}},
      {"doubled quotes in the last cell", "a,\"x\"\"y\"", ',', {"a", "x\"y"}},
      {"unquoted middle cell keeps doubled quotes", "a\"\"b,c", ',', {"a\"\"b", "c"}},
      {"code 11 becomes CR LF", "a\vb,\"c\vd\",e\v", ',', {"a\r\nb", "c\r\nd", "e\r\n"}},
      {"no delimiter: the whole line", "\"http://x.example/,y\"", 0, {"http://x.example/,y"}},
      {"empty line", "", ',', {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCsvLine(c.line, c.delimiter), c.cells) << c.name;
}

// Copies each cell, since its text is valid only during the call.
Cells readAll(std::string_view text) {
  Cells cells;
  readCsvCells(text, [&](const std::string& cell) { cells.push_back(cell); });
  return cells;
}

TEST(CsvCells, EveryCellOfEveryLineWithTheFirstLinesDelimiter) {
  // The semicolon comes from the first two lines and holds for the rest, so the comma in the third
  // line stays inside its cell. The lines end in CR LF, LF and a lone CR, and none of these may
  // show up in a cell.
  EXPECT_EQ(readAll("url;note\r\nhttp://a.example/;\"x;y\"\nhttp://b.example/,c\r"),
            (Cells{"url", "note", "http://a.example/", "x;y", "http://b.example/,c"}));
  EXPECT_EQ(readAll("http://a.example/x-y\r\n"), (Cells{"http://a.example/x", "y"})) << "a one-line file";
}

TEST(CsvCells, FileWithoutLinesIsAnError) {
  using namespace std::string_literals;
  // The s suffix keeps the code 0 and what follows it; a plain literal would end there and repeat
  // the empty case. A text that begins with code 0 counts as having no line.
  for (const std::string& text : {""s, "\0a,b\r\n"s}) {
    try {
      readAll(text);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "File is empty");
    }
  }
  // A lone line break is one empty line: enough to avoid the error, yet it gives no cell.
  EXPECT_EQ(readAll("\r\n"), (Cells{}));
}

}  // namespace

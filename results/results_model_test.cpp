/*
 * Runs the results model over ResultRows filled by hand, with no view attached. The fixture
 * commits rows and gives each a visible line; the tests then sort, filter, hide or repaint through
 * the model and compare row indexes, cell texts and Qt signals. Row index, line index and model
 * row are three separate numbers: they agree after plain appends to an empty model and drift apart
 * once lines are sorted or hidden. A change in the optional TLS or page columns reaches the model
 * only at the next append or clear, so those tests set the flag on the rows first.
 */
#include "results/results_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <random>

#include "base/errors.h"
#include "results/line_sort.h"

namespace {

// The redirects text starts with a count, which a space or a note may follow, as in "3  Loop". The
// Redirects sort and the numeric filter read that count.
struct RowSpec {
  const char* url;
  int status;
  double response;
  int size;
  const char* redirects;
};

// Rows with one line each, in row order, all visible.
class ResultsModelTest : public ::testing::Test {
 protected:
  // The line is appended after commitRow, when RowCount() - 1 is the index of the row just filled.
  // The append also brings the model's columns in line with the rows, which the TLS and page tests
  // rely on.
  void addRows(const std::vector<RowSpec>& specs) {
    for (const RowSpec& spec : specs) {
      trow& row = m_rows.nextRow();
      row.url = spec.url;
      row.statusCode = spec.status;
      row.responseTime = spec.response;
      row.size = spec.size;
      row.redirects = spec.redirects;
      row.nextUrl = std::string("next of ") + spec.url;
      row.finalUrl = "Original";
      m_rows.commitRow();
      m_model.appendLine(m_rows.RowCount() - 1, true);
    }
  }
  // Reads the lines themselves, so hidden ones are included; shownRows goes through the model rows
  // and leaves them out.
  std::vector<int> lineRows() const {
    std::vector<int> rows;
    for (const GridLine& line : m_model.lines()) rows.push_back(line.row);
    return rows;
  }
  std::vector<int> shownRows() const {
    std::vector<int> rows;
    for (int i = 0; i < m_model.rowCount(); ++i) rows.push_back(m_model.rowAt(i));
    return rows;
  }
  QString cell(int modelRow, int column) const { return m_model.data(m_model.index(modelRow, column)).toString(); }

  // The order of these members matters: the model keeps a reference to m_rows and the tester
  // watches the model, so each is built after what it uses and destroyed before it.
  ResultRows m_rows;
  ResultsModel m_model{m_rows, GridKind::Results};
  // Fatal mode aborts the run at the first broken model rule, such as an insert announced with
  // wrong row numbers, so each test using m_model also checks its notifications.
  QAbstractItemModelTester m_tester{&m_model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Row 0..3: one of each kind of tie and difference the comparisons know.
const std::vector<RowSpec> kSortRows = {
    {"b", 404, 2.00, 5, "0"},
    {"B", 500, 0.10, 100, "3  Loop"},
    {"a_", 200, 0.50, -1, "2 "},
    {"aZ", 404, 0.10, 100, "2 "},
};

// ascending is the flag handed to sortLines, not the order of the numbers: for status, size and
// redirects, true puts the larger value first.
struct SortCase {
  const char* name;
  int column;
  bool ascending;
  std::vector<int> rows;  // row order after the sort
};

class SortTest : public ResultsModelTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, OrdersStablyByTheColumn) {
  addRows(kSortRows);
  m_model.sortLines(GetParam().column, GetParam().ascending);
  EXPECT_EQ(lineRows(), GetParam().rows);
  EXPECT_EQ(shownRows(), GetParam().rows);
}

// Descending is not the ascending result read backwards, because ties keep their line order. By
// status, true gives 500, 404, 404, 200 as rows 1, 0, 3, 2, and false gives 2, 0, 3, 1: rows 0 and
// 3 stay in that order both times. Column 13 lies past the last of the 13 columns, and sorting by
// it must leave the order alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortTest,
    ::testing::Values(
        // "b"/"B" fold to the same key and keep their order; "_" (95) is
        // above "Z" (90).
        SortCase{"UrlAscending", 0, true, {3, 2, 0, 1}},
        SortCase{"UrlDescending", 0, false, {0, 1, 2, 3}},
        SortCase{"StatusLargerFirst", 3, true, {1, 0, 3, 2}},
        SortCase{"StatusDescending", 3, false, {2, 0, 3, 1}},
        SortCase{"ResponseSmallerFirst", 1, true, {1, 3, 2, 0}},
        SortCase{"ResponseDescending", 1, false, {0, 2, 1, 3}},
        SortCase{"SizeLargerFirst", 5, true, {1, 3, 0, 2}},
        SortCase{"RedirectsLargerFirst", 7, true, {1, 2, 3, 0}},
        SortCase{"RedirectsDescending", 7, false, {0, 2, 3, 1}},
        SortCase{"ChainIdKeepsOrder", 11, true, {0, 1, 2, 3}},
        SortCase{"FinalUrlAllEqual", 6, false, {0, 1, 2, 3}},
        SortCase{"OutsideTheGrid", 13, true, {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Long texts that differ only past the part the sort keeps in its keys, with
// embedded zero bytes and prefixes of each other, in both directions: the
// order must be the plain stable sort with compareGridText.
TEST_F(ResultsModelTest, LongTextsSortAsThePlainComparisonSays) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The explicit length 7 keeps the zero byte at the end, which a plain C string conversion would
  // drop.
  const std::string alphabet = std::string("aAbB_Z\0", 7);
  std::vector<std::string> urls;
  for (int i = 0; i < 400; ++i) {
    // Two of three texts share a 24 character prefix, so they differ only after it; the others
    // start straight with random characters. A length of 0 leaves the bare prefix or an empty
    // text, which also gives equal keys.
    std::string url = i % 3 ? "https://www.example.com/" : "";
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) url += alphabet[random() % alphabet.size()];
    urls.push_back(url);
  }
  // No model tester here: it re-checks every row at each insert.
  ResultsModel model(m_rows, GridKind::Results);
  for (const std::string& url : urls) {
    trow& row = m_rows.nextRow();
    row.url = url;
    m_rows.commitRow();
    model.appendLine(m_rows.RowCount() - 1, true);
  }
  // The second pass starts from the order the first one left. The expected order is therefore
  // taken from the current lines each time, since ties must keep that order and not the row order.
  for (bool ascending : {true, false}) {
    std::vector<int> expected;
    for (const GridLine& line : model.lines()) expected.push_back(line.row);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      const int c = compareGridText(m_rows[a].url, m_rows[b].url);
      // Descending tests c > 0 instead of reversing the result, because a reversal would also turn
      // equal texts round.
      return ascending ? c < 0 : c > 0;
    });
    model.sortLines(0, ascending);
    std::vector<int> sorted;
    for (const GridLine& line : model.lines()) sorted.push_back(line.row);
    EXPECT_EQ(sorted, expected) << (ascending ? "ascending" : "descending");
  }
}

// The bad text sits in the middle row, so a good key is read before the error comes up.
TEST_F(ResultsModelTest, BadRedirectsTextThrowsAndNothingMoves) {
  addRows({{"a", 200, 0, 0, "1 "}, {"b", 200, 0, 0, "x  Loop"}, {"c", 200, 0, 0, "4 "}});
  QSignalSpy layout(&m_model, &QAbstractItemModel::layoutChanged);
  try {
    m_model.sortLines(7, true);
    FAIL() << "no error";
  } catch (const Error& error) {
    // The message quotes only the part before the spaces, "x" and not "x  Loop".
    EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
  }
  EXPECT_EQ(lineRows(), (std::vector<int>{0, 1, 2}));
  // No layoutChanged means that views were never told of a move that did not happen.
  EXPECT_EQ(layout.count(), 0);
}

TEST_F(ResultsModelTest, SortMovesHiddenLinesAndTheViewsIndexesAlong) {
  addRows(kSortRows);
  m_model.setLineVisible(1, false);  // row 1, status 500
  const QPersistentModelIndex current = m_model.index(m_model.modelRowOf(3), 2);  // row 3
  QSignalSpy layout(&m_model, &QAbstractItemModel::layoutChanged);
  QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);

  m_model.sortLines(3, false);  // 200, 404, 404, 500

  EXPECT_EQ(lineRows(), (std::vector<int>{2, 0, 3, 1}));
  // Row 1 went to the last line and is still hidden: the visible flag travels with its line.
  EXPECT_EQ(shownRows(), (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(current.row(), 2);
  EXPECT_EQ(current.column(), 2);
  EXPECT_EQ(layout.count(), 1);
  // A reset would invalidate the persistent index, so the sort has to report a layout change
  // instead.
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(ResultsModelTest, AppendingAVisibleLineIsOneInsertAtTheEnd) {
  QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
  addRows({{"a", 200, 0, 0, "0"}, {"b", 200, 0, 0, "0"}});
  ASSERT_EQ(inserted.count(), 2);
  // The arguments of rowsInserted are parent, first and last; the second append announces model
  // row 1 alone.
  EXPECT_EQ(inserted[1][1].toInt(), 1);
  EXPECT_EQ(inserted[1][2].toInt(), 1);

  // This is a second line for row 0. Hidden lines count in lineCount but not in rowCount, and send
  // no insert signal.
  m_model.appendLine(0, false);
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(m_model.lineCount(), 3);
  EXPECT_EQ(m_model.rowCount(), 2);

  // A hidden line shown later takes its place in line order.
  m_model.setLineVisible(0, false);
  m_model.setLineVisible(2, true);
  EXPECT_EQ(inserted.count(), 3);
  EXPECT_EQ(inserted[2][1].toInt(), 1);
  EXPECT_EQ(m_model.modelRowOf(0), -1);
  EXPECT_EQ(m_model.lineAt(1), 2);
}

TEST_F(ResultsModelTest, CellsComeFromTheRowAndTheGridKind) {
  addRows({{"https://a.test/", 301, 0.125, 3, "1 "}});
  EXPECT_EQ(m_model.columnCount(), 13);
  EXPECT_EQ(cell(0, 0), "https://a.test/");
  EXPECT_EQ(cell(0, 3), "301");
  EXPECT_EQ(cell(0, 6), "Original");
  EXPECT_EQ(m_model.headerData(6, Qt::Horizontal).toString(), "Final URL");

  // A chain model over the same row shows nextUrl in column 6 where the results grid shows
  // finalUrl, so only the grid kind decides text and caption.
  ResultsModel chain(m_rows, GridKind::Chain);
  chain.appendLine(0, true);
  EXPECT_EQ(chain.data(chain.index(0, 6)).toString(), "next of https://a.test/");
  EXPECT_EQ(chain.headerData(6, Qt::Horizontal).toString(), "Next URL");
  EXPECT_EQ(chain.headerData(7, Qt::Horizontal).toString(), "Redirects");
}

TEST_F(ResultsModelTest, SelectionStaysWithAHiddenLine) {
  addRows({{"https://a.test/", 200, 0, 0, "0"}, {"https://b.test/", 404, 0, 0, "0"}});
  m_model.setLineSelected(1, true);

  // The fields are column, filter on, inverted and text: status codes that begin with "2" pass.
  // Row 1 with 404 is hidden but keeps its selected flag.
  m_model.ApplyFilter({3, true, false, "2"});
  EXPECT_EQ(shownRows(), (std::vector<int>{0}));
  EXPECT_TRUE(m_model.lineSelected(1));

  m_model.ApplyFilter({3, true, true, "2"});
  EXPECT_EQ(shownRows(), (std::vector<int>{1}));
  EXPECT_TRUE(m_model.lineSelected(1));
  EXPECT_FALSE(m_model.lineSelected(0));

  // Hiding and showing a line singly takes another path than the filter's reset, and must keep the
  // flag as well.
  m_model.setLineVisible(1, false);
  m_model.setLineVisible(1, true);
  EXPECT_TRUE(m_model.lineSelected(1));
  m_model.clearSelection();
  EXPECT_FALSE(m_model.lineSelected(1));
}

TEST_F(ResultsModelTest, FilterIsOneResetAndNoColumnShowsEveryLine) {
  addRows({{"https://a.test/", 200, 0, 0, "0"}, {"https://b.test/", 404, 0, 0, "0"},
           {"https://c.test/", 500, 0, 0, "0"}});
  QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&m_model, &QAbstractItemModel::rowsRemoved);

  m_model.ApplyFilter({0, true, false, "B.TEST"});
  EXPECT_EQ(shownRows(), (std::vector<int>{1}));
  m_model.ApplyFilter({-1, true, false, "B.TEST"});
  EXPECT_EQ(shownRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(reset.count(), 2);
  // Lines the filter hides are covered by the reset and are not announced as removed rows.
  EXPECT_EQ(removed.count(), 0);
}

TEST_F(ResultsModelTest, FilterErrorKeepsTheLinesTestedBeforeIt) {
  addRows({{"a", 200, 0, 0, "3 "}, {"b", 200, 0, 0, "bad"}, {"c", 200, 0, 0, "3 "}, {"d", 200, 0, 0, "3 "}});
  // Reversing the lines shows that the filter goes by line and not by row: it tests row 3, then
  // row 2, then stops at row 1. Going by row it would have hidden row 0 first.
  m_model.sortLines(0, false);  // lines show rows 3, 2, 1, 0
  m_model.setLineVisible(1, false);
  EXPECT_THROW(m_model.ApplyFilter({7, true, false, "1"}), Error);
  // Line 0 was tested and is hidden now; line 1 is hidden from before; the
  // lines after the bad row were not tested and stay visible.
  EXPECT_EQ(shownRows(), (std::vector<int>{1, 0}));
  // The model's row count has to match the new flags even though ApplyFilter ended in an
  // exception.
  EXPECT_EQ(m_model.rowCount(), 2);
}

TEST_F(ResultsModelTest, RowChangedRepaintsItsVisibleLine) {
  addRows(kSortRows);
  QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
  m_model.sortLines(0, true);  // rows 3, 2, 0, 1
  m_model.rowChanged(0);
  ASSERT_EQ(changed.count(), 1);
  // Row 0 is the third line after the sort, hence model row 2. The signal spans the whole line, up
  // to column 12, the last of the 13.
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(changed[0][1].toModelIndex().column(), 12);

  m_model.setLineVisible(m_model.lineAt(2), false);
  m_model.rowChanged(0);
  // Neither a hidden line nor a row without a line may send a repaint, so the count stays at 1.
  m_model.rowChanged(99);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ResultsModelTest, RowChangedFindsRowsAppendedOutOfOrder) {
  // These rows get no lines yet, so the lines can be appended in another order below.
  for (int i = 0; i < 5; ++i) {
    m_rows.nextRow().url = std::to_string(i);
    m_rows.commitRow();
  }
  QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
  for (int row : {1, 3, 2, 4}) m_model.appendLine(row, true);
  for (int row : {2, 3, 4, 1}) m_model.rowChanged(row);
  m_model.rowChanged(0);
  ASSERT_EQ(changed.count(), 4);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(changed[1][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[2][0].toModelIndex().row(), 3);
  EXPECT_EQ(changed[3][0].toModelIndex().row(), 0);
}

TEST_F(ResultsModelTest, PlaceholderLinesAreEmptyAndIgnoreFilterAndSort) {
  // Row 0 holds real values, so the empty cells below prove that placeholder lines do not read it.
  addRows({{"https://a.test/", 200, 1.5, 7, "0"}});
  m_model.clearLines();
  m_model.fillPlaceholder(1001);
  ASSERT_TRUE(m_model.placeholder());
  EXPECT_EQ(m_model.rowCount(), 1001);
  for (int column = 0; column < 13; ++column) EXPECT_EQ(cell(1000, column), "") << column;

  QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);
  // Without the placeholder check this text would hide all the lines, and the reset count would
  // rise.
  m_model.ApplyFilter({0, true, false, "zzz"});
  m_model.sortLines(0, true);
  EXPECT_EQ(m_model.rowCount(), 1001);
  EXPECT_EQ(reset.count(), 0);

  // The flag is dropped first and the lines are cleared next; clearPlaceholder alone leaves the
  // empty lines in place.
  m_model.clearPlaceholder();
  EXPECT_FALSE(m_model.placeholder());
  m_model.clearLines();
  EXPECT_EQ(m_model.rowCount(), 0);
  EXPECT_EQ(m_model.lineCount(), 0);
}

}  // namespace

TEST_F(ResultsModelTest, TlsColumnsComeWithRowsThatHaveFactsAndSortAndFilterLikeTheOthers) {
  addRows({{"http://plain", 200, 0.1, 0, "0"}});
  EXPECT_EQ(m_model.columnCount(), kColumnCount);

  // A scan with the setting on (its rows are cleared as it starts, then the
  // window's lines): the six columns come.
  m_rows.ClearRows();
  // The flag is set after ClearRows, which is expected to drop it (see the end of this test), and
  // before clearLines, which reads it to add the columns.
  m_rows.setTlsFactsTaken(true);
  m_model.clearLines();
  EXPECT_EQ(m_model.columnCount(), kColumnCount + kTlsColumnCount);
  // The facts are attached after the line was appended, which works because cell texts are
  // computed when asked for. The expiry moves 86400 seconds for each day left, so both columns
  // sort alike: 60 days give 1805184000, shown as 2027-03-16 08:00:00.
  const auto withFacts = [&](const char* url, std::int64_t daysLeft, bool stapled) {
    addRows({{url, 200, 0.1, 0, "0"}});
    m_rows.at(m_rows.RowCount() - 1).tls =
        m_rows.keepTlsFacts({{"TLSv1.3", "TLS_AES_128_GCM_SHA256", std::string("CN=CA of ") + url,
                              1'800'000'000 + daysLeft * 86400, stapled},
                             daysLeft});
  };
  withFacts("https://late", 60, true);
  addRows({{"http://none", 200, 0.1, 0, "0"}});
  withFacts("https://soon", 3, false);
  withFacts("https://gone", -2, false);
  ASSERT_EQ(m_model.columnCount(), kColumnCount + kTlsColumnCount);
  QStringList captions;
  for (int column = kColumnCount; column < m_model.columnCount(); ++column)
    captions << m_model.headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(captions, (QStringList{"TLS protocol", "Cipher", "Certificate issuer", "Certificate expires", "Days left",
                                   "OCSP stapled"}));
  EXPECT_EQ(cell(0, TlsColumn::Issuer), "CN=CA of https://late");
  EXPECT_EQ(cell(0, TlsColumn::Expires), "2027-03-16 08:00:00");
  EXPECT_EQ(cell(0, TlsColumn::DaysLeft), "60");
  EXPECT_EQ(cell(0, TlsColumn::Stapled), "Yes");
  EXPECT_EQ(cell(1, TlsColumn::Protocol), "");

  // Fewest days first, rows without facts last, either column.
  for (int column : {int(TlsColumn::DaysLeft), int(TlsColumn::Expires)}) {
    m_model.sortLines(column, true);
    EXPECT_EQ(shownRows(), (std::vector<int>{3, 2, 0, 1})) << column;
    m_model.sortLines(column, false);
    EXPECT_EQ(shownRows(), (std::vector<int>{1, 0, 2, 3})) << column;
  }
  // Row 0 is the only one with a stapled answer, so it comes first in descending order.
  m_model.sortLines(TlsColumn::Stapled, false);
  EXPECT_EQ(m_model.rowAt(0), 0);

  // "Days left less or equal to", and "Contains" on the texts.
  m_model.sortLines(Column::Url, true);
  FilterState state{TlsColumn::DaysLeft, true, false, "5"};
  m_model.ApplyFilter(state);
  EXPECT_EQ(shownRows(), (std::vector<int>{3, 2}));
  EXPECT_EQ(filterLabelCaption(TlsColumn::DaysLeft, {.tls = true}), "Days left less or equal to:");
  state = {TlsColumn::Issuer, true, false, "of https://s"};
  m_model.ApplyFilter(state);
  EXPECT_EQ(shownRows(), (std::vector<int>{2}));
  EXPECT_EQ(filterChoiceCaption(TlsColumn::Cipher, {.tls = true}), "Cipher");
  EXPECT_EQ(filterColumnOfChoice(TlsColumn::Cipher, {.tls = true}), TlsColumn::Cipher);
  EXPECT_EQ(filterColumnOfChoice(TlsColumn::Cipher), -1);  // not offered without the columns

  // The next scan without them: the columns go.
  m_rows.ClearRows();
  m_model.clearLines();
  EXPECT_EQ(m_model.columnCount(), kColumnCount);
}

TEST_F(ResultsModelTest, PageColumnsFollowTheGridsOrTheTlsColumnsAndSortAndFilterLikeTheOthers) {
  // As with the TLS facts, the page is attached to a row whose line already exists.
  const auto withPage = [&](const char* url, PageSignals page, RedirectType type) {
    addRows({{url, 200, 0.1, 0, "0"}});
    trow& row = m_rows.at(m_rows.RowCount() - 1);
    row.page = m_rows.keepPageSignals(std::move(page));
    row.redirectType = type;
  };
  m_rows.setPageSignalsTaken(true);
  m_model.clearLines();
  withPage("https://a", {"https://a/", "noindex, nofollow", "Beta"}, RedirectType::None);
  addRows({{"http://none", 200, 0.1, 0, "0"}});
  withPage("https://c", {"", "index", "alpha"}, RedirectType::MetaRefresh);
  withPage("https://d", {"https://elsewhere/", "", "Gamma"}, RedirectType::RefreshHeader);
  // Right after the grid's own columns when there are no TLS columns.
  ASSERT_EQ(m_model.columnCount(), kColumnCount + kPageColumnCount);
  QStringList captions;
  for (int column = kColumnCount; column < m_model.columnCount(); ++column)
    captions << m_model.headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(captions, (QStringList{"Canonical", "Robots", "Title", "Redirect type"}));
  EXPECT_EQ(cell(0, kColumnCount), "https://a/");
  EXPECT_EQ(cell(0, kColumnCount + 1), "noindex, nofollow");
  EXPECT_EQ(cell(2, kColumnCount + 3), "meta refresh");
  EXPECT_EQ(cell(1, kColumnCount + 2), "");

  // Sorted by the model column, the texts folded a-z; the rows without a
  // page (empty) first.
  m_model.sortLines(kColumnCount + 2, true);
  EXPECT_EQ(shownRows(), (std::vector<int>{1, 2, 0, 3}));
  m_model.sortLines(kColumnCount + 3, false);
  EXPECT_EQ(shownRows(), (std::vector<int>{3, 2, 1, 0}));  // the empty ones stay in their order

  m_model.sortLines(Column::Url, true);  // http://none first
  // The filter takes the column's own number from PageColumn, while sortLines takes its position
  // in the model. The two differ here because no TLS columns are shown.
  FilterState state{PageColumn::Robots, true, false, "NOINDEX"};
  m_model.ApplyFilter(state);
  EXPECT_EQ(shownRows(), (std::vector<int>{0}));
  // Inverted, this keeps the rows whose redirect type does not contain "refresh", which includes
  // the ones with an empty cell.
  state = {PageColumn::RedirectType, true, true, "refresh"};
  m_model.ApplyFilter(state);
  EXPECT_EQ(shownRows(), (std::vector<int>{1, 0}));
  // A default state names no column, so all lines are visible again. Row 0 is then at model row 1,
  // where the cell checks below look for it.
  m_model.ApplyFilter({});
  ASSERT_EQ(m_model.rowAt(1), 0);

  // The filter's choices past "Header" name the columns at those places.
  struct Choice {
    ExtraColumns extras;
    int choice;
    int column;
    const char* caption;
  };
  // With page columns alone, choices 13 to 16 are theirs and 17 is outside. With the six TLS
  // columns in front, those take 13 to 18 and the page columns move to 19 to 22.
  const std::vector<Choice> choices = {
      {{.page = true}, 13, PageColumn::Canonical, "Canonical"},
      {{.page = true}, 16, PageColumn::RedirectType, "Redirect type"},
      {{.page = true}, 17, -1, ""},
      {{.tls = true, .page = true}, 13, TlsColumn::Protocol, "TLS protocol"},
      {{.tls = true, .page = true}, 19, PageColumn::Canonical, "Canonical"},
      {{.tls = true, .page = true}, 22, PageColumn::RedirectType, "Redirect type"},
      {{}, 13, -1, ""},
  };
  for (const Choice& c : choices) {
    EXPECT_EQ(filterColumnOfChoice(c.choice, c.extras), c.column) << c.choice;
    EXPECT_EQ(filterChoiceCaption(c.choice, c.extras), c.caption) << c.choice;
    EXPECT_EQ(filterLabelCaption(c.choice, c.extras), "Contains:") << c.choice;
  }

  // The TLS columns coming later go before the page columns; going, they
  // leave them in place (the model tester checks each move).
  m_rows.setTlsFactsTaken(true);
  // The append brings the new columns in; setting the flag alone does not touch the model. Robots
  // moves from column 14 to 20.
  addRows({{"https://e", 200, 0.1, 0, "0"}});
  ASSERT_EQ(m_model.columnCount(), kColumnCount + kTlsColumnCount + kPageColumnCount);
  EXPECT_EQ(m_model.headerData(kColumnCount, Qt::Horizontal).toString(), "TLS protocol");
  EXPECT_EQ(m_model.headerData(TlsColumn::End, Qt::Horizontal).toString(), "Canonical");
  EXPECT_EQ(cell(1, TlsColumn::End + 1), "noindex, nofollow");
  m_rows.setTlsFactsTaken(false);
  addRows({{"https://f", 200, 0.1, 0, "0"}});
  ASSERT_EQ(m_model.columnCount(), kColumnCount + kPageColumnCount);
  EXPECT_EQ(cell(1, kColumnCount + 1), "noindex, nofollow");
  // And the page columns going leave the TLS columns.
  m_rows.setTlsFactsTaken(true);
  // Both flags change before a single append, so one update has to add the TLS columns and remove
  // the page columns.
  m_rows.setPageSignalsTaken(false);
  addRows({{"https://g", 200, 0.1, 0, "0"}});
  ASSERT_EQ(m_model.columnCount(), kColumnCount + kTlsColumnCount);
  EXPECT_EQ(m_model.headerData(TlsColumn::End - 1, Qt::Horizontal).toString(), "OCSP stapled");

  m_rows.ClearRows();
  m_model.clearLines();
  EXPECT_EQ(m_model.columnCount(), kColumnCount);
}

/*
 * Checks the JSON Lines output by parsing it back with Qt's JSON parser and comparing the fields
 * with rows built by hand. A fixture fills a ResultRows through add(), and a JsonlWriter that
 * refers to those same rows turns an index into a line. The writer remembers how far it has walked
 * a chain, so the order in which rows are recorded and asked for is part of what is tested. The
 * last test puts a JsonlStream between writer and sink to see blocks, order and failures.
 */
#include "reports/jsonl_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "base/errors.h"
#include "intake/expected_urls.h"
#include "scan/response_recording.h"

namespace {

// The JSON object of one line; a failure when it does not parse.
QJsonObject parse(const std::string& line) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << line;
  EXPECT_TRUE(document.isObject()) << line;
  // For a document that did not parse this is an empty object, so the callers read undefined
  // fields and go on to report their own mismatches.
  return document.object();
}

// The writer steps on by one byte after a bad one, so each byte outside a valid sequence gives its
// own U+FFFD: the overlong C0 AF E0 80 AF becomes five of them, the cut F0 9F 98 three.
TEST(JsonlWriter, StringsAreValidJsonWhateverBytesTheyHold) {
  struct Case {
    const char* name;
    std::string text;
    QString expected;
  };
  const QString replacement(QChar(0xFFFD));
  // The control case gives its length because it holds NULs: 13 takes in the 12 characters and the
  // literal's own terminator, and one more NUL is added on both sides. The stray byte's literal is
  // split in two, or the "b" after \x80 would be read as another hex digit.
  const std::vector<Case> cases = {
      {"plain", "http://a.example/?a=1&b=<2>", "http://a.example/?a=1&b=<2>"},
      {"quotes, backslash and controls", std::string("a\"b\\c\r\n\t\b\f\x01\x1f", 13) + std::string(1, '\0'),
       QString::fromLatin1("a\"b\\c\r\n\t\b\f\x01\x1f", 13) + QChar(0)},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"Latin-1 from a server", "caf\xE9 \xFF", "caf" + replacement + " " + replacement},
      {"stray continuation", "a\x80" "b", "a" + replacement + "b"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", replacement + replacement + replacement + replacement + replacement},
      {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"cut at the end", "x\xF0\x9F\x98", "x" + replacement + replacement + replacement},
  };
  for (const Case& c : cases) {
    std::string json = "{\"s\":";
    appendJsonString(json, c.text);
    json += "}";
    EXPECT_EQ(parse(json).value(QStringLiteral("s")).toString(), c.expected) << c.name << ": " << json;
    // Decoding puts U+FFFD in place of any invalid byte, so the round trip gives back the same
    // bytes only if the line was valid UTF-8 already. The parsed value alone would not prove that.
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromStdString(json)).toUtf8().toStdString() == json)
        << c.name << ": the line itself is valid UTF-8";
  }

  std::string numbers;
  // 1.0 / 0.0 is infinity, which JSON cannot express, hence the null; 1e-6 comes out as 1e-06
  // because that is shorter than 0.000001.
  for (double value : {0.0, 0.123, 1e-6, 12.5, 1.0 / 0.0}) {
    appendJsonNumber(numbers, value);
    numbers += ' ';
  }
  EXPECT_EQ(numbers, "0 0.123 1e-06 12.5 null ");
}

// A scan's rows: a chain that loops, a plain origin, a failed one.
class JsonlRows : public ::testing::Test {
 protected:
  // Records one row and returns its index. Status 0 stands for a failed request: the row then gets
  // code 404 with no header and a resolver error as its reason, and must be classed "failed" in
  // spite of the 404. Writers hold a reference to m_rows, so they see rows added after they were
  // made.
  int add(int chainId, const std::string& url, int status, const std::string& next, bool isRedirect) {
    trow& row = m_rows.nextRow();
    row.chainId = chainId;
    row.url = url;
    row.isRedirect = isRedirect;
    row.statusCode = status == 0 ? 404 : status;
    // The \xFF puts an invalid byte into every header that is not empty, so ordinary rows exercise
    // the replacement too.
    row.header = status == 0 ? "" : "HTTP/1.1 " + std::to_string(status) + " X\r\nServer: \xFFtest\r\n";
    row.reason = status == 0 ? "can't resolve hostname to IP address" : "X";
    row.contentType = "text/html";
    row.nextUrl = next;
    row.finalUrl = next.empty() ? kOriginalUrl : next;
    row.host = "a.example";
    row.document = "/";
    row.protocol = "http";
    // A negative size means unknown and is written as null.
    row.size = status == 200 ? 1234 : -1;
    row.responseTime = 0.25;
    m_rows.commitRow();
    if (isRedirect) UpdateChainOrigin(m_rows, chainId, url);
    return m_rows.RowCount() - 1;
  }

  // The line of each row as a JSON object, written once all are recorded.
  std::vector<QJsonObject> objects(const JsonlWriter& writer) {
    std::vector<QJsonObject> all;
    for (int row = 0; row < m_rows.RowCount(); ++row) {
      std::string line;
      writer.appendRow(line, row);
      EXPECT_EQ(line.back(), '\n');
      // The header's own line feeds must be escaped: the first raw one has to be the one that ends
      // the line.
      EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line a row";
      all.push_back(parse(line));
    }
    return all;
  }

  ResultRows m_rows;
};

// Chain 1 lies in rows 0, 2 and 4 with other chains between them, so its walk has to be resumed:
// hop 0 sees /l, hop 1 sees /m, and hop 2 has A.example/L, which folds to the URL of hop 0 and
// sets the loop mark.
TEST_F(JsonlRows, EveryRowIsAnObjectWithItsOriginAndNaturalTypes) {
  add(1, "http://a.example/l", 302, "http://a.example/m", false);
  add(2, "http://a.example/ok", 200, "", false);
  add(1, "http://a.example/m", 302, "http://A.example/L", true);
  add(3, "http://down.example/", 0, "", false);
  add(1, "http://A.example/L", 302, "http://a.example/m", true);
  const ExpectedUrls map = ExpectedUrls::fromText("http://a.example/l,http://a.example/target\n"
                                                  "http://A.EXAMPLE/OK,http://a.example/ok\n");
  const std::vector<QJsonObject> rows = objects(JsonlWriter(m_rows, std::nullopt, &map));

  const QJsonObject& origin = rows[0];
  EXPECT_EQ(origin.value("v").toInt(), kJsonlVersion);
  EXPECT_EQ(origin.value("row").toInt(), 0);
  EXPECT_EQ(origin.value("chain_id").toInt(), 1);
  EXPECT_EQ(origin.value("hop").toInt(), 0);
  EXPECT_EQ(origin.value("origin_url").toString(), "http://a.example/l");
  // The default passed to toBool is the opposite of the expected value, so a missing field fails
  // the check instead of passing as false.
  EXPECT_EQ(origin.value("is_redirect").toBool(true), false);
  EXPECT_TRUE(origin.value("status_code").isDouble());
  EXPECT_EQ(origin.value("status_code").toInt(), 302);
  EXPECT_EQ(origin.value("class").toString(), "3xx");
  EXPECT_TRUE(origin.value("size").isNull());
  EXPECT_DOUBLE_EQ(origin.value("response_time").toDouble(), 0.25);
  EXPECT_EQ(origin.value("next_url").toString(), "http://a.example/m");
  EXPECT_EQ(origin.value("final").toBool(true), false);
  // A missing key reads as undefined, not null, so isNull also proves that the field was written.
  EXPECT_TRUE(origin.value("result").isNull());
  EXPECT_TRUE(origin.value("expected_url").isNull()) << "said where the chain ends";
  EXPECT_EQ(origin.value("header").toString(), QString::fromUtf8("HTTP/1.1 302 X\r\nServer: \xEF\xBF\xBDtest\r\n"));

  // The hop that closes the loop carries its origin's URL, the mark and the
  // chain's result.
  const QJsonObject& last = rows[4];
  EXPECT_EQ(last.value("origin_url").toString(), "http://a.example/l");
  EXPECT_EQ(last.value("url").toString(), "http://A.example/L");
  EXPECT_EQ(last.value("hop").toInt(), 2);
  EXPECT_EQ(last.value("is_redirect").toBool(), true);
  EXPECT_EQ(last.value("loop").toBool(), true);
  EXPECT_EQ(last.value("final").toBool(), true);
  // The row's own class is 3xx from its 302; the loop mark overrides it in the result.
  EXPECT_EQ(last.value("result").toString(), "loop");
  EXPECT_EQ(last.value("expected_url").toString(), "http://a.example/target");
  EXPECT_EQ(last.value("expected_reached").toBool(true), false);
  EXPECT_EQ(rows[2].value("loop").toBool(true), false) << "no URL repeated yet at the first hop";

  EXPECT_EQ(rows[1].value("size").toInt(), 1234);
  EXPECT_EQ(rows[1].value("result").toString(), "2xx");
  EXPECT_EQ(rows[1].value("expected_reached").toBool(), true) << "matched ignoring case";
  EXPECT_EQ(rows[3].value("class").toString(), "failed");
  EXPECT_EQ(rows[3].value("result").toString(), "failed");
  EXPECT_EQ(rows[3].value("header").toString(), "");
  EXPECT_TRUE(rows[3].value("expected_reached").isNull()) << "the map has no URL for it";

  // Without a map the two fields are left out.
  EXPECT_FALSE(objects(JsonlWriter(m_rows, std::nullopt)).front().contains("expected_url"));
}

// The follow limit of 10 makes the writer judge by the row itself whether its chain goes on.
// Asking for the chain's last row would not do here: when row 0 is written it is the only row of
// chain 1, yet its 301 leads on to row 2.
TEST_F(JsonlRows, WhileAScanRecordsTheRowsTheLastRowOfEachChainIsFinal) {
  // Each line is made the moment its row is recorded, and the chain's later
  // rows do not exist yet.
  JsonlWriter writer(m_rows, 10);
  std::vector<bool> final;
  const auto record = [&](int row) {
    std::string line;
    writer.appendRow(line, row);
    final.push_back(parse(line).value("final").toBool());
  };
  record(add(1, "http://a.example/", 301, "http://a.example/2", false));
  record(add(2, "http://b.example/", 200, "", false));
  record(add(1, "http://a.example/2", 200, "", true));
  EXPECT_EQ(final, (std::vector<bool>{false, true, true}));
}

// A hand-made or merged report may give several origins one chain id: each
// row still gets its place in that chain and the loop mark as it stood at
// that row, when the rows are written in order (each chain walked once,
// however long) and when one is asked again out of order.
TEST_F(JsonlRows, RowsSharingAChainIdGetTheirHopAndLoopInAnyOrder) {
  add(1, "http://a.example/l", 302, "http://a.example/m", false);
  add(2, "http://b.example/", 200, "", false);
  add(1, "http://a.example/m", 302, "http://a.example/L", true);
  add(1, "http://a.example/L", 302, "http://a.example/n", false);  // a second origin on id 1
  add(1, "http://a.example/n", 200, "", true);                     // after a URL came twice
  const JsonlWriter writer(m_rows, std::nullopt);
  std::vector<int> hops;
  std::vector<bool> loops, finals;
  // Row 4 ends chain 1 and drops its walk, so the second request for row 2 starts again at row 0
  // and finds hop 1 without the loop mark; row 4 then continues that walk.
  for (int row : {0, 1, 2, 3, 4, 2, 4, 0}) {
    std::string line;
    writer.appendRow(line, row);
    const QJsonObject object = parse(line);
    hops.push_back(object.value("hop").toInt());
    loops.push_back(object.value("loop").toBool());
    finals.push_back(object.value("final").toBool());
  }
  // Row 3 has place 2 in the walk and repeats a URL, but as an origin it is written with hop 0 and
  // no loop mark. Row 4 counts it all the same: hop 3, and in the loop although its own URL is
  // new.
  EXPECT_EQ(hops, (std::vector<int>{0, 0, 1, 0, 3, 1, 3, 0}));
  EXPECT_EQ(loops, (std::vector<bool>{false, false, false, false, true, false, true, false}));
  EXPECT_EQ(finals, (std::vector<bool>{false, true, false, false, true, false, true, false}));
}

TEST_F(JsonlRows, AStreamThatCannotWriteStopsAndSaysWhy) {
  // Each line holds its URL twice, so the x's alone make 400 * 400 = 160000 bytes, more than two
  // blocks of 65536: the sink is called a second time while rows are still being added.
  for (int k = 0; k < 400; ++k) add(k + 1, "http://a.example/" + std::to_string(k) + std::string(200, 'x'), 200, "", false);
  JsonlWriter writer(m_rows, 10);
  std::string written;
  int calls = 0;
  JsonlStream stream(writer, [&](std::string_view bytes) {
    // The call is counted before the throw, so a count of 2 at the end means the failed call was
    // the last.
    if (++calls == 2) throw Error("Cannot write to standard output: Broken pipe");
    written += bytes;
  });
  for (int row = 0; row < m_rows.RowCount(); ++row) stream.add(row);
  stream.flush();
  EXPECT_EQ(stream.error(), "Cannot write to standard output: Broken pipe");
  EXPECT_EQ(calls, 2) << "nothing handed on after the failure";
  // Only the first block was taken, and a block is handed on once it has reached the full size,
  // never below it, except by an explicit flush.
  EXPECT_GE(written.size(), JsonlStream::kBlockBytes);
  EXPECT_EQ(written.back(), '\n') << "blocks end at a line's end";

  // Rows come out whole and in order when the sink takes them.
  std::string all;
  JsonlStream good(writer, [&](std::string_view bytes) { all += bytes; });
  for (int row = 0; row < m_rows.RowCount(); ++row) good.add(row);
  // The last rows do not fill a block and would stay in the stream without this call.
  good.flush();
  EXPECT_TRUE(good.error().empty());
  std::string expected;
  for (int row = 0; row < m_rows.RowCount(); ++row) writer.appendRow(expected, row);
  EXPECT_EQ(all, expected);
}

}  // namespace

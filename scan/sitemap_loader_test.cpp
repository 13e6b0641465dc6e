// The sitemap loader against real servers on 127.0.0.1: a tree of sitemaps
// with every way of packing, and the hostile ones (an index naming itself and
// a thousand more, endless nesting, a gzip bomb, a huge file).
#include "scan/sitemap_loader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "intake/sitemap_document.h"
#include "testing/fixture_server.h"
#include "testing/manual_clock.h"
#include "testing/wait_for.h"

namespace {

using Urls = std::vector<std::string>;

// Packs text as gzip (windowBits 15+16), or zlib-wrapped deflate (15).
QByteArray packed(const std::string& text, int windowBits = 15 + 16) {
  // Zeroing the struct leaves zalloc, zfree and opaque null, which makes zlib use its own
  // allocator. deflateInit2 needs them set before it runs.
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  // deflateBound takes the stream's window and memory settings into account, so it has to come
  // after deflateInit2. With a buffer of that size, one deflate call with Z_FINISH can write the
  // whole stream and no loop is needed.
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, text.size())), '\0');
  // next_in may be declared without const, hence the cast. deflate reads its input and does not
  // write to it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The bound is larger than what was written, and total_out cuts the array to the real length. A
  // tail of zero bytes would otherwise count towards Content-Length and follow the packed stream.
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return out;
}

// Content-Length counts the body as it goes over the wire, so for a packed body it is the packed
// size. extraFields must end in "\r\n" itself: the "\r\n" after it is the blank line that closes
// the header, and without the first one the last field would run into the body.
QByteArray ok(const QByteArray& body, const QByteArray& extraFields = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraFields + "\r\n" +
         body;
}

// The URLs go into the XML without escaping, so a caller must not pass one holding & or <, which
// would make the document malformed.
std::string urlset(const Urls& urls) {
  std::string text = "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& url : urls) text += "<url><loc>" + url + "</loc></url>\n";
  return text + "</urlset>\n";
}

// Entries are written just as given, so a relative path or an ftp URL reaches the loader unchanged
// and tests how it resolves or refuses them.
std::string sitemapIndex(const Urls& urls) {
  std::string text = "<?xml version=\"1.0\"?>\n<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& url : urls) text += "<sitemap><loc>" + url + "</loc></sitemap>\n";
  return text + "</sitemapindex>\n";
}

// Keeps what the loader reports. Progress is stored as the formatted text, so tests compare whole
// messages, and the end is counted rather than flagged, so a second sitemapsLoaded call would show
// as 2.
class Recorder : public SitemapLoaderEvents {
 public:
  void sitemapProgress(int read, int known) override { progress.push_back(sitemapProgressText(read, known)); }
  void sitemapsLoaded(const SitemapResult& loaded) override {
    result = loaded;
    ++ends;
  }
  std::vector<std::string> progress;
  SitemapResult result;
  int ends = 0;
};

// One loader with what it works on. Members are built in the order declared and destroyed in
// reverse, so the clock, the SSL context and the recorder exist before the loader is given them
// and outlive it.
struct Loading {
  ManualClock clock;
  SslContext ssl;
  Recorder recorder;
  SitemapLoader loader{ssl, readSitemapDocument, recorder, clock};

  // Loads urls and waits for the end; false when it never came.
  bool load(const Urls& urls, const ScanOptions& options = {}) {
    // ends is not set back between loads, so a second load on the same object would return at once
    // with the old result. The tests make a new Loading for each run.
    loader.start(urls, options);
    return waitFor([&] { return recorder.ends > 0; }, 60000);
  }
  // The reason given for url, or "" when none.
  std::string reasonFor(const std::string& url) const {
    // One sitemap can have several problems, for instance a body that was cut off and then did not
    // parse. They are joined with " | " in the order reported, so an exact comparison also checks
    // that order and that nothing else was reported.
    std::string reasons;
    for (const SitemapProblem& problem : recorder.result.problems)
      if (problem.url == url) reasons += (reasons.empty() ? "" : " | ") + problem.reason;
    return reasons;
  }
};

// For results whose order depends on which answer comes first. Duplicates collapse here, so a test
// that cares about repeats must compare the vector itself.
std::set<std::string> asSet(const Urls& urls) { return {urls.begin(), urls.end()}; }

// One index names sitemaps that are plain, packed, redirected, broken or refused. The test checks
// that a failing entry leaves the others' URLs in the result and gets a reason under its own URL.
TEST(SitemapLoader, ReadsAnIndexTreeEveryWayItIsPackedAndSaysWhatFailed) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  const auto at = [&](const char* path) { return server.url(path); };
  // Nested entities: a is 10 characters and each later one repeats the one before it eight times,
  // so b is 80, c is 640 and j is 10 * 8^9, over 1.3 billion. A parser that expanded them would
  // run out of memory on a document of under a kilobyte.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;\"><!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;\">]>"
      "<urlset><url><loc>http://x.example/&j;&j;&j;&j;&j;&j;&j;&j;&j;&j;</loc></url></urlset>";
  // Twelve entries, among them the index itself, a path relative to the index and an ftp URL. The
  // index must not be fetched again, the path must resolve against the index's URL, and the ftp
  // entry must be reported without a request.
  server.route("/sitemap.xml",
               ScriptedResponse::send(ok(QByteArray::fromStdString(sitemapIndex(
                   {at("/plain.xml"), at("/file.xml.gz"), at("/encoded.xml"), at("/deflated.xml"), at("/missing.xml"),
                    at("/broken.xml"), at("/moved.xml"), at("/sitemap.xml"), at("/page.html"), at("/laughs.xml"),
                    "/relative.xml", "ftp://files.example/s.xml"})))));
  server.route("/plain.xml", ScriptedResponse::send(ok(QByteArray::fromStdString(
                                 urlset({"https://site.example/a", "https://site.example/b"})))));
  // The body is a gzip file and no Content-Encoding says so, which means unpacking cannot depend
  // on that field. The next two routes declare the packing in the header instead.
  server.route("/file.xml.gz", ScriptedResponse::send(ok(packed(urlset({"https://site.example/gz"})),
                                                         "Content-Type: application/x-gzip\r\n")));
  server.route("/encoded.xml", ScriptedResponse::send(ok(packed(urlset({"https://site.example/encoded"})),
                                                         "Content-Encoding: gzip\r\n")));
  // In HTTP, "deflate" means a zlib-wrapped stream, hence windowBits 15 without the 16 that
  // selects a gzip wrapper.
  server.route("/deflated.xml", ScriptedResponse::send(ok(packed(urlset({"https://site.example/deflated"}), 15),
                                                          "Content-Encoding: deflate\r\n")));
  server.route("/missing.xml", ScriptedResponse::send("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"));
  // The second loc is closed by the wrong tag. The URL before that point is expected in the result
  // along with the malformed XML problem, so a parse error does not discard what was already read.
  server.route("/broken.xml", ScriptedResponse::send(ok(
                                  "<urlset><url><loc>https://site.example/before</loc></url><url><loc>oops</url>")));
  // The index does not name /new.xml, so its URL can reach the result only through this relative
  // Location.
  server.route("/moved.xml",
               ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: /new.xml\r\nContent-Length: 0\r\n\r\n"));
  server.route("/new.xml", ScriptedResponse::send(ok(QByteArray::fromStdString(urlset({"https://site.example/new"})))));
  server.route("/page.html", ScriptedResponse::send(ok("<!DOCTYPE html><html><body>Shop</body></html>")));
  server.route("/laughs.xml", ScriptedResponse::send(ok(QByteArray::fromStdString(laughs))));
  server.route("/relative.xml",
               ScriptedResponse::send(ok(QByteArray::fromStdString(urlset({"https://site.example/relative"})))));

  Loading loading;
  ScanOptions options;
  options.agentText = "SitemapAgent/1";
  options.headerLines = {"X-Team: seo"};
  ASSERT_TRUE(loading.load({at("/sitemap.xml")}, options));
  const SitemapResult& result = loading.recorder.result;

  EXPECT_EQ(asSet(result.urls),
            (std::set<std::string>{"https://site.example/a", "https://site.example/b", "https://site.example/gz",
                                   "https://site.example/encoded", "https://site.example/deflated",
                                   "https://site.example/before", "https://site.example/new",
                                   "https://site.example/relative"}));
  EXPECT_EQ(loading.reasonFor(at("/missing.xml")), "404 Not Found");
  EXPECT_NE(loading.reasonFor(at("/broken.xml")).find("malformed XML"), std::string::npos);
  EXPECT_NE(loading.reasonFor(at("/page.html")).find("not a sitemap"), std::string::npos);
  EXPECT_NE(loading.reasonFor(at("/laughs.xml")).find("entity"), std::string::npos) << loading.reasonFor(at("/laughs.xml"));
  EXPECT_EQ(loading.reasonFor("ftp://files.example/s.xml"), "not an http or https URL");
  // The five are missing, broken, page, laughs and the ftp entry. The index naming itself and the
  // followed redirect are not problems, and the message prints the whole list if the count is off.
  EXPECT_EQ(result.problems.size(), 5u) << sitemapProblemsText(result.problems);

  // The index that names itself is read once; every request carries the
  // Connections settings and asks for packed text.
  std::multiset<std::string> targets;
  for (const ReceivedRequest& request : server.requests()) {
    targets.insert(request.target.toStdString());
    EXPECT_TRUE(request.bytes.contains("\r\nUser-Agent: SitemapAgent/1\r\n")) << request.bytes.toStdString();
    EXPECT_TRUE(request.bytes.contains("\r\nX-Team: seo\r\n"));
    EXPECT_TRUE(request.bytes.contains("\r\nAccept-Encoding: gzip, deflate\r\n"));
  }
  EXPECT_EQ(targets.count("/sitemap.xml"), 1u);
  // The index, its ten other http entries and the redirect target /new.xml make twelve requests.
  // Progress counts eleven, leaving out /new.xml, and the ftp entry is in neither number.
  EXPECT_EQ(targets.size(), 12u);
  // Sitemaps, not their redirect hops.
  EXPECT_EQ(loading.recorder.progress.back(), "Reading sitemaps: 11 of 11...");
}

// The limit of 1000 sitemaps includes the starting index. Its 1100 other entries get the 999
// places left, and 1100 - 999 = 101 are reported as not read; its own URL is not among those.
TEST(SitemapLoader, AnIndexNamingItselfAndAThousandOthersStopsAtTheLimits) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  // The index comes first in its own list, so a loader that did not recognise it would spend a
  // place on fetching it again.
  Urls others = {server.url("/bomb.xml")};
  for (int i = 0; i < 1100; ++i) others.push_back(server.url("/n" + std::to_string(i) + ".xml"));
  server.route("/bomb.xml", ScriptedResponse::send(ok(QByteArray::fromStdString(sitemapIndex(others)))));
  // Every other sitemap is an index naming two new ones a level deeper.
  server.setDefaultResponse(
      ScriptedResponse::send(ok(QByteArray::fromStdString(sitemapIndex({"d/1.xml", "d/2.xml"})))));

  Loading loading;
  ASSERT_TRUE(loading.load({server.url("/bomb.xml")}));
  // No route redirects here, so sitemaps read and requests made must agree. The set below then
  // shows that the thousand targets are all different.
  EXPECT_EQ(loading.recorder.result.sitemapsRead, 1000);
  EXPECT_EQ(server.requests().size(), 1000u);
  std::set<std::string> targets;
  for (const ReceivedRequest& request : server.requests()) targets.insert(request.target.toStdString());
  EXPECT_EQ(targets.size(), 1000u) << "a sitemap was asked for twice";
  EXPECT_EQ(loading.reasonFor(server.url("/bomb.xml")),
            "the limit of 1000 sitemaps was reached: 101 sitemaps it names are not read");
  // All the answers are indexes, so there is no page URL to find however many are read.
  EXPECT_TRUE(loading.recorder.result.urls.empty());
}

TEST(SitemapLoader, NestingEndsAtItsDepth) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  // The relative name resolves against the directory of the sitemap holding it, so the same answer
  // leads one directory deeper each time and no URL repeats. Only the depth limit can end this
  // chain.
  server.setDefaultResponse(ScriptedResponse::send(ok(QByteArray::fromStdString(sitemapIndex({"d/s.xml"})))));
  Loading loading;
  ASSERT_TRUE(loading.load({server.url("/s.xml")}));
  std::vector<std::string> targets;
  for (const ReceivedRequest& request : server.requests()) targets.push_back(request.target.toStdString());
  // The starting index is level 0 and /d/d/d/s.xml is level 3. That one is still fetched, but the
  // sitemap it names would be level 4, so the problem is filed under the index that names it.
  EXPECT_EQ(targets, (Urls{"/s.xml", "/d/s.xml", "/d/d/s.xml", "/d/d/d/s.xml"}));
  EXPECT_EQ(loading.reasonFor(server.url("/d/d/d/s.xml")),
            "a sitemap index nested deeper than 3 levels: its 1 sitemaps are not read");
}

TEST(SitemapLoader, OversizedBodiesAreReadOnlyUpToTheLimit) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  // 60 MB of blanks after one URL pack into some 250 KB.
  std::string bomb = "<urlset><url><loc>https://site.example/first</loc></url>";
  // This pushes the second URL past the 50 MB limit, so finding it in the result would mean that
  // unpacking went on too far.
  bomb.append(60u << 20, ' ');
  bomb += "<url><loc>https://site.example/beyond</loc></url></urlset>";
  const QByteArray packedBomb = packed(bomb);
  bomb = std::string();
  // The packed body is under 1 MB, so the limit can be reached only by counting unpacked bytes. If
  // this did not hold, the test would no longer tell the two ways of counting apart.
  ASSERT_LT(packedBomb.size(), 1 << 20);
  server.route("/bomb.xml.gz", ScriptedResponse::send(ok(packedBomb)));
  server.route("/encoded-bomb.xml", ScriptedResponse::send(ok(packedBomb, "Content-Encoding: gzip\r\n")));
  // The body need not be real Brotli: the reason expected below names the encoding, not a fault in
  // the data.
  server.route("/brotli.xml", ScriptedResponse::send(ok("xyz", "Content-Encoding: br\r\n")));

  Loading loading;
  ASSERT_TRUE(loading.load({server.url("/bomb.xml.gz"), server.url("/encoded-bomb.xml"), server.url("/brotli.xml")}));
  const SitemapResult& result = loading.recorder.result;
  // Each bomb yields the URL before the blanks and not the one after them. The same URL from two
  // sitemaps stays in the list twice.
  EXPECT_EQ(result.urls, (Urls{"https://site.example/first", "https://site.example/first"}));
  EXPECT_EQ(loading.reasonFor(server.url("/bomb.xml.gz")), "larger than 50 MB unpacked: read up to there");
  EXPECT_EQ(loading.reasonFor(server.url("/encoded-bomb.xml")), "larger than 50 MB unpacked: read up to there");
  EXPECT_EQ(loading.reasonFor(server.url("/brotli.xml")), "sent with Content-Encoding br, which cannot be unpacked");

  // A huge plain file stops at the limit (a small one here, so the test
  // moves no 50 MB), its beginning read.
  server.route("/huge.xml", ScriptedResponse::sendLargeBody("HTTP/1.1 200 OK\r\n\r\n", 80 << 20));
  SitemapLimits limits;
  limits.maxBytes = 1 << 20;
  Loading small;
  // The lower limit has to be set before load starts the reading. The response has no
  // Content-Length, so its size shows only as the bytes arrive.
  small.loader.setLimits(limits);
  ASSERT_TRUE(small.load({server.url("/huge.xml")}));
  EXPECT_EQ(small.reasonFor(server.url("/huge.xml")),
            "larger than 1 MB: read up to there | not a sitemap: malformed XML (line 1: Start tag expected, '<' not "
            "found)");
  // The server can send more than the loader reads, because socket buffers on both sides fill
  // first. The bound is therefore 10 MB rather than the 1 MB limit, still far below the 80 MB on
  // offer.
  for (const ReceivedRequest& request : server.requests())
    if (request.target == "/huge.xml") EXPECT_LT(request.bodyBytesBeyondFirstChunk, qint64(10) << 20);
}

TEST(SitemapLoader, RedirectsAreFollowedAFewHops) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  for (int i = 0; i < 7; ++i)
    server.route(QByteArray("/r") + QByteArray::number(i),
                 ScriptedResponse::send("HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(i + 1) +
                                        "\r\nContent-Length: 0\r\n\r\n"));
  // Replaces the redirect the loop gave /r5, so the chain ends here and the one at /r6 is never
  // reached.
  server.route("/r5", ScriptedResponse::send(ok(QByteArray::fromStdString(urlset({"https://site.example/end"})))));
  server.route("/out", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: file:///etc/passwd\r\n\r\n"));
  Loading loading;
  // /r1 is both a start of its own and a hop on the way from /r0. Both chains must still deliver
  // the sitemap, so passing through a URL as a hop does not use it up.
  ASSERT_TRUE(loading.load({server.url("/r0"), server.url("/r1"), server.url("/out")}));
  // /r0 takes five hops to /r5; /r1 four. Both are read.
  EXPECT_EQ(loading.recorder.result.urls, (Urls{"https://site.example/end", "https://site.example/end"}));
  EXPECT_EQ(loading.reasonFor(server.url("/out")),
            "301 Moved to a URL that is not http or https: file:///etc/passwd");

  SitemapLimits limits;
  // From /r0, four hops lead to /r4, whose own redirect would be the fifth. The reason is filed
  // under /r4, where following stopped, and not under the URL that was asked for.
  limits.maxRedirects = 4;
  Loading strict;
  strict.loader.setLimits(limits);
  ASSERT_TRUE(strict.load({server.url("/r0")}));
  EXPECT_TRUE(strict.recorder.result.urls.empty());
  EXPECT_EQ(strict.reasonFor(server.url("/r4")), "more than 4 redirects");
}

TEST(SitemapLoader, SilenceTimesOutOnTheClockAndCancelStopsAtOnce) {
  FixtureServer server;
  ASSERT_TRUE(server.start());
  server.route("/silent.xml", ScriptedResponse::silent());
  server.route("/a.xml", ScriptedResponse::send(ok(QByteArray::fromStdString(urlset({"https://site.example/a"})))));

  Loading loading;
  ScanOptions options;
  options.timeoutSeconds = 7;
  // start is called directly because load would wait for an end that cannot come until the test
  // moves the clock.
  loading.loader.start({server.url("/a.xml"), server.url("/silent.xml")}, options);
  // Both requests must have reached the server before the clock moves, or the silent one's waiting
  // time might not have begun. The second progress report shows that the loader has moved on since
  // its first.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2 && loading.recorder.progress.size() >= 2; }));
  EXPECT_EQ(loading.recorder.ends, 0);
  // The timeout of 7 s is 7000 ms: at 6999 the load must still be running, and one more
  // millisecond ends it.
  loading.clock.advance(6999);
  EXPECT_EQ(loading.recorder.ends, 0);
  loading.clock.advance(1);
  ASSERT_TRUE(waitFor([&] { return loading.recorder.ends == 1; }));
  EXPECT_EQ(loading.recorder.result.urls, Urls{"https://site.example/a"});
  EXPECT_EQ(loading.reasonFor(server.url("/silent.xml")), "no answer within 7 s");

  Loading cancelled;
  cancelled.loader.start({server.url("/silent.xml")}, options);
  // The server is the same one and keeps its list, so the third request is this loader's first.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() == 3; }));
  cancelled.loader.cancel();
  // The end is checked without running the event loop, so cancel must report it before returning.
  // The loop then runs for a while to show that the dropped request does not report a second end.
  EXPECT_EQ(cancelled.recorder.ends, 1);
  EXPECT_TRUE(cancelled.recorder.result.cancelled);
  EXPECT_FALSE(cancelled.loader.running());
  runEventLoopFor(50);
  EXPECT_EQ(cancelled.recorder.ends, 1);
}

TEST(SitemapLoader, TextsForTheFrontEnds) {
  EXPECT_EQ(sitemapProgressText(12, 40), "Reading sitemaps: 12 of 40...");
  // Each problem becomes a line with its own newline, the last one included.
  EXPECT_EQ(sitemapProblemsText({{"http://a/s.xml", "404 Not Found"}, {"http://b/", "not a sitemap"}}),
            "http://a/s.xml: 404 Not Found\nhttp://b/: not a sitemap\n");
  EXPECT_EQ(noSitemapUrlsMessage({"http://a/s.xml"}), "No URLs found in the sitemap http://a/s.xml");
}

}  // namespace

// trelvo-cli end to end: the built program run as a process against scripted
// servers on 127.0.0.1, its files read back as the window would read them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>

#include "base/safe_write.h"
#include "cli/cli_options.h"
#include "base/version.h"
#include "base/result_rows.h"
#include "reports/report_file.h"
#include "reports/scan_journal.h"
#include "settings/settings.h"
#include "settings/settings_files.h"
#include "testing/fixture_server.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Data records in a CSV export: each begins a line with a quoted URL (header
// lines inside a quoted field never begin with a quote).
int countRecords(const std::string& csv) {
  int count = 0;
  for (size_t at = csv.find("\n\"http://"); at != std::string::npos; at = csv.find("\n\"http://", at + 1)) ++count;
  return count;
}

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_server.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"));
    ASSERT_TRUE(m_server.start());
  }

  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  void writeFile(const char* name, const std::string& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  // Runs trelvo-cli (m_program) with args while this test's event loop serves
  // the fixture server. whileRunning, when given, runs once the process has
  // started; inChild runs in the child process before trelvo-cli starts.
  CliRun run(const QStringList& args, const QByteArray& input = {},
             const std::function<void(QProcess&)>& whileRunning = {}, const std::function<void()>& inChild = {}) {
    QProcess process;
    // The machine's own proxy is not the tests': a child sees only the
    // proxy variables a test gives it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : kProxyVariables) environment.remove(QString::fromUtf8(name));
    for (const auto& [name, value] : m_proxyVariables) environment.insert(name, value);
    process.setProcessEnvironment(environment);
    if (m_prepare) m_prepare(process);
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(m_program, args);
    EXPECT_TRUE(process.waitForStarted(10000));
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    if (whileRunning) whileRunning(process);
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    CliRun result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
  }

  ResultRows readReport(const char* name, std::vector<int>* origins = nullptr) {
    ResultRows rows;
    std::vector<int> originRows;
    ReadReport(rows, path(name), [&](int row) { originRows.push_back(row); });
    if (origins) *origins = originRows;
    return rows;
  }

  // urls.txt: count URLs of the fixture server, /p0, /p1, ...
  void writeUrlList(size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += m_server.url("/p" + std::to_string(i)) + "\n";
    writeFile("urls.txt", list);
  }
  // A pipe that holds one page, so a writer soon waits for its reader.
  static void makeOnePagePipe(int (&ends)[2]) {
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[0], F_SETPIPE_SZ, 4096);
  }

  QTemporaryDir m_dir;
  FixtureServer m_server;
  QString m_program = QStringLiteral(TRELVO_CLI_PATH);
  std::function<void(QProcess&)> m_prepare;  // runs before each start
  std::map<QString, QString> m_proxyVariables;  // the child's proxy variables
};

TEST_F(CliTest, ScansAListRecordingEveryOriginOnceAndEveryHop) {
  // 2000 pages, of which every tenth redirects twice before landing.
  std::string list;
  std::set<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string page = "/p" + std::to_string(i);
    if (i % 10 == 0) {
      m_server.route(QByteArray::fromStdString(page),
                     ScriptedResponse::send(QByteArray::fromStdString("HTTP/1.1 301 Moved\r\nLocation: " + page +
                                                                      "-a\r\n\r\n")));
      m_server.route(QByteArray::fromStdString(page + "-a"),
                     ScriptedResponse::send(QByteArray::fromStdString("HTTP/1.1 302 Found\r\nLocation: " +
                                                                      m_server.url(page + "-b") + "\r\n\r\n")));
    }
    list += m_server.url(page) + "\n";
    expected.insert(m_server.url(page));
  }
  writeFile("urls.txt", list);

  const CliRun result = run({QStringLiteral("--streams"), QStringLiteral("200"), QStringLiteral("--report"),
                             path("out.trelvo"), QStringLiteral("--csv"), path("out.csv"),
                             QStringLiteral("--redirects-csv"), path("redirects.csv"), QStringLiteral("--html"),
                             path("out.html"), path("urls.txt")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("Trelvo has finished!"), std::string::npos) << result.err;
  // Standard error is no terminal here: plain progress lines, none rewritten;
  // the last one counts origin URLs only (the 400 hops are extra requests).
  EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("  2000 / 2000 \u00b7 "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" req/s \u00b7 0 s left\n"), std::string::npos) << result.err;

  std::vector<int> origins;
  const ResultRows rows = readReport("out.trelvo", &origins);
  ASSERT_EQ(origins.size(), 2000u);
  EXPECT_EQ(rows.RowCount(), 2000 + 200 * 2);
  std::set<std::string> seen;
  for (int row : origins) {
    EXPECT_TRUE(seen.insert(rows[row].url).second) << "recorded twice: " << rows[row].url;
    if (rows[row].url.find("/p10") != std::string::npos && rows[row].url.size() == m_server.url("/p10").size()) {
      EXPECT_EQ(rows[row].redirects, "2 ");
      EXPECT_EQ(rows[row].finalUrl, m_server.url("/p10-b"));
      EXPECT_EQ(rows.chainRows(rows[row].chainId).size(), 3u);
    }
  }
  EXPECT_EQ(seen, expected);

  // The results CSV: a header and one line per origin; the redirects CSV: a
  // header and the three rows of each of the 200 chains.
  const auto csv = readWholeFile(path("out.csv"));
  EXPECT_EQ(csv.rfind("\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Final URL\",\"Redirects\","
                      "\"Host\",\"Document\",\"Protocol\",\"\",\"Header\"\r\n", 0), 0u);
  const auto redirects = readWholeFile(path("redirects.csv"));
  EXPECT_EQ(redirects.rfind("\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Next URL\",\"\","
                            "\"Host\",\"Document\",\"Protocol\",\"Chain ID\",\"Header\"\r\n", 0), 0u);
  EXPECT_EQ(countRecords(csv), 2000);
  EXPECT_EQ(countRecords(redirects), 200 * 3);

  // The HTML report: a record a line, each of the 200 chains listed once.
  const auto html = readWholeFile(path("out.html"));
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\n[\"" + m_server.url("/p")), 2000);
  EXPECT_EQ(count("\n[[\"" + m_server.url("/p")), 200);
}

TEST_F(CliTest, SendsTheAgentAndAddedLinesFromTheFlags) {
  const CliRun result = run({QStringLiteral("--agent"), QStringLiteral("probe/1"), QStringLiteral("--header"),
                             QStringLiteral("X-One: 1"), QStringLiteral("--header"), QStringLiteral("X-Two: 2"),
                             QStringLiteral("--head"), QStringLiteral("--http-version"), QStringLiteral("1.0"),
                             QStringLiteral("-")},
                            QByteArray::fromStdString(m_server.url("/h") + "\n"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(m_server.requests().size(), 1u);
  EXPECT_EQ(m_server.requests()[0].bytes.toStdString(),
            "HEAD /h HTTP/1.0\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "User-Agent: probe/1\r\nHost: 127.0.0.1:" + std::to_string(m_server.port()) +
                "\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");
}

TEST_F(CliTest, ConnectionFlagsShowInTheSummaryOnlyWhenSet) {
  const std::string base = "Using 30 streams; HTTP version: 1.1; Get request; Timeout: 30sec; Agent: Trelvo v1.3; ";
  const struct {
    QStringList flags;
    std::string summary;
  } cases[] = {
      {{}, base},
      {{QStringLiteral("--per-host"), QStringLiteral("0"), QStringLiteral("--retry-after"), QStringLiteral("0")}, base},
      {{QStringLiteral("--keep-alive"), QStringLiteral("--per-host"), QStringLiteral("8"),
        QStringLiteral("--per-host-rate"), QStringLiteral("1000"), QStringLiteral("--retry-after"), QStringLiteral("3")},
       base + "Keep-alive; 8/host; 1000 new/s/host; Retry-After: 3; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    const CliRun result = run(QStringList{QStringLiteral("--settings-dir"), path("")} + c.flags + QStringList{"-"},
                              QByteArray::fromStdString(m_server.url("/k") + "\n"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.summary);
  }
}

TEST(CliOptions, ProxyAndCookieFlags) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // "" when the arguments parse
    std::optional<std::string> proxy = std::nullopt;
    std::optional<std::string> noProxy = std::nullopt;
    bool chainCookies = false;
  } cases[] = {
      {{"-"}, "", std::nullopt, std::nullopt, false},
      {{"--proxy", " http://bob:hunter2@proxy:3128 ", "-"}, "", "http://bob:hunter2@proxy:3128", std::nullopt, false},
      {{"--proxy", "", "-"}, "", "", std::nullopt, false},
      {{"--proxy", "socks5h://127.0.0.1:1080", "--no-proxy", "localhost,.internal", "--chain-cookies", "-"},
       "",
       "socks5h://127.0.0.1:1080",
       "localhost,.internal",
       true},
      {{"--proxy", "ftp://bob:hunter2@proxy:21", "-"},
       "--proxy: The proxy \"ftp://bob@proxy:21\" has the scheme \"ftp\": use http://, https://, socks5:// or "
       "socks5h://"},
      {{"--proxy", "http://bob:hunter2@proxy:0", "-"}, "--proxy: The proxy \"http://bob@proxy:0\" has the port \"0\""},
      {{"--proxy", "http://proxy", "--no-proxy", "localhost,10.0.0.0/33", "-"},
       "--no-proxy: These exceptions are no host name, address or range (with a port from 1 to 65535): \"10.0.0.0/33\""},
      {{"-", "--proxy"}, "--proxy needs a value"},
      {{"--no-proxy", "a\nb", "-"}, "--no-proxy takes one line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto options = parseCliOptions(c.args, error);
    if (!c.error.empty()) {
      EXPECT_FALSE(options);
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->proxy, c.proxy);
    EXPECT_EQ(options->noProxy, c.noProxy);
    EXPECT_EQ(options->chainCookies, c.chainCookies);
  }
}

TEST(CliOptions, TheProxyComesFromTheFlagsElseFromTheEnvironment) {
  using Variables = std::vector<std::pair<std::string, std::string>>;
  const Variables proxyEnvironment{{"https_proxy", "http://envuser:envsecret@envproxy:3128"}, {"NO_PROXY", "localhost"}};
  const struct {
    const char* name;
    std::vector<std::string> flags;
    Variables environment;
    int mode;
    std::string summaryEnd;  // what the summary adds to the usual one
    std::string scanUrl;     // the URL the scan gets
    Variables scanEnvironment;
  } cases[] = {
      {"no flag, no variable", {}, {}, kNoProxy, "", "", {}},
      {"no_proxy, an empty variable or HTTP_PROXY names no proxy",
       {},
       {{"http_proxy", ""}, {"HTTP_PROXY", "http://h:1"}, {"no_proxy", "x"}},
       kNoProxy,
       "",
       "",
       {}},
      {"the environment", {}, proxyEnvironment, kEnvironmentProxy, "Proxy: environment; ", "", proxyEnvironment},
      {"--no-proxy over the environment's",
       {"--no-proxy", ".internal"},
       proxyEnvironment,
       kEnvironmentProxy,
       "Proxy: environment; ",
       "",
       {{"https_proxy", "http://envuser:envsecret@envproxy:3128"}, {"no_proxy", ".internal"}}},
      {"--proxy '' turns the environment off", {"--proxy", ""}, proxyEnvironment, kNoProxy, "", "", {}},
      {"--proxy with a password and cookies",
       {"--proxy", "http://bob:p%40ss@127.0.0.1:3128", "--no-proxy", "localhost", "--chain-cookies"},
       proxyEnvironment,
       kThisProxy,
       "Proxy: http://bob@127.0.0.1:3128; Chain cookies; ",
       "http://bob:p%40ss@127.0.0.1:3128",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.flags;
    args.push_back("-");
    std::string error;
    const auto options = parseCliOptions(args, error);
    ASSERT_TRUE(options) << error;
    Settings settings;
    updateDerivedValues(settings);
    const std::string usual = makeSettingsSummary(settings);
    const auto password = applyProxyFlags(*options, settings, c.environment);
    EXPECT_EQ(settings.proxyMode, c.mode);
    EXPECT_EQ(makeSettingsSummary(settings), usual + c.summaryEnd);
    ScanOptions scan = scanOptionsFrom(settings);
    scan.proxyEnvironment = c.mode == kEnvironmentProxy ? c.environment : Variables{};
    completeProxyOptions(*options, password, scan);
    EXPECT_EQ(scan.proxyUrl, c.scanUrl);
    EXPECT_EQ(scan.proxyEnvironment, c.scanEnvironment);
  }
}

TEST_F(CliTest, AProxyPasswordAppearsInNoOutput) {
  // The fixture server stands in for the proxy too: whether the scan goes
  // through it or not, every output is written and none may hold the
  // password, the summary naming the proxy without it.
  const std::string proxy = "http://bob:hunter2@127.0.0.1:" + std::to_string(m_server.port());
  const std::string shown = "Proxy: http://bob@127.0.0.1:" + std::to_string(m_server.port()) + "; ";
  const struct {
    const char* name;
    QStringList flags;
    std::map<QString, QString> environment;
    std::string summaryEnd;
  } cases[] = {
      {"--proxy", {QStringLiteral("--proxy"), QString::fromStdString(proxy)}, {}, shown},
      {"https_proxy and http_proxy",
       {},
       {{QStringLiteral("http_proxy"), QString::fromStdString(proxy)},
        {QStringLiteral("HTTPS_PROXY"), QString::fromStdString(proxy)}},
       "Proxy: environment; "},
      {"--proxy '' over the environment",
       {QStringLiteral("--proxy"), QString()},
       {{QStringLiteral("http_proxy"), QString::fromStdString(proxy)}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_proxyVariables = c.environment;
    const CliRun result =
        run(QStringList{QStringLiteral("--settings-dir"), path(""), QStringLiteral("--report"), path("out.trelvo"),
                        QStringLiteral("--csv"), path("out.csv"), QStringLiteral("--html"), path("out.html"),
                        QStringLiteral("--jsonl"), QStringLiteral("-")} +
                c.flags + QStringList{QStringLiteral("-")},
            QByteArray::fromStdString(m_server.url("/p") + "\n"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "Using 30 streams; HTTP version: 1.1; Get request; Timeout: 30sec; Agent: Trelvo v1.3; " + c.summaryEnd);
    std::string everything = result.out + result.err;
    for (const char* file : {"out.trelvo", "out.csv", "out.html"}) {
      QFile output(path(file));
      ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << file;
      everything += output.readAll().toStdString();
    }
    EXPECT_EQ(everything.find("hunter2"), std::string::npos);
  }
}

TEST_F(CliTest, AProxyThatCannotBeReachedStopsTheScanWithOneMessageAndExitCodeOne) {
  // A port nothing listens at: taken from the system, then given back.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed.serverPort());
  closed.close();
  const CliRun result = run({QStringLiteral("--settings-dir"), path(""), QStringLiteral("--proxy"),
                             QString::fromStdString(proxy), QStringLiteral("--csv"), path("out.csv"), QStringLiteral("-")},
                            QByteArray::fromStdString(m_server.url("/a") + "\n" + m_server.url("/b") + "\n"));
  EXPECT_EQ(result.exitCode, 1) << result.err;
  size_t messages = 0;
  for (size_t at = result.err.find("trelvo-cli: Proxy unreachable: "); at != std::string::npos;
       at = result.err.find("trelvo-cli: Proxy unreachable: ", at + 1))
    ++messages;
  EXPECT_EQ(messages, 1u) << result.err;
  EXPECT_TRUE(m_server.requests().empty());
  EXPECT_TRUE(QFile::exists(path("out.csv")));
}

TEST_F(CliTest, ListPrintsTheSortedQueueWithoutScanning) {
  const CliRun result = run({QStringLiteral("--list"), QStringLiteral("-")},
                            "  http://b.example/\nHTTP://A.example/x\nftp://c.example/\nhttp://a.EXAMPLE/x\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "HTTP://A.example/x\nhttp://b.example/\n");
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(CliTest, ReadsTheWindowsSettingsUnlessTheFlagNamesOthers) {
  // trelvo-cli copied into a program folder of its own, settings beside it,
  // in the user's folder and in a third one: the line they add to requests
  // tells which were read. A program folder the user may not write is an
  // installed program's; as root, whom no mode stops, the user is nobody.
  constexpr uid_t kNobody = 65534;
  const bool asRoot = geteuid() == 0;
  const QString program = path("program"), userFolder = path("home/config/trelvo"), other = path("other");
  for (const QString& folder : {program, userFolder, other}) ASSERT_TRUE(QDir().mkpath(folder));
  for (const char* folder : {"", "home", "home/config"}) chmod(path(folder).toLocal8Bit().constData(), 0755);
  m_program = QDir(program).filePath(QStringLiteral("trelvo-cli"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(TRELVO_CLI_PATH), m_program));
  const auto saveWithLine = [](const QString& folder, const char* line) {
    Settings settings;
    applyDefaultSettings(settings);
    settings.AddHeaderLines = true;
    settings.customHeaderText = line;
    SaveSettings(settings, folder);
  };
  saveWithLine(program, "X-From: beside");
  saveWithLine(userFolder, "X-From: user");
  saveWithLine(other, "X-From: other");

  struct Case {
    const char* name;
    bool programWritable;
    bool flag;
    const char* line;
  };
  const Case cases[] = {
      {"beside the program while its folder is writable", true, false, "X-From: beside"},
      {"in the user's folder when it is not", false, false, "X-From: user"},
      {"--settings-dir over the ones beside the program", true, true, "X-From: other"},
      {"--settings-dir over the user's", false, true, "X-From: other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chmod(program.toLocal8Bit().constData(), c.programWritable ? 0755 : 0555);
    if (asRoot) {
      ASSERT_EQ(chown(program.toLocal8Bit().constData(), c.programWritable ? kNobody : 0, 0), 0);
    }
    m_prepare = [&](QProcess& process) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("home/config"));
      process.setProcessEnvironment(environment);
      if (asRoot) {
        process.setChildProcessModifier([] {
          if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        });
      }
    };
    QStringList args{QStringLiteral("-")};
    if (c.flag) args = QStringList{QStringLiteral("--settings-dir"), other} + args;
    const size_t before = m_server.requests().size();
    const CliRun result = run(args, QByteArray::fromStdString(m_server.url("/s") + "\n"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(m_server.requests().size(), before + 1);
    const std::string request = m_server.requests().back().bytes.toStdString();
    EXPECT_NE(request.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << request;
  }
  chmod(program.toLocal8Bit().constData(), 0755);
}

TEST_F(CliTest, AByteOrderMarkBeforeAListOrReportIsSkipped) {
  // Windows editors save UTF-8 with EF BB BF first; the first URL follows it.
  const std::string bom = "\xEF\xBB\xBF";
  const auto row = [](const std::string& url, const char* chainId) {
    return url + "\r\nHTTP/1.1 200 OK<headerline>\r\nOK\r\ntext/html\r\n" + url +
           "\r\n\r\na.example\r\n/\r\nhttp\r\n200\r\n-1\r\n" + chainId + "\r\n0\r\n0.5\r\nFalse\r\n";
  };
  const std::string report = row("http://a.example/", "1") + row("http://b.example/", "2");
  struct Case {
    const char* source;  // "-": standard input, as the clipboard's text takes the same route
    std::string bytes;
  };
  const Case cases[] = {
      {"-", bom + "http://a.example/\r\nhttp://b.example/\r\n"},
      {"list.txt", bom + "http://a.example/\r\nhttp://b.example/\r\n"},
      {"list.csv", bom + "http://a.example/\r\nhttp://b.example/\r\n"},
      {"links.html", bom + "<a href=\"http://a.example/\">a</a><a href=\"http://b.example/\">b</a>\r\n"},
      {"sitemap.xml", bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<urlset><url><loc>http://a.example/</loc>"
                            "</url><url><loc>http://b.example/</loc></url></urlset>\r\n"},
      {"saved.trelvo", bom + report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const bool stdinput = std::string(c.source) == "-";
    if (!stdinput) writeFile(c.source, c.bytes);
    const CliRun result = run({QStringLiteral("--list"), stdinput ? QStringLiteral("-") : path(c.source)},
                              stdinput ? QByteArray::fromStdString(c.bytes) : QByteArray());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "http://a.example/\nhttp://b.example/\n");
  }

  // Opened, the report's rows come back as if the mark were not there.
  const CliRun opened = run({QStringLiteral("--open"), QStringLiteral("--report"), path("copy.trelvo"),
                             path("saved.trelvo")});
  ASSERT_EQ(opened.exitCode, 0) << opened.err;
  EXPECT_EQ(readWholeFile(path("copy.trelvo")), report);
  EXPECT_TRUE(m_server.requests().empty());
}

// A report cut by a zero byte (a damaged copy) or a file that is no report:
// each command that reads reports says where and why and fails, instead of
// carrying on with the rows before the byte, or with none.
TEST_F(CliTest, ReportsCutByAZeroByteAndFilesThatAreNoReportAreRefused) {
  ResultRows rows;
  for (int k = 0; k < 4; ++k) {
    trow& row = rows.nextRow();
    row.url = "http://a.example/" + std::to_string(k);
    row.chainId = k + 1;
    row.statusCode = 200;
    rows.commitRow();
  }
  std::string report = reportText(rows);
  writeFile("good.trelvo", report);
  report.insert(report.find("http://a.example/2") + 4, 1, '\0');
  writeFile("cut.trelvo", report);
  std::mt19937 random(7);
  std::string noise(200 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  writeFile("noise.bin", noise);
  const QString good = path("good.trelvo");
  for (const auto& [bad, message] : {std::pair{"cut.trelvo", "line 31 holds a zero byte"},
                                     std::pair{"noise.bin", "is no report"}}) {
    const QStringList commands[] = {
        {QStringLiteral("--open"), QStringLiteral("--csv"), path("out.csv"), path(bad)},
        {QStringLiteral("--merge"), path("merged.trelvo"), good, path(bad)},
        {QStringLiteral("--compare"), good, path(bad)},
        {QStringLiteral("--compare"), path(bad), good},
    };
    for (const QStringList& args : commands) {
      SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
      const CliRun result = run(args);
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(bad), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
  EXPECT_FALSE(QFile::exists(path("out.csv")));
  EXPECT_FALSE(QFile::exists(path("merged.trelvo")));
  // The good report itself compares with itself as before.
  EXPECT_EQ(run({QStringLiteral("--compare"), good, good}).exitCode, 0);
}

TEST_F(CliTest, VersionAndHelpAnswerWithoutScanning) {
  // On a server there is no display at all: neither may need one.
  m_prepare = [](QProcess& process) {
    QProcessEnvironment environment = process.processEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(QString::fromUtf8(name));
    process.setProcessEnvironment(environment);
  };
  const CliRun version = run({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "trelvo-cli " TRELVO_VERSION "\n");
  const CliRun help = run({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: trelvo-cli [options] SOURCE\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
}

TEST_F(CliTest, RefusesBadUsageAndSourcesWithoutUrls) {
  struct Case {
    QStringList args;
    QByteArray input;
    const char* message;
  };
  const Case cases[] = {
      {{QStringLiteral("--streams"), QStringLiteral("201"), QStringLiteral("-")}, "", "--streams must be"},
      {{QStringLiteral("--timeout"), QStringLiteral("0"), QStringLiteral("-")}, "", "--timeout must be"},
      {{QStringLiteral("--http-version"), QStringLiteral("2"), QStringLiteral("-")}, "", "--http-version"},
      {{QStringLiteral("--per-host"), QStringLiteral("201"), QStringLiteral("-")}, "",
       "--per-host must be a whole number from 0 to 200, not '201'"},
      {{QStringLiteral("--per-host-rate"), QStringLiteral("-1"), QStringLiteral("-")}, "",
       "--per-host-rate must be a whole number from 0 to 1000"},
      {{QStringLiteral("--retry-after"), QStringLiteral("11"), QStringLiteral("-")}, "",
       "--retry-after must be a whole number from 0 to 10"},
      {{QStringLiteral("--retry-after")}, "", "--retry-after needs a value"},
      {{QStringLiteral("--bogus"), QStringLiteral("-")}, "", "unknown option"},
      {{}, "", "no SOURCE"},
      {{QStringLiteral("--shard"), QStringLiteral("4/4"), QStringLiteral("-")}, "", "--shard takes K/N"},
      {{QStringLiteral("--fail-on"), QStringLiteral("4xx,404"), QStringLiteral("-")}, "",
       "--fail-on: unknown class '404'"},
      {{QStringLiteral("--compare"), QStringLiteral("a.trelvo"), QStringLiteral("b.trelvo"), QStringLiteral("-")}, "",
       "--compare takes no SOURCE"},
      {{QStringLiteral("--compare"), QStringLiteral("a.trelvo"), QStringLiteral("b.trelvo"), QStringLiteral("--report"),
        QStringLiteral("c.trelvo")},
       "", "--compare does not take --report"},
      {{QStringLiteral("--merge"), QStringLiteral("out.trelvo")}, "", "--merge needs at least one report"},
      {{QStringLiteral("--open"), QStringLiteral("--shard"), QStringLiteral("0/2"), QStringLiteral("a.trelvo")}, "",
       "--open does not take --shard"},
      {{QStringLiteral("--sitemap"), QStringLiteral("http://127.0.0.1:9/s.xml"), QStringLiteral("-")}, "",
       "--sitemap is the list: no SOURCE besides it"},
      {{QStringLiteral("--compare"), QStringLiteral("a.trelvo"), QStringLiteral("b.trelvo"), QStringLiteral("--sitemap"),
        QStringLiteral("http://127.0.0.1:9/s.xml")},
       "", "--compare does not take --sitemap"},
      {{QStringLiteral("-")}, "ftp://x/\nexample.com\n",
       "No Valid URL found. Text should contain lines of valid URLs starting with \"http\" or \"https\""},
  };
  for (const auto& c : cases) {
    const CliRun result = run(c.args, c.input);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(CliTest, SitemapsFromTheirUrlsAreCheckedAsAList) {
  const auto body = [](const std::string& text) {
    return ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(qsizetype(text.size())) +
                                  "\r\n\r\n" + QByteArray::fromStdString(text));
  };
  m_server.route("/index.xml",
                 body("<sitemapindex><sitemap><loc>" + m_server.url("/a.xml") + "</loc></sitemap><sitemap><loc>" +
                      m_server.url("/gone.xml") + "</loc></sitemap></sitemapindex>"));
  // A page listed twice is checked once; a mailto: entry is no URL to check.
  m_server.route("/a.xml", body("<urlset><url><loc>" + m_server.url("/p1") + "</loc></url><url><loc>" +
                                m_server.url("/p2") + "</loc></url><url><loc>" + m_server.url("/p1") +
                                "</loc></url><url><loc>mailto:x@example.com</loc></url></urlset>"));
  m_server.route("/gone.xml", ScriptedResponse::send("HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n"));
  m_server.route("/empty.xml", body("<urlset>\n</urlset>"));

  const CliRun listed = run({QStringLiteral("--list"), QStringLiteral("--agent"), QStringLiteral("MapBot"),
                             QStringLiteral("--sitemap"), QString::fromStdString(m_server.url("/index.xml"))});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, m_server.url("/p1") + "\n" + m_server.url("/p2") + "\n");
  EXPECT_NE(listed.err.find("sitemap " + m_server.url("/gone.xml") + ": 410 Gone\n"), std::string::npos) << listed.err;
  for (const ReceivedRequest& request : m_server.requests())
    EXPECT_TRUE(request.bytes.contains("\r\nUser-Agent: MapBot\r\n")) << request.bytes.toStdString();

  const CliRun scanned = run({QStringLiteral("--csv"), path("out.csv"), QStringLiteral("--sitemap"),
                              QString::fromStdString(m_server.url("/a.xml"))});
  ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
  QFile csv(path("out.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(countRecords(csv.readAll().toStdString()), 2);

  // Nothing found: a clear message, code 2, no scan.
  const size_t before = m_server.requests().size();
  const CliRun empty = run({QStringLiteral("--sitemap"), QString::fromStdString(m_server.url("/empty.xml")),
                            QStringLiteral("--sitemap"), QString::fromStdString(m_server.url("/gone.xml"))});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_NE(empty.err.find("No URLs found in the sitemap " + m_server.url("/empty.xml") + ", " +
                           m_server.url("/gone.xml")),
            std::string::npos)
      << empty.err;
  EXPECT_EQ(m_server.requests().size(), before + 2);
}

TEST_F(CliTest, OpenWritesTheOutputsOfAReportAndRefusesADamagedOne) {
  writeFile("list.txt", m_server.url("/a") + "\n" + m_server.url("/b") + "\n");
  ASSERT_EQ(run({QStringLiteral("--report"), path("scan.trelvo"), path("list.txt")}).exitCode, 0);

  const CliRun reopened = run({QStringLiteral("--open"), QStringLiteral("--report"), path("copy.trelvo"),
                               path("scan.trelvo")});
  ASSERT_EQ(reopened.exitCode, 0) << reopened.err;
  EXPECT_NE(reopened.err.find("URLs: 2  Redirects: 0  Finished: 2  Status: Showing Report"), std::string::npos)
      << reopened.err;
  EXPECT_EQ(readWholeFile(path("copy.trelvo")), readWholeFile(path("scan.trelvo")));

  std::string damaged = readWholeFile(path("scan.trelvo"));
  damaged.replace(damaged.find("\r\nFalse\r\n"), 9, "\r\nmaybe\r\n");
  writeFile("damaged.trelvo", damaged);
  const CliRun refused = run({QStringLiteral("--open"), QStringLiteral("--csv"), path("damaged.csv"),
                              path("damaged.trelvo")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("Could not convert variant of type (String) into type (Boolean)"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(QFile::exists(path("damaged.csv")));

  // A redirects line without digits: Open Report's total fails, so none of
  // the outputs is written.
  std::string noDigits = readWholeFile(path("scan.trelvo"));
  noDigits.replace(noDigits.find("\r\n0\r\n"), 5, "\r\nnone\r\n");
  writeFile("nodigits.trelvo", noDigits);
  const CliRun noTotal = run({QStringLiteral("--open"), QStringLiteral("--report"), path("nd.trelvo"),
                              QStringLiteral("--csv"), path("nd.csv"), QStringLiteral("--redirects-csv"),
                              path("nd-redirects.csv"), QStringLiteral("--html"), path("nd.html"),
                              path("nodigits.trelvo")});
  EXPECT_EQ(noTotal.exitCode, 1);
  EXPECT_NE(noTotal.err.find("'' is not a valid integer value"), std::string::npos) << noTotal.err;
  for (const char* name : {"nd.trelvo", "nd.csv", "nd-redirects.csv", "nd.html"}) EXPECT_FALSE(QFile::exists(path(name))) << name;
}

TEST_F(CliTest, OpenWritesAllItsOutputsOrNone) {
  // A report row whose redirects field holds no digit cannot be counted or
  // exported: neither the report nor the results CSV may appear.
  const std::string row = "http://a.example/\r\nHTTP/1.1 200 OK<headerline>\r\nOK\r\ntext/html\r\nOriginal\r\n\r\n"
                          "a.example\r\n/\r\nhttp\r\n200\r\n-1\r\n1\r\nLoop\r\n0.5\r\nFalse\r\n";
  writeFile("forged.trelvo", row);
  writeFile("old.csv", "old");
  const CliRun result = run({QStringLiteral("--open"), QStringLiteral("--report"), path("copy.trelvo"),
                             QStringLiteral("--csv"), path("old.csv"), QStringLiteral("--redirects-csv"),
                             path("redirects.csv"), path("forged.trelvo")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("'' is not a valid integer value"), std::string::npos) << result.err;
  EXPECT_FALSE(QFile::exists(path("copy.trelvo")));
  EXPECT_EQ(readWholeFile(path("old.csv")), "old");
  EXPECT_FALSE(QFile::exists(path("redirects.csv")));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left behind";

  // An output that cannot be written keeps the others from appearing too.
  writeFile("good.trelvo", readWholeFile(path("forged.trelvo")).replace(row.find("Loop"), 4, "0"));
  const CliRun unwritable = run({QStringLiteral("--open"), QStringLiteral("--report"), path("copy.trelvo"),
                                 QStringLiteral("--csv"), path("missing-folder/out.csv"), path("good.trelvo")});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("out.csv"), std::string::npos) << unwritable.err;
  EXPECT_FALSE(QFile::exists(path("copy.trelvo")));
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenEndsWithCodeOne) {
  const CliRun result = run({QStringLiteral("--report"), path("missing-folder/out.trelvo"), QStringLiteral("-")},
                            QByteArray::fromStdString(m_server.url("/a") + "\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("out.trelvo"), std::string::npos) << result.err;
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenStopsItBeforeTheScan) {
  writeFile("plain.txt", "not a folder");
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("taken")));
  const struct {
    const char* option;
    const char* file;
    std::string reason;
  } cases[] = {
      {"--report", "missing-folder/out.trelvo",
       "the folder \"" + path("missing-folder").toStdString() + "\" does not exist"},
      {"--csv", "plain.txt/out.csv", "\"" + path("plain.txt").toStdString() + "\" is not a folder"},
      {"--redirects-csv", "taken", "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A good output beside the bad one is not written either.
    const CliRun result = run({QStringLiteral("--report"), path("good.trelvo"), QString::fromUtf8(c.option),
                               path(c.file), QStringLiteral("-")},
                              QByteArray::fromStdString(m_server.url("/a") + "\n"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot write file \"" + path(c.file).toStdString() + "\": " + c.reason),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(m_server.requests().empty()) << "the scan started";
    EXPECT_FALSE(QFile::exists(path("good.trelvo")));
  }
}

TEST_F(CliTest, AnOutputThatFailsAtTheEndLeavesTheEarlierOnesAsTheyWere) {
  // Every quote of the header is doubled in the CSV file, so the report
  // fits under the size limit and the CSV file, in another folder, does not
  // (as on a full disk there); both are small enough to sit in a write
  // buffer until the file is flushed.
  m_server.route("/q", ScriptedResponse::send(QByteArray("HTTP/1.1 200 OK\r\nX-Quotes: ") + QByteArray(3000, '"') +
                                              "\r\n\r\n"));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("one")));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("two")));
  writeFile("one/out.trelvo", "old report");
  writeFile("two/out.csv", "old csv");
  const CliRun result = run({QStringLiteral("--report"), path("one/out.trelvo"), QStringLiteral("--csv"),
                             path("two/out.csv"), QStringLiteral("-")},
                            QByteArray::fromStdString(m_server.url("/q") + "\n"), {}, [] {
                              std::signal(SIGXFSZ, SIG_IGN);
                              const rlimit limit{5000, 5000};
                              setrlimit(RLIMIT_FSIZE, &limit);
                            });
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Cannot write file \"" + path("two/out.csv").toStdString() + "\""), std::string::npos)
      << result.err;
  EXPECT_EQ(m_server.requests().size(), 1u);
  EXPECT_EQ(readWholeFile(path("one/out.trelvo")), "old report");
  EXPECT_EQ(readWholeFile(path("two/out.csv")), "old csv");
}

TEST_F(CliTest, InterruptAbortsTheScanAndStillWritesTheReport) {
  m_server.route("/slow", ScriptedResponse::silent());
  const CliRun result = run({QStringLiteral("--report"), path("partial.trelvo"), QStringLiteral("-")},
                            QByteArray::fromStdString(m_server.url("/fast") + "\n" + m_server.url("/slow") + "\n"),
                            [&](QProcess& process) {
                              // Interrupt once the fast URL is in and the slow one hangs.
                              waitFor([&] { return m_server.requests().size() == 2; }, 20000);
                              runEventLoopFor(300);
                              ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                            });
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("Trelvo has aborted scan!"), std::string::npos) << result.err;
  std::vector<int> origins;
  const ResultRows rows = readReport("partial.trelvo", &origins);
  ASSERT_EQ(origins.size(), 1u);
  EXPECT_EQ(rows[origins[0]].url, m_server.url("/fast"));
}

// The JSON objects of a JSON Lines text, one a line.
std::vector<QJsonObject> jsonLines(const std::string& text) {
  std::vector<QJsonObject> objects;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a last line without its line feed: " << text.substr(at, 200);
      break;
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(at, end - at)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(at, end - at);
    objects.push_back(document.object());
    at = end + 1;
  }
  return objects;
}

TEST_F(CliTest, JsonLinesComeOutAsTheRowsAreRecorded) {
  m_server.route("/slow", ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n", 3000));
  m_server.route("/moved", ScriptedResponse::send(QByteArray::fromStdString(
                               "HTTP/1.1 301 Moved\r\nLocation: /there\r\nX-Bytes: caf\xE9\r\n\r\n")));
  const std::string list = m_server.url("/fast") + "\n" + m_server.url("/moved") + "\n" + m_server.url("/slow") + "\n";

  // To standard output: the fast rows are there while the slow URL waits.
  std::string early;
  const CliRun streamed = run({QStringLiteral("--jsonl"), QStringLiteral("-"), QStringLiteral("-")},
                              QByteArray::fromStdString(list), [&](QProcess& process) {
                                EXPECT_TRUE(waitFor(
                                    [&] {
                                      early += process.readAllStandardOutput().toStdString();
                                      return early.find("/there\"") != std::string::npos;
                                    },
                                    20000))
                                    << early;
                                EXPECT_EQ(early.find("/slow\""), std::string::npos) << "the slow URL came first";
                              });
  ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
  const std::vector<QJsonObject> rows = jsonLines(early + streamed.out);
  ASSERT_EQ(rows.size(), 4u);
  std::map<QString, QJsonObject> byUrl;
  for (const QJsonObject& row : rows) byUrl[row.value("url").toString()] = row;
  const QJsonObject hop = byUrl[QString::fromStdString(m_server.url("/there"))];
  EXPECT_EQ(hop.value("origin_url").toString().toStdString(), m_server.url("/moved"));
  EXPECT_EQ(hop.value("is_redirect").toBool(), true);
  EXPECT_EQ(hop.value("status_code").toInt(), 200);
  EXPECT_EQ(hop.value("final").toBool(), true);
  EXPECT_EQ(hop.value("result").toString(), "2xx");
  const QJsonObject origin = byUrl[QString::fromStdString(m_server.url("/moved"))];
  EXPECT_EQ(origin.value("final").toBool(true), false);
  EXPECT_NE(origin.value("header").toString().indexOf(QStringLiteral("X-Bytes: caf\uFFFD")), -1)
      << origin.value("header").toString().toStdString();

  // To a file: written as the rows come, put in place with the report at
  // the end.
  const CliRun filed = run({QStringLiteral("--jsonl"), path("rows.jsonl"), QStringLiteral("--report"),
                            path("rows.trelvo"), QStringLiteral("-")},
                           QByteArray::fromStdString(list), [&](QProcess&) {
                             waitFor([&] { return m_server.requests().size() >= 7; }, 20000);
                             runEventLoopFor(500);
                             EXPECT_FALSE(QFile::exists(path("rows.jsonl"))) << "in place before the scan ended";
                           });
  ASSERT_EQ(filed.exitCode, 0) << filed.err;
  const std::vector<QJsonObject> filedRows = jsonLines(readWholeFile(path("rows.jsonl")));
  const ResultRows report = readReport("rows.trelvo");
  ASSERT_EQ(filedRows.size(), size_t(report.RowCount()));
  for (const QJsonObject& row : filedRows)
    EXPECT_EQ(row.value("url").toString().toStdString(), report[row.value("row").toInt()].url);
}

TEST_F(CliTest, JsonLinesThatCannotBeWrittenEndTheScanAndNoOutputIsWritten) {
  // Headers of a few kilobytes, so the rows soon outgrow a small disk.
  m_server.setDefaultResponse(
      ScriptedResponse::send("HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(3000, 'x') + "\r\n\r\n"));
  std::string list;
  for (int i = 0; i < 3000; ++i) list += m_server.url("/p" + std::to_string(i)) + "\n";
  writeFile("urls.txt", list);
  struct Case {
    const char* name;
    QString jsonl;
    std::function<void(QProcess&)> whileRunning;
    std::function<void()> inChild;
    const char* message;
  };
  const Case cases[] = {
      {"a disk that fills under the file", path("rows.jsonl"), {},
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{100000, 100000};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "trelvo-cli: Cannot write file \""},
      {"a reader that has gone", QStringLiteral("-"), {},
       [] {
         // Standard output: a pipe whose reading end is closed.
         int ends[2];
         if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(4);
         close(ends[0]);
       },
       "trelvo-cli: Cannot write to standard output: the reader of standard output went away (Broken pipe)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = m_server.requests().size();
    const CliRun result = run({QStringLiteral("--jsonl"), c.jsonl, QStringLiteral("--report"), path("r.trelvo"),
                               path("urls.txt")},
                              {}, c.whileRunning, c.inChild);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Trelvo has aborted scan!"), std::string::npos) << result.err;
    // Nobody pressed Ctrl+C: the status says why the scan stopped.
    EXPECT_EQ(result.err.find("Aborted by user"), std::string::npos) << result.err;
    if (c.jsonl == QStringLiteral("-")) {
      EXPECT_NE(result.err.find("Status: Stopped: the reader of standard output went away"), std::string::npos)
          << result.err;
    }
    EXPECT_LT(m_server.requests().size() - before, 3000u) << "the scan went on to its end";
    EXPECT_FALSE(QFile::exists(path("r.trelvo")));
    EXPECT_FALSE(QFile::exists(path("rows.jsonl")));
  }
}

TEST_F(CliTest, AReaderOfStandardOutputThatPausesSlowsTheScanAndTurnsNoAnswerIntoATimeOut) {
  // Rows of about 8 KB each: the pipe and the writer's buffer soon fill.
  m_server.setDefaultResponse(
      ScriptedResponse::send("HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(8000, 'x') + "\r\n\r\n"));
  constexpr size_t kUrls = 400;
  writeUrlList(kUrls);
  // Standard output: a pipe of one page whose reader waits until the test
  // lets it read.
  int ends[2];
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends));
  std::mutex mutex;
  std::condition_variable released;
  bool mayRead = false;
  std::string out;
  std::thread reader([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return mayRead; });
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
  });
  const auto letRead = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    mayRead = true;
    released.notify_one();
  };
  const int writeEnd = ends[1];
  size_t whilePaused = 0;
  const CliRun result = run(
      {QStringLiteral("--jsonl"), QStringLiteral("-"), QStringLiteral("--timeout"), QStringLiteral("1"),
       QStringLiteral("--streams"), QStringLiteral("20"), path("urls.txt")},
      {},
      [&](QProcess&) {
        close(writeEnd);
        // The scan goes on while its rows fit the buffer, then waits for
        // its reader, for longer than the timeout and the watchdog's second:
        // the answers that came meanwhile must stay answers.
        EXPECT_TRUE(waitFor([&] { return m_server.requests().size() >= 100; }, 30000));
        runEventLoopFor(2500);
        whilePaused = m_server.requests().size();
        letRead();
      },
      [writeEnd] {
        if (dup2(writeEnd, STDOUT_FILENO) < 0) _exit(4);
      });
  letRead();
  reader.join();
  close(ends[0]);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(whilePaused, kUrls) << "the scan did not wait for its reader";
  const std::vector<QJsonObject> rows = jsonLines(out);
  ASSERT_EQ(rows.size(), kUrls);
  std::set<QString> urls;
  for (const QJsonObject& row : rows) {
    EXPECT_EQ(row.value("status_code").toInt(), 200) << row.value("reason").toString().toStdString();
    urls.insert(row.value("url").toString());
  }
  EXPECT_EQ(urls.size(), kUrls);
}

TEST_F(CliTest, AStandardErrorNobodyReadsHoldsNoRequest) {
  // "2>&1 | less": standard error behind a reader that has stopped. The
  // summary and progress lines must not hold the event loop while the
  // requests' clocks run on.
  constexpr size_t kUrls = 200;
  writeUrlList(kUrls);
  // A pipe of one page, full before the program starts, read only once every
  // request has come.
  int ends[2];
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends));
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string page(4096, '.');
  while (write(ends[1], page.data(), page.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  const int writeEnd = ends[1];
  std::string err;
  std::thread reader;
  const CliRun result = run(
      {QStringLiteral("--jsonl"), QStringLiteral("-"), QStringLiteral("--timeout"), QStringLiteral("1"),
       path("urls.txt")},
      {},
      [&](QProcess&) {
        close(writeEnd);
        EXPECT_TRUE(waitFor([&] { return m_server.requests().size() >= kUrls; }, 30000))
            << "the scan waited for its standard error";
        reader = std::thread([&] {
          char buffer[65536];
          for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;)
            if (n > 0) err.append(buffer, static_cast<size_t>(n));
            else if (errno != EINTR) break;
        });
      },
      [writeEnd] {
        if (dup2(writeEnd, STDERR_FILENO) < 0) _exit(4);
      });
  if (reader.joinable()) reader.join();
  close(ends[0]);
  ASSERT_EQ(result.exitCode, 0) << err;
  EXPECT_NE(err.find("Using "), std::string::npos) << "the settings line was lost";
  const std::vector<QJsonObject> rows = jsonLines(result.out);
  ASSERT_EQ(rows.size(), kUrls);
  for (const QJsonObject& row : rows) EXPECT_EQ(row.value("status_code").toInt(), 200);
}

TEST_F(CliTest, FailOnAndExpectGiveCodeThreeOnceEveryOutputIsWritten) {
  m_server.route("/missing", ScriptedResponse::send("HTTP/1.1 404 Not Found\r\n\r\n"));
  m_server.route("/old", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: /new\r\n\r\n"));
  m_server.route("/stray", ScriptedResponse::send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n\r\n"));
  const std::string list = m_server.url("/ok") + "\n" + m_server.url("/missing") + "\n";
  writeFile("map.csv", "url,target\n" + m_server.url("/old") + ",/new\n" + m_server.url("/stray") + "," +
                           m_server.url("/new") + "\n" + m_server.url("/ok") + ",\n");
  struct Case {
    const char* name;
    QStringList args;
    int exitCode;
    const char* words;  // on the summary line
  };
  const Case cases[] = {
      {"a class that a URL ended in", {QStringLiteral("--fail-on"), QStringLiteral("4xx,5xx"), QStringLiteral("-")}, 3,
       "; 1 URL in --fail-on classes (4xx 1)\n"},
      {"classes that none ended in", {QStringLiteral("--fail-on"), QStringLiteral("5xx,loop"), QStringLiteral("-")}, 0,
       "; 0 URLs in --fail-on classes\n"},
      {"a map whose URLs are the list", {QStringLiteral("--expect"), path("map.csv")}, 3,
       "; 1 of 2 URLs not at their --expect URL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path("out.csv"));
    QFile::remove(path("out.jsonl"));
    const CliRun result = run(QStringList{QStringLiteral("--csv"), path("out.csv"), QStringLiteral("--jsonl"),
                                          path("out.jsonl")} + c.args,
                              QByteArray::fromStdString(list));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(std::string(" redirects") + c.words), std::string::npos) << result.err;
    EXPECT_TRUE(QFile::exists(path("out.csv")));
    EXPECT_TRUE(QFile::exists(path("out.jsonl")));
  }

  // The map's check in the outputs: two more CSV columns, two more fields
  // on the rows that end a chain.
  const std::string csv = readWholeFile(path("out.csv"));
  EXPECT_NE(csv.find(",\"Header\",\"Expected URL\",\"Expected Reached\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\",\"" + m_server.url("/new") + "\",\"True\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\",\"" + m_server.url("/new") + "\",\"False\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\",\"\",\"\"\r\n"), std::string::npos) << "/ok has no expected URL: " << csv;
  int reached = 0, missed = 0;
  for (const QJsonObject& row : jsonLines(readWholeFile(path("out.jsonl")))) {
    if (!row.value("final").toBool()) continue;
    const QJsonValue value = row.value("expected_reached");
    reached += value.isBool() && value.toBool();
    missed += value.isBool() && !value.toBool();
  }
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(missed, 1);

  // An opened report is judged as a scan is; an output that cannot be
  // written still ends with code 1, whatever the URLs did.
  ASSERT_EQ(run({QStringLiteral("--report"), path("scan.trelvo"), QStringLiteral("-")},
                QByteArray::fromStdString(list)).exitCode, 0);
  const CliRun opened = run({QStringLiteral("--open"), QStringLiteral("--fail-on"), QStringLiteral("4xx"),
                             path("scan.trelvo")});
  EXPECT_EQ(opened.exitCode, 3) << opened.err;
  EXPECT_NE(opened.err.find("(2 rows); 1 URL in --fail-on classes (4xx 1)\n"), std::string::npos) << opened.err;
  const CliRun unwritable = run({QStringLiteral("--open"), QStringLiteral("--fail-on"), QStringLiteral("4xx"),
                                 QStringLiteral("--csv"), path("missing-folder/out.csv"), path("scan.trelvo")});
  EXPECT_EQ(unwritable.exitCode, 1) << unwritable.err;
}

TEST_F(CliTest, TlsFactsInTheOutputsAndFailOnACertificateRunningOut) {
  TestCa ca;
  ServerCertificate description;
  description.validSeconds = 10 * 24 * 3600 + 12 * 3600;  // ten and a half days
  FixtureServer tls;
  tls.useTls(ca.issue(description));
  tls.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n"));
  ASSERT_TRUE(tls.start());
  writeFile("ca.pem", ca.certificate().toPem().toStdString());
  const QByteArray list = QByteArray::fromStdString(tls.url("/a", "localhost") + "\n" + m_server.url("/b") + "\n");
  const QStringList common{QStringLiteral("--ca-file"), path("ca.pem"), QStringLiteral("--csv"), path("out.csv")};
  struct Case {
    const char* name;
    QStringList args;
    int exitCode;
    std::string words;  // on the summary line, after " redirects"
  };
  const std::vector<Case> cases = {
      {"days reached", {QStringLiteral("--fail-on"), QStringLiteral("cert-expiring:10")}, 3,
       "; 1 certificate with at most 10 days left (localhost "},
      {"days not reached", {QStringLiteral("--fail-on"), QStringLiteral("cert-expiring:9")}, 0,
       "; 0 certificates with at most 9 days left\n"},
      {"beside classes", {QStringLiteral("--fail-on"), QStringLiteral("4xx, Cert-Expiring:9 ,failed")}, 0,
       "; 0 URLs in --fail-on classes; 0 certificates with at most 9 days left\n"},
      {"the columns alone", {QStringLiteral("--tls-facts")}, 0, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun result = run(common + c.args + QStringList{QStringLiteral("-")}, list);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(" redirects" + c.words), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("TLS facts; "), std::string::npos) << result.err;
    const std::string csv = readWholeFile(path("out.csv"));
    EXPECT_NE(csv.find(",\"Header\",\"TLS protocol\",\"Cipher\",\"Certificate issuer\",\"Certificate expires\","
                       "\"Days left\",\"OCSP stapled\"\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find(",\"CN=Trelvo Test CA,O=Trelvo tests\",\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\",\"10\",\"No\"\r\n"), std::string::npos) << csv;
  }

  // Without the flag: no column, no word, as ever.
  const CliRun plain = run(common + QStringList{QStringLiteral("--report"), path("plain.trelvo"), QStringLiteral("-")},
                           list);
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.find("TLS"), std::string::npos) << plain.err;
  EXPECT_EQ(readWholeFile(path("out.csv")).find("TLS"), std::string::npos);

  // A saved report keeps the facts, and is judged on them when opened.
  ASSERT_EQ(run(common + QStringList{QStringLiteral("--tls-facts"), QStringLiteral("--report"), path("facts.trelvo"),
                                     QStringLiteral("-")},
                list).exitCode, 0);
  const CliRun opened = run({QStringLiteral("--open"), QStringLiteral("--fail-on"), QStringLiteral("cert-expiring:10"),
                             path("facts.trelvo")});
  EXPECT_EQ(opened.exitCode, 3) << opened.err;
  EXPECT_NE(opened.err.find("(2 rows); 1 certificate with at most 10 days left (localhost "), std::string::npos)
      << opened.err;

  const CliRun bad = run({QStringLiteral("--fail-on"), QStringLiteral("cert-expiring:soon"), QStringLiteral("-")});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("cert-expiring needs a whole number of days from 0, not 'soon'"), std::string::npos) << bad.err;
}

TEST(CliOptions, FailOnNoindexAndCanonicalElsewhereTurnPageSignalsOn) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "" when the arguments parse
    bool noindex = false, canonicalElsewhere = false, classes = false;
  };
  const std::vector<Case> cases = {
      {{"--fail-on", "noindex", "-"}, "", true, false, false},
      {{"--fail-on", " Canonical-Elsewhere ,NOINDEX", "-"}, "", true, true, false},
      {{"--fail-on", "4xx,canonical-elsewhere", "-"}, "", false, true, true},
      {{"--fail-on", "noindex,nofollow", "-"}, "--fail-on: "},
      {{"--fail-on", "canonical", "-"}, "--fail-on: "},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<CliOptions> options = parseCliOptions(c.args, error);
    if (!c.error.empty()) {
      EXPECT_FALSE(options) << c.args[1];
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      continue;
    }
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->failOnNoindex, c.noindex) << c.args[1];
    EXPECT_EQ(options->failOnCanonicalElsewhere, c.canonicalElsewhere) << c.args[1];
    EXPECT_TRUE(options->pageSignals) << c.args[1];
    EXPECT_EQ(options->failOn.has_value(), c.classes) << c.args[1];
  }
}

TEST_F(CliTest, AnOpenedReportIsJudgedOnItsFinalPagesSignals) {
  // Two origins: x redirects to a noindex page that is its own canonical;
  // y says nothing but "index".
  std::string report;
  const auto row = [&](const char* url, int chainId, bool hop, int status, const char* finalUrl,
                       const char* redirects) {
    report += std::string(url) + "\r\nHTTP/1.1 " + std::to_string(status) + " X<headerline>\r\nX\r\n\r\n" + finalUrl +
              "\r\n\r\nh\r\n/\r\nhttp\r\n" + std::to_string(status) + "\r\n-1\r\n" + std::to_string(chainId) +
              "\r\n" + redirects + "\r\n0.1\r\n" + (hop ? "True" : "False") + "\r\n";
  };
  row("http://x/", 1, false, 301, "http://x/new", "1");
  row("http://y/", 2, false, 200, "Original", "0");
  row("http://x/new", 1, true, 200, "", "0");
  const std::string plain = report;
  report += "<pagesignals>\r\n0\tLocation\t0\t\t\t\t1\t\t1\t\tindex\tY\t"
            "2\t\t1\thttp://x/new\tnoindex\tNew\r\n";
  writeFile("page.trelvo", report);
  struct Case {
    const char* failOn;
    int exitCode;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"noindex", 3, "; 1 URL whose final page is noindex\n"},
      {"canonical-elsewhere", 0, "; 0 URLs whose final page is canonical elsewhere\n"},
      {"5xx,noindex,canonical-elsewhere", 3,
       "; 0 URLs in --fail-on classes; 1 URL whose final page is noindex; 0 URLs whose final page is canonical "
       "elsewhere\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failOn);
    const CliRun result = run({QStringLiteral("--open"), QStringLiteral("--fail-on"), QString::fromUtf8(c.failOn),
                               QStringLiteral("--jsonl"), path("out.jsonl"), path("page.trelvo")});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find("(3 rows)" + c.words), std::string::npos) << result.err;
    EXPECT_NE(readWholeFile(path("out.jsonl")).find("\"page\":{\"canonical\":\"http://x/new\",\"robots\":\"noindex\""),
              std::string::npos);
  }

  // y naming another page of its own host as canonical.
  report.replace(report.find("\tindex\tY"), 0, "http://Y/y");
  writeFile("page.trelvo", report);
  const CliRun elsewhere = run({QStringLiteral("--open"), QStringLiteral("--fail-on"),
                                QStringLiteral("canonical-elsewhere"), path("page.trelvo")});
  EXPECT_EQ(elsewhere.exitCode, 3) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("; 1 URL whose final page is canonical elsewhere\n"), std::string::npos) << elsewhere.err;

  // A report without them has nothing to fail on.
  writeFile("plain.trelvo", plain);
  const CliRun none =
      run({QStringLiteral("--open"), QStringLiteral("--fail-on"), QStringLiteral("noindex"), path("plain.trelvo")});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_NE(none.err.find("; 0 URLs whose final page is noindex\n"), std::string::npos) << none.err;
}

TEST_F(CliTest, CompareListsWhatChangedBetweenTwoScans) {
  const std::string list = m_server.url("/a") + "\n" + m_server.url("/b") + "\n" + m_server.url("/c") + "\n";
  ASSERT_EQ(run({QStringLiteral("--report"), path("before.trelvo"), QStringLiteral("-")},
                QByteArray::fromStdString(list)).exitCode, 0);
  // A week later /b redirects and /c is gone from the list, /d is new.
  m_server.route("/b", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: /b2\r\n\r\n"));
  ASSERT_EQ(run({QStringLiteral("--report"), path("after.trelvo"), QStringLiteral("-")},
                QByteArray::fromStdString(m_server.url("/A") + "\n" + m_server.url("/b") + "\n" +
                                          m_server.url("/d") + "\n")).exitCode, 0);
  const CliRun printed = run({QStringLiteral("--compare"), path("before.trelvo"), path("after.trelvo")});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.out, m_server.url("/b") + "\tstatus,final_url,chain_length\t200 " + m_server.url("/b") +
                             " (0 redirects)\t301>200 " + m_server.url("/b2") + " (1 redirect)\n" +
                             m_server.url("/c") + "\tgone\t200 " + m_server.url("/c") + " (0 redirects)\t-\n" +
                             m_server.url("/d") + "\tnew\t-\t200 " + m_server.url("/d") + " (0 redirects)\n");
  EXPECT_NE(printed.err.find("new 1, gone 1, status changed 1, final URL changed 1, chain length changed 1, "
                             "loop appeared 0, loop disappeared 0; 1 unchanged (3 URLs before, 3 after)\n"),
            std::string::npos)
      << printed.err;

  const CliRun filed = run({QStringLiteral("--compare"), path("before.trelvo"), path("after.trelvo"),
                            QStringLiteral("--csv"), path("changes.csv"), QStringLiteral("--jsonl"), QStringLiteral("-")});
  ASSERT_EQ(filed.exitCode, 0) << filed.err;
  EXPECT_EQ(jsonLines(filed.out).size(), 3u);
  EXPECT_EQ(countRecords(readWholeFile(path("changes.csv"))), 3);
  const CliRun unreadable = run({QStringLiteral("--compare"), path("before.trelvo"), path("missing.trelvo")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("missing.trelvo"), std::string::npos) << unreadable.err;
}

TEST_F(CliTest, FourShardsMergedAreOneScanOfTheWholeList) {
  // 2000 pages: redirects of one and two hops, 404s, loops, connections
  // closed without an answer, and URLs the queue drops as duplicates.
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    const std::string page = "/p" + std::to_string(i);
    const auto redirect = [&](const std::string& from, const char* status, const std::string& to) {
      m_server.route(QByteArray::fromStdString(from),
                     ScriptedResponse::send(QByteArray::fromStdString(std::string("HTTP/1.1 ") + status +
                                                                      "\r\nLocation: " + to + "\r\n\r\n")));
    };
    if (i % 10 == 0) redirect(page, "301 Moved", page + "-a");
    if (i % 10 == 1) {
      redirect(page, "302 Found", page + "-a");
      redirect(page + "-a", "301 Moved", m_server.url(page + "-b"));
    }
    if (i % 10 == 2) m_server.route(QByteArray::fromStdString(page), ScriptedResponse::send("HTTP/1.1 404 No\r\n\r\n"));
    if (i % 50 == 3) {
      redirect(page, "302 Found", page + "-l");
      redirect(page + "-l", "302 Found", page);
    }
    if (i % 50 == 4) m_server.route(QByteArray::fromStdString(page), ScriptedResponse::close());
    list += m_server.url(page) + "\n";
    if (i % 100 == 5) list += "HTTP" + m_server.url(page).substr(4) + "\n";
  }
  writeFile("urls.txt", list);
  const QStringList common{QStringLiteral("--streams"), QStringLiteral("50"), path("urls.txt")};

  QElapsedTimer clock;
  clock.start();
  const CliRun whole = run(QStringList{QStringLiteral("--report"), path("whole.trelvo")} + common);
  const double wholeSeconds = clock.elapsed() / 1000.0;
  ASSERT_EQ(whole.exitCode, 0) << whole.err;

  // The four shards at once, as on four machines.
  std::vector<std::unique_ptr<QProcess>> shards;
  clock.restart();
  for (int k = 0; k < 4; ++k) {
    shards.push_back(std::make_unique<QProcess>());
    const QString report = path(("shard" + std::to_string(k) + ".trelvo").c_str());
    shards.back()->start(m_program, QStringList{QStringLiteral("--shard"), QStringLiteral("%1/4").arg(k),
                                                QStringLiteral("--report"), report} + common);
  }
  std::vector<double> shardSeconds(4, 0);
  ASSERT_TRUE(waitFor(
      [&] {
        bool all = true;
        for (int k = 0; k < 4; ++k) {
          if (shards[size_t(k)]->state() != QProcess::NotRunning) all = false;
          else if (shardSeconds[size_t(k)] == 0) shardSeconds[size_t(k)] = clock.elapsed() / 1000.0;
        }
        return all;
      },
      240000));
  const double shardsSeconds = clock.elapsed() / 1000.0;
  QStringList inputs;
  std::set<std::string> seen;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(shards[size_t(k)]->exitCode(), 0) << shards[size_t(k)]->readAllStandardError().toStdString();
    inputs << path(("shard" + std::to_string(k) + ".trelvo").c_str());
    // Each shard's report is a report of its own, its URLs in no other.
    std::vector<int> origins;
    const ResultRows rows = readReport(("shard" + std::to_string(k) + ".trelvo").c_str(), &origins);
    EXPECT_GT(origins.size(), 400u);
    for (int row : origins) EXPECT_TRUE(seen.insert(rows[row].url).second) << rows[row].url;
  }
  const CliRun merged = run(QStringList{QStringLiteral("--merge"), path("merged.trelvo")} + inputs);
  ASSERT_EQ(merged.exitCode, 0) << merged.err;

  // Every origin with its hops and their statuses, whatever the row order.
  using Chains = std::set<std::pair<std::string, std::vector<std::pair<std::string, int>>>>;
  const auto chainsOf = [&](const char* name, int* rowCount) {
    std::vector<int> origins;
    const ResultRows rows = readReport(name, &origins);
    *rowCount = rows.RowCount();
    Chains chains;
    for (int origin : origins) {
      std::vector<std::pair<std::string, int>> hops;
      for (int row : rows.chainRows(rows[origin].chainId)) {
        EXPECT_TRUE(row == origin || rows[row].isRedirect) << "two origins share chain id " << rows[origin].chainId;
        hops.emplace_back(rows[row].url, rows[row].statusCode);
      }
      chains.emplace(rows[origin].url, hops);
    }
    return chains;
  };
  int wholeRows = 0, mergedRows = 0;
  const Chains wholeChains = chainsOf("whole.trelvo", &wholeRows);
  EXPECT_EQ(wholeChains.size(), 2000u);
  EXPECT_EQ(chainsOf("merged.trelvo", &mergedRows), wholeChains);
  EXPECT_EQ(mergedRows, wholeRows);
  const CliRun compared = run({QStringLiteral("--compare"), path("whole.trelvo"), path("merged.trelvo")});
  EXPECT_EQ(compared.out, "");
  EXPECT_NE(compared.err.find("; 2000 unchanged"), std::string::npos) << compared.err;
  const CliRun opened = run({QStringLiteral("--open"), path("merged.trelvo")});
  EXPECT_EQ(opened.exitCode, 0);
  EXPECT_NE(opened.err.find("URLs: 2000  "), std::string::npos) << opened.err;

  std::printf("[ figures  ] %d URLs, %d rows: the whole list in %.2f s; four shards at once in %.2f s "
              "(each %.2f, %.2f, %.2f, %.2f s)\n",
              2000, wholeRows, wholeSeconds, shardsSeconds, shardSeconds[0], shardSeconds[1], shardSeconds[2],
              shardSeconds[3]);
  RecordProperty("whole_seconds", std::to_string(wholeSeconds));
  RecordProperty("four_shards_seconds", std::to_string(shardsSeconds));
}

}  // namespace

TEST_F(CliTest, RecheckRunsTheFailedOriginsAgainAndPutsTheirNewChainsInPlace) {
  // Servers that fail the first time and answer the second.
  const auto failFirst = [](const char* firstAnswer, const char* laterAnswer) {
    return [firstAnswer, laterAnswer, count = std::make_shared<int>(0)](const ReceivedRequest&) {
      return ScriptedResponse::send((*count)++ == 0 ? firstAnswer : laterAnswer);
    };
  };
  m_server.routeBy("/busy", failFirst("HTTP/1.1 503 Busy\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
  m_server.route("/moved", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: /moved-2\r\n\r\n"));
  m_server.routeBy("/moved-2", failFirst("HTTP/1.1 500 Oops\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
  m_server.routeBy("/limited", failFirst("HTTP/1.1 429 Slow down\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
  m_server.route("/missing", ScriptedResponse::send("HTTP/1.1 404 Not Found\r\n\r\n"));
  // A port nothing listens on: refused every time.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
  const std::string refused = "http://127.0.0.1:" + std::to_string(taken.serverPort()) + "/down";
  taken.close();
  std::string list;
  for (const char* page : {"/ok", "/busy", "/moved", "/limited", "/missing"}) list += m_server.url(page) + "\n";
  list += refused + "\n";
  ASSERT_EQ(run({QStringLiteral("--report"), path("before.trelvo"), QStringLiteral("-")}, QByteArray::fromStdString(list))
                .exitCode,
            0);

  const auto originsOf = [&](const char* name) {
    std::vector<int> origins;
    const ResultRows rows = readReport(name, &origins);
    std::map<std::string, std::string> outcome;  // URL -> statuses of its chain
    std::vector<std::string> order;
    for (const int origin : origins) {
      order.push_back(rows[origin].url);
      std::string statuses;
      for (const int row : rows.chainRows(rows[origin].chainId))
        statuses += (statuses.empty() ? "" : ">") + std::to_string(rows[row].statusCode) +
                    (rows[row].header.empty() ? "!" : "");
      outcome[rows[origin].url] = statuses;
    }
    return std::make_pair(order, outcome);
  };
  const auto [beforeOrder, before] = originsOf("before.trelvo");
  EXPECT_EQ(before.at(m_server.url("/moved")), "301>500");
  EXPECT_EQ(before.at(refused), "404!");

  const CliRun recheck = run({QStringLiteral("--recheck"), path("before.trelvo"), QStringLiteral("--report"),
                              path("after.trelvo"), QStringLiteral("--csv"), path("after.csv"), QStringLiteral("--jsonl"),
                              path("after.jsonl"), QStringLiteral("--fail-on"), QStringLiteral("failed")});
  EXPECT_EQ(recheck.exitCode, 3) << "the refused URL still fails: " << recheck.err;
  EXPECT_NE(recheck.err.find("6 URLs, 7 rows, 1 redirects; 3 URLs re-checked, 3 chains replaced; 1 URL in --fail-on"),
            std::string::npos)
      << recheck.err;
  const auto [afterOrder, after] = originsOf("after.trelvo");
  EXPECT_EQ(afterOrder, beforeOrder) << "every origin keeps its place";
  const std::map<std::string, std::string> expected{
      {m_server.url("/ok"), "200"},      {m_server.url("/busy"), "200"},    {m_server.url("/moved"), "301>200"},
      {m_server.url("/limited"), "429"}, {m_server.url("/missing"), "404"}, {refused, "404!"}};
  EXPECT_EQ(after, expected);
  // Every origin line in the CSV and every row in the JSON Lines, the new ones included.
  EXPECT_EQ(countRecords(readWholeFile(path("after.csv"))), 6);
  EXPECT_EQ(std::count_if(m_server.requests().begin(), m_server.requests().end(),
                          [](const ReceivedRequest& request) { return request.target == "/ok"; }),
            1)
      << "a URL that did not fail is not requested again";
  const std::string jsonl = readWholeFile(path("after.jsonl"));
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 7) << jsonl;

  // With the 429s: the rate-limited URL now passes; the report given is
  // left as it was.
  const CliRun withLimited = run({QStringLiteral("--recheck"), path("after.trelvo"), QStringLiteral("--recheck-429"),
                                  QStringLiteral("--report"), path("after2.trelvo")});
  EXPECT_EQ(withLimited.exitCode, 0) << withLimited.err;
  EXPECT_NE(withLimited.err.find("2 URLs re-checked, 2 chains replaced"), std::string::npos) << withLimited.err;
  EXPECT_EQ(originsOf("after2.trelvo").second.at(m_server.url("/limited")), "200");
  EXPECT_EQ(originsOf("after.trelvo").second.at(m_server.url("/limited")), "429");

  // Nothing failed: the outputs are the report's own rows.
  ASSERT_EQ(run({QStringLiteral("--report"), path("fine.trelvo"), QStringLiteral("-")},
                QByteArray::fromStdString(m_server.url("/ok") + "\n")).exitCode, 0);
  const CliRun nothing =
      run({QStringLiteral("--recheck"), path("fine.trelvo"), QStringLiteral("--report"), path("fine2.trelvo")});
  EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("Nothing to re-check"), std::string::npos) << nothing.err;
  EXPECT_EQ(readWholeFile(path("fine2.trelvo")), readWholeFile(path("fine.trelvo")));

  for (const auto& [args, message] : std::vector<std::pair<QStringList, std::string>>{
           {{QStringLiteral("--recheck"), path("fine.trelvo"), QStringLiteral("list.txt")}, "--recheck does not take SOURCE"},
           {{QStringLiteral("--recheck-429"), QStringLiteral("list.txt")}, "--recheck-429 needs --recheck"},
           {{QStringLiteral("--recheck"), path("fine.trelvo"), QStringLiteral("--open")}, "--recheck does not take --open"},
           {{QStringLiteral("--compare"), path("a"), path("b"), QStringLiteral("--recheck"), path("fine.trelvo")},
            "--compare does not take --recheck"}}) {
    const CliRun refusedRun = run(args);
    EXPECT_EQ(refusedRun.exitCode, 2) << message;
    EXPECT_NE(refusedRun.err.find(message), std::string::npos) << refusedRun.err;
  }
  const CliRun unreadable = run({QStringLiteral("--recheck"), path("missing.trelvo"), QStringLiteral("--report"),
                                 path("x.trelvo")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("missing.trelvo"), std::string::npos) << unreadable.err;
}

TEST_F(CliTest, AFollowedRefreshIsTheFinalUrlThatExpectChecksAndHeadScansSayTheyReadNoPage) {
  m_server.route("/old", ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 60\r\n\r\n"
                                                "<head><meta http-equiv=refresh content='0; url=/new'></head>"));
  m_server.route("/new", ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  writeFile("map.csv", m_server.url("/old") + "," + m_server.url("/new") + "\n");
  const QByteArray list = QByteArray::fromStdString(m_server.url("/old") + "\n");
  const QStringList expect{QStringLiteral("--expect"), path("map.csv")};
  struct Case {
    const char* name;
    QStringList flags;
    int exitCode;  // 3: the final URL is not the expected one
  };
  const std::vector<Case> cases = {
      {"followed", {QStringLiteral("--page-signals"), QStringLiteral("--follow-refresh")}, 0},
      {"the meta is read only with the page head", {QStringLiteral("--follow-refresh")}, 3},
      {"not followed", {QStringLiteral("--page-signals")}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun result = run(expect + c.flags + QStringList{QStringLiteral("-")}, list);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.err.find("HEAD requests read no page"), std::string::npos);
  }
  const CliRun head = run(QStringList{QStringLiteral("--head"), QStringLiteral("--page-signals"), QStringLiteral("-")},
                          list);
  EXPECT_EQ(head.exitCode, 0) << head.err;
  EXPECT_NE(head.err.find("HEAD requests read no page"), std::string::npos) << head.err;
  const CliRun badDelay = run(QStringList{QStringLiteral("--refresh-max-delay"), QStringLiteral("x"), QStringLiteral("-")},
                              list);
  EXPECT_EQ(badDelay.exitCode, 2) << badDelay.err;
}

// A row as two scans of the same list must agree on it: every field but the
// response time and the chain id (both depend on timing and order).
std::string comparableRow(const trow& row) {
  return row.url + '|' + row.header + '|' + row.reason + '|' + row.contentType + '|' + row.finalUrl + '|' +
         row.nextUrl + '|' + row.host + '|' + row.document + '|' + row.protocol + '|' + row.redirects + '|' +
         std::to_string(row.statusCode) + '|' + std::to_string(row.size) + '|' + (row.isRedirect ? "hop" : "origin");
}

// Each chain, by its origin URL, as its rows in order; fails on an origin
// recorded twice.
std::map<std::string, std::vector<std::string>> chainsByOrigin(const ResultRows& rows) {
  std::map<std::string, std::vector<std::string>> chains;
  for (int row = 0; row < rows.RowCount(); ++row) {
    if (rows[row].isRedirect) continue;
    std::vector<std::string> chain;
    for (int hop : rows.chainRows(rows[row].chainId)) chain.push_back(comparableRow(rows[hop]));
    EXPECT_TRUE(chains.emplace(rows[row].url, chain).second) << "recorded twice: " << rows[row].url;
  }
  return chains;
}

TEST_F(CliTest, AScanKilledAgainAndAgainResumesToTheSameOutputsWithNothingRequestedTwice) {
  // 3000 pages answering after 10 ms (so a run lasts past the journal's
  // writes), every tenth redirecting twice, every 25th answering late (so
  // that chains are cut half-way by the kills).
  m_server.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", 10));
  std::string list;
  for (int i = 0; i < 3000; ++i) {
    const std::string page = "/p" + std::to_string(i);
    if (i % 10 == 0) {
      m_server.route(QByteArray::fromStdString(page),
                     ScriptedResponse::send(QByteArray::fromStdString("HTTP/1.1 301 Moved\r\nLocation: " + page +
                                                                      "-a\r\n\r\n")));
      m_server.route(QByteArray::fromStdString(page + "-a"),
                     ScriptedResponse::send(QByteArray::fromStdString("HTTP/1.1 302 Found\r\nLocation: " + page +
                                                                      "-b\r\n\r\n"),
                                            i % 50 == 0 ? 40 : 0));
    } else if (i % 25 == 3) {
      m_server.route(QByteArray::fromStdString(page), ScriptedResponse::send("HTTP/1.1 404 No\r\n\r\n", 30));
    }
    list += m_server.url(page) + "\n";
  }
  writeFile("urls.txt", list);

  const CliRun whole = run({QStringLiteral("--streams"), QStringLiteral("100"), QStringLiteral("--report"),
                            path("whole.trelvo"), path("urls.txt")});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_FALSE(QFile::exists(path("whole.trelvo.journal")));

  // The same scan, killed three times, each time resumed from its journal.
  const QString journal = path("out.trelvo.journal");
  std::map<std::string, int> requestsBefore;  // per target, up to a kill
  // A kill comes once the run has added to the journal (it writes about once
  // a second) and sent some more requests after that, so that the journal
  // ends amid a scan with chains under way.
  const auto killAfter = [&](size_t requests) {
    return [&, requests](QProcess& process) {
      const qint64 journalBefore = QFileInfo(journal).size();
      waitFor([&] { return QFileInfo(journal).size() > journalBefore + 4096; }, 60000);
      const size_t from = m_server.requests().size();
      waitFor([&] { return m_server.requests().size() >= from + requests; }, 60000);
      ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    };
  };
  const QStringList resume{QStringLiteral("--resume"), journal};
  std::vector<CliRun> runs;
  runs.push_back(run({QStringLiteral("--streams"), QStringLiteral("100"), QStringLiteral("--report"),
                      path("out.trelvo"), QStringLiteral("--jsonl"), path("out.jsonl"), path("urls.txt")},
                     {}, killAfter(300)));
  for (size_t requests : {200, 400}) {
    // What the journal holds now is done: none of it may be requested again.
    ResultRows kept;
    readJournal(journal.toStdString(), kept);
    std::set<std::string> done;
    for (int row = 0; row < kept.RowCount(); ++row) done.insert(kept[row].url);
    const size_t from = m_server.requests().size();
    runs.push_back(run(resume, {}, killAfter(requests)));
    for (size_t k = from; k < m_server.requests().size(); ++k)
      EXPECT_FALSE(done.count(m_server.url(m_server.requests()[k].target.toStdString())))
          << "requested again: " << m_server.requests()[k].target.toStdString();
  }
  for (const CliRun& killed : runs) EXPECT_EQ(killed.exitCode, -1) << killed.err;
  const CliRun last = run(resume);
  ASSERT_EQ(last.exitCode, 0) << last.err;
  // The kills left whole chains in the journal (else nothing above was tested).
  const size_t resuming = last.err.find("Resuming: ");
  ASSERT_NE(resuming, std::string::npos) << last.err;
  EXPECT_GT(std::atoi(last.err.c_str() + resuming + 10), 100) << last.err;
  EXPECT_FALSE(QFile::exists(journal));

  const ResultRows wholeRows = readReport("whole.trelvo");
  const ResultRows resumedRows = readReport("out.trelvo");
  EXPECT_EQ(resumedRows.RowCount(), wholeRows.RowCount());
  const auto wholeChains = chainsByOrigin(wholeRows);
  EXPECT_EQ(wholeChains.size(), 3000u);
  EXPECT_TRUE(chainsByOrigin(resumedRows) == wholeChains);
  // The JSON Lines streamed by the last run hold the earlier runs' rows too.
  EXPECT_EQ(jsonLines(readWholeFile(path("out.jsonl"))).size(), size_t(wholeRows.RowCount()));
}

TEST_F(CliTest, CtrlCLeavesAJournalThatResumeFinishesAndABadJournalIsRefused) {
  m_server.route("/slow", ScriptedResponse::silent());
  writeFile("urls.txt", m_server.url("/fast") + "\n" + m_server.url("/slow") + "\n");
  const CliRun stopped = run({QStringLiteral("--journal"), path("scan.journal"), QStringLiteral("--csv"),
                              path("out.csv"), path("urls.txt")},
                             {}, [&](QProcess& process) {
                               waitFor([&] { return m_server.requests().size() == 2; }, 20000);
                               runEventLoopFor(1500);  // a flush of the journal
                               ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                             });
  EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
  EXPECT_NE(stopped.err.find("--resume " + path("scan.journal").toStdString()), std::string::npos) << stopped.err;
  ASSERT_TRUE(QFile::exists(path("scan.journal")));

  m_server.route("/slow", ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n"));
  const size_t before = m_server.requests().size();
  const CliRun resumed = run({QStringLiteral("--resume"), path("scan.journal")});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  ASSERT_EQ(m_server.requests().size(), before + 1);
  EXPECT_EQ(m_server.requests().back().target, "/slow");
  EXPECT_EQ(countRecords(readWholeFile(path("out.csv"))), 2);
  EXPECT_FALSE(QFile::exists(path("scan.journal")));

  writeFile("other.journal", "no journal at all");
  struct Case {
    QStringList args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {{QStringLiteral("--resume"), path("other.journal")}, 1, "is no scan journal"},
      {{QStringLiteral("--resume"), path("missing.journal")}, 1, "cannot be read"},
      {{QStringLiteral("--resume"), path("other.journal"), QStringLiteral("--streams"), QStringLiteral("5")},
       2,
       "--resume takes no other option"},
  };
  for (const Case& c : cases) {
    const CliRun refused = run(c.args);
    EXPECT_EQ(refused.exitCode, c.exitCode) << refused.err;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
  }
}

TEST_F(CliTest, AFullDiskStopsTheScanAndResumeGoesOnOnceThereIsSpace) {
  const QByteArray small = QFile::encodeName(path("small"));
  ASSERT_EQ(::mkdir(small.constData(), 0700), 0);
  if (::mount("tmpfs", small.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  struct Unmount {
    const char* at;
    ~Unmount() { ::umount2(at, MNT_DETACH); }
  } unmount{small.constData()};
  // Rows of 4 KB: the journal outgrows the file system after a few dozen.
  m_server.setDefaultResponse(
      ScriptedResponse::send("HTTP/1.1 200 OK\r\nX-Fill: " + QByteArray(4096, 'f') + "\r\n\r\n"));
  writeUrlList(600);
  const QString journal = path("small/scan.journal");
  const CliRun full = run({QStringLiteral("--streams"), QStringLiteral("20"), QStringLiteral("--journal"), journal,
                           QStringLiteral("--report"), path("out.trelvo"), path("urls.txt")});
  EXPECT_EQ(full.exitCode, 1) << full.err;
  EXPECT_NE(full.err.find(journal.toStdString() + "\" could not be written: " + std::strerror(ENOSPC)),
            std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find(" free)"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("Stopped: the scan journal could not be written"), std::string::npos) << full.err;
  ResultRows kept;
  readJournal(journal.toStdString(), kept);
  EXPECT_LT(kept.RowCount(), 600);

  // Space freed: the scan goes on from the journal's whole records.
  ASSERT_EQ(::mount("tmpfs", small.constData(), "tmpfs", MS_REMOUNT, "size=16m"), 0) << std::strerror(errno);
  const CliRun resumed = run({QStringLiteral("--resume"), journal});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // Counted per URL once both runs have ended (a request the stopped run sent
  // last may reach the server while the resumed one runs): each journaled URL
  // was asked once, in the first run, never again.
  std::map<QByteArray, int> asked;
  for (const ReceivedRequest& request : m_server.requests()) ++asked[request.target];
  for (int row = 0; row < kept.RowCount(); ++row) {
    const std::string& url = kept[row].url;
    EXPECT_EQ(asked[QByteArray::fromStdString(url.substr(url.rfind('/')))], 1) << url;
  }
  std::vector<int> origins;
  const ResultRows rows = readReport("out.trelvo", &origins);
  EXPECT_EQ(rows.RowCount(), 600);
  EXPECT_EQ(chainsByOrigin(rows).size(), 600u);
  EXPECT_FALSE(QFile::exists(journal));
}

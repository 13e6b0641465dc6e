// trelvo-cli: the headless front end. The same intake, scan and files as the
// window, for lists checked on a server or in a cron job.
//
// Exit codes: 0 the scan completed (or the report was opened, the reports
// compared or joined), 1 an output file could not be made or written (then
// none of them is written; a folder that is missing or takes no file is found
// before the scan starts) or a report to open, compare or join could not be
// read, 2 bad usage or a source without a valid URL, 3 origin URLs ended in a
// --fail-on class or away from their --expect URL (told once every output is
// written), 130 the scan was aborted by Ctrl+C (the outputs asked for are
// still written). An earlier code in this list wins over a later one, 130
// over 3.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTimer>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/stdout_writer.h"
#include "cli/terminal_view.h"
#include "base/errors.h"
#include "net/host_resolver.h"
#include "base/safe_write.h"
#include "scan/scan_controller.h"
#include "scan/sitemap_loader.h"
#include "base/scan_data.h"
#include "base/text_utils.h"
#include "base/version.h"
#include "intake/expected_urls.h"
#include "intake/shard.h"
#include "intake/sitemap_document.h"
#include "intake/url_intake.h"
#include "reports/csv_export.h"
#include "reports/chain_recheck.h"
#include "reports/final_result.h"
#include "reports/html_report.h"
#include "reports/jsonl_writer.h"
#include "reports/page_checks.h"
#include "reports/report_file.h"
#include "reports/report_merge.h"
#include "reports/report_status.h"
#include "reports/scan_compare.h"
#include "reports/scan_journal.h"
#include "reports/scan_summary.h"
#include "settings/settings.h"
#include "settings/settings_files.h"
#include "settings/settings_folder.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) { g_interrupted = 1; }

QString path(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "trelvo-cli: %s\n", message.c_str());
  return code;
}

bool isReport(const std::string& source) {
  return QFileInfo(path(source)).suffix().compare(QStringLiteral("trelvo"), Qt::CaseInsensitive) == 0;
}

// Flags override the settings files, which override the built-in defaults.
void applyFlags(const CliOptions& options, Settings& settings) {
  if (options.streams) settings.StreamCount = *options.streams;
  if (options.timeout) settings.ConnectionTimeout = *options.timeout;
  if (options.maxRedirects) settings.MaxRedirections = *options.maxRedirects;
  if (options.head) settings.UseHeadRequest = *options.head;
  if (options.httpVersion) {
    settings.HttpVersionChoice = *options.httpVersion == "1.1" ? 1 : 0;
    settings.RequestVersion = *options.httpVersion;
  }
  if (options.agent) {
    settings.UseCustomAgent = true;
    settings.CustomAgentText = *options.agent;
    settings.AgentText = *options.agent;
  }
  if (options.keepAlive) settings.keepConnections = *options.keepAlive;
  if (options.perHost) settings.perHostConnections = *options.perHost;
  if (options.perHostRate) settings.perHostRate = *options.perHostRate;
  if (options.retryAfter) settings.retryAfterMax = *options.retryAfter;
  if (options.tlsFacts) settings.tlsFacts = true;
  if (options.pageSignals) settings.pageSignals = true;
  if (options.followRefresh) settings.followRefresh = true;
  if (options.refreshMaxDelay) settings.refreshMaxDelay = *options.refreshMaxDelay;
  if (!options.headerLines.empty()) {
    settings.AddHeaderLines = true;
    settings.customHeaderText.clear();
    for (size_t k = 0; k < options.headerLines.size(); ++k)
      settings.customHeaderText += (k ? "\r\n" : "") + options.headerLines[k];
  }
}

// Whether the JSON Lines go to standard output, streamed instead of staged.
bool jsonlToStdout(const CliOptions& options) { return options.jsonlFile == "-"; }

// The output files asked for.
std::vector<std::string> outputFiles(const CliOptions& options) {
  std::vector<std::string> files;
  for (const std::string* file : {&options.reportFile, &options.csvFile, &options.redirectsCsvFile, &options.htmlFile,
                                  &options.jsonlFile, &options.mergeOut})
    if (!file->empty() && !(file == &options.jsonlFile && jsonlToStdout(options))) files.push_back(*file);
  return files;
}

// Writes bytes to standard output; throws Error when they cannot go there
// (a pipe whose reader has gone). For output after a scan or without one;
// while a scan runs, a StdoutWriter writes instead.
void writeStdout(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
    throw Error(StdoutWriter::failureText(errno));
}

// Writes all pieces to standard output.
void writeStdout(const NextPiece& nextPiece) {
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    more = nextPiece(piece);
    writeStdout(piece);
  }
}

// The checks the final results get: the --fail-on classes and the --expect
// map, told on the summary line and in the exit code.
struct FinalChecks {
  std::optional<FinalClassSet> failOn;
  const ExpectedUrls* expected = nullptr;
  std::optional<int> certDays;  // --fail-on cert-expiring:DAYS
  bool noindex = false;             // --fail-on noindex
  bool canonicalElsewhere = false;  // --fail-on canonical-elsewhere

  // The summary line's added words ("" without checks), and whether any
  // origin URL failed them.
  std::pair<std::string, bool> judge(const std::vector<GridLine>& lines, const ResultRows& rows) const {
    std::string words;
    bool failed = false;
    if (failOn) {
      const FinalTally tally = tallyFinalResults(lines, rows, *failOn);
      words += "; " + failOnText(tally, *failOn);
      failed = failed || tally.matching > 0;
    }
    if (certDays) {
      const auto expiring = expiringCertificates(lines, rows, *certDays, false);
      words += "; " + std::to_string(expiring.size()) + (expiring.size() == 1 ? " certificate" : " certificates") +
               " with at most " + std::to_string(*certDays) + " days left";
      for (size_t k = 0; k < expiring.size() && k < 5; ++k)
        words += (k ? ", " : " (") + expiring[k].host + " " + formatNotAfter(expiring[k].notAfterUnix);
      if (!expiring.empty()) words += expiring.size() > 5 ? ", ...)" : ")";
      failed = failed || !expiring.empty();
    }
    if (noindex || canonicalElsewhere) {
      const PageTally tally = tallyPageSignals(lines, rows, false);
      const auto urls = [](int count) { return std::to_string(count) + (count == 1 ? " URL" : " URLs"); };
      if (noindex) words += "; " + urls(tally.noindex) + " whose final page is noindex";
      if (canonicalElsewhere) words += "; " + urls(tally.canonicalElsewhere) + " whose final page is canonical elsewhere";
      failed = failed || (noindex && tally.noindex > 0) || (canonicalElsewhere && tally.canonicalElsewhere > 0);
    }
    if (expected) {
      const ExpectTally tally = tallyExpectations(lines, rows, *expected);
      words += "; " + expectText(tally);
      failed = failed || tally.missed > 0;
    }
    return {words, failed};
  }
};

// Whether every output can be written at all, checked before a scan that
// may take hours; false (with the message printed) for the first that
// cannot.
bool checkOutputs(const CliOptions& options) {
  try {
    for (const std::string& file : outputFiles(options)) checkWritable(path(file));
  } catch (const Error& error) {
    fail(1, error.what());
    return false;
  }
  return true;
}

// Writes the outputs asked for, all of them or none; false (with the message
// printed) when one cannot be made or written. Each goes to its temporary
// file as it is made, piece by piece, and all are put in place at the end,
// so no output is ever held whole in memory. files may hold a file begun
// earlier (the JSON Lines written while the scan ran), which is put in place
// with the others.
bool writeOutputs(const CliOptions& options, const ScanData& data, const TerminalView& view,
                  const std::string& settingsLine, StagedFiles& files, const ExpectedUrls* expected) {
  const HtmlReportInfo htmlInfo{settingsLine,
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()};
  try {
    if (!options.reportFile.empty()) files.add(path(options.reportFile), reportPieces(data.resultRows));
    if (!options.csvFile.empty())
      files.add(path(options.csvFile),
                gridCsvPieces(view.lines(), data.resultRows, CsvKind::Results, {},
                              expected ? expectationColumns(data.resultRows, *expected) : std::vector<CsvColumn>{}));
    if (!options.redirectsCsvFile.empty())
      files.add(path(options.redirectsCsvFile), redirectsCsvPieces(view.lines(), data.resultRows, {}));
    if (!options.htmlFile.empty())
      files.add(path(options.htmlFile), htmlReportPieces(view.lines(), data.resultRows, htmlInfo));
    files.commit();
  } catch (const Error& error) {
    fail(1, error.what());
    return false;
  }
  return true;
}

// Reads the --sitemap URLs with the scan's connection settings and queues
// the page URLs they list; each sitemap not read, in whole or in part, is a
// "sitemap URL: reason" line on standard error. Returns the exit code when
// the run ends here (no URL found: 2; Ctrl+C: 130), else nothing.
std::optional<int> intakeSitemaps(const CliOptions& options, const ScanOptions& scan, ScanData& data,
                                  const UrlFilter& keep) {
  class Progress : public SitemapLoaderEvents {
   public:
    void sitemapProgress(int read, int known) override {
      if (isatty(fileno(stderr))) std::fprintf(stderr, "\r%s", sitemapProgressText(read, known).c_str());
    }
    void sitemapsLoaded(const SitemapResult& loaded) override {
      if (isatty(fileno(stderr))) std::fprintf(stderr, "\n");
      result = loaded;
      done = true;
      QCoreApplication::quit();
    }
    SitemapResult result;
    bool done = false;
  } events;
  SslContext ssl;
  if (!options.caFile.empty()) ssl.addCaCertificates(QSslCertificate::fromPath(path(options.caFile), QSsl::Pem));
  SitemapLoader loader(ssl, readSitemapDocument, events);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  QTimer interruptCheck;
  QObject::connect(&interruptCheck, &QTimer::timeout, [&] {
    if (g_interrupted) loader.cancel();
  });
  interruptCheck.start(100);
  loader.start(options.sitemaps, scan);
  if (!events.done) QCoreApplication::exec();
  interruptCheck.stop();
  for (const SitemapProblem& problem : events.result.problems)
    std::fprintf(stderr, "sitemap %s: %s\n", problem.url.c_str(), problem.reason.c_str());
  if (g_interrupted) return fail(130, "stopped while reading the sitemaps");
  loadUrlsFromList(events.result.urls, data.urlQueue, keep);
  std::fprintf(stderr, "%d sitemaps read: %zu URLs listed, %zu to check\n", events.result.sitemapsRead,
               events.result.urls.size(), data.urlQueue.size());
  if (data.urlQueue.empty()) return fail(2, noSitemapUrlsMessage(options.sitemaps));
  return std::nullopt;
}

// Fills the queue from the source by its route (the --expect map's URLs
// without a source), keeping the --shard asked for; throws Error when the
// source cannot be read.
void intake(const CliOptions& options, ScanData& data, const ExpectedUrls* expected) {
  UrlFilter keep;
  if (options.shard)
    keep = [shard = *options.shard](std::string_view url) { return shardOf(url, shard.count) == shard.index; };
  if (options.source.empty()) {
    queueExpectedUrls(*expected, data.urlQueue, keep);
  } else if (options.source == "-") {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    loadUrlsFromText(text, data.urlQueue, keep);
  } else if (isReport(options.source)) {
    std::vector<int> originRows;
    ReadReport(data.resultRows, path(options.source), [&](int row) { originRows.push_back(row); });
    queueReportUrls(originRows, data.resultRows, data.urlQueue, keep);
  } else {
    loadUrlsFromFile(path(options.source), data.urlQueue, {}, {}, keep);
  }
}

// trelvo-cli --compare: the changes as the files asked for, or as lines on
// standard output; the counts a kind on standard error.
int runCompare(const CliOptions& options) {
  if (!checkOutputs(options)) return 1;
  ScanComparison comparison;
  try {
    comparison = compareReports(path(options.compareOld), path(options.compareNew));
  } catch (const Error& error) {
    return fail(1, error.what());
  }
  try {
    StagedFiles files;
    if (!options.csvFile.empty()) files.add(path(options.csvFile), comparisonCsvPieces(comparison));
    if (!options.jsonlFile.empty() && !jsonlToStdout(options))
      files.add(path(options.jsonlFile), comparisonJsonlPieces(comparison));
    files.commit();
    if (jsonlToStdout(options))
      writeStdout(comparisonJsonlPieces(comparison));
    else if (options.csvFile.empty() && options.jsonlFile.empty())
      writeStdout(comparisonTextPieces(comparison));
  } catch (const Error& error) {
    return fail(1, error.what());
  }
  std::fprintf(stderr, "%s (%zu URLs before, %zu after)\n", comparisonCountsText(comparison).c_str(),
               comparison.before.origins.size(), comparison.after.origins.size());
  return 0;
}

// trelvo-cli --merge: the shard reports joined into one.
int runMerge(const CliOptions& options) {
  if (!checkOutputs(options)) return 1;
  MergeCount count;
  try {
    StagedFiles files;
    std::vector<QString> inputs;
    for (const std::string& input : options.mergeInputs) inputs.push_back(path(input));
    mergeReports(inputs, files, path(options.mergeOut), &count);
    files.commit();
  } catch (const Error& error) {
    return fail(1, error.what());
  }
  std::fprintf(stderr, "%zu reports joined: %lld rows, %lld origin URLs, %d chains\n", options.mergeInputs.size(),
               static_cast<long long>(count.rows), static_cast<long long>(count.origins), count.chains);
  return 0;
}

// An interrupted scan read back from its journal, to go on with.
struct Restored {
  std::string journalFile;  // absolute
  JournalContents contents;
  ResultRows rows;
};

// The journal of a scan: --journal, else beside the first output file that
// is (or will be) a regular file; empty for none.
std::string journalFileOf(const CliOptions& options) {
  // A re-check's scan holds only the failed origins; going on from its
  // journal would lose the report's other rows, so it keeps none.
  if (options.noJournal || !options.recheck.empty()) return {};
  if (!options.journalFile.empty()) return options.journalFile;
  for (const std::string& file : outputFiles(options)) {
    const QFileInfo info(path(file));
    if (!info.exists() || info.isFile()) return file + ".journal";
  }
  return {};
}

// Puts the restored rows in place and queues the journal's list entries
// whose origin row is not among them.
void restoreScan(Restored& restored, ScanData& data, TerminalView& view) {
  data.resultRows = std::move(restored.rows);
  CheckedUrls done;
  std::vector<GridLine> lines;
  for (int row = 0; row < data.resultRows.RowCount(); ++row)
    if (!data.resultRows[row].isRedirect) {
      done.add(data.resultRows[row].url);
      lines.push_back({row, true});
    }
  view.setStartLines(std::move(lines));
  data.urlQueue.clear();
  data.urlQueue.setSorted(false);
  for (const std::string& url : restored.contents.start.urls)
    if (!done.contains(url)) data.urlQueue.pushBack({url, 0, false});
}

int run(const CliOptions& options, const std::vector<std::string>& arguments, Restored* restored) {
  if (!options.compareOld.empty()) return runCompare(options);
  if (!options.mergeOut.empty()) return runMerge(options);
  Settings settings;
  applyDefaultSettings(settings);
  // The window's settings, found as the window finds them: beside the
  // program while its folder is writable, else in the user's folder.
  QString folder = options.settingsDir.empty()
                       ? chooseSettingsFolder(QCoreApplication::applicationDirPath(), false).path
                       : path(options.settingsDir);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  try {
    LoadSettings(settings, folder);
  } catch (const Error& error) {
    return fail(2, "settings: " + std::string(error.what()));
  }
  applyFlags(options, settings);
  // A HEAD answer has no body: only the header's signals are recorded.
  if (options.pageSignals && settings.UseHeadRequest)
    std::fprintf(stderr, "trelvo-cli: note: HEAD requests read no page: --page-signals records only what the "
                         "header says (Link, X-Robots-Tag)\n");
  const std::optional<std::string> proxyPassword = applyProxyFlags(options, settings, readProxyEnvironment());
  settings.SettingsSummary = makeSettingsSummary(settings);

  ScanData data;
  TerminalView view;

  if (!options.list && !checkOutputs(options)) return 1;

  std::optional<ExpectedUrls> expected;
  if (!options.expectFile.empty()) {
    try {
      expected = ExpectedUrls::read(path(options.expectFile));
    } catch (const Error& error) {
      return fail(2, "--expect: " + std::string(error.what()));
    }
  }
  FinalChecks checks{options.failOn, expected ? &*expected : nullptr, options.failOnCertDays, options.failOnNoindex,
                     options.failOnCanonicalElsewhere};

  // Writes the outputs of the rows as they stand, whole chains all (an opened
  // report, or one with nothing to re-check); false, said, when one cannot be.
  const auto writeRowsAsTheyAre = [&](const std::string& settingsLine) {
    const JsonlWriter jsonl(data.resultRows, std::nullopt, checks.expected);
    StagedFiles files;
    try {
      if (!options.jsonlFile.empty() && !jsonlToStdout(options))
        files.add(path(options.jsonlFile), jsonlPieces(jsonl, data.resultRows.RowCount()));
      if (!writeOutputs(options, data, view, settingsLine, files, checks.expected)) return false;
      if (jsonlToStdout(options)) writeStdout(jsonlPieces(jsonl, data.resultRows.RowCount()));
    } catch (const Error& error) {
      fail(1, error.what());
      return false;
    }
    return true;
  };

  if (options.open) {
    StatusPanels panels;
    try {
      ReadReport(data.resultRows, path(options.source), [&](int row) { view.lines().push_back({row, true}); });
      // As Open Report shows it; a redirects text without digits fails here,
      // before any output is written.
      panels = showReportCounts(data, static_cast<int>(view.lines().size()));
    } catch (const Error& error) {
      return fail(1, error.what());
    }
    // The settings now are not those of the opened report's scan.
    if (!writeRowsAsTheyAre(openedReportSettings(path(options.source)))) return 1;
    const auto [words, failed] = checks.judge(view.lines(), data.resultRows);
    std::fprintf(stderr, "%s  %s  %s  (%d rows)%s\n", panels.urls.c_str(), panels.finished.c_str(),
                 panels.status.c_str(), data.resultRows.RowCount(), words.c_str());
    return failed ? 3 : 0;
  }

  // --recheck: the report's rows wait aside while its failed origin URLs are
  // checked again; the new chains then take the old ones' places.
  ChainRecheck recheck;
  if (restored) {
    restoreScan(*restored, data, view);
    if (restored->contents.start.settingsSummary != settings.SettingsSummary)
      std::fprintf(stderr, "trelvo-cli: the settings files changed since the scan began; it goes on with:\n");
  } else if (!options.recheck.empty()) {
    try {
      ReadReport(data.resultRows, path(options.recheck), [](int) {});
    } catch (const Error& error) {
      return fail(1, error.what());
    }
    if (recheck.begin(data.resultRows, failedOrigins(data.resultRows, options.recheckRateLimited), data.urlQueue) ==
        0) {
      // Nothing failed: the outputs are those of the report as it is.
      for (int row = 0; row < data.resultRows.RowCount(); ++row)
        if (!data.resultRows[row].isRedirect) view.lines().push_back({row, true});
      if (!writeRowsAsTheyAre(openedReportSettings(path(options.recheck)))) return 1;
      const auto [words, failed] = checks.judge(view.lines(), data.resultRows);
      std::fprintf(stderr, "Nothing to re-check: no origin URL of %zu ended in a failure%s\n", view.lines().size(),
                   words.c_str());
      return failed ? 3 : 0;
    }
  } else if (!options.sitemaps.empty()) {
    ScanOptions scan = scanOptionsFrom(settings);
    completeProxyOptions(options, proxyPassword, scan);
    UrlFilter keep;
    if (options.shard)
      keep = [shard = *options.shard](std::string_view url) { return shardOf(url, shard.count) == shard.index; };
    if (const std::optional<int> code = intakeSitemaps(options, scan, data, keep)) return *code;
  } else {
    try {
      intake(options, data, checks.expected);
    } catch (const Error& error) {
      return fail(2, error.what());
    }
  }
  if (!restored) {
    const IntakeResult intake = finishIntake(data.urlQueue, data.TotalUrls);
    if (!intake.startScan) return fail(2, intake.message);
    if (options.list) {
      for (const auto& entry : data.urlQueue.entries()) std::printf("%s\n", entry.url.c_str());
      return 0;
    }
  }

  // The journal: every chain goes there once it has ended, so that a scan
  // killed half-way goes on (--resume) from what it had done.
  const std::string journalFile = restored ? restored->journalFile : journalFileOf(options);
  std::unique_ptr<ScanJournalWriter> journal;
  if (!journalFile.empty()) {
    try {
      if (restored) {
        journal = ScanJournalWriter::resume(journalFile, restored->contents.validBytes);
      } else {
        JournalStart start{settings.SettingsSummary, settings.tlsFacts, settings.pageSignals || settings.followRefresh,
                           arguments,
                           QDir::currentPath().toLocal8Bit().toStdString(), {}};
        start.urls.reserve(data.urlQueue.size());
        for (const auto& entry : data.urlQueue.entries()) start.urls.push_back(entry.url);
        journal = ScanJournalWriter::create(journalFile, start);
      }
    } catch (const Error& error) {
      return fail(1, error.what());
    }
  }
  QTimer journalFlush;
  int journalTicks = 0;
  // A write a second; to the disk every third second.
  if (journal) {
    QObject::connect(&journalFlush, &QTimer::timeout, [&] { journal->flush(++journalTicks % 3 == 0); });
    journalFlush.start(1000);
  }

  ScanController controller(
      data,
      [&] {
        ScanOptions scan = scanOptionsFrom(settings);
        completeProxyOptions(options, proxyPassword, scan);
        return scan;
      },
      view);
  if (!options.caFile.empty()) {
    const auto certificates = QSslCertificate::fromPath(path(options.caFile), QSsl::Pem);
    if (certificates.isEmpty()) return fail(2, "no PEM certificate in " + options.caFile);
    controller.sslContext().addCaCertificates(certificates);
  }

  // For the benchmarks: measuring what resuming TLS sessions saves
  // (bench/scan), and names asked of a local server (bench/names).
  if (qEnvironmentVariableIsSet("TRELVO_TLS_NO_RESUME")) controller.sslContext().setResumeSessions(false);
  const std::string dnsServers = qEnvironmentVariable("TRELVO_DNS_SERVERS").toStdString();
  if (!dnsServers.empty()) HostResolver::shared().setServers(dnsServers);

  // The JSON Lines go out as the rows are recorded: to standard output, or
  // to the file's temporary file, put in place with the other outputs.
  // Standard output is written by a thread of its own, so a slow reader
  // slows the scan (no new request goes out while its buffer is full)
  // instead of holding the event loop while the requests' clocks run on.
  StagedFiles files;
  const JsonlWriter jsonl(data.resultRows, settings.MaxRedirections, checks.expected);
  std::unique_ptr<StdoutWriter> stdoutWriter;
  std::unique_ptr<JsonlStream> jsonlStream;
  QTimer jsonlFlush;
  // A re-check's JSON Lines are of the joined rows, written at the end.
  if (!options.jsonlFile.empty() && !recheck.active()) {
    JsonlStream::Sink sink;
    if (jsonlToStdout(options)) {
      std::fflush(stdout);
      stdoutWriter = std::make_unique<StdoutWriter>(STDOUT_FILENO);
      stdoutWriter->setRoomHandler([&] { controller.holdDispatch(false); });
      stdoutWriter->setFailureHandler([&] {
        if (controller.running()) controller.AbortScan("Stopped: the reader of standard output went away");
      });
      sink = [&](std::string_view bytes) {
        stdoutWriter->write(bytes);
        if (stdoutWriter->full()) controller.holdDispatch(true);
      };
    } else {
      try {
        const int file = files.begin(path(options.jsonlFile));
        sink = [&files, file](std::string_view bytes) { files.write(file, bytes); };
      } catch (const Error& error) {
        return fail(1, error.what());
      }
    }
    jsonlStream = std::make_unique<JsonlStream>(jsonl, std::move(sink));
    QObject::connect(&jsonlFlush, &QTimer::timeout, [&] { jsonlStream->flush(); });
    jsonlFlush.start(250);
  }
  if (jsonlStream) {
    // A resumed scan's outputs hold its earlier rows too.
    for (int row = 0; row < data.resultRows.RowCount(); ++row) jsonlStream->add(row);
    view.setRowHandler([&](int row) { jsonlStream->add(row); });
  }

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  QTimer interruptCheck;
  // A JSON Lines output that cannot be written ends the scan: no output can
  // be written then, and hours of checks would be for nothing.
  QObject::connect(&interruptCheck, &QTimer::timeout, [&] {
    if (!controller.running()) return;
    if (stdoutWriter && !stdoutWriter->error().empty())
      controller.AbortScan("Stopped: the reader of standard output went away");
    else if (journal && !journal->error().empty())
      controller.AbortScan("Stopped: the scan journal could not be written");
    else if (jsonlStream && !jsonlStream->error().empty())
      controller.AbortScan("Stopped: the JSON Lines could not be written");
    else if (g_interrupted)
      controller.AbortScan();
  });
  interruptCheck.start(100);
  if (journal) {
    view.setChainEndHandler([&](int chainId) {
      journal->addChain(data.resultRows, chainId);
      // A journal that can no longer be written stops the scan at the next
      // turn of the loop, not at the next check: a fast scan would otherwise
      // run on past it, unjournaled.
      if (!journal->error().empty())
        QTimer::singleShot(0, &interruptCheck, [&] {
          if (controller.running()) controller.AbortScan("Stopped: the scan journal could not be written");
        });
    });
  }
  QTimer progress;
  QObject::connect(&progress, &QTimer::timeout,
                   [&] { view.printProgress(data.checkedUrls.count(), data.resultRows.RowCount(), false); });
  progress.start(isatty(fileno(stderr)) ? 250 : 5000);

  // Leave the loop once the client event or timer that ended the scan has
  // returned.
  view.setEndHandler([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
  // Standard error, too, is written by a thread of its own while the scan
  // runs: "2>&1 | less" puts it behind the same lagging reader.
  std::fflush(stderr);
  StdoutWriter stderrWriter(STDERR_FILENO);
  view.setStderrWriter(&stderrWriter);
  stderrWriter.write(settings.SettingsSummary + "\n");
  controller.RunScan(false, restored != nullptr);
  if (controller.running()) QCoreApplication::exec();
  progress.stop();
  interruptCheck.stop();
  jsonlFlush.stop();
  journalFlush.stop();
  if (journal) journal->flush(true);
  if (jsonlStream) jsonlStream->flush();
  if (stdoutWriter) stdoutWriter->finish();
  view.setStderrWriter(nullptr);
  stderrWriter.finish();
  view.printProgress(data.checkedUrls.count(), data.resultRows.RowCount(), true);
  std::string recheckWords;
  if (recheck.active()) {
    const int checked = data.TotalUrls;
    const int replaced = recheck.finish(data.resultRows);
    view.lines().clear();
    for (int row = 0; row < data.resultRows.RowCount(); ++row)
      if (!data.resultRows[row].isRedirect) view.lines().push_back({row, true});
    data.TotalUrls = static_cast<int>(view.lines().size());
    try {
      data.RedirectCount = reportRedirectCount(data.resultRows);
      if (!options.jsonlFile.empty() && !jsonlToStdout(options))
        files.add(path(options.jsonlFile),
                  jsonlPieces(JsonlWriter(data.resultRows, std::nullopt, checks.expected), data.resultRows.RowCount()));
    } catch (const Error& error) {
      return fail(1, error.what());
    }
    recheckWords = "; " + std::to_string(checked) + (checked == 1 ? " URL" : " URLs") + " re-checked, " +
                   std::to_string(replaced) + (replaced == 1 ? " chain" : " chains") + " replaced";
  }
  const auto [words, failed] = checks.judge(view.lines(), data.resultRows);
  std::fprintf(stderr, "%s %d URLs, %d rows, %d redirects%s%s\n", view.endMessage().c_str(), data.TotalUrls,
               data.resultRows.RowCount(), data.RedirectCount, recheckWords.c_str(), words.c_str());
  if (!dnsServers.empty()) std::fprintf(stderr, "Name lookups sent: %d\n", HostResolver::shared().queriesSent());

  // What was done is in the journal (its last whole record) when the scan
  // did not complete: say how to go on with it.
  const auto tellResume = [&] {
    if (journal)
      std::fprintf(stderr, "trelvo-cli: the scan journal %s keeps what was done; trelvo-cli --resume %s goes on\n",
                   journalFile.c_str(), journalFile.c_str());
  };
  if (stdoutWriter && !stdoutWriter->error().empty()) {
    tellResume();
    return fail(1, stdoutWriter->error());
  }
  if (jsonlStream && !jsonlStream->error().empty()) {
    const std::string space = freeSpaceText(options.jsonlFile);
    tellResume();
    return fail(1, jsonlStream->error() + (space.empty() ? "" : " (" + space + ")"));
  }
  // A journal that failed once the scan had completed is not needed any more.
  if (journal && !journal->error().empty() && view.aborted()) {
    fail(1, journal->error());
    writeOutputs(options, data, view, settings.SettingsSummary, files, checks.expected);
    tellResume();
    return 1;
  }
  if (!writeOutputs(options, data, view, settings.SettingsSummary, files, checks.expected)) {
    tellResume();
    return 1;
  }
  if (!options.recheck.empty() && jsonlToStdout(options)) {
    try {
      writeStdout(jsonlPieces(JsonlWriter(data.resultRows, std::nullopt, checks.expected), data.resultRows.RowCount()));
    } catch (const Error& error) {
      return fail(1, error.what());
    }
  }
  if (view.aborted())
    tellResume();
  else if (journal)
    journal->remove();
  if (g_interrupted) return 130;
  // Only the program itself aborts a scan then: its proxy could not be reached.
  if (view.aborted()) return 1;
  return failed ? 3 : 0;
}

// trelvo-cli --resume: the journal's scan goes on, in the folder it began
// in, with its own command line.
int resume(const std::string& journalFile) {
  auto restored = std::make_unique<Restored>();
  restored->journalFile = QFileInfo(path(journalFile)).absoluteFilePath().toLocal8Bit().toStdString();
  try {
    restored->contents = readJournal(restored->journalFile, restored->rows);
  } catch (const Error& error) {
    return fail(1, error.what());
  }
  const JournalStart& start = restored->contents.start;
  if (!start.workingFolder.empty() && !QDir::setCurrent(path(start.workingFolder)))
    return fail(1, "the folder the scan began in, " + start.workingFolder + ", is gone");
  std::string error;
  const auto options = parseCliOptions(start.arguments, error);
  if (!options) return fail(2, "the journal's command line: " + error);
  std::fprintf(stderr, "Resuming: %d chains done", restored->contents.chains);
  if (restored->contents.fileBytes > restored->contents.validBytes)
    std::fprintf(stderr, " (a torn last record of %llu bytes dropped)",
                 static_cast<unsigned long long>(restored->contents.fileBytes - restored->contents.validBytes));
  std::fprintf(stderr, "\n");
  return run(*options, start.arguments, restored.get());
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  // Qt's own event dispatcher serves a few hundred sockets with less work per
  // event than the GLib one; a terminal program needs nothing of GLib.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);

  std::string error;
  const auto options = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    fail(2, error);
    std::fputs(kCliUsage.c_str(), stderr);
    return 2;
  }
  if (options->help) {
    std::fputs(kCliUsage.c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("trelvo-cli %s\n", kTrelvoVersion);
    return 0;
  }
  // A reader that goes away (a pipe into head, a named pipe's reader) is
  // a write that fails, told and ending with code 1, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  if (!options->resumeJournal.empty()) return resume(options->resumeJournal);
  return run(*options, std::vector<std::string>(argv + 1, argv + argc), nullptr);
}

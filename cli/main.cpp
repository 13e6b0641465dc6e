// trelvo-cli: the headless front end. The same intake, scan and files as the
// window, for lists checked on a server or in a cron job.
//
// Exit codes: 0 the scan completed (or the report was opened), 1 an output
// file could not be made or written (then none of them is written; a folder
// that is missing or takes no file is found before the scan starts) or the
// opened report could not be read, 2 bad
// usage or a source without a valid URL, 130 the scan was aborted by Ctrl+C
// (the outputs asked for are still written).
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/terminal_view.h"
#include "base/errors.h"
#include "net/host_resolver.h"
#include "base/safe_write.h"
#include "scan/scan_controller.h"
#include "base/scan_data.h"
#include "base/text_utils.h"
#include "intake/url_intake.h"
#include "reports/csv_export.h"
#include "reports/html_report.h"
#include "reports/report_file.h"
#include "reports/report_status.h"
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
  if (!options.headerLines.empty()) {
    settings.AddHeaderLines = true;
    settings.customHeaderText.clear();
    for (size_t k = 0; k < options.headerLines.size(); ++k)
      settings.customHeaderText += (k ? "\r\n" : "") + options.headerLines[k];
  }
}

// The output files asked for.
std::vector<std::string> outputFiles(const CliOptions& options) {
  std::vector<std::string> files;
  for (const std::string* file : {&options.reportFile, &options.csvFile, &options.redirectsCsvFile, &options.htmlFile})
    if (!file->empty()) files.push_back(*file);
  return files;
}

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
// so no output is ever held whole in memory.
bool writeOutputs(const CliOptions& options, const ScanData& data, const TerminalView& view,
                  const Settings& settings) {
  const HtmlReportInfo htmlInfo{settings.SettingsSummary,
                                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()};
  try {
    StagedFiles files;
    if (!options.reportFile.empty()) files.add(path(options.reportFile), reportPieces(data.resultRows));
    if (!options.csvFile.empty())
      files.add(path(options.csvFile), gridCsvPieces(view.lines(), data.resultRows, CsvKind::Results, {}));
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

// Fills the queue from the source by its route; throws Error when the source
// cannot be read.
void intake(const CliOptions& options, ScanData& data) {
  if (options.source == "-") {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    loadUrlsFromText(text, data.urlQueue);
  } else if (isReport(options.source)) {
    std::vector<int> originRows;
    ReadReport(data.resultRows, path(options.source), [&](int row) { originRows.push_back(row); });
    queueReportUrls(originRows, data.resultRows, data.urlQueue);
  } else {
    loadUrlsFromFile(path(options.source), data.urlQueue);
  }
}

int run(const CliOptions& options) {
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
  settings.SettingsSummary = makeSettingsSummary(settings);

  ScanData data;
  TerminalView view;

  if (!options.list && !checkOutputs(options)) return 1;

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
    if (!writeOutputs(options, data, view, settings)) return 1;
    std::fprintf(stderr, "%s  %s  %s  (%d rows)\n", panels.urls.c_str(), panels.finished.c_str(),
                 panels.status.c_str(), data.resultRows.RowCount());
    return 0;
  }

  try {
    intake(options, data);
  } catch (const Error& error) {
    return fail(2, error.what());
  }
  const IntakeResult intake = finishIntake(data.urlQueue, data.TotalUrls);
  if (!intake.startScan) return fail(2, intake.message);
  if (options.list) {
    for (const auto& entry : data.urlQueue.entries()) std::printf("%s\n", entry.url.c_str());
    return 0;
  }

  ScanController controller(data, [&] { return scanOptionsFrom(settings); }, view);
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

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  QTimer interruptCheck;
  QObject::connect(&interruptCheck, &QTimer::timeout, [&] {
    if (g_interrupted && controller.running()) controller.AbortScan();
  });
  interruptCheck.start(100);
  QTimer progress;
  QObject::connect(&progress, &QTimer::timeout,
                   [&] { view.printProgress(data.checkedUrls.count(), data.resultRows.RowCount(), false); });
  progress.start(isatty(fileno(stderr)) ? 250 : 5000);

  // Leave the loop once the client event or timer that ended the scan has
  // returned.
  view.setEndHandler([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
  std::fprintf(stderr, "%s\n", settings.SettingsSummary.c_str());
  controller.RunScan();
  if (controller.running()) QCoreApplication::exec();
  progress.stop();
  interruptCheck.stop();
  view.printProgress(data.checkedUrls.count(), data.resultRows.RowCount(), true);
  std::fprintf(stderr, "%s %d URLs, %d rows, %d redirects\n", view.endMessage().c_str(), data.TotalUrls,
               data.resultRows.RowCount(), data.RedirectCount);
  if (!dnsServers.empty()) std::fprintf(stderr, "Name lookups sent: %d\n", HostResolver::shared().queriesSent());

  if (!writeOutputs(options, data, view, settings)) return 1;
  return g_interrupted ? 130 : 0;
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
  return run(*options);
}

// URL intake: clipboard text, a URL list file or a saved report's rows made
// into the sorted UrlQueue a scan starts from, and the common ending that
// starts the scan or says what was expected. Dialogs and caption: the caller's.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result_rows.h"
#include "base/url_queue.h"

// What the common ending decided: start a scan, or show message.
struct IntakeResult {
  bool startScan = false;
  std::string message;  // empty when startScan
};

// Receives the caption text "Adding URLs to queue {n}" after every candidate
// of the CSV, HTML and XML routes (n: the queue's size at that moment).
using IntakeProgress = std::function<void(const std::string& caption)>;

// Receives the share of a list file read so far (0 to 1), on every route:
// 0 once the file is open and 1 at its end, rising in between each time the
// share passes a further whole percent, so at most 101 times a file, however
// long. Nothing for a file of unknown or no size.
using IntakeShare = std::function<void(double shareRead)>;
// Which candidates a route keeps besides the URL test (trelvo-cli's shard of
// a list); an empty filter keeps all.
using UrlFilter = std::function<bool(std::string_view url)>;

// The message shown when loading found nothing to check.
extern const char kNoValidUrlMessage[];

// The URL test: the text begins with "http://" or "https://", letter case
// ignored. Nothing else is checked.
bool passesUrlTest(std::string_view candidate);

// The caption shown while candidates are added: "Adding URLs to queue " and n.
std::string addingUrlsCaption(size_t queueSize);

// The clipboard route: empties the queue, switches it to sorted mode and adds
// every line of text that passes the URL test once trimmed of codes 0 to 32
// (and the filter, in each route).
void loadUrlsFromText(std::string_view text, UrlQueue& queue, const UrlFilter& keep = {});

// The file route after the dialog: empties the queue, switches it to sorted
// mode and adds the URLs of the file by its extension (".txt", ".csv",
// ".htm"/".html", ".xml", letter case ignored); any other extension reads
// nothing. Throws Error when the file cannot be read and "File is empty" for
// a CSV file without lines. The caller sets its caption back afterwards.
// The CSV, HTML and XML files are read whole first, and their share is of
// the text gone through (for HTML, of the page as CR LF lines).
void loadUrlsFromFile(const QString& fileName, UrlQueue& queue, const IntakeProgress& progress = {},
                      const IntakeShare& share = {}, const UrlFilter& keep = {});

// The sitemap route, once the sitemaps have been read: empties the queue,
// switches it to sorted mode and adds each of urls that passes the URL test.
void loadUrlsFromList(const std::vector<std::string>& urls, UrlQueue& queue, const UrlFilter& keep = {});

// The saved-report route after the caller has read the report: empties the
// queue, switches it to sorted mode and adds the url of each origin row
// (indexes as ReadReport reported them), without the URL test, empty URLs
// included.
void queueReportUrls(const std::vector<int>& originRows, const ResultRows& rows, UrlQueue& queue,
                     const UrlFilter& keep = {});

// The common ending of every route: TotalUrls becomes the queue's size; a
// scan starts when the queue is not empty, otherwise the message is shown.
IntakeResult finishIntake(const UrlQueue& queue, int& TotalUrls);

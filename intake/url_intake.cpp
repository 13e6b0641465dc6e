#include "intake/url_intake.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>

#include "base/bulk_memory.h"
#include "base/line_files.h"
#include "base/safe_write.h"
#include "base/text_utils.h"
#include "intake/csv_cells.h"
#include "intake/html_links.h"
#include "intake/xml_texts.h"

const char kNoValidUrlMessage[] =
    "No Valid URL found. Text should contain lines of valid URLs starting with \"http\" or \"https\"";

namespace {

// Every route starts from an empty queue in sorted mode.
void startSortedQueue(UrlQueue& queue) {
  queue.clear();
  queue.setSorted(true);
}

// Candidates of the file routes that show their progress in the caption.
void offerWithProgress(const std::string& candidate, UrlQueue& queue, const IntakeProgress& progress,
                       const UrlFilter& keep) {
  if (passesUrlTest(candidate) && (!keep || keep(candidate))) queue.add(candidate);
  if (progress) progress(addingUrlsCaption(queue.size()));
}

// Turns how far a route has got through its text into the shares an
// IntakeShare hears: a call each time a further whole percent is passed.
// reached() costs one comparison, so a route may call it for every line.
class ShareMeter {
 public:
  explicit ShareMeter(const IntakeShare& share) : m_share(share) {}

  // The text of total bytes is about to be gone through: share 0.
  void begin(size_t total) {
    m_total = m_share ? total : 0;
    m_next = SIZE_MAX;
    if (m_total > 0) report(0);
  }
  // done bytes of it have been gone through.
  void reached(size_t done) {
    if (done >= m_next) report(done);
  }
  // All of it: share 1, unless that was said already.
  void end() {
    if (m_total > 0 && m_next != SIZE_MAX) report(m_total);
  }

 private:
  void report(size_t done) {
    done = std::min(done, m_total);
    const size_t percent = done * 100 / m_total;
    // The first byte count of the next percent; none after the last.
    m_next = percent >= 100 ? SIZE_MAX : (m_total * (percent + 1) + 99) / 100;
    m_share(double(done) / double(m_total));
  }

  const IntakeShare& m_share;
  size_t m_total = 0;
  size_t m_next = SIZE_MAX;
};

// A line of the clipboard or a text file, trimmed of codes 0 to 32.
void offerTrimmedLine(std::string_view line, UrlQueue& queue, const UrlFilter& keep) {
  const std::string_view trimmed = trimControlsView(line);
  if (passesUrlTest(trimmed) && (!keep || keep(trimmed))) queue.add(std::string(trimmed));
}

// From the last "." of the name (its folder left out) on, "A" to "Z" made
// lower case; empty when the name has no ".".
std::string fileExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return asciiLower(name.mid(dot).toStdString());
}

}  // namespace

bool passesUrlTest(std::string_view candidate) {
  return startsWithText("http://", candidate) || startsWithText("https://", candidate);
}

std::string addingUrlsCaption(size_t queueSize) { return "Adding URLs to queue " + std::to_string(queueSize); }

void loadUrlsFromText(std::string_view text, UrlQueue& queue, const UrlFilter& keep) {
  startSortedQueue(queue);
  forEachLine(withoutByteOrderMark(text), [&](std::string_view line) { offerTrimmedLine(line, queue, keep); });
}

void loadUrlsFromList(const std::vector<std::string>& urls, UrlQueue& queue, const UrlFilter& keep) {
  startSortedQueue(queue);
  for (const std::string& url : urls) offerTrimmedLine(url, queue, keep);
}

void loadUrlsFromFile(const QString& fileName, UrlQueue& queue, const IntakeProgress& progress,
                      const IntakeShare& share, const UrlFilter& keep) {
  startSortedQueue(queue);
  const std::string extension = fileExtension(fileName);
  const auto offer = [&](const std::string& candidate) { offerWithProgress(candidate, queue, progress, keep); };
  ShareMeter meter(share);
  const auto reached = [&](size_t done) { meter.reached(done); };
  if (extension != ".xml" && extension != ".htm" && extension != ".html" && extension != ".txt" &&
      extension != ".csv")
    return;
  // The queue's URLs and entries take about twice the bytes of a plain
  // list: room for them at once, in huge pages, spares a page fault every
  // 4 KB. (Room not used takes up no memory.)
  const HeapRoom room(static_cast<size_t>(std::max<qint64>(QFileInfo(fileName).size(), 0)) * 5 / 2);
  if (extension == ".xml") {
    // The bytes go to libxml2 as they are: it reads a byte order mark
    // itself, as a sign of the document's encoding.
    const std::string document = readWholeFile(fileName);
    meter.begin(document.size());
    extractXmlTexts(document, offer, reached);
  } else if (extension == ".htm" || extension == ".html") {
    // The page as lines joined again with CR LF: line breaks made uniform
    // and the text cut at a byte 0.
    const std::string bytes = readWholeFile(fileName);
    std::string page;
    page.reserve(bytes.size() + bytes.size() / 16);
    forEachLine(withoutByteOrderMark(bytes), [&](std::string_view line) {
      page += line;
      page += "\r\n";
    });
    meter.begin(page.size());
    extractHtmlLinks(page, offer, reached);
  } else if (extension == ".txt") {
    // Line by line through one buffer: a list of millions of URLs needs no
    // copy of its own in memory.
    FileLines lines(fileName);
    lines.skipByteOrderMark();
    meter.begin(lines.expectedSize());
    for (std::string_view line; lines.next(&line, 1) == 1;) {
      offerTrimmedLine(line, queue, keep);
      meter.reached(lines.position());
    }
  } else if (extension == ".csv") {
    const std::string bytes = readWholeFile(fileName);
    const std::string_view text = withoutByteOrderMark(bytes);
    meter.begin(text.size());
    readCsvCells(text, offer, reached);
  }
  meter.end();
}

void queueReportUrls(const std::vector<int>& originRows, const ResultRows& rows, UrlQueue& queue,
                     const UrlFilter& keep) {
  startSortedQueue(queue);
  for (int row : originRows)
    if (row >= 0 && row < rows.RowCount() && (!keep || keep(rows[row].url))) queue.add(rows[row].url);
}

IntakeResult finishIntake(const UrlQueue& queue, int& TotalUrls) {
  TotalUrls = static_cast<int>(queue.size());
  if (queue.empty()) return {false, kNoValidUrlMessage};
  return {true, {}};
}

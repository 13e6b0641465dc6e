#include "intake/url_intake.h"

#include <QFileInfo>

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
void StartSortedQueue(UrlQueue& queue) {
  queue.clear();
  queue.setSorted(true);
}

// Candidates of the file routes that show their progress in the caption.
void OfferWithProgress(const std::string& candidate, UrlQueue& queue, const IntakeProgress& progress) {
  if (PassesUrlTest(candidate)) queue.add(candidate);
  if (progress) progress(AddingUrlsCaption(queue.size()));
}

// The clipboard's and a text file's lines, trimmed of codes 0 to 32.
void OfferTrimmedLines(std::string_view text, UrlQueue& queue) {
  ForEachLine(text, [&](std::string_view line) {
    const std::string_view trimmed = TrimControlsView(line);
    if (PassesUrlTest(trimmed)) queue.add(std::string(trimmed));
  });
}

// From the last "." of the name (its folder left out) on, "A" to "Z" made
// lower case; empty when the name has no ".".
std::string FileExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return asciiLower(name.mid(dot).toStdString());
}

}  // namespace

bool PassesUrlTest(std::string_view candidate) {
  return StartsWithText("http://", candidate) || StartsWithText("https://", candidate);
}

std::string AddingUrlsCaption(size_t queueSize) { return "Adding URLs to queue " + std::to_string(queueSize); }

void LoadUrlsFromText(std::string_view text, UrlQueue& queue) {
  StartSortedQueue(queue);
  OfferTrimmedLines(text, queue);
}

void LoadUrlsFromFile(const QString& fileName, UrlQueue& queue, const IntakeProgress& progress) {
  StartSortedQueue(queue);
  const std::string extension = FileExtension(fileName);
  const auto offer = [&](const std::string& candidate) { OfferWithProgress(candidate, queue, progress); };
  if (extension == ".xml") {
    ExtractXmlTexts(ReadWholeFile(fileName), offer);
  } else if (extension == ".htm" || extension == ".html") {
    // The page as lines joined again with CR LF: line breaks made uniform
    // and the text cut at a byte 0.
    const std::string bytes = ReadWholeFile(fileName);
    std::string page;
    page.reserve(bytes.size() + bytes.size() / 16);
    ForEachLine(bytes, [&](std::string_view line) {
      page += line;
      page += "\r\n";
    });
    ExtractHtmlLinks(page, offer);
  } else if (extension == ".txt") {
    OfferTrimmedLines(ReadWholeFile(fileName), queue);
  } else if (extension == ".csv") {
    ReadCsvCells(ReadWholeFile(fileName), offer);
  }
}

void QueueReportUrls(const std::vector<int>& originRows, const ResultRows& rows, UrlQueue& queue) {
  StartSortedQueue(queue);
  for (int row : originRows)
    if (row >= 0 && row < rows.RowCount()) queue.add(rows[row].url);
}

IntakeResult FinishIntake(const UrlQueue& queue, int& TotalUrls) {
  TotalUrls = static_cast<int>(queue.size());
  if (queue.empty()) return {false, kNoValidUrlMessage};
  return {true, {}};
}

#include "scan/response_recording.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "net/http_client.h"
#include "net/request_text.h"
#include "base/line_files.h"
#include "base/redirects_text.h"
#include "base/text_utils.h"

// The reasons name the bounds as numbers.
static_assert(kMaxRedirectUrlBytes == 65536 && kMaxChainBytes == 4 * 1024 * 1024);

namespace {

// The header's first line (lines end at CR LF, CR or LF) when it holds at
// least two blanks: the shape both fallbacks need.
std::optional<std::string_view> statusLine(std::string_view text) {
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (CountChars(line, makeCharSet(" ")) < 2) return std::nullopt;
  return line;
}

// The decimal value of digits; 0 when there are none or it overflows.
int decimalValue(std::string_view digits) { return parseInteger(digits).value_or(0); }

// A redirect's URL as rows keep it: its first kMaxRedirectUrlBytes.
std::string keptUrl(std::string_view url) { return std::string(url.substr(0, kMaxRedirectUrlBytes)); }

// Appends the row of a hop that is not requested, as the client records a
// URL it refuses before connecting: no header, the status and reason given.
int recordUnrequestedHop(ResultRows& rows, int chainId, std::string_view url, int statusCode, const char* reason) {
  const int n = rows.RowCount();
  trow& row = rows.nextRow();
  row.chainId = chainId;
  row.isRedirect = true;
  row.url = keptUrl(url);
  row.statusCode = statusCode;
  row.reason = reason;
  row.size = -1;
  row.finalUrl = kOriginalUrl;
  row.redirects = kNoRedirects;
  const UrlParts parts = splitUrl(row.url);
  row.host = parts.host;
  row.document = parts.document;
  row.protocol = parts.protocol;
  rows.commitRow();
  return n;
}

}  // namespace

int StatusCodeFromHeader(std::string_view text) {
  const auto line = statusLine(text);
  if (!line) return 0;
  const std::string code = TextBefore(" ", TextAfter(" ", *line, 1), 1);
  if (code.empty() || DigitsOnly(code) != code) return 0;
  return decimalValue(code);
}

std::string ReasonFromHeader(std::string_view text) {
  const auto line = statusLine(text);
  if (!line) return {};
  return TextAfter(" ", TextAfter(" ", *line, 1), 1);
}

int RecordRow(ResultRows& rows, const trequest& slot, const HttpClient& client, std::uint64_t nowMs) {
  const int n = rows.RowCount();
  FillRow(rows, rows.nextRow(), slot, client, nowMs);
  rows.commitRow();
  return n;
}

void FillRow(ResultRows& rows, trow& row, const trequest& slot, const HttpClient& client, std::uint64_t nowMs) {
  row.chainId = slot.chainId;
  row.isRedirect = slot.isRedirect;
  row.url = client.url();
  // On a kept connection the header's end, not the body read after it.
  const std::uint64_t end = slot.headerEndTick ? slot.headerEndTick : nowMs;
  row.responseTime = static_cast<double>(end - slot.startTick) / 1000.0;
  row.contentType = client.contentType();
  std::string header = joinLines(client.receivedHeader());
  row.statusCode = client.statusCode() != 0 ? client.statusCode() : StatusCodeFromHeader(header);
  if (slot.timedOut)
    row.reason = kTimeoutReason;
  else if (!client.reasonPhrase().empty())
    row.reason = client.reasonPhrase();
  else
    row.reason = ReasonFromHeader(header);
  row.size = client.contentLength();
  row.nextUrl = keptUrl(slot.location);
  row.finalUrl = slot.location.empty() ? kOriginalUrl : row.nextUrl;
  // The client never follows a redirect itself, so its own count is 0.
  row.redirects = kNoRedirects;
  row.host = client.hostName();
  row.document = client.documentName();
  row.protocol = client.protocol();
  row.header = std::move(header);
  if (const size_t nul = row.header.find('\0'); nul != std::string::npos) row.header.resize(nul);
  // A header cut at the client's cap says so in a last line of its own, or
  // it would pass for a whole one (200 OK, no size, no type).
  if (const std::string note = client.headerCutNote(); !note.empty()) {
    if (!row.header.empty() && !row.header.ends_with("\r\n")) row.header += "\r\n";
    row.header += note + "\r\n";
  }
  // The row keeps its header for as long as the results live: no room left
  // over from the cut at a NUL or from the note's growth (up to a megabyte).
  row.header.shrink_to_fit();
  // Days left as of the row's recording, so a report read later shows what
  // the scan saw.
  row.redirectType = slot.redirectType;
  if (slot.pageSignals && !(*slot.pageSignals == PageSignals{})) row.page = rows.keepPageSignals(*slot.pageSignals);
  if (const TlsFacts* facts = client.tlsFacts())
    row.tls = rows.keepTlsFacts({*facts, daysLeftAt(facts->notAfterUnix, std::time(nullptr))});
}

int UpdateChainOrigin(ResultRows& rows, int chainId, const std::string& hopUrl, std::optional<bool> revisit) {
  const int origin = rows.originRow(chainId);
  if (origin < 0) return -1;
  trow& row = rows.at(origin);
  row.finalUrl = hopUrl;
  row.redirects = redirectsAfterHop(row.redirects, [&] {
    if (revisit) return *revisit;
    // A URL that occurs twice in the chain, compared ignoring case, is a loop.
    std::unordered_set<std::string> distinct;
    const std::vector<int> chain = rows.chainRows(chainId);
    for (int index : chain) distinct.insert(foldCase(rows[index].url));
    return distinct.size() != chain.size();
  });
  return origin;
}

int ChainRedirects(const ResultRows& rows, int chainId) {
  const int origin = rows.originRow(chainId);
  if (origin < 0) return 0;
  return redirectDigitsOrZero(rows[origin].redirects);
}

size_t ChainBytes(const ResultRows& rows, int chainId) {
  size_t bytes = 0;
  for (int index : rows.chainRows(chainId)) {
    const trow& row = rows[index];
    for (const std::string* text : {&row.url, &row.header, &row.reason, &row.contentType, &row.finalUrl,
                                    &row.nextUrl, &row.host, &row.document, &row.protocol, &row.redirects})
      bytes += text->size();
  }
  return bytes;
}

int queueRedirect(UrlQueue& queue, ResultRows& rows, const trequest& slot, int maxRedirections) {
  if (ChainRedirects(rows, slot.chainId) >= maxRedirections) return -1;
  if (slot.location.size() > kMaxRedirectUrlBytes)
    return recordUnrequestedHop(rows, slot.chainId, slot.location, kUrlTooLongStatus, kUrlTooLongReason);
  if (ChainBytes(rows, slot.chainId) > kMaxChainBytes)
    return recordUnrequestedHop(rows, slot.chainId, slot.location, kChainTooLargeStatus, kChainTooLargeReason);
  queue.pushFront({slot.location, slot.chainId, true});
  return -1;
}

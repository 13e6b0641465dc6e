#include "net/response_header.h"

#include <algorithm>

#include "base/text_utils.h"

namespace {

// A decimal number without sign, or -1 when the text is not one or too large.
std::int64_t parseCount(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return parseInteger<std::int64_t>(text).value_or(-1);
}

// The value of a field line whose name is name (letter case ignored), or
// nothing when the line is another field.
bool fieldValue(std::string_view line, std::string_view name, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || asciiLower(trimControlsView(line.substr(0, colon))) != name) return false;
  value = trimControls(line.substr(colon + 1));
  return true;
}

// Calls take with each token of a comma-separated list in lower case, its
// parameters (";q=1") and the blanks around it dropped; empty ones skipped.
template <typename Take>
void forEachToken(std::string_view list, Take take) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    item = trimControlsView(item.substr(0, item.find(';')));
    if (!item.empty()) take(std::string_view(asciiLower(item)));
  }
}

}  // namespace

std::optional<std::string> locationValue(std::string_view line) {
  if (!startsWithText("location:", line)) return std::nullopt;
  return trimControls(TextAfter(":", line, 1));
}

std::optional<std::string_view> retryAfterValue(std::string_view line) {
  constexpr std::string_view kName = "retry-after:";
  if (!startsWithText(kName, line)) return std::nullopt;
  return trimBlanks(line.substr(kName.size()));
}

std::optional<std::string> setCookieValue(std::string_view line) {
  constexpr std::string_view kName = "set-cookie:";
  if (!startsWithText(kName, line)) return std::nullopt;
  return trimControls(line.substr(kName.size()));
}

ResponseHeaderReader::ResponseHeaderReader(std::int64_t maxBytes, size_t maxLines)
    : m_maxBytes(maxBytes), m_maxLines(maxLines) {}

void ResponseHeaderReader::reset() { *this = ResponseHeaderReader(m_maxBytes, m_maxLines); }

size_t ResponseHeaderReader::feed(std::string_view bytes) {
  if (m_closed || m_stopped || m_ended) return 0;
  // What was read is dropped, so the buffer holds one unfinished line at most.
  m_buffer.erase(0, m_lineStart);
  m_scanned -= m_lineStart;
  m_lineStart = 0;
  // Room a long line needed is given back once the line is read, so a
  // client waiting on a slow server holds no megabyte it no longer uses.
  if (m_buffer.empty() && m_buffer.capacity() > kKeptBufferBytes) std::string().swap(m_buffer);
  const size_t size = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), room()));
  m_buffer.append(bytes.data(), size);
  m_taken += static_cast<std::int64_t>(size);
  return size;
}

void ResponseHeaderReader::close() { m_closed = true; }

void ResponseHeaderReader::stop() {
  // Unless what came after it shows that it goes on.
  const bool goesOn = m_lineStart < m_buffer.size() && (m_buffer[m_lineStart] == ' ' || m_buffer[m_lineStart] == '\t');
  if (m_fieldLine != kNoField && !m_interim && !goesOn) readField(m_folded ? m_field : m_lines[m_fieldLine]);
  m_fieldLine = kNoField;
  m_stopped = true;
}

std::string ResponseHeaderReader::cutNote() const {
  constexpr std::int64_t kMiB = 1024 * 1024;
  switch (m_cut) {
    case Cut::None:
      return {};
    case Cut::Bytes:
      return "[header cut here: over " +
             (m_maxBytes % kMiB == 0 ? std::to_string(m_maxBytes / kMiB) + " MiB"
                                     : std::to_string(m_maxBytes) + " bytes") +
             "]";
    case Cut::Lines:
      return "[header cut here: over " + std::to_string(m_maxLines) + " lines]";
  }
  return {};
}

ResponseHeaderReader::Step ResponseHeaderReader::next() {
  if (m_after != Step::NeedBytes) {
    // The end or the stop that came with the field just handed on.
    const Step after = m_after;
    m_after = Step::NeedBytes;
    return after;
  }
  if (m_ended || m_stopped) return Step::Stopped;
  for (;;) {
    const size_t lineFeed = m_buffer.find('\n', m_scanned);
    if (lineFeed == std::string::npos) {
      m_scanned = m_buffer.size();
      const bool full = room() <= 0;
      if (!m_closed && !full) return Step::NeedBytes;
      // A header that never ends stops at the cap with what has come, as
      // when the server closes; a last line cut short is kept as received.
      if (full) m_cut = Cut::Bytes;
      std::string rest = m_buffer.substr(m_lineStart);
      std::string().swap(m_buffer);
      m_lineStart = m_scanned = 0;
      m_stopped = true;
      if (take(std::move(rest), false) != Step::Line) return Step::Stopped;
      m_after = Step::Stopped;
      return Step::Line;
    }
    std::string line = m_buffer.substr(m_lineStart, lineFeed - m_lineStart);
    m_lineStart = m_scanned = lineFeed + 1;
    const Step step = take(std::move(line));
    if (step != Step::NeedBytes) return step;
  }
}

ResponseHeaderReader::Step ResponseHeaderReader::take(std::string line, bool whole) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    if (!whole) return releaseField(Step::NeedBytes);
    if (m_interim) {
      // An interim answer (100 Continue, 103 Early Hints) has ended: the
      // final one follows on the same connection, and only it counts.
      startResponse();
      return Step::NeedBytes;
    }
    m_ended = true;
    return releaseField(Step::End);
  }
  // A line that begins with a blank or a tab carries on the field above it.
  const bool continuation = !m_lines.empty() && (line[0] == ' ' || line[0] == '\t');
  if (m_lines.size() >= m_maxLines) {
    if (m_cut == Cut::None) m_cut = Cut::Lines;
    m_stopped = true;
    if (continuation) m_fieldLine = kNoField;  // the field went on past the cap
    return releaseField(Step::Stopped);
  }
  if (m_lines.empty()) {
    // The status line is handed on at once; cut short, it is still all
    // there is to read the status from.
    readStatusLine(line);
    m_lines.push_back(std::move(line));
    m_line = &m_lines.back();
    return whole && !m_interim ? Step::Line : Step::NeedBytes;
  }
  // The raw header keeps every line as received; a field is read and handed
  // on once the line after it shows that it has ended.
  m_lines.push_back(std::move(line));
  const std::string& received = m_lines.back();
  if (continuation) {
    if (!whole) {
      m_fieldLine = kNoField;  // the field's last line did not end
    } else if (m_fieldLine != kNoField) {
      // As obs-fold is read: the line break and the blanks after it make one blank.
      if (!m_folded) m_field = m_lines[m_fieldLine];
      m_folded = true;
      m_field += ' ';
      const size_t text = received.find_first_not_of(" \t");
      if (text != std::string::npos) m_field.append(received, text);
    }
    return Step::NeedBytes;
  }
  const Step step = releaseField(Step::NeedBytes);
  // A line that did not end (the connection closed in it, or the cap came)
  // may be a fragment (a Location cut to "http://127.0.0.1:4"): kept in the
  // raw header, never acted on.
  if (whole) {
    m_fieldLine = m_lines.size() - 1;
    m_folded = false;
  }
  return step;
}

ResponseHeaderReader::Step ResponseHeaderReader::releaseField(Step after) {
  if (m_fieldLine == kNoField || m_interim) {
    m_fieldLine = kNoField;
    return after;
  }
  m_line = m_folded ? &m_field : &m_lines[m_fieldLine];
  m_fieldLine = kNoField;
  readField(*m_line);
  m_after = after;
  return Step::Line;
}

void ResponseHeaderReader::startResponse() {
  m_lines.clear();
  m_fieldLine = kNoField;
  m_statusCode = 0;
  m_reason.clear();
  m_contentType.clear();
  m_contentLength = -1;
  m_lengthFields = 0;
  m_connectionClose = false;
  m_codings = false;
  m_chunkedCodings = 0;
  m_lastCodingChunked = false;
  m_fields = ResponseFields();
  m_interim = false;
}

void ResponseHeaderReader::readStatusLine(const std::string& line) {
  if (line.compare(0, 5, "HTTP/") != 0) return;
  const size_t first = line.find(' ');
  if (first == std::string::npos) return;
  const size_t second = line.find(' ', first + 1);
  const std::int64_t code =
      parseCount(std::string_view(line).substr(first + 1, second == std::string::npos ? second : second - first - 1));
  m_statusCode = code >= 0 && code <= 0x7fffffff ? static_cast<int>(code) : 0;
  if (second != std::string::npos) m_reason = line.substr(second + 1);
  // 101 Switching Protocols answers a request for another protocol, which we
  // never make: taken as final, as any other code is.
  const size_t digits = (second == std::string::npos ? line.size() : second) - first - 1;
  m_interim = digits == 3 && m_statusCode >= 100 && m_statusCode <= 199 && m_statusCode != 101;
}

void ResponseHeaderReader::readField(const std::string& line) {
  // Several Location lines: the last one wins (a flood of them costs a copy
  // each, no more).
  if (auto location = locationValue(line)) {
    m_fields.location = std::move(*location);
    return;
  }
  if (auto retryAfter = retryAfterValue(line)) {
    m_fields.retryAfter = std::string(*retryAfter);
    return;
  }
  if (auto cookie = setCookieValue(line)) {
    m_fields.setCookies.push_back(std::move(*cookie));
    return;
  }
  std::string value;
  if (fieldValue(line, "content-type", value))
    m_contentType = asciiLower(value);
  else if (fieldValue(line, "content-length", value)) {
    m_contentLength = parseCount(value);
    ++m_lengthFields;
  } else if (fieldValue(line, "connection", value)) {
    // A folded field's lines are joined with a blank ("keep-alive close"),
    // and no option holds one: blanks part options as commas do, so a close
    // on a continuation line still closes.
    std::replace_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; }, ',');
    forEachToken(value, [this](std::string_view token) { m_connectionClose |= token == "close"; });
  } else if (fieldValue(line, "transfer-encoding", value)) {
    m_codings = true;
    forEachToken(value, [this](std::string_view token) {
      m_lastCodingChunked = token == "chunked";
      m_chunkedCodings += m_lastCodingChunked;
    });
  }
}

ResponseHeaderReader::Coding ResponseHeaderReader::transferCoding() const {
  if (!m_codings) return Coding::None;
  return m_lastCodingChunked && m_chunkedCodings == 1 ? Coding::Chunked : Coding::Other;
}

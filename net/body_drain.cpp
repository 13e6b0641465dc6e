#include "net/body_drain.h"

#include <algorithm>

#include "net/response_header.h"

std::optional<BodyDrain> BodyDrain::forResponse(const ResponseHeaderReader& header, bool head) {
  // A 1.0 response closes unless it asks otherwise, a keep-alive we never
  // offer; any other version is not one we know the rules of.
  if (!header.ended() || header.lines().empty() || header.lines().front().rfind("HTTP/1.1 ", 0) != 0 ||
      header.connectionClose())
    return std::nullopt;
  // 101 switches the connection to another protocol.
  const int status = header.statusCode();
  if (status < 200 || status > 999) return std::nullopt;
  // No body by HTTP, whatever the header announces.
  if (head || status == 204 || status == 304) return BodyDrain(Part::Length, 0);
  const ResponseHeaderReader::Coding coding = header.transferCoding();
  // Both a length and codings: a message meant to be read two ways.
  if (coding != ResponseHeaderReader::Coding::None && header.lengthFields() > 0) return std::nullopt;
  if (coding == ResponseHeaderReader::Coding::Chunked) return BodyDrain(Part::SizeLine, 0);
  if (coding == ResponseHeaderReader::Coding::Other) return std::nullopt;
  // One length, small enough; without one the body ends with the connection.
  const std::int64_t length = header.contentLength();
  if (header.lengthFields() != 1 || length < 0 || length > kMaxBytes) return std::nullopt;
  return BodyDrain(Part::Length, length);
}

BodyDrain BodyDrain::forCapture(const ResponseHeaderReader& header, bool head) {
  const int status = header.statusCode();
  const ResponseHeaderReader::Coding coding = header.transferCoding();
  const bool oneLength = header.lengthFields() == 1 && header.contentLength() >= 0;
  BodyDrain reader(Part::UntilClose, 0);
  if (head || status == 204 || status == 304)
    reader = BodyDrain(Part::Length, 0);
  else if (status < 200)
    ;  // 101: the connection is another protocol's from here on
  else if (coding == ResponseHeaderReader::Coding::Chunked)
    reader.m_part = Part::SizeLine;  // chunked wins over a length that came with it, as HTTP says
  else if (coding == ResponseHeaderReader::Coding::None && oneLength)
    reader = BodyDrain(Part::Length, header.contentLength());
  // The keeping rules of forResponse, whatever the body's length.
  const bool bodyless = head || status == 204 || status == 304;
  reader.m_keepable = header.ended() && !header.lines().empty() &&
                      header.lines().front().rfind("HTTP/1.1 ", 0) == 0 && !header.connectionClose() &&
                      status >= 200 && status <= 999 &&
                      (bodyless || (coding == ResponseHeaderReader::Coding::Chunked && header.lengthFields() == 0) ||
                       (coding == ResponseHeaderReader::Coding::None && oneLength));
  reader.m_capture = true;
  reader.m_maxData = std::int64_t(1) << 50;  // a size line of more is malformed, not a body to read
  return reader;
}

bool BodyDrain::takeLine(std::string_view& bytes) {
  const size_t lineFeed = bytes.find('\n');
  const size_t size = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
  m_framing += static_cast<std::int64_t>(size);
  // A kept body's framing counts in total; a captured one's per line (its
  // reader bounds what it reads as a whole).
  if ((m_capture ? static_cast<std::int64_t>(m_line.size() + size) : m_framing) > kMaxFramingBytes) {
    m_part = Part::Broken;
    return false;
  }
  m_line.append(bytes.substr(0, lineFeed == std::string_view::npos ? size : lineFeed));
  bytes.remove_prefix(size);
  if (lineFeed == std::string_view::npos) return false;
  if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
  return true;
}

BodyDrain::Part BodyDrain::sizeLineRead() {
  // Hex digits, then at most extensions (";name=value"), which say nothing
  // about the size.
  std::int64_t size = 0;
  size_t digits = 0;
  for (; digits < m_line.size(); ++digits) {
    const char c = m_line[digits];
    int value;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      break;
    size = size * 16 + value;
    if (size > m_maxData) return Part::Broken;  // before it can overflow
  }
  if (digits == 0) return Part::Broken;
  const size_t rest = m_line.find_first_not_of(" \t", digits);
  if (rest != std::string::npos && m_line[rest] != ';') return Part::Broken;
  if (m_data + size > m_maxData) return Part::Broken;
  m_line.clear();
  m_left = size;
  return size == 0 ? Part::Trailer : Part::Data;
}

BodyDrain::Progress BodyDrain::take(std::string_view bytes, std::string* data) {
  while (!bytes.empty() && m_part != Part::Broken) {
    switch (m_part) {
      case Part::UntilClose:
        if (data) data->append(bytes);
        bytes = {};
        break;
      case Part::Length: {
        const std::int64_t taken = std::min<std::int64_t>(m_left, static_cast<std::int64_t>(bytes.size()));
        if (data) data->append(bytes.substr(0, static_cast<size_t>(taken)));
        m_left -= taken;
        bytes.remove_prefix(static_cast<size_t>(taken));
        if (m_left == 0) m_part = Part::Ended, m_reachedEnd = true;
        break;
      }
      case Part::SizeLine:
        if (takeLine(bytes)) m_part = sizeLineRead();
        break;
      case Part::Data: {
        const std::int64_t taken = std::min<std::int64_t>(m_left, static_cast<std::int64_t>(bytes.size()));
        if (data) data->append(bytes.substr(0, static_cast<size_t>(taken)));
        m_left -= taken;
        m_data += taken;
        bytes.remove_prefix(static_cast<size_t>(taken));
        if (m_left == 0) m_part = Part::DataEnd;
        break;
      }
      case Part::DataEnd:
        if (takeLine(bytes)) {
          m_part = m_line.empty() ? Part::SizeLine : Part::Broken;
          m_line.clear();
        }
        break;
      case Part::Trailer:
        if (takeLine(bytes)) {
          // Trailer fields are dropped as the body is; an empty line ends them.
          m_part = m_line.empty() ? Part::Ended : Part::Trailer;
          m_reachedEnd = m_part == Part::Ended;
          m_line.clear();
        }
        break;
      case Part::Ended:
        // The server sent more than the body: what follows is no answer to
        // a request of ours.
        m_part = Part::Broken;
        break;
      case Part::Broken:
        break;
    }
  }
  if (m_part == Part::Broken) return Progress::Refused;
  // A length of 0 ends before any byte.
  if (m_part == Part::Length && m_left == 0) m_part = Part::Ended, m_reachedEnd = true;
  return m_part == Part::Ended ? Progress::Done : Progress::NeedBytes;
}

#include "base/line_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/safe_write.h"

std::string_view withoutByteOrderMark(std::string_view text) {
  return text.substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
}

void forEachLine(std::string_view text, const std::function<void(std::string_view line)>& onLine) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = begin;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    onLine(text.substr(begin, end - begin));
    if (end < text.size() && text[end] == '\r') {
      ++end;
      if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
      ++end;  // a lone LF
    }
    begin = end;
  }
}

namespace {

// The end of the line that starts at begin: the first CR, LF or byte 0, or
// the end. Sixteen (or eight) bytes are tested at once for any below 14, the
// only ones that can end a line; only those are looked at one by one.
size_t lineEnd(std::string_view text, size_t begin) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  const char* p = text.data() + begin;
  const char* const end = text.data() + text.size();
#ifdef __SSE2__
  const __m128i thirteen = _mm_set1_epi8(13);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte below 14 is its own minimum with 13.
    for (unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes)));
         low != 0; low &= low - 1) {
      const char* const at = p + __builtin_ctz(low);
      if (*at == '\r' || *at == '\n' || *at == '\0') return static_cast<size_t>(at - text.data());
    }
  }
#endif
  for (;;) {
    for (std::uint64_t word; end - p >= 8; p += 8) {
      std::memcpy(&word, p, 8);
      if ((word - kOnes * 14) & ~word & kHighBits) break;
    }
    for (const char* stop = std::min(p + 8, end); p < stop; ++p)
      if (*p == '\r' || *p == '\n' || *p == '\0') return static_cast<size_t>(p - text.data());
    if (p == end) return text.size();
  }
}

}  // namespace

FileLines::FileLines(const QString& fileName, size_t bufferBytes) : m_file(fileName, bufferBytes) {}

void FileLines::skipByteOrderMark() {
  // Enough bytes to see a mark whole.
  while (m_file.bytes().size() < 3 && !m_file.atEnd()) m_file.readMore(0);
  m_lineBegin = m_searchFrom = m_file.bytes().size() - withoutByteOrderMark(m_file.bytes()).size();
}

size_t FileLines::next(std::string_view* lines, size_t count) {
  m_spans.resize(count);
  // The lines of this call must stay in the buffer when it is refilled.
  size_t keepFrom = m_lineBegin;
  size_t filled = 0;
  while (filled < count && !m_ended) {
    const std::string_view text = m_file.bytes();
    const size_t end = lineEnd(text, m_searchFrom);
    // A line's end, and whether a CR ends it alone, are known only once the
    // byte after it has been read.
    if ((end == text.size() || (text[end] == '\r' && end + 1 == text.size())) && !m_file.atEnd()) {
      m_file.readMore(keepFrom);
      for (size_t k = 0; k < filled; ++k) m_spans[k] = {m_spans[k].first - keepFrom, m_spans[k].second - keepFrom};
      m_lineBegin -= keepFrom;
      m_searchFrom = end - keepFrom;
      keepFrom = 0;
      continue;
    }
    m_ended = end == text.size() || text[end] == '\0';
    if (end < text.size() && text[end] == '\0') {
      m_zeroByteLine = m_linesRead + filled + 1;
      m_zeroBytePosition = m_file.dropped() + end;
    }
    if (m_ended && m_lineBegin == end) break;
    m_spans[filled++] = {m_lineBegin, end};
    size_t next = end + 1;
    if (!m_ended && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    m_lineBegin = m_searchFrom = std::min(next, text.size());
  }
  const std::string_view text = m_file.bytes();
  for (size_t k = 0; k < filled; ++k) lines[k] = text.substr(m_spans[k].first, m_spans[k].second - m_spans[k].first);
  m_linesRead += filled;
  return filled;
}

std::vector<std::string> splitIntoLines(std::string_view text) {
  std::vector<std::string> lines;
  forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> LoadLinesFromFile(const QString& fileName) {
  return splitIntoLines(readWholeFile(fileName));
}

std::string joinLines(const std::vector<std::string>& lines) {
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

void SaveLinesToFile(const std::vector<std::string>& lines, const QString& fileName) {
  writeFileSafely(fileName, joinLines(lines));
}

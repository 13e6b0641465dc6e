#include "results/shown_text.h"

#include <cstdint>
#include <cstring>

namespace {

// The end of the character that starts at byte i, as the screen decodes the
// 8-bit text (UTF-8): a lead byte with the continuation bytes it announces is
// one character; any other byte is a character of its own (shown as a
// replacement character). Characters never outnumber bytes.
size_t characterEnd(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  size_t end = i + 1;
  while (end < text.size() && end < i + length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

// The byte where the characters after the first maxLength of text begin;
// text.size() when it has no more than maxLength.
size_t cutPosition(std::string_view text, qsizetype maxLength) {
  size_t i = 0;
  for (qsizetype characters = 0; i < text.size() && characters < maxLength; ++characters) i = characterEnd(text, i);
  return i;
}

qsizetype characterCount(std::string_view text) {
  // ASCII runs are counted a word at a time: a cell asks for this at every
  // repaint, and the rest of a long URL is mostly ASCII.
  qsizetype count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080u) break;
      i += 8;
      count += 8;
    }
    if (i < text.size()) {
      i = characterEnd(text, i);
      ++count;
    }
  }
  return count;
}

QString local(std::string_view text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// The text shown up to cut, and the mark for the characters after it. Only
// the shown part is converted: a megabyte takes Qt tens of milliseconds.
QString cutText(std::string_view text, size_t cut) {
  const qsizetype left = characterCount(text.substr(cut));
  return local(text.substr(0, cut)) +
         QStringLiteral(" \u2026 [%1 more %2]")
             .arg(left)
             .arg(left == 1 ? QStringLiteral("character") : QStringLiteral("characters"));
}

}  // namespace

QString shownLines(std::string_view text, qsizetype maxLength) {
  // A text of no more bytes than that has no line to cut.
  if (static_cast<qsizetype>(text.size()) <= maxLength) return local(text);
  QString shown;
  size_t copied = 0;  // the text before this byte is in shown
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    const std::string_view line = text.substr(start, end - start);
    if (static_cast<qsizetype>(line.size()) > maxLength) {
      const size_t cut = cutPosition(line, maxLength);
      if (cut < line.size()) {
        shown += local(text.substr(copied, start - copied));
        shown += cutText(line, cut);
        copied = end;
      }
    }
    start = next;
  }
  shown += local(text.substr(copied));
  return shown;
}

QString shownCell(std::string_view text, qsizetype maxLength) {
  if (static_cast<qsizetype>(text.size()) <= maxLength) return local(text);
  const size_t cut = cutPosition(text, maxLength);
  return cut < text.size() ? cutText(text, cut) : local(text);
}

/*
 * Reads only as much of an HTML response as it takes to learn what its head says. capture() gives
 * the client a callback that sees the whole body so far, passes the new bytes to the decoder and
 * answers whether the request may stop. start() has to come after capture(), which clears the
 * decoder; until then the callback takes nothing and lets the body run on. head() takes in the
 * rest of the body and reuses the head already parsed, if there is one.
 */
#include "scan/page_reading.h"

#include <memory>
#include <utility>

namespace {

// Where the next "</head" or "<body" tag starts in text from "from" on
// (any letter case, followed by a space, "/" or ">"), and the end of that tag
// (after its ">"); npos when there is none yet.
std::pair<std::size_t, std::size_t> nextHeadEndTag(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    // A "<" at the very end cannot be judged yet, so its position goes back with npos and the
    // search resumes there.
    if (at + 1 >= text.size()) return {at, std::string_view::npos};
    std::size_t name = at + 1;
    if (text[name] == '/') ++name;
    const std::string_view wanted = text[at + 1] == '/' ? "head" : "body";
    // The character after the name is needed too: "</head" alone is 6 bytes, 2 + 4 >= 6, so it
    // stays undecided until a seventh arrives.
    if (name + wanted.size() >= text.size()) return {at, std::string_view::npos};
    bool same = true;
    for (std::size_t k = 0; k < wanted.size() && same; ++k)
      same = (text[name + k] | 0x20) == wanted[k];
    const char after = text[name + wanted.size()];
    if (!same || !(after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '\f' ||
                   after == '/' || after == '>'))
      continue;
    return {at, text.find('>', name)};
  }
  return {std::string_view::npos, std::string_view::npos};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The response's Content-Encoding as the decoder's format; false when it
// names one we cannot unpack (br, several codings).
bool encodingOf(const HttpClient& client, ContentDecoder::Format& format) {
  const std::vector<std::string> values = headerValues(client.receivedHeader(), "Content-Encoding");
  if (values.size() > 1) return false;
  return ContentDecoder::formatOf(values.empty() ? std::string_view() : std::string_view(values[0]), format);
}

}  // namespace

bool PageReading::wantsBody(const HttpClient& client) {
  if (client.statusCode() < 200 || client.statusCode() > 299) return false;
  std::string type = lower(client.contentType());
  // "text/html; charset=utf-8" becomes "text/html"; without a ";" find gives npos and the whole
  // text stays.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(0, 1);
  if (type != "text/html" && type != "application/xhtml+xml") return false;
  ContentDecoder::Format format;
  return encodingOf(client, format);
}

BodyCapture PageReading::capture(std::int64_t maxPacked) {
  m_decoder.reset();
  m_taken = 0;
  m_searchFrom = 0;
  m_triesLeft = 8;
  m_head.reset();
  return BodyCapture{maxPacked, [this](std::string_view soFar) {
                       take(soFar);
                       if (!m_decoder) return false;
                       // Once the decoder is full or has failed, more bytes add no text, so the
                       // request can end.
                       if (m_decoder->full() || m_decoder->failed()) return true;
                       return headEnded();
                     }};
}

void PageReading::start(const HttpClient& client) {
  ContentDecoder::Format format = ContentDecoder::Format::Identity;
  encodingOf(client, format);
  m_decoder.emplace(format, kMaxText);
  m_taken = 0;
  m_searchFrom = 0;
  m_triesLeft = 8;
  m_head.reset();
}

bool PageReading::headEnded() {
  const std::string_view text = m_decoder->text();
  while (!m_head && m_triesLeft > 0) {
    const auto [at, end] = nextHeadEndTag(text, m_searchFrom);
    if (end == std::string_view::npos) {
      // None yet, or one whose tag goes on in the next bytes: look again from there.
      m_searchFrom = at == std::string_view::npos ? text.size() : at;
      return false;
    }
    // Only a complete tag costs a try. After eight false ones the search stops, and head() parses
    // all the text instead.
    --m_triesLeft;
    PageHead head = readPageHead(text.substr(0, end + 1));
    if (head.ended) m_head = std::move(head);
    m_searchFrom = end + 1;
  }
  return m_head.has_value();
}

void PageReading::take(std::string_view soFar) {
  if (!m_decoder) return;
  // m_taken counts packed bytes of the body, not unpacked text, so it must not be mixed with
  // m_searchFrom.
  if (m_taken < soFar.size()) m_decoder->take(soFar.substr(m_taken));
  m_taken = soFar.size();
}

PageHead PageReading::head(const HttpClient& client) {
  if (!m_decoder) start(client);
  take(client.body());
  // headEnded() returns true only with m_head set, so the dereference holds on both paths.
  if (m_head || headEnded()) return *m_head;
  return readPageHead(m_decoder->text());
}

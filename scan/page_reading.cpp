#include "scan/page_reading.h"

#include <memory>

namespace {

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
  return BodyCapture{maxPacked, [this](std::string_view soFar) {
                       take(soFar);
                       if (!m_decoder) return false;
                       if (m_decoder->full() || m_decoder->failed()) return true;
                       return readPageHead(m_decoder->text()).ended;
                     }};
}

void PageReading::start(const HttpClient& client) {
  ContentDecoder::Format format = ContentDecoder::Format::Identity;
  encodingOf(client, format);
  m_decoder.emplace(format, kMaxText);
  m_taken = 0;
}

void PageReading::take(std::string_view soFar) {
  if (!m_decoder) return;
  if (m_taken < soFar.size()) m_decoder->take(soFar.substr(m_taken));
  m_taken = soFar.size();
}

PageHead PageReading::head(const HttpClient& client) {
  if (!m_decoder) start(client);
  take(client.body());
  return readPageHead(m_decoder->text());
}

#include "reports/jsonl_writer.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "base/errors.h"
#include "base/text_utils.h"
#include "intake/expected_urls.h"
#include "reports/final_result.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

template <typename Int>
void appendInteger(std::string& out, Int value) {
  char digits[24];  // a 64-bit integer with its sign takes 20
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  if (result.ec != std::errc()) throw Error("a number too long to write");
  out.append(digits, result.ptr);
}

void appendKey(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;  // start of the run of bytes copied as they are
  const auto flush = [&](size_t to) { out.append(text.data() + plain, to - plain); };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      char32_t codePoint = 0;
      if (const size_t length = utf8SequenceLength(text.substr(i), codePoint)) {
        i += length;
        continue;
      }
      flush(i);
      out += kReplacement;
      plain = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    plain = ++i;
  }
  flush(text.size());
  out.push_back('"');
}

void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char digits[32];  // the shortest form takes at most 24 ("-1.7976931348623157e+308")
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  if (result.ec != std::errc()) throw Error("a number too long to write");
  out.append(digits, result.ptr);
}

JsonlWriter::JsonlWriter(const ResultRows& rows, std::optional<int> followLimit, const ExpectedUrls* expected)
    : m_rows(rows), m_followLimit(followLimit), m_expected(expected) {}

JsonlWriter::ChainPlace JsonlWriter::placeOf(int index) const {
  const int chainId = m_rows[index].chainId;
  // A chain of one row, the usual case: nothing to remember.
  if (m_rows.chainLength(chainId) <= 1) return {0, false};
  auto& walk = m_walks[chainId];
  if (walk.row > index) walk = ChainWalk{};  // asked out of order: walk again from the origin
  for (int next = walk.row < 0 ? m_rows.originRow(chainId) : m_rows.nextInChain(walk.row);
       walk.row != index && next >= 0 && next <= index; next = m_rows.nextInChain(next)) {
    walk.row = next;
    ++walk.hop;
    if (!walk.loop && !walk.seen.insert(foldCase(m_rows[next].url)).second) {
      walk.loop = true;
      walk.seen = {};  // once a URL came twice, every later row is in the loop
    }
  }
  return {walk.hop, walk.loop};
}

void JsonlWriter::appendRow(std::string& out, int index) const {
  const trow& row = m_rows[index];
  const int originIndex = m_rows.originRow(row.chainId) >= 0 ? m_rows.originRow(row.chainId) : index;
  const trow& origin = m_rows[originIndex];
  const ChainPlace place = placeOf(index);
  const int hop = place.hop;
  const bool final = m_followLimit ? endsChainWhileRecording(m_rows, index, *m_followLimit)
                                   : m_rows.lastRow(row.chainId) == index;
  const bool loop = row.isRedirect && place.loop;
  // A chain's walk is done at its last row; a row of it that still comes
  // (recorded later, or asked again) walks it anew.
  if (final) m_walks.erase(row.chainId);

  out += "{\"v\":";
  appendInteger(out, kJsonlVersion);
  appendKey(out, "row");
  appendInteger(out, index);
  appendKey(out, "chain_id");
  appendInteger(out, row.chainId);
  appendKey(out, "hop");
  appendInteger(out, row.isRedirect ? hop : 0);
  appendKey(out, "origin_url");
  appendJsonString(out, row.isRedirect ? origin.url : row.url);
  appendKey(out, "url");
  appendJsonString(out, row.url);
  appendKey(out, "is_redirect");
  appendBool(out, row.isRedirect);
  appendKey(out, "status_code");
  appendInteger(out, row.statusCode);
  appendKey(out, "class");
  appendJsonString(out, finalClassName(rowClassOf(row)));
  appendKey(out, "reason");
  appendJsonString(out, row.reason);
  appendKey(out, "content_type");
  appendJsonString(out, row.contentType);
  appendKey(out, "size");
  if (row.size < 0)
    out += "null";
  else
    appendInteger(out, row.size);
  appendKey(out, "response_time");
  appendJsonNumber(out, row.responseTime);
  appendKey(out, "next_url");
  appendJsonString(out, row.nextUrl);
  appendKey(out, "host");
  appendJsonString(out, row.host);
  appendKey(out, "document");
  appendJsonString(out, row.document);
  appendKey(out, "protocol");
  appendJsonString(out, row.protocol);
  appendKey(out, "loop");
  appendBool(out, loop);
  appendKey(out, "final");
  appendBool(out, final);
  // What the chain ended in, on the row that ends it: the class --fail-on
  // names, and with a map the expected URL and whether the chain's final
  // URL (this row's URL) is that one.
  appendKey(out, "result");
  if (final)
    appendJsonString(out, finalClassName(loop ? FinalClass::Loop : rowClassOf(row)));
  else
    out += "null";
  if (m_expected) {
    const std::string* expected = final ? m_expected->expectedFor(origin.url) : nullptr;
    appendKey(out, "expected_url");
    if (expected)
      appendJsonString(out, *expected);
    else
      out += "null";
    appendKey(out, "expected_reached");
    if (expected)
      appendBool(out, reachesExpected(finalUrlOf(origin), *expected));
    else
      out += "null";
  }
  // Only from rows recorded with their TLS facts, so the objects of a scan
  // without them stay as they were: an object for an https row whose
  // handshake completed, null for the others.
  if (m_rows.tlsFactsTaken()) {
    appendKey(out, "tls");
    if (const RowTlsFacts* tls = row.tls) {
      out += "{\"protocol\":";
      appendJsonString(out, tls->facts.protocol);
      appendKey(out, "cipher");
      appendJsonString(out, tls->facts.cipher);
      appendKey(out, "issuer");
      appendJsonString(out, tls->facts.issuer);
      appendKey(out, "not_after");
      appendJsonString(out, formatNotAfter(tls->facts.notAfterUnix));
      appendKey(out, "not_after_unix");
      appendInteger(out, tls->facts.notAfterUnix);
      appendKey(out, "days_left");
      appendInteger(out, tls->daysLeft);
      appendKey(out, "ocsp_stapled");
      appendBool(out, tls->facts.ocspStapled);
      out += '}';
    } else {
      out += "null";
    }
  }
  // Likewise only from rows recorded with page signals: how the row sends
  // on (null when it does not) and what its page said of itself, null when
  // nothing was read from it.
  if (m_rows.pageSignalsTaken()) {
    appendKey(out, "redirect_type");
    if (row.redirectType != RedirectType::None)
      appendJsonString(out, redirectTypeText(row.redirectType));
    else
      out += "null";
    appendKey(out, "page");
    if (const PageSignals* page = row.page) {
      out += "{\"canonical\":";
      appendJsonString(out, page->canonical);
      appendKey(out, "robots");
      appendJsonString(out, page->robots);
      appendKey(out, "title");
      appendJsonString(out, page->title);
      out += '}';
    } else {
      out += "null";
    }
  }
  appendKey(out, "header");
  appendJsonString(out, row.header);
  out += "}\n";
}

NextPiece jsonlPieces(const JsonlWriter& writer, int rowCount) {
  return [&writer, rowCount, next = 0](std::string& piece) mutable {
    piece.reserve(kFilePieceBytes + 4096);
    while (next < rowCount && piece.size() < kFilePieceBytes) writer.appendRow(piece, next++);
    return next < rowCount;
  };
}

JsonlStream::JsonlStream(const JsonlWriter& writer, Sink sink) : m_writer(writer), m_sink(std::move(sink)) {
  m_block.reserve(kBlockBytes + 4096);
}

void JsonlStream::add(int row) noexcept {
  if (!m_error.empty()) return;
  try {
    m_writer.appendRow(m_block, row);
  } catch (const std::exception& error) {
    m_error = error.what();
    return;
  }
  if (m_block.size() >= kBlockBytes) flush();
}

void JsonlStream::flush() noexcept {
  if (!m_error.empty() || m_block.empty()) return;
  try {
    m_sink(m_block);
    m_block.clear();
  } catch (const std::exception& error) {
    m_error = error.what();
  }
}

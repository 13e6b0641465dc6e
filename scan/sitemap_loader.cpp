#include "scan/sitemap_loader.h"

#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text_utils.h"
#include "base/url_reference.h"
#include "net/content_decoding.h"

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool isWebUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// The value of the header's field name (lower case, with its colon), or
// nothing when the header has none.
std::optional<std::string> fieldValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines)
    if (startsWithNoCase(line, name)) return trimmed(std::string_view(line).substr(name.size()));
  return std::nullopt;
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string withThousands(std::size_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// A sitemap's body unpacked as it arrives: first the Content-Encoding the
// server applied, then, when what that gives starts with gzip's magic bytes
// (a .xml.gz file, sent as it is stored), the file's own gzip. Both stages
// stop at the text limit, so a small bomb never unpacks to more.
class BodyUnpacker {
 public:
  BodyUnpacker(ContentDecoder::Format encoding, std::size_t maxText)
      : m_outer(encoding, maxText), m_max(maxText), m_packed(encoding != ContentDecoder::Format::Identity) {}

  // Takes the next bytes as sent; false once reading on is pointless (the
  // limit is reached or the data is broken).
  bool feed(std::string_view bytes) {
    if (stopped()) return false;
    m_outer.take(bytes);
    pass(false);
    return !stopped();
  }
  // The body has ended: the stage still undecided is decided now.
  void finish() { pass(true); }

  const std::string& text() const { return m_inner ? m_inner->text() : m_outer.text(); }
  bool full() const { return m_outer.full() || (m_inner && m_inner->full()); }
  std::string error() const { return m_outer.failed() ? m_outer.error() : m_inner ? m_inner->error() : ""; }
  // The body was packed, in either stage.
  bool packed() const { return m_packed || m_inner; }
  // The packed data stopped inside a gzip member.
  bool endedEarly() const { return (!m_outer.ended()) || (m_inner && !m_inner->ended()); }

 private:
  bool stopped() const { return full() || !error().empty(); }
  void pass(bool last) {
    const std::string& outer = m_outer.text();
    if (!m_chosen) {
      if (outer.size() < 2 && !last) return;
      m_chosen = true;
      if (outer.size() >= 2 && outer[0] == '\x1f' && outer[1] == '\x8b')
        m_inner.emplace(ContentDecoder::Format::Gzip, m_max);
    }
    if (!m_inner || m_passed >= outer.size()) return;
    m_inner->take(std::string_view(outer).substr(m_passed));
    m_passed = outer.size();
  }

  ContentDecoder m_outer;
  std::optional<ContentDecoder> m_inner;
  std::size_t m_max;
  bool m_packed;
  bool m_chosen = false;
  std::size_t m_passed = 0;  // the outer text handed to the inner stage
};

}  // namespace

struct SitemapLoader::Fetch {
  std::string url;  // the request's: the sitemap's, or a redirect hop's
  int depth = 0;    // 0 for a URL given, 1 for those its index names, ...
  int hops = 0;
  HttpClient* client = nullptr;
  std::unique_ptr<WakeTimer> timer;
  bool timedOut = false;
  std::string stopReason;  // why the loader stopped the request itself
  std::optional<BodyUnpacker> unpacker;
  std::size_t fed = 0;  // body bytes handed to the unpacker
};

std::string sitemapProgressText(int read, int known) {
  return "Reading sitemaps: " + std::to_string(read) + " of " + std::to_string(known) + "...";
}

std::string sitemapProblemsText(const std::vector<SitemapProblem>& problems) {
  std::string text;
  for (const SitemapProblem& problem : problems) text += problem.url + ": " + problem.reason + "\n";
  return text;
}

std::string noSitemapUrlsMessage(const std::vector<std::string>& sitemapUrls) {
  std::string names;
  for (const std::string& url : sitemapUrls) names += (names.empty() ? "" : ", ") + url;
  return "No URLs found in the sitemap " + names;
}

SitemapLoader::SitemapLoader(SslContext& ssl, SitemapReader reader, SitemapLoaderEvents& events, WakeTimers& timers,
                             QObject* parent)
    : QObject(parent), m_ssl(ssl), m_reader(std::move(reader)), m_events(events), m_timers(timers), m_pool(timers) {}

SitemapLoader::~SitemapLoader() {
  m_cancelling = true;
  for (auto& fetch : m_active)
    if (fetch->client) fetch->client->abort();
}

void SitemapLoader::start(const std::vector<std::string>& urls, const ScanOptions& options) {
  m_options = options;
  m_waiting.clear();
  m_active.clear();
  m_seen.clear();
  m_queued = 0;
  m_done = 0;
  m_droppedUrls = 0;
  m_result = SitemapResult();
  m_running = true;
  m_cancelling = false;
  m_pool.setPerRouteLimit(static_cast<size_t>(std::max(0, options.perHostConnections)));
  auto made = proxyChooserFor(options);
  if (std::string* problem = std::get_if<std::string>(&made)) {
    // Going straight instead would send the requests where the user said not to.
    for (const std::string& url : urls) this->problem(url, "proxy: " + *problem);
    end();
    return;
  }
  m_proxies = std::move(std::get<ProxyChooser>(made));
  for (const std::string& url : urls) {
    if (!isWebUrl(url))
      problem(url, "not an http or https URL");
    else if (!m_seen.count(url))
      enqueue(url, 0);
  }
  progress();
  startFetches();
  endIfDone();
}

void SitemapLoader::cancel() {
  if (!m_running) return;
  m_cancelling = true;
  m_waiting.clear();
  for (auto& fetch : m_active) {
    fetch->timer->stop();
    if (fetch->client) {
      fetch->client->abort();
      fetch->client->release();
    }
  }
  m_active.clear();
  m_running = false;
  m_result.cancelled = true;
  m_events.sitemapsLoaded(m_result);
}

void SitemapLoader::enqueue(std::string url, int depth) {
  m_seen.insert(url);
  ++m_queued;
  auto fetch = std::make_unique<Fetch>();
  fetch->url = std::move(url);
  fetch->depth = depth;
  m_waiting.push_back(std::move(fetch));
}

void SitemapLoader::startFetches() {
  while (!m_waiting.empty() && static_cast<int>(m_active.size()) < std::max(1, m_limits.parallel)) {
    m_active.push_back(std::move(m_waiting.front()));
    m_waiting.pop_front();
    begin(*m_active.back());
  }
}

void SitemapLoader::begin(Fetch& fetch) {
  if (!fetch.client) fetch.client = new HttpClient(this, m_ssl, *this, &m_pool);
  if (!fetch.timer) {
    // No byte for the timeout's seconds ends the request; a large sitemap
    // that keeps coming may take longer.
    Fetch* raw = &fetch;
    fetch.timer = m_timers.makeTimer([this, raw] {
      raw->timedOut = true;
      if (raw->client) raw->client->abort();
    });
  }
  HttpClient& client = *fetch.client;
  client.setUserAgent(m_options.agentText);
  client.setRequestVersion(m_options.requestVersion);
  client.setKeepConnection(m_options.keepConnections);
  client.setProxyChooser(&m_proxies);
  client.setUrl(fetch.url);
  fetch.timedOut = false;
  fetch.stopReason.clear();
  fetch.unpacker.reset();
  fetch.fed = 0;
  Fetch* raw = &fetch;
  client.setBodyCapture(BodyCapture{static_cast<std::int64_t>(m_limits.maxBytes), [this, raw](std::string_view soFar) {
                                      if (!raw->unpacker) return true;  // not an answer to read
                                      raw->timer->wakeAt(m_timers.clock().nowMs() + timeoutMs());
                                      const bool goOn = raw->unpacker->feed(soFar.substr(raw->fed));
                                      raw->fed = soFar.size();
                                      return !goOn;
                                    }});
  fetch.timer->wakeAt(m_timers.clock().nowMs() + timeoutMs());
  client.getAsync();
}

std::uint64_t SitemapLoader::timeoutMs() const { return std::uint64_t(std::max(1, m_options.timeoutSeconds)) * 1000; }

SitemapLoader::Fetch* SitemapLoader::fetchOf(const HttpClient& client) {
  for (auto& fetch : m_active)
    if (fetch->client == &client) return fetch.get();
  return nullptr;
}

void SitemapLoader::onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) {
  if (!fetchOf(client)) return;
  lines.insert(lines.end(), m_options.headerLines.begin(), m_options.headerLines.end());
  // Sitemaps are text that packs well; ask for it packed unless the user's
  // own lines say otherwise.
  const bool asked = std::any_of(m_options.headerLines.begin(), m_options.headerLines.end(),
                                 [](const std::string& line) { return startsWithNoCase(line, "accept-encoding:"); });
  if (!asked) lines.push_back("Accept-Encoding: gzip, deflate");
}

void SitemapLoader::onHeaderEnd(HttpClient& client) {
  Fetch* fetch = fetchOf(client);
  if (!fetch) return;
  const int status = client.statusCode();
  if (status < 200 || status > 299) {
    // A redirect's or an error's body says nothing we read: dropped, as
    // a kept connection needs, or not read at all.
    client.setBodyCapture(BodyCapture{});
    if (!client.keepsConnection()) client.abort();
    return;
  }
  ContentDecoder::Format format = ContentDecoder::Format::Identity;
  const std::optional<std::string> encoding = fieldValue(client.receivedHeader(), "content-encoding:");
  if (encoding && !encoding->empty() && !startsWithNoCase(*encoding, "identity") &&
      !ContentDecoder::formatOf(*encoding, format)) {
    fetch->stopReason = "sent with Content-Encoding " + *encoding + ", which cannot be unpacked";
    client.abort();
    return;
  }
  fetch->unpacker.emplace(format, m_limits.maxBytes);
}

void SitemapLoader::onRequestDone(HttpClient& client) {
  if (m_cancelling) return;
  Fetch* fetch = fetchOf(client);
  if (!fetch) return;
  bool over = true;
  try {
    over = finishFetch(*fetch);
  } catch (const std::exception& error) {
    problem(fetch->url, error.what());
  }
  if (over) {
    // Read, or given up: the fetch is over.
    fetch->timer->stop();
    client.release();
    m_active.erase(std::find_if(m_active.begin(), m_active.end(), [&](const auto& f) { return f.get() == fetch; }));
    ++m_done;
    progress();
    startFetches();
    endIfDone();
  }
}

bool SitemapLoader::finishFetch(Fetch& fetch) {
  fetch.timer->stop();
  HttpClient& client = *fetch.client;
  if (fetch.timedOut) {
    problem(fetch.url, "no answer within " + std::to_string(timeoutMs() / 1000) + " s");
    return true;
  }
  if (!fetch.stopReason.empty()) {
    problem(fetch.url, fetch.stopReason);
    return true;
  }
  if (client.receivedHeader().empty()) {
    problem(fetch.url, client.reasonPhrase());
    return true;
  }
  const int status = client.statusCode();
  const std::string statusText = std::to_string(status) + (client.reasonPhrase().empty() ? "" : " " + client.reasonPhrase());
  if (status >= 300 && status <= 399 && client.fields().location) {
    const std::string next = resolveLocation(fetch.url, *client.fields().location);
    if (fetch.hops >= m_limits.maxRedirects) {
      problem(fetch.url, "more than " + std::to_string(m_limits.maxRedirects) + " redirects");
      return true;
    }
    if (!isWebUrl(next)) {
      problem(fetch.url, statusText + " to a URL that is not http or https: " + next);
      return true;
    }
    // The same request record goes on to the next hop, on the same client.
    ++fetch.hops;
    fetch.url = next;
    begin(fetch);
    return false;
  }
  if (status < 200 || status > 299)
    problem(fetch.url, statusText);
  else
    take(fetch);
  return true;
}

void SitemapLoader::take(Fetch& fetch) {
  HttpClient& client = *fetch.client;
  BodyUnpacker& unpacker = *fetch.unpacker;
  const std::string& body = client.body();
  if (fetch.fed < body.size()) unpacker.feed(std::string_view(body).substr(fetch.fed));
  fetch.fed = body.size();
  unpacker.finish();
  ++m_result.sitemapsRead;
  const std::string limit = megabytes(m_limits.maxBytes);
  // A text cut short ends inside its markup: no mistake of the sitemap's.
  bool cut = true;
  if (!unpacker.error().empty()) {
    problem(fetch.url, "could not be unpacked: " + unpacker.error());
    if (unpacker.text().empty()) return;
  } else if (unpacker.full() || (!client.bodyComplete() && body.size() >= m_limits.maxBytes)) {
    problem(fetch.url, "larger than " + limit + (unpacker.packed() ? " unpacked" : "") + ": read up to there");
  } else if (!client.bodyComplete() || unpacker.endedEarly()) {
    problem(fetch.url, "the answer ended before its whole body came: read up to there");
  } else {
    cut = false;
  }

  SitemapContent content = m_reader(unpacker.text(), m_limits.maxUrlsPerSitemap);
  if (!content.isSitemap && content.pageUrls.empty() && content.sitemaps.empty()) {
    std::string reason = "not a sitemap: no <urlset> or <sitemapindex>";
    if (!content.problem.empty()) reason = "not a sitemap: malformed XML (" + content.problem + ")";
    return problem(fetch.url, reason);
  }
  if (!content.problem.empty() && !cut) problem(fetch.url, "malformed XML, read as far as it goes (" + content.problem + ")");
  if (content.droppedUrls > 0)
    problem(fetch.url, "more than " + withThousands(m_limits.maxUrlsPerSitemap) + " URLs: the first " +
                           withThousands(m_limits.maxUrlsPerSitemap) + " are checked");
  for (std::string& url : content.pageUrls) {
    if (m_result.urls.size() < m_limits.maxUrls)
      m_result.urls.push_back(std::move(url));
    else
      ++m_droppedUrls;
  }

  int tooDeep = 0, overLimit = 0;
  for (const std::string& loc : content.sitemaps) {
    const std::string url = resolveReference(fetch.url, loc);
    if (!isWebUrl(url)) {
      problem(url, "not an http or https URL");
      continue;
    }
    if (m_seen.count(url)) continue;  // read already, or on its way: an index naming itself
    if (fetch.depth + 1 > m_limits.maxDepth)
      ++tooDeep;
    else if (m_queued >= m_limits.maxSitemaps)
      ++overLimit;
    else
      enqueue(url, fetch.depth + 1);
  }
  if (tooDeep > 0)
    problem(fetch.url, "a sitemap index nested deeper than " + std::to_string(m_limits.maxDepth) + " levels: its " +
                           std::to_string(tooDeep) + " sitemaps are not read");
  if (overLimit > 0)
    problem(fetch.url, "the limit of " + std::to_string(m_limits.maxSitemaps) + " sitemaps was reached: " +
                           std::to_string(overLimit) + " sitemaps it names are not read");
}

void SitemapLoader::problem(const std::string& url, std::string reason) {
  m_result.problems.push_back({url, std::move(reason)});
}

void SitemapLoader::progress() {
  if (!m_running) return;
  m_events.sitemapProgress(m_done, m_queued);
}

void SitemapLoader::endIfDone() {
  if (m_running && m_active.empty() && m_waiting.empty()) end();
}

void SitemapLoader::end() {
  m_running = false;
  if (m_droppedUrls > 0)
    problem("all sitemaps", "the limit of " + withThousands(m_limits.maxUrls) + " URLs in all was reached: " +
                withThousands(m_droppedUrls) + " more are not checked");
  // Told from the event loop, never from inside a client's event: the front
  // end may start a scan or open a message there.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!m_running && !m_result.cancelled) m_events.sitemapsLoaded(m_result);
      },
      Qt::QueuedConnection);
}

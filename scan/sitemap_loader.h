// SitemapLoader: fetches a sitemap, or a sitemap index and the sitemaps it
// names, from their URLs, and gathers the page URLs they list, for a scan to
// check as a list. It runs on the event loop with the scan's own engine and
// Connections settings (HttpClient, user agent, header lines, proxy, TLS
// context, the timeout as the longest wait for the next byte), a few sitemaps
// at a time. Every read is bounded (SitemapLimits): index levels, sitemaps
// fetched, bytes per sitemap (as sent and unpacked: .gz files, gzip magic
// bytes, Content-Encoding gzip and deflate), URLs per sitemap and in all,
// redirect hops of a sitemap's URL. What could not be read is listed with its
// reason; what could be read is kept.
//
// The SslContext, the events and the WakeTimers must outlive the loader.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/sitemap_content.h"
#include "base/wake_timer.h"
#include "net/connection_pool.h"
#include "net/http_client.h"
#include "net/proxy_config.h"
#include "scan/scan_options.h"

struct SitemapLimits {
  // Index levels followed below the URLs given: the given URL's sitemaps are
  // level 1. Real sites use one level; three leaves room for a shop's
  // per-category indexes without letting an index that names itself through
  // new URLs go on for ever.
  int maxDepth = 3;
  // Sitemap documents fetched in all (redirect hops not counted).
  int maxSitemaps = 1000;
  // Bytes of one sitemap, as sent and once unpacked: sitemaps.org's cap.
  std::size_t maxBytes = 50u << 20;
  // Page URLs of one sitemap: sitemaps.org's cap.
  std::size_t maxUrlsPerSitemap = 50000;
  // Page URLs in all: the size of list a scan is built for. The 1000
  // sitemaps at their cap would make 50 million, gigabytes of queue.
  std::size_t maxUrls = 1000000;
  // Redirect hops followed for one sitemap's URL.
  int maxRedirects = 5;
  // Sitemaps fetched at once.
  int parallel = 4;
};

// A sitemap that could not be read, or was read only in part, and why.
struct SitemapProblem {
  std::string url;
  std::string reason;
  bool operator==(const SitemapProblem&) const = default;
};

struct SitemapResult {
  std::vector<std::string> urls;  // the page URLs, in the order read (duplicates kept)
  std::vector<SitemapProblem> problems;
  int sitemapsRead = 0;  // documents read, in whole or in part
  bool cancelled = false;
};

class SitemapLoaderEvents {
 public:
  virtual ~SitemapLoaderEvents() = default;
  // Another sitemap has been dealt with: read of the known ones so far.
  virtual void sitemapProgress(int read, int known) = 0;
  // The loading has ended (all read, or cancelled: then from inside cancel()).
  virtual void sitemapsLoaded(const SitemapResult& result) = 0;
};

// "Reading sitemaps: 12 of 40…", for a status bar or a terminal.
std::string sitemapProgressText(int read, int known);
// The lines "URL: reason" of the problems.
std::string sitemapProblemsText(const std::vector<SitemapProblem>& problems);
// The message for a load that found no page URL.
std::string noSitemapUrlsMessage(const std::vector<std::string>& sitemapUrls);

class SitemapLoader : public QObject, private HttpClientEvents {
  Q_OBJECT

 public:
  // reader makes a document's text into its content (readSitemapDocument).
  SitemapLoader(SslContext& ssl, SitemapReader reader, SitemapLoaderEvents& events,
                WakeTimers& timers = steadyWakeTimers(), QObject* parent = nullptr);
  ~SitemapLoader() override;

  void setLimits(const SitemapLimits& limits) { m_limits = limits; }
  const SitemapLimits& limits() const { return m_limits; }

  // Starts reading the sitemaps at urls with the options' connection
  // settings; the end is told by sitemapsLoaded, always from the event loop.
  void start(const std::vector<std::string>& urls, const ScanOptions& options);
  // Stops every request; sitemapsLoaded comes before this returns, with what
  // was read so far. No effect when not running.
  void cancel();
  bool running() const { return m_running; }

 private:
  struct Fetch;

  void enqueue(std::string url, int depth);
  void startFetches();
  void begin(Fetch& fetch);
  // The request has ended: its outcome taken; false when it went on to a
  // redirect's next hop instead.
  bool finishFetch(Fetch& fetch);
  // The timeout: the longest wait for the next byte.
  std::uint64_t timeoutMs() const;
  // The unpacked text of a whole response: its page URLs and sitemaps taken.
  void take(Fetch& fetch);
  void problem(const std::string& url, std::string reason);
  void progress();
  void endIfDone();
  void end();
  Fetch* fetchOf(const HttpClient& client);

  void onStateChange(HttpClient&) override {}
  void onHeaderEnd(HttpClient& client) override;
  void onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) override;
  void onRequestDone(HttpClient& client) override;

  SslContext& m_ssl;
  SitemapReader m_reader;
  SitemapLoaderEvents& m_events;
  WakeTimers& m_timers;
  ConnectionPool m_pool;
  SitemapLimits m_limits;
  ScanOptions m_options;
  ProxyChooser m_proxies;

  std::deque<std::unique_ptr<Fetch>> m_waiting;
  std::vector<std::unique_ptr<Fetch>> m_active;
  std::set<std::string> m_seen;  // every sitemap URL asked for, hops included
  int m_queued = 0;              // sitemaps taken into the work (the limit counts these)
  int m_done = 0;
  std::size_t m_droppedUrls = 0;  // beyond the limit in all
  SitemapResult m_result;
  bool m_running = false;
  bool m_cancelling = false;
};

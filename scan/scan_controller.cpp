#include "scan/scan_controller.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <utility>

#include "base/line_files.h"
#include "base/url_reference.h"
#include "scan/page_reading.h"
#include "scan/response_recording.h"
#include "scan/retry_after.h"
#include "base/text_utils.h"

namespace {

constexpr int kWatchdogPeriod = 1000;

bool isBusy(const HttpClient* client) { return client && client->state() != HttpState::httpReady; }


}  // namespace

ScanController::ScanController(ScanData& data, OptionsSource options, ScanEvents& events, QObject* parent,
                               WakeTimers& timers)
    : QObject(parent),
      m_data(data),
      m_optionsSource(std::move(options)),
      m_events(events),
      m_timers(timers),
      m_clock(timers.clock()),
      m_pool(timers) {
  m_watchdog = m_timers.makeTimer([this] {
    armWatchdog();
    guarded([this] { TimeoutWatchdog(); });
  });
  m_abortAndContinue = m_timers.makeTimer([this] {
    armAbortAndContinue();
    guarded([this] { AbortAndContinue(); });
  });
  m_wake = m_timers.makeTimer([this] { guarded([this] { fillIdleSlots(); }); });
  m_drain = m_timers.makeTimer([this] { guarded([this] { endLateDrains(); }); });
  m_gate = std::make_unique<HostGate>();
  m_slotHosts.fill(HostGate::kNoHost);
  CreateSlotClients();
}

ScanController::~ScanController() {
  // The clients call back into this object; free them while it is whole.
  m_closing = true;
  m_watchdog->stop();
  m_abortAndContinue->stop();
  m_wake->stop();
  m_drain->stop();
  const auto clients = findChildren<HttpClient*>(Qt::FindDirectChildrenOnly);
  for (HttpClient* client : clients) delete client;
  for (int i = 1; i <= kSlotCount; ++i) m_slots[i].client = nullptr;
}

template <typename Work>
void ScanController::guarded(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    m_events.error(error.what());
  }
}

void ScanController::CreateSlotClients() {
  for (int i = 1; i <= kSlotCount; ++i) {
    trequest& slot = m_slots[i];
    slot.client = new HttpClient(this, m_ssl, *this, &m_pool);
    slot.client->setTag(i);
    slot.location.clear();
    slot.isRedirect = false;
  }
}

trequest* ScanController::slotOf(const HttpClient& client) {
  if (m_closing || client.tag() < 1 || client.tag() > kSlotCount) return nullptr;
  trequest& slot = m_slots[client.tag()];
  return slot.client == &client ? &slot : nullptr;
}

void ScanController::ShuffleQueue() { OrderForScan(m_data.urlQueue); }

void ScanController::OrderForScan(UrlQueue& queue) {
  queue.setSorted(false);
  std::mt19937 random(static_cast<std::mt19937::result_type>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  queue.shuffle(random);
}

void ScanController::RunScan(bool queueOrdered, bool keepRows) {
  m_options = m_optionsSource ? m_optionsSource() : ScanOptions{};
  if (!queueOrdered) ShuffleQueue();
  ScanAborted = false;
  FinishedShown = false;
  m_running = true;
  m_data.StatusText = "Working...";
  m_streamsLeft = -1;
  m_data.DispatchCount = 0;
  m_data.checkedUrls.clear();
  m_data.RedirectCount = 0;
  if (!keepRows) {
    m_data.resultRows.ClearRows();
  } else {
    ResultRows& rows = m_data.resultRows;
    for (int k = 0; k < rows.RowCount(); ++k) {
      m_data.DispatchCount = std::max(m_data.DispatchCount, rows[k].chainId);
      if (rows[k].isRedirect)
        ++m_data.RedirectCount;
      else
        m_data.checkedUrls.add(rows[k].url);
    }
  }
  m_data.resultRows.setTlsFactsTaken(m_options.tlsFacts);
  m_data.resultRows.setPageSignalsTaken(m_options.pageSignals || m_options.followRefresh);
  m_pageBytesLeft = m_options.pageBudgetBytes;
  m_data.TotalUrls = m_data.checkedUrls.count() + static_cast<int>(m_data.urlQueue.size());
  m_gate = std::make_unique<HostGate>(HostLimits{m_options.perHostConnections, m_options.perHostRate});
  // A host's kept connections, like its requests, stay within its limit.
  m_pool.setPerRouteLimit(static_cast<size_t>(std::max(0, m_options.perHostConnections)));
  m_slotHosts.fill(HostGate::kNoHost);
  m_keptAnswers.clear();
  m_cookies.clear();
  m_wake->stop();
  m_drain->stop();
  guarded([this] { m_events.scanStarted(); });
  if (const std::string problem = chooseProxies(); !problem.empty()) {
    // Going straight instead would send the requests where the user said not to.
    m_events.error(problem);
    AbortScan("Proxy: " + problem);
    return;
  }
  UpdateStatusBar();
  // The timers only fire from the event loop, so switching them on before the
  // first requests changes nothing, and a scan that ends inside the loop below
  // switches them off again.
  armWatchdog();
  armAbortAndContinue();
  const int streams = StreamCount();
  for (int i = 1; i <= streams; ++i)
    if (!DispatchNext(i)) break;
  armWake();
  // An empty queue would otherwise leave the scan running for ever.
  if (m_running && nothingLeft()) completeScan();
}

std::string ScanController::chooseProxies() {
  auto made = proxyChooserFor(m_options);
  if (std::string* problem = std::get_if<std::string>(&made)) {
    m_proxies = ProxyChooser();
    return *problem;
  }
  m_proxies = std::move(std::get<ProxyChooser>(made));
  return {};
}

bool ScanController::DispatchNext(int i) {
  if (m_dispatchHeld) return false;
  std::optional<HostGate::Taken> taken = m_gate->take(m_data.urlQueue, gateNow());
  if (!taken) return false;
  const QueueEntry& entry = taken->entry;
  m_slotHosts[static_cast<size_t>(i)] = taken->host;
  trequest& slot = m_slots[i];
  slot.location.clear();
  slot.sentCookies.clear();
  slot.requeue = false;
  slot.retry = entry.retry;
  slot.isRedirect = entry.isRedirect;
  // A hop continues its chain; so does a request sent again, origin or hop.
  slot.chainId = entry.isRedirect || entry.retry.waits > 0 ? entry.chainId : ++m_data.DispatchCount;
  startRequest(i, entry.url);
  return true;
}

void ScanController::startRequest(int i, const std::string& url) {
  trequest& slot = m_slots[i];
  // A slot keeps its client from request to request (no socket objects made
  // and freed each time); the client may be raising the last request's done
  // event right now, which is fine, since its next request starts from the
  // event loop. A client still busy is left to finish, and released.
  if (isBusy(slot.client)) {
    slot.client->release();
    slot.client = nullptr;
  }
  if (!slot.client) slot.client = new HttpClient(this, m_ssl, *this, &m_pool);
  HttpClient& client = *slot.client;
  client.setUserAgent(m_options.agentText);
  client.setTag(i);
  client.setRequestVersion(m_options.requestVersion);
  client.setKeepConnection(m_options.keepConnections);
  client.setProxyChooser(&m_proxies);
  client.setTakeTlsFacts(m_options.tlsFacts);
  // A HEAD request has no body to read; past the scan's budget, no page is read.
  slot.page.reset();
  slot.readingPage = false;
  slot.pageSignals.reset();
  slot.redirectType = RedirectType::None;
  if (m_options.pageSignals && !m_options.headRequest && m_pageBytesLeft > 0) {
    auto page = std::make_shared<PageReading>();
    BodyCapture capture = page->capture(std::min(PageReading::kMaxPackedBytes, m_pageBytesLeft));
    // The capture keeps its reading alive for as long as the client has it.
    capture.enough = [page, enough = std::move(capture.enough)](std::string_view soFar) { return enough(soFar); };
    client.setBodyCapture(std::move(capture));
    slot.page = std::move(page);
  } else {
    client.setBodyCapture({});
  }
  slot.timedOut = false;
  slot.headerEndTick = 0;
  slot.active = true;
  client.setUrl(url);
  slot.url = url;
  slot.startTick = m_clock.nowMs();
  if (m_options.headRequest)
    client.headAsync();
  else
    client.getAsync();
}

void ScanController::RequestDone(HttpClient& client) {
  if (ScanAborted) return;
  const int i = client.tag();
  trequest& slot = m_slots[i];
  if (proxyUnreachable(client)) {
    // Every other request would fail the same way: one message, and the scan
    // stops as an abort does, this URL unrecorded like those in flight.
    const std::string reason = client.reasonPhrase();
    guarded([&] { m_events.error(reason); });
    AbortScan(reason);
    return;
  }
  // Whatever recording throws (the window's filter, for one), the slot's
  // request has ended: the slot is refilled and completion still noticed.
  guarded([&] {
    if (!retryLater(slot, client)) recordResult(slot, client);
  });
  m_gate->finished(std::exchange(m_slotHosts[static_cast<size_t>(i)], HostGate::kNoHost), gateNow());
  // The row holds the response now; a slot the queue leaves idle would
  // otherwise keep its last header until the next scan.
  client.forgetResponse();
  slot.isRedirect = false;
  slot.location.clear();
  guarded([&] { UpdateStatusBar(); });
  slot.active = false;
  if (!refill(i))
    armWake();
  else if (m_gate->tracking())
    fillIdleSlots();
  if (!nothingLeft()) return;
  completeScan();
}

std::string ScanController::nextHop(const trequest& slot, const HttpClient& client) {
  // A request cut off has no next hop, whatever its header had said so far.
  const std::optional<std::string>& value = client.fields().location;
  if (slot.timedOut || !value) return {};
  return resolveLocation(client.url(), *value);
}

void ScanController::readResponseHops(trequest& slot, const HttpClient& client) {
  slot.location = nextHop(slot, client);
  slot.redirectType = RedirectType::None;
  const bool tracksTypes = m_options.pageSignals || m_options.followRefresh;
  if (!slot.location.empty() && tracksTypes) slot.redirectType = RedirectType::Location;
  std::optional<PageHead> head;
  if (slot.page && slot.readingPage) {
    m_pageBytesLeft -= static_cast<std::int64_t>(client.body().size());
    head = slot.page->head(client);
  }
  // A failed request has no header and says nothing.
  if (m_options.pageSignals && !client.receivedHeader().empty())
    slot.pageSignals = combinePageSignals(client.receivedHeader(), head ? &*head : nullptr, client.url());
  // Location wins over a refresh; a request cut off has no next hop.
  if (!m_options.followRefresh || !slot.location.empty() || slot.timedOut) return;
  // The meta refresh only when the head was read.
  const std::optional<RefreshHop> refresh =
      refreshHop(client.receivedHeader(), m_options.pageSignals && head ? &*head : nullptr, client.url());
  if (!refresh || refresh->delaySeconds > m_options.refreshMaxDelay) return;
  slot.location = refresh->url;
  slot.redirectType = refresh->type;
}

bool ScanController::proxyUnreachable(const HttpClient& client) {
  return client.receivedHeader().empty() && client.reasonPhrase().starts_with("Proxy unreachable: ");
}

bool ScanController::nothingLeft() const {
  return m_data.urlQueue.empty() && m_gate->held() == 0 && BusySlotCount(m_slots) == 0;
}

bool ScanController::retryLater(trequest& slot, const HttpClient& client) {
  const std::optional<std::string>& retryAfter = client.fields().retryAfter;
  if (m_options.retryAfterMax <= 0 || slot.requeue || slot.timedOut || !retryAfter) return false;
  if (client.statusCode() != 429 && client.statusCode() != 503) return false;
  if (slot.retry.waits >= m_options.retryAfterMax) return false;
  const std::optional<int> seconds = retryAfterSeconds(*retryAfter, m_clock.unixSeconds());
  if (!seconds) return false;
  // The answer is kept as its row would be, Location and all; the chain
  // goes on, with any cookie the answer set.
  readResponseHops(slot, client);
  if (m_options.chainCookies) m_cookies.store(slot.chainId, slot.url, client.fields().setCookies, m_clock.unixSeconds());
  trow answer;
  FillRow(m_data.resultRows, answer, slot, client, m_clock.nowMs());
  m_keptAnswers[slot.chainId] = std::move(answer);
  QueueEntry entry{slot.url, slot.chainId, slot.isRedirect, slot.retry};
  ++entry.retry.waits;
  const std::int64_t now = gateNow();
  m_gate->retryAt(std::move(entry), now + std::int64_t{*seconds} * 1000, now);
  return true;
}

void ScanController::recordResult(trequest& slot, const HttpClient& client) {
  // This request's answer (or its requeue) replaces any kept earlier one.
  if (slot.retry.waits > 0) m_keptAnswers.erase(slot.chainId);
  if (slot.requeue) {
    // Sent again later as a new chain, which starts without cookies.
    m_cookies.endChain(slot.chainId);
    m_data.urlQueue.pushBack({slot.url, 0, false, RetryState{true, 0}});
    return;
  }
  readResponseHops(slot, client);
  const int row = RecordRow(m_data.resultRows, slot, client, m_clock.nowMs());
  // With cookies kept, a request repeated with the same cookies is the loop.
  std::optional<bool> revisit;
  if (m_options.chainCookies) revisit = m_cookies.revisits(slot.chainId, client.url(), slot.sentCookies);
  int origin = -1;
  if (!slot.isRedirect) {
    m_data.checkedUrls.add(client.url());
  } else {
    origin = UpdateChainOrigin(m_data.resultRows, slot.chainId, client.url(), revisit);
    ++m_data.RedirectCount;
  }
  // A next hop that may not be requested gets its row now, ending the chain.
  int unrequested = -1, unrequestedOrigin = -1;
  bool chainGoesOn = false;
  if (!slot.location.empty()) {
    const size_t queued = m_data.urlQueue.size();
    unrequested = queueRedirect(m_data.urlQueue, m_data.resultRows, slot, m_options.maxRedirections);
    chainGoesOn = m_data.urlQueue.size() > queued;
  }
  if (m_options.chainCookies) {
    if (chainGoesOn)
      m_cookies.store(slot.chainId, client.url(), client.fields().setCookies, m_clock.unixSeconds());
    else
      m_cookies.endChain(slot.chainId);
  }
  if (unrequested >= 0) {
    unrequestedOrigin = UpdateChainOrigin(m_data.resultRows, slot.chainId, m_data.resultRows[unrequested].url);
    ++m_data.RedirectCount;
  }

  // The records are complete before the front end hears of the row, so its
  // filter reads a filled row and a hop's chain is up to date. An error of
  // the front end's in one event still leaves the others announced.
  guarded([&] { m_events.rowRecorded(row, !slot.isRedirect); });
  if (origin >= 0) guarded([&] { m_events.originRowChanged(origin); });
  if (unrequested >= 0) {
    guarded([&] { m_events.rowRecorded(unrequested, false); });
    if (unrequestedOrigin >= 0) guarded([&] { m_events.originRowChanged(unrequestedOrigin); });
  }
  if (!chainGoesOn) guarded([&] { m_events.chainEnded(slot.chainId); });
}

bool ScanController::refill(int i) {
  // An entry whose request cannot even be started is dropped with its error,
  // so the slot takes the next one and the scan still comes to its end.
  for (;;) {
    try {
      return DispatchNext(i);
    } catch (const std::exception& error) {
      m_slots[i].active = false;
      m_gate->finished(std::exchange(m_slotHosts[static_cast<size_t>(i)], HostGate::kNoHost), gateNow());
      m_events.error(error.what());
    }
  }
}

void ScanController::fillIdleSlots() {
  if (!m_running) return;
  const int streams = StreamCount();
  for (int i = 1; i <= streams; ++i) {
    if (m_slots[i].active) continue;
    if (!refill(i)) {
      armWake();
      return;
    }
  }
}

void ScanController::armWake() {
  if (!m_running) return;
  const std::optional<std::int64_t> at = m_gate->nextWakeMs();
  if (!at) return;
  const auto wakeAt = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *at));
  if (m_wake->wakeTime() && *m_wake->wakeTime() <= wakeAt) return;
  m_wake->wakeAt(wakeAt);
}

void ScanController::armWatchdog() {
  if (m_running) m_watchdog->wakeAt(m_clock.nowMs() + kWatchdogPeriod);
}

void ScanController::armAbortAndContinue() {
  if (m_running) m_abortAndContinue->wakeAt(m_clock.nowMs() + static_cast<std::uint64_t>(m_abortAndContinuePeriod));
}

void ScanController::endLateDrains() {
  if (!m_running) return;
  const std::uint64_t now = m_clock.nowMs();
  std::vector<int> late;
  std::optional<std::uint64_t> next;
  for (int i = 1; i <= kSlotCount; ++i) {
    const trequest& slot = m_slots[i];
    // A page's head is read within the request's timeout, not the drain's budget.
    if (!slot.client || slot.client->state() != HttpState::httpWaitingBody || slot.readingPage) continue;
    const std::uint64_t end = slot.headerEndTick + kDrainBudgetMs;
    if (end <= now)
      late.push_back(i);
    else if (!next || end < *next)
      next = end;
  }
  // The header is the answer and is recorded as it came; only the rest of
  // a body read to keep the connection is given up, with the connection.
  for (int i : late)
    if (m_slots[i].client->state() == HttpState::httpWaitingBody) m_slots[i].client->abort();
  if (next && !(m_drain->wakeTime() && *m_drain->wakeTime() <= *next)) m_drain->wakeAt(*next);
}

void ScanController::recordKeptAnswer(trow answer) {
  const int row = m_data.resultRows.RowCount();
  const bool isRedirect = answer.isRedirect;
  const int chainId = answer.chainId;
  const std::string url = answer.url;
  m_data.resultRows.nextRow() = std::move(answer);
  m_data.resultRows.commitRow();
  int origin = -1;
  if (!isRedirect) {
    m_data.checkedUrls.add(url);
  } else {
    origin = UpdateChainOrigin(m_data.resultRows, chainId, url);
    ++m_data.RedirectCount;
  }
  guarded([&] { m_events.rowRecorded(row, !isRedirect); });
  if (origin >= 0) guarded([&] { m_events.originRowChanged(origin); });
  // The kept answer is where the aborted chain stops.
  guarded([&] { m_events.chainEnded(chainId); });
}

void ScanController::completeScan() {
  m_running = false;
  m_watchdog->stop();
  m_abortAndContinue->stop();
  m_wake->stop();
  m_drain->stop();
  m_cookies.clear();
  m_data.StatusText = "Completed";
  m_streamsLeft = -1;
  UpdateStatusBar();
  m_data.urlQueue.setSorted(true);
  m_pool.closeAll();
  if (!FinishedShown) {
    FinishedShown = true;
    guarded([this] { m_events.scanEnded(ScanOutcome::Completed); });
  }
}

void ScanController::holdDispatch(bool hold) {
  if (m_dispatchHeld == hold) return;
  m_dispatchHeld = hold;
  if (hold || !m_running) return;
  guarded([this] { fillIdleSlots(); });
  if (m_running && nothingLeft()) completeScan();
}

void ScanController::AbortScan(const std::string& statusText) {
  ScanAborted = true;
  m_running = false;
  m_watchdog->stop();
  m_abortAndContinue->stop();
  m_wake->stop();
  m_drain->stop();
  for (int i = 1; i <= kSlotCount; ++i) {
    trequest& slot = m_slots[i];
    slot.active = false;
    slot.timedOut = true;
    if (slot.client) slot.client->abort();
  }
  // Entries held back by the host limits are still to be checked: back to
  // the queue's front in their order. A request waiting to be sent again
  // (and one sent again, now cut off) gets its kept answer as its row.
  const std::vector<QueueEntry> held = m_gate->takeAll();
  for (auto entry = held.rbegin(); entry != held.rend(); ++entry)
    if (entry->retry.waits == 0) m_data.urlQueue.pushFront(*entry);
  std::vector<int> chains;
  for (const auto& kept : m_keptAnswers) chains.push_back(kept.first);
  std::sort(chains.begin(), chains.end());
  for (int chainId : chains) recordKeptAnswer(std::move(m_keptAnswers[chainId]));
  m_keptAnswers.clear();
  m_cookies.clear();
  m_slotHosts.fill(HostGate::kNoHost);
  m_pool.closeAll();
  m_data.StatusText = statusText;
  m_streamsLeft = -1;
  UpdateStatusBar();
  guarded([this] { m_events.scanEnded(ScanOutcome::Aborted); });
}

void ScanController::cutOff(int i, bool requeueOrigin) {
  trequest& slot = m_slots[i];
  // The header has come whole and is the answer; what is cut off is the rest
  // of a body read only to keep the connection, which closes instead.
  if (slot.client->state() == HttpState::httpWaitingBody) {
    slot.client->abort();
    return;
  }
  slot.active = false;
  slot.timedOut = true;
  slot.location.clear();
  // An origin URL goes back to the queue once; cut off again, it is recorded
  // with the timeout reason, so a server that never answers cannot keep a
  // scan going for ever.
  if (requeueOrigin && !slot.isRedirect && !slot.retry.cutOffBefore) slot.requeue = true;
  slot.client->abort();
}

void ScanController::AbortAndContinue() {
  // The requests running now, not those that slots freed on the way start
  // (with per-host limits a cut may start requests in other idle slots).
  const int streams = StreamCount();
  std::vector<int> busy;
  for (int i = 1; i <= streams; ++i)
    if (isBusy(m_slots[i].client)) busy.push_back(i);
  for (int i : busy) cutOff(i, true);
}

void ScanController::TimeoutWatchdog() {
  const int streams = StreamCount();
  for (int i = 1; i <= streams; ++i) {
    const trequest& slot = m_slots[i];
    const std::int64_t limit = std::int64_t{m_options.timeoutSeconds} * 1000;
    const auto elapsed = static_cast<std::int64_t>(m_clock.nowMs()) - static_cast<std::int64_t>(slot.startTick);
    if (elapsed >= limit && isBusy(slot.client)) cutOff(i, false);
  }
}

void ScanController::UpdateStatusBar() {
  const int busy = BusySlotCount(m_slots);
  if (busy > 0 && m_data.TotalUrls - m_data.checkedUrls.count() <= StreamCount()) {
    // Entries held back by the host limits, or waiting to be sent again,
    // are still to run, as the requests in the other slots are.
    m_streamsLeft = busy - 1 + static_cast<int>(m_gate->held());
    m_data.StatusText = std::to_string(m_streamsLeft) + " streams left";
  }
  guarded([this] { m_events.countsChanged(counts()); });
}

ScanCounts ScanController::counts() const {
  return {m_data.TotalUrls, m_data.RedirectCount, m_data.checkedUrls.count(), m_streamsLeft, m_data.StatusText};
}

std::string ScanController::clientStatesText() const {
  std::array<int, kHttpStateCount> counts{};
  for (int i = 1; i <= kSlotCount; ++i)
    if (const HttpClient* client = m_slots[i].client) ++counts[static_cast<size_t>(client->state())];
  std::vector<std::string> lines;
  for (int state = 0; state < kHttpStateCount; ++state)
    lines.push_back(std::string(httpStateName(static_cast<HttpState>(state))) + "  " +
                    std::to_string(counts[static_cast<size_t>(state)]));
  return joinLines(lines);
}

std::string ScanController::activeUrlsText() const {
  struct Line {
    std::string state;
    std::string url;
  };
  std::vector<Line> lines;
  // Between scans the text shows the slots the next scan would use.
  const int streams = m_running || !m_optionsSource ? StreamCount() : m_optionsSource().streamCount;
  for (int i = 1; i <= streams; ++i)
    if (const HttpClient* client = m_slots[i].client)
      lines.push_back({httpStateName(client->state()), client->url()});
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return compareTextIgnoreCase(a.state, b.state) < 0; });
  std::vector<std::string> texts;
  for (const Line& line : lines) texts.push_back(line.state + "   " + line.url);
  return joinLines(texts);
}

void ScanController::onStateChange(HttpClient& client) {
  guarded([&] {
    trequest* slot = slotOf(client);
    if (!slot) return;
    if (m_events.wantsClientStates()) m_events.clientStatesChanged(clientStatesText());
    // Response time and timeout count from the end of name resolution; on a
    // kept connection, which needs none (nor a connect or handshake), from
    // sending the request.
    if (client.state() == HttpState::httpDnsLookupDone ||
        (client.state() == HttpState::httpWaitingHeader && client.reusedConnection()))
      slot->startTick = m_clock.nowMs();
  });
}

void ScanController::onHeaderEnd(HttpClient& client) {
  guarded([&] {
    trequest* slot = slotOf(client);
    if (!slot) return;
    // The header is all we want: no body byte is read, unless the page's
    // head is read, or the client keeps the connection, and reads a small
    // body to its end first. The response time ends here all the same.
    if (slot->page && PageReading::wantsBody(client)) {
      slot->page->start(client);
      slot->readingPage = true;
      slot->headerEndTick = m_clock.nowMs();
      return;
    }
    client.setBodyCapture({});
    if (client.keepsConnection()) {
      slot->headerEndTick = m_clock.nowMs();
      const std::uint64_t end = slot->headerEndTick + kDrainBudgetMs;
      if (!(m_drain->wakeTime() && *m_drain->wakeTime() <= end)) m_drain->wakeAt(end);
    } else
      client.abort();
  });
}

void ScanController::onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) {
  guarded([&] {
    trequest* slot = slotOf(client);
    if (!slot) return;
    if (m_options.chainCookies) {
      slot->sentCookies = m_cookies.cookieLine(slot->chainId, slot->url, m_clock.unixSeconds());
      if (!slot->sentCookies.empty()) lines.push_back("Cookie: " + slot->sentCookies);
    }
    lines.insert(lines.end(), m_options.headerLines.begin(), m_options.headerLines.end());
  });
}

void ScanController::onRequestDone(HttpClient& client) {
  guarded([&] {
    if (slotOf(client)) RequestDone(client);
  });
}

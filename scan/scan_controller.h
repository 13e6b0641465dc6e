// ScanController: runs a scan over the URLs waiting in UrlQueue. It shuffles
// the queue, keeps one request in flight in each of the first StreamCount
// slots, records every finished request and follows redirects hop by hop,
// refills a slot as soon as its request ends, and notices completion. It also
// owns the two interruptions: the user's abort and the periodic "abort and
// continue", plus the one-second timeout watchdog.
//
// Keeping connections: a response whose small body is read and dropped (so
// its connection can carry the slot's next request) is recorded from its
// header; the drain gets kDrainBudgetMs from the header's end, and a body
// that has not come by then (withheld, or trickled) has its connection
// closed instead, so the slot goes on.
//
// Per-host limits: a slot takes its next entry through the HostGate, which
// skips entries whose host is at its limit. A slot that finds nothing it may
// take stays idle until a request ends or the gate's next time comes (a
// wake-up timer). Retry-After: a 429 or 503 that asks to wait, with
// retries left, is not recorded; the request waits in the gate without a
// slot (so neither the watchdog nor "abort and continue" sees the wait),
// its host paused, and is sent again after the wait; its answer is kept
// aside and recorded if the scan is aborted before a later answer comes.
//
// It announces what happened through ScanEvents (scan_events.h), and only
// that; the front end decides what to show. The ScanData and ScanEvents
// passed in must outlive the controller. The options are asked for once,
// when a scan starts (the front ends disable their settings while it runs).
// Page signals: with the option on, a GET answered 2xx with an HTML page
// has its body read after the header, up to the head's end (PageReading,
// bounded a request and a scan), and the row keeps what header and head say
// (canonical, robots, title). A refresh (Refresh header, meta refresh) of at
// most the set delay, in a response without Location, is followed as the
// chain's next hop when that option is on. The timeout watchdog covers the
// body's read; the drain budget does not apply to it.
// Proxies: each request goes straight or through the proxy the options
// choose for its host; per-host limits count the target host. A proxy that
// cannot be reached stops the scan with that one message, instead of a row
// saying so for every URL.
//
// Cookies: with the setting on, each chain keeps the cookies its answers
// set (a jar of its own, dropped when the chain ends) and sends them on its
// later hops, as a browser would; no cookie passes between chains.
//
// Everything runs on the GUI thread's event loop. Every time the scan
// measures or waits for is on the clock of the WakeTimers it is given.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/http_client.h"
#include "base/clock.h"
#include "base/scan_data.h"
#include "base/wake_timer.h"
#include "scan/chain_cookies.h"
#include "scan/host_gate.h"
#include "scan/request_slot.h"
#include "scan/scan_events.h"
#include "scan/scan_options.h"

class ScanController : public QObject, private HttpClientEvents {
  Q_OBJECT

 public:
  // Gives the options in force when a scan starts.
  using OptionsSource = std::function<ScanOptions()>;

  // How long a response's small body may take to come, from its header's
  // end, when it is read only to keep the connection.
  static constexpr std::uint64_t kDrainBudgetMs = 1000;

  // Gives each of the 200 slots an idle client (CreateSlotClients).
  // timers (and their clock) time the requests, the watchdog and every
  // wait; they must outlive the controller.
  ScanController(ScanData& data, OptionsSource options, ScanEvents& events, QObject* parent = nullptr,
                 WakeTimers& timers = steadyWakeTimers());
  ~ScanController() override;

  // The TLS context every client shares; add a CA here before a scan.
  SslContext& sslContext() { return m_ssl; }
  // The connections kept between requests, shared by every slot's client.
  const ConnectionPool& connectionPool() const { return m_pool; }
  // The abort-and-continue period in ms (180000; tests make it short). Takes
  // effect at the next scan start.
  void setAbortAndContinuePeriod(int milliseconds) { m_abortAndContinuePeriod = milliseconds; }
  // A scan has started and has neither completed nor been aborted.
  bool running() const { return m_running; }

  // Starts a scan over the current UrlQueue. queueOrdered: the caller has
  // put the queue into the scan's order already (OrderForScan).
  // keepRows: the scan goes on with an interrupted one whose whole chains are
  // in the rows already (restored from its journal): they stay, count as
  // finished, and new chains get ids above theirs.
  void RunScan(bool queueOrdered = false, bool keepRows = false);
  // The scan's order of a loaded queue: unsorted mode, the sorted entries
  // shuffled with a generator seeded from the clock. RunScan does it unless
  // told it is done: for a million URLs it takes a while, which a window
  // spends on another thread. Touches nothing but the queue.
  static void OrderForScan(UrlQueue& queue);
  // Takes the next entry into slot i and starts its request: the queue's
  // front, or with per-host limits the first entry whose host may take a
  // request now. False when there is none.
  bool DispatchNext(int i);
  // The "Abort Scan" button: cuts off every request and records nothing more,
  // except the kept answer of each request waiting to be sent again (or sent
  // again and not answered yet). statusText says why the scan stopped.
  void AbortScan(const std::string& statusText = "Aborted by user");
  // While held, no new request goes out: those in flight run to their end
  // and are recorded, and the slots they free wait until the hold ends. A
  // front end holds the scan while its output lags behind the rows (a slow
  // reader of standard output), so the scan slows instead of recording
  // answers it could not take in time.
  void holdDispatch(bool hold);
  bool dispatchHeld() const { return m_dispatchHeld; }
  // Cuts off every running request; origin URLs go back to the queue's end,
  // cut-off hops are recorded with the timeout reason.
  void AbortAndContinue();
  // Cuts off every request older than the timeout's seconds.
  void TimeoutWatchdog();
  // Works out the status text ("N streams left" near the end) and announces
  // the counts (countsChanged), from which the front ends show their status.
  void UpdateStatusBar();
  // Puts UrlQueue into the scan's order (OrderForScan).
  void ShuffleQueue();
  // The figures the status bar shows now.
  ScanCounts counts() const;

  // The diagnostics view: eleven lines "state  count" over all 200 slots.
  std::string clientStatesText() const;
  // The "Active URLs" text: "state   url" for slots 1 to StreamCount, sorted
  // by state name ignoring case.
  std::string activeUrlsText() const;
  // The 200 request slots, for tests that look at a request in flight.
  const RequestSlots& requestSlots() const { return m_slots; }

 private:
  void CreateSlotClients();
  // The client half of DispatchNext: a fresh client for slot i, configured
  // from the settings, requesting url.
  void startRequest(int i, const std::string& url);
  void RequestDone(HttpClient& client);
  // RequestDone's recording: the row, the chain, the redirect step or the
  // re-queue, then the events that announce them.
  void recordResult(trequest& slot, const HttpClient& client);
  // Starts slot i's next request from the queue, if there is an entry.
  // False when none may start now.
  bool refill(int i);
  // With hosts counted: starts requests in the idle slots while the gate
  // gives entries (a request's end or a hop may free more than one), then
  // sets the wake timer.
  void fillIdleSlots();
  // Sets the wake timer to the gate's next time, if any comes sooner.
  void armWake();
  // Closes the connections whose body has not come within its drain budget
  // (the rows keep their headers), and sets the drain timer to the next
  // budget's end.
  void endLateDrains();
  // Starts the periodic timers' next period.
  void armWatchdog();
  void armAbortAndContinue();
  // The clock's time as the gate counts it.
  std::int64_t gateNow() const { return static_cast<std::int64_t>(m_clock.nowMs()); }
  // Whether nothing is left: no entry queued or held, no request running.
  bool nothingLeft() const;
  // RequestDone's Retry-After step: when the answer asks to wait and retries
  // are left, keeps the answer aside, hands the request to the gate to be
  // sent again after the wait, and gives true; the answer is not recorded.
  bool retryLater(trequest& slot, const HttpClient& client);
  // Makes m_proxies from the options; a message when they name no proxy well.
  std::string chooseProxies();
  // The request ended because its proxy could not be reached.
  static bool proxyUnreachable(const HttpClient& client);
  // The absolute URL the response's last Location line names; empty when
  // none, or when the request was cut off.
  static std::string nextHop(const trequest& slot, const HttpClient& client);
  // Sets slot.location and slot.redirectType for the response: its Location,
  // else a refresh the options follow; and slot.signals when page signals
  // are read.
  void readResponseHops(trequest& slot, const HttpClient& client);
  // Appends a kept answer as the row its request would have had (Abort Scan).
  void recordKeptAnswer(trow row);
  void completeScan();
  // Cuts off slot i's request; the flags are set before the abort, since the
  // request-done event comes from inside it.
  void cutOff(int i, bool requeueOrigin);
  // The slots a scan uses, 1 to StreamCount (kept within 1 to 200 by
  // scanOptionsFrom).
  int StreamCount() const { return m_options.streamCount; }
  // The slot whose current client this is; nullptr for any other client.
  trequest* slotOf(const HttpClient& client);
  // Runs a timer or client handler, or an event of the front end's; what it
  // throws is announced as an error instead of unwinding through Qt.
  template <typename Work>
  void guarded(Work&& work);

  void onStateChange(HttpClient& client) override;
  void onHeaderEnd(HttpClient& client) override;
  void onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) override;
  void onRequestDone(HttpClient& client) override;

  ScanData& m_data;
  RequestSlots m_slots;
  OptionsSource m_optionsSource;
  ScanOptions m_options;  // taken at the scan's start
  ScanEvents& m_events;
  WakeTimers& m_timers;
  const Clock& m_clock;
  SslContext m_ssl;
  ConnectionPool m_pool;
  std::unique_ptr<WakeTimer> m_watchdog;
  std::unique_ptr<WakeTimer> m_abortAndContinue;
  std::unique_ptr<WakeTimer> m_wake;   // the gate's next time, for idle slots
  std::unique_ptr<WakeTimer> m_drain;  // the first drain budget's end
  std::unique_ptr<HostGate> m_gate;  // made anew for each scan
  // The gate's host of each slot's request, to tell the gate when it ends.
  std::array<int, kSlotCount + 1> m_slotHosts{};
  // The answers kept aside for requests that are sent again, by chain id
  // (a chain has one request at a time).
  std::unordered_map<int, trow> m_keptAnswers;
  // The cookies each chain's answers set, while "keep cookies within a
  // redirect chain" is on; a chain's go when it ends.
  ChainCookies m_cookies;
  // Page bytes the scan may still read (its budget, spent as pages are read).
  std::int64_t m_pageBytesLeft = 0;
  // The way each request goes (straight, or which proxy), made from the
  // options when a scan starts.
  ProxyChooser m_proxies;
  int m_abortAndContinuePeriod = 180000;

  bool ScanAborted = false;     // request-done events are ignored
  bool FinishedShown = false;   // the completion message was shown
  bool m_running = false;
  bool m_dispatchHeld = false;  // holdDispatch
  bool m_closing = false;       // the destructor runs: client events are ignored
  int m_streamsLeft = -1;       // the figure of a " streams left" StatusText, else -1
};

// HostGate: which waiting entry a free request slot takes when requests to
// one host are limited: at most N at once, new ones spaced to at most R a
// second, none while the host is paused (a server's Retry-After). A slot
// that would take an entry whose host is at its limit takes the first entry
// of another host instead, so the queue's order holds among the rest; the
// blocked host's entries wait in a list of the host's own (each moved there
// once, never scanned again) until it may start another request. With no
// limit set and no pause, entries come from the queue's front exactly as
// without a gate, at the same cost.
//
// The entries held here and those still in the UrlQueue are together the
// scan's waiting work. Times are milliseconds of one monotonic clock, passed
// in by the caller (the scan passes its clock's, tests their own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/url_queue.h"
#include "net/origin.h"

// The per-host limits of a scan; 0 is no limit.
struct HostLimits {
  int perHostConnections = 0;  // requests at once to one host
  int perHostRate = 0;         // new requests a second to one host
};

class HostGate {
 public:
  // The host of an entry that counts against none.
  static constexpr int kNoHost = -1;

  // An entry given to a slot, and the host to name when its request ends.
  struct Taken {
    QueueEntry entry;
    int host = kNoHost;
  };

  explicit HostGate(HostLimits limits = {});
  ~HostGate();
  HostGate(const HostGate&) = delete;
  HostGate& operator=(const HostGate&) = delete;

  // The entry a free slot takes now, counted as started: the first, in the
  // queue's order (the places of the entries held here and of those in the
  // queue), whose host may start a request. Entries of blocked hosts met at
  // the queue's front on the way are moved into their host's list. Nothing
  // when nothing waits or every waiting entry's host is at its limit; then
  // nextWakeMs() says when waiting alone may change that.
  std::optional<Taken> take(UrlQueue& queue, std::int64_t nowMs);
  // A request that take() gave has ended: its host may start another one.
  void finished(int host, std::int64_t nowMs);
  // Holds entry (a request to be sent again) until untilMs: its host starts
  // no request before then, and this one first after it. Retries held for
  // several hosts go in the order they came.
  void retryAt(QueueEntry entry, std::int64_t untilMs, std::int64_t nowMs);
  // The earliest time at which a held entry's host is freed by time alone
  // (the rate's spacing or a pause ends); nothing when no held entry waits
  // for a time, only for requests to end (or nothing is held).
  std::optional<std::int64_t> nextWakeMs();

  // The entries held here.
  size_t held() const { return m_held; }
  // Whether hosts are counted: a limit is set or a retry was held. Until
  // then take() gives the queue's front, and entries are held only then.
  bool tracking() const { return m_tracking; }
  // Gives back every held entry in the queue's order and holds none after.
  std::vector<QueueEntry> takeAll();
  // The hosts the gate keeps a record of: those with requests running,
  // entries held, or a rate's spacing or a pause not yet over. Others are
  // forgotten, so a long list of hosts costs no memory after their turn.
  size_t hostCount() const { return m_index.size(); }

 private:
  struct Waiting;
  struct HostState;
  // A host's time in one of the three heaps: ready (key = the place of its
  // first held entry), timed (key = when time frees it), expiry (key = when
  // it may be forgotten). The host's own serial for that heap tells a live
  // mark from a stale one.
  struct Mark {
    std::int64_t key;
    int host;
    std::uint64_t serial;
    bool operator>(const Mark& other) const { return key > other.key; }
  };
  enum HeapKind { kReady, kTimed, kExpiry, kHeapKinds };

  int hostIndex(const std::string& key);
  bool mayStart(const HostState& host, std::int64_t nowMs) const;
  std::int64_t freeAtMs(const HostState& host) const;
  void start(HostState& host, std::int64_t nowMs);
  void hold(int index, QueueEntry entry, std::int64_t nowMs);
  // Puts the host where its state says: ready, timed, or nowhere (it waits
  // for a request to end); a host holding nothing may be forgotten.
  void reconsider(int index, std::int64_t nowMs);
  void forgetIfIdle(int index, std::int64_t nowMs);
  void mark(HeapKind kind, int index, std::int64_t key);
  void unmark(HeapKind kind, int index);
  // The heap's first live mark (stale ones dropped on the way); nullptr when none.
  const Mark* top(HeapKind kind);
  void pop(HeapKind kind);
  // Hosts that time has freed or let go, as of now.
  void catchUp(std::int64_t nowMs);

  HostLimits m_limits;
  std::int64_t m_rateIntervalUs = 0;
  // Hosts are tracked once a limit is set or a retry was held.
  bool m_tracking = false;
  std::vector<HostState> m_hosts;
  std::vector<int> m_freeHosts;
  std::unordered_map<std::string, int> m_index;
  std::vector<Mark> m_heaps[kHeapKinds];
  std::uint64_t m_lastSerial = 0;
  size_t m_held = 0;
  // Retries go before every place the queue gives.
  std::int64_t m_nextRetryPlace = INT64_MIN / 2;
};

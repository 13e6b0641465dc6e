#include "scan/host_gate.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>


namespace {

// The rate's clock runs in microseconds, the caller's in milliseconds: a
// start may come up to one millisecond early, else a rate above a few
// hundred a second would be held to whole milliseconds (300 a second would
// become 250).
constexpr std::int64_t kClockSlackUs = 999;
constexpr std::int64_t kNever = INT64_MIN;

std::int64_t ceilDiv(std::int64_t value, std::int64_t divisor) {
  return value >= 0 ? (value + divisor - 1) / divisor : -((-value) / divisor);
}

}  // namespace

// A host's held entries in place order. Entries taken from the queue's
// front arrive with rising places and are appended; the few that arrive
// with a lower place than the last one (a hop pushed to the queue's front,
// a retry) are kept sorted beside them. The first is the lower of the two
// firsts.
struct HostGate::Waiting {
  std::deque<QueueEntry> rising;
  std::map<std::int64_t, QueueEntry> ahead;

  bool empty() const { return rising.empty() && ahead.empty(); }
  std::int64_t firstPlace() const {
    if (ahead.empty()) return rising.front().place;
    if (rising.empty()) return ahead.begin()->first;
    return std::min(rising.front().place, ahead.begin()->first);
  }
  void add(QueueEntry entry) {
    if (rising.empty() || entry.place > rising.back().place) {
      rising.push_back(std::move(entry));
    } else {
      const std::int64_t place = entry.place;
      ahead.emplace(place, std::move(entry));
    }
  }
  QueueEntry takeFirst() {
    QueueEntry entry;
    if (!ahead.empty() && (rising.empty() || ahead.begin()->first < rising.front().place)) {
      entry = std::move(ahead.begin()->second);
      ahead.erase(ahead.begin());
    } else {
      entry = std::move(rising.front());
      rising.pop_front();
    }
    return entry;
  }
};

struct HostGate::HostState {
  const std::string* key = nullptr;  // the key in m_index; nullptr for a free record
  int inFlight = 0;
  std::int64_t rateDueUs = kNever;   // when the next start is due by the rate's spacing
  std::int64_t pausedUntilMs = kNever;
  std::unique_ptr<Waiting> waiting;  // nullptr while nothing is held
  std::uint64_t serials[kHeapKinds] = {};  // the live mark in each heap, 0 for none
  std::int64_t keys[kHeapKinds] = {};      // and its key
};

HostGate::HostGate(HostLimits limits) : m_limits(limits) {
  m_limits.perHostConnections = std::max(0, m_limits.perHostConnections);
  m_limits.perHostRate = std::max(0, m_limits.perHostRate);
  if (m_limits.perHostRate > 0) m_rateIntervalUs = ceilDiv(1000000, m_limits.perHostRate);
  m_tracking = m_limits.perHostConnections > 0 || m_limits.perHostRate > 0;
}

HostGate::~HostGate() = default;

int HostGate::hostIndex(const std::string& key) {
  auto [place, inserted] = m_index.try_emplace(key, 0);
  if (!inserted) return place->second;
  int index;
  if (!m_freeHosts.empty()) {
    index = m_freeHosts.back();
    m_freeHosts.pop_back();
  } else {
    index = static_cast<int>(m_hosts.size());
    m_hosts.emplace_back();
  }
  place->second = index;
  m_hosts[static_cast<size_t>(index)].key = &place->first;
  return index;
}

std::int64_t HostGate::freeAtMs(const HostState& host) const {
  std::int64_t at = host.pausedUntilMs;
  if (m_rateIntervalUs > 0 && host.rateDueUs != kNever) at = std::max(at, ceilDiv(host.rateDueUs - kClockSlackUs, 1000));
  return at;
}

bool HostGate::mayStart(const HostState& host, std::int64_t nowMs) const {
  if (m_limits.perHostConnections > 0 && host.inFlight >= m_limits.perHostConnections) return false;
  return nowMs >= freeAtMs(host);
}

void HostGate::start(HostState& host, std::int64_t nowMs) {
  ++host.inFlight;
  // Starts are spaced evenly; a host that was idle starts at once and
  // does not make up for the time it was idle.
  if (m_rateIntervalUs > 0) host.rateDueUs = std::max(host.rateDueUs, nowMs * 1000) + m_rateIntervalUs;
}

std::optional<HostGate::Taken> HostGate::take(UrlQueue& queue, std::int64_t nowMs) {
  if (!m_tracking) {
    if (queue.empty()) return std::nullopt;
    return Taken{queue.takeFront(), kNoHost};
  }
  catchUp(nowMs);
  for (;;) {
    const Mark* ready = top(kReady);
    if (ready && (queue.empty() || ready->key < queue.entries().front().place)) {
      const int index = ready->host;
      HostState& host = m_hosts[static_cast<size_t>(index)];
      unmark(kReady, index);
      QueueEntry entry = host.waiting->takeFirst();
      --m_held;
      if (host.waiting->empty()) host.waiting.reset();
      start(host, nowMs);
      reconsider(index, nowMs);
      return Taken{std::move(entry), index};
    }
    if (queue.empty()) return std::nullopt;
    QueueEntry entry = queue.takeFront();
    const std::optional<std::string> key = originKey(entry.url);
    if (!key) return Taken{std::move(entry), kNoHost};
    const int index = hostIndex(*key);
    HostState& host = m_hosts[static_cast<size_t>(index)];
    // Should the host hold entries and may start, it is ready, and its first
    // entry stands behind this one (the check above): this one goes first.
    if (mayStart(host, nowMs)) {
      start(host, nowMs);
      if (host.waiting) reconsider(index, nowMs);
      return Taken{std::move(entry), index};
    }
    hold(index, std::move(entry), nowMs);
  }
}

void HostGate::finished(int index, std::int64_t nowMs) {
  if (index < 0 || static_cast<size_t>(index) >= m_hosts.size()) return;
  HostState& host = m_hosts[static_cast<size_t>(index)];
  if (!host.key || host.inFlight == 0) return;
  --host.inFlight;
  catchUp(nowMs);
  reconsider(index, nowMs);
}

void HostGate::retryAt(QueueEntry entry, std::int64_t untilMs, std::int64_t nowMs) {
  m_tracking = true;
  // A URL the client would refuse gets no answer to retry; should one come
  // here all the same, it waits as a host of its own.
  const int index = hostIndex(originKey(entry.url).value_or("\x01" + entry.url));
  HostState& host = m_hosts[static_cast<size_t>(index)];
  host.pausedUntilMs = std::max(host.pausedUntilMs, untilMs);
  entry.place = m_nextRetryPlace++;
  hold(index, std::move(entry), nowMs);
}

void HostGate::hold(int index, QueueEntry entry, std::int64_t nowMs) {
  HostState& host = m_hosts[static_cast<size_t>(index)];
  if (!host.waiting) host.waiting = std::make_unique<Waiting>();
  host.waiting->add(std::move(entry));
  ++m_held;
  reconsider(index, nowMs);
}

void HostGate::reconsider(int index, std::int64_t nowMs) {
  HostState& host = m_hosts[static_cast<size_t>(index)];
  if (!host.waiting) {
    unmark(kReady, index);
    unmark(kTimed, index);
    forgetIfIdle(index, nowMs);
    return;
  }
  unmark(kExpiry, index);
  if (mayStart(host, nowMs)) {
    unmark(kTimed, index);
    mark(kReady, index, host.waiting->firstPlace());
    return;
  }
  unmark(kReady, index);
  if (m_limits.perHostConnections > 0 && host.inFlight >= m_limits.perHostConnections) {
    // A request of its own has to end first, and finished() looks again.
    unmark(kTimed, index);
    return;
  }
  mark(kTimed, index, freeAtMs(host));
}

void HostGate::forgetIfIdle(int index, std::int64_t nowMs) {
  HostState& host = m_hosts[static_cast<size_t>(index)];
  if (host.inFlight > 0 || host.waiting) return;
  const std::int64_t freeAt = freeAtMs(host);
  if (freeAt > nowMs) {
    // Its spacing or pause still binds a request that may yet come.
    mark(kExpiry, index, freeAt);
    return;
  }
  unmark(kExpiry, index);
  m_index.erase(m_index.find(*host.key));
  host = HostState{};
  m_freeHosts.push_back(index);
}

void HostGate::catchUp(std::int64_t nowMs) {
  while (const Mark* due = top(kTimed)) {
    if (due->key > nowMs) break;
    const int index = due->host;
    unmark(kTimed, index);
    reconsider(index, nowMs);
  }
  while (const Mark* due = top(kExpiry)) {
    if (due->key > nowMs) break;
    const int index = due->host;
    unmark(kExpiry, index);
    forgetIfIdle(index, nowMs);
  }
}

std::optional<std::int64_t> HostGate::nextWakeMs() {
  if (const Mark* due = top(kTimed)) return due->key;
  return std::nullopt;
}

std::vector<QueueEntry> HostGate::takeAll() {
  std::vector<QueueEntry> entries;
  entries.reserve(m_held);
  for (size_t index = 0; index < m_hosts.size(); ++index) {
    HostState& host = m_hosts[index];
    if (!host.waiting) continue;
    while (!host.waiting->empty()) entries.push_back(host.waiting->takeFirst());
    host.waiting.reset();
    unmark(kReady, static_cast<int>(index));
    unmark(kTimed, static_cast<int>(index));
  }
  m_held = 0;
  std::sort(entries.begin(), entries.end(), [](const QueueEntry& a, const QueueEntry& b) { return a.place < b.place; });
  return entries;
}

void HostGate::mark(HeapKind kind, int index, std::int64_t key) {
  HostState& host = m_hosts[static_cast<size_t>(index)];
  if (host.serials[kind] != 0 && host.keys[kind] == key) return;
  host.serials[kind] = ++m_lastSerial;
  host.keys[kind] = key;
  std::vector<Mark>& heap = m_heaps[kind];
  heap.push_back({key, index, host.serials[kind]});
  std::push_heap(heap.begin(), heap.end(), std::greater<>());
  // Stale marks are dropped when they come to the top; should many gather
  // below it, the heap is rebuilt from the live ones, which costs no more
  // than the pushes that made them.
  if (heap.size() > 2 * m_index.size() + 64) {
    std::erase_if(heap, [this, kind](const Mark& m) { return m_hosts[static_cast<size_t>(m.host)].serials[kind] != m.serial; });
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
  }
}

void HostGate::unmark(HeapKind kind, int index) { m_hosts[static_cast<size_t>(index)].serials[kind] = 0; }

const HostGate::Mark* HostGate::top(HeapKind kind) {
  std::vector<Mark>& heap = m_heaps[kind];
  while (!heap.empty()) {
    const Mark& first = heap.front();
    if (m_hosts[static_cast<size_t>(first.host)].serials[kind] == first.serial) return &first;
    pop(kind);
  }
  return nullptr;
}

void HostGate::pop(HeapKind kind) {
  std::vector<Mark>& heap = m_heaps[kind];
  std::pop_heap(heap.begin(), heap.end(), std::greater<>());
  heap.pop_back();
}

/*
 * Resolves host names without blocking, by running c-ares on the Qt event loop. A lookup files its
 * callback under an id, then takes the answer from the cache, joins a query already running for
 * that name, or starts one. The answer from c-ares is posted back to the resolver, which caches it
 * and delivers it to each waiting id. Callbacks therefore run from the event loop, not inside
 * lookup. Nothing here locks, so calls belong on the thread that runs the resolver.
 */
#include "net/host_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

HostResolver* sharedResolver = nullptr;

// Runs while QCoreApplication is being destroyed, since the notifiers and the timer should not
// outlive it.
void destroySharedResolver() {
  delete sharedResolver;
  sharedResolver = nullptr;
}

// A steady clock, so setting the system time neither prolongs nor cuts short a cache entry.
qint64 nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// DNS names ignore ASCII case, so "A.Example" and "a.example" share one cache entry and one query.
std::string lowerName(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The shortest time to live among the records, in seconds.
int ttlOf(const ares_addrinfo* info) {
  // -1 means no record seen yet, because 0 is a real time to live. Records of 300 and 60 give 60;
  // no records give 0, which answered() does not cache.
  int ttl = -1;
  for (const ares_addrinfo_node* node = info ? info->nodes : nullptr; node; node = node->ai_next)
    if (ttl < 0 || node->ai_ttl < ttl) ttl = node->ai_ttl;
  return ttl < 0 ? 0 : ttl;
}

HostLookupResult resultFrom(int status, const ares_addrinfo* info) {
  HostLookupResult result;
  if (status == ARES_EBADNAME) {
    result.outcome = HostLookupResult::Outcome::BadName;
    result.error = ares_strerror(status);
    return result;
  }
  if (status != ARES_SUCCESS || info == nullptr) {
    result.error = ares_strerror(status == ARES_SUCCESS ? ARES_ENODATA : status);
    return result;
  }
  // A host with an IPv4 address is reached over IPv4 only.
  const ares_addrinfo_node* chosen = nullptr;
  // An IPv4 record ends the search, while the first IPv6 one is only held in reserve: for IPv6,
  // IPv4 the second is chosen.
  for (const ares_addrinfo_node* node = info->nodes; node; node = node->ai_next) {
    if (node->ai_family == AF_INET) {
      chosen = node;
      break;
    }
    if (node->ai_family == AF_INET6 && chosen == nullptr) chosen = node;
  }
  if (chosen == nullptr) {
    result.error = ares_strerror(ARES_ENODATA);
    return result;
  }
  result.outcome = HostLookupResult::Outcome::Found;
  result.address.setAddress(chosen->ai_addr);
  return result;
}

}  // namespace

// The c-ares channel, driven by one socket notifier per socket and direction
// and one timer for its retries and time-outs.
struct HostResolver::Channel {
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  // What c-ares hands back to the lookup's callback.
  struct Query {
    HostResolver* owner;
    std::string name;
    int generation;  // the servers it was asked of (see setServers)
  };

  HostResolver* owner;
  ares_channel channel = nullptr;
  std::map<ares_socket_t, Watch> watches;
  QTimer timer;

  Channel(HostResolver* resolver, const std::string& servers) : owner(resolver) {
    timer.setSingleShot(true);
    // No socket is ready here; the call lets c-ares handle its due time-outs and retries.
    QObject::connect(&timer, &QTimer::timeout, owner, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
    ares_options options{};
    options.sock_state_cb = &Channel::socketState;
    options.sock_state_cb_data = this;
    if (ares_init_options(&channel, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
      channel = nullptr;
      return;
    }
    if (!servers.empty()) ares_set_servers_ports_csv(channel, servers.c_str());
  }

  ~Channel() {
    // Must come before the loop: closing sockets calls socketState, which still uses watches.
    if (channel) ares_destroy(channel);  // runs the callbacks of lookups in flight
    for (auto& [socket, watch] : watches) {
      delete watch.read;
      delete watch.write;
    }
  }

  static void disable(QSocketNotifier*& notifier) {
    if (!notifier) return;
    // The notifier may be the one whose signal is running: delete it later.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
  }

  QSocketNotifier* watch(ares_socket_t socket, QSocketNotifier::Type type) {
    auto* notifier = new QSocketNotifier(socket, type);
    bool reading = type == QSocketNotifier::Read;
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [this, socket, reading] {
      process(reading ? socket : ARES_SOCKET_BAD, reading ? ARES_SOCKET_BAD : socket);
    });
    return notifier;
  }

  static void socketState(void* data, ares_socket_t socket, int readable, int writable) {
    auto* self = static_cast<Channel*>(data);
    Watch& watch = self->watches[socket];
    if (readable && !watch.read) watch.read = self->watch(socket, QSocketNotifier::Read);
    if (!readable) disable(watch.read);
    if (writable && !watch.write) watch.write = self->watch(socket, QSocketNotifier::Write);
    if (!writable) disable(watch.write);
    // Last, because watch refers into the entry erased here.
    if (!watch.read && !watch.write) self->watches.erase(socket);
  }

  static void answered(void* argument, int status, int, ares_addrinfo* info) {
    auto* query = static_cast<Query*>(argument);
    HostLookupResult result = resultFrom(status, info);
    const int ttl = ttlOf(info);
    if (info) ares_freeaddrinfo(info);
    HostResolver* owner = query->owner;
    std::string name = std::move(query->name);
    const int generation = query->generation;
    delete query;
    // c-ares may call back from inside ares_getaddrinfo, ares_process_fd or ares_destroy. Queueing
    // lets the user's callback start lookups or change servers without destroying the channel
    // under a running call.
    QMetaObject::invokeMethod(
        owner,
        [owner, name, result, ttl, generation] {
          if (generation == owner->m_generation) owner->answered(name, result, ttl);
        },
        Qt::QueuedConnection);
  }

  void start(const std::string& host) {
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    // Sorting would be wasted, as resultFrom picks by family.
    hints.ai_flags = ARES_AI_NOSORT;
    ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, &Channel::answered,
                     new Query{owner, host, owner->m_generation});
    schedule();
  }

  void process(ares_socket_t readable, ares_socket_t writable) {
    ares_process_fd(channel, readable, writable);
    schedule();
  }

  void schedule() {
    timeval buffer{};
    timeval* next = ares_timeout(channel, nullptr, &buffer);
    if (next == nullptr) {
      timer.stop();
      return;
    }
    // Rounded up so the timer does not fire before the time-out is due: 1500 microseconds become 2
    // ms.
    long long ms = static_cast<long long>(next->tv_sec) * 1000 + (next->tv_usec + 999) / 1000;
    // Waking early at the cap is harmless, since process() schedules again.
    timer.start(static_cast<int>(std::min<long long>(ms, 60000)));
  }
};

HostResolver& HostResolver::shared() {
  if (!sharedResolver) {
    ares_library_init(ARES_LIB_INIT_ALL);
    sharedResolver = new HostResolver;
    qAddPostRoutine(destroySharedResolver);
  }
  return *sharedResolver;
}

HostResolver::HostResolver() : m_channel(std::make_unique<Channel>(this, std::string())) {}

HostResolver::~HostResolver() {
  // Callbacks still pending are dropped uncalled. The channel goes next, while the members its
  // callbacks reach still exist.
  m_pending.clear();
  m_channel.reset();
}

int HostResolver::lookup(const std::string& host, Callback done) {
  int id = m_nextId++;
  m_pending.emplace(id, std::move(done));
  const std::string name = lowerName(host);
  if (const auto kept = m_cache.find(name); kept != m_cache.end()) {
    if (kept->second.until > nowMs()) {
      HostLookupResult result = kept->second.result;
      QMetaObject::invokeMethod(this, [this, id, result] { deliver(id, result); }, Qt::QueuedConnection);
      return id;
    }
    m_cache.erase(kept);
  }
  if (m_channel->channel == nullptr) {
    HostLookupResult failed;
    failed.error = "name resolver could not be initialised";
    QMetaObject::invokeMethod(this, [this, id, failed] { deliver(id, failed); }, Qt::QueuedConnection);
    return id;
  }
  std::vector<int>& waiting = m_waiting[name];
  waiting.push_back(id);
  // Only the first lookup of a name sends a query; later ones wait for its answer.
  if (waiting.size() == 1) {
    ++m_queriesSent;
    m_channel->start(name);
  }
  return id;
}

void HostResolver::answered(const std::string& name, const HostLookupResult& result, int ttlSeconds) {
  if (result.outcome == HostLookupResult::Outcome::Found && ttlSeconds > 0)
    m_cache[name] = {result, nowMs() + qint64{ttlSeconds} * 1000};
  const auto waiting = m_waiting.find(name);
  if (waiting == m_waiting.end()) return;
  // Taken out before delivering, as a callback may look up the same name again and needs a fresh
  // list.
  const std::vector<int> ids = std::move(waiting->second);
  m_waiting.erase(waiting);
  for (int id : ids) deliver(id, result);
}

// The query itself runs on and can still fill the cache; deliver() skips the missing id.
void HostResolver::cancel(int id) { m_pending.erase(id); }

void HostResolver::setServers(const std::string& servers) {
  // Answers still due from the old servers are ignored; their lookups end now.
  ++m_generation;
  m_cache.clear();
  HostLookupResult dropped;
  dropped.error = ares_strerror(ARES_ECANCELLED);
  for (const auto& [name, ids] : m_waiting)
    for (int id : ids) QMetaObject::invokeMethod(this, [this, id, dropped] { deliver(id, dropped); }, Qt::QueuedConnection);
  m_waiting.clear();
  // The generation was raised above, so answers this reset forces out no longer match and are
  // ignored.
  m_channel.reset();
  m_channel = std::make_unique<Channel>(this, servers);
}

void HostResolver::deliver(int id, const HostLookupResult& result) {
  auto pending = m_pending.find(id);
  if (pending == m_pending.end()) return;
  Callback done = std::move(pending->second);
  // Removed before the call, so each callback runs at most once and may itself call lookup or
  // cancel.
  m_pending.erase(pending);
  done(result);
}

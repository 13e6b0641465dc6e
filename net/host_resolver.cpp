#include "net/host_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace {

HostResolver* sharedResolver = nullptr;

void destroySharedResolver() {
  delete sharedResolver;
  sharedResolver = nullptr;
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
    int id;
  };

  HostResolver* owner;
  ares_channel channel = nullptr;
  std::map<ares_socket_t, Watch> watches;
  QTimer timer;

  Channel(HostResolver* resolver, const std::string& servers) : owner(resolver) {
    timer.setSingleShot(true);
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
    if (!watch.read && !watch.write) self->watches.erase(socket);
  }

  static void answered(void* argument, int status, int, ares_addrinfo* info) {
    auto* query = static_cast<Query*>(argument);
    HostLookupResult result = resultFrom(status, info);
    if (info) ares_freeaddrinfo(info);
    HostResolver* owner = query->owner;
    int id = query->id;
    delete query;
    QMetaObject::invokeMethod(owner, [owner, id, result] { owner->deliver(id, result); },
                              Qt::QueuedConnection);
  }

  void start(const std::string& host, int id) {
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = ARES_AI_NOSORT;
    ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, &Channel::answered,
                     new Query{owner, id});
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
    long long ms = static_cast<long long>(next->tv_sec) * 1000 + (next->tv_usec + 999) / 1000;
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
  m_pending.clear();
  m_channel.reset();
}

int HostResolver::lookup(const std::string& host, Callback done) {
  int id = m_nextId++;
  m_pending.emplace(id, std::move(done));
  if (m_channel->channel == nullptr) {
    HostLookupResult failed;
    failed.error = "name resolver could not be initialised";
    QMetaObject::invokeMethod(this, [this, id, failed] { deliver(id, failed); }, Qt::QueuedConnection);
  } else {
    m_channel->start(host, id);
  }
  return id;
}

void HostResolver::cancel(int id) { m_pending.erase(id); }

void HostResolver::setServers(const std::string& servers) {
  m_channel.reset();
  m_channel = std::make_unique<Channel>(this, servers);
}

void HostResolver::deliver(int id, const HostLookupResult& result) {
  auto pending = m_pending.find(id);
  if (pending == m_pending.end()) return;
  Callback done = std::move(pending->second);
  m_pending.erase(pending);
  done(result);
}

// HostResolver: name lookups on the GUI thread's event loop through c-ares.
// No threads and no limit on lookups in flight, so 200 slow lookups all run at
// once, and a cancelled lookup is forgotten at once instead of holding a
// worker until the system's resolver gives up.
//
// One resolver serves the whole process (shared()); it lives until the
// QCoreApplication is destroyed. Results always arrive through the event loop,
// never from inside lookup(). A name is asked once at a time (lookups of a
// name already on its way wait for that answer) and an address found is kept
// for the time to live its records gave, since c-ares keeps nothing itself.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a lookup found.
struct HostLookupResult {
  enum class Outcome { Found, NotFound, BadName };
  Outcome outcome = Outcome::NotFound;
  // Found: the first IPv4 address, or the first IPv6 address when there is none.
  QHostAddress address;
  std::string error;  // the resolver's error text when not found
};

class HostResolver : public QObject {
 public:
  using Callback = std::function<void(const HostLookupResult&)>;

  // The process's resolver, made on first use; needs a QCoreApplication.
  static HostResolver& shared();

  // Starts looking up host (a name, not an address literal); done is called
  // once, later, from the event loop. Returns an id for cancel().
  int lookup(const std::string& host, Callback done);
  // Forgets the lookup: done will not be called. Unknown ids are ignored.
  void cancel(int id);
  // Asks these name servers ("127.0.0.1:5300,..." as c-ares reads it) instead of
  // the system's; an empty text goes back to the system's. For tests and the
  // benchmark. Lookups in flight are dropped with a NotFound result.
  void setServers(const std::string& servers);
  // The number of lookups whose callbacks are still due.
  int pendingCount() const { return static_cast<int>(m_pending.size()); }
  // Queries sent to the name servers so far (one a name, not one a lookup).
  int queriesSent() const { return m_queriesSent; }

  ~HostResolver() override;

 private:
  struct Channel;  // the c-ares channel with its socket watchers and timer

  // An address found, and until when (steady clock, ms) it may be used.
  struct Kept {
    HostLookupResult result;
    qint64 until = 0;
  };

  HostResolver();
  void deliver(int id, const HostLookupResult& result);
  // The name servers answered for name: every lookup waiting for it gets the result.
  void answered(const std::string& name, const HostLookupResult& result, int ttlSeconds);

  std::unique_ptr<Channel> m_channel;
  std::map<int, Callback> m_pending;
  std::map<std::string, std::vector<int>> m_waiting;  // by name: lookups awaiting its answer
  std::map<std::string, Kept> m_cache;                // by name
  int m_nextId = 1;
  int m_queriesSent = 0;
  int m_generation = 0;  // raised by setServers
};

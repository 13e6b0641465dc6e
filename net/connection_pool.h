// ConnectionPool: the connections kept open between requests, shared by all
// of a scan's clients, so a free slot takes a kept connection to whatever
// host its next URL goes to (each client used to keep only its own last
// one). Connections are kept per route: an origin's key, or a proxy's route.
//
// Sockets to one host stay within the per-host limit as the host gate keeps
// its requests within it: a request takes a kept connection to its route
// whenever there is one, and only opens a new one when there is none, so
// kept and busy connections together never outnumber the requests the gate
// lets run at once; the pool keeps no more than that limit per route, and
// no more than kMaxKept in all (the oldest goes first). A kept connection
// is closed after its idle limit, on the clock of the wake timers given.
#pragma once

#include <QHostAddress>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/wake_timer.h"
#include "net/transport.h"

class ConnectionPool {
 public:
  // An established connection between requests, unwatched.
  struct Kept {
    QHostAddress address;
    std::unique_ptr<Transport> transport;
  };

  // Twice the scan's 200 streams: a list that mixes many hosts has, at any
  // moment, a few more requests running to some hosts than to others, and a
  // pool that keeps only as many connections as there are streams drops
  // ones that would soon be wanted (on 50 hosts, 18% of requests opened a
  // connection with 200 kept, 3% with 400; bench/pool_reuse).
  static constexpr size_t kMaxKept = 400;
  static constexpr std::chrono::milliseconds kIdleLimit{5000};

  explicit ConnectionPool(WakeTimers& timers = steadyWakeTimers());
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently kept connection of route that is still intact (those
  // the server has closed meanwhile are closed on the way); nothing when
  // there is none.
  std::optional<Kept> take(const std::string& route);
  // Keeps an established connection for route's next request.
  void keep(const std::string& route, Kept connection);
  // Closes every kept connection.
  void closeAll();

  // How long a connection is kept unused (5 s unless set).
  void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }
  // The most connections kept for one route; 0 is kMaxKept.
  void setPerRouteLimit(size_t limit) { m_perRoute = limit; }

  size_t keptCount() const { return m_kept.size(); }
  size_t keptCount(const std::string& route) const;
  // Connections handed out again by take(), since the pool was made.
  std::uint64_t reused() const { return m_reused; }

 private:
  struct Entry {
    std::string route;
    std::uint64_t expiresMs = 0;
    Kept connection;
  };
  using Entries = std::list<Entry>;  // oldest first

  // Closes entry and forgets it in its route's list.
  void drop(Entries::iterator entry);
  // Closes what has been idle too long, and sets the timer to the next end.
  void expire();

  WakeTimers& m_timers;
  std::unique_ptr<WakeTimer> m_timer;
  std::chrono::milliseconds m_idleLimit = kIdleLimit;
  size_t m_perRoute = 0;
  Entries m_kept;
  // Each route's entries, oldest first.
  std::unordered_map<std::string, std::list<Entries::iterator>> m_routes;
  std::uint64_t m_reused = 0;
};

/*
 * Holds idle connections in one list in the order they came, and per route a list of iterators
 * into it. An entry stands in both or in neither, so whatever removes it from one must remove it
 * from the other. keep() adds at the back of both, the limits and the timer drop from the front,
 * and take() hands out from the back of its route.
 */
#include "net/connection_pool.h"

#include <algorithm>
#include <utility>

ConnectionPool::ConnectionPool(WakeTimers& timers) : m_timers(timers) {
  m_timer = m_timers.makeTimer([this] { expire(); });
}

ConnectionPool::~ConnectionPool() {
  m_timer->stop();
  closeAll();
}

size_t ConnectionPool::keptCount(const std::string& route) const {
  const auto found = m_routes.find(route);
  return found == m_routes.end() ? 0 : found->second.size();
}

std::optional<ConnectionPool::Kept> ConnectionPool::take(const std::string& route) {
  const auto found = m_routes.find(route);
  if (found == m_routes.end()) return std::nullopt;
  while (!found->second.empty()) {
    const Entries::iterator entry = found->second.back();
    found->second.pop_back();
    // Moved out before the erase destroys the entry; one that fails the check below closes when
    // this local ends.
    Kept connection = std::move(entry->connection);
    m_kept.erase(entry);
    // A connection the server closed while it was idle is of no more use.
    if (connection.transport->idleIntact()) {
      if (found->second.empty()) m_routes.erase(found);
      ++m_reused;
      return connection;
    }
  }
  m_routes.erase(found);
  return std::nullopt;
}

void ConnectionPool::keep(const std::string& route, Kept connection) {
  const std::uint64_t now = m_timers.clock().nowMs();
  m_kept.push_back({route, now + static_cast<std::uint64_t>(m_idleLimit.count()), std::move(connection)});
  std::list<Entries::iterator>& ofRoute = m_routes[route];
  ofRoute.push_back(std::prev(m_kept.end()));
  const size_t perRoute = m_perRoute ? std::min(m_perRoute, kMaxKept) : kMaxKept;
  if (ofRoute.size() > perRoute) drop(ofRoute.front());
  if (m_kept.size() > kMaxKept) drop(m_kept.begin());
  // A timer already set is left alone: if its entry was taken meanwhile, expire() finds nothing
  // due and sets it for the new front.
  if (!m_timer->wakeTime()) m_timer->wakeAt(m_kept.front().expiresMs);
}

void ConnectionPool::drop(Entries::iterator entry) {
  const auto route = m_routes.find(entry->route);
  route->second.remove(entry);
  if (route->second.empty()) m_routes.erase(route);
  // Last, because entry->route is read above.
  m_kept.erase(entry);  // the transport closes its connection
}

void ConnectionPool::closeAll() {
  m_timer->stop();
  m_routes.clear();
  m_kept.clear();
}

void ConnectionPool::expire() {
  const std::uint64_t now = m_timers.clock().nowMs();
  while (!m_kept.empty() && m_kept.front().expiresMs <= now) drop(m_kept.begin());
  if (!m_kept.empty()) m_timer->wakeAt(m_kept.front().expiresMs);
}

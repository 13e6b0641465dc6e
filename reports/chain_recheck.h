// Checking some origin URLs again (after a network blip or a rate limit) and
// putting their new redirect chains where the old ones stood, every other row
// kept. The window and trelvo-cli both run it around an ordinary scan: begin()
// takes the rows aside and queues the URLs, the scan records the new chains,
// finish() joins them into the rows kept aside.
#pragma once

#include <vector>

#include "base/result_rows.h"
#include "base/url_queue.h"

// Whether the final result of the chain that originRow starts is a failure
// that may pass on another try: the request failed or timed out, or the
// chain ended in a 5xx (or, with rateLimited, in a 429). A redirect loop
// is no such failure.
bool failedForRecheck(const ResultRows& rows, int originRow, bool rateLimited);

// The origin rows of the chains whose final result failedForRecheck, in row
// order.
std::vector<int> failedOrigins(const ResultRows& rows, bool rateLimited);

// The origin rows of the chains the given rows belong to (a hop stands for
// its chain), each once, in row order.
std::vector<int> originsOfRows(const ResultRows& rows, const std::vector<int>& anyRows);

// The rows a re-check leaves as they were, with the new chains put in place.
// Rows never move within one ResultRows: finish() builds the joined rows
// anew, each new chain taking its old chain's place (its origin row's
// position, the old chain's id, the old hops dropped wherever they stood).
class ChainRecheck {
 public:
  // Moves rows aside (rows is left empty, ready for the scan) and queues
  // the origin URLs of originRows into queue, emptied and sorted first. A
  // chain that shares its id with another origin row (a hand-made report)
  // cannot be told apart from it and is left out. Returns how many URLs
  // were queued; 0 leaves rows where they were.
  int begin(ResultRows& rows, const std::vector<int>& originRows, UrlQueue& queue);
  // Whether begin() took rows aside and finish() has not run yet.
  bool active() const { return m_active; }
  // After the scan: rows (what the re-check recorded) become the rows taken
  // aside, each chain replaced by the one recorded for its origin URL
  // (matched ignoring case). A chain whose URL got no new origin row (the
  // scan was aborted before it) keeps its old rows. Returns the number of
  // chains replaced.
  int finish(ResultRows& rows);

 private:
  ResultRows m_before;
  std::vector<int> m_chains;  // ids of the chains to replace, in m_before
  bool m_active = false;
};

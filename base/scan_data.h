// The records a scan works on and the rest of the program reads: the queue,
// the result rows, the finished URLs and the status-bar counters. (The
// request slots are the controller's own.)
// One instance lives as long as the program (the window or the terminal front
// end owns it), touched only on the GUI thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/result_rows.h"
#include "base/url_queue.h"

// The URLs of origin requests recorded in this scan, compared ignoring case;
// its count is the "Finished" figure.
class CheckedUrls {
 public:
  void add(std::string_view url);
  bool contains(std::string_view url) const;
  int count() const { return static_cast<int>(m_folded.size()); }
  void clear() { m_folded.clear(); }

 private:
  std::unordered_set<std::string> m_folded;
};

struct ScanData {
  UrlQueue urlQueue;
  ResultRows resultRows;
  CheckedUrls checkedUrls;
  int TotalUrls = 0;
  int RedirectCount = 0;
  int DispatchCount = 0;
  std::string StatusText;
};

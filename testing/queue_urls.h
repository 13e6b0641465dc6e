// The URLs waiting in a UrlQueue, in queue order: what the intake tests
// compare, the hop marks left aside.
#pragma once

#include <string>
#include <vector>

#include "base/url_queue.h"

inline std::vector<std::string> queueUrls(const UrlQueue& queue) {
  std::vector<std::string> urls;
  for (const QueueEntry& entry : queue.entries()) urls.push_back(entry.url);
  return urls;
}

/*
 * Formats the counters and status as labelled panel texts, in the order StatusPanels declares
 * them.
 */
#include "base/status_panels.h"

StatusPanels makeStatusPanels(int totalUrls, int redirectCount, int finished, const std::string& statusText) {
  return {"URLs: " + std::to_string(totalUrls) + "  Redirects: " + std::to_string(redirectCount),
          "Finished: " + std::to_string(finished), "Status: " + statusText};
}

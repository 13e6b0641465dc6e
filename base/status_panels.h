// The texts of the status bar's first three panels, built from the scan's
// counters: one place for the scan controller and for an opened report, so
// both show exactly the same wording.
#pragma once

#include <string>

struct StatusPanels {
  std::string urls;      // "URLs: 3  Redirects: 2"
  std::string finished;  // "Finished: 3"
  std::string status;    // "Status: Completed"
};

StatusPanels makeStatusPanels(int totalUrls, int redirectCount, int finished, const std::string& statusText);

// trelvo-cli's command line: what to read, what to write and the settings the
// flags override. Parsing only; main.cpp does the work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "intake/shard.h"
#include "reports/final_result.h"
#include "scan/scan_options.h"
#include "settings/settings.h"

struct CliOptions {
  std::string source;  // a file, or "-" for standard input; empty: the --expect map's URLs
  std::vector<std::string> sitemaps;  // --sitemap URLs: read, and their page URLs checked as the list
  bool list = false;   // print the queue after intake and stop
  bool open = false;   // source is a report to load, no scan
  std::string reportFile;
  std::string csvFile;
  std::string redirectsCsvFile;
  std::string htmlFile;
  std::string jsonlFile;  // "-": standard output
  std::optional<FinalClassSet> failOn;
  std::optional<int> failOnCertDays;  // --fail-on cert-expiring:DAYS
  bool failOnNoindex = false;             // --fail-on noindex
  bool failOnCanonicalElsewhere = false;  // --fail-on canonical-elsewhere
  std::string expectFile;
  std::optional<Shard> shard;
  std::string compareOld, compareNew;  // --compare: both set
  std::string mergeOut;                // --merge: the inputs are in mergeInputs
  std::string recheck;                 // --recheck: a report whose failed origin URLs are checked again
  bool recheckRateLimited = false;     // --recheck-429: those that ended in a 429 too
  std::vector<std::string> mergeInputs;
  std::string settingsDir;
  // The scan journal: --journal FILE, else beside the first output file
  // (its name and ".journal"); none without either.
  std::string journalFile;
  bool noJournal = false;     // --no-journal
  std::string resumeJournal;  // --resume: go on with the scan that journal holds
  std::string caFile;
  std::optional<int> streams;
  std::optional<int> timeout;
  std::optional<int> maxRedirects;
  std::optional<bool> head;
  std::optional<std::string> httpVersion;  // "1.0" or "1.1"
  std::optional<std::string> agent;
  std::vector<std::string> headerLines;  // non-empty turns the added lines on
  std::optional<bool> keepAlive;
  std::optional<int> perHost;
  std::optional<int> perHostRate;
  std::optional<int> retryAfter;
  std::optional<std::string> proxy;    // --proxy: a URL, or "" for none
  std::optional<std::string> noProxy;  // --no-proxy: the hosts reached without a proxy
  bool chainCookies = false;
  bool tlsFacts = false;  // --tls-facts (also turned on by --fail-on cert-expiring:DAYS)
  bool pageSignals = false;  // --page-signals (also turned on by --fail-on noindex or canonical-elsewhere)
  bool followRefresh = false;  // --follow-refresh
  std::optional<int> refreshMaxDelay;  // --refresh-max-delay N
  bool help = false;
  bool version = false;
};

// The --help text; its ranges come from the settings' declarations.
extern const std::string kCliUsage;

// Parses argv[1..]; on a usage error returns nothing and sets error to a
// message for standard error.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& args, std::string& error);

// The proxy of a run, which comes from the flags and the environment, never
// from the window's settings (its password is in the desktop's secret store,
// out of a terminal's reach): --proxy URL is "this proxy", --proxy '' none;
// without --proxy the environment's proxy variables (readProxyEnvironment),
// as other command-line tools read them, when one of them names a proxy,
// else none. Puts the choice into settings, the URL without its password,
// so the summary tells it, and returns the password given in --proxy, for
// the scan alone.
std::optional<std::string> applyProxyFlags(const CliOptions& options, Settings& settings,
                                           const std::vector<std::pair<std::string, std::string>>& environment);
// The scan's options of a run: the password joined to the proxy URL again,
// and --no-proxy in place of the environment's no_proxy.
void completeProxyOptions(const CliOptions& options, const std::optional<std::string>& password, ScanOptions& scan);

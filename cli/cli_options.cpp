/*
 * Turns the command line's arguments into a CliOptions, or into one error text, and later lays the
 * proxy flags over the settings and the scan's options. parseCliOptions goes through the arguments
 * once, checking each value on its own, and then checks which options may stand together in the
 * chosen mode. The proxy flags take two further steps: applyProxyFlags picks the proxy mode and
 * hands the password back apart from the settings, and completeProxyOptions joins that password to
 * the scan's proxy URL. The second step therefore needs the first one's result, and a ScanOptions
 * that already carries the chosen mode.
 */
#include "cli/cli_options.h"

#include <algorithm>

#include "base/proxy_url.h"
#include "base/text_utils.h"
#include "settings/setting_table.h"

namespace {

// " from to" of a setting's range, as the usage text writes it.
std::string range(const IntSetting& setting) {
  // Both the usage text and the errors for numbers take their limits from here, so a limit changed
  // in the setting table shows in both without an edit in this file.
  return std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum);
}

}  // namespace

// Joined at run time because the ranges come from the setting table. The rest is plain text that
// nothing checks against the parser, so an option added, renamed or removed below has to be
// changed here by hand.
const std::string kCliUsage =
    "usage: trelvo-cli [options] SOURCE\n"
    "usage: trelvo-cli [options] --sitemap URL...\n"
    "usage: trelvo-cli --compare OLD.trelvo NEW.trelvo [--csv FILE] [--jsonl FILE]\n"
    "usage: trelvo-cli --merge OUT.trelvo IN.trelvo...\n"
    "usage: trelvo-cli --recheck REPORT.trelvo --report OUT.trelvo [options]\n"
    "  SOURCE                 a URL list file routed by extension (.txt .csv .htm .html .xml),\n"
    "                         a report (.trelvo) whose origin URLs are queued, or - for lines\n"
    "                         on standard input\n"
    "  --sitemap URL          fetch the sitemap or sitemap index at URL (nested sitemaps,\n"
    "                         .gz files and packed answers followed, within limits) and\n"
    "                         check every page URL it lists, in place of SOURCE\n"
    "                         (repeatable); sitemaps not read go to standard error as\n"
    "                         \"sitemap URL: reason\" lines\n"
    "  --list                 print the queue after intake, one entry a line, and exit\n"
    "  --open                 SOURCE is a report: load it, no scan\n"
    "  --report FILE          write the report after the scan (or of the opened report)\n"
    "  --csv FILE             write the results CSV (every origin line in recording order)\n"
    "  --redirects-csv FILE   write the redirects CSV of those lines\n"
    "  --html FILE            write the HTML report of those lines (one page, no other files)\n"
    "  --jsonl FILE           write every row, origin or hop, as one JSON object a line as it\n"
    "                         is recorded (- for standard output); fields of version 1 in the\n"
    "                         guide. Texts are UTF-8: a byte of invalid UTF-8 that a server\n"
    "                         or list sent is written as U+FFFD, control codes are escaped\n"
    "  --fail-on CLASSES      exit with code 3 when an origin URL's final result is in one of\n"
    "                         CLASSES, a comma-separated list of 2xx 3xx 4xx 5xx failed\n"
    "                         timeout loop other (e.g. 4xx,5xx,failed,timeout,loop)\n"
    "                         or cert-expiring:DAYS: an https row's certificate has at most\n"
    "                         DAYS days left (turns --tls-facts on; e.g. 5xx,cert-expiring:14)\n"
    "                         or noindex, canonical-elsewhere: the final page of an origin\n"
    "                         URL's chain asks not to be indexed, or names another URL as its\n"
    "                         canonical (both turn --page-signals on)\n"
    "  --expect MAP           a CSV file of URL and expected final URL a line: each origin's\n"
    "                         final URL is compared with its expected one (ignoring case);\n"
    "                         a mismatch gives exit code 3 and is marked in --csv (two more\n"
    "                         columns) and --jsonl; without SOURCE the map's URLs are the list\n"
    "  --shard K/N            check only the entries whose URL hash falls in shard K of N\n"
    "                         (K from 0 to N-1): the same split on every machine, every run\n"
    "  --compare OLD NEW      list per origin URL what changed between two reports (new,\n"
    "                         gone, status, final URL, chain length, loop): as CSV with --csv,\n"
    "                         as JSON Lines with --jsonl, else as lines on standard output;\n"
    "                         the counts a kind go to standard error\n"
    "  --merge OUT IN...      join shard reports into the report OUT, chain ids renumbered\n"
    "  --recheck REPORT       check again the origin URLs of REPORT whose final result is\n"
    "                         failed, timeout or 5xx, with these options; each new chain takes\n"
    "                         its old chain's place, every other row stays; the outputs\n"
    "                         (--report, --csv, ...) hold the whole report\n"
    "  --recheck-429          with --recheck: the URLs that ended in a 429 too\n"
    "  --streams N            requests at once, " + range(setting::StreamCount) + "\n"
    "  --timeout S            connection timeout in seconds, " + range(setting::ConnectionTimeout) + "\n"
    "  --max-redirects N      redirect hops followed per URL, " + range(setting::MaxRedirections) + "\n"
    "  --head                 HEAD requests instead of GET\n"
    "  --http-version V       1.0 or 1.1\n"
    "  --agent TEXT           the User-Agent text (empty: no User-Agent line)\n"
    "  --header LINE          a line added to every request (repeatable)\n"
    "  --keep-alive           keep connections open for the next request to the same host\n"
    "  --tls-facts            record each https row's TLS protocol, cipher, certificate issuer,\n"
    "                         expiry and days left, and whether OCSP was stapled: added\n"
    "                         columns in --csv and --html, a \"tls\" field in --jsonl\n"
    "  --page-signals         read the head of HTML pages a GET answers 2xx (up to </head>,\n"
    "                         64 KiB of text): canonical, robots and title, also from the\n"
    "                         Link and X-Robots-Tag headers; nothing is read with --head\n"
    "  --follow-refresh       follow a Refresh header (and with --page-signals a meta refresh)\n"
    "                         as a redirect hop when its delay is at most --refresh-max-delay\n"
    "  --refresh-max-delay N  the longest refresh delay followed, in seconds, " + range(setting::refreshMaxDelay) + "\n"
    "  --per-host N           at most N requests at once to one host, " + range(setting::perHostConnections) + "\n"
    "                         (0: no limit)\n"
    "  --per-host-rate R      at most R new requests a second to one host, " + range(setting::perHostRate) + "\n"
    "                         (0: no limit)\n"
    "  --retry-after N        wait and retry, at most N times, when a server answers 429 or 503\n"
    "                         with Retry-After, " + range(setting::retryAfterMax) + " (0: off)\n"
    "  --proxy URL            send every request through this proxy: http://, https://,\n"
    "                         socks5:// or socks5h:// (the proxy looks the names up), a\n"
    "                         user:password@ before the host when it asks for one (others on\n"
    "                         this machine can read a command line: https_proxy hides it\n"
    "                         better); '' for none. Without it: the http_proxy, https_proxy,\n"
    "                         all_proxy and no_proxy variables (either case)\n"
    "  --no-proxy LIST        hosts reached without the proxy, comma-separated: names,\n"
    "                         .domains, addresses, ranges such as 10.0.0.0/8, * for all\n"
    "  --chain-cookies        send the cookies a redirect's Set-Cookie lines set with the\n"
    "                         later requests of the same chain (off: no Cookie line)\n"
    "  --settings-dir DIR     start from the settings files in DIR instead of the window's\n"
    "                         ($XDG_CONFIG_HOME/trelvo, ~/.config/trelvo by default; a copy\n"
    "                         outside /usr: beside itself while its folder is writable)\n"
    "  --ca-file PEM          trust this CA as well\n"
    "  --journal FILE         keep the scan's journal in FILE (by default beside the first\n"
    "                         output file, with .journal added): the rows recorded so far,\n"
    "                         removed once the outputs are written\n"
    "  --no-journal           keep no journal\n"
    "  --resume JOURNAL       go on with an interrupted scan (killed, Ctrl+C, a full disk):\n"
    "                         its rows are kept, only the URLs not yet done are checked, with\n"
    "                         the scan's own options, and its outputs are written whole\n"
    "  --help                 this text\n"
    "  --version              print the version and exit\n"
    "exit codes: 0 done, 1 an output could not be written (then none is), a report could\n"
    "not be read or the proxy could not be reached, 2 bad usage or no valid URL, 3 --fail-on\n"
    "or --expect found URLs (after every output is written), 130 stopped by Ctrl+C or SIGTERM\n"
    "(outputs still written)\n";

namespace {

// Accepts text that parseInteger can read and that the setting allows. On failure value keeps what
// it held, and the caller words the error, since only it knows the option's name.
bool parseRange(const std::string& text, const IntSetting& setting, int& value) {
  const auto number = parseInteger(text);
  if (!number || !setting.allows(*number)) return false;
  value = *number;
  return true;
}

}  // namespace

// Returns the options, or nullopt with error saying why. The arguments are expected without the
// program's name, which the count in the --resume check relies on. When an option is repeated the
// later value replaces the earlier one, except for --header and --sitemap, which collect theirs in
// the order given.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& args, std::string& error) {
  CliOptions options;
  std::vector<std::string> positionals;
  // The value lambda below also moves k, so an option's value is skipped here and not read as an
  // option itself.
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // Takes the next argument as it stands, even an empty one or one that begins with a dash:
    // "--agent --head" sets the agent to "--head" and does not ask for HEAD requests. Only the end
    // of the arguments counts as a missing value.
    auto value = [&](std::string& out) {
      if (k + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++k];
      return true;
    };
    // Writes to an optional so that a number given on the command line can be told from one left
    // out. out is set only after the range check has passed.
    auto number = [&](const IntSetting& setting, std::optional<int>& out) {
      std::string text;
      if (!value(text)) return false;
      int parsed = 0;
      if (!parseRange(text, setting, parsed)) {
        error = arg + " must be a whole number from " + range(setting) + ", not '" + text + "'";
        return false;
      }
      out = parsed;
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--open") {
      options.open = true;
    } else if (arg == "--head") {
      options.head = true;
    } else if (arg == "--report") {
      if (!value(options.reportFile)) return std::nullopt;
    } else if (arg == "--csv") {
      if (!value(options.csvFile)) return std::nullopt;
    } else if (arg == "--redirects-csv") {
      if (!value(options.redirectsCsvFile)) return std::nullopt;
    } else if (arg == "--html") {
      if (!value(options.htmlFile)) return std::nullopt;
    } else if (arg == "--jsonl") {
      if (!value(options.jsonlFile)) return std::nullopt;
    } else if (arg == "--fail-on") {
      if (!value(text)) return std::nullopt;
      // cert-expiring:DAYS, noindex and canonical-elsewhere may stand anywhere
      // in the list; the rest are classes.
      std::string classes;
      // The end is included in the condition so that an empty text still yields one empty item.
      // With "5xx,cert-expiring:14" the comma is found at 3, giving "5xx" and from = 4; the next
      // search finds none, min turns that into the length 20, and from becomes 21, which ends the
      // loop.
      for (size_t from = 0; from <= text.size();) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        from = comma + 1;
        const std::string_view name = trimBlanks(item);
        constexpr std::string_view kCertExpiring = "cert-expiring:";
        // The prefix is compared without regard to case, and substr simply stops at the end of a
        // shorter item, so "5xx" is compared whole and does not match.
        if (asciiLower(name.substr(0, kCertExpiring.size())) == kCertExpiring) {
          // Zero days is accepted; a negative number, an empty rest or other text is refused.
          const auto days = parseInteger(name.substr(kCertExpiring.size()));
          if (!days || *days < 0) {
            error = "--fail-on: cert-expiring needs a whole number of days from 0, not '" +
                    std::string(name.substr(kCertExpiring.size())) + "'";
            return std::nullopt;
          }
          options.failOnCertDays = *days;
          // The condition compares days left on a certificate, which are recorded only with the
          // TLS facts on, so asking for it turns them on.
          options.tlsFacts = true;
        } else if (asciiLower(name) == "noindex") {
          options.failOnNoindex = true;
          // Whether a page asks not to be indexed is known only from the page signals, so they are
          // turned on with the condition.
          options.pageSignals = true;
        } else if (asciiLower(name) == "canonical-elsewhere") {
          options.failOnCanonicalElsewhere = true;
          options.pageSignals = true;
        } else {
          // What is left is joined again with commas for the class parser, so "4xx,noindex,failed"
          // reaches it as "4xx,failed". Items keep their own case and blanks.
          classes += (classes.empty() ? "" : ",") + item;
        }
      }
      // With "noindex" alone no classes remain and failOn stays unset. When there is neither a
      // class nor one of the special conditions, the empty list still goes to parseFinalClasses,
      // which then decides about it.
      if (!classes.empty() || (!options.failOnCertDays && !options.failOnNoindex && !options.failOnCanonicalElsewhere)) {
        std::string why;
        options.failOn = parseFinalClasses(classes, why);
        if (!options.failOn) {
          error = "--fail-on: " + why;
          return std::nullopt;
        }
      }
    } else if (arg == "--sitemap") {
      if (!value(text)) return std::nullopt;
      options.sitemaps.push_back(text);
    } else if (arg == "--expect") {
      if (!value(options.expectFile)) return std::nullopt;
    } else if (arg == "--shard") {
      if (!value(text)) return std::nullopt;
      // parseShard gets error itself, so its reason reaches the caller without the option's name
      // being put before it here.
      options.shard = parseShard(text, error);
      if (!options.shard) return std::nullopt;
    } else if (arg == "--compare") {
      // The two calls consume two arguments, OLD first, because || evaluates from left to right.
      // If just one file follows, the second call reports that --compare needs a value.
      if (!value(options.compareOld) || !value(options.compareNew)) return std::nullopt;
    } else if (arg == "--merge") {
      // Only OUT is taken as the option's value. The reports to join arrive as positionals, so
      // "--merge all a b" gives mergeOut "all" and the inputs "a" and "b".
      if (!value(options.mergeOut)) return std::nullopt;
    } else if (arg == "--recheck") {
      if (!value(options.recheck)) return std::nullopt;
    } else if (arg == "--recheck-429") {
      options.recheckRateLimited = true;
    } else if (arg == "--settings-dir") {
      if (!value(options.settingsDir)) return std::nullopt;
    } else if (arg == "--journal") {
      if (!value(options.journalFile)) return std::nullopt;
    } else if (arg == "--no-journal") {
      options.noJournal = true;
    } else if (arg == "--resume") {
      if (!value(options.resumeJournal)) return std::nullopt;
    } else if (arg == "--ca-file") {
      if (!value(options.caFile)) return std::nullopt;
    } else if (arg == "--streams") {
      if (!number(setting::StreamCount, options.streams)) return std::nullopt;
    } else if (arg == "--timeout") {
      if (!number(setting::ConnectionTimeout, options.timeout)) return std::nullopt;
    } else if (arg == "--max-redirects") {
      if (!number(setting::MaxRedirections, options.maxRedirects)) return std::nullopt;
    } else if (arg == "--keep-alive") {
      options.keepAlive = true;
    } else if (arg == "--tls-facts") {
      options.tlsFacts = true;
    } else if (arg == "--page-signals") {
      options.pageSignals = true;
    } else if (arg == "--follow-refresh") {
      options.followRefresh = true;
    } else if (arg == "--refresh-max-delay") {
      if (!number(setting::refreshMaxDelay, options.refreshMaxDelay)) return std::nullopt;
    } else if (arg == "--per-host") {
      if (!number(setting::perHostConnections, options.perHost)) return std::nullopt;
    } else if (arg == "--per-host-rate") {
      if (!number(setting::perHostRate, options.perHostRate)) return std::nullopt;
    } else if (arg == "--retry-after") {
      if (!number(setting::retryAfterMax, options.retryAfter)) return std::nullopt;
    } else if (arg == "--proxy") {
      if (!value(text)) return std::nullopt;
      // An empty value skips the check because it is a valid choice: it asks for no proxy, and is
      // stored as an empty string so that it differs from the option being absent.
      if (!text.empty()) {
        if (const std::string problem = proxyUrlProblem(text); !problem.empty()) {
          error = "--proxy: " + problem;
          return std::nullopt;
        }
      }
      options.proxy = std::string(trimBlanks(text));
    } else if (arg == "--no-proxy") {
      if (!value(text)) return std::nullopt;
      if (text.find_first_of("\r\n") != std::string::npos) {
        error = "--no-proxy takes one line";
        return std::nullopt;
      }
      if (const std::string problem = noProxyProblem(text); !problem.empty()) {
        error = "--no-proxy: " + problem;
        return std::nullopt;
      }
      options.noProxy = text;
    } else if (arg == "--chain-cookies") {
      options.chainCookies = true;
    } else if (arg == "--http-version") {
      if (!value(text)) return std::nullopt;
      // Compared as text, so other spellings such as "1" or "1.10" are refused.
      if (text != "1.0" && text != "1.1") {
        error = "--http-version must be 1.0 or 1.1, not '" + text + "'";
        return std::nullopt;
      }
      options.httpVersion = text;
    } else if (arg == "--agent") {
      if (!value(text)) return std::nullopt;
      // A line break in the value would end the User-Agent line and start another header line in
      // the request. An empty value passes, since it asks for no such line.
      if (text.find_first_of("\r\n") != std::string::npos) {
        error = "--agent takes one line";
        return std::nullopt;
      }
      options.agent = text;
    } else if (arg == "--header") {
      if (!value(text)) return std::nullopt;
      // Each --header adds exactly one line to the request; a line break inside would make it
      // several.
      if (text.find_first_of("\r\n") != std::string::npos) {
        error = "--header takes one line";
        return std::nullopt;
      }
      options.headerLines.push_back(text);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      // Refusing unknown options keeps a mistyped one from being taken for a SOURCE.
      error = "unknown option " + arg;
      return std::nullopt;
    } else {
      // A lone dash ends up here as well, since it names standard input and is no option.
      positionals.push_back(arg);
    }
  }
  // These two need no SOURCE, so they return before the checks of combinations. The loop has read
  // every argument by then, so a bad value beside --help is still reported as an error.
  if (options.help || options.version) return options;
  if (!options.resumeJournal.empty()) {
    // The journal holds the scan's own options; others would make it another scan.
    if (args.size() != 2) {
      // The option and its file make two arguments, so any other count means that something else
      // was given too.
      error = "--resume takes no other option: the scan goes on as it was started";
      return std::nullopt;
    }
    // Returning here passes over the check for a SOURCE, which a resumed scan does not need.
    return options;
  }
  // Returns true, with error set, when the mode was given an option it cannot use. The first one
  // set in the list's order is named, not the first on the command line. An option missing from a
  // mode's list is accepted silently, so a new option has to be considered for each list below.
  const auto refuse = [&](const char* mode, std::initializer_list<std::pair<const char*, bool>> given) {
    for (const auto& [flag, set] : given)
      if (set) {
        error = std::string(mode) + " does not take " + flag;
        return true;
      }
    return false;
  };
  // A mode counts as chosen when its file name is not empty; no separate flag is kept for it.
  const bool comparing = !options.compareOld.empty();
  const bool merging = !options.mergeOut.empty();
  if (comparing && merging) {
    error = "--compare and --merge exclude each other";
    return std::nullopt;
  }
  if (comparing || merging) {
    const char* mode = comparing ? "--compare" : "--merge";
    // The first list holds for both modes. --csv and --jsonl are refused for merging alone,
    // because a comparison writes its result through them.
    if (refuse(mode, {{"--list", options.list},
                      {"--open", options.open},
                      {"--report", !options.reportFile.empty()},
                      {"--redirects-csv", !options.redirectsCsvFile.empty()},
                      {"--html", !options.htmlFile.empty()},
                      {"--fail-on", options.failOn.has_value() || options.failOnCertDays.has_value()},
                      {"--expect", !options.expectFile.empty()},
                      {"--shard", options.shard.has_value()},
                      {"--recheck", !options.recheck.empty()},
                      {"--sitemap", !options.sitemaps.empty()}}) ||
        (merging && refuse(mode, {{"--csv", !options.csvFile.empty()}, {"--jsonl", !options.jsonlFile.empty()}})))
      return std::nullopt;
    // Both files of a comparison were already taken as the option's values, so anything left over
    // is a mistake.
    if (comparing && !positionals.empty()) {
      error = "--compare takes no SOURCE";
      return std::nullopt;
    }
    if (merging && positionals.empty()) {
      error = "--merge needs at least one report to join";
      return std::nullopt;
    }
    // For a comparison this list is empty, because leftover positionals were refused above.
    options.mergeInputs = positionals;
    return options;
  }
  if (options.recheckRateLimited && options.recheck.empty()) {
    error = "--recheck-429 needs --recheck";
    return std::nullopt;
  }
  // The report named by --recheck supplies the URLs, so this mode returns before a SOURCE is asked
  // for and refuses everything else that would supply or split a list. Output options and --expect
  // are left alone.
  if (!options.recheck.empty()) {
    if (refuse("--recheck", {{"SOURCE", !positionals.empty()},
                             {"--list", options.list},
                             {"--open", options.open},
                             {"--shard", options.shard.has_value()},
                             {"--sitemap", !options.sitemaps.empty()}}))
      return std::nullopt;
    return options;
  }
  if (positionals.size() > 1) {
    error = "only one SOURCE may be given";
    return std::nullopt;
  }
  if (!options.sitemaps.empty() && (!positionals.empty() || options.open)) {
    // The condition above has two causes. Without positionals it can only have been --open;
    // otherwise a SOURCE was given beside the sitemaps, and that is the one reported even if
    // --open is set as well.
    error = positionals.empty() ? "--open does not take --sitemap" : "--sitemap is the list: no SOURCE besides it";
    return std::nullopt;
  }
  // The URLs can also come from the --expect map or from sitemaps, so a missing SOURCE is an error
  // only when none of the three is there.
  if (positionals.empty() && options.expectFile.empty() && options.sitemaps.empty()) {
    error = "no SOURCE given";
    return std::nullopt;
  }
  // source stays empty when the map or the sitemaps are the list, which the --open check below
  // relies on.
  if (!positionals.empty()) options.source = positionals.front();
  if (options.open && options.list) {
    error = "--open and --list exclude each other";
    return std::nullopt;
  }
  // Reached by "--open --expect FILE": the map stands in for a list to check, but there is no
  // report to open.
  if (options.open && options.source.empty()) {
    error = "--open needs the report as SOURCE";
    return std::nullopt;
  }
  if (options.open && options.shard) {
    error = "--open does not take --shard: a shard is taken of a list to check";
    return std::nullopt;
  }
  return options;
}

// Sets the proxy fields of the settings for this run and returns the password of a --proxy URL on
// its own, so that the settings get the URL that splitProxyPassword separated from it. Returns
// nullopt when the environment decides or no proxy is used. The caller keeps the result for
// completeProxyOptions.
std::optional<std::string> applyProxyFlags(const CliOptions& options, Settings& settings,
                                           const std::vector<std::pair<std::string, std::string>>& environment) {
  // The flag can only turn this on; without it the value from the settings stays.
  if (options.chainCookies) settings.chainCookies = true;
  // Cleared before any branch, so a proxy or an exception list already in the settings does not
  // carry over, whichever mode is chosen below.
  settings.proxyUrl.clear();
  settings.noProxy.clear();
  if (!options.proxy) {
    // A no_proxy alone, an empty variable or HTTP_PROXY in capitals (which
    // is not read: a web server puts a request's Proxy line there for its
    // scripts) names no proxy: the summary then stays as it was.
    const bool namesProxy = std::any_of(environment.begin(), environment.end(), [](const auto& variable) {
      // Names are compared exactly and the value must not be empty. With only HTTP_PROXY and
      // no_proxy set the result is kNoProxy; a filled https_proxy beside them makes it
      // kEnvironmentProxy.
      const std::string& name = variable.first;
      return name != "no_proxy" && name != "NO_PROXY" && name != "HTTP_PROXY" && !variable.second.empty();
    });
    settings.proxyMode = namesProxy ? kEnvironmentProxy : kNoProxy;
    return std::nullopt;
  }
  // An empty --proxy differs from a missing one: it switches the proxy off even when the
  // environment names one.
  if (options.proxy->empty()) {
    settings.proxyMode = kNoProxy;
    return std::nullopt;
  }
  ProxyUrlParts parts = splitProxyPassword(*options.proxy);
  settings.proxyMode = kThisProxy;
  settings.proxyUrl = parts.url;
  // The exceptions go into the settings only beside a proxy given by flag. For a proxy from the
  // environment, --no-proxy is applied by completeProxyOptions.
  settings.noProxy = options.noProxy.value_or("");
  return parts.password;
}

// Finishes the scan's own copy of the proxy options, after applyProxyFlags has chosen the mode. At
// most one of the two steps applies, as each belongs to a different mode; with kNoProxy nothing
// changes.
void completeProxyOptions(const CliOptions& options, const std::optional<std::string>& password, ScanOptions& scan) {
  // Without a password the URL is left as it is. The joined URL goes into the scan's options and
  // not back into the settings.
  if (scan.proxyMode == kThisProxy && password) scan.proxyUrl = withProxyPassword(scan.proxyUrl, *password);
  if (scan.proxyMode == kEnvironmentProxy && options.noProxy) {
    // Both spellings are removed before the flag's list is added, so the flag replaces the
    // environment's exceptions and does not add to them. An empty --no-proxy therefore leaves an
    // empty list in their place.
    std::erase_if(scan.proxyEnvironment, [](const auto& variable) {
      return variable.first == "no_proxy" || variable.first == "NO_PROXY";
    });
    scan.proxyEnvironment.emplace_back("no_proxy", *options.noProxy);
  }
}

// Expected destinations: a redirect map (the usual plan of a site migration)
// as a CSV file whose lines hold a URL and, in the second cell, the final URL
// its redirect chain should end at. trelvo-cli --expect checks every origin's
// final URL against it; the map's URLs can also be the list to check. URLs
// are looked up and compared as the queue's duplicates rule compares them.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/url_queue.h"
#include "intake/url_intake.h"

class ExpectedUrls {
 public:
  struct Entry {
    std::string url;       // trimmed of codes 0 to 32, passing the URL test
    std::string expected;  // absolute; empty when the line gives none
  };

  // Reads the map: the delimiter is the one of comma, tab, semicolon and
  // bar that splits most of the first lines into a URL and a second cell
  // (URLs may hold the other candidates of the CSV routes, "-" or "&").
  // Cells are read as the CSV route reads them, then trimmed of codes 0 to
  // 32. A line whose first cell fails the URL test (a caption line) is
  // skipped; an expected URL without a scheme is resolved against its URL,
  // as a Location is; of URLs equal ignoring case the first line counts.
  // Throws Error when the file cannot be read, "File is empty" when it has
  // no line.
  static ExpectedUrls read(const QString& fileName);
  // The same from the file's text (tests, standard input).
  static ExpectedUrls fromText(std::string_view text);

  // The entries in file order, each URL once.
  const std::vector<Entry>& entries() const { return m_entries; }
  // How many entries hold an expected URL.
  int expectationCount() const { return m_expectations; }
  // The expected final URL of an origin URL (found ignoring case); nullptr
  // when the map has none for it.
  const std::string* expectedFor(std::string_view url) const;

 private:
  void add(std::string url, std::string expected);

  std::vector<Entry> m_entries;
  std::unordered_map<std::string, size_t> m_index;  // case-folded URL to entry
  int m_expectations = 0;
};

// Whether a chain's final URL is the expected one: equal ignoring case (the
// queue's rule for duplicates) once both are trimmed of codes 0 to 32.
bool reachesExpected(std::string_view finalUrl, std::string_view expected);

// The map's URLs as the list to check: empties the queue, switches it to
// sorted mode and adds the URLs that keep lets through.
void queueExpectedUrls(const ExpectedUrls& map, UrlQueue& queue, const UrlFilter& keep = {});

/*
 * Checks reference resolution with tables of inputs and expected strings, compared byte for byte.
 * Two tables run against one fixed base through resolveReference; the third gives each row its own
 * request URL and goes through resolveLocation, which passes a value without a scheme on to
 * resolveReference. The rows share no state, and EXPECT_EQ lets a loop go on after a mismatch, so
 * one run reports every failing row.
 */
#include "base/url_reference.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* reference;
  const char* expected;
};

// RFC 3986 section 5.4, against its base "http://a/b/c/d;p?q".
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

// The base path is "/b/c/d;p", since "a" is the authority. Merging drops its last segment, so
// "../g" becomes "/b/c/../g", and ".." then removes "/c" to leave "/b/g". An empty reference path
// skips the merge: "" keeps path and query, "?y" only the path.
const Case kNormalExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

// Surplus ".." segments stop at the root: once the output is empty, dropping a segment changes
// nothing. Dots after "?" or "#" stay, because query and fragment are cut off before dot segments
// are removed.
const Case kAbnormalExamples[] = {
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(ResolveReference, RfcNormalExamples) {
  for (const Case& c : kNormalExamples)
    EXPECT_EQ(resolveReference(kRfcBase, c.reference), c.expected) << "reference \"" << c.reference << "\"";
}

TEST(ResolveReference, RfcAbnormalExamples) {
  for (const Case& c : kAbnormalExamples)
    EXPECT_EQ(resolveReference(kRfcBase, c.reference), c.expected) << "reference \"" << c.reference << "\"";
}

TEST(ResolveLocation, RelativeValuesKeepTheRequestAsWritten) {
  struct {
    const char* request;
    const char* value;
    const char* expected;
  } const cases[] = {
      {"http://example.com:8080/a", "/next", "http://example.com:8080/next"},
      {"http://example.com/dir/a", "page2.html", "http://example.com/dir/page2.html"},
      {"https://example.com/a?x=1", "//other.example/x", "https://other.example/x"},
      // Nothing of the request URL is re-cased or re-encoded.
      {"HTTP://Example.COM:81/%7Euser/a%20b", "c%2Fd", "HTTP://Example.COM:81/%7Euser/c%2Fd"},
      {"http://user:pw@example.com/a/b", "../c", "http://user:pw@example.com/c"},
      {"http://example.com", "x", "http://example.com/x"},
      {"http://example.com/caf\xe9/a", "b\xe9", "http://example.com/caf\xe9/b\xe9"},
      // A value with a scheme of its own stays as it is (and gets the 501 row).
      {"http://example.com/a", "mailto:x", "mailto:x"},
      // A leading scheme means absolute, used unchanged, even when odd.
      {"http://example.com/a", "https://other.example/./x", "https://other.example/./x"},
      {"http://example.com/a", "HTTPS://other.example/x", "HTTPS://other.example/x"},
      // "://" after the start is no scheme: the common login redirect.
      {"http://example.com:8080/app/a", "/login?next=https://x.example/",
       "http://example.com:8080/login?next=https://x.example/"},
      {"http://example.com/app/a", "go?to=http://x.example/", "http://example.com/app/go?to=http://x.example/"},
      {"http://example.com/app/a", "1x://y", "http://example.com/app/1x://y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveLocation(c.request, c.value), c.expected) << c.request << " + " << c.value;
}


}  // namespace

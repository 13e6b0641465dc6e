#include "base/url_reference.h"

#include <optional>

#include "base/text_utils.h"
#include "base/url_scheme.h"

namespace {

// The five components of a URI reference; an absent component differs from
// an empty one ("http://a" has an empty path, "g" has no authority).
struct Reference {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

Reference Parse(std::string_view text) {
  Reference ref;
  // Anything else before a ":" than a scheme makes the reference a relative path.
  ref.scheme = urlScheme(text);
  if (ref.scheme) text.remove_prefix(ref.scheme->size() + 1);
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const size_t end = text.find_first_of("/?#");
    ref.authority = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    ref.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  const size_t question = text.find('?');
  if (question != std::string_view::npos) {
    ref.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  ref.path = text;
  return ref;
}

// Section 5.2.4: "." and ".." segments removed from a path.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  auto dropLastSegment = [&output] {
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t end = input.find('/', 1);
      const std::string_view segment = input.substr(0, end);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

// Section 5.2.3: the reference's path appended to the base path's directory.
std::string merge(const Reference& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  const size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

}  // namespace

std::string resolveReference(std::string_view base, std::string_view reference) {
  const Reference b = Parse(base);
  const Reference r = Parse(reference);
  std::optional<std::string_view> scheme = b.scheme, authority = b.authority, query;
  std::string path;
  if (r.scheme) {
    scheme = r.scheme;
    authority = r.authority;
    path = removeDotSegments(r.path);
    query = r.query;
  } else if (r.authority) {
    authority = r.authority;
    path = removeDotSegments(r.path);
    query = r.query;
  } else if (r.path.empty()) {
    path = b.path;
    query = r.query ? r.query : b.query;
  } else {
    path = removeDotSegments(r.path.starts_with('/') ? r.path : merge(b, r.path));
    query = r.query;
  }

  // Section 5.3: the components put back together.
  std::string result;
  if (scheme) result.append(*scheme).append(":");
  if (authority) result.append("//").append(*authority);
  result += path;
  if (query) result.append("?").append(*query);
  if (r.fragment) result.append("#").append(*r.fragment);
  return result;
}

std::string resolveLocation(std::string_view requestUrl, std::string_view value) {
  // Only a leading scheme makes a value absolute: "://" in a query, as in
  // "/login?next=https://x.example/", belongs to a relative reference.
  if (urlScheme(value)) return std::string(value);
  return resolveReference(requestUrl, value);
}

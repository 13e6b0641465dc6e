/*
 * Finds a leading scheme in one scan; the result views the caller's characters, without the colon.
 */
#include "base/url_scheme.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<std::string_view> urlScheme(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return std::nullopt;
  size_t end = 1;
  while (end < text.size() && isSchemeChar(text[end])) ++end;
  // The scan must stop exactly at a colon: "a/b:c" stops at "/".
  if (end == text.size() || text[end] != ':') return std::nullopt;
  return text.substr(0, end);
}

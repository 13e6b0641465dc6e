#include "net/ipv4_host.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// One part's number; nothing when the part is not a number. Values beyond
// 32 bits are capped there: no part may be that large anyway.
std::optional<std::uint64_t> partNumber(std::string part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.erase(0, 2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.erase(0, 1);
  }
  // "0x" alone is zero, as the standard reads it.
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

}  // namespace

std::optional<std::string> canonicalIpv4(const std::string& host) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string& part : parts) {
    const auto number = partNumber(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t k = 0; k + 1 < numbers.size(); ++k)
    if (numbers[k] > 255) return std::nullopt;
  const size_t bytesLeft = 5 - numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * bytesLeft))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (size_t k = 0; k + 1 < numbers.size(); ++k) address += numbers[k] << (8 * (3 - k));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

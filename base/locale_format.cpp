#include "base/locale_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/text_utils.h"

namespace {

std::optional<char> g_separator;

// The texts the number formats give for values that are no finite number.
std::optional<std::string> nonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return std::nullopt;
}

// Digits are produced with std::to_chars, which ignores the C library's
// numeric locale, so '.' is always the separator to replace.
std::string withSeparator(std::string text) {
  for (char& c : text)
    if (c == '.') c = decimalSeparator();
  return text;
}

// Whether value * 10^decimals lies exactly halfway between two integers. The
// product is checked with fma so that a value just below or above the half
// (1.005 is really 1.00499999...) is not taken for one.
bool isExactHalf(double value, int decimals, double& scaled) {
  if (decimals < 0 || decimals > 22) return false;  // 10^decimals is exact up to 10^22
  const double factor = std::pow(10.0, decimals);
  scaled = value * factor;
  if (!std::isfinite(scaled) || std::fma(value, factor, -scaled) != 0) return false;
  return std::fabs(scaled - std::trunc(scaled)) == 0.5;
}

}  // namespace

char decimalSeparator() {
  if (!g_separator) {
    const lconv* conv = std::localeconv();
    g_separator = (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
  }
  return *g_separator;
}

void setDecimalSeparator(char separator) { g_separator = separator; }

// value in fixed form with its decimals, with a point. The buffer is wide
// enough for the largest double (309 digits) with a few hundred decimals,
// and grows should a conversion still not fit: no number is ever cut or
// followed by stray bytes.
static std::string fixedDigits(double value, int decimals) {
  std::array<char, 400> buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (result.ec == std::errc()) return std::string(buffer.data(), result.ptr);
  std::string text(buffer.size() + static_cast<size_t>(decimals), '\0');
  for (;;) {
    const auto wide = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    if (wide.ec == std::errc()) {
      text.resize(static_cast<size_t>(wide.ptr - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

std::string formatFixed(double value, int decimals) {
  if (auto text = nonFiniteText(value)) return *text;
  if (decimals < 0) decimals = 0;
  std::string text;
  double scaled = 0;
  if (isExactHalf(value, decimals, scaled)) {
    // A tie is rounded away from zero (0.125 shows 0.13), where to_chars
    // would round it to even.
    const double away = std::trunc(scaled) + (scaled > 0 ? 1 : -1);
    std::string digits = fixedDigits(std::fabs(away), 0);
    if (digits.size() <= static_cast<size_t>(decimals))
      digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    text = (away < 0 ? "-" : "") + digits;
  } else {
    text = fixedDigits(value, decimals);
  }
  // A negative value that rounds to zero shows no sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return withSeparator(text);
}

std::string formatGeneral(double value) {
  if (auto text = nonFiniteText(value)) return *text;
  if (value == 0) return "0";
  // Fifteen significant digits and the decimal exponent after rounding,
  // built in place: report writing formats one of these a row.
  std::array<char, 32> scientific;  // d.ddddddddddddddde±xx
  const auto converted = std::to_chars(scientific.data(), scientific.data() + scientific.size(), std::fabs(value),
                                       std::chars_format::scientific, 14);
  // Never so (21 bytes at most), but a failed conversion must not be read.
  if (converted.ec != std::errc()) return withSeparator(fixedDigits(value, 14));
  const char* end = converted.ptr;
  const char* e = std::find(static_cast<const char*>(scientific.data()), end, 'e');
  std::array<char, 16> digits;
  size_t digitCount = 0;
  digits[digitCount++] = scientific[0];
  for (const char* p = scientific.data() + 2; p < e; ++p) digits[digitCount++] = *p;
  while (digitCount > 1 && digits[digitCount - 1] == '0') --digitCount;
  int exponent = 0;
  const char* p = e + 1;
  const bool negativeExponent = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;

  const char separator = decimalSeparator();
  std::string text;
  if (value < 0) text += '-';
  const auto appendDigits = [&](size_t from, size_t to) { text.append(digits.data() + from, to - from); };
  if (exponent < -5 || exponent >= 15) {
    // Exponent form: 1E-6, 1.5E-6, 1E15; the exponent has no plus sign and
    // no leading zeros.
    text += digits[0];
    if (digitCount > 1) {
      text += separator;
      appendDigits(1, digitCount);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent < 0) {
    text += '0';
    text += separator;
    text.append(static_cast<size_t>(-exponent - 1), '0');
    appendDigits(0, digitCount);
  } else {
    const size_t integerDigits = static_cast<size_t>(exponent) + 1;
    if (digitCount <= integerDigits) {
      appendDigits(0, digitCount);
      text.append(integerDigits - digitCount, '0');
    } else {
      appendDigits(0, integerDigits);
      text += separator;
      appendDigits(integerDigits, digitCount);
    }
  }
  return text;
}

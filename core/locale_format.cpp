#include "core/locale_format.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {
std::optional<char> g_separator;
}

char DecimalSeparator() {
  if (!g_separator) {
    const lconv* conv = std::localeconv();
    g_separator = (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
  }
  return *g_separator;
}

void SetDecimalSeparator(char separator) { g_separator = separator; }

static std::string WithSeparator(std::string text) {
  for (char& c : text)
    if (c == '.' || c == ',') c = DecimalSeparator();
  return text;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[64];
  // snprintf under the "C" numeric locale would be ideal; we format with '.'
  // and put the user's separator in ourselves, so no locale state matters.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  if (text == "-0.00" || (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.,") == std::string::npos))
    text.erase(0, 1);
  return WithSeparator(text);
}

std::string FormatGeneral(double value) {
  if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : (std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF"));
  char buffer[64];
  const double magnitude = std::fabs(value);
  if (magnitude < 0.00001 || magnitude >= 1e15) {
    // Exponent form: mantissa with up to 15 significant digits, "E", sign only
    // when negative, no leading zeros in the exponent.
    std::snprintf(buffer, sizeof buffer, "%.14E", value);
    std::string text(buffer);
    const auto e = text.find('E');
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    return WithSeparator(mantissa) + "E" + std::to_string(exponent);
  }
  // Fixed form with 15 significant digits.
  const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  const int decimals = exponent >= 14 ? 0 : 14 - exponent;
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  if (text.find_first_of(".,") != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.' || text.back() == ',') text.pop_back();
  }
  return WithSeparator(text);
}

// SeparatorScope: switches the user's decimal separator for one test (the
// comma case) and puts the old one back, also when the test fails.
#pragma once

#include "base/locale_format.h"

class SeparatorScope {
 public:
  explicit SeparatorScope(char separator) : m_old(decimalSeparator()) { setDecimalSeparator(separator); }
  ~SeparatorScope() { setDecimalSeparator(m_old); }
  SeparatorScope(const SeparatorScope&) = delete;
  SeparatorScope& operator=(const SeparatorScope&) = delete;

 private:
  char m_old;
};

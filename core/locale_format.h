// The user's number conventions. Every place that shows or reads a decimal
// number asks DecimalSeparator(), so a test can switch to the comma case.
#pragma once

#include <string>

// The user's decimal separator: taken from the C library's locale on first use.
char DecimalSeparator();
// Replaces the separator (tests, or a front end that knows better).
void SetDecimalSeparator(char separator);

// value with at least one integer digit and exactly `decimals` decimals,
// rounded, the user's separator, no thousands separator ("#0.00").
std::string FormatFixed(double value, int decimals);
// value in general form: up to 15 significant digits, trailing zeros and a
// bare separator dropped, exponent form ("1E-6") only below 0.00001.
std::string FormatGeneral(double value);

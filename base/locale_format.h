// The user's number conventions. Every place that shows or reads a decimal
// number asks decimalSeparator(), so a test can switch to the comma case.
#pragma once

#include <string>

// The user's decimal separator: taken from the C library's locale on first use.
char decimalSeparator();
// Replaces the separator (tests, or a front end that knows better).
void setDecimalSeparator(char separator);

// value with at least one integer digit and exactly `decimals` decimals,
// rounded half away from zero (0.125 gives 0.13), the user's separator, no
// thousands separator ("#0.00"); "NAN", "INF" or "-INF" for no finite number.
std::string formatFixed(double value, int decimals);
// value in general form: up to 15 significant digits, trailing zeros and a
// bare separator dropped, the user's separator; exponent form ("1E-6") only
// below 0.00001 or from 1E15 on, where fifteen digits no longer reach the point.
std::string formatGeneral(double value);

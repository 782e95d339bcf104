// The one conversion of doubles to ints: truncation toward zero, defined for
// every input (a host may hand us NaN or huge values where an int is needed).
#pragma once

#include <climits>

inline int TruncToInt(double x) {
  if (!(x == x)) return 0;  // NaN
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

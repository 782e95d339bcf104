// Independent reference computations of the series functions, following
// the documented arithmetic order step for step: full re-summation current
// bar first with the write rule after each partial sum, then the running
// update (in[0] + S[1]) - in[n], and an integer divisor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reftest {

inline double W(double x) { return (x >= 1e30 || x <= -1e30) ? 0.0 : x; }  // the write rule
inline int Trunc(double x) { return static_cast<int>(x); }
inline std::uint64_t BitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
inline double At(const std::vector<double>& s, int bar, int back) { return s[bar - std::min(std::max(back, 0), bar)]; }

// Reference SummationFC / AverageFC over a whole run: value and length per bar.
struct RefSum {
  std::vector<double> in, sum;
  double Next(double value, double length) {
    const int b = static_cast<int>(in.size());
    in.push_back(W(value));
    const double previous = b == 0 ? 0.0 : sum[b - 1];
    double s;
    if (static_cast<double>(b) < length) {
      s = 0.0;
      for (int i = 0; i <= b; ++i) s = W(s + At(in, b, i));
    } else {
      s = W((in[b] + previous) - At(in, b, Trunc(length)));
    }
    sum.push_back(s);
    return s;
  }
};
struct RefAverage {
  RefSum sum;
  double Next(double value, double length) {
    if (length < 1) return 0;
    const int b = static_cast<int>(sum.in.size());
    const int count = static_cast<double>(b) < length ? b + 1 : Trunc(length);
    return sum.Next(W(value), length) / count;
  }
};
struct RefCross {
  std::vector<double> x, y;
  int Next(double v1, double v2, bool over) {
    const int b = static_cast<int>(x.size());
    x.push_back(W(v1));
    y.push_back(W(v2));
    auto before = [&](double a, double c) { return over ? a < c : a > c; };
    if (!before(y[b], x[b])) return 0;
    int k = 1;
    while (At(x, b, k) == At(y, b, k) && k < b) ++k;
    return before(At(x, b, k), At(y, b, k)) ? 1 : 0;
  }
};

}  // namespace reftest

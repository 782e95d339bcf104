#include "money.h"

#include <cmath>
#include <cstdlib>

namespace fmlhost {

PriceGrid::PriceGrid(double tick, double multiplier)
    : tick_(std::isfinite(tick) && tick > 0 ? tick : 1.0),
      centsPerTick_(tick_ * (std::isfinite(multiplier) ? multiplier : 0.0) * 100.0),
      wholeCents_(0) {
  const double r = std::round(centsPerTick_);
  if (std::fabs(r) < 9e15 && std::fabs(centsPerTick_ - r) <= 1e-9 * std::fmax(1.0, std::fabs(r)))
    wholeCents_ = static_cast<std::int64_t>(r);
}

std::int64_t PriceGrid::Ticks(double price) const {
  const double t = std::round(price / tick_);
  return std::isfinite(t) && std::fabs(t) < 9e18 ? static_cast<std::int64_t>(t) : 0;
}

Cents PriceGrid::Money(std::int64_t tickLots) const {
  if (wholeCents_ != 0 || centsPerTick_ == 0.0) return tickLots * wholeCents_;
  return ToCents(static_cast<double>(tickLots) * centsPerTick_ / 100.0);
}

Cents ToCents(double money) {
  const double c = std::round(money * 100.0);
  return std::isfinite(c) && std::fabs(c) < 9e18 ? static_cast<Cents>(c) : 0;
}

double FromCents(Cents c) { return static_cast<double>(c) / 100.0; }

std::string FormatCents(Cents c) {
  const bool negative = c < 0;
  const unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
  std::string s = std::to_string(u / 100);
  const unsigned rest = static_cast<unsigned>(u % 100);
  s += '.';
  s += static_cast<char>('0' + rest / 10);
  s += static_cast<char>('0' + rest % 10);
  return negative ? "-" + s : s;
}

}  // namespace fmlhost

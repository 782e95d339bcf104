#include "price_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fmlhost {

PriceLimits::PriceLimits(const std::vector<fmlabi::BarRecord>* bars, const std::vector<int>* days,
                         const std::vector<BarExtra>* columns, double tick, double limitPct)
    : bars_(bars), columns_(columns && !columns->empty() ? columns : nullptr), tick_(tick > 0 ? tick : 0.0),
      pct_(limitPct) {
  const std::size_t n = bars ? bars->size() : 0;
  const bool byDay = days && days->size() == n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || (byDay && (*days)[i] != (*days)[i - 1])) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      double ref = (*bars)[i].Open;
      if (!days_.empty()) {
        const Day& prev = days_.back();
        ref = std::isnan(prev.Settle) ? (*bars)[prev.Last].Close : prev.Settle;
      }
      days_.push_back({i, i, ref, nan});
    }
    days_.back().Last = i;
    if (columns_ && !std::isnan((*columns_)[i].Settle)) {
      days_.back().Settle = (*columns_)[i].Settle;
      hasSettlements_ = true;
    }
  }
}

void PriceLimits::FollowContracts(const ContractSeries& series) {
  if (series.Of.size() != (bars_ ? bars_->size() : 0)) return;
  for (std::size_t k = 1; k < days_.size(); ++k) {
    const std::size_t last = days_[k - 1].Last, first = days_[k].First;
    if (series.Of[last] != series.Of[first])
      days_[k].Reference = series.ToReal(first, series.ToShown(last, days_[k].Reference));
  }
}

const PriceLimits::Day& PriceLimits::DayOf(std::size_t bar) const {
  // The replay asks bar after bar: the day of the last answer or the next.
  if (last_ < days_.size() && days_[last_].First <= bar) {
    if (bar <= days_[last_].Last) return days_[last_];
    if (last_ + 1 < days_.size() && bar <= days_[last_ + 1].Last) return days_[++last_];
  }
  // Else the last day that starts at or before the bar.
  auto it = std::upper_bound(days_.begin(), days_.end(), bar, [](std::size_t b, const Day& d) { return b < d.First; });
  last_ = static_cast<std::size_t>(it - days_.begin()) - 1;
  return days_[last_];
}

PriceLimits::Limits PriceLimits::At(std::size_t bar) const {
  const double ref = DayOf(bar).Reference, f = pct_ / 100.0;
  Limits l;
  if (tick_ <= 0) {
    l = {ref * (1 + f), ref * (1 - f)};
  } else {
    // The upper limit rounded down and the lower up to the tick; the slack
    // keeps a product that lands on a tick (3500 x 1.1) on it.
    l = {std::floor(ref * (1 + f) / tick_ + 1e-9) * tick_, std::ceil(ref * (1 - f) / tick_ - 1e-9) * tick_};
  }
  if (columns_) {
    const BarExtra& c = (*columns_)[bar];
    if (!std::isnan(c.UpperLimit)) l.Upper = c.UpperLimit;
    if (!std::isnan(c.LowerLimit)) l.Lower = c.LowerLimit;
  }
  return l;
}

int PriceLimits::Locked(std::size_t bar) const {
  const fmlabi::BarRecord& b = (*bars_)[bar];
  const Limits l = At(bar);
  const double half = tick_ / 2;
  auto at = [&](double limit) {
    return std::fabs(b.Open - limit) <= half && std::fabs(b.High - limit) <= half &&
           std::fabs(b.Low - limit) <= half && std::fabs(b.Close - limit) <= half;
  };
  return at(l.Upper) ? +1 : at(l.Lower) ? -1 : 0;
}

bool PriceLimits::DayEnd(std::size_t bar) const { return DayOf(bar).Last == bar; }

double PriceLimits::Settlement(std::size_t bar, bool* fromFile) const {
  const Day& d = DayOf(bar);
  const bool file = !std::isnan(d.Settle);
  if (fromFile) *fromFile = file;
  return file ? d.Settle : (*bars_)[d.Last].Close;
}

}  // namespace fmlhost

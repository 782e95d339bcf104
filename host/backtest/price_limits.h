// A symbol's daily price limits and settlements, from its bars, their
// trading days and the file's own columns.
//
// - The limits of a bar are the file's own (upper_limit / lower_limit,
//   涨停价 / 跌停价) where it gives them; otherwise LimitPct percent around the
//   previous trading day's settlement (the file's settlement column) or,
//   without one, that day's last close; the upper limit rounded down to the
//   tick, the lower up. The file's first trading day has no previous day: its
//   first bar's open stands in. Limits widened after locked days or holidays
//   are not modelled unless the file gives them.
// - A bar is locked at a limit when its open, high, low and close all lie
//   within half a tick of it: no buy fills on one locked at its upper limit,
//   no sell on one locked at its lower.
// - A day's settlement is the last settlement value the file gives among
//   the day's bars; NaN when it gives none (the day's last close stands in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bar_file.h"
#include "contract_rolls.h"
#include "plugin_abi.h"

namespace fmlhost {

class PriceLimits {
 public:
  PriceLimits() = default;  // no bars
  // `days`: each bar's trading day (null or empty: every bar one day);
  // `columns`: the file's own columns by bar (null or empty: none). All stay
  // the caller's.
  PriceLimits(const std::vector<fmlabi::BarRecord>* bars, const std::vector<int>* days,
              const std::vector<BarExtra>* columns, double tick, double limitPct);

  struct Limits {
    double Upper, Lower;
  };
  Limits At(std::size_t bar) const;
  // +1: locked at its upper limit (no buy fills); -1: at its lower (no
  // sell); 0: neither.
  int Locked(std::size_t bar) const;
  // Whether `bar` is the last of its trading day in the file.
  bool DayEnd(std::size_t bar) const;
  // The settlement of the trading day of `bar`: the file's, else that day's
  // last close. `fromFile` (may be null) says which.
  double Settlement(std::size_t bar, bool* fromFile = nullptr) const;
  // Whether the file gives a settlement on any day.
  bool HasSettlements() const { return hasSettlements_; }
  // For a continuous contract's real prices: a day whose first bar is in
  // another contract than the day before's last takes the previous day's
  // reference carried over by the series' adjustment, the new contract's
  // price where the old one's would be.
  void FollowContracts(const ContractSeries& series);

 private:
  struct Day {
    std::size_t First, Last;  // its bars
    double Reference;         // the price the computed limits are around
    double Settle;            // the file's settlement, or NaN
  };
  const Day& DayOf(std::size_t bar) const;

  const std::vector<fmlabi::BarRecord>* bars_ = nullptr;
  const std::vector<BarExtra>* columns_ = nullptr;
  double tick_ = 0, pct_ = 0;
  bool hasSettlements_ = false;
  std::vector<Day> days_;
  mutable std::size_t last_ = 0;  // the day DayOf found last: bars are asked for in order, once a bar each
};

}  // namespace fmlhost

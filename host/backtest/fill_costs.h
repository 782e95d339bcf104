// What the simulated account charges for a fill: the exact fee of fees.h on
// the lots the fill opens, closes and closes today, rounded once per fill,
// and that fill's fee shared among the trades (round trips) its lots end up
// in, since a trade's commission is the share of its entry fill plus the
// share of its exit fill.
//
// A fill's lots are shared out in order by cumulative rounding: the lots
// from the k-th to the m-th of a fill whose exact fee runs up to F(k) before
// them and F(m) after them are charged round(F(m)) - round(F(k)). So the
// trades of one fill add up to the fill's own rounded fee to the cent, and
// every share is within a cent of its exact part.
#pragma once

#include <cstdint>
#include <string>

#include "close_order.h"
#include "fees.h"
#include "money.h"

namespace fmlhost {

class FillCosts {
 public:
  FillCosts() = default;  // no fees, yesterday-first

  // The rates and close order on a market of this tick and multiplier (the
  // options' doubles, read as their shortest decimals); false with `error`
  // when the rates are beyond exact fees on it.
  static bool Make(const FeeRates& rates, CloseOrder order, double tick, double multiplier, FillCosts* out,
                   std::string* error);

  // The exact fee of one lot of `action` at `priceTicks`, in 10^-K cents;
  // false (with `error`) beyond the exact range.
  bool PerLot(std::int64_t priceTicks, FeeAction action, std::int64_t* scaled, std::string* error) const;
  // The share of a fill's lots whose exact fee runs from `before` to `after`
  // (10^-K cents, running totals over the fill).
  Cents Share(std::int64_t before, std::int64_t after) const {
    return schedule_.RoundScaled(after) - schedule_.RoundScaled(before);
  }

  const FeeSchedule& Schedule() const { return schedule_; }
  CloseOrder Order() const { return order_; }
  bool Free() const { return free_; }  // every rate 0

 private:
  FeeSchedule schedule_;
  CloseOrder order_ = CloseOrder::YesterdayFirst;
  bool free_ = true;
};

// The same rate for every fill (per lot, per cent), as --commission and
// --commission-pct give it.
FeeRates UniformFeeRates(const ExactDecimal& perLot, const ExactDecimal& percent);

}  // namespace fmlhost

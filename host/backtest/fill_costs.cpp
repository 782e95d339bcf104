#include "fill_costs.h"

namespace fmlhost {

bool FillCosts::Make(const FeeRates& rates, CloseOrder order, double tick, double multiplier, FillCosts* out,
                     std::string* error) {
  ExactDecimal t, m;
  std::string why;
  if (!ExactDecimalOfDouble(tick, &t, &why)) {
    *error = "tick " + why;
    return false;
  }
  if (!ExactDecimalOfDouble(multiplier, &m, &why)) {
    *error = "multiplier " + why;
    return false;
  }
  FillCosts c;
  if (!FeeSchedule::Make(rates, t, m, &c.schedule_, error)) return false;
  c.order_ = order;
  c.free_ = rates == FeeRates{};
  *out = c;
  return true;
}

bool FillCosts::PerLot(std::int64_t priceTicks, FeeAction action, std::int64_t* scaled, std::string* error) const {
  FillLots one;
  (action == FeeAction::Open ? one.Open : action == FeeAction::Close ? one.Close : one.CloseToday) = 1;
  return schedule_.Scaled(priceTicks, one, scaled, error);
}

FeeRates UniformFeeRates(const ExactDecimal& perLot, const ExactDecimal& percent) {
  const FeeRate r{perLot, percent};
  return {r, r, r};
}

}  // namespace fmlhost

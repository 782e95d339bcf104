// Fees as a futures broker charges them: per lot and per cent of the traded
// value, each separately for opening, closing and closing lots opened the
// same trading day (close-today): six rates. A fill's fee is computed on the
// exact decimal value (rates and the tick as read from their text, the price
// as a whole count of ticks) and rounded once, half away from zero, to the
// cent: 3/lot + 0.01 % of 5 lots x 10 at 4105 is 15 + 20.525 = 35.525, so
// 35.53.
//
// Exact in 64-bit integers, by bounds on the options (no 128-bit integer
// here: GCC has none on i686, and Boost.Multiprecision would be a new
// dependency for both targets, whose mingw-w64 build has no Debian Boost of
// its own, for fills far beyond any a market takes). With
//   a = decimal places of a per-lot rate      (at most 4, value at most 10000),
//   b = decimal places of a percentage        (at most 6, value at most 10 %),
//   e = decimal places of tick x multiplier   (the money of one tick of one
//       lot, trailing zeros dropped: 0.2 x 300 = 60 has e = 0; at most 10^6),
// every fee is a whole number of 10^-K cents with K = the largest of a - 2
// and b + e over the rates in use, and Make refuses K above 8. A fill's
// fee x 10^K is then a sum of products of non-negative integers:
//   lots x perLot x 10^(K + 2 - a)      (at most lots x 10^14)
// + |price ticks| x lots x pct x (tick x multiplier) x 10^K,
// exact while below 2^63: every fill whose fee is below 2^63 / 10^K cents,
// over 900 million money units at the largest K. The sum is formed with
// overflow-checked operations, so a fill beyond it is refused, never
// rounded wrong.
#pragma once

#include <cstdint>
#include <string>

#include "exact_decimal.h"
#include "money.h"

namespace fmlhost {

inline constexpr int kMaxPerLotPlaces = 4;
inline constexpr int kMaxPercentPlaces = 6;
inline constexpr int kMaxFeeScale = 8;                  // K above
inline constexpr std::int64_t kMaxPerLot = 10000;       // money per lot
inline constexpr std::int64_t kMaxPercent = 10;         // per cent of the traded value
inline constexpr std::int64_t kMaxExactFeeTickValue = 1000000;  // money of one tick of one lot

enum class FeeAction { Open, Close, CloseToday };

struct FeeRate {
  ExactDecimal PerLot;   // money per lot
  ExactDecimal Percent;  // per cent of the traded value (price x lots x multiplier)
  bool operator==(const FeeRate&) const = default;
};

struct FeeRates {
  FeeRate Open, Close, CloseToday;
  const FeeRate& Of(FeeAction a) const {
    return a == FeeAction::Open ? Open : a == FeeAction::Close ? Close : CloseToday;
  }
  bool operator==(const FeeRates&) const = default;
};

// The lots of one fill by what they do; a close that takes both today's and
// earlier lots is one fill of both kinds.
struct FillLots {
  std::int64_t Open = 0, Close = 0, CloseToday = 0;
};

class FeeSchedule {
 public:
  FeeSchedule() = default;  // no fees

  // The rates on a market of this tick and multiplier; false with the rate
  // that breaks the bounds above (`error` names it: "close-today percentage
  // 0.0000001 has 7 decimal places, at most 6").
  static bool Make(const FeeRates& rates, const ExactDecimal& tick, const ExactDecimal& multiplier, FeeSchedule* out,
                   std::string* error);

  // The fee of one fill at `priceTicks` (the price on the tick grid), in
  // cents rounded once, half away from zero. False (with `error`) when the
  // fill is beyond the exact range or its lots are negative.
  bool Fee(std::int64_t priceTicks, const FillLots& lots, Cents* fee, std::string* error) const;
  // The same fee before its rounding, in 10^-K cents (K = Scale()), for a
  // caller that shares one fill's fee among the trades of its lots.
  bool Scaled(std::int64_t priceTicks, const FillLots& lots, std::int64_t* scaled, std::string* error) const;
  // A fee in those units rounded to the cent, half away from zero (`scaled`
  // 0 or more).
  Cents RoundScaled(std::int64_t scaled) const;

  const FeeRates& Rates() const { return rates_; }
  int Scale() const { return scale_; }  // K above

 private:
  FeeRates rates_;
  int scale_ = 0;
  // Per action: fee x 10^K of one lot, and of one tick of price of one lot.
  std::int64_t perLot_[3] = {}, perTickLot_[3] = {};
};

}  // namespace fmlhost

// One continuous series from per-contract bar files (`fmlhost bars
// --contracts`), as a main-contract chart shows it, without looking ahead:
//
// - The contracts are ordered by the expiry in their codes (the file names:
//   rb2401, and three-digit years as SR501, read as the first such year from
//   the contract's first bar on), else by the order given.
// - The series starts in the first contract that trades on the first
//   trading day. At each trading day's end the rule looks at that day's
//   final open interest (or the day's volume): a later contract that has
//   exceeded the current one for `RollDays` trading days running becomes the
//   current one from the next trading day's first bar (of several, the one
//   ahead by most that day). Or a dates file says from which trading day
//   which contract is held. Never back to an earlier contract.
// - A contract is never held into its delivery month (the month its code
//   names, with codes ordered by expiry): at the latest the last trading day
//   before it opens in a later contract, as individual accounts must roll.
// - Each bar carries its contract's code and its unadjusted prices
//   (real_open ... real_close) beside the adjusted ones. Spread: every bar
//   before a roll is moved by the new contract's open less the old one's at
//   the roll bar's stamp; ratio: scaled by their quotient; none: the real
//   prices. The latest contract's prices are never changed.
// - rolls.csv beside the output lists each roll: the trading day, the stamp,
//   both contracts, both prices, the adjustment and why.
//
// Trading days are those of TradingSessions (a night in the next day
// session's day); without sessions a bar's local date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bar_file.h"
#include "local_time.h"
#include "run_error.h"
#include "sessions.h"

namespace fmlhost {

enum class RollRule { kOpenInterest, kVolume, kDates };
enum class PriceAdjustment { kNone, kSpread, kRatio };

struct ContinuousJob {
  std::vector<std::string> Contracts;  // bar files, each named by its contract's code
  RollRule Roll = RollRule::kOpenInterest;
  std::string DatesPath;  // with kDates: rows of trading day and contract code
  int RollDays = 1;
  PriceAdjustment Adjust = PriceAdjustment::kNone;
  std::string Out;  // rolls.csv is written beside it
  TradingSessions Sessions;
  BarReadOptions Read;
};

struct ContractRoll {
  std::int32_t TradingDay = 0;  // days since 1970-01-01
  std::int64_t Time = 0;        // the roll bar's stamp, UTC
  std::string From, To;
  double FromPrice = 0, ToPrice = 0;  // each contract's open at that stamp (the old one's last close before it when it has no bar there)
  double Adjustment = 0;  // spread: to - from; ratio: to / from; none: 0
  const char* Why = "";
};

struct ContinuousSummary {
  std::vector<std::string> Order;  // the contracts' codes as ordered
  bool ByExpiry = false;           // ordered by their codes' expiry (else as given)
  std::vector<ContractRoll> Rolls;
  long long Bars = 0;
  std::string RollsPath;
};

// --roll open-interest|volume|dates:FILE and --adjust none|spread|ratio.
bool ParseRollRule(const std::string& text, ContinuousJob* job, std::string* error);
bool ParsePriceAdjustment(const std::string& text, PriceAdjustment* adjust, std::string* error);

// The delivery month (y*100+m) a contract code names: a letter, then YYMM or
// YMM (the first year ending in Y from `fromYear` on) at its end. False for
// other codes.
bool ContractDeliveryMonth(const std::string& code, int fromYear, int* month);

// Reads the contracts, splices them and writes the series and rolls.csv.
bool RunContinuousJob(const ContinuousJob& job, LocalClock& clock, ContinuousSummary* summary, RunError* error);

std::string FormatContinuousSummary(const ContinuousJob& job, const ContinuousSummary& s, LocalClock& clock);

}  // namespace fmlhost

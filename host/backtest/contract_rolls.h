// A continuous-contract file (`fmlhost bars --contracts`) as the simulated
// account trades it: the plug-in sees the adjusted series, the account the
// real contract of each bar.
//
// - An order's price, written on the adjusted series, is moved to the
//   bar's contract by that bar's rule: spread adjustment shifts every price
//   of a bar by the same amount, so real = price - (adjusted open - real
//   open); ratio adjustment scales them, so real = price x real open /
//   adjusted open. Which rule a file used is read from its prices: spread
//   when every bar's four prices differ from the real ones by one amount,
//   else ratio. A file without real_* columns has no adjustment.
// - A roll is the first bar whose contract differs from the bar before it.
//   The old contract's price there is rolls.csv's from_price (the old
//   contract's open at the roll bar's stamp, or its last close before it)
//   when rolls.csv lies beside the file and names that roll, else the old
//   contract's last real close in the file (the file only has the new
//   contract's prices at the roll bar).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bar_file.h"
#include "plugin_abi.h"

namespace fmlhost {

struct ContractSeries {
  std::vector<std::string> Codes;        // the contracts, in the order they first appear
  std::vector<int> Of;                   // each bar's contract, an index into Codes
  std::vector<fmlabi::BarRecord> Real;   // each bar with its contract's real prices
  bool Ratio = false;                    // the prices were scaled (else shifted)
  std::vector<double> Move;              // each bar's shift (adjusted - real) or scale (adjusted / real)
  std::vector<double> RollFrom;          // at each roll bar the old contract's price; NaN on other bars
  std::string RollsPath;                 // the rolls.csv read, or empty: none beside the file
  int RollsFromCloses = 0;               // rolls priced at the old contract's last close

  bool Empty() const { return Of.empty(); }
  bool RollsAt(std::size_t bar) const { return bar > 0 && bar < Of.size() && Of[bar] != Of[bar - 1]; }
  // An adjusted price on `bar` as its contract's real price, and back.
  double ToReal(std::size_t bar, double shown) const {
    return Ratio ? shown / Move[bar] : shown - Move[bar];
  }
  double ToShown(std::size_t bar, double real) const {
    return Ratio ? real * Move[bar] : real + Move[bar];
  }
};

// The series of a file read with a contract column (`path` is where it was
// read: rolls.csv is looked for beside it). An empty series for a file
// without one. False with `error` on a rolls.csv that cannot be read.
bool MakeContractSeries(const BarFile& file, const std::string& path, ContractSeries* out, std::string* error);

}  // namespace fmlhost

// The probability of backtest overfitting by combinatorially symmetric
// cross-validation (Bailey, Borwein, López de Prado and Zhu): how often the
// combination that is best on half of the periods ranks in the lower half
// on the other half.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "objective.h"

namespace fmlhost::optimize {

// Per-period returns, periods × combinations, row by row.
struct PeriodReturns {
  std::size_t Periods = 0, Combinations = 0;
  std::vector<double> Values;

  PeriodReturns() = default;
  PeriodReturns(std::size_t periods, std::size_t combinations)
      : Periods(periods), Combinations(combinations), Values(periods * combinations) {}
  double& At(std::size_t period, std::size_t combination) { return Values[period * Combinations + combination]; }
  double At(std::size_t period, std::size_t combination) const {
    return Values[period * Combinations + combination];
  }
};

// How a set of blocks is judged: the sum of its returns, or their Sharpe
// ratio (mean over sample standard deviation). A Sharpe ratio of returns
// that do not vary is no number; it ranks below every number and ties with
// the others that are none.
enum class CscvPerformance { NetProfit, Sharpe };
// NetProfit for the net-profit objective, Sharpe for every other.
CscvPerformance CscvPerformanceFor(Metric objective);

struct CscvOptions {
  int Blocks = 16;  // S: even, 2 to 24
  CscvPerformance Performance = CscvPerformance::Sharpe;
};

struct CscvResult {
  double Probability = 0;  // PBO: the share of splits with λ <= 0
  // λ = ln(ω / (1 - ω)) of each split, ω = the in-sample winner's
  // out-of-sample rank / (N + 1), ranks 1 (worst) to N (best), ties
  // averaged; splits in lexicographic order of their in-sample blocks
  // ({0, 1, ..., S/2-1} first), C(S, S/2) of them.
  std::vector<double> Logits;
  int Blocks = 0;
  std::size_t BlockLength = 0;
  // T mod S: the earliest periods are left out, so the blocks are equal and
  // end with the last period (the most recent data all counts).
  std::size_t DroppedPeriods = 0;
};

// What a split is computed from: per block and combination the sum of the
// returns and of their squares, shifted by the combination's first return
// (the first one counted). Filled a combination at a time, so that the
// returns need not be held as one matrix; several threads may fill
// different combinations at once.
class CscvSums {
 public:
  // Refused: S odd or outside 2..24, fewer than 2 combinations, fewer
  // periods than S.
  bool Start(std::size_t periods, std::size_t combinations, const CscvOptions& options, std::string* error);
  // Combinations first .. first + count - 1, every period: the return of
  // combination first + j in period t at returns[t * stride + j].
  void Add(std::size_t first, std::size_t count, const double* returns, std::size_t stride);

 private:
  friend bool CscvOverfitting(const CscvSums& sums, int threads, CscvResult* result);
  CscvOptions options_;
  std::size_t combinations_ = 0, length_ = 0, dropped_ = 0;
  std::vector<double> shift_, sum_, squares_;  // sum_ and squares_: [block * combinations + combination]
};

// The in-sample winner of a split is the best performance, the lowest
// combination on ties. The splits are worked out on up to `threads`
// threads; the result is the same for any number. Refused as
// CscvSums::Start refuses.
bool CscvOverfitting(const PeriodReturns& returns, const CscvOptions& options, CscvResult* result,
                     std::string* error, int threads = 1);
// The same from the sums of every combination (Start'ed and Add'ed).
bool CscvOverfitting(const CscvSums& sums, int threads, CscvResult* result);

}  // namespace fmlhost::optimize

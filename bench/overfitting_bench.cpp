// The overfitting statistics on a sweep's scale: the overfitting probability
// over 1000 combinations × 5000 periods in 16 blocks (12870 splits), by sum
// and by Sharpe ratio, the Monte Carlo of 10000 trades, 1000 draws, and all
// of a sweep's winner checks as the outputs compute them (returns from the
// rows' cents, deflated Sharpe, PBO, Monte Carlo of 500 trades), each on one
// thread and on --threads (default 4).
// Prints one line per figure: name, seconds (best of --runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "overfitting_probability.h"
#include "splitmix64.h"
#include "trade_monte_carlo.h"
#include "winner_checks.h"

namespace {

using namespace fmlhost::optimize;
using Clock = std::chrono::steady_clock;

template <class F>
double Best(int runs, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, threads = 4;
  std::size_t periods = 5000, combinations = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--periods")) periods = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--combinations")) combinations = std::strtoul(argv[i + 1], nullptr, 10);
  }
  fmlabi::SplitMix64 rng(1);
  PeriodReturns r(periods, combinations);
  for (double& v : r.Values) v = static_cast<double>(rng.Next() >> 11) * 0x1p-53 - 0.5;
  const std::vector<int> threadCounts = threads > 1 ? std::vector<int>{1, threads} : std::vector<int>{1};
  for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe})
    for (int t : threadCounts) {
      CscvResult res;
      std::string error;
      const double s = Best(runs, [&] {
        if (!CscvOverfitting(r, {16, kind}, &res, &error, t)) std::fprintf(stderr, "%s\n", error.c_str());
      });
      std::printf("pbo_%s_%zux%zu_s16_%dt\t%.3f\t(pbo %.3f, %zu splits)\n",
                  kind == CscvPerformance::NetProfit ? "net" : "sharpe", combinations, periods, t, s, res.Probability,
                  res.Logits.size());
    }
  std::vector<fmlhost::Cents> trades(10000);
  for (fmlhost::Cents& t : trades) t = static_cast<fmlhost::Cents>(rng.Next() % 20001) - 9900;
  TradeMonteCarlo mc;
  std::string error;
  for (int t : threadCounts) {
    const double s = Best(runs, [&] { MonteCarloOfTrades(trades, {1000, 1, t}, &mc, &error); });
    std::printf("monte_carlo_10000_trades_1000_draws_%dt\t%.3f\n", t, s);
  }

  SweepInputs in;
  std::vector<int> days;
  for (std::size_t t = 0; t < periods; ++t) days.push_back(20000101 + static_cast<int>(t));  // labels only
  in.Periods = {days};
  in.Capital = 100000000;
  in.MonteCarlo = 1000;
  std::vector<ParamAxis> axes = {{"A", {}}};
  for (std::size_t n = 0; n < combinations; ++n) axes[0].Values.push_back(static_cast<double>(n));
  in.Space.Assign(axes);
  std::vector<Row> rows(combinations);
  for (std::size_t n = 0; n < combinations; ++n) {
    rows[n].Id = n;
    rows[n].Outcome = Status::Ok;
    RunFigures f;
    for (std::size_t t = 0; t < periods; ++t) f.Profits.push_back(static_cast<fmlhost::Cents>(rng.Next() % 200001) - 99000);
    for (int k = 0; k < 500; ++k) f.TradeProfits.push_back(static_cast<fmlhost::Cents>(rng.Next() % 20001) - 9900);
    rows[n].PerFile.push_back(std::move(f));
  }
  for (int t : threadCounts) {
    nlohmann::ordered_json checks;
    const double all = Best(runs, [&] { checks = WinnerChecksJson(in, rows, t); });
    std::printf("winner_checks_%zux%zu_500_trades_%dt\t%.3f\t(pbo %s, dsr %s)\n", combinations, periods, t, all,
                checks["pbo"]["probability"].dump().c_str(), checks["deflated_sharpe"]["probability"].dump().c_str());
  }
  return 0;
}

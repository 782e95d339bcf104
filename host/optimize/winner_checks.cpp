/*
 * Computes the checks on the winning combination as one JSON object and prints that object as
 * text. WinnerChecksJson works out each finished combination's returns on the merged calendar
 * once, feeding both its Sharpe ratio and its block sums, then passes the collected values to the
 * helpers that build the parts. A part that cannot be computed carries "missing" with the reason,
 * and PrintWinnerChecks tests for that key before it reads the figures that go with it, so a key
 * renamed on one side must be renamed on the other.
 */
#include "winner_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "deflated_sharpe.h"
#include "json_number.h"
#include "overfitting_probability.h"
#include "parallel_ranges.h"
#include "returns_table.h"
#include "text_format.h"
#include "trade_monte_carlo.h"

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;

// The λ histogram's bins: (From + k·Width, From + (k+1)·Width], closed on
// the right so that λ = 0 (counted as overfit) falls in the last bin at or
// below 0.
constexpr double kLogitBin = 0.25;

// Needs at least one logit, as the range starts from logits[0]. The lower edge is the bin edge
// strictly below the smallest value, because bins are open on the left. With logits 0 and 0.3,
// from is (ceil(0) - 1) * 0.25 = -0.25 and bins is ceil(0.55 / 0.25) = 3; 0 lands in bin 0,
// (-0.25, 0], and 0.3 in bin 2, (0.25, 0.5].
Json Histogram(const std::vector<double>& logits) {
  double lo = logits[0], hi = logits[0];
  for (double l : logits) lo = std::min(lo, l), hi = std::max(hi, l);
  const double from = (std::ceil(lo / kLogitBin) - 1) * kLogitBin;
  const std::size_t bins = static_cast<std::size_t>(std::ceil((hi - from) / kLogitBin));
  std::vector<long long> counts(std::max<std::size_t>(bins, 1), 0);
  for (double l : logits) {
    const double k = std::ceil((l - from) / kLogitBin) - 1;
    // Both ends are clamped, so a rounding error in the division cannot index outside `counts`.
    counts[std::min(counts.size() - 1, static_cast<std::size_t>(std::max(0.0, k)))]++;
  }
  return {{"from", Round(from, 1e-6)}, {"width", kLogitBin}, {"counts", counts}};
}

// `sharpes`: every combination's per-period Sharpe ratio (NaN: none).
Json DeflatedSharpeJson(const std::vector<double>& winner, const std::vector<double>& sharpes) {
  const std::optional<double> v = SharpeVariance(sharpes);
  // Every entry counts as a trial, including those whose Sharpe ratio is NaN. A variance that
  // could not be formed goes in as NaN, while the JSON below shows it as null.
  const DeflatedSharpe d = DeflatedSharpeOf(winner, sharpes.size(), v.value_or(NAN));
  Json j;
  j["probability"] = JsonOrNull(d.Probability, 1e-6);
  j["sharpe"] = JsonOrNull(d.Sharpe, 1e-6);
  j["benchmark"] = JsonOrNull(d.Benchmark, 1e-6);
  j["trials"] = d.Trials;
  j["trial_variance"] = JsonOrNull(v, 1e-12);
  j["periods"] = d.Periods;
  j["skewness"] = JsonOrNull(d.Skewness, 1e-6);
  j["kurtosis"] = JsonOrNull(d.Kurtosis, 1e-6);
  if (!d.Missing.empty()) j["missing"] = d.Missing;
  return j;
}

// `sums` started (`started`, else `error` says why not) and filled.
Json OverfittingJson(const SweepInputs& in, bool started, const std::string& error, const CscvSums& sums,
                     int threads) {
  Json j;
  j["blocks"] = in.CscvBlocks;
  j["performance"] = CscvPerformanceFor(in.Objective) == CscvPerformance::NetProfit ? "net_profit" : "sharpe";
  CscvResult r;
  // CscvOverfitting runs only on sums that were started; otherwise the reason Start gave becomes
  // "missing" and the keys below are left out.
  if (!started || !CscvOverfitting(sums, threads, &r)) {
    j["probability"] = nullptr;
    j["missing"] = error;
    return j;
  }
  j["probability"] = Round(r.Probability, 1e-6);
  j["splits"] = r.Logits.size();
  j["block_length"] = r.BlockLength;
  j["dropped_periods"] = r.DroppedPeriods;
  std::vector<double> sorted = r.Logits;
  std::sort(sorted.begin(), sorted.end());
  // For an even number of splits this is the upper of the two middle values: of 4 logits, index 2.
  j["logit_median"] = Round(sorted[sorted.size() / 2], 1e-6);
  j["logit_histogram"] = Histogram(r.Logits);
  return j;
}

Json PercentilesJson(const Percentiles& p, bool money) {
  // Money is held in cents and written in currency units; a count of trades stays an integer,
  // which PrintWinnerChecks reads back as long long.
  auto v = [&](std::int64_t x) { return money ? Json(FromCents(x)) : Json(x); };
  return {{"p5", v(p.P5)}, {"p50", v(p.P50)}, {"p95", v(p.P95)}};
}

Json SpreadJson(const PathSpread& s) {
  return {{"net_profit", PercentilesJson(s.NetProfit, true)},
          {"max_drawdown", PercentilesJson(s.MaxDrawdown, true)},
          {"longest_drawdown_trades", PercentilesJson(s.LongestDrawdownTrades, false)}};
}

// The winner's trades of every file, file after file.
Json MonteCarloJson(const SweepInputs& in, const Row& w, int threads) {
  Json j;
  // Draws, seed and the number of trades are written before the simulation runs, so they are
  // present even when the part ends up with "missing".
  j["draws"] = in.MonteCarlo;
  j["seed"] = in.Seed;
  std::vector<Cents> trades;
  for (const RunFigures& f : w.PerFile) trades.insert(trades.end(), f.TradeProfits.begin(), f.TradeProfits.end());
  j["trades"] = trades.size();
  MonteCarloOptions o;
  o.Draws = in.MonteCarlo;
  o.Seed = in.Seed;
  o.Threads = threads;
  TradeMonteCarlo r;
  std::string error;
  if (!MonteCarloOfTrades(trades, o, &r, &error)) {
    j["missing"] = error;
    return j;
  }
  j["observed"] = {{"net_profit", FromCents(r.Observed.NetProfit)},
                   {"max_drawdown", FromCents(r.Observed.MaxDrawdown)},
                   {"longest_drawdown_trades", r.Observed.LongestDrawdownTrades}};
  j["reshuffled"] = SpreadJson(r.Reshuffled);
  j["resampled"] = SpreadJson(r.Resampled);
  return j;
}

}  // namespace

Json WinnerChecksJson(const SweepInputs& in, const std::vector<Row>& ranked, int threads) {
  // The ranking puts the winner first, so a first row that is not Ok means there is no winner to
  // check. Past this test `used` has at least one entry and used[0] is the winner.
  if (in.Periods.empty() || ranked.empty() || ranked[0].Outcome != Status::Ok) return nullptr;
  const CombinedPeriods calendar = CombinePeriods(in.Periods);
  // The finished combinations with their returns, the winner first.
  std::vector<const Row*> used;
  for (const Row& r : ranked)
    if (r.Outcome == Status::Ok) used.push_back(&r);
  const std::size_t periods = calendar.Periods.size();
  CscvOptions o;
  o.Blocks = in.CscvBlocks;
  o.Performance = CscvPerformanceFor(in.Objective);
  CscvSums sums;
  std::string pboError;
  // Must come before the loop, whose threads add into these sums. If it fails, only the
  // overfitting part is lost: the loop still collects the Sharpe ratios.
  const bool pbo = sums.Start(periods, used.size(), o, &pboError);
  // Each combination's returns are needed only for its Sharpe ratio and
  // its blocks' sums (and the winner's for the deflated Sharpe), so they
  // are worked out a combination at a time, side by side.
  std::vector<double> winner, sharpes(used.size());
  // One char per combination, not vector<bool>, which packs its flags into shared words that
  // threads writing neighbouring entries would race on.
  std::vector<char> kept(used.size(), 1);
  ForEachRange(used.size(), threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t n = begin; n < end; ++n) {
      std::vector<double> r = CombinedReturns(in, calendar, *used[n]);
      // Returns that do not cover the whole calendar cannot be lined up with the others. The flag
      // is examined after the loop, where a single such row makes the entire result null.
      if (r.size() != periods) {
        kept[n] = 0;
        continue;
      }
      sharpes[n] = MomentsOf(r).Sharpe.value_or(NAN);
      // Each n writes only its own slots, which is why the ranges need no lock here. The sums must
      // be taken before the winner's vector is moved from on the next line.
      if (pbo) sums.Add(n, 1, r.data(), 1);
      if (n == 0) winner = std::move(r);
    }
  });
  if (std::find(kept.begin(), kept.end(), 0) != kept.end()) return nullptr;  // kept no profits
  Json j;
  j["period_returns"] = ReturnPeriodName(in.Period);
  j["periods"] = periods;
  j["combinations"] = used.size();
  j["deflated_sharpe"] = DeflatedSharpeJson(winner, sharpes);
  j["pbo"] = OverfittingJson(in, pbo, pboError, sums, threads);
  if (in.MonteCarlo > 0) j["monte_carlo"] = MonteCarloJson(in, *used[0], threads);
  return j;
}

namespace {

// Null stands for a value that could not be computed and prints as "n/a", so callers need not test
// each figure first.
std::string Figure(const Json& v, const char* format) {
  if (!v.is_number()) return "n/a";
  char b[64];
  std::snprintf(b, sizeof b, format, v.get<double>());
  return b;
}

}  // namespace

// Expects an object built by WinnerChecksJson: operator[] on a const JSON object requires the key
// to exist, so the optional keys are tested with contains first.
void PrintWinnerChecks(const Json& c, std::ostream& out) {
  if (c.is_null()) return;
  const Json& d = c["deflated_sharpe"];
  out << "deflated Sharpe    " << Figure(d["probability"], "%.3f");
  if (d.contains("missing")) {
    out << " (" << d["missing"].get<std::string>() << ")\n";
  } else {
    out << " = P(true Sharpe > " << Figure(d["benchmark"], "%.4f") << "): per-" << c["period_returns"].get<std::string>()
        << " Sharpe " << Figure(d["sharpe"], "%.4f") << ", N " << d["trials"].get<std::uint64_t>() << " trials, V "
        << Figure(d["trial_variance"], "%.3g") << ", T " << d["periods"].get<long long>() << ", skew "
        << Figure(d["skewness"], "%.3f") << ", kurtosis " << Figure(d["kurtosis"], "%.3f") << "\n";
  }
  const Json& p = c["pbo"];
  out << "overfitting (PBO)  " << Figure(p["probability"], "%.3f");
  if (p.contains("missing"))
    out << " (" << p["missing"].get<std::string>() << ")\n";
  else
    out << " of " << p["splits"].get<std::size_t>() << " splits of " << p["blocks"].get<int>() << " blocks x "
        << p["block_length"].get<std::size_t>() << " periods (" << p["dropped_periods"].get<std::size_t>()
        << " earliest left out), median logit " << Figure(p["logit_median"], "%.3f") << "\n";
  if (!c.contains("monte_carlo")) return;
  const Json& mc = c["monte_carlo"];
  if (mc.contains("missing")) {
    out << "monte carlo        n/a (" << mc["missing"].get<std::string>() << ")\n";
    return;
  }
  auto money = [](const Json& q) {
    return Money(q["p5"].get<double>()) + " / " + Money(q["p50"].get<double>()) + " / " + Money(q["p95"].get<double>());
  };
  auto count = [](const Json& q) {
    return std::to_string(q["p5"].get<long long>()) + " / " + std::to_string(q["p50"].get<long long>()) + " / " +
           std::to_string(q["p95"].get<long long>());
  };
  out << "monte carlo        " << mc["draws"].get<int>() << " draws of " << mc["trades"].get<std::size_t>()
      << " trades, 5/50/95 %:\n"
      << "  reshuffled       max drawdown " << money(mc["reshuffled"]["max_drawdown"]) << ", longest "
      << count(mc["reshuffled"]["longest_drawdown_trades"]) << " trades\n"
      << "  resampled        net profit " << money(mc["resampled"]["net_profit"]) << ", max drawdown "
      << money(mc["resampled"]["max_drawdown"]) << "\n";
}

}  // namespace fmlhost::optimize

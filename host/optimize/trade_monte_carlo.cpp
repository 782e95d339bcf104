#include "trade_monte_carlo.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "parallel_ranges.h"

namespace fmlhost::optimize {
namespace {

struct Samples {
  std::vector<std::int64_t> Net, Drawdown, Longest;
  void Add(const TradePath& p) {
    Net.push_back(p.NetProfit);
    Drawdown.push_back(p.MaxDrawdown);
    Longest.push_back(p.LongestDrawdownTrades);
  }
  PathSpread Spread() {
    return {PercentilesOf(&Net), PercentilesOf(&Drawdown), PercentilesOf(&Longest)};
  }
};

// SplitMix64 at a place in its stream: its state after k values is the
// seed plus k times its increment.
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

// UniformBelow, counting the generator's values it took.
std::uint64_t Below(fmlabi::SplitMix64& rng, std::uint64_t n, std::uint64_t* taken);

// `draws` draws of one kind from SplitMix64(seed), `one` filling a draw
// from the generator. A draw takes `values` of the generator unless
// UniformBelow rejects one (for these n about once in 10^14 values), so runs
// of draws can start where the stream would be and go side by side; if any
// draw did not start where the one before it ended, everything is drawn
// again in order, on one thread.
template <class One>
PathSpread Spread(const std::vector<Cents>& trades, int draws, std::uint64_t seed, std::uint64_t values,
                  int threads, const One& one) {
  std::vector<TradePath> paths(static_cast<std::size_t>(draws));
  std::vector<std::uint64_t> start(paths.size()), taken(paths.size());
  auto run = [&](std::size_t begin, std::size_t end, std::uint64_t at) {
    std::vector<Cents> draw(trades.size());
    fmlabi::SplitMix64 rng(seed + at * kGamma);
    for (std::size_t d = begin; d < end; ++d) {
      start[d] = at;
      taken[d] = 0;
      one(rng, &draw, &taken[d]);
      paths[d] = PathOf(draw);
      at += taken[d];
    }
  };
  ForEachRange(paths.size(), threads, [&](std::size_t begin, std::size_t end) { run(begin, end, begin * values); });
  std::uint64_t at = 0;
  for (std::size_t d = 0; d < paths.size(); at += taken[d], ++d)
    if (start[d] != at) {
      run(0, paths.size(), 0);
      break;
    }
  Samples s;
  for (const TradePath& p : paths) s.Add(p);
  return s.Spread();
}

}  // namespace

TradePath PathOf(const std::vector<Cents>& trades) {
  TradePath p;
  Cents peak = 0;
  std::int64_t under = 0;
  for (Cents t : trades) {
    p.NetProfit += t;
    if (p.NetProfit >= peak) {
      peak = p.NetProfit;
      under = 0;
    } else {
      p.MaxDrawdown = std::max(p.MaxDrawdown, peak - p.NetProfit);
      p.LongestDrawdownTrades = std::max(p.LongestDrawdownTrades, ++under);
    }
  }
  return p;
}

Percentiles PercentilesOf(std::vector<std::int64_t>* values) {
  std::sort(values->begin(), values->end());
  const std::size_t n = values->size();
  auto at = [&](std::size_t pct) { return (*values)[std::max<std::size_t>(1, (pct * n + 99) / 100) - 1]; };
  return {at(5), at(50), at(95)};
}

std::uint64_t UniformBelow(fmlabi::SplitMix64& rng, std::uint64_t n) {
  std::uint64_t taken = 0;
  return Below(rng, n, &taken);
}

namespace {

std::uint64_t Below(fmlabi::SplitMix64& rng, std::uint64_t n, std::uint64_t* taken) {
  // 2^64 mod n values at the top would make the low residues likelier.
  const std::uint64_t reject = (std::numeric_limits<std::uint64_t>::max() - n + 1) % n;  // 2^64 mod n
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - reject;       // values [0, limit]
  for (;;) {
    const std::uint64_t v = rng.Next();
    ++*taken;
    if (v <= limit) return v % n;
  }
}

}  // namespace

bool MonteCarloOfTrades(const std::vector<Cents>& trades, const MonteCarloOptions& options,
                        TradeMonteCarlo* result, std::string* error) {
  if (trades.empty()) {
    *error = "the Monte Carlo of trades needs at least one trade";
    return false;
  }
  if (options.Draws < 1) {
    *error = "the Monte Carlo of trades needs at least one draw (it is " + std::to_string(options.Draws) + ")";
    return false;
  }
  TradeMonteCarlo r;
  r.Observed = PathOf(trades);
  r.Draws = options.Draws;
  r.Seed = options.Seed;
  const std::size_t n = trades.size();
  r.Reshuffled = Spread(trades, options.Draws, options.Seed, n - 1, options.Threads,
                        [&](fmlabi::SplitMix64& rng, std::vector<Cents>* draw, std::uint64_t* taken) {
                          *draw = trades;
                          for (std::size_t i = n - 1; i > 0; --i)
                            std::swap((*draw)[i], (*draw)[Below(rng, i + 1, taken)]);
                        });
  r.Resampled = Spread(trades, options.Draws, options.Seed + 1, n, options.Threads,
                       [&](fmlabi::SplitMix64& rng, std::vector<Cents>* draw, std::uint64_t* taken) {
                         for (std::size_t k = 0; k < n; ++k) (*draw)[k] = trades[Below(rng, n, taken)];
                       });
  *result = std::move(r);
  return true;
}

}  // namespace fmlhost::optimize

// The probability of backtest overfitting: against a direct computation
// from the periods, on a planted skill, on noise, and the blocks' remainder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "overfitting_probability.h"
#include "splitmix64.h"

namespace {

using namespace fmlhost::optimize;

double Uniform(fmlabi::SplitMix64& rng) { return static_cast<double>(rng.Next() >> 11) * 0x1p-53 * 2 - 1; }

PeriodReturns Noise(std::size_t periods, std::size_t combinations, std::uint64_t seed) {
  fmlabi::SplitMix64 rng(seed);
  PeriodReturns r(periods, combinations);
  for (double& v : r.Values) v = Uniform(rng);
  return r;
}

// The definition, period by period: every split as a mask of blocks (in
// lexicographic order of the in-sample blocks, as prev_permutation walks
// it), each combination's performance from its own periods, the winner's
// rank by counting.
CscvResult Direct(const PeriodReturns& r, int blocks, CscvPerformance kind) {
  const std::size_t length = r.Periods / blocks, first = r.Periods % blocks;
  auto performance = [&](const std::vector<bool>& mask, bool want, std::size_t n) {
    std::vector<double> x;
    for (std::size_t t = first; t < r.Periods; ++t)
      if (mask[(t - first) / length] == want) x.push_back(r.At(t, n));
    double sum = 0;
    for (double v : x) sum += v;
    if (kind == CscvPerformance::NetProfit) return sum;
    const double mean = sum / x.size();
    double ss = 0;
    for (double v : x) ss += (v - mean) * (v - mean);
    return ss > 0 ? mean / std::sqrt(ss / (x.size() - 1)) : std::nan("");
  };
  auto key = [](double v) { return std::isnan(v) ? -HUGE_VAL : v; };  // no infinities in these matrices
  CscvResult out;
  std::vector<bool> mask(blocks, false);
  std::fill(mask.begin(), mask.begin() + blocks / 2, true);
  int overfit = 0;
  do {
    std::size_t best = 0;
    for (std::size_t n = 1; n < r.Combinations; ++n)
      if (key(performance(mask, true, n)) > key(performance(mask, true, best))) best = n;
    const double winner = key(performance(mask, false, best));
    double rank = 0;
    for (std::size_t n = 0; n < r.Combinations; ++n) {
      const double v = key(performance(mask, false, n));
      rank += v < winner ? 1 : v == winner ? 0.5 : 0;
    }
    rank += 0.5;  // the winner itself, counted half above
    const double omega = rank / (r.Combinations + 1);
    out.Logits.push_back(std::log(omega / (1 - omega)));
    overfit += out.Logits.back() <= 0;
  } while (std::prev_permutation(mask.begin(), mask.end()));
  out.Probability = static_cast<double>(overfit) / out.Logits.size();
  return out;
}

TEST(Cscv, AgreesWithTheDefinitionComputedPeriodByPeriod) {
  PeriodReturns r = Noise(42, 6, 7);  // 42 = 4·10 + 2: the first two periods are left out
  for (std::size_t n = 0; n < 6; ++n) r.At(0, n) = 1e6 * (n + 1);  // and would decide every split if they counted
  r.At(1, 4) = 1e6;
  PeriodReturns ties = r;  // combinations 2 and 5 alike, combination 3 flat (no Sharpe ratio)
  for (std::size_t t = 0; t < ties.Periods; ++t) {
    ties.At(t, 5) = ties.At(t, 2);
    ties.At(t, 3) = 0.25;
  }
  for (const PeriodReturns* m : {&r, &ties})
    for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe}) {
      CscvResult got;
      std::string error;
      ASSERT_TRUE(CscvOverfitting(*m, {4, kind}, &got, &error)) << error;
      const CscvResult want = Direct(*m, 4, kind);
      ASSERT_EQ(got.Logits.size(), 6u);
      for (std::size_t i = 0; i < want.Logits.size(); ++i) EXPECT_DOUBLE_EQ(got.Logits[i], want.Logits[i]) << i;
      EXPECT_EQ(got.Probability, want.Probability);
      EXPECT_EQ(got.DroppedPeriods, 2u);
      EXPECT_EQ(got.BlockLength, 10u);
      EXPECT_EQ(got.Blocks, 4);
    }
}

TEST(Cscv, TheSameSplitsOnAnyNumberOfThreadsAndFilledAColumnAtATime) {
  // The splits come in pairs (a half and its complement); threads take
  // runs of pairs, so a run's first split is found by its rank. 4 blocks: 3
  // pairs; 6: 10; 8: 35, more threads than pairs and uneven runs.
  struct Case {
    int Blocks, Threads;
    bool ByColumn;  // CscvSums filled one combination at a time, as the sweep's checks do
  };
  const Case cases[] = {{4, 1, false}, {4, 2, false}, {4, 8, true}, {6, 3, false},
                        {6, 1, true},  {6, 4, true},  {8, 5, false}, {8, 64, true}};
  PeriodReturns r = Noise(83, 7, 21);
  for (std::size_t t = 0; t < r.Periods; ++t) {
    r.At(t, 4) = r.At(t, 1);  // a tie
    r.At(t, 6) = -0.5;        // no Sharpe ratio
  }
  for (const Case& c : cases)
    for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe}) {
      SCOPED_TRACE(testing::Message() << c.Blocks << " blocks, " << c.Threads << " threads, by column " << c.ByColumn
                                      << ", kind " << static_cast<int>(kind));
      CscvResult got;
      std::string error;
      if (c.ByColumn) {
        CscvSums sums;
        ASSERT_TRUE(sums.Start(r.Periods, r.Combinations, {c.Blocks, kind}, &error)) << error;
        for (std::size_t n = r.Combinations; n-- > 0;) {
          std::vector<double> column;
          for (std::size_t t = 0; t < r.Periods; ++t) column.push_back(r.At(t, n));
          sums.Add(n, 1, column.data(), 1);
        }
        ASSERT_TRUE(CscvOverfitting(sums, c.Threads, &got));
      } else {
        ASSERT_TRUE(CscvOverfitting(r, {c.Blocks, kind}, &got, &error, c.Threads)) << error;
      }
      const CscvResult want = Direct(r, c.Blocks, kind);
      ASSERT_EQ(got.Logits.size(), want.Logits.size());
      for (std::size_t i = 0; i < want.Logits.size(); ++i) EXPECT_DOUBLE_EQ(got.Logits[i], want.Logits[i]) << i;
      EXPECT_EQ(got.Probability, want.Probability);
      EXPECT_EQ(got.DroppedPeriods, r.Periods % c.Blocks);
    }
}

TEST(Cscv, TiesWorkedByHand) {
  // Two blocks of one period, three combinations. In-sample block 0: 0 and
  // 1 tie at 1, the lower (0) wins and ranks last out of sample: ω = 1/4,
  // λ = ln(1/3). In-sample block 1: 1 wins and ties with 0 out of sample
  // for ranks 2 and 3: 2.5, ω = 2.5/4, λ = ln(5/3).
  PeriodReturns r(2, 3);
  r.Values = {1, 1, 0,
              0, 5, 3};
  CscvResult res;
  std::string error;
  ASSERT_TRUE(CscvOverfitting(r, {2, CscvPerformance::NetProfit}, &res, &error)) << error;
  ASSERT_EQ(res.Logits.size(), 2u);
  EXPECT_DOUBLE_EQ(res.Logits[0], std::log(1.0 / 3));
  EXPECT_DOUBLE_EQ(res.Logits[1], std::log(5.0 / 3));
  EXPECT_EQ(res.Probability, 0.5);
}

TEST(Cscv, TheEarliestPeriodsOfTheRemainderAreLeftOut) {
  const PeriodReturns kept = Noise(160, 8, 3);
  PeriodReturns longer(163, 8);  // three periods before the same 160, each a win for a different combination
  for (std::size_t t = 0; t < 163; ++t)
    for (std::size_t n = 0; n < 8; ++n) longer.At(t, n) = t < 3 ? (n == t ? 50.0 : -50.0) : kept.At(t - 3, n);
  for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe}) {
    CscvResult a, b;
    std::string error;
    ASSERT_TRUE(CscvOverfitting(kept, {8, kind}, &a, &error)) << error;
    ASSERT_TRUE(CscvOverfitting(longer, {8, kind}, &b, &error)) << error;
    EXPECT_EQ(a.Logits, b.Logits);
    EXPECT_EQ(a.DroppedPeriods, 0u);
    EXPECT_EQ(b.DroppedPeriods, 3u);
  }
}

TEST(Cscv, APlantedSkillIsNeverOverfit) {
  // Combination 5 earns 1.5 to 2.5 a period, the others -1 to 1: it wins
  // every in-sample half and every out-of-sample half, by sum and by Sharpe.
  PeriodReturns r = Noise(320, 12, 11);
  fmlabi::SplitMix64 rng(12);
  for (std::size_t t = 0; t < r.Periods; ++t) r.At(t, 5) = 2 + Uniform(rng) / 2;
  for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe}) {
    CscvResult res;
    std::string error;
    ASSERT_TRUE(CscvOverfitting(r, {16, kind}, &res, &error)) << error;
    EXPECT_EQ(res.Probability, 0);
    ASSERT_EQ(res.Logits.size(), 12870u);
    // Rank 12 of 12 in every split: ω = 12/13, λ = ln 12.
    for (double l : res.Logits) ASSERT_DOUBLE_EQ(l, std::log(12.0));
  }
}

TEST(Cscv, PureNoiseIsOverfitHalfTheTime) {
  // Without skill the in-sample winner's out-of-sample rank is uniform over
  // 1..N: with N even, half the ranks are at most N/2. One matrix's PBO
  // swings widely (its splits share periods), so the mean over 1000 seeds.
  for (CscvPerformance kind : {CscvPerformance::NetProfit, CscvPerformance::Sharpe}) {
    double sum = 0;
    for (std::uint64_t seed = 1; seed <= 1000; ++seed) {
      CscvResult res;
      std::string error;
      ASSERT_TRUE(CscvOverfitting(Noise(80, 10, seed * 1000 + 1), {8, kind}, &res, &error)) << error;
      sum += res.Probability;
    }
    EXPECT_NEAR(sum / 1000, 0.5, 0.03);
  }
}

TEST(Cscv, RefusesWhatItCannotSplit) {
  struct Case {
    std::size_t Periods, Combinations;
    int Blocks;
    const char* Says;
  };
  const Case cases[] = {
      {100, 5, 7, "the number of blocks must be even, from 2 to 24 (it is 7)"},
      {100, 5, 0, "the number of blocks must be even, from 2 to 24 (it is 0)"},
      {100, 5, 26, "the number of blocks must be even, from 2 to 24 (it is 26)"},
      {100, 1, 16, "the overfitting probability needs at least 2 combinations"},
      {15, 5, 16, "the overfitting probability needs at least one period per block (15 periods, 16 blocks)"},
  };
  for (const Case& c : cases) {
    CscvResult res;
    std::string error;
    EXPECT_FALSE(CscvOverfitting(Noise(c.Periods, c.Combinations, 1), {c.Blocks}, &res, &error));
    EXPECT_EQ(error, c.Says);
  }
  EXPECT_EQ(CscvPerformanceFor(Metric::NetProfit), CscvPerformance::NetProfit);
  for (Metric m : {Metric::Sharpe, Metric::ProfitFactor, Metric::NetOverDrawdown, Metric::Expectancy})
    EXPECT_EQ(CscvPerformanceFor(m), CscvPerformance::Sharpe);
}

}  // namespace

#include "overfitting_probability.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "parallel_ranges.h"

namespace fmlhost::optimize {
namespace {

// C(n, k), n at most 24: exact in 64 bits.
std::uint64_t Choose(int n, int k) {
  std::uint64_t c = 1;
  for (int i = 1; i <= k; ++i) c = c * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return c;
}

// The in-sample blocks of the split at `rank` in lexicographic order.
std::vector<int> NthHalf(int blocks, int half, std::uint64_t rank) {
  std::vector<int> in;
  for (int b = 0, k = half; k > 0; ++b) {
    const std::uint64_t taking = Choose(blocks - b - 1, k - 1);  // the sets whose next block is b
    if (rank < taking) {
      in.push_back(b);
      --k;
    } else {
      rank -= taking;
    }
  }
  return in;
}

// The next set of in-sample blocks in lexicographic order; false after the last.
bool NextHalf(int blocks, std::vector<int>* in) {
  const int half = static_cast<int>(in->size());
  int i = half - 1;
  while (i >= 0 && (*in)[i] == blocks - half + i) --i;
  if (i < 0) return false;
  ++(*in)[i];
  for (int j = i + 1; j < half; ++j) (*in)[j] = (*in)[j - 1] + 1;
  return true;
}

// The blocks not in `in`, ascending.
std::vector<int> OtherHalf(int blocks, const std::vector<int>& in) {
  std::vector<int> out;
  for (int b = 0, k = 0; b < blocks; ++b) {
    if (k < static_cast<int>(in.size()) && in[k] == b) ++k;
    else out.push_back(b);
  }
  return out;
}

// Every combination's sum over a half's blocks, added in ascending order
// from 0, level by level: level d holds the sum of the first d + 1 blocks.
// The next half in lexicographic order (or in its reverse, as the
// complements come) shares the first blocks with this one, so only the
// levels from the first block that changed are added again.
class HalfSums {
 public:
  const double* To(const std::vector<int>& half, const std::vector<double>& blocks, std::size_t n) {
    const std::size_t k = half.size();
    std::size_t same = 0;
    if (half_.size() != k) {
      half_.assign(k, -1);
      levels_.assign(k * n, 0);
    }
    while (same < k && half_[same] == half[same]) ++same;
    for (std::size_t d = same; d < k; ++d) {
      const double* block = &blocks[static_cast<std::size_t>(half[d]) * n];
      double* level = &levels_[d * n];
      if (d == 0) {
        for (std::size_t i = 0; i < n; ++i) level[i] = 0.0 + block[i];  // as a sum from 0 (-0 becomes +0)
      } else {
        const double* below = level - n;
        for (std::size_t i = 0; i < n; ++i) level[i] = below[i] + block[i];
      }
      half_[d] = half[d];
    }
    return &levels_[(k - 1) * n];
  }

 private:
  std::vector<int> half_;
  std::vector<double> levels_;
};

// The performance of every combination over one half; the sums' own array
// for the net profit, else `out`'s.
struct HalfPerformance {
  HalfSums Sum, Squares;
  std::vector<double> Sharpe;
  const double* Of(const std::vector<int>& half, const std::vector<double>& shift, const std::vector<double>& sums,
                   const std::vector<double>& squares, CscvPerformance kind, double count) {
    const std::size_t n = shift.size();
    const double* sum = Sum.To(half, sums, n);
    if (kind == CscvPerformance::NetProfit) return sum;
    const double* sq = Squares.To(half, squares, n);
    Sharpe.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double mean = sum[i] / count;
      const double var = (sq[i] - sum[i] * mean) / (count - 1);
      Sharpe[i] = var > 0 ? (shift[i] + mean) / std::sqrt(var) : std::numeric_limits<double>::quiet_NaN();
    }
    return Sharpe.data();
  }
};

// λ of the split whose in-sample performances are `is`, out-of-sample `oos`.
// NaN ranks below every number and ties with itself. No branches on the
// values: to a branch predictor they are noise.
double Logit(const double* is, const double* oos, std::size_t N) {
  // The in-sample best: the first combination at the highest number (a NaN
  // compares false); the first one when all are NaN.
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t n = 0; n < N; ++n) top = is[n] > top ? is[n] : top;
  std::size_t best = 0;
  while (best < N && !(is[best] == top)) ++best;
  if (best == N) best = 0;
  const double w = oos[best];
  std::size_t below = 0, same = 0;
  if (std::isnan(w)) {
    for (std::size_t n = 0; n < N; ++n) same += std::isnan(oos[n]);
  } else {
    for (std::size_t n = 0; n < N; ++n) {
      const double x = oos[n];
      below += (x < w) | (x != x);
      same += x == w;
    }
  }
  const double rank = static_cast<double>(below) + (static_cast<double>(same) + 1) / 2;
  const double omega = rank / static_cast<double>(N + 1);
  return std::log(omega / (1 - omega));
}

}  // namespace

CscvPerformance CscvPerformanceFor(Metric objective) {
  return objective == Metric::NetProfit ? CscvPerformance::NetProfit : CscvPerformance::Sharpe;
}

bool CscvSums::Start(std::size_t periods, std::size_t combinations, const CscvOptions& options, std::string* error) {
  const int S = options.Blocks;
  if (S < 2 || S > 24 || S % 2 != 0) {
    *error = "the number of blocks must be even, from 2 to 24 (it is " + std::to_string(S) + ")";
    return false;
  }
  if (combinations < 2) {
    *error = "the overfitting probability needs at least 2 combinations";
    return false;
  }
  if (periods < static_cast<std::size_t>(S)) {
    *error = "the overfitting probability needs at least one period per block (" + std::to_string(periods) +
             " periods, " + std::to_string(S) + " blocks)";
    return false;
  }
  options_ = options;
  combinations_ = combinations;
  length_ = periods / S;
  dropped_ = periods % S;
  shift_.assign(combinations, 0);
  sum_.assign(static_cast<std::size_t>(S) * combinations, 0);
  squares_.clear();
  if (options.Performance == CscvPerformance::Sharpe) squares_.assign(sum_.size(), 0);
  return true;
}

// The shift keeps the sum of squares from cancelling (returns that do not
// vary give exactly 0); the sums of a block come period by period, so they
// are the same whichever way the combinations are handed in.
void CscvSums::Add(std::size_t first, std::size_t count, const double* returns, std::size_t stride) {
  if (combinations_ == 0) return;  // not started
  const std::size_t N = combinations_;
  const bool squares = !squares_.empty();
  if (squares)
    for (std::size_t j = 0; j < count; ++j) shift_[first + j] = returns[dropped_ * stride + j];
  for (int b = 0; b < options_.Blocks; ++b) {
    double* sum = &sum_[static_cast<std::size_t>(b) * N + first];
    double* sq = squares ? &squares_[static_cast<std::size_t>(b) * N + first] : nullptr;
    const double* shift = &shift_[first];
    for (std::size_t t = dropped_ + b * length_; t < dropped_ + (b + 1) * length_; ++t) {
      const double* row = returns + t * stride;
      for (std::size_t j = 0; j < count; ++j) {
        const double x = row[j] - shift[j];
        sum[j] += x;
        if (sq) sq[j] += x * x;
      }
    }
  }
}

bool CscvOverfitting(const PeriodReturns& returns, const CscvOptions& options, CscvResult* result,
                     std::string* error, int threads) {
  CscvSums sums;
  if (!sums.Start(returns.Periods, returns.Combinations, options, error)) return false;
  ForEachRange(returns.Combinations, threads, [&](std::size_t begin, std::size_t end) {
    sums.Add(begin, end - begin, &returns.Values[begin], returns.Combinations);
  });
  return CscvOverfitting(sums, threads, result);
}

// A split and its complement swap their halves (the complement of the k-th
// set in lexicographic order is the (C - 1 - k)-th), so each pair's two
// performances serve both splits.
bool CscvOverfitting(const CscvSums& s, int threads, CscvResult* result) {
  if (s.combinations_ < 2) return false;
  const int S = s.options_.Blocks, half = S / 2;
  const double count = static_cast<double>(s.length_) * half;
  const std::size_t splits = Choose(S, half);
  CscvResult r;
  r.Blocks = S;
  r.BlockLength = s.length_;
  r.DroppedPeriods = s.dropped_;
  r.Logits.assign(splits, 0);
  ForEachRange(splits / 2, threads, [&](std::size_t begin, std::size_t end) {
    std::vector<int> in = NthHalf(S, half, begin);
    HalfPerformance inPerf, outPerf;
    for (std::size_t k = begin; k < end; ++k) {
      const double* a = inPerf.Of(in, s.shift_, s.sum_, s.squares_, s.options_.Performance, count);
      const double* b = outPerf.Of(OtherHalf(S, in), s.shift_, s.sum_, s.squares_, s.options_.Performance, count);
      r.Logits[k] = Logit(a, b, s.combinations_);
      r.Logits[splits - 1 - k] = Logit(b, a, s.combinations_);
      NextHalf(S, &in);
    }
  });
  std::size_t overfit = 0;
  for (double l : r.Logits)
    if (l <= 0) ++overfit;
  r.Probability = static_cast<double>(overfit) / static_cast<double>(splits);
  *result = std::move(r);
  return true;
}

}  // namespace fmlhost::optimize

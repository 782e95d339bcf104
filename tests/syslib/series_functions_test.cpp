// Series functions checked bit for bit against an independent reference that
// follows the documented arithmetic order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "probe_formula.h"
#include "reference_series.h"

using hosttest::RecordingHost;
using libtest::PoolSize;
using libtest::Probe;
using namespace reftest;

namespace {

// Runs `bars` steps of a probe whose bar logic is `body`.
void RunBars(int bars, const std::function<void(Probe&, int)>& body, Probe& p, RecordingHost& h) {
  p.Wire(h);
  p.Bar = [&](Probe& f) { body(f, f.BarIndex); };
  for (int i = 0; i < bars; ++i) ASSERT_EQ(p.StepAt(h, i), 0);
}

std::vector<double> Wave(int n, double scale, double offset) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(offset + scale * ((i * 7919) % 23 - 11) / 3.0 + 0.1 * i);
  return v;
}

}  // namespace

TEST(AverageFC, DocumentedExampleLengthThree) {
  Probe p;
  RecordingHost h;
  std::vector<double> got;
  RunBars(5, [&](Probe& f, int i) { got.push_back(f.AverageFC(static_cast<double>(i + 1), 3.0)); }, p, h);
  EXPECT_EQ(got, (std::vector<double>{1, 1.5, 2, 3, 4}));
}

struct SumCase {
  const char* what;
  std::vector<double> values;
  double length;
};

class SumAndAverage : public ::testing::TestWithParam<SumCase> {};

TEST_P(SumAndAverage, MatchReferenceBitForBit) {
  const SumCase& c = GetParam();
  Probe p;
  RecordingHost h;
  RefSum refSum;
  RefAverage refAvg;
  RunBars(static_cast<int>(c.values.size()),
      [&](Probe& f, int i) {
        const double v = c.values[i];
        const double s = f.SummationFC(v, c.length);
        const double a = f.AverageFC(v, c.length);
        const double rs = refSum.Next(v, c.length);
        const double ra = refAvg.Next(v, c.length);
        EXPECT_EQ(BitsOf(s), BitsOf(rs)) << c.what << " sum at bar " << i << ": " << s << " vs " << rs;
        EXPECT_EQ(BitsOf(a), BitsOf(ra)) << c.what << " average at bar " << i << ": " << a << " vs " << ra;
      },
      p, h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SumAndAverage,
    ::testing::Values(SumCase{"length 3", Wave(30, 1.0, 50.0), 3.0},
                      SumCase{"fractional length 3.5", Wave(30, 2.0, 10.0), 3.5},
                      SumCase{"length 1", Wave(20, 3.0, 0.3), 1.0},
                      SumCase{"length 10 over rounding-prone values", Wave(40, 0.1, 0.7), 10.0},
                      SumCase{"length longer than the run", Wave(12, 1.0, 5.0), 50.0},
                      SumCase{"length 0", Wave(10, 1.0, 5.0), 0.0},
                      SumCase{"length 0.5", Wave(10, 1.0, 5.0), 0.5},
                      SumCase{"negative length", Wave(10, 1.0, 5.0), -2.0},
                      // Partial sums reach 1e30 during the re-summation and restart from 0.
                      SumCase{"partial sum reaching 1e30", {6e29, 6e29, 6e29, 1.0, 6e29, 2.0, 3.0, 4.0}, 20.0},
                      SumCase{"values at the write bound", {1.0, 1e30, 2.0, -1e30, 3.0, 4.0, 5.0}, 3.0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SummationFC, LengthZeroIsZeroOnEveryBar) {
  Probe p;
  RecordingHost h;
  RunBars(6, [&](Probe& f, int i) { EXPECT_EQ(f.SummationFC(3.5 * (i + 1), 0.0), 0.0) << i; }, p, h);
}

TEST(AverageFC, LengthBelowOneMakesNoSummationRequests) {
  Probe p;
  RecordingHost h;
  RunBars(4,
      [&](Probe& f, int) {
        EXPECT_EQ(f.AverageFC(7.0, 0.5), 0.0);
        EXPECT_EQ(f.AverageFC(7.0, 0.0), 0.0);
        EXPECT_EQ(f.AverageFC(7.0, -3.0), 0.0);
        EXPECT_EQ(f.AverageFC(7.0, 2.0), 7.0);  // only this call sums
      },
      p, h);
  EXPECT_EQ(PoolSize(p, "AverageFC"), 4);
  EXPECT_EQ(PoolSize(p, "SummationFC"), 2);
}

TEST(AverageFC, TwoCallsPerBarKeepSeparateHistories) {
  Probe p;
  RecordingHost h;
  RefAverage r1, r2;
  const std::vector<double> v = Wave(25, 1.5, 20.0);
  RunBars(25,
      [&](Probe& f, int i) {
        const double a = f.AverageFC(v[i], 3.0);
        const double b = f.AverageFC(v[i] * 2.0 + 1.0, 5.0);
        EXPECT_EQ(BitsOf(a), BitsOf(r1.Next(v[i], 3.0))) << i;
        EXPECT_EQ(BitsOf(b), BitsOf(r2.Next(v[i] * 2.0 + 1.0, 5.0))) << i;
      },
      p, h);
  EXPECT_EQ(PoolSize(p, "AverageFC"), 2);
  EXPECT_EQ(PoolSize(p, "SummationFC"), 4);
}

// Each row is checked as a cross above with CrossOver and, mirrored, as a
// cross below with CrossUnder.
struct CrossCase {
  const char* what;
  std::vector<double> v1, v2;
  std::vector<int> expected;
};

class Crossing : public ::testing::TestWithParam<CrossCase> {};

TEST_P(Crossing, OverAndMirroredUnder) {
  const CrossCase& c = GetParam();
  Probe p;
  RecordingHost h;
  std::vector<int> over, under;
  RunBars(static_cast<int>(c.v1.size()),
      [&](Probe& f, int i) {
        over.push_back(f.CrossOver(c.v1[i], c.v2[i]));
        under.push_back(f.CrossUnder(-c.v1[i], -c.v2[i]));
      },
      p, h);
  EXPECT_EQ(over, c.expected) << c.what;
  EXPECT_EQ(under, c.expected) << c.what;
}

const double kTwo = 2.0;
const double kTwoUp = std::nextafter(2.0, 3.0);
const double kTwoDown = std::nextafter(2.0, 1.0);

template <class T>
std::vector<T> Repeat(std::vector<T> head, T v, int n, std::vector<T> tail) {
  for (int i = 0; i < n; ++i) head.push_back(v);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crossing,
    ::testing::Values(
        CrossCase{"documented example", {1, 2, 2, 3}, {2, 2, 2, 2}, {0, 0, 0, 1}},
        CrossCase{"first bar never crosses", {5}, {1}, {0}},
        CrossCase{"already above", {1, 3, 4, 5}, {2, 2, 2, 2}, {0, 1, 0, 0}},
        CrossCase{"equal on the current bar", {1, 2, 3}, {2, 2, 3}, {0, 0, 0}},
        CrossCase{"equal on every earlier bar", Repeat<double>({}, 2, 40, {3}), Repeat<double>({}, 2, 41, {}),
                  std::vector<int>(41, 0)},
        CrossCase{"long equal stretch after being below", Repeat<double>({1}, 2, 60, {3}), Repeat<double>({}, 2, 62, {}),
                  Repeat<int>({}, 0, 61, {1})},
        CrossCase{"long equal stretch after being above", Repeat<double>({3}, 2, 60, {3}), Repeat<double>({}, 2, 62, {}),
                  Repeat<int>({}, 0, 62, {})},
        CrossCase{"last-bit difference counts", {kTwoDown, kTwoUp, kTwo, kTwoUp}, {kTwo, kTwo, kTwo, kTwo},
                  {0, 1, 0, 0}},
        CrossCase{"last-bit rise from equality back to below", {kTwoDown, kTwo, kTwo, kTwoUp},
                  {kTwo, kTwo, kTwo, kTwo}, {0, 0, 0, 1}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Many ties and small steps: both functions against the reference.
TEST(Crossing, MatchesReferenceOverTiedSequences) {
  Probe p;
  RecordingHost h;
  RefCross ro, ru;
  RunBars(300,
      [&](Probe& f, int i) {
        const double a = static_cast<double>((i * 37 + i / 7) % 5);
        const double b = static_cast<double>((i * 11 + i / 13) % 4);
        EXPECT_EQ(f.CrossOver(a, b), ro.Next(a, b, true)) << i;
        EXPECT_EQ(f.CrossUnder(a, b), ru.Next(a, b, false)) << i;
      },
      p, h);
}

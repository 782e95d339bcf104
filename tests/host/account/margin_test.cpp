// A margin to the cent from the percentage as written, rounded once half away
// from zero, on both of its paths (one division, and by parts for values
// whose product with the percentage's digits leaves 64 bits); and the
// percentages refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "margin.h"

namespace {

TEST(Margin, IsThePercentageOfTheValueToTheCent) {
  struct Case {
    double percent;
    fmlhost::Cents value, margin;
  } cases[] = {
      {7, 3500000, 245000},         // 7 % of 35000.00 = 2450.00
      {7, 12345, 864},              // 864.15 cents
      {12.5, 1, 0},                 // 0.125 of a cent
      {50, 1, 1},                   // half a cent: away from zero
      {0.000001, 50, 0},            // 0.0000005 of a cent
      {0.000001, 50000000, 1},      // half a cent again, at the sixth place
      {10, 0, 0},
      {0, 3500000, 0},
      {100, std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::max() / 2},
      // 33.333333 % of a value beyond one division: by parts.
      {33.333333, 300000000000000000, 99999999000000000},
      {33.333333, 300000000000000001, 99999999000000000},
      {33.333333, 300000000000000002, 99999999000000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + " % of " + std::to_string(c.value));
    fmlhost::MarginRate r;
    std::string error;
    ASSERT_TRUE(fmlhost::MarginRate::Make(c.percent, &r, &error)) << error;
    EXPECT_EQ(r.Of(c.value), c.margin);
  }
  for (double bad : {-1.0, 100.5, 0.0000001, std::numeric_limits<double>::quiet_NaN()}) {
    fmlhost::MarginRate r;
    std::string error;
    EXPECT_FALSE(fmlhost::MarginRate::Make(bad, &r, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace

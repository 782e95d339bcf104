// Number formatting of the outputs at the edges: any double in fixed
// notation, however large, never a truncated or unwritten buffer. Expected
// texts from an exact decimal expansion (Python's '%.*f').
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text_format.h"

namespace {

TEST(TextFormat, FixedWritesEveryDoubleWholeAndExactly) {
  struct Case {
    double v;
    int decimals;
    const char* expected;
  } cases[] = {
      {1e61, 2, "9999999999999999493871352970740188669636450110134100730839040.00"},  // money of --multiplier 1e62
      {1e45, 2, "999999999999999929757289024535551219930759168.00"},
      {0.125, 2, "0.12"},  // ties to even on the exact binary value
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {-0.0, 2, "-0.00"},
      {1234.5678, 10, "1234.5678000000"},
      {0.1, 60, "0.10000000000000001"},  // decimals past 17 are cut to 17
      {5e-324, 17, "0.00000000000000000"},
      {3.0, -4, "3"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string s = "x,";
    fmlhost::AppendFixed(s, c.v, c.decimals);
    EXPECT_EQ(s, std::string("x,") + c.expected);
  }
  const std::string most = fmlhost::Fixed(-std::numeric_limits<double>::max(), 17);
  EXPECT_EQ(most.size(), 1u + 309 + 1 + 17);
  EXPECT_EQ(most.substr(0, 21), "-17976931348623157081");
  EXPECT_EQ(most.substr(most.size() - 18), ".00000000000000000");
}

TEST(TextFormat, CsvTextIsQuotedAndNeverAFormula) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"rb2405", "rb2405"},
      {"stop loss", "stop loss"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},  // only a first character starts a formula
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string s;
    fmlhost::AppendCsvText(s, c.text);
    EXPECT_EQ(s, c.field) << c.text;
  }
}

TEST(TextFormat, SummaryFiguresOfAnySize) {
  EXPECT_EQ(fmlhost::Money(1e61), "9999999999999999493871352970740188669636450110134100730839040.00");
  EXPECT_EQ(fmlhost::Money(-1259.845), "-1259.85");
  EXPECT_EQ(fmlhost::Percent(0.3369), "33.7 %");
  const std::string huge = fmlhost::Percent(1e300);
  EXPECT_EQ(huge.size(), 305u + 2);
  EXPECT_EQ(huge.substr(huge.size() - 4), ".0 %");
  EXPECT_EQ(fmlhost::Ratio(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(fmlhost::Ratio(-1181.6), "-1181.600");
  EXPECT_EQ(fmlhost::Rate(616371.4), "616371");
  EXPECT_EQ(fmlhost::Rate(1.25e6), "1.25 million");
}

}  // namespace

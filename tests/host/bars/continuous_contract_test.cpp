// `fmlhost bars --contracts`: three contracts spliced by open interest and by
// volume, with one and two days' lead, adjusted by spread and by ratio,
// against bars and rolls worked out by hand from the data below; the
// delivery month forcing a roll; the order of the contracts; refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif
#include <sstream>
#include <string>
#include <vector>

#include "continuous_contract.h"

namespace {

using fmlhost::ContinuousJob;
using fmlhost::PriceAdjustment;
using fmlhost::RollRule;

// Files in a folder of their own (this process's: test binaries of other
// builds may run beside it): a contract's code is its file's name.
std::string Path(const std::string& name) {
#ifdef _WIN32
  static const std::string dir = ::testing::TempDir() + "continuous_" + std::to_string(_getpid()) + "/";
#else
  static const std::string dir = ::testing::TempDir() + "continuous_" + std::to_string(getpid()) + "/";
#endif
  std::filesystem::create_directories(dir);
  return dir + name;
}
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Eight trading days, Monday 18 to Wednesday 27 December 2023.
const char* const kDays[] = {"2023-12-18", "2023-12-19", "2023-12-20", "2023-12-21",
                             "2023-12-22", "2023-12-25", "2023-12-26", "2023-12-27"};

struct Data {
  const char* code;
  int base, step;  // day k opens at base + step * k; high +5, low -5, close +2
  int volume[8], oi[8];
};
// rb2401's open interest leaps on the 25th: an earlier contract is never
// taken back.
const Data kData[] = {
    {"rb2401", 3800, 10, {50, 50, 50, 50, 50, 50, 50, 50}, {100, 100, 90, 80, 70, 300, 50, 40}},
    {"rb2405", 3900, 10, {40, 60, 30, 70, 80, 90, 90, 90}, {50, 95, 110, 120, 130, 140, 150, 160}},
    {"rb2410", 4000, 20, {10, 10, 10, 10, 10, 100, 100, 100}, {10, 20, 30, 40, 60, 150, 170, 200}},
};

int Open(int c, int k) { return kData[c].base + kData[c].step * k; }

std::vector<std::string> WriteContracts() {
  std::vector<std::string> paths;
  // Given out of order: the codes' expiry orders them.
  for (int c : {2, 0, 1}) {
    std::string t = "date,open,high,low,close,volume,open_interest\n";
    for (int k = 0; k < 8; ++k) {
      const int o = Open(c, k);
      t += std::string(kDays[k]) + "," + std::to_string(o) + "," + std::to_string(o + 5) + "," + std::to_string(o - 5) +
           "," + std::to_string(o + 2) + "," + std::to_string(kData[c].volume[k]) + "," + std::to_string(kData[c].oi[k]) + "\n";
    }
    paths.push_back(Path(std::string(kData[c].code) + ".csv"));
    Write(paths.back(), t);
  }
  return paths;
}

std::string Price(double v, int decimals) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

struct Case {
  const char* name;
  RollRule rule;
  int days;
  PriceAdjustment adjust;
  int held[8];           // the contract of each day, worked out by hand
  double move[8];        // each day's adjustment: added (spread) or the factor (ratio)
  const char* rolls;     // rolls.csv's rows
};

TEST(ContinuousContract, SplicesByTheRuleWithoutLookingAhead) {
  const std::vector<std::string> paths = WriteContracts();
  // Open interest, one day: rb2405 (110) passes rb2401 (90) on the 20th, so
  // the series is in rb2405 from the 21st (3830 -> 3930); rb2410 (150) passes
  // rb2405 (140) on the 25th: from the 26th (3960 -> 4120).
  const double r1 = 3930.0 / 3830.0, r2 = 4120.0 / 3960.0;
  const Case cases[] = {
      {"open interest, 1 day, spread", RollRule::kOpenInterest, 1, PriceAdjustment::kSpread, {0, 0, 0, 1, 1, 1, 2, 2},
       {260, 260, 260, 160, 160, 160, 0, 0},
       "2023-12-21,2023-12-21 00:00:00,rb2401,rb2405,3830,3930,100,open interest\n"
       "2023-12-26,2023-12-26 00:00:00,rb2405,rb2410,3960,4120,160,open interest\n"},
      {"open interest, 1 day, ratio", RollRule::kOpenInterest, 1, PriceAdjustment::kRatio, {0, 0, 0, 1, 1, 1, 2, 2},
       {r1 * r2, r1 * r2, r1 * r2, r2, r2, r2, 1, 1},
       "2023-12-21,2023-12-21 00:00:00,rb2401,rb2405,3830,3930,1.026109661,open interest\n"
       "2023-12-26,2023-12-26 00:00:00,rb2405,rb2410,3960,4120,1.04040404,open interest\n"},
      // Two days running: rb2405 leads on the 20th and 21st (from the 22nd,
      // 3840 -> 3940), rb2410 on the 25th and 26th (from the 27th, 3970 -> 4140).
      {"open interest, 2 days, spread", RollRule::kOpenInterest, 2, PriceAdjustment::kSpread, {0, 0, 0, 0, 1, 1, 1, 2},
       {270, 270, 270, 270, 170, 170, 170, 0},
       "2023-12-22,2023-12-22 00:00:00,rb2401,rb2405,3840,3940,100,open interest\n"
       "2023-12-27,2023-12-27 00:00:00,rb2405,rb2410,3970,4140,170,open interest\n"},
      // Volume: rb2405 (60) passes rb2401 (50) on the 19th (from the 20th,
      // 3820 -> 3920); rb2410 (100) passes rb2405 (90) on the 25th.
      {"volume, 1 day, spread", RollRule::kVolume, 1, PriceAdjustment::kSpread, {0, 0, 1, 1, 1, 1, 2, 2},
       {260, 260, 160, 160, 160, 160, 0, 0},
       "2023-12-20,2023-12-20 00:00:00,rb2401,rb2405,3820,3920,100,volume\n"
       "2023-12-26,2023-12-26 00:00:00,rb2405,rb2410,3960,4120,160,volume\n"},
      {"volume, 1 day, ratio", RollRule::kVolume, 1, PriceAdjustment::kRatio, {0, 0, 1, 1, 1, 1, 2, 2},
       {3920.0 / 3820 * r2, 3920.0 / 3820 * r2, r2, r2, r2, r2, 1, 1},
       "2023-12-20,2023-12-20 00:00:00,rb2401,rb2405,3820,3920,1.02617801,volume\n"
       "2023-12-26,2023-12-26 00:00:00,rb2405,rb2410,3960,4120,1.04040404,volume\n"},
      {"volume, 1 day, none", RollRule::kVolume, 1, PriceAdjustment::kNone, {0, 0, 1, 1, 1, 1, 2, 2},
       {0, 0, 0, 0, 0, 0, 0, 0},
       "2023-12-20,2023-12-20 00:00:00,rb2401,rb2405,3820,3920,,volume\n"
       "2023-12-26,2023-12-26 00:00:00,rb2405,rb2410,3960,4120,,volume\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContinuousJob job;
    job.Contracts = paths;
    job.Roll = c.rule;
    job.RollDays = c.days;
    job.Adjust = c.adjust;
    job.Out = Path("main.csv");
    fmlhost::LocalClock clock;
    fmlhost::ContinuousSummary s;
    fmlhost::RunError e;
    ASSERT_TRUE(fmlhost::RunContinuousJob(job, clock, &s, &e)) << e.Message;
    EXPECT_EQ(s.Order, (std::vector<std::string>{"rb2401", "rb2405", "rb2410"}));
    EXPECT_TRUE(s.ByExpiry);
    std::string want = "datetime,contract,open,high,low,close,volume,openinterest,real_open,real_high,real_low,real_close\n";
    const bool ratio = c.adjust == PriceAdjustment::kRatio;
    for (int k = 0; k < 8; ++k) {
      const int h = c.held[k], o = Open(h, k);
      want += std::string(kDays[k]) + " 00:00:00," + kData[h].code;
      for (int p : {o, o + 5, o - 5, o + 2}) want += "," + (ratio ? Price(p * c.move[k], 4) : Price(p + c.move[k], 0));
      want += "," + std::to_string(kData[h].volume[k]) + "," + std::to_string(kData[h].oi[k]);
      for (int p : {o, o + 5, o - 5, o + 2}) want += "," + std::to_string(p);
      want += "\n";
    }
    EXPECT_EQ(Read(job.Out), want);
    EXPECT_EQ(std::filesystem::path(s.RollsPath), std::filesystem::path(Path("rolls.csv")));  // beside the output
    EXPECT_EQ(Read(s.RollsPath), std::string("trading_day,time,from,to,from_price,to_price,adjustment,reason\n") + c.rolls);
  }
}

// A dates file says the days; a row for a contract already passed, or one
// not given, is refused.
TEST(ContinuousContract, DatesFileRollsOnItsDays) {
  const std::vector<std::string> paths = WriteContracts();
  ContinuousJob job;
  job.Contracts = paths;
  job.Roll = RollRule::kDates;
  job.Adjust = PriceAdjustment::kSpread;
  job.Out = Path("dated.csv");
  job.DatesPath = Path("dates.csv");
  Write(job.DatesPath, "trading_day,contract\n2023-12-19,rb2405\n2023-12-25,rb2410\n");
  fmlhost::LocalClock clock;
  fmlhost::ContinuousSummary s;
  fmlhost::RunError e;
  ASSERT_TRUE(fmlhost::RunContinuousJob(job, clock, &s, &e)) << e.Message;
  EXPECT_EQ(Read(s.RollsPath), "trading_day,time,from,to,from_price,to_price,adjustment,reason\n"
                               "2023-12-19,2023-12-19 00:00:00,rb2401,rb2405,3810,3910,100,dates\n"
                               "2023-12-25,2023-12-25 00:00:00,rb2405,rb2410,3950,4100,150,dates\n");
  const struct {
    const char* dates;
    const char* says;
  } bad[] = {{"2023-12-19,rb2405\n2023-12-21,rb2401\n", "line 2: rb2401 is before rb2405: a continuous series never goes back"},
             {"2023-12-19,rb2499\n", "line 1: rb2499 is none of --contracts"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.dates);
    Write(job.DatesPath, b.dates);
    EXPECT_FALSE(fmlhost::RunContinuousJob(job, clock, &s, &e));
    EXPECT_NE(e.Message.find(b.says), std::string::npos) << e.Message;
  }
}

// rb2401 leads by far to the end, but is never held into January: the series
// opens 29 December, the last trading day before it, in rb2405.
TEST(ContinuousContract, NeverIntoTheDeliveryMonth) {
  const char* days[] = {"2023-12-27", "2023-12-28", "2023-12-29", "2024-01-02", "2024-01-03"};
  std::vector<std::string> paths;
  for (const char* code : {"rb2401", "rb2405"}) {
    std::string t = "date,open,high,low,close,volume,oi\n";
    for (const char* d : days) t += std::string(d) + (code[5] == '1' ? ",100,101,99,100,9,1000\n" : ",200,201,199,200,1,10\n");
    paths.push_back(Path(std::string("d_") + code + ".csv"));
    Write(paths.back(), t);
  }
  ContinuousJob job;
  job.Contracts = paths;
  job.Out = Path("delivery.csv");
  fmlhost::LocalClock clock;
  fmlhost::ContinuousSummary s;
  fmlhost::RunError e;
  ASSERT_TRUE(fmlhost::RunContinuousJob(job, clock, &s, &e)) << e.Message;
  // Codes with a prefix are still read: letters, then digits.
  EXPECT_EQ(Read(s.RollsPath), "trading_day,time,from,to,from_price,to_price,adjustment,reason\n"
                               "2023-12-29,2023-12-29 00:00:00,d_rb2401,d_rb2405,100,200,,delivery month\n");
}

TEST(ContinuousContract, OrderByTheCodesExpiryElseAsGiven) {
  const struct {
    const char* code;
    int fromYear, month;  // 0: no delivery month in the code
  } codes[] = {{"rb2401", 2023, 202401}, {"SR501", 2024, 202501}, {"SR409", 2024, 202409}, {"SR409", 2025, 203409},
               {"SHFE.rb2405", 2023, 202405}, {"ag2413", 2024, 0},      {"2401", 2024, 0},       {"SR4", 2024, 0},       {"main", 2024, 0}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    int month = 0;
    EXPECT_EQ(fmlhost::ContractDeliveryMonth(c.code, c.fromYear, &month), c.month != 0);
    if (c.month) {
      EXPECT_EQ(month, c.month);
    }
  }
  auto order = [](std::vector<std::string> names, bool* byExpiry) {
    std::vector<std::string> paths;
    for (const std::string& n : names) {
      paths.push_back(Path(n + ".csv"));
      Write(paths.back(), "date,open,high,low,close,volume,oi\n2024-03-01,1,1,1,1,1,1\n2024-03-04,1,1,1,1,1,1\n");
    }
    ContinuousJob job;
    job.Contracts = paths;
    job.Out = Path("order.csv");
    fmlhost::LocalClock clock;
    fmlhost::ContinuousSummary s;
    fmlhost::RunError e;
    EXPECT_TRUE(fmlhost::RunContinuousJob(job, clock, &s, &e)) << e.Message;
    *byExpiry = s.ByExpiry;
    return s.Order;
  };
  bool byExpiry = false;
  EXPECT_EQ(order({"SR501", "SR409"}, &byExpiry), (std::vector<std::string>{"SR409", "SR501"}));
  EXPECT_TRUE(byExpiry);
  EXPECT_EQ(order({"far", "near"}, &byExpiry), (std::vector<std::string>{"far", "near"}));
  EXPECT_FALSE(byExpiry);
}

}  // namespace

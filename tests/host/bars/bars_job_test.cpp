// `fmlhost bars` end to end: generated ticks written as a tick file (plain
// and CTP), made into bars, read back by the bar reader and compared with
// the naive reference's bars; resampling one-minute bars against the ticks
// made into longer bars directly; bad input refused as such.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aggregation_reference.h"
#include "bar_file.h"
#include "bar_text_fixtures.h"
#include "bars_job.h"

namespace {

namespace ref = aggregation_reference;
using fmlhost::AggregatedBar;

const char* kSessionText = "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00";

std::string Path(const std::string& name) { return ::testing::TempDir() + "bars_job_" + name; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Clock(std::int64_t local, int millis, bool date) {
  const std::int64_t day = local / ref::kDay;
  const int sod = static_cast<int>(local - day * ref::kDay);
  char s[64];
  // Days to a civil date by counting: the test's own, independent of the writer's.
  int y = 1970, m = 1, d = 1;
  static const int kMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::int64_t left = day; left > 0; --left) {
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > kMonth[m - 1] + (m == 2 && leap)) d = 1, ++m;
    if (m > 12) m = 1, ++y;
  }
  if (date) std::snprintf(s, sizeof s, "%04d%02d%02d", y, m, d);
  else std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, sod / 3600, sod / 60 % 60, sod % 60, millis);
  return s;
}

// The ticks as a plain file: a fraction of a second on each, bid and ask
// beside them, cumulative or per-tick volumes.
std::string PlainTicks(const std::vector<ref::Tick>& ticks, bool cumulative) {
  std::string t = "datetime,bid,ask,last,volume,open_interest\n";
  int k = 0;
  for (const ref::Tick& x : ticks) {
    char row[160];
    std::snprintf(row, sizeof row, ",%g,%g,%g,%g,%g\n", x.Price - 1, x.Price + 1, x.Price,
                  cumulative ? x.Cumulative : x.Volume, x.OpenInterest);
    t += Clock(x.Local, (k++ * 7) % 1000 / (x.Local % 2 ? 1 : 1000), false) + row;
  }
  return t;
}

// The ticks as a Chinese terminal writes them: GBK (bytes as iconv writes
// them, an independent encoder), a title line above Chinese column names.
std::string GbkTicks(const std::vector<ref::Tick>& ticks, bool cumulative) {
  const std::string plain = PlainTicks(ticks, cumulative);
  // 螺纹钢 rb2405 分笔成交 / 日期时间,买一价,卖一价,最新价,成交量(手),持仓量
  return "\xC2\xDD\xCE\xC6\xB8\xD6 rb2405 \xB7\xD6\xB1\xCA\xB3\xC9\xBD\xBB\r\n"
         "\xC8\xD5\xC6\xDA\xCA\xB1\xBC\xE4,\xC2\xF2\xD2\xBB\xBC\xDB,\xC2\xF4\xD2\xBB\xBC\xDB,"
         "\xD7\xEE\xD0\xC2\xBC\xDB,\xB3\xC9\xBD\xBB\xC1\xBF(\xCA\xD6),\xB3\xD6\xB2\xD6\xC1\xBF\n" +
         plain.substr(plain.find('\n') + 1);
}

// The ticks as a CTP export: night ticks carry TradingDay as ActionDay (as
// one exchange writes them), day ticks the right one.
std::string CtpTicks(const std::vector<ref::Tick>& ticks) {
  std::string t = "TradingDay,InstrumentID,ExchangeID,ActionDay,UpdateTime,UpdateMillisec,LastPrice,Volume,OpenInterest,BidPrice1\n";
  for (const ref::Tick& x : ticks) {
    const std::int64_t trading = x.TradingDate * ref::kDay;
    const int sod = static_cast<int>(x.Local % ref::kDay);
    const bool night = x.Local < trading;
    const std::string action = night ? Clock(trading, 0, true) : Clock(x.Local, 0, true);
    char time[32], rest[128];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", sod / 3600, sod / 60 % 60, sod % 60);
    std::snprintf(rest, sizeof rest, ",%d,%g,%g,%g,1\n", night ? 500 : 0, x.Price, x.Cumulative, x.OpenInterest);
    t += Clock(trading, 0, true) + ",rb2405,SHFE," + action + "," + time + rest;
  }
  return t;
}

// What `fmlhost run` reads of the output: the bar reader's bars, their UTC
// times made local seconds again (China's zone, which has no summer time).
std::vector<fmlabi::BarRecord> ReadBack(const std::string& path) {
  std::string error;
  EXPECT_TRUE(fmlhost::SetProcessTimeZone("CST-8", &error)) << error;
  fmlhost::LocalClock clock;
  fmlhost::BarFile file;
  EXPECT_TRUE(fmlhost::ReadBarFile(path, clock, &file, &error)) << error;
  for (fmlabi::BarRecord& b : file.Bars) b.BarTime += clock.OffsetAt(b.BarTime);
  return file.Bars;
}

void ExpectBars(const std::vector<fmlabi::BarRecord>& got, const std::vector<AggregatedBar>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("bar " + std::to_string(i));
    EXPECT_EQ(got[i].BarTime, want[i].Local);
    EXPECT_EQ(got[i].Open, static_cast<float>(want[i].Open));
    EXPECT_EQ(got[i].High, static_cast<float>(want[i].High));
    EXPECT_EQ(got[i].Low, static_cast<float>(want[i].Low));
    EXPECT_EQ(got[i].Close, static_cast<float>(want[i].Close));
    EXPECT_EQ(got[i].Volume, want[i].Volume);
    EXPECT_EQ(got[i].OpenInterest, want[i].OpenInterest);
  }
}

fmlhost::BarsJob Job(const std::string& in, bool ticks, const std::string& out, std::int64_t period) {
  fmlhost::BarsJob job;
  (ticks ? job.Ticks : job.Bars) = in;
  job.Out = out;
  job.PeriodSeconds = period;
  std::string error;
  EXPECT_TRUE(fmlhost::TradingSessions::Parse(kSessionText, &job.Sessions, &error)) << error;
  return job;
}

bool MakeBars(fmlhost::BarsJob job, fmlhost::BarsSummary* summary = nullptr, fmlhost::RunError* error = nullptr) {
  fmlhost::LocalClock clock;
  fmlhost::BarsSummary s;
  fmlhost::RunError e;
  const bool ok = fmlhost::RunBarsJob(job, clock, &s, &e);
  if (summary) *summary = s;
  if (error) *error = e;
  return ok;
}

// Session breaks, the auction, the close, ticks on boundaries, empty
// periods, a day without its night and one without its afternoon; volumes
// detected; chunks far smaller than the file give the same bars.
TEST(BarsJob, TicksFilesIntoBarsAsTheNaiveReferenceSays) {
  enum Kind { kPlain, kCtp, kGbk, kGzip };
  const struct {
    const char* name;
    Kind kind;
    bool cumulative;
    std::size_t chunk;
    std::vector<long> titles = {};
  } formats[] = {{"plain, per tick", kPlain, false, 1 << 20}, {"plain, cumulative", kPlain, true, 1 << 20},
                 {"plain, cumulative, 97-byte chunks", kPlain, true, 97}, {"CTP", kCtp, true, 1 << 20},
                 {"CTP, 200-byte chunks", kCtp, true, 200},
                 {"GBK, a title, Chinese names", kGbk, true, 1 << 20, {1}},
                 {"GBK, a title, Chinese names, 97-byte chunks", kGbk, false, 97, {1}},
                 {"gzip", kGzip, true, 1 << 20}, {"gzip, 97-byte chunks", kGzip, false, 97}};
  const std::vector<ref::Tick> ticks = ref::Generate(7);
  long long dropped = 0;
  for (const ref::Tick& t : ticks) dropped += !t.Kept;
  for (const auto& f : formats)
    for (std::int64_t period : {60, 900, 3600, 0})
      for (bool stampStart : {false, true}) {
        if (period == 0 && stampStart) continue;
        SCOPED_TRACE(std::string(f.name) + ", period " + std::to_string(period) + (stampStart ? ", stamped at start" : ""));
        const std::string in = Path("ticks.csv"), out = Path("bars.csv");
        Write(in, f.kind == kCtp    ? CtpTicks(ticks)
                  : f.kind == kGbk  ? GbkTicks(ticks, f.cumulative)
                  : f.kind == kGzip ? bartext::Gzip(PlainTicks(ticks, f.cumulative))
                                    : PlainTicks(ticks, f.cumulative));
        fmlhost::BarsJob job = Job(in, true, out, period);
        job.StampStart = stampStart;
        job.ChunkBytes = f.chunk;
        fmlhost::BarsSummary s;
        fmlhost::RunError e;
        ASSERT_TRUE(MakeBars(job, &s, &e)) << e.Message;
        EXPECT_EQ(s.Cumulative, f.cumulative);
        EXPECT_EQ(s.Inputs, static_cast<long long>(ticks.size()));
        EXPECT_EQ(s.Counts.Outside, dropped);
        EXPECT_EQ(s.SkippedLines, f.titles);
        ExpectBars(ReadBack(out), ref::Reference(ticks, period, stampStart));
      }
}

TEST(BarsJob, BarsOfTradingMinutesFromTicks) {
  const std::vector<ref::Tick> ticks = ref::Generate(3);
  const std::string in = Path("tm_ticks.csv"), out = Path("tm_bars.csv");
  Write(in, PlainTicks(ticks, true));
  fmlhost::BarsJob job = Job(in, true, out, 420);
  job.TradingMinutes = true;
  fmlhost::RunError e;
  ASSERT_TRUE(MakeBars(job, nullptr, &e)) << e.Message;
  ExpectBars(ReadBack(out), ref::TradingMinuteReference(ticks, 420, false));
}

// One-minute bars resampled into 15-minute and day bars (across the lunch
// break, the night, the half day) are the bars the ticks make directly,
// to the byte: whether the minutes are stamped at their end or their start
// (told from the bars at the sessions' ends or starts, or by --stamp).
TEST(BarsJob, ResampledBarsAreTheTicksOwnLongerBars) {
  const std::vector<ref::Tick> ticks = ref::Generate(5);
  const std::string in = Path("r_ticks.csv"), minutes = Path("r_1m.csv"), out = Path("r_out.csv"),
                    direct = Path("r_direct.csv");
  Write(in, PlainTicks(ticks, false));
  fmlhost::RunError e;
  const struct {
    bool minutesStampStart;
    bool given;  // --stamp start given for both the minutes' reading and the new bars
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    fmlhost::BarsJob make = Job(in, true, minutes, 60);
    make.StampStart = c.minutesStampStart;
    ASSERT_TRUE(MakeBars(make, nullptr, &e)) << e.Message;
    for (std::int64_t period : {900, 1800, 0}) {
      if (c.given && period == 0) continue;  // a day bar has no stamp to give
      SCOPED_TRACE(std::to_string(period) + (c.minutesStampStart ? ", minutes stamped at start" : "") +
                   (c.given ? ", --stamp start" : ""));
      fmlhost::BarsJob resample = Job(minutes, false, out, period);
      fmlhost::BarsJob fromTicks = Job(in, true, direct, period);
      resample.StampGiven = c.given;
      resample.StampStart = fromTicks.StampStart = c.given;
      fmlhost::BarsSummary s;
      ASSERT_TRUE(MakeBars(resample, &s, &e)) << e.Message;
      EXPECT_EQ(s.Counts.Outside, 0);
      EXPECT_EQ(s.InputStampStart, c.minutesStampStart);
      EXPECT_EQ(s.InputStampDetected, !c.given);
      ExpectBars(ReadBack(out), ref::Reference(ticks, period, fromTicks.StampStart));
      ASSERT_TRUE(MakeBars(fromTicks, nullptr, &e)) << e.Message;
      EXPECT_EQ(ReadText(out), ReadText(direct));  // prices as the ticks wrote them, not widened floats
    }
  }
}

TEST(BarsJob, RefusesBadInputAsBadInput) {
  const char* kHeader = "datetime,last,volume,oi\n";
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "no header"},
      {"no price column", "datetime,volume\n2024-03-05 09:00:00,1\n", "header"},
      {"a bad time", std::string(kHeader) + "2024-03-05 9h00,1,1,1\n", "line 2: time"},
      {"a 13th month", std::string(kHeader) + "2024-13-05 09:00:00,1,1,1\n", "line 2: time"},
      {"a bad price", std::string(kHeader) + "2024-03-05 09:00:00,x,1,1\n", "price 'x'"},
      {"a negative volume", std::string(kHeader) + "2024-03-05 09:00:00,1,-1,1\n", "volume"},
      {"too few fields", std::string(kHeader) + "2024-03-05 09:00:00,1\n", "line 2: expected"},
      {"back in time", std::string(kHeader) + "2024-03-05 09:00:01,1,1,1\n2024-03-05 09:00:00.9,1,1,1\n",
       "line 3: the tick goes back in time from line 2"},
      {"an unterminated quote", std::string(kHeader) + "\"2024-03-05 09:00:00,1,1,1\n", "quote"},
      {"a damaged gzip file", bartext::Gzip(std::string(kHeader) + "2024-03-05 09:00:00,1,1,1\n").substr(0, 20),
       "the compressed data ends early"},
      {"a workbook", std::string("PK\x03\x04\x14\x00\x06\x00", 8), "an Excel workbook"},
      {"only titles", "title\nanother title\n", "line 1: a tick file's header names a time"},
      {"CTP milliseconds", "TradingDay,ActionDay,UpdateTime,UpdateMillisec,LastPrice,Volume\n20240305,20240305,09:00:00,1000,1,1\n",
       "UpdateMillisec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Path("bad.csv"), out = Path("bad_out.csv");
    Write(in, c.text);
    fmlhost::RunError e;
    EXPECT_FALSE(MakeBars(Job(in, true, out, 60), nullptr, &e));
    EXPECT_EQ(e.Kind, fmlhost::RunErrorKind::BadInput);
    EXPECT_NE(e.Message.find(c.says), std::string::npos) << e.Message;
    EXPECT_FALSE(std::ifstream(out).good()) << "the output is removed";
  }
  fmlhost::RunError e;
  EXPECT_FALSE(MakeBars(Job(Path("missing.csv"), true, Path("x.csv"), 60), nullptr, &e));
  EXPECT_EQ(e.Kind, fmlhost::RunErrorKind::BadInput);
}

}  // namespace

// The formula runtime under a recording host: the step driver and its hook
// order, bar loading into the built-in series, call-site series, history and
// price scale by symbol, and the formula object's lifetime. The formula is a
// small CFML subclass that logs its hooks into the host's call log, wired and
// stepped through the prefix offsets and slot numbers as a host would.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "plugin_abi.h"
#include "recording_host.h"
#include "runtime/cfml.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using hosttest::HostCall;
using hosttest::MakeBar;
using hosttest::RecordingHost;
using hosttest::Text;

namespace {

class TestFormula : public CFML {
 public:
  explicit TestFormula(RecordingHost* log = nullptr, int* destroyed = nullptr) : log_(log), destroyed_(destroyed) {}
  ~TestFormula() override {
    if (destroyed_) ++*destroyed_;
  }

  IString* GetParamDesc(int) override { return nullptr; }
  double** GetParamValues() override { return nullptr; }
  void OnBarLoaded() override { Hook("OnBarLoaded"); }
  void OnRunModeEnter() override { Hook("OnRunModeEnter"); }
  void OnRunModeEntered() override { Hook("OnRunModeEntered"); }
  void BeforeBar() override { Hook("BeforeBar"); }
  void OnBar() override {
    Hook("OnBar");
    if (OnBarAction) OnBarAction(*this);
  }
  void AfterBar() override { Hook("AfterBar"); }

  fmlabi::Formula Abi() { return fmlabi::Formula(static_cast<iFML*>(this)); }
  std::vector<NumericSeries*> Builtins() {
    return {&Date, &Time, &Day, &Hour, &Minute, &Second, &Month, &Year, &ExtraValue,
            &Open, &Close, &High, &Low, &Volume, &OpenInterest};
  }

  std::function<void(TestFormula&)> OnBarAction;

 private:
  void Hook(const char* name) {
    if (log_) log_->Record(std::string("hook ") + name, {std::int64_t{StepCount}});
  }
  RecordingHost* log_;
  int* destroyed_;
};

HostCall Call(std::string op, std::vector<hosttest::Arg> args = {}) { return HostCall{std::move(op), std::move(args)}; }
HostCall Hook(const char* name, int stepCount) { return Call(std::string("hook ") + name, {std::int64_t{stepCount}}); }
HostCall History(int type, const Text& symbol) {
  return Call("GetHistory", {std::int64_t{type}, std::int64_t{1}, std::int64_t{0}, std::int64_t{1}, symbol});
}

// A host whose GetHistory answers from a table: symbol -> type -> value;
// absent entries fail (result 0).
struct HistoryTable {
  std::map<std::string, std::map<int, double>> Values;
  int operator()(fmlabi::DataArray a, int type, const Text& symbol) const {
    auto s = Values.find(symbol.value_or(""));
    if (s == Values.end()) return 0;
    auto v = s->second.find(type);
    if (v == s->second.end()) return 0;
    a.Resize(1, 0.0);
    a.SetAt(0, v->second);
    return 1;
  }
};

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { host.Wire(f.Abi()); }
  int StepAt(int index) {
    f.Abi().SetBarIndex(index);
    return f.Abi().Step();
  }
  void AddBar(float close, std::int64_t time = 0) { host.Bars.push_back(MakeBar(time, close, close, close, close)); }

  RecordingHost host;
  TestFormula f{&host};
};

// ---- step driver ---------------------------------------------------------------

TEST_F(Runtime, HooksRunInOrderWithStepCountRaisedBeforeBeforeBar) {
  host.RunMode = kRunModeHooks;
  AddBar(1);
  AddBar(2);
  ASSERT_EQ(StepAt(0), 0);
  ASSERT_EQ(StepAt(1), 0);
  const std::vector<HostCall> expected = {
      Call("ReadNextBar"),          Hook("OnBarLoaded", -1),   Call("GetRunMode"),
      Hook("OnRunModeEnter", -1),   Hook("OnRunModeEntered", -1), Hook("BeforeBar", 0),
      Hook("OnBar", 0),             Hook("AfterBar", 0),
      Call("ReadNextBar"),          Hook("OnBarLoaded", 0),    Call("GetRunMode"),
      Hook("BeforeBar", 1),         Hook("OnBar", 1),          Hook("AfterBar", 1),
  };
  EXPECT_EQ(host.Calls, expected) << host.Log();
}

TEST_F(Runtime, RunModeHooksRunOnceInTheFirstLoadedStepOfModeThree) {
  // Per step: the host's mode and whether it has a bar; the step whose hooks run.
  const struct {
    const char* what;
    std::vector<std::pair<int, bool>> steps;
    int hooksInStep;  // -1: never
  } cases[] = {
      {"mode 3 from the start", {{kRunModeHooks, true}, {kRunModeHooks, true}, {kRunModeHooks, true}}, 0},
      {"mode 3 only later", {{0, true}, {kRunModeMarketExits, true}, {kRunModeHooks, true}, {kRunModeHooks, true}}, 2},
      {"never mode 3", {{0, true}, {1, true}, {kRunModeMarketExits, true}}, -1},
      {"a step without a bar does not count", {{kRunModeHooks, false}, {0, true}, {kRunModeHooks, true}}, 2},
      {"mode back and forth", {{kRunModeHooks, true}, {0, true}, {kRunModeHooks, true}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost h;
    TestFormula tf(&h);
    h.Wire(tf.Abi());
    int loaded = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      h.RunMode = c.steps[i].first;
      if (c.steps[i].second) h.Bars.push_back(MakeBar(0, 1, 1, 1, 1));
      h.ClearCalls();
      tf.Abi().SetBarIndex(static_cast<int>(i));
      tf.Abi().Step();
      const bool ran = !h.CallsOf("hook OnRunModeEnter").empty();
      EXPECT_EQ(ran, static_cast<int>(i) == c.hooksInStep) << "step " << i;
      EXPECT_EQ(h.CallsOf("hook OnRunModeEntered").size(), ran ? 1u : 0u);
      // Asked once in every step that loaded a bar, never in the others.
      EXPECT_EQ(h.CallsOf("GetRunMode").size(), c.steps[i].second ? 1u : 0u) << "step " << i;
      loaded += c.steps[i].second;
    }
    EXPECT_EQ(tf.StepCount, loaded - 1);
  }
}

TEST_F(Runtime, NoBarRunsNoHookAndKeepsTheSeries) {
  AddBar(5);
  ASSERT_EQ(StepAt(0), 0);
  host.ClearCalls();
  EXPECT_EQ(StepAt(1), -1);
  EXPECT_EQ(host.Calls, std::vector<HostCall>{Call("ReadNextBar")}) << host.Log();
  EXPECT_EQ(f.BarLoaded, 0);
  EXPECT_EQ(f.StepCount, 0);
  for (NumericSeries* s : f.Builtins()) EXPECT_EQ(s->StoredCount(), 1);
  EXPECT_EQ(f.Close.CurrentValue(), 5.0);
}

TEST_F(Runtime, AFailureThrownInsideTheStepEndsItWithMinusOne) {
  // Running out of memory in a hook must not unwind into the host's frames.
  f.OnBarAction = [](TestFormula&) { throw std::bad_alloc(); };
  AddBar(1);
  EXPECT_EQ(StepAt(0), -1);
  f.OnBarAction = nullptr;
  AddBar(2);
  EXPECT_EQ(StepAt(1), 0);
}

// ---- bar loading --------------------------------------------------------------

TEST_F(Runtime, BarFieldsReachTheirSeries) {
  host.Bars.push_back(MakeBar(0, 1.25f, 2.5f, 0.75f, 0.1f, 123456, -7, 99));
  ASSERT_EQ(StepAt(0), 0);
  EXPECT_EQ(f.Open.CurrentValue(), 1.25);
  EXPECT_EQ(f.High.CurrentValue(), 2.5);
  EXPECT_EQ(f.Low.CurrentValue(), 0.75);
  EXPECT_EQ(f.Close.CurrentValue(), static_cast<double>(0.1f));  // widened, not re-rounded
  EXPECT_EQ(f.Volume.CurrentValue(), 123456.0);
  EXPECT_EQ(f.OpenInterest.CurrentValue(), -7.0);
  EXPECT_EQ(f.ExtraValue.CurrentValue(), 99.0);
}

TEST_F(Runtime, PricesFollowTheWriteRule) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in;
    double stored;  // NaN: stored unchanged
  } cases[] = {
      {inf, 0.0},          {-inf, 0.0},       {1e30f, 0.0},  {-1e30f, 0.0}, {FLT_MAX, 0.0},
      {9.99e29f, static_cast<double>(9.99e29f)}, {-9.99e29f, static_cast<double>(-9.99e29f)},
      {nan, std::nan("")}, {0.0f, 0.0},
  };
  int index = 0;
  for (const auto& c : cases) {
    host.Bars.push_back(MakeBar(0, c.in, c.in, c.in, c.in));
    ASSERT_EQ(StepAt(index++), 0);
    for (NumericSeries* s : {&f.Open, &f.High, &f.Low, &f.Close}) {
      if (std::isnan(c.stored)) {
        EXPECT_TRUE(std::isnan(s->CurrentValue())) << c.in;
        EXPECT_TRUE(std::isnan(s->ValueAt(0))) << c.in;
      } else {
        EXPECT_EQ(s->CurrentValue(), c.stored) << c.in;
        EXPECT_EQ(s->ValueAt(0), c.stored) << c.in;
      }
    }
  }
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* posixTz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(posixTz);
  }
  ~ScopedTimeZone() {
    if (old_) {
      Set(old_->c_str());
    } else {
#if defined(_WIN32)
      _putenv("TZ=");
      _tzset();
#else
      unsetenv("TZ");
      tzset();
#endif
    }
  }

 private:
  static void Set(const char* tz) {
#if defined(_WIN32)
    _putenv((std::string("TZ=") + tz).c_str());
    _tzset();
#else
    setenv("TZ", tz, 1);
    tzset();
#endif
  }
  std::optional<std::string> old_;
};

TEST_F(Runtime, BarTimeBecomesLocalCalendarFields) {
  ScopedTimeZone tz("CST-8");  // eight hours ahead of UTC, no daylight saving
  const struct {
    std::int64_t utc;
    int date, hour, minute, second, year, month, day;
  } cases[] = {
      {0, 19700101, 8, 0, 0, 1970, 1, 1},
      {1700000000, 20231115, 6, 13, 20, 2023, 11, 15},  // 2023-11-14 22:13:20 UTC
      {2147483648LL, 20380119, 11, 14, 8, 2038, 1, 19},  // one past the 32-bit range
      {4102448523LL, 21000101, 9, 2, 3, 2100, 1, 1},     // 2100-01-01 01:02:03 UTC
      {1709164800LL + 12 * 3600, 20240229, 20, 0, 0, 2024, 2, 29},  // leap day
  };
  int index = 0;
  for (const auto& c : cases) {
    host.Bars.push_back(MakeBar(c.utc, 1, 1, 1, 1));
    ASSERT_EQ(StepAt(index++), 0);
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(f.Date.CurrentValue(), c.date);
    EXPECT_DOUBLE_EQ(f.Time.CurrentValue(), (c.hour * 10000 + c.minute * 100 + c.second) / 1000000.0);
    EXPECT_EQ(f.Hour.CurrentValue(), c.hour);
    EXPECT_EQ(f.Minute.CurrentValue(), c.minute);
    EXPECT_EQ(f.Second.CurrentValue(), c.second);
    EXPECT_EQ(f.Year.CurrentValue(), c.year);
    EXPECT_EQ(f.Month.CurrentValue(), c.month);
    EXPECT_EQ(f.Day.CurrentValue(), c.day);
  }
  EXPECT_DOUBLE_EQ(f.Time.ValueAt(index - 1), 0.08);  // the first bar: 08:00:00
}

// The bar clock converts dense bars by arithmetic inside spans it has checked;
// whatever the zone and the spacing of the bars, every field must be what the
// platform call gives for that bar alone.
TEST(LocalTimeConverter, AgreesWithThePlatformCallAcrossOffsetChanges) {
  const char* zones[] = {
      "CST-8",
      "EST5EDT,M3.2.0,M11.1.0",                // one-hour daylight saving
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // half-hour daylight saving
      "<+0545>-5:45",
      "UTC0",
  };
  constexpr std::int64_t springUs = 1710054000;  // 2024-03-10 07:00 UTC
  constexpr std::int64_t fallUs = 1730613600;    // 2024-11-03 06:00 UTC
  constexpr std::int64_t octAu = 1727539200;     // 2024-09-28 16:00 UTC, days before the southern change
  const struct {
    const char* what;
    std::int64_t from, step;
    int count;
  } runs[] = {
      {"minute bars over the spring change", springUs - 3 * 3600, 60, 6 * 60},
      {"minute bars over the autumn change", fallUs - 3 * 3600, 60, 6 * 60},
      {"second bars over the autumn change", fallUs - 600, 1, 1200},
      {"minute bars over the southern change", octAu, 60, 10 * 1440},
      {"bars going backwards", fallUs + 3 * 3600, -60, 6 * 60},
      {"daily bars over a year", springUs - 90 * 86400, 86400, 366},
      {"59-minute bars over a year", springUs - 90 * 86400, 59 * 60, 9000},
      {"minute bars before 1970", -86400 * 3, 60, 1440},
      {"minute bars at the 32-bit limit", 2147483648LL - 7200, 60, 240},
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::int64_t> wild = {kMax, kMin, kMin + 1, kMax, kMax - 3600, kMax - 1, 1700000000, kMax,
                                          kMin, 1700000060, 1700000120, -1, 0, kMin + 3600};
  for (const char* zone : zones) {
    ScopedTimeZone tz(zone);
    LocalTimeConverter wildClock;  // times a host should never send, in any order
    for (std::int64_t t : wild) {
      const LocalTime want = ToLocalTime(t), got = wildClock.Convert(t);
      EXPECT_TRUE(got.Year == want.Year && got.Month == want.Month && got.Day == want.Day &&
                  got.Hour == want.Hour && got.Minute == want.Minute && got.Second == want.Second)
          << zone << " at " << t;
    }
    for (const auto& run : runs) {
      LocalTimeConverter clock;
      int mismatches = 0;
      for (int k = 0; k < run.count && mismatches < 3; ++k) {
        const std::int64_t t = run.from + run.step * k;
        const LocalTime want = ToLocalTime(t), got = clock.Convert(t);
        const bool same = got.Year == want.Year && got.Month == want.Month && got.Day == want.Day &&
                          got.Hour == want.Hour && got.Minute == want.Minute && got.Second == want.Second;
        if (!same) {
          ++mismatches;
          ADD_FAILURE() << zone << ", " << run.what << ": at " << t << " got " << got.Year << "-" << got.Month
                        << "-" << got.Day << " " << got.Hour << ":" << got.Minute << ":" << got.Second
                        << ", platform " << want.Year << "-" << want.Month << "-" << want.Day << " " << want.Hour
                        << ":" << want.Minute << ":" << want.Second;
        }
      }
    }
  }
}

TEST_F(Runtime, SecondStepAtOneIndexOverwritesEverySeries) {
  host.Bars.push_back(MakeBar(0, 1, 2, 0.5f, 1.5f, 10, 20, 30));
  host.Bars.push_back(MakeBar(86400 * 400 + 3661, 3, 4, 2.5f, 3.5f, 11, 21, 31));
  ASSERT_EQ(StepAt(0), 0);
  std::vector<double> first;
  for (NumericSeries* s : f.Builtins()) first.push_back(s->CurrentValue());
  ASSERT_EQ(StepAt(0), 0);
  const auto all = f.Builtins();
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(all[k]->StoredCount(), 1) << "series " << k;
    EXPECT_NE(all[k]->ValueAt(0), first[k]) << "series " << k;
    EXPECT_EQ(all[k]->ValueAt(0), all[k]->CurrentValue()) << "series " << k;
  }
  EXPECT_EQ(f.StepCount, 1);
}

TEST_F(Runtime, SkippedIndexesCarryTheEarlierBar) {
  host.Bars.push_back(MakeBar(0, 1, 2, 0.5f, 1.5f, 10, 20, 30));
  host.Bars.push_back(MakeBar(86400 * 400 + 3661, 3, 4, 2.5f, 3.5f, 11, 21, 31));
  ASSERT_EQ(StepAt(0), 0);
  ASSERT_EQ(StepAt(3), 0);
  const auto all = f.Builtins();
  for (std::size_t k = 0; k < all.size(); ++k) {
    NumericSeries* s = all[k];
    EXPECT_EQ(s->StoredCount(), 4) << "series " << k;
    EXPECT_EQ(s->ValueAt(1), s->ValueAt(3)) << "series " << k;
    EXPECT_EQ(s->ValueAt(2), s->ValueAt(3)) << "series " << k;
    EXPECT_NE(s->ValueAt(0), s->ValueAt(3)) << "series " << k;
  }
}

// ---- call-site series ----------------------------------------------------------

class CallSite : public ::testing::Test {
 protected:
  NumericSeries* Request(const std::string& name, double value, int set) { return f.CallSiteSeries(name, value, set); }
  void At(int step, int bar) {
    f.StepCount = step;
    f.BarIndex = bar;
  }
  TestFormula f;
};

TEST_F(CallSite, KthRequestOfAStepGetsSlotKStepAfterStep) {
  At(0, 0);
  NumericSeries* a = Request("AverageFC", 1.0, 1);
  NumericSeries* b = Request("AverageFC", 2.0, 1);
  EXPECT_NE(a, b);
  At(1, 1);
  EXPECT_EQ(Request("AverageFC", 3.0, 1), a);
  EXPECT_EQ(Request("AverageFC", 4.0, 1), b);
  EXPECT_EQ(f.CallSiteMap.at("AverageFC")->Size(), 2);
  EXPECT_EQ(a->ValueAt(1), 1.0);
  EXPECT_EQ(a->ValueAt(0), 3.0);
  EXPECT_EQ(b->ValueAt(1), 2.0);
  EXPECT_EQ(b->ValueAt(0), 4.0);
}

TEST_F(CallSite, SeriesNotRequestedInAStepIsNotTouched) {
  At(0, 0);
  NumericSeries* a = Request("SummationFC", 1.0, 1);
  NumericSeries* b = Request("SummationFC", 2.0, 1);
  At(1, 1);
  EXPECT_EQ(Request("SummationFC", 5.0, 1), a);
  EXPECT_EQ(f.CallSiteMap.at("SummationFC")->Size(), 2);
  EXPECT_EQ(a->StoredCount(), 2);
  EXPECT_EQ(b->StoredCount(), 1);
  At(2, 4);
  EXPECT_EQ(Request("SummationFC", 6.0, 1), a);
  EXPECT_EQ(Request("SummationFC", 7.0, 1), b);
  EXPECT_EQ(b->ValueAt(1), 2.0);  // carried over the steps it missed
}

TEST_F(CallSite, SetFlagAndInitialValue) {
  const struct {
    const char* what;
    int bar;
    double value;
    int set;
    double before;  // value at every bar before `bar`
    double at;      // value at `bar`
  } cases[] = {
      {"carry on a new series at bar 0", 0, 0.0, 0, 0.0, 0.0},
      {"carry keeps the initial value", 0, 5.0, 0, 5.0, 5.0},
      {"set at bar 5 with 2.0", 5, 2.0, 1, 2.0, 2.0},
      {"construction bound cuts the initial 3e8", 5, 3e8, 1, 0.0, 3e8},
      {"construction bound at 268435455", 3, 268435455.0, 1, 0.0, 268435455.0},
      {"write rule on the stored value", 2, 1e30, 1, 0.0, 0.0},
      {"write rule on the negative side", 2, -1e30, 1, 0.0, 0.0},
      {"carry on a new series at bar 3 with 3e8", 3, 3e8, 0, 0.0, 0.0},
  };
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    At(step++, c.bar);
    NumericSeries* s = Request(c.what, c.value, c.set);  // a fresh name per case
    EXPECT_EQ(s->StoredCount(), c.bar + 1);
    for (int k = 1; k <= c.bar; ++k) EXPECT_EQ(s->ValueAt(k), c.before) << "offset " << k;
    EXPECT_EQ(s->ValueAt(0), c.at);
    EXPECT_EQ(s->CurrentValue(), c.at);
  }
}

TEST_F(CallSite, SetFlagZeroCarriesThePreviousBarWhateverThePassedValue) {
  At(0, 4);
  NumericSeries* s = Request("CrossOver", 3.0, 1);
  At(1, 5);
  EXPECT_EQ(Request("CrossOver", 99.0, 0), s);
  EXPECT_EQ(s->ValueAt(0), 3.0);
  EXPECT_EQ(s->ValueAt(1), 3.0);
}

TEST_F(CallSite, StepsAtOneBarRestartTheCountAndOverwrite) {
  At(0, 2);
  NumericSeries* a = Request("AverageFC", 1.0, 1);
  NumericSeries* b = Request("AverageFC", 2.0, 1);
  At(1, 2);
  EXPECT_EQ(Request("AverageFC", 10.0, 1), a);
  EXPECT_EQ(Request("AverageFC", 20.0, 1), b);
  EXPECT_EQ(a->StoredCount(), 3);
  EXPECT_EQ(a->ValueAt(0), 10.0);
  EXPECT_EQ(b->ValueAt(0), 20.0);
}

TEST_F(CallSite, DifferentNamesNeverShare) {
  At(0, 0);
  std::vector<NumericSeries*> seen;
  for (const char* name : {"AverageFC", "SummationFC", "averagefc", "AverageFC ", ""}) {
    NumericSeries* s = Request(name, 1.0, 1);
    for (NumericSeries* other : seen) EXPECT_NE(s, other) << '"' << name << '"';
    seen.push_back(s);
  }
  EXPECT_EQ(f.CallSiteMap.size(), 5u);
}

TEST_F(Runtime, CallSiteSeriesFollowStepCountThroughSteps) {
  std::vector<NumericSeries*> got;
  f.OnBarAction = [&](TestFormula& t) {
    got.push_back(t.CallSiteSeries("AverageFC", t.Close.CurrentValue(), 1));
    got.push_back(t.CallSiteSeries("AverageFC", 0.0, 0));
  };
  for (int i = 0; i < 3; ++i) {
    AddBar(static_cast<float>(i + 1));
    ASSERT_EQ(StepAt(i), 0);
  }
  ASSERT_EQ(got.size(), 6u);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(got[2 * i], got[0]);
    EXPECT_EQ(got[2 * i + 1], got[1]);
  }
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(got[0]->ValueAt(0), 3.0);
  EXPECT_EQ(got[0]->ValueAt(2), 1.0);
}

// ---- history by symbol -----------------------------------------------------------

TEST_F(Runtime, EmptySymbolSelectsBuiltinsWithoutTheHost) {
  const struct {
    int type;
    NumericSeries* series;
  } cases[] = {
      {kPriceClose, &f.Close}, {kPriceOpen, &f.Open},     {kPriceHigh, &f.High},
      {kPriceLow, &f.Low},     {kPriceVolume, &f.Volume}, {kPriceOpenInterest, &f.OpenInterest},
      {6, &f.Close}, {7, &f.Close}, {-1, &f.Close}, {INT_MIN, &f.Close}, {INT_MAX, &f.Close},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.SeriesOfSymbol("", c.type), c.series) << c.type;
  }
  EXPECT_EQ(f.SymbolClose(""), &f.Close);
  EXPECT_EQ(f.SymbolOpen(""), &f.Open);
  EXPECT_TRUE(f.SymbolMap.empty());
  EXPECT_TRUE(host.Calls.empty()) << host.Log();
}

TEST_F(Runtime, FirstRequestFetchesEverySeriesOfTheHolder) {
  HistoryTable table;
  table.Values["ABC"] = {{kPriceClose, 42.5}, {kPriceHigh, 43.5}, {7, 1.0}};
  host.History = table;
  f.BarIndex = 2;

  NumericSeries* close = f.SeriesOfSymbol("ABC", kPriceClose);
  EXPECT_EQ(host.Calls, std::vector<HostCall>{History(kPriceClose, "ABC")}) << host.Log();
  EXPECT_EQ(close->ValueAt(0), 42.5);
  EXPECT_EQ(close->ValueAt(1), 0.0);  // a new series starts from 0.0
  EXPECT_EQ(close->StoredCount(), 3);

  host.ClearCalls();
  NumericSeries* high = f.SeriesOfSymbol("ABC", kPriceHigh);
  EXPECT_NE(high, close);
  EXPECT_EQ(host.Calls, (std::vector<HostCall>{History(kPriceClose, "ABC"), History(kPriceHigh, "ABC")})) << host.Log();
  EXPECT_EQ(high->ValueAt(0), 43.5);

  host.ClearCalls();
  EXPECT_EQ(f.SeriesOfSymbol("ABC", kPriceClose), close);
  EXPECT_EQ(f.SymbolClose("ABC"), close);
  EXPECT_TRUE(host.Calls.empty()) << host.Log();

  // Codes outside 0..5 go to the host unchanged.
  f.SeriesOfSymbol("ABC", 7);
  EXPECT_EQ(host.CallsOf("GetHistory").back(), History(7, "ABC"));
  EXPECT_EQ(f.SymbolMap.size(), 1u);
  EXPECT_EQ(f.Status, 0);
}

TEST_F(Runtime, SymbolNamesAreCaseSensitive) {
  HistoryTable table;
  table.Values["ABC"] = {{kPriceClose, 1.0}};
  table.Values["abc"] = {{kPriceClose, 2.0}};
  host.History = table;
  NumericSeries* upper = f.SeriesOfSymbol("ABC", kPriceClose);
  NumericSeries* lower = f.SeriesOfSymbol("abc", kPriceClose);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper->ValueAt(0), 1.0);
  EXPECT_EQ(lower->ValueAt(0), 2.0);
  EXPECT_EQ(f.SymbolMap.size(), 2u);
}

TEST_F(Runtime, EachHolderHandsTheHostItsOwnBufferForEveryType) {
  std::vector<std::pair<std::string, const double*>> seen;  // symbol, the array's fallback element
  bool fill = true;
  host.History = [&](fmlabi::DataArray a, int type, const Text& symbol) {
    seen.emplace_back(symbol.value_or("<null>"), a.At(-1));
    if (fill) {
      a.Resize(1, 0.0);
      a.SetAt(0, 100.0 + type);
    }
    return 1;
  };
  f.SeriesOfSymbol("ABC", kPriceClose);
  f.SeriesOfSymbol("ABC", kPriceOpen);
  f.SeriesOfSymbol("abc", kPriceClose);
  const double* upper = f.SymbolMap.at("ABC")->HistoryBuffer.At(-1);
  const double* lower = f.SymbolMap.at("abc")->HistoryBuffer.At(-1);
  ASSERT_NE(upper, lower);
  const std::vector<std::pair<std::string, const double*>> expected = {
      {"ABC", upper}, {"ABC", upper}, {"ABC", upper}, {"abc", lower}};
  EXPECT_EQ(seen, expected);
  // The buffer keeps what the host left in it: a success without a write
  // reads the element of the previous fetch.
  fill = false;
  f.BarIndex = 1;
  EXPECT_TRUE(f.SymbolMap.at("ABC")->RefreshHistory());
  EXPECT_EQ(f.SeriesOfSymbol("ABC", kPriceClose)->ValueAt(0), 101.0);
  EXPECT_EQ(f.SeriesOfSymbol("ABC", kPriceOpen)->ValueAt(0), 101.0);
}

TEST_F(Runtime, RefreshStoresWhatTheHostDeliveredThroughTheWriteRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    int result;  // GetHistory's result
    bool fill;   // whether the host writes element 0
    double delivered;
    double stored;
    bool ok;
  } cases[] = {
      {"a value", 1, true, 42.5, 42.5, true},
      {"any positive result", 7, true, -3.25, -3.25, true},
      {"1e30", 1, true, 1e30, 0.0, true},
      {"-1e31", 1, true, -1e31, 0.0, true},
      {"infinity", 1, true, inf, 0.0, true},
      {"an empty array", 1, false, 0.0, 0.0, true},
      {"failure", 0, true, 42.5, 0.0, false},
      {"negative result", -1, true, 42.5, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFormula tf;
    RecordingHost h;
    h.Wire(tf.Abi());
    h.History = [&](fmlabi::DataArray a, int, const Text&) {
      a.Clear();
      if (c.fill) {
        a.Resize(3, 9.0);
        a.SetAt(0, c.delivered);
      }
      return c.result;
    };
    tf.BarIndex = 1;
    NumericSeries* s = tf.SeriesOfSymbol("X", kPriceClose);
    EXPECT_EQ(s->ValueAt(0), c.stored);
    EXPECT_EQ(tf.Status, c.ok ? 0 : -1);
    tf.Status = 0;
    EXPECT_EQ(tf.SymbolMap.at("X")->RefreshHistory(), c.ok);
    EXPECT_EQ(tf.Status, c.ok ? 0 : -1);
  }
}

TEST_F(Runtime, AFailedTypeDoesNotStopTheOthers) {
  HistoryTable table;
  table.Values["X"] = {{kPriceOpen, 5.0}, {kPriceLow, 6.0}};
  host.History = table;
  f.SeriesOfSymbol("X", kPriceOpen);
  f.SeriesOfSymbol("X", kPriceLow);
  NumericSeries* failing = f.SeriesOfSymbol("X", kPriceHigh);
  EXPECT_EQ(f.Status, -1);
  f.Status = 0;
  f.BarIndex = 1;
  host.ClearCalls();
  table.Values["X"] = {{kPriceOpen, 7.0}, {kPriceLow, 8.0}};
  host.History = table;
  EXPECT_FALSE(f.SymbolMap.at("X")->RefreshHistory());
  EXPECT_EQ(host.Calls,
            (std::vector<HostCall>{History(kPriceOpen, "X"), History(kPriceHigh, "X"), History(kPriceLow, "X")}))
      << host.Log();
  EXPECT_EQ(f.SeriesOfSymbol("X", kPriceOpen)->ValueAt(0), 7.0);
  EXPECT_EQ(f.SeriesOfSymbol("X", kPriceLow)->ValueAt(0), 8.0);
  EXPECT_EQ(failing->ValueAt(0), 0.0);
  EXPECT_EQ(f.Status, -1);
}

TEST_F(Runtime, EveryHolderRefreshesBeforeEachBarIsRead) {
  HistoryTable table;
  table.Values["abc"] = {{kPriceClose, 1.0}};
  table.Values["ABC"] = {{kPriceOpen, 2.0}, {kPriceLow, 3.0}};
  host.History = table;
  f.OnBarAction = [](TestFormula& t) {
    if (t.StepCount != 0) return;
    t.SeriesOfSymbol("abc", kPriceClose);
    t.SeriesOfSymbol("ABC", kPriceLow);
    t.SeriesOfSymbol("ABC", kPriceOpen);
  };
  AddBar(1);
  AddBar(2);
  ASSERT_EQ(StepAt(0), 0);
  host.ClearCalls();
  table.Values["abc"] = {{kPriceClose, 10.0}};
  host.History = table;
  ASSERT_EQ(StepAt(1), 0);
  // Holders in name order ("ABC" before "abc"), types in ascending order, then the bar.
  const std::vector<HostCall> head(host.Calls.begin(), host.Calls.begin() + 4);
  EXPECT_EQ(head, (std::vector<HostCall>{History(kPriceOpen, "ABC"), History(kPriceLow, "ABC"),
                                         History(kPriceClose, "abc"), Call("ReadNextBar")}))
      << host.Log();
  NumericSeries* s = f.SeriesOfSymbol("abc", kPriceClose);
  EXPECT_EQ(s->StoredCount(), 2);
  EXPECT_EQ(s->ValueAt(0), 10.0);
  EXPECT_EQ(s->ValueAt(1), 1.0);
}

TEST_F(Runtime, FetchFailureDuringLoadingDoesNotFailTheStep) {
  HistoryTable table;
  table.Values["X"] = {{kPriceClose, 1.0}};
  host.History = table;
  f.SeriesOfSymbol("X", kPriceClose);
  host.History = HistoryTable{};  // every fetch fails from now on
  AddBar(1);
  EXPECT_EQ(StepAt(0), 0);
  EXPECT_EQ(f.SeriesOfSymbol("X", kPriceClose)->ValueAt(0), 0.0);
}

TEST_F(Runtime, FetchFailureDuringTheHooksFailsTheStepAfterAllHooks) {
  host.History = HistoryTable{};
  f.OnBarAction = [](TestFormula& t) { t.SeriesOfSymbol("NEW", kPriceClose); };
  AddBar(1);
  EXPECT_EQ(StepAt(0), -1);
  EXPECT_EQ(host.CallsOf("hook AfterBar").size(), 1u);
  EXPECT_EQ(f.BarLoaded, 1);
  // The next step's status starts from 0 again.
  f.OnBarAction = nullptr;
  HistoryTable table;
  table.Values["NEW"] = {{kPriceClose, 1.0}};
  host.History = table;
  AddBar(2);
  EXPECT_EQ(StepAt(1), 0);
}

// ---- symbol information and price scale ---------------------------------------------

TEST_F(Runtime, OwnSymbolInfoIsFetchedOnceOthersEveryTime) {
  host.SetSymbolInfo("", 0.5, 1);
  host.SetSymbolInfo("X", 0.2, 2);
  SymbolInfo* own = f.QuerySymbolInfo(String(""));
  EXPECT_EQ(own->TickSize, 0.5);
  EXPECT_EQ(f.QuerySymbolInfo(String("")), own);
  SymbolInfo* other = f.QuerySymbolInfo(String("X"));
  EXPECT_NE(other, own);
  EXPECT_EQ(other->TickSize, 0.2);
  EXPECT_EQ(f.QuerySymbolInfo(String("X")), other);
  EXPECT_EQ(f.QuerySymbolInfo(String(""))->TickSize, 0.5);  // unaffected by the other symbol
  EXPECT_EQ(f.QuerySymbolInfo(String("Y"))->TickSize, 0.0);  // the scratch record was zeroed
  // Every call got a zero-filled record (first argument 1 = zeroed).
  const std::vector<HostCall> expected = {
      Call("GetSymbolInfo", {std::int64_t{1}, std::nullopt}),
      Call("GetSymbolInfo", {std::int64_t{1}, Text("X")}),
      Call("GetSymbolInfo", {std::int64_t{1}, Text("X")}),
      Call("GetSymbolInfo", {std::int64_t{1}, Text("Y")}),
  };
  EXPECT_EQ(host.Calls, expected) << host.Log();
}

TEST_F(Runtime, SymbolTextToTheHostIsCutAt99Bytes) {
  const struct {
    std::size_t length;
    std::size_t sent;
  } cases[] = {{1, 1}, {98, 98}, {99, 99}, {100, 99}, {150, 99}};
  for (const auto& c : cases) {
    host.ClearCalls();
    const std::string symbol(c.length, 'S');
    f.QuerySymbolInfo(String(symbol.c_str()));
    ASSERT_EQ(host.Calls.size(), 1u);
    EXPECT_EQ(host.Calls[0].Args[1], hosttest::Arg(Text(std::string(c.sent, 'S')))) << c.length;
  }
}

TEST_F(Runtime, PriceScaleFromTickSizeAndDigits) {
  const struct {
    double tick;
    int digits;
    int minMove;
    double unit;
  } cases[] = {
      {0.2, 1, 2, 0.1}, {0.3, 1, 3, 0.1}, {0.01, 2, 1, 0.01}, {1.0, 0, 1, 1.0},
      {0.0, 0, 0, 1.0}, {5.0, -1, 0, 10.0}, {25.0, -1, 2, 10.0}, {0.0005, 4, 5, 0.0001},
  };
  for (const auto& c : cases) {
    host.SetSymbolInfo("S", c.tick, c.digits);
    EXPECT_EQ(f.SymbolMinMove(String("S")), c.minMove) << c.tick << " " << c.digits;
    EXPECT_EQ(f.SymbolPriceUnit(String("S")), c.unit) << c.tick << " " << c.digits;
  }
  // A symbol the host knows nothing about: an all-zero record.
  EXPECT_EQ(f.SymbolMinMove(String("UNKNOWN")), 0);
  EXPECT_EQ(f.SymbolPriceUnit(String("UNKNOWN")), 1.0);
}

TEST_F(Runtime, WithoutAnAccountInterfaceSymbolInfoIsZeroAndNotCached) {
  f.HostAccount = nullptr;
  for (const char* symbol : {"", "X"}) {
    const SymbolInfo* info = f.QuerySymbolInfo(String(symbol));
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    for (std::size_t i = 0; i < sizeof(SymbolInfo); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(f.SymbolMinMove(String(symbol)), 0);
    EXPECT_EQ(f.SymbolPriceUnit(String(symbol)), 1.0);
  }
  EXPECT_FALSE(f.SymbolInfoCached);
  host.Wire(f.Abi());
  host.SetSymbolInfo("", 0.5, 1);
  EXPECT_EQ(f.QuerySymbolInfo(String(""))->TickSize, 0.5);
  EXPECT_EQ(host.CallsOf("GetSymbolInfo").size(), 1u);
}

// ---- lifetime -------------------------------------------------------------------

// Fills both maps the way a running strategy does: pools and symbol holders.
void Populate(TestFormula& f) {
  f.StepCount = 0;
  for (const char* name : {"AverageFC", "SummationFC", "CrossOver"})
    for (int k = 0; k < 3; ++k) f.CallSiteSeries(name, k, 1);
  for (const char* symbol : {"ABC", "abc", "XYZ"})
    for (int type = kPriceClose; type <= kPriceLow; ++type) f.SeriesOfSymbol(symbol, type);
  f.BarIndex = 50;
  for (auto& [symbol, holder] : f.SymbolMap) holder->RefreshHistory();
}

// Under the sanitizer build, asserts that nothing allocated is unreachable.
void ExpectNoLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(Lifetime, ReleasingTheMapsFreesHoldersPoolsAndSeries) {
  {
    auto* f = new TestFormula;
    Populate(*f);
    f->ReleaseMaps();  // what FreeFML does first
    EXPECT_TRUE(f->SymbolMap.empty());
    EXPECT_TRUE(f->CallSiteMap.empty());
    fmlabi::CallSlot<void*>(static_cast<iFML*>(f), fmlabi::kFmlDeletingDtor, fmlabi::kDeleteMemory);
  }
  ExpectNoLeaks();
}

TEST(Lifetime, Slot0WithFlagOneDestroysTheWholeObjectAndFrees) {
  int destroyed = 0;
  auto* f = new TestFormula(nullptr, &destroyed);
  Populate(*f);  // the destructor alone must also release the maps
  iFML* p = f;
  EXPECT_EQ(fmlabi::CallSlot<void*>(p, fmlabi::kFmlDeletingDtor, fmlabi::kDeleteMemory), static_cast<void*>(p));
  EXPECT_EQ(destroyed, 1);
  ExpectNoLeaks();
}

TEST(Lifetime, Slot0WithFlagZeroDestroysWithoutFreeing) {
  int destroyed = 0;
  // Memory the test owns: freeing it would be a bad free, or heap corruption.
  auto* buffer = static_cast<unsigned char*>(::operator new(sizeof(TestFormula)));
  auto* f = new (buffer) TestFormula(nullptr, &destroyed);
  Populate(*f);
  iFML* p = f;
  EXPECT_EQ(fmlabi::CallSlot<void*>(p, fmlabi::kFmlDeletingDtor, 0u), static_cast<void*>(p));
  EXPECT_EQ(destroyed, 1);
  // The memory is still ours: reuse it, then free it once.
  auto* again = new (buffer) TestFormula(nullptr, &destroyed);
  again->~TestFormula();
  EXPECT_EQ(destroyed, 2);
  ::operator delete(buffer);
  ExpectNoLeaks();
}

}  // namespace

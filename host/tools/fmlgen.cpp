// fmlgen: seeded synthetic one-minute bars of a futures-like instrument with
// day sessions (09:00-10:15, 10:30-11:30, 13:30-15:00, weekdays), tick 0.2,
// or the sessions of --sessions (fmlhost's text, night sessions first): a
// night session trades on the evening of each weekday, after its day
// sessions, so Friday evening's belongs to Monday's trading day.
// Bars are stamped at their start minute.
// Prices follow a geometric walk (moves in proportion to the price level)
// that is pulled back slowly towards its starting level, so that they stay
// positive and in a market's range at any length: over a million bars the
// level wanders to a few times or a fraction of its start, never to zero.
// The same seed gives the same file on every machine: the random numbers
// come from a fixed generator and arithmetic here, not from <random>'s
// distributions, whose output the standard leaves to each library.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sessions.h"
#include "splitmix64.h"
#include "utf8_path.h"

namespace {

struct Rng {  // xoshiro256**
  std::uint64_t s[4];
  explicit Rng(std::uint64_t seed) {
    fmlabi::SplitMix64 seeder(seed);  // the state from splitmix64, as its authors advise
    for (auto& v : s) v = seeder.Next();
  }
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t Next() {
    const std::uint64_t r = Rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return r;
  }
  double Uniform() { return ((Next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
  double Normal() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(6.283185307179586 * Uniform()); }
};

constexpr const char* kUsage =
    "usage: fmlgen --bars N --seed S --out FILE [--sessions LIST]\n"
    "  N from 1 to 10^9, S a whole number; LIST as fmlhost's --sessions, e.g.\n"
    "  21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00 (default: the three day sessions)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The whole text as a number, or false: "1e6" or "12x" is no count of bars.
template <class T>
bool ParseWhole(const char* text, T* out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, *out);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The ANSI argv cannot name most files outside its code page.
  std::vector<std::string> args = fmlhost::Utf8Arguments();
  std::vector<char*> utf8Argv;
  for (std::string& a : args) utf8Argv.push_back(a.data());
  if (!args.empty()) argc = static_cast<int>(args.size()), argv = utf8Argv.data();
#endif
  long long bars = 0;
  unsigned long long seed = 1;
  std::string out, sessionText = "09:00-10:15,10:30-11:30,13:30-15:00";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Usage();
    if (a == "--bars") {
      if (!ParseWhole(argv[++i], &bars)) return Usage();
    } else if (a == "--seed") {
      if (!ParseWhole(argv[++i], &seed)) return Usage();
    } else if (a == "--out") {
      out = argv[++i];
    } else if (a == "--sessions") {
      sessionText = argv[++i];
    } else {
      return Usage();
    }
  }
  if (bars <= 0 || bars > 1000000000 || out.empty()) return Usage();
  fmlhost::TradingSessions sessions;
  std::string sessionError;
  if (!fmlhost::TradingSessions::Parse(sessionText, &sessions, &sessionError) || sessions.Empty()) {
    std::fprintf(stderr, "fmlgen: --sessions: %s\n", sessionError.empty() ? "no sessions" : sessionError.c_str());
    return 2;
  }
  // Minutes of the calendar day in the order they trade: the day sessions,
  // then the evening's night sessions (a minute past midnight counts from
  // the day's start + 1440, on the next date).
  struct Span {
    int From, To;  // minutes from the weekday's midnight, [From, To)
  };
  std::vector<Span> spans;
  const auto& list = sessions.List();
  for (std::size_t k = sessions.FirstDaySession(); k < list.size(); ++k)
    spans.push_back({list[k].Start / 60, list[k].End / 60});
  for (int k = 0; k < sessions.FirstDaySession(); ++k) {
    const int from = list[k].Start / 60, to = list[k].End / 60;
    spans.push_back({from, to < from ? to + 1440 : to});
  }
  std::FILE* f = fmlhost::OpenUtf8(out, "wb");
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  const double tick = 0.2;
  const double base = 3500.0;
  // Pull per minute on the log price towards the base: a half-life of about
  // 70,000 bars, slow against the trends below.
  const double pull = 1e-5;
  const double floorPrice = 50 * tick;
  Rng rng(seed);
  double price = base, drift = 0.0, vol = 1.0;
  long long oi = 120000;
  long long day = 19359;  // 2023-01-02, a Monday
  std::fprintf(f, "date,time,open,high,low,close,volume,open_interest\n");
  long long written = 0;
  for (; written < bars; ++day) {
    const int weekday = static_cast<int>((day + 4) % 7);  // 0 Sunday
    if (weekday == 0 || weekday == 6) continue;
    price = std::fmax(floorPrice, price + rng.Normal() * 4.0 * price / base);  // overnight gap
    for (const Span& s : spans) {
      for (int minute = s.From; minute < s.To && written < bars; ++minute, ++written) {
        // Trends that come and go, and volatility that clusters.
        if (rng.Uniform() < 0.004) drift = rng.Normal() * 0.25;
        vol = std::fmin(3.0, std::fmax(0.4, vol * std::exp(rng.Normal() * 0.05) * 0.999 + 0.001));
        const double open = std::round(price / tick) * tick;
        const double level = open / base;  // moves scale with the price: a geometric walk
        const double back = -pull * std::log(level) * open / 4;
        double p = open, hi = open, lo = open;
        for (int k = 0; k < 4; ++k) {
          p = std::fmax(floorPrice, p + back + (drift / 4 + rng.Normal() * vol * 0.6) * level);
          hi = std::fmax(hi, p);
          lo = std::fmin(lo, p);
        }
        const double close = std::round(p / tick) * tick;
        hi = std::ceil(std::fmax(hi, close) / tick - 1e-9) * tick;
        lo = std::floor(std::fmin(lo, close) / tick + 1e-9) * tick;
        price = close;
        const long long volume = 200 + static_cast<long long>(std::exp(rng.Normal() * 0.6) * 300 * vol);
        oi += static_cast<long long>(rng.Normal() * 40);
        if (oi < 1000) oi = 1000;
        const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day + minute / 1440}}};
        std::fprintf(f, "%04d-%02u-%02u,%02d:%02d:00,%.1f,%.1f,%.1f,%.1f,%lld,%lld\n", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), minute % 1440 / 60,
                     minute % 60, open, hi, lo, close, volume, oi);
      }
    }
  }
  if (std::fclose(f) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}

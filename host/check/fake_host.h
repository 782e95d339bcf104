// The host side of a probe: the three interfaces, recording every call the
// plug-in makes, either tame (a small simulated account) or, with a random
// source, answering with hostile values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_adapters.h"
#include "plugin_abi.h"
#include "position_book.h"
#include "splitmix64.h"

namespace fmlhost::check {

// Deterministic random source, identical on every platform (the standard
// distributions are not).
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : bits_(seed) {}
  std::uint32_t Next() { return static_cast<std::uint32_t>(bits_.Next() >> 16); }
  std::uint32_t Below(std::uint32_t n) { return n ? Next() % n : 0; }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  double Unit() { return Next() / 4294967296.0; }
  // NaN, infinities, huge, tiny, negative, zero or an ordinary number.
  double Wild();
  // Mostly a plausible strategy parameter, sometimes Wild().
  double Param();

 private:
  fmlabi::SplitMix64 bits_;
};

// Per-run seeds: run 0 uses the given seed itself, so that a failing run's
// seed passed back as --seed reproduces that run first.
std::uint32_t FuzzRunSeed(std::uint32_t seed, int run);

// The host of a probe. Tame, its account is a net PositionBook filled at the
// sent price (0.0: the bar's close); with a random source every answer is
// drawn from it instead.
class FakeHost {
 public:
  // rng null: tame answers; otherwise every answer is drawn from it.
  explicit FakeHost(Rng* rng = nullptr) : Random(rng) {}
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Writes the three interface pointers into a formula object's prefix.
  void Wire(const fmlabi::Formula& f) { adapters_.Wire(f); }

  // Bars ReadNextBar still hands out; with none left it returns false.
  int BarsLeft = 0;
  fmlabi::BarRecord NextBar{};
  int RunMode = 1;

  // Every call so far, as "Interface.Operation".
  std::vector<std::string> Calls;
  void Record(const char* what) { Calls.emplace_back(what); }

  // The tame account.
  fmlabi::PositionBook Book;
  Rng* Random;

  // ---- the plug-in's calls, through the adapters
  void UnlistedSlot(const char* interface, int slot);
  void DrawChartText(int option, double price, const char* text);
  void PlotLine(const char* name, int option, double value, int colour);
  int GetRunMode();
  bool ReadNextBar(fmlabi::BarRecord* record);
  double GetQuoteValue(int code, const char* symbol);
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol);
  int OpenLong(double price, int lots, const char* symbol);
  int CloseShort(double price, int lots, const char* symbol);
  int CloseLong(double price, int lots, const char* symbol);
  int OpenShort(double price, int lots, const char* symbol);
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol);
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol);
  void SyncAccount(void* accountBuffer);

 private:
  int Order(const char* what, int side, bool open, double price, int lots, const char* symbol);
  int barsRead_ = 0;
  fmlabi::PositionRecord wild_{};  // the random answers' record
  fmlabi::HostAdapters<FakeHost> adapters_{*this};
};

}  // namespace fmlhost::check

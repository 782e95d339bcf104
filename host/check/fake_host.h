// The host side of a probe: the three interfaces, recording every call the
// plug-in makes, either tame (a small simulated account) or, with a random
// source, answering with hostile values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_abi.h"

namespace fmlhost::check {

// Deterministic random source, identical on every platform (the standard
// distributions are not).
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next();
  std::uint32_t Below(std::uint32_t n) { return n ? Next() % n : 0; }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  double Unit() { return Next() / 4294967296.0; }
  // NaN, infinities, huge, tiny, negative, zero or an ordinary number.
  double Wild();
  // Mostly a plausible strategy parameter, sometimes Wild().
  double Param();

 private:
  std::uint64_t state_;
};

// Per-run seeds: run 0 uses the given seed itself, so that a failing run's
// seed passed back as --seed reproduces that run first.
std::uint32_t FuzzRunSeed(std::uint32_t seed, int run);

class FakeHost;

class FakeEnv final : public fmlabi::HostEnv {
 public:
  explicit FakeEnv(FakeHost& h) : h_(h) {}
  void Unused0() override;
  void Unused1() override;
  void Unused2() override;
  void Unused3() override;
  void Unused4() override;
  void DrawChartText(int option, double price, const char* text) override;
  void PlotLine(const char* name, int option, double value, int colour) override;
  void Unused7() override;
  void Unused8() override;
  void Unused9() override;
  void Unused10() override;
  int GetRunMode() override;

 private:
  FakeHost& h_;
};

class FakeData final : public fmlabi::HostData {
 public:
  explicit FakeData(FakeHost& h) : h_(h) {}
  void Unused0() override;
  bool ReadNextBar(fmlabi::BarRecord* record) override;
  void Unused2() override;
  void Unused3() override;
  double GetQuoteValue(int code, const char* symbol) override;
  void Unused5() override;
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) override;

 private:
  FakeHost& h_;
};

class FakeAccount final : public fmlabi::HostAccount {
 public:
  explicit FakeAccount(FakeHost& h) : h_(h) {}
  int OpenLong(double price, int lots, const char* symbol) override;
  int CloseShort(double price, int lots, const char* symbol) override;
  int CloseLong(double price, int lots, const char* symbol) override;
  int OpenShort(double price, int lots, const char* symbol) override;
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) override;
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol) override;
  void SyncAccount(void* accountBuffer) override;

 private:
  int Order(const char* what, double price, int lots, const char* symbol, int newPosition);
  FakeHost& h_;
};

class FakeHost {
 public:
  // rng null: tame answers; otherwise every answer is drawn from it.
  explicit FakeHost(Rng* rng = nullptr) : Random(rng) {}
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Writes the three interface pointers into a formula object's prefix.
  void Wire(const fmlabi::Formula& f) { f.SetHosts(&env_, &data_, &account_); }

  // Bars ReadNextBar still hands out; with none left it returns false.
  int BarsLeft = 0;
  fmlabi::BarRecord NextBar{};
  int RunMode = 1;

  // Every call so far, as "Interface.Operation".
  std::vector<std::string> Calls;
  void Record(const char* what) { Calls.emplace_back(what); }

  // The simulated account the tame answers come from.
  fmlabi::PositionRecord Position{};
  Rng* Random;

 private:
  FakeEnv env_{*this};
  FakeData data_{*this};
  FakeAccount account_{*this};
};

}  // namespace fmlhost::check

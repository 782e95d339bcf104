#include "fake_host.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace fmlhost::check {

namespace {
// Reads a text the plug-in hands over, as a real host would; a bad pointer
// crashes here, inside the probe's child.
void Touch(const char* text) {
  if (!text) return;
  volatile std::size_t n = ::strnlen(text, 1 << 16);
  (void)n;
}
}  // namespace

// splitmix64: small, fast and the same everywhere.
std::uint32_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
}

double Rng::Wild() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (Below(14)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return kInf;
    case 2: return -kInf;
    case 3: return 1e300;
    case 4: return -1e300;
    case 5: return 1e30;
    case 6: return -1e30;
    case 7: return 0.0;
    case 8: return -0.0;
    case 9: return std::numeric_limits<double>::denorm_min();
    case 10: return 2147483648.0;
    case 11: return -2147483649.0;
    case 12: return (Unit() - 0.5) * 2e6;
    default: return static_cast<double>(static_cast<int>(Below(400)) - 100);
  }
}

double Rng::Param() {
  if (Chance(25)) return Wild();
  if (Chance(20)) return Unit() * 5.0;  // fractions and values below one
  return static_cast<double>(static_cast<int>(Below(60)) - 5);
}

std::uint32_t FuzzRunSeed(std::uint32_t seed, int run) {
  if (run == 0) return seed;
  Rng r(seed ^ (static_cast<std::uint32_t>(run) * 0x85EBCA6Bu));
  return r.Next();
}

// ---- HostEnv ----------------------------------------------------------------
void FakeEnv::Unused0() { h_.Record("HostEnv.slot0"); }
void FakeEnv::Unused1() { h_.Record("HostEnv.slot1"); }
void FakeEnv::Unused2() { h_.Record("HostEnv.slot2"); }
void FakeEnv::Unused3() { h_.Record("HostEnv.slot3"); }
void FakeEnv::Unused4() { h_.Record("HostEnv.slot4"); }
void FakeEnv::Unused7() { h_.Record("HostEnv.slot7"); }
void FakeEnv::Unused8() { h_.Record("HostEnv.slot8"); }
void FakeEnv::Unused9() { h_.Record("HostEnv.slot9"); }
void FakeEnv::Unused10() { h_.Record("HostEnv.slot10"); }

void FakeEnv::DrawChartText(int, double, const char* text) {
  h_.Record("HostEnv.DrawChartText");
  Touch(text);
}

void FakeEnv::PlotLine(const char* name, int, double, int) {
  h_.Record("HostEnv.PlotLine");
  Touch(name);
}

int FakeEnv::GetRunMode() {
  h_.Record("HostEnv.GetRunMode");
  if (h_.Random) return static_cast<int>(h_.Random->Below(6)) - 1;
  return h_.RunMode;
}

// ---- HostData -----------------------------------------------------------------
void FakeData::Unused0() { h_.Record("HostData.slot0"); }
void FakeData::Unused2() { h_.Record("HostData.slot2"); }
void FakeData::Unused3() { h_.Record("HostData.slot3"); }
void FakeData::Unused5() { h_.Record("HostData.slot5"); }

bool FakeData::ReadNextBar(fmlabi::BarRecord* record) {
  h_.Record("HostData.ReadNextBar");
  if (h_.BarsLeft <= 0) return false;
  --h_.BarsLeft;
  std::memcpy(record, &h_.NextBar, sizeof h_.NextBar);
  return true;
}

double FakeData::GetQuoteValue(int, const char* symbol) {
  h_.Record("HostData.GetQuoteValue");
  Touch(symbol);
  if (h_.Random) return h_.Random->Chance(50) ? 100.0 + h_.Random->Unit() : h_.Random->Wild();
  return h_.NextBar.Close;
}

int FakeData::GetHistory(void* array, int, int, int, int, const char* symbol) {
  h_.Record("HostData.GetHistory");
  Touch(symbol);
  fmlabi::DataArray a(array);
  if (!h_.Random) {
    a.Resize(1, 0.0);
    a.SetAt(0, h_.NextBar.Close);
    return 1;
  }
  Rng& r = *h_.Random;
  const int n = static_cast<int>(r.Below(4));
  a.Resize(n, r.Wild());
  for (int i = 0; i < n; ++i) a.SetAt(i, r.Chance(50) ? r.Wild() : 100.0 + r.Unit());
  return r.Chance(80) ? n : static_cast<int>(r.Below(3)) - 1;
}

// ---- HostAccount ----------------------------------------------------------------
int FakeAccount::Order(const char* what, double, int, const char* symbol, int newPosition) {
  h_.Record(what);
  Touch(symbol);
  if (h_.Random) return static_cast<int>(h_.Random->Next());
  h_.Position.MarketPosition = newPosition;
  h_.Position.EntryPrice = h_.NextBar.Close;
  h_.Position.BarsSinceEntry = 0;
  return 1;
}

int FakeAccount::OpenLong(double p, int lots, const char* s) { return Order("HostAccount.OpenLong", p, lots, s, 1); }
int FakeAccount::CloseShort(double p, int lots, const char* s) { return Order("HostAccount.CloseShort", p, lots, s, 0); }
int FakeAccount::CloseLong(double p, int lots, const char* s) { return Order("HostAccount.CloseLong", p, lots, s, 0); }
int FakeAccount::OpenShort(double p, int lots, const char* s) { return Order("HostAccount.OpenShort", p, lots, s, -1); }

void FakeAccount::GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) {
  h_.Record("HostAccount.GetSymbolInfo");
  Touch(symbol);
  std::memset(info, 0, sizeof *info);
  if (!h_.Random) {
    info->TickSize = 0.01;
    info->PriceDigits = 2;
    return;
  }
  Rng& r = *h_.Random;
  info->TickSize = r.Chance(50) ? 0.01 * (1 + r.Below(100)) : r.Wild();
  info->PriceDigits = r.Chance(70) ? static_cast<int>(r.Below(6)) : static_cast<int>(r.Next());
}

int FakeAccount::GetPosition(const fmlabi::PositionRecord** record, const char* symbol) {
  h_.Record("HostAccount.GetPosition");
  Touch(symbol);
  fmlabi::PositionRecord& p = h_.Position;
  if (h_.Random) {
    Rng& r = *h_.Random;
    if (r.Chance(10)) return 0;
    if (r.Chance(5)) {  // a host that says yes but hands out nothing
      *record = nullptr;
      return 1;
    }
    static const int kPositions[] = {-1, 0, 1, 2, -7, 0x7fffffff};
    p.MarketPosition = kPositions[r.Below(6)];
    p.BarsSinceEntry = r.Chance(80) ? static_cast<int>(r.Below(50)) - 1 : static_cast<int>(r.Next());
    p.EntryPrice = r.Chance(60) ? 100.0 + r.Unit() : r.Wild();
    p.HighSinceEntry = r.Chance(60) ? 101.0 + r.Unit() : r.Wild();
    p.LowSinceEntry = r.Chance(60) ? 99.0 + r.Unit() : r.Wild();
    p.LongQuantity = static_cast<int>(r.Below(20)) - 2;
    p.ShortQuantity = static_cast<int>(r.Below(20)) - 2;
  } else {
    p.LongQuantity = p.MarketPosition > 0 ? 5 : 0;
    p.ShortQuantity = p.MarketPosition < 0 ? 5 : 0;
    p.HighSinceEntry = std::fmax(p.HighSinceEntry, h_.NextBar.High);
    p.LowSinceEntry = p.LowSinceEntry == 0 ? h_.NextBar.Low : std::fmin(p.LowSinceEntry, h_.NextBar.Low);
  }
  *record = &p;
  return 1;
}

void FakeAccount::SyncAccount(void* accountBuffer) {
  h_.Record("HostAccount.SyncAccount");
  auto* b = static_cast<unsigned char*>(accountBuffer);
  for (std::size_t i = 0; i < fmlabi::kAccountBufferSize; ++i)
    b[i] = h_.Random ? static_cast<unsigned char>(h_.Random->Next()) : 0;
}

}  // namespace fmlhost::check

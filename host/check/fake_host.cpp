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

void FakeHost::UnlistedSlot(const char* interface, int slot) {
  Calls.push_back(std::string(interface) + ".slot" + std::to_string(slot));
}

// ---- HostEnv ----------------------------------------------------------------
void FakeHost::DrawChartText(int, double, const char* text) {
  Record("HostEnv.DrawChartText");
  Touch(text);
}

void FakeHost::PlotLine(const char* name, int, double, int) {
  Record("HostEnv.PlotLine");
  Touch(name);
}

int FakeHost::GetRunMode() {
  Record("HostEnv.GetRunMode");
  if (Random) return static_cast<int>(Random->Below(6)) - 1;
  return RunMode;
}

// ---- HostData -----------------------------------------------------------------
bool FakeHost::ReadNextBar(fmlabi::BarRecord* record) {
  Record("HostData.ReadNextBar");
  if (BarsLeft <= 0) return false;
  --BarsLeft;
  std::memcpy(record, &NextBar, sizeof NextBar);
  Book.BeginBar(barsRead_++, NextBar.High, NextBar.Low);
  return true;
}

double FakeHost::GetQuoteValue(int, const char* symbol) {
  Record("HostData.GetQuoteValue");
  Touch(symbol);
  if (Random) return Random->Chance(50) ? 100.0 + Random->Unit() : Random->Wild();
  return NextBar.Close;
}

int FakeHost::GetHistory(void* array, int, int, int, int, const char* symbol) {
  Record("HostData.GetHistory");
  Touch(symbol);
  fmlabi::DataArray a(array);
  if (!Random) {
    a.Resize(1, 0.0);
    a.SetAt(0, NextBar.Close);
    return 1;
  }
  Rng& r = *Random;
  const int n = static_cast<int>(r.Below(4));
  a.Resize(n, r.Wild());
  for (int i = 0; i < n; ++i) a.SetAt(i, r.Chance(50) ? r.Wild() : 100.0 + r.Unit());
  return r.Chance(80) ? n : static_cast<int>(r.Below(3)) - 1;
}

// ---- HostAccount ----------------------------------------------------------------
int FakeHost::Order(const char* what, int side, bool open, double price, int lots, const char* symbol) {
  Record(what);
  Touch(symbol);
  if (Random) return static_cast<int>(Random->Next());
  const double fill = price != 0.0 ? price : static_cast<double>(NextBar.Close);
  if (open) Book.Open(side, lots, fill, NextBar.BarTime, nullptr);
  else Book.Close(side, lots, nullptr);
  return 1;
}

int FakeHost::OpenLong(double p, int lots, const char* s) { return Order("HostAccount.OpenLong", +1, true, p, lots, s); }
int FakeHost::CloseShort(double p, int lots, const char* s) {
  return Order("HostAccount.CloseShort", -1, false, p, lots, s);
}
int FakeHost::CloseLong(double p, int lots, const char* s) { return Order("HostAccount.CloseLong", +1, false, p, lots, s); }
int FakeHost::OpenShort(double p, int lots, const char* s) { return Order("HostAccount.OpenShort", -1, true, p, lots, s); }

void FakeHost::GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) {
  Record("HostAccount.GetSymbolInfo");
  Touch(symbol);
  std::memset(info, 0, sizeof *info);
  if (!Random) {
    info->TickSize = 0.01;
    info->PriceDigits = 2;
    return;
  }
  Rng& r = *Random;
  info->TickSize = r.Chance(50) ? 0.01 * (1 + r.Below(100)) : r.Wild();
  info->PriceDigits = r.Chance(70) ? static_cast<int>(r.Below(6)) : static_cast<int>(r.Next());
}

int FakeHost::GetPosition(const fmlabi::PositionRecord** record, const char* symbol) {
  Record("HostAccount.GetPosition");
  Touch(symbol);
  if (!Random) {
    *record = &Book.Record();
    return 1;
  }
  Rng& r = *Random;
  if (r.Chance(10)) return 0;
  if (r.Chance(5)) {  // a host that says yes but hands out nothing
    *record = nullptr;
    return 1;
  }
  fmlabi::PositionRecord& p = wild_;
  static const int kPositions[] = {-1, 0, 1, 2, -7, 0x7fffffff};
  p.MarketPosition = kPositions[r.Below(6)];
  p.BarsSinceEntry = r.Chance(80) ? static_cast<int>(r.Below(50)) - 1 : static_cast<int>(r.Next());
  p.EntryPrice = r.Chance(60) ? 100.0 + r.Unit() : r.Wild();
  p.HighSinceEntry = r.Chance(60) ? 101.0 + r.Unit() : r.Wild();
  p.LowSinceEntry = r.Chance(60) ? 99.0 + r.Unit() : r.Wild();
  p.LongQuantity = static_cast<int>(r.Below(20)) - 2;
  p.ShortQuantity = static_cast<int>(r.Below(20)) - 2;
  *record = &p;
  return 1;
}

void FakeHost::SyncAccount(void* accountBuffer) {
  Record("HostAccount.SyncAccount");
  auto* b = static_cast<unsigned char*>(accountBuffer);
  for (std::size_t i = 0; i < fmlabi::kAccountBufferSize; ++i)
    b[i] = Random ? static_cast<unsigned char>(Random->Next()) : 0;
}

}  // namespace fmlhost::check

// The smallest host that still lets orders and stop rules run for real: one
// own symbol, fills at the sent price (0.0 fills at the bar's close), one
// position record, nothing drawn and nothing recorded unless asked.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_bars.h"
#include "plugin_abi.h"

namespace bench {

enum OrderSide : int { kOpenLong = 0, kOpenShort = 1, kCloseLong = 2, kCloseShort = 3 };

struct Order {
  int Bar;
  int Side;
  double Price;
  bool operator==(const Order&) const = default;
};

// The host's position bookkeeping, shared by the minimal host and the floor
// loop so that both see the same fills and extremes.
struct Position {
  fmlabi::PositionRecord Record{};
  double LastClose = 0.0;

  Position() { Flatten(); }
  void Flatten() {
    Record.MarketPosition = 0;
    Record.LongQuantity = 0;
    Record.ShortQuantity = 0;
    Record.BarsSinceEntry = -1;
  }
  bool Flat() const { return Record.LongQuantity + Record.ShortQuantity == 0; }
  // A new bar: the open position ages and its extremes follow the bar.
  void OnBar(const fmlabi::BarRecord& bar) {
    LastClose = static_cast<double>(bar.Close);
    if (Flat()) return;
    ++Record.BarsSinceEntry;
    const double high = static_cast<double>(bar.High), low = static_cast<double>(bar.Low);
    if (high > Record.HighSinceEntry) Record.HighSinceEntry = high;
    if (low < Record.LowSinceEntry) Record.LowSinceEntry = low;
  }
  // An open reverses whatever is held on the other side.
  void Open(bool isLong, double price, int lots) {
    if (price == 0.0) price = LastClose;
    Record.MarketPosition = isLong ? 1 : -1;
    Record.LongQuantity = isLong ? lots : 0;
    Record.ShortQuantity = isLong ? 0 : lots;
    Record.EntryPrice = price;
    Record.BarsSinceEntry = 0;
    Record.HighSinceEntry = price;
    Record.LowSinceEntry = price;
  }
  void Close(bool isLong) {
    (isLong ? Record.LongQuantity : Record.ShortQuantity) = 0;
    if (Flat()) Flatten();
  }
};

class MinEnv final : public fmlabi::HostEnv {
 public:
  void DrawChartText(int, double, const char*) override {}
  void PlotLine(const char*, int, double, int) override {}
  int GetRunMode() override { return 0; }
};

// Bars from a vector, or generated on the fly (no bar storage at all: the
// memory measurement then sees only the plug-in's own growth).
class MinData final : public fmlabi::HostData {
 public:
  MinData(Position& position, const std::vector<fmlabi::BarRecord>* bars, BarGenerator* generator, int count)
      : position_(position), bars_(bars), generator_(generator), count_(count) {}
  bool ReadNextBar(fmlabi::BarRecord* record) override {
    if (next_ >= count_) return false;
    if (bars_) *record = (*bars_)[static_cast<std::size_t>(next_)];
    else generator_->Next(*record);
    ++next_;
    position_.OnBar(*record);
    return true;
  }
  double GetQuoteValue(int, const char*) override { return 0.0; }
  int GetHistory(void*, int, int, int, int, const char*) override { return 0; }
  int BarsRead() const { return next_; }

 private:
  Position& position_;
  const std::vector<fmlabi::BarRecord>* bars_;
  BarGenerator* generator_;
  int count_;
  int next_ = 0;
};

class MinAccount final : public fmlabi::HostAccount {
 public:
  MinAccount(Position& position, const MinData& data, std::vector<Order>* orders)
      : position_(position), data_(data), orders_(orders) {}
  int OpenLong(double price, int lots, const char*) override { return Fill(kOpenLong, price, lots); }
  int OpenShort(double price, int lots, const char*) override { return Fill(kOpenShort, price, lots); }
  int CloseLong(double price, int, const char*) override { return Fill(kCloseLong, price, 0); }
  int CloseShort(double price, int, const char*) override { return Fill(kCloseShort, price, 0); }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char*) override {
    info->TickSize = kTick;
    info->PriceDigits = 1;
  }
  int GetPosition(const fmlabi::PositionRecord** record, const char*) override {
    *record = &position_.Record;
    return 1;
  }
  void SyncAccount(void*) override {}

 private:
  int Fill(int side, double price, int lots) {
    if (orders_) orders_->push_back({data_.BarsRead() - 1, side, price});
    if (side == kOpenLong || side == kOpenShort) position_.Open(side == kOpenLong, price, lots);
    else position_.Close(side == kCloseLong);
    return 1;
  }
  Position& position_;
  const MinData& data_;
  std::vector<Order>* orders_;
};

}  // namespace bench

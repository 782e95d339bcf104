// The smallest host that still lets orders and stop rules run for real: one
// own symbol, fills at the sent price (0.0 fills at the bar's close), the
// hosts' shared position book, nothing drawn and nothing recorded unless asked.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_bars.h"
#include "plugin_abi.h"
#include "position_book.h"

namespace bench {

enum OrderSide : int { kOpenLong = 0, kOpenShort = 1, kCloseLong = 2, kCloseShort = 3 };

struct Order {
  int Bar;
  int Side;
  double Price;
  bool operator==(const Order&) const = default;
};

// The position in the hosts' net PositionBook, shared by the minimal host and
// the floor loop so that both see the same fills and extremes; a market
// order (price 0.0) fills at the last bar's close.
struct Position {
  fmlabi::PositionBook Book;
  double LastClose = 0.0;

  const fmlabi::PositionRecord& Record() const { return Book.Record(); }
  bool Flat() const { return Book.Flat(); }
  // Bar `index` begins: an open position ages and its extremes take in the bar.
  void OnBar(int index, const fmlabi::BarRecord& bar) {
    LastClose = static_cast<double>(bar.Close);
    Book.BeginBar(index, static_cast<double>(bar.High), static_cast<double>(bar.Low));
  }
  // An open reverses whatever is held on the other side.
  void Open(bool isLong, double price, int lots) {
    Book.Open(isLong ? 1 : -1, lots, price == 0.0 ? LastClose : price, 0, nullptr);
  }
  void Close(bool isLong) { Book.Close(isLong ? 1 : -1, 0, nullptr); }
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
    position_.OnBar(next_++, *record);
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
    *record = &position_.Record();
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

// The contract floor's host side: every host call a plug-in run makes,
// recorded in an untimed run (interface slot and arguments; the plug-in's
// buffers become host-owned scratch of the same size), then replayed against
// a fresh minimal host through the host's own function tables. The replay
// costs what the calls cost, which no implementation of the interface can
// avoid; Step minus the replay is the plug-in's own work.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_abi.h"

namespace bench {

// One host operation: the interface and its slot.
enum class HostOp : std::uint8_t {
  DrawChartText,  // HostEnv 5
  PlotLine,       // HostEnv 6
  GetRunMode,     // HostEnv 11
  ReadNextBar,    // HostData 1
  GetQuoteValue,  // HostData 4
  GetHistory,     // HostData 6
  OpenLong,       // HostAccount 0
  CloseShort,     // HostAccount 1
  CloseLong,      // HostAccount 2
  OpenShort,      // HostAccount 3
  GetSymbolInfo,  // HostAccount 4
  GetPosition,    // HostAccount 5
  SyncAccount,    // HostAccount 6
};

// The calls in order, with their arguments in three flat streams (most
// calls carry none): about 75 bytes a bar with the default parameters.
class HostCallLog {
 public:
  void Add(HostOp op) { ops_.push_back(op); }
  void AddInt(int v) { ints_.push_back(v); }
  void AddDouble(double v) { doubles_.push_back(v); }
  // A text argument, kept as an index into host-owned copies; null stays null.
  void AddText(const char* text) {
    if (!text) return AddInt(-1);
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == text) return AddInt(static_cast<int>(i));
    texts_.emplace_back(text);
    AddInt(static_cast<int>(texts_.size() - 1));
  }

  const std::vector<HostOp>& Ops() const { return ops_; }
  const std::vector<int>& Ints() const { return ints_; }
  const std::vector<double>& Doubles() const { return doubles_; }
  const char* Text(int index) const { return index < 0 ? nullptr : texts_[static_cast<std::size_t>(index)].c_str(); }
  std::size_t Bytes() const {
    return ops_.size() * sizeof(HostOp) + ints_.size() * sizeof(int) + doubles_.size() * sizeof(double);
  }

 private:
  std::vector<HostOp> ops_;
  std::vector<int> ints_;
  std::vector<double> doubles_;
  std::vector<std::string> texts_;
};

// Adapters that record each call and hand it on to a host.
class LoggingEnv final : public fmlabi::HostEnv {
 public:
  LoggingEnv(fmlabi::HostEnv& host, HostCallLog& log) : host_(host), log_(log) {}
  void DrawChartText(int option, double price, const char* text) override {
    log_.Add(HostOp::DrawChartText);
    log_.AddInt(option);
    log_.AddDouble(price);
    log_.AddText(text);
    host_.DrawChartText(option, price, text);
  }
  void PlotLine(const char* name, int option, double value, int colour) override {
    log_.Add(HostOp::PlotLine);
    log_.AddText(name);
    log_.AddInt(option);
    log_.AddDouble(value);
    log_.AddInt(colour);
    host_.PlotLine(name, option, value, colour);
  }
  int GetRunMode() override {
    log_.Add(HostOp::GetRunMode);
    return host_.GetRunMode();
  }

 private:
  fmlabi::HostEnv& host_;
  HostCallLog& log_;
};

class LoggingData final : public fmlabi::HostData {
 public:
  LoggingData(fmlabi::HostData& host, HostCallLog& log) : host_(host), log_(log) {}
  bool ReadNextBar(fmlabi::BarRecord* record) override {
    log_.Add(HostOp::ReadNextBar);
    return host_.ReadNextBar(record);
  }
  double GetQuoteValue(int code, const char* symbol) override {
    log_.Add(HostOp::GetQuoteValue);
    log_.AddInt(code);
    log_.AddText(symbol);
    return host_.GetQuoteValue(code, symbol);
  }
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) override {
    // A minimal host fills no history; the replay passes no array either.
    log_.Add(HostOp::GetHistory);
    for (int v : {priceType, a, b, c}) log_.AddInt(v);
    log_.AddText(symbol);
    return host_.GetHistory(array, priceType, a, b, c, symbol);
  }

 private:
  fmlabi::HostData& host_;
  HostCallLog& log_;
};

class LoggingAccount final : public fmlabi::HostAccount {
 public:
  LoggingAccount(fmlabi::HostAccount& host, HostCallLog& log) : host_(host), log_(log) {}
  int OpenLong(double price, int lots, const char* symbol) override {
    Order(HostOp::OpenLong, price, lots, symbol);
    return host_.OpenLong(price, lots, symbol);
  }
  int CloseShort(double price, int lots, const char* symbol) override {
    Order(HostOp::CloseShort, price, lots, symbol);
    return host_.CloseShort(price, lots, symbol);
  }
  int CloseLong(double price, int lots, const char* symbol) override {
    Order(HostOp::CloseLong, price, lots, symbol);
    return host_.CloseLong(price, lots, symbol);
  }
  int OpenShort(double price, int lots, const char* symbol) override {
    Order(HostOp::OpenShort, price, lots, symbol);
    return host_.OpenShort(price, lots, symbol);
  }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) override {
    log_.Add(HostOp::GetSymbolInfo);
    log_.AddText(symbol);
    host_.GetSymbolInfo(info, symbol);
  }
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol) override {
    log_.Add(HostOp::GetPosition);
    log_.AddText(symbol);
    return host_.GetPosition(record, symbol);
  }
  void SyncAccount(void* buffer) override {
    log_.Add(HostOp::SyncAccount);
    host_.SyncAccount(buffer);
  }

 private:
  void Order(HostOp op, double price, int lots, const char* symbol) {
    log_.Add(op);
    log_.AddDouble(price);
    log_.AddInt(lots);
    log_.AddText(symbol);
  }
  fmlabi::HostAccount& host_;
  HostCallLog& log_;
};

// Hides an object's type from the optimiser, so that calls through it cannot
// be devirtualised: the replay must pay the indirect calls the plug-in pays.
template <class T>
T* Opaque(T* p) {
  T* volatile hidden = p;
  return hidden;
}

// Replays the log against a host, through the slots of its interfaces.
// Every result goes into the returned value, which the caller stores into a
// volatile sink.
[[gnu::noinline]] inline double ReplayHostCalls(const HostCallLog& log, fmlabi::HostEnv* envIn,
                                                fmlabi::HostData* dataIn, fmlabi::HostAccount* accountIn) {
  using fmlabi::CallSlot;
  void* const env = Opaque(static_cast<void*>(envIn));
  void* const data = Opaque(static_cast<void*>(dataIn));
  void* const account = Opaque(static_cast<void*>(accountIn));
  // The host-owned scratch that stands in for the plug-in's buffers.
  fmlabi::BarRecord bar{};
  const fmlabi::PositionRecord* position = nullptr;
  fmlabi::SymbolInfo info{};
  unsigned char accountBuffer[fmlabi::kAccountBufferSize] = {};

  const int* in = log.Ints().data();
  const double* dn = log.Doubles().data();
  double sink = 0.0;
  for (const HostOp op : log.Ops()) {
    switch (op) {
      case HostOp::DrawChartText: {
        const int option = *in++;
        CallSlot<void>(env, 5, option, *dn++, log.Text(*in++));
        break;
      }
      case HostOp::PlotLine: {
        const char* name = log.Text(*in++);
        const int option = *in++;
        const double value = *dn++;
        CallSlot<void>(env, 6, name, option, value, *in++);
        break;
      }
      case HostOp::GetRunMode: sink += CallSlot<int>(env, 11); break;
      case HostOp::ReadNextBar: sink += CallSlot<bool>(data, 1, &bar) ? 1 : 0; break;
      case HostOp::GetQuoteValue: {
        const int code = *in++;
        sink += CallSlot<double>(data, 4, code, log.Text(*in++));
        break;
      }
      case HostOp::GetHistory: {
        const int type = in[0], a = in[1], b = in[2], c = in[3];
        in += 4;
        sink += CallSlot<int>(data, 6, static_cast<void*>(nullptr), type, a, b, c, log.Text(*in++));
        break;
      }
      case HostOp::OpenLong:
      case HostOp::CloseShort:
      case HostOp::CloseLong:
      case HostOp::OpenShort: {
        const int slot = static_cast<int>(op) - static_cast<int>(HostOp::OpenLong);
        const double price = *dn++;
        const int lots = *in++;
        sink += CallSlot<int>(account, slot, price, lots, log.Text(*in++));
        break;
      }
      case HostOp::GetSymbolInfo:
        CallSlot<void>(account, 4, &info, log.Text(*in++));
        sink += info.TickSize;
        break;
      case HostOp::GetPosition:
        sink += CallSlot<int>(account, 5, &position, log.Text(*in++));
        if (position) sink += position->MarketPosition;
        break;
      case HostOp::SyncAccount: CallSlot<void>(account, 6, static_cast<void*>(accountBuffer)); break;
    }
  }
  return sink + bar.Close + accountBuffer[0];
}

}  // namespace bench

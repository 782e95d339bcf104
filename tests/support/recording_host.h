// A host's-eye fixture: fake host interfaces that record every call the
// plug-in makes, with its arguments (text bytes, double bits, null versus
// empty symbol), and serve scripted bars, quotes, history, symbol data and
// an account. Written against fmlabi (slot numbers and byte offsets) only,
// never against the library's own class declarations.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_adapters.h"
#include "plugin_abi.h"
#include "position_book.h"

namespace hosttest {

// A text argument: nullopt when the plug-in passed a null pointer.
using Text = std::optional<std::string>;
struct Bits {  // a double compared by its bit pattern
  std::uint64_t Value;
  double AsDouble() const;
  bool operator==(const Bits&) const = default;
};
Bits BitsOf(double d);
using Arg = std::variant<std::int64_t, Bits, Text>;
// An int argument as the log holds it.
inline std::int64_t I(std::int64_t v) { return v; }

struct HostCall {
  std::string Op;  // the host operation's name, e.g. "PlotLine"
  std::vector<Arg> Args;
  // One line, stable across targets: ints in decimal, doubles as bit patterns
  // with a readable value, texts as hex bytes or null.
  std::string ToString() const;
  bool operator==(const HostCall&) const = default;
};

using fmlabi::MakeBar;

class RecordingHost {
 public:
  RecordingHost() = default;
  // The adapters point back at this host: one host per formula under test.
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // ---- wiring: writes the three interface pointers into the prefix
  void Wire(const fmlabi::Formula& f) { adapters_.Wire(f); }
  fmlabi::HostEnv* Env() { return adapters_.Env(); }
  fmlabi::HostData* Data() { return adapters_.Data(); }
  fmlabi::HostAccount* Account() { return adapters_.Account(); }

  // ---- scripted inputs
  std::deque<fmlabi::BarRecord> Bars;  // ReadNextBar takes the front; false when empty
  int RunMode = 0;
  std::function<double(int code, const Text& symbol)> Quote;  // default 0.0
  // Fills the plug-in's array and returns GetHistory's result; default returns 0.
  std::function<int(fmlabi::DataArray array, int priceType, const Text& symbol)> History;
  // GetSymbolInfo: by symbol; the own symbol (null) under the key "".
  std::map<std::string, fmlabi::SymbolInfo> SymbolInfos;
  void SetSymbolInfo(const std::string& symbol, double tickSize, int digits);

  // ---- the account: a net PositionBook per symbol ("" = own, passed as
  // null). GetPosition reports no record for a symbol without a book.
  std::map<std::string, fmlabi::PositionBook> Books;
  bool FillOrders = true;  // false: orders are recorded and refused (result 0)
  // With FillOrders an order fills at its price (0.0: the last bar's close).
  // Each bar read begins a bar in every book (see PositionBook's rules).
  fmlabi::PositionBook& Book(const std::string& symbol);  // made flat on first use
  // A position held since before the run, as the host would report it.
  void SetLong(const std::string& symbol, int lots, double entry, int barsSinceEntry, double high, double low);
  void SetShort(const std::string& symbol, int lots, double entry, int barsSinceEntry, double high, double low);
  // The symbol's record, for writing fields by hand (the next bar or order
  // rewrites it from the book).
  fmlabi::PositionRecord& Position(const std::string& symbol) { return Book(symbol).MutableRecord(); }
  int SyncCount = 0;
  const void* LastAccountBuffer = nullptr;

  // ---- what the plug-in did
  std::vector<HostCall> Calls;
  std::vector<HostCall> CallsOf(const std::string& op) const;
  std::string Log() const;  // every call, one per line
  void ClearCalls() { Calls.clear(); }

  // ---- the plug-in's calls, through the adapters
  void DrawChartText(int option, double price, const char* text);
  void PlotLine(const char* name, int option, double value, int colour);
  int GetRunMode();
  bool ReadNextBar(fmlabi::BarRecord* record);
  double GetQuoteValue(int code, const char* symbol);
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol);
  int OpenLong(double price, int lots, const char* symbol) { return Order("OpenLong", +1, true, price, lots, symbol); }
  int CloseShort(double price, int lots, const char* symbol) {
    return Order("CloseShort", -1, false, price, lots, symbol);
  }
  int CloseLong(double price, int lots, const char* symbol) { return Order("CloseLong", +1, false, price, lots, symbol); }
  int OpenShort(double price, int lots, const char* symbol) { return Order("OpenShort", -1, true, price, lots, symbol); }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol);
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol);
  void SyncAccount(void* buffer);

  void Record(std::string op, std::vector<Arg> args);
  fmlabi::BarRecord LastBar{};
  bool HaveBar = false;
  const void* LastBarBuffer = nullptr;  // the plug-in's buffer of the last ReadNextBar

 private:
  int Order(const char* op, int side, bool open, double price, int lots, const char* symbol);
  int barsRead_ = 0;
  fmlabi::HostAdapters<RecordingHost> adapters_{*this};
};

Text TextArg(const char* p);

}  // namespace hosttest

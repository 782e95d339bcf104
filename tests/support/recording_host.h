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

#include "plugin_abi.h"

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
  RecordingHost();
  ~RecordingHost();
  // The adapters point back at this host: one host per formula under test.
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // ---- wiring: writes the three interface pointers into the prefix
  void Wire(const fmlabi::Formula& f);
  fmlabi::HostEnv* Env();
  fmlabi::HostData* Data();
  fmlabi::HostAccount* Account();

  // ---- scripted inputs
  std::deque<fmlabi::BarRecord> Bars;  // ReadNextBar takes the front; false when empty
  int RunMode = 0;
  std::function<double(int code, const Text& symbol)> Quote;  // default 0.0
  // Fills the plug-in's array and returns GetHistory's result; default returns 0.
  std::function<int(fmlabi::DataArray array, int priceType, const Text& symbol)> History;
  // GetSymbolInfo: by symbol; the own symbol (null) under the key "".
  std::map<std::string, fmlabi::SymbolInfo> SymbolInfos;
  void SetSymbolInfo(const std::string& symbol, double tickSize, int digits);

  // ---- the account. Positions by symbol ("" = own, passed as null).
  // GetPosition reports no record for a symbol absent from the map.
  std::map<std::string, fmlabi::PositionRecord> Positions;
  bool FillOrders = true;  // false: orders are recorded and refused (result 0)
  // With FillOrders, an open sets the side's quantity, entry price (a 0.0
  // price fills at the last bar's close), entry bar and extremes; a close
  // flattens that side. Each bar read advances BarsSinceEntry and the
  // extremes of open positions with the new bar.
  fmlabi::PositionRecord& Position(const std::string& symbol);
  static void SetLong(fmlabi::PositionRecord& r, int lots, double entry, int barsSinceEntry, double high,
                      double low);
  static void SetShort(fmlabi::PositionRecord& r, int lots, double entry, int barsSinceEntry, double high,
                       double low);
  int SyncCount = 0;
  const void* LastAccountBuffer = nullptr;

  // ---- what the plug-in did
  std::vector<HostCall> Calls;
  std::vector<HostCall> CallsOf(const std::string& op) const;
  std::string Log() const;  // every call, one per line
  void ClearCalls() { Calls.clear(); }

  // Internal: used by the interface adapters.
  void Record(std::string op, std::vector<Arg> args);
  bool NextBar(fmlabi::BarRecord* record);
  int Order(const char* op, double price, int lots, const char* symbol);
  fmlabi::BarRecord LastBar{};
  bool HaveBar = false;
  const void* LastBarBuffer = nullptr;  // the plug-in's buffer of the last ReadNextBar

 private:
  struct EnvImpl;
  struct DataImpl;
  struct AccountImpl;
  std::unique_ptr<EnvImpl> env_;
  std::unique_ptr<DataImpl> data_;
  std::unique_ptr<AccountImpl> account_;
};

Text TextArg(const char* p);

}  // namespace hosttest

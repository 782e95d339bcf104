#include "recording_host.h"

#include <cstdio>
#include <cstring>

namespace hosttest {

double Bits::AsDouble() const {
  double d;
  std::memcpy(&d, &Value, sizeof d);
  return d;
}

Bits BitsOf(double d) {
  Bits b;
  std::memcpy(&b.Value, &d, sizeof d);
  return b;
}

Text TextArg(const char* p) { return p ? Text(std::string(p)) : std::nullopt; }

std::string HostCall::ToString() const {
  std::string s = Op + "(";
  char buf[64];
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (i) s += ", ";
    const Arg& a = Args[i];
    if (auto* n = std::get_if<std::int64_t>(&a)) {
      s += std::to_string(*n);
    } else if (auto* b = std::get_if<Bits>(&a)) {
      std::snprintf(buf, sizeof buf, "%.17g[%016llx]", b->AsDouble(), static_cast<unsigned long long>(b->Value));
      s += buf;
    } else {
      const Text& t = std::get<Text>(a);
      if (!t) {
        s += "null";
      } else {
        s += '"';
        for (unsigned char c : *t) {
          if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
          } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
          }
        }
        s += '"';
      }
    }
  }
  return s + ")";
}

namespace {
std::string Key(const char* symbol) { return symbol ? symbol : ""; }
}  // namespace

struct RecordingHost::EnvImpl final : fmlabi::HostEnv {
  explicit EnvImpl(RecordingHost* h) : host(h) {}
  void DrawChartText(int option, double price, const char* text) override {
    host->Record("DrawChartText", {I(option), BitsOf(price), TextArg(text)});
  }
  void PlotLine(const char* name, int option, double value, int colour) override {
    host->Record("PlotLine", {TextArg(name), I(option), BitsOf(value), I(colour)});
  }
  int GetRunMode() override {
    host->Record("GetRunMode", {});
    return host->RunMode;
  }
  RecordingHost* host;
};

struct RecordingHost::DataImpl final : fmlabi::HostData {
  explicit DataImpl(RecordingHost* h) : host(h) {}
  bool ReadNextBar(fmlabi::BarRecord* record) override {
    host->Record("ReadNextBar", {});
    host->LastBarBuffer = record;
    return host->NextBar(record);
  }
  double GetQuoteValue(int code, const char* symbol) override {
    host->Record("GetQuoteValue", {I(code), TextArg(symbol)});
    return host->Quote ? host->Quote(code, TextArg(symbol)) : 0.0;
  }
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) override {
    host->Record("GetHistory", {I(priceType), I(a), I(b), I(c), TextArg(symbol)});
    return host->History ? host->History(fmlabi::DataArray(array), priceType, TextArg(symbol)) : 0;
  }
  RecordingHost* host;
};

struct RecordingHost::AccountImpl final : fmlabi::HostAccount {
  explicit AccountImpl(RecordingHost* h) : host(h) {}
  int OpenLong(double price, int lots, const char* symbol) override {
    return host->Order("OpenLong", price, lots, symbol);
  }
  int CloseShort(double price, int lots, const char* symbol) override {
    return host->Order("CloseShort", price, lots, symbol);
  }
  int CloseLong(double price, int lots, const char* symbol) override {
    return host->Order("CloseLong", price, lots, symbol);
  }
  int OpenShort(double price, int lots, const char* symbol) override {
    return host->Order("OpenShort", price, lots, symbol);
  }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) override {
    // Record what the plug-in handed us: a zero-filled record, the symbol's bytes.
    bool zeroed = true;
    for (std::size_t i = 0; i < sizeof *info; ++i)
      if (reinterpret_cast<const unsigned char*>(info)[i] != 0) zeroed = false;
    host->Record("GetSymbolInfo", {I(zeroed ? 1 : 0), TextArg(symbol)});
    auto it = host->SymbolInfos.find(Key(symbol));
    if (it != host->SymbolInfos.end()) *info = it->second;
  }
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol) override {
    host->Record("GetPosition", {TextArg(symbol)});
    auto it = host->Positions.find(Key(symbol));
    if (it == host->Positions.end()) return 0;
    *record = &it->second;
    return 1;
  }
  void SyncAccount(void* buffer) override {
    host->Record("SyncAccount", {});
    ++host->SyncCount;
    host->LastAccountBuffer = buffer;
  }
  RecordingHost* host;
};

RecordingHost::RecordingHost()
    : env_(std::make_unique<EnvImpl>(this)),
      data_(std::make_unique<DataImpl>(this)),
      account_(std::make_unique<AccountImpl>(this)) {}

RecordingHost::~RecordingHost() = default;

fmlabi::HostEnv* RecordingHost::Env() { return env_.get(); }
fmlabi::HostData* RecordingHost::Data() { return data_.get(); }
fmlabi::HostAccount* RecordingHost::Account() { return account_.get(); }

void RecordingHost::Wire(const fmlabi::Formula& f) { f.SetHosts(Env(), Data(), Account()); }

void RecordingHost::SetSymbolInfo(const std::string& symbol, double tickSize, int digits) {
  fmlabi::SymbolInfo info{};
  info.TickSize = tickSize;
  info.PriceDigits = digits;
  SymbolInfos[symbol] = info;
}

void RecordingHost::Record(std::string op, std::vector<Arg> args) {
  Calls.push_back(HostCall{std::move(op), std::move(args)});
}

std::vector<HostCall> RecordingHost::CallsOf(const std::string& op) const {
  std::vector<HostCall> out;
  for (const HostCall& c : Calls)
    if (c.Op == op) out.push_back(c);
  return out;
}

std::string RecordingHost::Log() const {
  std::string s;
  for (const HostCall& c : Calls) s += c.ToString() + "\n";
  return s;
}

fmlabi::PositionRecord& RecordingHost::Position(const std::string& symbol) {
  auto it = Positions.find(symbol);
  if (it == Positions.end()) {
    fmlabi::PositionRecord r{};
    r.BarsSinceEntry = -1;
    it = Positions.emplace(symbol, r).first;
  }
  return it->second;
}

void RecordingHost::SetLong(fmlabi::PositionRecord& r, int lots, double entry, int barsSinceEntry, double high,
                            double low) {
  r.LongQuantity = lots;
  r.MarketPosition = lots > 0 ? 1 : (r.ShortQuantity > 0 ? -1 : 0);
  r.EntryPrice = entry;
  r.BarsSinceEntry = barsSinceEntry;
  r.HighSinceEntry = high;
  r.LowSinceEntry = low;
}

void RecordingHost::SetShort(fmlabi::PositionRecord& r, int lots, double entry, int barsSinceEntry, double high,
                             double low) {
  r.ShortQuantity = lots;
  r.MarketPosition = lots > 0 ? -1 : (r.LongQuantity > 0 ? 1 : 0);
  r.EntryPrice = entry;
  r.BarsSinceEntry = barsSinceEntry;
  r.HighSinceEntry = high;
  r.LowSinceEntry = low;
}

bool RecordingHost::NextBar(fmlabi::BarRecord* record) {
  if (Bars.empty()) return false;
  const fmlabi::BarRecord bar = Bars.front();
  Bars.pop_front();
  std::memcpy(record, &bar, 36);  // the plug-in reads bytes 0 to 35
  LastBar = bar;
  HaveBar = true;
  for (auto& [symbol, r] : Positions) {
    if (r.LongQuantity + r.ShortQuantity == 0) continue;
    ++r.BarsSinceEntry;
    if (bar.High > r.HighSinceEntry) r.HighSinceEntry = bar.High;
    if (bar.Low < r.LowSinceEntry) r.LowSinceEntry = bar.Low;
  }
  return true;
}

int RecordingHost::Order(const char* op, double price, int lots, const char* symbol) {
  Record(op, {BitsOf(price), I(lots), TextArg(symbol)});
  if (!FillOrders) return 0;
  fmlabi::PositionRecord& r = Position(Key(symbol));
  const double fill = price == 0.0 && HaveBar ? static_cast<double>(LastBar.Close) : price;
  const std::string o = op;
  if (o == "OpenLong") {
    if (r.ShortQuantity > 0) r.ShortQuantity = 0;  // net account: an open first closes the other side
    SetLong(r, r.LongQuantity + lots, fill, 0, fill, fill);
  } else if (o == "OpenShort") {
    if (r.LongQuantity > 0) r.LongQuantity = 0;
    SetShort(r, r.ShortQuantity + lots, fill, 0, fill, fill);
  } else if (o == "CloseLong") {
    r.LongQuantity = 0;
  } else if (o == "CloseShort") {
    r.ShortQuantity = 0;
  }
  if (r.LongQuantity + r.ShortQuantity == 0) {
    r.MarketPosition = 0;
    r.BarsSinceEntry = -1;
  } else {
    r.MarketPosition = r.LongQuantity > 0 ? 1 : -1;
  }
  return 1;
}

}  // namespace hosttest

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

void RecordingHost::DrawChartText(int option, double price, const char* text) {
  Record("DrawChartText", {I(option), BitsOf(price), TextArg(text)});
}

void RecordingHost::PlotLine(const char* name, int option, double value, int colour) {
  Record("PlotLine", {TextArg(name), I(option), BitsOf(value), I(colour)});
}

int RecordingHost::GetRunMode() {
  Record("GetRunMode", {});
  return RunMode;
}

bool RecordingHost::ReadNextBar(fmlabi::BarRecord* record) {
  Record("ReadNextBar", {});
  LastBarBuffer = record;
  if (Bars.empty()) return false;
  const fmlabi::BarRecord bar = Bars.front();
  Bars.pop_front();
  std::memcpy(record, &bar, 36);  // the plug-in reads bytes 0 to 35
  LastBar = bar;
  HaveBar = true;
  const int index = barsRead_++;
  for (auto& [symbol, book] : Books) book.BeginBar(index, bar.High, bar.Low);
  return true;
}

double RecordingHost::GetQuoteValue(int code, const char* symbol) {
  Record("GetQuoteValue", {I(code), TextArg(symbol)});
  return Quote ? Quote(code, TextArg(symbol)) : 0.0;
}

int RecordingHost::GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) {
  Record("GetHistory", {I(priceType), I(a), I(b), I(c), TextArg(symbol)});
  return History ? History(fmlabi::DataArray(array), priceType, TextArg(symbol)) : 0;
}

void RecordingHost::GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) {
  // Record what the plug-in handed us: a zero-filled record, the symbol's bytes.
  bool zeroed = true;
  for (std::size_t i = 0; i < sizeof *info; ++i)
    if (reinterpret_cast<const unsigned char*>(info)[i] != 0) zeroed = false;
  Record("GetSymbolInfo", {I(zeroed ? 1 : 0), TextArg(symbol)});
  auto it = SymbolInfos.find(Key(symbol));
  if (it != SymbolInfos.end()) *info = it->second;
}

int RecordingHost::GetPosition(const fmlabi::PositionRecord** record, const char* symbol) {
  Record("GetPosition", {TextArg(symbol)});
  auto it = Books.find(Key(symbol));
  if (it == Books.end()) return 0;
  *record = &it->second.Record();
  return 1;
}

void RecordingHost::SyncAccount(void* buffer) {
  Record("SyncAccount", {});
  ++SyncCount;
  LastAccountBuffer = buffer;
}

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

fmlabi::PositionBook& RecordingHost::Book(const std::string& symbol) {
  auto it = Books.find(symbol);
  if (it == Books.end()) {
    it = Books.emplace(symbol, fmlabi::PositionBook()).first;
    it->second.BeginBar(barsRead_ - 1);
  }
  return it->second;
}

void RecordingHost::SetLong(const std::string& symbol, int lots, double entry, int barsSinceEntry, double high,
                            double low) {
  Book(symbol).Set(+1, lots, entry, barsSinceEntry, high, low);
}

void RecordingHost::SetShort(const std::string& symbol, int lots, double entry, int barsSinceEntry, double high,
                             double low) {
  Book(symbol).Set(-1, lots, entry, barsSinceEntry, high, low);
}

int RecordingHost::Order(const char* op, int side, bool open, double price, int lots, const char* symbol) {
  Record(op, {BitsOf(price), I(lots), TextArg(symbol)});
  if (!FillOrders) return 0;
  fmlabi::PositionBook& book = Book(Key(symbol));
  const double fill = price == 0.0 && HaveBar ? static_cast<double>(LastBar.Close) : price;
  if (open) book.Open(side, lots, fill, HaveBar ? LastBar.BarTime : 0, nullptr);
  else book.Close(side, lots, nullptr);
  return 1;
}

}  // namespace hosttest

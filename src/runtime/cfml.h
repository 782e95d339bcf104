// The formula runtime: the host-shared prefix, the built-in bar series, the
// step driver, the call-site and symbol maps, and the description.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "../boundary/fml_string.h"
#include "../boundary/host_interfaces.h"
#include "../boundary/host_records.h"
#include "../boundary/platform.h"
#include "../series/numeric_array.h"
#include "../series/series.h"
#include "../series/series_stack.h"
#include "ifml.h"
#include "local_time.h"
#include "symbol_his_data.h"

class CFML : public iFML {
 public:
  CFML();
  CFML(const CFML&) = delete;
  CFML& operator=(const CFML&) = delete;

  // ---- host-facing slots 0 and 3 to 5 (1 and 2 are the strategy's)
  void* DeletingDestructor(unsigned flags) override;
  int Step() override;
  int GetFormulaFlag() override { return FormulaFlag; }
  void GetDescription(char* buffer, int size) override;

  // ---- hooks 6 to 11, called only by Step
  virtual void OnBarLoaded() {}
  virtual void OnBar() {}
  virtual void OnRunModeEntered() {}
  virtual void OnRunModeEnter() {}
  virtual void BeforeBar() {}
  virtual void AfterBar() = 0;

  // Declared after the hooks: its slots come after slot 11, out of the host's view.
  virtual ~CFML();

  // Destroys the holders of SymbolMap, then releases and destroys the pools
  // of CallSiteMap, both in name order, and empties both maps.
  void ReleaseMaps();

  // ---- call-site series, history by symbol, price scale
  NumericSeries* CallSiteSeries(const std::string& name, const double& value, const int& setFlag);
  // A call site whose name never changes, with its pool remembered after the
  // first lookup; the same requests, minus the name lookup on every call.
  struct CallSiteKey {
    explicit CallSiteKey(const std::string& name) : Name(name) {}
    const std::string& Name;
    SeriesStack* Pool = nullptr;
    std::uint32_t Generation = 0;  // CallSiteGeneration when Pool was found
  };
  // Inline: the series functions make ten such requests a bar, and an
  // out-of-line call paid for the slow paths' frame on every one.
  NumericSeries* CallSiteSeries(CallSiteKey& key, const double& value, const int& setFlag) {
    const double v = value;
    const bool set = setFlag != 0;
    SeriesStack* pool = key.Pool && key.Generation == CallSiteGeneration ? key.Pool : FindCallSitePool(key);
    return NextCallSiteSeries(pool, v, set);
  }
  // The own symbol's series inline (the strategy and the stop rules ask for
  // them several times a bar); other symbols through their holders.
  NumericSeries* SeriesOfSymbol(const std::string& symbol, int priceType) {
    return symbol.empty() ? BuiltInSeries(priceType) : SeriesOfOtherSymbol(symbol, priceType);
  }
  NumericSeries* BuiltInSeries(int priceType) {
    switch (priceType) {
      case kPriceOpen: return &Open;
      case kPriceHigh: return &High;
      case kPriceLow: return &Low;
      case kPriceVolume: return &Volume;
      case kPriceOpenInterest: return &OpenInterest;
      default: return &Close;
    }
  }
  NumericSeries* SymbolClose(const std::string& symbol) { return SeriesOfSymbol(symbol, kPriceClose); }
  NumericSeries* SymbolOpen(const std::string& symbol) { return SeriesOfSymbol(symbol, kPriceOpen); }
  SymbolInfo* QuerySymbolInfo(String symbol);
  int SymbolMinMove(String symbol);
  double SymbolPriceUnit(String symbol);
  // The same, without a copy of the symbol text: the stop rules ask per bar.
  SymbolInfo* QuerySymbolInfoOf(const String& symbol);
  int SymbolMinMoveOf(const String& symbol);
  double SymbolPriceUnitOf(const String& symbol);

  // ---- the 48-byte prefix the host reads and writes by offset
  IHostEnv* HostEnv;
  IHostData* HostData;
  IHostAccount* HostAccount;
  std::int32_t ParamCount;
  std::int32_t BarIndex;
  std::int32_t Status;
  std::uint8_t HostReserved[12];  // the host's; never read, written or initialised
  std::int32_t StepCount;
  std::uint8_t BarLoaded;

  // ---- built-in series, in this order
  NumericSeries Date, Time, Day, Hour, Minute, Second, Month, Year, ExtraValue;
  NumericSeries Open, Close, High, Low, Volume, OpenInterest;

  bool RunModeHooksDone = false;
  LocalTimeConverter BarClock;
  NumericArray ScratchArray;
  bool SymbolInfoCached = false;
  SymbolInfo SymbolInfoCache{};
  SymbolInfo SymbolInfoScratch{};
  std::string Description;  // GBK
  std::map<std::string, SeriesStack*> CallSiteMap;
  std::int32_t FormulaFlag = 1;
  std::map<std::string, SymbolHisData*> SymbolMap;
  // Raised whenever pools are released (the only place pools are deleted):
  // remembered pools are then looked up again.
  std::uint32_t CallSiteGeneration = 0;

 protected:
  bool LoadBar();

 private:
  int RunStep();
  SeriesStack* CallSitePool(const std::string& name);
  NumericSeries* SeriesOfOtherSymbol(const std::string& symbol, int priceType);
  [[gnu::noinline]] SeriesStack* FindCallSitePool(CallSiteKey& key);
  NumericSeries* NextCallSiteSeries(SeriesStack* pool, double value, bool set) {
    NumericSeries* s = pool->NextSeries(StepCount, value);
    if (set) {
      s->SetValue(value);
    } else {
      const double previous = s->ValueAt(1);
      s->SetValue(previous);
    }
    return s;
  }
  alignas(8) BarRecord Bar;  // handed to ReadNextBar; not cleared beforehand
};

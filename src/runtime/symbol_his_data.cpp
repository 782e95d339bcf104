#include "symbol_his_data.h"

#include "cfml.h"

SymbolHisData::SymbolHisData(const std::string& symbol, const int* barIndexRef, CFML* formula)
    : BarIndexRef(barIndexRef), Formula(formula), Symbol(symbol) {}

SymbolHisData::~SymbolHisData() {
  for (auto& entry : SeriesByType) delete entry.second;
}

NumericSeries* SymbolHisData::SeriesOfType(int type) {
  auto it = SeriesByType.find(type);
  if (it != SeriesByType.end()) return it->second;
  auto* s = new NumericSeries;
  s->BarIndexRef = BarIndexRef;
  try {
    SeriesByType.emplace(type, s);
  } catch (...) {
    delete s;
    throw;
  }
  RefreshHistory();
  return s;
}

bool SymbolHisData::RefreshHistory() {
  bool ok = true;
  const char* symbol = Symbol.empty() ? nullptr : Symbol.c_str();
  for (auto& [type, series] : SeriesByType) {
    IHostData* host = Formula->HostData;
    const int got = host ? host->GetHistory(&HistoryBuffer, type, 1, 0, 1, symbol) : 0;
    if (got > 0) {
      series->SetValue(*HistoryBuffer.At(0));
    } else {
      ok = false;
      Formula->Status = -1;
      series->SetValue(0.0);
    }
  }
  return ok;
}

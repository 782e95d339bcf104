// History of one other symbol: one series per price type, refreshed from the
// host's GetHistory at every bar.
#pragma once

#include <map>
#include <string>

#include "../series/numeric_array.h"
#include "../series/series.h"

class CFML;

class SymbolHisData {
 public:
  SymbolHisData(const std::string& symbol, const int* barIndexRef, CFML* formula);
  virtual ~SymbolHisData();
  SymbolHisData(const SymbolHisData&) = delete;
  SymbolHisData& operator=(const SymbolHisData&) = delete;

  NumericSeries* SeriesOfType(int type);
  // True when the host delivered a value for every series.
  bool RefreshHistory();

  const int* BarIndexRef;
  CFML* Formula;
  std::string Symbol;
  std::map<int, NumericSeries*> SeriesByType;
  NumericArray HistoryBuffer;
};

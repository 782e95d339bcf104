// trades.csv: a row a closed trade, prices on the tick grid, money in cents
// (the commission a positive cost), and whether its close was a close-today.
#pragma once

#include <string>
#include <vector>

#include "local_time.h"
#include "money.h"
#include "sim_host.h"

namespace fmlhost {

// "long" or "short", as trades.csv and the report name a trade's side.
std::string SideName(int side);

// A trading day (y*10000+m*100+d) as YYYY-MM-DD, appended.
void AppendTradingDay(std::string& s, int date);

// `dates`: each own bar's trading day (y*10000+m*100+d), by the bars' index.
// Another symbol's prices are on its grid of `others`, or on the own one.
// `contracts` (a continuous-contract run's codes, Trade::Contract's) adds
// two columns at the end: the contract and the entry's reason ("roll" when
// the host opened it at a roll, else "order"); null: neither.
std::string TradesCsv(const std::vector<Trade>& trades, const std::string& symbol, const PriceGrid& grid,
                      int digits, const std::vector<int>& dates, LocalClock& clock, const SymbolMarkets& others = {},
                      const std::vector<std::string>* contracts = nullptr);

}  // namespace fmlhost

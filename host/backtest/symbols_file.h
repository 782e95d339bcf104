// The symbols file of --symbols: another symbol a run trades on each line,
// with its bar file and its market.
//
//   symbol,bars,tick,digits,multiplier
//   LEG2,leg2.csv,0.5,1,10
//
// Columns by their header names, in any order: `symbol` and `bars` always;
// the market either as `tick`, `digits` and `multiplier` or as `product`, a
// product of a product table (products.h, looked up by the caller) whose
// tick, digits, multiplier, sessions and margin it takes. An optional
// `margin_pct` column gives the symbol's margin and an optional `sessions`
// column its trading sessions (quoted: the list holds commas); empty or
// absent: the product's, else the run's --margin-pct and --sessions. A
// relative bars path is relative to the symbols file's folder.
#pragma once

#include <string>
#include <vector>

#include <functional>
#include <string_view>

#include "sessions.h"
#include "sim_host.h"

namespace fmlhost {

struct SymbolEntry {
  std::string Symbol;
  std::string BarsPath;  // UTF-8, resolved against the symbols file's folder
  SymbolMarket Market;
  std::string Product;  // the product its row names; empty: tick, digits and multiplier given
  TradingSessions Sessions;  // its own sessions column; empty: the product's, else the run's
  long Line = 0;  // where it stands in the symbols file, for messages about its bars
};

// A product's market, or false with what is wrong (an unknown product).
using ProductMarket = std::function<bool(std::string_view product, SymbolMarket* market, std::string* error)>;

// Reads and checks the symbols file; `ownSymbol` may not be listed again;
// `products` (empty: no table given) serves a `product` column. On failure
// false with `error` as "FILE:LINE: what is wrong".
bool ReadSymbolsFile(const std::string& path, const std::string& ownSymbol, const ProductMarket& products,
                     std::vector<SymbolEntry>* entries, std::string* error);

}  // namespace fmlhost

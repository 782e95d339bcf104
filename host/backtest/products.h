// A table of futures products (data/products.csv): what a run of one
// product's bars needs to know about its market, so that one name stands
// for the tick, multiplier, sessions, fees, close order, margin and price
// limit together. The shipped table's figures are dated examples; a
// user's own table has the same columns.
//
// The file: UTF-8 CSV, lines starting with '#' are comments, the first other
// line names the columns (any order, each once; see kProductColumns), one
// product a row. Every refusal names the file and line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "close_order.h"
#include "exact_decimal.h"
#include "fees.h"
#include "sessions.h"

namespace fmlhost {

inline constexpr const char* kProductColumns[] = {
    "product",       "name",         "exchange",  "tick",          "digits",    "multiplier",
    "sessions",      "open_per_lot", "open_pct",  "close_per_lot", "close_pct", "close_today_per_lot",
    "close_today_pct", "close_order", "margin_pct", "limit_pct"};

struct Product {
  std::string Code;      // the letters a contract's symbol begins with: rb for rb2505
  std::string Name;      // UTF-8
  std::string Exchange;
  ExactDecimal Tick;
  int Digits = 0;
  ExactDecimal Multiplier;
  TradingSessions Sessions;
  FeeRates Fees;         // checked against the exact range on this tick and multiplier
  CloseOrder Close = CloseOrder::Fifo;
  ExactDecimal MarginPct, LimitPct;
  long Line = 0;         // its row in the table
};

struct ProductTable {
  std::string Source;  // the file's name as messages give it
  std::vector<std::string> Notes;  // the comment lines above the header, as written
  std::vector<Product> Products;
};

// Reads a table from text; `name` stands for the file in messages
// ("products.csv:12: tick '0' must be above 0").
bool ParseProductTable(const std::string& name, std::string_view text, ProductTable* out, std::string* error);
bool ReadProductTable(const std::string& path, ProductTable* out, std::string* error);

// The table at `path`, or when `path` is empty the shipped data/products.csv,
// compiled in so that a run needs no file beside the program.
bool ReadChosenProductTable(const std::string& path, ProductTable* out, std::string* error);

// The product of a symbol: by its leading letters (IF2506 is IF), the case
// ignored (if2506 is IF too). Null when the table has none.
const Product* FindProduct(const ProductTable& table, std::string_view symbol);
// The same, or false with a message that lists the known products.
bool LookUpProduct(const ProductTable& table, std::string_view symbol, const Product** out, std::string* error);

}  // namespace fmlhost

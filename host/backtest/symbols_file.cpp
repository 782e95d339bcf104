#include "symbols_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fast_float/fast_float.h>
#include <set>

#include "bar_text.h"
#include "config_check.h"
#include "csv_fields.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

enum Column { kSymbol, kBars, kTick, kDigits, kMultiplier, kProduct, kMarginPct, kSessions, kColumns };
constexpr std::array<const char*, kColumns> kNames = {"symbol",  "bars",       "tick",    "digits", "multiplier",
                                                      "product", "margin_pct", "sessions"};

bool Number(std::string_view s, double* v) {
  const auto r = fast_float::from_chars(s.data(), s.data() + s.size(), *v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool Whole(std::string_view s, int* v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool ReadSymbolsFile(const std::string& path, const std::string& ownSymbol, const ProductMarket& products,
                     std::vector<SymbolEntry>* entries, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text, error)) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  auto fail = [&](long line, const std::string& what) {
    *error = path + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  const std::filesystem::path folder = FsPath(path).parent_path();
  CsvReader csv(text, ',');
  std::vector<CsvField> f;
  std::array<int, kColumns> at;
  at.fill(-1);
  bool header = true, byProduct = false;
  std::size_t columns = 0;
  std::set<std::string, std::less<>> seen;
  for (;;) {
    const CsvReader::Status st = csv.Next(64, &f);
    if (st == CsvReader::Status::kEnd) break;
    if (st != CsvReader::Status::kRecord)
      return fail(csv.FaultLine(), st == CsvReader::Status::kUnterminatedQuote ? "a quote is never closed"
                                                                                : "text after a closing quote");
    const long line = csv.Line();
    if (csv.Count() == 1 && f[0].Text.empty() && !f[0].Quoted) continue;  // a blank line
    if (header) {
      header = false;
      for (std::size_t i = 0; i < f.size(); ++i) {
        int c = 0;
        while (c < kColumns && f[i].Text != kNames[c]) ++c;
        if (c == kColumns) return fail(line, "unknown column '" + std::string(f[i].Text) +
                                                 "' (symbol, bars, and tick, digits, multiplier or product; "
                                                 "margin_pct, sessions)");
        if (at[c] >= 0) return fail(line, "column '" + std::string(kNames[c]) + "' twice");
        at[c] = static_cast<int>(i);
      }
      columns = csv.Count();
      byProduct = at[kProduct] >= 0;
      for (int c : {kTick, kDigits, kMultiplier})
        if (byProduct && at[c] >= 0)
          return fail(line, "columns 'product' and '" + std::string(kNames[c]) +
                                "': give a symbol's market either by its product or as tick, digits and multiplier");
      if (byProduct && !products)
        return fail(line, "column 'product' needs a product table (--products FILE, such as data/products.csv)");
      for (int c : {kSymbol, kBars})
        if (at[c] < 0) return fail(line, "no column '" + std::string(kNames[c]) + "'");
      if (!byProduct)
        for (int c : {kTick, kDigits, kMultiplier})
          if (at[c] < 0) return fail(line, "no column '" + std::string(kNames[c]) + "' (nor 'product')");
      continue;
    }
    if (csv.Count() != columns)
      return fail(line, std::to_string(csv.Count()) + " fields where the header has " + std::to_string(columns));
    auto field = [&](Column c) { return f[static_cast<std::size_t>(at[c])].Text; };
    SymbolEntry e;
    e.Line = line;
    e.Symbol = std::string(field(kSymbol));
    if (e.Symbol.empty()) return fail(line, "no symbol");
    if (e.Symbol == ownSymbol) return fail(line, "symbol " + e.Symbol + " is the own symbol (the run's bar file)");
    if (!seen.insert(e.Symbol).second) return fail(line, "symbol " + e.Symbol + " listed twice");
    if (field(kBars).empty()) return fail(line, "no bars file for " + e.Symbol);
    e.BarsPath = PathUtf8(folder / FsPath(std::string(field(kBars))));
    if (byProduct) {
      std::string why;
      if (field(kProduct).empty()) return fail(line, "no product for " + e.Symbol);
      if (!products(field(kProduct), &e.Market, &why)) return fail(line, why);
      e.Product = std::string(field(kProduct));
    } else {
      if (!Number(field(kTick), &e.Market.Tick))
        return fail(line, "tick '" + std::string(field(kTick)) + "' is not a number");
      if (!Whole(field(kDigits), &e.Market.Digits))
        return fail(line, "digits '" + std::string(field(kDigits)) + "' is not a whole number");
      if (!Number(field(kMultiplier), &e.Market.Multiplier))
        return fail(line, "multiplier '" + std::string(field(kMultiplier)) + "' is not a number");
    }
    // Empty or absent sessions: the product's, else the run's --sessions.
    if (at[kSessions] >= 0 && !field(kSessions).empty()) {
      std::string why;
      if (!TradingSessions::Parse(field(kSessions), &e.Sessions, &why)) return fail(line, "sessions: " + why);
    }
    // An empty or absent margin_pct: the product's, else the run's --margin-pct.
    if (at[kMarginPct] >= 0 && !field(kMarginPct).empty() && !Number(field(kMarginPct), &e.Market.MarginPct))
      return fail(line, "margin_pct '" + std::string(field(kMarginPct)) + "' is not a number");
    // The same bounds as the own symbol's options.
    HostConfig c;
    c.Tick = e.Market.Tick;
    c.Digits = e.Market.Digits;
    c.Multiplier = e.Market.Multiplier;
    if (!std::isnan(e.Market.MarginPct)) c.MarginPct = e.Market.MarginPct;
    std::string why;
    if (!ValidateHostConfig(c, &why)) {
      for (std::size_t p; (p = why.find("--")) != std::string::npos;) why.erase(p, 2);
      return fail(line, why);
    }
    entries->push_back(std::move(e));
  }
  if (header) return fail(1, "no header line (symbol,bars,tick,digits,multiplier or symbol,bars,product)");
  return true;
}

}  // namespace fmlhost

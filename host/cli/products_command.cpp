#include "products_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

#include "display_width.h"
#include "exit_status.h"

namespace fmlhost {
namespace {

// "3 + 0.01 %", "0.01 %", "10" or "0": per lot and per cent of the traded value.
std::string FeeText(const FeeRate& r) {
  const bool lot = r.PerLot.Units != 0, pct = r.Percent.Units != 0;
  if (!pct) return FormatExactDecimal(r.PerLot);
  const std::string percent = FormatExactDecimal(r.Percent) + " %";
  return lot ? FormatExactDecimal(r.PerLot) + " + " + percent : percent;
}

}  // namespace

std::string FormatProductTable(const ProductTable& table) {
  std::vector<std::vector<std::string>> rows = {{"product", "name", "exchange", "tick", "multiplier", "open",
                                                 "close", "close today", "close order", "margin %", "limit %",
                                                 "sessions"}};
  for (const Product& p : table.Products)
    rows.push_back({p.Code, p.Name, p.Exchange, FormatExactDecimal(p.Tick), FormatExactDecimal(p.Multiplier),
                    FeeText(p.Fees.Open), FeeText(p.Fees.Close), FeeText(p.Fees.CloseToday), CloseOrderName(p.Close),
                    FormatExactDecimal(p.MarginPct), FormatExactDecimal(p.LimitPct), p.Sessions.Text()});
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], DisplayWidth(r[c]));
  std::string s = "Products of " + table.Source + "\n";
  for (const std::string& note : table.Notes) s += note + "\n";
  s += "Fees: money per lot + per cent of the traded value, per fill.\n\n";
  for (const auto& r : rows) {
    for (std::size_t c = 0; c + 1 < r.size(); ++c) s += PadToWidth(r[c], width[c] + 2);
    s += r.back() + "\n";
  }
  return s;
}

void AddProductsCommand(CLI::App* app, ProductsCommandLine* line) {
  line->App = app->add_subcommand("products", "List the product table that --product reads");
  line->App->add_option("--products", line->Products,
                        "a product table of your own (default: the shipped data/products.csv, built in)");
  line->App->footer(kExitStatusHelp);
}

int RunProductsCommand(const ProductsCommandLine& line, std::ostream& out, std::ostream& err) {
  ProductTable table;
  std::string error;
  if (!ReadChosenProductTable(line.Products, &table, &error)) {
    err << "fmlhost: " << error << "\n";
    return kExitBadInput;
  }
  if (line.Products.empty()) table.Source += " (built in)";
  out << FormatProductTable(table);
  return kExitOk;
}

}  // namespace fmlhost

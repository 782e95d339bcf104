// The fee options and --product: the product's market for what the command
// line leaves out, and the six rates as exact decimals.
#include "market_options.h"

#include "products.h"

namespace fmlhost {
namespace {

bool Rate(const char* option, const std::string& text, ExactDecimal* out, std::string* error) {
  std::string why;
  if (ParseExactDecimal(text, out, &why)) return true;
  *error = std::string(option) + " " + text + ": " + why;
  return false;
}

}  // namespace

bool MarketOptions::FinishFees(std::string* error) {
  auto given = [&](const char* name) { return Given.count(name) > 0; };
  const fmlhost::Product* product = nullptr;
  ProductTable table;
  if (!Product.empty()) {
    if (!ReadChosenProductTable(Products, &table, error)) return false;
    if (!LookUpProduct(table, Product, &product, error)) {
      *error = "--product " + *error;
      return false;
    }
    // What the command line leaves out, the product gives.
    if (!given("--tick")) Host.Tick = ToDouble(product->Tick);
    if (!given("--digits")) Host.Digits = product->Digits;
    if (!given("--multiplier")) Host.Multiplier = ToDouble(product->Multiplier);
    if (!given("--sessions")) Sessions = product->Sessions.Text();
    if (!given("--limit-pct")) Host.LimitPct = ToDouble(product->LimitPct);
    if (!given("--margin-pct")) Host.MarginPct = ToDouble(product->MarginPct);
  }

  const struct {
    const char* Name;
    const std::string* Text;
  } six[] = {{"--commission-open", &CommissionOpen},           {"--commission-open-pct", &CommissionOpenPct},
             {"--commission-close", &CommissionClose},         {"--commission-close-pct", &CommissionClosePct},
             {"--commission-close-today", &CommissionCloseToday}, {"--commission-close-today-pct", &CommissionCloseTodayPct}};
  const bool uniform = !Commission.empty() || !CommissionPct.empty();
  for (const auto& r : six)
    if (uniform && !r.Text->empty()) {
      *error = std::string(!Commission.empty() ? "--commission" : "--commission-pct") + " sets every fee rate alike: " +
               "give it or " + r.Name + " and the other rates one by one, not both";
      return false;
    }

  FeeRates rates = product ? product->Fees : FeeRates{};
  if (uniform) {
    ExactDecimal perLot, percent;
    if (!Commission.empty() && !Rate("--commission", Commission, &perLot, error)) return false;
    if (!CommissionPct.empty() && !Rate("--commission-pct", CommissionPct, &percent, error)) return false;
    rates = UniformFeeRates(perLot, percent);
  } else {
    ExactDecimal* targets[] = {&rates.Open.PerLot,  &rates.Open.Percent,       &rates.Close.PerLot,
                               &rates.Close.Percent, &rates.CloseToday.PerLot, &rates.CloseToday.Percent};
    for (int k = 0; k < 6; ++k)
      if (!six[k].Text->empty() && !Rate(six[k].Name, *six[k].Text, targets[k], error)) return false;
    // Without a product, a close-today rate not given is the close rate.
    if (!product && CommissionCloseToday.empty()) rates.CloseToday.PerLot = rates.Close.PerLot;
    if (!product && CommissionCloseTodayPct.empty()) rates.CloseToday.Percent = rates.Close.Percent;
  }
  Host.Fees = rates;

  Host.Closes = product ? product->Close : CloseOrder::YesterdayFirst;
  std::string why;
  if (!CloseOrderText.empty() && !ParseCloseOrder(CloseOrderText, &Host.Closes, &why)) {
    *error = "--close-order: " + why;
    return false;
  }
  return true;
}

}  // namespace fmlhost

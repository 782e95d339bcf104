#include "market_options.h"

#include "text_format.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace fmlhost {

std::vector<std::string> MarketOptions::Arguments() const {
  std::vector<std::string> a;
  auto add = [&](const char* name, const std::string& value) {
    a.push_back(name);
    a.push_back(value);
  };
  if (!Host.Symbol.empty()) add("--symbol", Host.Symbol);
  // A tick read from the data is read again by the command that reproduces.
  if (!TickFromData) add("--tick", Shortest(Host.Tick));
  if (!DigitsFromData) add("--digits", std::to_string(Host.Digits));
  add("--multiplier", Shortest(Host.Multiplier));
  add("--slippage", std::to_string(Host.SlippageTicks));
  add("--fill-price", Host.Fill == FillPrice::Sent ? "sent" : "bar");
  add("--capital", Shortest(Host.Capital));
  add("--limit-pct", Shortest(Host.LimitPct));
  add("--run-mode", std::to_string(Host.RunMode));
  add("--fill", Host.Hedged ? "hedged" : "net");
  add("--margin-pct", Shortest(Host.MarginPct));
  add("--margin-side", Host.MarginSides == MarginSide::Larger ? "larger" : "both");
  add("--margin-call-pct", Shortest(Host.MarginCallPct));
  if (!Host.LimitLock) a.push_back("--no-limit-lock");
  if (!TimeZone.empty()) add("--tz", TimeZone);
  if (!Sessions.empty()) {
    add("--sessions", Sessions);
    add("--outside-sessions", OutsideSessionsRule);
  }
  if (!Period.empty()) add("--period", Period);
  for (const std::string& e : Extras) add("--extra", e);
  if (!Symbols.empty()) add("--symbols", Symbols);
  if (!Products.empty()) add("--products", Products);
  // The fees as they were resolved: the product's and the options' alike.
  const FeeRate* rates[] = {&Host.Fees.Open, &Host.Fees.Close, &Host.Fees.CloseToday};
  const char* names[][2] = {{"--commission-open", "--commission-open-pct"},
                            {"--commission-close", "--commission-close-pct"},
                            {"--commission-close-today", "--commission-close-today-pct"}};
  for (int k = 0; k < 3; ++k) {
    add(names[k][0], FormatExactDecimal(rates[k]->PerLot));
    add(names[k][1], FormatExactDecimal(rates[k]->Percent));
  }
  add("--close-order", CloseOrderName(Host.Closes));
  if (!Product.empty()) add("--product", Product);
  return a;
}

void MarketSettingsToJson(const HostConfig& h, const std::string& timeZone, nlohmann::ordered_json* j) {
  nlohmann::ordered_json& o = *j;
  o["symbol"] = h.Symbol;
  o["time_zone"] = timeZone;
  o["fill"] = h.Hedged ? "hedged" : "net";
  o["fill_price"] = h.Fill == FillPrice::Bar ? "bar" : "sent";
  o["run_mode"] = h.RunMode;
  o["tick"] = h.Tick;
  o["digits"] = h.Digits;
  o["multiplier"] = h.Multiplier;
  // One rate for every fill, as --commission gives it; null when they differ.
  const bool uniform = h.Fees.Close == h.Fees.Open && h.Fees.CloseToday == h.Fees.Open;
  o["commission"] = uniform ? nlohmann::ordered_json(ToDouble(h.Fees.Open.PerLot)) : nlohmann::ordered_json(nullptr);
  o["commission_pct"] =
      uniform ? nlohmann::ordered_json(ToDouble(h.Fees.Open.Percent)) : nlohmann::ordered_json(nullptr);
  o["slippage_ticks"] = h.SlippageTicks;
  o["capital"] = h.Capital;
  // The six rates exactly, as decimal texts, and the close order.
  o["commission_open"] = FormatExactDecimal(h.Fees.Open.PerLot);
  o["commission_open_pct"] = FormatExactDecimal(h.Fees.Open.Percent);
  o["commission_close"] = FormatExactDecimal(h.Fees.Close.PerLot);
  o["commission_close_pct"] = FormatExactDecimal(h.Fees.Close.Percent);
  o["commission_close_today"] = FormatExactDecimal(h.Fees.CloseToday.PerLot);
  o["commission_close_today_pct"] = FormatExactDecimal(h.Fees.CloseToday.Percent);
  o["close_order"] = CloseOrderName(h.Closes);
}

void MarginSettingsToJson(const HostConfig& h, nlohmann::ordered_json* j) {
  nlohmann::ordered_json& o = *j;
  o["limit_pct"] = h.LimitPct;
  o["limit_lock"] = h.LimitLock;
  o["margin_pct"] = h.MarginPct;
  o["margin_side"] = h.MarginSides == MarginSide::Larger ? "larger" : "both";
  o["margin_call_pct"] = h.MarginCallPct;
}

void MarketSettingsFromJson(const nlohmann::json& j, HostConfig* h, std::string* timeZone) {
  h->Symbol = j.at("symbol").get<std::string>();
  *timeZone = j.at("time_zone").get<std::string>();
  h->Hedged = j.at("fill").get<std::string>() == "hedged";
  h->Fill = j.at("fill_price").get<std::string>() == "sent" ? FillPrice::Sent : FillPrice::Bar;
  h->RunMode = j.at("run_mode").get<int>();
  h->Tick = j.at("tick").get<double>();
  h->Digits = j.at("digits").get<int>();
  h->Multiplier = j.at("multiplier").get<double>();
  h->SlippageTicks = j.at("slippage_ticks").get<int>();
  h->Capital = j.at("capital").get<double>();
  // Written by MarketSettingsToJson itself: a text that does not read is a
  // value of the wrong kind.
  auto rate = [&](const char* key, ExactDecimal* d) {
    std::string why;
    if (!ParseExactDecimal(j.at(key).get<std::string>(), d, &why))
      throw nlohmann::json::type_error::create(302, std::string(key) + " " + why, &j);
  };
  rate("commission_open", &h->Fees.Open.PerLot);
  rate("commission_open_pct", &h->Fees.Open.Percent);
  rate("commission_close", &h->Fees.Close.PerLot);
  rate("commission_close_pct", &h->Fees.Close.Percent);
  rate("commission_close_today", &h->Fees.CloseToday.PerLot);
  rate("commission_close_today_pct", &h->Fees.CloseToday.Percent);
  std::string why;
  if (!ParseCloseOrder(j.at("close_order").get<std::string>(), &h->Closes, &why))
    throw nlohmann::json::type_error::create(302, why, &j);
}

void MarginSettingsFromJson(const nlohmann::json& j, HostConfig* h) {
  h->LimitPct = j.at("limit_pct").get<double>();
  h->LimitLock = j.at("limit_lock").get<bool>();
  h->MarginPct = j.at("margin_pct").get<double>();
  h->MarginSides = j.at("margin_side").get<std::string>() == "larger" ? MarginSide::Larger : MarginSide::Both;
  h->MarginCallPct = j.at("margin_call_pct").get<double>();
}

}  // namespace fmlhost

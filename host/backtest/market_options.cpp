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
  add("--tick", Shortest(Host.Tick));
  add("--digits", std::to_string(Host.Digits));
  add("--multiplier", Shortest(Host.Multiplier));
  add("--commission", Shortest(Host.Commission));
  add("--commission-pct", Shortest(Host.CommissionPct));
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
  for (const std::string& e : Extras) add("--extra", e);
  if (!Symbols.empty()) add("--symbols", Symbols);
  if (!Products.empty()) add("--products", Products);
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
  o["commission"] = h.Commission;
  o["commission_pct"] = h.CommissionPct;
  o["slippage_ticks"] = h.SlippageTicks;
  o["capital"] = h.Capital;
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
  h->Commission = j.at("commission").get<double>();
  h->CommissionPct = j.at("commission_pct").get<double>();
  h->SlippageTicks = j.at("slippage_ticks").get<int>();
  h->Capital = j.at("capital").get<double>();
  h->LimitPct = j.at("limit_pct").get<double>();
  h->LimitLock = j.at("limit_lock").get<bool>();
  h->MarginPct = j.at("margin_pct").get<double>();
  h->MarginSides = j.at("margin_side").get<std::string>() == "larger" ? MarginSide::Larger : MarginSide::Both;
  h->MarginCallPct = j.at("margin_call_pct").get<double>();
}

}  // namespace fmlhost

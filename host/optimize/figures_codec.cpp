#include "figures_codec.h"

namespace fmlhost::optimize {

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

Json EncodeFigures(const RunFigures& s) {
  auto ratio = [](const std::optional<double>& v) { return v ? Json(*v) : Json(); };
  return {s.NetProfit,         s.GrossProfit,       s.GrossLoss,        s.MaxDrawdown, s.Trades,
          s.Wins,              s.Losses,            ratio(s.WinRatePct), ratio(s.ProfitFactor),
          ratio(s.Expectancy), ratio(s.Sharpe),     s.Days,             s.Bars,        s.FailedSteps,
          s.Profits,           s.TradeProfits};
}

RunFigures DecodeFigures(const Json& j) {
  auto ratio = [&](int i) { return j.at(i).is_null() ? std::optional<double>() : j.at(i).get<double>(); };
  RunFigures s;
  s.NetProfit = j.at(0);
  s.GrossProfit = j.at(1);
  s.GrossLoss = j.at(2);
  s.MaxDrawdown = j.at(3);
  s.Trades = j.at(4);
  s.Wins = j.at(5);
  s.Losses = j.at(6);
  s.WinRatePct = ratio(7);
  s.ProfitFactor = ratio(8);
  s.Expectancy = ratio(9);
  s.Sharpe = ratio(10);
  s.Days = j.at(11);
  s.Bars = j.at(12);
  s.FailedSteps = j.at(13);
  s.Profits = j.at(14).get<std::vector<Cents>>();
  s.TradeProfits = j.at(15).get<std::vector<Cents>>();
  return s;
}

}  // namespace fmlhost::optimize

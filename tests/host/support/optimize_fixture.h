// A synthetic sweep in the shape the optimiser hands to its page: a grid over
// FastLength x SlowLength (x StopPoint when it has several values) whose
// objective is a known bowl, so that the winner and the extremes of every view
// are known by hand; chosen combinations crashed or timed out; optionally a
// walk-forward block of rolling windows and their chained equity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace optimizetest {

struct Sweep {
  std::string title = "DualMA <tuning> & \"friends\"";
  std::string fastName = "FastLength";
  std::vector<double> fast{4, 6, 8, 10, 12};
  std::vector<double> slow{10, 20, 30, 40};
  std::vector<double> stop{20};
  // Bowl centre and curvature: objective = top - a (F - f0)^2 - b (S - s0)^2
  // - 150 per step of StopPoint above its first value (+ a ripple if set).
  double f0 = 6, s0 = 30, a = 40, b = 2, top = 1000;
  bool ripple = false;
  // (FastLength, SlowLength) pairs, at StopPoint's first value, that failed.
  std::vector<std::pair<double, double>> crashed{{12, 10}};
  std::vector<std::pair<double, double>> timedOut;
  bool walkForward = true;
  // Window 2's winner crashed out of sample; nothing finished in window 3.
  bool failedWindows = false;
  int pointsPerWindow = 182;  // one a day, or this many spread over the window
  std::string timeZone = "Asia/Shanghai";
  bool incomplete = false;
};

inline double Objective(const Sweep& s, double f, double sl, std::size_t stopIndex) {
  double v = s.top - s.a * (f - s.f0) * (f - s.f0) - s.b * (sl - s.s0) * (sl - s.s0) - 150.0 * stopIndex;
  if (s.ripple) v += 90 * std::sin(f * 1.3) * std::cos(sl / 6.0);
  return v;
}

inline nlohmann::ordered_json MakeSweep(const Sweep& s) {
  using nlohmann::ordered_json;
  struct Row {
    std::size_t id;
    double f, sl, stop;
    std::string status;
    double objective;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < s.fast.size(); ++i)
    for (std::size_t j = 0; j < s.slow.size(); ++j)
      for (std::size_t k = 0; k < s.stop.size(); ++k) {
        Row r{rows.size(), s.fast[i], s.slow[j], s.stop[k], "ok", Objective(s, s.fast[i], s.slow[j], k)};
        auto is = [&](const auto& list) {
          return k == 0 && std::find(list.begin(), list.end(), std::make_pair(r.f, r.sl)) != list.end();
        };
        if (is(s.crashed)) r.status = "crashed";
        if (is(s.timedOut)) r.status = "timeout";
        rows.push_back(r);
      }
  // Rank order: finished ones by objective, best first; ties by combination.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    if ((x.status == "ok") != (y.status == "ok")) return x.status == "ok";
    return x.status == "ok" && x.objective > y.objective;
  });

  ordered_json d;
  d["title"] = s.title;
  d["plugin"] = "dualma.so";
  d["method"] = "grid";
  d["objective"] = "net_profit";
  d["incomplete"] = s.incomplete;
  if (s.incomplete) d["total"] = rows.size() + 40;
  d["time_zone"] = s.timeZone;
  d["params"] = ordered_json::array({{{"name", s.fastName}, {"values", s.fast}},
                                     {{"name", "SlowLength"}, {"values", s.slow}},
                                     {{"name", "StopPoint"}, {"values", s.stop}},
                                     {{"name", "Lots"}, {"values", {1}}}});
  d["figures"] = {"objective", "net_profit", "trades", "win_rate", "profit_factor", "max_drawdown", "sharpe"};
  ordered_json out = ordered_json::array();
  for (const Row& r : rows) {
    ordered_json figures;
    if (r.status == "ok") {
      const double trades = 40 + r.f * 2;
      figures = {r.objective, r.objective, trades, 0.45 + r.objective / 20000, 1 + r.objective / 2500,
                 600 - r.objective / 4, r.objective / 700};
    } else {
      figures = ordered_json::array();
      for (int f = 0; f < 7; ++f) figures.push_back(nullptr);
    }
    out.push_back({{"id", r.id}, {"values", {r.f, r.sl, r.stop, 1}}, {"status", r.status}, {"figures", figures}});
  }
  d["rows"] = out;
  d["best"] = rows.empty() || rows[0].status != "ok" ? -1 : 0;

  // Stability: the winner against its grid neighbours (one step on one axis).
  if (d["best"] == 0) {
    const Row& w = rows[0];
    auto at = [](const std::vector<double>& v, double x) { return std::find(v.begin(), v.end(), x) - v.begin(); };
    std::vector<double> around;
    for (const Row& r : rows) {
      const long di = std::labs(at(s.fast, r.f) - at(s.fast, w.f)), dj = std::labs(at(s.slow, r.sl) - at(s.slow, w.sl)),
                 dk = std::labs(at(s.stop, r.stop) - at(s.stop, w.stop));
      if (r.status == "ok" && di + dj + dk == 1) around.push_back(r.objective);
    }
    const double mean = around.empty() ? 0 : std::accumulate(around.begin(), around.end(), 0.0) / around.size();
    const double drop = w.objective ? (w.objective - mean) / std::fabs(w.objective) * 100 : 0;
    // Worded as the sweep words it (sweep_hints.cpp), so that the page can
    // find its Chinese.
    char text[200];
    std::snprintf(text, sizeof text, "the objective %s by %.1f %% on average one grid step away (%d neighbours): %s",
                  drop < 0 ? "rises" : "falls", std::fabs(drop), static_cast<int>(around.size()),
                  drop > 50   ? "a sharp peak, likely overfit"
                  : drop > 20 ? "a narrow peak, check it on other data"
                              : "a broad plateau");
    d["stability"] = {{"neighbours", around.size()}, {"objective", w.objective}, {"neighbour_mean", mean},
                      {"drop_pct", drop}, {"text", text}};
  } else {
    d["stability"] = nullptr;
  }
  // The winner's swept parameters at an end of their range.
  d["range_edges"] = ordered_json::array();
  if (d["best"] == 0) {
    const std::pair<std::string, const std::vector<double>*> axes[] = {
        {s.fastName, &s.fast}, {"SlowLength", &s.slow}, {"StopPoint", &s.stop}};
    const double at[] = {rows[0].f, rows[0].sl, rows[0].stop};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::vector<double>& v = *axes[k].second;
      if (v.size() < 2 || (at[k] != v.front() && at[k] != v.back())) continue;
      d["range_edges"].push_back(axes[k].first + "=" + std::to_string(static_cast<int>(at[k])) + " is the " +
                                 (at[k] == v.back() ? "top" : "bottom") + " of its range: widen it");
    }
  }

  if (s.walkForward) {
    const std::int64_t t0 = 1577836800, day = 86400;  // 2020-01-01 00:00 UTC
    ordered_json windows = ordered_json::array(), times = ordered_json::array(), values = ordered_json::array();
    double equity = 0;
    for (int i = 0; i < 4; ++i) {
      const std::int64_t isFrom = t0 + i * 182 * day, isTo = isFrom + 730 * day, oosTo = isTo + 182 * day;
      ordered_json w = {{"is_from", isFrom}, {"is_to", isTo}, {"oos_from", isTo}, {"oos_to", oosTo}};
      if (s.failedWindows && i == 2) {
        w["winner"] = nullptr;
        windows.push_back(w);
        continue;
      }
      w["winner"] = {s.fast[(1 + i) % s.fast.size()], s.slow[std::min<std::size_t>(2, s.slow.size() - 1)], s.stop[0], 1};
      w["is_objective"] = 900 - 30 * i;
      if (s.failedWindows && i == 1) {
        w["oos_status"] = "crashed";
        windows.push_back(w);
        continue;
      }
      const double start = equity;
      for (int k = 0; k < s.pointsPerWindow; ++k) {
        equity += (3 * std::sin(k / 9.0 + i) + (i == 2 ? -0.6 : 1.2)) * 182 / s.pointsPerWindow;
        times.push_back(isTo + static_cast<std::int64_t>(k) * 182 * day / s.pointsPerWindow);
        values.push_back(std::round(equity * 100) / 100);
      }
      w["oos_status"] = "ok";
      w["oos_objective"] = equity - start;
      w["oos_net_profit"] = std::round((equity - start) * 100) / 100;
      w["oos_trades"] = 11 + i;
      windows.push_back(w);
    }
    d["walk_forward"] = {{"efficiency", 0.62},
                         {"verdict", "held up: out of sample kept 62 % of the in-sample annualised net profit"},
                         {"windows", windows}, {"equity", {{"times", times}, {"values", values}}}};
  } else {
    d["walk_forward"] = nullptr;
  }
  return d;
}

}  // namespace optimizetest

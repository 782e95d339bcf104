#include "forward_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "json_number.h"
#include "period_returns.h"

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;

std::vector<double> Ranks(const std::vector<double>& v) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](std::size_t i) { return std::isnan(v[i]) ? -INFINITY : v[i]; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<double> r(v.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && key(order[j + 1]) == key(order[i])) ++j;
    for (std::size_t k = i; k <= j; ++k) r[order[k]] = (static_cast<double>(i + j) / 2) + 1;
    i = j + 1;
  }
  return r;
}

}  // namespace

std::uint64_t ForwardTopOf(const SweepInputs& in, const std::vector<Row>& ranked) {
  std::uint64_t finished = 0;
  for (const Row& r : ranked) finished += r.Outcome == Status::Ok;
  const std::uint64_t want = in.ForwardTop ? in.ForwardTop : std::max<std::uint64_t>(10, (ranked.size() + 9) / 10);
  return std::min(want, finished);
}

std::optional<double> RankCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 2 || a.size() != b.size()) return std::nullopt;
  const std::vector<double> ra = Ranks(a), rb = Ranks(b);
  const double mean = (static_cast<double>(a.size()) + 1) / 2;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (ra[i] - mean) * (rb[i] - mean);
    saa += (ra[i] - mean) * (ra[i] - mean);
    sbb += (rb[i] - mean) * (rb[i] - mean);
  }
  if (saa == 0 || sbb == 0) return std::nullopt;
  return sab / std::sqrt(saa * sbb);
}

Json ForwardCheckJson(const SweepInputs& in, const std::vector<Row>& ranked) {
  if (in.ForwardPct <= 0) return nullptr;
  const std::uint64_t k = ForwardTopOf(in, ranked);
  std::vector<double> is, fwd;
  for (std::uint64_t i = 0; i < k; ++i) {
    is.push_back(ranked[i].Objective);
    fwd.push_back(ranked[i].ForwardObjective);
  }
  const std::vector<double> fwdRank = Ranks(fwd);
  Json rows = Json::array();
  for (std::uint64_t i = 0; i < k; ++i) {
    const Row& r = ranked[i];
    const RunFigures t = TotalOf(r.Forward);
    Json j;
    j["rank"] = i + 1;
    j["id"] = r.Id;
    j["values"] = in.Space.Values(r.Id);
    j["objective"] = JsonOrNull(r.Objective, 1e-6);
    j["forward_objective"] = JsonOrNull(r.ForwardObjective, 1e-6);
    j["forward_net_profit"] = FromCents(t.NetProfit);
    j["forward_trades"] = t.Trades;
    // 1 the best forward figure of the top, as the in-sample rank counts.
    j["forward_rank"] = static_cast<double>(k) + 1 - fwdRank[i];
    rows.push_back(j);
  }
  Json from = Json::array();
  for (int d : in.ForwardFrom) from.push_back(PeriodLabel(d, ReturnPeriod::Day));
  Json j;
  j["pct"] = in.ForwardPct;
  j["from"] = from;
  j["top"] = k;
  j["rank_correlation"] = JsonOrNull(RankCorrelation(is, fwd), 1e-6);
  j["rows"] = rows;
  return j;
}

namespace {
std::string Figure(const Json& v) {
  if (!v.is_number()) return "n/a";
  char b[64];
  std::snprintf(b, sizeof b, "%.6g", v.get<double>());
  return b;
}
}  // namespace

void PrintForwardCheck(const Json& f, std::ostream& out) {
  if (f.is_null()) return;
  std::string from;
  for (const Json& d : f["from"]) from += (from.empty() ? "" : ", ") + d.get<std::string>();
  char line[512];
  const Json& rc = f["rank_correlation"];
  std::snprintf(line, sizeof line,
                "%-18s last %g %% of the trading days (from %s) held out: top %llu, rank correlation %s\n",
                "forward check", f["pct"].get<double>(), from.c_str(), f["top"].get<unsigned long long>(),
                Figure(rc).c_str());
  out << line;
  if (f["rows"].empty()) return;
  const Json& w = f["rows"][0];
  std::snprintf(line, sizeof line, "  the winner       forward objective %s, rank %g of the top %llu forward\n",
                Figure(w["forward_objective"]).c_str(), w["forward_rank"].get<double>(),
                f["top"].get<unsigned long long>());
  out << line;
}

}  // namespace fmlhost::optimize

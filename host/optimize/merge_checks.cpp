#include "merge_checks.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "figures_codec.h"
#include "shard_plan.h"
#include "statistics.h"

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;

// Money a run can report: every output shows it as a double of the cents,
// exact up to 2^53 cents; a figure beyond is no run's.
constexpr std::int64_t kMaxCents = std::int64_t{1} << 53;

bool Whole(const Json& v, std::int64_t low, std::int64_t high) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high);
  if (!v.is_number_integer()) return false;
  const std::int64_t x = v.get<std::int64_t>();
  return x >= low && x <= high;
}

// The positions of EncodeFigures' array.
enum Figure { kNet, kGrossProfit, kGrossLoss, kDrawdown, kTrades, kWins, kLosses, kWinRate, kProfitFactor,
              kExpectancy, kSharpe, kDays, kBars, kFailedSteps, kProfits, kTradeProfits, kFigures };
constexpr const char* kFigureNames[] = {"net profit", "gross profit", "gross loss", "max drawdown", "trades",
                                        "wins", "losses", "win rate", "profit factor", "expectancy", "Sharpe",
                                        "days", "bars", "failed steps", "profits per period", "trades' profits"};

// The array's types and ranges, before anything is read from it.
bool CheckFigureTypes(const Json& f, std::size_t periods, std::string* why) {
  if (!f.is_array() || f.size() != kFigures) {
    *why = "its figures are not the " + std::to_string(kFigures) + " of a run";
    return false;
  }
  constexpr std::int64_t kCount = std::numeric_limits<std::int32_t>::max();
  struct Range {
    Figure at;
    std::int64_t low, high;
  } const ranges[] = {{kNet, -kMaxCents, kMaxCents}, {kGrossProfit, 0, kMaxCents}, {kGrossLoss, 0, kMaxCents},
                      {kDrawdown, 0, kMaxCents},     {kTrades, 0, kCount},         {kWins, 0, kCount},
                      {kLosses, 0, kCount},          {kDays, 0, kCount},           {kBars, 0, kMaxCents},
                      {kFailedSteps, 0, kCount}};
  for (const Range& r : ranges)
    if (!Whole(f[r.at], r.low, r.high)) {
      *why = std::string("its ") + kFigureNames[r.at] + " " + f[r.at].dump() + " is not a whole number from " +
             std::to_string(r.low) + " to " + std::to_string(r.high);
      return false;
    }
  for (Figure r : {kWinRate, kProfitFactor, kExpectancy, kSharpe})
    if (!f[r].is_null() && (!f[r].is_number() || !std::isfinite(f[r].get<double>()))) {
      *why = std::string("its ") + kFigureNames[r] + " " + f[r].dump() + " is not a finite number";
      return false;
    }
  const Json& p = f[kProfits];
  if (!p.is_array() || p.size() != periods) {
    *why = "it has " + (p.is_array() ? std::to_string(p.size()) : std::string("no")) + " profits per period for " +
           std::to_string(periods) + " periods";
    return false;
  }
  for (const Json& c : p)
    if (!Whole(c, -kMaxCents, kMaxCents)) {
      *why = "its profit per period " + c.dump() + " is not a whole number of cents within 2^53";
      return false;
    }
  // Each trade's profit, or none when the sweep keeps no trades.
  const Json& t = f[kTradeProfits];
  if (!t.is_array() || (!t.empty() && t.size() != f[kTrades].get<std::uint64_t>())) {
    *why = "it has " + (t.is_array() ? std::to_string(t.size()) : std::string("no")) + " trades' profits for " +
           f[kTrades].dump() + " trades";
    return false;
  }
  for (const Json& c : t)
    if (!Whole(c, -kMaxCents, kMaxCents)) {
      *why = "its trade's profit " + c.dump() + " is not a whole number of cents within 2^53";
      return false;
    }
  return true;
}

bool SameRatio(const std::optional<double>& kept, const std::optional<double>& made) {
  return kept.has_value() == made.has_value() && (!kept || *kept == *made);
}

// What one run's figures are by construction (statistics.cpp).
bool CheckFigureSense(const RunFigures& s, std::string* why) {
  const TradeRatios r = RatiosOf(s.NetProfit, s.GrossProfit, s.GrossLoss, s.Trades, s.Wins, s.Losses);
  const char* wrong = s.NetProfit != s.GrossProfit - s.GrossLoss ? "its net profit is not gross profit - gross loss"
                      : static_cast<std::int64_t>(s.Wins) + s.Losses > s.Trades ? "it has more wins and losses than trades"
                      : s.FailedSteps > s.Bars                                  ? "it has more failed steps than bars"
                      : !SameRatio(s.WinRatePct, r.WinRatePct)                  ? "its win rate is not wins / trades"
                      : !SameRatio(s.ProfitFactor, r.ProfitFactor) ? "its profit factor is not gross profit / gross loss"
                      : !SameRatio(s.Expectancy, r.Expectancy)     ? "its expectancy is not net profit / trades"
                                                                   : nullptr;
  if (wrong) *why = wrong;
  return wrong == nullptr;
}

// Row numbers as a person counts them in the file, with the combination.
std::string RowName(std::size_t index, std::uint64_t id) {
  return "row " + std::to_string(index + 1) + " (combination " + std::to_string(id) + ")";
}

}  // namespace

bool ShardTextWhole(const std::string& text) { return text.size() >= 2 && text.compare(text.size() - 2, 2, "}\n") == 0; }

bool CheckShardRow(const Json& row, const SweepInputs& in, std::string* why) {
  if (!row.is_object() || !row.contains("id") || !row.contains("status") || !row.contains("files")) {
    *why = "not a row of a shard (id, status and files)";
    return false;
  }
  const Json& id = row["id"];
  if (!id.is_number_unsigned() || id.get<std::uint64_t>() >= in.Space.Size()) {
    *why = "its id " + id.dump() + " is not a combination of the space (0 to " +
           std::to_string(in.Space.Size() - 1) + ")";
    return false;
  }
  Status status;
  if (!row["status"].is_string() || !ParseStatus(row["status"].get<std::string>(), &status) ||
      status == Status::NotRun) {
    *why = "its status " + row["status"].dump() + " is not one of a finished evaluation";
    return false;
  }
  const Json& files = row["files"];
  const std::size_t expected = status == Status::Ok ? in.Bars.size() : 0;
  if (!files.is_array() || files.size() != expected) {
    *why = "it has " + (files.is_array() ? std::to_string(files.size()) : std::string("no")) +
           " figures for a row that is " + row["status"].get<std::string>() + " over " +
           std::to_string(in.Bars.size()) + " bar files";
    return false;
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::size_t periods = f < in.Periods.size() ? in.Periods[f].size() : 0;
    if (!CheckFigureTypes(files[f], periods, why) || !CheckFigureSense(DecodeFigures(files[f]), why)) {
      if (files.size() > 1) *why = "on bar file " + std::to_string(f + 1) + ", " + *why;
      return false;
    }
  }
  return true;
}

void CheckShardCombinations(const ShardResult& shard, const std::string& file, std::vector<std::string>* problems) {
  const SweepInputs& in = shard.Inputs;
  const std::size_t before = problems->size();
  auto refuse = [&](const std::string& what) {
    // The first few name the rows; a shard edited throughout needs no more.
    if (problems->size() - before < 5) problems->push_back(file + ": " + what);
  };
  std::vector<Constraint> constraints;
  for (const std::string& text : in.Constraints) {
    Constraint c;
    std::string error;
    if (!c.Parse(text, in.Space.Names(), &error)) return refuse("its constraint does not read: " + error);
    constraints.push_back(std::move(c));
  }
  std::map<std::uint64_t, std::size_t> rowOf;  // combination: its row
  for (std::size_t i = 0; i < shard.Rows.size(); ++i) {
    const std::uint64_t id = shard.Rows[i].Id;
    if (!Allowed(in.Space, constraints, id)) refuse(RowName(i, id) + " is a combination the constraints exclude");
    else if (!rowOf.emplace(id, i).second) refuse(RowName(i, id) + " is given twice");
  }
  if (problems->size() != before) return;

  const ShardPlan plan{shard.Index, shard.Count};
  std::set<std::uint64_t> share;
  std::uint64_t firstMissing = 0, missing = 0;
  if (in.Search == Method::Genetic) {
    // The islands bred again from this shard's own results: each generation
    // asks for combinations the shard must hold.
    GeneticSearch ga(in.Space, constraints, in.Genetic, in.Seed, ShardIslands(plan, in.Genetic.Islands));
    while (!ga.Done() && missing == 0) {
      for (std::uint64_t id : ga.Current()) {
        share.insert(id);
        if (!rowOf.count(id) && missing++ == 0) firstMissing = id;
      }
      if (missing) break;
      ga.Advance([&](std::uint64_t a, std::uint64_t b) {
        return RankBefore(shard.Rows[rowOf.at(a)], shard.Rows[rowOf.at(b)], in.MinTrades);
      });
    }
  } else {
    std::vector<std::uint64_t> all;
    std::string error;
    if (in.Search == Method::Grid) {
      if (!GridCandidates(in.Space, constraints, in.Space.Size(), &all, &error)) return refuse(error);
    } else {
      all = RandomCandidates(in.Space, constraints, in.Samples, in.Seed);
    }
    for (std::uint64_t id : ShardIds(plan, all)) {
      share.insert(id);
      if (!rowOf.count(id) && missing++ == 0) firstMissing = id;
    }
  }
  const std::string name = "shard " + std::to_string(shard.Index) + "/" + std::to_string(shard.Count);
  // A genetic replay stops at the first combination missing: rows of later
  // generations are not known to be extra then.
  for (const auto& [id, row] : rowOf)
    if (!share.count(id) && !(missing && in.Search == Method::Genetic)) refuse(RowName(row, id) + " is not one of " + name + "'s combinations");
  if (missing)
    refuse(name + " lacks " + std::to_string(missing) + (missing == 1 ? " combination" : " combinations") +
           " of its share (the first is combination " + std::to_string(firstMissing) +
           "): rows were removed; run the shard again");
}

}  // namespace fmlhost::optimize

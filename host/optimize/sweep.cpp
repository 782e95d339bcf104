#include "sweep.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "figures_codec.h"
#include "forward_check.h"
#include "json_number.h"
#include "host_version.h"
#include "merge_checks.h"
#include "reproduce_command.h"
#include "optimize_report.h"
#include "returns_table.h"
#include "text_format.h"
#include "utf8_path.h"
#include "winner_checks.h"

namespace fmlhost::optimize {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string Fixed(double v, int decimals) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (std::isnan(v)) return "nan";
  char b[64];
  // Rounded first so that -0.004 prints as 0.00 on both targets.
  auto res = std::to_chars(b, b + sizeof b, Round(v, std::pow(10.0, -decimals)), std::chars_format::fixed, decimals);
  return std::string(b, res.ptr);
}

// The objective in money to the cent, a ratio to six decimals.
bool InMoney(Metric m) { return m == Metric::NetProfit || m == Metric::Expectancy; }
int ObjectiveDecimals(Metric m) { return InMoney(m) ? 2 : 6; }
double ObjectiveUnit(Metric m) { return InMoney(m) ? 0.01 : 1e-6; }

std::vector<std::string> FileLabels(const SweepInputs& in) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < in.Bars.size(); ++i) {
    std::string l = PathUtf8(FsPath(in.Bars[i]).stem());
    if (std::count(labels.begin(), labels.end(), l)) l += "#" + std::to_string(i + 1);
    labels.push_back(l);
  }
  return labels;
}

std::string OptionalCsv(const std::optional<double>& v, int decimals) { return v ? Fixed(*v, decimals) : ""; }
// A metric's value in the table: empty where the statistics have none.
std::string ObjectiveCsv(double v, int decimals) { return std::isnan(v) ? "" : Fixed(v, decimals); }
double WinFraction(const RunFigures& f) { return f.WinRatePct ? *f.WinRatePct / 100 : NAN; }

Json FiguresJson(const RunFigures& s) {
  Json j;
  j["net_profit"] = FromCents(s.NetProfit);
  j["trades"] = s.Trades;
  j["wins"] = s.Wins;
  j["losses"] = s.Losses;
  j["win_rate_pct"] = JsonOrNull(s.WinRatePct, 1e-6);
  j["gross_profit"] = FromCents(s.GrossProfit);
  j["gross_loss"] = FromCents(s.GrossLoss);
  j["profit_factor"] = JsonOrNull(s.ProfitFactor, 1e-6);
  j["expectancy"] = JsonOrNull(s.Expectancy, 1e-6);
  j["max_drawdown"] = FromCents(s.MaxDrawdown);
  j["sharpe"] = JsonOrNull(s.Sharpe, 1e-6);
  j["failed_steps"] = s.FailedSteps;
  return j;
}

std::string ResultsCsv(const SweepInputs& in, const std::vector<Row>& rows) {
  const std::vector<std::string> labels = FileLabels(in);
  const bool several = in.Bars.size() > 1;
  const int od = ObjectiveDecimals(in.Objective);
  std::string s = "id";
  for (const ParamAxis& a : in.Space.Axes()) s += "," + a.Name;
  s += ",status,objective,net_profit,trades,win_rate_pct,profit_factor,max_drawdown,sharpe";
  if (several)
    for (const std::string& l : labels) s += "," + l + ":objective," + l + ":net_profit," + l + ":trades";
  s += "\n";
  for (const Row& r : rows) {
    s += std::to_string(r.Id);
    for (double v : in.Space.Values(r.Id)) s += "," + ExactNumber(v);
    s += ",";
    s += StatusName(r.Outcome);
    if (r.Outcome == Status::Ok) {
      const RunFigures& t = r.Total;
      s += "," + ObjectiveCsv(r.Objective, od) + "," + FormatCents(t.NetProfit) + "," + std::to_string(t.Trades) +
           "," + OptionalCsv(t.WinRatePct, 4) + "," + OptionalCsv(t.ProfitFactor, 6) + "," +
           FormatCents(t.MaxDrawdown) + "," + OptionalCsv(t.Sharpe, 6);
      if (several)
        for (std::size_t f = 0; f < r.PerFile.size(); ++f)
          s += "," + ObjectiveCsv(r.FileObjectives[f], od) + "," + FormatCents(r.PerFile[f].NetProfit) + "," +
               std::to_string(r.PerFile[f].Trades);
    } else {
      s += ",,,,,,,";
      if (several) s += std::string(3 * in.Bars.size(), ',');
    }
    s += "\n";
  }
  return s;
}

// Null without a winner or without a neighbour that finished.
Json StabilityJson(const std::optional<StabilityLine>& st) {
  if (!st || st->Neighbours == 0) return nullptr;
  Json j;
  j["neighbours"] = st->Neighbours;
  j["objective"] = JsonOrNull(st->Objective, 1e-6);
  j["neighbour_mean"] = JsonOrNull(st->NeighbourMean, 1e-6);
  j["drop_pct"] = JsonOrNull(st->DropPct, 0.01);
  j["text"] = st->Text;
  return j;
}

Json RowJson(const SweepInputs& in, const Row& r) {
  Json j;
  j["id"] = r.Id;
  j["values"] = in.Space.Values(r.Id);
  j["status"] = StatusName(r.Outcome);
  Json f = Json::array();
  if (r.Outcome == Status::Ok) {
    const RunFigures& t = r.Total;
    f = {JsonOrNull(r.Objective, 1e-6),     FromCents(t.NetProfit),   t.Trades,
         JsonOrNull(WinFraction(t), 1e-6), JsonOrNull(t.ProfitFactor, 1e-6), FromCents(t.MaxDrawdown),
         JsonOrNull(t.Sharpe, 1e-6)};
  } else {
    for (int i = 0; i < 7; ++i) f.push_back(nullptr);
  }
  j["figures"] = f;
  return j;
}

bool RowUsable(const Row& r) { return r.Outcome == Status::Ok; }

}  // namespace

Json SweepInputs::ToJson() const {
  Json j;
  j["plugin"] = Plugin;
  j["plugin_checksum"] = PluginChecksum;
  j["title"] = Title;
  j["bars"] = Bars;
  j["bar_checksums"] = BarChecksums;
  j["market"] = MarketArgs;
  Json params = Json::array();
  for (const ParamAxis& a : Space.Axes()) params.push_back({{"name", a.Name}, {"values", a.Values}});
  j["params"] = params;
  j["constraints"] = Constraints;
  j["objective"] = MetricName(Objective);
  j["combine"] = CombineName(How);
  j["min_trades"] = MinTrades;
  j["method"] = MethodName(Search);
  if (Search != Method::Grid) j["seed"] = Seed;
  if (Search == Method::Random) j["samples"] = Samples;
  if (Search == Method::Genetic)
    j["genetic"] = {{"population", Genetic.Population}, {"generations", Genetic.Generations},
                    {"crossover", Genetic.Crossover},   {"mutation", Genetic.Mutation},
                    {"islands", Genetic.Islands}};
  if (Total) j["total"] = Total;
  if (!TimeZone.empty()) j["time_zone"] = TimeZone;
  if (Colours != "cn") j["colors"] = Colours;
  j["period_returns"] = ReturnPeriodName(Period);
  j["periods"] = Periods;
  j["capital"] = Capital;
  if (SaveReturns) j["save_returns"] = true;
  j["cscv_blocks"] = CscvBlocks;
  j["monte_carlo"] = MonteCarlo;
  if (Search == Method::Grid && MonteCarlo > 0) j["seed"] = Seed;  // the draws' seed
  if (ForwardPct > 0) j["forward"] = {{"pct", ForwardPct}, {"top", ForwardTop}, {"from", ForwardFrom}};
  return j;
}

bool SweepInputs::FromJson(const Json& j, std::string* error) {
  try {
    Plugin = j.at("plugin");
    PluginChecksum = j.at("plugin_checksum");
    Title = j.at("title");
    Bars = j.at("bars").get<std::vector<std::string>>();
    BarChecksums = j.at("bar_checksums").get<std::vector<std::string>>();
    MarketArgs = j.at("market").get<std::vector<std::string>>();
    std::vector<ParamAxis> axes;
    for (const Json& p : j.at("params")) axes.push_back({p.at("name"), p.at("values").get<std::vector<double>>()});
    Space.Assign(std::move(axes));
    Constraints = j.at("constraints").get<std::vector<std::string>>();
    if (!ParseMetric(j.at("objective"), &Objective, error) || !ParseCombine(j.at("combine"), &How, error) ||
        !ParseMethod(j.at("method"), &Search, error))
      return false;
    MinTrades = j.at("min_trades");
    if (j.contains("seed")) Seed = j.at("seed");
    if (j.contains("samples")) Samples = j.at("samples");
    if (j.contains("genetic")) {
      const Json& g = j.at("genetic");
      Genetic.Population = g.at("population");
      Genetic.Generations = g.at("generations");
      Genetic.Crossover = g.at("crossover");
      Genetic.Mutation = g.at("mutation");
      Genetic.Islands = g.at("islands");
    }
    Total = j.value("total", std::uint64_t{0});
    TimeZone = j.value("time_zone", "");
    Colours = j.value("colors", "cn");
    if (!ParseReturnPeriod(j.at("period_returns"), &Period, error)) return false;
    Periods = j.at("periods").get<std::vector<std::vector<int>>>();
    SaveReturns = j.value("save_returns", false);
    Capital = j.at("capital");
    CscvBlocks = j.at("cscv_blocks");
    MonteCarlo = j.at("monte_carlo");
    if (j.contains("forward")) {
      ForwardPct = j.at("forward").at("pct");
      ForwardTop = j.at("forward").at("top");
      ForwardFrom = j.at("forward").at("from").get<std::vector<int>>();
    }
  } catch (const nlohmann::json::exception& e) {
    *error = std::string("the sweep's inputs are incomplete: ") + e.what();
    return false;
  }
  return true;
}

void Complete(const SweepInputs& in, Row* r) {
  r->FileObjectives.clear();
  if (r->Outcome != Status::Ok) return;
  for (const RunFigures& s : r->PerFile) {
    r->FileObjectives.push_back(MetricOf(in.Objective, s));
  }
  r->Total = TotalOf(r->PerFile);
  r->Objective = CombineValues(in.How, r->FileObjectives);
  if (r->Forward.empty()) return;
  std::vector<double> forward;
  for (const RunFigures& s : r->Forward) forward.push_back(MetricOf(in.Objective, s));
  r->ForwardObjective = CombineValues(in.How, forward);
}

bool RankBefore(const Row& a, const Row& b, int minTrades) {
  auto group = [&](const Row& r) { return r.Outcome != Status::Ok ? 2 : r.Total.Trades < minTrades ? 1 : 0; };
  const int ga = group(a), gb = group(b);
  if (ga != gb) return ga < gb;
  if (ga < 2) {
    const double oa = std::isnan(a.Objective) ? -INFINITY : a.Objective;
    const double ob = std::isnan(b.Objective) ? -INFINITY : b.Objective;
    if (oa != ob) return oa > ob;
  }
  return a.Id < b.Id;
}

void SortRows(std::vector<Row>* rows, int minTrades) {
  std::sort(rows->begin(), rows->end(), [&](const Row& a, const Row& b) { return RankBefore(a, b, minTrades); });
}

std::string FileChecksum(const std::string& path) {
  std::ifstream f(FsPath(path), std::ios::binary);
  if (!f) return "";
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return HashText(text);
}

std::optional<StabilityLine> WinnerStability(const SweepInputs& in, const std::vector<Row>& ranked) {
  if (ranked.empty() || !RowUsable(ranked[0])) return std::nullopt;
  const Row& best = ranked[0];
  std::map<std::uint64_t, const Row*> byId;
  for (const Row& r : ranked) byId[r.Id] = &r;
  const std::vector<int> pos = in.Space.Positions(best.Id);
  std::vector<double> around;
  for (std::size_t a = 0; a < pos.size(); ++a) {
    const int size = static_cast<int>(in.Space.Axes()[a].Values.size());
    for (int d : {-1, +1}) {
      std::vector<int> p = pos;
      p[a] += d;
      if (p[a] < 0 || p[a] >= size) continue;
      auto it = byId.find(in.Space.Id(p));
      if (it == byId.end() || !RowUsable(*it->second) || !std::isfinite(it->second->Objective)) continue;
      around.push_back(it->second->Objective);
    }
  }
  return StabilityLineOf(best.Objective, around);
}

std::vector<RangeEdge> WinnerRangeEdges(const SweepInputs& in, const std::vector<Row>& ranked) {
  if (ranked.empty() || !RowUsable(ranked[0])) return {};
  return RangeEdgesOf(in.Space.Axes(), in.Space.Values(ranked[0].Id));
}

const OutputSet& OptimizeOutputSet() {
  static const OutputSet set{"optimize", {"results.csv", "best.json", "optimize.html", "returns.csv.gz",
                                          "timings.json", kShardFile, kOutputMarker}};
  return set;
}

const OutputSet& MergeOutputSet() {
  static const OutputSet set{"merge", {"results.csv", "best.json", "optimize.html", "returns.csv.gz",
                                       "timings.json", kOutputMarker}};
  return set;
}

bool WriteSweepOutputs(const SweepInputs& in, const std::vector<Row>& rows, bool incomplete, const Json& walkForward,
                       const Json& timings, Language lang, OutputFolder& out, std::string* error,
                       Json* checksOut, int threads) {
  const std::optional<StabilityLine> st = WinnerStability(in, rows);
  const std::vector<RangeEdge> edges = WinnerRangeEdges(in, rows);
  Json edgeTexts = Json::array();
  for (const RangeEdge& e : edges) edgeTexts.push_back(e.Text);
  const bool haveBest = !rows.empty() && RowUsable(rows[0]);
  std::map<std::string, int> counts;
  for (const Row& r : rows) ++counts[StatusName(r.Outcome)];

  Json best;
  best["fmlhost_version"] = HostVersion();
  best["plugin"] = in.Plugin;
  best["title"] = in.Title;
  best["method"] = MethodName(in.Search);
  best["objective"] = MetricName(in.Objective);
  best["combine"] = CombineName(in.How);
  best["incomplete"] = incomplete;
  best["evaluated"] = rows.size();
  best["statuses"] = counts;
  if (haveBest) {
    const Row& w = rows[0];
    best["id"] = w.Id;  // the combination's grid index
    Json params;
    const std::vector<double> v = in.Space.Values(w.Id);
    for (std::size_t i = 0; i < v.size(); ++i) params[in.Space.Axes()[i].Name] = v[i];
    best["parameters"] = params;
    Json edgeJson = Json::array();
    for (const RangeEdge& e : edges)
      edgeJson.push_back({{"param", in.Space.Axes()[e.Param].Name}, {"end", e.Top ? "top" : "bottom"},
                          {"text", e.Text}});
    best["range_edges"] = edgeJson;
    best["objective_value"] = JsonOrNull(w.Objective, ObjectiveUnit(in.Objective));
    best["figures"] = FiguresJson(w.Total);
    best["min_trades_met"] = w.Total.Trades >= in.MinTrades;
    Json files = Json::array();
    for (std::size_t f = 0; f < in.Bars.size(); ++f) {
      Json fj;
      fj["bars"] = in.Bars[f];
      fj["objective_value"] = JsonOrNull(w.FileObjectives[f], ObjectiveUnit(in.Objective));
      fj["figures"] = FiguresJson(w.PerFile[f]);
      fj["command"] = CommandLine(RunArguments(in, w.Id, f));
      fj["command_args"] = RunArguments(in, w.Id, f);
      files.push_back(fj);
    }
    best["files"] = files;
    best["command"] = CommandLine(RunArguments(in, w.Id, 0));
    best["command_args"] = RunArguments(in, w.Id, 0);
  } else {
    best["id"] = nullptr;
  }
  best["stability"] = StabilityJson(st);
  if (!walkForward.is_null()) best["walk_forward"] = walkForward;
  const auto checksStart = std::chrono::steady_clock::now();
  const Json checks = WinnerChecksJson(in, rows, threads);
  if (checksOut) *checksOut = checks;
  // What the checks cost, beside the search's own seconds.
  Json timed = timings;
  if (timed.is_object())
    timed["checks_seconds"] =
        Round(std::chrono::duration<double>(std::chrono::steady_clock::now() - checksStart).count(), 1e-3);
  best["checks"] = checks;
  const Json forward = ForwardCheckJson(in, rows);
  if (!forward.is_null()) best["forward"] = forward;

  Json page;
  page["title"] = in.Title;
  page["plugin"] = in.Plugin;
  page["method"] = MethodName(in.Search);
  page["objective"] = MetricName(in.Objective);
  page["incomplete"] = incomplete;
  Json params = Json::array();
  for (const ParamAxis& a : in.Space.Axes()) params.push_back({{"name", a.Name}, {"values", a.Values}});
  page["params"] = params;
  page["figures"] = {"objective", "net_profit", "trades", "win_rate", "profit_factor", "max_drawdown", "sharpe"};
  Json prow = Json::array();
  for (const Row& r : rows) prow.push_back(RowJson(in, r));
  page["rows"] = prow;
  page["best"] = haveBest ? 0 : -1;
  page["stability"] = StabilityJson(st);
  page["range_edges"] = edgeTexts;
  page["walk_forward"] = walkForward;
  page["checks"] = checks;
  page["forward"] = forward;
  if (in.Total) page["total"] = in.Total;
  // The page knows zones by their names ("Asia/Shanghai"), not POSIX rules.
  if (in.TimeZone.find('/') != std::string::npos) page["time_zone"] = in.TimeZone;
  page["colors"] = in.Colours == "intl" ? "intl" : "cn";
  page["lang"] = std::string(LanguageCode(lang));

  std::string html;
  if (!BuildOptimizePage(page.dump(), &html, error)) return false;
  std::string returns;
  if (in.SaveReturns && (!ReturnsCsvGz(in, rows, &returns, error) || !out.Add("returns.csv.gz", returns, error)))
    return false;
  return out.Add("results.csv", ResultsCsv(in, rows), error) && out.Add("best.json", best.dump(2) + "\n", error) &&
         out.Add("optimize.html", html, error) && out.Add("timings.json", timed.dump(2) + "\n", error);
}

bool WriteShard(const ShardResult& shard, OutputFolder& out, std::string* error) {
  Json j;
  j["format"] = "fmlhost shard 4";
  j["fmlhost_version"] = HostVersion();
  j["shard"] = {shard.Index, shard.Count};
  j["incomplete"] = shard.Incomplete;
  j["inputs"] = shard.Inputs.ToJson();
  Json rows = Json::array();
  for (const Row& r : shard.Rows) {
    Json row;
    row["id"] = r.Id;
    row["status"] = StatusName(r.Outcome);
    if (!r.Message.empty()) row["message"] = r.Message;
    Json files = Json::array();
    for (const RunFigures& s : r.PerFile) files.push_back(EncodeFigures(s));
    row["files"] = files;
    if (!r.Forward.empty()) {
      Json forward = Json::array();
      for (const RunFigures& s : r.Forward) forward.push_back(EncodeFigures(s));
      row["forward"] = forward;
    }
    rows.push_back(row);
  }
  j["rows"] = rows;
  j["timings"] = shard.Timings;
  return out.Add(kShardFile, j.dump(1) + "\n", error);
}

bool ReadShard(const std::string& dir, ShardResult* shard, std::string* error) {
  const fs::path p = FsPath(dir) / kShardFile;
  std::ifstream f(p, std::ios::binary);
  if (!f) {
    *error = dir + ": no " + std::string(kShardFile) + " (the shard failed or has not run)";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!ShardTextWhole(text)) {
    *error = p.string() + ": cut short (it does not end as fmlhost ends it); run the shard again";
    return false;
  }
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.value("format", "") != "fmlhost shard 4") {
    *error = p.string() + ": not a shard result of this fmlhost";
    return false;
  }
  try {
    shard->Index = j.at("shard").at(0);
    shard->Count = j.at("shard").at(1);
    shard->Incomplete = j.at("incomplete");
    shard->InputsJson = j.at("inputs");
    // Another version may take other trades or rank otherwise: its rows
    // are not this sweep's.
    const std::string version = j.value("fmlhost_version", "");
    if (version != HostVersion()) {
      *error = dir + ": shard " + std::to_string(shard->Index) + "/" + std::to_string(shard->Count) +
               " was written by fmlhost " + (version.empty() ? std::string("(no version)") : version) +
               ", this is fmlhost " + HostVersion() + "; run it again with this fmlhost and merge again";
      return false;
    }
    if (!shard->Inputs.FromJson(shard->InputsJson, error)) {
      *error = p.string() + ": " + *error;
      return false;
    }
    shard->Timings = j.value("timings", Json());
    for (const Json& rj : j.at("rows")) {
      std::string why;
      if (!CheckShardRow(rj, shard->Inputs, &why)) {
        *error = p.string() + ": row " + std::to_string(shard->Rows.size() + 1) + ": " + why;
        return false;
      }
      Row r;
      r.Id = rj.at("id");
      if (!ParseStatus(rj.at("status"), &r.Outcome)) throw std::runtime_error("bad status");
      r.Message = rj.value("message", "");
      for (const Json& fj : rj.at("files")) r.PerFile.push_back(DecodeFigures(fj));
      if (rj.contains("forward"))
        for (const Json& fj : rj.at("forward")) r.Forward.push_back(DecodeFigures(fj));
      Complete(shard->Inputs, &r);
      shard->Rows.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    *error = p.string() + ": damaged shard result (" + e.what() + ")";
    return false;
  }
  return true;
}

}  // namespace fmlhost::optimize

#include "evaluations.h"

#include "search.h"
#include "text_format.h"

namespace fmlhost::optimize {

void Evaluations::Search(const Span* span) {
  const SweepInputs& in = *c_.In;
  if (in.Search != Method::Genetic) {
    Run(c_.Share.Ids, span);
    return;
  }
  GeneticSearch ga(in.Space, *c_.Constraints, in.Genetic, in.Seed, c_.Share.Islands);
  while (!ga.Done() && !Stopped) {
    Run(ga.Current(), span);
    if (Stopped) break;
    ga.Advance([&](std::uint64_t a, std::uint64_t b) { return Better(a, b); });
  }
}

std::vector<Row> Evaluations::Ranked() const {
  std::vector<Row> v;
  for (const auto& [id, r] : Rows) v.push_back(r);
  SortRows(&v, c_.In->MinTrades);
  return v;
}

bool Evaluations::Better(std::uint64_t a, std::uint64_t b) const {
  return RankBefore(Rows.at(a), Rows.at(b), c_.In->MinTrades);
}

void Evaluations::Run(const std::vector<std::uint64_t>& ids, const Span* span) {
  std::vector<std::uint64_t> todo;
  for (std::uint64_t id : ids)
    if (!Rows.count(id)) todo.push_back(id);
  const std::size_t files = span ? 1 : c_.In->Bars.size();
  const std::size_t perRow = Forward(span) ? 2 * files : files;
  std::vector<std::size_t> left(todo.size(), perRow);  // a row is done when all its files are
  const std::vector<TaskResult> results = c_.Pool->Run(
      Tasks(todo, files, span),
      [&](std::size_t task, const TaskResult& r) { Tell(r, task % perRow < files, --left[task / perRow] == 0); },
      c_.Stop);
  Keep(todo, files, results, span);
  if (c_.Stop && *c_.Stop) Stopped = true;
}

// One task a combination and file, the files of a combination side by
// side; with --forward, then one a file for its held-out part.
std::vector<Task> Evaluations::Tasks(const std::vector<std::uint64_t>& ids, std::size_t files,
                                     const Span* span) const {
  std::vector<Task> tasks;
  for (std::uint64_t id : ids) {
    for (std::size_t f = 0; f < files; ++f) {
      Task t;
      t.Market = f;
      if (span) t.Bars = *span;
      else t.Bars.Warmup = c_.Warmup;  // the bars kept before --from, if any
      if (Forward(span)) t.Bars.End = (*c_.ForwardCut)[f];
      t.Values = c_.In->Space.Values(id);
      tasks.push_back(std::move(t));
    }
    if (!Forward(span)) continue;
    for (std::size_t f = 0; f < files; ++f) {
      Task t;
      t.Market = f;
      t.Bars = {(*c_.ForwardCut)[f], 0, c_.Warmup};
      t.Values = c_.In->Space.Values(id);
      tasks.push_back(std::move(t));
    }
  }
  return tasks;
}

// As each result comes in: the best so far (of the ranked part), and the
// count once a row is done.
void Evaluations::Tell(const TaskResult& r, bool ranked, bool rowDone) {
  if (ranked && r.Outcome == Status::Ok) {
    const double v = MetricOf(c_.In->Objective, r.Figures);
    if (!haveBest_ || v > best_) best_ = v;
    haveBest_ = true;
  }
  if (!rowDone) return;
  ++Done;
  if (!c_.Line) return;
  c_.Line->Show(Done, haveBest_ ? std::string("   best ") + MetricName(c_.In->Objective) + " " + Money(best_)
                                : std::string());
}

// The rows, in order, now that all are in; one not run at all marks the search stopped.
void Evaluations::Keep(const std::vector<std::uint64_t>& ids, std::size_t files,
                       const std::vector<TaskResult>& results, const Span* span) {
  const std::size_t perRow = Forward(span) ? 2 * files : files;
  for (std::size_t c = 0; c < ids.size(); ++c) {
    Row row;
    row.Id = ids[c];
    row.Outcome = Status::Ok;
    bool ran = true;
    // A failure of the held-out part fails the combination too: its
    // forward figure would be missing from the check.
    for (std::size_t k = 0; k < perRow; ++k) {
      const TaskResult& r = results[c * perRow + k];
      if (r.Outcome == Status::NotRun) ran = false;
      if (r.Outcome != Status::Ok && row.Outcome == Status::Ok) {
        row.Outcome = r.Outcome;
        row.Message = r.Message;
      }
      (k < files ? row.PerFile : row.Forward).push_back(r.Figures);
    }
    if (!ran) {
      Stopped = true;
      continue;
    }
    if (row.Outcome != Status::Ok) row.PerFile.clear(), row.Forward.clear();
    for (RunFigures& f : row.Forward) f.Profits = f.TradeProfits = std::vector<Cents>();
    for (std::size_t f = 0; f < row.PerFile.size(); ++f) {
      std::vector<Cents>& p = row.PerFile[f].Profits;
      p = span || !c_.Periods ? std::vector<Cents>() : FoldProfits((*c_.Periods)[f], p);
      p.shrink_to_fit();
      std::vector<Cents>& t = row.PerFile[f].TradeProfits;
      if (span || !c_.Periods || c_.In->MonteCarlo == 0) t = std::vector<Cents>();
      KeptTrades += t.size();
    }
    Complete(*c_.In, &row);
    Rows[row.Id] = std::move(row);
  }
  if (c_.Periods && KeptTradeBytes(KeptTrades) > c_.TradeBudget) OverMemory = Stopped = true;
}

SearchOutcome SearchWhole(const SearchContext& context) {
  Evaluations ev(context);
  ev.Search(nullptr);
  SearchOutcome o;
  o.Rows = ev.Ranked();
  o.Evaluated = o.Rows.size();
  o.Stopped = ev.Stopped;
  o.OverMemory = ev.OverMemory;
  return o;
}

}  // namespace fmlhost::optimize

// A search's evaluations: the combinations it asks for, evaluated on every
// bar file (or on one span of the first) by the worker pool, with the
// progress line, kept by combination.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "constraint.h"
#include "progress.h"
#include "sweep.h"
#include "worker_pool.h"

namespace fmlhost::optimize {

// "  12 / 400 combinations   3.5/s   111 s left   best net_profit 1861.00"
inline constexpr ProgressStyle kCombinationProgress{"combinations", "/s", 1, 0, 0.0, 0.25, 100};

// This process's part of a sweep: the combinations of a grid or random
// search, the islands of a genetic one.
struct SearchShare {
  std::vector<std::uint64_t> Ids;
  std::vector<int> Islands;
};

// What a search runs with. The progress line counts the combinations of
// one search (a walk-forward window's count starts again at 0).
struct SearchContext {
  const SweepInputs* In;
  const std::vector<Constraint>* Constraints;
  SearchShare Share;
  WorkerPool* Pool;
  Progress* Line;
  const volatile std::sig_atomic_t* Stop;  // non-zero: stop after the evaluations under way
  // Per file: its trading days to the sweep's periods (In->Periods). A
  // search over a span keeps no profits.
  const std::vector<PeriodMap>* Periods = nullptr;
  // Bytes the trade profits may take beside the rest the sweep keeps
  // (KeptTradeBytes); past them the search stops as over memory.
  std::uint64_t TradeBudget = 0;
  // --forward: per file, the first bar held out. A whole-file search then
  // evaluates bars [0, cut) for the ranking and [cut, end) after Warmup
  // bars as the row's Forward, in one pass.
  const std::vector<std::size_t>* ForwardCut = nullptr;
  std::size_t Warmup = 0;
};

// What a command reports of its searching.
struct SearchOutcome {
  std::vector<Row> Rows;      // ranked: the sweep's, or the last walk-forward window's in-sample ones
  std::size_t Evaluated = 0;  // combinations evaluated, over every window
  bool Stopped = false;       // interrupted: the rows are incomplete
  bool OverMemory = false;    // stopped because the trade profits passed the cap
  nlohmann::ordered_json WalkForward;  // null, or the walk's part of best.json and the page
};

class Evaluations {
 public:
  explicit Evaluations(const SearchContext& context) : c_(context) {}
  std::map<std::uint64_t, Row> Rows;
  bool Stopped = false;
  bool OverMemory = false;
  std::size_t Done = 0;
  std::uint64_t KeptTrades = 0;  // trade profits the rows keep

  // The context's search (grid, random or genetic) over `span`; null: every file whole.
  void Search(const Span* span);
  std::vector<Row> Ranked() const;

 private:
  // Rows for `ids` not evaluated yet.
  void Run(const std::vector<std::uint64_t>& ids, const Span* span);
  std::vector<Task> Tasks(const std::vector<std::uint64_t>& ids, std::size_t files, const Span* span) const;
  bool Forward(const Span* span) const { return !span && c_.ForwardCut; }
  void Tell(const TaskResult& r, bool ranked, bool rowDone);
  void Keep(const std::vector<std::uint64_t>& ids, std::size_t files, const std::vector<TaskResult>& results,
            const Span* span);
  bool Better(std::uint64_t a, std::uint64_t b) const;

  const SearchContext& c_;
  double best_ = 0;  // the best objective of one file so far, for the progress line
  bool haveBest_ = false;
};

// The sweep searched once, over every bar file whole.
SearchOutcome SearchWhole(const SearchContext& context);

}  // namespace fmlhost::optimize

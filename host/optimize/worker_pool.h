// Evaluations in worker processes: the plug-in is foreign code, so each
// worker loads its own copy, and a worker that crashes or hangs costs one
// combination (recorded as crashed or timeout) and is started again.
//
// Protocol, one line each way per evaluation:
//   parent: S <setup as JSON>                 once, first
//           E <task> <market> <first> <end> <warmup> <equity 0|1> <value>...
//           Q                                 quit
//   worker: H                                 once, before any reply: the bars
//                                             are read and the plug-in is
//                                             loaded (or not: then every task
//                                             fails with the reason)
//           R <task> ok <figures> [<count> <time> <equity>...]
//           R <task> failed <message>
// <figures> is the JSON array of figures_codec.h; the equity (with <equity 1>)
// is <count> pairs of a bar's time and the cents of closed plus open profit.
// Numbers are written so that they read back as the same doubles.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar_options.h"
#include "evaluate.h"
#include "market_options.h"

namespace fmlhost::optimize {

inline constexpr const char* kWorkerArgument = "__fmloptimize_worker";

// What a worker loads: on Linux it is a fork and has the parent's bars
// already; on Windows it reads the files itself.
struct WorkerSetup {
  std::string Plugin;
  std::vector<std::string> Bars;
  MarketOptions Market;
  BarReadFlags Read;
  std::size_t Warmup = 0;  // bars kept before --from
};

// In main, before anything else: runs the worker when this process is one
// (Windows), returning its exit status; -1 otherwise.
int RunWorkerIfRequested(int argc, char** argv);

enum class Status { Ok, Failed, Crashed, Timeout, NotRun };
const char* StatusName(Status s);  // ok, failed, crashed, timeout, not_run
bool ParseStatus(const std::string& name, Status* s);

struct Task {
  std::size_t Market = 0;
  Span Bars;
  bool Equity = false;  // also the equity of every evaluated bar
  std::vector<double> Values;
};

struct TaskResult {
  Status Outcome = Status::NotRun;
  std::string Message;  // why it failed, or how the worker ended
  RunFigures Figures;
  std::vector<EquitySample> Equity;
};

class WorkerPool {
 public:
  // `timeoutSeconds` 0: wait as long as an evaluation takes.
  WorkerPool(WorkerSetup setup, const MarketSet* markets, int jobs, double timeoutSeconds);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Evaluates `tasks`, the results in the tasks' order whatever the number
  // of workers. `done` is told of each as it finishes. When `*stop` becomes
  // non-zero the evaluations under way are abandoned and the rest stay NotRun.
  std::vector<TaskResult> Run(const std::vector<Task>& tasks,
                              const std::function<void(std::size_t, const TaskResult&)>& done,
                              const volatile std::sig_atomic_t* stop);
  int Restarts() const { return restarts_; }
  // Workers in the pool: fewer than asked when the system would start no
  // more (processes, open files), with the first such error.
  std::size_t Workers() const { return workers_.size(); }
  const std::string& StartError() const { return startError_; }

 private:
  struct Worker;
  struct Batch;  // one Run's tasks, results and progress
  bool StartWorker(Worker& w, std::string* error);
  void HandOut(Batch& b);
  void AwaitReply(const Batch& b);
  void Collect(Batch& b);
  void Settle(Worker& w, Batch& b, TaskResult r);
  void Lose(Worker& w, Batch& b, Status outcome, const std::string& how);
  void AbandonUnderWay();
  double Limit(const Worker& w) const;
  WorkerSetup setup_;
  const MarketSet* markets_;
  double timeout_;
  std::vector<std::unique_ptr<Worker>> workers_;
  int restarts_ = 0;
  std::string startError_;
};

}  // namespace fmlhost::optimize

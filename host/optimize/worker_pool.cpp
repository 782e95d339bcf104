/*
 * Runs tasks in child processes and holds both ends of the line protocol between them. In the
 * parent, Run repeats three steps until each task has a result or a stop is asked for: HandOut
 * sends requests to idle workers, AwaitReply sleeps, and Collect turns replies, ended processes
 * and overrun deadlines into results. In the child, WorkerMain reads the setup, loads, says H and
 * answers one request at a time. A worker's Task ties the two together: SIZE_MAX means idle,
 * anything else is the index of the task whose reply is due. SetupLine and ReadSetup, RequestLine
 * and ParseRequest, and OkReply and ParseReply are pairs that must change together.
 */
#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "child_process.h"
#include "exit_status.h"
#include "figures_codec.h"
#include "objective.h"
#include "param_space.h"

namespace fmlhost::optimize {
namespace {

using Clock = std::chrono::steady_clock;

// The compact dump escapes line breaks inside strings, so the setup stays on one line whatever the
// paths and options contain.
std::string SetupLine(const WorkerSetup& s) {
  nlohmann::ordered_json j;
  j["plugin"] = s.Plugin;
  j["bars"] = s.Bars;
  MarketSettingsToJson(s.Market.Host, s.Market.TimeZone, &j);
  MarginSettingsToJson(s.Market.Host, &j);
  j["extras"] = s.Market.Extras;
  j["sessions"] = s.Market.Sessions;
  j["outside_sessions"] = s.Market.OutsideSessionsRule;
  j["period"] = s.Market.Period;
  j["symbols"] = s.Market.Symbols;
  j["products"] = s.Market.Products;
  j["tick_from_data"] = s.Market.TickFromData;
  j["digits_from_data"] = s.Market.DigitsFromData;
  j["columns"] = s.Read.Columns;
  j["date_format"] = s.Read.DateFormat;
  j["adjusted"] = s.Read.Adjusted;
  j["from"] = s.Read.From;
  j["to"] = s.Read.To;
  j["encoding"] = s.Read.Encoding;
  j["night_dated"] = s.Read.NightDated;
  return "S " + j.dump() + "\n";
}

// Returns false for a line that is not a setup, for broken JSON, and for a missing key or a value
// of the wrong type, since at() and the conversions throw. `s` may then be partly filled and must
// not be used.
bool ReadSetup(const std::string& line, WorkerSetup* s) {
  if (line.size() < 2 || line[0] != 'S') return false;
  const nlohmann::json j = nlohmann::json::parse(line.substr(2), nullptr, false);
  if (j.is_discarded()) return false;
  try {
    MarketOptions& m = s->Market;
    s->Plugin = j.at("plugin");
    s->Bars = j.at("bars").get<std::vector<std::string>>();
    MarketSettingsFromJson(j, &m.Host, &m.TimeZone);
    MarginSettingsFromJson(j, &m.Host);
    m.Extras = j.at("extras").get<std::vector<std::string>>();
    m.Sessions = j.at("sessions");
    m.OutsideSessionsRule = j.at("outside_sessions");
    m.Period = j.at("period");
    m.Symbols = j.at("symbols").get<std::string>();
    m.Products = j.at("products").get<std::string>();
    m.TickFromData = j.at("tick_from_data");
    m.DigitsFromData = j.at("digits_from_data");
    // The text options follow the settings read, as Finish would derive them.
    m.Fill = m.Host.Hedged ? "hedged" : "net";
    m.FillPrice = m.Host.Fill == FillPrice::Sent ? "sent" : "bar";
    m.MarginSideRule = m.Host.MarginSides == MarginSide::Larger ? "larger" : "both";
    m.NoLimitLock = !m.Host.LimitLock;
    s->Read.Columns = j.at("columns");
    s->Read.DateFormat = j.at("date_format");
    s->Read.Adjusted = j.at("adjusted");
    s->Read.From = j.at("from");
    s->Read.To = j.at("to");
    s->Read.Encoding = j.at("encoding");
    s->Read.NightDated = j.at("night_dated");
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

// A reply is exactly one line. A line break inside an error message would end it early, and the
// parent would take the remainder for the next reply.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// An E line: which task, on which bars, with which values.
struct Request {
  std::string Task;  // echoed as sent
  std::size_t Market = 0;
  Span Bars;
  bool Equity = false;
  std::vector<double> Values;
};

// Reads the fields in the order RequestLine writes them. The values come last because their number
// is not sent: whatever is left on the line is a value.
Request ParseRequest(const std::string& line) {
  std::istringstream is(line);
  std::string tag;
  Request q;
  int equity = 0;
  is >> tag >> q.Task >> q.Market >> q.Bars.First >> q.Bars.End >> q.Bars.Warmup >> equity;
  q.Equity = equity != 0;
  std::string v;
  while (is >> v) {
    double x = 0;
    ReadNumber(v, &x);
    q.Values.push_back(x);
  }
  return q;
}

// Task 3 on market 0, bars 100 to 500 with a warmup of 20 and no equity, gives "E 3 0 100 500 20
// 0" followed by the values.
std::string RequestLine(std::size_t index, const Task& t) {
  std::string line = "E " + std::to_string(index) + " " + std::to_string(t.Market) + " " +
                     std::to_string(t.Bars.First) + " " + std::to_string(t.Bars.End) + " " +
                     std::to_string(t.Bars.Warmup) + " " + (t.Equity ? "1" : "0");
  for (double v : t.Values) line += " " + ExactNumber(v);
  return line + "\n";
}

// The compact dump puts no spaces between elements, which lets ParseReply take the whole array as
// one word. A null `equity` writes no count at all, while an empty one writes 0.
std::string OkReply(const RunFigures& s, const std::vector<EquitySample>* equity) {
  std::string reply = "ok " + EncodeFigures(s).dump();
  if (equity) {
    reply += " " + std::to_string(equity->size());
    for (const EquitySample& e : *equity) reply += " " + std::to_string(e.Time) + " " + std::to_string(e.Value);
  }
  return reply;
}

// What a worker has to evaluate with: the bars, and the plug-in loaded once.
struct WorkerState {
  const MarketSet* Markets = nullptr;
  MarketSet Own;  // a Windows worker's bars, read here
  std::unique_ptr<Evaluator> Evaluate;
  bool Loaded = false;
  std::string LoadError;
};

// A failure does not end the worker: the reason is kept in LoadError and Answer returns it for
// each task. Markets may point at the state's own Own, so a WorkerState must not be copied or
// moved once it is loaded.
void LoadWorker(const WorkerSetup& setup, const MarketSet* preloaded, WorkerState* w) {
  w->Markets = preloaded;
  BarReadOptions read;
  if (!w->Markets && setup.Read.Finish(&read, &w->LoadError) &&
      LoadMarkets(setup.Bars, setup.Market, read, setup.Warmup, &w->Own, &w->LoadError))
    w->Markets = &w->Own;
  w->Evaluate = std::make_unique<Evaluator>(w->Markets ? w->Markets : &w->Own);
  w->Loaded = w->Markets && w->Evaluate->Load(setup.Plugin, &w->LoadError);
}

// The checks run in this order because without a successful load Markets may be null, and the
// market index must be in range before Run uses it.
std::string Answer(WorkerState& w, const Request& q, std::vector<EquitySample>& equity) {
  std::string reply = "R " + q.Task + " ";
  RunFigures s;
  std::string error;
  if (!w.Loaded) return reply + "failed " + OneLine(w.LoadError);
  if (q.Market >= w.Markets->Markets.size()) return reply + "failed no bar file " + std::to_string(q.Market);
  if (!w.Evaluate->Run(q.Values, q.Market, q.Bars, &s, q.Equity ? &equity : nullptr, &error))
    return reply + "failed " + OneLine(error);
  return reply + OkReply(s, q.Equity ? &equity : nullptr);
}

int WorkerMain(ChildChannels channels, const MarketSet* preloaded) {
  PrepareChild();
#if defined(__GLIBC__)
  // Each combination's formula object allocates its series afresh: keep
  // freed memory in the heap for the next one instead of handing it back to
  // the system and faulting it in again (a tenth of the time per bar).
  mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  // Blocks under 16 MiB now come from the heap, and its top is handed back only when more than 1
  // GiB of it is free.
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
  ChannelReader in(channels.In);
  std::string line;
  WorkerSetup setup;
  // Leaving before H lets the parent see the channel end, which Collect records as a crash of the
  // task in flight.
  if (!in.NextLine(line) || !ReadSetup(line, &setup)) return kExitBadInput;
  WorkerState state;
  LoadWorker(setup, preloaded, &state);
  // Ready: the parent's clock for a timeout starts now, not while the bars
  // were being read (a Windows worker reads them itself).
  WriteToChannel(channels.Out, "H\n");
  // Declared outside the loop so that requests share one buffer.
  std::vector<EquitySample> equity;
  while (in.NextLine(line) && line != "Q") WriteToChannel(channels.Out, Answer(state, ParseRequest(line), equity) + "\n");
  return 0;
}

// False means the line breaks the protocol, and Collect then discards both the result and the
// worker. A "failed" reply is well formed and returns true, with the rest of the line as its
// message.
bool ParseReply(const std::string& line, std::size_t* task, TaskResult* r) {
  std::istringstream is(line);
  std::string tag, status;
  if (!(is >> tag >> *task >> status) || tag != "R") return false;
  if (status == "failed") {
    r->Outcome = Status::Failed;
    std::getline(is >> std::ws, r->Message);
    return true;
  }
  std::string figures;
  if (status != "ok" || !(is >> figures)) return false;
  try {
    r->Figures = DecodeFigures(nlohmann::ordered_json::parse(figures));
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  std::size_t count = 0;
  // Figures with nothing after them mean that no equity was sent. Once a count is there, fewer
  // pairs than it announces make the reply unreadable.
  if (is >> count) {
    r->Equity.resize(count);
    for (EquitySample& e : r->Equity) is >> e.Time >> e.Value;
    if (!is) return false;
  }
  r->Outcome = Status::Ok;
  return true;
}

}  // namespace

// A new status needs a case here and an entry in ParseStatus's list, or its name will not read
// back.
const char* StatusName(Status s) {
  switch (s) {
    case Status::Ok: return "ok";
    case Status::Failed: return "failed";
    case Status::Crashed: return "crashed";
    case Status::Timeout: return "timeout";
    case Status::NotRun: return "not_run";
  }
  return "?";
}

// Compares against StatusName, so the spellings exist in one place. An unknown name leaves `*s`
// untouched.
bool ParseStatus(const std::string& name, Status* s) {
  for (Status x : {Status::Ok, Status::Failed, Status::Crashed, Status::Timeout, Status::NotRun})
    if (name == StatusName(x)) {
      *s = x;
      return true;
    }
  return false;
}

// A process started by its arguments shares no memory with the parent, hence the null market set,
// which makes LoadWorker read the bars itself.
int RunWorkerIfRequested(int argc, char** argv) {
  ChildChannels channels;
  if (!ChildChannelsFromArguments(argc, argv, kWorkerArgument, &channels)) return -1;
  return WorkerMain(channels, nullptr);
}

// One slot of the pool, which outlives the processes it runs: after a loss Started is false and
// the old Process stays until StartWorker replaces it.
struct WorkerPool::Worker {
  std::unique_ptr<ChildProcess> Process;
  bool Started = false;
  std::size_t Task = SIZE_MAX;  // in flight, or SIZE_MAX
  bool Ready = false;           // said H: loaded, the task's clock runs
  Clock::time_point Since;
};

// Holds references to Run's arguments, so it must not outlive that call. Next counts the tasks
// given out and Finished those settled; with Next 5 and Finished 3, two are in flight.
struct WorkerPool::Batch {
  const std::vector<Task>& Tasks;
  const std::function<void(std::size_t, const TaskResult&)>& Done;
  std::vector<TaskResult> Results;
  std::size_t Next = 0, Finished = 0;
  std::size_t Workers = 0;  // those in use: no more than there are tasks
};

// Starts no process: HandOut does that when a slot gets its first task. A `jobs` below 1 still
// gives one worker.
WorkerPool::WorkerPool(WorkerSetup setup, const MarketSet* markets, int jobs, double timeoutSeconds)
    : setup_(std::move(setup)), markets_(markets), timeout_(timeoutSeconds) {
  for (int i = 0; i < (jobs < 1 ? 1 : jobs); ++i) workers_.push_back(std::make_unique<Worker>());
}

// An idle worker leaves on Q. A busy one would not read it until its evaluation ended, so it is
// killed; that can happen when `done` throws out of Run.
WorkerPool::~WorkerPool() {
  for (auto& w : workers_)
    if (w->Started && w->Process && w->Process->Running()) {
      w->Process->Send("Q\n");
      if (w->Task != SIZE_MAX) w->Process->Kill();
      w->Process->Wait();
    }
}

// The setup is sent at once and a request may follow without waiting for H, as the worker reads
// its lines in order. The lambda captures a copy of the pointer, not the pool.
bool WorkerPool::StartWorker(Worker& w, std::string* error) {
  w.Process = std::make_unique<ChildProcess>();
  w.Ready = false;
  const MarketSet* markets = markets_;
  if (!w.Process->Start(kWorkerArgument, {}, [markets](ChildChannels c) { return WorkerMain(c, markets); }, *error))
    return false;
  w.Started = true;
  return w.Process->Send(SetupLine(setup_));
}

// The stop flag is looked at once per round, and AwaitReply asks for a wait of at most 200 ms, so
// a stop does not have to wait for a long evaluation. Results start as NotRun, which is what
// unfinished tasks keep. After a full run no worker is busy and AbandonUnderWay changes nothing.
std::vector<TaskResult> WorkerPool::Run(const std::vector<Task>& tasks,
                                        const std::function<void(std::size_t, const TaskResult&)>& done,
                                        const volatile std::sig_atomic_t* stop) {
  Batch b{tasks, done, std::vector<TaskResult>(tasks.size())};
  b.Workers = std::min(workers_.size(), tasks.size());
  while (b.Finished < tasks.size() && !(stop && *stop)) {
    HandOut(b);
    AwaitReply(b);
    Collect(b);
  }
  AbandonUnderWay();
  return std::move(b.Results);
}

// A worker still loading gets a minute more: it may be reading the bars.
double WorkerPool::Limit(const Worker& w) const { return w.Ready ? timeout_ : timeout_ + 60; }

// Each task's result is stored through here, at the task's own index, which keeps the order
// independent of which worker finishes first. The slot is freed before `done` is called.
void WorkerPool::Settle(Worker& w, Batch& b, TaskResult r) {
  const std::size_t t = w.Task;
  w.Task = SIZE_MAX;
  b.Results[t] = std::move(r);
  ++b.Finished;
  if (b.Done) b.Done(t, b.Results[t]);
}

// The worker must hold a task, since Settle uses it as the index. Clearing Started makes the next
// HandOut start a fresh process; the lost task itself is not tried again.
void WorkerPool::Lose(Worker& w, Batch& b, Status outcome, const std::string& how) {
  TaskResult r;
  r.Outcome = outcome;
  r.Message = how;
  w.Started = false;
  ++restarts_;
  Settle(w, b, std::move(r));
}

// Gives each idle worker the next task, starting it first if it is not running.
void WorkerPool::HandOut(Batch& b) {
  for (std::size_t k = 0; k < b.Workers && b.Next < b.Tasks.size(); ++k) {
    Worker& w = *workers_[k];
    if (w.Task != SIZE_MAX) continue;
    std::string error;
    if (!w.Started && !StartWorker(w, &error)) {
      // The system's limit, not the plug-in's fault: while other workers
      // run, go on with fewer; only with none can the task not run.
      if (w.Process) w.Process->Kill(), w.Process->Wait();
      const bool others = std::any_of(workers_.begin(), workers_.end(),
                                      [&](const std::unique_ptr<Worker>& o) { return o.get() != &w && o->Started; });
      if (startError_.empty()) startError_ = error;
      if (others) {
        // Erasing moves the next worker into position k, so k steps back to visit it. At k = 0 the
        // unsigned value wraps and the loop's ++k brings it to 0 again. `w` is dangling from here
        // on, hence the immediate continue.
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(k--));
        b.Workers = std::min(workers_.size(), b.Tasks.size());
        continue;
      }
      // The task is taken and failed even though nothing ran: if Next stayed where it was, Run
      // would try the same task for ever.
      w.Task = b.Next++;
      Lose(w, b, Status::Crashed, "the worker did not start: " + error);
      continue;
    }
    const std::string line = RequestLine(b.Next, b.Tasks[b.Next]);
    w.Task = b.Next++;
    // Counts from the sending for now; if the worker is still loading, Collect sets it again when
    // H arrives.
    w.Since = Clock::now();
    if (!w.Process->Send(line)) {
      w.Process->Kill();
      const std::string how = w.Process->Wait();
      Lose(w, b, Status::Crashed, how.empty() ? "the worker ended" : how);
    }
  }
}

// Waits for a reply from a busy worker, or until the nearest deadline.
void WorkerPool::AwaitReply(const Batch& b) {
  std::vector<ChildProcess*> busy;
  int waitMs = 200;
  for (std::size_t k = 0; k < b.Workers; ++k) {
    const Worker& w = *workers_[k];
    if (w.Task == SIZE_MAX) continue;
    busy.push_back(w.Process.get());
    if (timeout_ > 0) {
      const double left = Limit(w) - std::chrono::duration<double>(Clock::now() - w.Since).count();
      // The extra millisecond makes up for the cast rounding down, so the wait does not end just
      // short of the deadline: 0.0504 s left gives 50 + 1 = 51 ms. A deadline already passed gives
      // 0.
      waitMs = std::min(waitMs, std::max(0, static_cast<int>(left * 1000) + 1));
    }
  }
  if (!busy.empty()) ChildProcess::WaitAny(busy, waitMs);
}

// Takes each busy worker's reply, end or overrun deadline, without waiting.
void WorkerPool::Collect(Batch& b) {
  for (std::size_t k = 0; k < b.Workers; ++k) {
    Worker& w = *workers_[k];
    if (w.Task == SIZE_MAX) continue;
    std::string line;
    ChildProcess::Read r = w.Process->NextLine(line, 0);
    // H and the first reply may both be waiting, so a second read follows at once. Restarting the
    // clock here also ends the extra minute that Limit allows for loading.
    if (r == ChildProcess::Read::Line && line == "H") {
      w.Ready = true;
      w.Since = Clock::now();
      r = w.Process->NextLine(line, 0);
    }
    if (r == ChildProcess::Read::Line) {
      std::size_t task = SIZE_MAX;
      TaskResult result;
      // A reply must name the task this worker was given; any other number is treated like an
      // unreadable line, because the two sides no longer agree.
      if (ParseReply(line, &task, &result) && task == w.Task) {
        Settle(w, b, std::move(result));
        continue;
      }
      w.Process->Kill();
      w.Process->Wait();
      Lose(w, b, Status::Crashed, "the worker sent an unreadable reply");
    } else if (r == ChildProcess::Read::End) {
      const std::string how = w.Process->Wait();
      Lose(w, b, Status::Crashed, how.empty() ? "the worker ended" : how);
    } else if (timeout_ > 0 && std::chrono::duration<double>(Clock::now() - w.Since).count() >= Limit(w)) {
      w.Process->Kill();
      w.Process->Wait();
      Lose(w, b, Status::Timeout, "no result within " + ExactNumber(timeout_) + " s");
    }
  }
}

// Stopped: what is under way is abandoned with its worker.
void WorkerPool::AbandonUnderWay() {
  // Does not go through Settle: the results stay NotRun, `done` is not called and restarts_ is
  // unchanged. The slot is left idle, so a later Run can start a new process in it.
  for (auto& w : workers_)
    if (w->Task != SIZE_MAX && w->Process) {
      w->Process->Kill();
      w->Process->Wait();
      w->Started = false;
      w->Task = SIZE_MAX;
    }
}

}  // namespace fmlhost::optimize

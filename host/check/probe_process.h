// Probes run in child processes (a fork on Linux, this program started
// again on Windows; see ChildProcess), told which probes to run. The child reports over a pipe, one line per event:
//   B <index>             probe started
//   P <index>             probe passed
//   F <index> <message>   probe failed
// A probe that started and never finished took its child down with it.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"
#include "probes.h"

namespace fmlhost::check {

inline constexpr const char* kProbeArgument = "__fmlcheck_probe";

// Runs probes [from, to) in this process and writes their lines to `channel`
// (a file descriptor on Linux, a pipe handle on Windows). Returns 0.
int RunProbesInChild(const Plan& plan, int from, int to, std::uintptr_t channel);

class ProbeChild {
 public:
  bool Start(const Plan& plan, int from, int to, std::string& error);
  using Read = ChildProcess::Read;
  Read NextLine(std::string& line, int timeoutMs) { return process_.NextLine(line, timeoutMs); }
  void Kill() { process_.Kill(); }
  // Once the output has ended or the child was killed: empty for a clean
  // exit, else how the child ended ("crashed with SIGSEGV").
  std::string Wait() { return process_.Wait(); }
  ChildProcess& Process() { return process_; }  // to wait on several at once

 private:
  ChildProcess process_;
};

}  // namespace fmlhost::check

// Probes run in child processes: on Linux a fork of the host, on Windows a
// new instance of the current program told by hidden arguments which probes
// to run. The child reports over a pipe, one line per event:
//   B <index>             probe started
//   P <index>             probe passed
//   F <index> <message>   probe failed
// A probe that started and never finished took its child down with it.
#pragma once

#include <cstdint>
#include <string>

#include "probes.h"

namespace fmlhost::check {

inline constexpr const char* kProbeArgument = "__fmlcheck_probe";

// Runs probes [from, to) in this process and writes their lines to `channel`
// (a file descriptor on Linux, a pipe handle on Windows). Returns 0.
int RunProbesInChild(const Plan& plan, int from, int to, std::uintptr_t channel);

class ProbeChild {
 public:
  ProbeChild() = default;
  ~ProbeChild();
  ProbeChild(const ProbeChild&) = delete;
  ProbeChild& operator=(const ProbeChild&) = delete;

  bool Start(const Plan& plan, int from, int to, std::string& error);

  enum class Read { Line, End, Timeout };
  Read NextLine(std::string& line, int timeoutMs);

  void Kill();
  // Once the output has ended or the child was killed: empty for a clean
  // exit, else how the child ended ("crashed with SIGSEGV").
  std::string Wait();

 private:
  bool Fill(int timeoutMs);  // false on end of output or timeout
  std::string buffer_;
  bool ended_ = false;
  bool waited_ = false;
#if defined(_WIN32)
  void* process_ = nullptr;
  void* pipe_ = nullptr;
#else
  int pid_ = -1;
  int fd_ = -1;
#endif
};

}  // namespace fmlhost::check

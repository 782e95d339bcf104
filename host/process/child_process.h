// A child process for work that may crash or hang, with a pipe each way.
// On Linux it is a fork of this process that runs a function; on Windows,
// which has no fork, this program started again with a hidden argument, the
// child's pipe handles and the caller's arguments, whose main runs the same
// function (see ChildChannelsFromArguments). The child writes lines; the
// parent reads them with a timeout and learns how the child ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fmlhost {

// The child's ends of the two pipes: file descriptors on Linux, handles on
// Windows.
struct ChildChannels {
  std::uintptr_t In = 0;   // what the parent sends
  std::uintptr_t Out = 0;  // what the child reports
};

using ChildBody = std::function<int(ChildChannels)>;

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Linux: forks, and the child runs `body` and exits with its value without
  // the parent's exit handlers. Windows: runs `<this program> hidden <in>
  // <out> args...`.
  bool Start(const std::string& hidden, const std::vector<std::string>& args, const ChildBody& body,
             std::string& error);
  // Sends text to the child's input; false when the child is gone.
  bool Send(std::string_view text);

  enum class Read { Line, End, Timeout };
  Read NextLine(std::string& line, int timeoutMs);
  // A whole line is buffered, or the output has ended: NextLine answers at once.
  bool Ready() const;

  void Kill();
  // Once the output has ended or the child was killed: empty for a clean
  // exit, else how the child ended ("crashed with SIGSEGV").
  std::string Wait();
  bool Running() const { return started_ && !waited_; }

  // Returns when one of `children` is Ready, or after `timeoutMs`.
  static void WaitAny(const std::vector<ChildProcess*>& children, int timeoutMs);

 private:
  bool Fill(int timeoutMs);  // false on end of output or timeout
  void CloseAll();
  std::string buffer_;
  bool started_ = false;
  bool ended_ = false;
  bool waited_ = false;
#if defined(_WIN32)
  void* process_ = nullptr;
  void* out_ = nullptr;  // read end of the child's output
  void* in_ = nullptr;   // write end of the child's input
#else
  int pid_ = -1;
  int out_ = -1;
  int in_ = -1;
#endif
};

// In the child started on Windows: when argv[1] is `hidden`, the channels
// from argv[2] and argv[3]; the caller's arguments follow from argv[4].
bool ChildChannelsFromArguments(int argc, char** argv, const char* hidden, ChildChannels* channels);

// Child side. A fault ends the child at once with its own signal or
// exception code, whatever handlers the host (or a sanitizer) installed, and
// an interrupt from the terminal is left to the parent.
void PrepareChild();
void WriteToChannel(std::uintptr_t channel, std::string_view text);

// Lines from the parent, blocking.
class ChannelReader {
 public:
  explicit ChannelReader(std::uintptr_t channel) : channel_(channel) {}
  bool NextLine(std::string& line);  // false at the end of input

 private:
  std::uintptr_t channel_;
  std::string buffer_;
};

}  // namespace fmlhost

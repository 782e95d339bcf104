#include "child_process.h"

#include "crash_guard.h"
#include "utf8_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fmlhost {

namespace {

#if defined(_WIN32)
// An unhandled fault ends the child at once with the exception code as its
// exit status, instead of a debugger or an error box.
LONG WINAPI ExitWithExceptionCode(EXCEPTION_POINTERS* e) {
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string ExceptionName(DWORD code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000094: return "integer divide by zero";
    case 0xC0000095: return "integer overflow";
    case 0xC000008E: return "float divide by zero";
    case 0xC0000090: return "float invalid operation";
    case 0xC00000FD: return "stack overflow";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000409: return "stack buffer overrun";
    case 0x80000003: return "breakpoint";
    case 0xC0000006: return "in-page error";
    default: return "exception";
  }
}

std::string Quoted(const std::string& a) { return "\"" + a + "\""; }
#else
std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
    case SIGSYS: return "SIGSYS";
    default: return "signal " + std::to_string(sig);
  }
}
#endif

}  // namespace

void PrepareChild() {
  // A forked child shares the parent's unfinished outputs (its output
  // folder's fresh folder and lock): its own failure must not remove them.
  SetFailureCleanup(nullptr);
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ExitWithExceptionCode);
  SetConsoleCtrlHandler(nullptr, TRUE);
#else
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
  std::signal(SIGINT, SIG_IGN);
  // A child whose parent is gone (killed, or stopped by Ctrl-C) goes too,
  // even one stuck in a plug-in's endless loop.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

void WriteToChannel(std::uintptr_t channel, std::string_view text) {
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(reinterpret_cast<HANDLE>(channel), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(static_cast<int>(channel), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
#endif
}

bool ChannelReader::NextLine(std::string& line) {
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    char chunk[4096];
#if defined(_WIN32)
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(channel_), chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
#else
    const ssize_t got = ::read(static_cast<int>(channel_), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
#endif
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ChildChannelsFromArguments(int argc, char** argv, const char* hidden, ChildChannels* channels) {
  if (argc < 4 || std::strcmp(argv[1], hidden) != 0) return false;
  channels->In = static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10));
  channels->Out = static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10));
  return true;
}

ChildProcess::~ChildProcess() {
  if (started_ && !waited_) {
    Kill();
    Wait();
  }
  CloseAll();
}

bool ChildProcess::Ready() const { return ended_ || buffer_.find('\n') != std::string::npos; }

ChildProcess::Read ChildProcess::NextLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      return Read::Line;
    }
    if (ended_) return Read::End;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0) return Read::Timeout;
    if (!Fill(static_cast<int>(left)) && !ended_ && left == 0) return Read::Timeout;
  }
}

#if defined(_WIN32)

void ChildProcess::CloseAll() {
  for (void** h : {&out_, &in_, &process_})
    if (*h) {
      CloseHandle(*h);
      *h = nullptr;
    }
}

bool ChildProcess::Start(const std::string& hidden, const std::vector<std::string>& args, const ChildBody&,
                         std::string& error) {
  // Wide calls throughout: the arguments are UTF-8 (file names outside the
  // ANSI code page included), and the child reads its own command line wide.
  wchar_t exe[MAX_PATH * 4];
  const DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  if (len == 0 || len >= MAX_PATH * 4) {
    error = "cannot find the current program";
    return false;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
    error = "cannot create a pipe";
    return false;
  }
  if (!CreatePipe(&inRead, &inWrite, &sa, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    error = "cannot create a pipe";
    return false;
  }
  // The parent's ends stay here; a child started later must not hold them.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  std::string cmd = hidden + " " + std::to_string(reinterpret_cast<std::uintptr_t>(inRead)) +
                    " " + std::to_string(reinterpret_cast<std::uintptr_t>(outWrite));
  for (const std::string& a : args) cmd += " " + Quoted(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  std::wstring wideCmd = L"\"" + std::wstring(exe) + L"\" " + fmlhost::WidePath(cmd);
  const BOOL ok =
      CreateProcessW(exe, wideCmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(outWrite);
  CloseHandle(inRead);
  if (!ok) {
    CloseHandle(outRead);
    CloseHandle(inWrite);
    error = "CreateProcess failed with error " + std::to_string(GetLastError());
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  out_ = outRead;
  in_ = inWrite;
  started_ = true;
  return true;
}

bool ChildProcess::Send(std::string_view text) {
  if (!in_ || waited_) return false;
  DWORD written = 0;
  return WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

bool ChildProcess::Fill(int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr)) {
      ended_ = true;  // the child's end is closed and everything was read
      return false;
    }
    if (avail > 0) {
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(out_, chunk, avail < sizeof chunk ? avail : sizeof chunk, &got, nullptr) || got == 0) {
        ended_ = true;
        return false;
      }
      buffer_.append(chunk, got);
      return true;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
    // No anonymous-pipe wait with a timeout: poll, waking early when the child ends.
    WaitForSingleObject(process_, 1);
  }
}

void ChildProcess::WaitAny(const std::vector<ChildProcess*>& children, int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    for (ChildProcess* c : children) {
      if (c->Ready()) return;
      if (c->started_ && !c->waited_) c->Fill(0);
      if (c->Ready()) return;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return;
    Sleep(1);
  }
}

void ChildProcess::Kill() {
  if (process_ && !waited_) TerminateProcess(process_, 1);
}

std::string ChildProcess::Wait() {
  if (waited_ || !process_) {
    waited_ = true;
    return {};
  }
  waited_ = true;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (code == 0) return {};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  if (code >= 0xC0000000u || code == 0x80000003u)
    return "crashed with exception " + std::string(hex) + " (" + ExceptionName(code) + ")";
  return "exited with status " + std::to_string(code);
}

#else

void ChildProcess::CloseAll() {
  for (int* fd : {&out_, &in_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

bool ChildProcess::Start(const std::string&, const std::vector<std::string>&, const ChildBody& body,
                         std::string& error) {
  // A write to a child that died must fail, not end the parent.
  std::signal(SIGPIPE, SIG_IGN);
  int outPipe[2], inPipe[2];
  if (::pipe(outPipe) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe(inPipe) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    for (int fd : {outPipe[0], outPipe[1], inPipe[0], inPipe[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::close(outPipe[0]);
    ::close(inPipe[1]);
    const int status = body({static_cast<std::uintptr_t>(inPipe[0]), static_cast<std::uintptr_t>(outPipe[1])});
    ::_exit(status);  // none of the parent's exit handlers run in the child
  }
  ::close(outPipe[1]);
  ::close(inPipe[0]);
  pid_ = pid;
  out_ = outPipe[0];
  in_ = inPipe[1];
  started_ = true;
  return true;
}

bool ChildProcess::Send(std::string_view text) {
  if (in_ < 0 || waited_) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ChildProcess::Fill(int timeoutMs) {
  pollfd p{out_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(out_, chunk, sizeof chunk);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void ChildProcess::WaitAny(const std::vector<ChildProcess*>& children, int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<ChildProcess*> polled;
  for (ChildProcess* c : children) {
    if (c->Ready()) return;
    if (c->started_ && !c->ended_ && c->out_ >= 0) {
      fds.push_back({c->out_, POLLIN, 0});
      polled.push_back(c);
    }
  }
  if (fds.empty()) return;
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents) polled[i]->Fill(0);
}

void ChildProcess::Kill() {
  if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

std::string ChildProcess::Wait() {
  if (waited_ || pid_ <= 0) {
    waited_ = true;
    return {};
  }
  waited_ = true;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) return "crashed with " + SignalName(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return {};
}

#endif

}  // namespace fmlhost

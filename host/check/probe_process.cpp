#include "probe_process.h"

#include <chrono>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fmlhost::check {

namespace {

void WriteLine(std::uintptr_t channel, const std::string& line) {
  const std::string text = line + "\n";
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(reinterpret_cast<HANDLE>(channel), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(static_cast<int>(channel), text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
#endif
}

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

int RunProbesInChild(const Plan& plan, int from, int to, std::uintptr_t channel) {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ExitWithExceptionCode);
#else
  // Faults end the child with their own signal, whatever handlers the host
  // (or a sanitizer runtime) installed.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
#endif
  for (int i = from; i < to; ++i) {
    WriteLine(channel, "B " + std::to_string(i));
    const ProbeResult r = RunProbe(plan, i);
    WriteLine(channel, (r.Pass ? "P " : "F ") + std::to_string(i) + (r.Pass ? "" : " " + r.Message));
  }
  return 0;
}

ProbeChild::~ProbeChild() {
  if (!waited_) {
    Kill();
    Wait();
  }
#if defined(_WIN32)
  if (pipe_) CloseHandle(pipe_);
  if (process_) CloseHandle(process_);
#else
  if (fd_ >= 0) ::close(fd_);
#endif
}

ProbeChild::Read ProbeChild::NextLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return Read::Line;
    }
    if (ended_) return Read::End;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return Read::Timeout;
    if (!Fill(static_cast<int>(left)) && !ended_) return Read::Timeout;
  }
}

#if defined(_WIN32)

bool ProbeChild::Start(const Plan& plan, int from, int to, std::string& error) {
  char exe[MAX_PATH * 4];
  const DWORD len = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (len == 0 || len >= sizeof exe) {
    error = "cannot find the current program";
    return false;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    error = "cannot create a pipe";
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string cmd = std::string("\"") + exe + "\" " + kProbeArgument + " " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)) + " " + std::to_string(from) + " " +
                    std::to_string(to) + " " + (plan.Fuzz ? "1" : "0") + " " + std::to_string(plan.Seed) + " " +
                    std::to_string(plan.FuzzRuns) + " \"" + plan.Plugin + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessA(exe, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    error = "CreateProcess failed with error " + std::to_string(GetLastError());
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pipe_ = readEnd;
  return true;
}

bool ProbeChild::Fill(int timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &avail, nullptr)) {
      ended_ = true;  // the child's end is closed and everything was read
      return false;
    }
    if (avail > 0) {
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(pipe_, chunk, avail < sizeof chunk ? avail : sizeof chunk, &got, nullptr) || got == 0) {
        ended_ = true;
        return false;
      }
      buffer_.append(chunk, got);
      return true;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
    // No anonymous-pipe wait with a timeout: poll, waking early when the child ends.
    WaitForSingleObject(process_, 2);
  }
}

void ProbeChild::Kill() {
  if (process_ && !waited_) TerminateProcess(process_, 1);
}

std::string ProbeChild::Wait() {
  waited_ = true;
  if (!process_) return {};
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (code == 0) return {};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  if (code >= 0xC0000000u || code == 0x80000003u) return "crashed with exception " + std::string(hex) + " (" + ExceptionName(code) + ")";
  return "exited with status " + std::to_string(code);
}

#else

bool ProbeChild::Start(const Plan& plan, int from, int to, std::string& error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunProbesInChild(plan, from, to, static_cast<std::uintptr_t>(fds[1]));
    ::_exit(0);  // none of the host's exit handlers run in the child
  }
  ::close(fds[1]);
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

bool ProbeChild::Fill(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void ProbeChild::Kill() {
  if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

std::string ProbeChild::Wait() {
  waited_ = true;
  if (pid_ <= 0) return {};
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) return "crashed with " + SignalName(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return {};
}

#endif

}  // namespace fmlhost::check

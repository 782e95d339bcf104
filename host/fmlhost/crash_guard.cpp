#include "crash_guard.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fmlhost {
namespace {

volatile const char* g_phase = "starting";
volatile int g_bar = -1;

// Only async-signal-safe calls from here on: no stdio, no allocation.
void Put(const char* s) {
  std::size_t n = std::strlen(s);
#if defined(_WIN32)
  _write(2, s, static_cast<unsigned>(n));
#else
  ssize_t r = write(2, s, n);
  (void)r;
#endif
}

void PutNumber(long long v) {
  char b[24];
  int i = 23;
  b[i] = '\0';
  bool neg = v < 0;
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    b[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) b[--i] = '-';
  Put(b + i);
}

void Report(const char* what, unsigned long long code, bool hex) {
  Put("fmlhost: the plug-in crashed (");
  Put(what);
  if (hex) {
    char b[11] = "0x00000000";
    for (int k = 0; k < 8; ++k) b[9 - k] = "0123456789abcdef"[(code >> (4 * k)) & 15];
    Put(" ");
    Put(b);
  } else {
    Put(" ");
    PutNumber(static_cast<long long>(code));
  }
  Put(") ");
  Put(const_cast<const char*>(g_phase));
  if (g_bar >= 0) {
    Put(" ");
    PutNumber(g_bar);
  }
  Put("\n");
}

#if defined(_WIN32)
LONG WINAPI Filter(EXCEPTION_POINTERS* info) {
  Report("exception", info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0, true);
  TerminateProcess(GetCurrentProcess(), kExitCrash);
  return EXCEPTION_EXECUTE_HANDLER;
}
#else
void Handler(int sig) {
  Report("signal", static_cast<unsigned long long>(sig), false);
  _exit(kExitCrash);
}
#endif

}  // namespace

void InstallCrashGuard() {
#if defined(_WIN32)
  SetUnhandledExceptionFilter(Filter);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
  // Own stack, so that a stack overflow in the plug-in is reported too.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_handler = Handler;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
#endif
}

void SetCrashPhase(const char* phase, int bar) {
  g_phase = phase;
  g_bar = bar;
}

void SetCrashBar(int bar) { g_bar = bar; }

}  // namespace fmlhost

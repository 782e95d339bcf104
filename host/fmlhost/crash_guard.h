// Turns a crash inside the plug-in into a message that says where the run
// was (which bar, or which phase) and a non-zero exit.
#pragma once

namespace fmlhost {

inline constexpr int kExitCrash = 3;

// Installs the handlers (SIGSEGV and friends on Linux, an unhandled-exception
// filter on Windows). Call once.
void InstallCrashGuard();
// What the process is doing; `phase` must be a string literal. A bar index of
// -1 means the phase is not a bar step.
void SetCrashPhase(const char* phase, int bar = -1);
void SetCrashBar(int bar);  // cheap: one store per bar

}  // namespace fmlhost

// Fresh memory for every timed run. A plug-in in a new host process takes
// its history from pages the system has never given the process; the C
// library, however, keeps memory freed by a previous run wherever it cannot
// shrink the heap from the top, so later runs in one process would reuse
// warm pages for a share that depends on what else was freed. Each timed run
// starts by handing all freed memory back to the system (glibc's
// malloc_trim, which also releases free pages inside the heap), so that every
// run pays the first touch of its memory, as in a fresh process. `--warm`
// keeps freed memory instead: the figures of a host that reuses it, like the
// optimiser's workers.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

#include <climits>

namespace bench {

inline bool& KeepFreedMemory() {
  static bool keep = false;
  return keep;
}

inline void KeepFreedMemoryFromNowOn() {
  KeepFreedMemory() = true;
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

inline void ReturnFreedMemory() {
  if (KeepFreedMemory()) return;
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();  // the C runtime's heap; the system heap decides what it keeps
#endif
}

}  // namespace bench

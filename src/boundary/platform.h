// Build-wide guarantees of the plug-in: a 32-bit process, binary64 doubles.
#pragma once

#include <cfloat>

static_assert(sizeof(void*) == 4, "the plug-in runs in a 32-bit host process; build for i686");
static_assert(sizeof(int) == 4 && sizeof(double) == 8 && sizeof(float) == 4);
#if !defined(__SSE2_MATH__)
#error "build with -msse2 -mfpmath=sse: x87 intermediates change which bars cross"
#endif

#if defined(_WIN32)
#define FML_EXPORT extern "C"
#else
#define FML_EXPORT extern "C" __attribute__((visibility("default")))
#endif

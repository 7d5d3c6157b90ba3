// An About library without the export the host asks for.
#include "../satellites/TestService.h"
#include "rtl/Platform.h"

namespace {
struct TLifetime {
  TLifetime() { hosttest::Journal("Velmora load"); }
  ~TLifetime() { hosttest::Journal("Velmora unload"); }
} GLifetime;
}  // namespace

extern "C" ZANT_EXPORT int ShowSomethingElse() { return 0; }

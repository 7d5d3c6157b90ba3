// A support library as they lie in "Plugins/" (such as Portavel): no InitPlugin, so the host never loads it.
#include "TestService.h"
#include "rtl/Platform.h"

namespace {
// Would show in the journal if the library's code ever ran.
struct TLifetime {
  TLifetime() { hosttest::Journal("Support load"); }
} GLifetime;
}  // namespace

extern "C" ZANT_EXPORT int SupportVersion() { return 1; }

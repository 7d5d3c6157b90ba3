// The engine's log sink.
#include "Tools.LOG.h"

#include <fcntl.h>

#include <cstdio>

#include "rtl/DateTime.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Modules.h"

namespace zant::sbom {

namespace {
// Hands a log line to the registered callback as UTF-16, or writes it with a time stamp to
// standard output when no callback is set and the process counts as a console one. The whole
// process shares this one pointer, and setting it to null brings the console path back.
TSBOMLogCallback GLogCallback = nullptr;
}

void SetLogCallback(TSBOMLogCallback callback) { GLogCallback = callback; }
TSBOMLogCallback GetLogCallback() { return GLogCallback; }

std::string ConsoleLogLine(std::string_view text) {
  std::string line = "[SBOM] [" + rtl::FormatDateTime("hh:nn:ss.zzz", rtl::Now()) + "] ";
  line.append(text);
  return line;
}

bool IsConsoleProcess() {
  // F_GETFD fails on a closed descriptor, which tests standard output without writing to it.
  if (::fcntl(1, F_GETFD) == -1) return false;
  return rtl::ExtractFileName(win::GetModuleFileName(nullptr)) != "headless-ide";
}

void LogLine(std::string_view text) {
  // The exports log from inside their own exception handlers, so nothing may leave here.
  try {
    // The local copy makes the test and the call use the same pointer.
    if (TSBOMLogCallback callback = GLogCallback) {
      std::u16string wide = rtl::Utf8ToUtf16(text);
      callback(wide.c_str());
      return;
    }
    if (!IsConsoleProcess()) return;
    std::string line = ConsoleLogLine(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  } catch (...) {
  }
}

}  // namespace zant::sbom

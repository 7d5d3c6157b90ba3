// How the headless IDE calls into foreign code (notifiers, sub-views, wizards), reads the files it is given and
// logs what it does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "rtl/Files.h"

namespace ide::detail {

// The largest file the IDE reads whole (a unit, form, project, group or script). It reads them on the main
// thread, where a file of hundreds of megabytes would stop everything for many seconds: a larger one is refused
// with rtl::EFileTooLarge before a byte is read. FIFOs and devices are refused by the reader itself.
inline constexpr int64_t kMaxReadFileBytes = 32 * 1024 * 1024;
inline std::string ReadFileBytes(const std::string& path) { return rtl::ReadFileBytes(path, kMaxReadFileBytes); }
inline std::string ReadFileText(const std::string& path) { return rtl::ReadFileText(path, kMaxReadFileBytes); }

inline void Log(const std::string& text) { std::fprintf(stderr, "headless-ide: %s\n", text.c_str()); }

// Runs a call into foreign code; what it raises is logged, never passed back into the IDE.
template <class F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log(std::string(what) + " raised: " + e.what());
  } catch (...) {
    Log(std::string(what) + " raised an unknown exception");
  }
}

}  // namespace ide::detail

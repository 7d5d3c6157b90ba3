// How the headless IDE calls into foreign code (notifiers, sub-views, wizards) and logs what it does.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

namespace ide::detail {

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

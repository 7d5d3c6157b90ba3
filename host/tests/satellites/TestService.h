// What the test satellites and the tests share: a service the satellites register and the journal they write.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rtl/Interface.h"

namespace hosttest {

// Registered by a satellite while it is loaded; Owner names the satellite.
struct ITestService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{5E0F3B1C-7A2D-4C86-9E41-3B6D8A2F1C07}");
  virtual std::string Owner() = 0;
};

// One line per event in the file that ZANT_TEST_JOURNAL names: "<module> <event>". Appending from
// constructors and destructors of libraries shows what ran and in which order.
inline void Journal(const std::string& line) {
  const char* path = std::getenv("ZANT_TEST_JOURNAL");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace hosttest

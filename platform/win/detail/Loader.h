// What the dynamic loader knows about one loaded module, looked up safely from a handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/Types.h"

namespace win::detail {

struct TLoadedModule {
  uintptr_t Base = 0;   // load bias: file addresses plus Base are memory addresses
  std::string Path;     // absolute path of the file
  struct TSegment {
    uintptr_t Start;
    size_t Size;
  };
  std::vector<TSegment> Segments;  // the loaded (PT_LOAD) ranges in memory
};

// Fills info for a module that is loaded right now; false when the handle names none. nullptr: the main program.
bool LookupLoadedModule(HMODULE module, TLoadedModule& info);

}  // namespace win::detail

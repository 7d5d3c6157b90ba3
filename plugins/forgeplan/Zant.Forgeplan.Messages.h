// Counting the compiler's errors, warnings and hints in the IDE's message window after a build step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zant::forgeplan {

struct TMessageCounts {
  bool Known = false;  // false: the window could not be read and the counts mean nothing
  int32_t Errors = 0;
  int32_t Warnings = 0;
  int32_t Hints = 0;
};

// The most lines that are counted; a longer window gives up rather than being read slowly.
inline constexpr size_t kMaxMessageLines = 50000;

class TBuildMessageReader {
 public:
  TMessageCounts ReadCounts() const;
  // The classification alone, over lines already read.
  static TMessageCounts Classify(const std::vector<std::string>& ALines);
};

}  // namespace zant::forgeplan

// Sort keys of the manual todo order: short base-36 strings whose ordinal order is the display order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"

namespace zant::tlane {

// No key fits where one was asked for (or a key holds characters outside the alphabet): the order needs a
// rebalance. The message says which keys and advises it.
RTL_EXCEPTION(ELexoRankExhausted, rtl::Exception);

// Keys over "0123456789abcdefghijklmnopqrstuvwxyz", compared ordinally ("a" < "a0" < "a1" < "b"). An empty key
// is an open end. Stateless; every function may run on any thread.
class TLexoRank {
 public:
  TLexoRank() = delete;

  // A key strictly above AKeyBefore and, when AKeyAfter is not empty, strictly below it. Raises
  // ELexoRankExhausted for characters outside the alphabet, for an upper bound with no room below it (after its
  // trailing "0"s are stripped) or at or below the lower bound.
  static std::string KeyBetween(std::string_view AKeyBefore, std::string_view AKeyAfter);
  // ACount strictly ascending keys spread over the key space (none ends in "0"): one character up to 34 keys,
  // one fixed width from 35 on. Empty for ACount <= 0. Never raises.
  static std::vector<std::string> InitialKeys(int ACount);
  // True when a key is longer than AThreshold characters.
  static bool NeedsRebalance(const std::vector<std::string>& AKeys, int AThreshold);
  // The keys a rebalance of ACount todos gives: InitialKeys (ACount).
  static std::vector<std::string> Rebalance(int ACount) { return InitialKeys(ACount); }

 private:
  static bool IsValidKey(std::string_view AKey);
  static std::string Midpoint(std::string_view A, std::string_view B, bool ABounded);
};

}  // namespace zant::tlane

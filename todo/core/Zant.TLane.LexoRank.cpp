// LexoRank keys: the midpoint between two keys and evenly spread initial keys.
#include "Zant.TLane.LexoRank.h"

#include "rtl/Format.h"

namespace zant::tlane {
namespace {

// Builds short strings that sort between two others, and whole sets of evenly spread ones.
// KeyBetween checks and trims its bounds, has the recursive Midpoint build a candidate and
// compares that with both bounds before returning it. InitialKeys works arithmetically instead,
// with single digits or through ToBase36. Comparing keys as plain strings works because the
// alphabet ascends in ASCII.
constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kBase = 36;

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return c - 'a' + 10;
}

char CharOf(int digit) { return kAlphabet[static_cast<size_t>(digit)]; }

// Base 36, most significant digit first, left-padded with "0" to AWidth characters.
std::string ToBase36(int64_t AValue, int AWidth) {
  // The fixed width makes string order equal numeric order: 37 in width 2 gives "11". AValue must
  // be below 36^AWidth, or its high digits are lost.
  std::string digits(static_cast<size_t>(AWidth), '0');
  for (int i = AWidth - 1; i >= 0 && AValue > 0; --i) {
    digits[static_cast<size_t>(i)] = CharOf(static_cast<int>(AValue % kBase));
    AValue /= kBase;
  }
  return digits;
}

}  // namespace

bool TLexoRank::IsValidKey(std::string_view AKey) {
  for (char c : AKey)
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

// Needs A below B and B without a trailing "0", which KeyBetween ensures. The last digit written
// is never "0", so room remains below the result: "a" and "a1" give "a0i".
std::string TLexoRank::Midpoint(std::string_view A, std::string_view B, bool ABounded) {
  if (ABounded) {
    // The common prefix, where A counts as padded with "0".
    size_t n = 0;
    while (n < B.size() && (n < A.size() ? A[n] : '0') == B[n]) ++n;
    if (n > 0) {
      const std::string_view restA = n < A.size() ? A.substr(n) : std::string_view();
      return std::string(B.substr(0, n)) + Midpoint(restA, B.substr(n), true);
    }
  }
  const int dA = A.empty() ? 0 : DigitOf(A[0]);
  const int dB = ABounded ? (B.empty() ? 0 : DigitOf(B[0])) : kBase;
  // With a gap of two or more, the rounded-up middle lies strictly inside: "y" and an open end
  // give (34 + 36 + 1) / 2 = 35, "z".
  if (dB - dA >= 2) return std::string(1, CharOf((dA + dB + 1) / 2));
  // Neighbouring first digits.
  if (ABounded && B.size() > 1) return std::string(1, B[0]);
  // Keeping A's digit already puts the result below B, so the bound is dropped and only the rest
  // of A must be exceeded: "a" and "b" give "ai".
  const std::string_view restA = A.empty() ? std::string_view() : A.substr(1);
  return std::string(1, CharOf(dA)) + Midpoint(restA, std::string_view(), false);
}

std::string TLexoRank::KeyBetween(std::string_view AKeyBefore, std::string_view AKeyAfter) {
  if (!IsValidKey(AKeyBefore) || !IsValidKey(AKeyAfter))
    throw ELexoRankExhausted(rtl::Format(
        "Sort key \"%s\" or \"%s\" contains characters outside 0-9/a-z - rebalance the order.", AKeyBefore, AKeyAfter));
  std::string_view upper = AKeyAfter;
  while (!upper.empty() && upper.back() == '0') upper.remove_suffix(1);
  // Taken from the untrimmed key: an upper bound of "0" trims to nothing and must raise, not
  // become an open end.
  const bool bounded = !AKeyAfter.empty();
  if (bounded && (upper.empty() || !(AKeyBefore < upper)))
    throw ELexoRankExhausted(rtl::Format("No sort key fits between \"%s\" and \"%s\" - rebalance the order.",
                                         AKeyBefore, AKeyAfter));
  std::string result = Midpoint(AKeyBefore, upper, bounded);
  if (std::string_view(result) > AKeyBefore && (!bounded || std::string_view(result) < AKeyAfter)) return result;
  throw ELexoRankExhausted(rtl::Format("Sort key \"%s\" does not lie between \"%s\" and \"%s\" - rebalance the order.",
                                       result, AKeyBefore, AKeyAfter));
}

std::vector<std::string> TLexoRank::InitialKeys(int ACount) {
  std::vector<std::string> keys;
  if (ACount <= 0) return keys;
  keys.reserve(static_cast<size_t>(ACount));
  if (ACount == 1) {
    keys.emplace_back("h");
    return keys;
  }
  if (ACount <= 34) {
    // Digits 1 to 34 (1 .. y): 0 and z stay free, so a key always fits before the first and after the last.
    const double step = 33.0 / (ACount - 1);
    for (int i = 0; i < ACount; ++i) {
      int64_t digit = rtl::Round(i * step) + 1;
      if (digit > 34) digit = 34;
      keys.emplace_back(1, CharOf(static_cast<int>(digit)));
    }
    return keys;
  }
  // One fixed width whose keys not ending in "0" are at least twice as many as needed.
  int width = 2;
  int64_t space = int64_t(kBase) * kBase;
  const int64_t needed = (int64_t(ACount) + 1) * 2;
  while (space - space / kBase < needed && width < 8) {
    ++width;
    space *= kBase;
  }
  const double step = static_cast<double>(space - 2) / (static_cast<double>(ACount) + 1);
  int64_t prev = 0;
  for (int i = 0; i < ACount; ++i) {
    int64_t v = rtl::Round((i + 1) * step + 1.0);
    if (v <= prev) v = prev + 1;
    // Avoids a trailing "0": 72 ("20") becomes 73 ("21"). The test against prev keeps the next key
    // above it.
    if (v % kBase == 0) v += 1;
    if (v > space - 2) v = space - 2;
    prev = v;
    keys.push_back(ToBase36(v, width));
  }
  return keys;
}

bool TLexoRank::NeedsRebalance(const std::vector<std::string>& AKeys, int AThreshold) {
  for (const std::string& key : AKeys)
    if (static_cast<int64_t>(key.size()) > AThreshold) return true;
  return false;
}

}  // namespace zant::tlane

// Splits the code of a fenced block into coloured tokens for six languages named by the block's info string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zant::complib {

enum class TMdTokenKind : uint8_t { tkDefault, tkKeyword, tkString, tkComment, tkNumber, tkDirective, tkSymbol };
using enum TMdTokenKind;

struct TMdToken {
  TMdTokenKind Kind = tkDefault;
  std::u16string Text;
  bool operator==(const TMdToken&) const = default;
};

using TMdTokenArray = std::vector<TMdToken>;

class TMdHighlighter {
 public:
  // Tokens in text order whose texts joined give aCode back, none of them empty. A language that is not
  // recognised (the empty one too) gives one tkDefault token holding the whole code, even empty code.
  // Keeps no state between calls; safe to call from any thread.
  static TMdTokenArray Tokenize(std::u16string_view aCode, std::u16string_view aLanguage);
};

}  // namespace zant::complib

// The Markdown parser: block structure, link reference definitions and the inline rules, producing a TMdNode tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Zant.CompLib.Markdown.Types.h"

namespace zant::complib {

class TMdParser {
 public:
  // Markdown reaches the parser from notes that outside programs write, so containers (block quotes, list
  // items) and inline nesting (links, emphasis, strike-through) are bounded. Content below the bound is kept
  // as text of the innermost node: at the bound, block quote and list markers are paragraph text, and the
  // content of a nested link, emphasis or strike-through becomes one text child.
  static constexpr int MaxNestingDepth = 64;

  using TLinkRefs = std::unordered_map<std::u16string, TMdLinkRef>;

  TMdParser();
  ~TMdParser();
  TMdParser(const TMdParser&) = delete;
  TMdParser& operator=(const TMdParser&) = delete;

  // The definitions of the last parsed text, under their lower-cased labels.
  const TLinkRefs& LinkRefs() const { return FLinkRefs; }

  // A new ntDocument root that the caller owns. Never fails: whatever is not recognised becomes paragraph text;
  // a text that is empty after trimming gives a root without children.
  std::unique_ptr<TMdNode> Parse(std::u16string_view aMarkdown);

 private:
  struct TInlineState;
  using TLines = std::vector<std::u16string_view>;

  void CollectLinkRefs(TLines& lines);
  void BlockLoop(const TLines& lines, TMdNode* parent, int depth);
  size_t TryBlockRule(const TLines& lines, size_t i, TMdNode* parent, int depth);
  size_t ParseBlockquote(const TLines& lines, size_t i, TMdNode* parent, int depth);
  size_t ParseList(const TLines& lines, size_t i, TMdNode* parent, int depth);

  void InlinePass(TMdNode* node);
  // A text child whose text is a view of memory of the parse's store.
  static void AddStoredText(TMdNode* parent, std::u16string_view storedText);
  void ParseInlines(TInlineState& st, TMdNode* node, size_t begin, size_t end, int depth);
  // Appends a nested node's content: parsed below the bound, one text child at it.
  void ParseNested(TInlineState& st, TMdNode* node, size_t begin, size_t end, int depth);
  const TMdLinkRef* FindRef(std::u16string_view label);

  TLinkRefs FLinkRefs;
  // Scratch reused from text to text, so parsing many small paragraphs does not allocate for them each time.
  std::u16string FLabelScratch;
  std::u16string FTextScratch;
  std::vector<std::u16string_view> FPending;
  std::vector<TLines> FLineScratch;  // by container depth
  std::vector<std::u16string> FCells;
  std::vector<TMdTextAlign> FAligns;
  std::vector<uint32_t> FBracketMatch;
  std::vector<uint32_t> FBracketStack;
  std::vector<uint32_t> FParenDrop;
};

}  // namespace zant::complib

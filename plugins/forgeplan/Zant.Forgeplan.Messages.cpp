// Message counting. The IDE offers no service for the message window's lines, so they are read from the
// window's first tree (the "Build" group).
#include "Zant.Forgeplan.Messages.h"

#include <optional>

#include "rtl/RegEx.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace zant::forgeplan {
namespace {

// The lines in window order; nothing when the window is missing, cannot be walked or holds too many.
std::optional<std::vector<std::string>> ReadMessageLines() {
  vcl::TCustomForm* view = nullptr;
  for (int i = 0; i < vcl::Screen->FormCount() && !view; ++i)
    if (vcl::TCustomForm* form = vcl::Screen->Forms(i); form && form->ClassName() == "TMessageViewForm") view = form;
  if (!view) return std::nullopt;
  auto* tree = dynamic_cast<vcl::TTreeView*>(view->FindComponent("MessageTreeView0"));
  if (!tree) return std::nullopt;
  // Depth first, in window order; each node is reached by its position, so a long window is read in one pass.
  std::vector<std::string> lines;
  std::vector<vcl::TTreeNode*> stack;
  for (int root = tree->Items()->RootCount() - 1; root >= 0; --root) stack.push_back(tree->Items()->Root(root));
  while (!stack.empty()) {
    vcl::TTreeNode* node = stack.back();
    stack.pop_back();
    if (!node) return std::nullopt;
    if (lines.size() >= kMaxMessageLines) return std::nullopt;
    lines.push_back(node->Text());
    for (int child = node->Count() - 1; child >= 0; --child) stack.push_back(node->Item(child));
  }
  return lines;
}

}  // namespace

TMessageCounts TBuildMessageReader::Classify(const std::vector<std::string>& ALines) {
  static const rtl::TRegEx kTag(R"(\[dcc\w*\s+(Fataler Fehler|Fatal Error|Fehler|Error|Warnung|Warning|Hinweis|Hint)\])",
                                rtl::roIgnoreCase);
  TMessageCounts counts;
  counts.Known = true;
  for (auto& line : ALines) {
    rtl::TMatch m = kTag.Match(line);
    if (!m.Success()) continue;
    const std::string word = rtl::LowerCase(m.Groups()[1].Value());
    if (word == "warnung" || word == "warning") ++counts.Warnings;
    else if (word == "hinweis" || word == "hint") ++counts.Hints;
    else ++counts.Errors;
  }
  return counts;
}

TMessageCounts TBuildMessageReader::ReadCounts() const {
  std::optional<std::vector<std::string>> lines;
  try {
    lines = ReadMessageLines();
  } catch (...) {
    lines.reset();
  }
  return lines ? Classify(*lines) : TMessageCounts{};
}

}  // namespace zant::forgeplan

// The Messages window's lines.
#include "Zant.MCP.Tool.MessageView.Helper.h"

#include <algorithm>

#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"

namespace zant::mcp {

// Finds the Messages window and its trees by class and component name, then reads a tree's lines
// either whole from the first node or in part from the last one. The readers empty ALines first,
// so a control that is no tree leaves it empty.
vcl::TCustomForm* GetMessageViewForm() { return FindFormByClassName("TMessageViewForm"); }

std::vector<vcl::TComponent*> GetMessageTreeViews(vcl::TCustomForm* AForm) {
  std::vector<vcl::TComponent*> trees;
  for (int i = 0; AForm && i < AForm->ComponentCount(); ++i)
    if (vcl::TComponent* c = AForm->Components(i); c && rtl::StartsText("MessageTreeView", c->Name()))
      trees.push_back(c);
  return trees;
}

bool ReadMessageViewLines(vcl::TComponent* ATree, std::vector<std::string>& ALines) {
  ALines.clear();
  auto* tree = dynamic_cast<vcl::TTreeView*>(ATree);
  if (!tree) return false;
  for (vcl::TTreeNode* node = tree->Items()->GetFirstNode(); node; node = node->GetNext())
    ALines.push_back(node->Text());
  return true;
}

int64_t MessageViewLineCount(vcl::TComponent* ATree) {
  auto* tree = dynamic_cast<vcl::TTreeView*>(ATree);
  return tree ? tree->Items()->Count() : -1;
}

bool ReadMessageViewTail(vcl::TComponent* ATree, int64_t ASkip, int64_t ACount, std::vector<std::string>& ALines) {
  ALines.clear();
  auto* tree = dynamic_cast<vcl::TTreeView*>(ATree);
  if (!tree) return false;
  vcl::TTreeNodes* items = tree->Items();
  vcl::TTreeNode* node = items->RootCount() > 0 ? items->Root(items->RootCount() - 1) : nullptr;
  while (node && node->Count() > 0) node = node->GetLastChild();
  for (int64_t i = 0; node && i < ASkip; ++i) node = node->GetPrev();
  for (int64_t i = 0; node && i < ACount; ++i, node = node->GetPrev()) ALines.push_back(node->Text());
  std::reverse(ALines.begin(), ALines.end());
  return true;
}

}  // namespace zant::mcp

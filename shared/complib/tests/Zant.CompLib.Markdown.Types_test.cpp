// Tests of the Markdown node: construction defaults, ownership of children and release of deep trees.
#include <gtest/gtest.h>

#include "Zant.CompLib.Markdown.Types.h"
#include "rtl/Exception.h"

namespace zant::complib {
namespace {

// Builds small node trees by hand, without the parser, and checks the rules callers of TMdNode
// rely on. A parent owns its children, so AddChild and AddTextChild return plain pointers that
// stay usable only while the node is in the tree. The Children() list adds, finds and removes
// nodes and keeps their order. The last test covers release of a chain far deeper than the call
// stack could follow.
TEST(TMdNode, NewNodeHasItsDefaults) {
  TMdNode parent(ntDocument, nullptr);
  TMdNode n(ntOrderedList, &parent);
  EXPECT_EQ(n.NodeType(), ntOrderedList);
  EXPECT_EQ(n.Parent(), &parent);
  EXPECT_EQ(n.ChildCount(), 0);
  EXPECT_EQ(n.ListStart(), 1);
  EXPECT_EQ(n.Align(), mdaLeft);
  EXPECT_EQ(n.HeadingLevel(), 0);
  EXPECT_FALSE(n.IsLoose() || n.Checked() || n.IsHeader());
  EXPECT_TRUE(n.Text().empty() && n.URL().empty() && n.Title().empty() && n.Language().empty() &&
              n.FootnoteId().empty());
  // Create does not insert the node into its parent.
  EXPECT_EQ(parent.ChildCount(), 0);
}

// The first and last checks of the two groups pin their numbers. A kind put before ntText without
// a number of its own would move ntText from 14 to 15 and fail here.
TEST(TMdNode, KindOrdinalsAreFixed) {
  EXPECT_EQ(static_cast<int>(ntDocument), 0);
  EXPECT_EQ(static_cast<int>(ntFootnoteDefinition), 13);
  EXPECT_EQ(static_cast<int>(ntText), 14);
  EXPECT_EQ(static_cast<int>(ntInlineHTML), 25);
}

TEST(TMdNode, AddChildAndAddTextChildAppendOwnedChildren) {
  TMdNode root(ntDocument, nullptr);
  TMdNode* p = root.AddChild(ntParagraph);
  // An empty text still makes a node, which is why p ends with two children and not one.
  TMdNode* t = p->AddTextChild(u"");
  TMdNode* u = p->AddTextChild(u"x");
  ASSERT_EQ(root.ChildCount(), 1);
  EXPECT_EQ(root.GetChild(0), p);
  EXPECT_EQ(p->Parent(), &root);
  EXPECT_EQ(t->NodeType(), ntText);
  EXPECT_EQ(t->Text(), u"");
  EXPECT_EQ(u->Text(), u"x");
  EXPECT_EQ(p->ChildCount(), 2);
}

TEST(TMdNode, GetChildOutsideTheRangeRaises) {
  TMdNode root(ntDocument, nullptr);
  root.AddChild(ntParagraph);
  // With one child the only valid index is 0, so 1 is the first index past the end and -1 the
  // first below it.
  EXPECT_THROW(root.GetChild(1), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(root.GetChild(-1), rtl::EArgumentOutOfRangeException);
  // Insert has its own bound: position 3 in a list of one child would leave a gap, so it raises
  // too.
  EXPECT_THROW(root.Children().Insert(3, std::make_unique<TMdNode>(ntText, nullptr)),
               rtl::EArgumentOutOfRangeException);
}

// Removal must free the subtree (LeakSanitizer reports it otherwise) and keep the siblings in order.
TEST(TMdNode, RemovingAChildFreesItsSubtreeAndKeepsTheOthers) {
  TMdNode root(ntDocument, nullptr);
  TMdNode* a = root.AddChild(ntParagraph);
  TMdNode* b = root.AddChild(ntBlockquote);
  b->AddChild(ntParagraph)->AddTextChild(u"deep");
  TMdNode* c = root.AddChild(ntHorizontalRule);
  // Remove returns the position the node had, here 1. After this line b points to freed memory, so
  // only a and c are used.
  EXPECT_EQ(root.Children().Remove(b), 1);
  ASSERT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.GetChild(0), a);
  EXPECT_EQ(root.GetChild(1), c);
  // The node is made with no parent; Insert takes it over and sets its parent to root.
  TMdNode* inserted = root.Children().Insert(1, std::make_unique<TMdNode>(ntText, nullptr));
  EXPECT_EQ(inserted->Parent(), &root);
  EXPECT_EQ(root.Children().IndexOf(inserted), 1);
  // Deleting a, at 0, moves the inserted node from 1 to 0.
  root.Children().Delete(0);
  EXPECT_EQ(root.GetChild(0), inserted);
  root.Children().Clear();
  EXPECT_EQ(root.ChildCount(), 0);
}

TEST(TMdNode, FreeingAVeryDeepTreeDoesNotRecurse) {
  auto root = std::make_unique<TMdNode>(ntDocument, nullptr);
  TMdNode* n = root.get();
  // Each pass descends into the node just added, so this is one chain 200,000 levels deep and not
  // a wide tree.
  for (int i = 0; i < 200'000; ++i) n = n->AddChild(i % 2 ? ntBlockquote : ntListItem);
  n->AddTextChild(u"bottom");
  root.reset();  // a recursive release would overflow the stack here
}

}  // namespace
}  // namespace zant::complib

// The DFM snapshot stack: ten per form, newest first, forms apart, names ignoring case.
#include <gtest/gtest.h>

#include "Zant.MCP.Tool.DesignerSetDfmText.h"

namespace zant::mcp {
namespace {

TEST(TDfmSnapshotManager, KeepsTheTenNewestPerFormAndPopsNewestFirst) {
  TDfmSnapshotManager m;
  m.Push("/p/Other.pas", "other");
  for (int i = 1; i <= 11; ++i) {
    m.Push(i % 2 ? "/p/Main.pas" : "/P/MAIN.PAS", "text" + std::to_string(i));
    EXPECT_EQ(m.CountFor("/p/main.pas"), std::min(i, 10));
  }
  EXPECT_EQ(m.CountFor("/p/Other.pas"), 1);
  std::string text;
  for (int i = 11; i >= 2; --i) {
    ASSERT_TRUE(m.Pop("/p/Main.pas", text));
    EXPECT_EQ(text, "text" + std::to_string(i));
  }
  EXPECT_FALSE(m.Pop("/p/Main.pas", text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(m.Pop("/p/other.PAS", text));
  EXPECT_EQ(text, "other");
}

}  // namespace
}  // namespace zant::mcp

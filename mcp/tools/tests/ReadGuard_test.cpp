// The read guard's prints: per session, shared without a session id, file names folded to lower case.
#include <gtest/gtest.h>

#include "Zant.MCP.Editor.ReadGuard.h"
#include "Zant.MCP.SessionContext.h"

namespace zant::mcp {
namespace {

TEST(ReadGuard, Fnv1a64MatchesThePublishedValues) {
  EXPECT_EQ(Fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(Fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171F73967E8ull);
}

TEST(ReadGuard, PrintsPerSessionAndShared) {
  std::string error;
  MarkRead("rg-one", "C:/Src/Unit1.pas", "text");
  EXPECT_TRUE(CheckUnchanged("rg-one", "c:/src/UNIT1.PAS", "text", error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(CheckUnchanged("rg-one", "C:/Src/Unit1.pas", "text!", error));
  EXPECT_EQ(error.rfind("Unit1.pas changed since this session last read it", 0), 0u);
  EXPECT_FALSE(CheckUnchanged("rg-two", "C:/Src/Unit1.pas", "text", error));
  EXPECT_EQ(error.rfind("Unit1.pas has not been read from the IDE buffer in this session.", 0), 0u);
  EXPECT_TRUE(CheckUnchanged("rg-two", "", "anything", error));

  MarkRead("", "shared.pas", "s");
  EXPECT_TRUE(CheckUnchanged("  ", "SHARED.pas", "s", error));
  MarkRead("x", "", "ignored");

  TMCPSession* session = nullptr;
  ASSERT_TRUE(SessionList().TryGet("rg-one", session));
  EXPECT_TRUE(session->Data.count("editor.readguard.prints"));
  EXPECT_FALSE(SessionList().TryGet("  ", session));  // no session for a blank id
  SessionList().Remove("rg-one");
  EXPECT_FALSE(CheckUnchanged("rg-one", "C:/Src/Unit1.pas", "text", error));  // gone with its session
}

}  // namespace
}  // namespace zant::mcp

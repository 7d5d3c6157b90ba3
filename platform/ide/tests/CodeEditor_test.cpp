// The code editor's gutter: which lines produce code, and the marks a compile leaves.
#include "ide/CodeEditor.h"

#include <gtest/gtest.h>

namespace ide {
namespace {

TEST(CodeLines, RoutineBodiesAndSectionsButNotDeclarationsCommentsOrBlanks) {
  // The trailing numbers are the one-based lines that the expected lists use; the last comment
  // spans two lines in a single literal, so it takes both 16 and 17.
  const std::string unit =
      "unit U;\r\n"                          // 1
      "interface\r\n"                        // 2
      "procedure P;\r\n"                     // 3
      "implementation\r\n"                   // 4
      "procedure P;\r\n"                     // 5
      "var\r\n"                              // 6
      "  I: Integer;\r\n"                    // 7
      "begin\r\n"                            // 8
      "  { begin end }\r\n"                  // 9
      "  I := 1; // begin\r\n"               // 10
      "\r\n"                                 // 11
      "  case I of\r\n"                      // 12
      "    1: Writeln('end');\r\n"           // 13
      "  end;\r\n"                           // 14
      "end;\r\n"                             // 15
      "(* procedure Q;\r\nbegin end; *)\r\n"  // 16, 17
      "initialization\r\n"                   // 18
      "  P;\r\n"                             // 19
      "finalization\r\n"                     // 20
      "end.\r\n";                            // 21
  EXPECT_EQ(CodeLines(unit, false), (std::vector<int>{8, 10, 12, 13, 14, 15, 18, 19, 20, 21}));
  EXPECT_EQ(CodeLines("program X;\r\nuses U;\r\nbegin\r\n  P;\r\nend.\r\n", true), (std::vector<int>{3, 4, 5}));
  // A begin in the interface section opens no code, so even the closing end. is left out.
  EXPECT_EQ(CodeLines("unit V;\r\ninterface\r\nbegin\r\nend.\r\n", false), std::vector<int>{});
}

}  // namespace
}  // namespace ide

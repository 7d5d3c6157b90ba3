// The debugger output: attached listeners hear every line until they are removed.
#include "win/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DebugOutput, ListenersHearLinesWhileAttached) {
  win::OutputDebugString("nobody listens");
  std::vector<std::string> heard;
  const int id = win::AddDebugOutputListener([&](const std::string& text) { heard.push_back(text); });
  win::OutputDebugString("[Kanban-IO] one");
  win::RemoveDebugOutputListener(id);
  win::OutputDebugString("after");
  EXPECT_EQ(heard, std::vector<std::string>{"[Kanban-IO] one"});
}

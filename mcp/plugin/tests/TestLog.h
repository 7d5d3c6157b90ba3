// Collects the MCP core's log lines during a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Zant.MCP.CoreLog.h"

namespace zant::mcp::test {

class TLogCapture {
 public:
  TLogCapture() {
    FOld = SetCoreLogSink([this](TCoreLogLevel ALevel, const std::string& AText) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back(std::string(LevelName(ALevel)) + ": " + AText);
    });
  }
  ~TLogCapture() { SetCoreLogSink(FOld); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }
  // Lines that contain the text.
  size_t Count(const std::string& AText) {
    size_t n = 0;
    for (const auto& l : Lines())
      if (l.find(AText) != std::string::npos) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FLines.clear();
  }

 private:
  static const char* LevelName(TCoreLogLevel ALevel) {
    switch (ALevel) {
      case TCoreLogLevel::Debug: return "debug";
      case TCoreLogLevel::Info: return "info";
      case TCoreLogLevel::Warning: return "warning";
      case TCoreLogLevel::Error: return "error";
    }
    return "?";
  }
  std::mutex FLock;
  std::vector<std::string> FLines;
  TCoreLogSink FOld;
};

}  // namespace zant::mcp::test

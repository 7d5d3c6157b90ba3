// Helpers of the MCP core's and tools' tests: the core's log lines, and the IDE lock held by another tool.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <thread>

#include "ZantPorts.h"
#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.IdeLock.h"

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
      case TCoreLogLevel::Error:
      case TCoreLogLevel::CallError: return "error";
    }
    return "?";
  }
  std::mutex FLock;
  std::vector<std::string> FLines;
  TCoreLogSink FOld;
};

// Another tool holding the IDE lock on its own thread for the scope.
class TLockHolder {
 public:
  explicit TLockHolder(const std::string& ATool) {
    std::promise<void> taken;
    FThread = std::thread([this, ATool, &taken] {
      TIdeLockScope lock(ATool);
      taken.set_value();
      FRelease.get_future().wait();
    });
    taken.get_future().wait();
  }
  ~TLockHolder() {
    FRelease.set_value();
    FThread.join();
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

 private:
  std::promise<void> FRelease;
  std::thread FThread;
};

using zant::test::FreePort;

}  // namespace zant::mcp::test

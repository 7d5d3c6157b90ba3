// The host's functions as a satellite sees them, for tests without the host package: log lines recorded as
// "[source] [level] message" from any thread; AddMenuItem answers nothing (a host without a suite menu).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Zant.Plugin.Contracts.h"
#include "rtl/Interface.h"

namespace zant::test {

class TRecordingMainFunctions : public rtl::TInterfacedObject<plugin::IZantMainFunctions> {
 public:
  using Lines = std::vector<std::string>;
  vcl::TMenuItem* AddMenuItem(const std::string&) override { return nullptr; }
  void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void LogDebug(const std::string& s, const std::string& m) override { Add(s, "Debug", m); }
  void LogInfo(const std::string& s, const std::string& m) override { Add(s, "Info", m); }
  void LogWarning(const std::string& s, const std::string& m) override { Add(s, "Warning", m); }
  void LogError(const std::string& s, const std::string& m) override { Add(s, "Error", m); }
  Lines Log() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLog;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FLog.clear();
  }

 private:
  void Add(const std::string& s, const std::string& level, const std::string& m) {
    std::lock_guard<std::mutex> guard(FLock);
    FLog.push_back("[" + s + "] [" + level + "] " + m);
  }
  std::mutex FLock;
  Lines FLog;
};

}  // namespace zant::test

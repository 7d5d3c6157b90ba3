// IMain: how the tools reach the plug-in's server and the build data of the last compile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "rtl/Json.h"

namespace zant::mcp {

class TMCPServer;

struct TBuildMessage {
  std::string MsgType;  // "error", "warning", "hint" or "info"
  std::string FileName;  // may be empty
  int32_t Line = 0;      // 0 when unknown
  int32_t Column = 0;    // 0 when unknown
  std::string Message;
};

// [{"type", "fileName", "line", "column", "message"}, ...] in order; ALimit below 1 takes all.
rtl::TJson BuildMessagesToJson(const std::vector<TBuildMessage>& AMessages, int32_t ALimit);

struct IMain : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D}");
  virtual TMCPServer* GetServer() = 0;
  virtual std::vector<TBuildMessage> GetBuildMessages() = 0;  // a copy
  virtual std::string GetBuildLog() = 0;
  virtual void ClearBuildData() = 0;
  virtual void Shutdown() = 0;
  // While the server runs: "notifications/resources/updated" with {"uri": AUri}.
  virtual void NotifyResourceUpdated(const std::string& AUri) = 0;
};

// The plug-in's IMain while it runs, nil before and after. Any thread.
rtl::IntfPtr<IMain> CurrentMain();
void SetCurrentMain(const rtl::IntfPtr<IMain>& AMain);

}  // namespace zant::mcp

// TMain: the plug-in's object inside the IDE. It owns the MCP server, listens to the IDE and the compiler for
// the build data and the clients' messages, and is the IMain the tools reach through CurrentMain().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Zant.MCP.Main.Intf.h"
#include "toolsapi/NotifierObject.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

// One message-view line of the compiler ("[dcc32 Error] Unit1.pas(12): E2003 Undeclared identifier: 'x'");
// false for any other line.
bool ParseBuildMessageLine(const std::string& ALine, TBuildMessage& AMessage);

class TDebuggerEvents;

class TMain : public ota::TNotifierObject<ota::IOTAIDENotifier80, ota::IOTACompileNotifier, IMain> {
 public:
  // Registers the compile notifier, creates the server, logs the settings' problems, starts the server when
  // auto start is on.
  TMain();
  ~TMain() override;

  // IMain
  TMCPServer* GetServer() override { return FMCPServer.get(); }
  std::vector<TBuildMessage> GetBuildMessages() override;
  std::string GetBuildLog() override;
  void ClearBuildData() override;
  void Shutdown() override;
  void NotifyResourceUpdated(const std::string& AUri) override;

  // IOTAIDENotifier and its later versions
  void FileNotification(ota::TOTAFileNotification ANotifyCode, const std::string& AFileName, bool& ACancel) override;
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& AProject, bool& ACancel) override;
  void AfterCompile(bool) override {}
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& AProject, bool AIsCodeInsight, bool& ACancel) override;
  void AfterCompile(bool, bool) override {}
  void AfterCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool, bool) override {}

  // IOTACompileNotifier
  void ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileMode AMode) override;
  void ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileResult AResult) override;
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}

 private:
  void CollectBuildMessages(const rtl::IntfPtr<ota::IOTAProject>& AProject);

  std::unique_ptr<TMCPServer> FMCPServer;
  std::mutex FBuildLock;  // the tools read the build data from their own threads
  std::vector<TBuildMessage> FBuildMessages;
  std::string FBuildLog;
  int FCompileNotifierIdx = -1;
  rtl::IntfPtr<ota::IOTACompileServices> FCompileServices;
  bool FShutDown = false;
  rtl::IntfPtr<TDebuggerEvents> FDebuggerEvents;
};

}  // namespace zant::mcp

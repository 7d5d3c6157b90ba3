// The host log: lines from any thread, queued and shown on the IDE main thread in the message group "Zant".
#pragma once

#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/MainLoop.h"
#include "rtl/Threads.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::host {

enum class TZantLogLevel { zllDebug, zllInfo, zllWarning, zllError };
using enum TZantLogLevel;

class TZantLogMessage : public rtl::TInterfacedObject<ota::INTACustomDrawMessage> {
 public:
  TZantLogMessage(std::string ASource, std::string AMessage, TZantLogLevel ALevel);

  int GetColumnNumber() override { return 0; }
  std::string GetFileName() override { return {}; }
  int GetLineNumber() override { return 0; }
  // "[hh:nn:ss.zzz] [source] [level] message"
  std::string GetLineText() override;
  void ShowHelp() override {}

  void Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool Wrap) override;
  vcl::TRect CalcRect(vcl::TCanvas& Canvas, int MaxWidth, bool Wrap) override;

 private:
  rtl::TDateTime FTimestamp;
  std::string FSource;
  std::string FMessage;
  TZantLogLevel FLevel;
};

class TZantLogger {
 public:
  static constexpr rtl::UINT WM_ZANT_DRAIN = 0x8001;  // WM_APP + 1
  static constexpr const char* GroupName = "Zant";

  // Creates the hidden window on the calling thread, which must be the IDE main thread.
  TZantLogger();
  // Discards queued lines and clears the lines the group already shows.
  ~TZantLogger();
  TZantLogger(const TZantLogger&) = delete;
  TZantLogger& operator=(const TZantLogger&) = delete;

  // Any thread.
  void Post(const std::string& ASource, const std::string& AMessage, TZantLogLevel ALevel);

 private:
  void WndProc(rtl::TMessage& Message);
  void Drain();
  static void Deliver(const std::vector<rtl::IntfPtr<ota::IOTACustomMessage>>& ABatch);

  rtl::HWND FWnd = nullptr;
  rtl::TCriticalSection FSync;
  std::vector<rtl::IntfPtr<ota::IOTACustomMessage>> FQueue;
  bool FDrainPosted = false;
};

extern TZantLogger* ZantLogger;
void InitializeLogging();
void FinalizeLogging();

// Do nothing while no logger exists.
void LogDebug(const std::string& ASource, const std::string& AMessage);
void LogInfo(const std::string& ASource, const std::string& AMessage);
void LogWarning(const std::string& ASource, const std::string& AMessage);
void LogError(const std::string& ASource, const std::string& AMessage);

}  // namespace zant::host

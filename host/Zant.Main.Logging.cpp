// The host log in the IDE message window.
#include "Zant.Main.Logging.h"

#include "Zant.Main.Theming.h"

namespace zant::host {

// Carries log lines from the calling thread to an IDE message group. The Log functions pass each
// line to Post, which queues it and posts a wake-up to a hidden window; the window's handler then
// swaps the queue out and delivers it as one batch. FSync guards the queue and the pending flag,
// and it is released before the IDE is called. Lines are accepted only between InitializeLogging
// and FinalizeLogging.
TZantLogger* ZantLogger = nullptr;

namespace {

const char* LevelName(TZantLogLevel ALevel) {
  switch (ALevel) {
    case zllDebug: return "Debug";
    case zllInfo: return "Info";
    case zllWarning: return "Warning";
    case zllError: return "Error";
  }
  return "Info";
}

// Warnings ask the IDE for colour 6 and errors for colour 1; without that service both fall
// through to the themed window text colour, as info does.
vcl::TColor LevelColor(TZantLogLevel ALevel) {
  if (ALevel == zllWarning || ALevel == zllError) {
    rtl::IntfPtr<ota::IOTAIDEUIServices> ui;
    if (rtl::Supports<ota::IOTAIDEUIServices>(ota::BorlandIDEServices, ui)) return ui->GetColor(ALevel == zllWarning ? 6 : 1);
  }
  return ZantThemeColor(ALevel == zllDebug ? vcl::clGrayText : vcl::clWindowText);
}

}  // namespace

// The time is taken here, so a line shows when it was logged and not when the queue was drained.
TZantLogMessage::TZantLogMessage(std::string ASource, std::string AMessage, TZantLogLevel ALevel)
    : FTimestamp(rtl::Now()), FSource(std::move(ASource)), FMessage(std::move(AMessage)), FLevel(ALevel) {}

std::string TZantLogMessage::GetLineText() {
  return "[" + rtl::FormatDateTime("hh:nn:ss.zzz", FTimestamp) + "] [" + FSource + "] [" + LevelName(FLevel) + "] " +
         FMessage;
}

vcl::TRect TZantLogMessage::CalcRect(vcl::TCanvas& Canvas, int, bool) {
  // The fixed sample "Wp" gives lines the same height whatever they contain, and the width ignores
  // the limit because Draw never wraps.
  return {0, 0, Canvas.TextWidth(GetLineText()), Canvas.TextHeight("Wp")};
}

void TZantLogMessage::Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool) {
  Canvas.Brush()->SetStyle(vcl::bsClear);
  Canvas.Font()->SetStyle({});
  Canvas.Font()->SetColor(LevelColor(FLevel));
  Canvas.TextOut(Rect.Left, Rect.Top, GetLineText());
}

TZantLogger::TZantLogger() {
  FWnd = rtl::AllocateHWnd([this](rtl::TMessage& m) { WndProc(m); });
}

TZantLogger::~TZantLogger() {
  // The window goes first, so no drain can start while the rest is torn down.
  if (FWnd) rtl::DeallocateHWnd(FWnd);
  FWnd = nullptr;
  try {
    rtl::IntfPtr<ota::IOTAMessageServices> services;
    if (rtl::Supports<ota::IOTAMessageServices>(ota::BorlandIDEServices, services)) {
      if (auto group = services->GetGroup(GroupName)) services->ClearMessageGroup(group);
    }
  } catch (...) {
    // Unloading goes on whatever the IDE does.
  }
}

void TZantLogger::Post(const std::string& ASource, const std::string& AMessage, TZantLogLevel ALevel) {
  rtl::IntfPtr<ota::IOTACustomMessage> message(new TZantLogMessage(ASource, AMessage, ALevel));
  rtl::TScopedLock lock(FSync);
  FQueue.push_back(std::move(message));
  // One pending wake-up serves the whole queue: three lines posted before the drain make one
  // window message and one batch of three.
  if (!FDrainPosted) {
    // A loop that is shutting down takes no post: the next line tries again instead of waiting forever.
    FDrainPosted = rtl::PostMessage(FWnd, WM_ZANT_DRAIN, 0, 0);
  }
}

void TZantLogger::WndProc(rtl::TMessage& Message) {
  // Hidden windows have no default processing beyond answering 0.
  if (Message.Msg != WM_ZANT_DRAIN) return;
  try {
    Drain();
  } catch (...) {
  }
}

void TZantLogger::Drain() {
  std::vector<rtl::IntfPtr<ota::IOTACustomMessage>> batch;
  {
    rtl::TScopedLock lock(FSync);
    // Cleared under the same lock as the swap, so a line queued afterwards posts its own wake-up.
    // Cleared later, it could leave that line waiting with no message under way.
    FDrainPosted = false;
    batch.swap(FQueue);
  }
  if (batch.empty()) return;
  try {
    Deliver(batch);
  } catch (...) {
    // The rest of this batch is lost; later lines are delivered normally.
  }
}

void TZantLogger::Deliver(const std::vector<rtl::IntfPtr<ota::IOTACustomMessage>>& ABatch) {
  rtl::IntfPtr<ota::IOTAMessageServices> services;
  if (!rtl::Supports<ota::IOTAMessageServices>(ota::BorlandIDEServices, services)) return;
  rtl::IntfPtr<ota::IOTAMessageGroup> group = services->GetGroup(GroupName);
  // Looked up for each batch and created when absent, so the group appears with the first
  // delivered line.
  if (!group) group = services->AddMessageGroup(GroupName);
  for (const auto& message : ABatch) services->AddCustomMessage(message, group);
}

void InitializeLogging() {
  if (!ZantLogger) ZantLogger = new TZantLogger;
}

void FinalizeLogging() {
  TZantLogger* logger = ZantLogger;
  // Cleared before the delete, so a Log call made during destruction finds no logger and does
  // nothing.
  ZantLogger = nullptr;
  delete logger;
}

void LogDebug(const std::string& ASource, const std::string& AMessage) {
  if (ZantLogger) ZantLogger->Post(ASource, AMessage, zllDebug);
}
void LogInfo(const std::string& ASource, const std::string& AMessage) {
  if (ZantLogger) ZantLogger->Post(ASource, AMessage, zllInfo);
}
void LogWarning(const std::string& ASource, const std::string& AMessage) {
  if (ZantLogger) ZantLogger->Post(ASource, AMessage, zllWarning);
}
void LogError(const std::string& ASource, const std::string& AMessage) {
  if (ZantLogger) ZantLogger->Post(ASource, AMessage, zllError);
}

}  // namespace zant::host

// RunToolCall: what happens between the transport and a tool's own function.
#include "Zant.MCP.ToolCall.h"

#include <atomic>
#include <chrono>

#include "rtl/Clock.h"

#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.MCP.Window.Observer.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Tools that wait on servers outside the IDE (the open-world ones) may each wait up to a minute, and tools that
// read or walk files on disk may take as long on a large or slow file system: so many of them at once never hold
// every worker the transport has (16), and other requests are still served.
std::atomic<int> gOutsideCalls{0};
std::atomic<int> gDiskCalls{0};

// Calls between their start and their very end; what they touch on the way out stays while any runs.
std::atomic<int> gCallsInFlight{0};

struct TInFlight {
  TInFlight() { gCallsInFlight.fetch_add(1); }
  ~TInFlight() { gCallsInFlight.fetch_sub(1); }
};

// A call's place in its kind's share of the workers, given back when the call ends.
class TWorkerShare {
 public:
  TWorkerShare(std::atomic<int>* ACount, int ALimit) : FCount(ACount) {
    if (FCount && FCount->fetch_add(1) >= ALimit) {
      FCount->fetch_sub(1);
      FCount = nullptr;
      FRefused = true;
    }
  }
  ~TWorkerShare() {
    if (FCount) FCount->fetch_sub(1);
  }
  TWorkerShare(const TWorkerShare&) = delete;
  TWorkerShare& operator=(const TWorkerShare&) = delete;
  bool Refused() const { return FRefused; }

 private:
  std::atomic<int>* FCount;
  bool FRefused = false;
};

std::string Join(const std::vector<std::string>& AItems, const std::string& ASeparator) {
  std::string text;
  for (size_t i = 0; i < AItems.size(); ++i) text += (i ? ASeparator : "") + AItems[i];
  return text;
}

}  // namespace

std::string UnknownParamsText(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid) {
  return "Error: " + ATool + " does not know the parameter(s) " + Join(AUnknown, ", ") +
         ". Nothing was executed - an unknown parameter would be ignored and the call would silently run with "
         "defaults. Valid parameters: " +
         (AValid.empty() ? std::string("(none).") : Join(AValid, ", ") + ".");
}

namespace {

std::string ParamsRefusalJson(const std::string& AText, const char* AListKey, const std::vector<std::string>& AList,
                              const char* ANamesKey, const std::vector<std::string>& ANames) {
  rtl::TJson j = rtl::TJson::object();
  j["error"] = AText;
  j[AListKey] = AList;
  j[ANamesKey] = ANames;
  return rtl::JsonToString(j);
}

}  // namespace

std::string UnknownParamsJson(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid) {
  return ParamsRefusalJson(UnknownParamsText(ATool, AUnknown, AValid), "unknownParameters", AUnknown,
                           "validParameters", AValid);
}

std::string MissingParamsText(const std::string& ATool, const std::vector<std::string>& AMissing,
                              const std::vector<std::string>& ARequired) {
  return "Error: " + ATool + " needs the parameter(s) " + Join(AMissing, ", ") +
         ". Nothing was executed - a required parameter that is left out is not taken as empty (pass \"\" where an "
         "empty value is meant). Required parameters: " +
         Join(ARequired, ", ") + ".";
}

std::string MissingParamsJson(const std::string& ATool, const std::vector<std::string>& AMissing,
                              const std::vector<std::string>& ARequired) {
  return ParamsRefusalJson(MissingParamsText(ATool, AMissing, ARequired), "missingParameters", AMissing,
                           "requiredParameters", ARequired);
}

std::string SummarizeToolError(const std::string& AText) {
  std::string s = AText;
  rtl::TJson j;
  if (rtl::JsonTryParse(AText, j) && j.is_object()) {
    auto it = j.find("error");
    if (it != j.end() && it->is_string()) s = it->get<std::string>();
  }
  const size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.erase(end);
  const std::u16string wide = rtl::Utf8ToUtf16(s);
  if (wide.size() > 300) s = rtl::Utf16ToUtf8(wide.substr(0, 300)) + "...";
  return s;
}

int CallsInFlight() { return gCallsInFlight.load(); }

TMcpToolResult RunToolCall(const TMCPToolDef& ADef, const std::string& AArgsJson, const std::string& ASessionId,
                           const std::shared_ptr<rtl::TCancellation>& ACancel) {
  const TInFlight inFlight;
  const auto started = rtl::Clock::Steady();
  const bool json = ADef.ReturnType == mrtJson;
  // The registry may be gone by the time a call that outlived the plug-in's stop comes back (the process
  // ends): the way out reads only its own copy.
  const std::string name = ADef.Name;
  std::string error;
  TMcpToolResult result;
  try {
    if (!ASessionId.empty()) {
      // The session may be removed by another thread as soon as the list is unlocked: it is only used inside.
      // The transport is asked outside the lock, once per session.
      TMCPSessionList& sessions = SessionList();
      sessions.Lock();
      const bool needsProtocol = sessions.GetOrCreate(ASessionId)->ProtocolVersion.empty();
      sessions.Unlock();
      if (needsProtocol) {
        const std::string protocol = BoundSessionProtocolVersion(ASessionId);
        sessions.Lock();
        TMCPSession* session = nullptr;
        if (sessions.TryGet(ASessionId, session) && session->ProtocolVersion.empty())
          session->ProtocolVersion = protocol;
        sessions.Unlock();
      }
    }
    SetCallArgs(AArgsJson);
    SetCallCancellation(ACancel.get());
    const std::vector<std::string> unknown = ADef.UnknownParams();
    if (!unknown.empty()) {
      error = UnknownParamsText(ADef.Name, unknown, ADef.ParamNames());
      result.Text = json ? UnknownParamsJson(ADef.Name, unknown, ADef.ParamNames()) : error;
    } else if (const std::vector<std::string> missing = ADef.MissingParams(); !missing.empty()) {
      error = MissingParamsText(ADef.Name, missing, ADef.RequiredParamNames());
      result.Text = json ? MissingParamsJson(ADef.Name, missing, ADef.RequiredParamNames()) : error;
    } else if (TDialogInfo dialog; ADef.RefuseIfDialogOpen && FindModalDialog(dialog) && dialog.Handle) {
      TDialogRefusal refusal = DialogRefusal(ADef.Name, ADef.ReturnType, dialog);
      error = refusal.Message;
      result = refusal.Result;
    } else if (TWorkerShare outside(ADef.OpenWorld ? &gOutsideCalls : nullptr, kMaxOutsideCalls); outside.Refused()) {
      error = rtl::Format(
          "Error: %s did not run - %d calls that wait on servers outside the IDE are running, as many as may run "
          "at once so that the server stays free for other requests. Nothing was sent; retry once one has ended.",
          ADef.Name, kMaxOutsideCalls);
      result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", error}}) : error;
    } else if (TWorkerShare disk(ADef.DiskHeavy ? &gDiskCalls : nullptr, kMaxDiskCalls); disk.Refused()) {
      error = rtl::Format(
          "Error: %s did not run - %d calls that read or walk files on disk are running, as many as may run at "
          "once so that the server stays free for other requests. Nothing was read or changed; retry once one has "
          "ended.",
          ADef.Name, kMaxDiskCalls);
      result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", error}}) : error;
    } else if (ADef.Func) {
      ArmCallRule(ADef.Name, ADef.ModalHandler);
      try {
        result = ADef.Func(AArgsJson, ASessionId);
      } catch (...) {
        DisarmCallRule();
        throw;
      }
      DisarmCallRule();
    }
  } catch (const EIdeClosing&) {
    error = IdeClosingText(name);
    result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", error}}) : error;
  } catch (const rtl::EThread& e) {
    // The IDE is closing: the main thread will not run what the call waited for.
    const bool closing = rtl::MainLoop::Terminated();
    error = closing ? IdeClosingText(name) : e.what();
    const std::string text = closing ? error : "Error: " + error + KnownIdeFaultHint(error);
    result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", text}}) : text;
  } catch (const EIdeBusy& e) {
    error = e.what();
    if (json) {
      rtl::TJson j = rtl::TJson::object();
      j["error"] = error;
      j["busy"] = true;
      if (!e.OwnerTool().empty()) j["runningTool"] = e.OwnerTool();
      j["elapsedMs"] = e.ElapsedMs();
      if (e.ContinuesAfterCall()) j["continuesAfterCall"] = true;
      result.Text = rtl::JsonToString(j);
    } else {
      result.Text = error;
    }
  } catch (const std::exception& e) {
    error = e.what();
    const std::string text = "Error: " + error + KnownIdeFaultHint(error);
    result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", text}}) : text;
  } catch (...) {
    error = "unknown exception";
    const std::string text = "Error: " + error;
    result.Text = json ? rtl::JsonToString(rtl::TJson{{"error", text}}) : text;
  }
  ClearCallArgs();
  SetCallCancellation(nullptr);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rtl::Clock::Steady() - started).count();
  if (!error.empty()) result.IsError = true;
  try {
    if (result.IsError)
      CoreLogCallError(name + " (" + std::to_string(ms) + "ms) - " +
                       (error.empty() ? SummarizeToolError(result.Text) : error));
    else
      CoreLogInfo(name + " (" + std::to_string(ms) + "ms)");
  } catch (...) {
  }
  return result;
}

TMcpToolFunc MakeToolFunc(const TMCPToolDef& ADef) {
  const TMCPToolDef* def = &ADef;
  return [def](const std::string& AArgsJson, const std::string& ASessionId) {
    return RunToolCall(*def, AArgsJson, ASessionId, rtl::CurrentCancellation());
  };
}

}  // namespace zant::mcp

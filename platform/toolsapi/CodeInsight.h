// Our declarations of the code insight part of the Open Tools API: the code-insight managers (synchronous and
// asynchronous), their services, a module's Error Insight errors and its code-browse preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Method.h"
#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ota {

// ---- Error Insight -----------------------------------------------------------------------------------------

// One diagnostic as the editor underlines it: from Start up to (not including) Stop, lines 1-based, columns
// 0-based character indexes.
struct TOTAError {
  std::string Text;
  TOTAEditPos Start;
  TOTAEditPos Stop;
  int Severity = 0;  // 1 error, 2 warning, 3 hint
};
using TOTAErrors = std::vector<TOTAError>;

inline constexpr int otaesError = 1;
inline constexpr int otaesWarning = 2;
inline constexpr int otaesHint = 3;

// Answered by the modules of source files the code insight understands.
struct IOTAModuleErrors : IInterface {
  RTL_INTERFACE(IInterface, "{0906C9F1-4D6F-4E8B-9A3C-2B7E51D0A4C8}");
  // The errors of the file (one of the module's), in the order the editor lists them; none for another file.
  virtual TOTAErrors GetErrors(const std::string& fileName) = 0;
};

// What Ctrl+hover previews: where the identifier at a position is declared.
struct IOTACodeBrowsePreview : IInterface {
  RTL_INTERFACE(IInterface, "{929C8812-4DB1-4338-B3B8-C1BE7969E2BF}");
  // line 1-based, column 1-based. True with the declaring file, the byte offset of the declaration in it and
  // its length; false when nothing is declared there. A position outside the file fails as a COM call does
  // (EOleSysError).
  virtual bool GetCodeBrowsePreview(int line, int column, std::string& fileName, int& offset, int& length) = 0;
};

// ---- code-insight managers ---------------------------------------------------------------------------------

// The answers of the asynchronous requests, called once per request on whatever thread the manager uses.
// Go-to-definition: the declaring file, its 1-based line and 0-based character index, or an error.
using TOTAGotoDefinitionCallBackEx = rtl::TMethodPtr<void(const std::string& fileName, int line, int charIndex,
                                                         bool isError, const std::string& message)>;
using TOTAHintTextCallBack = rtl::TMethodPtr<void(const std::string& hint, bool isError, const std::string& message)>;

// What a manager may be invoked for (IOTAAsyncCodeInsightManager.CanInvoke).
enum TOTACodeInsightInvokeKind : int {
  cikCodeCompletion = 0,
  cikParameterInsight = 1,
  cikHelpInsight = 2,
  cikCodeBrowse = 3,
  cikHint = 4,
};

// A language's code insight. The synchronous calls answer for the query context the code-insight services
// hold (its edit view and its cursor).
struct IOTACodeInsightManager : IInterface {
  RTL_INTERFACE(IInterface, "{BA5B444A-6E78-4A79-BF05-E184C1132B30}");
  virtual std::string GetName() = 0;
  virtual std::string GetIDString() = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual bool HandlesFile(const std::string& fileName) = 0;
  // The declaration of the identifier at the context view's cursor; index -1 for the first one. False
  // (fileName empty, line 0) when nothing is found or no context is set.
  virtual bool GotoDefinition(std::string& fileName, int& line, int index = -1) = 0;
  // The hint for the identifier at that 1-based position of the context view's buffer; "" when none.
  virtual std::string GetHintText(int hintLine, int hintCol) = 0;
};

// The asynchronous side of a manager. Every request answers an operation id (above 0) that CancelRequest
// takes; a cancelled request never calls back.
struct IOTAAsyncCodeInsightManager : IInterface {
  RTL_INTERFACE(IInterface, "{4A5C1E0B-8F37-4D92-B6A1-7E2D09C3F815}");
  virtual bool AsyncEnabled() = 0;
  virtual bool CanInvoke(TOTACodeInsightInvokeKind kind) = 0;
  // The hint at the 1-based line and column of the context view's buffer.
  virtual int AsyncGetHintText(int hintLine, int hintCol, TOTAHintTextCallBack callback) = 0;
  // An unknown or finished id is ignored.
  virtual void CancelRequest(int operationId) = 0;
};

struct IOTAAsyncCodeInsightManager290 : IInterface {
  RTL_INTERFACE(IInterface, "{D37B6A80-1C5E-4F04-93E8-A52B7C9F0E61}");
  // The declaration of the identifier at the 1-based line and 0-based character index of the file.
  virtual int AsyncGotoDefinition(const std::string& fileName, int line, int charIndex,
                                  TOTAGotoDefinitionCallBackEx callback) = 0;
};

// A manager that draws its own code-insight windows.
struct INTACodeInsightManagerUIOverride : IInterface {
  RTL_INTERFACE(IInterface, "{47D57C60-AB08-4A03-9A5E-2DC2C89ACAF6}");
};

struct IOTACodeInsightServices : IInterface {
  RTL_INTERFACE(IInterface, "{476C4F3E-9A2B-4E0D-8C61-B0F5D7A2E934}");
  // The registered managers in the IDE's order.
  virtual int GetCodeInsightManagerCount() = 0;
  virtual IntfPtr<IOTACodeInsightManager> GetCodeInsightManager(int index) = 0;  // nullptr out of range
  // Returns the index the manager got.
  virtual int AddCodeInsightManager(const IntfPtr<IOTACodeInsightManager>& manager) = 0;
  virtual void RemoveCodeInsightManager(int index) = 0;
  // What the synchronous calls answer for; nullptrs clear it.
  virtual void SetQueryContext(const IntfPtr<IOTAEditView>& editView,
                               const IntfPtr<IOTACodeInsightManager>& manager) = 0;
};

}  // namespace ota
ZANT_PLATFORM_END

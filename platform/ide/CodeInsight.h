// The headless IDE's code insight: one Delphi code-insight manager over the open buffers and the project's
// sources (declarations by a small scan, synchronous and asynchronous answers, cancel), Error Insight of a
// unit from its project's compiles (the last, or the one its build script runs next) and a scan of its text, a
// module's code-browse preview, and the editor services. Asynchronous answers come after a number of main-loop
// turns that the project's code-insight script "<project name>.codeinsight.json" sets; the files it names as silent
// are never answered.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"
#include "toolsapi/CodeInsight.h"
#include "toolsapi/EditorServices.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;

// What a project's code-insight script says about the asynchronous answers.
struct TCodeInsightScript {
  // Main-loop turns (queued calls the answer goes through) before an asynchronous request is answered.
  int Turns = 1;
  // Files whose asynchronous requests are never answered (names, or paths relative to the project).
  std::vector<std::string> Silent;
  // JSON: {"turns": n (1 or more), "silent": ["Unit1.pas", ...]}. Raises rtl::EJsonError for bad JSON and
  // rtl::EConvertError naming the member for a wrong value.
  static TCodeInsightScript Parse(std::string_view json);
};

// Where an identifier is declared.
struct TDeclaration {
  std::string FileName;  // full path
  int Line = 0;          // 1-based
  int CharIndex = 0;     // 0-based
  int Offset = 0;        // byte offset of the identifier in the file's text
  int Length = 0;        // bytes of the identifier
  std::string Text;      // the declaring line, trimmed
};

// The identifier at a 1-based line and 0-based character index of text ("" when none is there).
std::string IdentifierAt(const std::string& text, int line, int charIndex);
// The first declaration of the identifier at that position: in the file itself, then in the other Pascal
// sources of the open project that lists the file (open buffers before the disk). Main thread.
std::optional<TDeclaration> FindDeclaration(const std::string& fileName, int line, int charIndex);
// The Error Insight errors of a Pascal source: the compiler's messages for its text as it is now (those of the last
// compile while the text is unchanged since, else those of the compile its project's build script runs next), and
// an error for each string that a line leaves open; ordered by position. Main thread.
ota::TOTAErrors ErrorInsightOf(const std::string& fileName);
// The unterminated strings of a Pascal text (comments skipped), as errors up to their line's end.
ota::TOTAErrors ScanUnterminatedStrings(const std::string& text);

class TCodeInsightServices;

// The Delphi code-insight manager ("Delphi (Language Server Protocol)"). Main thread.
class TDelphiCodeInsightManager
    : public rtl::TInterfacedObject<ota::IOTACodeInsightManager, ota::IOTAAsyncCodeInsightManager,
                                    ota::IOTAAsyncCodeInsightManager290> {
 public:
  explicit TDelphiCodeInsightManager(TCodeInsightServices* services) : FServices(services) {}
  // IOTACodeInsightManager
  std::string GetName() override { return "Delphi (Language Server Protocol)"; }
  std::string GetIDString() override { return "Delphi.CodeInsight.LSP"; }
  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool value) override { FEnabled = value; }
  bool HandlesFile(const std::string& fileName) override;
  bool GotoDefinition(std::string& fileName, int& line, int index = -1) override;
  std::string GetHintText(int hintLine, int hintCol) override;
  // IOTAAsyncCodeInsightManager
  bool AsyncEnabled() override { return FEnabled; }
  bool CanInvoke(ota::TOTACodeInsightInvokeKind kind) override;
  int AsyncGetHintText(int hintLine, int hintCol, ota::TOTAHintTextCallBack callback) override;
  void CancelRequest(int operationId) override;
  // IOTAAsyncCodeInsightManager290
  int AsyncGotoDefinition(const std::string& fileName, int line, int charIndex,
                          ota::TOTAGotoDefinitionCallBackEx callback) override;

  // ---- the IDE's side ----
  // The requests not yet answered nor cancelled, and those cancelled, by operation id.
  std::vector<int> Pending() const;
  const std::vector<int>& Cancelled() const { return FCancelled; }
  void Detach() { FServices = nullptr; }

 private:
  // Answers after the script's turns, unless the file is silent or the request is cancelled first.
  int Dispatch(const std::string& fileName, const char* what, std::function<void()> answer);
  void Turn(int id, int left, std::function<void()> answer);
  std::string ContextFile(std::string* text);
  TCodeInsightServices* FServices;
  bool FEnabled = true;
  int FNextId = 0;
  std::map<int, std::string> FPending;  // what each request asked
  std::vector<int> FCancelled;
};

// The object behind IOTACodeInsightServices. Main thread.
class TCodeInsightServices : public rtl::TInterfacedObject<ota::IOTACodeInsightServices> {
 public:
  TCodeInsightServices();
  ~TCodeInsightServices() override;
  int GetCodeInsightManagerCount() override { return static_cast<int>(FManagers.size()); }
  rtl::IntfPtr<ota::IOTACodeInsightManager> GetCodeInsightManager(int index) override;
  int AddCodeInsightManager(const rtl::IntfPtr<ota::IOTACodeInsightManager>& manager) override;
  void RemoveCodeInsightManager(int index) override;
  void SetQueryContext(const rtl::IntfPtr<ota::IOTAEditView>& editView,
                       const rtl::IntfPtr<ota::IOTACodeInsightManager>& manager) override;

  // ---- the IDE's side ----
  const rtl::IntfPtr<ota::IOTAEditView>& ContextView() const { return FContextView; }
  const rtl::IntfPtr<ota::IOTACodeInsightManager>& ContextManager() const { return FContextManager; }
  TDelphiCodeInsightManager& Delphi() const { return *FDelphi; }

 private:
  rtl::IntfPtr<TDelphiCodeInsightManager> FDelphi;
  std::vector<rtl::IntfPtr<ota::IOTACodeInsightManager>> FManagers;
  rtl::IntfPtr<ota::IOTAEditView> FContextView;
  rtl::IntfPtr<ota::IOTACodeInsightManager> FContextManager;
};

// The objects behind IOTACodeInsightServices and IOTAEditorServices; one each per IDE.
rtl::IntfPtr<rtl::IInterface> NewCodeInsightServices(TIde& ide);
rtl::IntfPtr<rtl::IInterface> NewEditorServices(TIde& ide);
// A module's Error Insight and code-browse preview (IOTAModuleErrors, IOTACodeBrowsePreview), answered for the
// Pascal sources the Delphi manager handles; false for other files and interfaces. *obj holds a reference.
bool QueryModuleCodeInsight(class TModule& module, const rtl::TGUID& iid, void** obj);

}  // namespace ide
ZANT_PLATFORM_END

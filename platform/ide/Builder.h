// The headless IDE's builder: a scriptable model of the compiler. A compile runs what the project's build script
// says (success or failure, compiler messages with file, line and kind, the time it takes on rtl::Clock), writes
// the messages into the message view's "Build" group, writes the output file and, when the project asks for one,
// the linker's map file; the compile progress dialog keeps the loop serving queued calls meanwhile. The IDE and
// compile notifiers hear about every compile in the real IDE's order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TProject;
class TProjectManager;

// A message the script makes the compiler report.
struct TScriptMessage {
  ota::TOTAMessageKind Kind = ota::otamkError;
  std::string File;  // as the compiler names it ("Unit1.pas"); "" for none
  int Line = 0;
  int Column = 0;
  std::string Text;  // the code and the text: "E2003 Undeclared identifier: 'x'"
};

// What one compile of a project does.
struct TScriptedCompile {
  // Unset: the compile succeeds unless an error or fatal error is among the messages.
  std::optional<bool> Success;
  int64_t DurationMs = 0;
  std::vector<TScriptMessage> Messages;
  // The units the map file lists; empty: System, SysInit and the project's units.
  std::vector<std::string> Units;
  // A file whose bytes become the output file; "" for a small output of the builder's own.
  std::string OutputFrom;
};

// A project's build script: each make or build takes the next compile, the last one repeats; no compiles means
// every compile succeeds at once.
struct TBuildScript {
  std::vector<TScriptedCompile> Compiles;
  // JSON: {"compiles": [{"success": bool, "durationMs": n, "messages": [{"kind": "error"|"fatal"|"warning"|"hint"|
  // "info", "file": "Unit1.pas", "line": n, "column": n, "text": "..."}], "units": [...], "outputFrom": "path"}]};
  // outputFrom is relative to baseDir. Raises rtl::EJsonError for bad JSON and rtl::EConvertError naming the
  // member for a wrong value.
  static TBuildScript Parse(std::string_view json, const std::string& baseDir);
};

// The compile progress dialog: project, state and counts, and an OK button shown once the compile is done.
class TProgressForm : public vcl::TForm {
 public:
  explicit TProgressForm(vcl::TComponent* owner);
  void Start(const std::string& projectName, bool clean);
  void Finish(bool succeeded, int hints, int warnings, int errors);
  vcl::TLabel* StatusLabel() const { return FStatus; }
  vcl::TButton* OKButton() const { return FOK; }

 private:
  vcl::TLabel* FProject;
  vcl::TLabel* FStatus;
  vcl::TLabel* FHints;
  vcl::TLabel* FWarnings;
  vcl::TLabel* FErrors;
  vcl::TButton* FOK;
};

class TBuilder {
 public:
  explicit TBuilder(TProjectManager& manager);
  ~TBuilder();
  TBuilder(const TBuilder&) = delete;
  TBuilder& operator=(const TBuilder&) = delete;

  // The object behind IOTACompileServices.
  rtl::IInterface* CompileServices() const { return FServices.get(); }

  // A script for the project file (its full path); it wins over the script file beside the project,
  // "<project name>.build.json".
  void SetScript(const std::string& projectFile, TBuildScript script);
  void ClearScripts();
  // The compile progress dialog (on by default); without it a compile still serves the loop while it runs.
  void SetShowProgress(bool show) { FShowProgress = show; }
  bool ShowProgress() const { return FShowProgress; }
  // Saves every modified file and project before a compile (off by default).
  void SetAutoSave(bool autoSave) { FAutoSave = autoSave; }

  bool Compiling() const { return FCompiling; }
  // See IOTACompileServices.CompileProjects; crOTAFailed while another compile runs. A compile whose progress
  // dialog closes before it ends, or that the IDE's quit interrupts, is cancelled: it fails and writes nothing.
  ota::TOTACompileResult Compile(const std::vector<TProject*>& projects, ota::TOTACompileMode mode, bool wait,
                                 bool clearMessages);

  // The messages that describe a source file of the project as it is now: those of the project's last compile
  // while the file holds the text that compile read, else those the compile the script runs next reports.
  std::vector<TScriptMessage> CurrentMessages(TProject& project, const std::string& fileName);

  // ---- compile notifiers ----
  int AddNotifier(const rtl::IntfPtr<ota::IOTACompileNotifier>& notifier);
  void RemoveNotifier(int index);

 private:
  struct TRun;
  bool CompileOne(TProject& project, ota::TOTACompileMode mode, bool wait);
  TBuildScript ScriptFor(TProject& project, std::string& scriptError) const;
  TScriptedCompile NextCompile(TProject& project, std::string& scriptError);
  void RecordCompile(TProject& project, const TScriptedCompile& compile);
  void RunEffects(TRun& run);
  void Cancel(TRun& run);
  template <class F>
  void EachNotifier(const char* what, F&& f);
  TProjectManager& FManager;
  rtl::IntfPtr<rtl::IInterface> FServices;
  std::map<std::string, TBuildScript> FScripts;  // by project file, letter case folded
  std::map<std::string, size_t> FCompileCounts;
  // By project file, letter case folded: the messages of the last compile and a hash of each source's text then.
  struct TCompiled {
    std::vector<TScriptMessage> Messages;
    std::map<std::string, size_t> Sources;  // by full path, letter case folded
  };
  std::map<std::string, TCompiled> FLastCompiles;
  std::map<int, rtl::IntfPtr<ota::IOTACompileNotifier>> FNotifiers;
  int FNextNotifier = 0;
  bool FShowProgress = true;
  bool FAutoSave = false;
  bool FCompiling = false;
};

}  // namespace ide
ZANT_PLATFORM_END

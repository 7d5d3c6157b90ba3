// The debugged program's windows: the forms its main source creates with Application.CreateForm, built from
// their form files by the designer's form building as live headless VCL forms that carry the program's process
// id on every window, with the event handlers the debug script gives them ("handlers"), so that input has
// visible effects.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "rtl/Json.h"
#include "rtl/Platform.h"
#include "vcl/Forms.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TFormDesigner;

// One step of a scripted event handler. Texts are templates: "{edtName.Text}" is that property's value as text,
// with filters after bars: "|trim", "|count" (lines of a list), "|empty" and "|notEmpty" ("True"/"False").
struct TFormAction {
  enum TKind { fakSet, fakAdd, fakClear, fakFocus, fakCall, fakExit, fakOutput };
  TKind Kind = fakSet;
  // "Component.Property" (set, add, clear), a component (focus) or a handler name (call).
  std::string Target;
  std::string Value;
  // Runs only when When, expanded, is Is ("True" unless given); an empty When always runs.
  std::string When;
  std::string Is = "True";
};
// Handlers by method name (letter case folded).
using TFormHandlers = std::map<std::string, std::vector<TFormAction>>;

// The "handlers" member of a debug script: {"btnAddClick": [{"set": "lblOut.Caption", "value": "Hi {edtName.Text}"},
// {"add": "lstNames.Items", "value": "..."}, {"clear": "lstNames.Items"}, {"focus": "edtName"}, {"call": "UpdateStatus"},
// {"exit": true, "when": "{edtName.Text|trim}", "is": ""}, {"output": "debug line"}]}. Raises rtl::EConvertError
// naming the member for a malformed one.
TFormHandlers ParseFormHandlers(const rtl::TJson& script);

class TDebuggeeForms {
 public:
  // Builds the forms of mainSource's Application.CreateForm calls, in their order, from the form files of the
  // units its uses clause names; the first is the main form: it runs its OnCreate handler and is shown as the
  // program's unowned main window. A form that cannot be built is logged and left out. output receives the
  // handlers' debug-output lines. Main thread.
  TDebuggeeForms(const std::string& mainSource, uint32_t processId, TFormHandlers handlers,
                 std::function<void(const std::string&)> output);
  ~TDebuggeeForms();
  TDebuggeeForms(const TDebuggeeForms&) = delete;
  TDebuggeeForms& operator=(const TDebuggeeForms&) = delete;

  // nullptr when no form was built.
  vcl::TCustomForm* MainForm() const;
  std::vector<vcl::TCustomForm*> Forms() const;
  uint32_t ProcessId() const { return FProcessId; }
  // Runs a handler by name in the context of form (its components by name); false when the script has none.
  bool RunHandler(const std::string& name, vcl::TCustomForm* form);

 private:
  struct TBinding;
  void Bind(vcl::TCustomForm* form, TFormDesigner& designer);
  void Run(const std::string& name, vcl::TCustomForm* form, int depth);
  std::string Expand(const std::string& text, vcl::TCustomForm* form) const;

  uint32_t FProcessId;
  TFormHandlers FHandlers;
  std::function<void(const std::string&)> FOutput;
  std::vector<rtl::IntfPtr<TFormDesigner>> FDesigners;  // each owns its form's instances
  std::vector<std::unique_ptr<TBinding>> FBindings;
};

}  // namespace ide
ZANT_PLATFORM_END

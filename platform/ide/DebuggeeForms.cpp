// The debugged program's auto-created forms and their scripted event handlers.
#include "ide/DebuggeeForms.h"

#include <cassert>

#include "dfm/Dfm.h"
#include "ide/Designer.h"
#include "ide/Guarded.h"
#include "ide/ScriptJson.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/WinInput.h"
#include "vcl/Windows.h"

namespace ide {

using detail::Log;
using detail::Member;

// ---- the script ------------------------------------------------------------------------------------------

TFormHandlers ParseFormHandlers(const rtl::TJson& script) {
  TFormHandlers result;
  auto it = script.find("handlers");
  // With no handlers, or a null member, the table stays empty: RunHandler then returns false for
  // whatever name it is given and Bind attaches nothing.
  if (it == script.end() || it->is_null()) return result;
  if (!it->is_object()) throw rtl::EConvertError("handlers is not an object");
  static const std::pair<const char*, TFormAction::TKind> kKinds[] = {
      {"set", TFormAction::fakSet},     {"add", TFormAction::fakAdd},   {"clear", TFormAction::fakClear},
      {"focus", TFormAction::fakFocus}, {"call", TFormAction::fakCall}, {"exit", TFormAction::fakExit},
      {"output", TFormAction::fakOutput}};
  for (auto& [name, steps] : it->items()) {
    const std::string where = "handlers." + name;
    if (!steps.is_array()) throw rtl::EConvertError(where + " is not an array");
    std::vector<TFormAction> actions;
    for (size_t i = 0; i < steps.size(); ++i) {
      const rtl::TJson& s = steps[i];
      const std::string w = where + "[" + std::to_string(i) + "]";
      if (!s.is_object()) throw rtl::EConvertError(w + " is not an object");
      TFormAction a;
      // Counts the action keys this step holds, and the check after the loop rejects any number
      // but one. {"set": ..., "clear": ...} counts two and fails, and a step holding just "when"
      // counts none and fails as well. A key counts by its presence, before its value is looked
      // at.
      int kinds = 0;
      for (auto& [key, kind] : kKinds) {
        if (!s.contains(key)) continue;
        ++kinds;
        a.Kind = kind;
        if (kind == TFormAction::fakExit) {
          // The value carries no information of its own, so an explicit false is reported as an
          // error instead of turning the step into a no-op.
          if (!Member<bool>(s, key, w, false)) throw rtl::EConvertError(w + ".exit is not true");
        } else if (kind == TFormAction::fakOutput) {
          a.Value = Member<std::string>(s, key, w, "");
        } else {
          a.Target = rtl::Trim(Member<std::string>(s, key, w, ""));
          if (a.Target.empty()) throw rtl::EConvertError(w + "." + key + " is empty");
        }
      }
      if (kinds != 1) throw rtl::EConvertError(w + " needs exactly one of set, add, clear, focus, call, exit, output");
      if (a.Kind == TFormAction::fakSet || a.Kind == TFormAction::fakAdd) {
        if (!s.contains("value")) throw rtl::EConvertError(w + ".value is missing");
        const rtl::TJson& v = s["value"];
        // The value is kept as text whatever its JSON type, because WriteText converts it again by
        // the property's kind. A JSON true becomes "True", the spelling the filters also produce,
        // and the number 5 becomes "5".
        a.Value = v.is_string() ? v.get<std::string>() : v.is_boolean() ? (v.get<bool>() ? "True" : "False") : v.dump();
      }
      a.When = Member<std::string>(s, "when", w, "");
      // The default lets a step use a yes/no filter without an "is": "when":
      // "{edtName.Text|notEmpty}" runs the step if the expansion gives "True".
      a.Is = Member<std::string>(s, "is", w, "True");
      actions.push_back(std::move(a));
    }
    // Keys are stored in lower case, and RunHandler, Run and Bind fold the name they look up in
    // the same way. Two script names that differ just in letter case share one entry, and the one
    // read later replaces the other.
    result[rtl::LowerCase(name)] = std::move(actions);
  }
  return result;
}

// ---- property paths --------------------------------------------------------------------------------------

namespace {

// Run counts the handler that RunHandler starts as depth 0 and throws once depth exceeds this
// value. So a chain of "call" steps may reach depth 16, and the next call ends in an error instead
// of running the stack out.
constexpr int kMaxCallDepth = 16;

// The form itself is tried before its components, so "Self" and the form's own name can't be taken
// by a component. The result is null for an unknown name, and the callers turn that into their own
// error text.
vcl::TComponent* ComponentOf(vcl::TCustomForm* form, const std::string& name) {
  if (rtl::SameText(name, "Self") || rtl::SameText(name, form->Name())) return form;
  return form->FindComponent(name);
}

// "edtName.Text" on the form: the object that holds the last property and its name.
vcl::TObject* Holder(vcl::TCustomForm* form, const std::string& path, std::string& property) {
  std::vector<std::string> parts = rtl::SplitString(path, ".");
  if (parts.size() < 2) throw rtl::EConvertError("\"" + path + "\" names no property (Component.Property)");
  vcl::TObject* obj = ComponentOf(form, parts[0]);
  if (!obj) throw rtl::EConvertError("the form has no component \"" + parts[0] + "\"");
  // Walks the object properties between the component and the last name. For "edtName.Font.Size"
  // the loop reads Font and stops, leaving "Size" as the property; for "edtName.Text" it doesn't
  // run at all and the component itself is the holder.
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    obj = vcl::GetObjectProp(obj, parts[i]);
    if (!obj) throw rtl::EConvertError("\"" + path + "\": " + parts[i] + " is not an object");
  }
  property = parts.back();
  // Checked here so that ReadText and WriteText can use the GetPropInfo result for the returned
  // object without a null test.
  if (!vcl::GetPropInfo(obj, property)) throw rtl::EConvertError("\"" + path + "\": no property " + property);
  return obj;
}

// Returns the component's own list, not a copy, so an Add or Clear by the caller changes the
// control directly. The result is not null: a property of another type and a list property that
// holds null both throw.
rtl::TStrings* LinesOf(vcl::TCustomForm* form, const std::string& path) {
  std::string property;
  vcl::TObject* obj = Holder(form, path, property);
  vcl::TPropValue v = vcl::GetPropValue(obj, property);
  auto* lines = std::get_if<rtl::TStrings*>(&v);
  if (!lines || !*lines) throw rtl::EConvertError("\"" + path + "\" is not a list of lines");
  return *lines;
}

std::string ReadText(vcl::TCustomForm* form, const std::string& path) {
  std::string property;
  vcl::TObject* obj = Holder(form, path, property);
  const vcl::TPropInfo* info = vcl::GetPropInfo(obj, property);
  vcl::TPropValue v = vcl::GetPropValue(obj, property);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<int64_t>(&v)) {
    // A value within the known names reads as its name, which is also the form WriteText accepts
    // back. A value outside them falls through to its digits.
    if (info->Kind == vcl::tkEnumeration && *n >= 0 && static_cast<size_t>(*n) < info->EnumNames.size())
      return info->EnumNames[static_cast<size_t>(*n)];
    return std::to_string(*n);
  }
  if (auto* d = std::get_if<double>(&v)) return rtl::FloatToStr(*d);
  if (auto* lines = std::get_if<rtl::TStrings*>(&v)) return *lines ? (*lines)->Text() : std::string();
  // The object pointer is the one kind of value left at this point. A component reads as its name;
  // null, or an object that is no component, reads as empty text.
  auto* o = std::get<vcl::TObject*>(v);
  auto* c = dynamic_cast<vcl::TComponent*>(o);
  return c ? c->Name() : std::string();
}

void WriteText(vcl::TCustomForm* form, const std::string& path, const std::string& text) {
  std::string property;
  vcl::TObject* obj = Holder(form, path, property);
  const vcl::TPropInfo* info = vcl::GetPropInfo(obj, property);
  // Tested before the kind is looked at, so a list property without a setter is refused too,
  // although its text would go into the existing list and not through the setter.
  if (!info->Set) throw rtl::EConvertError("\"" + path + "\" is read-only");
  switch (info->Kind) {
    case vcl::tkString: vcl::SetPropValue(obj, property, text); return;
    case vcl::tkInteger: case vcl::tkInt64: vcl::SetPropValue(obj, property, static_cast<int64_t>(rtl::StrToInt64(text))); return;
    case vcl::tkFloat: vcl::SetPropValue(obj, property, rtl::StrToFloat(text)); return;
    case vcl::tkEnumeration:
      // The position in EnumNames is the value that gets stored. With the names A, B and C, the
      // text " b " stores 1, since case and outer blanks don't matter.
      for (size_t i = 0; i < info->EnumNames.size(); ++i)
        if (rtl::SameText(info->EnumNames[i], rtl::Trim(text))) {
          vcl::SetPropValue(obj, property, static_cast<int64_t>(i));
          return;
        }
      throw rtl::EConvertError("\"" + text + "\" is no value of " + info->TypeName);
    case vcl::tkClass:
      // A list property keeps its TStrings object and has its contents replaced. A class property
      // that holds no list falls through to the error below.
      if (vcl::TPropValue v = vcl::GetPropValue(obj, property); std::holds_alternative<rtl::TStrings*>(v) &&
                                                               std::get<rtl::TStrings*>(v)) {
        std::get<rtl::TStrings*>(v)->SetText(text);
        return;
      }
      [[fallthrough]];
    default: throw rtl::EConvertError("\"" + path + "\" cannot be set from text");
  }
}

std::string Filtered(vcl::TCustomForm* form, const std::string& expr) {
  std::vector<std::string> parts = rtl::SplitString(expr, "|");
  const std::string path = rtl::Trim(parts[0]);
  std::string value;
  bool counted = false;
  // "count" is searched for first, wherever it stands, because it decides how the property is
  // read: as a list to be counted instead of as text. The remaining filters then work on that
  // value from left to right. With blanks in the edit, "edtName.Text|trim|notEmpty" gives "False",
  // while "notEmpty|trim" gives "True".
  for (size_t i = 1; i < parts.size(); ++i)
    if (rtl::SameText(rtl::Trim(parts[i]), "count")) counted = true;
  value = counted ? std::to_string(LinesOf(form, path)->Count()) : ReadText(form, path);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string f = rtl::Trim(parts[i]);
    if (rtl::SameText(f, "count")) continue;
    if (rtl::SameText(f, "trim")) value = rtl::Trim(value);
    else if (rtl::SameText(f, "empty")) value = value.empty() ? "True" : "False";
    else if (rtl::SameText(f, "notEmpty")) value = value.empty() ? "False" : "True";
    else throw rtl::EConvertError("unknown filter \"" + f + "\" in {" + expr + "}");
  }
  return value;
}

}  // namespace

std::string TDebuggeeForms::Expand(const std::string& text, vcl::TCustomForm* form) const {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    const size_t close = text.find('}', i);
    if (close == std::string::npos) throw rtl::EConvertError("unclosed { in \"" + text + "\"");
    // The inserted value isn't scanned again, since i moves on behind the closing brace of the
    // template. A brace that the user typed into an edit therefore stays plain text. "Hi
    // {edtName.Text}" with "Ann" in the edit gives "Hi Ann".
    out += Filtered(form, text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return out;
}

// ---- running handlers ------------------------------------------------------------------------------------

struct TDebuggeeForms::TBinding {
  TDebuggeeForms* Owner;
  vcl::TCustomForm* Form;
  std::string Method;
  // The event stores a plain function and a data pointer, so this static function recovers the
  // binding from the pointer. The sender is ignored: a handler works by component names on the
  // form it was bound for.
  static void Fire(void* data, vcl::TObject*) {
    auto* b = static_cast<TBinding*>(data);
    b->Owner->RunHandler(b->Method, b->Form);
  }
};

bool TDebuggeeForms::RunHandler(const std::string& name, vcl::TCustomForm* form) {
  if (!FHandlers.count(rtl::LowerCase(name))) return false;
  // An error in a step ends the whole handler, calls included, and is logged here instead of
  // passing into the control that fired the event. Steps that ran before it keep their effects,
  // and the result is still true because the handler exists.
  try {
    Run(name, form, 0);
  } catch (const std::exception& e) {
    Log("debuggee handler " + name + ": " + e.what());
  }
  return true;
}

void TDebuggeeForms::Run(const std::string& name, vcl::TCustomForm* form, int depth) {
  auto it = FHandlers.find(rtl::LowerCase(name));
  if (it == FHandlers.end()) throw rtl::EConvertError("no handler \"" + name + "\" in the debug script");
  if (depth > kMaxCallDepth) throw rtl::EConvertError("handlers call each other too deeply");
  const std::vector<TFormAction> actions = it->second;  // a handler may not change the table, but keep a copy
  for (const TFormAction& a : actions) {
    // Checked as the step's turn comes, so it sees what earlier steps of the same handler changed.
    // The comparison is exact, letter case included: "true" doesn't match "True".
    if (!a.When.empty() && Expand(a.When, form) != a.Is) continue;
    switch (a.Kind) {
      case TFormAction::fakSet: WriteText(form, a.Target, Expand(a.Value, form)); break;
      case TFormAction::fakAdd: LinesOf(form, a.Target)->Add(Expand(a.Value, form)); break;
      case TFormAction::fakClear: LinesOf(form, a.Target)->Clear(); break;
      case TFormAction::fakFocus: {
        auto* control = dynamic_cast<vcl::TWinControl*>(ComponentOf(form, a.Target));
        if (!control) throw rtl::EConvertError("\"" + a.Target + "\" is no windowed control");
        if (control->CanFocus()) control->SetFocus();
        break;
      }
      case TFormAction::fakCall: Run(a.Target, form, depth + 1); break;
      // Leaves just this handler. When it was reached through a "call" step, the calling handler
      // goes on with its next step.
      case TFormAction::fakExit: return;
      case TFormAction::fakOutput:
        if (FOutput) FOutput(Expand(a.Value, form));
        break;
    }
  }
}

// ---- building --------------------------------------------------------------------------------------------

namespace {

struct TCreatedForm {
  std::string FormFile;
  std::string UnitFile;
};

// The forms of Application.CreateForm(TClass, Variable) in order, with the unit each comes from: the uses
// clause names it as Unit in 'File.pas' {Variable}.
std::vector<TCreatedForm> CreatedForms(const std::string& mainSource) {
  const std::string source = detail::ReadFileText(mainSource);
  const std::string dir = rtl::ExtractFileDir(mainSource);
  // Filled from the uses clause first, since the CreateForm calls found below name a form variable
  // but no file. Unit1 in 'Unit1.pas' {Form1} stores "form1" with Unit1.pas; a base class after
  // the name, as in {DM: TDataModule}, is matched and dropped.
  std::map<std::string, std::string> unitOfForm;
  for (const rtl::TMatch& m : rtl::TRegEx(R"(\b[\w.]+\s+in\s+'([^']+)'\s*\{\s*(\w+)\s*(?::\s*\w+\s*)?\})",
                                          rtl::roIgnoreCase).Matches(source))
    unitOfForm[rtl::LowerCase(m.Groups()[2].Value())] = m.Groups()[1].Value();
  std::vector<TCreatedForm> result;
  for (const rtl::TMatch& m : rtl::TRegEx(R"(Application\s*\.\s*CreateForm\s*\(\s*\w+\s*,\s*(\w+)\s*\))",
                                          rtl::roIgnoreCase).Matches(source)) {
    auto unit = unitOfForm.find(rtl::LowerCase(m.Groups()[1].Value()));
    if (unit == unitOfForm.end()) continue;
    // Project sources write Windows separators, which must become slashes before the path is
    // joined. Forms\Main.pas in /p gives /p/Forms/Main.pas, and the form file is then
    // /p/Forms/Main.dfm.
    const std::string unitFile = rtl::CombinePath(dir, rtl::StringReplace(unit->second, "\\", "/", rtl::rfReplaceAll));
    result.push_back({rtl::ChangeFileExt(unitFile, ".dfm"), unitFile});
  }
  return result;
}

}  // namespace

TDebuggeeForms::TDebuggeeForms(const std::string& mainSource, uint32_t processId, TFormHandlers handlers,
                               std::function<void(const std::string&)> output)
    : FProcessId(processId), FHandlers(std::move(handlers)), FOutput(std::move(output)) {
  assert(rtl::MainLoop::IsMainThread());
  std::vector<TCreatedForm> created;
  try {
    if (!mainSource.empty()) created = CreatedForms(mainSource);
  } catch (const std::exception& e) {
    Log("debuggee forms: " + mainSource + ": " + e.what());
  }
  for (const TCreatedForm& c : created) {
    try {
      const std::string unitSource = rtl::FileExists(c.UnitFile) ? detail::ReadFileText(c.UnitFile) : std::string();
      rtl::IntfPtr<TFormDesigner> designer(new TFormDesigner(nullptr, detail::ReadFileBytes(c.FormFile), unitSource));
      auto* form = dynamic_cast<vcl::TCustomForm*>(designer->GetRoot());
      if (!form) continue;  // a data module has no window
      form->SetDesigning(false);
      form->SetWindowProcessId(processId);
      // Keeping the designer here is what keeps the form alive. The designer of a root that is no
      // form is let go when its loop pass ends.
      FDesigners.push_back(designer);
      Bind(form, *designer);
    } catch (const std::exception& e) {
      Log("debuggee form " + c.FormFile + ": " + e.what());
    }
  }
  // A second pass, so that the forms are built and bound before the first AfterConstruction. A
  // handler that runs from it thus finds its events attached.
  for (vcl::TCustomForm* form : Forms()) form->AfterConstruction();
  if (vcl::TCustomForm* main = MainForm()) {
    main->Show();
    // The program's main form stands on its own: unowned, with its task-bar button.
    const vcl::HWND h = main->Handle();
    vcl::SetWindowLongPtr(h, vcl::GWLP_HWNDPARENT, 0);
    vcl::SetWindowLongPtr(h, vcl::GWL_EXSTYLE,
                          static_cast<uint32_t>(vcl::GetWindowLong(h, vcl::GWL_EXSTYLE)) | vcl::WS_EX_APPWINDOW);
  }
}

TDebuggeeForms::~TDebuggeeForms() {
  // Hidden first, so that the IDE's next window becomes the active one again.
  for (vcl::TCustomForm* form : Forms())
    detail::Guarded("hiding a debuggee form", [form] { if (form->Visible()) form->Hide(); });
  // The designers go while FBindings still exists, because members are destroyed after this body.
  // An event fired during the teardown still finds the binding its data pointer names.
  for (auto& designer : FDesigners) designer->Detach();
  FDesigners.clear();
}

// The first form that could be built, which is a later CreateForm's form if the earlier ones
// failed or were data modules.
vcl::TCustomForm* TDebuggeeForms::MainForm() const {
  return FDesigners.empty() ? nullptr : dynamic_cast<vcl::TCustomForm*>(FDesigners.front()->GetRoot());
}

std::vector<vcl::TCustomForm*> TDebuggeeForms::Forms() const {
  std::vector<vcl::TCustomForm*> result;
  for (const auto& d : FDesigners)
    if (auto* f = dynamic_cast<vcl::TCustomForm*>(d->GetRoot())) result.push_back(f);
  return result;
}

void TDebuggeeForms::Bind(vcl::TCustomForm* form, TFormDesigner& designer) {
  auto bind = [&](vcl::TComponent* c, const char* event, vcl::TNotifyEvent& field) {
    const std::string method = designer.GetMethodName(c, event);
    if (method.empty() || !FHandlers.count(rtl::LowerCase(method))) return;
    // Each binding is allocated on its own because the event keeps its raw address. Were the
    // bindings stored by value, growth of the vector would move them and leave earlier events with
    // dangling pointers.
    FBindings.push_back(std::make_unique<TBinding>(TBinding{this, form, method}));
    field = vcl::TNotifyEvent(&TBinding::Fire, FBindings.back().get());
  };
  // The tests are separate ifs and not a chain because the classes overlap. An edit is a control,
  // a windowed control and a TCustomEdit, and so can get OnClick, OnEnter and OnChange handlers.
  for (vcl::TComponent* c : designer.Components()) {
    if (auto* f = dynamic_cast<vcl::TCustomForm*>(c)) {
      bind(c, "OnCreate", f->OnCreate);
      bind(c, "OnShow", f->OnShow);
    }
    if (auto* control = dynamic_cast<vcl::TControl*>(c)) {
      bind(c, "OnClick", control->OnClick);
      bind(c, "OnDblClick", control->OnDblClick);
    }
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) {
      bind(c, "OnEnter", w->OnEnter);
      bind(c, "OnExit", w->OnExit);
    }
    if (auto* edit = dynamic_cast<vcl::TCustomEdit*>(c)) bind(c, "OnChange", edit->OnChange);
    if (auto* combo = dynamic_cast<vcl::TComboBox*>(c)) bind(c, "OnChange", combo->OnChange);
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) bind(c, "OnClick", item->OnClick);
  }
}

}  // namespace ide

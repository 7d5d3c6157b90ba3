// designer_set_event.
#include "Zant.MCP.Tool.DesignerSetEvent.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Lower-cases A to Z only, so byte offsets stay those of the UTF-8 text.
std::string AsciiLower(const std::string& AText) {
  std::string r = AText;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Knows lower-case letters only, so callers must pass text that has been through AsciiLower; an
// upper-case letter would count as the end of a word.
bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// This comment line is what keeps a new handler from counting as empty: ClassifyHandlerBody drops
// white space but not comments.
constexpr const char* kPlaceholder = "  // TODO: implement\r\n";

// An event type the class library does not describe is taken as a TNotifyEvent.
const vcl::TMethodTypeData& TypeDataOf(const vcl::TPropInfo& AEvent) {
  // Static because a reference to it is returned and must stay valid after the call.
  static const vcl::TMethodTypeData notify{"TNotifyEvent", false, {{vcl::pfNone, "Sender", "TObject"}}, ""};
  const vcl::TMethodTypeData* t = vcl::GetMethodTypeData(AEvent.TypeName);
  return t ? *t : notify;
}

}  // namespace

// Button1 with OnClick gives Button1Click. The prefix is matched ignoring case, and a name that is
// just "On" or lacks the prefix is appended whole, so Button1 with Changed gives Button1Changed.
std::string DefaultHandlerName(const std::string& ACompName, const std::string& AEventName) {
  if (AEventName.size() > 2 && rtl::SameText(AEventName.substr(0, 2), "On")) return ACompName + AEventName.substr(2);
  return ACompName + AEventName;
}

std::string BuildMethodSignature(const std::string& AMethodName, const vcl::TMethodTypeData& AType) {
  return vcl::MethodSignature(AMethodName, AType);
}

// Both arguments must already be lower-case. Returns the offset of the word itself, not of the
// indentation before it, or npos when no occurrence qualifies.
size_t FindDeclarationAtLineStart(const std::string& ALowerText, const std::string& AWord) {
  if (AWord.empty()) return std::string::npos;
  for (size_t at = ALowerText.find(AWord); at != std::string::npos; at = ALowerText.find(AWord, at + 1)) {
    size_t p = at;
    while (p > 0 && (ALowerText[p - 1] == ' ' || ALowerText[p - 1] == '\t')) --p;
    // Only blanks and tabs may stand between the line start and the word. This rules out "//
    // procedure tform1.click" and "class procedure tform1.click".
    if (p > 0 && ALowerText[p - 1] != '\r' && ALowerText[p - 1] != '\n') continue;
    const size_t end = at + AWord.size();
    // Without this test a search for "procedure tform1.click" would also accept "procedure
    // tform1.click2(".
    if (end < ALowerText.size() && IsWordChar(ALowerText[end])) continue;
    return at;
  }
  return std::string::npos;
}

// Returns the offset of the next line's first character. CR LF, a lone CR and a lone LF each count
// as one line end; on a last line without one the result is the text's size.
size_t SkipPastLineEnd(const std::string& AText, size_t APos) {
  size_t p = APos;
  while (p < AText.size() && AText[p] != '\r' && AText[p] != '\n') ++p;
  if (p < AText.size() && AText[p] == '\r') ++p;
  if (p < AText.size() && AText[p] == '\n') ++p;
  return p;
}

// Sorts a handler by what stands between its "begin" and the next "end;". ABodyPos is set just
// past "begin" and is an offset into the original text too, because the lower-casing keeps every
// byte in place. It is left untouched when no declaration or no "begin" is found.
THandlerBodyState ClassifyHandlerBody(const std::string& AText, const std::string& AQualifiedName, size_t& ABodyPos) {
  const std::string lower = AsciiLower(AText), name = AsciiLower(AQualifiedName);
  size_t decl = FindDeclarationAtLineStart(lower, "procedure " + name);
  if (decl == std::string::npos) decl = FindDeclarationAtLineStart(lower, "function " + name);
  // The qualified name, such as TForm1.Button1Click, keeps the search to the implementation; the
  // declaration in the class carries no class name.
  if (decl == std::string::npos) return hbsNotFound;
  const size_t begin = lower.find("begin", decl);
  if (begin == std::string::npos) return hbsNoBeginEnd;
  ABodyPos = begin + 5;
  const size_t end = lower.find("end;", ABodyPos);
  if (end == std::string::npos) return hbsNoBeginEnd;
  // White space is removed so that layout does not matter: "\r\n  inherited;\r\n" becomes
  // "inherited;", and a body of blank lines becomes empty. A comment survives and counts as code.
  std::string inside;
  for (size_t i = ABodyPos; i < end; ++i)
    if (lower[i] != ' ' && lower[i] != '\t' && lower[i] != '\r' && lower[i] != '\n') inside += lower[i];
  if (inside.empty()) return hbsEmpty;
  if (inside == "inherited;") return hbsInheritedOnly;
  return hbsHasCode;
}

// Gives a newly made handler some content so that the IDE does not remove it on save. Returns an
// empty string on success, with ANote saying what was done; otherwise it returns the reason and
// ANote stays empty. The edit goes into the editor buffer and is not saved here.
std::string EnsureHandlerBody(const IntfPtr<ota::IOTAModule>& AModule, const std::string& AQualifiedName,
                              const vcl::TMethodTypeData& AType, std::string& ANote) {
  ANote.clear();
  IntfPtr<ota::IOTASourceEditor> source;
  for (int i = 0; AModule && i < AModule->GetModuleFileCount() && !source; ++i)
    if (IntfPtr<ota::IOTAEditor> editor = AModule->GetModuleFileEditor(i)) source = editor.As<ota::IOTASourceEditor>();
  if (!source) return "source editor of the form unit not available";
  const std::string text = ReadEditorText(source);
  if (text.empty()) return "form unit buffer is empty";

  size_t bodyPos = 0, offset = 0;
  std::string insertion, note;
  switch (ClassifyHandlerBody(text, AQualifiedName, bodyPos)) {
    case hbsHasCode:
      return "the body found for " + AQualifiedName +
             " contains more than the IDE's stub (empty or \"inherited;\"), so no placeholder was added - check the "
             "handler in the source";
    case hbsNoBeginEnd: return "handler body found, but it has no \"begin\"/\"end;\" pair";
    case hbsInheritedOnly:
      // The offset found in the lower-case copy is valid in the original text. The placeholder
      // goes on the line after "inherited;", so the inherited call still comes first.
      offset = SkipPastLineEnd(text, AsciiLower(text).find("inherited", bodyPos));
      insertion = kPlaceholder;
      note = "placeholder comment added below \"inherited;\"";
      break;
    case hbsEmpty:
      // Inserts at the start of the line after "begin", which leaves the "end;" line below the
      // placeholder.
      offset = SkipPastLineEnd(text, bodyPos);
      insertion = kPlaceholder;
      note = "placeholder comment added";
      break;
    case hbsNotFound: {
      // Searches backwards, since the unit's closing "end." is the last one. The new method goes
      // directly in front of it.
      const size_t end = AsciiLower(text).rfind("end.");
      if (end == std::string::npos) return "could not find the unit's final \"end.\" to append the handler body";
      offset = end;
      insertion = BuildMethodSignature(AQualifiedName, AType) + ";\r\nbegin\r\n" + kPlaceholder + "end;\r\n\r\n";
      note = "body created";
      break;
    }
  }
  {
    // Writer positions are byte offsets of the buffer, like every offset above.
    IntfPtr<ota::IOTAEditWriter> writer = source->CreateUndoableWriter();
    // CopyTo carries the text before the offset over unchanged and leaves the writer there, so the
    // insert lands at exactly that place.
    writer->CopyTo(static_cast<int>(offset));
    writer->Insert(insertion.c_str());
  }
  size_t again = 0;
  // Reads the buffer afresh and expects the placeholder to be seen as code. Any other state means
  // that the insert did not take effect.
  if (ClassifyHandlerBody(ReadEditorText(source), AQualifiedName, again) != hbsHasCode)
    return "the handler body was written but reads back without content";
  ANote = note;
  return {};
}

namespace {

// Creates or reuses the handler method, binds the event to it, then reads both back from the
// designer before reporting success. AError is filled without the "Error: " prefix, which SetEvent
// adds.
rtl::TJson SetEventBody(const std::string& AFile, std::string ACompName, const std::string& AEventName,
                        const std::string& AWantHandler, std::string& AError) {
  TEventTarget t;
  AError = FindEventTarget(AFile, ACompName, AEventName,
                           [](vcl::TObject*, const vcl::TPropInfo&) {
                             return std::string(" (use designer_set_property for value properties)");
                           },
                           t);
  if (!AError.empty()) return {};
  // An empty name stands for the root, so from here on the resolved component's real name is used,
  // also for the default handler name.
  ACompName = t.Component->Name();
  const std::string eventName = t.Event->Name;
  const vcl::TMethodTypeData& type = TypeDataOf(*t.Event);
  const std::string handler = AWantHandler.empty() ? DefaultHandlerName(ACompName, AEventName) : AWantHandler;

  // Must be asked before CreateMethod; afterwards the method would exist in either case and
  // "created" could no longer be told.
  const bool existedBefore = t.Designer->MethodExists(handler);
  const std::string method = t.Designer->CreateMethod(handler, type);
  // A method the designer could not make is not bound: that would drop the binding the event has now.
  if (!method.empty()) t.Designer->SetMethodName(t.Component, eventName, method);
  t.Designer->Modified();
  t.Form->MarkModified();

  // These checks go by what the designer now knows, not by what CreateMethod returned.
  const bool existsAfter = t.Designer->MethodExists(handler);
  const std::string bound = t.Designer->GetMethodName(t.Component, eventName);
  IntfPtr<ota::IOTAComponent> root = t.Form->GetRootComponent();
  vcl::TComponent* rootObj = root ? root->GetComponentHandle() : nullptr;
  // The class of the form, not of the component, qualifies the method: the body for Button1 on a
  // TForm1 is TForm1.Button1Click.
  const std::string formClass = rootObj ? rootObj->ClassName() : t.Component->ClassName();
  if (!existsAfter) {
    AError = rtl::Format(
        "The IDE did not create the handler stub \"%s\" in the form class. The binding would be dropped when the "
        "form is saved. Declare the method in the published section of %s first (procedure %s(Sender: TObject);) "
        "and call again.",
        handler, formClass, handler);
    return {};
  }
  // Pascal names ignore case, so a binding that differs only in case is accepted; the result then
  // reports the designer's spelling.
  if (!rtl::SameText(bound, handler)) {
    AError = rtl::Format("Event %s.%s is bound to \"%s\", not to the requested \"%s\"", ACompName, eventName, bound,
                         handler);
    return {};
  }
  std::string bodyNote, bodyError;
  // A handler that was there before is left as it is, even if its body is empty. A failure here
  // does not fail the call, because the binding is already in place; it only changes the note.
  if (!existedBefore) bodyError = EnsureHandlerBody(t.Module, formClass + "." + handler, type, bodyNote);

  rtl::TJson json = rtl::TJson::object();
  json["success"] = true;
  json["component"] = ACompName;
  json["event"] = AEventName;
  json["handler"] = bound;
  json["created"] = !existedBefore;
  if (!existedBefore)
    json["note"] = bodyError.empty()
                       ? rtl::Format("New handler %s was created with a \"// TODO: implement\" placeholder (%s) - "
                                     "replace it with real code. The placeholder is not cosmetic: an empty handler is "
                                     "removed by the IDE on save, taking this binding with it.",
                                     handler, bodyNote)
                       : rtl::Format("The handler body could not be prepared (%s). An EMPTY handler is removed again "
                                     "when the form is saved - and the binding goes with it. Put code into %s before "
                                     "saving.",
                                     bodyError, handler);
  return json;
}

// Holds the IDE lock from before the parameters are read until the result is built, so binding,
// body and read-back are one unit towards other tools that take this lock. Names are trimmed, so a
// handlerName of blanks falls back to the default name.
TMcpToolResult SetEvent(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_set_event");
  const std::string compName = rtl::Trim(GetParamStr("componentName"));
  const std::string eventName = rtl::Trim(GetParamStr("eventName"));
  const std::string handler = rtl::Trim(GetParamStr("handlerName"));
  const std::string file = rtl::Trim(GetParamStr("file"));
  if (eventName.empty()) return ToolErrorResult("Error: eventName is required");
  return RunJsonBody(
      [&](std::string& AError) {
        rtl::TJson json = SetEventBody(file, compName, eventName, handler, AError);
        if (!AError.empty()) AError = "Error: " + AError;
        return json;
      },
      "Error: ");
}

}  // namespace

void RegisterDesignerSetEvent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_set_event";
  def.Description =
      "Assigns an event handler on a component of the form given by the \"file\" parameter natively, without "
      "editing the DFM text. Creates the handler method stub in the form's source code (IDesigner.CreateMethod) and "
      "binds the event property to it (e.g. Button1.OnClick). eventName must be a published method (event) "
      "property. With an empty handlerName the IDE naming convention is used: the component name plus the event "
      "name without its leading On (e.g. Button1Click). An existing handler of the same name is reused "
      "(created=false), so the call is idempotent. The form must be open in the designer. The result is read back "
      "from the designer: if the form class does not know the method afterwards, the call FAILS instead of "
      "reporting success. A new handler is created with a placeholder line and, if the IDE did not write one, with "
      "a full body derived from the event signature, because an EMPTY handler is removed by the IDE when the form "
      "is saved, and the DFM binding disappears with it (a button that silently does nothing). In an inherited form "
      "the IDE writes inherited; into the new body, which counts as empty, and the placeholder goes below that "
      "line. Replace the placeholder with real code. The placeholder is read back too: when the body still has no "
      "content the note says so - treat that as a failure. Returns component, event, handler and created, plus a "
      "note for a newly created handler; handler is the name read back from the designer.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the event is "
               "assigned on THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName",
               "Name of the component (e.g. \"Button1\"). Empty/omitted = the form/datamodule/frame root itself.",
               mptString, false);
  def.AddParam("eventName",
               "Name of the event property to assign (e.g. \"OnClick\", \"OnExit\"). Must be a method-type (event) "
               "property.",
               mptString, true);
  def.AddParam("handlerName",
               "Desired handler method name. If empty, the IDE convention <Component><Event-without-On> is used.",
               mptString, false);
  def.Func = SetEvent;
}

}  // namespace zant::mcp

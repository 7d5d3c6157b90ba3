// The UI Automation tree and patterns behind app_get_ui_tree and app_invoke.
#include "Zant.MCP.App.UIA.h"

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/UIAutomation.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Levels are counted from the root at 0, so a depth of 6 returns up to seven levels.
constexpr int32_t kDefaultDepth = 6;
// Limits the whole tree, not one level, so that a window with very many elements still gives an
// answer of bounded size.
constexpr int32_t kMaxNodes = 1500;

// COM on this thread and the automation object, for one call.
class TUiaSession {
 public:
  // Any result >= 0, including "already initialised", has to be balanced by CoUninitialize. A
  // negative one, as on a thread already set up for another threading model, must not be balanced,
  // and the session goes on with the COM that is there.
  TUiaSession() : FInitialised(vcl::CoInitializeEx(nullptr, vcl::COINIT_MULTITHREADED) >= 0) {
    const vcl::HRESULT hr = vcl::CreateUIAutomation(FAutomation);
    if (hr != vcl::S_OK || !FAutomation)
      throw rtl::Exception(rtl::Format("UIA: could not create the automation object (0x%.8x)", static_cast<uint32_t>(hr)));
  }
  ~TUiaSession() {
    // The object has to be released while COM is still up. Left to the member's own destructor,
    // that would happen after CoUninitialize.
    FAutomation = nullptr;
    if (FInitialised) vcl::CoUninitialize();
  }
  TUiaSession(const TUiaSession&) = delete;
  TUiaSession& operator=(const TUiaSession&) = delete;
  vcl::IUIAutomation& Automation() { return *FAutomation; }

 private:
  bool FInitialised;
  IntfPtr<vcl::IUIAutomation> FAutomation;
};

// Builds the element and then its subtree depth-first. ACount is shared by the whole recursion, so
// a large early branch uses up nodes that later siblings would have had. Name and automationId are
// present even when empty; type, rect and enabled are left out when they cannot be read.
rtl::TJson Node(vcl::IUIAutomationTreeWalker& AWalker, const IntfPtr<vcl::IUIAutomationElement>& AElement,
                int32_t ADepth, int32_t AMaxDepth, int32_t& ACount) {
  ++ACount;
  rtl::TJson j = rtl::TJson::object();
  std::string name, id;
  AElement->get_CurrentName(name);
  j["name"] = name;
  if (int type = 0; AElement->get_CurrentControlType(type) == vcl::S_OK) j["type"] = TAppUIA::ControlTypeName(type);
  AElement->get_CurrentAutomationId(id);
  j["automationId"] = id;
  if (vcl::TRect r; AElement->get_CurrentBoundingRectangle(r) == vcl::S_OK)
    j["rect"] = {{"x", r.Left}, {"y", r.Top}, {"w", r.Width()}, {"h", r.Height()}};
  if (bool enabled = false; AElement->get_CurrentIsEnabled(enabled) == vcl::S_OK) j["enabled"] = enabled;
  if (ADepth < AMaxDepth && ACount < kMaxNodes) {
    rtl::TJson children = rtl::TJson::array();
    IntfPtr<vcl::IUIAutomationElement> child;
    if (AWalker.GetFirstChildElement(AElement, child) == vcl::S_OK) {
      // The count is tested again before each sibling because the recursive call may have used up
      // the rest.
      while (child && ACount < kMaxNodes) {
        children.push_back(Node(AWalker, child, ADepth + 1, AMaxDepth, ACount));
        // A separate pointer receives the sibling, so child stays valid as the argument of the
        // same call.
        IntfPtr<vcl::IUIAutomationElement> next;
        if (AWalker.GetNextSiblingElement(child, next) != vcl::S_OK) break;
        child = next;
      }
    }
    if (!children.empty()) j["children"] = std::move(children);
  }
  return j;
}

// Gives an empty pointer both when the call fails and when the element lacks the pattern, so
// callers need only one test.
template <class P>
IntfPtr<P> PatternOf(vcl::IUIAutomationElement& AElement, int APatternId) {
  IntfPtr<rtl::IInterface> pattern;
  if (AElement.GetCurrentPattern(APatternId, pattern) != vcl::S_OK || !pattern) return {};
  return pattern.As<P>();
}

}  // namespace

std::string TAppUIA::ControlTypeName(int32_t AType) {
  static const std::pair<int32_t, const char*> kNames[] = {
      {50000, "Button"},   {50002, "CheckBox"},  {50003, "ComboBox"}, {50004, "Edit"},        {50005, "Hyperlink"},
      {50007, "ListItem"}, {50008, "List"},      {50011, "MenuItem"}, {50013, "RadioButton"}, {50017, "StatusBar"},
      {50019, "TabItem"},  {50020, "Text"},      {50021, "ToolBar"},  {50023, "Tree"},        {50024, "TreeItem"},
      {50026, "Group"},    {50030, "Document"},  {50032, "Window"},   {50033, "Pane"}};
  // Types outside the table are still told apart by number, for example "ControlType(50001)".
  for (const auto& [id, name] : kNames)
    if (id == AType) return name;
  return rtl::Format("ControlType(%d)", AType);
}

// A window that cannot be read comes back as an object with "error", but a failure to create the
// automation object is raised as an exception by TUiaSession.
rtl::TJson TAppUIA::GetUiTree(rtl::HWND AHandle, int32_t AMaxDepth) {
  if (AMaxDepth <= 0) AMaxDepth = kDefaultDepth;
  TUiaSession session;
  IntfPtr<vcl::IUIAutomationElement> root;
  if (session.Automation().ElementFromHandle(AHandle, root) != vcl::S_OK || !root)
    return {{"error", "UIA: could not resolve element from window handle"}};
  IntfPtr<vcl::IUIAutomationTreeWalker> walker;
  if (session.Automation().get_ControlViewWalker(walker) != vcl::S_OK || !walker)
    return {{"error", "UIA: control view walker unavailable"}};
  int32_t count = 0;
  rtl::TJson tree = Node(*walker, root, 0, AMaxDepth, count);
  // Set as soon as the node limit is reached, even if the tree ended exactly there. Branches cut
  // by AMaxDepth are not marked.
  if (count >= kMaxNodes) tree["truncated"] = true;
  return tree;
}

// Finds the first matching element, performs one action through its pattern and, where there is a
// state to read, checks that the action took effect. An empty result means success. AFoundName is
// filled once an element matches, so it is also set when the action is then refused.
std::string TAppUIA::InvokeElement(rtl::HWND AHandle, const std::string& AAutomationId, const std::string& AName,
                                   const std::string& AAction, const std::string& AValue, std::string& AFoundName) {
  AFoundName.clear();
  TUiaSession session;
  vcl::IUIAutomation& uia = session.Automation();
  IntfPtr<vcl::IUIAutomationElement> root;
  if (uia.ElementFromHandle(AHandle, root) != vcl::S_OK || !root)
    return "UIA: could not resolve element from window handle";
  IntfPtr<vcl::IUIAutomationCondition> condition;
  // The automation id wins when both selectors are given; the name is then ignored.
  if (!AAutomationId.empty()) uia.CreatePropertyCondition(vcl::UIA_AutomationIdPropertyId, AAutomationId, condition);
  else if (!AName.empty()) uia.CreatePropertyCondition(vcl::UIA_NamePropertyId, AName, condition);
  else return "UIA: selector required (automationId or name)";
  if (!condition) return "UIA: could not build selector condition";
  IntfPtr<vcl::IUIAutomationElement> element;
  // The search covers the descendants only, so the window itself never matches.
  if (root->FindFirst(vcl::TreeScope_Descendants, condition, element) != vcl::S_OK || !element)
    return "UIA: no element matched the selector";
  element->get_CurrentName(AFoundName);

  const std::string action = rtl::LowerCase(rtl::Trim(AAction));
  // A disabled control takes the call and does nothing: say so instead of reporting success.
  auto disabled = [&]() -> std::string {
    // Starts as true so that an unreadable state does not block the action.
    bool enabled = true;
    if (element->get_CurrentIsEnabled(enabled) == vcl::S_OK && !enabled)
      return rtl::Format("UIA: element \"%s\" is disabled - nothing was done", AFoundName);
    return {};
  };
  if (action == "invoke") {
    auto p = PatternOf<vcl::IUIAutomationInvokePattern>(*element, vcl::UIA_InvokePatternId);
    if (!p) return "UIA: element does not support InvokePattern";
    if (std::string e = disabled(); !e.empty()) return e;
    p->Invoke();
    return {};
  }
  if (action == "setvalue") {
    auto p = PatternOf<vcl::IUIAutomationValuePattern>(*element, vcl::UIA_ValuePatternId);
    if (!p) return "UIA: element does not support ValuePattern";
    if (std::string e = disabled(); !e.empty()) return e;
    p->SetValue(AValue);
    std::string now;
    // The value is read back because a control can drop or change it without an error. A control
    // that reformats its text is therefore reported as well, while a value that cannot be read
    // counts as taken.
    if (p->get_CurrentValue(now) == vcl::S_OK && now != AValue) {
      bool readOnly = false;
      p->get_CurrentIsReadOnly(readOnly);
      return rtl::Format("UIA: the value was not taken - the element holds \"%s\"%s", now,
                         readOnly ? " (it is read-only)" : "");
    }
    return {};
  }
  if (action == "toggle") {
    auto p = PatternOf<vcl::IUIAutomationTogglePattern>(*element, vcl::UIA_TogglePatternId);
    if (!p) return "UIA: element does not support TogglePattern";
    if (std::string e = disabled(); !e.empty()) return e;
    vcl::ToggleState before = vcl::ToggleState_Off, after = vcl::ToggleState_Off;
    p->get_CurrentToggleState(before);
    p->Toggle();
    // Both states are compared, not a fixed target, because a toggle may start in either position.
    if (p->get_CurrentToggleState(after) == vcl::S_OK && after == before)
      return "UIA: the toggle state did not change - nothing was done";
    return {};
  }
  if (action == "select") {
    auto p = PatternOf<vcl::IUIAutomationSelectionItemPattern>(*element, vcl::UIA_SelectionItemPatternId);
    if (!p) return "UIA: element does not support SelectionItemPattern";
    if (std::string e = disabled(); !e.empty()) return e;
    p->Select();
    bool selected = false;
    // Only the final state matters, so selecting an element that was already selected succeeds.
    if (p->get_CurrentIsSelected(selected) == vcl::S_OK && !selected)
      return "UIA: the element is not selected after Select - nothing was done";
    return {};
  }
  // Reached only after an element was found: with a selector that matches nothing, a wrong action
  // name is not reported.
  return rtl::Format("UIA: unknown action \"%s\" (expected invoke|setvalue|toggle|select)", AAction);
}

}  // namespace zant::mcp

// UI Automation elements over the controls of the window table, read and driven on the main thread.
#include "vcl/UIAutomation.h"

#include <functional>
#include <vector>

#include "rtl/MainLoop.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ProgressCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace vcl {

namespace {

// Presents the program's controls as UI Automation elements, patterns and a tree walker. Elements
// and patterns hold a TNode rather than a live control, and resolve it again on the main thread
// for each read or action, reporting UIA_E_ELEMENTNOTAVAILABLE once it is gone. A caller first
// raises this per-thread count with CoInitializeEx, then gets the root object from
// CreateUIAutomation, a first element from ElementFromHandle, and the rest through FindFirst or
// the walker.
thread_local int tComInits = 0;

// Where an element lives: a window of the table, a windowless control on it, or a row of a list box.
struct TNode {
  // For a windowless control or a row, this is the window that holds it.
  HWND Window = nullptr;
  // May dangle, so it must not be followed until Resolve has found it among the window's children.
  TControl* Graphic = nullptr;
  int Item = -1;
};

// The control behind a node, nullptr once it is gone (main thread).
TControl* Resolve(const TNode& n) {
  TWinControl* w = FindControl(n.Window);
  if (!w) return nullptr;
  if (n.Graphic) {
    // Compares addresses only, so a control that has been freed is never touched.
    for (int i = 0; i < w->ControlCount(); ++i)
      if (w->Controls(i) == n.Graphic) return n.Graphic;
    return nullptr;
  }
  if (n.Item >= 0) {
    auto* list = dynamic_cast<TCustomListBox*>(w);
    // A row is known by its index alone. After an insertion or deletion the same node names
    // whatever row is now at that place.
    if (!list || n.Item >= list->Count()) return nullptr;
  }
  // For a row this is the list box itself, so callers must look at Item as well.
  return w;
}

TNode NodeOf(TControl* c) {
  if (auto* w = dynamic_cast<TWinControl*>(c)) return {w->Handle(), nullptr, -1};
  return {c->Parent() ? c->Parent()->Handle() : nullptr, c, -1};
}

// The children in the control view: a list box's rows, else the visible child controls in their order.
std::vector<TNode> ChildrenOf(const TNode& n) {
  std::vector<TNode> result;
  TControl* c = Resolve(n);
  // Rows and windowless controls are leaves. Ruling them out here also makes the cast below valid,
  // since what remains is a window.
  if (!c || n.Item >= 0 || n.Graphic) return result;
  auto* w = static_cast<TWinControl*>(c);
  if (auto* list = dynamic_cast<TCustomListBox*>(w)) {
    // Takes in every row, including those scrolled out of view.
    for (int i = 0; i < list->Count(); ++i) result.push_back({n.Window, nullptr, i});
    return result;
  }
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* child = w->Controls(i);
    // A hidden control is left out together with all below it, so neither the walker nor FindFirst
    // reaches its children.
    if (child && child->Visible()) result.push_back(NodeOf(child));
  }
  return result;
}

// "&Add" shows as "Add"; "&&" is one ampersand.
std::string WithoutAccelerator(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the mark and copies the character after it, so "A && B" gives "A & B". A lone
    // ampersand at the end is dropped.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

// An edit, list or combo box is named after the label that focuses it.
std::string LabelFor(const TWinControl* target) {
  const TCustomForm* form = GetParentForm(target);
  if (!form) return {};
  std::string name;
  // A std::function, because the lambda calls itself. The search goes depth first and stops at the
  // first label that points at the target; with none the name stays empty.
  std::function<bool(const TWinControl*)> scan = [&](const TWinControl* w) {
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (auto* l = dynamic_cast<TLabel*>(c); l && l->FocusControl() == target) {
        name = WithoutAccelerator(l->Caption());
        return true;
      }
      if (auto* s = dynamic_cast<TStaticText*>(c); s && s->FocusControl() == target) {
        name = WithoutAccelerator(s->Caption());
        return true;
      }
      if (auto* child = dynamic_cast<TWinControl*>(c); child && scan(child)) return true;
    }
    return false;
  };
  scan(form);
  return name;
}

// The first match wins, so the order matters where classes may be related: radio buttons are
// tested before TCustomCheckBox, and TLinkLabel before TLabel. The row test comes first because c
// is then the list box.
int ControlTypeOf(const TControl* c, int item) {
  if (item >= 0) return UIA_ListItemControlTypeId;
  if (dynamic_cast<const TCustomForm*>(c)) return UIA_WindowControlTypeId;
  if (dynamic_cast<const TButton*>(c) || dynamic_cast<const TSpeedButton*>(c) || dynamic_cast<const TToolButton*>(c))
    return UIA_ButtonControlTypeId;
  if (dynamic_cast<const TRadioButton*>(c)) return UIA_RadioButtonControlTypeId;
  if (dynamic_cast<const TCustomCheckBox*>(c)) return UIA_CheckBoxControlTypeId;
  if (dynamic_cast<const TComboBox*>(c)) return UIA_ComboBoxControlTypeId;
  if (dynamic_cast<const TCustomEdit*>(c)) return UIA_EditControlTypeId;
  if (dynamic_cast<const TCustomListBox*>(c)) return UIA_ListControlTypeId;
  if (dynamic_cast<const TStatusBar*>(c)) return UIA_StatusBarControlTypeId;
  if (dynamic_cast<const TPageControl*>(c)) return UIA_TabControlTypeId;
  if (dynamic_cast<const TTabSheet*>(c)) return UIA_TabItemControlTypeId;
  if (dynamic_cast<const TLinkLabel*>(c)) return UIA_HyperlinkControlTypeId;
  if (dynamic_cast<const TLabel*>(c) || dynamic_cast<const TStaticText*>(c)) return UIA_TextControlTypeId;
  if (dynamic_cast<const TToolBar*>(c)) return UIA_ToolBarControlTypeId;
  if (dynamic_cast<const TTreeView*>(c)) return UIA_TreeControlTypeId;
  if (dynamic_cast<const TCustomGroupBox*>(c)) return UIA_GroupControlTypeId;
  if (dynamic_cast<const TProgressBar*>(c)) return UIA_ProgressBarControlTypeId;
  if (dynamic_cast<const TTrackBar*>(c)) return UIA_SliderControlTypeId;
  if (dynamic_cast<const TImage*>(c)) return UIA_ImageControlTypeId;
  return UIA_PaneControlTypeId;
}

std::string NameOf(TControl* c, int item) {
  // The cast holds because Resolve returns a row's node only when its window is a list box with
  // that many rows.
  if (item >= 0) return static_cast<TCustomListBox*>(c)->ItemText(item);
  if (auto* status = dynamic_cast<TStatusBar*>(c)) return status->SimpleText();
  if (dynamic_cast<TCustomEdit*>(c) || dynamic_cast<TCustomListBox*>(c) || dynamic_cast<TComboBox*>(c))
    return LabelFor(static_cast<TWinControl*>(c));
  // A form's caption is returned as it stands, with its ampersands.
  if (dynamic_cast<TCustomForm*>(c)) return c->Caption();
  return WithoutAccelerator(c->Caption());
}

// A control counts as enabled only if all its parents are enabled too.
bool EnabledChain(const TControl* c) {
  for (; c; c = c->Parent())
    if (!c->Enabled()) return false;
  return true;
}

TRect ScreenRectOf(TControl* c, int item) {
  if (item >= 0) {
    auto* list = static_cast<TCustomListBox*>(c);
    const TPoint o = list->ClientToScreen({0, 0});
    // With the client origin at y 100, TopIndex 2 and a row height of 16, row 5 starts at 100 + 3
    // * 16 = 148. Rows scrolled off the top come out above the list box, as nothing is clipped.
    const int top = o.Y + (item - list->TopIndex()) * list->ItemHeight();
    return {o.X, top, o.X + list->ClientWidth(), top + list->ItemHeight()};
  }
  if (auto* w = dynamic_cast<TWinControl*>(c)) return w->WindowRectOnScreen();
  // Left and Top are relative to the parent, so the parent converts them to screen coordinates.
  const TPoint o = c->Parent()->ClientToScreen({c->Left(), c->Top()});
  return {o.X, o.Y, o.X + c->Width(), o.Y + c->Height()};
}

// Both fields are const, so FindFirst can read them on the main thread without a lock.
class TCondition : public rtl::TInterfacedObject<IUIAutomationCondition> {
 public:
  TCondition(int property, std::string value) : Property(property), Value(std::move(value)) {}
  const int Property;
  const std::string Value;
};

class TElement;
rtl::IntfPtr<IUIAutomationElement> MakeElement(const TNode& n);

// A pattern over one node; every call resolves the node on the main thread first.
class TPatternBase {
 protected:
  explicit TPatternBase(TNode n) : FNode(n) {}
  template <class F>
  HRESULT With(F f) {
    // Call returns the result of the lambda, so the locals captured by reference are still alive
    // while it runs.
    return rtl::MainLoop::Call([&]() -> HRESULT {
      TControl* c = Resolve(FNode);
      if (!c) return UIA_E_ELEMENTNOTAVAILABLE;
      return f(c);
    });
  }
  TNode FNode;
};

class TInvokePattern : public rtl::TInterfacedObject<IUIAutomationInvokePattern>, TPatternBase {
 public:
  explicit TInvokePattern(TNode n) : TPatternBase(n) {}
  HRESULT Invoke() override {
    // Copied because the posted click may run after this pattern has been released.
    const TNode node = FNode;
    return With([node](TControl*) -> HRESULT {
      // Posted rather than run here, so Invoke returns before the click is handled and a handler
      // that opens a modal dialog does not hold up the caller.
      rtl::MainLoop::Post([node] {
        // Resolved and checked again, as the control may have gone or been disabled since the
        // post.
        TControl* c = Resolve(node);
        if (!c || !EnabledChain(c)) return;
        if (auto* b = dynamic_cast<TButton*>(c)) b->Perform(BM_CLICK);
        else c->Click();
      });
      return S_OK;
    });
  }
};

class TValuePattern : public rtl::TInterfacedObject<IUIAutomationValuePattern>, TPatternBase {
 public:
  explicit TValuePattern(TNode n) : TPatternBase(n) {}
  HRESULT SetValue(const std::string& value) override {
    return With([&](TControl* c) -> HRESULT {
      auto* edit = dynamic_cast<TCustomEdit*>(c);
      // A disabled or read-only control keeps its text, yet the caller still gets S_OK.
      if (!EnabledChain(c) || (edit && edit->ReadOnly())) return S_OK;
      c->SetText(value);
      return S_OK;
    });
  }
  HRESULT get_CurrentValue(std::string& value) override {
    return With([&](TControl* c) -> HRESULT {
      value = c->Text();
      return S_OK;
    });
  }
  HRESULT get_CurrentIsReadOnly(bool& readOnly) override {
    return With([&](TControl* c) -> HRESULT {
      auto* edit = dynamic_cast<TCustomEdit*>(c);
      // A combo box is not a TCustomEdit here and so reports false.
      readOnly = edit && edit->ReadOnly();
      return S_OK;
    });
  }
};

class TTogglePattern : public rtl::TInterfacedObject<IUIAutomationTogglePattern>, TPatternBase {
 public:
  explicit TTogglePattern(TNode n) : TPatternBase(n) {}
  HRESULT Toggle() override {
    // Unlike Invoke, the click runs inside the call, so the new state can be read as soon as
    // Toggle returns.
    return With([](TControl* c) -> HRESULT {
      // A disabled check box ignores the click.
      if (EnabledChain(c)) c->Perform(BM_CLICK);
      return S_OK;
    });
  }
  HRESULT get_CurrentToggleState(ToggleState& state) override {
    return With([&](TControl* c) -> HRESULT {
      // Cast by number, which relies on both enumerations using the same values. GetCurrentPattern
      // hands this pattern out for check boxes only, so the inner cast holds.
      state = static_cast<ToggleState>(static_cast<TCustomCheckBox*>(c)->State());
      return S_OK;
    });
  }
};

class TSelectionItemPattern : public rtl::TInterfacedObject<IUIAutomationSelectionItemPattern>, TPatternBase {
 public:
  explicit TSelectionItemPattern(TNode n) : TPatternBase(n) {}
  HRESULT Select() override {
    const int item = FNode.Item;
    return With([item](TControl* c) -> HRESULT {
      // Selecting in a disabled control does nothing and still returns S_OK.
      if (!EnabledChain(c)) return S_OK;
      if (item >= 0) static_cast<TCustomListBox*>(c)->SetItemIndex(item);
      else if (auto* radio = dynamic_cast<TRadioButton*>(c)) radio->SetChecked(true);
      else if (auto* sheet = dynamic_cast<TTabSheet*>(c); sheet && sheet->PageControl())
        sheet->PageControl()->SetActivePage(sheet);
      return S_OK;
    });
  }
  HRESULT get_CurrentIsSelected(bool& selected) override {
    const int item = FNode.Item;
    return With([&, item](TControl* c) -> HRESULT {
      // A row asks its list box, a radio button its own state, and a sheet its page control; a
      // sheet without one is not selected.
      if (item >= 0) selected = static_cast<TCustomListBox*>(c)->Selected(item);
      else if (auto* radio = dynamic_cast<TRadioButton*>(c)) selected = radio->Checked();
      else if (auto* sheet = dynamic_cast<TTabSheet*>(c)) selected = sheet->PageControl() && sheet->PageControl()->ActivePage() == sheet;
      else selected = false;
      return S_OK;
    });
  }
};

class TElement : public rtl::TInterfacedObject<IUIAutomationElement> {
 public:
  explicit TElement(TNode n) : FNode(n) {}
  const TNode& Node() const { return FNode; }

  HRESULT get_CurrentName(std::string& name) override {
    return With([&](TControl* c) { name = NameOf(c, FNode.Item); });
  }
  HRESULT get_CurrentAutomationId(std::string& id) override {
    // Rows have no name of their own, so they get an empty id instead of the list box's.
    return With([&](TControl* c) { id = FNode.Item >= 0 ? std::string() : c->Name(); });
  }
  HRESULT get_CurrentControlType(int& type) override {
    return With([&](TControl* c) { type = ControlTypeOf(c, FNode.Item); });
  }
  HRESULT get_CurrentBoundingRectangle(TRect& rect) override {
    return With([&](TControl* c) { rect = ScreenRectOf(c, FNode.Item); });
  }
  HRESULT get_CurrentIsEnabled(bool& enabled) override {
    return With([&](TControl* c) { enabled = EnabledChain(c); });
  }
  HRESULT get_CurrentNativeWindowHandle(HWND& hwnd) override {
    // Only an element that is itself a window gives a handle; a row or windowless control gives
    // nullptr, not its holder's handle.
    return With([&](TControl*) { hwnd = FNode.Graphic || FNode.Item >= 0 ? nullptr : FNode.Window; });
  }

  HRESULT FindFirst(TreeScope scope, const rtl::IntfPtr<IUIAutomationCondition>& condition,
                    rtl::IntfPtr<IUIAutomationElement>& found) override {
    found = nullptr;
    // The cast gives nullptr for a null condition as well as for one of another class, and both
    // end in E_INVALIDARG.
    auto* cond = dynamic_cast<TCondition*>(condition.get());
    if (!cond) return E_INVALIDARG;
    TNode hit;
    bool any = false;
    const HRESULT hr = rtl::MainLoop::Call([&]() -> HRESULT {
      if (!Resolve(FNode)) return UIA_E_ELEMENTNOTAVAILABLE;
      // Depth first: a child, then what lies below it, then the next child.
      std::function<bool(const TNode&)> search = [&](const TNode& n) {
        for (const TNode& child : ChildrenOf(n)) {
          if (Matches(child, *cond)) {
            hit = child;
            return true;
          }
          // Without TreeScope_Descendants the search stays among the direct children.
          if ((scope & TreeScope_Descendants) && search(child)) return true;
        }
        return false;
      };
      // The element itself is tested before anything below it, so it wins when both match.
      any = (scope & TreeScope_Element) && Matches(FNode, *cond);
      if (any) hit = FNode;
      else if (scope & (TreeScope_Children | TreeScope_Descendants)) any = search(FNode);
      return S_OK;
    });
    // Finding nothing is not an error: the result is S_OK with found left at nullptr.
    if (hr == S_OK && any) found = MakeElement(hit);
    return hr;
  }

  HRESULT GetCurrentPattern(int patternId, rtl::IntfPtr<rtl::IInterface>& pattern) override {
    pattern = nullptr;
    // Stays 0 when the control lacks the pattern, and the caller then gets S_OK with a null
    // pattern.
    int supported = 0;
    const HRESULT hr = With([&](TControl* c) {
      const bool item = FNode.Item >= 0;
      if (patternId == UIA_InvokePatternId && !item &&
          (dynamic_cast<TButton*>(c) || dynamic_cast<TSpeedButton*>(c) || dynamic_cast<TToolButton*>(c)))
        supported = patternId;
      if (patternId == UIA_ValuePatternId && !item && (dynamic_cast<TCustomEdit*>(c) || dynamic_cast<TComboBox*>(c)))
        supported = patternId;
      // Radio buttons are kept out of this pattern and get the selection item pattern below
      // instead.
      if (patternId == UIA_TogglePatternId && !item && dynamic_cast<TCustomCheckBox*>(c) && !dynamic_cast<TRadioButton*>(c))
        supported = patternId;
      if (patternId == UIA_SelectionItemPatternId &&
          (item || dynamic_cast<TRadioButton*>(c) || dynamic_cast<TTabSheet*>(c)))
        supported = patternId;
    });
    if (hr != S_OK) return hr;
    switch (supported) {
      case UIA_InvokePatternId: pattern = static_cast<IUIAutomationInvokePattern*>(new TInvokePattern(FNode)); break;
      case UIA_ValuePatternId: pattern = static_cast<IUIAutomationValuePattern*>(new TValuePattern(FNode)); break;
      case UIA_TogglePatternId: pattern = static_cast<IUIAutomationTogglePattern*>(new TTogglePattern(FNode)); break;
      case UIA_SelectionItemPatternId:
        pattern = static_cast<IUIAutomationSelectionItemPattern*>(new TSelectionItemPattern(FNode));
        break;
      default: break;
    }
    return S_OK;
  }

 private:
  // Here f returns nothing, so a call fails only when the node no longer resolves.
  template <class F>
  HRESULT With(F f) {
    return rtl::MainLoop::Call([&]() -> HRESULT {
      TControl* c = Resolve(FNode);
      if (!c) return UIA_E_ELEMENTNOTAVAILABLE;
      f(c);
      return S_OK;
    });
  }
  // Calls Resolve, so it must run on the main thread, as it does inside FindFirst.
  static bool Matches(const TNode& n, const TCondition& cond) {
    TControl* c = Resolve(n);
    if (!c) return false;
    // A row never matches by id. Any other condition compares the name, as CreatePropertyCondition
    // lets only these two properties through.
    if (cond.Property == UIA_AutomationIdPropertyId) return n.Item < 0 && c->Name() == cond.Value;
    return NameOf(c, n.Item) == cond.Value;
  }
  TNode FNode;
};

rtl::IntfPtr<IUIAutomationElement> MakeElement(const TNode& n) { return new TElement(n); }

class TWalker : public rtl::TInterfacedObject<IUIAutomationTreeWalker> {
 public:
  HRESULT GetFirstChildElement(const rtl::IntfPtr<IUIAutomationElement>& element,
                               rtl::IntfPtr<IUIAutomationElement>& first) override {
    first = nullptr;
    auto* e = dynamic_cast<TElement*>(element.get());
    if (!e) return E_INVALIDARG;
    TNode child;
    bool any = false;
    const HRESULT hr = rtl::MainLoop::Call([&]() -> HRESULT {
      // Tells an element that is gone, which is an error, from one without children, which gives
      // S_OK and nullptr.
      if (!Resolve(e->Node())) return UIA_E_ELEMENTNOTAVAILABLE;
      std::vector<TNode> children = ChildrenOf(e->Node());
      if (!children.empty()) {
        child = children.front();
        any = true;
      }
      return S_OK;
    });
    if (any) first = MakeElement(child);
    return hr;
  }

  HRESULT GetNextSiblingElement(const rtl::IntfPtr<IUIAutomationElement>& element,
                                rtl::IntfPtr<IUIAutomationElement>& next) override {
    next = nullptr;
    auto* e = dynamic_cast<TElement*>(element.get());
    if (!e) return E_INVALIDARG;
    TNode sibling;
    bool any = false;
    const HRESULT hr = rtl::MainLoop::Call([&]() -> HRESULT {
      TControl* c = Resolve(e->Node());
      if (!c) return UIA_E_ELEMENTNOTAVAILABLE;
      TNode parent;
      // A row or windowless control has its holding window as parent; a window has its parent
      // control.
      if (e->Node().Item >= 0 || e->Node().Graphic) parent = {e->Node().Window, nullptr, -1};
      else if (c->Parent()) parent = {c->Parent()->Handle(), nullptr, -1};
      else return S_OK;  // a top-level window: its siblings are outside the tree of the window asked for
      // The list is rebuilt on each step, so the walk follows changes made in between, at the cost
      // of listing all siblings every time.
      std::vector<TNode> children = ChildrenOf(parent);
      // Stops before the last child, which has no next one. An element that has since been hidden
      // is not in the list and also gives nullptr.
      for (size_t i = 0; i + 1 < children.size(); ++i) {
        const TNode& n = children[i];
        if (n.Window == e->Node().Window && n.Graphic == e->Node().Graphic && n.Item == e->Node().Item) {
          sibling = children[i + 1];
          any = true;
          break;
        }
      }
      return S_OK;
    });
    if (any) next = MakeElement(sibling);
    return hr;
  }
};

class TAutomation : public rtl::TInterfacedObject<IUIAutomation> {
 public:
  HRESULT ElementFromHandle(HWND hwnd, rtl::IntfPtr<IUIAutomationElement>& element) override {
    element = nullptr;
    // Checked once here for an early E_INVALIDARG; the window may still go later, which each call
    // on the element checks again.
    const bool known = rtl::MainLoop::Call([hwnd] { return FindControl(hwnd) != nullptr; });
    if (!known) return E_INVALIDARG;
    element = MakeElement({hwnd, nullptr, -1});
    return S_OK;
  }
  HRESULT get_ControlViewWalker(rtl::IntfPtr<IUIAutomationTreeWalker>& walker) override {
    walker = new TWalker;
    return S_OK;
  }
  HRESULT CreatePropertyCondition(int propertyId, const std::string& value,
                                  rtl::IntfPtr<IUIAutomationCondition>& condition) override {
    condition = nullptr;
    // Matches knows only these two properties, so others are refused here.
    if (propertyId != UIA_NamePropertyId && propertyId != UIA_AutomationIdPropertyId) return E_INVALIDARG;
    condition = new TCondition(propertyId, value);
    return S_OK;
  }
};

}  // namespace

// The first call on a thread returns S_OK and nested ones S_FALSE. Both raise the count, so each
// needs its own CoUninitialize.
HRESULT CoInitializeEx(void*, DWORD) { return tComInits++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Surplus calls are ignored, which keeps the count from going below zero.
  if (tComInits > 0) --tComInits;
}

HRESULT CreateUIAutomation(rtl::IntfPtr<IUIAutomation>& automation) {
  automation = nullptr;
  // Tests the calling thread's own count; initialising another thread does not help.
  if (tComInits == 0) return CO_E_NOTINITIALIZED;
  automation = new TAutomation;
  return S_OK;
}

}  // namespace vcl

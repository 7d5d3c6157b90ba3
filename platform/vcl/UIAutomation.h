// UI Automation over the headless VCL's control tree: the automation object, elements of windows and the
// controls on them (name, automation id, control type by class, rectangle, enabled state), the control-view
// tree walker, property conditions with FindFirst, and the Invoke, Value, Toggle and SelectionItem patterns.
// Elements may be used from any thread: every read and action runs on the main thread, which serves the
// controls. COM's per-thread initialisation is modelled too.
#pragma once

#include <string>

#include "rtl/Interface.h"
#include "rtl/Platform.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"
#include "vcl/Windows.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

using HRESULT = int32_t;

// COM apartments per thread: the first CoInitializeEx of a thread answers S_OK, later ones S_FALSE, each to be
// paired with CoUninitialize. Creating the automation object without it fails with CO_E_NOTINITIALIZED.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2;
using rtl::S_FALSE;
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT UIA_E_ELEMENTNOTAVAILABLE = static_cast<HRESULT>(0x80040201u);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

inline constexpr int UIA_InvokePatternId = 10000, UIA_ValuePatternId = 10002, UIA_SelectionItemPatternId = 10010,
                     UIA_TogglePatternId = 10015;
inline constexpr int UIA_ControlTypePropertyId = 30003, UIA_NamePropertyId = 30005,
                     UIA_AutomationIdPropertyId = 30011;
inline constexpr int UIA_ButtonControlTypeId = 50000, UIA_CheckBoxControlTypeId = 50002,
                     UIA_ComboBoxControlTypeId = 50003, UIA_EditControlTypeId = 50004,
                     UIA_HyperlinkControlTypeId = 50005, UIA_ImageControlTypeId = 50006,
                     UIA_ListItemControlTypeId = 50007, UIA_ListControlTypeId = 50008,
                     UIA_MenuItemControlTypeId = 50011, UIA_ProgressBarControlTypeId = 50012,
                     UIA_RadioButtonControlTypeId = 50013, UIA_SliderControlTypeId = 50015,
                     UIA_StatusBarControlTypeId = 50017, UIA_TabControlTypeId = 50018,
                     UIA_TabItemControlTypeId = 50019, UIA_TextControlTypeId = 50020,
                     UIA_ToolBarControlTypeId = 50021, UIA_TreeControlTypeId = 50023,
                     UIA_TreeItemControlTypeId = 50024, UIA_GroupControlTypeId = 50026,
                     UIA_DocumentControlTypeId = 50030, UIA_WindowControlTypeId = 50032,
                     UIA_PaneControlTypeId = 50033;
enum TreeScope { TreeScope_Element = 0x1, TreeScope_Children = 0x2, TreeScope_Descendants = 0x4, TreeScope_Subtree = 0x7 };
enum ToggleState { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };

struct IUIAutomationCondition : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{352FFBA8-0973-437C-A61F-F64CAFD81DF9}");
};

// The current values of an element are read when asked; an element whose control is gone answers
// UIA_E_ELEMENTNOTAVAILABLE.
struct IUIAutomationElement : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{D22108AA-8AC5-49A5-837B-37BBB3D7591E}");
  virtual HRESULT get_CurrentName(std::string& name) = 0;
  virtual HRESULT get_CurrentAutomationId(std::string& id) = 0;
  virtual HRESULT get_CurrentControlType(int& type) = 0;
  // Screen coordinates.
  virtual HRESULT get_CurrentBoundingRectangle(TRect& rect) = 0;
  virtual HRESULT get_CurrentIsEnabled(bool& enabled) = 0;
  virtual HRESULT get_CurrentNativeWindowHandle(HWND& hwnd) = 0;
  // The first element within scope (depth first, in the control view's order) that matches; S_OK with an
  // empty result when none does.
  virtual HRESULT FindFirst(TreeScope scope, const rtl::IntfPtr<IUIAutomationCondition>& condition,
                            rtl::IntfPtr<IUIAutomationElement>& found) = 0;
  // The pattern object (IUIAutomationInvokePattern ...), S_OK with an empty result when the element does not
  // support it.
  virtual HRESULT GetCurrentPattern(int patternId, rtl::IntfPtr<rtl::IInterface>& pattern) = 0;
};

struct IUIAutomationTreeWalker : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{4042C624-389C-4AFC-A630-9DF854A541FC}");
  // S_OK with an empty result at the end.
  virtual HRESULT GetFirstChildElement(const rtl::IntfPtr<IUIAutomationElement>& element,
                                       rtl::IntfPtr<IUIAutomationElement>& first) = 0;
  virtual HRESULT GetNextSiblingElement(const rtl::IntfPtr<IUIAutomationElement>& element,
                                        rtl::IntfPtr<IUIAutomationElement>& next) = 0;
};

// As on Windows the calls return once the control took them; a disabled control takes nothing and a read-only
// edit keeps its text, and still the call succeeds.
struct IUIAutomationInvokePattern : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{FB377FBE-8EA6-46D5-9C73-6499642D3059}");
  // Queues the click (it runs on the main thread after the call returns, as a posted BM_CLICK does).
  virtual HRESULT Invoke() = 0;
};
struct IUIAutomationValuePattern : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{A94CD8B1-0844-4CD6-9D2D-640537AB39E9}");
  virtual HRESULT SetValue(const std::string& value) = 0;
  virtual HRESULT get_CurrentValue(std::string& value) = 0;
  virtual HRESULT get_CurrentIsReadOnly(bool& readOnly) = 0;
};
struct IUIAutomationTogglePattern : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{94CF8058-9B8D-4AB9-8BFD-4CD0A33C8C70}");
  virtual HRESULT Toggle() = 0;
  virtual HRESULT get_CurrentToggleState(ToggleState& state) = 0;
};
struct IUIAutomationSelectionItemPattern : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{A8EFA66A-0FDA-421A-9194-38021F3578EA}");
  virtual HRESULT Select() = 0;
  virtual HRESULT get_CurrentIsSelected(bool& selected) = 0;
};

struct IUIAutomation : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}");
  // E_INVALIDARG for a handle that is no window of the headless VCL.
  virtual HRESULT ElementFromHandle(HWND hwnd, rtl::IntfPtr<IUIAutomationElement>& element) = 0;
  virtual HRESULT get_ControlViewWalker(rtl::IntfPtr<IUIAutomationTreeWalker>& walker) = 0;
  // Name and automation id conditions compare the text exactly; other properties give E_INVALIDARG.
  virtual HRESULT CreatePropertyCondition(int propertyId, const std::string& value,
                                          rtl::IntfPtr<IUIAutomationCondition>& condition) = 0;
};

// CoCreateInstance of CUIAutomation: CO_E_NOTINITIALIZED on a thread without CoInitializeEx.
HRESULT CreateUIAutomation(rtl::IntfPtr<IUIAutomation>& automation);

}  // namespace vcl
ZANT_PLATFORM_END

// The window observer: watches the IDE process's top-level windows, logs those that appear while a tool runs
// and lets the call's, a held and a standing rule answer them; plus the dialog inspection the tools use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.MCP.App.WindowUtils.h"
#include "rtl/Interface.h"

namespace zant::mcp {

enum TDialogControlKind { dckButton, dckCheckBox, dckRadio };

struct TDialogButton {
  HWND Handle = nullptr;
  std::string Caption;  // every "&" removed
  bool Enabled = false;
  bool IsDefault = false;
  TDialogControlKind Kind = dckButton;
  int32_t Checked = 0;
};

struct TDialogInfo {
  HWND Handle = nullptr;
  std::string WindowClass;
  std::string Title;
  bool Modal = false;
  bool Enabled = false;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<std::string> Texts;
  std::vector<TDialogButton> Buttons;
  std::string TextsNote;  // why Texts may lack the windowless controls' captions; "" when they were read
};

// --- the observer thread (plug-in start and stop) ----------------------------------------------------
void StartWindowObserver();
void StopWindowObserver();
bool WindowObserverRunning();

// --- rules ---------------------------------------------------------------------------------------------
// Around every tool call (the call path). Without a handler new windows are only logged.
void ArmCallRule(const std::string& AToolName, const TModalHandler& AHandler);
void DisarmCallRule();
// Keeps the call's own rule armed after the call until the returned hold goes; nil when the call has no
// handler of its own.
rtl::IntfPtr<rtl::IInterface> HoldCallRule();
// A rule for the next debug process: pending until ActivateStandingRule; an empty handler clears it.
void ArmStandingRule(const std::string& AToolName, const TModalHandler& AHandler);
void ActivateStandingRule();
void DiscardPendingStandingRule();
void ClearStandingRule();

// One observer cycle on the calling thread: what the thread does every 100 or 1000 ms. Tests drive the
// rules with it instead of waiting for the thread.
void RunObserverCycle();

// --- modal handlers -------------------------------------------------------------------------------------
namespace ModalHandlers {
TModalHandler LogOnly();
// Presses the button with that caption in windows of that class (any class when empty).
TModalHandler ClickButton(const std::string& AButtonCaption, const std::string& AWindowClass);
// Continues the debugger's exception notification.
TModalHandler ContinueDebuggerException();
}  // namespace ModalHandlers

// --- dialogs (any thread) ---------------------------------------------------------------------------------
// Every top-level window of the IDE process except its main window; only the modal ones unless AAll.
std::vector<TDialogInfo> GetDialogs(bool AAll);
// True while the IDE main window is disabled; ADialog is then the blocking dialog, or empty (handle nullptr)
// when none can be named.
bool FindModalDialog(TDialogInfo& ADialog);
// Posts a click to the first button whose caption (without "&") matches ignoring case; false with the reason.
bool ClickDialogButton(HWND AWnd, const std::string& ACaption, std::string& AError);
HWND GetIdeMainWindow();
// A top-level window described with its texts and buttons.
TDialogInfo DescribeDialog(const TAppWindowInfo& AWindow);
// The modal test: the window's owner is disabled, or the IDE main window is disabled and this one is not.
bool IsModalWindow(HWND AWnd, HWND AMainWnd);

}  // namespace zant::mcp

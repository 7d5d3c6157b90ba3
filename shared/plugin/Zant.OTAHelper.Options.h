// Pages of the IDE's options dialog in the area "Zant": the page base, the frame interface and registration.
#pragma once

#include <string>

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Forms.h"

namespace zant::plugin {

// Implemented by an options page's frame (without reference counting, see rtl::TNoRefCountObject).
struct IZantOptionsFrame : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{6B1F3C58-6A2E-4E3C-9D77-1C4A9E7B25D0}");
  // Fills the frame's controls from the stored settings.
  virtual void LoadSettings() = 0;
  // Stores the controls' values.
  virtual void SaveSettings() = 0;
  // False with a message in AError when a value is not acceptable.
  virtual bool ValidateContents(std::string& AError) = 0;
};

// The frame's IZantOptionsFrame, or nil when it has none.
rtl::IntfPtr<IZantOptionsFrame> OptionsFrameOf(vcl::TObject* AFrame);

// A page the IDE drives through INTAAddInOptions: it themes the frame the IDE creates, loads it, validates it
// when the dialog closes with OK (a refusal shows its message and keeps the dialog open) and saves it after OK.
class TZantOptionsPageBase : public rtl::TInterfacedObject<ota::INTAAddInOptions> {
 public:
  // The page's frame class: a frame that implements IZantOptionsFrame.
  ota::TCustomFrameClass GetFrameClass() override = 0;
  // The page's caption; a dotted caption places the page below a parent.
  virtual std::string PageCaption() = 0;

  std::string GetArea() override { return "Zant"; }
  std::string GetCaption() override { return PageCaption(); }
  void FrameCreated(vcl::TCustomFrame* AFrame) override;
  void DialogClosed(bool Accepted) override;
  bool ValidateContents() override;
  int GetHelpContext() override { return 0; }
  bool IncludeInIDEInsight() override { return true; }

  // The frame between FrameCreated and DialogClosed, else nil.
  vcl::TCustomFrame* Frame() const { return FFrame; }

 protected:
  vcl::TCustomFrame* FFrame = nullptr;
};

// Registers the page with the IDE's environment options and remembers it; false (nothing registered) for nil
// or when the IDE offers no INTAEnvironmentOptionsServices. The caller reports a failure itself.
bool RegisterOptionsPage(const rtl::IntfPtr<ota::INTAAddInOptions>& APage);
// Unregisters every remembered page in registration order (one that raises does not stop the others) and
// forgets them all, also when the service is gone.
void UnregisterOptionsPages();

}  // namespace zant::plugin

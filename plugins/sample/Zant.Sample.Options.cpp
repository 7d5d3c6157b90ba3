// The sample's options page.
#include "Zant.Sample.Options.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Sample.Settings.h"
#include "rtl/Strings.h"

namespace zant::sample {

// Lets the user edit the greeting in the IDE's options dialog and keeps it through
// TSampleSettings. The stored text is loaded into the edit box, and OK validates it before it is
// saved, so a blank greeting keeps the dialog open. Cancel writes nothing.
TframeSampleOptions::TframeSampleOptions(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  lblGreeting = new vcl::TLabel(this);
  lblGreeting->SetName("lblGreeting");
  lblGreeting->SetParent(this);
  lblGreeting->SetBounds(8, 12, 100, 17);
  lblGreeting->SetCaption("Greeting:");
  edtGreeting = new vcl::TEdit(this);
  edtGreeting->SetName("edtGreeting");
  edtGreeting->SetParent(this);
  edtGreeting->SetBounds(112, 8, 280, 23);
  edtGreeting->SetTextHint("Shown in the sample dialog");
  edtGreeting->SetHint("### Greeting\nWhat the sample dialog and the sample service say.");
  lblGreeting->SetFocusControl(edtGreeting);

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TframeSampleOptions::LoadSettings() { edtGreeting->SetText(TSampleSettings::Load().Greeting); }

void TframeSampleOptions::SaveSettings() {
  // Starts from the stored settings and replaces only the field this page edits.
  TSampleSettings settings = TSampleSettings::Load();
  settings.Greeting = rtl::Trim(edtGreeting->Text());
  settings.Save();
}

bool TframeSampleOptions::ValidateContents(std::string& AError) {
  // Trims as SaveSettings does, so three blanks are refused here instead of being saved as an
  // empty greeting.
  if (!rtl::Trim(edtGreeting->Text()).empty()) return true;
  AError = plugin::Loc("Sample.Options.GreetingEmpty", "The greeting must not be empty.\\nType a word or two.");
  return false;
}

std::string TSampleOptionsPage::PageCaption() { return plugin::Loc("Sample.Options.Caption", "Sample"); }

}  // namespace zant::sample

// Options pages of the satellites.
#include "Zant.OTAHelper.Options.h"

#include <memory>
#include <vector>

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "vcl/Dialogs.h"

namespace zant::plugin {
namespace {

// The pages this library registered, in order; made on first use.
std::unique_ptr<std::vector<rtl::IntfPtr<ota::INTAAddInOptions>>> GPages;

}  // namespace

rtl::IntfPtr<IZantOptionsFrame> OptionsFrameOf(vcl::TObject* AFrame) {
  // A themed frame answers more than one interface list, so it has several IInterface bases: ask for the
  // options interface itself first.
  if (auto* frame = dynamic_cast<IZantOptionsFrame*>(AFrame)) return frame;
  rtl::IntfPtr<IZantOptionsFrame> result;
  if (auto* intf = dynamic_cast<rtl::IInterface*>(AFrame)) rtl::Supports(intf, result);
  return result;
}

void TZantOptionsPageBase::FrameCreated(vcl::TCustomFrame* AFrame) {
  FFrame = AFrame;
  if (!AFrame) return;
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming = IDEService<ota::IOTAIDEThemingServices>();
  if (theming && theming->GetIDEThemingEnabled()) theming->ApplyTheme(AFrame);
  LocalizeFrameItems(AFrame);
  if (rtl::IntfPtr<IZantOptionsFrame> frame = OptionsFrameOf(AFrame)) frame->LoadSettings();
}

bool TZantOptionsPageBase::ValidateContents() {
  rtl::IntfPtr<IZantOptionsFrame> frame = OptionsFrameOf(FFrame);
  if (!frame) return true;
  std::string error;
  if (frame->ValidateContents(error)) return true;
  if (rtl::IntfPtr<ota::IOTAIDEUIServices> ui = IDEService<ota::IOTAIDEUIServices>())
    ui->MessageDlg(error, vcl::mtError, vcl::TMsgDlgButtons{vcl::mbOK}, 0);
  else
    vcl::Application->MessageBox(error, "Zant", vcl::MB_OK | vcl::MB_ICONERROR);
  return false;
}

void TZantOptionsPageBase::DialogClosed(bool Accepted) {
  if (Accepted)
    if (rtl::IntfPtr<IZantOptionsFrame> frame = OptionsFrameOf(FFrame)) frame->SaveSettings();
  FFrame = nullptr;
}

bool RegisterOptionsPage(const rtl::IntfPtr<ota::INTAAddInOptions>& APage) {
  if (!APage) return false;
  rtl::IntfPtr<ota::INTAEnvironmentOptionsServices> options = IDEService<ota::INTAEnvironmentOptionsServices>();
  if (!options) return false;
  options->RegisterAddInOptions(APage);
  if (!GPages) GPages = std::make_unique<std::vector<rtl::IntfPtr<ota::INTAAddInOptions>>>();
  GPages->push_back(APage);
  return true;
}

void UnregisterOptionsPages() {
  if (!GPages) return;
  std::unique_ptr<std::vector<rtl::IntfPtr<ota::INTAAddInOptions>>> pages = std::move(GPages);
  if (rtl::IntfPtr<ota::INTAEnvironmentOptionsServices> options = IDEService<ota::INTAEnvironmentOptionsServices>()) {
    for (const auto& page : *pages) {
      try {
        options->UnregisterAddInOptions(page);
      } catch (...) {
      }
    }
  }
}

}  // namespace zant::plugin

// The options page and its frame.
#include "Zant.SmartSetup.Options.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "Zant.SmartSetup.Cli.h"
#include "Zant.SmartSetup.Options.Frame.h"
#include "Zant.SmartSetup.FolderDetect.h"
#include "Zant.SmartSetup.Settings.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "win/Paths.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

// The frame builds its controls in code and moves values between them and the settings; between
// loading and saving, the controls alone hold what the user entered. Loading, saving and
// validation are separate calls, and the three buttons change only the folder box and the result
// label, so nothing they find is stored until SaveSettings runs. The page object gives the IDE the
// frame's class and caption, and two functions register and unregister it.
TfrmSmartSetupOptions::TfrmSmartSetupOptions(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmSmartSetupOptions");
  // Each control is owned by the frame, which frees it, while the parent decides where it is
  // shown; the bounds are relative to that parent, so those inside a group box count from its
  // corner.
  auto make = [&](auto* control, vcl::TWinControl* parent, const char* name, int x, int y, int w, int h) {
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(x, y, w, h);
    return control;
  };
  gbFolder = make(new vcl::TGroupBox(this), this, "gbFolder", 12, 12, 536, 133);
  gbFolder->SetCaption("TMS Smart Setup folder");
  lblFolder = make(new vcl::TLabel(this), gbFolder, "lblFolder", 16, 28, 60, 17);
  lblFolder->SetCaption("Folder:");
  edtFolder = make(new vcl::TEdit(this), gbFolder, "edtFolder", 16, 48, 402, 23);
  btnBrowse = make(new vcl::TButton(this), gbFolder, "btnBrowse", 426, 47, 94, 25);
  btnBrowse->SetCaption("Browse...");
  btnBrowse->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupOptions::btnBrowseClick>(this);
  btnDetect = make(new vcl::TButton(this), gbFolder, "btnDetect", 16, 78, 180, 25);
  btnDetect->SetCaption("Detect from IDE paths");
  btnDetect->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupOptions::btnDetectClick>(this);
  btnProbe = make(new vcl::TButton(this), gbFolder, "btnProbe", 204, 78, 94, 25);
  btnProbe->SetCaption("Check");
  btnProbe->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupOptions::btnProbeClick>(this);
  lblProbe = make(new vcl::TLabel(this), gbFolder, "lblProbe", 16, 106, 504, 32);
  // With automatic sizing off, the label keeps its 504 x 32 area and a long check result wraps
  // inside it.
  lblProbe->SetAutoSize(false);
  lblProbe->SetWordWrap(true);
  lblProbe->SetCaption("");
  gbBehaviour = make(new vcl::TGroupBox(this), this, "gbBehaviour", 12, 157, 536, 93);
  gbBehaviour->SetCaption("Behaviour");
  chkRefreshOnStartup = make(new vcl::TCheckBox(this), gbBehaviour, "chkRefreshOnStartup", 16, 28, 500, 19);
  chkRefreshOnStartup->SetCaption("Fetch the product list when the IDE starts (goes online)");
  chkSbomAfterBuild = make(new vcl::TCheckBox(this), gbBehaviour, "chkSbomAfterBuild", 16, 56, 500, 19);
  chkSbomAfterBuild->SetCaption("Generate SBOM files after every run that builds (-force)");
  // Both calls receive the whole frame, so they come after the controls have their names and
  // captions; a new control belongs above them.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmSmartSetupOptions::LoadSettings() {
  auto settings = CreateSmartSetupSettings();
  edtFolder->SetText(settings->GetFolder());
  chkRefreshOnStartup->SetChecked(settings->GetRefreshOnStartup());
  chkSbomAfterBuild->SetChecked(settings->GetSbomAfterBuild());
  // An earlier check result may speak of another folder, so it goes when the settings are loaded
  // again.
  lblProbe->SetCaption("");
}

void TfrmSmartSetupOptions::SaveSettings() {
  auto settings = CreateSmartSetupSettings();
  // The folder is stored as typed apart from outer blanks, not in its native form; readers have to
  // convert it themselves.
  settings->SetFolder(rtl::Trim(edtFolder->Text()));
  settings->SetRefreshOnStartup(chkRefreshOnStartup->Checked());
  settings->SetSbomAfterBuild(chkSbomAfterBuild->Checked());
}

bool TfrmSmartSetupOptions::ValidateContents(std::string& AError) {
  AError.clear();
  const std::string folder = rtl::Trim(edtFolder->Text());
  if (folder.empty()) return true;
  // The conversion lets a Windows-style path pass as well. Only existence is tested here; whether
  // the folder holds a usable Smart Setup is left to the Check button.
  if (!rtl::DirectoryExists(win::ToNativePath(folder))) {
    AError = LocFmt("Options.NoSuchFolder", "This folder does not exist: %s", folder);
    return false;
  }
  return true;
}

void TfrmSmartSetupOptions::btnBrowseClick(vcl::TObject*) {
  // The dialog is a local object that ends with this method, so it gets no owner that would free
  // it too.
  vcl::TFileOpenDialog dialog(nullptr);
  dialog.FileOptions = vcl::TFileDialogOptions{vcl::fdoPickFolders, vcl::fdoPathMustExist};
  dialog.Title = Loc("Options.SelectFolder", "Select the TMS Smart Setup folder");
  dialog.FileName = rtl::Trim(edtFolder->Text());
  // Cancelling leaves the typed folder untouched.
  if (dialog.Execute()) edtFolder->SetText(dialog.FileName);
}

void TfrmSmartSetupOptions::btnDetectClick(vcl::TObject*) {
  // Only the Win32 library path is searched; a folder listed solely for another platform is not
  // found.
  const std::string folder = DetectSmartSetupFolder("Win32");
  // Finding nothing changes the label only, so a folder typed before stays.
  if (folder.empty()) {
    lblProbe->SetCaption(Loc("Options.NotDetected", "No TMS Smart Setup folder found in the IDE library path."));
    return;
  }
  edtFolder->SetText(folder);
  lblProbe->SetCaption(LocFmt("Options.Detected", "Found in the IDE library path: %s", folder));
}

void TfrmSmartSetupOptions::btnProbeClick(vcl::TObject*) {
  const std::string folder = rtl::Trim(edtFolder->Text());
  if (folder.empty()) {
    lblProbe->SetCaption(Loc("Options.NoFolder", "No folder entered."));
    return;
  }
  lblProbe->SetCaption(Loc("Options.Checking", "Checking..."));
  // The check below runs before this handler returns, so without an immediate repaint
  // "Checking..." would not be seen.
  lblProbe->Repaint();
  std::string message;
  // This tests the text in the box, saved or not, so a folder can be tried before it is kept.
  const bool ok = CreateTmsCli(folder)->CheckFolder(message);
  // Output of several lines is joined for the label: "a\r\nb" becomes "a / b". Trimming first
  // avoids a trailing " / ".
  message = rtl::StringReplace(rtl::Trim(message), "\r\n", " / ", rtl::rfReplaceAll);
  lblProbe->SetCaption(ok ? LocFmt("Options.CheckOk", "Usable. %s", message)
                          : LocFmt("Options.CheckFailed", "Not usable: %s", message));
}

// The page passes on the class, not an instance, so it holds no pointer to a frame.
ota::TCustomFrameClass TSmartSetupOptionsPage::GetFrameClass() { return ota::FrameClassOf<TfrmSmartSetupOptions>(); }

std::string TSmartSetupOptionsPage::PageCaption() { return Loc("Options.PageCaption", "SmartSetup"); }

void RegisterSmartSetupOptionsPage() {
  if (!plugin::RegisterOptionsPage(new TSmartSetupOptionsPage))
    plugin::PluginLogError("Could not register the options page - the IDE options service was not reachable.");
}

// No reference to the page is kept here, so its removal is left to the helper.
void UnregisterSmartSetupOptionsPage() { plugin::UnregisterOptionsPages(); }

}  // namespace zant::smartsetup

// The suite's About dialog (TfrmZantAboutModern) and the library's one export, ShowZantAboutDialog.
#pragma once

#include <cstdint>
#include <string>

#include "Zant.CompLib.Logo.h"
#include "Zant.Main.About.Contract.h"
#include "rtl/Platform.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::about {

using host::TZantAboutInfo;
using host::TZantPluginInfo;

// What the library carries in its resources for the Info page: the maker's name, postal address (three lines,
// CR LF), e-mail address and web address. A missing or damaged resource gives empty texts.
struct TAboutSettings {
  std::string CompanyName;
  std::string Address;
  std::string Email;
  std::string Website;
};
TAboutSettings LoadAboutSettings();

// Opens AText with the shell's "open" verb, shown normally, only when it begins with "http://", "https://" or
// "mailto:" (ignoring case); anything else is ignored. True when it was handed to the shell.
bool OpenLink(const std::string& AText);

// True when the record is there and carries this layout (StructSize 64 or more): anything shorter counts as
// no record at all.
bool HasAboutInfo(const TZantAboutInfo* AInfo);
// German when the record is there and its LanguageTag is "de", ignoring case.
bool WantsGerman(const TZantAboutInfo* AInfo);

class TfrmZantAboutModern : public vcl::TForm {
 public:
  // AOwnerWindow, when given, owns the dialog's window: no task-bar button of its own, kept above its owner.
  explicit TfrmZantAboutModern(vcl::TComponent* AOwner, rtl::HWND AOwnerWindow = nullptr);

  // Fills the texts and the plug-in list from the record (copied; nothing of it is kept); defaults for a
  // missing record and for each text whose pointer is null.
  void ApplyInfo(const TZantAboutInfo* AInfo);
  const std::string& Website() const { return FWebsite; }

  vcl::TPanel* pnlHeader;
  vcl::TImage* Image2;
  vcl::TLabel* lblProduct;
  vcl::TLabel* lblTagline;
  vcl::TLabel* lblVersion;
  vcl::TPanel* pnlFooter;
  vcl::TImage* Image1;
  vcl::TLabel* lblCopyright;
  vcl::TButton* btnClose;
  vcl::TPageControl* pgcContent;
  vcl::TTabSheet* tsInfo;
  vcl::TLabel* lblCompany;
  vcl::TLabel* lblAddress;
  vcl::TLabel* lblWebsite;
  vcl::TLabel* lblEmail;
  vcl::TTabSheet* tsPlugins;
  vcl::TScrollBox* sbPlugins;
  TZantLogo* ZantLogo1;

 protected:
  void CreateParams(vcl::TCreateParams& AParams) override;

 private:
  void BuildPluginList(const TZantAboutInfo* AInfo);
  void AddPluginRow(int AIndex, const TZantPluginInfo& APlugin);
  void FormMouseWheel(vcl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos, bool& Handled);
  void LinkMouseEnter(vcl::TObject* Sender);
  void LinkMouseLeave(vcl::TObject* Sender);
  void lblWebsiteClick(vcl::TObject* Sender);
  void lblEmailClick(vcl::TObject* Sender);
  void PluginLinkClick(vcl::TObject* Sender);
  vcl::TLabel* MakeLink(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const std::string& AName, int ALeft,
                        int ATop, const std::string& AText);

  rtl::HWND FOwnerWindow;
  std::string FWebsite;
  TAboutSettings FSettings;
};

}  // namespace zant::about

// Shows the About dialog modally over AParent (may be nullptr) with the record's texts and plug-ins (AInfo may
// be null). -1 when it was closed with its Close button, Enter or Escape, 0 when closed otherwise or when
// anything failed; nothing escapes. Main thread.
extern "C" ZANT_EXPORT int32_t ShowZantAboutDialog(rtl::HWND AParent, const zant::host::TZantAboutInfo* AInfo);

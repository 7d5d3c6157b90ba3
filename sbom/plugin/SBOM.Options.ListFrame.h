// The options pages' list frame: one editable column of texts stored as one array of config.json, and the three
// lists built on it (licences, ecosystems, external reference types).
#pragma once

#include <string>

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.Options.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

class TfrmSbomListFrame : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  // Each page's frame has a name of its own: the options dialog owns all of them at once.
  TfrmSbomListFrame(vcl::TComponent* AOwner, const char* AName);
  void LoadSettings() override;
  // The trimmed, non-empty cells as the array ConfigKey (appended anew), then config.json saved.
  void SaveSettings() override;
  // Refuses the first text that appears in a later row too, ignoring case.
  bool ValidateContents(std::string& AError) override;
  virtual std::string ConfigKey() const = 0;
  virtual std::string ListCaption() const = 0;

  void btnAddClick(vcl::TObject* Sender);
  void btnRemoveClick(vcl::TObject* Sender);
  void btnUpClick(vcl::TObject* Sender);
  void btnDownClick(vcl::TObject* Sender);

  vcl::TLabel* lblCaption;
  vcl::TStringGrid* grdItems;
  vcl::TPanel* pnlButtons;
  vcl::TButton *btnAdd, *btnRemove, *btnUp, *btnDown;

 private:
  void Swap(int ARow, int AOther);
};

class TfrmSbomLicensesFrame : public TfrmSbomListFrame {
 public:
  explicit TfrmSbomLicensesFrame(vcl::TComponent* AOwner) : TfrmSbomListFrame(AOwner, "frmSbomLicensesFrame") {}
  std::string ConfigKey() const override { return "licenses"; }
  std::string ListCaption() const override;
};

class TfrmSbomEcosystemsFrame : public TfrmSbomListFrame {
 public:
  explicit TfrmSbomEcosystemsFrame(vcl::TComponent* AOwner) : TfrmSbomListFrame(AOwner, "frmSbomEcosystemsFrame") {}
  std::string ConfigKey() const override { return "ecosystems"; }
  std::string ListCaption() const override;
};

class TfrmSbomExtRefTypesFrame : public TfrmSbomListFrame {
 public:
  explicit TfrmSbomExtRefTypesFrame(vcl::TComponent* AOwner);
  std::string ConfigKey() const override { return "extRefTypes"; }
  std::string ListCaption() const override;
};

// Git scan mode and PE import scan method.
class TfrmSbomScannerFrame : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  explicit TfrmSbomScannerFrame(vcl::TComponent* AOwner);
  void LoadSettings() override;
  void SaveSettings() override;
  bool ValidateContents(std::string& AError) override;

  vcl::TRadioGroup* rgGitScanMode;
  vcl::TRadioGroup* rgPEScanMethod;
};

// The four pages under "Zant" in the IDE's options dialog; a page that cannot be registered is logged.
void RegisterSbomOptionsPages();
void UnregisterSbomOptionsPages();

}  // namespace zant::sbom

// The static metadata of a component (description, namespace, publisher, licence, ecosystem) as one small frame
// that the settings dialog and the editors embed.
#pragma once

#include <functional>
#include <string>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

// The drop-down's items: the texts of the tool settings' array AKey (none when the key is missing or no array).
void FillFromSettings(vcl::TComboBox* ACombo, const char* AKey);

struct TSBOMStaticMetadata {
  std::string Description;
  std::string Namespace;
  std::string Publisher;
  std::string License;
  std::string Ecosystem;
};

class TfrmSBOMMetadataFrame : public vcl::TFrame {
 public:
  explicit TfrmSBOMMetadataFrame(vcl::TComponent* AOwner);

  // The licence and ecosystem lists from the tool settings' arrays "licenses" and "ecosystems" (empty when a key
  // is missing or no array); typed text stays allowed.
  void InitCombos();
  // Every text trimmed.
  TSBOMStaticMetadata GetMetadata() const;
  // The texts as they are; a value missing from a list is shown as free text.
  void SetMetadata(const TSBOMStaticMetadata& AData);

  vcl::TLabel* lblDescription;
  vcl::TMemo* memDescription;
  vcl::TLabel* lblNamespace;
  vcl::TEdit* edtNamespace;
  vcl::TLabel* lblPublisher;
  vcl::TEdit* edtPublisher;
  vcl::TLabel* lblLicense;
  vcl::TComboBox* cmbLicense;
  vcl::TLabel* lblEcosystem;
  vcl::TComboBox* cmbEcosystem;

  void ControlChanged(vcl::TObject* Sender);
  // Called after every edit; unassigned unless the host sets it.
  std::function<void()> FOnChanged;
};

}  // namespace zant::sbom

// The static metadata frame.
#include "frame.SBOMMetadata.h"

#include "Tools.Config.h"
#include "Tools.Controls.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "rtl/Strings.h"

namespace zant::sbom {
// Shows a component's descriptive texts in five input controls and hands them over as a
// TSBOMStaticMetadata. The constructor leaves both drop-down lists empty; the host calls
// InitCombos to load them from the settings through this helper, which can also fill other combo
// boxes. SetMetadata and GetMetadata then move the values in and out, and user edits reach the
// host through FOnChanged, which carries no data.
void FillFromSettings(vcl::TComboBox* ACombo, const char* AKey) {
  // Cleared before the checks, so a repeated call adds no duplicates and a missing key leaves an
  // empty list instead of the previous one.
  ACombo->Items()->Clear();
  const rtl::TJson& settings = SbomConfig().CfgJson();
  if (!settings.is_object()) return;
  auto it = settings.find(AKey);
  if (it == settings.end() || !it->is_array()) return;
  // An entry that is not a string is listed as its JSON text, so the number 42 appears as "42".
  for (const rtl::TJson& value : *it) ACombo->Items()->Add(value.is_string() ? value.get<std::string>() : value.dump());
}

TfrmSBOMMetadataFrame::TfrmSBOMMetadataFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetName("frmSBOMMetadataFrame");
  SetParentColor(true);
  SetWidth(520);
  SetHeight(210);
  // One handler serves all five inputs, since the host reads the whole record anyway.
  const vcl::TNotifyEvent changed = vcl::TNotifyEvent::Bind<&TfrmSBOMMetadataFrame::ControlChanged>(this);
  lblDescription = NewLabel(this, this, "lblDescription", "Description:", Box(0, 4, 100, 15));
  memDescription = NewControl<vcl::TMemo>(this, this, "memDescription", Box(104, 0, 400, 60));
  memDescription->SetScrollBars(vcl::TScrollStyle::ssVertical);
  memDescription->OnChange = changed;
  lblNamespace = NewLabel(this, this, "lblNamespace", "Namespace:", Box(0, 72, 100, 15));
  edtNamespace = NewControl<vcl::TEdit>(this, this, "edtNamespace", Box(104, 68, 400, 23));
  edtNamespace->OnChange = changed;
  edtNamespace->SetHint(
      "### Namespace\n\nThe optional middle segment of the PURL: `pkg:<ecosystem>/<namespace>/<name>`. Left empty the "
      "segment is dropped.\n\nThe same value is also written as `component.group`, the CycloneDX field for vendor or "
      "namespace.");
  lblPublisher = NewLabel(this, this, "lblPublisher", "Publisher:", Box(0, 104, 100, 15));
  edtPublisher = NewControl<vcl::TEdit>(this, this, "edtPublisher", Box(104, 100, 400, 23));
  edtPublisher->OnChange = changed;
  lblLicense = NewLabel(this, this, "lblLicense", "License:", Box(0, 136, 100, 15));
  cmbLicense = NewControl<vcl::TComboBox>(this, this, "cmbLicense", Box(104, 132, 400, 23));
  // This style keeps the text part editable, which SetMetadata relies on to show a value that is
  // not in the list.
  cmbLicense->SetStyle(vcl::csDropDown);
  cmbLicense->OnChange = changed;
  cmbLicense->SetHint(
      "### License\n\nThe license of this component, stored as `licenses[0].license.name`. The list comes from "
      "*Options > Zant > SBOM > Licenses*; free text is allowed.\n\nThe field stands for the whole `licenses` array - "
      "it is rebuilt from this one value on save, and an empty field leaves the array out.");
  lblEcosystem = NewLabel(this, this, "lblEcosystem", "Ecosystem:", Box(0, 168, 100, 15));
  cmbEcosystem = NewControl<vcl::TComboBox>(this, this, "cmbEcosystem", Box(104, 164, 400, 23));
  cmbEcosystem->SetStyle(vcl::csDropDown);
  cmbEcosystem->OnChange = changed;
  // The lists are still empty here, so entries from the settings do not pass through localisation.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// Can be called again after the settings change, as each list is rebuilt from scratch.
void TfrmSBOMMetadataFrame::InitCombos() {
  FillFromSettings(cmbLicense, "licenses");
  FillFromSettings(cmbEcosystem, "ecosystems");
}

// The values are matched to the struct by position. All five are strings, so a changed field order
// would still compile and put texts into the wrong fields.
TSBOMStaticMetadata TfrmSBOMMetadataFrame::GetMetadata() const {
  return TSBOMStaticMetadata{rtl::Trim(memDescription->Text()), rtl::Trim(edtNamespace->Text()),
                             rtl::Trim(edtPublisher->Text()), rtl::Trim(cmbLicense->Text()),
                             rtl::Trim(cmbEcosystem->Text())};
}

// Texts go in untrimmed and come back trimmed: " MIT " is read again as "MIT".
void TfrmSBOMMetadataFrame::SetMetadata(const TSBOMStaticMetadata& AData) {
  memDescription->SetText(AData.Description);
  edtNamespace->SetText(AData.Namespace);
  edtPublisher->SetText(AData.Publisher);
  cmbLicense->SetText(AData.License);
  cmbEcosystem->SetText(AData.Ecosystem);
}

// The callback is optional, and calling an unset one would throw.
void TfrmSBOMMetadataFrame::ControlChanged(vcl::TObject*) {
  if (FOnChanged) FOnChanged();
}

}  // namespace zant::sbom

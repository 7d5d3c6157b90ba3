// The SBOM options pages.
#include "SBOM.Options.ListFrame.h"

#include "Tools.Config.h"
#include "Tools.Controls.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// Builds the option pages that edit string lists and the two scan choices, and registers them with
// the IDE. A list page moves its texts between one array of the configuration and a one-column
// grid: LoadSettings fills the grid, the buttons change the grid alone, ValidateContents looks for
// duplicates, and SaveSettings replaces the array and writes the file. The derived list frames
// supply the key and the caption. The scanner page does the same with two radio groups.
// Registration passes on a frame class, not a finished frame.
TfrmSbomListFrame::TfrmSbomListFrame(vcl::TComponent* AOwner, const char* AName) : plugin::TBaseFrame(AOwner) {
  SetName(AName);
  SetWidth(520);
  SetHeight(360);
  lblCaption = NewLabel(this, this, "lblCaption", "", Box(8, 8, 480, 15));
  grdItems = NewControl<vcl::TStringGrid>(this, this, "grdItems", Box(8, 28, 385, 320));
  // With no fixed column or row, grid row n holds list entry n, and every loop here can start at
  // row 0.
  grdItems->SetFixedCols(0);
  grdItems->SetFixedRows(0);
  grdItems->SetColCount(1);
  grdItems->SetRowCount(1);
  grdItems->SetColWidths(0, 360);
  grdItems->SetDefaultRowHeight(20);
  // The two editor options are added to the ones the grid already has, so its other defaults stay
  // in force.
  vcl::TGridOptions options = grdItems->Options();
  grdItems->SetOptions(options.Include(vcl::goEditing).Include(vcl::goAlwaysShowEditor));
  pnlButtons = NewHostPanel(this, this, "pnlButtons", Box(400, 28, 110, 130));
  btnAdd = NewButton(this, pnlButtons, "btnAdd", "Add", Box(0, 0, 100, 25),
                     vcl::TNotifyEvent::Bind<&TfrmSbomListFrame::btnAddClick>(this));
  btnRemove = NewButton(this, pnlButtons, "btnRemove", "Remove", Box(0, 31, 100, 25),
                        vcl::TNotifyEvent::Bind<&TfrmSbomListFrame::btnRemoveClick>(this));
  btnUp = NewButton(this, pnlButtons, "btnUp", "Move up", Box(0, 62, 100, 25),
                    vcl::TNotifyEvent::Bind<&TfrmSbomListFrame::btnUpClick>(this));
  btnDown = NewButton(this, pnlButtons, "btnDown", "Move down", Box(0, 93, 100, 25),
                      vcl::TNotifyEvent::Bind<&TfrmSbomListFrame::btnDownClick>(this));
  // Runs after all controls exist, because it works on what the frame owns by now; a control
  // created later would be missed.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmSbomListFrame::LoadSettings() {
  // Set here and not in the constructor: ListCaption is pure virtual in this class, and a call
  // during construction would not reach the derived frame's override.
  lblCaption->SetCaption(ListCaption());
  const rtl::TJson& values = rtl::JsonGetArray(SbomConfig().CfgJson(), ConfigKey());
  // An empty list still shows one blank row to type into. The cell is cleared explicitly, since a
  // reload may find text from before.
  if (values.empty()) {
    grdItems->SetRowCount(1);
    grdItems->SetCells(0, 0, "");
    return;
  }
  grdItems->SetRowCount(static_cast<int>(values.size()));
  // An element that is not a string is shown as its JSON text, so a number 42 appears as 42 and is
  // stored as the string "42" by the next save.
  for (size_t i = 0; i < values.size(); ++i)
    grdItems->SetCells(0, static_cast<int>(i), values[i].is_string() ? values[i].get<std::string>() : values[i].dump());
}

void TfrmSbomListFrame::SaveSettings() {
  rtl::TJson values = rtl::TJson::array();
  // Blank rows are dropped and the order of the rest is kept: the rows " MIT ", "" and "BSD" are
  // saved as ["MIT","BSD"]. If all rows are blank, an empty array is written, so the key stays
  // present.
  for (int row = 0; row < grdItems->RowCount(); ++row)
    if (const std::string text = rtl::Trim(grdItems->Cells(0, row)); !text.empty()) values.push_back(text);
  TConfig& config = SbomConfig();
  config.CfgJson().erase(ConfigKey());
  config.CfgJson()[ConfigKey()] = std::move(values);
  config.SaveConfig();
}

// Compares each text with the rows below it, which covers every pair once. With "MIT", "" and "mit
// ", row 0 matches row 2 after trimming, and the message names "MIT".
bool TfrmSbomListFrame::ValidateContents(std::string& AError) {
  AError.clear();
  for (int row = 0; row < grdItems->RowCount(); ++row) {
    const std::string text = rtl::Trim(grdItems->Cells(0, row));
    // Blank rows never count as duplicates of each other; saving drops them anyway.
    if (text.empty()) continue;
    for (int later = row + 1; later < grdItems->RowCount(); ++later)
      if (rtl::SameText(text, rtl::Trim(grdItems->Cells(0, later)))) {
        AError = plugin::LocFmt("Options.Duplicate", "The entry \"%s\" appears more than once.", text);
        return false;
      }
  }
  return true;
}

void TfrmSbomListFrame::btnAddClick(vcl::TObject*) {
  const int rows = grdItems->RowCount();
  // A lone blank row is reused instead of adding a second one. One row holding "MIT" grows to two
  // and row 1 is selected; one blank row stays and row 0 is selected.
  if (rows > 1 || !rtl::Trim(grdItems->Cells(0, 0)).empty()) grdItems->SetRowCount(rows + 1);
  const int last = grdItems->RowCount() - 1;
  grdItems->SetRow(last);
  // The new row must start blank even if the grid still keeps text from a row that was cut off
  // earlier.
  grdItems->SetCells(0, last, "");
  if (grdItems->CanFocus()) grdItems->SetFocus();
}

void TfrmSbomListFrame::btnRemoveClick(vcl::TObject*) {
  const int row = grdItems->Row();
  if (row < 0 || row >= grdItems->RowCount()) return;
  // The grid keeps at least one row, so the last one is emptied rather than deleted.
  if (grdItems->RowCount() == 1) {
    grdItems->SetCells(0, 0, "");
    return;
  }
  // Closes the gap by copying upwards before the count shrinks. Removing row 1 of A, B, C copies C
  // into row 1, cuts to two rows and selects min(1, 1) = 1; removing row 2 copies nothing and also
  // selects row 1.
  for (int r = row; r < grdItems->RowCount() - 1; ++r) grdItems->SetCells(0, r, grdItems->Cells(0, r + 1));
  grdItems->SetRowCount(grdItems->RowCount() - 1);
  grdItems->SetRow(std::min(row, grdItems->RowCount() - 1));
}

void TfrmSbomListFrame::Swap(int ARow, int AOther) {
  // This check is what makes the move buttons do nothing at the ends: Move up on row 0 asks for
  // row -1, Move down on the last row asks for RowCount.
  if (ARow < 0 || AOther < 0 || ARow >= grdItems->RowCount() || AOther >= grdItems->RowCount()) return;
  const std::string text = grdItems->Cells(0, ARow);
  grdItems->SetCells(0, ARow, grdItems->Cells(0, AOther));
  grdItems->SetCells(0, AOther, text);
  // The selection follows the moved text, so repeated clicks carry the same entry further.
  grdItems->SetRow(AOther);
}

void TfrmSbomListFrame::btnUpClick(vcl::TObject*) { Swap(grdItems->Row(), grdItems->Row() - 1); }
void TfrmSbomListFrame::btnDownClick(vcl::TObject*) { Swap(grdItems->Row(), grdItems->Row() + 1); }

std::string TfrmSbomLicensesFrame::ListCaption() const {
  return plugin::Loc("Options.LicensesCaption", "Licenses available in the SBOM editor:");
}

std::string TfrmSbomEcosystemsFrame::ListCaption() const {
  return plugin::Loc("Options.EcosystemsCaption", "Ecosystems available in the SBOM editor (PURL prefix):");
}

TfrmSbomExtRefTypesFrame::TfrmSbomExtRefTypesFrame(vcl::TComponent* AOwner)
    : TfrmSbomListFrame(AOwner, "frmSbomExtRefTypesFrame") {
  grdItems->SetHint(
      "### External reference types\n\nOne value per row for the `type` of a CycloneDX `externalReferences` entry. "
      "The list fills the drop-down of the **Type** column on the *External References* tab of the SBOM editor; the "
      "defaults are the types of CycloneDX 1.7 (`vcs`, `website`, `documentation`, `distribution`, ...).\n\nThe cell "
      "is free text - whatever stands there is written into the file unchanged, including a value that is not in "
      "this list.\n\nDuplicates are refused when the page is left, empty rows are dropped on save, and the list goes "
      "into `config.json`. Clearing it leaves it empty; the defaults only come back when the entry is missing from "
      "that file altogether.");
  // The base constructor called this before the hint above was set, so it has to run again.
  complib::ApplyMdHints(this);
}

std::string TfrmSbomExtRefTypesFrame::ListCaption() const {
  return plugin::Loc("Options.ExtRefTypesCaption", "External reference types (CycloneDX externalReferences):");
}

TfrmSbomScannerFrame::TfrmSbomScannerFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmSbomScannerFrame");
  SetWidth(520);
  SetHeight(240);
  rgGitScanMode = NewControl<vcl::TRadioGroup>(this, this, "rgGitScanMode", Box(8, 8, 480, 70));
  rgGitScanMode->SetCaption("Git scan");
  rgGitScanMode->Items()->Add("Passive (only evaluate existing data)");
  rgGitScanMode->Items()->Add("Active (query repository information)");
  // The item order is a contract with LoadSettings and SaveSettings, which use index 1 for the
  // active scan here and for TDUMP below, and treat any other index as the first choice.
  rgGitScanMode->SetItemIndex(0);
  rgPEScanMethod = NewControl<vcl::TRadioGroup>(this, this, "rgPEScanMethod", Box(8, 90, 480, 70));
  rgPEScanMethod->SetCaption("PE import scan");
  rgPEScanMethod->Items()->Add("MemMap (built-in, fast)");
  rgPEScanMethod->Items()->Add("TDUMP (external tool)");
  rgPEScanMethod->SetItemIndex(0);
  rgPEScanMethod->SetHint(
      "### PE import scan\n\nWhich scanner reads the DLL imports out of the compiled binary. Default **MemMap**.\n\n"
      "**MemMap** parses the PE import table in-process - no external tool, nothing to install. **TDUMP** runs "
      "`%BDS%\\bin\\tdump.exe -em` and parses its output; without the `BDS` environment variable or without the tool "
      "the scan yields nothing and only writes a log line.\n\nTakes effect on the next SBOM run.");
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmSbomScannerFrame::LoadSettings() {
  TConfig& config = SbomConfig();
  rgGitScanMode->SetItemIndex(config.GetGitScanMode() == gmActive ? 1 : 0);
  // Any stored value other than "tdump", in whatever letter case, selects MemMap; the next save
  // then writes "memmap" in its place.
  rgPEScanMethod->SetItemIndex(rtl::SameText(config.GetPEScanMethod(), "tdump") ? 1 : 0);
}

void TfrmSbomScannerFrame::SaveSettings() {
  TConfig& config = SbomConfig();
  config.SetGitScanMode(rgGitScanMode->ItemIndex() == 1 ? gmActive : gmPassive);
  config.SetPEScanMethod(rgPEScanMethod->ItemIndex() == 1 ? "tdump" : "memmap");
  config.SaveConfig();
}

// Each radio choice maps to a valid setting, so there is nothing to refuse.
bool TfrmSbomScannerFrame::ValidateContents(std::string& AError) {
  AError.clear();
  return true;
}

// ---- the pages --------------------------------------------------------------------------------------------

namespace {

// Ties a caption to a frame type. The frame's class is returned rather than an instance, so one
// template serves all pages.
template <class TFrame>
class TSbomOptionsPage : public plugin::TZantOptionsPageBase {
 public:
  explicit TSbomOptionsPage(std::string ACaption) : FCaption(std::move(ACaption)) {}
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TFrame>(); }
  std::string PageCaption() override { return FCaption; }

 private:
  std::string FCaption;
};

// A failed registration is logged and not reported to the caller, so the remaining pages are still
// tried.
template <class TFrame>
void RegisterPage(const std::string& ACaption) {
  if (!plugin::RegisterOptionsPage(new TSbomOptionsPage<TFrame>(ACaption)))
    plugin::PluginLogError(plugin::LocFmt(
        "Options.RegisterFailed",
        "Could not register the options page \"%s\": INTAEnvironmentOptionsServices is not available.", ACaption));
}

}  // namespace

void RegisterSbomOptionsPages() {
  RegisterPage<TfrmSbomLicensesFrame>("SBOM.Licenses");
  RegisterPage<TfrmSbomEcosystemsFrame>("SBOM.Ecosystems");
  RegisterPage<TfrmSbomExtRefTypesFrame>("SBOM.External Reference Types");
  RegisterPage<TfrmSbomScannerFrame>("SBOM.Scanner");
}

void UnregisterSbomOptionsPages() { plugin::UnregisterOptionsPages(); }

}  // namespace zant::sbom

// The SBOM editor: the frame's controls against the document they edit, and the editor tab over the IDE's buffer
// of a ".cdx.json" file (write-back as one undo step, the serial number renewed on save, edits made in the code
// meanwhile never overwritten), the Components tab with its dialogs, and a picture of the tab.
#include "Editor.SBomFile.h"
#include "SBOM.Validation.h"
#include "SbomPluginTest.h"
#include "Tools.DM.h"
#include "form.ComponentEdit.h"
#include "frame.FileEditor.h"
#include "ide/EditWindow.h"
#include "rtl/Json.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TfrmComponentEdit;
using zant::sbom::TfrmFileEditorFrame;
using zant::sbom::TfrmVirtualSBOMPicker;

// A small SBOM with a primary component, one library component and one dependency.
std::string SampleSbom(const std::string& specVersion = "1.7") {
  rtl::TJson doc = rtl::JsonParse(R"({
    "bomFormat": "CycloneDX", "specVersion": "1.7", "version": 1,
    "serialNumber": "urn:uuid:11111111-2222-3333-4444-555555555555",
    "metadata": {"timestamp": "2025-03-01T14:05:09Z",
      "component": {"type": "application", "name": "Acme Viewer", "version": "1.0", "bom-ref": "pkg:generic/Acme_Viewer@1.0",
        "purl": "pkg:generic/Acme_Viewer@1.0",
        "licenses": [{"expression": "MIT OR Apache-2.0"}],
        "properties": [{"name": "acme:keep", "value": "1"}, {"name": "bsi:component:filename", "value": "viewer.exe"},
                       {"name": "BSI:other", "value": "x"}]}},
    "components": [{"type": "library", "name": "zlib", "version": "1.3", "purl": "pkg:generic/zlib@1.3",
                    "bom-ref": "pkg:generic/zlib@1.3"}],
    "dependencies": [{"ref": "pkg:generic/Acme_Viewer@1.0", "dependsOn": ["pkg:generic/zlib@1.3"]}]})");
  if (specVersion.empty())
    doc.erase("specVersion");
  else
    doc["specVersion"] = specVersion;
  return rtl::JsonToString(doc, true);
}

class SbomEditor : public TSbomPluginTest {
 protected:
  SbomEditor() {
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    rtl::WriteFileAtomic(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/config.json",
                         R"({"licenses": ["MIT", "Proprietary"], "ecosystems": ["generic", "nuget"],
                             "extRefTypes": ["vcs", "website"]})");
    FFrame = new TfrmFileEditorFrame(nullptr);
  }
  ~SbomEditor() override {
    if (FFrame) FFrame->Free();
    zant::sbom::TSBOMEditorSubView::UnregisterClass();
  }
  rtl::TJson Doc() { return rtl::JsonParse(FFrame->GetJsonText()); }
  rtl::TJson Component() { return Doc()["metadata"]["component"]; }
  // The editor tab of an open file, shown; its frame.
  TfrmFileEditorFrame* ShowTab(const std::string& file) {
    zant::sbom::TSBOMEditorSubView::RegisterClass();
    EXPECT_TRUE(FIde.Modules().OpenFile(file));
    ide::TModule* module = FIde.Modules().Find(file);
    if (!module) return nullptr;
    module->SourceEditor()->SwitchToView("ZantSBOMEditorSubView");
    FIde.Pump();
    const int index = FIde.Modules().EditWindow()->FindView(*module, "ZantSBOMEditorSubView");
    return index < 0 ? nullptr : dynamic_cast<TfrmFileEditorFrame*>(module->Tabs()[static_cast<size_t>(index)].Frame);
  }
  std::string Buffer(const std::string& file) { return FIde.Modules().Find(file)->SourceEditor()->Buffer().Text(); }
  std::string WriteSbom(const std::string& name, const std::string& text) {
    const std::string file = FDir / name;
    rtl::WriteFileAtomic(file, text);
    return file;
  }

  TfrmFileEditorFrame* FFrame = nullptr;
};

TEST_F(SbomEditor, LoadsTheDocumentIntoTheControlsAndWritesEditsBack) {
  FFrame->LoadFromBuffer(SampleSbom(), FDir / "app.cdx.json");
  EXPECT_EQ(FFrame->edtName->Text(), "Acme Viewer");
  EXPECT_EQ(FFrame->lblTopInfo->Caption(), "app.cdx.json   |   urn:uuid:11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(FFrame->FMetadataFrame->cmbLicense->Text(), "MIT OR Apache-2.0");
  EXPECT_TRUE(FFrame->chkBsiProfile->Checked());
  EXPECT_EQ(FFrame->edtBsiFilename->Text(), "viewer.exe");
  ASSERT_EQ(FFrame->lvComponents->Items()->Count(), 1);
  EXPECT_EQ(FFrame->lvComponents->Items()->Item(0)->Caption(), "zlib");

  int changes = 0;
  FFrame->SetOnChanged([&] { ++changes; });
  FFrame->edtVersion->SetText("2.0");
  EXPECT_EQ(changes, 1);
  rtl::TJson c = Component();
  EXPECT_EQ(c["version"], "2.0");
  EXPECT_EQ(c["purl"], "pkg:generic/Acme_Viewer@2.0");
  // The licence text was not touched: the expression stays.
  EXPECT_EQ(c["licenses"], rtl::JsonParse(R"([{"expression": "MIT OR Apache-2.0"}])"));
  // Combo boxes report only what a user types: the frame hears it through their change event.
  FFrame->FMetadataFrame->cmbLicense->SetText("MIT");
  FFrame->FMetadataFrame->ControlChanged(nullptr);
  EXPECT_EQ(Component()["licenses"], rtl::JsonParse(R"([{"license": {"name": "MIT", "acknowledgement": "declared"}}])"));
  // Clearing the name removes "name" and "purl".
  FFrame->edtName->SetText("");
  c = Component();
  EXPECT_FALSE(c.contains("name"));
  EXPECT_FALSE(c.contains("purl"));

  // Unticking BSI drops every "bsi:" property (also "BSI:other"), other properties keep their order.
  FFrame->chkBsiProfile->SetChecked(false);
  EXPECT_EQ(Component()["properties"], rtl::JsonParse(R"([{"name": "acme:keep", "value": "1"}])"));
  // Ticking it again with a file name fills the drop-downs from the file's facts.
  FFrame->chkBsiProfile->SetChecked(true);
  EXPECT_EQ(FFrame->cmbBsiExecutable->Text(), "executable");
  const rtl::TJson props = Component()["properties"];
  EXPECT_NE(props.dump().find("bsi:component:executable"), std::string::npos) << props.dump();

  // A supplier without a name is not written; a manufacturer with only a contact is.
  FFrame->FSupplierFrame->grdURLs->SetCells(0, 0, "https://acme.example");
  FFrame->FSupplierFrame->edtName->SetText(" ");
  EXPECT_FALSE(Component().contains("supplier"));
  FFrame->FManufacturerFrame->grdContacts->SetCells(0, 1, "Jo");
  FFrame->FManufacturerFrame->grdContacts->SetCells(1, 1, "jo@acme.example");
  FFrame->FManufacturerFrame->edtName->SetText("x");
  FFrame->FManufacturerFrame->edtName->SetText("");
  EXPECT_EQ(Doc()["metadata"]["manufacturer"], rtl::JsonParse(R"({"contact": [{"name": "Jo", "email": "jo@acme.example"}]})"));
}

TEST_F(SbomEditor, TheTopStripGivesTheFileAndSerialTheRoomUpToThePdfButton) {
  FFrame->LoadFromBuffer(SampleSbom(), FDir / "app.cdx.json");
  for (int width : {760, 1200}) {
    SCOPED_TRACE(width);
    FFrame->SetWidth(width);
    const vcl::TRect label = FFrame->lblTopInfo->BoundsRect(), button = FFrame->btnGenerateReport->BoundsRect();
    EXPECT_EQ(label.Left, 20);
    EXPECT_EQ(button.Right, width - 10);
    EXPECT_EQ(button.Width(), 75);
    EXPECT_EQ(label.Right, button.Left - 5) << "the label follows the strip, not a fixed width";
  }
  zant::sbom::TDM* dm = zant::sbom::DM();
  EXPECT_EQ(FFrame->btnGenerateReport->Images(), dm ? dm->Images : nullptr);
  if (dm) EXPECT_EQ(FFrame->btnGenerateReport->ImageIndex(), zant::sbom::imgPDF);
}

TEST_F(SbomEditor, BuildsPurlsAsTheEngineDoes) {
  struct TCase {
    std::string Name, Namespace, Ecosystem, Version, Purl;
  } cases[] = {
      {"Core Lib", "Acme Labs", "NuGet", "7", "pkg:nuget/Acme_Labs/Core_Lib@7"},
      {"Core Lib", "", "NuGet", "7", "pkg:nuget/Core_Lib@7"},
      {"Core Lib", "", "", "7", "pkg:generic/Core_Lib@7"},
      {"Core Lib", "", "", "", "pkg:generic/Core_Lib"},
      {"", "Acme", "nuget", "7", ""},
      // Characters a purl cannot hold are percent-encoded, as in every purl the engine writes.
      {"C++ Lib", "", "", "1.0+build#3", "pkg:generic/C%2B%2B_Lib@1.0%2Bbuild%233"},
  };
  FFrame->LoadFromBuffer(SampleSbom(), FDir / "app.cdx.json");
  for (const TCase& t : cases) {
    FFrame->FMetadataFrame->cmbEcosystem->SetText(t.Ecosystem);
    FFrame->FMetadataFrame->edtNamespace->SetText(t.Namespace);
    FFrame->edtVersion->SetText(t.Version);
    FFrame->edtName->SetText(t.Name);
    FFrame->FMetadataFrame->ControlChanged(nullptr);
    EXPECT_EQ(FFrame->valPurl->Caption(), t.Purl) << t.Name << "/" << t.Namespace << "/" << t.Ecosystem;
    EXPECT_EQ(Component().contains("purl"), !t.Purl.empty());
  }
  // The ecosystem is read from the purl's type; an empty type or a text without "pkg:" reads as generic.
  for (const auto& [purl, ecosystem] : std::vector<std::pair<std::string, std::string>>{
           {"pkg:nuget/x@7", "nuget"}, {"pkg:/x", "generic"}, {"npm/x", "generic"}}) {
    rtl::TJson doc = rtl::JsonParse(SampleSbom());
    doc["metadata"]["component"]["purl"] = purl;
    FFrame->LoadFromBuffer(doc.dump(), FDir / "app.cdx.json");
    EXPECT_EQ(FFrame->FMetadataFrame->cmbEcosystem->Text(), ecosystem) << purl;
  }
}

TEST_F(SbomEditor, RaisesAnOldSpecVersionOnTheFirstEdit) {
  struct TCase {
    std::string Spec, After, Line;
  } cases[] = {
      {"1.5", "1.7", "[SBOM Editor] app.cdx.json: specVersion 1.5 raised to 1.7"},
      {"2.0", "2.0", ""},
      {"1.7.1", "1.7", "[SBOM Editor] app.cdx.json: specVersion 1.7.1 raised to 1.7"},
      {"", "1.7", "[SBOM Editor] app.cdx.json: specVersion (none) raised to 1.7"},
  };
  for (const TCase& t : cases) {
    FMain->Clear();
    FFrame->LoadFromBuffer(SampleSbom(t.Spec), FDir / "sub/app.cdx.json");
    FFrame->edtCopyright->SetText("(c) Acme " + t.Spec);
    EXPECT_EQ(Doc()["specVersion"], t.After) << t.Spec;
    EXPECT_EQ(Logged(t.Line), !t.Line.empty()) << Joined(Log());
  }
}

TEST_F(SbomEditor, ReferenceRowsWithoutUrlAreDroppedAndWithoutTypeBecomeOther) {
  FFrame->LoadFromBuffer(SampleSbom(), FDir / "app.cdx.json");
  vcl::TStringGrid* grid = FFrame->grdExtRefs;
  grid->SetCells(0, 1, "vcs");
  FFrame->btnAddExtRef->Click();
  grid->SetCells(1, 2, "https://acme.example/download");
  FFrame->btnAddExtRef->Click();
  grid->SetCells(0, 3, "website");
  grid->SetCells(1, 3, " https://acme.example ");
  FFrame->edtCopyright->SetText("(c) Acme");
  const rtl::TJson doc = Doc();
  EXPECT_EQ(doc["metadata"]["component"]["externalReferences"],
            rtl::JsonParse(R"([{"type": "other", "url": "https://acme.example/download"},
                               {"type": "website", "url": "https://acme.example"}])"));
  // The project's own validator accepts what the editor writes.
  EXPECT_EQ(ValidationErrors(doc), "");
  // The type drop-down over column 0 takes the settings' types and writes into the cell.
  grid->SetCol(0);
  grid->SetRow(1);
  EXPECT_TRUE(FFrame->FcmbExtRefType->Visible());
  EXPECT_EQ(FFrame->FcmbExtRefType->Items()->Count(), 2);
  FFrame->FcmbExtRefType->SetText("website");
  FFrame->ExtRefTypeChange(FFrame->FcmbExtRefType);
  EXPECT_EQ(grid->Cells(0, 1), "website");
}

TEST_F(SbomEditor, TheTabEditsTheBufferAsOneUndoStepAndRenewsTheSerialOnSave) {
  const std::string file = WriteSbom("PRODUCT.CDX.JSON", SampleSbom());
  const std::string other = WriteSbom("product.cdx.json.bak", SampleSbom());
  TfrmFileEditorFrame* frame = ShowTab(file);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->edtName->Text(), "Acme Viewer");
  ASSERT_TRUE(FIde.Modules().OpenFile(other));
  EXPECT_EQ(FIde.Modules().EditWindow()->FindView(*FIde.Modules().Find(other), "ZantSBOMEditorSubView"), -1);
  EXPECT_EQ(FIde.Modules().EditWindow()->ViewCaptions(), (Lines{"Code"}));
  FIde.Modules().Find(file)->Show();
  FIde.Pump();
  EXPECT_EQ(FIde.Modules().EditWindow()->ViewCaptions(), (Lines{"Code", "SBOM Editor"}));

  ide::TModule* module = FIde.Modules().Find(file);
  const size_t undo = module->SourceEditor()->Buffer().UndoCount();
  frame->edtName->SetText("Acme Viewer Pro");
  EXPECT_EQ(module->SourceEditor()->Buffer().UndoCount(), undo + 1);
  EXPECT_TRUE(module->Modified());
  EXPECT_EQ(rtl::JsonParse(Buffer(file))["metadata"]["component"]["name"], "Acme Viewer Pro");

  // A save with the tab shown renews the serial number in the file and in the frame.
  ASSERT_TRUE(module->Save(false, true));
  const rtl::TJson saved = rtl::JsonParse(rtl::ReadFileText(file));
  EXPECT_NE(saved["serialNumber"], "urn:uuid:11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(saved["metadata"]["component"]["name"], "Acme Viewer Pro");
  EXPECT_EQ(frame->valSerial->Caption(), saved["serialNumber"].get<std::string>());

  // Saving while the code tab is shown keeps the serial number.
  module->SourceEditor()->SwitchToView("Code");
  FIde.Pump();
  EXPECT_FALSE(frame->Attached());
  module->MarkModified();
  ASSERT_TRUE(module->Save(false, true));
  EXPECT_EQ(rtl::JsonParse(rtl::ReadFileText(file))["serialNumber"], saved["serialNumber"]);

  // Text typed into the code tab shows in the controls when the SBOM Editor tab comes back.
  {
    rtl::IntfPtr<ota::IOTAEditWriter> writer = module->SourceEditor()->CreateUndoableWriter();
    const std::string text = Buffer(file);
    const size_t at = text.find("Acme Viewer Pro");
    writer->CopyTo(static_cast<int>(at));
    writer->DeleteTo(static_cast<int>(at + 15));
    writer->Insert("Typed Name");
  }
  module->SourceEditor()->SwitchToView("ZantSBOMEditorSubView");
  FIde.Pump();
  EXPECT_EQ(frame->edtName->Text(), "Typed Name");
  EXPECT_TRUE(frame->Attached());
  Render(FIde.Modules().EditWindow(), "sbom-editor-tab.png");
  frame->pgcMain->SetActivePage(frame->tsComponents);
  Render(FIde.Modules().EditWindow(), "sbom-editor-components.png");
}

TEST_F(SbomEditor, AChangeIsRefusedWhenTheBufferWasEditedMeanwhile) {
  const std::string file = WriteSbom("app.cdx.json", SampleSbom());
  TfrmFileEditorFrame* frame = ShowTab(file);
  ASSERT_TRUE(frame);
  ide::TModule* module = FIde.Modules().Find(file);
  // Another view of the same buffer changes it while the SBOM Editor tab is shown.
  {
    rtl::IntfPtr<ota::IOTAEditWriter> writer = module->SourceEditor()->CreateUndoableWriter();
    const size_t at = Buffer(file).find("\"1.0\"");
    writer->CopyTo(static_cast<int>(at));
    writer->DeleteTo(static_cast<int>(at + 5));
    writer->Insert("\"1.1-typed\"");
  }
  const std::string typed = Buffer(file);
  const Lines boxes = Dialogs([&] { frame->edtCopyright->SetText("(c) Acme"); },
                              [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("app.cdx.json was changed in the code editor"), std::string::npos) << boxes[0];
  // The typed text stays, and the editor shows it now.
  EXPECT_EQ(Buffer(file), typed);
  EXPECT_EQ(frame->edtVersion->Text(), "1.1-typed");
  EXPECT_EQ(frame->edtCopyright->Text(), "");
  // From there on changes go through again.
  frame->edtCopyright->SetText("(c) Acme");
  EXPECT_EQ(rtl::JsonParse(Buffer(file))["metadata"]["component"]["copyright"], "(c) Acme");
  EXPECT_EQ(rtl::JsonParse(Buffer(file))["metadata"]["component"]["version"], "1.1-typed");
  // A save refused the same way writes the buffer as it is (no new serial over the typed text).
  {
    rtl::IntfPtr<ota::IOTAEditWriter> writer = module->SourceEditor()->CreateUndoableWriter();
    writer->CopyTo(0);
    writer->Insert(" ");
  }
  const Lines saveBoxes = Dialogs([&] { ASSERT_TRUE(module->Save(false, true)); },
                                  [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); });
  EXPECT_EQ(saveBoxes.size(), 1u);
  EXPECT_EQ(rtl::ReadFileText(file).substr(0, 2), " {");
}

TEST_F(SbomEditor, TheComponentsTabAddsEditsDeletesAndImports) {
  rtl::TJson doc = rtl::JsonParse(SampleSbom());
  doc.erase("components");
  FFrame->LoadFromBuffer(doc.dump(), FDir / "app.cdx.json");
  EXPECT_EQ(FFrame->lvComponents->Items()->Count(), 0);
  // A cancelled dialog leaves the document without "components".
  Dialogs([&] { FFrame->miAddManual->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "Cancel"); });
  EXPECT_FALSE(Doc().contains("components"));
  std::string picture;
  Dialogs([&] { FFrame->miAddManual->Click(); },
          [&](vcl::TCustomForm& form) {
            auto* dialog = dynamic_cast<TfrmComponentEdit*>(&form);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->cmbType->Text(), "library");
            EXPECT_EQ(dialog->cmbLicense->Items()->Count(), 2);
            dialog->edtName->SetText(" libpng ");
            dialog->edtVersion->SetText("1.6");
            dialog->cmbLicense->SetText("Libpng");
            dialog->FSupplierFrame->edtName->SetText("PNG Group");
            picture = Render(dialog, "sbom-component-dialog.png");
            vcl::ClickButton(form, "OK");
          });
  ASSERT_EQ(Doc()["components"].size(), 1u);
  EXPECT_EQ(Doc()["components"][0], rtl::JsonParse(R"({"type": "library", "name": "libpng", "version": "1.6",
      "licenses": [{"license": {"name": "Libpng", "acknowledgement": "declared"}}], "supplier": {"name": "PNG Group"}})"));
  // Editing keeps purl and bom-ref; a component without type gets "library".
  FFrame->lvComponents->SetItemIndex(0);
  (*FFrame->Document())["components"][0]["purl"] = "pkg:generic/libpng@1.6";
  (*FFrame->Document())["components"][0].erase("type");
  Dialogs([&] { FFrame->lvComponentsDblClick(nullptr); },
          [](vcl::TCustomForm& form) {
            auto* dialog = dynamic_cast<TfrmComponentEdit*>(&form);
            EXPECT_EQ(dialog->cmbType->Text(), "");
            dialog->edtVersion->SetText("1.7");
            vcl::ClickButton(form, "OK");
          });
  EXPECT_EQ(Doc()["components"][0]["version"], "1.7");
  EXPECT_EQ(Doc()["components"][0]["purl"], "pkg:generic/libpng@1.6");
  EXPECT_EQ(Doc()["components"][0]["type"], "library");

  // Import: not JSON, no metadata.component, then a real SBOM twice (its components only once).
  const std::string broken = WriteSbom("broken.cdx.json", "not json");
  const std::string bare = WriteSbom("bare.cdx.json", R"({"bomFormat": "CycloneDX", "components": []})");
  const std::string sample = WriteSbom("sample.cdx.json", SampleSbom());
  auto ok = [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); };
  EXPECT_EQ(Dialogs([&] { FFrame->ImportSbomFile(broken); }, ok), (Lines{"Not a valid SBOM JSON file: " + broken}));
  EXPECT_EQ(Dialogs([&] { FFrame->ImportSbomFile(bare); }, ok),
            (Lines{"The selected file has no metadata.component to import."}));
  EXPECT_EQ(Doc()["components"].size(), 1u);
  EXPECT_TRUE(Dialogs([&] { FFrame->ImportSbomFile(sample); }, ok).empty());
  const size_t afterOne = Doc()["components"].size();
  EXPECT_EQ(afterOne, 3u) << Doc()["components"].dump();
  FFrame->ImportSbomFile(sample);
  EXPECT_EQ(Doc()["components"].size(), afterOne);
  EXPECT_EQ(FFrame->lvComponents->Items()->Count(), static_cast<int>(afterOne));

  // Deleting asks first; the last one leaves an empty array.
  while (FFrame->lvComponents->Items()->Count() > 0) {
    FFrame->lvComponents->SetItemIndex(0);
    const std::string name = FFrame->lvComponents->Items()->Item(0)->Caption();
    EXPECT_EQ(Dialogs([&] { FFrame->miDeleteComp->Click(); }, [](vcl::TCustomForm& f) { vcl::ClickButton(f, "Yes"); }),
              (Lines{"Delete component \"" + name + "\"?"}));
  }
  EXPECT_EQ(Doc()["components"], rtl::TJson::array());
}

TEST_F(SbomEditor, ThePickerListsAFoldersSboms) {
  const std::string folder = CopyFixture("VirtualSBOM");
  std::string path;
  Lines rows;
  Dialogs([&] { EXPECT_TRUE(TfrmVirtualSBOMPicker::PickFrom(folder, "Pick one", path)); },
          [&](vcl::TCustomForm& form) {
            auto* picker = dynamic_cast<TfrmVirtualSBOMPicker*>(&form);
            ASSERT_TRUE(picker);
            EXPECT_EQ(picker->Caption(), "Pick one");
            for (int i = 0; i < picker->lvPick->Items()->Count(); ++i) {
              vcl::TListItem* item = picker->lvPick->Items()->Item(i);
              rows.push_back(item->Caption() + "|" + item->SubItems()->Strings(0) + "|" + item->SubItems()->Strings(1));
            }
            picker->lvPick->SetItemIndex(static_cast<int>(rows.size()) - 1);
            vcl::ClickButton(form, "OK");
          });
  EXPECT_EQ(rtl::ExtractFileName(path), "Nameless.cdx.json");
  EXPECT_EQ(rows.size(), 3u) << Joined(rows);
  EXPECT_EQ(rows[1], "Broken||") << Joined(rows);
  // A folder that does not exist: an empty list, and OK gives nothing.
  Dialogs([&] { EXPECT_FALSE(TfrmVirtualSBOMPicker::PickFrom(FDir / "none", "", path)); },
          [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); });
  EXPECT_EQ(path, "");
}

}  // namespace

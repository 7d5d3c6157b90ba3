// The project SBOM settings dialog through its controls: what it shows of the project, what OK writes into the
// project file (and keeps of it), Cancel, the refusal of texts the settings lists cannot hold, the package list
// with its module commands, and pictures of its tabs.
#include "SbomPluginTest.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "Tools.ExternalModules.h"
#include "form.ProjectOptions.h"
#include "rtl/Json.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TfrmProjectOptions;

// Each test opens a copy of the Viewer project, shows the real settings dialog and works its
// controls from inside a callback while the dialog is modal. Show routes the forms: the settings
// dialog goes to the test's callback, and any message box is answered with OK and its text
// returned. Results are then read back from the project file through OnDisk, or from the open
// project's options. The last two tests leave the dialog out and drive the entity and metadata
// frames on a plain form.
class ProjectOptionsDialog : public TSbomPluginTest {
 protected:
  // The base constructor has already pointed APPDATA into the test folder and dropped the loaded
  // configuration, so the module catalogue and the tool lists written here are what the dialog
  // finds when it opens.
  ProjectOptionsDialog() {
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT SBOM");
    CopyFixture("ExternalModules", "AppData/Valdrik Systems/ZANT SBOM/ExternalModules");
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    rtl::WriteFileAtomic(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/config.json",
                         R"({"licenses": ["MIT", "MPL-2.0", "Proprietary"], "ecosystems": ["delphi", "generic"]})");
    FProject = OpenProject("Viewer", "Viewer.dproj");
    // This is the path of the copy in the test folder, so saving never touches the fixture itself.
    FProjectFile = FProject->GetFileName();
  }
  // The two hooks are globals, and the lambdas a test puts in them refer to its local variables.
  // They are emptied here so that nothing can call them once the test is over.
  ~ProjectOptionsDialog() override {
    zant::sbom::NewExternalModule = nullptr;
    zant::sbom::EditExternalModule = nullptr;
  }
  // Shows the dialog and hands it to answer; the message boxes' texts (each answered with OK).
  Lines Show(const std::function<void(TfrmProjectOptions&)>& answer) {
    // ShowProjectSettings returns only when the dialog has closed. Message boxes raised by a click
    // run nested inside that click, so the callback is entered again for them before the click
    // returns.
    return Dialogs([] { zant::sbom::ShowProjectSettings(); },
                   [&](vcl::TCustomForm& form) {
                     if (auto* dialog = dynamic_cast<TfrmProjectOptions*>(&form)) {
                       answer(*dialog);
                       // An answer that leaves the dialog open would hang the test.
                       if (dialog->ModalResult() == vcl::mrNone) dialog->btnCancel->Click();
                     } else {
                       // Forms other than the settings dialog need an answer as well, or the click
                       // that raised them would never return.
                       vcl::ClickButton(form, "OK");
                     }
                   });
  }
  // Tick, text and order end up in one list of lines, so a single comparison covers all three.
  static Lines Items(vcl::TCheckListBox* list) {
    Lines items;
    for (int i = 0; i < list->Items()->Count(); ++i)
      items.push_back((list->Checked(i) ? "[x] " : "[ ] ") + list->Items()->Strings(i));
    return items;
  }
  // The file is read anew on each call, and a key that was not written shows as "<missing>" rather
  // than as an empty text.
  std::string OnDisk(const std::string& key) { return ElementText(rtl::ReadFileText(FProjectFile), key); }

  rtl::IntfPtr<ota::IOTAProject> FProject;
  std::string FProjectFile;
};

TEST_F(ProjectOptionsDialog, ShowsTheProjectsSettingsAndOkWritesThemIntoTheProjectFile) {
  std::string caption;
  Lines packages, licences, supplierContact;
  bool versionEnabledBefore = true, versionEnabledAfter = false;
  std::vector<std::string> pictures;
  const Lines boxes = Show([&](TfrmProjectOptions& d) {
    caption = d.Caption();
    packages = Items(d.clbPackages);
    for (int i = 0; i < d.FMetadataFrame->cmbLicense->Items()->Count(); ++i)
      licences.push_back(d.FMetadataFrame->cmbLicense->Items()->Strings(i));
    // Row 0 of the contact grid is its header, so the first contact is in row 1; the URL grid has
    // no header and starts at row 0.
    supplierContact = d.FSupplierFrame->grdContacts->Rows(1);
    EXPECT_TRUE(d.chkEnabled->Checked());
    EXPECT_EQ(d.FMetadataFrame->cmbLicense->Text(), "MPL-2.0");
    EXPECT_EQ(d.FSupplierFrame->grdURLs->Cols(0), Lines{"https://acme.example"});
    EXPECT_EQ(d.FManufacturerFrame->edtName->Text(), "Valdrik Systems");
    for (vcl::TTabSheet* tab : {d.tsGeneral, d.tsMetadata, d.tsSupplier, d.tsManufacturer, d.tsExternalPackages}) {
      d.pgcMain->SetActivePage(tab);
      // The page is made active first, since the picture shows only the visible tab. The file name
      // drops the "ts" prefix: tsGeneral gives sbom-settings-general.png.
      pictures.push_back(Render(&d, "sbom-settings-" + rtl::LowerCase(tab->Name().substr(2)) + ".png"));
    }
    // Unticking "FileInfo" for the version enables its edit; left empty it is stored empty.
    versionEnabledBefore = d.edtProjectVersion->Enabled();
    d.chkVersionFromFI->SetChecked(false);
    versionEnabledAfter = d.edtProjectVersion->Enabled() && d.lblProjectVersion->Enabled();
    // The blanks here and in the fields below are deliberate: OK trims what it stores, whereas
    // loading keeps blanks as they are.
    d.edtOutputDir->SetText("  sbom out  ");
    d.chkAutoOpen->SetChecked(true);
    d.FMetadataFrame->cmbLicense->SetText(" Proprietary ");
    d.FManufacturerFrame->grdURLs->SetCells(0, 0, " https://valdrik.example ");
    d.btnOK->Click();
  });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(caption, "SBOM Settings - Viewer.dproj");
  // Catalogue order first; a linked package missing from the catalogue stays, ticked, at the end.
  EXPECT_EQ(packages, (Lines{"[ ] BarLib", "[x] FooLib", "[x] Gone Lib"}));
  EXPECT_EQ(licences, (Lines{"MIT", "MPL-2.0", "Proprietary"}));
  // The stored contact's blanks around "=" show in the cells ...
  EXPECT_EQ(supplierContact, (Lines{"Ann Admin ", " ann@acme.example"}));
  EXPECT_FALSE(versionEnabledBefore);
  EXPECT_TRUE(versionEnabledAfter);
  for (const std::string& picture : pictures) EXPECT_TRUE(rtl::FileExists(picture)) << picture;

  // ... and OK saved the project: the file on disk holds the new values, and what the plug-in does not know.
  EXPECT_EQ(OnDisk("SBOM_SupplierContacts"), "Ann Admin=ann@acme.example");
  // Only ticked packages are stored, in the order of the list and without the blank that followed
  // ";" before.
  EXPECT_EQ(OnDisk("SBOM_ExternalPackages"), "FooLib;Gone Lib");
  EXPECT_EQ(OnDisk("SBOM_OutputDir"), "sbom out");
  EXPECT_EQ(OnDisk("SBOM_AutoOpen"), "True");
  EXPECT_EQ(OnDisk("SBOM_VersionFromFileInfo"), "False");
  // The key must exist and be empty; leaving it out would give "<missing>".
  EXPECT_EQ(OnDisk("SBOM_ProjectVersion"), "");
  EXPECT_EQ(OnDisk("SBOM_License"), "Proprietary");
  EXPECT_EQ(OnDisk("SBOM_ManufacturerURLs"), "https://valdrik.example");
  const std::string text = rtl::ReadFileText(FProjectFile);
  // The save must carry over XML that has nothing to do with the SBOM: foreign elements, the
  // import of the build targets and the version information.
  EXPECT_NE(text.find("<AcmeReview Reviewer=\"ann\">"), std::string::npos);
  EXPECT_NE(text.find("<Note lang=\"en\">kept by every save</Note>"), std::string::npos);
  EXPECT_NE(text.find("<Import Project=\"$(BDS)\\Bin\\CodeGear.Delphi.Targets\""), std::string::npos);
  EXPECT_NE(text.find("<VerInfo_Keys>CompanyName=Acme Tools GmbH;"), std::string::npos);
  // The engine reads what the dialog wrote.
  const zant::sbom::TSBOMGenerationSettings read = zant::sbom::ReadProjectSettings(FProjectFile);
  EXPECT_TRUE(read.AutoOpen);
  EXPECT_EQ(read.OutputDir, "sbom out");
  EXPECT_FALSE(read.VersionFromFileInfo);
}

TEST_F(ProjectOptionsDialog, CancelWritesNothing) {
  // Comparing bytes also catches a save that changes nothing but line ends or encoding.
  const std::string before = rtl::ReadFileBytes(FProjectFile);
  Show([](TfrmProjectOptions& d) {
    d.chkEnabled->SetChecked(false);
    d.edtOutputDir->SetText("elsewhere");
    d.btnCancel->Click();
  });
  EXPECT_EQ(rtl::ReadFileBytes(FProjectFile), before);
  // The file alone would not show values left behind in the open project, which a later save would
  // write. So the options in memory are checked too.
  EXPECT_TRUE(zant::sbom::IsSbomEnabled(FProject));
  EXPECT_EQ(ota::OptionValueToString(FProject->GetProjectOptions()->GetOptionValue("SBOM_OutputDir")), "");
}

// A ";" would split any of these lists in the wrong place, and a "=" in a name would move the rest
// of it into the e-mail. OK therefore has to refuse such a text, keep the dialog open and accept
// the corrected one afterwards.
TEST_F(ProjectOptionsDialog, RefusesSeparatorsTheSettingsListsCannotHold) {
  struct TCase {
    int Col;  // -1: the URL grid, else the contact grid's column
    const char* Value;
    const char* Message;
    const char* Fixed;
    const char* Key;
    const char* Stored;
  } cases[] = {
      {-1, "https://acme.example/a;b", "Supplier: the URL \"https://acme.example/a;b\" contains \";\"",
       "https://acme.example/a%3Bb", "SBOM_SupplierURLs", "https://acme.example/a%3Bb"},
      {0, "Sales=Team", "Supplier: the contact name \"Sales=Team\" contains \";\" or \"=\"", "Sales Team",
       "SBOM_SupplierContacts", "Sales Team=ann@acme.example"},
      {0, "Sales;Team", "Supplier: the contact name \"Sales;Team\" contains \";\" or \"=\"", "Sales",
       "SBOM_SupplierContacts", "Sales=ann@acme.example"},
      {1, "a@x;b@y", "Supplier: the e-mail address \"a@x;b@y\" contains \";\"", "a@x", "SBOM_SupplierContacts",
       "Sales=a@x"},
  };
  // The cases build on each other, because each one ends with a save into the same project. The
  // name "Sales" stored by the third is why the fourth expects "Sales=a@x".
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    bool stayedOpen = false, closed = false;
    Lines boxes = Show([&](TfrmProjectOptions& d) {
      vcl::TStringGrid* grid = c.Col < 0 ? d.FSupplierFrame->grdURLs : d.FSupplierFrame->grdContacts;
      const int col = c.Col < 0 ? 0 : c.Col;
      // FixedRows is the index of the first data row in both grids: 0 for the URLs and 1 for the
      // contacts below their header.
      grid->SetCells(col, grid->FixedRows(), c.Value);
      d.btnOK->Click();
      // By now the message box has been answered inside the click. A modal result of mrNone means
      // the dialog was not closed by it.
      stayedOpen = d.ModalResult() == vcl::mrNone;
      grid->SetCells(col, grid->FixedRows(), c.Fixed);
      d.btnOK->Click();
      closed = d.ModalResult() == vcl::mrOk;
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(closed);
    // One box for two clicks on OK: the corrected text must pass without a message.
    ASSERT_EQ(boxes.size(), 1u);
    // Only the start of the message is compared, so it may go on with further advice.
    EXPECT_EQ(boxes[0].rfind(c.Message, 0), 0u) << boxes[0];
    EXPECT_EQ(OnDisk(c.Key), c.Stored);
  }
  // An e-mail address with "=" survives: only the first "=" separates.
  Show([](TfrmProjectOptions& d) {
    d.FSupplierFrame->grdContacts->SetCells(1, 1, "ann+x=y@acme.example");
    d.btnOK->Click();
  });
  zant::sbom::TSBOMGenerationSettings s;
  zant::sbom::LoadSbomSettings(s, FProject);
  const zant::sbom::TSBOMSupplier back = zant::sbom::SupplierFromSettings(s.SupplierName, s.SupplierURLs, s.SupplierContacts);
  ASSERT_EQ(back.Contacts.size(), 1u);
  EXPECT_EQ(back.Contacts[0].Email, "ann+x=y@acme.example");
}

TEST_F(ProjectOptionsDialog, ModuleCommandsKeepThePackageLinks) {
  // Without the external-module dialog both buttons are off.
  Show([](TfrmProjectOptions& d) {
    EXPECT_FALSE(d.btnNewModule->Enabled());
    d.clbPackages->SetItemIndex(1);
    // Setting the index in code does not raise the list's click event, so the handler that updates
    // the buttons is called directly. Item 1 is FooLib, which is in the catalogue, so only the
    // absent hook can keep the button off.
    d.clbPackagesClick(d.clbPackages);
    EXPECT_FALSE(d.btnEditModule->Enabled());
    d.btnCancel->Click();
  });
  const std::string modules = ExternalModulesDir();
  // This takes the place of the module dialog: it receives the paths of the module's two files,
  // changes the SBOM on disk and returns true to report the change.
  zant::sbom::EditExternalModule = [&](const std::string& cdx, const std::string& meta) {
    EXPECT_EQ(cdx, modules + "/FooLib.cdx.json");
    EXPECT_EQ(meta, modules + "/FooLib.meta.json");
    rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(cdx));
    // Only the component name changes and the file keeps its name. The project links packages by
    // component name, so the dialog has to carry the tick from "FooLib" over to "FooLib Pro".
    doc["metadata"]["component"]["name"] = "FooLib Pro";
    rtl::WriteFileAtomic(cdx, doc.dump(2));
    return true;
  };
  // The path of the new file goes back through the argument; the dialog needs it to find, tick and
  // select the new module.
  zant::sbom::NewExternalModule = [&](std::string& cdx) {
    cdx = modules + "/Baz.cdx.json";
    rtl::WriteFileAtomic(cdx, R"({"bomFormat":"CycloneDX","specVersion":"1.7","metadata":{"component":{"name":"Baz"}}})");
    return true;
  };
  Lines afterEdit, afterNew, selected;
  Show([&](TfrmProjectOptions& d) {
    EXPECT_TRUE(d.btnNewModule->Enabled());
    d.clbPackages->SetItemIndex(2);  // "Gone Lib": not in the catalogue, nothing to edit
    d.clbPackagesClick(d.clbPackages);
    EXPECT_FALSE(d.btnEditModule->Enabled());
    d.clbPackages->SetItemIndex(1);
    d.clbPackagesClick(d.clbPackages);
    ASSERT_TRUE(d.btnEditModule->Enabled());
    d.btnEditModule->Click();
    // The list is copied after each command, because the next one builds it anew.
    afterEdit = Items(d.clbPackages);
    selected.push_back(d.clbPackages->Items()->Strings(d.clbPackages->ItemIndex()));
    d.btnNewModule->Click();
    afterNew = Items(d.clbPackages);
    selected.push_back(d.clbPackages->Items()->Strings(d.clbPackages->ItemIndex()));
    d.btnOK->Click();
  });
  // Renamed through "Edit...", the package stays ticked under its new name; a new one is ticked and selected.
  EXPECT_EQ(afterEdit, (Lines{"[ ] BarLib", "[x] FooLib Pro", "[x] Gone Lib"}));
  // Baz takes its place in the catalogue's order, between BarLib and FooLib Pro, and the
  // uncatalogued package stays last.
  EXPECT_EQ(afterNew, (Lines{"[ ] BarLib", "[x] Baz", "[x] FooLib Pro", "[x] Gone Lib"}));
  EXPECT_EQ(selected, (Lines{"FooLib Pro", "Baz"}));
  // BarLib was never ticked and is left out; the rename and the new module reach the file only
  // through OK.
  EXPECT_EQ(OnDisk("SBOM_ExternalPackages"), "Baz;FooLib Pro;Gone Lib");
}

TEST_F(ProjectOptionsDialog, BrowsePicksTheOutputFolder) {
  std::string shown;
  // Show would press "OK" on the folder picker, which is confirmed with "Select Folder" instead,
  // so this test answers both forms itself.
  Dialogs([] { zant::sbom::ShowProjectSettings(); },
          [&](vcl::TCustomForm& form) {
            if (auto* d = dynamic_cast<TfrmProjectOptions*>(&form)) {
              d->edtOutputDir->SetText("/srv/old");
              // The picker opens and closes within this click, so the edit already holds the
              // chosen folder on the next line.
              d->btnBrowse->Click();
              shown = d->edtOutputDir->Text();
              d->btnCancel->Click();
            } else if (auto* picker = dynamic_cast<vcl::TFileDialogForm*>(&form)) {
              EXPECT_EQ(picker->Caption(), "Select Folder");
              // The picker has to start from the folder already entered.
              EXPECT_EQ(picker->FileNameEdit->Text(), "/srv/old");
              picker->FileNameEdit->SetText("/srv/sboms");
              vcl::ClickButton(form, "Select Folder");
            }
          });
  EXPECT_EQ(shown, "/srv/sboms");
}

TEST_F(ProjectOptionsDialog, WithoutAnActiveProjectNothingIsShown) {
  FIde.Projects().CloseAll(true);
  int shown = 0;
  Dialogs([] { zant::sbom::ShowProjectSettings(); }, [&](vcl::TCustomForm& form) {
    ++shown;
    // Should a form appear after all, this closes it, so the test fails on the count instead of
    // hanging.
    form.SetModalResult(vcl::mrCancel);
  });
  EXPECT_EQ(shown, 0);
}

// GetEntity trims every text and then drops rows without a main one. The blank URL goes, and so
// does the contact with an address but no name, while " Bob " stays with an empty e-mail. That
// leaves two URLs and two contacts out of three each.
TEST(EntityFrame, RowsWithoutTextAreDroppedAndEmptyEntitiesKeepOneRow) {
  auto* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
  auto* frame = new zant::sbom::TfrmSBOMEntityFrame(form);
  frame->SetParent(form);
  int changes = 0;
  frame->FOnChanged = [&] { ++changes; };
  frame->SetEntity(zant::sbom::TSBOMSupplier{" Acme ", {"https://a", "  ", "https://c"},
                                             {{"Ann", "ann@x"}, {"  ", "orphan@x"}, {" Bob ", " "}}});
  const zant::sbom::TSBOMSupplier entity = frame->GetEntity();
  EXPECT_EQ(entity.Name, "Acme");
  EXPECT_EQ(entity.URLs, (Lines{"https://a", "https://c"}));
  ASSERT_EQ(entity.Contacts.size(), 2u);
  EXPECT_EQ(entity.Contacts[1].Name, "Bob");
  EXPECT_EQ(entity.Contacts[1].Email, "");
  // An empty entity still leaves one blank row to type into: one row in the URL grid, and two in
  // the contact grid because of its header.
  frame->SetEntity({});
  EXPECT_EQ(frame->grdURLs->RowCount(), 1);
  EXPECT_EQ(frame->grdURLs->Cells(0, 0), "");
  EXPECT_EQ(frame->grdContacts->RowCount(), 2);
  EXPECT_EQ(frame->grdContacts->Rows(0), (Lines{"Name", "E-Mail"}));
  EXPECT_EQ(frame->grdContacts->Rows(1), (Lines{"", ""}));
  // Filling the frame may have raised the event already, so only the clicks from here on are
  // counted.
  const int before = changes;
  frame->btnAddUrl->Click();
  // With a single contact row left, deleting only empties it, but it still has to be reported as a
  // change.
  frame->btnDelContact->Click();
  EXPECT_EQ(changes, before + 2);
  form->Free();
}

TEST(MetadataFrame, ListsFromTheToolSettingsAndFreeText) {
  zant::test::TTempDir dir{"sbomplugin"};
  zant::test::TEnvironmentScope env;
  // This test has no fixture, so it redirects APPDATA itself before the configuration is loaded;
  // otherwise the settings of the user running it would be read.
  env.Set("APPDATA", dir / "AppData");
  rtl::ForceDirectories(dir / "AppData/Valdrik Systems/ZANT Delphi Tools");
  // Dropping any configuration loaded earlier makes the next SbomConfig call load from the test
  // folder.
  zant::sbom::FreeSbomConfig();
  // The tool settings fill in missing lists when they load; this is what a damaged copy in memory would hold.
  rtl::TJson& settings = zant::sbom::SbomConfig().CfgJson();
  // Two kinds of damage are tried: one list is missing, the other is a plain text instead of an
  // array. InitCombos must leave both combo boxes empty and not throw.
  settings.erase("licenses");
  settings["ecosystems"] = "delphi";
  auto* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
  auto* frame = new zant::sbom::TfrmSBOMMetadataFrame(form);
  frame->SetParent(form);
  frame->InitCombos();
  EXPECT_EQ(frame->cmbLicense->Items()->Count(), 0);
  EXPECT_EQ(frame->cmbEcosystem->Items()->Count(), 0);
  // "My Licence" is in no list, as the list is empty, yet the combo box has to show it and give it
  // back. The blanks around the description and the publisher are trimmed on the way out.
  frame->SetMetadata({" Text ", "acme", " Acme ", "My Licence", "delphi"});
  EXPECT_EQ(frame->cmbLicense->Text(), "My Licence");
  const zant::sbom::TSBOMStaticMetadata data = frame->GetMetadata();
  EXPECT_EQ(data.Description, "Text");
  EXPECT_EQ(data.Publisher, "Acme");
  EXPECT_EQ(data.License, "My Licence");
  form->Free();
  // The damaged settings live in a global, so they are discarded for later tests to load their
  // own.
  zant::sbom::FreeSbomConfig();
}

}  // namespace

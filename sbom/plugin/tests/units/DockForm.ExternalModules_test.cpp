// The external modules window and its dialog through their controls: a new module's two files, an edit that
// renames every reference, the name checks, a vendor SBOM import, deletion, the settings dialog's hooks, and a
// picture of the window.
#include "DockForm.ExternalModules.h"
#include "SBOM.Validation.h"
#include "SbomPluginTest.h"
#include "Tools.DM.h"
#include "Tools.ExternalModules.h"
#include "form.ExternalModuleEdit.h"
#include "form.ProjectOptions.h"
#include "rtl/Json.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TfrmEditorExternalModules;
using zant::sbom::TfrmExternalModuleEdit;
using zant::sbom::TfrmExternalModulesFrame;

// Each test starts from its own copy of the fixture's two modules, BarLib and FooLib, and may
// change or delete them freely.
class ExternalModules : public TSbomPluginTest {
 protected:
  ExternalModules() {
    // The parent folders are created first, so that the fixture's copy has a place to go.
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT SBOM");
    CopyFixture("ExternalModules", "AppData/Valdrik Systems/ZANT SBOM/ExternalModules");
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    // These two licences are what the dialog's licence box has to offer; the first test counts
    // them there.
    rtl::WriteFileAtomic(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/config.json",
                         R"({"licenses": ["MIT", "Proprietary"]})");
  }
  // Runs action; the input boxes get the answers in order, the module dialog gets fill (then OK), message boxes
  // are answered with OK. The message texts in order.
  Lines Run(const std::function<void()>& action, Lines answers,
            const std::function<void(TfrmExternalModuleEdit&)>& fill = nullptr) {
    // Answers is this call's own copy and is used up from the front by input boxes and file
    // dialogs alike, so its order is the order in which they appear.
    return Dialogs(action, [&](vcl::TCustomForm& form) {
      if (auto* input = dynamic_cast<vcl::TInputQueryForm*>(&form)) {
        // With no answer left the box is cancelled, which ends the action instead of leaving it
        // waiting. The cast to void drops the button call's result, as the handler returns
        // nothing.
        if (answers.empty()) return (void)vcl::ClickButton(form, "Cancel");
        input->Edit(0)->SetText(answers.front());
        answers.erase(answers.begin());
        vcl::ClickButton(form, "OK");
      } else if (auto* dialog = dynamic_cast<TfrmExternalModuleEdit*>(&form)) {
        if (fill) fill(*dialog);
        // The close query of OK runs first, so that a refusal can be answered with Cancel.
        dialog->SetModalResult(vcl::mrOk);
        // The query is asked with the modal result on OK, because that is the case in which the
        // fields are checked. The result is then cleared, and the button clicked next decides how
        // the dialog ends. An accepted OK therefore passes the check twice.
        const bool accepted = dialog->CloseQuery();
        dialog->SetModalResult(vcl::mrNone);
        vcl::ClickButton(form, accepted ? "OK" : "Cancel");
      } else if (auto* files = dynamic_cast<vcl::TFileDialogForm*>(&form)) {
        if (answers.empty()) return (void)vcl::ClickButton(form, "Cancel");
        files->FileNameEdit->SetText(answers.front());
        answers.erase(answers.begin());
        vcl::ClickButton(form, "Open");
      } else {
        vcl::ClickButton(form, "OK");
      }
    });
  }
  // Reads the file from disk at each call, so the tests compare what was really written and not a
  // state kept in memory.
  rtl::TJson Sbom(const std::string& name) { return rtl::JsonLoadFile(ExternalModulesDir() + "/" + name + ".cdx.json"); }
};

TEST_F(ExternalModules, ANewModuleWritesItsSbomAndCompanionAndOpensTheSbom) {
  std::string cdx;
  // The first answer is the module's name, the other two go to the two clicks on the add button.
  // The blanks around the name have to be gone when the dialog opens.
  const Lines boxes = Run([&] { EXPECT_TRUE(TfrmExternalModuleEdit::NewModule(cdx)); }, {"  My Lib ", "libmy.dll",
                                                                                         "libmy.dll"},
                          [&](TfrmExternalModuleEdit& d) {
                            EXPECT_EQ(d.edtName->Text(), "My Lib");
                            EXPECT_EQ(d.cmbLicense->Items()->Count(), 2);
                            d.edtVersion->SetText("2.1");
                            d.cmbLicense->SetText("MIT");
                            d.btnAddFile->Click();
                            d.btnAddFile->Click();  // the same name again is skipped
                            d.chkIsExternal->SetChecked(true);
                            Render(&d, "sbom-external-module-dialog.png");
                          });
  EXPECT_TRUE(boxes.empty()) << Joined(boxes);
  EXPECT_EQ(cdx, ExternalModulesDir() + "/My Lib.cdx.json");
  const rtl::TJson doc = Sbom("My Lib");
  const rtl::TJson& c = doc["metadata"]["component"];
  EXPECT_EQ(c["name"], "My Lib");
  // The blank becomes an underscore in the purl, while the name and the file name keep it.
  EXPECT_EQ(c["purl"], "pkg:generic/My_Lib@2.1");
  EXPECT_FALSE(c.contains("bom-ref"));
  // Stated on the module's component, from where a merge carries it into the project SBOM.
  EXPECT_EQ(c["isExternal"], true);
  // The companion holds the file once, although it was entered twice.
  EXPECT_EQ(zant::sbom::ReadModuleMeta(ExternalModulesDir() + "/My Lib.meta.json"), Lines{"libmy.dll"});
  // The validator gets a copy without isExternal. The copy leaves doc alone, which the reference c
  // still points into.
  rtl::TJson shipped = doc;
  shipped["metadata"]["component"].erase("isExternal");
  EXPECT_EQ(ValidationErrors(shipped), "");
  EXPECT_TRUE(FIde.Modules().Find(cdx));

  // The same name again is refused before the dialog.
  EXPECT_EQ(Run([&] { EXPECT_FALSE(TfrmExternalModuleEdit::NewModule(cdx)); }, {"My Lib"}),
            (Lines{"A module named \"My Lib\" already exists."}));
}

// Every file under the test folder, for showing that a refusal wrote nothing anywhere.
Lines AllFiles(const std::string& dir) {
  Lines files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) files.push_back(entry.path().string());
  // The order of a directory walk is not specified, so sorting makes two listings comparable.
  // Folders are listed too, so a newly created empty one would also show.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ExternalModules, ANameThatLeadsOutOfTheFolderIsRefusedBeforeAnythingIsWritten) {
  // The reasons also fix the order of the checks: "../x" is refused for its separator before the
  // dots matter. Device names count in either letter case and with an extension, even with a blank
  // before the dot, as in "aux .lib".
  struct {
    const char* Name;
    const char* Reason;
  } cases[] = {
      {"sub/Lib", "it holds a folder separator"},
      {"sub\\Lib", "it holds a folder separator"},
      {"../x", "it holds a folder separator"},
      {"..", "it names a folder"},
      {".", "it names a folder"},
      {"C:Lib", "it holds a drive or stream colon"},
      {"Lib:stream", "it holds a drive or stream colon"},
      {"NUL", "it is a device name"},
      {"con", "it is a device name"},
      {"Com1", "it is a device name"},
      {"LPT9.x", "it is a device name"},
      {"aux .lib", "it is a device name"},
  };
  const Lines before = AllFiles(FDir.Path());
  for (const auto& c : cases) {
    // The starting text shows that a refusal empties the result and does not just leave it alone.
    std::string cdx = "unchanged";
    bool dialogShown = false;
    // Run calls the fill function for the module dialog alone, so the flag stays false when the
    // name is refused first.
    const Lines boxes = Run([&] { EXPECT_FALSE(TfrmExternalModuleEdit::NewModule(cdx)) << c.Name; }, {c.Name},
                            [&](TfrmExternalModuleEdit&) { dialogShown = true; });
    EXPECT_EQ(boxes, (Lines{std::string("The package name \"") + c.Name + "\" cannot name the module's files: " +
                            c.Reason + "."}))
        << c.Name;
    EXPECT_FALSE(dialogShown) << c.Name;
    EXPECT_EQ(cdx, "") << c.Name;
  }
  // The listing covers the whole test folder and not just the modules folder, because a name such
  // as "../x" would have written one level higher.
  EXPECT_EQ(AllFiles(FDir.Path()), before);
  // Names that only look alike stay usable.
  for (const char* name : {"a..b", "CONSOLE", "COM", "Lib.v2"})
    EXPECT_EQ(zant::sbom::ExternalModuleNameError(name), "") << name;
}

TEST_F(ExternalModules, AnEditRenamesEveryReferenceAndRefusesAnotherModulesName) {
  // FooLib with a dependency on itself and a component carrying its old bom-ref.
  rtl::TJson foo = Sbom("FooLib");
  foo["components"] = rtl::JsonParse(R"([{"type": "library", "name": "part", "bom-ref": "part"}])");
  // The old bom-ref stands once as a ref and once inside a dependsOn list, since a rename has to
  // reach both places.
  foo["dependencies"] = rtl::JsonParse(R"([{"ref": "foolib", "dependsOn": ["part"]}, {"ref": "part", "dependsOn": ["foolib"]}])");
  // The dialog shows a licence as one text and has no place for the acknowledgement. If it rebuilt
  // the array from that text, the entry would be lost and the comparison below would fail.
  foo["metadata"]["component"]["licenses"] = rtl::JsonParse(R"([{"license": {"id": "MIT", "acknowledgement": "concluded"}}])");
  const std::string fooFile = ExternalModulesDir() + "/FooLib.cdx.json";
  rtl::WriteFileAtomic(fooFile, rtl::JsonToString(foo, true));
  // Kept from before the edits, to show later that an accepted edit gives the file a new serial
  // number.
  const std::string serial = foo.value("serialNumber", "");
  const std::string meta = zant::sbom::MetaFileNameFor(fooFile);

  // "barlib" in another letter case is BarLib's name: refused, the dialog stays open.
  const Lines refused = Run([&] { EXPECT_FALSE(TfrmExternalModuleEdit::Edit(fooFile, meta)); }, {},
                            [](TfrmExternalModuleEdit& d) { d.edtName->SetText("barlib"); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind("Another external module already uses the name \"barlib\" (BarLib.cdx.json).", 0), 0u)
      << refused[0];
  // A name of blanks alone counts as empty. Run answers the refused OK with Cancel, which is why
  // Edit returns false.
  EXPECT_EQ(Run([&] { EXPECT_FALSE(TfrmExternalModuleEdit::Edit(fooFile, meta)); }, {},
                [](TfrmExternalModuleEdit& d) { d.edtName->SetText(" "); }),
            (Lines{"Please enter a package name."}));

  EXPECT_TRUE(Run([&] { EXPECT_TRUE(TfrmExternalModuleEdit::Edit(fooFile, meta)); }, {},
                  [](TfrmExternalModuleEdit& d) { d.edtVersion->SetText("2.1"); })
                  .empty());
  const rtl::TJson doc = Sbom("FooLib");
  EXPECT_EQ(doc["metadata"]["component"]["purl"], "pkg:generic/FooLib@2.1");
  EXPECT_EQ(doc["metadata"]["component"]["bom-ref"], "pkg:generic/FooLib@2.1");
  EXPECT_EQ(doc["dependencies"][0]["ref"], "pkg:generic/FooLib@2.1");
  EXPECT_EQ(doc["dependencies"][1]["dependsOn"][0], "pkg:generic/FooLib@2.1");
  EXPECT_NE(doc.value("serialNumber", ""), serial);
  // The licence field was left alone: the array stays as it was.
  EXPECT_EQ(doc["metadata"]["component"]["licenses"], foo["metadata"]["component"]["licenses"]);
  // Cleared, it goes.
  Run([&] { TfrmExternalModuleEdit::Edit(fooFile, meta); }, {}, [](TfrmExternalModuleEdit& d) { d.cmbLicense->SetText(""); });
  // An emptied field removes the key itself and leaves no empty array behind.
  EXPECT_FALSE(Sbom("FooLib")["metadata"]["component"].contains("licenses"));
}

TEST_F(ExternalModules, AVendorSbomImportFillsTheFieldsAndTheDllList) {
  const std::string vendor = FDir / "bom.json";
  // Of the four components two end up in the file list: openssl has no .dll ending and the last
  // one has no name. The blanks around LIBSSL-3.DLL are cut off and its capitals do not matter.
  // The text "TRUE" has to count as true for isExternal.
  rtl::WriteFileAtomic(vendor, R"({"bomFormat": "CycloneDX", "specVersion": "1.5",
    "metadata": {"component": {"type": "library", "name": "OpenSSL", "version": "3.0", "isExternal": "TRUE"}},
    "components": [{"name": "libcrypto-3.dll"}, {"name": "openssl"}, {"name": " LIBSSL-3.DLL "}, {"version": "1"}]})");
  const std::string notSbom = FDir / "other.json";
  rtl::WriteFileAtomic(notSbom, R"({"components": []})");
  std::string cdx;
  Lines files;
  // The first answer is the name; the two paths go to the file dialogs of the two import clicks,
  // the refused file first.
  const Lines boxes = Run([&] { EXPECT_TRUE(TfrmExternalModuleEdit::NewModule(cdx)); }, {"OpenSSL", notSbom, vendor},
                          [&](TfrmExternalModuleEdit& d) {
                            d.btnImportClick(nullptr);  // refused
                            d.btnImportClick(nullptr);
                            // The names are copied out while the dialog exists, since it is gone
                            // once Run returns.
                            for (int i = 0; i < d.lstFiles->Items()->Count(); ++i)
                              files.push_back(d.lstFiles->Items()->Strings(i));
                            EXPECT_TRUE(d.chkIsExternal->Checked());
                          });
  // One box for two imports: the refusal leaves the dialog open and the next file is taken
  // normally.
  EXPECT_EQ(boxes, (Lines{"Not a CycloneDX SBOM with metadata.component: " + notSbom}));
  EXPECT_EQ(files, (Lines{"libcrypto-3.dll", "LIBSSL-3.DLL"}));
  const rtl::TJson doc = Sbom("OpenSSL");
  EXPECT_EQ(doc["specVersion"], "1.7");
  // The import keeps all four components in the SBOM, although just two of them are listed as
  // files.
  EXPECT_EQ(doc["components"].size(), 4u);
  EXPECT_TRUE(LoggedPart("[External Module] OpenSSL.cdx.json: specVersion 1.5 raised to 1.7"));
}

TEST_F(ExternalModules, TheWindowListsEditsAndDeletesModulesAndFillsTheSettingsHooks) {
  // The data module and the IDE services have to be in place before the window class is registered
  // and shown. The end of the test undoes these steps in reverse order.
  zant::sbom::DM() = new zant::sbom::TDM(nullptr);
  TfrmEditorExternalModules::UseNTAServices(zant::plugin::GetNTAServices());
  TfrmEditorExternalModules::RegisterClass();
  TfrmEditorExternalModules::Show();
  FIde.Pump();
  TfrmExternalModulesFrame* frame = TfrmEditorExternalModules::Frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(TfrmEditorExternalModules::HostForm()->Caption(), "External Modules");
  ASSERT_EQ(frame->lvModules->Items()->Count(), 2);
  EXPECT_EQ(frame->lvModules->Items()->Item(1)->SubItems()->Strings(0), "FooLib");
  // The popup handler is called directly, as no mouse opens the menu. It sets the entries by the
  // selection: without a selected row "Edit" is hidden and "Add" stays.
  frame->pmModulesPopup(nullptr);
  EXPECT_FALSE(frame->miEdit->Visible());
  EXPECT_TRUE(frame->miAdd->Visible());
  TfrmEditorExternalModules::HostForm()->SetBounds(0, 0, 780, 260);
  Render(TfrmEditorExternalModules::HostForm(), "sbom-external-modules.png");

  // "Add..." through the window.
  Run([&] { frame->miAdd->Click(); }, {"Zed Lib"});
  EXPECT_EQ(frame->lvModules->Items()->Count(), 3);
  // "Delete" removes both files; a missing companion does not stop it.
  frame->lvModules->SetItemIndex(1);
  // Zed Lib was listed behind FooLib, so FooLib is still at index 1. This is checked first because
  // the deletion below acts on the selected row.
  ASSERT_EQ(frame->Selected()->Name, "FooLib");
  frame->pmModulesPopup(nullptr);
  EXPECT_TRUE(frame->miDelete->Visible());
  // Run would answer with OK, but this question needs Yes, so the dialogs are handled directly.
  const Lines asked = Dialogs([&] { frame->miDelete->Click(); }, [](vcl::TCustomForm& f) { vcl::ClickButton(f, "Yes"); });
  EXPECT_EQ(asked, (Lines{"Delete external module \"FooLib\" (cdx + meta)?"}));
  EXPECT_FALSE(rtl::FileExists(ExternalModulesDir() + "/FooLib.cdx.json"));
  EXPECT_EQ(frame->lvModules->Items()->Count(), 2);

  // The settings dialog's module buttons reach the same dialog once the hooks are installed.
  zant::sbom::InstallExternalModuleHooks();
  std::string cdx;
  // NewExternalModule is a variable holding a function, which the settings dialog calls.
  // Installing the hooks fills it, and after their removal it is empty again and tests as false.
  Run([&] { EXPECT_TRUE(zant::sbom::NewExternalModule(cdx)); }, {"Hooked"});
  EXPECT_TRUE(rtl::FileExists(cdx));
  zant::sbom::RemoveExternalModuleHooks();
  EXPECT_FALSE(zant::sbom::NewExternalModule);

  // The class goes before the services it was registered with, and the data module goes last.
  TfrmEditorExternalModules::UnregisterClass();
  TfrmEditorExternalModules::UseNTAServices(nullptr);
  vcl::FreeAndNil(zant::sbom::DM());
}

}  // namespace

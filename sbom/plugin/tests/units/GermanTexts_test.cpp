// The plug-in's windows in a German IDE: each one is walked control by control in English and in German, and a
// text that stays the same is one that German writes the same way, or data the window shows.
#include <map>
#include <set>

#include "DockForm.ProjectEditor.h"
#include "SbomPluginTest.h"
#include "Zant.OTAHelper.Loc.h"
#include "form.ComponentEdit.h"
#include "form.ProjectOptions.h"
#include "frame.FileEditor.h"
#include "rtl/Json.h"
#include "vcl/ComCtrls.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"

namespace {

using namespace sbomplugintest;
using Texts = std::map<std::string, std::string>;

// Written the same in German.
const std::set<std::string> kSameInGerman = {
    "OK",       "SBOM",  "PDF",      "PURL",  "PURL:", "Name",       "Name:", "Version", "Version:", "Copyright",
    "Copyright:", "URLs:", "URL",     "+",     "-",     "E-Mail",     "FileInfo", "Info", "Unit",    "Units"};

// Every text a user reads on the component and what it owns, by "<owner class>.<name>[.what]".
void Collect(vcl::TComponent* AComponent, const std::string& AOwner, Texts& AOut) {
  // The root is collected with an empty owner, so its own keys start with a dot, as in
  // ".frmProjectOptions.Caption". Unnamed components get "?", so two of them under one owner class
  // share a key and the later text replaces the earlier.
  const std::string key = AOwner + "." + (AComponent->Name().empty() ? "?" : AComponent->Name());
  for (const char* prop : {"Caption", "Hint", "TextHint"}) {
    // Not every component has all three properties, so the property is looked up before it is
    // read; one of another kind than string is passed over.
    const vcl::TPropInfo* info = vcl::GetPropInfo(AComponent, prop);
    if (info && info->Kind == vcl::tkString) {
      const std::string text = vcl::GetStrProp(AComponent, prop);
      if (!text.empty()) AOut[key + "." + prop] = text;
    }
  }
  // Column captions belong to the column objects, not to a string property of the list, so the
  // loop above does not reach them.
  if (auto* list = dynamic_cast<vcl::TListView*>(AComponent))
    for (int i = 0; i < list->Columns()->Count(); ++i)
      if (const std::string text = list->Columns()->Items(i)->Caption(); !text.empty())
        AOut[key + ".Column" + std::to_string(i)] = text;
  // Only the fixed rows are read, because they hold the headings; the other rows are data. The key
  // names the column first: "Cell2_0" is column 2 of row 0.
  if (auto* grid = dynamic_cast<vcl::TStringGrid*>(AComponent))
    for (int row = 0; row < grid->FixedRows(); ++row)
      for (int col = 0; col < grid->ColCount(); ++col)
        if (const std::string text = grid->Cells(col, row); !text.empty())
          AOut[key + ".Cell" + std::to_string(col) + "_" + std::to_string(row)] = text;
  // The recursion passes on the class name, not the key built so far, so keys stay two levels
  // deep. A label owned by a frame is "TfrmSBOMMetadataFrame.lblEcosystem.Caption" wherever that
  // frame sits, and two frames of one class would share keys.
  for (int i = 0; i < AComponent->ComponentCount(); ++i)
    Collect(AComponent->Components(i), AComponent->ClassName(), AOut);
}

Texts TextsOf(vcl::TComponent* ARoot) {
  Texts texts;
  Collect(ARoot, "", texts);
  return texts;
}

// The texts that German leaves English: same in both, neither written the same in German nor data.
Lines StillEnglish(const Texts& AEnglish, const Texts& AGerman, const std::set<std::string>& AData = {}) {
  Lines english;
  // The German map leads: a key found only there is skipped, and one found only in English is
  // never looked at. An empty German map therefore gives an empty result.
  for (const auto& [key, text] : AGerman) {
    auto it = AEnglish.find(key);
    if (it == AEnglish.end() || it->second != text || kSameInGerman.count(text)) continue;
    // Data names match as a part of the key. "lblTimestamp.Caption" excuses the value label but
    // not "lblTimestampCaption.Caption", so the heading beside the value is still checked.
    if (std::any_of(AData.begin(), AData.end(), [&](const std::string& name) { return key.find(name) != std::string::npos; }))
      continue;
    english.push_back(key + " = " + text);
  }
  return english;
}

// The language is a global switch and not part of a form, so both helpers set it before the window
// is created, copy the texts while the window exists and switch back to English before returning.
class GermanTexts : public TSbomPluginTest {
 protected:
  // The folder has to exist before the file is written, and both are in place before a test body
  // opens its first window.
  GermanTexts() {
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    rtl::WriteFileAtomic(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/config.json",
                         R"({"licenses": ["MIT"], "ecosystems": ["generic"], "extRefTypes": ["vcs"]})");
  }
  // Covers a test body that is left while German is still on; otherwise the next test would start
  // in German.
  ~GermanTexts() override { zant::plugin::SetGermanUI(false); }
  // The texts of whatever form the action shows modally, in one language; the form is cancelled.
  Texts ModalTexts(bool AGerman, const std::function<void()>& AAction) {
    zant::plugin::SetGermanUI(AGerman);
    Texts texts;
    // The form exists only while the action runs, so its texts are copied inside the callback.
    // Cancelling ends the modal loop and lets the action return. If no form appears, the map stays
    // empty.
    Dialogs(AAction, [&](vcl::TCustomForm& form) {
      texts = TextsOf(&form);
      form.SetModalResult(vcl::mrCancel);
    });
    zant::plugin::SetGermanUI(false);
    return texts;
  }
  template <class F>
  Texts FrameTexts(bool AGerman, F AMake) {
    zant::plugin::SetGermanUI(AGerman);
    // The makers create their frame without an owner, so nothing else frees it. The texts are
    // copies and outlive the Free below.
    vcl::TComponent* frame = AMake();
    Texts texts = TextsOf(frame);
    frame->Free();
    zant::plugin::SetGermanUI(false);
    return texts;
  }
};

TEST_F(GermanTexts, TheDialogsSpeakGermanThroughout) {
  ASSERT_TRUE(OpenProject("Viewer", "Viewer.dproj"));
  rtl::TJson component = rtl::JsonParse(R"({"type": "library", "name": "zlib"})");
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"project settings", [] { zant::sbom::ShowProjectSettings(); }},
      {"component", [&] { zant::sbom::TfrmComponentEdit::Edit(&component); }},
      {"virtual SBOM picker", [] {
         std::string path;
         zant::sbom::TfrmVirtualSBOMPicker::Pick(path);
       }}};
  for (const auto& [name, show] : dialogs) {
    SCOPED_TRACE(name);
    const Texts english = ModalTexts(false, show), german = ModalTexts(true, show);
    // With no texts collected, the comparison below would pass without having checked anything.
    ASSERT_FALSE(german.empty());
    EXPECT_EQ(StillEnglish(english, german), Lines{}) << Joined(StillEnglish(english, german));
  }
  // The comparison only proves that texts differ; these lines pin the wording itself. A missing
  // key makes at() throw, which fails the test.
  const Texts settings = ModalTexts(true, [] { zant::sbom::ShowProjectSettings(); });
  EXPECT_EQ(settings.at(".frmProjectOptions.Caption"), "SBOM-Einstellungen - Viewer.dproj");
  EXPECT_EQ(settings.at("TfrmSBOMMetadataFrame.lblEcosystem.Caption"), "Oekosystem:");
}

TEST_F(GermanTexts, TheEditorFrameSpeaksGermanThroughout) {
  const std::string file = FDir / "App.cdx.json";
  rtl::WriteFileAtomic(file, R"({"bomFormat": "CycloneDX", "specVersion": "1.7", "serialNumber": "urn:uuid:1",
    "metadata": {"component": {"type": "application", "name": "App", "version": "1.0"}}})");
  // Both languages load the same file, so a text that differs between the two frames differs
  // because of the language.
  auto make = [&] {
    auto* frame = new zant::sbom::TfrmFileEditorFrame(nullptr);
    frame->LoadFromFile(file);
    return frame;
  };
  const Texts english = FrameTexts(false, make), german = FrameTexts(true, make);
  EXPECT_EQ(StillEnglish(english, german, {"lblTopInfo.Caption", "valSerial.Caption", "valPurl.Caption"}), Lines{})
      << Joined(StillEnglish(english, german, {"lblTopInfo.Caption", "valSerial.Caption", "valPurl.Caption"}));
  EXPECT_EQ(german.at("TfrmFileEditorFrame.grdExtRefs.Cell0_0"), "Typ");
  // With no file loaded, lblTopInfo shows a placeholder instead of data, so the label excused
  // above is checked here.
  const Texts empty = FrameTexts(true, [] { return new zant::sbom::TfrmFileEditorFrame(nullptr); });
  EXPECT_EQ(empty.at("TfrmFileEditorFrame.lblTopInfo.Caption"), "(keine Datei)");
}

TEST_F(GermanTexts, TheProjectWindowSpeaksGermanAfterACompile) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  // The window before any build: SBOM on in the project, no data yet.
  const auto make = [] { return new zant::sbom::TfrmEditorDPKFrame(nullptr); };
  // Set by hand because the labels are read from the live frame, not from collected texts. The
  // language must be on before the frame is made.
  zant::plugin::SetGermanUI(true);
  {
    auto* frame = make();
    EXPECT_EQ(frame->lblProjectName->Caption(), "Kein Projekt uebersetzt");
    EXPECT_EQ(frame->lblWarning->Caption(),
              "Die SBOM-Erzeugung ist aktiviert - uebersetzen Sie das Projekt, um SBOM-Daten zu erzeugen.");
    frame->Free();
  }
  zant::plugin::SetGermanUI(false);
  rtl::IntfPtr<ota::IOTACompileServices> compile = zant::plugin::IDEService<ota::IOTACompileServices>();
  rtl::IntfPtr<ota::IOTACompileNotifier> notifierObject = new zant::sbom::TSBOMCompileNotifier();
  // This fixture registers no notifier of its own, so the test does. The index returned here is
  // what RemoveNotifier needs, and the notifier stays registered until the build and the pump are
  // over.
  const int notifier = compile->AddNotifier(notifierObject);
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  FIde.Pump();
  compile->RemoveNotifier(notifier);
  // Without this data file the frames below would have no build to show, so the test stops here
  // and prints the log.
  ASSERT_TRUE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.exe.sbomdata")) << Joined(InfoLines());
  const std::set<std::string> data = {"lblTimestamp.Caption", "lblOutputFile.Caption", "lblSBOMFile.Caption",
                                      "lblProduct.Caption",   "lblVersion.Caption",    "lblCompany.Caption",
                                      "lblCopyrightVal.Caption"};
  const Texts english = FrameTexts(false, make), german = FrameTexts(true, make);
  EXPECT_EQ(StillEnglish(english, german, data), Lines{}) << Joined(StillEnglish(english, german, data));
  // rfind with start 0 can match only at the beginning, so a result of 0 means "starts with". The
  // text after the bracket is left open.
  EXPECT_EQ(english.at("TfrmEditorDPKFrame.lblProjectName.Caption").rfind("Project: Acme Viewer (", 0), 0u);
  const std::string caption = german.at("TfrmEditorDPKFrame.lblProjectName.Caption");
  EXPECT_EQ(caption.rfind("Projekt: Acme Viewer (", 0), 0u) << caption;
  EXPECT_NE(caption.find(" Pakete, "), std::string::npos) << caption;
  EXPECT_EQ(german.at("TfrmEditorDPKFrame.lblTimestampCaption.Caption"), "Build-Zeitpunkt:");
  EXPECT_EQ(german.at("TfrmEditorDPKFrame.lblOutputFileCaption.Caption"), "Ausgabedatei:");
}

}  // namespace

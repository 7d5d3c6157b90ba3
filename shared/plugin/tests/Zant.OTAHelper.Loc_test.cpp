// Tests of the localisation units: texts by key from this program's own resources, the language decision and
// the localisation of a form's and a frame's components.
#include "Zant.OTAHelper.Loc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "ide/TestIde.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "win/Registry.h"

namespace loctest {

using zant::plugin::Loc;
using zant::plugin::LocFmt;
using zant::plugin::SetGermanUI;

// Restores English for the next test.
class TLanguageScope {
 public:
  explicit TLanguageScope(bool german) { SetGermanUI(german); }
  // This goes back to English whatever was set before, so an inner scope would also end the German
  // of an outer one.
  ~TLanguageScope() { SetGermanUI(false); }
};

TEST(Loc, EnglishGivesTheDefaultWithLineBreaks) {
  TLanguageScope english(false);
  // The source text holds a backslash and an n as two characters, as a resource would; Loc turns
  // the pair into CR LF.
  EXPECT_EQ(Loc("Test.TwoLines", "First\\nSecond"), "First\r\nSecond");
  EXPECT_EQ(Loc("Menu.About", "About Zant..."), "About Zant...");
  EXPECT_EQ(LocFmt("Test.Format", "%d files in %s", 3, "src"), "3 files in src");
}

TEST(Loc, GermanReadsTheModulesOwnResourcesAndFallsBackToTheDefault) {
  TLanguageScope german(true);
  struct Case {
    const char* key;
    const char* def;
    const char* want;
  };
  // The Test.Missing row shows that the fallback text gets the same line break treatment as a
  // German one.
  const std::vector<Case> cases = {
      {"Menu.About", "About Zant...", "Ueber Zant..."},
      {"MENU.ABOUT", "About Zant...", "Ueber Zant..."},  // resource names ignore case
      {"Test.TwoLines", "First\\nSecond", "Erste Zeile\r\nZweite Zeile"},
      {"Test.Missing", "One\\nTwo", "One\r\nTwo"},
      {"Test.Empty", "Not empty", "Not empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(Loc(c.key, c.def), c.want) << c.key;
  EXPECT_EQ(LocFmt("Test.Format", "%d files in %s", 3, "src"), "3 Dateien in src");
}

// ---- the language decision --------------------------------------------------------------------------------

void SetLocaleOverride(const std::string& value) {
  win::TRegistry reg;
  // A failed ASSERT leaves only this helper, not the calling test, which would then go on without
  // the override.
  ASSERT_TRUE(reg.OpenKey("Software\\Embarcadero\\Locales", true));
  reg.WriteString("", value);
}

TEST(IsGermanUI, FirstLanguageOfTheIdeDecidesElseTheLocaleOverride) {
  struct Case {
    const char* ide;
    const char* override;
    bool german;
  };
  // A language named by the IDE settles the matter: fr-FR with override DE is not German. Case and
  // outer blanks are ignored, and a blank IDE value counts as none, so the override decides. DEU
  // against de-AT shows that starting with "de" is not enough. In ",de" the first entry is empty
  // and the second is not considered.
  const std::vector<Case> cases = {
      {"de-DE,en-US", "", true},      {"en-US,de-DE", "", false},  {"  DE  ", "", true},
      {"de", "", true},               {"fr-FR", "DE", false},      {"", "DEU", false},
      {"", "de-AT", true},            {"  ", "de", true},          {"", "", false},
      {",de", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ide '") + c.ide + "', override '" + c.override + "'");
    zant::test::TTempDir profile;
    zant::test::TEnvironmentScope env;
    env.Set("APPDATA", profile / "AppData");
    env.Set("PROGRAMDATA", profile / "ProgramData");
    // Rows without an override leave the key unwritten, so they also cover a missing registry
    // entry.
    if (*c.override) SetLocaleOverride(c.override);
    ide::TestIde ide;
    ide.Ide().SetUILanguage(c.ide);
    // The decision is kept once made, so without this reset each later row would get the first
    // row's answer. It has to come after the IDE's language is set and before IsGermanUI is asked.
    zant::plugin::ResetUILanguageForTests();
    EXPECT_EQ(zant::plugin::IsGermanUI(), c.german);
  }
  zant::plugin::ResetUILanguageForTests();
}

TEST(IsGermanUI, DecidesOnceAndInitUILanguageSetsTheFlag) {
  zant::test::TTempDir profile;
  zant::test::TEnvironmentScope env;
  env.Set("APPDATA", profile / "AppData");
  ide::TestIde ide;
  ide.SetLanguage("de");
  zant::plugin::ResetUILanguageForTests();
  // Starting from English means the German text below can only come from InitUILanguage. At the
  // end the scope clears the flag that InitUILanguage set, which ResetUILanguageForTests is not
  // relied on to do.
  TLanguageScope restore(false);
  zant::plugin::InitUILanguage();
  EXPECT_EQ(Loc("Menu.About", "About Zant..."), "Ueber Zant...");
  ide.SetLanguage("en");
  EXPECT_TRUE(zant::plugin::IsGermanUI()) << "the first decision stays for the module's lifetime";
  zant::plugin::ResetUILanguageForTests();
}

TEST(IsGermanUI, WithoutAnIdeTheLocaleOverrideDecides) {
  zant::test::TTempDir profile;
  zant::test::TEnvironmentScope env;
  env.Set("APPDATA", profile / "AppData");
  SetLocaleOverride("de-DE");
  // No TestIde is created in this test, so the override is the only source left. The reset drops a
  // decision an earlier test may have made.
  zant::plugin::ResetUILanguageForTests();
  EXPECT_TRUE(zant::plugin::IsGermanUI());
  zant::plugin::ResetUILanguageForTests();
}

// ---- forms and frames -------------------------------------------------------------------------------------

class TfrmLocTest : public vcl::TForm {
 public:
  explicit TfrmLocTest(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetName("frmLocTest");
    SetCaption("Localisation test");
    lblTitle = Add<vcl::TLabel>("lblTitle");
    lblTitle->SetCaption("Title");
    lblEmpty = Add<vcl::TLabel>("lblEmpty");
    lblEmpty->SetCaption("");  // naming a label gives it its name as caption
    edtName = Add<vcl::TEdit>("edtName");
    edtName->SetTextHint("Enter a name");
    edtName->SetHint("### Name\\nThe file's name");
    cbxMode = Add<vcl::TComboBox>("cbxMode");
    for (const char* item : {"Quick", "Normal", "Thorough"}) cbxMode->Items()->Add(item);
    cbxMode->SetItemIndex(2);
    lvFiles = Add<vcl::TListView>("lvFiles");
    for (const char* column : {"File", "Size", "Modified"}) lvFiles->Columns()->Add()->SetCaption(column);
    // The item sits in no menu and has no parent control; only its owner ties it to the form.
    // Localisation must therefore go through owned components, not just child controls.
    mnuOpen = new vcl::TMenuItem(this);
    mnuOpen->SetName("mnuOpen");
    mnuOpen->SetCaption("Open");
    // It has the same caption as lblTitle, which does get translated. That shows texts are found
    // by component name and not by their English wording.
    unnamed = Add<vcl::TLabel>("");
    unnamed->SetCaption("Title");
    btnOk = Add<vcl::TButton>("btnOk");
    btnOk->SetCaption("Next");
  }
  template <class T>
  T* Add(const std::string& name) {
    // The form owns the component, so nothing here deletes it. The name is set before callers set
    // the caption, because naming a label overwrites its caption.
    auto* c = new T(this);
    c->SetName(name);
    c->SetParent(this);
    return c;
  }
  vcl::TLabel* lblTitle;
  vcl::TLabel* lblEmpty;
  vcl::TEdit* edtName;
  vcl::TComboBox* cbxMode;
  vcl::TListView* lvFiles;
  vcl::TMenuItem* mnuOpen;
  vcl::TLabel* unnamed;
  vcl::TButton* btnOk;
};

class TframeLocTest : public vcl::TFrame {
 public:
  explicit TframeLocTest(vcl::TComponent* owner) : vcl::TFrame(owner) {
    lblInfo = new vcl::TLabel(this);
    lblInfo->SetName("lblInfo");
    lblInfo->SetParent(this);
    lblInfo->SetCaption("Info");
    cbxKind = new vcl::TComboBox(this);
    cbxKind->SetName("cbxKind");
    cbxKind->SetParent(this);
    for (const char* item : {"First kind", "Second kind"}) cbxKind->Items()->Add(item);
  }
  vcl::TLabel* lblInfo;
  vcl::TComboBox* cbxKind;
};

std::vector<std::string> ItemsOf(vcl::TComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->Items()->Count(); ++i) items.push_back(box->Items()->Strings(i));
  return items;
}

TEST(LocalizeComponent, GermanFormGetsEveryKeyedText) {
  TLanguageScope german(true);
  std::unique_ptr<TfrmLocTest> form(new TfrmLocTest(nullptr));
  zant::plugin::LocalizeComponent(form.get());

  EXPECT_EQ(form->Caption(), "Lokalisierungstest");
  EXPECT_EQ(form->lblTitle->Caption(), "Titel");
  EXPECT_EQ(form->lblEmpty->Caption(), "") << "an empty caption stays empty although its key has a text";
  EXPECT_EQ(form->edtName->TextHint(), "Name eingeben");
  EXPECT_EQ(form->edtName->Hint(), "### Name\r\nDer Name der Datei");
  EXPECT_EQ(ItemsOf(form->cbxMode), (std::vector<std::string>{"Schnell", "Normal", "Gruendlich"}));
  EXPECT_EQ(form->cbxMode->ItemIndex(), 2) << "the selection survives";
  EXPECT_EQ(form->lvFiles->Columns()->Items(0)->Caption(), "Datei");
  // Columns are looked up one by one: this one keeps its default while its neighbours on both
  // sides are translated.
  EXPECT_EQ(form->lvFiles->Columns()->Items(1)->Caption(), "Size");
  EXPECT_EQ(form->lvFiles->Columns()->Items(2)->Caption(), "Geaendert");
  EXPECT_EQ(form->mnuOpen->Caption(), "Oeffnen");
  EXPECT_EQ(form->unnamed->Caption(), "Title") << "components without a name have no key";
  EXPECT_EQ(form->btnOk->Caption(), "Weiter");
  zant::plugin::LocalizeComponent(nullptr);
}

TEST(LocalizeComponent, EnglishLeavesTheFormsTexts) {
  TLanguageScope english(false);
  std::unique_ptr<TfrmLocTest> form(new TfrmLocTest(nullptr));
  // The call is not a no-op in English: the captions and items stay, but the hint's two-character
  // \n still becomes CR LF, as the last check shows.
  zant::plugin::LocalizeComponent(form.get());
  EXPECT_EQ(form->Caption(), "Localisation test");
  EXPECT_EQ(ItemsOf(form->cbxMode), (std::vector<std::string>{"Quick", "Normal", "Thorough"}));
  EXPECT_EQ(form->edtName->Hint(), "### Name\r\nThe file's name") << "the default's \\n is a line break too";
}

TEST(LocalizeFrameItems, OnlyTheItemsOfAFrameOnAFormAreLocalised) {
  TLanguageScope german(true);
  std::unique_ptr<vcl::TForm> host(new vcl::TForm(nullptr));
  auto* frame = new TframeLocTest(host.get());
  frame->SetParent(host.get());
  // Captions are not this function's business, so lblInfo stays "Info" although its key has a
  // German text, as the loose frame below proves with "Hinweis".
  zant::plugin::LocalizeFrameItems(frame);
  EXPECT_EQ(frame->lblInfo->Caption(), "Info");
  EXPECT_EQ(ItemsOf(frame->cbxKind), (std::vector<std::string>{"First kind", "Zweite Art"}));

  // Without a window and without a form among its parents the items are left alone.
  std::unique_ptr<TframeLocTest> loose(new TframeLocTest(nullptr));
  // The caption is translated but the items are not. "Second kind" did become "Zweite Art" above,
  // so the reason is the frame's missing window and form, not a missing text.
  zant::plugin::LocalizeComponent(loose.get());
  EXPECT_EQ(loose->lblInfo->Caption(), "Hinweis");
  EXPECT_EQ(ItemsOf(loose->cbxKind), (std::vector<std::string>{"First kind", "Second kind"}));
}

}  // namespace loctest

// "About Zant..." end to end: the host package loaded into the headless IDE with two satellites hands its record
// to the real Velmora.dll; the dialog shows the host and the satellites with their icons, closes with its
// button, and neither the library nor any bitmap or GDI+ session outlives the call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/GDIPOBJ.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

namespace {

using namespace vcl;

// Builds a private installation out of links in a temporary directory: the host package and
// Velmora.dll side by side, the two satellites below Plugins. Nothing is loaded until a test calls
// Load, which leaves room to set up the IDE first.
class AboutEndToEnd : public ::testing::Test {
 protected:
  AboutEndToEnd() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
    // The satellite links below need this directory, since creating a symbolic link does not
    // create its parent.
    rtl::ForceDirectories(FDir / "Plugins");
    Link(ZANT_HOST_PACKAGE, FDir / "Zant_Corehub.bpl");
    Link(ZANT_VELMORA, FDir / "Velmora.dll");
    Link(ZANT_SATELLITE_ALPHA, FDir / "Plugins/Zant_TestAlpha.dll");
    Link(ZANT_SATELLITE_BETA, FDir / "Plugins/Zant_TestBeta.dll");
  }
  ~AboutEndToEnd() override {
    // A destructor's body runs before the members are destroyed, so the IDE is still there to
    // unload the package and to process what the unloading queued.
    FIde.UnloadPackage(FDir / "Zant_Corehub.bpl");
    FIde.Pump();
  }

  bool Load() {
    const bool loaded = FIde.LoadPackage(FDir / "Zant_Corehub.bpl");
    FIde.Pump();
    return loaded;
  }
  // Finds the top-level menu by its caption and clicks its last entry, so "About" has to stay last
  // in that menu. A missing menu is reported as a failure without ending the test.
  void ClickAbout() {
    TMenuItem* root = FIde.Ide().MainMenu()->Items();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Caption() == "Zant") {
        TMenuItem* zant = root->Items(i);
        zant->Items(zant->Count() - 1)->Click();
        return;
      }
    ADD_FAILURE() << "no Zant menu";
  }
  bool VelmoraLoaded() const {
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the
    // process. That handle counts as a reference, and without the dlclose the check itself would
    // keep the library loaded.
    void* handle = dlopen((FDir / "Velmora.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
  template <class T>
  static T* Find(TComponent& owner, const std::string& name) {
    return dynamic_cast<T*>(owner.FindComponent(name));
  }
  // A missing control yields a text such as "<no lblProduct>", so the comparison fails with a
  // readable message instead of a nil access.
  static std::string CaptionOf(TComponent& owner, const std::string& name) {
    auto* control = Find<TControl>(owner, name);
    return control ? control->Caption() : "<no " + name + ">";
  }

  // The order of these three matters: members are destroyed in reverse, so the IDE goes first,
  // then the environment is restored, and the directory both relied on goes last.
  zant::test::TTempDir FDir{"about-e2e"};
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;

 private:
  static void Link(const std::string& target, const std::string& link) { std::filesystem::create_symlink(target, link); }
};

TEST_F(AboutEndToEnd, TheHostShowsTheRealDialogAndNothingOutlivesIt) {
  ASSERT_TRUE(Load());
  // Taken after loading, so bitmaps the loaded package holds anyway are in both counts and only
  // those left over from the dialog make a difference.
  const size_t handles = LiveBitmapHandles();
  bool shown = false;
  // A lambda of its own because ASSERT_* returns from the function it stands in. A failed check
  // leaves only this one, and the caller still gets to close the dialog.
  auto inspect = [&](TCustomForm& form) {
    shown = true;
    ASSERT_EQ(form.ClassName(), "TfrmZantAboutModern");
    EXPECT_TRUE(VelmoraLoaded()) << "loaded for the call";
    EXPECT_EQ(form.Caption(), "About Zant");
    EXPECT_EQ(GetWindow(form.Handle(), GW_OWNER), FIde.Ide().MainForm()->Handle()) << "owned by the IDE window";
    EXPECT_EQ(CaptionOf(form, "lblProduct"), "Zant Tool-Suite for Delphi");
    EXPECT_EQ(CaptionOf(form, "lblVersion"), "Version 1.0.0.0");
    EXPECT_EQ(CaptionOf(form, "lblCompany"), "Valdrik Systems");
    EXPECT_EQ(CaptionOf(form, "lblCopyright"), "(c) Valdrik Systems");
    EXPECT_EQ(CaptionOf(form, "lblWebsite"), "https://www.valdrik-systems.example/zant");

    auto* list = Find<TScrollBox>(form, "sbPlugins");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ControlCount(), 2);
    std::vector<std::string> names, links;
    for (int i = 0; i < 2; ++i) {
      auto* row = dynamic_cast<TWinControl*>(list->Controls(i));
      ASSERT_NE(row, nullptr);
      // The children of a row are read by position: icon, name with version, link.
      ASSERT_EQ(row->ControlCount(), 3);
      names.push_back(row->Controls(1)->Caption());
      links.push_back(row->Controls(2)->Caption());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Zant Test Alpha   v1.2.3.4", "Zant Test Beta   v2.0.0.7"}));
    EXPECT_EQ(links, (std::vector<std::string>{"Valdrik Systems Alpha", "https://beta.example"}));
    // Alpha's icon (a red square in a transparent frame), as the host drew it on the window colour.
    auto* icon = dynamic_cast<TImage*>(dynamic_cast<TWinControl*>(list->Controls(0))->Controls(0));
    ASSERT_NE(icon, nullptr);
    const TGraphic* picture = icon->Picture()->Graphic();
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->Pixels(), nullptr);
    EXPECT_EQ(picture->Width(), 16);
    // In the 16-pixel icon (8, 8) lies in the red square and (0, 0) in the transparent frame,
    // where the window colour must show through.
    EXPECT_EQ(picture->Pixels()->PixelColor(8, 8), RGB(220, 40, 40));
    EXPECT_EQ(picture->Pixels()->PixelColor(0, 0), ColorToRGB(clWindow));

    // The logo renders with the window (GDI+ started by the library).
    std::unique_ptr<TBitmap> shot(CaptureWindow(form.Handle()));
    ASSERT_NE(shot, nullptr);
    EXPECT_GE(GdiplusActiveTokens(), 1);
    EXPECT_TRUE(ClickButton(form, "close"));
  };
  auto answer = FIde.AnswerDialogs([&](TCustomForm& form) {
    // Fetched before the checks, since they end by clicking the close button and the form should
    // not be asked for its handle after that.
    const rtl::HWND window = form.Handle();
    inspect(form);
    // A failed check above leaves the dialog open: the close box ends it instead of a hang.
    rtl::PostMessage(window, rtl::WM_CLOSE, 0, 0);
  });
  ClickAbout();
  FIde.Pump();
  // The checks above run only inside the dialog handler. Without this one, a dialog that never
  // appeared would let them pass unnoticed.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(VelmoraLoaded()) << "freed after the call";
  EXPECT_EQ(GdiplusActiveTokens(), 0) << "GDI+ ends with the library";
  EXPECT_EQ(LiveBitmapHandles(), handles) << "the host deleted its bitmaps and the library kept none";
  for (const std::string& line : FIde.MessageLines("Zant")) EXPECT_EQ(line.find("[Error]"), std::string::npos) << line;
}

TEST_F(AboutEndToEnd, AGermanIdeGetsTheGermanDialog) {
  FIde.SetLanguage("de");
  ASSERT_TRUE(Load());
  std::string caption, button, tagline;
  // The texts are copied out because the form is gone when they are compared. If no dialog comes
  // up they stay empty and the comparisons fail.
  auto answer = FIde.AnswerDialogs([&](TCustomForm& form) {
    caption = form.Caption();
    button = CaptionOf(form, "btnClose");
    tagline = CaptionOf(form, "lblTagline");
    input::Key(&form, VK_ESCAPE);
  });
  ClickAbout();
  FIde.Pump();
  EXPECT_EQ(caption, "Ueber Zant");
  EXPECT_EQ(button, "Schliessen");
  EXPECT_EQ(tagline, "Plugins, die Delphi besser machen");
  EXPECT_FALSE(VelmoraLoaded());
}

}  // namespace

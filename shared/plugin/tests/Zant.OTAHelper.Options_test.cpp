// Options pages in the headless IDE's options dialog: loading, validation that keeps the dialog open, saving,
// cancelling, and registering and unregistering pages.
#include "Zant.OTAHelper.Options.h"

#include <gtest/gtest.h>

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "ide/TestIde.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace frameworktest {
namespace {

using namespace zant::plugin;
using Lines = std::vector<std::string>;

// The stored settings of the test page.
std::string gStored;
// These counters tell a refused or cancelled dialog from a saved one: a failed validation has to
// leave gSaves at 0. They are globals, so their values outlast a test and the fixture's
// constructor has to reset them.
int gLoads = 0, gSaves = 0;

// A themed frame: it answers the theming notifier and the options interface through two interface lists.
class TframeTestOptions : public TBaseFrame, public rtl::TNoRefCountObject<IZantOptionsFrame> {
 public:
  // The frame is both owner and parent of the two controls, so they are freed with it and the raw
  // pointers below need no cleanup.
  explicit TframeTestOptions(vcl::TComponent* owner) : TBaseFrame(owner) {
    Edit = new vcl::TEdit(this);
    Edit->SetName("edtValue");
    Edit->SetParent(this);
    Mode = new vcl::TComboBox(this);
    Mode->SetName("cbxMode");
    Mode->SetParent(this);
    Mode->Items()->Add("Fast");
    Mode->Items()->Add("Thorough");
  }
  void LoadSettings() override {
    ++gLoads;
    Edit->SetText(gStored);
  }
  void SaveSettings() override {
    ++gSaves;
    gStored = Edit->Text();
  }
  // Returning false with AError filled refuses the dialog. The fallback text holds a backslash and
  // an n as two characters, not a line break; the tests expect them to have become a real CR LF by
  // the time the message box shows.
  bool ValidateContents(std::string& AError) override {
    if (!Edit->Text().empty()) return true;
    AError = Loc("Test.Options.Empty", "The value must not be empty.\\nType a word.");
    return false;
  }
  vcl::TEdit* Edit;
  vcl::TComboBox* Mode;
};

class TTestPage : public TZantOptionsPageBase {
 public:
  // The page hands out a class, not an instance. A frame exists while the dialog is open, and
  // afterwards page->Frame() is null again.
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TframeTestOptions>(); }
  // The dot is part of the path: under the area Zant this caption is listed as "Zant.Test.Page".
  std::string PageCaption() override { return "Test.Page"; }
};

// A frame that knows nothing of options.
class TPlainPage : public TZantOptionsPageBase {
 public:
  // A bare vcl::TFrame does not implement IZantOptionsFrame, so the page has nothing to load,
  // validate or save through.
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<vcl::TFrame>(); }
  std::string PageCaption() override { return "Plain"; }
};

class OptionsPage : public ::testing::Test {
 protected:
  OptionsPage() {
    gStored = "stored";
    gLoads = gSaves = 0;
  }
  // The body runs before the member FIde is destroyed, so the pages are unregistered while the IDE
  // still exists. The language is global as well and would otherwise carry over into the next
  // test.
  ~OptionsPage() override {
    UnregisterOptionsPages();
    SetGermanUI(false);
  }
  // Finds the frame by its type among the pages of the dialog. It returns null when no page holds
  // such a frame, so tests that dereference the result directly must have registered a TTestPage
  // and opened the dialog first.
  TframeTestOptions* OpenFrame() {
    for (const auto& page : FIde.Ide().OptionsPages())
      if (auto* frame = dynamic_cast<TframeTestOptions*>(page.Frame)) return frame;
    return nullptr;
  }
  // Presses OK in the options dialog, answering the boxes; their captions and texts.
  Lines PressOK(bool& closed) {
    Lines boxes;
    // The driver has to be in place before OK is pressed, because a refusal shows its message box
    // inside that call. The lambda notes a message box as "caption: text" and clicks OK to let the
    // call return.
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) boxes.push_back(box->Caption() + ": " + box->Message());
      vcl::ClickButton(form, "OK");
    });
    closed = FIde.Ide().OptionsDialogOK();
    return boxes;
  }
  ide::TestIde FIde;
};

TEST_F(OptionsPage, LoadsValidatesAndSavesInTheAreaZant) {
  rtl::IntfPtr<TTestPage> page(new TTestPage);
  ASSERT_TRUE(RegisterOptionsPage(page));
  EXPECT_EQ(FIde.Ide().OptionsPagePaths(), (Lines{"Zant.Test.Page"}));

  FIde.Ide().OpenOptionsDialog();
  TframeTestOptions* frame = OpenFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(page->Frame(), frame);
  EXPECT_EQ(gLoads, 1);
  EXPECT_EQ(frame->Edit->Text(), "stored");
  EXPECT_EQ(frame->Color(), 0xFFFFFF) << "themed";

  // Refused: one message with its line break, the dialog stays open and nothing is saved.
  frame->Edit->SetText("");
  // It starts as true so that the false expected below must come from the call.
  bool closed = true;
  EXPECT_EQ(PressOK(closed), (Lines{"Error: The value must not be empty.\r\nType a word."}));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(FIde.Ide().OptionsDialogOpen());
  EXPECT_EQ(gSaves, 0);

  // The refused dialog is still open with the same frame, so the pointer fetched earlier may be
  // used again.
  frame->Edit->SetText("new");
  EXPECT_TRUE(PressOK(closed).empty());
  EXPECT_TRUE(closed);
  EXPECT_EQ(gSaves, 1);
  EXPECT_EQ(gStored, "new");
  EXPECT_EQ(page->Frame(), nullptr);
}

TEST_F(OptionsPage, CancellingSavesNothingAndDropsTheFrame) {
  // The test keeps its own reference so that the page can still be asked for its frame after the
  // dialog has closed.
  rtl::IntfPtr<TTestPage> page(new TTestPage);
  RegisterOptionsPage(page);
  FIde.Ide().OpenOptionsDialog();
  OpenFrame()->Edit->SetText("changed");
  FIde.Ide().OptionsDialogCancel();
  EXPECT_EQ(gSaves, 0);
  EXPECT_EQ(gStored, "stored");
  EXPECT_EQ(page->Frame(), nullptr);
}

TEST_F(OptionsPage, WithoutUIServicesTheMessageIsAnErrorBoxTitledZant) {
  // Same refusal as in the first test, but with this service switched off the box is titled "Zant"
  // instead of "Error".
  FIde.Ide().SetServiceEnabled(ota::IOTAIDEUIServices::IID, false);
  RegisterOptionsPage(new TTestPage);
  FIde.Ide().OpenOptionsDialog();
  OpenFrame()->Edit->SetText("");
  bool closed = true;
  EXPECT_EQ(PressOK(closed), (Lines{"Zant: The value must not be empty.\r\nType a word."}));
  EXPECT_FALSE(closed);
}

TEST_F(OptionsPage, TheFramesListItemsAreLocalisedWhenThePageOpens) {
  // The language has to be set before the dialog opens, since the items are translated at that
  // moment. "Fast" becomes "Schnell", while "Thorough" is expected to stay as the frame added it.
  SetGermanUI(true);
  RegisterOptionsPage(new TTestPage);
  FIde.Ide().OpenOptionsDialog();
  EXPECT_EQ(OpenFrame()->Mode->Items()->Strings(0), "Schnell");
  EXPECT_EQ(OpenFrame()->Mode->Items()->Strings(1), "Thorough");
}

TEST_F(OptionsPage, AFrameWithoutTheOptionsInterfaceIsNeitherLoadedNorSavedAndAlwaysValid) {
  RegisterOptionsPage(new TPlainPage);
  FIde.Ide().OpenOptionsDialog();
  bool closed = false;
  EXPECT_TRUE(PressOK(closed).empty());
  EXPECT_TRUE(closed);
  EXPECT_EQ(gLoads + gSaves, 0);
}

// Environment options whose unregistration of one chosen page raises.
class TFakeOptionsServices : public rtl::TInterfacedObject<ota::INTAEnvironmentOptionsServices> {
 public:
  void RegisterAddInOptions(const rtl::IntfPtr<ota::INTAAddInOptions>& o) override { Calls.push_back("+" + o->GetCaption()); }
  void UnregisterAddInOptions(const rtl::IntfPtr<ota::INTAAddInOptions>& o) override {
    // The call is noted before the exception is thrown, so the refused page still shows up in
    // Calls.
    Calls.push_back("-" + o->GetCaption());
    if (o->GetCaption() == "Test.Page") throw rtl::EInvalidOperation("refused");
  }
  Lines Calls;
};

TEST_F(OptionsPage, UnregisteringGoesOnPastAPageThatRaisesAndForgetsThemAll) {
  rtl::IntfPtr<TFakeOptionsServices> fake(new TFakeOptionsServices);
  SetIDEServices(rtl::IntfPtr<ota::INTAEnvironmentOptionsServices>(fake));
  EXPECT_TRUE(RegisterOptionsPage(new TTestPage));
  EXPECT_TRUE(RegisterOptionsPage(new TPlainPage));
  UnregisterOptionsPages();
  // The second call must add nothing to Calls: both pages are forgotten after the first, even the
  // one whose unregistration raised.
  UnregisterOptionsPages();
  EXPECT_EQ(fake->Calls, (Lines{"+Test.Page", "+Plain", "-Test.Page", "-Plain"}));
  ClearIDEServices();
}

TEST_F(OptionsPage, RegisteringNeedsAPageAndTheOptionsService) {
  EXPECT_FALSE(RegisterOptionsPage(nullptr));
  FIde.Ide().SetServiceEnabled(ota::INTAEnvironmentOptionsServices::IID, false);
  EXPECT_FALSE(RegisterOptionsPage(new TTestPage));
  UnregisterOptionsPages();  // nothing remembered, no service: nothing happens
  // The service is switched on again before looking, which shows that the refused page was not
  // kept for a later registration.
  FIde.Ide().SetServiceEnabled(ota::INTAEnvironmentOptionsServices::IID, true);
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
}

}  // namespace
}  // namespace frameworktest

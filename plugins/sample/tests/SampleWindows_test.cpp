// The sample's windows through the real host package: the themed dialog, the dockable list with its helper,
// the options page and the editor tab for ".txt" files.
#include <gtest/gtest.h>

#include "SamplePackage.h"
#include "ide/EditWindow.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Hints.h"
#include "vcl/Windows.h"

namespace sampletest {
namespace {

// Works the sample's windows as a user would, with menu clicks, header clicks, mouse moves and
// dialog buttons, and checks what they show and store. SetUp loads the host with both satellites
// before each test; the list tests also start with the dock window open. A modal dialog is
// examined from a callback, because the menu click that opens it returns only after it has closed.
class SampleWindows : public TSamplePackage {
 protected:
  void SetUp() override {
    InstallBoth();
    ASSERT_TRUE(Load());
  }
  // Finds the window by its identifier, which stays the same in every language, and gives nullptr
  // if the click made none.
  vcl::TCustomForm* ShowList() {
    ClickZantMenu("Sample list");
    return FIde.Ide().FindDockHost("Zant.SampleDockForm");
  }
};

// Returns -2 when the attribute cannot be read, which differs from both values the test expects: 0
// for light and -1 for dark.
int32_t TitleBar(vcl::TCustomForm& form) {
  int32_t value = -2;
  if (vcl::DwmGetWindowAttribute(form.Handle(), vcl::DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value) != 0) return -2;
  return value;
}

TEST_F(SampleWindows, TheDialogFollowsAThemeSwitchWhileItIsOpen) {
  struct Seen {
    int32_t titleBar;
    vcl::TColor form, header;
  };
  // Filled while the dialog is open and checked after it has closed, when its controls are gone.
  std::vector<Seen> seen;
  std::string greeting;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto* header = Find<vcl::TPanel>(&form, "pnlHeader");
    // A failed ASSERT leaves only this lambda, not the test; the size check below then fails as
    // well, because nothing was recorded.
    ASSERT_NE(header, nullptr);
    greeting = Find<vcl::TLabel>(&form, "lblGreeting")->Caption();
    seen.push_back({TitleBar(form), form.Color(), header->Color()});
    // Switches while ShowModal is still running, so the second entry shows what ThemeChanged did
    // to an open dialog.
    FIde.SetDarkTheme(true);
    seen.push_back({TitleBar(form), form.Color(), header->Color()});
    // Ends ShowModal, which lets the menu click below return.
    vcl::ClickButton(form, "Close");
  });
  ASSERT_TRUE(ClickZantMenu("Sample dialog..."));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(greeting, "Hello from the sample");
  EXPECT_EQ(seen[0].titleBar, 0);
  EXPECT_EQ(seen[0].form, 0xFFFFFF);
  EXPECT_EQ(seen[0].header, 0xF3E6D8) << "ThemeChanged coloured the header for the light theme";
  EXPECT_EQ(seen[1].titleBar, -1);
  EXPECT_EQ(seen[1].form, 0x1E1E1E);
  EXPECT_EQ(seen[1].header, 0x4A3A2B);
}

TEST_F(SampleWindows, TheListWindowIsMadeOnceWithItsThemedFrame) {
  vcl::TCustomForm* host = ShowList();
  ASSERT_NE(host, nullptr);
  // A second click must give the same window, not another one.
  EXPECT_EQ(ShowList(), host);
  EXPECT_EQ(host->Caption(), "Sample list");
  auto* list = Find<vcl::TListView>(host, "lvItems");
  ASSERT_NE(list, nullptr);
  // The frame is the list's owner, because its constructor passes itself to the controls it makes.
  auto* frame = dynamic_cast<vcl::TCustomFrame*>(list->Owner());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Color(), 0xFFFFFF);
  FIde.SetDarkTheme(true);
  EXPECT_EQ(frame->Color(), 0x1E1E1E);
}

// Keeps pointers into the open list window. They are stale after Unload, so a test that loads
// again must fetch both anew.
class SampleList : public SampleWindows {
 protected:
  void SetUp() override {
    SampleWindows::SetUp();
    FHost = ShowList();
    ASSERT_NE(FHost, nullptr);
    FList = Find<vcl::TListView>(FHost, "lvItems");
    ASSERT_NE(FList, nullptr);
    // Creates the native control if there is none yet, before the tests ask for header rectangles
    // and click in them.
    FList->HandleNeeded();
  }
  void ClickHeader(int column) {
    // Three pixels in from the corner is inside the header, away from its left edge.
    const vcl::TRect r = FList->ColumnHeaderRect(column);
    vcl::input::Click(FList, r.Left + 3, r.Top + 3);
  }
  Lines Names() const {
    Lines names;
    for (int i = 0; i < FList->Items()->Count(); ++i) names.push_back(FList->Items()->Item(i)->SubItems()->Strings(0));
    return names;
  }
  // Gives one character per column: "-^-" means that the middle column of three is sorted upwards,
  // "v" that it is sorted downwards.
  std::string Arrows() const {
    std::string arrows;
    for (int i = 0; i < FList->Columns()->Count(); ++i) {
      const int f = FList->Column(i)->HeaderFormat();
      arrows += (f & vcl::HDF_SORTUP) ? "^" : (f & vcl::HDF_SORTDOWN) ? "v" : "-";
    }
    return arrows;
  }
  vcl::TCustomForm* FHost = nullptr;
  vcl::TListView* FList = nullptr;
};

TEST_F(SampleList, SortsByNameAndKindAndResetsByNumber) {
  const Lines original = {"Readme", "logo", "Build", "changes"};
  EXPECT_EQ(Names(), original);
  ClickHeader(1);
  // The order ignores case; by character codes "Readme" would come before "changes".
  EXPECT_EQ(Names(), (Lines{"Build", "changes", "logo", "Readme"}));
  EXPECT_EQ(Arrows(), "-^-");
  ClickHeader(1);
  EXPECT_EQ(Names(), (Lines{"Readme", "logo", "changes", "Build"}));
  EXPECT_EQ(Arrows(), "-v-");
  ClickHeader(2);  // by the kind's image: texts (0), picture (1), script (2)
  // Both texts have image 0 and so tie for the first two places; only the kind is checked here,
  // not which of them is first.
  EXPECT_EQ(FList->Items()->Item(0)->SubItems()->Strings(1), "Text");
  EXPECT_EQ(FList->Items()->Item(3)->SubItems()->Strings(0), "Build");
  EXPECT_EQ(Arrows(), "--^");
  ClickHeader(0);  // "#": back to the sample's own order
  EXPECT_EQ(Names(), original);
  EXPECT_EQ(Arrows(), "---");
}

TEST_F(SampleList, ShowsAMarkdownHintForTheItemUnderTheMouse) {
  // The test moves the time itself, so the hint delay can be checked to the millisecond without
  // waiting.
  rtl::TManualClockScope clock;
  const vcl::TRect row = FList->Items()->Item(1)->DisplayRect(vcl::drBounds);
  // The "#" column is 30 wide, so 40 lies in the Name column of the row for "logo".
  vcl::input::MouseMove(FList, 40, row.Top + 2);
  vcl::TCustomHint* hint = FList->CustomHint();
  ASSERT_NE(hint, nullptr) << "the frame's Markdown hint reaches the list view";
  // One millisecond short of the delay: nothing may show at 399, and the hint must be there at
  // 400.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(399));
  EXPECT_FALSE(hint->ShowingHint());
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1));
  ASSERT_TRUE(hint->ShowingHint());
  EXPECT_EQ(hint->Title(), "### logo\r\nPicture, item 2 of the sample");
  vcl::input::MouseLeave(FList);
  EXPECT_FALSE(hint->ShowingHint());
}

TEST_F(SampleList, ColumnWidthsAndSortingRoundTripThroughTheDesktop) {
  // 210 differs from the 150 set by the constructor, so finding it later proves that it was
  // restored.
  FList->Column(1)->SetWidth(210);
  // Two clicks sort downwards, a state that a fresh list or a single click would not give.
  ClickHeader(1);
  ClickHeader(1);
  rtl::TMemIniFile desktop;
  FIde.Ide().SaveDesktop(desktop);
  EXPECT_EQ(desktop.ReadInteger("Zant.SampleDockForm", "Column1Width", 0), 210);
  EXPECT_EQ(desktop.ReadInteger("Zant.SampleDockForm", "SortColumn", -1), 1);
  EXPECT_FALSE(desktop.ReadBool("Zant.SampleDockForm", "SortAscending", true));

  // A new session: the desktop is read before the window exists, and applied when the IDE makes it.
  Unload();
  ASSERT_TRUE(Load());
  FIde.Ide().LoadDesktop(desktop);
  FHost = ShowList();
  // The earlier list went with the old session, so the pointer is fetched from the new window.
  FList = Find<vcl::TListView>(FHost, "lvItems");
  ASSERT_NE(FList, nullptr);
  FList->HandleNeeded();
  EXPECT_EQ(FList->Column(1)->Width(), 210);
  EXPECT_EQ(Names(), (Lines{"Readme", "logo", "changes", "Build"}));
}

TEST_F(SampleWindows, TheOptionsPageLoadsValidatesAndSaves) {
  // Looks the edit box up at each use, so no pointer is kept from one opening of the dialog to the
  // next.
  auto greetingEdit = [this]() -> vcl::TEdit* {
    for (const auto& page : FIde.Ide().OptionsPages())
      if (auto* edit = Find<vcl::TEdit>(page.Frame, "edtGreeting")) return edit;
    return nullptr;
  };
  FIde.Ide().OpenOptionsDialog();
  ASSERT_NE(greetingEdit(), nullptr);
  EXPECT_EQ(greetingEdit()->Text(), "Hello from the sample");

  greetingEdit()->SetText("   ");
  // Starts as true, so the false expected below can only come from the OK call.
  bool closed = true;
  EXPECT_EQ(Boxes([&] { closed = FIde.Ide().OptionsDialogOK(); }),
            (Lines{"The greeting must not be empty.\r\nType a word or two."}));
  EXPECT_FALSE(closed) << "the dialog stays open";
  EXPECT_TRUE(FIde.Ide().OptionsDialogOpen());

  greetingEdit()->SetText(" Good morning ");
  EXPECT_TRUE(Boxes([&] { closed = FIde.Ide().OptionsDialogOK(); }).empty());
  EXPECT_TRUE(closed);
  const rtl::TJson stored =
      rtl::JsonLoadFile(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/sample.json");
  EXPECT_EQ(stored["greeting"], "Good morning");
  // The probe asks the running service, which reads the file again and so already says the new
  // greeting.
  ASSERT_TRUE(ClickZantMenu("Find the sample service"));
  EXPECT_TRUE(Logged("[Probe] [Info] The sample service says: Good morning"));

  FIde.Ide().OpenOptionsDialog();
  EXPECT_EQ(greetingEdit()->Text(), "Good morning");
  // This text must be lost: after Cancel the file still holds the earlier greeting.
  greetingEdit()->SetText("Not kept");
  FIde.Ide().OptionsDialogCancel();
  EXPECT_EQ(rtl::JsonLoadFile(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/sample.json")["greeting"],
            "Good morning");
}

TEST_F(SampleWindows, TheTextTabServesOnlyTextFilesAndReadsTheirSourceEditor) {
  const std::string notes = FDir / "notes.txt";
  const std::string unit = FDir / "Unit1.pas";
  // Three lines, the last without a line end: 3 + 1 + 3 + 1 + 5 = 13 bytes, as the summary must
  // say.
  rtl::WriteFileAtomic(notes, "one\ntwo\nthree");
  rtl::WriteFileAtomic(unit, "unit Unit1;\n");
  ide::TEditWindow* window = FIde.Modules().EditWindow();
  ASSERT_TRUE(FIde.Modules().OpenFile(notes));
  EXPECT_EQ(window->ViewCaptions(), (Lines{"Code", "Sample"}));
  ASSERT_TRUE(FIde.Modules().OpenFile(unit));
  EXPECT_EQ(window->ViewCaptions(), (Lines{"Code"}));

  ide::TModule* module = FIde.Modules().Find(notes);
  ASSERT_NE(module, nullptr);
  // Selecting the tab is what brings its frame up and the summary into the label.
  window->SelectView(*module, window->FindView(*module, "Zant.SampleTextView"));
  auto* summary = Find<vcl::TLabel>(window, "lblSummary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->Caption(), "3 lines, 13 bytes");
}

}  // namespace
}  // namespace sampletest

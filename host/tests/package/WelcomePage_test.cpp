// The welcome-page panel through the real package: registration, the caption strip and the list of satellites
// painted on the recording canvas.
#include <gtest/gtest.h>

#include "HostPackage.h"
#include "vcl/StdCtrls.h"

namespace hosttest {
namespace {

// Finds the suite's panel on the IDE's welcome page and checks its registration, its parts and
// what it paints. A test loads the package, shows the page and then calls FindPanel, which fills
// FCaption and FList for the checks that follow. Painting is judged by the operations a recording
// canvas collects, with expected colours taken from the current theme. Satellites have to be
// installed before Load to appear in the list.
class WelcomePage : public THostPackage {
 protected:
  // The suite's container frame on the shown welcome page, with its caption strip and list frame.
  bool FindPanel() {
    auto* page = dynamic_cast<vcl::TWinControl*>(FIde.Ide().MainForm()->FindComponent("WelcomePageForm"));
    if (!page) return false;
    for (int i = 0; i < page->ControlCount(); ++i) {
      rtl::IntfPtr<ota::INTAWelcomePageCaptionFrame> container;
      // A cast across to the interface side: a control that implements no interface gives null and
      // is passed over.
      auto* intf = dynamic_cast<rtl::IInterface*>(page->Controls(i));
      if (!intf || !rtl::Supports<ota::INTAWelcomePageCaptionFrame>(intf, container)) continue;
      FCaption = container->GetCaptionFrame();
      FList = container->GetClientFrame();
      return FCaption && FList;
    }
    return false;
  }
  // Asks the theme anew on each call, so the result changes after SetDarkTheme.
  vcl::TColor Themed(vcl::TColor color) {
    rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
    rtl::Supports<ota::IOTAIDEThemingServices>(ota::BorlandIDEServices, theming);
    return theming->GetStyleServices()->GetSystemColor(color);
  }
  // Null both when no component has the name and when the one found is of another class.
  template <class T>
  T* Part(vcl::TComponent* frame, const std::string& name) {
    return dynamic_cast<T*>(frame->FindComponent(name));
  }
  // FindPanel leaves both pointers as they were when it finds no panel, so after Unload they must
  // not be used.
  vcl::TCustomFrame* FCaption = nullptr;
  vcl::TCustomFrame* FList = nullptr;
};

TEST_F(WelcomePage, PanelIsRegisteredWhileTheHostIsLoaded) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(FIde.Ide().WelcomePluginIds(), (Lines{"ValdrikSystems.WelcomePage.Main"}));
  FIde.Ide().ShowWelcomePage();
  ASSERT_TRUE(FindPanel());
  EXPECT_EQ(FCaption->ClassName(), "TZantWelcomePageCaptionFrame");
  EXPECT_EQ(FList->ClassName(), "TZantWelcomePageFrame");
  Unload();
  EXPECT_TRUE(FIde.Ide().WelcomePluginIds().empty());
  EXPECT_FALSE(FindPanel()) << "the view went with the registration";
}

TEST_F(WelcomePage, WithoutTheWelcomePageNothingIsRegistered) {
  FIde.Ide().SetServiceEnabled(ota::INTAWelcomePagePluginService::IID, false);
  ASSERT_TRUE(Load());
  // Switched on again before the check, so the empty list comes from the host having met no
  // service while loading.
  FIde.Ide().SetServiceEnabled(ota::INTAWelcomePagePluginService::IID, true);
  EXPECT_TRUE(FIde.Ide().WelcomePluginIds().empty());
}

TEST_F(WelcomePage, RowsShowIconNameAndVersionAt52Pixels) {
  Install({"Zant_TestAlpha.dll", "Zant_TestBeta.dll", "Zant_TestGamma.dll"});
  ASSERT_TRUE(Load());
  FIde.Ide().ShowWelcomePage();
  ASSERT_TRUE(FindPanel());
  auto* list = Part<vcl::TListBox>(FList, "lbPlugins");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_FALSE(Part<vcl::TControl>(FList, "pnlTop")->Visible());
  auto* copyright = Part<vcl::TLabel>(FList, "lblCopyright");
  EXPECT_TRUE(copyright->Visible());
  EXPECT_EQ(copyright->Caption(), "(c) Valdrik Systems");

  list->Repaint();
  struct Row {
    const char* name;
    const char* version;
    bool icon;
  };
  const std::vector<Row> rows = {{"Zant Test Alpha", "1.2.3.4", true}, {"Zant Test Beta", "2.0.0.7", true},
                                 {"Zant Test Gamma", "3.1-beta", false}};
  const auto& ops = list->RecordingCanvas()->Ops();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // Rows are 44 pixels high, so the third one starts at 88 and takes the operations whose top
    // lies from 88 to 131.
    const int top = static_cast<int>(i) * 44;
    std::vector<const vcl::TCanvasOp*> row;
    // The list's own background fill also starts at 0 and would be counted with the first row, so
    // a fill over the full height is left out.
    for (const auto& op : ops)
      if (op.Rect.Top >= top && op.Rect.Top < top + 44 && !(op.Kind == vcl::TCanvasOpKind::FillRect && op.Rect.Top == 0 &&
                                                            op.Rect.Bottom == list->Height()))
        row.push_back(&op);
    // Fill, icon, name and version make four operations; Gamma has no icon and makes three.
    ASSERT_EQ(row.size(), rows[i].icon ? 4u : 3u);
    EXPECT_EQ(row[0]->Kind, vcl::TCanvasOpKind::FillRect);
    EXPECT_EQ(row[0]->Rect, (vcl::TRect{0, top, list->Width(), top + 44}));
    EXPECT_EQ(row[0]->BrushColor, Themed(vcl::clWindow));
    size_t next = 1;
    if (rows[i].icon) {
      EXPECT_EQ(row[1]->Kind, vcl::TCanvasOpKind::Graphic);
      // A square of 36 pixels with 4 above and below it in the row; the 16-pixel image is
      // stretched to fill it.
      EXPECT_EQ(row[1]->Rect, (vcl::TRect{8, top + 4, 44, top + 40}));
      ASSERT_NE(row[1]->Graphic, nullptr);
      EXPECT_EQ(row[1]->Graphic->Width(), 16);
      next = 2;
    }
    const vcl::TCanvasOp& name = *row[next];
    const vcl::TCanvasOp& version = *row[next + 1];
    EXPECT_EQ(name.Text, rows[i].name);
    // The same left edge with or without an icon, so the names stay aligned.
    EXPECT_EQ(name.Rect.Left, 52);
    EXPECT_EQ(name.Rect.Top, top + 5);
    EXPECT_EQ(name.FontName, "Segoe UI");
    // A negative height measures the characters without leading: 10 points at 96 dots per inch are
    // 10 * 96 / 72 = 13.3, rounded to 13. The version's 8 points give 10.7, rounded to 11.
    EXPECT_EQ(name.FontHeight, -13) << "10 points";
    EXPECT_EQ(name.FontColor, Themed(vcl::clWindowText));
    EXPECT_EQ(name.BrushStyle, vcl::bsClear);
    EXPECT_EQ(version.Text, rows[i].version);
    EXPECT_EQ(version.Rect.Left, 52);
    EXPECT_EQ(version.Rect.Top, top + 25);
    EXPECT_EQ(version.FontHeight, -11) << "8 points";
    EXPECT_EQ(version.FontColor, Themed(vcl::clGrayText));
  }
}

TEST_F(WelcomePage, NoSatellitesLeaveAnEmptyListUnderTheCaption) {
  ASSERT_TRUE(Load());
  FIde.Ide().ShowWelcomePage();
  ASSERT_TRUE(FindPanel());
  EXPECT_EQ(Part<vcl::TListBox>(FList, "lbPlugins")->Count(), 0);
  EXPECT_TRUE(Part<vcl::TLabel>(FList, "lblCopyright")->Visible());
  EXPECT_EQ(Part<vcl::TLabel>(FCaption, "lblCaption")->Caption(), "ZANT Delphi Tool Suite");
  EXPECT_EQ(Part<vcl::TLabel>(FCaption, "lblVersion")->Caption(), "v1.0.0.0");
}

TEST_F(WelcomePage, CaptionStripTakesTheThemeOnItsNextPaint) {
  ASSERT_TRUE(Load());
  FIde.Ide().ShowWelcomePage();
  ASSERT_TRUE(FindPanel());
  // A new canvas for each call keeps the fills of an earlier paint out of the result.
  auto background = [&] {
    vcl::TRecordingCanvas canvas;
    FCaption->PaintTo(canvas, 0, 0);
    // The frame's own fill first, then the welcome page's background over the whole strip.
    std::vector<vcl::TColor> fills;
    for (const auto& op : canvas.Ops())
      if (op.Kind == vcl::TCanvasOpKind::FillRect && op.Rect == (vcl::TRect{0, 0, FCaption->Width(), FCaption->Height()}))
        fills.push_back(op.BrushColor);
    return fills;
  };
  const auto light = background();
  ASSERT_EQ(light.size(), 2u);
  EXPECT_EQ(light[1], Themed(vcl::clWindow));
  FIde.SetDarkTheme(true);
  // The same frame is painted again without reloading the host or showing the page anew, so the
  // new colour has to be picked up during painting.
  const auto dark = background();
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_EQ(dark[1], Themed(vcl::clWindow));
  // Guards against a theme switch that changes nothing, where both comparisons with Themed would
  // pass anyway.
  EXPECT_NE(dark[1], light[1]);
  FIde.SetDarkTheme(false);
}

}  // namespace
}  // namespace hosttest

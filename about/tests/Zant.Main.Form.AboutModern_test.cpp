// The About dialog through its export: results, texts and their defaults, languages, the plug-in rows, links,
// scrolling, the owner window, what is kept after the call, and a rendered picture.
#include "Zant.Main.Form.AboutModern.h"

#include <gtest/gtest.h>

#include <memory>

#include "AboutTest.h"
#include "rtl/Exception.h"
#include "vcl/Windows.h"

namespace abouttest {
namespace {

using namespace vcl;

// Runs the real modal dialog and inspects it from inside. A test fills a TRecord, hands its Info
// to ShowDialog with a callback, and the callback receives the live form, checks it and closes it;
// ShowDialog then returns the export's result. The form exists only during that call, so the
// ShowAndRead helper copies the captions into plain strings that can be compared afterwards.
// Clicked links are checked through the recorded ShellExecute calls, and the OpenLink test uses
// that log without any dialog.
class AboutDialog : public AboutFixture {};

// A 16 x 16 icon: a red square on white, with a blue pixel in one corner (marked) so that a copy can be told
// apart.
HBITMAP MakeIcon(bool marked = true) {
  // Drawn in a temporary TBitmap whose handle is released at the end, so the bitmap outlives this
  // function and the caller must delete it with DeleteObject.
  TBitmap icon;
  icon.SetPixelFormat(pf32bit);
  icon.SetSize(16, 16);
  // The square covers pixels 3 to 12 in both directions, so (8, 8) is red while the corner (0, 0)
  // stays free for the marker.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) icon.SetPixelColor(x, y, x > 2 && x < 13 && y > 2 && y < 13 ? RGB(220, 40, 40) : clWhite);
  if (marked) icon.SetPixelColor(0, 0, clBlue);
  return icon.ReleaseHandle();
}

// Plain copies of the captions, still usable when the form is gone. Read fills this by position,
// so the order of the fields must match its initializer list.
struct TDialogTexts {
  std::string Caption, Product, Version, Company, Copyright, Website, Tagline, Address, Close;
  std::vector<std::string> Rows;  // the scroll box's first labels: the "no plugins" text or each row's name
};

TDialogTexts Read(TfrmZantAboutModern& d) {
  TDialogTexts t{d.Caption(),          d.lblProduct->Caption(),   d.lblVersion->Caption(), d.lblCompany->Caption(),
                 d.lblCopyright->Caption(), d.lblWebsite->Caption(), d.lblTagline->Caption(), d.lblAddress->Caption(),
                 d.btnClose->Caption(),  {}};
  // Walks the direct children of the list. A label lying directly in the box is the text of an
  // empty list; a panel is a plug-in row.
  for (int i = 0; i < d.sbPlugins->ControlCount(); ++i) {
    TControl* c = d.sbPlugins->Controls(i);
    if (auto* label = dynamic_cast<TLabel*>(c)) t.Rows.push_back(label->Caption());
    if (auto* row = dynamic_cast<TPanel*>(c))
      for (int j = 0; j < row->ControlCount(); ++j)
        if (auto* label = dynamic_cast<TLabel*>(row->Controls(j))) {
          // Only the first label of a row is taken. The image before it fails the cast and is
          // skipped, and the break keeps the link label behind the name out of Rows.
          t.Rows.push_back(label->Caption());
          break;
        }
  }
  return t;
}

// Opens the dialog, copies its texts and closes it again. The copy has to be made inside the
// callback, while the labels still exist.
TDialogTexts ShowAndRead(const TZantAboutInfo* info) {
  TDialogTexts texts;
  ShowDialog(info, [&](TfrmZantAboutModern& d) {
    texts = Read(d);
    // Uses the button's current caption, so the same helper closes the dialog in English ("close")
    // and in German ("Schliessen").
    ClickButton(d, d.btnClose->Caption());
  });
  return texts;
}

const std::string kDefaultSite = "https://www.valdrik-systems.example/zant";
const std::string kEnglishAddress = "Valdrik Systems GmbH\r\nHafenstrasse 17\r\n20457 Hamburg, Germany";

TEST_F(AboutDialog, ResultFollowsHowTheDialogIsClosed) {
  struct Case {
    std::string name;
    std::function<void(TfrmZantAboutModern&)> close;
    int32_t result;
  };
  // Enter and Escape give the same -1 as the button because btnClose is both the default and the
  // cancel button. The close box gives 0; its WM_CLOSE is posted, so it is handled from the
  // message queue and not inside the callback.
  const std::vector<Case> cases = {
      {"the Close button", [](TfrmZantAboutModern& d) { input::Click(d.btnClose, 5, 5); }, -1},
      {"Escape", [](TfrmZantAboutModern& d) { input::Key(&d, VK_ESCAPE); }, -1},
      {"Enter", [](TfrmZantAboutModern& d) { input::Key(&d, VK_RETURN); }, -1},
      {"the title bar's close box", [](TfrmZantAboutModern& d) { rtl::PostMessage(d.Handle(), WM_CLOSE, 0, 0); }, 0},
  };
  TRecord record;
  // The same record serves the four runs, so a dialog call must leave it usable for the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowDialog(&record.Info(), c.close), c.result);
  }
}

TEST_F(AboutDialog, FormLayoutAsDesigned) {
  TRecord record;
  ShowDialog(&record.Info(), [](TfrmZantAboutModern& d) {
    EXPECT_EQ(d.ClientWidth(), 631);
    EXPECT_EQ(d.ClientHeight(), 466);
    EXPECT_EQ(d.BorderStyle(), bsDialog);
    EXPECT_EQ(d.BorderIcons(), TBorderIcons{biSystemMenu});
    EXPECT_EQ(d.Font()->Name(), "Segoe UI");
    // A negative height is the character height in pixels without internal leading: 12 px is 9 pt
    // at 96 dpi (12 * 72 / 96).
    EXPECT_EQ(d.Font()->Height(), -12);
    // Header, middle and footer share the client height without a gap: 0 to 110, 110 to 410, 410
    // to 466. The middle is split at x = 353 (631 - 278) between the pages on the left and the
    // logo on the right.
    EXPECT_EQ(d.pnlHeader->BoundsRect(), (TRect{0, 0, 631, 110}));
    EXPECT_EQ(d.pnlHeader->Color(), RGB(43, 43, 51));
    EXPECT_EQ(d.pnlFooter->BoundsRect(), (TRect{0, 410, 631, 466}));
    // The button spans x 501 to 611, 20 px from the right edge. Its top of 12 counts from the
    // footer, leaving 12 px above and below its 32 px in the 56 px high panel.
    EXPECT_EQ(d.btnClose->BoundsRect(), (TRect{631 - 20 - 110, 12, 631 - 20, 44}));
    // These two flags are what let Enter and Escape close the dialog with the button's result.
    EXPECT_TRUE(d.btnClose->Default());
    EXPECT_TRUE(d.btnClose->Cancel());
    EXPECT_EQ(d.ZantLogo1->BoundsRect(), (TRect{631 - 278, 110, 631, 410}));
    EXPECT_EQ(d.ZantLogo1->Color(), RGB(248, 248, 248));
    EXPECT_EQ(d.ZantLogo1->Depth(), 50);
    EXPECT_EQ(d.ZantLogo1->LightAzimuthDeg(), 30);
    EXPECT_EQ(d.ZantLogo1->LightElevationDeg(), 50);
    EXPECT_EQ(d.ZantLogo1->CameraElevationDeg(), 15) << "the rest at their defaults";
    EXPECT_EQ(d.pgcContent->BoundsRect(), (TRect{0, 110, 631 - 278, 410}));
    EXPECT_EQ(d.pgcContent->ActivePage(), d.tsInfo);
    EXPECT_EQ(d.tsInfo->Caption(), "Info");
    EXPECT_EQ(d.tsPlugins->Caption(), "Plugins");
    EXPECT_EQ(d.lblProduct->Font()->Name(), "Segoe UI Semibold");
    EXPECT_EQ(d.lblProduct->Font()->Height(), -27);
    EXPECT_EQ(d.lblTagline->Font()->Color(), RGB(210, 210, 210));
    EXPECT_EQ(d.lblCompany->Font()->Height(), -21);
    EXPECT_EQ(d.lblWebsite->Cursor(), crHandPoint);
    EXPECT_EQ(d.lblEmail->Caption(), "info@valdrik-systems.example");
    EXPECT_FALSE(d.sbPlugins->HorzScrollBar()->Visible());
    ASSERT_NE(d.Image2->Picture()->Graphic(), nullptr) << "the header picture from the resources";
    EXPECT_TRUE(d.Image2->Stretch());
    ASSERT_NE(d.Image1->Picture()->Graphic(), nullptr) << "the footer picture from the resources";
    EXPECT_TRUE(d.Image1->Proportional());
    ClickButton(d, "close");
  });
}

TEST_F(AboutDialog, MissingOrShortRecordShowsOnlyDefaultsInEnglish) {
  TRecord shortRecord;
  // The German tag and the Alpha row set below are valid in themselves. They are there to show up
  // as German texts or an extra row if the library read a record that states too small a size.
  shortRecord.Info().StructSize = 63;
  shortRecord.Info().LanguageTag = shortRecord.Keep("de");
  shortRecord.SetRows({{"Alpha", "1.0", "https://alpha.example", nullptr}});
  const TZantAboutInfo* records[] = {nullptr, &shortRecord.Info()};
  for (const TZantAboutInfo* info : records) {
    SCOPED_TRACE(info ? "StructSize 63" : "no record");
    const TDialogTexts t = ShowAndRead(info);
    EXPECT_EQ(t.Caption, "About Zant");
    EXPECT_EQ(t.Product, "Zant Tool-Suite for Delphi");
    EXPECT_EQ(t.Version, "Version ?");
    EXPECT_EQ(t.Company, "Valdrik Systems");
    EXPECT_EQ(t.Copyright, "");
    EXPECT_EQ(t.Website, kDefaultSite);
    EXPECT_EQ(t.Address, kEnglishAddress);
    EXPECT_EQ(t.Close, "close");
    // An empty list holds one label with this text and no row panel, which Read returns as a
    // single entry.
    EXPECT_EQ(t.Rows, (std::vector<std::string>{"No plugins registered."}));
  }
}

// Runs once with null pointers and once with empty strings and expects the same defaults from
// both.
TEST_F(AboutDialog, NullAndEmptyTextsFallBackToTheDefaults) {
  // A satellite without a version resource hands over empty texts rather than nil: both mean "missing".
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty texts" : "null texts");
    TRecord record;
    TZantAboutInfo& n = record.Info();
    n.ProductName = n.Version = n.Company = n.Copyright = n.Website = empty ? record.Keep("") : nullptr;
    n.LanguageTag = nullptr;
    // The fields of a row are name, version, link and image. The std::optional in the other branch
    // gives both branches a common type, so the name and version are either "" or absent.
    record.SetRows({{empty ? "" : std::optional<std::string>(), empty ? "" : std::optional<std::string>(),
                     std::nullopt, nullptr}});
    const TDialogTexts t = ShowAndRead(&n);
    EXPECT_EQ(t.Product, "Zant Tool-Suite for Delphi");
    EXPECT_EQ(t.Version, "Version ?");
    EXPECT_EQ(t.Company, "Valdrik Systems");
    EXPECT_EQ(t.Copyright, "");
    EXPECT_EQ(t.Website, kDefaultSite);
    EXPECT_EQ(t.Caption, "About Zant");
    // The caption is the name, three spaces, "v" and the version, so two missing values give
    // "(unnamed plugin)" and "v?".
    EXPECT_EQ(t.Rows, (std::vector<std::string>{"(unnamed plugin)   v?"}));
  }

  TRecord given;
  const TDialogTexts t = ShowAndRead(&given.Info());
  EXPECT_EQ(t.Product, "Zant Tool-Suite for Delphi");
  EXPECT_EQ(t.Version, "Version 1.2.3.4");
  EXPECT_EQ(t.Copyright, "(c) Valdrik Systems");
  EXPECT_EQ(t.Website, "https://suite.example/zant");
}

TEST_F(AboutDialog, GermanOnlyWhenTheTagIsDe) {
  struct Case {
    std::optional<std::string> tag;
    bool german;
  };
  // The whole tag is compared without regard to case. "DE" and "De" count as German, while "de-DE"
  // does not match and falls back to English like a null or empty tag.
  const std::vector<Case> cases = {{"de", true}, {"DE", true}, {"De", true}, {"en", false},
                                   {std::nullopt, false}, {"de-DE", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.value_or("(null)"));
    TRecord record;
    record.Info().LanguageTag = record.Keep(c.tag);
    // The row has a version but no name, so that the translated placeholder for an unnamed plug-in
    // appears in the caption.
    record.SetRows({{std::nullopt, "1.0", std::nullopt, nullptr}});
    const TDialogTexts t = ShowAndRead(&record.Info());
    if (c.german) {
      EXPECT_EQ(t.Caption, "Ueber Zant");
      EXPECT_EQ(t.Close, "Schliessen");
      EXPECT_EQ(t.Tagline, "Plugins, die Delphi besser machen");
      EXPECT_EQ(t.Address, "Valdrik Systems GmbH\r\nHafenstrasse 17\r\n20457 Hamburg, Deutschland");
      EXPECT_EQ(t.Rows, (std::vector<std::string>{"(unbenanntes Plugin)   v1.0"}));
    } else {
      EXPECT_EQ(t.Caption, "About Zant");
      EXPECT_EQ(t.Close, "close");
      EXPECT_EQ(t.Tagline, "Plugins that make Delphi better");
      EXPECT_EQ(t.Address, kEnglishAddress);
      EXPECT_EQ(t.Rows, (std::vector<std::string>{"(unnamed plugin)   v1.0"}));
    }
    EXPECT_EQ(t.Version, "Version 1.2.3.4") << "the same in both languages";
  }
  // The cases above have a row each, so the German text of the empty list needs a record without
  // any.
  TRecord german;
  german.Info().LanguageTag = german.Keep("de");
  EXPECT_EQ(ShowAndRead(&german.Info()).Rows, (std::vector<std::string>{"Keine Plugins registriert."}));
}

TEST_F(AboutDialog, PluginRowsShowIconNameVersionAndLink) {
  // The two icons made below raise the count by two. One is deleted before the call and one during
  // it, so at the end the count must be back at this value unless the dialog left a handle behind.
  const size_t handlesBefore = LiveBitmapHandles();
  HBITMAP icon = MakeIcon();
  HBITMAP dead = MakeIcon();
  // The variable keeps its non-null value but no longer names a bitmap. That tests a stale handle,
  // which a plain null check would let through.
  DeleteObject(dead);
  TRecord record;
  record.SetRows({{"Alpha", "1.2.3.4", "https://alpha.example/", icon},
                  {std::nullopt, std::nullopt, std::nullopt, nullptr},
                  {"Gamma", "3.0", "", dead}});
  ShowDialog(&record.Info(), [&](TfrmZantAboutModern& d) {
    // The caller deletes its bitmap during the call: the row shows its own copy.
    DeleteObject(icon);
    ASSERT_EQ(d.sbPlugins->ControlCount(), 3);
    // The rows start 8 px from the left and end 16 px before the right edge, 24 px in total.
    const int width = d.sbPlugins->ClientWidth() - 24;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      auto* row = dynamic_cast<TPanel*>(d.sbPlugins->Controls(i));
      ASSERT_NE(row, nullptr);
      // Rows repeat every 64 px and are 56 px high, which leaves 8 px between them: row 1 spans 72
      // to 128.
      EXPECT_EQ(row->BoundsRect(), (TRect{8, i * 64 + 8, 8 + width, i * 64 + 64}));
      EXPECT_EQ(row->Anchors(), (TAnchors{akLeft, akTop, akRight}));
      EXPECT_EQ(row->BevelOuter(), bvNone);
      // The order of a row's children is fixed: image, name, then the link if there is one. Read
      // and the link test rely on it too.
      auto* image = dynamic_cast<TImage*>(row->Controls(0));
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->BoundsRect(), (TRect{0, 2, 48, 50}));
      EXPECT_TRUE(image->Center() && image->Proportional() && image->Stretch());
      auto* name = dynamic_cast<TLabel*>(row->Controls(1));
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->Left(), 60);
      EXPECT_EQ(name->Top(), 2);
      EXPECT_TRUE(name->Font()->Style().Contains(fsBold));
    }
    auto controls = [&](int i) { return dynamic_cast<TPanel*>(d.sbPlugins->Controls(i)); };
    auto* alphaImage = dynamic_cast<TImage*>(controls(0)->Controls(0));
    const TGraphic* copy = alphaImage->Picture()->Graphic();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Pixels(), nullptr);
    EXPECT_EQ(copy->Width(), 16);
    EXPECT_EQ(copy->Height(), 16);
    // Read after the caller's DeleteObject, so the blue marker can only come from a copy made
    // before the callback ran.
    EXPECT_EQ(copy->Pixels()->PixelColor(0, 0), clBlue);
    EXPECT_EQ(copy->Pixels()->PixelColor(8, 8), RGB(220, 40, 40));
    EXPECT_EQ(dynamic_cast<TLabel*>(controls(0)->Controls(1))->Caption(), "Alpha   v1.2.3.4");
    ASSERT_EQ(controls(0)->ControlCount(), 3);
    auto* link = dynamic_cast<TLabel*>(controls(0)->Controls(2));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Caption(), "https://alpha.example/");
    EXPECT_EQ(link->Left(), 60);
    EXPECT_EQ(link->Top(), 24);
    EXPECT_EQ(link->Font()->Color(), clHighlight);
    EXPECT_EQ(link->Cursor(), crHandPoint);

    EXPECT_EQ(dynamic_cast<TLabel*>(controls(1)->Controls(1))->Caption(), "(unnamed plugin)   v?");
    EXPECT_EQ(controls(1)->ControlCount(), 2) << "no link line without a link";
    EXPECT_EQ(controls(2)->ControlCount(), 2) << "no link line for an empty link";
    EXPECT_EQ(dynamic_cast<TImage*>(controls(2)->Controls(0))->Picture()->Graphic(), nullptr)
        << "a handle that holds no bitmap leaves the image empty";
    ClickButton(d, "close");
  });
  EXPECT_EQ(LiveBitmapHandles(), handlesBefore) << "the library made no handle of its own";
}

TEST_F(AboutDialog, TwelveRowsScrollWithTheBarAndTheWheel) {
  TRecord record;
  std::vector<TRow> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({"Plugin " + std::to_string(i), "1." + std::to_string(i), std::nullopt, nullptr});
  record.SetRows(rows);
  ShowDialog(&record.Info(), [](TfrmZantAboutModern& d) {
    TControlScrollBar* bar = d.sbPlugins->VertScrollBar();
    ASSERT_EQ(d.sbPlugins->ControlCount(), 12);
    // A child's Top moves with the scrolling, so adding the bar's position gives its place in the
    // unscrolled list: 8 for the first row and 712 for the last.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.sbPlugins->Controls(i)->Top() + bar->Position(), 8 + 64 * i);

    // On the Info page the wheel leaves the list alone.
    input::MouseWheel(&d, -120, 100, 200);
    EXPECT_EQ(bar->Position(), 0);

    // The list has to be on the active page before the wheel can scroll it.
    d.pgcContent->SetActivePage(d.tsPlugins);
    ASSERT_TRUE(bar->IsScrollBarVisible());
    TControl* last = d.sbPlugins->Controls(11);
    input::Scroll(d.sbPlugins, true, SB_BOTTOM);
    EXPECT_GT(bar->Position(), 0);
    EXPECT_LE(last->Top() + last->Height(), d.sbPlugins->ClientHeight()) << "the last row is reachable";
    input::Scroll(d.sbPlugins, true, SB_TOP);
    EXPECT_EQ(bar->Position(), 0);

    // One notch moves 120 pixels wherever the mouse is: over a row, over the list, over the header.
    input::MouseWheel(d.sbPlugins->Controls(0), -120, 10, 10);
    EXPECT_EQ(bar->Position(), 120);
    input::MouseWheel(d.sbPlugins, -120, 10, 10);
    EXPECT_EQ(bar->Position(), 240);
    // A positive delta scrolls back towards the top: 240 - 120 = 120.
    input::MouseWheel(d.lblProduct, 120, 5, 5);
    EXPECT_EQ(bar->Position(), 120);
    input::MouseWheel(d.sbPlugins, -12000, 10, 10);
    // 100 notches ask for 12000 px, far past the content, whose last row ends at 712 + 56 = 768.
    // The position is limited so that this row's lower edge meets the lower edge of the view.
    EXPECT_EQ(last->Top() + last->Height(), d.sbPlugins->ClientHeight()) << "the position stops at the end";
    ClickButton(d, "close");
  });
}

TEST(OpenLink, OpensOnlyWebAndMailAddresses) {
  struct Case {
    std::string text;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"http://a.example", true},          {"HTTPS://b.example/x?y=1&z=2", true}, {"mailto:x@y.example", true},
      {"MailTo:x@y.example", true},        {"ftp://files.example", false},        {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {" https://lead.example", false},      {"www.example.com", false},
      {"", false},                         {"Valdrik Systems", false},            {"http:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The log adds up over calls, so it is emptied before each case to make the size check below
    // count this call alone.
    ClearShellExecuteLog();
    EXPECT_EQ(zant::about::OpenLink(c.text), c.opened);
    const std::vector<TShellExecuteCall> log = ShellExecuteLog();
    ASSERT_EQ(log.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(log[0].Operation, "open");
      EXPECT_EQ(log[0].File, c.text);
      EXPECT_EQ(log[0].ShowCmd, SW_SHOWNORMAL);
    }
  }
}

TEST_F(AboutDialog, LinksOpenTheirAddressAndUnderlineWhileHovered) {
  TRecord record;
  record.SetRows({{"Alpha", "1", "https://alpha.example", nullptr},
                  {"Beta", "2", "Valdrik Systems Beta", nullptr},
                  {"Gamma", "3", "ftp://gamma.example", nullptr}});
  ShowDialog(&record.Info(), [](TfrmZantAboutModern& d) {
    input::Click(d.lblWebsite, 2, 2);
    input::Click(d.lblEmail, 2, 2);
    d.pgcContent->SetActivePage(d.tsPlugins);
    for (int i = 0; i < 3; ++i) {
      auto* row = dynamic_cast<TPanel*>(d.sbPlugins->Controls(i));
      // Any non-empty link text gets a link line, even plain words. Whether it opens is decided
      // only when it is clicked.
      ASSERT_EQ(row->ControlCount(), 3);
      input::Click(row->Controls(2), 2, 2);
    }
    std::vector<std::string> opened;
    for (const TShellExecuteCall& call : ShellExecuteLog()) opened.push_back(call.File);
    // Five labels are clicked and three calls arrive: the plain text of Beta and the ftp address
    // of Gamma are refused. The mail label shows a bare address, and the click puts "mailto:" in
    // front.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://suite.example/zant", "mailto:info@valdrik-systems.example",
                                                "https://alpha.example"}));

    d.pgcContent->SetActivePage(d.tsInfo);
    input::MouseMove(d.lblWebsite, 3, 3);
    EXPECT_TRUE(d.lblWebsite->Font()->Style().Contains(fsUnderline));
    // Moving onto another control is what ends the hover and takes the underline away.
    input::MouseMove(d.lblCompany, 3, 3);
    EXPECT_FALSE(d.lblWebsite->Font()->Style().Contains(fsUnderline));
    ClickButton(d, "close");
  });
}

TEST_F(AboutDialog, AnOwnerWindowOwnsTheDialogWithoutATaskbarButton) {
  TForm* ide = CreateForm<TForm>(nullptr);
  ide->SetCaption("IDE");
  ide->Show();
  TRecord record;
  // The second pass gives no parent, yet the IDE form must still be disabled during the call and
  // enabled after it.
  for (rtl::HWND parent : {ide->Handle(), static_cast<rtl::HWND>(nullptr)}) {
    SCOPED_TRACE(parent ? "with an owner" : "without an owner");
    ShowDialog(
        &record.Info(),
        [&](TfrmZantAboutModern& d) {
          if (parent) {
            EXPECT_EQ(GetWindow(d.Handle(), GW_OWNER), parent);
            // WS_EX_APPWINDOW would force a taskbar button even on an owned window, so the style
            // must be absent.
            EXPECT_FALSE(GetWindowLong(d.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
            EXPECT_FALSE(HasTaskbarButton(d.Handle()));
          }
          EXPECT_FALSE(IsWindowEnabled(ide->Handle())) << "modal over the IDE";
          ClickButton(d, "close");
        },
        parent);
    EXPECT_TRUE(IsWindowEnabled(ide->Handle()));
  }
  ide->Free();
}

TEST_F(AboutDialog, NothingOutlivesTheCallAndFailuresAnswerZero) {
  const int forms = Screen->FormCount();
  TRecord record;
  record.SetRows({{"Alpha", "1", "https://alpha.example", MakeIcon()}});
  // The exception is thrown while the dialog is open. The export must turn it into 0, the same
  // answer the close box gives, and still free the form and end the modal state.
  const int32_t result = ShowDialog(&record.Info(), [](TfrmZantAboutModern&) {
    throw rtl::EInvalidOperation("the dialog driver failed");
  });
  EXPECT_EQ(result, 0) << "nothing escapes the export";
  EXPECT_EQ(Screen->FormCount(), forms) << "the dialog was freed";
  EXPECT_TRUE(TDialogDriver::OpenModals().empty());
  // The record holds the only copy of this handle, and the caller still owns it after a failed
  // call.
  DeleteObject(record.Info().Plugins[0].Image);
}

TEST_F(AboutDialog, RendersEnglishWithThreePlugins) {
  TRecord record;
  HBITMAP icon = MakeIcon(false);
  record.SetRows({{"ZANT SBOM Plugin", "2.4.0.118", "https://www.valdrik-systems.example/sbom", icon},
                  {"ZANT MCP Server", "1.9.3.0", "https://www.valdrik-systems.example/mcp", nullptr},
                  {"ZANT TLane Todo", "1.1.0.7", "Valdrik Systems", nullptr}});
  const int32_t result = ShowDialog(&record.Info(), [&](TfrmZantAboutModern& d) {
    d.pgcContent->SetActivePage(d.tsPlugins);
    std::unique_ptr<TBitmap> shot(CaptureWindow(d.Handle()));
    ASSERT_NE(shot, nullptr);
    // The capture covers the whole window with its frame, so it is compared with Width and not
    // with ClientWidth.
    EXPECT_EQ(shot->Width(), d.Width());
    shot->SaveToFile(OutputDir() + "/about-dialog.png");
    const TPoint o = d.ClientOrigin();
    TRect frame;
    GetWindowRect(d.Handle(), &frame);
    // Turns client coordinates into picture coordinates by adding the distance from the window's
    // corner to the client area's corner. With a client origin 3 px right of the frame, client x
    // 300 is picture x 303.
    auto at = [&](int x, int y) { return shot->PixelColor(o.X - frame.Left + x, o.Y - frame.Top + y); };
    EXPECT_LT(GetRValue(at(300, 5)), 60) << "the dark header picture";
    // The three samples lie in separate areas of the layout: y 5 in the header, (628, 300) in the
    // logo and y 460 in the footer.
    EXPECT_EQ(at(631 - 3, 300), RGB(248, 248, 248)) << "logo background";
    EXPECT_EQ(at(200, 460), RGB(43, 43, 51)) << "footer";
    ClickButton(d, "close");
  });
  DeleteObject(icon);
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace abouttest

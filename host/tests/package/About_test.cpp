// "About Zant..." through the real package: the record handed to the About library (read by byte offsets on
// the other side), the plug-in rows with their icons, and the error boxes when the library or its export is
// missing.
#include <gtest/gtest.h>

#include "HostPackage.h"
#include "rtl/Json.h"
#include "vcl/Dialogs.h"

namespace hosttest {
namespace {

class About : public THostPackage {
 protected:
  void ClickAbout() {
    vcl::TMenuItem* zant = ZantMenu();
    ASSERT_NE(zant, nullptr);
    zant->Items(zant->Count() - 1)->Click();
  }
  // Clicks "About Zant..." and answers the error box it shows; its text, or "" when none came up.
  std::string ClickAboutAndReadTheBox() {
    std::string text;
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) text += box->Message();
      vcl::ClickButton(form, "OK");
    });
    ClickAbout();
    return text;
  }
  rtl::TJson Record() { return rtl::JsonLoadFile(AboutRecordFile()); }
};

TEST_F(About, RecordCarriesTheHostAndEverySatelliteWithItsIcon) {
  Install({"Zant_TestAlpha.dll", "Zant_TestBeta.dll", "Zant_TestGamma.dll"}, TAboutLibrary::Recording);
  ASSERT_TRUE(Load());
  ClearJournal();
  const size_t handles = vcl::LiveBitmapHandles();
  EXPECT_EQ(ClickAboutAndReadTheBox(), "");
  const rtl::TJson r = Record();
  EXPECT_EQ(r["parent"].get<uintptr_t>(), reinterpret_cast<uintptr_t>(FIde.Ide().MainForm()->Handle()));
  EXPECT_EQ(r["structSize"], 64);
  EXPECT_EQ(r["productName"], "Zant Tool-Suite for Delphi");
  EXPECT_EQ(r["version"], "1.0.0.0");
  EXPECT_EQ(r["company"], "Valdrik Systems");
  EXPECT_EQ(r["copyright"], "(c) Valdrik Systems");
  EXPECT_EQ(r["website"], "https://www.valdrik-systems.example/zant");
  EXPECT_EQ(r["pluginCount"], 3);
  EXPECT_EQ(r["pluginsNil"], false);
  EXPECT_EQ(r["languageTag"], "en");

  const rtl::TJson& rows = r["plugins"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["name"], "Zant Test Alpha");
  EXPECT_EQ(rows[0]["version"], "1.2.3.4");
  EXPECT_EQ(rows[0]["webUrl"], "Valdrik Systems Alpha") << "the company text goes as the row's link";
  EXPECT_EQ(rows[1]["webUrl"], "https://beta.example");
  EXPECT_EQ(rows[2]["name"], "Zant Test Gamma");
  EXPECT_EQ(rows[2]["image"], 0) << "a satellite without icon sends no bitmap";
  // The icon (16 x 16, a transparent frame around a red square) drawn on the window colour in a 32-bit copy.
  const rtl::TJson& image = rows[0]["image"];
  ASSERT_TRUE(image.is_object()) << image.dump();
  EXPECT_EQ(image["width"], 16);
  EXPECT_EQ(image["height"], 16);
  EXPECT_EQ(image["pf32bit"], true);
  EXPECT_EQ(image["corner"], vcl::ColorToRGB(vcl::clWindow));
  EXPECT_EQ(image["centre"], vcl::RGB(220, 40, 40));
  EXPECT_EQ(rows[1]["image"]["centre"], vcl::RGB(40, 160, 60));

  // The library is loaded for the call only, and every bitmap handle is deleted after it.
  EXPECT_EQ(Journal(), (Lines{"Velmora load", "Velmora show", "Velmora unload"}));
  EXPECT_EQ(vcl::LiveBitmapHandles(), handles);
}

TEST_F(About, NoSatellitesSendNoRowsAndAGermanIdeSendsDe) {
  Install({}, TAboutLibrary::Recording);
  FIde.SetLanguage("de");
  ASSERT_TRUE(Load());
  EXPECT_EQ(ClickAboutAndReadTheBox(), "");
  const rtl::TJson r = Record();
  EXPECT_EQ(r["pluginCount"], 0);
  EXPECT_EQ(r["pluginsNil"], true);
  EXPECT_EQ(r["languageTag"], "de");
}

TEST_F(About, MissingLibraryOrExportShowsOneErrorBox) {
  struct Case {
    TAboutLibrary library;
    bool german;
    std::string box;
    Lines journal;
  };
  const std::string path = FDir / "Velmora.dll";
  const std::vector<Case> cases = {
      {TAboutLibrary::None, false,
       "Could not load the About DLL:\r\n" + path + "\r\n\r\nWin32 error: 126 (", {}},
      {TAboutLibrary::None, true, "About-DLL konnte nicht geladen werden:\r\n" + path + "\r\n\r\nWin32 error: 126 (", {}},
      {TAboutLibrary::WithoutExport, false, "Export \"ShowZantAboutDialog\" not found in the About DLL.",
       {"Velmora load", "Velmora unload"}},
      {TAboutLibrary::WithoutExport, true, "Export \"ShowZantAboutDialog\" in der About-DLL nicht gefunden.",
       {"Velmora load", "Velmora unload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    rtl::DeleteFile(path);
    Install({}, c.library);
    FIde.SetLanguage(c.german ? "de" : "en");
    ASSERT_TRUE(Load());
    ClearJournal();
    const std::string box = ClickAboutAndReadTheBox();
    EXPECT_EQ(box.substr(0, c.box.size()), c.box);
    if (c.library == TAboutLibrary::None) {
      EXPECT_TRUE(rtl::EndsStr(")", box)) << box;
      EXPECT_GT(box.size(), c.box.size() + 1) << "the system's text for the error follows";
    } else {
      EXPECT_EQ(box, c.box);
    }
    EXPECT_EQ(Journal(), c.journal) << "the library is freed again";
    EXPECT_FALSE(rtl::FileExists(AboutRecordFile()));
    Unload();
  }
}

}  // namespace
}  // namespace hosttest

// The catalogue: merging the two tms answers, status by version, counts, servers and the selection.
#include <gtest/gtest.h>

#include "Zant.SmartSetup.Model.h"
#include "ZantTest.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;
using Lines = std::vector<std::string>;

const char* kRemote = R"({
  "tms.vcl.uipack": {"version": "13.0.1", "name": "VCL UI Pack", "server": "tms", "license_status": "registered",
                     "version_type": "stable", "vendor_id": "tms", "description": "d", "url": "https://u"},
  "tms.fnc.core": {"version": "1.10", "name": "FNC Core", "server": "TMS"},
  "Acme.tool": {"version": "2.0-beta", "server": "tms"},
  "odd": 5
})";
const char* kInstalled = R"({
  "tms.vcl.uipack": {"version": "13.0.1", "name": "Installed name", "pinned": true, "version_type": "",
                     "ides": {"delphi12": {"platforms": {"win32intel": {"built": true, "registered": true,
                                                                          "registered_items": "3 packages"},
                                                         "win64intel": {}}}}},
  "tms.fnc.core": {"version": "1.9"},
  "Acme.tool": {"version": "2.0"},
  "local.only": {"version": "1.0", "name": "Local", "server": "home"}
})";

std::vector<std::string> Ids(const std::vector<TProductInfo>& all) {
  std::vector<std::string> ids;
  for (const auto& p : all) ids.push_back(p.Id);
  return ids;
}

TEST(SmartSetupCatalog, MergesBothAnswersPerProduct) {
  auto catalog = CreateSmartSetupCatalog();
  catalog->LoadFromJson(kInstalled, kRemote);
  EXPECT_EQ(Ids(catalog->All()), (Lines{"Acme.tool", "local.only", "odd", "tms.fnc.core", "tms.vcl.uipack"}));

  TProductInfo p;
  ASSERT_TRUE(catalog->TryGetProduct("tms.vcl.uipack", p));
  EXPECT_EQ(p.Name, "VCL UI Pack") << "the remote name wins";
  EXPECT_EQ(p.VersionType, "") << "the installed side wins when it has the member";
  EXPECT_EQ(p.LicenseStatus, "registered");
  EXPECT_TRUE(p.Installed && p.Available && p.Pinned);
  ASSERT_EQ(p.Ides.size(), 1u);
  EXPECT_EQ(p.Ides[0].Name, "delphi12");
  ASSERT_EQ(p.Ides[0].Platforms.size(), 2u);
  EXPECT_EQ(p.Ides[0].Platforms[0].RegisteredItems, "3 packages");
  EXPECT_TRUE(p.Ides[0].Platforms[0].Built && p.Ides[0].Platforms[0].Registered);
  EXPECT_FALSE(p.Ides[0].Platforms[1].Built);
  EXPECT_EQ(p.Status(), psUpToDate);
  EXPECT_EQ(p.GroupPath(), "tms.vcl");
  EXPECT_EQ(p.LeafId(), "uipack");

  ASSERT_TRUE(catalog->TryGetProduct("local.only", p));
  EXPECT_EQ(p.Name, "Local");
  EXPECT_EQ(p.Server, "home") << "only installed: name and server from the installed side";
  EXPECT_EQ(p.Status(), psUnknown);
  ASSERT_TRUE(catalog->TryGetProduct("odd", p));
  EXPECT_TRUE(p.Available) << "a member that is not an object still gives a product";
  EXPECT_EQ(p.Status(), psNotInstalled);
  EXPECT_EQ(p.GroupPath(), "");
  EXPECT_EQ(p.LeafId(), "odd");
  EXPECT_FALSE(catalog->TryGetProduct("TMS.FNC.CORE", p)) << "ids are exact";

  EXPECT_EQ(catalog->Counts(), (TCatalogCounts{5, 4, 2, 1}));
  EXPECT_EQ(catalog->Servers(), (Lines{"home", "TMS", "tms"}));
}

TEST(SmartSetupCatalog, StatusFollowsTheVersionComparison) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"1.2", "1.2.0", 0}, {"1.9", "1.10", -1}, {"1.10", "1.9", 1},      {" 2.0 ", "2.0", 0},
      {"2.0-beta", "2.0", 1}, {"", "0", 0},     {"1.0.a", "1.0.b", -1}, {"10", "9", 1},
  };
  for (const Case& c : cases) {
    const int r = CompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  auto catalog = CreateSmartSetupCatalog();
  catalog->LoadFromJson(kInstalled, kRemote);
  TProductInfo p;
  ASSERT_TRUE(catalog->TryGetProduct("tms.fnc.core", p));
  EXPECT_EQ(p.Status(), psUpdateAvailable);
  ASSERT_TRUE(catalog->TryGetProduct("Acme.tool", p));
  EXPECT_EQ(p.Status(), psUpdateAvailable) << "2.0 against 2.0-beta: the parts 0 and 0-beta compare as text";
}

TEST(SmartSetupCatalog, BadAnswersRaiseAndKeepThePreviousContent) {
  auto catalog = CreateSmartSetupCatalog();
  catalog->LoadFromJson("", "  ");
  EXPECT_EQ(catalog->Counts(), TCatalogCounts{});
  catalog->LoadFromJson(kInstalled, kRemote);
  EXPECT_EQ(zant::test::MessageOf<EProductCatalogError>([&] { catalog->LoadFromJson("{}", " Not logged in "); }),
            "list-remote output is not valid JSON: Not logged in");
  EXPECT_EQ(zant::test::MessageOf<EProductCatalogError>([&] { catalog->LoadFromJson("[]", "{}"); }),
            "list output is not a JSON object.");
  EXPECT_EQ(catalog->Counts().Total, 5) << "nothing changed";
  EXPECT_THROW(catalog->LoadFromJson(R"({"a": {"ides": []}})", ""), rtl::EInvalidCast);
}

TEST(SmartSetupCatalog, SelectionSurvivesIntoANewCatalogAndCountsWhatIsGone) {
  auto old = CreateSmartSetupCatalog();
  old->LoadFromJson(kInstalled, kRemote);
  for (const char* id : {"tms.vcl.uipack", "Acme.tool", "local.only", "unknown"}) old->SetSelected(id, true);
  EXPECT_EQ(old->SelectedIds(), (Lines{"Acme.tool", "local.only", "tms.vcl.uipack"}));
  EXPECT_FALSE(old->IsSelected("unknown"));

  auto next = CreateSmartSetupCatalog();
  next->LoadFromJson("", kRemote);
  EXPECT_EQ(next->CopySelectionFrom(old), 1) << "local.only is gone";
  EXPECT_EQ(next->SelectedIds(), (Lines{"Acme.tool", "tms.vcl.uipack"}));
  EXPECT_EQ(next->CopySelectionFrom(nullptr), 0);
  next->ClearSelection();
  EXPECT_TRUE(next->SelectedIds().empty());
}

}  // namespace
}  // namespace smartsetuptest

// Version numbering in build configurations: the chain a build evaluates, the value it sees, applying a
// version to the node the build reads last, and the exact undo when the version would not take effect.
#include "Zant.Forgeplan.Version.h"

#include <map>

#include "ForgeplanTest.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;

// Follows a version number from the configuration tree into a build. A chain lists the nodes a
// build evaluates from Base to the leaf, and values are worked out along it. Applying a version
// writes to the leaf, evaluates the chain again and undoes the writes if the build would still see
// something else. Most of this runs on projects of the test IDE; a hand-made node covers failures
// while writing and while undoing. Chains are compared through their node keys, which this helper
// collects in order.
Lines Keys(const TConfigChain& chain) {
  Lines keys;
  for (auto& n : chain) keys.push_back(n->GetKey());
  return keys;
}

class Version : public TForgeplanTest {
 protected:
  void SetUp() override { OpenGroup(); }
  IntfPtr<ota::IOTAProject> App() { return Project("App.dproj"); }
  // ReleaseSetup below Release, with nodes for Win32 and Win64.
  void AddReleaseSetup() { Configs(App())->AddConfiguration("ReleaseSetup", Node(App(), "Release")); }
  // The platform text is passed on unchanged, so odd case and blanks reach MSBuildChain itself.
  TConfigChain Chain(const char* project, const char* config, const char* platform) {
    return MSBuildChain(Node(Project(project), config), platform);
  }
};

TEST_F(Version, TheBuildChainSkipsThePlatformNodesOfTheConfigurationsInBetween) {
  // The new configuration gets the key Cfg_3, with Cfg_2 (Release) as its parent.
  AddReleaseSetup();
  struct Case {
    const char* Project;
    const char* Config;
    const char* Platform;
    Lines Expected;
  };
  // For ReleaseSetup/Win64 the chain holds Cfg_2 but not Cfg_2_Win64: only Base and the
  // configuration being built contribute platform nodes. Tool has no Linux64 node below Release,
  // so there the chain ends at Cfg_2 itself. An empty platform leaves just the configuration
  // nodes.
  const Case cases[] = {
      {"App.dproj", "Release", "Win64", {"Base", "Base_Win64", "Cfg_2", "Cfg_2_Win64"}},
      {"App.dproj", "release", " win64 ", {"Base", "Base_Win64", "Cfg_2", "Cfg_2_Win64"}},
      {"App.dproj", "Base", "Win64", {"Base", "Base_Win64"}},
      {"App.dproj", "ReleaseSetup", "Win64", {"Base", "Base_Win64", "Cfg_2", "Cfg_3", "Cfg_3_Win64"}},
      {"Tool.dproj", "Release", "Linux64", {"Base", "Base_Linux64", "Cfg_2"}},
      {"App.dproj", "Debug", "", {"Base", "Cfg_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Config) + "/" + c.Platform);
    EXPECT_EQ(Keys(Chain(c.Project, c.Config, c.Platform)), c.Expected);
  }
  // A platform node as starting point is refused with an exception, even when its platform
  // matches.
  EXPECT_EQ(zant::test::MessageOf<rtl::EArgumentException>([&] { MSBuildChain(Node(App(), "Release", "Win64"), "Win64"); }),
            "MSBuildChain needs a configuration node, not a platform node.");
}

TEST_F(Version, ChainValuesMergeTheirReferencesAndKeysAreLookedUpByTheirFirstEntry) {
  Node(App(), "Base")->SetValue("VerInfo_Keys", "CompanyName=;FileVersion=1.0.0.0");
  // The reference stands for the value gathered from the nodes before this one, so the leaf
  // extends the list from Base instead of replacing it.
  Node(App(), "Release", "Win64")->SetValue("VerInfo_Keys", "$(VerInfo_Keys);FileVersion=2.0.0.0");
  const std::string keys = ChainValue(Chain("App.dproj", "Release", "Win64"), "VerInfo_Keys");
  EXPECT_EQ(keys, "CompanyName=;FileVersion=1.0.0.0;FileVersion=2.0.0.0");
  // FileVersion now occurs twice and the first entry counts, so adding a later one in the leaf
  // does not change the version.
  EXPECT_EQ(VerInfoKey(keys, "fileversion"), "1.0.0.0");
  // A key with an empty value and a missing key both give an empty text; the result cannot tell
  // them apart.
  EXPECT_EQ(VerInfoKey(keys, "CompanyName"), "");
  EXPECT_EQ(VerInfoKey(keys, "Missing"), "");
  // No node with an own value: the IDE's evaluation of the first node.
  EXPECT_EQ(ChainValue(Chain("App.dproj", "Release", "Win64"), "VerInfo_Build"), Node(App(), "Base")->GetValue("VerInfo_Build", true));
  EXPECT_EQ(ChainVersion(Chain("App.dproj", "Release", "Win64")), (TBuildVersion{1, 0, 0, 0}));
  EXPECT_EQ(ChainValue({}, "VerInfo_Keys"), "");
}

TEST(VerInfoKeys, SettingAKeyRewritesTheListWithoutEmptyEntries) {
  struct Case {
    const char* Keys;
    const char* Expected;
  };
  const Case cases[] = {
      {"CompanyName=Acme;FileVersion=1.0.0.0", "CompanyName=Acme;FileVersion=3.2.1.0"},
      {" CompanyName=Acme ;; fileversion = 1.0 ;", "CompanyName=Acme;FileVersion=3.2.1.0"},
      {"CompanyName=Acme", "CompanyName=Acme;FileVersion=3.2.1.0"},
      {"", "FileVersion=3.2.1.0"},
      {"Comments=a=b;FileVersion", "Comments=a=b;FileVersion=3.2.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    EXPECT_EQ(SetVerInfoKey(c.Keys, "FileVersion", "3.2.1.0"), c.Expected);
  }
  EXPECT_EQ(VerInfoKey("Comments=a=b ", "comments"), "a=b") << "everything after the first \"=\"";
}

TEST_F(Version, ApplyingWritesTheLeafAndChangesNothingTheSecondTime) {
  const TConfigChain chain = Chain("App.dproj", "Release", "Win64");
  // The last argument is false, so the IDE's automatic counting is left out of this test.
  TVersionApplyResult r = ApplyChainVersion(chain, {1, 2, 3, 4}, false);
  EXPECT_TRUE(r.Changed);
  EXPECT_EQ(r.Mismatch, "");
  EXPECT_EQ(ChainVersion(chain), (TBuildVersion{1, 2, 3, 4}));
  auto leaf = Node(App(), "Release", "Win64");
  // Reading with false gives only the leaf's own value. It holds the other entries of the list as
  // well, and both version keys carry the new number.
  EXPECT_EQ(leaf->GetValue("VerInfo_Keys", false), "CompanyName=Valdrik;FileVersion=1.2.3.4;ProductVersion=1.2.3.4");
  EXPECT_FALSE(Node(App(), "Base")->GetValue("VerInfo_Keys", false).find("1.2.3.4") != std::string::npos)
      << "only the leaf is written";
  r = ApplyChainVersion(chain, {1, 2, 3, 4}, false);
  EXPECT_FALSE(r.Changed);
  EXPECT_EQ(r.Mismatch, "");
}

TEST_F(Version, AValueTheIdeDropsIsReportedAndEverythingIsPutBack) {
  AddReleaseSetup();
  // This node is the trap: ReleaseSetup/Win64 inherits from it in the IDE, but it is not in the
  // chain the build evaluates.
  Node(App(), "Release", "Win64")->SetAsInteger("VerInfo_MajorVer", 5);
  const TConfigChain chain = Chain("App.dproj", "ReleaseSetup", "Win64");
  // Whether the leaf had keys of its own decides if the property may exist after the undo.
  const std::string keysBefore = Node(App(), "ReleaseSetup", "Win64")->GetValue("VerInfo_Keys", false);
  // The IDE sees 5 inherited from Release/Win64 and keeps no own 5; MSBuild never reads Release/Win64 here.
  TVersionApplyResult r = ApplyChainVersion(chain, {5, 0, 0, 0}, false);
  EXPECT_TRUE(r.Dropped);
  EXPECT_TRUE(r.Restored);
  EXPECT_FALSE(r.Changed);
  EXPECT_EQ(r.Mismatch, "1.0.0.0");
  auto leaf = Node(App(), "ReleaseSetup", "Win64");
  // The undo has to remove these properties. Writing the old effective value back would leave own
  // values that hide later changes in the parent nodes.
  for (const char* name : {"VerInfo_MajorVer", "VerInfo_MinorVer", "VerInfo_Release", "VerInfo_Build"})
    EXPECT_FALSE(leaf->PropertyExists(name)) << name << ": absent before, absent again";
  EXPECT_EQ(leaf->PropertyExists("VerInfo_Keys"), !keysBefore.empty());
}

TEST_F(Version, AConfigurationWithoutPlatformNodeCannotCarryTheKeys) {
  // The leaf is the Release node itself here, since Tool has no Linux64 node below it.
  const TConfigChain chain = Chain("Tool.dproj", "Release", "Linux64");
  TVersionApplyResult r = ApplyChainVersion(chain, {2, 0, 0, 0}, false);
  EXPECT_FALSE(r.Dropped);
  EXPECT_TRUE(r.Restored);
  EXPECT_EQ(r.Mismatch, "FileVersion=1.0.0.0, ProductVersion=1.0.0.0");
  EXPECT_FALSE(Node(Project("Tool.dproj"), "Release")->PropertyExists("VerInfo_MajorVer"));
  // Without inherited keys naming another version the numbers alone take effect.
  Node(Project("Tool.dproj"), "Base")->Remove("VerInfo_Keys");
  // The chain refers to the live nodes, so it sees the removal in Base without being built again.
  r = ApplyChainVersion(chain, {2, 0, 0, 0}, false);
  EXPECT_EQ(r.Mismatch, "");
  EXPECT_TRUE(r.Changed);
  EXPECT_EQ(Node(Project("Tool.dproj"), "Release")->GetValue("VerInfo_MajorVer", false), "2");
  // Even on success no keys are written to a configuration node; only the numbers go there.
  EXPECT_FALSE(Node(Project("Tool.dproj"), "Release")->PropertyExists("VerInfo_Keys"));
}

TEST_F(Version, TheIdesAutoIncrementIsSwitchedOffInTheLeafWhenAsked) {
  // Switched on in Base, so the leaf needs an own "false" to stop the counting.
  Node(App(), "Base")->SetAsBoolean("VerInfo_AutoIncVersion", true);
  TVersionApplyResult r = ApplyChainVersion(Chain("App.dproj", "Release", "Win32"), {1, 0, 0, 9}, true);
  EXPECT_EQ(r.Mismatch, "");
  EXPECT_EQ(Node(App(), "Release", "Win32")->GetValue("VerInfo_AutoIncVersion", false), "false");
  // Where the IDE drops the switch the build still counts: reported, and put back.
  AddReleaseSetup();
  // The same trap as with the major number: the IDE already sees "false" through Release/Win64 and
  // keeps no own value, while the build's chain still finds "true" in Base.
  Node(App(), "Release", "Win64")->SetAsBoolean("VerInfo_AutoIncVersion", false);
  r = ApplyChainVersion(Chain("App.dproj", "ReleaseSetup", "Win64"), {1, 0, 0, 9}, true);
  EXPECT_EQ(r.Mismatch, "VerInfo_AutoIncVersion=true");
  EXPECT_TRUE(r.Dropped);
  // The mismatch concerns only the switch, yet the build number 9 is undone as well: a version is
  // applied whole or not at all.
  EXPECT_FALSE(Node(App(), "ReleaseSetup", "Win64")->PropertyExists("VerInfo_Build"));
}

// A node of our own for what the IDE cannot be made to do: fail while writing, or refuse to take a value back.
class TFakeNode : public rtl::TInterfacedObject<ota::IOTABuildConfiguration> {
 public:
  // This map is the node's whole state. The tests fill it directly and compare it as a whole after
  // an undo.
  std::map<std::string, std::string> Own;
  std::string FailOn;    // SetValue/SetAsInteger of this property raises
  std::string Refuse;    // SetValue of this property is ignored
  std::string Sticky;    // this property takes one write, later ones are ignored
  // Set by the first write to the Sticky property and never reset, so a node can play this part
  // only once.
  bool StickyWritten = false;
  std::string GetName() override { return "Release"; }
  std::string GetKey() override { return "Cfg_2_Win64"; }
  IntfPtr<ota::IOTABuildConfiguration> GetParent() override { return nullptr; }
  int GetChildCount() override { return 0; }
  IntfPtr<ota::IOTABuildConfiguration> GetChild(int) override { return nullptr; }
  std::string GetPlatform() override { return "Win64"; }
  std::vector<std::string> GetPlatforms() override { return {}; }
  IntfPtr<ota::IOTABuildConfiguration> GetPlatformConfiguration(const std::string&) override { return nullptr; }
  bool PropertyExists(const std::string& name) override { return Own.count(name) > 0; }
  int GetPropertyCount() override { return static_cast<int>(Own.size()); }
  std::string GetPropertyName(int) override { return ""; }
  // Checks with count first, because reading through the index operator would insert an empty
  // entry and make an absent property exist. There is no inheritance here, so the flag is ignored.
  std::string GetValue(const std::string& name, bool) override { return Own.count(name) ? Own[name] : ""; }
  std::string GetInheritedValue(const std::string&) override { return ""; }
  void GetValues(const std::string&, rtl::TStrings&, bool) override {}
  int GetAsInteger(const std::string& name) override { return rtl::StrToIntDef(GetValue(name, true), 0); }
  bool GetAsBoolean(const std::string& name) override { return GetValue(name, true) == "true"; }
  void SetValue(const std::string& name, const std::string& value) override {
    // Raised before anything is stored, so the failing property keeps its old value.
    if (name == FailOn) throw rtl::EInOutError("the project file is read-only");
    if (name == Refuse || (name == Sticky && StickyWritten)) return;
    if (name == Sticky) StickyWritten = true;
    Own[name] = value;
  }
  void SetValues(const std::string&, const rtl::TStrings&) override {}
  // Numbers and booleans go through SetValue, so the failure switches apply to them as well.
  void SetAsInteger(const std::string& name, int value) override { SetValue(name, std::to_string(value)); }
  void SetAsBoolean(const std::string& name, bool value) override { SetValue(name, value ? "true" : "false"); }
  bool GetMerge(const std::string&) override { return true; }
  void SetMerge(const std::string&, bool) override {}
  // Removal is not affected by the failure switches.
  void Remove(const std::string& name) override { Own.erase(name); }
};

TEST(ApplyChainVersion, AnErrorWhileWritingPutsTheLeafBackAndPassesOn) {
  IntfPtr<TFakeNode> node = new TFakeNode;
  node->Own = {{"VerInfo_MajorVer", "3"}, {"VerInfo_Keys", "FileVersion=3.0.0.0"}};
  // The numbers are written before the keys, so failing on the keys leaves a half-written leaf
  // that needs the undo.
  node->FailOn = "VerInfo_Keys";
  const auto before = node->Own;
  // The chain consists of this one node, which makes it the leaf. The original exception must
  // reach the caller after the undo.
  EXPECT_EQ(zant::test::MessageOf<rtl::EInOutError>([&] { ApplyChainVersion({node.get()}, {1, 2, 3, 4}, false); }),
            "the project file is read-only");
  EXPECT_EQ(node->Own, before) << "the numbers written before the failure are gone again";
}

TEST(RestoreOwnValues, ReportsAValueThatDidNotComeBack) {
  IntfPtr<TFakeNode> node = new TFakeNode;
  node->Own = {{"VerInfo_Build", "9"}, {"Extra", "1"}};
  node->Refuse = "VerInfo_MajorVer";
  // Each entry holds a name, whether the property existed, and its old value. Build goes from 9
  // back to 7, and Extra, which did not exist before, is removed.
  EXPECT_TRUE(RestoreOwnValues(node.get(), {{"VerInfo_Build", true, "7"}, {"Extra", false, ""}}));
  EXPECT_EQ(node->Own, (std::map<std::string, std::string>{{"VerInfo_Build", "7"}}));
  // The ignored write raises nothing, so the failure can only be noticed by looking at the value
  // afterwards.
  EXPECT_FALSE(RestoreOwnValues(node.get(), {{"VerInfo_MajorVer", true, "1"}}));
  // A mismatch whose undo fails leaves the project marked changed, so the user is told to check it.
  node->Own = {{"VerInfo_MajorVer", "3"}, {"VerInfo_Keys", "FileVersion=9.9.9.9"}};
  node->Refuse = "VerInfo_Keys";
  node->Sticky = "VerInfo_MajorVer";
  TVersionApplyResult r = ApplyChainVersion({node.get()}, {1, 0, 0, 0}, false);
  // The node's keys have no ProductVersion, so nothing follows its "=".
  EXPECT_EQ(r.Mismatch, "FileVersion=9.9.9.9, ProductVersion=");
  EXPECT_TRUE(r.Dropped);
  EXPECT_EQ(node->Own["VerInfo_MajorVer"], "1");
  EXPECT_FALSE(r.Restored);
  // Changed stays true because the leaf still holds 1 where it held 3, unlike a mismatch that was
  // fully undone.
  EXPECT_TRUE(r.Changed);
}

}  // namespace
}  // namespace forgeplantest

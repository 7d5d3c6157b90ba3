// The plug-in object with a recording host: start and stop, the Smart Setup folder, refreshes, the product
// window's requests, actions with their confirmation, progress and SBOM report, and the details answer.
#include <filesystem>
#include <thread>

#include "SmartSetupTest.h"
#include "Zant.SmartSetup.Settings.h"
#include "Zant.SmartSetupPlugin.Main.h"
#include "form.SmartSetupProgress.h"
#include "frame.SmartSetupWelcome.h"
#include "rtl/Paths.h"
#include "win/Registry.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

// Together with kRemote this gives four distinct ids: a, b, c and tms.x.new. Three are installed
// and one is pinned, and tms.fnc.c has no entry in the remote list.
const char* kInstalled = R"({"tms.vcl.a": {"version": "1.0"}, "tms.vcl.b": {"version": "2.0", "pinned": true},
                             "tms.fnc.c": {"version": "3.0"}})";
// Only tms.vcl.a has a newer version here (1.0 to 1.1). tms.vcl.b is equal on both sides and
// tms.x.new exists only here, so any change to these versions shifts the counts the tests expect.
const char* kRemote = R"({"tms.vcl.a": {"version": "1.1", "name": "Alpha", "server": "tms"},
                          "tms.vcl.b": {"version": "2.0", "server": "tms"}, "tms.x.new": {"version": "1.0"}})";

// Runs the real plug-in object against a scripted tms in a temporary folder. A test prepares
// settings and scripted answers, calls Start, triggers something on FPlugin and then pumps until
// the background work has ended. The folder may be set before or after Start, because the plug-in
// looks it up when a request needs it.
class SmartSetupPlugin : public TSmartSetupTest {
 protected:
  // Registers the plug-in class first, because InitPlugin takes no class and PluginObject() is
  // only asked afterwards. The ASSERT leaves just this helper, not the calling test, and needs a
  // void function.
  void Start() {
    zant::plugin::PluginClass = zant::plugin::PluginClassOf<TSmartSetupPlugin>();
    InitPlugin(FRegistry.GetInterfaceFunc());
    FPlugin = dynamic_cast<TSmartSetupPlugin*>(zant::plugin::PluginObject());
    ASSERT_NE(FPlugin, nullptr);
  }
  void UseFolder() { CreateSmartSetupSettings()->SetFolder(FTms.Folder()); }
  // A folder and a finished refresh with the catalogue above.
  void StartWithCatalogue() {
    UseFolder();
    FTms.Answer("list", kInstalled);
    FTms.Answer("list-remote", kRemote);
    Start();
    FPlugin->StartRefresh();
    // Waits for the ready state and for the end of the refresher, so that no list command is still
    // in flight when a test starts counting runs.
    ASSERT_TRUE(PumpUntil([&] { return FPlugin->Refresher()->GetSnapshot().State == csReady && !FPlugin->Refresher()->IsRunning(); }));
    // Drops the lines of start and refresh, which lets tests compare the whole log with only what
    // they caused themselves.
    FMain->ClearLog();
  }
  rtl::TJson Request(const std::string& AText) { return rtl::JsonParse(FPlugin->HandleUiRequest(AText)); }
  // Creates the folder first because an ofstream does not create missing directories. The content
  // is irrelevant to the tests using it; name, place and file time are what count.
  void MakeFile(const std::string& APath) {
    rtl::ForceDirectories(rtl::ExtractFileDir(APath));
    std::ofstream(APath) << "{}";
  }

  // The folder name contains a blank, so every path built from it exercises that case. FDir
  // belongs to the base class and is therefore ready when this member is initialised.
  TFakeTms FTms{FDir / "Smart Setup"};
  // Borrowed from PluginObject() and null until Start has run. It must not be used after Shutdown.
  TSmartSetupPlugin* FPlugin = nullptr;
};

TEST_F(SmartSetupPlugin, StartsAndStopsWithEverythingItAdds) {
  Start();
  EXPECT_EQ(FMain->Items()->Count(), 1);
  EXPECT_EQ(FMain->Items()->Items(0)->Caption(), "TMS-SmartSetup");
  // The options page, the welcome tile and the menu item are registered separately, so each is
  // checked both after the start and after Shutdown.
  EXPECT_EQ(FIde.Ide().OptionsPagePaths(), (Lines{"Zant.SmartSetup"}));
  EXPECT_EQ(FIde.Ide().WelcomePluginIds(), (Lines{"ValdrikSystems.WelcomePage.SmartSetup"}));
  EXPECT_EQ(Log(), (Lines{"[SmartSetup] [Info] SmartSetup loaded."}));
  EXPECT_TRUE(FTms.Runs().empty()) << "no refresh at start while the setting is off";
  ::Shutdown();
  // The menu belongs to the host's form and outlives the plug-in, so the count falls from 1 to 0
  // only if the plug-in removes its own item.
  EXPECT_EQ(FMain->Items()->Count(), 0) << "the menu item was freed";
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
  EXPECT_TRUE(FIde.Ide().WelcomePluginIds().empty());
}

TEST_F(SmartSetupPlugin, RefreshesAtStartWhenTheSettingAsksForIt) {
  auto settings = CreateSmartSetupSettings();
  settings->SetFolder(FTms.Folder());
  // Both settings and the scripted answers have to be in place before Start, since the refresh
  // begins there without a further call.
  settings->SetRefreshOnStartup(true);
  FTms.Answer("list", kInstalled);
  FTms.Answer("list-remote", kRemote);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return FPlugin->Refresher()->GetSnapshot().State == csReady; }));
  EXPECT_TRUE(Logged("[SmartSetup] [Info] > tms list -json -detailed")) << "every command line is logged";
  const TSmartSetupSummary s = FPlugin->GetSummary();
  EXPECT_TRUE(s.HasData);
  // Counts the union of both lists: a, b and c are installed and tms.x.new is only available,
  // which makes 3 + 1 = 4.
  EXPECT_EQ(s.Total, 4);
  EXPECT_EQ(s.Installed, 3);
  // Only tms.vcl.a counts, with 1.0 against 1.1. tms.vcl.b has 2.0 on both sides and tms.fnc.c has
  // no remote version to compare with.
  EXPECT_EQ(s.Updatable, 1);
  EXPECT_EQ(s.Pinned, 1);
  EXPECT_FALSE(s.FetchedAt.empty());
}

TEST_F(SmartSetupPlugin, WithoutAFolderARefreshSaysWhereToSetOne) {
  Start();
  // The refusal is immediate: log and summary are read right after the call without pumping, and
  // no refresher is left running.
  FPlugin->StartRefresh();
  const std::string text =
      "No TMS Smart Setup folder configured - set it under Tools > Options > Zant > SmartSetup.";
  EXPECT_TRUE(Logged("[SmartSetup] [Warning] " + text));
  EXPECT_EQ(FPlugin->GetSummary().ErrorText, text) << "the tile shows it";
  EXPECT_FALSE(FPlugin->Refresher()->IsRunning());
}

TEST_F(SmartSetupPlugin, AFolderFoundInTheLibraryPathIsStoredAndLoggedOnce) {
  win::TRegistry registry;
  registry.SetRootKey(win::HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKey("Software\\Embarcadero\\BDS\\37.0\\Library\\Win32", true));
  // The entry points deep into a product. The folder expected below is the part in front of
  // "/Products".
  registry.WriteString("Search Path", FTms.Folder() + "/Products/tms.vcl.a/Win32/Release");
  Start();
  EXPECT_EQ(FPlugin->ResolveFolder(), FTms.Folder());
  // The second call must find the stored setting instead of searching again, which is why the log
  // line is counted and has to occur exactly once.
  EXPECT_EQ(FPlugin->ResolveFolder(), FTms.Folder());
  EXPECT_EQ(CreateSmartSetupSettings()->GetFolder(), FTms.Folder());
  const Lines log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "[SmartSetup] [Info] TMS Smart Setup folder taken from the IDE library path: " + FTms.Folder()),
            1);
}

TEST_F(SmartSetupPlugin, AnswersTheWindowsRequests) {
  StartWithCatalogue();
  // Only tms.vcl.b gets a .cdx.json file, while tms.vcl.a has just a text file. The sbom-list
  // answer must therefore name b alone.
  MakeFile(FTms.Folder() + "/Products/tms.vcl.b/tms.vcl.b.cdx.json");
  MakeFile(FTms.Folder() + "/Products/tms.vcl.a/readme.txt");
  FTms.Answer("server-list", R"({"tms": {"type": "api", "url": "https://x", "enabled": true}})");
  // The scripted output repeats the code that was passed in, so that masking of tms output can be
  // seen in the answer and in the log, not just in the logged command line.
  FTms.Answer("credentials", "Saved code s3cr3t for me@x.org\n");
  struct Case {
    std::string request, answer;
  };
  // Answers are compared as whole strings, so the order of the keys counts too. The order of the
  // cases matters as well: sbom-list and the unknown request come after credentials-set and start
  // no tms, which leaves credentials as the last run. Command names are case-sensitive, as
  // "Server-List" shows.
  const std::vector<Case> cases = {
      {"not json", R"({"ok":false,"message":"malformed request"})"},
      {R"({"cmd": "server-list"})",
       R"({"servers":"{\"tms\": {\"type\": \"api\", \"url\": \"https://x\", \"enabled\": true}}","ok":true,"message":"{\"tms\": {\"type\": \"api\", \"url\": \"https://x\", \"enabled\": true}}"})"},
      {R"({"cmd": "credentials-set", "server": "tms", "email": "me@x.org", "code": "s3cr3t", "check": true})",
       R"({"ok":true,"message":"Saved code *** for me@x.org"})"},
      {R"({"cmd": "sbom-list"})", R"({"ids":"tms.vcl.b\n","ok":true})"},
      {R"({"cmd": "Server-List"})", R"({"ok":false,"message":"unknown request \"Server-List\""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(FPlugin->HandleUiRequest(c.request), c.answer) << c.request;
  // The process itself must receive the real code. Masking applies only to what is logged or sent
  // back.
  EXPECT_EQ(FTms.Runs().back(), (Lines{"credentials", "-server:tms", "-email:me@x.org", "-code:s3cr3t", "-check"}));
  const Lines log = Log();
  EXPECT_TRUE(Logged("[SmartSetup] [Info] > tms credentials -server:tms -email:me@x.org -code:*** -check"));
  EXPECT_TRUE(Logged("[SmartSetup] [Info] Saved code *** for me@x.org"));
  for (const std::string& line : log) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  EXPECT_TRUE(Logged("[SmartSetup] [Warning] The product window asked for \"Server-List\", which this plugin does not "
                     "know - nothing was run. This is a programming error in the plugin: the request has no handler."));

  // From here tms fails with exit code 3. Its output becomes the message of the answer, and the
  // exit code goes to the log only.
  FTms.Answer("credentials", "no credentials for server x", 3);
  EXPECT_EQ(FPlugin->HandleUiRequest(R"({"cmd": "credentials-get", "server": "x"})"),
            R"({"ok":false,"message":"no credentials for server x"})");
  EXPECT_TRUE(Logged("[SmartSetup] [Warning] tms ended with exit code 3."));
  FTms.Answer("credentials", R"({"email": "me@x.org", "code": "abc"})");
  // The stored code is not handed to the window; it learns only through hasCode that there is one.
  EXPECT_EQ(FPlugin->HandleUiRequest(R"({"cmd": "credentials-get"})"), R"({"email":"me@x.org","hasCode":true,"ok":true})");
}

TEST_F(SmartSetupPlugin, RequestsAreRefusedWithoutAFolderAndDuringARun) {
  Start();
  EXPECT_EQ(Request(R"({"cmd": "server-list"})")["message"],
            "No TMS Smart Setup folder configured - set it under Tools > Options > Zant > SmartSetup.");
  // Setting the folder after Start is enough, and from here on a refusal can only come from the
  // run in progress.
  UseFolder();
  // The script blocks until the file "go" exists, so the doctor stays busy for as long as the test
  // needs it.
  FTms.Script("doctor", "wait-file " + (FDir / "go") + "\n");
  ASSERT_TRUE(FPlugin->Actions()->Start(akDoctor, FTms.Folder(), {}, false));
  const size_t runs = FTms.Runs().size();
  EXPECT_EQ(FPlugin->HandleUiRequest(R"({"cmd": "server-list"})"),
            R"({"ok":false,"message":"A run is already in progress: tms doctor"})");
  // RunAction has no return value, so the refusal that a window request gets as a JSON message
  // shows up here as a warning in the log.
  FPlugin->RunAction(18, "");
  EXPECT_TRUE(Logged("[SmartSetup] [Warning] A run is already in progress: tms doctor"));
  std::ofstream(FDir / "go") << "";
  ASSERT_TRUE(PumpUntil([&] { return !FPlugin->Actions()->IsBusy(); }));
  // An upper bound, because the doctor's own run may be recorded only after the count was taken.
  // With a count of 0 before, 1 is still fine, while 2 would mean that a refused call had started
  // tms.
  EXPECT_LE(FTms.Runs().size(), runs + 1) << "no tms.exe for the refused request";
}

TEST_F(SmartSetupPlugin, ConfirmationTextsAndDeclinedRuns) {
  StartWithCatalogue();
  const std::string snapshot = FDir / "state.yaml";
  // Five entries in several notations. TMS.FNC.C matches the installed tms.fnc.c ignoring case, so
  // only other.one and other.two are missing, which gives the "5 products, 2 of which are not
  // installed" below.
  std::ofstream(snapshot) << "products:\n  - tms.vcl.a: {version: '1.0'}\n  - tms.vcl.b: {}\n  - TMS.FNC.C: {}\n"
                             "  - other.one: {}\n  - other.two: {}\n";
  struct Case {
    int id;
    std::string items, text;
  };
  const std::string head = "The following will be run against your TMS Smart Setup installation:\r\n\r\n";
  const std::string folder = "\r\n\r\nFolder: " + FTms.Folder();
  // In "a;;b;" the empty parts are dropped, leaving "a b". Actions 14 and 15 both restore and
  // differ in the registration switch; the second also covers a file that cannot be read, where
  // the question is still asked but without counts.
  const std::vector<Case> cases = {
      {2, "a;;b;", head + "tms install a b" + folder},
      {14, snapshot, head + "tms restore " + snapshot + " -auto-register" + folder +
                         "\r\n\r\nThe file lists 5 products, 2 of which are not installed here."},
      {15, FDir / "gone.yaml", head + "tms restore " + (FDir / "gone.yaml") + " -skip-register" + folder +
                                  "\r\n\r\nThe contents of the file could not be read (File not found: " +
                                  (FDir / "gone.yaml") + "), so it is unknown how many products it contains."},
      {7, "", head + "tms build -full" + folder +
                  "\r\n\r\nThis rebuilds every installed product, including unchanged ones, and can take a long time."},
      {8, "tms.vcl.a", head + "tms uninstall tms.vcl.a" + folder +
                           "\r\n\r\nThis DELETES the product files from disk and unregisters the product from the IDEs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FMain->ClearLog();
    EXPECT_EQ(Boxes([&] { FPlugin->RunAction(c.id, c.items); }, "No"), (Lines{c.text}));
    // Declining leaves exactly this one line, so the whole log is compared rather than searched.
    EXPECT_EQ(Log(), (Lines{"[SmartSetup] [Info] The run was not started."}));
    EXPECT_FALSE(FPlugin->Actions()->IsBusy());
  }
  FMain->ClearLog();
  // No metadata has been written for tms.vcl.a, so this call must neither open anything nor log.
  // The single line expected below comes from the unknown id 42.
  FPlugin->RunAction(3, "tms.vcl.a");
  FPlugin->RunAction(42, "");
  EXPECT_EQ(Log(), (Lines{"[SmartSetup] [Error] The product window asked for action 42, which this plugin does not "
                          "know - nothing was run. This is a programming error in the plugin: the action has no "
                          "assignment."}))
      << "documentation without metadata opens nothing";
}

TEST_F(SmartSetupPlugin, ARunGoesThroughTheProgressWindowAndEndsWithARestartNoticeAndARefresh) {
  StartWithCatalogue();
  // The update ends with exit code 1, so the test follows a failed run to its end: the restart
  // notice and the refresh are expected all the same.
  FTms.Answer("update", "updating a\nfailed\n", 1);
  const size_t before = FTms.Runs().size();
  EXPECT_TRUE(Boxes([&] { FPlugin->RunAction(5, "tms.vcl.a"); }, "Yes").size() == 1);
  ASSERT_NE(ProgressWindow(), nullptr);
  EXPECT_TRUE(ProgressWindow()->Visible());
  // The restart notice and the window's end are separate steps of one run: wait for both.
  ASSERT_TRUE(PumpUntil([&] {
    // The test calls PollRun itself on each pass, and that moves the finished run on to its
    // closing steps.
    FPlugin->PollRun();
    return FPlugin->GetSummary().RestartPending && !ProgressWindow()->Running();
  }));
  const std::string output = ProgressWindow()->memOutput->Text();
  // The scripted output uses \n, while the memo must hold \r\n line ends.
  EXPECT_NE(output.find("> tms update tms.vcl.a\r\nupdating a\r\nfailed\r\ntms update tms.vcl.a failed (exit code 1).\r\n\r\n"
                        "Failed - the output above has the details."),
            std::string::npos)
      << output;
  ASSERT_TRUE(PumpUntil([&] { return !FPlugin->Refresher()->IsRunning(); }));
  // Three more runs at least: the update itself, then list and list-remote of the refresh.
  EXPECT_GE(FTms.Runs().size(), before + 3) << "a refresh followed the run";
  EXPECT_TRUE(Logged("[SmartSetup] [Info] The run has been started - output follows."));
}

TEST_F(SmartSetupPlugin, TheDoctorNeverAsksAndTellsHowToFix) {
  StartWithCatalogue();
  // An empty result means that no message box appeared, so the doctor starts without the
  // confirmation other actions ask for.
  EXPECT_TRUE(Boxes([&] { FPlugin->RunAction(18, ""); }).empty());
  EXPECT_TRUE(Logged("[SmartSetup] [Info] Checking only - nothing is changed. To apply the fixes, run \"tms doctor -fix\" "
                     "in a console in " + FTms.Folder() + ": it asks before every change, and those questions cannot be "
                     "answered from within the IDE."));
  ASSERT_TRUE(PumpUntil([&] {
    FPlugin->PollRun();
    return !FPlugin->Actions()->IsBusy() && !ProgressWindow()->Running();
  }));
  EXPECT_FALSE(FPlugin->GetSummary().RestartPending) << "the doctor changes no packages";
}

TEST_F(SmartSetupPlugin, ReportsTheSbomFilesARunWrote) {
  StartWithCatalogue();
  const std::string go = FDir / "go";
  // Holding the run open gives the test time to create files while the run is in progress, as a
  // real generator would.
  FTms.Script("sbom-generate", "wait-file " + go + "\n");
  const std::string products = FTms.Folder() + "/Products/";
  MakeFile(products + "tms.vcl.b/old.cdx.json");
  // Dated two days back, so the file clearly predates the run and is reported as left unchanged.
  std::filesystem::last_write_time(products + "tms.vcl.b/old.cdx.json",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_EQ(Boxes([&] { FPlugin->RunAction(10, "tms.vcl.a;tms.vcl.b;tms.x.new"); }, "Yes").size(), 1u);
  // Creates part100 to part124 after the run has started. Beginning at 100 keeps the names equally
  // long, so their alphabetical order is also their numerical one and part100 is among the files
  // listed.
  for (int i = 0; i < 25; ++i) MakeFile(products + "tms.vcl.a/part" + std::to_string(100 + i) + ".cdx.json");
  std::ofstream(go) << "";
  ASSERT_TRUE(PumpUntil([&] {
    FPlugin->PollRun();
    return Logged("[SmartSetup] [Info] ... and 5 more SBOM files.");
  }));
  const Lines log = Log();
  // At most 20 files are named one by one; the remaining 25 - 20 = 5 are covered by the "... and 5
  // more" line.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("SBOM written: ") != std::string::npos; }), 20);
  EXPECT_TRUE(Logged("[SmartSetup] [Info] SBOM written: " + products + "tms.vcl.a/part100.cdx.json"));
  // 25 new files belong to tms.vcl.a, the unchanged one is old.cdx.json of tms.vcl.b, and
  // tms.x.new is the product without any.
  EXPECT_TRUE(Logged("[SmartSetup] [Info] 25 SBOM file(s) written, 1 left unchanged, 1 product(s) without one. They lie "
                     "next to the product under " + FTms.Folder() + "/Products."));
}

TEST_F(SmartSetupPlugin, DetailsOfAProduct) {
  StartWithCatalogue();
  EXPECT_EQ(FPlugin->DetailsRequest("unknown"), "{}");
  const std::string dir = FTms.Folder() + "/Products/tms.vcl.a/";
  rtl::ForceDirectories(dir + "Help");
  std::ofstream(dir + "Help/a.chm") << "help";
  // Covers the optional parts of the metadata: a dependency with a display name and one with an
  // empty name in the same list item, a framework with both version limits and platforms, and one
  // with only a lower limit.
  std::ofstream(dir + "tmsbuild.yaml")
      << "application:\n  docs: https://doc.example/a\nhelp:\n  file: Help/a.chm\ndependencies:\n  - tms.fnc.core: FNC Core\n"
         "    tms.x: ''\nsupported frameworks:\n  vcl:\n    ide since: 12\n    ide until: 13\n    platforms: [Win32, Win64]\n"
         "  fmx:\n    ide since: 11\npackages:\n  - APkg: {}\n  - APkgDE: {}\n";
  const rtl::TJson a = rtl::JsonParse(FPlugin->DetailsRequest("tms.vcl.a"));
  EXPECT_EQ(a["docs"], "https://doc.example/a");
  EXPECT_EQ(a["helpFile"], dir + "Help/a.chm");
  EXPECT_EQ(a["installed"], true);
  EXPECT_EQ(a["updatable"], true);
  // The two blanks before a line end are Markdown's hard line break, so they belong to the
  // expected text. The dependency without a name is shown by its id alone, and the limits appear
  // as "(12-13)" or "(since 11)".
  EXPECT_EQ(a["details"].get<std::string>(),
            "### Alpha\r\n`tms.vcl.a`\r\n\r\nInstalled: **1.0**  \r\nAvailable: 1.1  \r\nServer: tms  \r\nSBOM: none yet  \r\n"
            "\r\n#### Documentation\r\n- [Online documentation](https://doc.example/a)\r\n- Help file: `Help/a.chm`\r\n"
            "\r\n#### Depends on\r\n- FNC Core (`tms.fnc.core`)\r\n- `tms.x`\r\n"
            "\r\n#### Frameworks\r\n- **vcl**: Win32, Win64 (12-13)\r\n- **fmx** (since 11)\r\n"
            "\r\n#### Packages\r\n`APkg`, `APkgDE`\r\n");
  // Not installed and without a name or server in the catalogue: the id serves as the heading, the
  // server line is left out and a hint replaces the sections that need local metadata.
  const rtl::TJson fresh = rtl::JsonParse(FPlugin->DetailsRequest("tms.x.new"));
  EXPECT_EQ(fresh["docs"], "");
  EXPECT_EQ(fresh["details"].get<std::string>(),
            "### `tms.x.new`\r\n\r\n*Not installed*  \r\nAvailable: 1.0  \r\n\r\n"
            "*More details are available once the product is installed.*");
  const rtl::TJson pinned = rtl::JsonParse(FPlugin->DetailsRequest("tms.vcl.b"));
  EXPECT_NE(pinned["details"].get<std::string>().find("*Pinned to this version*  \r\n"), std::string::npos);
}

}  // namespace
}  // namespace smartsetuptest

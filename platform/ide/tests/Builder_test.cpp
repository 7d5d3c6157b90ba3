// The scriptable builder: compiles through scripts, the notifiers in the IDE's order, the Build messages, the
// progress dialog, the clock, output and map files, and cleaning.
#include "ide/Builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/Projects.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/VersionInfo.h"
#include "IdeServices.h"

namespace {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;
using namespace std::chrono_literals;

// A null project is logged as "nil" instead of being dereferenced, so a callback that passes no
// project shows up as a readable difference in the log.
std::string Name(const IntfPtr<ota::IOTAProject>& p) { return p ? rtl::ExtractFileName(p->GetFileName()) : "nil"; }

// Whatever is neither succeeded nor failed is named "background", so an unexpected third result is
// visible in the compared log.
const char* ResultName(ota::TOTACompileResult r) {
  return r == ota::crOTASucceeded ? "succeeded" : r == ota::crOTAFailed ? "failed" : "background";
}

// The newest IDE notifier and a compile notifier in one object, as the suite's plug-ins write them.
class NewestNotifier : public rtl::TInterfacedObject<ota::IOTAIDENotifier80, ota::IOTACompileNotifier> {
 public:
  // cancelFor is compared with what Name returns, so it has to be a bare file name such as
  // "App.dproj", not a path.
  explicit NewestNotifier(Lines& log, const std::string& cancelFor = "") : FLog(log), FCancelFor(cancelFor) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification, const std::string&, bool&) override {}
  // The older overloads write lines with an "80:" prefix that no test expects. If the builder
  // called them besides or instead of the newest overload, the exact comparison of the log would
  // fail.
  void BeforeCompile(const IntfPtr<ota::IOTAProject>&, bool&) override { FLog.push_back("80: old BeforeCompile"); }
  void AfterCompile(bool) override { FLog.push_back("80: old AfterCompile"); }
  // cancel is only ever set to true here and never reset, so a cancel asked for by a notifier
  // called earlier is kept.
  void BeforeCompile(const IntfPtr<ota::IOTAProject>& project, bool isCodeInsight, bool& cancel) override {
    FLog.push_back("before " + Name(project) + (isCodeInsight ? " code insight" : ""));
    if (Name(project) == FCancelFor) cancel = true;
  }
  // This is the overload inherited from the 50 interface, which carries no project. It differs
  // from the newest one below only in its parameters, so both must be overridden to tell which was
  // called.
  void AfterCompile(bool, bool) override { FLog.push_back("80: 50's AfterCompile"); }
  void AfterCompile(const IntfPtr<ota::IOTAProject>& project, bool succeeded, bool isCodeInsight) override {
    FLog.push_back("after " + Name(project) + (succeeded ? " succeeded" : " failed") + (isCodeInsight ? " code insight" : ""));
  }
  void ProjectCompileStarted(const IntfPtr<ota::IOTAProject>& project, ota::TOTACompileMode mode) override {
    // Modes other than build and clean are logged as "make".
    FLog.push_back("started " + Name(project) + (mode == ota::cmOTABuild ? " build" : mode == ota::cmOTAClean ? " clean" : " make"));
  }
  void ProjectCompileFinished(const IntfPtr<ota::IOTAProject>& project, ota::TOTACompileResult result) override {
    FLog.push_back("finished " + Name(project) + " " + ResultName(result));
  }
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override { FLog.push_back("group started"); }
  void ProjectGroupCompileFinished(ota::TOTACompileResult result) override {
    FLog.push_back(std::string("group finished ") + ResultName(result));
  }

 private:
  // The log is held by reference and must outlive the notifier. The tests pass the fixture's
  // member, which outlives the TestIde that is local to each test body.
  Lines& FLog;
  std::string FCancelFor;
};

// Implements just the oldest notifier interface, so the builder has to fall back to its two short
// callbacks. AfterCompile receives no project there, which is why its line holds only 1 or 0.
class PlainNotifier : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  explicit PlainNotifier(Lines& log) : FLog(log) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification, const std::string&, bool&) override {}
  void BeforeCompile(const IntfPtr<ota::IOTAProject>& project, bool&) override { FLog.push_back("plain before " + Name(project)); }
  void AfterCompile(bool succeeded) override { FLog.push_back(std::string("plain after ") + (succeeded ? "1" : "0")); }

 private:
  Lines& FLog;
};

// Stands between the plain and the newest notifier: it has both the old overloads and those with
// the code insight flag. Only the latter should be called, so the old ones log text that no test
// expects.
class Notifier50 : public rtl::TInterfacedObject<ota::IOTAIDENotifier50> {
 public:
  explicit Notifier50(Lines& log) : FLog(log) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification, const std::string&, bool&) override {}
  void BeforeCompile(const IntfPtr<ota::IOTAProject>&, bool&) override { FLog.push_back("50: old BeforeCompile"); }
  void AfterCompile(bool) override { FLog.push_back("50: old AfterCompile"); }
  void BeforeCompile(const IntfPtr<ota::IOTAProject>& project, bool, bool&) override { FLog.push_back("50 before " + Name(project)); }
  void AfterCompile(bool succeeded, bool) override { FLog.push_back(std::string("50 after ") + (succeeded ? "1" : "0")); }

 private:
  Lines& FLog;
};

ide::TScriptMessage Message(ota::TOTAMessageKind kind, const char* file, int line, const char* text) {
  return ide::TScriptMessage{kind, file, line, 0, text};
}

// Each test works on its own copy of the fixture projects in a temporary directory, because the
// tests write outputs, project files and build scripts next to the sources. The copy is removed
// afterwards.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-builder");
    std::filesystem::copy(std::string(ZANT_IDE_FIXTURES) + "/projects", FDir, std::filesystem::copy_options::recursive);
  }
  void TearDown() override { rtl::RemoveDirTree(FDir); }
  std::string Path(const std::string& rel) const { return FDir + "/" + rel; }
  // Opens through the IDE's services, so a test creates its TestIde first. The project returned is
  // whichever is active afterwards. A failed open is recorded by EXPECT_TRUE but does not stop the
  // test, so the result may then be null or another project.
  IntfPtr<ota::IOTAProject> Open(const std::string& rel) {
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path(rel), false));
    return Service<ota::IOTAModuleServices>()->GetActiveProject();
  }

  Lines log;
  std::string FDir;
};

TEST_F(BuilderTest, ASuccessfulCompileWritesOutputAndMapAndTellsEveryNotifierInOrder) {
  rtl::TManualClockScope clock;  // the elapsed time is the clock's, not how long a loaded machine took
  ide::TestIde t;
  auto app = Open("App/App.dproj");
  // The value 3 asks for the detailed map, whose heading is looked for below. Storing
  // std::monostate later takes the option away again.
  app->GetProjectOptions()->SetOptionValue("MapFile", int64_t{3});
  ide::TScriptedCompile compile;
  compile.Messages = {Message(ota::otamkHint, "Unit1.pas", 7, "H2164 Variable 'i' is declared but never used")};
  // Scripts are found by the project's file name. This one holds a single compile, and the last
  // compile of a script repeats, so the second build below reports the same hint.
  t.Projects().Builder().SetScript(app->GetFileName(), ide::TBuildScript{{compile}});
  Service<ota::IOTAServices>()->AddNotifier(new PlainNotifier(log));
  Service<ota::IOTAServices>()->AddNotifier(new Notifier50(log));
  // One object is registered with both services, so its IDE callbacks and its compile callbacks
  // land in the same log and their relative order can be checked.
  IntfPtr<NewestNotifier> newest = new NewestNotifier(log);
  Service<ota::IOTAServices>()->AddNotifier(newest.get());
  Service<ota::IOTACompileServices>()->AddNotifier(newest.get());
  Lines dialogs;
  // The handler only records the caption and does not close the form. BuildProject can therefore
  // return only because the dialog closes by itself.
  auto driver = t.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& progress = dynamic_cast<ide::TProgressForm&>(form);
    dialogs.push_back(form.ClassName() + ": " + progress.StatusLabel()->Caption());
  });
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(dialogs, (Lines{"TProgressForm: Compiling..."}));  // closed by itself after a success
  // The group lines enclose everything. The IDE notifiers hear "before" ahead of the compile
  // notifier's "started", and "after" follows its "finished". Both rounds run in order of
  // registration, plain, 50, newest, and are not reversed on the way out.
  EXPECT_EQ(log, (Lines{"group started", "plain before App.dproj", "50 before App.dproj", "before App.dproj",
                        "started App.dproj make", "finished App.dproj succeeded", "plain after 1", "50 after 1",
                        "after App.dproj succeeded", "group finished succeeded"}));
  // Three title lines come first, so compiler messages start at index 3, which the other tests
  // rely on. The outcome and the elapsed time follow. The time is zero because nothing advances
  // the manual clock.
  EXPECT_EQ(t.MessageLines("Build"),
            (Lines{"Checking project dependencies...", "Compiling App.dproj (Debug, Win32)", "dcc32 command line for \"App.dpr\"",
                   "[dcc32 Hint] Unit1.pas(7): H2164 Variable 'i' is declared but never used", "Success",
                   "Elapsed time: 00:00:00.0"}));
  const std::string target = Path("App/Win32/Debug/App.exe");
  EXPECT_EQ(app->GetProjectOptions()->GetTargetName(), target);
  EXPECT_TRUE(rtl::FileExists(target));
  const std::string map = rtl::ReadFileBytes(Path("App/Win32/Debug/App.map"));
  EXPECT_NE(map.find("Detailed map of segments"), std::string::npos);
  // The map names the runtime units System and SysInit as well as the project's own unit and its
  // main source.
  for (const char* unit : {"M=System ", "M=SysInit ", "M=Unit1 ", "M=App "}) EXPECT_NE(map.find(unit), std::string::npos) << unit;
  // Without the map option there is no map; the messages are cleared before the next compile.
  app->GetProjectOptions()->SetOptionValue("MapFile", std::monostate{});
  // The first build's map has to go, or the check below would find that old file and fail even if
  // no new map was written.
  rtl::DeleteFile(Path("App/Win32/Debug/App.map"));
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTABuild, false));
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.map")));
  EXPECT_EQ(t.MessageLines("Build").at(1), "Building App.dproj (Debug, Win32)");
  // Six lines again: three titles, the hint, the outcome and the time. Had the first compile's
  // lines been kept, there would be twelve.
  EXPECT_EQ(t.MessageLines("Build").size(), 6u);
}

// Expected holds the lines that depend on the language: the three compiler messages and the
// outcome.
struct TLanguageCase {
  const char* Language;
  Lines Expected;
};

TEST_F(BuilderTest, AFailedCompileKeepsTheProgressDialogOpenUntilOkAndReportsItsMessages) {
  const TLanguageCase cases[] = {
      {"en", {"[dcc32 Error] Unit1.pas(12): E2003 Undeclared identifier: 'x'", "[dcc32 Warning] W1000 Symbol is deprecated",
              "[dcc32 Fatal Error] App.dpr(8): F2063 Could not compile used unit 'Unit1.pas'", "Failed"}},
      {"de", {"[dcc32 Fehler] Unit1.pas(12): E2003 Undeclared identifier: 'x'", "[dcc32 Warnung] W1000 Symbol is deprecated",
              "[dcc32 Fataler Fehler] App.dpr(8): F2063 Could not compile used unit 'Unit1.pas'", "Fehlgeschlagen"}},
  };
  // A fresh TestIde is made for each language. The word for the message kind and the outcome are
  // translated, while the message text and the dialog's captions are expected in English in both
  // cases.
  for (auto& c : cases) {
    SCOPED_TRACE(c.Language);
    ide::TestIde t(ide::TIdeOptions{"", "", c.Language});
    auto app = Open("App/App.dproj");
    ide::TScriptedCompile compile;
    // Success is left at its default, with which other tests compile successfully. Here the error
    // messages alone make the compile fail.
    compile.Messages = {Message(ota::otamkError, "Unit1.pas", 12, "E2003 Undeclared identifier: 'x'"),
                        Message(ota::otamkWarn, "", 0, "W1000 Symbol is deprecated"),
                        Message(ota::otamkFatal, "App.dpr", 8, "F2063 Could not compile used unit 'Unit1.pas'")};
    t.Projects().Builder().SetScript(app->GetFileName(), ide::TBuildScript{{compile}});
    Lines dialogs;
    auto driver = t.AnswerDialogs([&](vcl::TCustomForm& form) {
      auto& progress = dynamic_cast<ide::TProgressForm&>(form);
      dialogs.push_back(progress.StatusLabel()->Caption() + (progress.OKButton()->Visible() ? " [OK]" : ""));
      // The handler runs once while compiling, when OK is still hidden, and again when the compile
      // is done. Only the second time is there a button to click, and that click lets BuildProject
      // return.
      if (progress.OKButton()->Visible()) progress.OKButton()->Click();
    });
    EXPECT_FALSE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
    EXPECT_EQ(dialogs, (Lines{"Compiling...", "Done: There are errors. [OK]"}));
    Lines lines = t.MessageLines("Build");
    // The eight lines are three titles, three messages, the outcome and the time. The count is
    // asserted because the slice below goes up to begin() + 7 and would run past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 7), c.Expected);
    EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.exe")));
    // The message model keeps each compiler line's kind and place.
    auto messages = Service<ota::IOTAMessageServices>();
    ASSERT_GE(messages->GetMessageGroupCount(), 1);
    auto build = messages->GetMessageGroup(0).As<ota::IOTAMessageGroupLines>();
    ASSERT_TRUE(build);
    ASSERT_EQ(build->GetLineCount(), 8);
    // The model uses the same indexes as the text lines, so 3 is the first compiler message. As
    // gives null for a line without the interface, hence the assertion before the pointer is used.
    auto error = build->GetLine(3).As<ota::IOTACompilerMessage>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), ota::otamkError);
    // The script named just "Unit1.pas". The model holds the full path, resolved against the
    // project's directory, although the displayed line shows the short name.
    EXPECT_EQ(error->GetFileName(), Path("App/Unit1.pas"));
    EXPECT_EQ(error->GetLineNumber(), 12);
    EXPECT_EQ(error->GetToolName(), "dcc32");
    EXPECT_EQ(error->GetMessageText(), "E2003 Undeclared identifier: 'x'");
    EXPECT_EQ(build->GetLine(5).As<ota::IOTACompilerMessage>()->GetKind(), ota::otamkFatal);
    EXPECT_FALSE(build->GetLine(0).As<ota::IOTACompilerMessage>());  // a title line
    // Valid indexes run from 0 to 7. The one past the end gives null instead of throwing.
    EXPECT_EQ(build->GetLine(8), nullptr);
  }
}

TEST_F(BuilderTest, WaitKeepsTheDialogOpenAfterASuccessToo) {
  ide::TestIde t;
  auto app = Open("App/App.dproj");
  int shown = 0;
  auto driver = t.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& progress = dynamic_cast<ide::TProgressForm&>(form);
    ++shown;
    if (progress.OKButton()->Visible()) progress.OKButton()->Click();
  });
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, true, true));
  // Two calls are one for the compiling state and one for the finished state with OK. Without the
  // wait argument a success produces only the first, as the first test of this file shows.
  EXPECT_EQ(shown, 2);
}

TEST_F(BuilderTest, AProgressDialogClosedBeforeTheCompileEndsCancelsItAndNothingIsWritten) {
  rtl::TManualClockScope clock;
  ide::TestIde t;
  auto app = Open("App/App.dproj");
  ide::TScriptedCompile compile;
  // The compile needs 60 seconds of clock time and the dialog is closed after 30, so it is
  // certainly unfinished by then.
  compile.DurationMs = 60000;
  compile.Messages = {Message(ota::otamkHint, "Unit1.pas", 7, "H2164 Variable 'i' is declared but never used")};
  t.Projects().Builder().SetScript(app->GetFileName(), ide::TBuildScript{{compile}});
  IntfPtr<NewestNotifier> newest = new NewestNotifier(log);
  Service<ota::IOTACompileServices>()->AddNotifier(newest.get());
  // Half way through, the dialog is closed, as a user cancels it (or the IDE's quit ends its loop).
  auto driver = t.AnswerDialogs([&](vcl::TCustomForm& form) {
    // The cancel is posted so that it runs from the message loop after the handler has returned,
    // while the dialog is waiting. The form is captured by reference, which holds because it stays
    // open until this call ends it. The clock is advanced first, so the elapsed time reads 30
    // seconds.
    rtl::MainLoop::Post([&form] {
      rtl::Clock::Advance(30s);
      form.SetModalResult(vcl::mrCancel);
    });
  });
  EXPECT_FALSE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  // The scripted hint is missing: compiler messages come out when a compile ends, not when it
  // starts. "Cancelled" takes the place of the outcome.
  EXPECT_EQ(t.MessageLines("Build"), (Lines{"Checking project dependencies...", "Compiling App.dproj (Debug, Win32)",
                                            "dcc32 command line for \"App.dpr\"", "Cancelled",
                                            "Elapsed time: 00:00:30.0"}));
  // To the notifiers a cancel is a plain failure, and each "started" still gets its "finished".
  // There are no before and after lines because the object was registered only with the compile
  // services.
  EXPECT_EQ(log, (Lines{"group started", "started App.dproj make", "finished App.dproj failed", "group finished failed"}));
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.exe")));
  // The compile's time ran out with it: nothing more happens later.
  rtl::MainLoop::AdvanceAndPump(60s);
  EXPECT_EQ(t.MessageLines("Build").size(), 5u);
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.exe")));
}

TEST_F(BuilderTest, ACompileTakesItsTimeOnTheClockAndTheLoopServesQueuedCallsMeanwhile) {
  rtl::TManualClockScope clock;
  ide::TestIde t;
  auto app = Open("App/App.dproj");
  t.Projects().Builder().SetShowProgress(false);
  ide::TScriptedCompile compile;
  compile.DurationMs = 1500;
  t.Projects().Builder().SetScript(app->GetFileName(), ide::TBuildScript{{compile}});
  // Both variables start with values that the checks below refuse, so the test also fails if the
  // posted call never runs.
  size_t linesWhileCompiling = 0;
  bool secondBuild = true;
  // This is queued before the build and runs once the build pumps the loop. Advancing the clock at
  // its end is what lets the compile finish: nothing else in this test moves the clock, so without
  // it the build would go on waiting.
  rtl::MainLoop::Post([&] {
    linesWhileCompiling = t.MessageLines("Build").size();
    secondBuild = app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, false);
    rtl::Clock::Advance(1500ms);
  });
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(linesWhileCompiling, 3u);  // the titles, not yet the outcome
  EXPECT_FALSE(secondBuild);           // one compile at a time
  EXPECT_EQ(t.MessageLines("Build").back(), "Elapsed time: 00:00:01.5");
}

// Reads the project file when the compile of a project starts.
class FileProbe : public rtl::TInterfacedObject<ota::IOTACompileNotifier> {
 public:
  explicit FileProbe(Lines& seen) : FSeen(seen) {}
  void ProjectCompileStarted(const IntfPtr<ota::IOTAProject>& project, ota::TOTACompileMode) override {
    // The file is read from disk, not through the project's options, so each entry shows what had
    // been saved by the time the compile started.
    FSeen.push_back(rtl::ReadFileBytes(project->GetFileName()));
  }
  void ProjectCompileFinished(const IntfPtr<ota::IOTAProject>&, ota::TOTACompileResult) override {}
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}

 private:
  Lines& FSeen;
};

TEST_F(BuilderTest, AutoSaveWritesModifiedProjectsBeforeTheCompile) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  auto app = Open("App/App.dproj");
  Service<ota::IOTACompileServices>()->AddNotifier(new FileProbe(log));
  // This changes the project in memory only. The first build leaves the file alone, so its entry
  // lacks the option. The second runs with auto save on, so its entry has it.
  app->GetProjectOptions()->SetOptionValue("SBOM_Enabled", std::string("True"));
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  t.Projects().Builder().SetAutoSave(true);
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  // One entry is expected for each build. The count is asserted because both entries are indexed
  // below.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].find("SBOM_Enabled"), std::string::npos);
  EXPECT_NE(log[1].find("<SBOM_Enabled>True</SBOM_Enabled>"), std::string::npos);
  // Saving before the compile also clears the project's modified flag.
  EXPECT_FALSE(t.Projects().FindProject(app->GetFileName())->Modified());
}

TEST_F(BuilderTest, ACancelInBeforeCompileSkipsTheProject) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  auto app = Open("App/App.dproj");
  IntfPtr<NewestNotifier> n = new NewestNotifier(log, "App.dproj");
  // Each service hands out its own index for the same object, and each index has to go back to the
  // service it came from.
  int ide = Service<ota::IOTAServices>()->AddNotifier(n.get());
  int compile = Service<ota::IOTACompileServices>()->AddNotifier(n.get());
  EXPECT_FALSE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  // The cancel takes effect between "before" and "started": the project gets neither started,
  // finished nor after, yet the group is still closed, as failed.
  EXPECT_EQ(log, (Lines{"group started", "before App.dproj", "group finished failed"}));
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.exe")));
  Service<ota::IOTAServices>()->RemoveNotifier(ide);
  Service<ota::IOTACompileServices>()->RemoveNotifier(compile);
  log.clear();
  // The same build now succeeds and logs nothing, which shows both that the cancel came from the
  // notifier and that both registrations are gone.
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_TRUE(log.empty());
}

TEST_F(BuilderTest, CompilingSeveralProjectsIsOneGroupCompile) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("Group.groupproj")));
  auto group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
  ide::TScriptedCompile failing;
  failing.Success = false;
  // Only App gets a script from the test, so Lib's success is its own.
  t.Projects().Builder().SetScript(Path("App/App.dproj"), ide::TBuildScript{{failing}});
  IntfPtr<NewestNotifier> n = new NewestNotifier(log);
  Service<ota::IOTACompileServices>()->AddNotifier(n.get());
  auto result = Service<ota::IOTACompileServices>()->CompileProjects({group->GetProject(0), group->GetProject(1)},
                                                                   ota::cmOTABuild, false, true);
  EXPECT_EQ(result, ota::crOTAFailed);
  // The first project's failure does not stop the second from being built. One failed project is
  // enough to make the group's result failed, and both projects share a single pair of group
  // lines.
  EXPECT_EQ(log, (Lines{"group started", "started App.dproj build", "finished App.dproj failed", "started Lib.cbproj build",
                        "finished Lib.cbproj succeeded", "group finished failed"}));
}

TEST_F(BuilderTest, ScriptsBesideTheProjectRunInTurnAndBrokenOnesFailTheCompile) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  auto lib = Open("Lib/Lib.cbproj");
  EXPECT_TRUE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  Lines lines = t.MessageLines("Build");
  ASSERT_EQ(lines.size(), 6u);
  // This warning is not set by the test but comes from the build script that lies beside the
  // project in the fixture.
  EXPECT_EQ(lines[3], "[bcc64x Warning] Helper.cpp(1): W8057 Parameter 'x' is never used");
  EXPECT_TRUE(rtl::FileExists(Path("Lib/out/Win64x/Release/Lib.dll")));
  const std::string map = rtl::ReadFileBytes(Path("Lib/out/Win64x/Release/Lib.map"));
  // For this C++ project the map names a module by the full path of its object file, where the App
  // project's map has bare unit names.
  EXPECT_NE(map.find("M=" + Path("Lib/out/Win64x/Release/Helper.obj") + " "), std::string::npos) << map;
  // The first entry fails and the second succeeds with a hint. One compile has already run, so the
  // next one takes compiles[1] and the failing entry is never used.
  rtl::WriteFileAtomic(Path("Lib/Lib.build.json"),
                       R"({"compiles": [{"success": false}, {"messages": [{"kind": "hint", "text": "H1"}]}]})");
  // The file is read at every compile while the count of compiles goes on: this is the project's second.
  EXPECT_TRUE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(t.MessageLines("Build")[3], "[bcc64x Hint] H1");
  EXPECT_TRUE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));  // the last one repeats
  EXPECT_EQ(t.MessageLines("Build")[3], "[bcc64x Hint] H1");
  // A script set by a test starts counting afresh.
  ide::TScriptedCompile failing;
  failing.Success = false;
  // The empty braces are a default compile, which succeeds. Counting restarts at the first entry,
  // so the next two builds fail and then succeed. Had the old count of three gone on, both would
  // have used the last entry.
  t.Projects().Builder().SetScript(lib->GetFileName(), ide::TBuildScript{{failing, {}}});
  EXPECT_FALSE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_TRUE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  // With the test's script gone, the file beside the project is used again, and it now holds a
  // negative duration.
  t.Projects().Builder().ClearScripts();
  rtl::WriteFileAtomic(Path("Lib/Lib.build.json"), R"({"compiles": [{"durationMs": -1}]})");
  EXPECT_FALSE(lib->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  // A script that cannot be used does not throw out of BuildProject. It becomes a fatal compiler
  // message after the three titles, naming the file and the member, and the build returns false.
  EXPECT_EQ(t.MessageLines("Build")[3],
            "[bcc64x Fatal Error] build script " + Path("Lib/Lib.build.json") + ": compiles[0].durationMs is negative");
}

TEST(TBuildScript, BadScriptsAreRefusedNamingTheMember) {
  struct TCase {
    const char* Json;
    const char* Error;
  } cases[] = {
      {R"([])", "a build script is a JSON object"},
      {R"({"compiles": {}})", "compiles is not an array"},
      {R"({"compiles": [1]})", "compiles[0] is not an object"},
      {R"({"compiles": [{"success": "yes"}]})", "compiles[0].success has the wrong type"},
      {R"({"compiles": [{}, {"messages": [{"kind": "oops"}]}]})", "compiles[1].messages[0].kind: unknown kind \"oops\""},
      {R"({"compiles": [{"messages": [{"line": "x"}]}]})", "compiles[0].messages[0].line has the wrong type"},
  };
  // Indexes in the reported member path count from zero: the bad kind in the first message of the
  // second compile is compiles[1].messages[0].kind.
  for (auto& c : cases) {
    SCOPED_TRACE(c.Json);
    EXPECT_EQ(zant::test::MessageOf<rtl::EConvertError>([&] { ide::TBuildScript::Parse(c.Json, "/p"); }), c.Error);
  }
  // For text that is not valid JSON only the base exception type is checked, not the wording.
  EXPECT_THROW(ide::TBuildScript::Parse("{", "/p"), rtl::Exception);
  // A good script shows two conversions. The kind is matched regardless of case, so "FATAL" works,
  // and outputFrom has its backslash turned into a slash and is resolved against the directory
  // given, making "bin\app.exe" into /p/bin/app.exe.
  ide::TBuildScript s = ide::TBuildScript::Parse(
      R"({"compiles": [{"success": true, "durationMs": 20, "outputFrom": "bin\\app.exe", "units": ["A"],
          "messages": [{"kind": "FATAL", "file": "a.pas", "line": 3, "column": 4, "text": "F1"}]}]})",
      "/p");
  ASSERT_EQ(s.Compiles.size(), 1u);
  EXPECT_EQ(s.Compiles[0].OutputFrom, "/p/bin/app.exe");
  EXPECT_EQ(s.Compiles[0].Messages[0].Kind, ota::otamkFatal);
  EXPECT_EQ(s.Compiles[0].Messages[0].Column, 4);
}

TEST_F(BuilderTest, OutputsCarryTheProjectVersionAndTheIdeRaisesTheBuildNumberWhenAsked) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  auto app = Open("App/App.dproj");
  auto configs = app->GetProjectOptions().As<ota::IOTAProjectOptionsConfigurations>();
  auto base = configs->GetBaseConfiguration();
  base->SetValue("VerInfo_IncludeVerInfo", "true");
  base->SetAsInteger("VerInfo_MajorVer", 2);
  base->SetAsInteger("VerInfo_MinorVer", 1);
  base->SetAsInteger("VerInfo_Build", 7);
  base->SetAsBoolean("VerInfo_AutoIncVersion", true);
  // The build number goes up as part of this build, from 7 to 8, and the output already carries
  // the raised number, as the version block read below shows.
  ASSERT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(base->GetValue("VerInfo_Build", false), "8");
  // Only FileVersion within the keys is rewritten, from the major, minor and build values.
  // CompanyName and ProductVersion stay as they were.
  EXPECT_EQ(base->GetValue("VerInfo_Keys", false), "CompanyName=Acme;FileVersion=2.1.0.8;ProductVersion=1.0.0.0");
  const std::string target = app->GetProjectOptions()->GetTargetName();
  win::DWORD handle = 0;
  win::DWORD size = win::GetFileVersionInfoSize(target, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(win::GetFileVersionInfo(target, handle, size, block.data()));
  const void* fixed = nullptr;
  win::UINT length = 0;
  // The root block yields a pointer into the buffer, not a copy, so block has to live as long as
  // info is used.
  ASSERT_TRUE(win::VerQueryValue(block.data(), "\\", &fixed, &length, size));
  const auto* info = static_cast<const win::VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(info->dwFileVersionMS, (2u << 16) | 1u);
  EXPECT_EQ(info->dwFileVersionLS, 8u);
  EXPECT_EQ(info->dwProductVersionMS, 1u << 16);
  std::string company;
  // The string table is named by language and code page in hexadecimal; 04b0 is 1200, the Unicode
  // code page.
  EXPECT_TRUE(win::VerQueryString(block.data(), "\\StringFileInfo\\040704b0\\CompanyName", company, size));
  EXPECT_EQ(company, "Acme");
  // Switched off in the active configuration, the number stays.
  configs->GetActiveConfiguration()->SetAsBoolean("VerInfo_AutoIncVersion", false);
  ASSERT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(base->GetValue("VerInfo_Build", false), "8");
}

TEST_F(BuilderTest, ALoadedPackageHearsTheProjectsAndItsCompiles) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  // The package is loaded before the project is opened, or it would miss the file notifications
  // expected below.
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  auto app = Open("App/App.dproj");
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  Lines lines = t.MessageLines("TestWizard");
  // Drops whatever the package logged before the project was opened. If the marker line is
  // missing, find returns the end, the list becomes empty and the comparison below fails cleanly.
  lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "file opening App.dproj"));
  EXPECT_EQ(lines, (Lines{"file opening App.dproj", "file opening App.dpr", "file opened App.dpr", "file opened App.dproj",
                          "active project App.dproj", "group compile started", "before compile App.dproj",
                          "compile started App.dproj", "compile finished App.dproj succeeded", "after compile succeeded",
                          "group compile finished"}));
}

TEST_F(BuilderTest, CleanDeletesTheOutputButNotALoadedModule) {
  ide::TestIde t;
  t.Projects().Builder().SetShowProgress(false);
  auto app = Open("App/App.dproj");
  app->GetProjectOptions()->SetOptionValue("MapFile", int64_t{1});
  ASSERT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  ASSERT_TRUE(rtl::FileExists(Path("App/Win32/Debug/App.map")));
  EXPECT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAClean, false, true));
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.exe")));
  EXPECT_FALSE(rtl::FileExists(Path("App/Win32/Debug/App.map")));
  // A clean starts directly with its title, without the dependency and command line titles of a
  // compile. Its first message is therefore at index 1, not 3.
  EXPECT_EQ(t.MessageLines("Build").front(), "Cleaning App.dproj (Debug, Win32)");

  // A package whose output is the module loaded in the IDE: Windows keeps it, and so does the stand-in.
  const std::string pkg = Path("Pkg/Pkg.bpl");
  rtl::ForceDirectories(Path("Pkg"));
  // The package file is a copy of the test wizard because it has to be a module that can really be
  // loaded.
  rtl::WriteFileAtomic(pkg, rtl::ReadFileBytes(ZANT_TEST_WIZARD));
  // The output directory "." puts the package beside its project file, so the build target is the
  // very file written above.
  rtl::WriteFileAtomic(Path("Pkg/Pkg.dproj"),
                       "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
                       "  <PropertyGroup><AppType>Package</AppType><MainSource>Pkg.dpk</MainSource></PropertyGroup>\n"
                       "  <PropertyGroup Condition=\"'$(Base)'!=''\"><DCC_BplOutput>.</DCC_BplOutput></PropertyGroup>\n"
                       "</Project>\n");
  auto project = Open("Pkg/Pkg.dproj");
  // Everything below relies on the loaded module and the build target being the same file, so this
  // is asserted first.
  ASSERT_EQ(project->GetProjectOptions()->GetTargetName(), pkg);
  ASSERT_TRUE(t.LoadPackage(pkg));
  // While the module is loaded, building and cleaning both return false with a message naming the
  // file, and the file stays in place.
  EXPECT_FALSE(project->GetProjectBuilder()->BuildProject(ota::cmOTABuild, false, true));
  EXPECT_EQ(t.MessageLines("Build")[3], "[dcc32 Fatal Error] F2039 Could not create output file '" + pkg + "'");
  EXPECT_FALSE(project->GetProjectBuilder()->BuildProject(ota::cmOTAClean, false, true));
  EXPECT_EQ(t.MessageLines("Build")[1], "[dcc32 Error] Could not delete \"" + pkg + "\": the file is in use");
  EXPECT_TRUE(rtl::FileExists(pkg));
  // Unloading releases the file, and the same clean that failed before now succeeds and deletes
  // it.
  ASSERT_TRUE(t.UnloadPackage(pkg));
  EXPECT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAClean, false, true));
  EXPECT_FALSE(rtl::FileExists(pkg));
}

}  // namespace

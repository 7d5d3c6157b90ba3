// The headless IDE's code insight on a copy of the example: declarations, Error Insight, the module's interfaces,
// the asynchronous answers after their main-loop turns, silent files and cancel, and the editor services.
#include "ide/CodeInsight.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "IdeServices.h"
#include "ZantTest.h"
#include "ide/Editors.h"
#include "ide/TestIde.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"

namespace ide {
namespace {

using rtl::IntfPtr;

// Records what the asynchronous callbacks deliver.
struct TAnswers {
  // One entry for each callback in order of arrival, so comparing the whole vector checks order
  // and number as well as content.
  std::vector<std::string> Lines;
  // An answer reads "MainForm.pas:21:4"; an error appends its message, and with no file and zero
  // positions it starts with ":0:0 error".
  void OnGoto(const std::string& file, int line, int charIndex, bool isError, const std::string& message) {
    Lines.push_back(rtl::ExtractFileName(file) + ":" + std::to_string(line) + ":" + std::to_string(charIndex) +
                    (isError ? " error " + message : ""));
  }
  void OnHint(const std::string& hint, bool isError, const std::string& message) {
    Lines.push_back(isError ? "error " + message : hint);
  }
  // Both callbacks are bound to this object, so it has to stay alive until its requests are
  // answered or cancelled.
  ota::TOTAGotoDefinitionCallBackEx Goto() { return ota::TOTAGotoDefinitionCallBackEx::Bind<&TAnswers::OnGoto>(this); }
  ota::TOTAHintTextCallBack Hint() { return ota::TOTAHintTextCallBack::Bind<&TAnswers::OnHint>(this); }
};

class CodeInsightTest : public ::testing::Test {
 protected:
  // Each test works on its own copy of the example, so it can write scripts and extra files there.
  // The project is opened before the main form's unit, an order that the buffer list in the last
  // test also shows.
  void SetUp() override {
    std::filesystem::copy(ZANT_EXAMPLES, FDir.Path(), std::filesystem::copy_options::recursive);
    FIde = std::make_unique<TestIde>();
    ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("App/ZantDemo.dproj"), false));
    ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Main()));
  }
  // The IDE goes first, while the directory that holds its open files still exists.
  void TearDown() override { FIde.reset(); }
  std::string Path(const std::string& rel) const { return FDir / rel; }
  std::string Main() const { return Path("App/MainForm.pas"); }
  // The result of Find is dereferenced unchecked, so the file must already be open in the IDE.
  TModule& Module(const std::string& file) { return *FIde->Modules().Find(file); }
  // The cast reaches the implementing class, because the tests also look at its context view and
  // at its pending and cancelled requests.
  TCodeInsightServices& Services() {
    return *dynamic_cast<TCodeInsightServices*>(Service<ota::IOTACodeInsightServices>().get());
  }
  // Inserts text in front of the given one-based line: the writer first copies everything before
  // that line unchanged, then adds the new text. Only the editor's buffer changes; the file on
  // disk stays as it was.
  void Type(const std::string& file, int line, const std::string& text) {
    TSourceEditor& editor = *Module(file).SourceEditor();
    IntfPtr<ota::IOTAEditWriter> writer = editor.CreateUndoableWriter();
    writer->CopyTo(static_cast<int>(editor.Buffer().LineStart(line)));
    writer->Insert(text.c_str());
  }

  // Declared before FIde so that it is also destroyed after it.
  zant::test::TTempDir FDir{"ide-codeinsight"};
  std::unique_ptr<TestIde> FIde;
};

TEST_F(CodeInsightTest, DeclarationsAreFoundInTheUnitThenInTheProjectsOtherSources) {
  struct TCase {
    int Line, CharIndex;
    const char* Expected;  // "<file>:<line>:<char index>", "" for none
  } cases[] = {
      {50, 2, "MainForm.pas:21:4"},    // lstNames.Items.Clear: the field
      {50, 11, ""},                     // Items: declared outside the project
      {50, 10, "MainForm.pas:21:4"},   // just behind lstNames
      {52, 14, "MainForm.pas:32:14"},  // UpdateStatus, just behind the word: the method in the class
      {100, 4, "AboutDialog.pas:10:2"},  // TdlgAbout: the type in the other unit
      {48, 2, "MainForm.pas:48:2"},    // I: its own declaration
      {47, 0, ""},                      // "var"
      {0, 0, ""},
      {500, 0, ""},
  };
  for (const TCase& c : cases) {
    std::optional<TDeclaration> d = FindDeclaration(Main(), c.Line, c.CharIndex);
    const std::string got =
        d ? rtl::ExtractFileName(d->FileName) + ":" + std::to_string(d->Line) + ":" + std::to_string(d->CharIndex) : "";
    EXPECT_EQ(got, c.Expected) << "line " << c.Line << ", character index " << c.CharIndex;
  }
}

TEST_F(CodeInsightTest, ErrorInsightHasTheBuildScriptsMessagesAndTheOpenStringsOfTheBuffer) {
  auto errors = [&] {
    // Each entry is flattened to severity, start, stop and text, so one string comparison covers
    // the whole record.
    std::vector<std::string> out;
    for (const ota::TOTAError& e : ErrorInsightOf(Main()))
      out.push_back(std::to_string(e.Severity) + " " + std::to_string(e.Start.Line) + ":" + std::to_string(e.Start.Col) +
                    "-" + std::to_string(e.Stop.Line) + ":" + std::to_string(e.Stop.Col) + " " + e.Text);
    return out;
  };
  // The stop column is exclusive: 48:2-48:3 covers just the one letter I.
  const std::string hint = "3 48:2-48:3 H2164 Variable 'I' is declared but never used in 'TfrmMain.FormCreate'";
  EXPECT_EQ(errors(), std::vector<std::string>{hint});
  // Typed, not saved: Error Insight reads the buffer. Comments and closed strings are no errors.
  Type(Main(), 51, "  ShowMessage('oops);\r\n  { 'no } // 'none\r\n  X := 'it''s';\r\n");
  EXPECT_EQ(errors(), (std::vector<std::string>{hint, "1 51:14-51:21 E2052 Unterminated string"}));

  // Through the module, for its own file only.
  IntfPtr<ota::IOTAModule> module(&Module(Main()));
  // The interface is queried from the module, so a module that does not offer it would give an
  // empty pointer here.
  IntfPtr<ota::IOTAModuleErrors> moduleErrors = module.As<ota::IOTAModuleErrors>();
  ASSERT_TRUE(moduleErrors);
  EXPECT_EQ(moduleErrors->GetErrors(Main()).size(), 2u);
  EXPECT_TRUE(moduleErrors->GetErrors(Path("App/AboutDialog.pas")).empty());
}

TEST_F(CodeInsightTest, OnlyPascalSourcesOfferErrorsAndThePreview) {
  rtl::WriteFileAtomic(Path("App/notes.txt"), "plain text\n");
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("App/notes.txt")));
  IntfPtr<ota::IOTAModule> text(&Module(Path("App/notes.txt")));
  // The query itself fails for a text file, so callers can tell from the empty pointer that there
  // is nothing to ask.
  EXPECT_FALSE(text.As<ota::IOTAModuleErrors>());
  EXPECT_FALSE(text.As<ota::IOTACodeBrowsePreview>());
  EXPECT_TRUE(text.As<ota::IOTAModule>());

  IntfPtr<ota::IOTAModule> unit(&Module(Main()));
  IntfPtr<ota::IOTACodeBrowsePreview> preview = unit.As<ota::IOTACodeBrowsePreview>();
  ASSERT_TRUE(preview);
  std::string file;
  int offset = -1, length = -1;
  // Index 5 lies inside TdlgAbout. The answer is an offset and length into the other unit's text,
  // not a line and column, which the substring below checks against the file itself.
  ASSERT_TRUE(preview->GetCodeBrowsePreview(100, 5, file, offset, length));
  EXPECT_EQ(file, Path("App/AboutDialog.pas"));
  EXPECT_EQ(rtl::ReadFileText(file).substr(static_cast<size_t>(offset), static_cast<size_t>(length)), "TdlgAbout");
  // A failed lookup also clears the file name, which still held the path from the call before.
  EXPECT_FALSE(preview->GetCodeBrowsePreview(47, 1, file, offset, length));
  EXPECT_EQ(file, "");
  try {
    preview->GetCodeBrowsePreview(0, 1, file, offset, length);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EOleSysError");
  }
}

TEST_F(CodeInsightTest, SynchronousAnswersFollowTheQueryContext) {
  IntfPtr<ota::IOTACodeInsightServices> services = Service<ota::IOTACodeInsightServices>();
  ASSERT_EQ(services->GetCodeInsightManagerCount(), 1);
  IntfPtr<ota::IOTACodeInsightManager> delphi = services->GetCodeInsightManager(0);
  EXPECT_EQ(delphi->GetName(), "Delphi (Language Server Protocol)");
  // The extension is compared without regard to case, and the file need not exist.
  EXPECT_TRUE(delphi->HandlesFile("x/Unit1.PAS"));
  EXPECT_FALSE(delphi->HandlesFile("x/notes.txt"));

  std::string file = "?";
  int line = -1;
  // GotoDefinition takes no position of its own; it depends on the view in the query context, so
  // without one it returns false, and the hint is empty.
  EXPECT_FALSE(delphi->GotoDefinition(file, line));  // no context
  EXPECT_EQ(delphi->GetHintText(50, 3), "");

  IntfPtr<ota::IOTAEditView> view = Module(Main()).SourceEditor()->GetEditView(0);
  view->SetCursorPos({3, 50});
  services->SetQueryContext(view, delphi);
  EXPECT_TRUE(delphi->GotoDefinition(file, line));
  EXPECT_EQ(file, Main());
  EXPECT_EQ(line, 21);
  EXPECT_EQ(delphi->GetHintText(52, 3), "procedure UpdateStatus - MainForm.pas (32)");
  // Clearing the context must also let go of the view that the service held.
  services->SetQueryContext(nullptr, nullptr);
  EXPECT_FALSE(Services().ContextView());
}

TEST_F(CodeInsightTest, AsynchronousAnswersComeAfterTheScriptsTurns) {
  // The script is written after the project was opened and still takes effect, so it has to be in
  // place only before the first request.
  rtl::WriteFileAtomic(Path("App/ZantDemo.codeinsight.json"), R"({"turns": 3})");
  IntfPtr<ota::IOTACodeInsightServices> services = Service<ota::IOTACodeInsightServices>();
  IntfPtr<ota::IOTACodeInsightManager> delphi = services->GetCodeInsightManager(0);
  services->SetQueryContext(Module(Main()).SourceEditor()->GetEditView(0), delphi);
  TAnswers answers;
  const int gotoId =
      delphi.As<ota::IOTAAsyncCodeInsightManager290>()->AsyncGotoDefinition(Main(), 100, 4, answers.Goto());
  const int hintId = delphi.As<ota::IOTAAsyncCodeInsightManager>()->AsyncGetHintText(50, 3, answers.Hint());
  // Ids grow with each request, across both kinds, and Pending lists them in that order.
  EXPECT_GT(hintId, gotoId);
  EXPECT_EQ(Services().Delphi().Pending(), (std::vector<int>{gotoId, hintId}));
  // With three turns, two pumps deliver nothing; the third delivers both answers, in the order of
  // the requests.
  FIde->Pump();
  FIde->Pump();
  EXPECT_TRUE(answers.Lines.empty());
  FIde->Pump();
  EXPECT_EQ(answers.Lines, (std::vector<std::string>{"AboutDialog.pas:10:2", "lstNames: TListBox - MainForm.pas (21)"}));
  EXPECT_TRUE(Services().Delphi().Pending().empty());

  // Nothing there: an error answer, not silence.
  answers.Lines.clear();
  delphi.As<ota::IOTAAsyncCodeInsightManager290>()->AsyncGotoDefinition(Main(), 50, 11, answers.Goto());
  EXPECT_TRUE(FIde->PumpUntil([&] { return !answers.Lines.empty(); }));
  EXPECT_EQ(answers.Lines, std::vector<std::string>{":0:0 error No declaration found for 'Items'"});
}

TEST_F(CodeInsightTest, SilentFilesAreNeverAnsweredAndCancelledRequestsNeverCallBack) {
  // The silent name is written in lower case and without a directory, yet it must match
  // AboutDialog.pas.
  rtl::WriteFileAtomic(Path("App/ZantDemo.codeinsight.json"), R"({"turns": 2, "silent": ["aboutdialog.pas"]})");
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("App/AboutDialog.pas")));
  IntfPtr<ota::IOTACodeInsightManager> delphi = Service<ota::IOTACodeInsightServices>()->GetCodeInsightManager(0);
  IntfPtr<ota::IOTAAsyncCodeInsightManager290> async = delphi.As<ota::IOTAAsyncCodeInsightManager290>();
  IntfPtr<ota::IOTAAsyncCodeInsightManager> async1 = delphi.As<ota::IOTAAsyncCodeInsightManager>();
  TAnswers answers;
  const int silent = async->AsyncGotoDefinition(Path("App/AboutDialog.pas"), 10, 3, answers.Goto());
  const int cancelled = async->AsyncGotoDefinition(Main(), 50, 3, answers.Goto());
  async1->CancelRequest(cancelled);
  // Five pumps are well past the two scripted turns, so an answer that was still coming would have
  // arrived by now.
  for (int i = 0; i < 5; ++i) FIde->Pump();
  EXPECT_TRUE(answers.Lines.empty());
  // The silent request stays pending until it is cancelled, whereas the cancelled one has already
  // left the list.
  EXPECT_EQ(Services().Delphi().Pending(), std::vector<int>{silent});
  async1->CancelRequest(silent);
  async1->CancelRequest(silent);  // once only
  async1->CancelRequest(999);
  EXPECT_TRUE(Services().Delphi().Pending().empty());
  // Each id appears once, in the order of cancelling; the repeated cancel and the unknown id 999
  // leave no trace.
  EXPECT_EQ(Services().Delphi().Cancelled(), (std::vector<int>{cancelled, silent}));
}

TEST(TCodeInsightScript, BadScriptsAreRefusedNamingTheMember) {
  // An empty object is a valid script and answers after one turn.
  EXPECT_EQ(TCodeInsightScript::Parse("{}").Turns, 1);
  EXPECT_EQ(TCodeInsightScript::Parse(R"({"turns": 4, "silent": ["A.pas"]})").Silent, std::vector<std::string>{"A.pas"});
  EXPECT_EQ(zant::test::MessageOf<rtl::EConvertError>([] { TCodeInsightScript::Parse(R"({"turns": 0})"); }),
            "script.turns must be 1 or more");
  // A single string is not taken as a list of one name.
  EXPECT_EQ(zant::test::MessageOf<rtl::EConvertError>([] { TCodeInsightScript::Parse(R"({"silent": "A.pas"})"); }),
            "script.silent has the wrong type");
  EXPECT_EQ(zant::test::MessageOf<rtl::EConvertError>([] { TCodeInsightScript::Parse("[]"); }),
            "a code-insight script is a JSON object");
}

TEST_F(CodeInsightTest, EditorServicesListTheOpenBuffersAndTheOneInFront) {
  IntfPtr<ota::IOTAEditorServices> editors = Service<ota::IOTAEditorServices>();
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("App/AboutDialog.pas")));
  IntfPtr<ota::IOTAEditBufferIterator> buffers;
  ASSERT_TRUE(editors->GetEditBufferIterator(buffers));
  std::vector<std::string> names;
  for (int i = 0; i < buffers->GetCount(); ++i) names.push_back(rtl::ExtractFileName(buffers->GetEditBuffer(i)->GetFileName()));
  // The project's own source comes first, then the units in the order they were opened.
  EXPECT_EQ(names, (std::vector<std::string>{"ZantDemo.dpr", "MainForm.pas", "AboutDialog.pas"}));
  // Valid indexes are 0 to 2; one past the end gives an empty pointer instead of raising.
  EXPECT_FALSE(buffers->GetEditBuffer(3));
  EXPECT_EQ(editors->GetTopBuffer()->GetFileName(), Path("App/AboutDialog.pas"));
  // Both ways must lead to the same view object, not merely to views of the same file.
  EXPECT_EQ(editors->GetTopView(), editors->GetTopBuffer()->GetTopView());
}

}  // namespace
}  // namespace ide

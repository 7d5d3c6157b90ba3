// The IDE's To-Do list: the comment parser, the list over the open project's units, toggling a comment in a
// file on disk and in an open editor, and the list window.
#include "ide/ToDoServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "IdeServices.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "toolsapi/ToDo.h"
#include "vcl/ActnList.h"
#include "vcl/StdCtrls.h"

namespace {

// Checks the To-Do parser on literal sources, then the list service on a temporary copy of a
// fixture project. The parser test flattens its results with Describe and compares them in source
// order. The service tests share a fixture that writes one open item into Unit1 and one done item
// into Unit2 before it opens the project. Items come from the last UpdateList, so a test that
// reads the list collects it first.
struct TParseCase {
  const char* Name;
  std::string Source;
  std::vector<std::string> Expected;  // keyword|priority|owner|category|text|line|column
};

// Joins the fields in the order of the Expected strings, so a mismatch prints as readable text.
// Empty fields stay visible as two bars in a row.
std::string Describe(const ide::TToDoComment& c) {
  return c.Keyword + "|" + std::to_string(c.Priority) + "|" + c.Owner + "|" + c.Category + "|" + c.Text + "|" +
         std::to_string(c.Line) + "|" + std::to_string(c.Column);
}

}  // namespace

TEST(ParseToDoComments, ReadsTheThreeCommentFormsAndSkipsWhatIsNoToDo) {
  const TParseCase cases[] = {
      {"brace", "x;\r\n  { TODO 2 -oAnna -cUI : Show it }\r\n", {"TODO|2|Anna|UI|Show it|2|5"}},
      {"paren star", "(* done -cBuild: ship *)", {"DONE|0||Build|ship|1|4"}},
      {"line comment", "a; // TODO: later\r\nb;", {"TODO|0|||later|1|7"}},
      {"quoted owner", "{ TODO -o\"Ann Lee\" 3: x }", {"TODO|3|Ann Lee||x|1|3"}},
      {"text over lines", "{ TODO: first\r\n   second }", {"TODO|0|||first second|1|3"}},
      {"without colon", "{ TODO later }", {}},
      {"other word", "{ TODOS: x } // TODOLIST: y", {}},
      {"directive", "{$TODO: x} (*$TODO: y*)", {}},
      {"string literal", "s := '// TODO: not a comment'; { TODO: real }", {"TODO|0|||real|1|34"}},
      {"byte order mark", "\xEF\xBB\xBF// TODO: x", {"TODO|0|||x|1|4"}},
  };
  for (const TParseCase& c : cases) {
    std::vector<std::string> got;
    for (const ide::TToDoComment& t : ide::ParseToDoComments(c.Source)) got.push_back(Describe(t));
    // A failed row does not stop the loop, and its name tells which row it was.
    EXPECT_EQ(got, c.Expected) << c.Name;
  }
}

class ToDoServicesTest : public ::testing::Test {
 protected:
  ToDoServicesTest() {
    // The tests rewrite units, so they work on a copy and leave the shared fixture as it is.
    std::filesystem::copy(ZANT_IDE_FIXTURES "/projects/App", Dir.Path(), std::filesystem::copy_options::recursive);
    // The fixture's units get one To-Do each, with CR LF line breaks.
    std::string unit = rtl::ReadFileBytes(Dir / "Unit1.pas");
    unit.insert(unit.find("implementation"), "{ TODO 1 -oAnna : First thing }\r\n");
    rtl::WriteFileAtomic(Dir / "Unit1.pas", unit);
    unit = rtl::ReadFileBytes(Dir / "Unit2.pas");
    unit.insert(unit.find("implementation"), "// DONE -cBuild : Second thing\r\n");
    rtl::WriteFileAtomic(Dir / "Unit2.pas", unit);
    // A constructor cannot hold an ASSERT, which returns from its function. The units are changed
    // before this call, so the project opens with the comments in place.
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Dir / "App.dproj", true));
    ToDo = Service<ota::IOTAToDoServices>();
  }

  ide::TestIde Ide;
  zant::test::TTempDir Dir;
  rtl::IntfPtr<ota::IOTAToDoServices> ToDo;
};

TEST_F(ToDoServicesTest, ListsTheProjectsUnitsAndTogglesTheCommentOnDisk) {
  ASSERT_TRUE(ToDo);
  EXPECT_EQ(ToDo->GetItemCount(), 0);  // nothing until the list is collected
  ToDo->UpdateList();
  // Unit2 is no unit of the project and not open: its comment is not listed.
  ASSERT_EQ(ToDo->GetItemCount(), 1);
  auto first = ToDo->GetItem(0);
  EXPECT_EQ(first->GetText(), "First thing");
  EXPECT_EQ(first->GetOwner(), "Anna");
  EXPECT_EQ(first->GetModuleName(), Dir / "Unit1.pas");
  EXPECT_FALSE(first->GetChecked());
  // An index past the end gives null rather than an exception.
  EXPECT_EQ(ToDo->GetItem(1), nullptr);

  const std::string before = rtl::ReadFileBytes(Dir / "Unit1.pas");
  first->SetChecked(true);
  EXPECT_EQ(first->GetKind(), "DONE");
  std::string expected = before;
  // Four characters replace four, so all other bytes of the file, line breaks included, must come
  // out unchanged.
  expected.replace(expected.find("TODO 1"), 4, "DONE");
  EXPECT_EQ(rtl::ReadFileBytes(Dir / "Unit1.pas"), expected);
  first->SetChecked(false);
  EXPECT_EQ(rtl::ReadFileBytes(Dir / "Unit1.pas"), before);

  // The source moved on since the list was collected: refused, nothing written.
  rtl::WriteFileAtomic(Dir / "Unit1.pas", "\r\n\r\n" + before);
  // The two added line breaks push the comment two lines down, while the item was collected at its
  // old place.
  EXPECT_THROW(first->SetChecked(true), rtl::EInvalidOperation);
  EXPECT_EQ(rtl::ReadFileBytes(Dir / "Unit1.pas"), "\r\n\r\n" + before);
}

TEST_F(ToDoServicesTest, AnOpenUnitIsReadAndToggledInItsEditorBuffer) {
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Dir / "Unit2.pas"));
  auto module = Service<ota::IOTAModuleServices>()->FindModule(Dir / "Unit2.pas");
  rtl::IntfPtr<ota::IOTASourceEditor> editor;
  // A module can have several editors; the loop stops at the first one that is a source editor.
  for (int i = 0; !editor && i < module->GetModuleFileCount(); ++i)
    editor = module->GetModuleFileEditor(i).As<ota::IOTASourceEditor>();
  ASSERT_TRUE(editor);
  const std::string onDisk = rtl::ReadFileBytes(Dir / "Unit2.pas");
  ToDo->UpdateList();
  ASSERT_EQ(ToDo->GetItemCount(), 2) << "an open file is listed after the project's units";
  auto second = ToDo->GetItem(1);
  EXPECT_TRUE(second->GetChecked());
  second->SetChecked(false);
  EXPECT_EQ(rtl::ReadFileBytes(Dir / "Unit2.pas"), onDisk) << "the file waits for a save";
  EXPECT_TRUE(editor->GetModified());
  ToDo->UpdateList();
  EXPECT_FALSE(ToDo->GetItem(1)->GetChecked()) << "the list reads the buffer";
  ToDo->GetItem(1)->Show();
  EXPECT_EQ(editor->GetEditView(0)->GetCursorPos().Line, 1 + static_cast<int>(std::count(
                                                                 onDisk.begin(), onDisk.begin() + onDisk.find("// DONE"), '\n')));
}

TEST_F(ToDoServicesTest, TheViewCommandOpensTheListWindowOnce) {
  vcl::TContainedAction* view = nullptr;
  auto* list = Ide.Ide().ActionList();
  for (int i = 0; i < list->ActionCount(); ++i)
    if (list->Actions(i)->Name() == "ViewToDoListCommand") view = list->Actions(i);
  ASSERT_TRUE(view);
  view->Execute();
  // The second run must bring back the same window instead of making another.
  view->Execute();
  int windows = 0;
  ide::TToDoListWindow* window = nullptr;
  for (int i = 0; i < vcl::Screen->FormCount(); ++i)
    if (auto* w = dynamic_cast<ide::TToDoListWindow*>(vcl::Screen->Forms(i))) ++windows, window = w;
  ASSERT_EQ(windows, 1);
  EXPECT_EQ(window->ClassName(), "TToDoListWindow");
  EXPECT_TRUE(window->Visible());
  // The one row is Unit1's item, as Unit2 is not open here; the test itself never calls
  // UpdateList.
  EXPECT_EQ(window->Items()->Items()->Count(), 1);
}

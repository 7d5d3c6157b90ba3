// The form's unit in step with the designer: fields of added, renamed and deleted components, and the handlers
// the designer declares and implements.
#include "ide/FormUnit.h"

#include <gtest/gtest.h>

#include "ide/Designer.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "vcl/MethodTypes.h"
#include "vcl/Windows.h"

namespace {

using rtl::IntfPtr;
namespace fu = ide::formunit;

// The offsets of the edits refer to the text before any edit. Working from the last edit to the
// first keeps the earlier offsets right, which needs the edits in ascending order and without
// overlap.
std::string Apply(std::string text, std::vector<fu::TTextEdit> edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->Offset, it->Count, it->Text);
  return text;
}

// The class has two component fields and one method in its first, unnamed section, then a private
// field. The cases below depend on that order and on the CR LF line ends.
const std::string kUnit =
    "unit Main;\r\n\r\ninterface\r\n\r\ntype\r\n  TfrmMain = class(TForm)\r\n    btnOK: TButton;\r\n"
    "    lblName: TLabel;\r\n    procedure FormCreate(Sender: TObject);\r\n  private\r\n    FCount: Integer;\r\n"
    "  public\r\n  end;\r\n\r\nimplementation\r\n\r\n{$R *.dfm}\r\n\r\nprocedure TfrmMain.FormCreate(Sender: TObject);\r\n"
    "begin\r\nend;\r\n\r\nend.\r\n";

TEST(FormUnit, FieldsAreDeclaredRenamedAndRemovedInTheFirstSection) {
  struct TCase {
    // The edits are worked out while the table is built; the loop below merely applies them to
    // Source and looks for Expected.
    const char* What;
    std::string Source;
    std::vector<fu::TTextEdit> Edits;
    std::string Expected;  // a piece the result holds; empty: no edit at all
  };
  // Has LF line ends, no component field and no visibility section, so a new field must go before
  // the method and take over the "\n".
  const std::string noFields = "type\n  TForm1 = class(TForm)\n    procedure A(Sender: TObject);\n  end;\n";
  const std::vector<TCase> cases = {
      {"after the last field", kUnit, fu::AddField(kUnit, "TfrmMain", "Button1", "TButton"),
       "    lblName: TLabel;\r\n    Button1: TButton;\r\n    procedure FormCreate"},
      {"before the first method, LF kept", noFields, fu::AddField(noFields, "tform1", "Timer1", "TTimer"),
       "class(TForm)\n    Timer1: TTimer;\n    procedure A"},
      {"a field that is there", kUnit, fu::AddField(kUnit, "TfrmMain", "BTNOK", "TButton"), ""},
      {"a private field is no component field", kUnit, fu::RemoveField(kUnit, "TfrmMain", "FCount"), ""},
      {"removed", kUnit, fu::RemoveField(kUnit, "TfrmMain", "btnOK"), "class(TForm)\r\n    lblName: TLabel;"},
      {"renamed", kUnit, fu::RenameField(kUnit, "TfrmMain", "lblName", "lblTitle"), "    lblTitle: TLabel;\r\n"},
      {"renamed onto a taken name", kUnit, fu::RenameField(kUnit, "TfrmMain", "lblName", "btnOK"), ""},
      {"another class", kUnit, fu::AddField(kUnit, "TfrmOther", "Button1", "TButton"), ""},
  };
  for (const TCase& c : cases) {
    // An empty Expected would be found in whatever text results, so these cases check for the
    // absence of edits instead.
    if (c.Expected.empty()) {
      EXPECT_TRUE(c.Edits.empty()) << c.What;
      continue;
    }
    const std::string result = Apply(c.Source, c.Edits);
    EXPECT_NE(result.find(c.Expected), std::string::npos) << c.What << "\n" << result;
  }
}

// Follows one handler from its declaration and body to being found again, then the variants: an
// inherited handler, a unit with an initialization section and a unit without the class.
TEST(FormUnit, NewHandlersAreDeclaredAndImplemented) {
  const vcl::TMethodTypeData& keyPress = *vcl::GetMethodTypeData("TKeyPressEvent");
  // Names match whatever their case, but as a whole: "FormCreat" is just the start of a method's
  // name, and FCount is a field.
  EXPECT_TRUE(fu::MethodExists(kUnit, "TfrmMain", "formcreate"));
  EXPECT_FALSE(fu::MethodExists(kUnit, "TfrmMain", "FormCreat"));
  EXPECT_FALSE(fu::MethodExists(kUnit, "TfrmMain", "FCount"));

  // The last argument tells whether an ancestor has the handler. With false the body holds one
  // empty line, with true it calls inherited.
  std::string text = Apply(kUnit, fu::CreateMethod(kUnit, "TfrmMain", "edtNameKeyPress", keyPress, false));
  EXPECT_NE(text.find("    procedure FormCreate(Sender: TObject);\r\n"
                      "    procedure edtNameKeyPress(Sender: TObject; var Key: Char);\r\n  private\r\n"),
            std::string::npos)
      << text;
  // The body goes behind the last method and before the final "end.", with one blank line on
  // either side.
  EXPECT_TRUE(rtl::EndsStr("end;\r\n\r\nprocedure TfrmMain.edtNameKeyPress(Sender: TObject; var Key: Char);\r\n"
                           "begin\r\n\r\nend;\r\n\r\nend.\r\n",
                           text))
      << text;
  EXPECT_TRUE(fu::MethodExists(text, "TfrmMain", "EDTNAMEKEYPRESS"));

  // An inherited form calls the ancestor's handler; an initialization section stays last.
  const std::string withInit = rtl::StringReplace(kUnit, "\r\nend.\r\n", "\r\ninitialization\r\n  Foo;\r\nend.\r\n",
                                                  rtl::rfReplaceAll);
  // Here the last method is followed by the initialization section, so the body must land before
  // that section and not simply before "end.".
  text = Apply(withInit,
               fu::CreateMethod(withInit, "TfrmMain", "btnOKClick", *vcl::GetMethodTypeData("TNotifyEvent"), true));
  EXPECT_NE(text.find("procedure TfrmMain.btnOKClick(Sender: TObject);\r\nbegin\r\n  inherited;\r\nend;\r\n\r\n"
                      "initialization\r\n"),
            std::string::npos)
      << text;
  // This unit declares no TfrmMain, so there is nowhere to put the method and no edit comes back.
  EXPECT_TRUE(fu::CreateMethod("unit X; interface end.", "TfrmMain", "A", keyPress, false).empty());
}

TEST(FormUnit, MembersOfEverySectionAreFound) {
  // Holds the traps for a member search: two fields in one declaration, members inside both kinds
  // of comment, a parameter list across two lines, an attribute, a class var, a directive and an
  // indexed property.
  const std::string unit =
      "type\r\n  TfrmMain = class(TForm)\r\n    btnOK, btnNo: TButton; // btnHidden: TButton;\r\n"
      "    { procedure Commented(Sender: TObject); }\r\n"
      "    procedure edtKeyPress(Sender: TObject;\r\n      var Key: Char);\r\n"
      "    function Check(const A, B: string; out C: Integer): Boolean; virtual;\r\n"
      "  private\r\n    [Weak] FOwner: TObject;\r\n    class var FCount: Integer;\r\n    procedure Update;\r\n"
      "  public\r\n    property Count: Integer read FCount write FCount;\r\n"
      "    property Items[Index: Integer]: string read GetItem;\r\n  end;\r\n";
  struct TCase {
    const char* Name;
    fu::TMember Kind;
  } cases[] = {{"btnOK", fu::TMember::Field},     {"BTNNO", fu::TMember::Field},     {"btnHidden", fu::TMember::None},
               {"Commented", fu::TMember::None},  {"edtKeyPress", fu::TMember::Method}, {"Key", fu::TMember::None},
               {"Check", fu::TMember::Method},    {"virtual", fu::TMember::None},    {"FOwner", fu::TMember::Field},
               {"Weak", fu::TMember::None},       {"FCount", fu::TMember::Field},    {"update", fu::TMember::Method},
               {"Count", fu::TMember::Property},  {"Items", fu::TMember::Property},  {"Index", fu::TMember::None},
               {"TfrmMain", fu::TMember::None}};
  // Parameters (Key, Index), the attribute Weak, the directive virtual and the class's own name
  // are no members. FCount is found as a field although "class var" stands before it.
  for (const TCase& c : cases) EXPECT_EQ(fu::FindMember(unit, "TfrmMain", c.Name), c.Kind) << c.Name;

  vcl::TMethodTypeData declared;
  // DeclaredMethod reads the parameters from the unit's text into declared. The same variable
  // serves the later calls, so its checks must come before the next call.
  ASSERT_TRUE(fu::DeclaredMethod(unit, "TfrmMain", "EDTKEYPRESS", declared));
  EXPECT_EQ(vcl::MethodSignature("edtKeyPress", declared), "procedure edtKeyPress(Sender: TObject; var Key: Char)");
  // The declaration runs over two lines in the unit; the comparison is by parameters, not by
  // layout.
  EXPECT_TRUE(fu::SameParameters(declared, *vcl::GetMethodTypeData("TKeyPressEvent")));
  EXPECT_FALSE(fu::SameParameters(declared, *vcl::GetMethodTypeData("TNotifyEvent")));
  ASSERT_TRUE(fu::DeclaredMethod(unit, "TfrmMain", "Check", declared));
  // "const A, B: string" becomes two parameters that both keep const and the type, and the
  // directive virtual is left out.
  EXPECT_EQ(vcl::MethodSignature("Check", declared),
            "function Check(const A: string; const B: string; out C: Integer): Boolean");
  ASSERT_TRUE(fu::DeclaredMethod(unit, "TfrmMain", "Update", declared));
  // Update has no parameters at all, so it cannot serve an event that passes Sender.
  EXPECT_FALSE(fu::SameParameters(declared, *vcl::GetMethodTypeData("TNotifyEvent")));
  EXPECT_FALSE(fu::DeclaredMethod(unit, "TfrmMain", "FOwner", declared));
  // The parameter is called S and its type carries a unit name, yet it fits TNotifyEvent: neither
  // the parameter's name nor the "System." in front of the type counts.
  vcl::TMethodTypeData qualified{"", false, {{vcl::pfNone, "S", "System.TObject"}}, ""};
  EXPECT_TRUE(fu::SameParameters(qualified, *vcl::GetMethodTypeData("TNotifyEvent")));

  // Case does not matter and the whole word has to match: "Beginning" starts with a reserved word
  // but is none. The empty string is none either.
  for (const char* word : {"begin", "END", "Published", "property", "inherited"}) EXPECT_TRUE(fu::IsReservedWord(word));
  for (const char* word : {"Beginning", "Caption", "Create", ""}) EXPECT_FALSE(fu::IsReservedWord(word));
}

// Opens a copy of the example form in a headless IDE and holds the form editor, the unit's text
// and the designer, so a test can change the form and read what became of the unit.
class FormUnitDesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-formunit");
    // The tests change the unit, so they work on copies and leave the example files as they are.
    for (const char* name : {"MainForm.pas", "MainForm.dfm"})
      rtl::WriteFileAtomic(FDir + "/" + name, rtl::ReadFileBytes(std::string(ZANT_EXAMPLES) + "/App/" + name));
    IntfPtr<ota::IOTAActionServices> actions;
    rtl::Supports(ota::BorlandIDEServices, actions);
    // Opening the .pas file brings in the form as well: the module found by that name has the
    // source as editor 0 and the form as editor 1.
    EXPECT_TRUE(actions->OpenFile(FDir + "/MainForm.pas"));
    IntfPtr<ota::IOTAModuleServices> modules;
    rtl::Supports(ota::BorlandIDEServices, modules);
    FModule = modules->FindModule(FDir + "/MainForm.pas");
    // Without the module the next lines would go through a null pointer; a failed ASSERT in SetUp
    // also keeps the test body from running.
    ASSERT_TRUE(FModule);
    FForm = FModule->GetModuleFileEditor(1).As<ota::IOTAFormEditor>();
    FUnit = FModule->GetModuleFileEditor(0).As<ota::IOTAEditorContent>();
    FDesigner = FForm.As<ota::INTAFormEditor>()->GetFormDesigner();
  }
  void TearDown() override { rtl::RemoveDirTree(FDir); }

  // Members are destroyed in reverse order, so the interface references below are released before
  // the IDE they came from. Keep FIde in front of them.
  ide::TestIde FIde;
  std::string FDir;
  IntfPtr<ota::IOTAModule> FModule;
  IntfPtr<ota::IOTAFormEditor> FForm;
  IntfPtr<ota::IOTAEditorContent> FUnit;
  IntfPtr<ota::IDesigner> FDesigner;
};

TEST_F(FormUnitDesignerTest, FieldsFollowTheComponents) {
  const std::string original = FUnit->GetContent();
  // The button is placed on pnlTop, which matters further down, where deleting the panel has to
  // take it along.
  IntfPtr<ota::IOTAComponent> button = FForm->CreateComponent(FForm->FindComponent("pnlTop"), "TButton", 5, 6, 0, 0);
  ASSERT_TRUE(button);
  EXPECT_NE(FUnit->GetContent().find("    stbMain: TStatusBar;\r\n    Button1: TButton;\r\n    procedure FormCreate"),
            std::string::npos);
  button->GetComponentHandle()->SetName("btnNew");
  // The unit's text is looked at after this call, which reports the change made straight on the
  // component.
  FForm->MarkModified();
  EXPECT_NE(FUnit->GetContent().find("    btnNew: TButton;\r\n"), std::string::npos);
  EXPECT_EQ(FUnit->GetContent().find("Button1"), std::string::npos);

  // Deleting the panel takes its controls' fields too.
  button->Select(false);
  // FindComponent gives the editor's wrapper, while the designer selects the component behind it,
  // hence GetComponentHandle.
  FDesigner->SelectComponent(FForm->FindComponent("pnlTop")->GetComponentHandle());
  FDesigner->DeleteSelection(true);
  const std::string now = FUnit->GetContent();
  // btnNew is on the list under its new name, since it was created on the panel. The colon limits
  // the search to field declarations, as the code of the unit may still use the names.
  for (const char* gone : {"btnNew:", "pnlTop:", "edtName:", "btnAdd:", "lblName:"})
    EXPECT_EQ(now.find(gone), std::string::npos) << gone;
  // lstNames is not on the panel, so its field stays.
  EXPECT_NE(now.find("    lstNames: TListBox;\r\n"), std::string::npos);
  EXPECT_EQ(FForm->FindComponent("edtName"), nullptr);
  EXPECT_NE(original, now);
}

// Goes through the handler names and then the component names that would give the class two
// members of one name or no valid Pascal, and checks the message for each.
TEST_F(FormUnitDesignerTest, NamesTheFormClassCannotDeclareAreRefused) {
  const std::string original = FUnit->GetContent();
  const vcl::TMethodTypeData& notify = *vcl::GetMethodTypeData("TNotifyEvent");
  struct TCase {
    const char* Name;
    const char* Error;
  } handlers[] = {
      {"my handler", "'my handler' is not a valid identifier"},
      {"begin", "'begin' is a reserved word"},
      {"btnAdd", "A field named btnAdd already exists in TfrmMain - a handler needs a name of its own"},
      {"UpdateStatus", "The method UpdateStatus() does not fit TNotifyEvent (Sender: TObject)"},
  };
  // ADD_FAILURE is reached just when no exception comes, so a name that is wrongly accepted fails
  // the test under that name.
  for (const TCase& c : handlers) {
    try {
      FDesigner->CreateMethod(c.Name, notify);
      ADD_FAILURE() << c.Name;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.Error);
    }
  }
  const std::string keyPress = FDesigner->CreateMethod("edtNameKeyPress", *vcl::GetMethodTypeData("TKeyPressEvent"));
  EXPECT_EQ(keyPress, "edtNameKeyPress");
  // The handler exists by now with the parameters of TKeyPressEvent, so asking for it with those
  // of TNotifyEvent is refused, as with UpdateStatus above.
  EXPECT_THROW(FDesigner->CreateMethod("edtNameKeyPress", notify), rtl::EConvertError);
  EXPECT_EQ(FDesigner->CreateMethod("edtNameChange", notify), "edtNameChange");

  // This is the live component, so SetName itself must refuse the name by throwing.
  vcl::TComponent* button = FForm->FindComponent("btnAdd")->GetComponentHandle();
  struct TRename {
    const char* Name;
    const char* Error;
  } renames[] = {
      {"FormCreate", "A method named FormCreate already exists in TfrmMain"},
      {"lstNames", "A component named lstNames already exists"},
      {"begin", "'begin' is a reserved word and cannot name a component"},
      {"my button", "'my button' is not a valid component name"},
  };
  for (const TRename& r : renames) {
    try {
      button->SetName(r.Name);
      ADD_FAILURE() << r.Name;
    } catch (const vcl::EComponentError& e) {
      EXPECT_EQ(e.Message(), r.Error);
    }
  }
  // Its own field, in another case: taken, and the unit keeps the one field.
  EXPECT_NO_THROW(button->SetName("BTNADD"));
  EXPECT_EQ(button->Name(), "BTNADD");
  FForm->MarkModified();
  EXPECT_EQ(fu::FindMember(FUnit->GetContent(), "TfrmMain", "btnAdd"), fu::TMember::Field);
  // "btnAdd: TButton;" is 16 characters long. Taking out every occurrence, in whatever case,
  // shortens the text by exactly 16, so the field is declared exactly once.
  EXPECT_EQ(rtl::StringReplace(FUnit->GetContent(), "btnAdd: TButton;", "", rtl::rfReplaceAll | rtl::rfIgnoreCase).size() + 16,
            FUnit->GetContent().size());
  // A new component's name skips what the class already declares.
  FUnit->SetContent(rtl::StringReplace(FUnit->GetContent(), "  private\r\n", "  private\r\n    Timer1: Integer;\r\n", 0));
  // The line above put a private field Timer1 into the class. No component has that name, but the
  // form class does, so the new timer becomes Timer2.
  IntfPtr<ota::IOTAComponent> timer = FForm->CreateComponent(nullptr, "TTimer", 0, 0, 0, 0);
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->GetComponentHandle()->Name(), "Timer2");
  // Forms and data modules cannot be placed on a form; the answer is null, not an exception.
  EXPECT_EQ(FForm->CreateComponent(nullptr, "TForm", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(FForm->CreateComponent(nullptr, "TDataModule", 0, 0, 0, 0), nullptr);
  EXPECT_NE(original, FUnit->GetContent());
}

TEST_F(FormUnitDesignerTest, CreateMethodWritesTheHandlerOnceAndTheBindingReachesTheForm) {
  const vcl::TMethodTypeData& notify = *vcl::GetMethodTypeData("TNotifyEvent");
  EXPECT_TRUE(FDesigner->MethodExists("btnAddClick"));
  // The handler is already in the unit and fits the event, so its name comes back. An empty name
  // gives an empty name.
  EXPECT_EQ(FDesigner->CreateMethod("btnAddClick", notify), "btnAddClick");
  EXPECT_EQ(FDesigner->CreateMethod("", notify), "");
  EXPECT_FALSE(FDesigner->MethodExists("lstNamesClick"));
  EXPECT_EQ(FDesigner->CreateMethod("lstNamesClick", notify), "lstNamesClick");
  const std::string once = FUnit->GetContent();
  // The method is found although the case differs, so nothing is written a second time, and the
  // name comes back as the caller spelled it.
  EXPECT_EQ(FDesigner->CreateMethod("LSTNAMESCLICK", notify), "LSTNAMESCLICK");
  EXPECT_EQ(FUnit->GetContent(), once);
  EXPECT_NE(once.find("    procedure lstNamesClick(Sender: TObject);\r\n  private\r\n"), std::string::npos);
  EXPECT_NE(once.find("procedure TfrmMain.lstNamesClick(Sender: TObject);\r\nbegin\r\n\r\nend;\r\n\r\nend.\r\n"),
            std::string::npos);

  vcl::TComponent* list = FForm->FindComponent("lstNames")->GetComponentHandle();
  // SetMethodName binds the event by the handler's name; Modified follows before the form's bytes
  // are read.
  FDesigner->SetMethodName(list, "OnClick", "lstNamesClick");
  FDesigner->Modified();
  std::string resource;
  FForm.As<ota::INTAFormEditor>()->GetFormResource(resource);
  // The cast is unchecked: it holds as long as the IDE's designer is a TFormDesigner. FormBytes is
  // reached through that class here.
  auto* designer = static_cast<ide::TFormDesigner*>(FDesigner.get());
  EXPECT_NE(designer->FormBytes().find("OnClick = lstNamesClick"), std::string::npos);
  // An empty name takes the binding away, and the event must vanish from the form's text rather
  // than stay with an empty value.
  FDesigner->SetMethodName(list, "OnClick", "");
  FDesigner->Modified();
  EXPECT_EQ(designer->FormBytes().find("lstNamesClick"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(FormUnitDesignerTest, TheDesignViewShowsTheFormWithoutChangingIt) {
  auto* designer = static_cast<ide::TFormDesigner*>(FDesigner.get());
  // Taken before the form is shown. Showing changes the live form's visibility, and the two
  // comparisons below make sure none of that gets into the saved form.
  const std::string bytes = designer->FormBytes();
  auto* root = dynamic_cast<vcl::TCustomForm*>(FDesigner->GetRoot());
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->Visible());
  FForm->Show();
  EXPECT_TRUE(root->Visible());
  // Show also has to bring the design window to the front, not just make it visible.
  EXPECT_EQ(vcl::GetForegroundWindow(), root->Handle());
  EXPECT_EQ(root->Left(), 0);
  EXPECT_EQ(designer->FormBytes(), bytes);
  // Switching the source editor to its code view hides the design form again.
  FModule->GetModuleFileEditor(0).As<ota::IOTASourceEditor>()->SwitchToView("Code");
  EXPECT_FALSE(root->Visible());
  EXPECT_EQ(designer->FormBytes(), bytes);
}

}  // namespace

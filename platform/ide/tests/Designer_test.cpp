// The form designer: live instances from the example's forms, the form file kept byte for byte, changes
// written back, collections, selections, the text view and binary forms.
#include "ide/Designer.h"

#include <gtest/gtest.h>

#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "IdeServices.h"

namespace {

using rtl::IntfPtr;

// Works on copies of the example's forms, so saving cannot change the example. FModule is declared
// after the IDE and is therefore released before it.
class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-designer");
    // The bytes are copied as they are, line ends included, because the tests compare whole form
    // files byte for byte.
    for (const char* name : {"MainForm.pas", "MainForm.dfm", "AboutDialog.pas", "AboutDialog.dfm"})
      rtl::WriteFileAtomic(FDir + "/" + name, rtl::ReadFileBytes(std::string(ZANT_EXAMPLES) + "/App/" + name));
  }
  void TearDown() override { rtl::RemoveDirTree(FDir); }

  // Opens a unit and returns the editor of its form, which is file 1 of the module. The module is
  // kept in FModule, and Editor() and the calls to Save refer to the form opened last.
  IntfPtr<ota::IOTAFormEditor> OpenForm(const std::string& unit) {
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(FDir + "/" + unit));
    FModule = Service<ota::IOTAModuleServices>()->FindModule(FDir + "/" + unit);
    return FModule ? FModule->GetModuleFileEditor(1).As<ota::IOTAFormEditor>() : nullptr;
  }
  ide::TFormEditor* Editor() {
    // The first cast goes to the interface and the second down to the class that implements it,
    // which gives access to the designer behind the public interface. OpenForm must have succeeded
    // before.
    return static_cast<ide::TFormEditor*>(static_cast<ota::IOTAFormEditor*>(FModule->GetModuleFileEditor(1).As<ota::IOTAFormEditor>().get()));
  }
  std::string Disk(const std::string& name) { return rtl::ReadFileBytes(FDir + "/" + name); }

  ide::TestIde FIde;
  std::string FDir;
  IntfPtr<ota::IOTAModule> FModule;
};

TEST_F(DesignerTest, TheExampleFormBecomesLiveInstances) {
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("MainForm.pas");
  ASSERT_TRUE(form);
  IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetComponentType(), "TfrmMain");
  EXPECT_NE(dynamic_cast<vcl::TForm*>(root->GetComponentHandle()), nullptr);
  EXPECT_TRUE(root->GetComponentHandle()->ComponentState().Contains(vcl::csDesigning));
  // The name is given in upper case here and in mixed case below, and both must find the same
  // button.
  auto* button = dynamic_cast<vcl::TButton*>(form->FindComponent("BTNADD")->GetComponentHandle());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Caption(), "&Add");
  EXPECT_EQ(button->Parent()->Name(), "pnlTop");
  EXPECT_EQ(form->FindComponent("btnAdd")->GetParent()->GetComponentType(), "TPanel");
  auto* label = dynamic_cast<vcl::TLabel*>(form->FindComponent("lblName")->GetComponentHandle());
  // The form file has only the name edtName. Here it must have become a pointer to the live edit
  // control.
  EXPECT_EQ(label->FocusControl(), form->FindComponent("edtName")->GetComponentHandle());
  vcl::TComponent* menu = form->FindComponent("mnuMain")->GetComponentHandle();
  // A component without a window has its place on the form packed into one number, with the top in
  // the upper 16 bits and the left in the lower. 80 and 440 give 5243320.
  EXPECT_EQ(menu->DesignInfo(), (80 << 16) | 440);
  vcl::TComponent* file = form->FindComponent("mnuFile")->GetComponentHandle();
  EXPECT_TRUE(file->HasParent());
  EXPECT_EQ(file->GetParentComponent(), menu);
  EXPECT_EQ(form->FindComponent("mnuFileExit")->GetComponentHandle()->GetParentComponent(), file);
  // Only direct children count, so btnAdd inside pnlTop and the items below mnuMain are not among
  // the five.
  EXPECT_EQ(root->GetComponentCount(), 5);  // pnlTop, lstNames, chkSorted, stbMain, mnuMain
  IntfPtr<ota::INTAFormEditor> native = form.As<ota::INTAFormEditor>();
  ASSERT_TRUE(native);
  IntfPtr<ota::IDesigner> designer = native->GetFormDesigner();
  // The event's method is known by its name alone, since the code of the form is not compiled into
  // the IDE.
  EXPECT_EQ(designer->GetMethodName(button, "OnClick"), "btnAddClick");
  EXPECT_EQ(designer->GetComponent("frmMain"), root->GetComponentHandle());
  std::vector<std::string> winControls;
  // The first function chooses the components by class and the second receives the names of those
  // chosen.
  designer->GetComponentNames([](const vcl::TObject* o) { return dynamic_cast<const vcl::TButton*>(o) != nullptr; },
                              [&](const std::string& n) { winControls.push_back(n); });
  EXPECT_EQ(winControls, (std::vector<std::string>{"btnAdd", "btnClear"}));
  EXPECT_EQ(form->FindComponent("nothere"), nullptr);
}

TEST_F(DesignerTest, UntouchedFormsAreWrittenBackByteForByte) {
  for (const char* unit : {"MainForm", "AboutDialog"}) {
    IntfPtr<ota::IOTAFormEditor> form = OpenForm(std::string(unit) + ".pas");
    ASSERT_TRUE(form->GetRootComponent()) << unit;
    // Reading the form into live instances and writing it out again must not change a byte, or
    // opening a form would already alter the user's file.
    EXPECT_EQ(Editor()->Designer()->FormBytes(), Disk(std::string(unit) + ".dfm")) << unit;
    std::string resource;
    form.As<ota::INTAFormEditor>()->GetFormResource(resource);
    EXPECT_TRUE(dfm::IsBinaryDfm(resource));
    // The resource is the binary format, so it is turned back into text before it is compared.
    // This shows that nothing is lost on the way through either format.
    EXPECT_EQ(dfm::WriteDfmText(dfm::ReadDfmBinary(resource)), Disk(std::string(unit) + ".dfm")) << unit;
  }
}

TEST_F(DesignerTest, ChangesOnTheInstancesReachTheFileOnSave) {
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("MainForm.pas");
  const std::string before = Disk("MainForm.dfm");
  vcl::TComponent* label = form->FindComponent("lblName")->GetComponentHandle();
  // A set is passed as a bit mask, and the lowest bit is its first element. The change also makes
  // the font the label's own, which is why ParentFont = False appears in the expected text.
  vcl::SetPropValue(vcl::GetObjectProp(label, "Font"), "Style", int64_t{1});  // fsBold
  // The two bytes C3 A4 are one UTF-8 character with the code 228. The form file writes it as #228
  // between two quoted parts.
  vcl::SetPropValue(label, "Caption", std::string("&N\xC3\xA4me:"));
  auto* bar = dynamic_cast<vcl::TStatusBar*>(form->FindComponent("stbMain")->GetComponentHandle());
  vcl::TPersistent* panel = bar->Panels()->AddItem();
  vcl::SetPropValue(panel, "Text", std::string("Ready"));
  form.As<ota::INTAFormEditor>()->GetFormDesigner()->SetMethodName(label, "OnClick", "lblNameClick");
  form->MarkModified();
  EXPECT_TRUE(form->GetModified());
  ASSERT_TRUE(FModule->Save(false, false));
  // The expected text is the old file with the changed entries replaced, so the comparison also
  // proves that the rest stayed as it was. The new properties stand after the existing ones, and
  // the event comes last.
  std::string expected = rtl::StringReplace(before, "      Caption = '&Name:'\r\n      FocusControl = edtName\r\n",
                                            "      Caption = '&N'#228'me:'\r\n      FocusControl = edtName\r\n"
                                            "      Font.Style = [fsBold]\r\n      ParentFont = False\r\n"
                                            "      OnClick = lblNameClick\r\n",
                                            0);
  // An empty collection is written as <> on one line. With one item it takes several, and the
  // closing > follows the item's end.
  expected = rtl::StringReplace(expected, "    Panels = <>\r\n",
                                "    Panels = <\r\n      item\r\n        Text = 'Ready'\r\n      end>\r\n", 0);
  EXPECT_EQ(Disk("MainForm.dfm"), expected);
  EXPECT_FALSE(form->GetModified());
}

TEST_F(DesignerTest, ComponentsAreCreatedSelectedAndDeleted) {
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("MainForm.pas");
  IntfPtr<ota::IOTAComponent> panel = form->FindComponent("pnlTop");
  // The numbers are left, top, width and height, as the text below shows. The component gets its
  // name from its class without the T and the first number, Button1.
  IntfPtr<ota::IOTAComponent> button = form->CreateComponent(panel, "TButton", 5, 6, 70, 20);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->GetComponentHandle()->Name(), "Button1");
  EXPECT_EQ(button->GetParent()->GetComponentHandle(), panel->GetComponentHandle());
  EXPECT_EQ(form->CreateComponent(nullptr, "TNoSuchClass", 0, 0, 0, 0), nullptr);
  // False starts a new selection and true adds to the present one, so two components are selected,
  // in the order they were chosen.
  EXPECT_TRUE(button->Select(false));
  EXPECT_TRUE(form->FindComponent("lstNames")->Select(true));
  ASSERT_EQ(form->GetSelCount(), 2);
  EXPECT_EQ(form->GetSelComponent(1)->GetComponentHandle()->Name(), "lstNames");
  const std::string text = Editor()->Designer()->FormBytes();
  // The new button is the last entry inside the panel's block, one level deeper than the panel.
  EXPECT_NE(text.find("    object Button1: TButton\r\n      Left = 5\r\n      Top = 6\r\n      Width = 70\r\n"
                      "      Height = 20\r\n    end\r\n  end\r\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(button->Delete());
  // Deleting the button also takes it out of the selection. The interface stays valid, but its
  // handle is null from now on.
  EXPECT_EQ(form->GetSelCount(), 1);
  EXPECT_EQ(button->GetComponentHandle(), nullptr);
  EXPECT_FALSE(form->GetRootComponent()->Delete());
  // After creating and deleting a component the form must match the file again, with no trace of
  // the button left.
  EXPECT_EQ(Editor()->Designer()->FormBytes(), Disk("MainForm.dfm"));
}

TEST_F(DesignerTest, TheTextViewIsReadBackWhenSwitchingToTheDesigner) {
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("MainForm.pas");
  ASSERT_TRUE(form->GetRootComponent());
  vcl::TContainedAction* swap = nullptr;
  vcl::TCustomActionList* list = FIde.Ide().ActionList();
  for (int i = 0; i < list->ActionCount(); ++i)
    if (list->Actions(i)->Name() == "ViewSwapSourceFormCommand") swap = list->Actions(i);
  ASSERT_NE(swap, nullptr);
  // The module is shown first, because the command takes no argument and works on the one in
  // front.
  FModule->Show();
  swap->Execute();
  // In the text view the form file is a third file of the module, with a source editor of its own.
  // Switching back removes it.
  ASSERT_EQ(FModule->GetModuleFileCount(), 3);
  auto text = FModule->GetModuleFileEditor(2).As<ota::IOTASourceEditor>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetFileName(), FDir + "/MainForm.dfm");
  auto content = text.As<ota::IOTAEditorContent>();
  EXPECT_EQ(content->GetContent(), Disk("MainForm.dfm"));
  // Text that is no form keeps the text view.
  content->SetContent("object frmMain: TfrmMain\r\n  Caption = 'open\r\nend\r\n");
  std::string error;
  EXPECT_FALSE(Editor()->SwapView(&error));
  EXPECT_EQ(error, "Line 2, column 13: Unterminated string");
  content->SetContent(rtl::StringReplace(Disk("MainForm.dfm"), "'&Add'", "'&Plus'", 0));
  swap->Execute();
  EXPECT_EQ(FModule->GetModuleFileCount(), 2);
  EXPECT_EQ(form->FindComponent("btnAdd")->GetComponentHandle()->Name(), "btnAdd");
  EXPECT_EQ(dynamic_cast<vcl::TButton*>(form->FindComponent("btnAdd")->GetComponentHandle())->Caption(), "&Plus");
  // The edited text has not been saved, so the form must count as modified after it was read back.
  EXPECT_TRUE(form->GetModified());
}

TEST_F(DesignerTest, BinaryFormFilesKeepTheirResourceHeader) {
  const std::string text = Disk("MainForm.dfm");
  // The header is given here so that its name and number can be compared after the file has been
  // read, changed and saved.
  const dfm::TResourceHeader header{"TFRMMAIN", 0x1030};
  const std::string file = dfm::WriteDfmBinary(dfm::ReadDfmText(text), &header);
  rtl::WriteFileAtomic(FDir + "/MainForm.dfm", file);
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("MainForm.pas");
  ASSERT_TRUE(form->GetRootComponent());
  EXPECT_EQ(form->GetRootComponent()->GetComponentType(), "TfrmMain");
  EXPECT_EQ(Editor()->Designer()->FormBytes(), file);
  // The form resource the IDE hands out has none; the file on disk keeps it after a change.
  std::string resource;
  form.As<ota::INTAFormEditor>()->GetFormResource(resource);
  // TPF0 is the signature that a binary form starts with. Finding it at the very front shows that
  // no resource header precedes it.
  EXPECT_EQ(resource.substr(0, 4), "TPF0");
  vcl::SetPropValue(form->FindComponent("btnAdd")->GetComponentHandle(), "Caption", std::string("&Plus"));
  form->MarkModified();
  ASSERT_TRUE(FModule->Save(false, false));
  dfm::TResourceHeader saved;
  // The saved file is read as binary, which also returns its header. The content must differ in
  // the caption alone and the header not at all.
  EXPECT_EQ(dfm::WriteDfmText(dfm::ReadDfmBinary(Disk("MainForm.dfm"), {}, &saved)),
            rtl::StringReplace(text, "'&Add'", "'&Plus'", 0));
  EXPECT_EQ(saved, header);
}

TEST_F(DesignerTest, BinaryFormsStayBinaryAndInlineFramesTakeTheirOwnFile) {
  const std::string text = Disk("AboutDialog.dfm");
  // No header is passed this time, so the file starts with the form itself and must be written
  // back the same way.
  rtl::WriteFileAtomic(FDir + "/AboutDialog.dfm", dfm::WriteDfmBinary(dfm::ReadDfmText(text)));
  // The frame's file lies beside the form and supplies edtStreet with its own position and text.
  rtl::WriteFileAtomic(FDir + "/AddressFrame.dfm",
                       "object fraAddress: TfraAddress\r\n  Width = 200\r\n  Height = 50\r\n"
                       "  object edtStreet: TEdit\r\n    Left = 4\r\n    Text = 'Street'\r\n  end\r\nend\r\n");
  IntfPtr<ota::IOTAFormEditor> form = OpenForm("AboutDialog.pas");
  ASSERT_TRUE(form->GetRootComponent());
  EXPECT_EQ(form->GetRootComponent()->GetComponentType(), "TdlgAbout");
  EXPECT_EQ(Editor()->Designer()->FormBytes(), Disk("AboutDialog.dfm"));
  // An inline frame on a form: its own components come from the frame's file, the form's "inherited" entries
  // change them, and the form file keeps the inline entry as written.
  const std::string withFrame =
      "object frmHost: TfrmHost\r\n  inline fraAddress: TfraAddress\r\n    Left = 8\r\n"
      "    inherited edtStreet: TEdit\r\n      Text = 'Main Street'\r\n    end\r\n  end\r\nend\r\n";
  rtl::WriteFileAtomic(FDir + "/Host.pas", "unit Host;\r\ninterface\r\ntype\r\n  TfrmHost = class(TForm)\r\n  end;\r\n");
  rtl::WriteFileAtomic(FDir + "/Host.dfm", withFrame);
  IntfPtr<ota::IOTAFormEditor> host = OpenForm("Host.pas");
  ASSERT_TRUE(host->GetRootComponent());
  vcl::TComponent* frame = host->FindComponent("fraAddress")->GetComponentHandle();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ClassName(), "TfraAddress");
  EXPECT_TRUE(frame->ComponentState().Contains(vcl::csInline));
  // The edit is looked up in the frame and not in the form, since the frame brings its own
  // components.
  auto* street = dynamic_cast<vcl::TEdit*>(frame->FindComponent("edtStreet"));
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(street->Text(), "Main Street");
  // Left comes from the frame's file, as the form does not mention it, while Text is taken from
  // the form's inherited entry.
  EXPECT_EQ(street->Left(), 4);
  // Left = 4 must not turn up in the form's file. It holds what the form itself sets and leaves
  // the rest to the frame.
  EXPECT_EQ(Editor()->Designer()->FormBytes(), withFrame);
}

}  // namespace

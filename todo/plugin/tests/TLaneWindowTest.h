// The window tests' fixture: the project "App" open in the headless IDE, the satellite's own service over it,
// the dockable todo window registered with the IDE, and helpers to answer dialogs and render pictures.
#pragma once

#include <filesystem>

#include "TLaneTest.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.TLane.DockForm.h"
#include "rtl/Paths.h"
#include "vcl/Graphics.h"

namespace tlanetest {

class TTLaneWindowTest : public TTLaneTest {
 protected:
  TTLaneWindowTest() {
    for (const char* name : {"App.dproj", "App.dpr"})
      std::filesystem::copy_file(std::string(ZANT_TLANE_FIXTURES) + "/App/" + name, FDir / (std::string("App/") + name));
    EXPECT_TRUE(FIde.Projects().OpenProject(FProjectFile, false));
    // A dialog no test answers fails the test instead of waiting forever.
    FUnexpected = FIde.AnswerDialogs([](vcl::TCustomForm& form) {
      std::string text = form.Caption();
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) text += ": " + box->Message();
      ADD_FAILURE() << "unexpected dialog " << text;
      form.SetModalResult(vcl::mrCancel);
    });
  }
  ~TTLaneWindowTest() override {
    zant::tlane::TfrmTLane::UnregisterClass();
    zant::tlane::TfrmTLane::UseNTAServices(nullptr);
    zant::tlane::ReleaseTodoManager();
  }

  // The service the windows use.
  zant::tlane::ITLaneService& Global() {
    if (!FGlobal) FGlobal = zant::tlane::GetTodoManager();
    return *FGlobal;
  }
  std::string AddGlobal(const std::string& title, const std::string& status = "") {
    const std::string id = rtl::JsonParse(Global().AddTodo(title, "", "", "", ""))["id"];
    if (!status.empty()) Global().UpdateTodo(id, "", "", status, "", "", "");
    return id;
  }
  // Opens the todo window and gives its frame.
  zant::tlane::TfrmTLaneFrame* OpenWindow() {
    zant::tlane::TfrmTLane::UseNTAServices(zant::plugin::IDEService<ota::INTAServices>());
    zant::tlane::TfrmTLane::RegisterClass();
    zant::tlane::TfrmTLane::Show();
    FIde.Pump();
    zant::tlane::TfrmTLaneFrame* frame = zant::tlane::TfrmTLane::Frame();
    if (frame) frame->lvTodos->HandleNeeded();
    return frame;
  }
  // The rows' ids in order.
  static Lines RowIds(zant::tlane::TfrmTLaneFrame* frame) {
    Lines ids;
    for (int i = 0; i < frame->lvTodos->Items()->Count(); ++i) {
      rtl::TStrings* sub = frame->lvTodos->Items()->Item(i)->SubItems();
      ids.push_back(sub->Count() > 6 ? sub->Strings(6) : "");
    }
    return ids;
  }
  // Runs action and answers each dialog with answer(form); the texts of the message boxes in order.
  Lines Dialogs(const std::function<void()>& action, const std::function<void(vcl::TCustomForm&)>& answer) {
    Lines texts;
    auto scope = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      answer(form);
    });
    action();
    return texts;
  }
  static std::string OutputDir() {
    const char* dir = std::getenv("ZANT_TEST_OUTPUT");
    std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/tlane-test-output";
    rtl::ForceDirectories(d);
    return d;
  }
  // Paints a control into a PNG of the test output folder.
  static void Render(vcl::TWinControl* control, const std::string& name) {
    vcl::TBitmap bitmap(control->Width(), control->Height());
    {
      vcl::TRasterCanvas canvas(&bitmap);
      control->PaintTo(canvas, 0, 0);
    }
    bitmap.SaveToFile(OutputDir() + "/" + name);
  }

  rtl::IntfPtr<zant::tlane::ITLaneService> FGlobal;
  std::unique_ptr<vcl::TDialogDriverScope> FUnexpected;
};

}  // namespace tlanetest

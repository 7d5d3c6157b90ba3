// The window table: enumeration, texts, classes, rectangles, states, owners and processes, messages from
// other threads, window attributes, styles, and rendering a form to a picture.
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FormGuard.h"
#include "rtl/Files.h"
#include "rtl/Threads.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Styles.h"

using namespace vcl;

namespace {

using vcltest::TFormGuard;

// A set, non-empty ZANT_TEST_OUTPUT wins; unset and empty both fall back to a folder under the
// temp directory.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/vcl-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// Keeps the enumeration order, which the index checks on Top further down depend on. The callback
// returns true to go on to the next window.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  EnumWindows([&](HWND h) {
    out.push_back(h);
    return true;
  });
  return out;
}

// What a dialog tool does on its own thread: find the top-level window by class and caption, find its
// button by text, post the click.
bool ClickFromOtherThread(const std::string& cls, const std::string& caption, const std::string& button) {
  HWND dialog = nullptr;
  EnumWindows([&](HWND h) {
    if (GetClassName(h) == cls && GetWindowText(h) == caption && IsWindowVisible(h)) {
      dialog = h;
      // Returning false ends the enumeration, so the first match is the one used.
      return false;
    }
    return true;
  });
  if (!dialog) return false;
  HWND target = nullptr;
  EnumChildWindows(dialog, [&](HWND h) {
    // A caption can carry a hotkey mark, so it is taken off before the comparison; callers pass
    // the plain text, such as "No".
    if (StripHotkey(GetWindowText(h)) == button) {
      target = h;
      return false;
    }
    return true;
  });
  // The click is posted, not sent, so this thread does not wait for the dialog to handle it. True
  // means that a button was found and the message was queued, not that the dialog has closed.
  return target && PostMessage(target, BM_CLICK, 0, 0);
}

}  // namespace

// The driver callback runs while the box is open and just starts the worker. The box is then
// answered by the posted BM_CLICK, which the main thread handles while MessageDlg is still
// running.
TEST(WindowTable, APostedClickFromAWorkerAnswersAMessageBox) {
  std::atomic<bool> clicked{false};
  std::unique_ptr<rtl::TThread> worker;
  std::vector<std::string> captions;
  TDialogDriverScope driver([&](TCustomForm& f) {
    captions = ButtonCaptions(f);
    worker.reset(rtl::TThread::CreateAnonymousThread(
        [&] { clicked = ClickFromOtherThread("TMessageForm", "Confirm", "No"); }));
    // The unique_ptr owns the thread object, so the thread must not free itself as well. This has
    // to be set before Start, since the worker may finish at once.
    worker->SetFreeOnTerminate(false);
    worker->Start();
  });
  TModalResult r = MessageDlg("Delete the file?", mtConfirmation, mbYesNoCancel);
  // The box can close before the worker has stored its result, so the thread is joined before
  // clicked is read.
  worker->WaitFor();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(r, mrNo);
  EXPECT_EQ(captions, (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(FindWindow("TMessageForm", ""), nullptr);  // freed after answering
}

TEST(WindowTable, MessageBoxesAreWindowsDialogsWithTheirButtons) {
  std::vector<std::string> classes;
  std::string text;
  TDialogDriverScope driver([&](TCustomForm& f) {
    HWND h = f.Handle();
    EXPECT_EQ(GetClassName(h), "#32770");
    EXPECT_EQ(GetWindowText(h), "Title");
    EnumChildWindows(h, [&](HWND c) {
      classes.push_back(GetClassName(c));
      if (GetClassName(c) == "Static") text = GetWindowText(c);
      return true;
    });
    ClickButton(f, "Retry");
  });
  EXPECT_EQ(Application->MessageBox("Disk not ready", "Title", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  EXPECT_EQ(classes, (std::vector<std::string>{"Static", "Button", "Button"}));
  EXPECT_EQ(text, "Disk not ready");
}

// Each block has its own TDialogDriverScope, so a driver ends with the dialog it was made for. The
// casts to a reference throw std::bad_cast when an unexpected form comes up.
TEST(WindowTable, DialogsAnsweredThroughTheirControls) {
  {
    TDialogDriverScope driver([](TCustomForm& f) {
      auto& q = dynamic_cast<TInputQueryForm&>(f);
      EXPECT_EQ(q.Edit(0)->Text(), "old");
      q.Edit(0)->SetText("new");
      ClickButton(f, "OK");
    });
    std::string value = "old";
    EXPECT_TRUE(InputQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "new");
  }
  {
    TDialogDriverScope driver([](TCustomForm& f) {
      dynamic_cast<TInputQueryForm&>(f).Edit(0)->SetText("lost");
      // Escape cancels after the text was changed, which shows that InputQuery leaves "old" in
      // value unless the dialog is confirmed.
      input::Key(dynamic_cast<TInputQueryForm&>(f).Edit(0), VK_ESCAPE);
    });
    std::string value = "old";
    EXPECT_FALSE(InputQuery("Rename", "Name:", value));
    EXPECT_EQ(value, "old");
  }
  {
    std::string caption;
    TDialogDriverScope driver([&](TCustomForm& f) {
      caption = f.Caption();
      auto& d = dynamic_cast<TFileDialogForm&>(f);
      // The semicolon separates two names: Files gets both and FileName gets the first.
      d.FileNameEdit->SetText("/tmp/a.txt;/tmp/b.txt");
      ClickButton(f, "Open");
    });
    TOpenDialog dlg(nullptr);
    dlg.Options.Include(ofAllowMultiSelect);
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(caption, "Open");
    EXPECT_EQ(dlg.FileName, "/tmp/a.txt");
    EXPECT_EQ(dlg.Files, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
  }
  {
    TDialogDriverScope driver([&](TCustomForm& f) { EXPECT_EQ(f.Caption(), Application->Title()); ClickButton(f, "OK"); });
    ShowMessage("Done");
  }
  {
    TDialogDriverScope driver([](TCustomForm& f) {
      EXPECT_EQ(GetClassName(f.Handle()), "TFileDialogForm");
      dynamic_cast<TFileDialogForm&>(f).FileNameEdit->SetText("/srv/projects");
      ClickButton(f, "Select Folder");
    });
    std::string dir = "/tmp";
    EXPECT_TRUE(SelectDirectory("Pick", "", dir));
    EXPECT_EQ(dir, "/srv/projects");
  }
}

TEST(WindowTable, AnswersAboutWindowsFromAnyThread) {
  TForm* main = CreateForm<TForm>(nullptr);
  TFormGuard mg{main};
  Application->SetMainForm(main);
  main->SetCaption("Main");
  main->SetBounds(10, 20, 300, 200);
  main->Show();
  TForm* tool = CreateForm<TForm>(nullptr);
  TFormGuard tg{tool};
  tool->SetCaption("Tool");
  auto* panel = new TPanel(tool);
  panel->SetParent(tool);
  panel->SetBounds(5, 6, 50, 40);
  auto* hidden = new TButton(tool);
  hidden->SetParent(panel);
  hidden->SetVisible(false);
  tool->Show();

  // Handles are read on the main thread and the worker gets plain HWND values, so it does not
  // touch a control object.
  HWND mh = main->Handle(), th = tool->Handle(), ph = panel->Handle(), bh = hidden->Handle();
  struct TAnswers {
    std::vector<HWND> Top;
    std::vector<HWND> Children;
    std::string Text, Class;
    TRect Rect, Client;
    // The flags and owners start with the opposite of what is expected, so a query that fails to
    // fill its field cannot pass by accident.
    bool PanelVisible = false, ButtonVisible = true;
    HWND Owner = nullptr, MainOwner = reinterpret_cast<HWND>(1);
    DWORD Pid = 0;
    bool MainTaskbar = false, ToolTaskbar = true;
  } a;
  std::unique_ptr<rtl::TThread> worker(rtl::TThread::CreateAnonymousThread([&] {
    a.Top = TopLevelWindows();
    // The walk goes below direct children: the button is a child of the panel, yet it is expected
    // in the list, even though it is hidden.
    EnumChildWindows(th, [&](HWND h) {
      a.Children.push_back(h);
      return true;
    });
    a.Text = GetWindowText(th);
    a.Class = GetClassName(ph);
    GetWindowRect(ph, &a.Rect);
    GetClientRect(th, &a.Client);
    a.PanelVisible = IsWindowVisible(ph);
    a.ButtonVisible = IsWindowVisible(bh);
    a.Owner = GetWindow(th, GW_OWNER);
    a.MainOwner = GetWindow(mh, GW_OWNER);
    GetWindowThreadProcessId(th, &a.Pid);
    a.MainTaskbar = HasTaskbarButton(mh);
    a.ToolTaskbar = HasTaskbarButton(th);
    SetWindowText(th, "Renamed");  // sent to the main thread's window procedure
  }));
  worker->SetFreeOnTerminate(false);
  worker->Start();
  // The main thread must keep pumping here. SetWindowText in the worker waits for this thread to
  // handle the message, so a plain WaitFor would leave both threads waiting for each other.
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return worker->Finished(); }));
  worker->WaitFor();
  Application->SetMainForm(nullptr);

  ASSERT_GE(a.Top.size(), 2u);
  EXPECT_EQ(a.Top[0], th);  // front to back
  EXPECT_EQ(a.Top[1], mh);
  EXPECT_EQ(a.Children, (std::vector<HWND>{ph, bh}));
  EXPECT_EQ(a.Text, "Tool");
  EXPECT_EQ(a.Class, "TPanel");
  TPoint o = tool->ClientOrigin();
  // Window rectangles are in screen coordinates: the panel at (5, 6) inside the form lands at the
  // form's client origin plus (5, 6). The client rectangle starts at (0, 0) instead.
  EXPECT_EQ(a.Rect, Bounds(o.X + 5, o.Y + 6, 50, 40));
  EXPECT_EQ(a.Client, (TRect{0, 0, tool->ClientWidth(), tool->ClientHeight()}));
  EXPECT_TRUE(a.PanelVisible);
  EXPECT_FALSE(a.ButtonVisible);
  EXPECT_EQ(a.Owner, mh);  // other forms are owned by the main form and have no task-bar button
  EXPECT_EQ(a.MainOwner, nullptr);
  EXPECT_EQ(a.Pid, GetCurrentProcessId());
  EXPECT_TRUE(a.MainTaskbar);
  EXPECT_FALSE(a.ToolTaskbar);
  EXPECT_EQ(tool->Caption(), "Renamed");
  EXPECT_EQ(GetWindowText(th), "Renamed");
}

TEST(WindowTable, CreateParamsDecideOwnerAndTaskBarButton) {
  // Static because a member function of a local class cannot use the automatic variables of the
  // enclosing function.
  static HWND gOwner = nullptr;
  class TOwnedDialog : public TForm {
   public:
    using TForm::TForm;

   protected:
    void CreateParams(TCreateParams& p) override {
      TForm::CreateParams(p);
      if (gOwner) {
        p.WndParent = gOwner;
        p.ExStyle &= ~WS_EX_APPWINDOW;
      }
    }
  };
  HWND ide = CreateSimulatedWindow({"TAppBuilder", "IDE", {0, 0, 800, 600}, GetCurrentProcessId()});
  // Has to be set before the dialog's window is made, because CreateParams reads it at that
  // moment. It is cleared again before the owner window is destroyed, so a later window cannot
  // name a dead owner.
  gOwner = ide;
  TOwnedDialog* dlg = CreateForm<TOwnedDialog>(nullptr);
  TFormGuard g{dlg};
  dlg->Show();
  EXPECT_EQ(GetWindow(dlg->Handle(), GW_OWNER), ide);
  EXPECT_FALSE(HasTaskbarButton(dlg->Handle()));
  EXPECT_EQ(GetWindowLong(dlg->Handle(), GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_APPWINDOW), 0);
  gOwner = nullptr;
  DestroySimulatedWindow(ide);
  EXPECT_FALSE(IsWindow(ide));
}

TEST(WindowTable, SimulatedWindowsOfAnotherProcess) {
  HWND h = CreateSimulatedWindow({"Notepad", "notes.txt - Notepad", {50, 50, 450, 350}, 4242});
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  EXPECT_EQ(pid, 4242u);
  EXPECT_EQ(FindWindow("Notepad", ""), h);
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  // The message is posted, so the pump below has to run before the window can be expected to be
  // gone.
  PostMessage(h, WM_CLOSE, 0, 0);
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return !IsWindow(h); }));
  EXPECT_EQ(FindWindow("Notepad", ""), nullptr);
  EXPECT_TRUE(SimulatedWindowMessages(h).empty());
}

TEST(WindowTable, WindowAttributesAreKeptPerWindow) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard g{form};
  HWND h = form->Handle();
  // The value -1 must come back as it is, not turned into 1; back starts at 0, so a -1 in it can
  // come from the stored attribute alone.
  int32_t dark = -1;
  EXPECT_EQ(DwmSetWindowAttribute(h, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  int32_t back = 0;
  EXPECT_EQ(DwmGetWindowAttribute(h, DWMWA_USE_IMMERSIVE_DARK_MODE, &back, sizeof back), S_OK);
  EXPECT_EQ(back, -1);
  EXPECT_EQ(DwmGetWindowAttribute(h, DWMWA_CAPTION_COLOR, &back, sizeof back), E_INVALIDARG);
  EXPECT_EQ(DwmSetWindowAttribute(nullptr, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), E_HANDLE);
}

TEST(WindowTable, AStyleSwitchReachesEveryForm) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard g{form};
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  int formSaw = 0, panelSaw = 0;
  // The old procedure is captured before the new one is assigned, and each message is passed on to
  // it, so the form's own handling goes on.
  form->WindowProc = [&, old = form->WindowProc](TMessage& m) {
    if (m.Msg == CM_STYLECHANGED) ++formSaw;
    old(m);
  };
  panel->WindowProc = [&, old = panel->WindowProc](TMessage& m) {
    if (m.Msg == CM_STYLECHANGED) ++panelSaw;
    old(m);
  };
  int listener = 0;
  int id = TStyleManager::AddStyleChangeListener([&] { ++listener; });
  // Dark, Dark, Windows makes two real changes, so each counter ends at 2.
  TStyleManager::SetStyle("Dark");
  TStyleManager::SetStyle("Dark");  // no change, no notification
  TStyleManager::SetStyle("Windows");
  // The listener holds a reference to a local variable, so it must be removed before the test
  // returns.
  TStyleManager::RemoveStyleChangeListener(id);
  EXPECT_EQ(formSaw, 2);
  EXPECT_EQ(panelSaw, 2);
  EXPECT_EQ(listener, 2);
}

TEST(WindowTable, RendersAFormToAPicture) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard g{form};
  form->SetCaption("Rendered form");
  form->SetBounds(0, 0, 360, 240);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetAlign(alTop);
  panel->SetHeight(40);
  panel->SetCaption("Panel caption");
  panel->SetColor(RGB(200, 220, 255));
  panel->SetParentBackground(false);  // else a themed panel shows the form's background
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetBounds(16, 56, 0, 0);
  label->SetCaption("A label on the form");
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(240, 160, 90, 28);
  button->SetCaption("Press me");
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(100, 110, 200, 24);
  edit->SetText("Some text");
  auto* image = new TImage(form);
  image->SetParent(form);
  image->SetBounds(16, 100, 48, 48);
  TBitmap pix;
  pix.SetPixelFormat(pf32bit);
  pix.SetSize(48, 48);
  // The left 24 columns are opaque and the right 24 fully transparent. With the image at x = 16,
  // client x = 20 below is column 4 (red) and x = 50 is column 34 (background).
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) pix.SetPixelColor(x, y, clRed, x < 24 ? 255 : 0);
  pix.SetAlphaFormat(afDefined);
  image->Picture()->SetGraphic(&pix);
  form->Show();

  std::unique_ptr<TBitmap> shot(CaptureWindow(form->Handle()));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->Width(), 360);
  EXPECT_EQ(shot->Height(), 240);
  std::string path = OutputDir() + "/rendered-form.png";
  shot->SaveToFile(path);
  EXPECT_TRUE(rtl::FileExists(path));

  TPoint o{kFormFrameWidth, kFormFrameWidth + kFormCaptionHeight};  // client origin inside the window
  EXPECT_EQ(shot->PixelColor(o.X + 5, o.Y + 5), RGB(200, 220, 255));                 // panel face
  EXPECT_EQ(shot->PixelColor(o.X + 100, o.Y + 150), ColorToRGB(clBtnFace));          // form client
  EXPECT_EQ(shot->PixelColor(o.X + 20, o.Y + 120), clRed);                           // opaque half of the image
  EXPECT_EQ(shot->PixelColor(o.X + 50, o.Y + 120), ColorToRGB(clBtnFace));           // transparent half
  EXPECT_EQ(shot->PixelColor(o.X + 240, o.Y + 170), ColorToRGB(clBtnShadow));        // button frame
  EXPECT_EQ(shot->PixelColor(o.X + 245, o.Y + 163), ColorToRGB(clBtnFace));          // button face
  EXPECT_EQ(shot->PixelColor(0, 0), ColorToRGB(clWindowFrame));                      // window border
  EXPECT_EQ(shot->PixelColor(o.X + 298, o.Y + 112), ColorToRGB(clWindow));           // edit background
  // Some caption text is drawn in the title bar.
  int dark = 0;
  // The scan covers 138 by 23 pixels. More than 20 dark ones are enough, so the check does not
  // hang on the exact shape of the letters.
  for (int x = 12; x < 150; ++x)
    for (int y = 8; y < 31; ++y)
      if (GetRValue(shot->PixelColor(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20);

  // PrintWindow renders the same picture into any canvas.
  TBitmap again(360, 240);
  EXPECT_TRUE(PrintWindow(form->Handle(), again.Canvas()->Handle(), PW_RENDERFULLCONTENT));
  EXPECT_EQ(again.PixelColor(o.X + 20, o.Y + 120), clRed);
  EXPECT_FALSE(PrintWindow(nullptr, again.Canvas()->Handle(), 0));
  EXPECT_FALSE(PrintWindow(form->Handle(), reinterpret_cast<HDC>(&again), 0));
}

TEST(WindowTable, PostedInputAndCloseReachTheControls) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard g{form};
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  form->Show();
  PostMessage(edit->Handle(), WM_CHAR, 'o', 0);
  PostMessage(edit->Handle(), WM_CHAR, 'k', 0);
  // The low word is x and the high word is y, so the handler records "3,4". WM_CLOSE is queued
  // last, so the form hides after the input has been handled.
  PostMessage(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  PostMessage(form->Handle(), WM_CLOSE, 0, 0);
  std::vector<std::string> downs;
  // Assigning the handler after the posts is in time, because the queue is not pumped until
  // PumpUntil. The lambda captures nothing; downs reaches it through self.
  form->OnMouseDown = TMouseEvent(
      [](void* self, TObject*, TMouseButton, TShiftState, int x, int y) {
        static_cast<std::vector<std::string>*>(self)->push_back(std::to_string(x) + "," + std::to_string(y));
      },
      &downs);
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return !form->Visible(); }));
  EXPECT_EQ(edit->Text(), "ok");
  EXPECT_EQ(downs, (std::vector<std::string>{"3,4"}));
  EXPECT_EQ(SendMessage(edit->Handle(), WM_GETTEXTLENGTH, 0, 0), 2);
}

TEST(WindowTable, SendMessageTimeoutGivesUpWhenTheMainThreadDoesNotAnswer) {
  // With a manual clock the 1000 ms timeout runs out when the test calls Advance, not when real
  // time passes.
  rtl::TManualClockScope clock;
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard g{form};
  HWND h = form->Handle();
  // Ok and Result are plain fields: the worker writes them before it sets Done, and the test reads
  // them after WaitFor. The worker holds a reference, so a TRun must outlive its thread.
  struct TRun {
    std::atomic<bool> Done{false};
    LRESULT Ok = -1;
    uintptr_t Result = 0;
  };
  auto call = [h](TRun& run) {
    return rtl::TThread::CreateAnonymousThread([h, &run] {
      run.Ok = SendMessageTimeout(h, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 1000, &run.Result);
      run.Done = true;
    });
  };
  form->SetCaption("abc");
  TRun answered;
  std::unique_ptr<rtl::TThread> t1(call(answered));
  t1->SetFreeOnTerminate(false);
  t1->Start();
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return answered.Done.load(); }));
  t1->WaitFor();
  EXPECT_EQ(answered.Ok, 1);
  EXPECT_EQ(answered.Result, 3u);

  // A main thread that does not run its loop: the clock moves on and the caller gives up.
  TRun hung;
  std::unique_ptr<rtl::TThread> t2(call(hung));
  t2->SetFreeOnTerminate(false);
  t2->Start();
  // Each pass moves the clock 2 s, past the 1000 ms limit. It is repeated because the worker may
  // not be waiting yet on the first pass; the upper bound ends the loop if the call never gives
  // up.
  for (int i = 0; i < 100000 && !hung.Done; ++i) {
    rtl::Clock::Advance(std::chrono::seconds(2));
    std::this_thread::yield();
  }
  ASSERT_TRUE(hung.Done);
  t2->WaitFor();
  EXPECT_EQ(hung.Ok, 0);
  rtl::MainLoop::ProcessMessages();  // the late call still runs, harmlessly
}

TEST(WindowTable, ACreateWndOverrideSeesItsNewWindow) {
  class TDarkForm : public TForm {
   public:
    using TForm::TForm;
    int Created = 0;

   protected:
    void CreateWnd() override {
      // The base call makes the window, so it has to come before the attribute is set on Handle().
      TForm::CreateWnd();
      ++Created;
      int32_t on = -1;
      DwmSetWindowAttribute(Handle(), DWMWA_USE_IMMERSIVE_DARK_MODE, &on, sizeof on);
    }
  };
  TDarkForm* form = CreateForm<TDarkForm>(nullptr);
  TFormGuard g{form};
  EXPECT_FALSE(form->HandleAllocated());
  form->Show();
  int32_t value = 0;
  EXPECT_EQ(DwmGetWindowAttribute(form->Handle(), DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value), S_OK);
  EXPECT_EQ(value, -1);
  HWND old = form->Handle();
  // The attribute belongs to the window and not to the form, so the new window needs it set again.
  // The second run of CreateWnd does that, hence Created is 2.
  form->SetBorderStyle(bsDialog);  // recreates the window
  EXPECT_NE(form->Handle(), old);
  EXPECT_EQ(form->Created, 2);
  EXPECT_EQ(GetForegroundWindow(), form->Handle());
  value = 0;
  EXPECT_EQ(DwmGetWindowAttribute(form->Handle(), DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value), S_OK);
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

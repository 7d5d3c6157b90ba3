// Message boxes, input queries and file dialogs as modal forms, and the helpers that answer them.
#include "vcl/Dialogs.h"

#include <algorithm>

#include "rtl/Files.h"

namespace vcl {

namespace {

// Builds message boxes, input queries and file dialogs as ordinary forms, shows them modally and
// hands back the chosen result or the typed text. Message forms are filled with buttons, sized by
// LayoutDialog and then shown and freed by RunAndFree; input and file dialogs share AddOkCancel
// and read their edits before a TFormFreer destroys the form. Application owns the forms, but they
// are freed as soon as they are answered rather than at its end. The functions at the end look up
// buttons by caption and click them, so code can answer an open dialog.
struct TButtonKind {
  TMsgDlgBtn Btn;
  const char* Name;
  const char* Caption;
  TModalResult Result;
};

// The order here is the order on screen from left to right, whatever order the caller lists the
// buttons in, and it also decides which button becomes the default. Name serves as the component
// name by which MessageDlg finds a button again.
constexpr TButtonKind kButtons[] = {
    {mbYes, "Yes", "&Yes", mrYes},          {mbNo, "No", "&No", mrNo},
    {mbOK, "OK", "OK", mrOk},               {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "Abort", "&Abort", mrAbort},  {mbRetry, "Retry", "&Retry", mrRetry},
    {mbIgnore, "Ignore", "&Ignore", mrIgnore}, {mbAll, "All", "&All", mrAll},
    {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll}, {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
    {mbHelp, "Help", "&Help", mrHelp},      {mbClose, "Close", "&Close", mrClose}};

bool SameTextAscii(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts are needed since std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The windowed text and button of a plain Windows dialog ("#32770"), which report the Windows classes.
class TDialogStatic : public TWinControl {
 public:
  explicit TDialogStatic(TComponent* owner) : TWinControl(owner) {}

 protected:
  void CreateParams(TCreateParams& p) override {
    TWinControl::CreateParams(p);
    // Set after the base class has filled in p, which would otherwise overwrite the name.
    p.WinClassName = "Static";
  }
  void PaintControl(TCanvas& canvas) override {
    TWinControl::PaintControl(canvas);
    canvas.Font()->Assign(Font());
    canvas.Brush()->SetStyle(bsClear);
    TRect r{0, 0, Width(), Height()};
    canvas.DrawText(Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
  }
};

class TDialogButton : public TButton {
 public:
  explicit TDialogButton(TComponent* owner) : TButton(owner) {}

 protected:
  void CreateParams(TCreateParams& p) override {
    TButton::CreateParams(p);
    p.WinClassName = "Button";
  }
};

constexpr int kMargin = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kMaxTextWidth = 400;

// DT_CALCRECT makes DrawText grow the rectangle instead of painting, so no window is needed to
// measure. Lines break at kMaxTextWidth, and an empty text is measured as one space to keep the
// height of a line.
TSize MeasureText(TControl& control, const std::string& text, bool prefix) {
  TRecordingCanvas canvas;
  canvas.Font()->Assign(control.Font());
  TRect r{0, 0, kMaxTextWidth, 0};
  canvas.DrawText(text.empty() ? std::string(" ") : text, r, DT_CALCRECT | DT_WORDBREAK | (prefix ? 0 : DT_NOPREFIX));
  return {r.Width(), r.Height()};
}

// Places the text and the buttons (given in order) and sizes the form's client area around them.
void LayoutDialog(TCustomForm& form, TControl& text, const std::vector<TButton*>& buttons) {
  TSize t = MeasureText(text, text.Caption(), false);
  text.SetBounds(kMargin, kMargin, t.cx, t.cy);
  // Three buttons take 3 * 75 + 2 * 6 = 237. The max keeps the gap count from becoming -1 when
  // there are no buttons.
  int row = static_cast<int>(buttons.size()) * kButtonWidth + std::max(0, static_cast<int>(buttons.size()) - 1) * kButtonGap;
  int clientW = std::max(t.cx, row) + 2 * kMargin;
  int clientH = kMargin + t.cy + kMargin + kButtonHeight + kMargin;
  form.SetClientWidth(clientW);
  form.SetClientHeight(clientH);
  // Right-aligns the row under a wider text: with text 400 wide and three buttons the client area
  // is 432 and the row starts at 432 - 16 - 237 = 179.
  int x = clientW - kMargin - row;
  for (TButton* b : buttons) {
    b->SetBounds(x, clientH - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
    x += kButtonWidth + kButtonGap;
  }
}

// Frees a dialog form when the scope ends, also when building or showing it raises.
class TFormFreer {
 public:
  // Takes over the form, which must not be null or be freed by anyone else within the scope.
  explicit TFormFreer(TCustomForm* form) : FForm(form) {}
  ~TFormFreer() { FForm->Free(); }
  // A copy would free the same form a second time.
  TFormFreer(const TFormFreer&) = delete;
  TFormFreer& operator=(const TFormFreer&) = delete;

 private:
  TCustomForm* FForm;
};

// The OK and Cancel buttons of a query dialog in a row at y, right-aligned in a client area clientW wide,
// which ends below them.
void AddOkCancel(TCustomForm* form, const std::string& okCaption, int okWidth, int y, int clientW) {
  auto* ok = new TButton(form);
  ok->SetName("OK");
  ok->SetCaption(okCaption);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  ok->SetParent(form);
  auto* cancel = new TButton(form);
  cancel->SetName("Cancel");
  cancel->SetCaption("Cancel");
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  cancel->SetParent(form);
  // Worked out from the right edge, with Cancel outermost. For the file dialog, 392 wide with a
  // 100 wide OK button, OK starts at 392 - 16 - 100 - 6 - 75 = 195 and Cancel at 301, 6 after OK
  // ends.
  ok->SetBounds(clientW - kMargin - okWidth - kButtonGap - kButtonWidth, y, okWidth, kButtonHeight);
  cancel->SetBounds(clientW - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight);
  form->SetClientWidth(clientW);
  form->SetClientHeight(y + kButtonHeight + kMargin);
}

// Consumes the form: the result is taken before the freer runs, and the caller's pointer is
// invalid afterwards, also when ShowModal raises.
TModalResult RunAndFree(TCustomForm* form) {
  TFormFreer freer(form);
  return form->ShowModal();
}

}  // namespace

// A single & marks the hotkey and is dropped, while && stands for a literal one: "N&o to All"
// becomes "No to All" and "A && B" becomes "A & B". A lone & at the end disappears too.
std::string StripHotkey(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// ---- message forms -------------------------------------------------------------------------------------

TMessageForm::TMessageForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
}

void TMessageForm::SetMessage(const std::string& text) { FMessage = text; }

// Looks only at direct children of the form, in the order of Controls; CollectButtons further down
// also searches nested controls.
std::vector<TButton*> TMessageForm::Buttons() const {
  std::vector<TButton*> result;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(Controls(i))) result.push_back(b);
  return result;
}

void TMessageForm::CreateParams(TCreateParams& p) {
  TForm::CreateParams(p);
  // An empty FWindowClass keeps the class name of TForm. The name is read when the window is
  // created, so SetWindowClass has to be called before that.
  if (!FWindowClass.empty()) p.WinClassName = FWindowClass;
}

// The caller owns the returned form and has to free it, as RunAndFree does.
TMessageForm* CreateMessageDialog(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
  auto* form = new TMessageForm(Application);
  try {
    static const char* const kCaptions[] = {"Warning", "Error", "Information", "Confirm"};
    // The type indexes kCaptions directly, so the array must follow the order of the enum.
    // mtCustom has no entry there and takes the application's title.
    form->SetCaption(type == mtCustom ? Application->Title() : kCaptions[static_cast<int>(type)]);
    form->SetMessage(msg);
    auto* label = new TLabel(form);
    label->SetName("Message");
    label->SetParent(form);
    label->SetWordWrap(false);
    // The label must keep the size that LayoutDialog gives it from its own measurement.
    label->SetAutoSize(false);
    label->SetCaption(msg);
    std::vector<TButton*> made;
    TButton* defaultButton = nullptr;
    TButton* cancelButton = nullptr;
    TButton* noButton = nullptr;
    TButton* okButton = nullptr;
    for (const TButtonKind& k : kButtons) {
      if (!buttons.Contains(k.Btn)) continue;
      auto* b = new TButton(form);
      b->SetName(k.Name);
      b->SetCaption(k.Caption);
      b->SetModalResult(k.Result);
      b->SetParent(form);
      made.push_back(b);
      if (k.Btn == mbOK) okButton = b;
      if (k.Btn == mbCancel) cancelButton = b;
      if (k.Btn == mbNo) noButton = b;
      // The first of Yes and OK in table order becomes the default, so Yes wins when both are
      // present.
      if (!defaultButton && (k.Btn == mbOK || k.Btn == mbYes)) defaultButton = b;
    }
    // Without Yes or OK the leftmost button is the default, for example Abort in a set of Abort,
    // Retry and Ignore.
    if (!defaultButton && !made.empty()) defaultButton = made.front();
    if (defaultButton) defaultButton->SetDefault(true);
    // Escape presses Cancel if there is one, else No, else OK. With none of the three, as with Yes
    // alone, no button answers it.
    if (TButton* c = cancelButton ? cancelButton : noButton ? noButton : okButton) c->SetCancel(true);
    LayoutDialog(*form, *label, made);
  } catch (...) {
    // The caller never receives the pointer when building fails, so the form has to be freed here.
    form->Free();
    throw;
  }
  return form;
}

// The unnamed last number is ignored, here and in the overload below.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  return RunAndFree(CreateMessageDialog(msg, type, buttons));
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int,
                        TMsgDlgBtn defaultButton) {
  TMessageForm* form = CreateMessageDialog(msg, type, buttons);
  // CreateMessageDialog has already chosen a default, so it is cleared first; two default buttons
  // would compete for Enter. If defaultButton is not among the buttons, the lookup by name finds
  // nothing and no button is the default.
  for (TButton* b : form->Buttons()) b->SetDefault(false);
  for (const TButtonKind& k : kButtons)
    if (k.Btn == defaultButton)
      if (auto* b = dynamic_cast<TButton*>(form->FindComponent(k.Name))) b->SetDefault(true);
  return RunAndFree(form);
}

void ShowMessage(const std::string& msg) { MessageDlg(msg, mtCustom, {mbOK}, 0); }

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return vcl::MessageBox(nullptr, text, caption, flags);
}

// The buttons carry the Windows ID values as their modal results, so what ShowModal returns is
// already the answer the caller expects.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags) {
  struct TBtn {
    const char* Caption;
    int Id;
  };
  std::vector<TBtn> btns;
  // The low four bits select the set of buttons; a value not listed gives OK alone.
  switch (flags & 0xF) {
    case MB_OKCANCEL: btns = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: btns = {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: btns = {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: btns = {{"&Yes", IDYES}, {"&No", IDNO}}; break;
    case MB_RETRYCANCEL: btns = {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
    default: btns = {{"OK", IDOK}}; break;
  }
  auto* form = new TMessageForm(Application);
  std::vector<TButton*> made;
  try {
    // An owner that is no form of this program leaves the popup parent unset.
    if (auto* ownerForm = dynamic_cast<TCustomForm*>(FindControl(owner))) form->SetPopupParent(ownerForm);
    form->SetWindowClass("#32770");
    form->SetCaption(caption.empty() ? "Error" : caption);
    form->SetMessage(text);
    auto* label = new TDialogStatic(form);
    label->SetParent(form);
    label->SetCaption(text);
    size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    for (size_t i = 0; i < btns.size(); ++i) {
      auto* b = new TDialogButton(form);
      b->SetCaption(btns[i].Caption);
      b->SetModalResult(btns[i].Id);
      b->SetParent(form);
      // The requested index is limited to the last button: with OK alone and MB_DEFBUTTON3, def is
      // 2 but button 0 becomes the default.
      if (i == std::min(def, btns.size() - 1)) b->SetDefault(true);
      // A single button also answers Escape. Yes/No and Abort/Retry/Ignore get no cancel button,
      // unlike in MessageDlg, where No can take that part.
      if (btns[i].Id == IDCANCEL || (btns.size() == 1)) b->SetCancel(true);
      made.push_back(b);
    }
    LayoutDialog(*form, *label, made);
  } catch (...) {
    form->Free();
    throw;
  }
  // Outside the try block on purpose of ownership: RunAndFree frees the form itself when showing
  // raises, and the handler above would free it again.
  return RunAndFree(form);
}

// ---- input queries -------------------------------------------------------------------------------------

bool InputQuery(const std::string& caption, const std::vector<std::string>& prompts, std::vector<std::string>& values) {
  // Checked before the form exists, so there is nothing to clean up.
  if (prompts.empty()) throw rtl::EInvalidOperation("Prompt array must not be empty");
  auto* form = new TInputQueryForm(Application);
  TFormFreer freer(form);
  form->SetCaption(caption);
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  int y = kMargin;
  const int width = 260;
  for (size_t i = 0; i < prompts.size(); ++i) {
    auto* label = new TLabel(form);
    label->SetParent(form);
    label->SetCaption(prompts[i]);
    label->SetLeft(kMargin);
    label->SetTop(y);
    y += label->Height() + 4;
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(kMargin, y, width, 23);
    // Prompts beyond the end of values start with an empty edit.
    edit->SetText(i < values.size() ? values[i] : std::string());
    form->FEdits.push_back(edit);
    y += 23 + 8;
  }
  AddOkCancel(form, "OK", kButtonWidth, y + 8, width + 2 * kMargin);
  TModalResult r = form->ShowModal();
  if (r == mrOk) {
    // Only OK touches values. It ends up with one entry for each prompt, so surplus entries are
    // dropped and lacking ones added.
    values.resize(prompts.size());
    for (size_t i = 0; i < prompts.size(); ++i) values[i] = form->FEdits[i]->Text();
  }
  return r == mrOk;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  std::vector<std::string> values{value};
  // The explicit vector selects the overload for several prompts; value is written only after OK.
  if (!InputQuery(caption, std::vector<std::string>{prompt}, values)) return false;
  value = values[0];
  return true;
}

std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
  std::string value = defaultValue;
  // Cancel gives back the default, while an empty text confirmed with OK is returned as empty.
  return InputQuery(caption, prompt, value) ? value : defaultValue;
}

// ---- file dialogs --------------------------------------------------------------------------------------

namespace {
bool RunFileDialog(const std::string& title, const std::string& okCaption, std::string& fileName) {
  auto* form = new TFileDialogForm(Application);
  TFormFreer freer(form);
  form->SetCaption(title);
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetCaption("File &name:");
  label->SetLeft(kMargin);
  label->SetTop(kMargin);
  auto* edit = new TEdit(form);
  edit->SetName("FileName");
  edit->SetParent(form);
  edit->SetBounds(kMargin, kMargin + 20, 360, 23);
  edit->SetText(fileName);
  // Set before ShowModal so that code running while the dialog is open can reach the edit, which
  // belongs to the form.
  form->FileNameEdit = edit;
  AddOkCancel(form, okCaption, std::max(kButtonWidth, 100), kMargin + 20 + 23 + 16, 360 + 2 * kMargin);
  // OK with an empty name counts as a cancel, and fileName then stays as it was.
  bool ok = form->ShowModal() == mrOk && !form->FileNameEdit->Text().empty();
  if (ok) fileName = form->FileNameEdit->Text();
  return ok;
}

// Empty parts are skipped: "a.txt;;b.txt" gives two names, and an empty string or ";" gives none.
std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(';', start);
    std::string part = s.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (!part.empty()) out.push_back(part);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}
}  // namespace

bool TOpenDialog::Execute() {
  // Open and save dialogs share this method; the checks after the early return apply only to a
  // TSaveDialog.
  const bool save = dynamic_cast<TSaveDialog*>(this) != nullptr;
  for (;;) {
    // Each round starts from FileName, so after a refusal the dialog shows the name last tried,
    // including an added extension.
    std::string name = FileName;
    if (!RunFileDialog(Title.empty() ? DefaultTitle() : Title, OkCaption(), name)) return false;
    Files = Options.Contains(ofAllowMultiSelect) ? SplitNames(name) : std::vector<std::string>{name};
    // Text made only of semicolons leaves Files empty, so FileName falls back to the raw text.
    FileName = Files.empty() ? name : Files.front();
    if (!save) return true;
    // As Windows' save dialog: DefaultExt goes onto a name without extension, and with ofOverwritePrompt an
    // existing file is confirmed first ("No" shows the file dialog again).
    std::string ext = DefaultExt;
    // Lets DefaultExt be given as "txt" or ".txt" without doubling the dot.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    const size_t slash = FileName.find_last_of("/\\");
    const std::string shown = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    // Only the part after the last slash is searched for a dot: "my.dir/report" with "txt" becomes
    // "my.dir/report.txt". The extension goes on the end, so slash stays valid for the lines
    // below.
    if (!ext.empty() && shown.find('.') == std::string::npos) FileName += "." + ext;
    if (Files.size() <= 1) Files = {FileName};
    // With ofPathMustExist a folder that does not exist is refused, and the file dialog shows again.
    const std::string folder = slash == std::string::npos ? "" : FileName.substr(0, slash);
    // A bare file name has no folder to test, and neither has one directly under the root, where
    // slash is 0.
    if (Options.Contains(ofPathMustExist) && !folder.empty() && !rtl::DirectoryExists(folder)) {
      MessageDlg(folder + "\nPath does not exist.\nCheck the path and try again.", mtWarning, {mbOK});
      continue;
    }
    if (!Options.Contains(ofOverwritePrompt) || !rtl::FileExists(FileName)) return true;
    // Cut out again because FileName may have gained an extension since shown was taken.
    const std::string replaced = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (MessageDlg(replaced + " already exists.\nDo you want to replace it?", mtWarning, mbYesNo) == mrYes) return true;
  }
}

bool TFileOpenDialog::Execute() {
  // The base class looks only at Options, so the flag has to be carried over before its Execute
  // runs.
  if (FileOptions.Contains(fdoAllowMultiSelect)) Options.Include(ofAllowMultiSelect);
  return TOpenDialog::Execute();
}

// The unnamed second argument is ignored. directory changes only when a name was confirmed.
bool SelectDirectory(const std::string& caption, const std::string&, std::string& directory) {
  std::string name = directory;
  if (!RunFileDialog(caption.empty() ? "Select Folder" : caption, "Select Folder", name)) return false;
  directory = name;
  return true;
}

// ---- answering -----------------------------------------------------------------------------------------

namespace {
// Depth first, so the buttons inside a panel come at the panel's place among its siblings.
void CollectButtons(const TWinControl& parent, std::vector<TButton*>& out) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    TControl* c = parent.Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c)) out.push_back(b);
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectButtons(*w, out);
  }
}
}  // namespace

// Both captions lose their hotkey marks and case is ignored, so "yes" finds "&Yes". Hidden and
// disabled buttons are passed over, and the first match wins. The result is null when nothing
// fits.
TButton* FindButton(const TCustomForm& form, const std::string& caption) {
  std::vector<TButton*> buttons;
  CollectButtons(form, buttons);
  for (TButton* b : buttons)
    if (b->Visible() && b->Enabled() && SameTextAscii(StripHotkey(b->Caption()), StripHotkey(caption))) return b;
  return nullptr;
}

bool ClickButton(TCustomForm& form, const std::string& caption) {
  TButton* b = FindButton(form, caption);
  if (!b) return false;
  // b is not used after this call, since a click handler may destroy the button.
  b->Click();
  return true;
}

// Hidden and disabled buttons are listed too, so a caption from here is not certain to be found by
// FindButton.
std::vector<std::string> ButtonCaptions(const TCustomForm& form) {
  std::vector<TButton*> buttons;
  CollectButtons(form, buttons);
  std::vector<std::string> out;
  for (TButton* b : buttons) out.push_back(StripHotkey(b->Caption()));
  return out;
}

}  // namespace vcl

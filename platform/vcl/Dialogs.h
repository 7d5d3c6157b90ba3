// Message boxes, input queries and file dialogs: each is a real modal TForm with its buttons, so dialog
// drivers and the window functions see it as a window; helpers to answer them.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using enum TMsgDlgType;
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
using enum TMsgDlgBtn;
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// The form of MessageDlg and ShowMessage (class "TMessageForm"): the text in a TLabel named "Message",
// buttons named "Yes", "No", "OK", "Cancel" ... with the VCL's captions ("&Yes", "OK", "N&o to All" ...).
// Application->MessageBox uses it too, with window class "#32770" and Windows' button captions.
class TMessageForm : public TForm {
 public:
  explicit TMessageForm(TComponent* owner);
  const std::string& Message() const { return FMessage; }
  void SetMessage(const std::string& text);
  std::vector<TButton*> Buttons() const;
  // The class name windows of this form report ("TMessageForm" or "#32770").
  void SetWindowClass(const std::string& name) { FWindowClass = name; }

 protected:
  void CreateParams(TCreateParams& params) override;

 private:
  std::string FMessage;
  std::string FWindowClass;
};

// Captions "Warning", "Error", "Information", "Confirm"; mtCustom uses Application's title. The default button
// is mbOK or mbYes when present, else the first; Escape presses Cancel, else No, else OK.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                        TMsgDlgBtn defaultButton);
void ShowMessage(const std::string& msg);
// The message form MessageDlg would show, not yet shown; the caller frees it.
TMessageForm* CreateMessageDialog(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons);

inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
                          MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// Windows' MessageBox: the box of Application->MessageBox, owned by the form whose window owner is (none for
// nullptr or a window that is no form).
int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags = 0);

// The input form of InputQuery (class "TInputQueryForm"): one TLabel and one TEdit per prompt, OK and Cancel.
class TInputQueryForm : public TForm {
 public:
  explicit TInputQueryForm(TComponent* owner) : TForm(owner) {}
  int FieldCount() const { return static_cast<int>(FEdits.size()); }
  TEdit* Edit(int index) const { return FEdits.at(static_cast<size_t>(index)); }
  std::vector<TEdit*> FEdits;
};

// True and the edited values when OK was pressed; values stay as they were otherwise.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
bool InputQuery(const std::string& caption, const std::vector<std::string>& prompts, std::vector<std::string>& values);
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);

// The form of the file and folder dialogs (class "TFileDialogForm"): a TEdit named "FileName" and the
// buttons "Open"/"Save"/"Select Folder" and "Cancel".
class TFileDialogForm : public TForm {
 public:
  explicit TFileDialogForm(TComponent* owner) : TForm(owner) {}
  TEdit* FileNameEdit = nullptr;
};

enum class TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist, ofFileMustExist, ofNoChangeDir };
using enum TOpenOption;
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
  // Shows the modal file dialog; true when the user chose a file (FileName then holds it; with
  // ofAllowMultiSelect Files holds every name of the answer, separated there by ";").
  virtual bool Execute();
  std::string FileName;
  std::vector<std::string> Files;
  std::string Filter;
  int FilterIndex = 1;
  std::string InitialDir;
  std::string DefaultExt;
  std::string Title;
  TOpenOptions Options{ofHideReadOnly};

 protected:
  virtual std::string DefaultTitle() const { return "Open"; }
  virtual std::string OkCaption() const { return "&Open"; }
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

 protected:
  std::string DefaultTitle() const override { return "Save As"; }
  std::string OkCaption() const override { return "&Save"; }
};

enum class TFileDialogOption { fdoPickFolders, fdoForceFileSystem, fdoAllowMultiSelect, fdoPathMustExist, fdoFileMustExist };
using enum TFileDialogOption;
using TFileDialogOptions = TSet<TFileDialogOption>;

// The newer dialog; with fdoPickFolders it picks a folder.
class TFileOpenDialog : public TOpenDialog {
 public:
  explicit TFileOpenDialog(TComponent* owner) : TOpenDialog(owner) {}
  TFileDialogOptions FileOptions;
  bool Execute() override;

 protected:
  std::string DefaultTitle() const override {
    return FileOptions.Contains(fdoPickFolders) ? "Select Folder" : "Open";
  }
  std::string OkCaption() const override { return FileOptions.Contains(fdoPickFolders) ? "Select Folder" : "&Open"; }
};

// A folder picker; true and the folder in directory when chosen.
bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory);

// ---- answering dialogs ---------------------------------------------------------------------------------

// The first enabled, visible button of form whose caption without "&" equals caption (ignoring case).
TButton* FindButton(const TCustomForm& form, const std::string& caption);
// Clicks it; false when there is none.
bool ClickButton(TCustomForm& form, const std::string& caption);
// Captions without "&" of the form's buttons, in order.
std::vector<std::string> ButtonCaptions(const TCustomForm& form);
std::string StripHotkey(const std::string& caption);

}  // namespace vcl
ZANT_PLATFORM_END

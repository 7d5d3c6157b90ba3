unit MainForm;

interface

uses
  Winapi.Windows, Winapi.Messages, System.SysUtils, System.Variants, System.Classes, Vcl.Graphics,
  Vcl.Controls, Vcl.Forms, Vcl.Dialogs, Vcl.StdCtrls, Vcl.ExtCtrls, Vcl.ComCtrls, Vcl.Menus;

type
  TfrmMain = class(TForm)
    mnuMain: TMainMenu;
    mnuFile: TMenuItem;
    mnuFileExit: TMenuItem;
    mnuHelp: TMenuItem;
    mnuHelpAbout: TMenuItem;
    pnlTop: TPanel;
    lblName: TLabel;
    edtName: TEdit;
    btnAdd: TButton;
    btnClear: TButton;
    lstNames: TListBox;
    chkSorted: TCheckBox;
    stbMain: TStatusBar;
    procedure FormCreate(Sender: TObject);
    procedure btnAddClick(Sender: TObject);
    procedure btnClearClick(Sender: TObject);
    procedure chkSortedClick(Sender: TObject);
    procedure edtNameChange(Sender: TObject);
    procedure mnuFileExitClick(Sender: TObject);
    procedure mnuHelpAboutClick(Sender: TObject);
  private
    procedure UpdateStatus;
  public
  end;

var
  frmMain: TfrmMain;

implementation

{$R *.dfm}

uses
  AboutDialog;

procedure TfrmMain.FormCreate(Sender: TObject);
var
  I: Integer;
begin
  lstNames.Items.Clear;
  btnAdd.Enabled := False;
  UpdateStatus;
end;

procedure TfrmMain.btnAddClick(Sender: TObject);
var
  Name: string;
begin
  Name := Trim(edtName.Text);
  if Name = '' then
    Exit;
  if lstNames.Items.IndexOf(Name) >= 0 then
  begin
    ShowMessage(Format('"%s" is already in the list.', [Name]));
    Exit;
  end;
  lstNames.Items.Add(Name);
  edtName.Clear;
  edtName.SetFocus;
  UpdateStatus;
end;

procedure TfrmMain.btnClearClick(Sender: TObject);
begin
  if MessageDlg('Remove all names?', mtConfirmation, [mbYes, mbNo], 0) = mrYes then
  begin
    lstNames.Items.Clear;
    UpdateStatus;
  end;
end;

procedure TfrmMain.chkSortedClick(Sender: TObject);
begin
  lstNames.Sorted := chkSorted.Checked;
end;

procedure TfrmMain.edtNameChange(Sender: TObject);
begin
  btnAdd.Enabled := Trim(edtName.Text) <> '';
end;

procedure TfrmMain.mnuFileExitClick(Sender: TObject);
begin
  // DONE -cUI : Close the main form from the File menu
  Close;
end;

procedure TfrmMain.mnuHelpAboutClick(Sender: TObject);
begin
  TdlgAbout.Execute(Self);
end;

procedure TfrmMain.UpdateStatus;
begin
  { TODO 2 -oAnna -cUI : Show the selected name in the status bar }
  stbMain.SimpleText := Format('%d name(s)', [lstNames.Items.Count]);
end;

end.

program ZantDemo;

uses
  Vcl.Forms,
  MainForm in 'MainForm.pas' {frmMain},
  AboutDialog in 'AboutDialog.pas' {dlgAbout};

{$R *.res}

begin
  Application.Initialize;
  Application.MainFormOnTaskbar := True;
  Application.Title := 'Zant Demo';
  Application.CreateForm(TfrmMain, frmMain);
  Application.Run;
end.

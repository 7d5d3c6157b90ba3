unit AboutDialog;

interface

uses
  Winapi.Windows, System.SysUtils, System.Classes, Vcl.Graphics, Vcl.Controls, Vcl.Forms, Vcl.StdCtrls,
  Vcl.ExtCtrls;

type
  TdlgAbout = class(TForm)
    imgLogo: TImage;
    lblTitle: TLabel;
    lblVersion: TLabel;
    memCredits: TMemo;
    btnOK: TButton;
    procedure FormShow(Sender: TObject);
  public
    class procedure Execute(AOwner: TComponent);
  end;

implementation

{$R *.dfm}

class procedure TdlgAbout.Execute(AOwner: TComponent);
var
  Dialog: TdlgAbout;
begin
  Dialog := TdlgAbout.Create(AOwner);
  try
    Dialog.ShowModal;
  finally
    Dialog.Free;
  end;
end;

procedure TdlgAbout.FormShow(Sender: TObject);
begin
  lblVersion.Caption := 'Version 1.0';
end;

end.

unit DemoRegister;

interface

uses
  System.Classes, Vcl.Controls, Vcl.StdCtrls;

type
  // A label that counts how often it was clicked.
  TDemoCounterLabel = class(TLabel)
  private
    FClicks: Integer;
  protected
    procedure Click; override;
  published
    property Clicks: Integer read FClicks write FClicks default 0;
  end;

procedure Register;

implementation

uses
  System.SysUtils;

procedure TDemoCounterLabel.Click;
begin
  (* TODO 1 -oBen : Reset the count on a double click *)
  Inc(FClicks);
  Caption := Format('%d click(s)', [FClicks]);
  inherited;
end;

procedure Register;
begin
  RegisterComponents('Zant Demo', [TDemoCounterLabel]);
end;

end.

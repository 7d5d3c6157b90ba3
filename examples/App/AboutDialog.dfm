object dlgAbout: TdlgAbout
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'About Zant Demo'
  ClientHeight = 220
  ClientWidth = 340
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'Segoe UI'
  Font.Style = []
  Position = poOwnerFormCenter
  OnShow = FormShow
  TextHeight = 15
  object imgLogo: TImage
    Left = 16
    Top = 16
    Width = 48
    Height = 48
  end
  object lblTitle: TLabel
    Left = 80
    Top = 16
    Width = 79
    Height = 21
    Caption = 'Zant Demo'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = 'Segoe UI'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object lblVersion: TLabel
    Left = 80
    Top = 44
    Width = 57
    Height = 15
    Caption = 'Version 1.0'
  end
  object memCredits: TMemo
    Left = 16
    Top = 76
    Width = 308
    Height = 97
    Lines.Strings = (
      'A small application to try the MCP server on.'
      'Add names, sort them, clear the list.')
    ReadOnly = True
    ScrollBars = ssVertical
    TabOrder = 0
  end
  object btnOK: TButton
    Left = 249
    Top = 184
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 1
  end
end

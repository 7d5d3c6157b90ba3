object frmMain: TfrmMain
  Left = 0
  Top = 0
  Caption = 'Zant Demo'
  ClientHeight = 400
  ClientWidth = 520
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'Segoe UI'
  Font.Style = []
  Menu = mnuMain
  Position = poScreenCenter
  OnCreate = FormCreate
  TextHeight = 15
  object pnlTop: TPanel
    Left = 0
    Top = 0
    Width = 520
    Height = 49
    Align = alTop
    BevelOuter = bvNone
    TabOrder = 0
    object lblName: TLabel
      Left = 12
      Top = 16
      Width = 35
      Height = 15
      Caption = '&Name:'
      FocusControl = edtName
    end
    object edtName: TEdit
      Left = 60
      Top = 12
      Width = 241
      Height = 23
      TabOrder = 0
      OnChange = edtNameChange
    end
    object btnAdd: TButton
      Left = 312
      Top = 11
      Width = 89
      Height = 25
      Caption = '&Add'
      Default = True
      TabOrder = 1
      OnClick = btnAddClick
    end
    object btnClear: TButton
      Left = 412
      Top = 11
      Width = 89
      Height = 25
      Caption = '&Clear'
      TabOrder = 2
      OnClick = btnClearClick
    end
  end
  object lstNames: TListBox
    Left = 0
    Top = 49
    Width = 520
    Height = 305
    Align = alClient
    ItemHeight = 15
    TabOrder = 1
  end
  object chkSorted: TCheckBox
    Left = 12
    Top = 360
    Width = 97
    Height = 17
    Anchors = [akLeft, akBottom]
    Caption = '&Sorted'
    TabOrder = 2
    OnClick = chkSortedClick
  end
  object stbMain: TStatusBar
    Left = 0
    Top = 381
    Width = 520
    Height = 19
    Panels = <>
    SimplePanel = True
  end
  object mnuMain: TMainMenu
    Left = 440
    Top = 80
    object mnuFile: TMenuItem
      Caption = '&File'
      object mnuFileExit: TMenuItem
        Caption = 'E&xit'
        OnClick = mnuFileExitClick
      end
    end
    object mnuHelp: TMenuItem
      Caption = '&Help'
      object mnuHelpAbout: TMenuItem
        Caption = '&About...'
        OnClick = mnuHelpAboutClick
      end
    end
  end
end

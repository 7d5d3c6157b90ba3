// Standard controls, kept to what message boxes, dialogs and rendered forms need: TButton, TLabel, TEdit.
#pragma once

#include <string>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  // Enter presses the default button of the form, Escape its cancel button.
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v);
  // Clicking sets the parent form's ModalResult to this value when it is not mrNone.
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  void Click() override;
  void SetParent(TWinControl* parent) override;

 protected:
  void WndProc(TMessage& message) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  void Register();
  bool FDefault = false;
  bool FCancel = false;
  int FModalResult = 0;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;
enum class TTextLayout { tlTop, tlCenter, tlBottom };
using enum TTextLayout;

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v) { FAlignment = v; }
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout v) { FLayout = v; }
  // With AutoSize the label takes the size its text needs (measured on its recording canvas).
  void AdjustBounds();

 protected:
  void Paint() override;
  void TextChanged() override { AdjustBounds(); }
  void Loaded() override {
    TGraphicControl::Loaded();
    AdjustBounds();
  }

 private:
  uint32_t DrawFlags() const;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);
  const std::string& TextHint() const { return FTextHint; }
  void SetTextHint(const std::string& v) { FTextHint = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  TNotifyEvent OnChange;

 protected:
  void WndProc(TMessage& message) override;
  void KeyPress(char16_t& key) override;
  void TextChanged() override;
  void PaintControl(TCanvas& canvas) override;

 private:
  std::string FTextHint;
  bool FReadOnly = false;
};

}  // namespace vcl
ZANT_PLATFORM_END

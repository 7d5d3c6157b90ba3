// The look of a Markdown hint: its render style, maximum width, padding, colours and show delay.
#pragma once

#include <cstdint>
#include <memory>

#include "Zant.CompLib.Markdown.Renderer.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace zant::complib {

class TZantInfoHintStyle : public vcl::TComponent {
 public:
  static constexpr int32_t DefMaxWidth = 420, MinMaxWidth = 40, DefPadding = 8, DefShowDelay = 350;

  explicit TZantInfoHintStyle(vcl::TComponent* aOwner);
  ~TZantInfoHintStyle() override;

  // Owned; assigning copies the given style into it.
  TMdRenderStyle* MarkdownStyle() const { return FMarkdownStyle.get(); }
  void SetMarkdownStyle(const TMdRenderStyle* value) { FMarkdownStyle->Assign(value); }
  // Pixels at 96 DPI. Values below 40 become 40.
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t value);
  // Pixels at 96 DPI. Negative values become 0.
  int32_t Padding() const { return FPadding; }
  void SetPadding(int32_t value);
  vcl::TColor BackColor() const { return FBackColor; }
  void SetBackColor(vcl::TColor value);
  vcl::TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(vcl::TColor value);
  // Milliseconds; stored only, nothing is notified.
  int32_t ShowDelay() const { return FShowDelay; }
  void SetShowDelay(int32_t value) { FShowDelay = value; }

  // Called with this object as sender after each change, also one of the owned MarkdownStyle.
  vcl::TNotifyEvent OnChange;

 private:
  void Changed();
  void StyleChanged(vcl::TObject* sender);
  template <class T>
  void SetValue(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }

  std::unique_ptr<TMdRenderStyle> FMarkdownStyle;
  int32_t FMaxWidth = DefMaxWidth;
  int32_t FPadding = DefPadding;
  vcl::TColor FBackColor = vcl::clInfoBk;
  vcl::TColor FBorderColor = vcl::clWindowFrame;
  int32_t FShowDelay = DefShowDelay;
};

}  // namespace zant::complib

// The fonts, colours and spacings with which Markdown is laid out and painted, with light and dark colour sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace zant::complib {

// The font of one heading level. An empty FontName means the face of the base font.
class TMdHeadingFont : public vcl::TPersistent {
 public:
  TMdHeadingFont(int32_t aDefaultSize, vcl::TFontStyles aDefaultStyle, vcl::TColor aDefaultColor,
                 std::string aDefaultName = {});

  // From another TMdHeadingFont: copies face, size, style and colour and notifies once. Any other source
  // raises rtl::EConvertError.
  void Assign(const vcl::TPersistent* aSource) override;
  // Gives the canvas font this face (aFallbackName when FontName is empty), size, style and colour.
  void ApplyTo(vcl::TCanvas* aCanvas, const std::string& aFallbackName) const;

  const std::string& FontName() const { return FFontName; }
  void SetFontName(const std::string& value);
  int32_t FontSize() const { return FFontSize; }
  void SetFontSize(int32_t value);
  vcl::TFontStyles FontStyle() const { return FFontStyle; }
  void SetFontStyle(vcl::TFontStyles value);
  vcl::TColor FontColor() const { return FFontColor; }
  void SetFontColor(vcl::TColor value);

  // Called after every effective change, with this object as sender.
  vcl::TNotifyEvent OnChange;

 private:
  void Changed();

  std::string FFontName;
  int32_t FFontSize;
  vcl::TFontStyles FFontStyle;
  vcl::TColor FFontColor;
};

class TMdRenderStyle : public vcl::TPersistent {
 public:
  // Light colour set. Pixel sizes are at 96 DPI; font sizes are points.
  static constexpr vcl::TColor DefLinkColor = 0xFF0000, DefCodeBgColor = 0xF0F0F0, DefCodeTextColor = 0x000080,
                               DefBlockquoteBorderColor = 0x808080, DefBlockquoteTextColor = 0x808080,
                               DefHRColor = 0xC0C0C0, DefTableBorderColor = 0xC0C0C0, DefTableHeaderBgColor = 0xF5F5F5,
                               DefCheckboxColor = vcl::clWindowText;
  static constexpr int32_t DefParagraphSpacing = 8, DefListIndent = 24, DefBlockquoteIndent = 20;

  TMdRenderStyle();
  ~TMdRenderStyle() override;

  // From another TMdRenderStyle: fonts through their own Assign (which notify on their own), the rest as
  // plain values, then one notification. Any other source raises rtl::EConvertError.
  void Assign(const vcl::TPersistent* aSource) override;
  // Sets the colours (never faces, sizes, styles or spacings) to the dark or the light set, then notifies once.
  void ApplyThemeDefaults(bool aIsDark);
  // The colour as an explicit RGB value; a system colour resolves to its current value.
  vcl::TColor ResolveColor(vcl::TColor aColor) const;
  // H1 .. H6 for the levels 1 to 6, H1 for any other level.
  TMdHeadingFont* GetHeading(int32_t aLevel) const;

  // The owned objects are never replaced: the setters copy into them.
  vcl::TFont* BaseFont() const { return FBaseFont.get(); }
  void SetBaseFont(const vcl::TFont* value) { FBaseFont->Assign(value); }
  TMdHeadingFont* H1() const { return FH[0].get(); }
  TMdHeadingFont* H2() const { return FH[1].get(); }
  TMdHeadingFont* H3() const { return FH[2].get(); }
  TMdHeadingFont* H4() const { return FH[3].get(); }
  TMdHeadingFont* H5() const { return FH[4].get(); }
  TMdHeadingFont* H6() const { return FH[5].get(); }
  void SetH1(const TMdHeadingFont* value) { FH[0]->Assign(value); }
  void SetH2(const TMdHeadingFont* value) { FH[1]->Assign(value); }
  void SetH3(const TMdHeadingFont* value) { FH[2]->Assign(value); }
  void SetH4(const TMdHeadingFont* value) { FH[3]->Assign(value); }
  void SetH5(const TMdHeadingFont* value) { FH[4]->Assign(value); }
  void SetH6(const TMdHeadingFont* value) { FH[5]->Assign(value); }

  const std::string& MonoFontName() const { return FMonoFontName; }
  void SetMonoFontName(const std::string& value);

  vcl::TColor LinkColor() const { return FLinkColor; }
  void SetLinkColor(vcl::TColor value) { SetValue(FLinkColor, value); }
  vcl::TColor CodeBgColor() const { return FCodeBgColor; }
  void SetCodeBgColor(vcl::TColor value) { SetValue(FCodeBgColor, value); }
  vcl::TColor CodeTextColor() const { return FCodeTextColor; }
  void SetCodeTextColor(vcl::TColor value) { SetValue(FCodeTextColor, value); }
  vcl::TColor BlockquoteBorderColor() const { return FBlockquoteBorderColor; }
  void SetBlockquoteBorderColor(vcl::TColor value) { SetValue(FBlockquoteBorderColor, value); }
  vcl::TColor BlockquoteTextColor() const { return FBlockquoteTextColor; }
  void SetBlockquoteTextColor(vcl::TColor value) { SetValue(FBlockquoteTextColor, value); }
  vcl::TColor HRColor() const { return FHRColor; }
  void SetHRColor(vcl::TColor value) { SetValue(FHRColor, value); }
  vcl::TColor TableBorderColor() const { return FTableBorderColor; }
  void SetTableBorderColor(vcl::TColor value) { SetValue(FTableBorderColor, value); }
  vcl::TColor TableHeaderBgColor() const { return FTableHeaderBgColor; }
  void SetTableHeaderBgColor(vcl::TColor value) { SetValue(FTableHeaderBgColor, value); }
  vcl::TColor CheckboxColor() const { return FCheckboxColor; }
  void SetCheckboxColor(vcl::TColor value) { SetValue(FCheckboxColor, value); }
  int32_t ParagraphSpacing() const { return FParagraphSpacing; }
  void SetParagraphSpacing(int32_t value) { SetValue(FParagraphSpacing, value); }
  int32_t ListIndent() const { return FListIndent; }
  void SetListIndent(int32_t value) { SetValue(FListIndent, value); }
  int32_t BlockquoteIndent() const { return FBlockquoteIndent; }
  void SetBlockquoteIndent(int32_t value) { SetValue(FBlockquoteIndent, value); }

  // Called with this style as sender after each change, also a change made through BaseFont or a heading.
  vcl::TNotifyEvent OnChange;

 private:
  void Changed();
  void PartChanged(vcl::TObject* sender);
  template <class T>
  void SetValue(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }

  std::unique_ptr<vcl::TFont> FBaseFont;
  std::string FMonoFontName = "Cascadia Code";
  std::unique_ptr<TMdHeadingFont> FH[6];
  vcl::TColor FLinkColor = DefLinkColor;
  vcl::TColor FCodeBgColor = DefCodeBgColor;
  vcl::TColor FCodeTextColor = DefCodeTextColor;
  vcl::TColor FBlockquoteBorderColor = DefBlockquoteBorderColor;
  vcl::TColor FBlockquoteTextColor = DefBlockquoteTextColor;
  vcl::TColor FHRColor = DefHRColor;
  vcl::TColor FTableBorderColor = DefTableBorderColor;
  vcl::TColor FTableHeaderBgColor = DefTableHeaderBgColor;
  vcl::TColor FCheckboxColor = DefCheckboxColor;
  int32_t FParagraphSpacing = DefParagraphSpacing;
  int32_t FListIndent = DefListIndent;
  int32_t FBlockquoteIndent = DefBlockquoteIndent;
};

}  // namespace zant::complib

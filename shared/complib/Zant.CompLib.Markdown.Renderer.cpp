// The render style and heading fonts: defaults, copying, the light and dark colour sets and change notification.
#include "Zant.CompLib.Markdown.Renderer.h"

namespace zant::complib {

using namespace vcl;

// ---- heading font ------------------------------------------------------------------------------------------

TMdHeadingFont::TMdHeadingFont(int32_t aDefaultSize, TFontStyles aDefaultStyle, TColor aDefaultColor,
                               std::string aDefaultName)
    : FFontName(std::move(aDefaultName)),
      FFontSize(aDefaultSize),
      FFontStyle(aDefaultStyle),
      FFontColor(aDefaultColor) {}

void TMdHeadingFont::Changed() {
  if (OnChange) OnChange(this);
}

void TMdHeadingFont::Assign(const TPersistent* aSource) {
  if (auto src = dynamic_cast<const TMdHeadingFont*>(aSource)) {
    FFontName = src->FFontName;
    FFontSize = src->FFontSize;
    FFontStyle = src->FFontStyle;
    FFontColor = src->FFontColor;
    Changed();
    return;
  }
  TPersistent::Assign(aSource);
}

void TMdHeadingFont::ApplyTo(TCanvas* aCanvas, const std::string& aFallbackName) const {
  TFont* font = aCanvas->Font();
  font->SetName(FFontName.empty() ? aFallbackName : FFontName);
  font->SetSize(FFontSize);
  font->SetStyle(FFontStyle);
  font->SetColor(FFontColor);
}

void TMdHeadingFont::SetFontName(const std::string& value) {
  if (value == FFontName) return;
  FFontName = value;
  Changed();
}

void TMdHeadingFont::SetFontSize(int32_t value) {
  if (value == FFontSize) return;
  FFontSize = value;
  Changed();
}

void TMdHeadingFont::SetFontStyle(TFontStyles value) {
  if (value == FFontStyle) return;
  FFontStyle = value;
  Changed();
}

void TMdHeadingFont::SetFontColor(TColor value) {
  if (value == FFontColor) return;
  FFontColor = value;
  Changed();
}

// ---- render style ------------------------------------------------------------------------------------------

namespace {

struct TColorSet {
  TColor Base;
  TColor Headings[6];
  TColor Link, CodeBg, CodeText, BlockquoteBorder, BlockquoteText, HR, TableBorder, TableHeaderBg, Checkbox;
};

constexpr TColorSet kLight = {clWindowText,
                              {clWindowText, clWindowText, clWindowText, clWindowText, clWindowText, 0x808080},
                              TMdRenderStyle::DefLinkColor,
                              TMdRenderStyle::DefCodeBgColor,
                              TMdRenderStyle::DefCodeTextColor,
                              TMdRenderStyle::DefBlockquoteBorderColor,
                              TMdRenderStyle::DefBlockquoteTextColor,
                              TMdRenderStyle::DefHRColor,
                              TMdRenderStyle::DefTableBorderColor,
                              TMdRenderStyle::DefTableHeaderBgColor,
                              TMdRenderStyle::DefCheckboxColor};

constexpr TColorSet kDark = {0xE0E0E0, {0xFFFFFF, 0xF0F0F0, 0xE0E0E0, 0xD0D0D0, 0xC0C0C0, 0x999999},
                             0xFF9933, 0x333333,
                             0x99CCFF, 0x666666,
                             0xAAAAAA, 0x555555,
                             0x555555, 0x444444,
                             0xCCCCCC};

struct THeadingDefault {
  int32_t Size;
  TFontStyles Style;
};

const THeadingDefault kHeadingDefaults[6] = {{20, {fsBold}}, {16, {fsBold}}, {13, {fsBold}},
                                             {11, {fsBold}}, {10, {fsBold}}, {9, {fsBold, fsItalic}}};

}  // namespace

TMdRenderStyle::TMdRenderStyle() : FBaseFont(std::make_unique<TFont>()) {
  FBaseFont->SetName("Segoe UI");
  FBaseFont->SetSize(10);
  FBaseFont->SetStyle({});
  FBaseFont->SetColor(kLight.Base);
  FBaseFont->OnChange = TNotifyEvent::Bind<&TMdRenderStyle::PartChanged>(this);
  for (int i = 0; i < 6; ++i) {
    FH[i] = std::make_unique<TMdHeadingFont>(kHeadingDefaults[i].Size, kHeadingDefaults[i].Style, kLight.Headings[i]);
    FH[i]->OnChange = TNotifyEvent::Bind<&TMdRenderStyle::PartChanged>(this);
  }
}

TMdRenderStyle::~TMdRenderStyle() = default;

void TMdRenderStyle::Changed() {
  if (OnChange) OnChange(this);
}

void TMdRenderStyle::PartChanged(TObject*) { Changed(); }

void TMdRenderStyle::Assign(const TPersistent* aSource) {
  auto src = dynamic_cast<const TMdRenderStyle*>(aSource);
  if (!src) {
    TPersistent::Assign(aSource);
    return;
  }
  FBaseFont->Assign(src->FBaseFont.get());
  FMonoFontName = src->FMonoFontName;
  for (int i = 0; i < 6; ++i) FH[i]->Assign(src->FH[i].get());
  FLinkColor = src->FLinkColor;
  FCodeBgColor = src->FCodeBgColor;
  FCodeTextColor = src->FCodeTextColor;
  FBlockquoteBorderColor = src->FBlockquoteBorderColor;
  FBlockquoteTextColor = src->FBlockquoteTextColor;
  FHRColor = src->FHRColor;
  FTableBorderColor = src->FTableBorderColor;
  FTableHeaderBgColor = src->FTableHeaderBgColor;
  FCheckboxColor = src->FCheckboxColor;
  FParagraphSpacing = src->FParagraphSpacing;
  FListIndent = src->FListIndent;
  FBlockquoteIndent = src->FBlockquoteIndent;
  Changed();
}

void TMdRenderStyle::ApplyThemeDefaults(bool aIsDark) {
  const TColorSet& set = aIsDark ? kDark : kLight;
  FBaseFont->SetColor(set.Base);
  for (int i = 0; i < 6; ++i) FH[i]->SetFontColor(set.Headings[i]);
  FLinkColor = set.Link;
  FCodeBgColor = set.CodeBg;
  FCodeTextColor = set.CodeText;
  FBlockquoteBorderColor = set.BlockquoteBorder;
  FBlockquoteTextColor = set.BlockquoteText;
  FHRColor = set.HR;
  FTableBorderColor = set.TableBorder;
  FTableHeaderBgColor = set.TableHeaderBg;
  FCheckboxColor = set.Checkbox;
  Changed();
}

TColor TMdRenderStyle::ResolveColor(TColor aColor) const { return ColorToRGB(aColor); }

TMdHeadingFont* TMdRenderStyle::GetHeading(int32_t aLevel) const {
  return aLevel >= 1 && aLevel <= 6 ? FH[aLevel - 1].get() : FH[0].get();
}

void TMdRenderStyle::SetMonoFontName(const std::string& value) { SetValue(FMonoFontName, value); }

// ---- published properties ----------------------------------------------------------------------------------

namespace {

TPropInfo FontStyleProp() {
  TPropInfo p{"FontStyle", tkSet, "TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, {}, {}};
  p.Get = [](TObject* o) -> TPropValue {
    return static_cast<int64_t>(dynamic_cast<TMdHeadingFont*>(o)->FontStyle().Bits());
  };
  p.Set = [](TObject* o, const TPropValue& v) {
    dynamic_cast<TMdHeadingFont*>(o)->SetFontStyle(
        TFontStyles::FromBits(static_cast<uint64_t>(std::get<int64_t>(v)) & 0xF));
  };
  return p;
}

const TPropertyTable& HeadingFontTable() {
  static TPropertyTable table(
      "TMdHeadingFont", nullptr, &IsInstanceOf<TMdHeadingFont>,
      {props::String<TMdHeadingFont>("FontName", &TMdHeadingFont::FontName, &TMdHeadingFont::SetFontName),
       props::Integer<TMdHeadingFont>("FontSize", &TMdHeadingFont::FontSize, &TMdHeadingFont::SetFontSize),
       FontStyleProp(),
       props::Integer<TMdHeadingFont>("FontColor", &TMdHeadingFont::FontColor, &TMdHeadingFont::SetFontColor,
                                      "TColor")});
  return table;
}

using S = TMdRenderStyle;

const TPropertyTable& RenderStyleTable() {
  static TPropertyTable table(
      "TMdRenderStyle", nullptr, &IsInstanceOf<TMdRenderStyle>,
      {props::Object<S, TFont>("BaseFont", "TFont", &S::BaseFont, &S::SetBaseFont),
       props::String<S>("MonoFontName", &S::MonoFontName, &S::SetMonoFontName),
       props::Object<S, TMdHeadingFont>("H1", "TMdHeadingFont", &S::H1, &S::SetH1),
       props::Object<S, TMdHeadingFont>("H2", "TMdHeadingFont", &S::H2, &S::SetH2),
       props::Object<S, TMdHeadingFont>("H3", "TMdHeadingFont", &S::H3, &S::SetH3),
       props::Object<S, TMdHeadingFont>("H4", "TMdHeadingFont", &S::H4, &S::SetH4),
       props::Object<S, TMdHeadingFont>("H5", "TMdHeadingFont", &S::H5, &S::SetH5),
       props::Object<S, TMdHeadingFont>("H6", "TMdHeadingFont", &S::H6, &S::SetH6),
       props::Integer<S>("LinkColor", &S::LinkColor, &S::SetLinkColor, "TColor"),
       props::Integer<S>("CodeBgColor", &S::CodeBgColor, &S::SetCodeBgColor, "TColor"),
       props::Integer<S>("CodeTextColor", &S::CodeTextColor, &S::SetCodeTextColor, "TColor"),
       props::Integer<S>("BlockquoteBorderColor", &S::BlockquoteBorderColor, &S::SetBlockquoteBorderColor, "TColor"),
       props::Integer<S>("BlockquoteTextColor", &S::BlockquoteTextColor, &S::SetBlockquoteTextColor, "TColor"),
       props::Integer<S>("HRColor", &S::HRColor, &S::SetHRColor, "TColor"),
       props::Integer<S>("TableBorderColor", &S::TableBorderColor, &S::SetTableBorderColor, "TColor"),
       props::Integer<S>("TableHeaderBgColor", &S::TableHeaderBgColor, &S::SetTableHeaderBgColor, "TColor"),
       props::Integer<S>("CheckboxColor", &S::CheckboxColor, &S::SetCheckboxColor, "TColor"),
       props::Integer<S>("ParagraphSpacing", &S::ParagraphSpacing, &S::SetParagraphSpacing),
       props::Integer<S>("ListIndent", &S::ListIndent, &S::SetListIndent),
       props::Integer<S>("BlockquoteIndent", &S::BlockquoteIndent, &S::SetBlockquoteIndent)});
  return table;
}

const bool kTables = (HeadingFontTable(), RenderStyleTable(), true);

}  // namespace

}  // namespace zant::complib

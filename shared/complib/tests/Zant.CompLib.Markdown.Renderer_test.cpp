// Tests of the render style and heading fonts: defaults, light and dark sets, copying and change notification.
#include <gtest/gtest.h>

#include "StyleTestUtil.h"
#include "Zant.CompLib.Markdown.Renderer.h"
#include "rtl/Exception.h"

namespace zant::complib {
namespace {

using namespace vcl;
using mdtest::TChangeCounter;

// All colours of a style as one value, so that a whole set is compared in a single check. The
// defaulted operator compares each member, including the six headings in H, where H[0] belongs to
// H1.
struct TColors {
  TColor Base, H[6], Link, CodeBg, CodeText, BqBorder, BqText, HR, TableBorder, TableHeaderBg, Checkbox;
  bool operator==(const TColors&) const = default;
};

// The values are assigned by position and all have the same type, so a swapped pair would still
// compile. Keep the order equal to the declaration in TColors and to the expected lists in the
// tests.
TColors ColorsOf(const TMdRenderStyle& s) {
  return {s.BaseFont()->Color(),
          {s.H1()->FontColor(), s.H2()->FontColor(), s.H3()->FontColor(), s.H4()->FontColor(), s.H5()->FontColor(),
           s.H6()->FontColor()},
          s.LinkColor(),
          s.CodeBgColor(),
          s.CodeTextColor(),
          s.BlockquoteBorderColor(),
          s.BlockquoteTextColor(),
          s.HRColor(),
          s.TableBorderColor(),
          s.TableHeaderBgColor(),
          s.CheckboxColor()};
}

// The top byte is set, unlike in the plain RGB values of the tables. The number is therefore
// written as unsigned and cast explicitly, which also keeps it valid inside braced lists.
constexpr TColor kWindowText = static_cast<TColor>(0xFF000008u);

// Fixes the values of a style nobody has touched. Other tests build on them: the setter table
// repeats some as current values, and the theme test returns to these colours.
TEST(TMdRenderStyle, LightDefaults) {
  TMdRenderStyle s;
  EXPECT_EQ(s.BaseFont()->Name(), "Segoe UI");
  EXPECT_EQ(s.BaseFont()->Size(), 10);
  EXPECT_TRUE(s.BaseFont()->Style().Empty());
  EXPECT_EQ(s.MonoFontName(), "Cascadia Code");
  // The parentheses around TColors{...} are needed, because the preprocessor would otherwise split
  // the macro argument at the commas inside the braces.
  EXPECT_EQ(ColorsOf(s), (TColors{kWindowText,
                                  {kWindowText, kWindowText, kWindowText, kWindowText, kWindowText, 0x808080},
                                  0xFF0000,
                                  0xF0F0F0,
                                  0x000080,
                                  0x808080,
                                  0x808080,
                                  0xC0C0C0,
                                  0xC0C0C0,
                                  0xF5F5F5,
                                  kWindowText}));
  const int sizes[6] = {20, 16, 13, 11, 10, 9};
  // Levels count from 1 and the array from 0. H6 is the only heading that is also italic. The
  // empty face name means that ApplyTo takes the face passed to it.
  for (int level = 1; level <= 6; ++level) {
    const TMdHeadingFont* h = s.GetHeading(level);
    EXPECT_EQ(h->FontSize(), sizes[level - 1]) << level;
    EXPECT_EQ(h->FontStyle(), (level == 6 ? TFontStyles{fsBold, fsItalic} : TFontStyles{fsBold})) << level;
    EXPECT_EQ(h->FontName(), "") << level;
  }
  EXPECT_EQ(s.ParagraphSpacing(), 8);
  EXPECT_EQ(s.ListIndent(), 24);
  EXPECT_EQ(s.BlockquoteIndent(), 20);
}

// Levels outside 1 to 6 give H1 and not null, so callers can use the result unchecked. The
// comparison is by pointer: it must be the owned object itself, not an equal copy.
TEST(TMdRenderStyle, GetHeadingFallsBackToH1) {
  TMdRenderStyle s;
  for (int level : {0, 7, -1, 1000}) EXPECT_EQ(s.GetHeading(level), s.H1()) << level;
  EXPECT_EQ(s.GetHeading(2), s.H2());
  EXPECT_EQ(s.GetHeading(6), s.H6());
}

// Size, face, indent and mono font are changed first, so that a theme switch that resets more than
// colours is noticed. After going to dark and back, the colours must equal those of a fresh style
// and the other changes must still be there.
TEST(TMdRenderStyle, ThemeDefaultsSwitchColoursOnly) {
  TMdRenderStyle fresh;
  TMdRenderStyle s;
  s.BaseFont()->SetSize(14);
  s.H2()->SetFontName("Serif");
  s.SetListIndent(30);
  s.SetMonoFontName("Mono");
  TChangeCounter counter;
  s.OnChange = counter.Event();

  s.ApplyThemeDefaults(true);
  EXPECT_EQ(ColorsOf(s), (TColors{0xE0E0E0,
                                  {0xFFFFFF, 0xF0F0F0, 0xE0E0E0, 0xD0D0D0, 0xC0C0C0, 0x999999},
                                  0xFF9933,
                                  0x333333,
                                  0x99CCFF,
                                  0x666666,
                                  0xAAAAAA,
                                  0x555555,
                                  0x555555,
                                  0x444444,
                                  0xCCCCCC}));
  // Only a lower limit, since fonts whose colour changes may notify on their own before the
  // closing notification. The sender must be the style in any case, not one of its fonts.
  EXPECT_GE(counter.Count, 1);
  EXPECT_EQ(counter.Sender, &s);

  s.ApplyThemeDefaults(false);
  EXPECT_EQ(ColorsOf(s), ColorsOf(fresh));
  EXPECT_EQ(s.BaseFont()->Size(), 14);
  EXPECT_EQ(s.BaseFont()->Name(), "Segoe UI");
  EXPECT_EQ(s.H2()->FontName(), "Serif");
  EXPECT_EQ(s.H2()->FontSize(), 16);
  EXPECT_EQ(s.ListIndent(), 30);
  EXPECT_EQ(s.MonoFontName(), "Mono");
}

// Unlike the setters, ApplyThemeDefaults notifies even when no value changes. The fonts stay
// silent because they are given the colours they already have.
TEST(TMdRenderStyle, ThemeDefaultsNotifyOnceWhenNoFontChanges) {
  TMdRenderStyle s;
  TChangeCounter counter;
  s.OnChange = counter.Event();
  s.ApplyThemeDefaults(false);  // already light: only the closing notification
  EXPECT_EQ(counter.Count, 1);
}

// Each setter runs twice on a fresh style: with its current value, which must stay silent, and
// with 12, which must notify once. For the base font and the headings this also shows that a
// change in an owned object is passed on once, with the style as sender.
TEST(TMdRenderStyle, SettersNotifyExactlyOncePerEffectiveChange) {
  struct TSetter {
    const char* Name;
    void (*Set)(TMdRenderStyle&, int);
    // Must match the light default of the property, and no default in the table may be 12.
    // Otherwise the second call would change nothing and the count would stay 0.
    int Current;
  };
  const TSetter setters[] = {
      {"LinkColor", [](TMdRenderStyle& s, int v) { s.SetLinkColor(v); }, 0xFF0000},
      {"CodeBgColor", [](TMdRenderStyle& s, int v) { s.SetCodeBgColor(v); }, 0xF0F0F0},
      {"CheckboxColor", [](TMdRenderStyle& s, int v) { s.SetCheckboxColor(v); }, static_cast<int>(kWindowText)},
      {"ParagraphSpacing", [](TMdRenderStyle& s, int v) { s.SetParagraphSpacing(v); }, 8},
      {"BlockquoteIndent", [](TMdRenderStyle& s, int v) { s.SetBlockquoteIndent(v); }, 20},
      {"BaseFont size", [](TMdRenderStyle& s, int v) { s.BaseFont()->SetSize(v); }, 10},
      {"H3 colour", [](TMdRenderStyle& s, int v) { s.H3()->SetFontColor(v); }, static_cast<int>(kWindowText)},
      {"H6 size", [](TMdRenderStyle& s, int v) { s.H6()->SetFontSize(v); }, 9},
  };
  for (const TSetter& t : setters) {
    TMdRenderStyle s;
    TChangeCounter counter;
    s.OnChange = counter.Event();
    t.Set(s, t.Current);
    EXPECT_EQ(counter.Count, 0) << t.Name << " set to its current value";
    t.Set(s, 12);
    EXPECT_EQ(counter.Count, 1) << t.Name;
    EXPECT_EQ(counter.Sender, &s) << t.Name;
  }
}

// A change of letter case alone counts as a change, so the second call notifies although only the
// capitals differ.
TEST(TMdRenderStyle, MonoFontNameComparesExactly) {
  TMdRenderStyle s;
  TChangeCounter counter;
  s.OnChange = counter.Event();
  s.SetMonoFontName("Cascadia Code");
  EXPECT_EQ(counter.Count, 0);
  s.SetMonoFontName("cascadia code");
  EXPECT_EQ(counter.Count, 1);
}

// The source differs from a new style in each checked value, so a member left out of Assign shows
// up as a mismatch.
TEST(TMdRenderStyle, AssignCopiesEverythingIntoTheOwnedObjects) {
  TMdRenderStyle src;
  src.BaseFont()->SetName("Arial");
  src.BaseFont()->SetSize(12);
  src.SetMonoFontName("Mono");
  src.H4()->SetFontSize(30);
  src.H4()->SetFontStyle({fsUnderline});
  src.ApplyThemeDefaults(true);
  src.SetParagraphSpacing(3);
  src.SetListIndent(4);
  src.SetBlockquoteIndent(5);

  TMdRenderStyle dst;
  // Fetched before Assign to show that values are copied into the existing objects. Pointers that
  // callers hold to the fonts stay valid.
  TFont* baseFont = dst.BaseFont();
  TMdHeadingFont* h4 = dst.H4();
  TChangeCounter counter;
  dst.OnChange = counter.Event();
  dst.Assign(&src);

  EXPECT_EQ(dst.BaseFont(), baseFont);
  EXPECT_EQ(dst.H4(), h4);
  EXPECT_EQ(dst.BaseFont()->Name(), "Arial");
  EXPECT_EQ(dst.BaseFont()->Size(), 12);
  EXPECT_EQ(dst.MonoFontName(), "Mono");
  EXPECT_EQ(dst.H4()->FontSize(), 30);
  EXPECT_EQ(dst.H4()->FontStyle(), TFontStyles{fsUnderline});
  EXPECT_EQ(ColorsOf(dst), ColorsOf(src));
  EXPECT_EQ(dst.ParagraphSpacing(), 3);
  EXPECT_EQ(dst.ListIndent(), 4);
  EXPECT_EQ(dst.BlockquoteIndent(), 5);
  // The base font and each heading notify on their own, then the style once.
  EXPECT_EQ(counter.Count, 1 + 6 + 1);
}

// A source of an unrelated class and a null source both end in EConvertError, for the style as
// well as for a heading.
TEST(TMdRenderStyle, AssignFromAnotherClassRaises) {
  TMdRenderStyle s;
  TMdHeadingFont h(10, {}, clBlack);
  EXPECT_THROW(s.Assign(&h), rtl::EConvertError);
  EXPECT_THROW(s.Assign(nullptr), rtl::EConvertError);
  TFont font;
  EXPECT_THROW(h.Assign(&font), rtl::EConvertError);
}

// Plain RGB values pass through unchanged, and system colours are looked up with GetSysColor. The
// last check makes sure that the marker in the top byte is gone from the result.
TEST(TMdRenderStyle, ResolveColorGivesRgb) {
  TMdRenderStyle s;
  EXPECT_EQ(s.ResolveColor(0x123456), 0x123456);
  EXPECT_EQ(s.ResolveColor(clWindowText), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(s.ResolveColor(clWindow), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(s.ResolveColor(clWindow) & static_cast<TColor>(0xFF000000u), 0);
}

// Reads and writes properties by name through RTTI, so published names and types must stay as they
// are here. The object property must return the owned heading itself: the size is written through
// it and read back from the style.
TEST(TMdRenderStyle, PublishedPropertiesReachTheStyle) {
  TMdRenderStyle s;
  TChangeCounter counter;
  s.OnChange = counter.Event();
  SetOrdProp(&s, "LinkColor", 0x00FF00);
  EXPECT_EQ(s.LinkColor(), 0x00FF00);
  EXPECT_EQ(GetStrProp(&s, "MonoFontName"), "Cascadia Code");
  TObject* h1 = GetObjectProp(&s, "H1");
  EXPECT_EQ(h1, s.H1());
  SetOrdProp(h1, "FontSize", 40);
  EXPECT_EQ(s.H1()->FontSize(), 40);
  EXPECT_EQ(GetOrdProp(h1, "FontStyle"), static_cast<int64_t>(TFontStyles{fsBold}.Bits()));
  EXPECT_EQ(GetObjectProp(&s, "BaseFont"), s.BaseFont());
  // One for the link colour and one for the size of H1; reading a property notifies nobody.
  EXPECT_EQ(counter.Count, 2);
}

// Four fields change and one notification follows. With no style as owner, the sender is the
// heading itself.
TEST(TMdHeadingFont, AssignCopiesAndNotifiesOnce) {
  TMdHeadingFont src(22, {fsItalic}, 0x112233, "Serif");
  TMdHeadingFont dst(10, {}, clBlack);
  TChangeCounter counter;
  dst.OnChange = counter.Event();
  dst.Assign(&src);
  EXPECT_EQ(dst.FontName(), "Serif");
  EXPECT_EQ(dst.FontSize(), 22);
  EXPECT_EQ(dst.FontStyle(), TFontStyles{fsItalic});
  EXPECT_EQ(dst.FontColor(), 0x112233);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(counter.Sender, &dst);
}

// The canvas font starts with another face, so leaving it alone for an empty name would fail. Once
// the heading has a face of its own, "Mono", the fallback argument is ignored.
TEST(TMdHeadingFont, ApplyToUsesTheFallbackFaceWhenEmpty) {
  TRecordingCanvas canvas;
  canvas.Font()->SetName("Other");
  TMdHeadingFont h(18, {fsBold, fsItalic}, 0x0000FF);
  h.ApplyTo(&canvas, "Segoe UI");
  EXPECT_EQ(canvas.Font()->Name(), "Segoe UI");
  EXPECT_EQ(canvas.Font()->Size(), 18);
  EXPECT_EQ(canvas.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(canvas.Font()->Color(), 0x0000FF);
  h.SetFontName("Mono");
  h.ApplyTo(&canvas, "Segoe UI");
  EXPECT_EQ(canvas.Font()->Name(), "Mono");
}

}  // namespace
}  // namespace zant::complib

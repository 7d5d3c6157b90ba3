// A balloon hint that shows its text as Markdown, and the encoding that keeps "|" in stored hint texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Zant.CompLib.HintStyle.h"
#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "vcl/Hints.h"

namespace zant::complib {

class TZantMarkdownBalloonHint : public vcl::TBalloonHint {
 public:
  explicit TZantMarkdownBalloonHint(vcl::TComponent* aOwner);
  ~TZantMarkdownBalloonHint() override;

  // The platform splits hint texts at "|", which Markdown tables need: stored hints carry U+E000 instead.
  static std::string EncodeHint(const std::string& aMarkdown);
  static std::string DecodeHint(const std::string& aHint);

  // Not owned; free-notified. Without one the hint uses a default style of its own.
  TZantInfoHintStyle* HintStyle() const { return FHintStyle; }
  void SetHintStyle(TZantInfoHintStyle* value);
  TZantInfoHintStyle* EffectiveStyle();

  void SetHintSize(vcl::TCustomHintWindow* aWindow) override;
  void PaintHint(vcl::TCustomHintWindow* aWindow) override;
  void Notification(vcl::TComponent* aComponent, vcl::TOperation aOperation) override;

  // The layout of the text last sized or painted; replaced only when the text, width or ppi change.
  const TMdRenderedLayout* CachedLayout() const { return FLayout.get(); }
  int32_t RenderWidth() const { return FRenderWidth; }
  // The Markdown a window shows: title, then a blank line and the description when there is one.
  static std::string MarkdownOf(const vcl::TCustomHintWindow* aWindow);

 private:
  struct TMeasures {
    int Ppi, Padding, RenderWidth, Corner, Tail;
  };
  TMeasures Measures();
  void PrepareLayout(vcl::TCanvas* aCanvas, const std::string& aText, TZantInfoHintStyle* aStyle, int aPpi);
  vcl::TCanvas* MeasureCanvas();

  TZantInfoHintStyle* FHintStyle = nullptr;
  TZantInfoHintStyle* FOwnStyle = nullptr;
  std::unique_ptr<TMdParser> FParser;
  std::unique_ptr<TMdRenderer> FRenderer;
  std::unique_ptr<TMdNode> FDoc;
  std::unique_ptr<TMdRenderedLayout> FLayout;
  std::string FCacheKey;
  int32_t FRenderWidth = 0;
  // Sizing and painting measure with the same raster font back-end.
  std::unique_ptr<vcl::TBitmap> FMeasure;
};

}  // namespace zant::complib

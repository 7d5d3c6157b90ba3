// A focusable, vertically scrolling control that shows Markdown, with selection, copying, links and images.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "Zant.CompLib.Markdown.Renderer.h"
#include "rtl/StringList.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace zant::complib {

enum class TMdBorderStyle : uint8_t { bsNone, bsSingle };

using TMdLinkClickEvent = rtl::TMethodPtr<void(vcl::TObject* aSender, const std::string& aURL, bool& aHandled)>;
// A graphic put into aGraphic is taken over by the viewer's image cache.
using TMdImageRequestEvent =
    rtl::TMethodPtr<void(vcl::TObject* aSender, const std::string& aSrc, vcl::TGraphic*& aGraphic)>;

// The vertical scroll bar as the viewer last set it (range 0 .. Max, one page of Page pixels).
struct TMdScrollBarInfo {
  int Max = 0;
  int Page = 0;
  int Position = 0;
  // Everything fits: the bar stays visible but disabled.
  bool Enabled = false;
};

class TZantMarkdownViewer : public vcl::TCustomControl {
 public:
  explicit TZantMarkdownViewer(vcl::TComponent* aOwner);
  ~TZantMarkdownViewer() override;

  // The source as one string (lines joined with CR LF); setting it replaces the source and parses once.
  std::string Text() const;
  void SetText(const std::string& value) override;
  rtl::TStringList* Lines() const { return FLines.get(); }
  void SetLines(const rtl::TStrings* value);
  TMdRenderStyle* Style() const { return FStyle.get(); }
  void SetStyle(const TMdRenderStyle* value) { FStyle->Assign(value); }
  TMdBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TMdBorderStyle value);
  int32_t ScrollPos() const { return FScrollPos; }
  void SetScrollPos(int32_t value);

  TMdNode* Document() const { return FDocument.get(); }
  // The layout, laid out to the end first when only its top was.
  const TMdRenderedLayout* Layout() const;
  const TMdScrollBarInfo& ScrollBar() const;
  bool HasSelection() const { return FHasSelection; }
  int32_t SelStart() const { return FSelStart; }
  int32_t SelEnd() const { return FSelEnd; }
  // The text a copy would put on the clipboard.
  std::string SelectedText() const;

  // Raises the platform's file errors; the base folder and the emptied image cache have changed by then.
  void LoadFromFile(const std::string& aFileName);
  void AddChunk(const std::string& aChunk);
  void ClearContent();
  void ScrollToTop() { SetScrollPos(0); }
  void ScrollToBottom() {
    CompleteLayout();
    SetScrollPos(FLayout ? FLayout->TotalHeight() : 0);
  }
  void CopyToClipboard();

  TMdLinkClickEvent OnLinkClick;
  TMdImageRequestEvent OnImageRequest;
  vcl::TNotifyEvent OnChange;

 protected:
  void CreateParams(vcl::TCreateParams& params) override;
  void CreateWnd() override;
  void WndProc(vcl::TMessage& message) override;
  void Paint() override;
  void Resize() override;
  void Loaded() override;
  void KeyDown(uint16_t& key, vcl::TShiftState shift) override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;

 private:
  void LinesChanged();
  void StyleChanged(vcl::TObject* sender);
  void Reparse();
  void Relayout();
  void ClampScroll();
  // Lays out the rest (or aBlocks more top-level blocks) of a new document's layout that Relayout made for its
  // first pages only.
  void CompleteLayout(int32_t aBlocks = INT32_MAX);
  void QueueLayoutRest();
  void UpdateScrollBar();
  void InvalidateBuffer();
  void SelectWordAt(int x, int y);
  void LinkClick(int x, int y);
  vcl::TGraphic* ResolveImage(const std::u16string& aSrc);
  vcl::TCanvas* MeasureCanvas();

  std::unique_ptr<vcl::TBitmap> FBuffer;
  std::unique_ptr<TMdRenderStyle> FStyle;
  std::unique_ptr<rtl::TStringList> FLines;
  std::unique_ptr<TMdParser> FParser;
  std::unique_ptr<TMdRenderer> FRenderer;
  std::unique_ptr<TMdNode> FDocument;
  std::unique_ptr<TMdRenderedLayout> FLayout;
  std::map<std::u16string, std::unique_ptr<vcl::TGraphic>> FImageCache;
  // Layout and buffer painting measure with the same raster font back-end.
  std::unique_ptr<vcl::TBitmap> FMeasure;
  bool FBufferValid = false;
  // The document was replaced since the layout was made.
  bool FDocumentChanged = true;
  // A step of the layout's rest waits in the main loop.
  bool FRestQueued = false;
  int32_t FScrollPos = 0;
  TMdBorderStyle FBorderStyle = TMdBorderStyle::bsSingle;
  std::string FBasePath;
  int32_t FSelStart = -1;
  int32_t FSelEnd = -1;
  bool FSelecting = false;
  bool FHasSelection = false;
  TMdScrollBarInfo FScrollBar;
};

// http, https and mailto addresses: the only ones a link click hands to the shell.
bool MdIsShellSafeURL(const std::string& aURL);

}  // namespace zant::complib

// The Markdown viewer control: parsing on change, layout, buffered painting, scrolling, selection and links.
#include "Zant.CompLib.Markdown.Viewer.h"

#include <algorithm>

#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "vcl/Clipbrd.h"
#include "vcl/ShellApi.h"
#include "vcl/Styles.h"

namespace zant::complib {

using namespace vcl;

namespace {

// Top-level blocks a queued step of a new document's layout lays out.
constexpr int32_t kLayoutSlice = 2000;

// Decides where a double-click's word ends. In ASCII only digits and letters count, so "foo_bar"
// is two words split at the underscore. From 128 to 0xBF nothing counts, which makes a no-break
// space (0xA0) a boundary. Surrogates are excluded too, so characters stored as surrogate pairs
// also end a word.
bool IsWordChar(char16_t c) {
  if (c < 128) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Letters outside ASCII: everything that is not punctuation, space or a separator of the common blocks.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F) &&
         !(c >= 0xE000 && c <= 0xF8FF) && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

bool MdIsShellSafeURL(const std::string& aURL) {
  return rtl::StartsText("http://", aURL) || rtl::StartsText("https://", aURL) || rtl::StartsText("mailto:", aURL);
}

// The renderer is built with the raw FStyle pointer. Members are initialized in the order the
// class declares them, so FStyle has to stay declared before FRenderer.
TZantMarkdownViewer::TZantMarkdownViewer(TComponent* aOwner)
    : TCustomControl(aOwner),
      FBuffer(std::make_unique<TBitmap>()),
      FStyle(std::make_unique<TMdRenderStyle>()),
      FLines(std::make_unique<rtl::TStringList>()),
      FParser(std::make_unique<TMdParser>()),
      FRenderer(std::make_unique<TMdRenderer>(FStyle.get())),
      FDocument(std::make_unique<TMdNode>(ntDocument, nullptr)),
      FLayout(std::make_unique<TMdRenderedLayout>()) {
  SetControlStyle(ControlStyle() + TControlStyle{csCaptureMouse, csOpaque});
  SetBounds(Left(), Top(), 400, 300);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  FBuffer->SetPixelFormat(pf32bit);
  // An edit made directly through Lines() arrives here and reparses the whole source. Methods of
  // the viewer that replace the text themselves take this handler out first.
  FLines->OnChange = [this](rtl::TStringList*) { LinesChanged(); };
  FStyle->OnChange = TNotifyEvent::Bind<&TZantMarkdownViewer::StyleChanged>(this);
  FRenderer->OnResolveImage = TMdImageResolveEvent::Bind<&TZantMarkdownViewer::ResolveImage>(this);
}

TZantMarkdownViewer::~TZantMarkdownViewer() {
  // A queued layout step holds a bare this pointer, so it must be taken out of the queue before
  // any member goes.
  rtl::TThread::RemoveQueuedEvents(this);
  FImageCache.clear();
  FLayout.reset();
  FDocument.reset();
  // The renderer still points at FStyle and therefore goes before it.
  FRenderer.reset();
  FParser.reset();
  FLines->OnChange = nullptr;
  FLines.reset();
  FStyle->OnChange = nullptr;
  FStyle.reset();
  FBuffer.reset();
}

// ---- source ------------------------------------------------------------------------------------------------

std::string TZantMarkdownViewer::Text() const { return FLines->Text(); }

// The list's handler is set aside while the text is replaced; otherwise LinesChanged would parse
// once and the explicit Reparse below a second time.
void TZantMarkdownViewer::SetText(const std::string& value) {
  auto saved = std::move(FLines->OnChange);
  FLines->OnChange = nullptr;
  FLines->SetText(value);
  FLines->OnChange = std::move(saved);
  Reparse();
}

// Null leaves the source as it is. Otherwise the list's own change notification leads to the
// reparse.
void TZantMarkdownViewer::SetLines(const rtl::TStrings* value) {
  if (value) FLines->Assign(*value);
}

void TZantMarkdownViewer::LinesChanged() { Reparse(); }

void TZantMarkdownViewer::Reparse() {
  // The old tree is freed before the parser runs, so a large document is not held in memory twice.
  FDocument.reset();
  FDocument = FParser->Parse(rtl::Utf8ToUtf16(FLines->Text()));
  // Must be set before Relayout: it keeps the layout of the replaced tree from being passed on for
  // reuse with the new one.
  FDocumentChanged = true;
  Relayout();
  if (OnChange) OnChange(this);
}

void TZantMarkdownViewer::AddChunk(const std::string& aChunk) {
  std::string text = FLines->Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  text += aChunk;
  // The handler is set aside as in SetText. The steps of Reparse follow here without its OnChange
  // call, so appended text does not notify the viewer's OnChange.
  auto saved = std::move(FLines->OnChange);
  FLines->OnChange = nullptr;
  FLines->SetText(text);
  FLines->OnChange = std::move(saved);
  FDocument.reset();
  FDocument = FParser->Parse(rtl::Utf8ToUtf16(FLines->Text()));
  FDocumentChanged = true;
  Relayout();
  // Needs the real total height, so each chunk lays the document out to its end as well as parsing
  // it anew.
  ScrollToBottom();
}

// Leaves an empty document node rather than null. FBasePath is kept, and the viewer's OnChange is
// not called.
void TZantMarkdownViewer::ClearContent() {
  auto saved = std::move(FLines->OnChange);
  FLines->OnChange = nullptr;
  FLines->Clear();
  FLines->OnChange = std::move(saved);
  FDocument = std::make_unique<TMdNode>(ntDocument, nullptr);
  FDocumentChanged = true;
  FImageCache.clear();
  Relayout();
}

void TZantMarkdownViewer::LoadFromFile(const std::string& aFileName) {
  // Expanded to an absolute folder, so a later change of the current directory does not affect
  // images. It is set before SetText because laying out the new text may already resolve them.
  FBasePath = rtl::IncludeTrailingPathDelimiter(rtl::ExtractFilePath(rtl::ExpandFileName(aFileName)));
  // The cache is keyed by the source text as written, so "logo.png" from the previous file's
  // folder would otherwise be shown for this one.
  FImageCache.clear();
  // The file is read whole, so a writer that appends meanwhile is not blocked; a byte-order mark names the
  // encoding, UTF-8 otherwise.
  SetText(rtl::ReadFileText(aFileName));
}

// ---- style, layout and scrolling -----------------------------------------------------------------------------

void TZantMarkdownViewer::StyleChanged(TObject*) { Relayout(); }

void TZantMarkdownViewer::SetBorderStyle(TMdBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  // CreateParams reads the border only while a window is being created, so an existing window has
  // to be rebuilt to show the change.
  RecreateWnd();
}

void TZantMarkdownViewer::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_VSCROLL | WS_CLIPCHILDREN;
  if (FBorderStyle == TMdBorderStyle::bsSingle) params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TZantMarkdownViewer::CreateWnd() {
  TCustomControl::CreateWnd();
  // The first size message of the new window.
  Relayout();
}

void TZantMarkdownViewer::Resize() {
  TCustomControl::Resize();
  Relayout();
}

// A bitmap of one pixel is enough, since the canvas is only measured with. It is made on first use
// and kept.
TCanvas* TZantMarkdownViewer::MeasureCanvas() {
  if (!FMeasure) FMeasure = std::make_unique<TBitmap>(1, 1);
  return FMeasure->Canvas();
}

// Replaces the layout, then brings position, scroll bar and buffer in line with it. Without a
// window it returns early and leaves FDocumentChanged set, so the call from CreateWnd still treats
// the document as new. For a new document at position 0 in a client area 300 high, the first pass
// is asked to reach 600.
void TZantMarkdownViewer::Relayout() {
  if (!HandleAllocated()) return;
  std::unique_ptr<TMdRenderedLayout> previous = std::move(FLayout);
  if (FDocumentChanged) {
    // A new document: what the first pages show is laid out now, the rest once it is painted.
    FLayout.reset(FRenderer->LayoutTop(MeasureCanvas(), FDocument.get(), ClientWidth(), CurrentPPI(),
                                       FScrollPos + 2 * std::max(ClientHeight(), 0)));
  } else {
    // The same document again (a new width, style or resolution): the layout keeps what does not depend on it.
    FLayout.reset(FRenderer->Layout(MeasureCanvas(), FDocument.get(), ClientWidth(), CurrentPPI(), previous.get()));
  }
  // Freed only now because Layout may read from it while building its successor.
  previous.reset();
  FDocumentChanged = false;
  ClampScroll();
  UpdateScrollBar();
  InvalidateBuffer();
}

// ClampScroll may call back into this method with no block limit. That nesting ends because the
// layout is then complete and both methods skip the work. A step that leaves blocks over queues
// the next one.
void TZantMarkdownViewer::CompleteLayout(int32_t aBlocks) {
  if (!FLayout || FLayout->IsComplete()) return;
  const int32_t scroll = FScrollPos;
  FRenderer->Complete(MeasureCanvas(), FLayout.get(), FDocument.get(), aBlocks);
  ClampScroll();
  UpdateScrollBar();
  // What was painted came from the exact part and stays right, unless the position had to move.
  if (FScrollPos != scroll) InvalidateBuffer();
  QueueLayoutRest();
}

void TZantMarkdownViewer::QueueLayoutRest() {
  // In slices, so that input between them is not kept waiting.
  if (FLayout && !FLayout->IsComplete() && !FRestQueued)
    FRestQueued = rtl::TThread::ForceQueue(this, [this] {
      // Cleared before the step runs; were it still set, QueueLayoutRest at the end of
      // CompleteLayout would queue nothing and the chain would stop. With 5000 blocks left, the
      // steps take 2000, 2000 and 1000. If something else has completed the layout meanwhile, the
      // step returns at once.
      FRestQueued = false;
      CompleteLayout(kLayoutSlice);
    });
}

// Const to callers, yet it may finish the layout and move the scroll position, so the cost of a
// long document can fall on this getter.
const TMdRenderedLayout* TZantMarkdownViewer::Layout() const {
  const_cast<TZantMarkdownViewer*>(this)->CompleteLayout();
  return FLayout.get();
}

const TMdScrollBarInfo& TZantMarkdownViewer::ScrollBar() const {
  const_cast<TZantMarkdownViewer*>(this)->CompleteLayout();
  return FScrollBar;
}

void TZantMarkdownViewer::ClampScroll() {
  // An estimated height is good enough unless the position would be cut back by it.
  if (FLayout && !FLayout->IsComplete() && FScrollPos > std::max(FLayout->TotalHeight() - ClientHeight(), 0))
    CompleteLayout();
  int total = FLayout ? FLayout->TotalHeight() : 0;
  // The inner max keeps the upper bound from going negative. With a total of 1000 and a client
  // height of 300 the last position is 700; with a total of 200 it is 0.
  FScrollPos = std::clamp(FScrollPos, 0, std::max(total - ClientHeight(), 0));
}

// The record is filled before the window check, so ScrollBar() has values even without a window.
void TZantMarkdownViewer::UpdateScrollBar() {
  FScrollBar.Max = FLayout ? FLayout->TotalHeight() : 0;
  FScrollBar.Page = ClientHeight();
  FScrollBar.Position = FScrollPos;
  FScrollBar.Enabled = FScrollBar.Max > FScrollBar.Page;
  if (!HandleAllocated()) return;
  SCROLLINFO si;
  // SIF_DISABLENOSCROLL disables the bar instead of hiding it. Hiding would widen the client area
  // and so force another layout.
  si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = FScrollBar.Max;
  // nPage is unsigned, so a negative height would turn into a huge page.
  si.nPage = static_cast<UINT>(std::max(FScrollBar.Page, 0));
  si.nPos = FScrollBar.Position;
  TWinControl::SetScrollInfo(SB_VERT, si, true);
}

// For changes to what the buffer shows. Selection changes call Invalidate alone, which reuses the
// buffer.
void TZantMarkdownViewer::InvalidateBuffer() {
  FBufferValid = false;
  Invalidate();
}

// Accepts values out of range: the End key passes the total height, and ClampScroll turns 1000
// into 700 when 300 are visible.
void TZantMarkdownViewer::SetScrollPos(int32_t value) {
  if (value == FScrollPos) return;
  FScrollPos = value;
  ClampScroll();
  UpdateScrollBar();
  InvalidateBuffer();
}

// ---- painting ------------------------------------------------------------------------------------------------

void TZantMarkdownViewer::Paint() {
  const int w = ClientWidth(), h = ClientHeight();
  if (w <= 0 || h <= 0) return;
  if (FBuffer->Width() != w || FBuffer->Height() != h) {
    FBuffer->SetSize(w, h);
    FBufferValid = false;
  }
  // Only a fresh drawing needs exact positions. When the view reaches below the part already laid
  // out exactly, the whole rest is laid out before painting.
  if (!FBufferValid && !FLayout->IsComplete() && FScrollPos + h > FLayout->ExactBottom()) CompleteLayout();
  if (!FBufferValid) {
    TCanvas* bc = FBuffer->Canvas();
    TCustomStyleServices* style = StyleServices();
    bc->Brush()->SetStyle(bsSolid);
    bc->Brush()->SetColor(style->IsSystemStyle() ? Color() : style->GetSystemColor(clWindow));
    bc->FillRect(TRect{0, 0, w, h});
    if (FDocument && FDocument->ChildCount() > 0)
      FRenderer->Paint(bc, FLayout.get(), FDocument.get(), FScrollPos, TRect{0, 0, w, h}, w);
    FBufferValid = true;
    // The remaining layout is queued after the first pages are drawn, so they do not wait for it.
    QueueLayoutRest();
  }
  Canvas()->Draw(0, 0, FBuffer.get());
  // Drawn on the window and not into the buffer, so dragging a selection never renders the
  // document again.
  if (FHasSelection && FSelStart != FSelEnd) FLayout->PaintSelection(Canvas(), FSelStart, FSelEnd, FScrollPos);
}

void TZantMarkdownViewer::Loaded() {
  TCustomControl::Loaded();
  if (ComponentState().Contains(csDesigning)) return;
  TCustomStyleServices* style = StyleServices();
  if (style->IsSystemStyle()) return;
  // A luminance under 128 selects the dark defaults. Nothing is applied in the designer or under
  // the system style.
  FStyle->ApplyThemeDefaults(MdLuminance(style->GetSystemColor(clWindow)) < 128);
}

// ---- input -------------------------------------------------------------------------------------------------

void TZantMarkdownViewer::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      TCustomControl::WndProc(m);
      // Without this flag a dialog would use the arrow keys to move the focus, and KeyDown would
      // not see them.
      m.Result |= DLGC_WANTARROWS;
      return;
    case WM_VSCROLL: {
      CompleteLayout();
      const int code = LOWORD(m.WParam);
      const int total = FLayout ? FLayout->TotalHeight() : 0;
      switch (code) {
        case SB_LINEUP: SetScrollPos(FScrollPos - 20); break;
        case SB_LINEDOWN: SetScrollPos(FScrollPos + 20); break;
        case SB_PAGEUP: SetScrollPos(FScrollPos - ClientHeight()); break;
        case SB_PAGEDOWN: SetScrollPos(FScrollPos + ClientHeight()); break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: SetScrollPos(static_cast<int16_t>(HIWORD(m.WParam))); break;
        case SB_TOP: SetScrollPos(0); break;
        case SB_BOTTOM: SetScrollPos(total); break;
        default: break;
      }
      m.Result = 0;
      return;
    }
    case WM_LBUTTONDBLCLK: {
      // The base handler goes first, since a MouseDown it raises clears the selection that
      // SelectWordAt is about to make.
      TCustomControl::WndProc(m);
      if (Enabled()) SelectWordAt(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    }
    default: TCustomControl::WndProc(m);
  }
}

bool TZantMarkdownViewer::DoMouseWheel(TShiftState, int wheelDelta, TPoint) {
  // One wheel notch of 120 scrolls 30 pixels; a positive delta moves towards the top.
  SetScrollPos(FScrollPos - wheelDelta / 4);
  return true;
}

void TZantMarkdownViewer::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  CompleteLayout();
  const int total = FLayout ? FLayout->TotalHeight() : 0;
  if (shift.Contains(ssCtrl)) {
    if (key == 'A') {
      FSelStart = 0;
      // The end is the index of the last entry, not one past it. An empty map gives -1, and
      // FHasSelection then stays false.
      FSelEnd = static_cast<int32_t>(FLayout->CharMap().size()) - 1;
      FHasSelection = !FLayout->CharMap().empty();
      Invalidate();
    } else if (key == 'C') {
      if (FHasSelection) CopyToClipboard();
    }
    // Every Ctrl combination ends here, so Ctrl+Home or Ctrl+Down does not scroll.
    return;
  }
  switch (key) {
    case VK_UP: SetScrollPos(FScrollPos - 20); break;
    case VK_DOWN: SetScrollPos(FScrollPos + 20); break;
    case VK_PRIOR: SetScrollPos(FScrollPos - ClientHeight()); break;
    case VK_NEXT: case VK_SPACE: SetScrollPos(FScrollPos + ClientHeight()); break;
    case VK_HOME: SetScrollPos(0); break;
    case VK_END: SetScrollPos(total); break;
    case VK_ESCAPE:
      FHasSelection = false;
      FSelecting = false;
      Invalidate();
      break;
    default: break;
  }
}

void TZantMarkdownViewer::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (CanFocus()) SetFocus();
  // Mouse positions are relative to the window and the layout's to the document: y 40 at scroll
  // position 500 looks up 540.
  int i = FLayout->FindCharAtPos(x, y + FScrollPos);
  if (i < 0) return;
  FSelStart = FSelEnd = i;
  FSelecting = true;
  // A press alone selects nothing. Only a move to another character sets the flag, which is how
  // MouseUp tells a click from a drag.
  FHasSelection = false;
  Invalidate();
}

void TZantMarkdownViewer::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (FSelecting) {
    int i = FLayout->FindCharAtPos(x, y + FScrollPos);
    if (i >= 0 && i != FSelEnd) {
      FSelEnd = i;
      FHasSelection = true;
      Invalidate();
    }
    SetCursor(x < 0 ? crDefault : crIBeam);
  } else {
    SetCursor(FRenderer->HitTest(FLayout.get(), x, y + FScrollPos).IsLink ? crHandPoint : crIBeam);
  }
}

void TZantMarkdownViewer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  FSelecting = false;
  if (FHasSelection) return;  // a drag never opens a link
  LinkClick(x, y);
}

void TZantMarkdownViewer::SelectWordAt(int x, int y) {
  if (CanFocus()) SetFocus();
  const auto& map = FLayout->CharMap();
  if (map.empty()) return;
  int i = FLayout->FindCharAtPos(x, y + FScrollPos);
  if (i < 0) return;
  i = std::min<int>(i, static_cast<int>(map.size()) - 1);
  const std::u16string& text = FLayout->PlainText();
  // start and end are 1-based and inclusive, while text is 0-based: text[start - 2] is the
  // character before the word and text[end] the one after it. In "an old map", a double-click on
  // the "l" has c = 5 and widens to start 4, end 6.
  int c = map[i].CharIndex;  // 1-based
  int start = c, end = c;
  while (start > 1 && IsWordChar(text[start - 2])) --start;
  while (end < static_cast<int>(text.size()) && IsWordChar(text[end])) ++end;
  // Turns the text range back into map entries, the unit of FSelStart and FSelEnd. Both searches
  // rely on CharIndex ascending through the map.
  int first = -1, last = -1;
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k].CharIndex >= start) {
      first = static_cast<int>(k);
      break;
    }
  for (size_t k = map.size(); k-- > 0;)
    if (map[k].CharIndex <= end) {
      last = static_cast<int>(k);
      break;
    }
  if (first < 0 || last < 0 || first > last) return;
  FSelStart = first;
  FSelEnd = last;
  FHasSelection = true;
  // Ends the drag the press began, so small mouse moves before the release do not change the word
  // selection.
  FSelecting = false;
  Invalidate();
}

std::string TZantMarkdownViewer::SelectedText() const {
  return rtl::Utf16ToUtf8(FLayout->GetSelectedText(FSelStart, FSelEnd));
}

void TZantMarkdownViewer::CopyToClipboard() {
  std::string s = SelectedText();
  if (!s.empty()) Clipboard()->SetAsText(s);
}

void TZantMarkdownViewer::LinkClick(int x, int y) {
  TMdHitTestResult hit = FRenderer->HitTest(FLayout.get(), x, y + FScrollPos);
  if (!hit.IsLink) return;
  // Copied before the handler runs, so nothing below depends on the layout if the handler loads
  // another document.
  std::string url = rtl::Utf16ToUtf8(hit.URL);
  bool handled = false;
  if (OnLinkClick) OnLinkClick(this, url, handled);
  // Document text comes from outside: only web and mail addresses reach the shell.
  if (!handled && MdIsShellSafeURL(url)) ShellExecute(HandleAllocated() ? Handle() : nullptr, "open", url, "", "", 1);
}

// ---- images ------------------------------------------------------------------------------------------------

namespace {

// The extension alone picks the decoder, in any case: ".JPG" is read as JPEG. A missing file,
// another extension or a failed load gives null, so one bad image does not interrupt the layout.
std::unique_ptr<TGraphic> LoadImageFile(const std::string& path) {
  if (!rtl::FileExists(path)) return nullptr;
  std::string ext = rtl::LowerCase(rtl::ExtractFileExt(path));
  std::unique_ptr<TGraphic> g;
  if (ext == ".png") g = std::make_unique<TPngImage>();
  else if (ext == ".jpg" || ext == ".jpeg") g = std::make_unique<TJPEGImage>();
  else if (ext == ".bmp") g = std::make_unique<TBitmap>();
  else if (ext == ".gif") g = std::make_unique<TGIFImage>();
  else return nullptr;
  try {
    g->LoadFromFile(path);
  } catch (...) {
    return nullptr;
  }
  return g;
}

}  // namespace

// Tries the cache, the OnImageRequest handler, the document's folder and finally the path as
// written. Failures are not cached, so the handler and the disk are asked again next time. The
// cache owns the result; the returned pointer is valid until the cache is cleared.
TGraphic* TZantMarkdownViewer::ResolveImage(const std::u16string& aSrc) {
  auto it = FImageCache.find(aSrc);
  if (it != FImageCache.end()) return it->second.get();
  const std::string src = rtl::Utf16ToUtf8(aSrc);
  TGraphic* requested = nullptr;
  if (OnImageRequest) OnImageRequest(this, src, requested);
  std::unique_ptr<TGraphic> g(requested);
  if (!g && !FBasePath.empty()) g = LoadImageFile(rtl::CombinePath(FBasePath, src));
  if (!g) g = LoadImageFile(src);
  if (!g) return nullptr;
  TGraphic* raw = g.get();
  FImageCache.emplace(aSrc, std::move(g));
  return raw;
}

// ---- published properties ----------------------------------------------------------------------------------

namespace {

using V = TZantMarkdownViewer;

const TPropertyTable& ViewerPropertyTable() {
  static TPropertyTable table(
      "TZantMarkdownViewer", &WinControlPropertyTable, &IsInstanceOf<V>,
      {props::String<V>("Text", &V::Text, &V::SetText),
       props::Strings<V>("Lines", &V::Lines, &V::SetLines),
       props::Object<V, TMdRenderStyle>("Style", "TMdRenderStyle", &V::Style, &V::SetStyle),
       props::Enum<V>("BorderStyle", "TBorderStyle", {"bsNone", "bsSingle"}, &V::BorderStyle, &V::SetBorderStyle),
       props::Integer<V>("ScrollPos", &V::ScrollPos, &V::SetScrollPos)});
  return table;
}

// Builds the table while the module starts; the function-local static makes that independent of
// the order in which other globals are initialized.
const bool kViewerTable = (ViewerPropertyTable(), true);

// So that an application style also draws the viewer's scroll bar and edge; undone when the module unloads.
struct TScrollingHookRegistration {
  TScrollingHookRegistration() { TStyleEngine::RegisterStyleHook("TZantMarkdownViewer", &TScrollingStyleHook::Create); }
  ~TScrollingHookRegistration() {
    TStyleEngine::UnRegisterStyleHook("TZantMarkdownViewer", &TScrollingStyleHook::Create);
  }
} GScrollingHookRegistration;

}  // namespace

}  // namespace zant::complib

// Tests of the Markdown viewer: re-parse and re-layout triggers, scrolling, selection, copying, links, images.
#include "Zant.CompLib.Markdown.Viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>

#include "StyleTestUtil.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"
#include "vcl/Clipbrd.h"
#include "vcl/Forms.h"
#include "vcl/ShellApi.h"
#include "vcl/Styles.h"

namespace zant::complib {
namespace {

using namespace vcl;
using mdtest::TChangeCounter;

// Drives a real viewer inside a form: tests set text, send key, mouse and scroll input, then read
// back the layout, the scroll position, the selection, the clipboard and the recorded shell calls.
// The fixture connects a change counter and can leave the form hidden, because layout waits for a
// window. Character and link rectangles are in document coordinates, so the scroll position has to
// be subtracted before they serve as mouse points. Several tests compare the viewer with a layout
// made separately by TMdRenderer from the same document, style, width and resolution.
struct TViewerFixture {
  TForm* Form = CreateForm<TForm>(nullptr);
  TZantMarkdownViewer* Viewer = new TZantMarkdownViewer(Form);
  TChangeCounter Changes;
  explicit TViewerFixture(bool show = true) {
    Form->SetBounds(0, 0, 500, 400);
    Viewer->SetParent(Form);
    Viewer->SetBounds(0, 0, 400, 300);
    // Connected before any text is set, so the first SetText of a test already counts.
    Viewer->OnChange = Changes.Event();
    if (show) Form->Show();
    // The shell log is shared by the whole process, so each fixture starts it empty.
    ClearShellExecuteLog();
  }
  // The form owns the viewer, so freeing the form frees both.
  ~TViewerFixture() { Form->Free(); }
  // Repaints before handing out the layout, so callers read what the paint recorded, such as the
  // link rectangles. The reference belongs to the viewer.
  const TMdRenderedLayout& Painted() {
    Viewer->Repaint();
    return *Viewer->Layout();
  }
  // The centre of a character's cell in client coordinates.
  TPoint CharPoint(int index) {
    // The index counts entries of the character map, and at() throws when it is past the end. A
    // cell from 500 to 520 at scroll position 400 gives the client y 510 - 400 = 110.
    const TRect& r = Viewer->Layout()->CharMap().at(index).Rect;
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - Viewer->ScrollPos()};
  }
};

std::string ManyParagraphs(int n) {
  std::string s;
  // The empty line after each text makes it a block of its own, so n texts give n paragraphs.
  for (int i = 0; i < n; ++i) s += "paragraph " + std::to_string(i) + "\r\n\r\n";
  return s;
}

TEST(TZantMarkdownViewer, TextParsesAtOnceAndLaysOutWhenTheWindowExists) {
  TViewerFixture f(false);
  f.Viewer->SetText("# Title\r\n\r\nbody");
  EXPECT_EQ(f.Changes.Count, 1);
  EXPECT_EQ(f.Viewer->Document()->ChildCount(), 2);
  EXPECT_EQ(f.Viewer->Layout()->TotalHeight(), 0) << "no window yet";
  f.Form->Show();
  EXPECT_GT(f.Viewer->Layout()->TotalHeight(), 0);
  EXPECT_EQ(f.Viewer->Layout()->BlockRects().size(), 2u);
  // A style change and a size change lay out again.
  int before = f.Viewer->Layout()->TotalHeight();
  f.Viewer->Style()->SetParagraphSpacing(20);
  EXPECT_GT(f.Viewer->Layout()->TotalHeight(), before);
  f.Viewer->SetText(ManyParagraphs(3));
  int wide = f.Viewer->Layout()->TotalHeight();
  // At 60 pixels the paragraphs have to wrap, so the same text becomes taller.
  f.Viewer->SetWidth(60);
  EXPECT_GT(f.Viewer->Layout()->TotalHeight(), wide);
}

// Edits through Lines and text arriving through AddChunk both change the document, but only the
// first kind fires OnChange. The three added lines have no empty line between them, so they form
// one paragraph.
TEST(TZantMarkdownViewer, LinesReparseEveryEditButChunksDoNotNotify) {
  TViewerFixture f;
  f.Viewer->Lines()->Add("one");
  f.Viewer->Lines()->Add("two");
  f.Viewer->Lines()->Add("three");
  EXPECT_EQ(f.Changes.Count, 3);
  EXPECT_EQ(f.Viewer->Document()->ChildCount(), 1);

  TViewerFixture g;
  g.Viewer->SetText("a");
  // SetText has counted one change already; the reset leaves only what AddChunk and ClearContent
  // would add.
  g.Changes.Count = 0;
  g.Viewer->AddChunk("b");
  EXPECT_EQ(g.Changes.Count, 0);
  ASSERT_EQ(g.Viewer->Lines()->Count(), 1);
  // A chunk continues the last line and does not start a new one: "a" and "b" become "ab".
  EXPECT_EQ(g.Viewer->Lines()->Strings(0), "ab");
  g.Viewer->ClearContent();
  EXPECT_EQ(g.Changes.Count, 0);
  EXPECT_EQ(g.Viewer->Document()->ChildCount(), 0);
}

TEST(TZantMarkdownViewer, SelectAllAndCopy) {
  TViewerFixture f;
  f.Viewer->SetText("Head\r\n\r\n| a | b |\r\n|---|---|\r\n\r\n```\r\ncode\r\n```\r\n\r\nend");
  f.Painted();
  Clipboard()->Clear();
  input::KeyDown(f.Viewer, 'A', {ssCtrl});
  input::KeyDown(f.Viewer, 'C', {ssCtrl});
  // Cells are separated by a tab. The expected text has an empty line where the fenced block
  // stood, and the code itself is not part of the copy.
  EXPECT_EQ(Clipboard()->AsText(), "Head\r\na\tb\r\n\r\nend");
  input::KeyDown(f.Viewer, VK_ESCAPE);
  EXPECT_FALSE(f.Viewer->HasSelection());
  // Emptied first, so that a copy without a selection would show up as new text on the clipboard.
  Clipboard()->Clear();
  input::KeyDown(f.Viewer, 'C', {ssCtrl});
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
}

// The viewer paints only what it shows and builds the character map when a selection needs it. After resizes
// at a scroll position far down, the layout is the one a fresh layout gives, a drag there selects what lies
// under the pointer, and Ctrl+A copies the whole document.
TEST(TZantMarkdownViewer, ResizesAndSelectionsFarDownMatchAFreshLayout) {
  TViewerFixture f;
  std::string md;
  for (int i = 0; i < 300; ++i)
    md += "Paragraph " + std::to_string(i) + " with **some** words and a [link](https://a.test/" + std::to_string(i) +
          ") that wrap in the view\r\n\r\n";
  f.Viewer->SetText(md);
  f.Painted();
  // Three quarters down leaves many blocks both above and below the view.
  f.Viewer->SetScrollPos(f.Viewer->Layout()->TotalHeight() * 3 / 4);
  f.Painted();
  // The widths go down and then up again, with a paint after each, so an error left by one resize
  // would carry into the next. The comparison below uses the last width, 330.
  for (int width : {390, 380, 250, 330}) {
    f.Viewer->SetBounds(0, 0, width, 300);
    f.Painted();
  }
  const int w = f.Viewer->ClientWidth(), h = f.Viewer->ClientHeight(), scroll = f.Viewer->ScrollPos();
  // Guards the test itself: had the resizes sent the view back to the top, the checks below would
  // no longer cover the far-down case.
  ASSERT_GT(scroll, 1000);
  TMdRenderer renderer(f.Viewer->Style());
  TBitmap measure(1, 1), page(w, h);
  // The reference layout uses the viewer's own document, style, client width and resolution, so a
  // difference can only come from how the viewer reached its layout.
  std::unique_ptr<TMdRenderedLayout> fresh(
      renderer.Layout(measure.Canvas(), f.Viewer->Document(), w, f.Viewer->CurrentPPI()));
  const TMdRenderedLayout& shown = *f.Viewer->Layout();
  ASSERT_EQ(shown.TotalHeight(), fresh->TotalHeight());
  ASSERT_EQ(shown.BlockRects().size(), fresh->BlockRects().size());
  for (size_t i = 0; i < shown.BlockRects().size(); ++i)
    ASSERT_EQ(shown.BlockRects()[i].Rect, fresh->BlockRects()[i].Rect) << i;
  // The reference is painted at the same scroll position before the link counts are compared, so
  // both layouts have been through a paint of the same part.
  renderer.Paint(page.Canvas(), fresh.get(), f.Viewer->Document(), scroll, TRect{0, 0, w, h}, w);
  ASSERT_EQ(shown.LinkRects().size(), fresh->LinkRects().size());

  input::MouseDown(f.Viewer, mbLeft, 20, 30);
  input::MouseMove(f.Viewer, 200, 60, {ssLeft});
  input::MouseUp(f.Viewer, mbLeft, 200, 60);
  // FindCharAtPos takes document coordinates, so the scroll position is added to the mouse y: with
  // a scroll of 2000 the drag runs from y 2030 to 2060.
  const std::u16string expected =
      fresh->GetSelectedText(fresh->FindCharAtPos(20, scroll + 30), fresh->FindCharAtPos(200, scroll + 60));
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(f.Viewer->SelectedText(), rtl::Utf16ToUtf8(expected));

  Clipboard()->Clear();
  input::KeyDown(f.Viewer, 'A', {ssCtrl});
  input::KeyDown(f.Viewer, 'C', {ssCtrl});
  // Both ends of the range are inclusive, hence size - 1: ten characters are 0 to 9.
  const std::u16string all = fresh->GetSelectedText(0, static_cast<int32_t>(fresh->CharMap().size()) - 1);
  EXPECT_EQ(Clipboard()->AsText(), rtl::Utf16ToUtf8(all));
  // These are the first 12 characters of the document, which shows that the copy starts at the top
  // and not at the visible part.
  EXPECT_EQ(all.substr(0, 12), u"Paragraph 0 ");
  EXPECT_EQ(shown.PlainText(), fresh->PlainText());
}

// A new document is laid out for its first pages at once and to its end in steps queued behind the first
// paint (or as soon as anything needs it): the picture does not change when the rest is laid out, and the
// scroll bar then spans the whole document.
TEST(TZantMarkdownViewer, NewDocumentsAreLaidOutToTheEndAfterTheFirstPaint) {
  TViewerFixture f;
  std::string md;
  // More blocks than one step lays out, of lengths that differ, so that no estimate is right by chance.
  for (int i = 0; i < 2500; ++i) {
    md += "Paragraph " + std::to_string(i);
    // Whole-number division sets the length: paragraphs 0 to 99 get no extra words, paragraph 2499
    // gets 24 repeats.
    for (int k = 0; k < i / 100; ++k) md += " with words that wrap";
    md += "\r\n\r\n";
  }
  f.Viewer->SetText(md);
  // This picture is taken before any queued message runs, so it shows the viewer with only its
  // first pages laid out.
  TBitmap first(f.Viewer->Width(), f.Viewer->Height());
  f.Viewer->PaintTo(*first.Canvas(), 0, 0);
  TMdRenderer renderer(f.Viewer->Style());
  TBitmap measure(1, 1);
  std::unique_ptr<TMdRenderedLayout> fresh(
      renderer.Layout(measure.Canvas(), f.Viewer->Document(), f.Viewer->ClientWidth(), f.Viewer->CurrentPPI()));
  // Reads the range from the scroll bar. Layout() is left alone until the bar is right, since
  // asking for the layout may itself complete it and hide the steps under test.
  auto barMax = [&] {
    SCROLLINFO si{};
    si.fMask = SIF_ALL;
    EXPECT_TRUE(f.Viewer->GetScrollInfo(SB_VERT, si));
    return si.nMax;
  };
  EXPECT_NE(barMax(), fresh->TotalHeight());
  // The step the paint queued.
  rtl::MainLoop::ProcessMessages();
  // One round of messages must not finish the work; otherwise the document would be too short to
  // need several steps.
  EXPECT_NE(barMax(), fresh->TotalHeight());
  // Runs the queue until the bar spans the full height, and fails if that does not happen.
  EXPECT_TRUE(rtl::MainLoop::PumpUntil([&] { return barMax() == fresh->TotalHeight(); }));
  EXPECT_EQ(f.Viewer->Layout()->TotalHeight(), fresh->TotalHeight());
  ASSERT_EQ(f.Viewer->Layout()->BlockRects().size(), fresh->BlockRects().size());
  for (size_t i = 0; i < fresh->BlockRects().size(); ++i)
    ASSERT_EQ(f.Viewer->Layout()->BlockRects()[i].Rect, fresh->BlockRects()[i].Rect) << i;
  TBitmap after(f.Viewer->Width(), f.Viewer->Height());
  f.Viewer->PaintTo(*after.Canvas(), 0, 0);
  // Each unequal pixel adds one, so 0 means that the two pictures are identical.
  int differing = 0;
  for (int y = 0; y < first.Height(); ++y)
    for (int x = 0; x < first.Width(); ++x) differing += first.PixelColor(x, y) != after.PixelColor(x, y);
  EXPECT_EQ(differing, 0);
  // The end of a document laid out only at its top.
  f.Viewer->SetText(md + "the last line");
  // The bottom is known only once the whole text is laid out, so this call has to finish the
  // layout before it can scroll.
  f.Viewer->ScrollToBottom();
  EXPECT_EQ(f.Viewer->ScrollPos(), f.Viewer->Layout()->TotalHeight() - f.Viewer->ClientHeight());
}

TEST(TZantMarkdownViewer, ScrollingFollowsTheInputTable) {
  TViewerFixture f;
  f.Viewer->SetText(ManyParagraphs(60));
  const int total = f.Viewer->Layout()->TotalHeight(), page = f.Viewer->ClientHeight();
  ASSERT_GT(total, 2 * page);
  // The furthest position shows the last page in full: a height of 1000 in a view of 300 gives
  // 700.
  const int last = total - page;
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    int Expect;
  };
  TZantMarkdownViewer* v = f.Viewer;
  // The steps run in order and each starts where the one before it stopped. After "home" at 0, a
  // line down gives 20 and a page down on the bar gives 20 + page, while the thumb sets the
  // position 77 directly.
  const TStep steps[] = {
      {"wheel toward the user", [&] { input::MouseWheel(v, -120, 5, 5); }, 30},
      {"wheel away", [&] { input::MouseWheel(v, 120, 5, 5); }, 0},
      {"wheel never below 0", [&] { input::MouseWheel(v, 120, 5, 5); }, 0},
      {"down key", [&] { input::KeyDown(v, VK_DOWN); }, 20},
      {"up key", [&] { input::KeyDown(v, VK_UP); }, 0},
      {"page down", [&] { input::KeyDown(v, VK_NEXT); }, page},
      {"space", [&] { input::KeyDown(v, VK_SPACE); }, 2 * page},
      {"page up", [&] { input::KeyDown(v, VK_PRIOR); }, page},
      {"end", [&] { input::KeyDown(v, VK_END); }, last},
      {"home", [&] { input::KeyDown(v, VK_HOME); }, 0},
      {"line down", [&] { input::Scroll(v, true, SB_LINEDOWN); }, 20},
      {"page down bar", [&] { input::Scroll(v, true, SB_PAGEDOWN); }, 20 + page},
      {"thumb", [&] { input::Scroll(v, true, SB_THUMBTRACK, 77); }, 77},
      {"bottom", [&] { input::Scroll(v, true, SB_BOTTOM); }, last},
      {"ctrl does not scroll", [&] { input::KeyDown(v, VK_HOME, {ssCtrl}); }, last},
      {"top", [&] { input::Scroll(v, true, SB_TOP); }, 0},
  };
  for (const TStep& s : steps) {
    s.Act();
    EXPECT_EQ(v->ScrollPos(), s.Expect) << s.Name;
    // The bar has to follow the view whichever input moved it, so both are checked after each
    // step.
    EXPECT_EQ(v->ScrollBar().Position, s.Expect) << s.Name;
  }
  // Max is the whole document height, not the last position that can be reached, which is one page
  // less.
  EXPECT_EQ(v->ScrollBar().Max, total);
  EXPECT_TRUE(v->ScrollBar().Enabled);
  // Windows asks a control this before it uses the arrow keys to move the focus; without the flag
  // the keys would not reach the viewer.
  EXPECT_EQ(v->Perform(WM_GETDLGCODE) & DLGC_WANTARROWS, DLGC_WANTARROWS);

  TViewerFixture s;
  s.Viewer->SetText("short");
  s.Viewer->ScrollToBottom();
  // For a text shorter than the view, height minus page is negative, so the position has to stop
  // at 0.
  EXPECT_EQ(s.Viewer->ScrollPos(), 0);
  EXPECT_FALSE(s.Viewer->ScrollBar().Enabled);
}

// Keeps the last address it was given and answers with Handle, so a test can choose whether the
// viewer goes on to the shell.
struct TLinkHandler {
  std::string URL;
  bool Handle = false;
  void Click(TObject*, const std::string& url, bool& handled) {
    URL = url;
    handled = Handle;
  }
};

TEST(TZantMarkdownViewer, LinkClicksOpenOnlySafeAddresses) {
  TViewerFixture f;
  f.Viewer->SetText(ManyParagraphs(40) + "[site](https://example.test/a) [bad](file:///etc/passwd) "
                    "[js](javascript:alert(1)) [mail](mailto:a@b.test)\r\n\r\n" + ManyParagraphs(20));
  // Scrolled so that the links, far below the first page, are in view.
  const int scroll = f.Viewer->Layout()->BlockRects().at(40).Rect.Top - 100;
  ASSERT_GT(scroll, f.Viewer->ClientHeight());
  f.Viewer->SetScrollPos(scroll);
  // The 20 paragraphs after the links leave room below, so the position is reached exactly and
  // centre() can subtract it.
  ASSERT_EQ(f.Viewer->ScrollPos(), scroll);
  const auto& links = f.Painted().LinkRects();
  ASSERT_EQ(links.size(), 4u);
  auto centre = [&](int i) {
    const TRect& r = links[i].Rect;
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - scroll};
  };
  // All four links show the hand, including those whose click opens nothing.
  for (int i = 0; i < 4; ++i) {
    input::MouseMove(f.Viewer, centre(i).X, centre(i).Y);
    EXPECT_EQ(f.Viewer->Cursor(), crHandPoint);
    input::Click(f.Viewer, centre(i).X, centre(i).Y);
  }
  auto log = ShellExecuteLog();
  // Four clicks leave two entries: the https and mailto links, numbers 0 and 3. The file and
  // javascript links do not reach the shell.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].File, "https://example.test/a");
  EXPECT_EQ(log[0].Operation, "open");
  EXPECT_EQ(log[1].File, "mailto:a@b.test");
  input::MouseMove(f.Viewer, 2, 2);
  EXPECT_EQ(f.Viewer->Cursor(), crIBeam);

  // A handler sees every address first; setting aHandled keeps the shell out.
  TLinkHandler h;
  h.Handle = true;
  f.Viewer->OnLinkClick = TMdLinkClickEvent::Bind<&TLinkHandler::Click>(&h);
  // Drops the two entries from the loop above, so an empty log now means that the handler stopped
  // the call.
  ClearShellExecuteLog();
  input::Click(f.Viewer, centre(0).X, centre(0).Y);
  EXPECT_EQ(h.URL, "https://example.test/a");
  EXPECT_TRUE(ShellExecuteLog().empty());
  // Without a handler, only the drag itself can keep the shell from being called in the next
  // check.
  f.Viewer->OnLinkClick = nullptr;

  // A drag that ends on a link selects and does not open.
  TPoint start = centre(1);
  input::MouseDown(f.Viewer, mbLeft, start.X, start.Y);
  input::MouseMove(f.Viewer, centre(0).X, centre(0).Y, {ssLeft});
  input::MouseUp(f.Viewer, mbLeft, centre(0).X, centre(0).Y);
  EXPECT_TRUE(f.Viewer->HasSelection());
  EXPECT_TRUE(ShellExecuteLog().empty());
}

// Looks for an inverted rectangle, the mark of a highlighted selection, among the recorded drawing
// operations. Callers repaint first so that the record matches the current selection.
bool HasInvert(TZantMarkdownViewer* v) {
  for (const TCanvasOp& op : v->RecordingCanvas()->Ops())
    if (op.Kind == TCanvasOpKind::InvertRect) return true;
  return false;
}

TEST(TZantMarkdownViewer, MouseSelectionAndDoubleClick) {
  TViewerFixture f;
  f.Viewer->SetText("alpha beta gamma\r\n\r\nx");
  f.Painted();
  // Both ends belong to the selection: characters 1 to 8 of "alpha beta gamma" are "lpha bet".
  TPoint a = f.CharPoint(1), b = f.CharPoint(8);
  input::MouseDown(f.Viewer, mbLeft, a.X, a.Y);
  EXPECT_FALSE(f.Viewer->HasSelection());
  input::MouseMove(f.Viewer, b.X, b.Y, {ssLeft});
  input::MouseUp(f.Viewer, mbLeft, b.X, b.Y);
  EXPECT_EQ(f.Viewer->SelectedText(), "lpha bet");
  f.Viewer->Repaint();
  EXPECT_TRUE(HasInvert(f.Viewer));

  // Character 12 is the first "a" of "gamma", which covers 11 to 15, so the selection has to grow
  // in both directions.
  TPoint g = f.CharPoint(12);
  input::DblClick(f.Viewer, g.X, g.Y);
  EXPECT_EQ(f.Viewer->SelectedText(), "gamma");
  // On the space between two words: both words and the space.
  TPoint sp = f.CharPoint(5);
  input::DblClick(f.Viewer, sp.X, sp.Y);
  EXPECT_EQ(f.Viewer->SelectedText(), "alpha beta");
  // A one-letter word: copied, never highlighted.
  TPoint x = f.CharPoint(16);
  // The paragraph break has no entry in the map, so the "x" follows directly after 15 as number
  // 16.
  input::DblClick(f.Viewer, x.X, x.Y);
  EXPECT_TRUE(f.Viewer->HasSelection());
  f.Viewer->Repaint();
  EXPECT_FALSE(HasInvert(f.Viewer));
  Clipboard()->Clear();
  input::KeyDown(f.Viewer, 'C', {ssCtrl});
  EXPECT_EQ(Clipboard()->AsText(), "x");
}

TEST(TZantMarkdownViewer, ImagesComeFromTheDocumentFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("mdviewer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TBitmap pic(30, 40);
  pic.SaveToFile((dir / "pic.png").string());
  rtl::TStringList md;
  md.Add("![p](pic.png)");
  md.SaveToFile((dir / "doc.md").string());

  TViewerFixture f;
  f.Viewer->LoadFromFile((dir / "doc.md").string());
  // The document holds nothing but the image, so an entry in the character map can only come from
  // the placeholder.
  auto imageDrawn = [&] {
    f.Viewer->Repaint();
    return f.Viewer->Layout()->CharMap().empty();  // a resolved image records no placeholder text
  };
  EXPECT_TRUE(imageDrawn());
  // The block must be taller than the 40 pixels of the picture plus 4.
  EXPECT_GT(f.Viewer->Layout()->BlockRects()[0].Rect.Height(), 40 + 4);
  f.Viewer->ClearContent();
  // LoadFromFile has set the folder and ClearContent keeps it, so the relative name still resolves
  // for text set directly.
  f.Viewer->SetText("![p](pic.png)");
  EXPECT_TRUE(imageDrawn());
  f.Viewer->SetText("![p](nothere.png)");
  EXPECT_FALSE(imageDrawn());
  EXPECT_THROW(f.Viewer->LoadFromFile((dir / "missing.md").string()), rtl::Exception);
  fs::remove_all(dir);
}

TEST(TZantMarkdownViewer, DarkApplicationStyleAtLoadGivesTheDarkSet) {
  TViewerFixture f;
  TStyleManager::SetStyle("Dark");
  // The pair imitates a form being loaded; the colours are chosen when loading ends, so the dark
  // style has to be active by then.
  f.Viewer->BeginLoading();
  f.Viewer->EndLoading();
  // The application style is global, so it is put back before the checks, or later tests would run
  // dark.
  TStyleManager::SetStyle("Windows");
  EXPECT_EQ(f.Viewer->Style()->CodeBgColor(), 0x333333);
  f.Viewer->BeginLoading();
  f.Viewer->EndLoading();
  EXPECT_EQ(f.Viewer->Style()->CodeBgColor(), 0x333333) << "the system style leaves the colours alone";
}

TEST(TZantMarkdownViewer, PublishedPropertiesReachTheControl) {
  TViewerFixture f;
  // Sets the text by property name, as form loading does, and must parse and notify just like
  // SetText.
  SetStrProp(f.Viewer, "Text", "# from a form");
  EXPECT_EQ(f.Changes.Count, 1);
  EXPECT_EQ(f.Viewer->Document()->GetChild(0)->NodeType(), ntHeading);
  EXPECT_EQ(GetObjectProp(f.Viewer, "Style"), f.Viewer->Style());
  SetEnumProp(f.Viewer, "BorderStyle", "bsNone");
  EXPECT_EQ(f.Viewer->BorderStyle(), TMdBorderStyle::bsNone);
  EXPECT_EQ(f.Viewer->Layout()->BlockRects().size(), 1u) << "laid out again in the new window";
}

}  // namespace
}  // namespace zant::complib

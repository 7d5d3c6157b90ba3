// Tests of the welcome page's list frame on its own: rows from the provider with copied icons, the update
// version right-aligned, and a missing copyright.
#include "Zant.Main.WelcomePage.View.h"

#include <gtest/gtest.h>

#include <memory>

#include "rtl/MainLoop.h"

namespace zant::host {
namespace {

TEST(TZantWelcomePageFrame, RowsComeFromTheProviderWithIconsOfTheirOwn) {
  rtl::MainLoop::SetMainThread();
  vcl::TBitmap icon(20, 20);
  icon.SetPixelFormat(vcl::pf32bit);
  // The rows carry a plain pointer to icon, which must stay alive while the frame reads them.
  SetWelcomePagePluginsProvider([&] {
    return std::vector<TZantWelcomePagePlugin>{{"With update", "1.0", "1.1", &icon}, {"Plain", "2.0", "", nullptr}};
  });
  std::unique_ptr<TZantWelcomePageFrame> frame(new TZantWelcomePageFrame(nullptr));
  // All checks below run after this call, so the frame must already hold its rows and icons.
  FinalizeWelcomePageView();
  EXPECT_EQ(frame->lbPlugins->Count(), 2);
  EXPECT_FALSE(frame->lblCopyright->Visible()) << "this program has no version resource, so no copyright";

  vcl::TRecordingCanvas canvas;
  frame->lbPlugins->PaintTo(canvas, 0, 0);
  std::vector<const vcl::TCanvasOp*> graphics, texts;
  for (const auto& op : canvas.Ops()) {
    if (op.Kind == vcl::TCanvasOpKind::Graphic) graphics.push_back(&op);
    if (op.Kind == vcl::TCanvasOpKind::Text) texts.push_back(&op);
  }
  ASSERT_EQ(graphics.size(), 1u);
  EXPECT_NE(graphics[0]->Graphic, &icon) << "the frame draws its own copy";
  EXPECT_EQ(dynamic_cast<const vcl::TBitmap*>(graphics[0]->Graphic)->AlphaFormat(), vcl::afDefined);
  // The 20-pixel icon is stretched to 36 x 36 (8 to 44 across, 4 to 40 down), which leaves 4
  // pixels above and below in a 44-pixel row.
  EXPECT_EQ(graphics[0]->Rect, (vcl::TRect{8, 4, 44, 40}));
  // Three texts for the first row and two for "Plain": an empty update version draws nothing, so
  // index 3 starts the second row.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[2]->Text, "1.1");
  EXPECT_EQ(texts[2]->Rect.Right, frame->lbPlugins->Width() - 12) << "the update version ends 12 pixels before the row's right edge";
  EXPECT_EQ(texts[2]->Rect.Top, 25);
  EXPECT_EQ(texts[3]->Text, "Plain");
  // 52 is the right edge of the icon square, 44, plus a gap of 8.
  EXPECT_EQ(texts[3]->Rect.Left, 52) << "a row without icon keeps its text beside the empty square";
  // The second row starts at 44 and its name sits 5 pixels lower.
  EXPECT_EQ(texts[3]->Rect.Top, 44 + 5);
}

TEST(TZantWelcomePageFrame, WithoutAProviderTheListIsEmptyAndOutOfRangeRowsAreOnlyFilled) {
  rtl::MainLoop::SetMainThread();
  std::unique_ptr<TZantWelcomePageFrame> frame(new TZantWelcomePageFrame(nullptr));
  EXPECT_EQ(frame->lbPlugins->Count(), 0);
  frame->lbPlugins->Repaint();
  // Called directly, because an empty list has no row 3 to paint. The fill being the last
  // operation shows that no text or icon was drawn after it.
  frame->lbPluginsDrawItem(frame->lbPlugins, 3, {0, 0, 100, 44}, {});  // past the last row
  const auto& ops = frame->lbPlugins->RecordingCanvas()->Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().Kind, vcl::TCanvasOpKind::FillRect);
}

}  // namespace
}  // namespace zant::host

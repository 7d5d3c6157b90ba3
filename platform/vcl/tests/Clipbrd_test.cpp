// The clipboard, ShellExecute's record and image lists.
#include "vcl/Clipbrd.h"

#include <gtest/gtest.h>

#include "vcl/ImgList.h"
#include "vcl/ShellApi.h"

using namespace vcl;

TEST(TClipboard, HoldsTextUntilCleared) {
  Clipboard()->SetAsText("hello");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard()->AsText(), "hello");
  Clipboard()->Clear();
  EXPECT_FALSE(Clipboard()->HasFormat(CF_UNICODETEXT));
  // An empty clipboard yields an empty string instead of an error.
  EXPECT_EQ(Clipboard()->AsText(), "");
}

TEST(ShellExecute, RecordsOpenWithoutLaunching) {
  ClearShellExecuteLog();
  EXPECT_GT(ShellExecute(nullptr, "open", "https://example.com/a b", "", "", 1), 32);
  EXPECT_GT(ShellExecute(nullptr, "", "/tmp/file.txt", "-x", "/tmp", 1), 32);
  // Results above 32 mean success, as in Win32. The print verb gives 31 and an empty file name
  // gives 2; neither call is recorded, which leaves two entries.
  EXPECT_EQ(ShellExecute(nullptr, "print", "/tmp/file.txt", "", "", 1), 31);
  EXPECT_EQ(ShellExecute(nullptr, "open", "", "", "", 1), 2);
  auto log = ShellExecuteLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].File, "https://example.com/a b");
  // The second call passed an empty verb, which is recorded as open.
  EXPECT_EQ(log[1].Operation, "open");
  EXPECT_EQ(log[1].Parameters, "-x");
  ClearShellExecuteLog();
}

TEST(TImageList, ImagesByIndexWithMasksAndAlpha) {
  TImageList list(nullptr);
  list.SetSize(4, 4);
  TBitmap strip(8, 4);  // two images side by side
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) strip.SetPixelColor(x, y, x < 4 ? clRed : (x == 7 ? clFuchsia : clBlue));
  // Columns 0 to 3 are red, 4 to 6 blue and 7 fuchsia. Cutting at 4 px gives two images, and the
  // result is the index of the first.
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);
  TBitmap wrong(5, 4);
  // 5 px is no multiple of the image width 4, so nothing is added.
  EXPECT_THROW(list.Add(&wrong), rtl::EInvalidOperation);
  EXPECT_EQ(list.Count(), 2);

  TBitmap target(10, 4);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect({0, 0, 10, 4});
  list.Draw(target.Canvas(), 0, 0, 0);
  list.Draw(target.Canvas(), 4, 0, 1);
  EXPECT_EQ(target.PixelColor(1, 1), clRed);
  EXPECT_EQ(target.PixelColor(5, 1), clBlue);
  EXPECT_EQ(target.PixelColor(7, 1), clWhite);  // masked out
  EXPECT_THROW(list.Draw(target.Canvas(), 0, 0, 2), rtl::EInvalidOperation);
  TBitmap copy;
  EXPECT_TRUE(list.GetBitmap(1, &copy));
  // Column 7 of the strip is column 3 of image 1, so it stays transparent.
  EXPECT_EQ(copy.PixelAlpha(3, 0), 0);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
}

// Image lists: images of one size by index, drawn on any canvas.
#pragma once

#include <memory>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* owner);
  ~TCustomImageList() override;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Changing the size clears the list, as the VCL does.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(FImages.size()); }
  // A bitmap wider than Width holds several images side by side; returns the index of the first one added.
  // Raises EInvalidOperation "Invalid image size" when the bitmap's height differs from Height or its width
  // is not a multiple of Width. mask: pixels that are black in the mask stay opaque, others transparent.
  int Add(const TBitmap* image, const TBitmap* mask = nullptr);
  // Pixels of maskColor become transparent.
  int AddMasked(const TBitmap* image, TColor maskColor);
  void Replace(int index, const TBitmap* image);
  void Delete(int index);
  void Clear();
  // Draws image index at (x, y); disabled images are drawn faded. Raises EInvalidOperation
  // "Invalid image index" for an index out of range.
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;
  // Copies image index into bitmap (pf32bit with alpha); false for an index out of range.
  bool GetBitmap(int index, TBitmap* bitmap) const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  void Check(int index) const;
  int FWidth = 16;
  int FHeight = 16;
  std::vector<std::unique_ptr<TBitmap>> FImages;
};

class TImageList : public TCustomImageList {
 public:
  explicit TImageList(TComponent* owner) : TCustomImageList(owner) {}
};

}  // namespace vcl
ZANT_PLATFORM_END

// A stacked bar of coloured segments proportional to their values, with captions, hover, clicks and hints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace zant::complib {

// Bar, collection and items refer to each other: the bar owns the collection, which owns the
// items, and each keeps a plain pointer upwards. A change travels up through Changed to
// UpdateLayout, and the layout writes the resulting rectangles back down into the items.
class TZantSegmentItems;
class TZantSegmentBar;

// One segment: the data the user sets plus the rectangle the bar last calculated for it. Setters
// that affect the picture notify the collection when the value really changes.
class TZantSegmentItem : public vcl::TPersistent {
 public:
  explicit TZantSegmentItem(TZantSegmentItems* aCollection);

  // From another item: Caption, Color, Hint, Value, Visible and Tag with one notification.
  void Assign(const vcl::TPersistent* aSource) override;
  // Found by searching the collection, so it follows deletions; -1 without a collection.
  int Index() const;
  TZantSegmentItems* Collection() const { return FCollection; }
  // "Caption (value)" or "Segment <index> (value)".
  std::string DisplayName() const;

  double Value() const { return FValue; }
  void SetValue(double value);
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  const std::string& Hint() const { return FHint; }
  // No notification, since the hint is not part of the picture; a new text is read the next time
  // the segment's hint is looked up.
  void SetHint(const std::string& value) { FHint = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t value) { FTag = value; }
  // Client coordinates from the last layout, empty for hidden or non-positive items. Layout is
  // delayed, so after a change this is out of date until a paint or IndexAtPos has run.
  const vcl::TRect& SegmentRect() const { return FSegmentRect; }
  void SetSegmentRect(const vcl::TRect& r) { FSegmentRect = r; }
  // Share of the bar's total in percent; 0 when the total is not above 0.
  double Percent() const;

  static vcl::TColor DefaultColor(int aIndex);

 private:
  void Changed();
  // Not owned. With nullptr the item stands alone: changes notify nobody and Percent gives 0.
  TZantSegmentItems* FCollection;
  // A new segment takes up room at once, even before a value is set.
  double FValue = 1.0;
  vcl::TColor FColor;
  std::string FCaption;
  std::string FHint;
  bool FVisible = true;
  int64_t FTag = 0;
  vcl::TRect FSegmentRect;
};

// Owns the items and bundles their notifications. Deleting, clearing or assigning destroys items,
// so pointers handed out before must not be used afterwards.
class TZantSegmentItems : public vcl::TPersistent {
 public:
  explicit TZantSegmentItems(vcl::TPersistent* aOwner);
  ~TZantSegmentItems() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Throws EArgumentOutOfRangeException for an index outside 0 to Count() - 1.
  TZantSegmentItem* Items(int aIndex) const;
  TZantSegmentItem* Add();
  // aColor clNone keeps the index colour.
  TZantSegmentItem* AddSegment(const std::string& aCaption, double aValue, vcl::TColor aColor = vcl::clNone,
                               const std::string& aHint = {});
  void Delete(int aIndex);
  void Clear();
  void Assign(const vcl::TPersistent* aSource) override;
  // Sum of the values of visible items with a value above 0.
  double Sum() const;
  TZantSegmentBar* Bar() const;
  int IndexOf(const TZantSegmentItem* aItem) const;

 private:
  // Lets an item report through the private Changed.
  friend class TZantSegmentItem;
  void Changed();
  vcl::TPersistent* FOwner;
  std::vector<std::unique_ptr<TZantSegmentItem>> FItems;
  // A counter rather than a flag, so blocks that hold back notifications can nest. Whoever raises
  // it lowers it again and then calls Changed.
  int FUpdating = 0;
};

enum class TZantBarOrientation : uint8_t { boHorizontal, boVertical };
enum class TZantSegmentCaption : uint8_t { scNone, scCaption, scValue, scPercent, scCaptionValue, scCaptionPercent };

using TZantSegmentEvent = rtl::TMethodPtr<void(vcl::TObject* aSender, TZantSegmentItem* aItem)>;

// Layout is calculated on demand: setters mark it invalid, and Paint or IndexAtPos bring it up to
// date. Mouse position, hot index and hint text are kept together so that hover stays right when
// segments change under a resting mouse.
class TZantSegmentBar : public vcl::TCustomControl {
 public:
  explicit TZantSegmentBar(vcl::TComponent* aOwner);
  ~TZantSegmentBar() override;

  TZantSegmentItems* Segments() const { return FSegments.get(); }
  // Copies the contents; the bar keeps its own collection object, and the caller keeps the one
  // passed in.
  void SetSegments(const TZantSegmentItems* value) { FSegments->Assign(value); }
  TZantBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TZantBarOrientation v);
  TZantSegmentCaption CaptionMode() const { return FCaptionMode; }
  void SetCaptionMode(TZantSegmentCaption v);
  vcl::TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(vcl::TColor v);
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int v);
  vcl::TColor EmptyColor() const { return FEmptyColor; }
  void SetEmptyColor(vcl::TColor v);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int v);
  int CornerRadius() const { return FCornerRadius; }
  void SetCornerRadius(int v);
  int MinSegmentSize() const { return FMinSegmentSize; }
  void SetMinSegmentSize(int v);
  double Total() const { return FTotal; }
  void SetTotal(double v);
  bool Reversed() const { return FReversed; }
  void SetReversed(bool v);
  bool HoverHighlight() const { return FHoverHighlight; }
  void SetHoverHighlight(bool v);
  bool AutoTextColor() const { return FAutoTextColor; }
  void SetAutoTextColor(bool v);
  const std::string& ValueFormat() const { return FValueFormat; }
  void SetValueFormat(const std::string& v);
  const std::string& PercentFormat() const { return FPercentFormat; }
  void SetPercentFormat(const std::string& v);
  // Index of the segment under the mouse, -1 for none.
  int HotIndex() const { return FHotIndex; }

  void UpdateLayout();
  double TotalValue() const;
  int IndexAtPos(int aX, int aY);
  TZantSegmentItem* SegmentAtPos(int aX, int aY);
  std::string SegmentText(const TZantSegmentItem* aItem) const;

  TZantSegmentEvent OnSegmentClick;
  TZantSegmentEvent OnSegmentDblClick;
  TZantSegmentEvent OnSegmentHover;

 protected:
  void Paint() override;
  void Resize() override;
  void WndProc(vcl::TMessage& message) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void DblClick() override;

 private:
  void EnsureLayout();
  void DoLayout();
  void SetHotIndex(int index);
  void UpdateSegmentHint();
  // For properties that influence the segment rectangles. An equal value returns early, so no
  // needless layout or hover update follows.
  template <class T>
  void SetRelayout(T& field, T value) {
    if (field == value) return;
    field = value;
    UpdateLayout();
  }
  // For properties that leave the rectangles as they are: the control is repainted and the layout
  // stays valid.
  template <class T>
  void SetRepaint(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }

  std::unique_ptr<TZantSegmentItems> FSegments;
  TZantBarOrientation FOrientation = TZantBarOrientation::boHorizontal;
  TZantSegmentCaption FCaptionMode = TZantSegmentCaption::scNone;
  vcl::TColor FBorderColor = 0xC0C0C0;
  int FBorderWidth = 1;
  vcl::TColor FEmptyColor = vcl::clBtnFace;
  int FSpacing = 0;
  int FCornerRadius = 0;
  // 0 turns the minimum off, so a very small value may round to a segment of no width.
  int FMinSegmentSize = 0;
  // At 0 the segments fill the bar; a larger total than their sum leaves the rest in FEmptyColor.
  double FTotal = 0;
  bool FReversed = false;
  bool FHoverHighlight = true;
  bool FAutoTextColor = true;
  std::string FValueFormat = "0.##";
  std::string FPercentFormat = "0.#";
  int FHotIndex = -1;
  bool FMouseInside = false;
  // Client coordinates of the last mouse move, used while FMouseInside is true.
  vcl::TPoint FMousePos;
  // Segment under the last button press, or -1; MouseUp and leaving the bar reset it.
  int FDownIndex = -1;
  bool FLayoutValid = false;
  // What this bar last showed through the custom hint; empty means it has nothing to hide.
  std::string FCustomHintText;
};

}  // namespace zant::complib

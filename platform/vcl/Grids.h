// Grids: TDrawGrid (cells laid out in columns and rows, fixed rows and columns, the current cell, an in-place
// editor) and TStringGrid, which keeps a text per cell.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

RTL_EXCEPTION(EInvalidGridOperation, rtl::Exception);

enum class TGridOption {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected, goRowSizing,
  goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking
};
using enum TGridOption;
using TGridOptions = TSet<TGridOption>;

enum class TGridDrawStateFlag { gdSelected, gdFocused, gdFixed };
using enum TGridDrawStateFlag;
using TGridDrawState = TSet<TGridDrawStateFlag>;

struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TGridRect&) const = default;
};

using TSelectCellEvent = rtl::TMethodPtr<void(TObject* sender, int col, int row, bool& canSelect)>;
using TDrawCellEvent = rtl::TMethodPtr<void(TObject* sender, int col, int row, TRect rect, TGridDrawState state)>;
using TGetEditEvent = rtl::TMethodPtr<void(TObject* sender, int col, int row, std::string& value)>;
using TSetEditEvent = rtl::TMethodPtr<void(TObject* sender, int col, int row, const std::string& value)>;

// The current cell moves by mouse, keyboard (arrows, Home/End, Ctrl+Home/Ctrl+End, PageUp/PageDown, Tab with
// goTabs) or code (Col, Row); every move asks OnSelectCell first, which may refuse, and fires OnClick after.
// With goEditing, F2, Enter or a typed character open the in-place editor; every change of its text goes
// through SetEditText (OnSetEditText), Enter closes it and Escape restores the text it started with.
class TDrawGrid : public TCustomControl {
 public:
  explicit TDrawGrid(TComponent* owner);
  ~TDrawGrid() override;

  int ColCount() const { return FColCount; }
  void SetColCount(int v);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int v);
  // Kept below ColCount/RowCount: raise EInvalidGridOperation "Fixed column count must be less than column
  // count" / "Fixed row count must be less than row count".
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int v);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int v);
  int DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int v);
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int v);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  int GridLineWidth() const { return 1; }
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions v);
  bool DefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool v) { FDefaultDrawing = v; }

  int Col() const { return FCol; }
  void SetCol(int v) { FocusCell(v, FRow); }
  int Row() const { return FRow; }
  void SetRow(int v) { FocusCell(FCol, v); }
  TGridRect Selection() const;
  int TopRow() const { return FTopRow; }
  void SetTopRow(int v);
  int LeftCol() const { return FLeftCol; }
  void SetLeftCol(int v);
  // Non-fixed rows and columns that fit wholly into the client area.
  int VisibleRowCount() const;
  int VisibleColCount() const;

  // The cell's rectangle in client coordinates; empty when the cell is scrolled out of view.
  TRect CellRect(int col, int row) const;
  // The cell under (x, y); col and row are -1 outside every cell.
  void MouseToCell(int x, int y, int& col, int& row) const;

  bool EditorMode() const { return FEditorMode; }
  void SetEditorMode(bool v);
  // The in-place editor's text while editing.
  const std::string& InplaceEditText() const { return FEditText; }

  TSelectCellEvent OnSelectCell;
  TDrawCellEvent OnDrawCell;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;

 protected:
  virtual bool SelectCell(int col, int row);
  virtual std::string GetEditText(int col, int row);
  virtual void SetEditText(int col, int row, const std::string& value);
  virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
  virtual bool CanEditShow() const;
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  // Moves the current cell (clamped to the non-fixed cells); false when OnSelectCell refused.
  bool FocusCell(int col, int row);

 private:
  void ScrollIntoView(int col, int row);
  void ClampCurrent();
  void EndEdit(bool accept);
  void ChangeEditText(const std::string& text);
  int FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  int FDefaultColWidth = 64, FDefaultRowHeight = 24;
  std::map<int, int> FColWidths, FRowHeights;
  TGridOptions FOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  bool FDefaultDrawing = true;
  int FCol = 1, FRow = 1, FTopRow = 1, FLeftCol = 1;
  bool FEditorMode = false;
  std::string FEditText, FEditOriginal;
};

// A grid with a text and an object per cell. Assigning Cells does not fire OnSetEditText; editing does.
class TStringGrid : public TDrawGrid {
 public:
  explicit TStringGrid(TComponent* owner);
  ~TStringGrid() override;
  // "" for a cell never set (or outside the grid).
  std::string Cells(int col, int row) const;
  void SetCells(int col, int row, const std::string& value);
  TObject* Objects(int col, int row) const;
  void SetObjects(int col, int row, TObject* object);
  // The texts of one row or column, in order.
  std::vector<std::string> Rows(int row) const;
  std::vector<std::string> Cols(int col) const;

 protected:
  std::string GetEditText(int col, int row) override;
  void SetEditText(int col, int row, const std::string& value) override;
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;

 private:
  std::map<std::pair<int, int>, std::string> FCells;
  std::map<std::pair<int, int>, TObject*> FObjects;
};

}  // namespace vcl
ZANT_PLATFORM_END

// TDrawGrid and TStringGrid: layout, the current cell, keyboard and mouse, the in-place editor, painting.
#include "vcl/Grids.h"

#include <algorithm>

namespace vcl {

namespace {
// Lays out, navigates, edits and paints a grid whose leading columns and rows stay fixed while the
// rest scroll from FLeftCol and FTopRow. CellRect and MouseToCell turn those two values and the
// column and row sizes into positions. Keyboard, mouse and Col/Row moves meet in FocusCell, which
// asks permission, closes the editor, stores the new cell and scrolls to it. The in-place editor
// is no child control: it is FEditorMode plus FEditText, fed by KeyPress and drawn by Paint. Its
// changes leave at once through the virtual SetEditText, where TStringGrid stores them in its
// sparse map.
std::string AppendUtf8(std::string s, char16_t ch) {
  if (ch < 0x80) {
    s += static_cast<char>(ch);
  } else if (ch < 0x800) {
    // Two bytes: U+00E9 becomes C3 A9.
    s += static_cast<char>(0xC0 | (ch >> 6));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    // Three bytes: U+20AC becomes E2 82 AC.
    s += static_cast<char>(0xE0 | (ch >> 12));
    s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return s;
}

std::string DropLastCodePoint(std::string s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    // Continuation bytes have the form 10xxxxxx, so removal goes on until a lead or ASCII byte is
    // gone. For "a" followed by E2 82 AC, three bytes go and "a" remains.
    if ((c & 0xC0) != 0x80) break;
  }
  return s;
}
}  // namespace

TDrawGrid::TDrawGrid(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 320, 120);
  SetColor(clWindow);
  SetTabStop(true);
  // OnClick follows moves of the current cell, not every mouse release.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque} - TControlStyle{csClickEvents});
}

TDrawGrid::~TDrawGrid() = default;

// Pulls the current cell and the scroll origin back into the non-fixed range after a count
// changes: FCol 4 becomes 2 when the grid shrinks to 3 columns. The inner max keeps the upper
// bound from falling below the lower one, which std::clamp requires. SelectCell and Click are not
// involved here.
void TDrawGrid::ClampCurrent() {
  FCol = std::clamp(FCol, FFixedCols, std::max(FFixedCols, FColCount - 1));
  FRow = std::clamp(FRow, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  FLeftCol = std::clamp(FLeftCol, FFixedCols, std::max(FFixedCols, FColCount - 1));
  Invalidate();
}

void TDrawGrid::SetColCount(int v) {
  v = std::max(1, v);
  // Lowered so that at least one non-fixed column remains: 2 fixed columns become 1 when the count
  // drops to 2. This must precede ClampCurrent, which reads FFixedCols.
  if (v <= FFixedCols) FFixedCols = v - 1;
  FColCount = v;
  ClampCurrent();
}

void TDrawGrid::SetRowCount(int v) {
  v = std::max(1, v);
  if (v <= FFixedRows) FFixedRows = v - 1;
  FRowCount = v;
  ClampCurrent();
}

void TDrawGrid::SetFixedCols(int v) {
  // Raises before anything is stored, so a refused value leaves the grid as it was. With 5
  // columns, 4 is accepted and 5 is not.
  if (v < 0 || v >= FColCount) throw EInvalidGridOperation("Fixed column count must be less than column count");
  FFixedCols = v;
  ClampCurrent();
}

void TDrawGrid::SetFixedRows(int v) {
  if (v < 0 || v >= FRowCount) throw EInvalidGridOperation("Fixed row count must be less than row count");
  FFixedRows = v;
  ClampCurrent();
}

void TDrawGrid::SetDefaultColWidth(int v) {
  FDefaultColWidth = std::max(0, v);
  // A new default also discards the widths set for single columns.
  FColWidths.clear();
  Invalidate();
}

void TDrawGrid::SetDefaultRowHeight(int v) {
  FDefaultRowHeight = std::max(0, v);
  FRowHeights.clear();
  Invalidate();
}

// Only columns given their own width are in the map; other indexes get the default, without a
// range check.
int TDrawGrid::ColWidths(int col) const {
  auto it = FColWidths.find(col);
  return it == FColWidths.end() ? FDefaultColWidth : it->second;
}

void TDrawGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= FColCount) return;
  // -1 is the useful minimum: layout adds 1 pixel per column for the grid line, so a width of -1
  // takes no space at all, while 0 still leaves the line.
  FColWidths[col] = std::max(-1, width);
  Invalidate();
}

int TDrawGrid::RowHeights(int row) const {
  auto it = FRowHeights.find(row);
  return it == FRowHeights.end() ? FDefaultRowHeight : it->second;
}

void TDrawGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= FRowCount) return;
  FRowHeights[row] = std::max(-1, height);
  Invalidate();
}

void TDrawGrid::SetOptions(TGridOptions v) {
  FOptions = v;
  // Text typed so far is kept, since each change has already been passed to SetEditText.
  if (!v.Contains(goEditing) && FEditorMode) EndEdit(true);
  Invalidate();
}

// All four bounds are inclusive. The selection is derived from the current cell: that cell alone,
// or the non-fixed part of its row with goRowSelect.
TGridRect TDrawGrid::Selection() const {
  if (FOptions.Contains(goRowSelect)) return {FFixedCols, FRow, FColCount - 1, FRow};
  return {FCol, FRow, FCol, FRow};
}

void TDrawGrid::SetTopRow(int v) {
  FTopRow = std::clamp(v, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  Invalidate();
}

void TDrawGrid::SetLeftCol(int v) {
  FLeftCol = std::clamp(v, FFixedCols, std::max(FFixedCols, FColCount - 1));
  Invalidate();
}

// Counts a row only if its grid line fits too. With a client height of 120 and rows of 24, the
// fixed row ends at 25 and the next ones at 50, 75, 100 and 125, so the result is 3. It can be 0
// in a low window.
int TDrawGrid::VisibleRowCount() const {
  int y = 0;
  for (int r = 0; r < FFixedRows; ++r) y += RowHeights(r) + 1;
  int n = 0;
  for (int r = FTopRow; r < FRowCount; ++r) {
    y += RowHeights(r) + 1;
    if (y > ClientHeight()) break;
    ++n;
  }
  return n;
}

int TDrawGrid::VisibleColCount() const {
  int x = 0;
  for (int c = 0; c < FFixedCols; ++c) x += ColWidths(c) + 1;
  int n = 0;
  for (int c = FLeftCol; c < FColCount; ++c) {
    x += ColWidths(c) + 1;
    if (x > ClientWidth()) break;
    ++n;
  }
  return n;
}

TRect TDrawGrid::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount) return {};
  // Columns between the fixed ones and FLeftCol, and rows between the fixed ones and FTopRow, are
  // scrolled away and have no rectangle.
  if ((col >= FFixedCols && col < FLeftCol) || (row >= FFixedRows && row < FTopRow)) return {};
  int x = 0;
  // Fixed columns come first, then those from FLeftCol on. With widths of 64, one fixed column and
  // FLeftCol 3, column 4 starts at 65 + 65 = 130.
  for (int c = 0; c < std::min(col, FFixedCols); ++c) x += ColWidths(c) + 1;
  if (col >= FFixedCols)
    for (int c = FLeftCol; c < col; ++c) x += ColWidths(c) + 1;
  int y = 0;
  for (int r = 0; r < std::min(row, FFixedRows); ++r) y += RowHeights(r) + 1;
  if (row >= FFixedRows)
    for (int r = FTopRow; r < row; ++r) y += RowHeights(r) + 1;
  // A cell starting beyond the client edge is empty, but one that is merely cut off keeps its full
  // size. ScrollIntoView needs this difference.
  if (x >= ClientWidth() || y >= ClientHeight()) return {};
  return {x, y, x + ColWidths(col), y + RowHeights(row)};
}

void TDrawGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = row = -1;
  if (x < 0 || y < 0) return;
  auto find = [](int pos, int fixed, int first, int count, auto size) {
    int edge = 0;
    for (int i = 0; i < count; ++i) {
      // Jumps from the last fixed index over the scrolled-away ones. With one fixed column, first
      // 3 and widths of 64, the loop visits 0, 3, 4; position 70 is past edge 65 but below 130,
      // giving 3.
      if (i == fixed) i = std::max(i, first);
      if (i >= count) break;
      // The extra pixel assigns a grid line to the cell before it.
      edge += size(i) + 1;
      if (pos < edge) return i;
    }
    return -1;
  };
  col = find(x, FFixedCols, FLeftCol, FColCount, [this](int c) { return ColWidths(c); });
  row = find(y, FFixedRows, FTopRow, FRowCount, [this](int r) { return RowHeights(r); });
  // A miss in one direction clears both, so callers never see half a cell.
  if (col < 0 || row < 0) col = row = -1;
}

void TDrawGrid::ScrollIntoView(int col, int row) {
  // Fixed rows need no scrolling. The first loop brings in a row that starts below the client
  // area, the second one that is cut off; both stop once the row is at the top, even if it is too
  // tall to fit. They probe a column at the left because col itself may still be out of view. With
  // height 120, rows of 24 and FTopRow 1, row 4 ends at 124, so FTopRow becomes 2.
  if (row >= FFixedRows) {
    if (row < FTopRow) FTopRow = row;
    while (FTopRow < row && CellRect(col < FFixedCols ? 0 : FLeftCol, row).Bottom == 0) ++FTopRow;
    while (FTopRow < row && CellRect(FLeftCol, row).Bottom > ClientHeight()) ++FTopRow;
  }
  // Columns follow rows because the probe uses the FTopRow just settled.
  if (col >= FFixedCols) {
    if (col < FLeftCol) FLeftCol = col;
    while (FLeftCol < col && (CellRect(col, FTopRow).Right == 0 || CellRect(col, FTopRow).Right > ClientWidth())) ++FLeftCol;
  }
}

bool TDrawGrid::SelectCell(int col, int row) {
  // Without a handler every cell may be selected.
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  return can;
}

// Clamping comes first, so an arrow key at the edge yields the current cell: nothing is asked or
// moved, yet Click still runs and the result is true.
bool TDrawGrid::FocusCell(int col, int row) {
  col = std::clamp(col, FFixedCols, std::max(FFixedCols, FColCount - 1));
  row = std::clamp(row, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  if (col != FCol || row != FRow) {
    // A refusal leaves the cell, the scroll position and an open editor untouched.
    if (!SelectCell(col, row)) return false;
    // Closed while FCol and FRow still name the cell being edited.
    if (FEditorMode) EndEdit(true);
    FCol = col;
    FRow = row;
    ScrollIntoView(col, row);
    Invalidate();
  }
  Click();
  return true;
}

std::string TDrawGrid::GetEditText(int col, int row) {
  std::string v;
  if (OnGetEditText) OnGetEditText(this, col, row, v);
  return v;
}

void TDrawGrid::SetEditText(int col, int row, const std::string& value) {
  if (OnSetEditText) OnSetEditText(this, col, row, value);
}

bool TDrawGrid::CanEditShow() const {
  return FOptions.Contains(goEditing) && !FOptions.Contains(goRowSelect) && Enabled();
}

void TDrawGrid::SetEditorMode(bool v) {
  if (v == FEditorMode) return;
  if (!v) {
    EndEdit(true);
    return;
  }
  if (!CanEditShow()) return;
  FEditorMode = true;
  // The starting text is kept for Escape. GetEditText is virtual, so a descendant supplies its own
  // stored text.
  FEditText = FEditOriginal = GetEditText(FCol, FRow);
  Invalidate();
}

void TDrawGrid::ChangeEditText(const std::string& text) {
  // Unchanged text is not reported, so SetEditText runs for real changes only.
  if (text == FEditText) return;
  FEditText = text;
  SetEditText(FCol, FRow, text);
  Invalidate();
}

void TDrawGrid::EndEdit(bool accept) {
  if (!FEditorMode) return;
  // Accepting has nothing left to write. Cancelling sends the original text down the same path as
  // typing, so storage and handlers see it restored.
  if (!accept) ChangeEditText(FEditOriginal);
  FEditorMode = false;
  Invalidate();
}

void TDrawGrid::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    // Tells dialog key handling which keys the grid wants. While editing it asks for all of them,
    // so that Enter and Escape reach KeyDown.
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FOptions.Contains(goTabs) ? DLGC_WANTTAB : 0) |
               (FEditorMode ? DLGC_WANTALLKEYS : 0);
    return;
  }
  if (m.Msg == WM_MOUSEWHEEL) {
    TCustomControl::WndProc(m);
    // Three rows per wheel step of 120. The signed cast matters: a step down arrives as -120,
    // which moves FTopRow from 1 to 4. SetTopRow does the clamping.
    if (!m.Result) SetTopRow(FTopRow - static_cast<int16_t>(HIWORD(m.WParam)) / 120 * 3);
    m.Result = 1;
    return;
  }
  TCustomControl::WndProc(m);
}

void TDrawGrid::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // A key zeroed by the inherited call counts as handled.
  if (key == 0) return;
  if (FEditorMode) {
    if (key == VK_RETURN) {
      EndEdit(true);
      key = 0;
      return;
    }
    if (key == VK_ESCAPE) {
      EndEdit(false);
      key = 0;
      return;
    }
    // Left and right move the editor's caret, not the current cell.
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END) return;
  } else if ((key == VK_F2 || key == VK_RETURN) && CanEditShow()) {
    SetEditorMode(true);
    key = 0;
    return;
  }
  // At least 1, so that paging still moves when no row fits wholly.
  int page = std::max(1, VisibleRowCount());
  bool ctrl = shift.Contains(ssCtrl);
  // The target may leave the grid here; FocusCell clamps it.
  int col = FCol, row = FRow;
  switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: --col; break;
    case VK_RIGHT: ++col; break;
    case VK_HOME:
      col = FFixedCols;
      if (ctrl) row = FFixedRows;
      break;
    case VK_END:
      col = FColCount - 1;
      if (ctrl) row = FRowCount - 1;
      break;
    case VK_PRIOR: row -= page; break;
    case VK_NEXT: row += page; break;
    case VK_TAB:
      // The key stays set, leaving Tab unhandled by the grid.
      if (!FOptions.Contains(goTabs)) return;
      if (shift.Contains(ssShift)) {
        if (--col < FFixedCols) {
          col = FColCount - 1;
          --row;
        }
      } else if (++col >= FColCount) {
        // Past the last column Tab goes on in the next row: with 5 columns and one fixed, column 4
        // leads to column 1.
        col = FFixedCols;
        ++row;
      }
      break;
    default: return;
  }
  // Whole-row selection pins the column, so only the row part of a key counts; Ctrl+Home still
  // goes to the first row.
  if (FOptions.Contains(goRowSelect)) col = FCol;
  FocusCell(col, row);
  // The key is used up even if the move was refused.
  key = 0;
}

void TDrawGrid::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  // KeyDown deals with these keys; their characters must not end up in the text.
  if (key == 0 || key == u'\r' || key == 0x1B || key == u'\t') return;
  if (!FEditorMode) {
    if (key < 0x20 || !CanEditShow()) return;
    // Opening first records the cell's old text, so Escape can restore it after the typed
    // character has replaced it.
    SetEditorMode(true);
    if (!FEditorMode) return;
    // A typed character replaces the whole text, as the selected text of a fresh editor.
    ChangeEditText(AppendUtf8("", key));
    key = 0;
    return;
  }
  // Backspace removes a whole code point, not a single byte.
  if (key == 0x08) ChangeEditText(DropLastCodePoint(FEditText));
  else if (key >= 0x20) ChangeEditText(AppendUtf8(FEditText, key));
  key = 0;
}

void TDrawGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (button == mbLeft) {
    int col, row;
    MouseToCell(x, y, col, row);
    // Also rejects the -1 of a miss, as the fixed counts are never negative.
    if (col >= FFixedCols && row >= FFixedRows) {
      // Compared before FocusCell, which would make the two equal. A double click therefore opens
      // the editor only on a cell that was already current.
      bool same = col == FCol && row == FRow;
      FocusCell(col, row);
      if (same && shift.Contains(ssDouble) && CanEditShow()) SetEditorMode(true);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TDrawGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

void TDrawGrid::Paint() {
  TCanvas& c = *Canvas();
  int w = ClientWidth(), h = ClientHeight();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  // Covers the area right of and below the last cells, which the loop does not reach.
  c.FillRect({0, 0, w, h});
  TGridRect sel = Selection();
  for (int row = 0; row < FRowCount; ++row) {
    if (row >= FFixedRows && row < FTopRow) continue;
    for (int col = 0; col < FColCount; ++col) {
      if (col >= FFixedCols && col < FLeftCol) continue;
      TRect r = CellRect(col, row);
      if (r.IsEmpty()) continue;
      TGridDrawState state;
      bool fixed = col < FFixedCols || row < FFixedRows;
      if (fixed) state.Include(gdFixed);
      if (!fixed && col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom) state.Include(gdSelected);
      if (col == FCol && row == FRow && Focused()) state.Include(gdFocused);
      // Reset for each cell, because the highlight colour or a draw handler may have changed the
      // font.
      c.Font()->Assign(Font());
      c.Brush()->SetStyle(bsSolid);
      // The edited cell is never highlighted. The focused cell is highlighted only with
      // goDrawFocusSelected or goRowSelect, otherwise a frame marks it; without focus the current
      // cell is highlighted.
      bool highlight = state.Contains(gdSelected) && !(FEditorMode && col == FCol && row == FRow) &&
                       (!state.Contains(gdFocused) || FOptions.Contains(goDrawFocusSelected) ||
                        FOptions.Contains(goRowSelect) || !Focused());
      if (FDefaultDrawing) {
        c.Brush()->SetColor(fixed ? clBtnFace : highlight ? clHighlight : Color());
        c.FillRect(r);
        if (highlight) c.Font()->SetColor(clHighlightText);
      }
      // Drawn before the lines, editor and focus frame, so those end up on top.
      DrawCell(col, row, r, state);
      c.Pen()->SetColor(fixed ? clBtnShadow : clSilver);
      bool vert = fixed ? FOptions.Contains(goFixedVertLine) : FOptions.Contains(goVertLine);
      bool horz = fixed ? FOptions.Contains(goFixedHorzLine) : FOptions.Contains(goHorzLine);
      // Lines use the spare pixel beyond the rectangle: a cell from 65 to 129 has its line at 129,
      // and the next cell starts at 130.
      if (vert) {
        c.MoveTo(r.Right, r.Top);
        c.LineTo(r.Right, r.Bottom + 1);
      }
      if (horz) {
        c.MoveTo(r.Left, r.Bottom);
        c.LineTo(r.Right + 1, r.Bottom);
      }
      // The editor covers the cell's normal content; the appended "|" stands for a caret at the
      // end of the text.
      if (FEditorMode && col == FCol && row == FRow) {
        c.Brush()->SetColor(clWindow);
        c.FillRect(r);
        c.Brush()->SetColor(clHighlight);
        c.FrameRect(r);
        c.Brush()->SetStyle(bsClear);
        c.Font()->Assign(Font());
        TRect tr{r.Left + 3, r.Top, r.Right - 2, r.Bottom};
        c.DrawText(FEditText + "|", tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      } else if (state.Contains(gdFocused) && !FOptions.Contains(goRowSelect)) {
        c.Brush()->SetColor(clHighlight);
        c.FrameRect(r);
      }
    }
  }
}

// ---- TStringGrid ---------------------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TDrawGrid(owner) {}

TStringGrid::~TStringGrid() = default;

std::string TStringGrid::Cells(int col, int row) const {
  auto it = FCells.find({col, row});
  return it == FCells.end() ? std::string() : it->second;
}

// Empty text removes the entry, so the map holds only non-empty texts. Only negative indexes are
// refused: text may lie beyond the current counts, and shrinking the grid does not delete it.
void TStringGrid::SetCells(int col, int row, const std::string& value) {
  if (col < 0 || row < 0) return;
  if (value.empty()) FCells.erase({col, row});
  else FCells[{col, row}] = value;
  Invalidate();
}

TObject* TStringGrid::Objects(int col, int row) const {
  auto it = FObjects.find({col, row});
  return it == FObjects.end() ? nullptr : it->second;
}

// Stores the bare pointer; the grid never frees the object. Null removes the entry.
void TStringGrid::SetObjects(int col, int row, TObject* object) {
  if (col < 0 || row < 0) return;
  if (object) FObjects[{col, row}] = object;
  else FObjects.erase({col, row});
}

// Includes fixed cells and gives "" for unset ones, so the size always equals ColCount.
std::vector<std::string> TStringGrid::Rows(int row) const {
  std::vector<std::string> out;
  for (int c = 0; c < ColCount(); ++c) out.push_back(Cells(c, row));
  return out;
}

std::vector<std::string> TStringGrid::Cols(int col) const {
  std::vector<std::string> out;
  for (int r = 0; r < RowCount(); ++r) out.push_back(Cells(col, r));
  return out;
}

std::string TStringGrid::GetEditText(int col, int row) {
  std::string v = Cells(col, row);
  // The handler receives the stored text and may replace it.
  if (OnGetEditText) OnGetEditText(this, col, row, v);
  return v;
}

void TStringGrid::SetEditText(int col, int row, const std::string& value) {
  // Stored before the event, so a handler reading Cells finds the new text.
  SetCells(col, row, value);
  TDrawGrid::SetEditText(col, row, value);
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  if (DefaultDrawing()) {
    TCanvas& c = *Canvas();
    // A clear brush keeps the fill made by Paint behind the text. The 3 and 2 pixel insets match
    // the editor's, so text does not shift when editing starts.
    c.Brush()->SetStyle(bsClear);
    TRect tr{rect.Left + 3, rect.Top, rect.Right - 2, rect.Bottom};
    c.DrawText(Cells(col, row), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Brush()->SetStyle(bsSolid);
  }
  // OnDrawCell comes last and can paint over the text.
  TDrawGrid::DrawCell(col, row, rect, state);
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
const TPropertyTable& DrawGridTable() {
  static TPropertyTable t(
      "TDrawGrid", &WinControlPropertyTable, &IsInstanceOf<TDrawGrid>,
      {props::Integer<TDrawGrid>("ColCount", &TDrawGrid::ColCount, &TDrawGrid::SetColCount),
       props::Integer<TDrawGrid>("RowCount", &TDrawGrid::RowCount, &TDrawGrid::SetRowCount),
       props::Integer<TDrawGrid>("FixedCols", &TDrawGrid::FixedCols, &TDrawGrid::SetFixedCols),
       props::Integer<TDrawGrid>("FixedRows", &TDrawGrid::FixedRows, &TDrawGrid::SetFixedRows),
       props::Integer<TDrawGrid>("DefaultColWidth", &TDrawGrid::DefaultColWidth, &TDrawGrid::SetDefaultColWidth),
       props::Integer<TDrawGrid>("DefaultRowHeight", &TDrawGrid::DefaultRowHeight, &TDrawGrid::SetDefaultRowHeight),
       props::Boolean<TDrawGrid>("DefaultDrawing", &TDrawGrid::DefaultDrawing, &TDrawGrid::SetDefaultDrawing)});
  return t;
}
const TPropertyTable& StringGridTable() {
  // Adds no properties of its own and names the TDrawGrid table as its parent.
  static TPropertyTable t("TStringGrid", &DrawGridTable, &IsInstanceOf<TStringGrid>, {});
  return t;
}
// Builds both tables during static initialisation instead of at the first call.
const bool kTables = (DrawGridTable(), StringGridTable(), true);
}  // namespace

}  // namespace vcl

// Row helpers of the plug-in's string grids.
#include "Tools.GridHelpers.h"

namespace zant::sbom {

// Appends and removes rows of a string grid, where deletion copies cells upwards and then shortens
// the grid. GridDeleteSelectedRow decides between deleting and emptying.
int GridAddRow(vcl::TStringGrid* AGrid) {
  const int row = AGrid->RowCount();
  AGrid->SetRowCount(row + 1);
  for (int col = 0; col < AGrid->ColCount(); ++col) AGrid->SetCells(col, row, "");
  AGrid->SetRow(row);
  if (AGrid->CanFocus()) AGrid->SetFocus();
  return row;
}

void GridDeleteRow(vcl::TStringGrid* AGrid, int ARow) {
  // Deleting row 0 of A, B, C first gives B, C, C, then the surplus last row goes.
  for (int row = ARow; row < AGrid->RowCount() - 1; ++row)
    for (int col = 0; col < AGrid->ColCount(); ++col) AGrid->SetCells(col, row, AGrid->Cells(col, row + 1));
  AGrid->SetRowCount(AGrid->RowCount() - 1);
}

void GridDeleteSelectedRow(vcl::TStringGrid* AGrid) {
  const int dataRows = AGrid->RowCount() - AGrid->FixedRows();
  if (dataRows > 1) {
    // A selected header row is left alone.
    if (AGrid->Row() >= AGrid->FixedRows()) GridDeleteRow(AGrid, AGrid->Row());
  } else if (dataRows == 1) {
    for (int col = 0; col < AGrid->ColCount(); ++col) AGrid->SetCells(col, AGrid->FixedRows(), "");
  }
}

}  // namespace zant::sbom

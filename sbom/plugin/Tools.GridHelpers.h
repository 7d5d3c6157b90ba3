// The same add and remove behaviour for every string grid of the plug-in: one data row always stays.
#pragma once

#include "vcl/Grids.h"

namespace zant::sbom {

// Appends an empty row, makes it the current one and focuses the grid when it can; the new row's index.
int GridAddRow(vcl::TStringGrid* AGrid);
// Deletes the current row while more than one data row is left; the last data row is only emptied.
void GridDeleteSelectedRow(vcl::TStringGrid* AGrid);
// Moves the rows below ARow up by one and drops the last row.
void GridDeleteRow(vcl::TStringGrid* AGrid, int ARow);

}  // namespace zant::sbom

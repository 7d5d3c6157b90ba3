// Sorting of a virtual list view over a JSON array by a clicked column, without copying the data: the rows are
// mapped to array indexes.
#pragma once

#include <string>
#include <vector>

#include "rtl/Json.h"
#include "vcl/ComCtrls.h"

namespace zant::sbom {

class TLVJsonSortHelper {
 public:
  // One key (member name) per list column; takes over the list's column-click event.
  TLVJsonSortHelper(vcl::TListView* AListView, std::vector<std::string> ASortKeys);

  // The array the rows show (not owned; nil for none); the order goes back to the array's.
  void SetData(const rtl::TJson* AData);
  // The array index of a visual row; the row itself when it is outside the map.
  int MapIndex(int AIndex) const;
  void ColumnClick(vcl::TObject* Sender, vcl::TListColumn* Column);
  int SortColumn() const { return FSortColumn; }
  bool SortAscending() const { return FSortAscending; }

 private:
  void RebuildIndex();

  vcl::TListView* FListView;
  const rtl::TJson* FData = nullptr;
  int FSortColumn = -1;
  bool FSortAscending = true;
  std::vector<std::string> FSortKeys;
  std::vector<int> FIndexMap;
};

}  // namespace zant::sbom

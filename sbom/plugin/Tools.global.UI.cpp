// Sorting of the project window's virtual lists.
#include "Tools.global.UI.h"

#include <algorithm>
#include <numeric>

#include "Tools.SBOMMerge.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// Each visual row stands for an array index kept in FIndexMap, so a click reorders that map and
// leaves the JSON untouched. The list's event is bound to this object, which therefore has to
// outlive the clicks and stay at its address.
TLVJsonSortHelper::TLVJsonSortHelper(vcl::TListView* AListView, std::vector<std::string> ASortKeys)
    : FListView(AListView), FSortKeys(std::move(ASortKeys)) {
  FListView->OnColumnClick = vcl::TLVColumnClickEvent::Bind<&TLVJsonSortHelper::ColumnClick>(this);
}

void TLVJsonSortHelper::SetData(const rtl::TJson* AData) {
  FData = AData && AData->is_array() ? AData : nullptr;
  // With no column chosen, the first click on a real column differs from -1 and so sorts
  // ascending.
  FSortColumn = -1;
  FIndexMap.resize(FData ? FData->size() : 0);
  std::iota(FIndexMap.begin(), FIndexMap.end(), 0);
}

int TLVJsonSortHelper::MapIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= static_cast<int>(FIndexMap.size())) return AIndex;
  return FIndexMap[static_cast<size_t>(AIndex)];
}

void TLVJsonSortHelper::ColumnClick(vcl::TObject*, vcl::TListColumn* Column) {
  const int column = Column ? Column->Index() : -1;
  if (column == FSortColumn) {
    FSortAscending = !FSortAscending;
  } else {
    FSortColumn = column;
    FSortAscending = true;
  }
  RebuildIndex();
  FListView->Invalidate();
}

void TLVJsonSortHelper::RebuildIndex() {
  // A column without a key keeps the order of the last sort, although the click has already
  // changed the column and direction.
  if (!FData || FSortColumn < 0 || FSortColumn >= static_cast<int>(FSortKeys.size())) return;
  const std::string& key = FSortKeys[static_cast<size_t>(FSortColumn)];
  auto text = [&](int AIndex) {
    const rtl::TJson& element = (*FData)[static_cast<size_t>(AIndex)];
    return JsonText(element.is_object() ? &element : nullptr, key);
  };
  // Numbers and Booleans compare as their JSON texts ("10" before "9").
  std::sort(FIndexMap.begin(), FIndexMap.end(), [&](int A, int B) {
    const int compare = rtl::CompareText(text(A), text(B));
    // Descending swaps the test instead of negating it: a negated "less" would be true for equal
    // texts, which std::sort does not allow.
    return FSortAscending ? compare < 0 : compare > 0;
  });
}

}  // namespace zant::sbom

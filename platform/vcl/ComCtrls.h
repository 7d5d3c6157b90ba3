// Common controls: the report-style list view, the tree view, page and tab controls, tool bar, status bar
// and cool bar, as headless models with the VCL's events and firing rules and a plain painted picture.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "rtl/StringList.h"
#include "vcl/Controls.h"
#include "vcl/ImgList.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

// ---- shared by the item controls -----------------------------------------------------------------------

enum class TDragMode { dmManual, dmAutomatic };
using enum TDragMode;
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using enum TDragState;
// accept starts as true for a control with OnDragDrop; the handler may refuse.
using TDragOverEvent =
    rtl::TMethodPtr<void(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept)>;
using TDragDropEvent = rtl::TMethodPtr<void(TObject* sender, TObject* source, int x, int y)>;
// target is nullptr when the drag was dropped nowhere or refused.
using TEndDragEvent = rtl::TMethodPtr<void(TObject* sender, TObject* target, int x, int y)>;
// mousePos is in client coordinates; (-1, -1) when the menu key opened it.
using TContextPopupEvent = rtl::TMethodPtr<void(TObject* sender, TPoint mousePos, bool& handled)>;

// Opens a popup menu (a TPopupMenu given as TComponent*) at a screen position. The menu unit installs it;
// controls here call it for their PopupMenu or a tool button's DropdownMenu. Returns the previous opener.
using TPopupMenuOpener = std::function<void(TComponent* menu, TPoint screenPos)>;
TPopupMenuOpener SetPopupMenuOpener(TPopupMenuOpener opener);
// Calls the installed opener; does nothing without one or for a nullptr menu.
void OpenPopupMenu(TComponent* menu, TPoint screenPos);

// Pixels a mouse must move with the button held before a drag starts.
inline constexpr int DragThreshold = 5;

enum class TCustomDrawStateFlag { cdsSelected, cdsGrayed, cdsDisabled, cdsChecked, cdsFocused, cdsDefault, cdsHot };
using enum TCustomDrawStateFlag;
using TCustomDrawState = TSet<TCustomDrawStateFlag>;

// Header item format flags (the header control's HDITEM fmt).
inline constexpr int HDF_LEFT = 0x0000, HDF_RIGHT = 0x0001, HDF_CENTER = 0x0002, HDF_SORTDOWN = 0x0200,
                     HDF_SORTUP = 0x0400, HDF_STRING = 0x4000;

// ---- TListView -----------------------------------------------------------------------------------------

class TListView;
class TListColumns;
class TListItems;
class TListGroups;

class TListColumn : public TPersistent {
 public:
  explicit TListColumn(TListColumns* owner) : FOwner(owner) {}
  void Assign(const TPersistent* source) override;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  // The width on screen: an AutoSize column shares the room the other columns leave.
  int Width() const;
  void SetWidth(int v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t v) { FTag = v; }
  int Index() const;
  TListColumns* Collection() const { return FOwner; }
  // The header item's format flags as the header control keeps them (HDF_SORTUP / HDF_SORTDOWN arrows).
  int HeaderFormat() const { return FHeaderFormat; }
  void SetHeaderFormat(int fmt);

 private:
  friend class TListView;
  void Changed();
  TListColumns* FOwner;
  std::string FCaption;
  int FWidth = 50;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = false;
  int FImageIndex = -1;
  intptr_t FTag = 0;
  int FHeaderFormat = HDF_STRING;
};

class TListColumns : public TCollection {
 public:
  explicit TListColumns(TListView* owner) : FOwner(owner) {}
  ~TListColumns() override;
  TListColumn* Add();
  int Count() const override { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (<index>)".
  TListColumn* Items(int index) const;
  TPersistent* GetItem(int index) const override { return Items(index); }
  TListColumn* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++FUpdate; }
  void EndUpdate();
  TListView* Owner() const { return FOwner; }
  TPersistent* AddItem() override { return Add(); }
  void DeleteItem(int index) override { Delete(index); }
  void MoveItem(int curIndex, int newIndex) override;

 private:
  friend class TListColumn;
  friend class TListView;
  void Changed();
  TListView* FOwner;
  std::vector<std::unique_ptr<TListColumn>> FItems;
  int FUpdate = 0;
};

class TListItem : public TPersistent {
 public:
  explicit TListItem(TListItems* owner);
  ~TListItem() override;
  void Assign(const TPersistent* source) override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  rtl::TStrings* SubItems() const;
  void SetSubItems(const rtl::TStrings* v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  // The image of sub-item index (0 is the first sub-item); -1 when none.
  int SubItemImages(int index) const;
  void SetSubItemImages(int index, int image);
  void* Data() const { return FData; }
  void SetData(void* v) { FData = v; }
  // Changing it fires the view's OnItemChecked, whoever changes it (code or user), also while filling.
  bool Checked() const;
  void SetChecked(bool v);
  // Changing it fires the view's OnSelectItem; selecting in a single-select view deselects the others first.
  bool Selected() const;
  void SetSelected(bool v);
  bool Focused() const;
  void SetFocused(bool v);
  int GroupID() const { return FGroupID; }
  void SetGroupID(int v);
  int Index() const;
  TListItems* Owner() const { return FOwner; }
  TListView* ListView() const;
  // Scrolls the view so the item's row shows (partially with partialOK).
  void MakeVisible(bool partialOK);
  enum class TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };
  // Client coordinates of the item's row part; empty when the row is not laid out (hidden group).
  TRect DisplayRect(TDisplayCode code) const;
  void Delete();

 private:
  friend class TListItems;
  friend class TListView;
  void SubItemsChanged();
  TListItems* FOwner;
  std::string FCaption;
  std::unique_ptr<rtl::TStringList> FSubItems;
  std::vector<int> FSubItemImages;
  int FImageIndex = -1;
  void* FData = nullptr;
  bool FChecked = false;
  bool FSelected = false;
  bool FFocused = false;
  int FGroupID = -1;
  int FVirtualIndex = -1;  // owner-data mode: the index this temporary item stands for
};
using TDisplayCode = TListItem::TDisplayCode;
using enum TListItem::TDisplayCode;

class TListItems : public TPersistent {
 public:
  explicit TListItems(TListView* owner);
  ~TListItems() override;
  void Assign(const TPersistent* source) override;
  // With Checkboxes a new item fires OnItemChecked (unchecked) as it joins the list, as the platform does
  // when the check box image is first set; loading code that must ignore it guards itself.
  TListItem* Add();
  TListItem* Insert(int index);
  // Owner data: the number of virtual items; otherwise the number of items.
  int Count() const;
  void SetCount(int count);
  // Raises EListError "List index out of bounds (<index>)". In owner-data mode the item is a temporary the
  // view fills through OnData; it is valid until the next call.
  TListItem* Item(int index) const;
  TListItem* operator[](int index) const { return Item(index); }
  int IndexOf(const TListItem* item) const;
  void Delete(int index);
  void Clear();
  // Suspend repainting while filling; events still fire.
  void BeginUpdate();
  void EndUpdate();
  TListView* Owner() const { return FOwner; }

 private:
  friend class TListItem;
  friend class TListView;
  TListView* FOwner;
  std::vector<std::unique_ptr<TListItem>> FItems;
  int FVirtualCount = 0;
  mutable std::unique_ptr<TListItem> FTemp;
};

enum class TListGroupStateFlag { lgsNormal, lgsHidden, lgsCollapsed, lgsNoHeader, lgsCollapsible, lgsFocused,
                                 lgsSelected };
using enum TListGroupStateFlag;
using TListGroupState = TSet<TListGroupStateFlag>;

class TListGroup : public TPersistent {
 public:
  explicit TListGroup(TListGroups* owner, int id) : FOwner(owner), FGroupID(id) {}
  int GroupID() const { return FGroupID; }
  void SetGroupID(int v);
  const std::string& Header() const { return FHeader; }
  void SetHeader(const std::string& v);
  const std::string& Subtitle() const { return FSubtitle; }
  void SetSubtitle(const std::string& v);
  TListGroupState State() const { return FState; }
  void SetState(TListGroupState v);
  TAlignment HeaderAlign() const { return FHeaderAlign; }
  void SetHeaderAlign(TAlignment v) { FHeaderAlign = v; }
  int Index() const;

 private:
  void Changed();
  TListGroups* FOwner;
  int FGroupID;
  std::string FHeader;
  std::string FSubtitle;
  TListGroupState FState{lgsNormal};
  TAlignment FHeaderAlign = taLeftJustify;
};

class TListGroups : public TPersistent {
 public:
  explicit TListGroups(TListView* owner) : FOwner(owner) {}
  ~TListGroups() override;
  // The new group's id is one more than the highest id so far.
  TListGroup* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TListGroup* Items(int index) const;
  TListGroup* operator[](int index) const { return Items(index); }
  TListGroup* FindItemByGroupID(int id) const;
  void Delete(int index);
  void Clear();
  TListView* Owner() const { return FOwner; }

 private:
  friend class TListGroup;
  friend class TListView;
  void Changed();
  TListView* FOwner;
  std::vector<std::unique_ptr<TListGroup>> FItems;
};

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
using enum TViewStyle;
enum class TSortType { stNone, stData, stText, stBoth };
using enum TSortType;

using TLVCheckedItemEvent = rtl::TMethodPtr<void(TObject* sender, TListItem* item)>;
using TLVSelectItemEvent = rtl::TMethodPtr<void(TObject* sender, TListItem* item, bool selected)>;
using TLVColumnClickEvent = rtl::TMethodPtr<void(TObject* sender, TListColumn* column)>;
using TLVCompareEvent =
    rtl::TMethodPtr<void(TObject* sender, TListItem* item1, TListItem* item2, intptr_t data, int& compare)>;
using TLVOwnerDataEvent = rtl::TMethodPtr<void(TObject* sender, TListItem* item)>;
using TLVCustomDrawItemEvent =
    rtl::TMethodPtr<void(TObject* sender, TListItem* item, TCustomDrawState state, bool& defaultDraw)>;
using TLVCustomDrawSubItemEvent = rtl::TMethodPtr<void(TObject* sender, TListItem* item, int subItem,
                                                       TCustomDrawState state, bool& defaultDraw)>;
// The stages of a cell's painting: before it (defaultDraw false skips the default painting) and after it.
enum class TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
using enum TCustomDrawStage;
using TLVAdvancedCustomDrawSubItemEvent =
    rtl::TMethodPtr<void(TObject* sender, TListItem* item, int subItem, TCustomDrawState state,
                         TCustomDrawStage stage, bool& defaultDraw)>;
// < 0, 0, > 0 as item1 sorts before, with or after item2.
using TLVCompare = std::function<int(TListItem* item1, TListItem* item2, intptr_t data)>;

// Every view style is laid out and painted as the report style: a header row, then one row per item, with
// group header rows when GroupView is on (items whose GroupID names no group are not shown then, as on the
// platform). Row heights come from the font's fixed metrics, so hit tests give exact numbers in tests.
class TListView : public TCustomControl {
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;

  TListColumns* Columns() const { return FColumns.get(); }
  TListColumn* Column(int index) const { return FColumns->Items(index); }
  TListItems* Items() const { return FItems.get(); }
  void SetItems(const TListItems* items) { FItems->Assign(items); }
  TListGroups* Groups() const { return FGroups.get(); }

  TViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle v);
  bool ShowColumnHeaders() const { return FShowColumnHeaders; }
  void SetShowColumnHeaders(bool v);
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool v);
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool v);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  // Turning it off keeps only the focused (else the first) selected item.
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool v);
  bool GroupView() const { return FGroupView; }
  void SetGroupView(bool v);
  bool GridLines() const { return FGridLines; }
  void SetGridLines(bool v);
  // Owner data (virtual) mode: Items.Count is set by the program and OnData fills each item when needed.
  bool OwnerData() const { return FOwnerData; }
  void SetOwnerData(bool v);
  // stText/stBoth/stData keep the items sorted (OnCompare when assigned, else by caption ignoring case).
  TSortType SortType() const { return FSortType; }
  void SetSortType(TSortType v);
  TCustomImageList* SmallImages() const { return FSmallImages; }
  void SetSmallImages(TCustomImageList* v);
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode v) { FDragMode = v; }

  // The first selected item (the focused one when it is selected); nullptr when none.
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int SelCount() const;
  TListItem* ItemFocused() const;
  void SetItemFocused(TListItem* item);
  int ItemIndex() const;
  void SetItemIndex(int index);
  void SelectAll();
  void ClearSelection();
  // The next item after start (nullptr: from the beginning) whose state includes selected/focused.
  TListItem* GetNextSelected(TListItem* start) const;

  // Sorting: CustomSort with nullptr compares with OnCompare; AlphaSort compares with OnCompare when
  // assigned, else by caption. Equal items keep their order. Returns false in owner-data mode.
  bool AlphaSort();
  bool CustomSort(const TLVCompare& compare, intptr_t data);

  // Hit tests in client coordinates. GetItemAt finds the item whose row holds (x, y): within the first
  // column, or anywhere in the row with RowSelect, as the platform's hit test.
  TListItem* GetItemAt(int x, int y) const;
  // The item and column under (x, y): column 0 is the caption, n the n-th sub-item; false when none.
  bool GetSubItemAt(int x, int y, TListItem*& item, int& subItem) const;
  // The column whose header holds x (client coordinates); -1 when none.
  int ColumnAt(int x) const;
  // The rectangle of an item's sub-item (0 is the caption column); empty when not laid out.
  TRect SubItemRect(const TListItem* item, int subItem) const;
  TRect HeaderRect() const;
  TRect ColumnHeaderRect(int column) const;
  // The group whose header row holds (x, y); nullptr when none.
  TListGroup* GetGroupAt(int x, int y) const;

  // The first item whose row is at the top of the list area; nullptr when empty.
  TListItem* TopItem() const;
  // Rows that fit wholly into the list area below the header.
  int VisibleRowCount() const;
  int TopRow() const { return FTopRow; }
  void Scroll(int dx, int dy);
  int RowHeight() const;
  int HeaderHeight() const;

  // Inside BeginUpdate/EndUpdate the view does not repaint; events fire as usual.
  void BeginUpdate() { FItems->BeginUpdate(); }
  void EndUpdate() { FItems->EndUpdate(); }
  bool Updating() const { return FUpdateCount > 0; }
  void Invalidate() override;

  // Drag and drop. BeginDrag starts a drag with this view as source (immediate: no threshold). While
  // dragging, mouse moves ask OnDragOver of the list view under the mouse (this one or another on the same
  // form) and the button's release drops through its OnDragDrop; Escape cancels. Another control may
  // deliver its own drags with DragOverFrom/DragDropFrom.
  void BeginDrag(bool immediate = true);
  bool Dragging() const { return FDragging; }
  void EndDrag(bool drop);
  bool DragOverFrom(TObject* source, int x, int y, TDragState state);
  void DragDropFrom(TObject* source, int x, int y);
  // The item under the point of the last accepted drag-over (drop-highlighted); nullptr when none.
  TListItem* DropTarget() const { return FDropTarget; }

  TLVCheckedItemEvent OnItemChecked;
  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;
  TLVCompareEvent OnCompare;
  TLVOwnerDataEvent OnData;
  TLVCustomDrawItemEvent OnCustomDrawItem;
  TLVCustomDrawSubItemEvent OnCustomDrawSubItem;
  // Called for every cell (subItem 0 is the caption column) at cdPrePaint, after OnCustomDrawSubItem, and
  // at cdPostPaint once the cell is painted (not when the pre-paint call suppressed it). The handler paints on
  // Canvas() within SubItemRect.
  TLVAdvancedCustomDrawSubItemEvent OnAdvancedCustomDrawSubItem;
  TContextPopupEvent OnContextPopup;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DblClick() override;
  void Click() override;
  void Resize() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TListItem;
  friend class TListItems;
  friend class TListColumn;
  friend class TListColumns;
  friend class TListGroup;
  friend class TListGroups;
  // One laid-out row: a group header (Group set) or an item (Item >= 0).
  struct TRow {
    int Item = -1;
    TListGroup* Group = nullptr;
  };
  const std::vector<TRow>& Rows() const;
  void LayoutChanged();
  int RowOfItem(int index) const;
  int RowTop(int row) const;
  int RowAt(int y) const;
  int ColumnLeft(int column) const;
  int ColumnsWidth() const;
  int EffectiveColumnWidth(int column) const;
  int GroupHeaderHeight() const;
  int RowHeightOf(const TRow& row) const;
  TListItem* ItemAtRow(int row) const;
  void ItemChecked(TListItem* item);
  void ItemSelected(TListItem* item, bool selected);
  void SelectOnly(TListItem* item);
  void FocusAndSelect(int index, TShiftState shift);
  int CompareItems(TListItem* a, TListItem* b, const TLVCompare& compare, intptr_t data);
  void SortIfNeeded();
  void ClampTopRow();
  bool VirtualSelected(int index) const { return FVirtualSelected.count(index) != 0; }
  void ContextPopup(TPoint pos);
  TListView* DragTargetAt(int x, int y, TPoint& targetPos) const;
  void DragMoveTo(int x, int y);
  TCustomDrawState DrawStateOf(const TListItem* item) const;
  void PaintRow(TCanvas& c, const TRow& row, int top);

  std::unique_ptr<TListColumns> FColumns;
  std::unique_ptr<TListItems> FItems;
  std::unique_ptr<TListGroups> FGroups;
  TViewStyle FViewStyle = vsIcon;
  bool FShowColumnHeaders = true;
  bool FCheckboxes = false;
  bool FRowSelect = false;
  bool FHideSelection = true;
  bool FReadOnly = false;
  bool FMultiSelect = false;
  bool FGroupView = false;
  bool FGridLines = false;
  bool FOwnerData = false;
  TSortType FSortType = stNone;
  TCustomImageList* FSmallImages = nullptr;
  TDragMode FDragMode = dmManual;
  int FTopRow = 0;
  int FUpdateCount = 0;
  bool FPaintPending = false;
  mutable bool FRowsValid = false;
  mutable std::vector<TRow> FRows;
  std::set<int> FVirtualSelected;
  int FVirtualFocused = -1;
  int FAnchor = -1;
  bool FSorting = false;
  // Mouse drag state.
  bool FMouseDown = false;
  TPoint FDownPos;
  bool FDragging = false;
  bool FDragAccepted = false;
  bool FSuppressClick = false;
  TPoint FDragPos;
  TListView* FDragTarget = nullptr;
  TListItem* FDropTarget = nullptr;
};

// ---- TTreeView -----------------------------------------------------------------------------------------

class TTreeNode;
class TTreeNodes;
class TTreeView;

// A node's children or a tree's roots. Each node keeps its position, so sibling steps and Index() take constant
// time, and adding or removing at either end (a log that drops its oldest line) moves no other node.
class TTreeNodeList {
 public:
  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  TTreeNode* operator[](size_t index) const { return FItems[index]; }
  TTreeNode* at(size_t index) const { return FItems.at(index); }
  TTreeNode* front() const { return FItems.front(); }
  TTreeNode* back() const { return FItems.back(); }
  std::deque<TTreeNode*>::const_iterator begin() const { return FItems.begin(); }
  std::deque<TTreeNode*>::const_iterator end() const { return FItems.end(); }
  // Renumbers the shorter side of pos.
  void Insert(size_t pos, TTreeNode* node);
  // Does nothing for a node of another list.
  void Erase(const TTreeNode* node);
  void Clear();
  // The node's position; -1 for a node of another list.
  int IndexOf(const TTreeNode* node) const;

 private:
  std::deque<TTreeNode*> FItems;
  int64_t FBase = 0;  // the position stamp of FItems[0]
};

class TTreeNode : public TPersistent {
 public:
  TTreeNode(TTreeNodes* owner, TTreeNode* parent);
  ~TTreeNode() override;
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  void* Data() const { return FData; }
  void SetData(void* v) { FData = v; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  int SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int v) { FSelectedIndex = v; }
  TTreeNode* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int index) const;
  bool HasChildren() const { return !FChildren.empty() || FHasChildren; }
  void SetHasChildren(bool v) { FHasChildren = v; }
  TTreeNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front(); }
  TTreeNode* GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // Depth-first order over the whole tree.
  TTreeNode* GetNext() const;
  TTreeNode* GetPrev() const;
  // The next node a person sees (children only of expanded nodes).
  TTreeNode* GetNextVisible() const;
  TTreeNode* GetPrevVisible() const;
  int Index() const;
  int Level() const;
  int AbsoluteIndex() const;
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool v);
  void Expand(bool recurse);
  void Collapse(bool recurse);
  // Changing it fires the view's OnChanging/OnChange as a person's click would.
  bool Selected() const;
  void SetSelected(bool v);
  // Expands the parents and scrolls the node into view.
  void MakeVisible();
  // Whether every parent is expanded.
  bool IsVisible() const;
  TRect DisplayRect(bool textOnly) const;
  TTreeNodes* Owner() const { return FOwner; }
  TTreeView* TreeView() const;
  // Frees the node and its children.
  void Delete();
  void DeleteChildren();

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  friend class TTreeNodeList;
  TTreeNodes* FOwner;
  TTreeNode* FParent;
  TTreeNodeList FChildren;
  int64_t FPos = 0;  // the stamp TTreeNodeList keeps
  std::string FText;
  void* FData = nullptr;
  int FImageIndex = -1;
  int FSelectedIndex = -1;
  bool FExpanded = false;
  bool FHasChildren = false;
};

class TTreeNodes : public TPersistent {
 public:
  explicit TTreeNodes(TTreeView* owner) : FOwner(owner) {}
  ~TTreeNodes() override;
  // A node after sibling's last sibling (a root node when sibling is nullptr).
  TTreeNode* Add(TTreeNode* sibling, const std::string& text);
  TTreeNode* AddObject(TTreeNode* sibling, const std::string& text, void* data);
  TTreeNode* AddFirst(TTreeNode* sibling, const std::string& text);
  // The last child of parent (a root node when parent is nullptr).
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
  TTreeNode* AddChildObject(TTreeNode* parent, const std::string& text, void* data);
  TTreeNode* AddChildFirst(TTreeNode* parent, const std::string& text);
  // A node just before sibling.
  TTreeNode* Insert(TTreeNode* sibling, const std::string& text);
  // All nodes in the tree (kept as nodes come and go).
  int Count() const { return FCount; }
  // By absolute (depth-first) index; raises EListError "List index out of bounds (<index>)".
  TTreeNode* Item(int index) const;
  TTreeNode* operator[](int index) const { return Item(index); }
  TTreeNode* GetFirstNode() const { return FRoots.empty() ? nullptr : FRoots.front(); }
  int RootCount() const { return static_cast<int>(FRoots.size()); }
  TTreeNode* Root(int index) const { return FRoots.at(static_cast<size_t>(index)); }
  void Delete(TTreeNode* node) { node->Delete(); }
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  TTreeView* Owner() const { return FOwner; }

 private:
  friend class TTreeNode;
  friend class TTreeView;
  TTreeNodeList& SiblingsOf(TTreeNode* parent) { return parent ? parent->FChildren : FRoots; }
  TTreeNode* InsertAt(TTreeNode* parent, size_t pos, const std::string& text, void* data);
  TTreeView* FOwner;
  TTreeNodeList FRoots;
  int FCount = 0;
};

using TTVChangedEvent = rtl::TMethodPtr<void(TObject* sender, TTreeNode* node)>;
using TTVChangingEvent = rtl::TMethodPtr<void(TObject* sender, TTreeNode* node, bool& allowChange)>;
using TTVExpandingEvent = rtl::TMethodPtr<void(TObject* sender, TTreeNode* node, bool& allowExpansion)>;
using TTVExpandedEvent = rtl::TMethodPtr<void(TObject* sender, TTreeNode* node)>;

class TTreeView : public TCustomControl {
 public:
  explicit TTreeView(TComponent* owner);
  ~TTreeView() override;
  TTreeNodes* Items() const { return FItems.get(); }
  TTreeNode* Selected() const { return FSelected; }
  // OnChanging may refuse; OnChange follows a change. Selecting nullptr clears the selection.
  void SetSelected(TTreeNode* node);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool v);
  bool ShowRoot() const { return FShowRoot; }
  void SetShowRoot(bool v);
  bool ShowButtons() const { return FShowButtons; }
  void SetShowButtons(bool v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool v);
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool v);
  int Indent() const { return FIndent; }
  void SetIndent(int v);
  void FullExpand();
  void FullCollapse();
  // The node whose row holds y (any x in the row); nullptr when none.
  TTreeNode* GetNodeAt(int x, int y) const;
  TTreeNode* TopItem() const;
  int VisibleCount() const;
  int RowHeight() const;
  void Scroll(int rows);
  void Invalidate() override;

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnExpanded;
  TTVExpandingEvent OnCollapsing;
  TTVExpandedEvent OnCollapsed;
  TContextPopupEvent OnContextPopup;

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DblClick() override;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  std::vector<TTreeNode*> VisibleNodes() const;
  int RowOf(const TTreeNode* node) const;
  void NodeRemoved(TTreeNode* node);
  bool Expanding(TTreeNode* node, bool expand);
  void Expanded(TTreeNode* node, bool expand);
  int NodeLeft(const TTreeNode* node) const;
  void EnsureVisible(TTreeNode* node);

  std::unique_ptr<TTreeNodes> FItems;
  TTreeNode* FSelected = nullptr;
  TCustomImageList* FImages = nullptr;
  bool FShowLines = true;
  bool FShowRoot = true;
  bool FShowButtons = true;
  bool FReadOnly = false;
  bool FHideSelection = true;
  bool FRowSelect = false;
  int FIndent = 19;
  int FTopRow = 0;
  int FUpdateCount = 0;
  bool FPaintPending = false;
  bool FClearing = false;
};

// ---- TPageControl / TTabSheet / TTabControl ------------------------------------------------------------

class TPageControl;

class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* pc);
  void SetParent(TWinControl* parent) override;
  // The position among all pages; -1 without a page control.
  int PageIndex() const;
  void SetPageIndex(int index);
  // The position among the visible tabs; -1 when the tab is hidden.
  int TabIndex() const;
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);

 protected:
  void TextChanged() override;
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
  int FImageIndex = -1;
};

using TTabChangingEvent = rtl::TMethodPtr<void(TObject* sender, bool& allowChange)>;

// Switching pages in code (ActivePage, ActivePageIndex) fires neither OnChanging nor OnChange; a click on
// a tab, the arrow keys on the focused control and SelectNextPage fire both, and OnChanging may refuse.
class TPageControl : public TCustomControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(FPages.size()); }
  // Raises EListError "List index out of bounds (<index>)".
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const { return FActivePage; }
  // A page of another control is ignored.
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  // The active page's position among the visible tabs; -1 when none.
  int TabIndex() const { return FActivePage ? FActivePage->TabIndex() : -1; }
  void SelectNextPage(bool goForward, bool checkTabVisible = true);
  TTabSheet* FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  // The visible tab under (x, y) in client coordinates (its TabIndex); -1 when none.
  int IndexOfTabAt(int x, int y) const;
  TRect TabRect(int tabIndex) const;
  int TabHeight() const;
  // 0: each tab as wide as its caption.
  int TabWidth() const { return FTabWidth; }
  void SetTabWidth(int v) {
    FTabWidth = v < 0 ? 0 : v;
    Invalidate();
  }

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  void AdjustClientRect(TRect& rect) override;
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  friend class TTabSheet;
  int FTabWidth = 0;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void ShowActive();
  bool ChangeTo(TTabSheet* page);
  std::vector<TTabSheet*> VisibleTabs() const;
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
  TCustomImageList* FImages = nullptr;
};

// A row of tabs over one client area. Setting TabIndex in code fires no event; a click or the arrow keys
// fire OnChanging (which may refuse) and OnChange.
class TTabControl : public TCustomControl {
 public:
  explicit TTabControl(TComponent* owner);
  ~TTabControl() override;
  rtl::TStrings* Tabs() const { return FTabs.get(); }
  void SetTabs(const rtl::TStrings* v);
  int TabIndex() const { return FTabIndex; }
  // -1 selects no tab; an index out of range is ignored.
  void SetTabIndex(int v);
  int IndexOfTabAt(int x, int y) const;
  TRect TabRect(int index) const;
  int TabHeight() const;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  void AdjustClientRect(TRect& rect) override;
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  bool UserChange(int index);
  std::unique_ptr<rtl::TStringList> FTabs;
  int FTabIndex = -1;
};

// ---- TToolBar / TToolButton ----------------------------------------------------------------------------

class TToolBar;

enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
using enum TToolButtonStyle;

class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* owner);
  void SetParent(TWinControl* parent) override;
  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle v);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v);
  bool Down() const { return FDown; }
  void SetDown(bool v);
  // Check buttons of one group with Grouped: pressing one releases the others.
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool v) { FGrouped = v; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) { FAllowAllUp = v; }
  // A TPopupMenu; opened below the button by its drop-down arrow (tbsDropDown) or by a click on a
  // plain button that has no OnClick. Free-notified.
  TComponent* DropdownMenu() const { return FDropdownMenu; }
  void SetDropdownMenu(TComponent* menu);
  void Notification(TComponent* component, TOperation operation) override;
  TToolBar* ToolBar() const;
  int Index() const;
  void Click() override;
  // Opens the drop-down menu below the button; false when there is none.
  bool CheckMenuDropdown();

 protected:
  void TextChanged() override;
  void Paint() override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TToolButtonStyle FStyle = tbsButton;
  int FImageIndex = -1;
  bool FDown = false;
  bool FGrouped = false;
  bool FAllowAllUp = false;
  bool FArrowClick = false;
  TComponent* FDropdownMenu = nullptr;
};

// Lays its buttons out left to right in their order; wraps to a new row when Wrapable and out of room.
class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* owner);
  ~TToolBar() override;
  int ButtonCount() const;
  TToolButton* Buttons(int index) const;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  // List: the caption beside the image rather than below it.
  bool List() const { return FList; }
  void SetList(bool v);
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool v);
  bool Flat() const { return FFlat; }
  void SetFlat(bool v) { FFlat = v; }
  bool Wrapable() const { return FWrapable; }
  void SetWrapable(bool v);
  int ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(int v);
  int ButtonHeight() const { return FButtonHeight; }
  void SetButtonHeight(int v);
  // Places the buttons again (called when one is added, removed or changes size).
  void LayoutButtons();
  // The width a button takes with the current captions and images.
  int ButtonExtent(const TToolButton* button) const;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  bool FLayingOut = false;
  TCustomImageList* FImages = nullptr;
  bool FList = false;
  bool FShowCaptions = false;
  bool FFlat = true;
  bool FWrapable = true;
  int FButtonWidth = 23;
  int FButtonHeight = 22;
};

// ---- TStatusBar ----------------------------------------------------------------------------------------

class TStatusBar;
class TStatusPanels;

enum class TStatusPanelStyle { psText, psOwnerDraw };
using enum TStatusPanelStyle;

class TStatusPanel : public TPersistent {
 public:
  explicit TStatusPanel(TStatusPanels* owner) : FOwner(owner) {}
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  TStatusPanelStyle Style() const { return FStyle; }
  void SetStyle(TStatusPanelStyle v);
  int Index() const;

 private:
  void Changed();
  TStatusPanels* FOwner;
  std::string FText;
  int FWidth = 50;
  TAlignment FAlignment = taLeftJustify;
  TStatusPanelStyle FStyle = psText;
};

class TStatusPanels : public TCollection {
 public:
  explicit TStatusPanels(TStatusBar* owner) : FOwner(owner) {}
  ~TStatusPanels() override;
  TStatusPanel* Add();
  int Count() const override { return static_cast<int>(FItems.size()); }
  TPersistent* GetItem(int index) const override { return Items(index); }
  TPersistent* AddItem() override { return Add(); }
  void DeleteItem(int index) override { Delete(index); }
  void MoveItem(int curIndex, int newIndex) override;
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  TStatusBar* Owner() const { return FOwner; }

 private:
  friend class TStatusPanel;
  TStatusBar* FOwner;
  std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

using TDrawPanelEvent = rtl::TMethodPtr<void(TStatusBar* statusBar, TStatusPanel* panel, const TRect& rect)>;

// Aligned to the bottom. The last panel takes the room left; SimplePanel shows SimpleText over all panels.
class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  TStatusPanels* Panels() const { return FPanels.get(); }
  bool SimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const std::string& v);
  // The panel's rectangle in client coordinates; empty for an index out of range.
  TRect PanelRect(int index) const;
  // The panel under x; -1 when none or with SimplePanel.
  int PanelAt(int x) const;

  TDrawPanelEvent OnDrawPanel;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TStatusPanels> FPanels;
  bool FSimplePanel = false;
  std::string FSimpleText;
};

// ---- TCoolBar ------------------------------------------------------------------------------------------

class TCoolBar;
class TCoolBands;

class TCoolBand : public TPersistent {
 public:
  explicit TCoolBand(TCoolBands* owner) : FOwner(owner) {}
  ~TCoolBand() override;
  // The band's child control; placed inside the band and parented to the cool bar.
  TWinControl* Control() const { return FControl; }
  void SetControl(TWinControl* control);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  int MinHeight() const { return FMinHeight; }
  void SetMinHeight(int v);
  // The band starts a new row.
  bool Break() const { return FBreak; }
  void SetBreak(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  int Index() const;
  TRect BandRect() const { return FRect; }

 private:
  friend class TCoolBar;
  friend class TCoolBands;
  void Changed();
  TCoolBands* FOwner;
  TWinControl* FControl = nullptr;
  std::string FText;
  int FWidth = 100;
  int FMinHeight = 25;
  bool FBreak = true;
  bool FVisible = true;
  TRect FRect;
};

class TCoolBands : public TPersistent {
 public:
  explicit TCoolBands(TCoolBar* owner) : FOwner(owner) {}
  ~TCoolBands() override;
  TCoolBand* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TCoolBand* Items(int index) const;
  TCoolBand* operator[](int index) const { return Items(index); }
  // The band holding control; nullptr when none.
  TCoolBand* FindBand(const TControl* control) const;
  void Delete(int index);
  void Clear();
  TCoolBar* Owner() const { return FOwner; }

 private:
  friend class TCoolBand;
  friend class TCoolBar;
  TCoolBar* FOwner;
  std::vector<std::unique_ptr<TCoolBand>> FItems;
};

// Bands in rows (a band with Break starts a row); with AutoSize the bar's height follows its rows.
class TCoolBar : public TCustomControl {
 public:
  explicit TCoolBar(TComponent* owner);
  ~TCoolBar() override;
  TCoolBands* Bands() const { return FBands.get(); }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  void LayoutBands();
  void Notification(TComponent* component, TOperation operation) override;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  friend class TCoolBand;
  std::unique_ptr<TCoolBands> FBands;
  bool FAutoSize = false;
  bool FLayingOut = false;
};

}  // namespace vcl
ZANT_PLATFORM_END

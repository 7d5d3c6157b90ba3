// The plug-in's windows are laid out in code: each control owned by its form or frame (so that it is localised
// with it), named, and placed on its parent.
#pragma once

#include <string>

#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

template <class T>
T* NewControl(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, vcl::TRect ABounds) {
  T* control = new T(AOwner);
  control->SetName(AName);
  control->SetParent(AParent);
  control->SetBounds(ABounds.Left, ABounds.Top, ABounds.Right - ABounds.Left, ABounds.Bottom - ABounds.Top);
  return control;
}

// Left, top, width and height as the rectangle NewControl takes.
inline vcl::TRect Box(int ALeft, int ATop, int AWidth, int AHeight) {
  return vcl::TRect{ALeft, ATop, ALeft + AWidth, ATop + AHeight};
}

inline vcl::TLabel* NewLabel(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                             const std::string& ACaption, vcl::TRect ABounds, bool ABold = false) {
  auto* label = NewControl<vcl::TLabel>(AOwner, AParent, AName, ABounds);
  label->SetAutoSize(false);
  label->SetCaption(ACaption);
  if (ABold) label->Font()->SetStyle({vcl::fsBold});
  return label;
}

inline vcl::TTabSheet* NewTab(vcl::TComponent* AOwner, vcl::TPageControl* APages, const char* AName,
                              const char* ACaption) {
  auto* tab = new vcl::TTabSheet(AOwner);
  tab->SetName(AName);
  tab->SetPageControl(APages);
  tab->SetCaption(ACaption);
  return tab;
}

// A borderless panel that hosts a frame or a row of buttons.
inline vcl::TPanel* NewHostPanel(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                                 vcl::TRect ABounds) {
  auto* panel = NewControl<vcl::TPanel>(AOwner, AParent, AName, ABounds);
  panel->SetBevelOuter(vcl::bvNone);
  panel->SetCaption("");
  // The frames inside take the colour of the page they are on.
  panel->SetParentColor(true);
  return panel;
}

inline vcl::TButton* NewButton(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                               const std::string& ACaption, vcl::TRect ABounds, vcl::TNotifyEvent AClick = nullptr) {
  auto* button = NewControl<vcl::TButton>(AOwner, AParent, AName, ABounds);
  button->SetCaption(ACaption);
  button->OnClick = AClick;
  return button;
}

// A report-style list view filling its parent: read only, whole rows selected, the selection kept visible.
inline vcl::TListView* NewReportList(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                                     std::initializer_list<std::pair<const char*, int>> AColumns) {
  auto* list = NewControl<vcl::TListView>(AOwner, AParent, AName, Box(0, 0, 200, 100));
  list->SetAlign(vcl::alClient);
  list->SetViewStyle(vcl::vsReport);
  list->SetReadOnly(true);
  list->SetRowSelect(true);
  list->SetHideSelection(false);
  for (const auto& [caption, width] : AColumns) {
    vcl::TListColumn* column = list->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  return list;
}

// An item appended to the popup menu.
inline vcl::TMenuItem* NewMenuItem(vcl::TComponent* AOwner, vcl::TPopupMenu* AMenu, const char* AName,
                                   const std::string& ACaption, vcl::TNotifyEvent AClick = nullptr) {
  auto* item = new vcl::TMenuItem(AOwner);
  item->SetName(AName);
  item->SetCaption(ACaption);
  item->OnClick = AClick;
  AMenu->Items()->Add(item);
  return item;
}

}  // namespace zant::sbom

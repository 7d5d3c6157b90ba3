// The sample's dockable window: a list of items driven by the list-view helper.
#pragma once

#include <memory>

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::sample {

class TframeSampleList : public plugin::TBaseFrame {
 public:
  explicit TframeSampleList(vcl::TComponent* AOwner);
  void BeforeDestruction() override;
  plugin::TListViewHelper* Helper() const { return FHelper.get(); }
  vcl::TListView* lvItems;
  vcl::TLabel* lblInfo;

 private:
  // The rows in their own order (also what a click on "#" goes back to).
  void Fill(vcl::TObject* Sender = nullptr);
  void GetItemHint(vcl::TObject* ASender, int AIndex, std::string& AText);
  std::unique_ptr<plugin::TListViewHelper> FHelper;
};

class TSampleDockForm : public plugin::TDockableFormBase<TframeSampleList, TSampleDockForm> {
 public:
  plugin::TListViewHelper* ListHelper() override { return Frame() ? Frame()->Helper() : nullptr; }
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "Zant.SampleDockForm"; }
};

}  // namespace zant::sample

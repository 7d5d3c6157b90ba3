// The sample's editor tab for ".txt" files: a summary of the file's source buffer.
#pragma once

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/StdCtrls.h"

namespace zant::sample {

class TframeSampleText : public plugin::TBaseFrame {
 public:
  explicit TframeSampleText(vcl::TComponent* AOwner);
  vcl::TLabel* lblSummary;
};

class TSampleTextView : public plugin::TEditorSubViewBase<TframeSampleText, TSampleTextView> {
 public:
  std::string GetCaption() override;
  std::string GetViewIdentifier() override { return "Zant.SampleTextView"; }
  // Files whose name ends in ".txt", ignoring case.
  bool Handles(const rtl::IntfPtr<rtl::IInterface>& AContext) override;
  // Shows the line and byte counts of the file's source editor.
  void Display(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) override;
};

}  // namespace zant::sample

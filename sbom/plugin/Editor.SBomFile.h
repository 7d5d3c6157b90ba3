// The editor tab "SBOM Editor" on every ".cdx.json" file: the SBOM editor frame over the IDE's buffer of the file.
// The buffer stays the only store: the frame reads it whenever the tab is shown, writes each change back as one
// undo step, and a save while the tab is shown first renews the serial number.
#pragma once

#include <string>

#include "Zant.OTAHelper.h"
#include "frame.FileEditor.h"

namespace zant::sbom {

class TSBOMEditorSubView : public plugin::TEditorSubViewBase<TfrmFileEditorFrame, TSBOMEditorSubView> {
 public:
  std::string GetCaption() override;
  std::string GetViewIdentifier() override { return "ZantSBOMEditorSubView"; }
  int GetPriority() override { return -32000; }
  // Files whose name ends with ".cdx.json" in any letter case.
  bool Handles(const rtl::IntfPtr<rtl::IInterface>& AContext) override;
  void Display(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) override;
  void Hide(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) override;
  void ViewClosed(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) override;
};

}  // namespace zant::sbom

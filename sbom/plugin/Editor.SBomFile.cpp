// The SBOM editor tab.
#include "Editor.SBomFile.h"

#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"

namespace zant::sbom {
namespace {

// Connects the SBOM editor frame to the IDE's source buffer while its tab is shown. Display finds
// the module and source editor behind the context, loads the buffer into the frame and attaches
// the save notifier and change handler. Hide and ViewClosed both come here to detach them again.
void Detach(vcl::TObject* AViewObject) {
  if (auto* frame = dynamic_cast<TfrmFileEditorFrame*>(AViewObject)) {
    frame->SetOnChanged(nullptr);
    frame->UnregisterSaveNotifier();
  }
}

}  // namespace

std::string TSBOMEditorSubView::GetCaption() { return plugin::Loc("Editor.Caption", "SBOM Editor"); }

bool TSBOMEditorSubView::Handles(const rtl::IntfPtr<rtl::IInterface>& AContext) {
  rtl::IntfPtr<ota::IOTAEditorViewServices> services = GetEditorViewServices();
  std::string fileName;
  return services && services->ContextToFilename(AContext, fileName) &&
         rtl::EndsStr(".cdx.json", rtl::LowerCase(fileName));
}

// Each lookup that fails ends the call early, leaving the frame as it was.
void TSBOMEditorSubView::Display(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) {
  auto* frame = dynamic_cast<TfrmFileEditorFrame*>(AViewObject);
  rtl::IntfPtr<ota::IOTAEditorViewServices> services = GetEditorViewServices();
  if (!frame || !AContext || !services) return;
  std::string fileName;
  if (!services->ContextToFilename(AContext, fileName)) return;
  rtl::IntfPtr<ota::IOTAModule> module;
  if (!services->ContextToModule(AContext, module) || !module) return;
  rtl::IntfPtr<ota::IOTASourceEditor> source = plugin::FindSourceEditor(module);
  if (!source) return;
  frame->LoadFromBuffer(ReadEditorBuffer(source), fileName);
  frame->RegisterSaveNotifier(module, source);
  // Set after loading, so this handler cannot write the text back while it is still being read in.
  // Detach removes it, as it holds a plain frame pointer.
  frame->SetOnChanged([frame] { frame->WriteToSourceBuffer(); });
}

void TSBOMEditorSubView::Hide(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject* AViewObject) { Detach(AViewObject); }

void TSBOMEditorSubView::ViewClosed(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject* AViewObject) {
  Detach(AViewObject);
}

}  // namespace zant::sbom

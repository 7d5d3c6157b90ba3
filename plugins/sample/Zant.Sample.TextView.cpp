// The sample's editor tab.
#include "Zant.Sample.TextView.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"

namespace zant::sample {
namespace {

// Gives ".txt" files an extra editor tab with the line and byte counts of their source buffer.
// Handles decides by the file name whether the tab applies; Display then goes from the context to
// the module and its source editor and writes the counts into the frame's label.
bool IsTextFile(const std::string& AFileName) {
  return AFileName.size() > 4 && rtl::SameText(AFileName.substr(AFileName.size() - 4), ".txt");
}

// The bytes of the buffer, read through the editor's reader.
int BufferSize(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor) {
  rtl::IntfPtr<ota::IOTAEditReader> reader = AEditor->CreateReader();
  // Without a reader the summary shows 0 bytes.
  if (!reader) return 0;
  char chunk[4096];
  int total = 0;
  // The running total is also the next read position: 13 bytes give 13, then 0, which ends the
  // loop. A negative result ends it too.
  for (int n; (n = reader->GetText(total, chunk, sizeof chunk)) > 0;) total += n;
  return total;
}

}  // namespace

TframeSampleText::TframeSampleText(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  lblSummary = new vcl::TLabel(this);
  lblSummary->SetName("lblSummary");
  lblSummary->SetParent(this);
  lblSummary->SetBounds(12, 12, 400, 20);
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

std::string TSampleTextView::GetCaption() { return plugin::Loc("Sample.TextView.Caption", "Sample"); }

bool TSampleTextView::Handles(const rtl::IntfPtr<rtl::IInterface>& AContext) {
  rtl::IntfPtr<ota::IOTAEditorViewServices> views = GetEditorViewServices();
  std::string fileName;
  return views && views->ContextToFilename(AContext, fileName) && IsTextFile(fileName);
}

void TSampleTextView::Display(const rtl::IntfPtr<rtl::IInterface>& AContext, vcl::TObject* AViewObject) {
  auto* frame = dynamic_cast<TframeSampleText*>(AViewObject);
  rtl::IntfPtr<ota::IOTAEditorViewServices> views = GetEditorViewServices();
  rtl::IntfPtr<ota::IOTAModule> module;
  // If the frame, the service or the module is not there, the label keeps the text it had.
  if (!frame || !views || !views->ContextToModule(AContext, module)) return;
  rtl::IntfPtr<ota::IOTASourceEditor> editor = plugin::FindSourceEditor(module);
  if (!editor) return;
  frame->lblSummary->SetCaption(plugin::LocFmt("Sample.TextView.Summary", "%d lines, %d bytes",
                                               editor->GetLinesInBuffer(), BufferSize(editor)));
}

}  // namespace zant::sample

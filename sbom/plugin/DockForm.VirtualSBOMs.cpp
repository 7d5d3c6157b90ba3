// The virtual SBOM list window.
#include "DockForm.VirtualSBOMs.h"

#include <algorithm>
#include <filesystem>

#include "Tools.DM.h"
#include "Tools.LOG.h"
#include "Tools.global.Plugin.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::sbom {
namespace {

// Fills a report list with the SBOM files of one folder and keeps it in step with that folder.
// LoadList does each reload: it frees the old rows' data objects, reads the folder and applies the
// sort again. A folder event does not reload at once but restarts a timer, whose tick does. The
// menu handlers work on the path stored with the selected row. BeforeDestruction stops the events
// before it frees what they use.
constexpr const char* kSbomExtension = ".cdx.json";

}  // namespace

TfrmStaticEditorFrame::TfrmStaticEditorFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmStaticEditorFrame");
  SetWidth(740);
  SetHeight(300);
  lvVirtualSBOM = new vcl::TListView(this);
  lvVirtualSBOM->SetName("lvVirtualSBOM");
  lvVirtualSBOM->SetParent(this);
  lvVirtualSBOM->SetAlign(vcl::alClient);
  lvVirtualSBOM->SetViewStyle(vcl::vsReport);
  lvVirtualSBOM->SetReadOnly(true);
  lvVirtualSBOM->SetRowSelect(true);
  // The first column is for the row's icon: LoadList leaves the caption empty, so Name, Version
  // and PURL are sub-items 0, 1 and 2 and have to be added in this order.
  const std::pair<const char*, int> columns[] = {{"", 30}, {"Name", 200}, {"Version", 100}, {"PURL", 400}};
  for (const auto& [caption, width] : columns) {
    vcl::TListColumn* column = lvVirtualSBOM->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  pmVirtualSBOM = new vcl::TPopupMenu(this);
  pmVirtualSBOM->SetName("pmVirtualSBOM");
  pmVirtualSBOM->OnPopup = vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::pmVirtualSBOMPopup>(this);
  auto item = [this](const char* AName, const char* ACaption, vcl::TNotifyEvent AClick) {
    auto* mi = new vcl::TMenuItem(this);
    mi->SetName(AName);
    mi->SetCaption(ACaption);
    mi->OnClick = AClick;
    pmVirtualSBOM->Items()->Add(mi);
    return mi;
  };
  miViewSBOM = item("miViewSBOM", "View SBOM", vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::miViewSBOMClick>(this));
  miShowInExplorer = item("miShowInExplorer", "Show in Explorer",
                          vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::miShowInExplorerClick>(this));
  miShowInExplorer->SetImageIndex(imgExplorer);
  miSep1 = item("miSep1", "-", nullptr);
  miDelete = item("miDelete", "Delete", vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::miDeleteClick>(this));
  miSep2 = item("miSep2", "-", nullptr);
  miRefreshAll =
      item("miRefreshAll", "Refresh All", vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::miRefreshAllClick>(this));
  lvVirtualSBOM->SetPopupMenu(pmVirtualSBOM);

  // Without the data module the list and its menu still work, just without images.
  if (TDM* dm = DM()) {
    lvVirtualSBOM->SetSmallImages(dm->Images);
    pmVirtualSBOM->SetImages(dm->Images);
  }
  // Has to exist before LoadList runs, which ends by calling Reapply on it.
  FSortHelper = new plugin::TListViewHelper(lvVirtualSBOM);
  FSortHelper->SetImageIndexColumn(0);
  // Created without an owner, so BeforeDestruction has to free it.
  FDebounceTimer = new vcl::TTimer(nullptr);
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetInterval(200);
  FDebounceTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TfrmStaticEditorFrame::DebounceTimerTick>(this));
  LoadList();
  StartWatching();
  // Comes last so that the columns and menu items built above exist when the frame is localized.
  plugin::LocalizeComponent(this);
}

// The order follows the calls: first the folder watch, which restarts the timer, then the timer,
// which reloads the list, then the row data and the sort helper that a reload uses.
void TfrmStaticEditorFrame::BeforeDestruction() {
  if (FFsMon && !FWatchedDir.empty())
    FFsMon->UnwatchDirectory(FWatchedDir,
                             lib::TMonitorChangeHandler::Bind<&TfrmStaticEditorFrame::FolderChanged>(this));
  FFsMon = nullptr;
  FWatchedDir.clear();
  if (FDebounceTimer) {
    FDebounceTimer->SetEnabled(false);
    FDebounceTimer->Free();
    FDebounceTimer = nullptr;
  }
  FreeItemData();
  delete FSortHelper;
  FSortHelper = nullptr;
  plugin::TBaseFrame::BeforeDestruction();
}

TfrmStaticEditorFrame::~TfrmStaticEditorFrame() = default;

// The rows hold their data as plain pointers, so this has to run while the items still exist,
// before they are cleared. Setting each pointer to null makes a second call harmless, since
// deleting null does nothing.
void TfrmStaticEditorFrame::FreeItemData() {
  vcl::TListItems* items = lvVirtualSBOM->Items();
  for (int i = 0; i < items->Count(); ++i) {
    delete static_cast<TVirtualSBOMItemData*>(items->Item(i)->Data());
    items->Item(i)->SetData(nullptr);
  }
}

void TfrmStaticEditorFrame::LoadList() {
  vcl::TListItems* items = lvVirtualSBOM->Items();
  items->BeginUpdate();
  FreeItemData();
  items->Clear();
  const std::string folder = GetVirtualSBOMDir();
  // A missing folder gives an empty list, not an error.
  if (rtl::DirectoryExists(folder))
    for (const std::string& file : ListSbomFiles(folder)) {
      const TListedSbom sbom = ReadListedSbom(file, "VirtualSBOM parse error: ");
      vcl::TListItem* item = items->Add();
      item->SetCaption("");
      item->SetImageIndex(imgLink);
      // The path travels with the row, so SelectedPath finds the right file whatever the sort
      // order.
      item->SetData(new TVirtualSBOMItemData(file));
      item->SubItems()->Add(sbom.Name);
      item->SubItems()->Add(sbom.Version);
      item->SubItems()->Add(sbom.Purl);
    }
  items->EndUpdate();
  FSortHelper->Reapply();
}

void TfrmStaticEditorFrame::StartWatching() {
  const std::string folder = GetVirtualSBOMDir();
  if (folder.empty()) return;
  // The folder is created here so that it can be watched before it holds a first SBOM. The
  // error_code overload reports a failure without throwing, and the list then works without a
  // watch.
  if (!rtl::DirectoryExists(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      LogLine("VirtualSBOM watch: cannot create directory " + folder + ": " + ec.message());
      return;
    }
  }
  if (!FFsMon) FFsMon = lib::CreateFileSystemMonitor();
  // FWatchedDir is set on success alone; while it is empty, BeforeDestruction has nothing to
  // unwatch.
  if (FFsMon->WatchDirectory(folder, false,
                             lib::TMonitorChangeHandler::Bind<&TfrmStaticEditorFrame::FolderChanged>(this),
                             lib::TFileNotifyFilter::FromByte(17)))
    FWatchedDir = folder;
}

void TfrmStaticEditorFrame::FolderChanged(lib::IFileSystemMonitor*, const std::string& APath, lib::TFileChangeType) {
  if (!rtl::EndsText(kSbomExtension, APath)) return;
  // Switching the timer off and on starts its 200 ms afresh. Changes at 0, 150 and 300 ms thus
  // give one reload at about 500 ms.
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetEnabled(true);
}

void TfrmStaticEditorFrame::DebounceTimerTick(vcl::TObject*) {
  // A timer keeps firing until disabled; this makes it a single tick per burst.
  FDebounceTimer->SetEnabled(false);
  LoadList();
}

std::string TfrmStaticEditorFrame::SelectedPath() const {
  vcl::TListItem* item = lvVirtualSBOM->Selected();
  auto* data = item ? static_cast<TVirtualSBOMItemData*>(item->Data()) : nullptr;
  return data ? data->FilePath : "";
}

void TfrmStaticEditorFrame::pmVirtualSBOMPopup(vcl::TObject*) {
  const bool selected = lvVirtualSBOM->Selected() != nullptr;
  miViewSBOM->SetVisible(selected);
  miDelete->SetVisible(selected);
  miSep1->SetVisible(selected);
  miShowInExplorer->SetVisible(true);
  miSep2->SetVisible(true);
  miRefreshAll->SetVisible(true);
}

void TfrmStaticEditorFrame::miViewSBOMClick(vcl::TObject*) {
  const std::string path = SelectedPath();
  // The file may have gone since the list was last read.
  if (path.empty() || !rtl::FileExists(path)) return;
  if (rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
    actions->OpenFile(path);
}

void TfrmStaticEditorFrame::miShowInExplorerClick(vcl::TObject*) {
  const std::string path = SelectedPath();
  ShowInExplorer(path.empty() ? GetVirtualSBOMDir() : path);
}

void TfrmStaticEditorFrame::miDeleteClick(vcl::TObject*) {
  const std::string path = SelectedPath();
  if (path.empty()) return;
  const std::string question = plugin::LocFmt("VirtualSBOM.DeleteQuestion", "Delete \"%s\"?", rtl::ExtractFileName(path));
  if (vcl::MessageDlg(question, vcl::mtConfirmation, vcl::mbYesNo) != vcl::mrYes) return;
  if (rtl::FileExists(path)) rtl::DeleteFile(path);
  // Reloads at once instead of waiting for the folder watch, so the list shows what is on disk
  // after the attempt.
  LoadList();
}

void TfrmStaticEditorFrame::miRefreshAllClick(vcl::TObject*) { LoadList(); }

plugin::TListViewHelper* TfrmEditorStatic::ListHelper() {
  TfrmStaticEditorFrame* frame = Frame();
  return frame ? frame->SortHelper() : nullptr;
}

std::string TfrmEditorStatic::GetCaption() { return plugin::Loc("Dock.VirtualSBOMs", "Virtual SBOM's List"); }

void TfrmEditorStatic::RefreshList() {
  if (TfrmStaticEditorFrame* frame = Frame()) frame->LoadList();
}

}  // namespace zant::sbom

// Open modules, their files and notifiers, and the module, action and editor-view services.
#include "ide/Modules.h"

#include <algorithm>
#include <cassert>

#include "ide/EditWindow.h"
#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "win/Paths.h"

namespace ide {
namespace {

using detail::Guarded;
using detail::Log;

// A unit's form lies beside it with the same name and the extension ".dfm" (any letter case, as on Windows).
std::string FormFileOf(const std::string& unit) {
  // Only ".pas" and ".cpp" names can have a form; for "Unit1.pas" the file looked for is
  // "Unit1.dfm". An empty result means there is none, and Load then makes no form editor.
  const std::string ext = rtl::ExtractFileExt(unit);
  if (!rtl::SameText(ext, ".pas") && !rtl::SameText(ext, ".cpp")) return "";
  std::string form = win::FindFileIgnoringCase(rtl::ChangeFileExt(unit, ".dfm"));
  return !form.empty() && rtl::FileExists(form) ? form : "";
}

// Opening a form file opens the unit it belongs to, when there is one.
std::string UnitOfForm(const std::string& path) {
  // ".pas" is tried before ".cpp", so when both lie beside "Unit1.dfm" the Pascal unit is opened.
  if (!rtl::SameText(rtl::ExtractFileExt(path), ".dfm")) return path;
  for (const char* ext : {".pas", ".cpp"}) {
    std::string unit = win::FindFileIgnoringCase(rtl::ChangeFileExt(path, ext));
    if (!unit.empty() && rtl::FileExists(unit)) return unit;
  }
  // A form without a unit is opened under its own path. FormFileOf gives "" for a ".dfm" name, so
  // such a module has a source editor only.
  return path;
}

// Sub-views may keep this object longer than the module lives, so it holds a plain pointer that
// the module clears through Detach when it closes or is destroyed.
class TViewContext : public rtl::TInterfacedObject<IEditorViewContext> {
 public:
  explicit TViewContext(TModule* module) : FModule(module) {}
  TModule* Module() override { return FModule; }
  void Detach() { FModule = nullptr; }

 private:
  TModule* FModule;
};

// An object that is no editor view context gives nullptr. The Closed test matters while a module
// is closing: its notifiers run after it is marked closed but before its context is cleared.
TModule* ModuleOfContext(const rtl::IntfPtr<rtl::IInterface>& context) {
  rtl::IntfPtr<IEditorViewContext> c;
  if (!rtl::Supports(context, c)) return nullptr;
  TModule* m = c->Module();
  return m && !m->Closed() ? m : nullptr;
}

// ---- the services ----------------------------------------------------------------------------------------

class TEditorViewServices : public rtl::TInterfacedObject<ota::IOTAEditorViewServices> {
 public:
  // The manager's destructor resets FManager, so a package that still holds the service then gets
  // nullptr from registering, and unregistering does nothing.
  explicit TEditorViewServices(TModuleManager* manager) : FManager(manager) {}
  void* RegisterEditorSubView(const rtl::IntfPtr<ota::INTACustomEditorSubView>& subView) override {
    return FManager && subView ? FManager->EditWindow()->RegisterSubView(subView) : nullptr;
  }
  void UnregisterEditorSubView(void* handle) override {
    if (FManager) FManager->EditWindow()->UnregisterSubView(handle);
  }
  bool ContextToModule(const rtl::IntfPtr<rtl::IInterface>& context, rtl::IntfPtr<ota::IOTAModule>& module) override {
    TModule* m = ModuleOfContext(context);
    // The caller's pointer is overwritten on failure too and becomes null, while ContextToFilename
    // leaves fileName as it was.
    module = m;
    return m != nullptr;
  }
  bool ContextToFilename(const rtl::IntfPtr<rtl::IInterface>& context, std::string& fileName) override {
    TModule* m = ModuleOfContext(context);
    if (m) fileName = m->FileName();
    return m != nullptr;
  }
  TModuleManager* FManager;
};

}  // namespace

// ---- a module --------------------------------------------------------------------------------------------

TModule::TModule(TModuleManager& manager, std::string fileName)
    : FManager(manager), FFileName(std::move(fileName)) {}

// A module whose Load raised, or whose opening a notifier cancelled, never went through Detach.
// Its editors and context may still be held elsewhere, so their pointers back to it are cut here;
// after a normal close this only repeats the calls.
TModule::~TModule() {
  if (FSource) FSource->Detach();
  if (FForm) FForm->Detach();
  // The pointer is stored as a plain interface, so the cast goes back through IEditorViewContext.
  // This holds because Load puts nothing but a TViewContext there.
  if (FContext) static_cast<TViewContext*>(static_cast<IEditorViewContext*>(FContext.get()))->Detach();
}

// File errors pass to the caller, and OpenFile then drops the half-filled module. The write times
// recorded here are what Refresh and Save later compare with the disk to notice changes by other
// programs.
void TModule::Load() {
  std::string bytes = detail::ReadFileBytes(FFileName);
  FSource = new TSourceEditor(this, FFileName, DecodeFile(bytes));
  FSource->SetDiskTime(rtl::FileLastWriteTime(FFileName));
  std::string form = FormFileOf(FFileName);
  if (!form.empty()) {
    FForm = new TFormEditor(this, form, detail::ReadFileBytes(form));
    FForm->SetDiskTime(rtl::FileLastWriteTime(form));
  }
  FContext = static_cast<IEditorViewContext*>(new TViewContext(this));
}

// The copied map also holds references, so a notifier that removes itself lives until its call
// returns. One that is removed by another during the round is still called in that round.
template <class F>
void TModule::EachNotifier(const char* what, F&& f) {
  auto notifiers = FNotifiers;  // a notifier may remove itself
  for (auto& [index, n] : notifiers) Guarded(what, [&] { f(*n); });
}

// A null notifier or a closed module gives -1. Indexes only count up: after 0 and 1, removing 0
// makes the next one 2, so an outdated index cannot remove somebody else's notifier.
int TModule::AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) {
  if (!notifier || FClosed) return -1;
  int index = FNextNotifier++;
  FNotifiers[index] = notifier;
  return index;
}

void TModule::RemoveNotifier(int index) { FNotifiers.erase(index); }

bool TModule::CloseModule(bool forceClosed) { return FManager.Close(this, forceClosed); }

// A unit alone counts 1, with a form 2, and with the form's text view 3. GetModuleFileEditor uses
// the same order, so a change here needs the matching change there.
int TModule::GetModuleFileCount() {
  if (FClosed) return 0;
  return (FSource ? 1 : 0) + (FForm ? 1 : 0) + (FForm && FForm->TextView() ? 1 : 0);
}

rtl::IntfPtr<ota::IOTAEditor> TModule::GetModuleFileEditor(int index) {
  if (FClosed) return nullptr;
  if (index == 0 && FSource) return static_cast<ota::IOTAEditor*>(static_cast<ota::IOTAEditBuffer*>(FSource.get()));
  if (index == 1 && FForm) return static_cast<ota::IOTAEditor*>(FForm.get());
  if (index == 2 && FForm && FForm->TextView())
    return static_cast<ota::IOTAEditor*>(static_cast<ota::IOTAEditBuffer*>(FForm->TextView()));
  return nullptr;
}

// Only the source is marked. The form keeps its own flag, which Save checks separately.
void TModule::MarkModified() {
  if (FSource) FSource->MarkModified();
}

bool TModule::Modified() const {
  return (FSource && FSource->GetModified()) || (FForm && FForm->GetModified());
}

void TModule::NotifyModified() {
  EachNotifier("Modified", [](ota::IOTAModuleNotifier& n) { n.Modified(); });
}

void TModule::Refresh(bool forceRefresh) {
  if (FClosed) return;
  // Any difference in time counts, not just a newer one, so an older copy put back in place is
  // noticed as well.
  bool changed = FSource && rtl::FileLastWriteTime(FFileName) != FSource->DiskTime();
  if (FForm) changed = changed || rtl::FileLastWriteTime(FForm->GetFileName()) != FForm->DiskTime();
  // An unforced refresh never drops unsaved work.
  if (!forceRefresh && (!changed || Modified())) return;
  // Both files are read before either editor is touched; a read error therefore leaves the two
  // buffers as they were.
  std::string bytes = detail::ReadFileBytes(FFileName);
  std::string form = FForm ? detail::ReadFileBytes(FForm->GetFileName()) : std::string();
  FSource->Reload(DecodeFile(bytes));
  FSource->SetDiskTime(rtl::FileLastWriteTime(FFileName));
  if (FForm) {
    FForm->Reload(std::move(form));
    FForm->SetDiskTime(rtl::FileLastWriteTime(FForm->GetFileName()));
  }
}

// True means nothing is left to write, also when nothing was modified. False means the module is
// closed, a new name was asked for or a notifier refused the overwrite. Close relies on this and
// keeps the module open on false.
bool TModule::Save(bool changeName, bool forceSave) {
  assert(rtl::MainLoop::IsMainThread());
  if (FClosed) return false;
  if (changeName) {
    Log("Save As is not available; " + FFileName + " was not saved");
    return false;
  }
  // Each file is judged by its own flag, so editing the code alone does not rewrite the ".dfm";
  // forceSave picks both.
  const bool source = FSource && (forceSave || FSource->GetModified());
  const bool form = FForm && (forceSave || FForm->GetModified());
  if (!source && !form) return true;
  // A file another program changed since the IDE read it is overwritten only when every notifier agrees.
  auto changedOnDisk = [](const std::string& file, auto t) {
    return rtl::FileExists(file) && rtl::FileLastWriteTime(file) != t;
  };
  if ((source && changedOnDisk(FFileName, FSource->DiskTime())) ||
      (form && changedOnDisk(FForm->GetFileName(), FForm->DiskTime()))) {
    bool overwrite = true;
    // The call stands left of && so that every notifier is asked even after one refused. Answers
    // of yes, no, yes take overwrite through true, false, false. Without notifiers it stays true.
    EachNotifier("CheckOverwrite", [&](ota::IOTAModuleNotifier& n) { overwrite = n.CheckOverwrite() && overwrite; });
    if (!overwrite) return false;
  }
  if (form) FForm->BeforeSave();
  // The editors' bytes are fetched only after this round, so what a notifier changes here in a
  // file picked above still reaches the disk.
  EachNotifier("BeforeSave", [](ota::IOTAModuleNotifier& n) { n.BeforeSave(); });
  if (source) {
    rtl::WriteFileAtomic(FFileName, FSource->FileBytes());
    // The flag is cleared only once the write has returned, so a write that raises leaves the file
    // modified. Taking the new time keeps the next Save from seeing this write as another
    // program's.
    FSource->SetModified(false);
    FSource->SetDiskTime(rtl::FileLastWriteTime(FFileName));
  }
  if (form) {
    rtl::WriteFileAtomic(FForm->GetFileName(), FForm->Bytes());
    FForm->SetModified(false);
    FForm->SetDiskTime(rtl::FileLastWriteTime(FForm->GetFileName()));
  }
  EachNotifier("AfterSave", [](ota::IOTAModuleNotifier& n) { n.AfterSave(); });
  return true;
}

void TModule::Show() {
  if (!FClosed) FManager.MakeCurrent(this);
}

// The closed flag comes first, so a notifier that calls back during Destroyed finds no files,
// cannot save and cannot add a notifier that the clearing below would drop unheard.
void TModule::Detach() {
  FClosed = true;
  EachNotifier("Destroyed", [](ota::IOTAModuleNotifier& n) { n.Destroyed(); });
  FNotifiers.clear();
  if (FSource) FSource->Detach();
  if (FForm) FForm->Detach();
  if (FContext) static_cast<TViewContext*>(static_cast<IEditorViewContext*>(FContext.get()))->Detach();
  FTabs.clear();
}

// ---- the manager -----------------------------------------------------------------------------------------

TModuleManager::TModuleManager(TIde& ide) : FIde(ide) {
  FEditWindow = vcl::CreateForm<TEditWindow>(ide.MainForm(), *this);
  FEditorViewServices = static_cast<ota::IOTAEditorViewServices*>(new TEditorViewServices(this));
}

TModuleManager::~TModuleManager() {
  // Close calls into the edit window, so the modules have to go before that window is freed.
  CloseAll();
  // Whoever still holds a service finds an IDE without modules.
  static_cast<TEditorViewServices*>(static_cast<ota::IOTAEditorViewServices*>(FEditorViewServices.get()))
      ->FManager = nullptr;
  vcl::FreeAndNil(FEditWindow);
}

TModule* TModuleManager::Module(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FModules[static_cast<size_t>(index)].get();
}

TModule* TModuleManager::Find(const std::string& fileName) const {
  if (rtl::Trim(fileName).empty()) return nullptr;
  return Find(fileName, rtl::ExpandFileName(fileName));
}

// The passes go from strict to loose, each over all modules: the name as given, the expanded name,
// then the expanded name ignoring case. With "Unit1.pas" and "unit1.pas" both open, each is thus
// found by its exact spelling.
TModule* TModuleManager::Find(const std::string& fileName, const std::string& full) const {
  if (rtl::Trim(fileName).empty()) return nullptr;
  // A module is found by its unit's name and by its form's.
  auto find = [this](auto&& same) -> TModule* {
    for (auto& m : FModules)
      if (same(m->FileName()) || (m->FormEditor() && same(m->FormEditor()->GetFileName()))) return m.get();
    return nullptr;
  };
  if (TModule* m = find([&](const std::string& f) { return f == fileName; })) return m;
  if (TModule* m = find([&](const std::string& f) { return f == full; })) return m;
  return find([&](const std::string& f) { return rtl::SameText(f, full); });
}

// A file that is already open just comes to the front, and no notifier hears of it. Otherwise the
// module is loaded first and listed only after the notifiers agreed, so a read error or a refusal
// needs no undoing: dropping the reference is enough.
bool TModuleManager::OpenFile(const std::string& fileName) {
  assert(rtl::MainLoop::IsMainThread());
  if (rtl::Trim(fileName).empty()) return false;
  const std::string path = UnitOfForm(rtl::ExpandFileName(fileName));
  if (TModule* open = Find(path)) {
    MakeCurrent(open);
    return true;
  }
  if (!rtl::FileExists(path)) return false;
  rtl::IntfPtr<TModule> module = new TModule(*this, path);
  try {
    module->Load();
  } catch (const std::exception& e) {
    Log("cannot open " + path + ": " + e.what());
    return false;
  }
  if (!FIde.NotifyFile(ota::ofnFileOpening, path)) return false;
  if (TModule* open = Find(path)) {  // a notifier opened it meanwhile
    MakeCurrent(open);
    return true;
  }
  // The module is listed, has its editor and is in front before ofnFileOpened goes out, so a
  // notifier can already find it. The answer to that last call is ignored, as it is too late to
  // cancel.
  FModules.push_back(module);
  FEditWindow->ModuleOpened(*module);
  MakeCurrent(module.get());
  FIde.NotifyFile(ota::ofnFileOpened, path);
  return true;
}

// The refresh is forced, so unsaved edits are dropped. A read error is logged and returned as
// false.
bool TModuleManager::ReloadFile(const std::string& fileName) {
  TModule* module = Find(fileName);
  if (!module) return false;
  try {
    module->Refresh(true);
  } catch (const std::exception& e) {
    Log("cannot reload " + module->FileName() + ": " + e.what());
    return false;
  }
  return true;
}

void TModuleManager::MakeCurrent(TModule* module) {
  if (module == FCurrent) return;
  TModule* previous = FCurrent;
  FCurrent = module;
  if (module) {
    // Each module stands in FRecent once: with A, B, C, bringing A forward gives B, C, A. Close
    // takes the last entry as the next one to show.
    FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), module), FRecent.end());
    FRecent.push_back(module);
  }
  FEditWindow->CurrentChanged(previous, module);
}

bool TModuleManager::Close(TModule* module, bool force) {
  assert(rtl::MainLoop::IsMainThread());
  if (!module || module->Closed()) return true;
  // This reference keeps the module alive after it leaves FModules, since the steps below still
  // use its pointer.
  rtl::IntfPtr<TModule> keep(module);
  const std::string file = module->FileName();
  if (!force && module->Modified()) {
    // Yes goes on only if the save succeeded, No drops the changes, and any other answer leaves
    // the module open.
    vcl::TModalResult answer = vcl::MessageDlg("Save changes to " + rtl::ExtractFileName(file) + "?",
                                               vcl::mtConfirmation, vcl::mbYesNoCancel, 0);
    if (answer == vcl::mrYes) {
      if (!module->Save(false, false)) return false;
    } else if (answer != vcl::mrNo) {
      return false;
    }
  }
  // NotifyFile stands first so that notifiers also hear of a forced close; force only overrides
  // their refusal.
  if (!FIde.NotifyFile(ota::ofnFileClosing, file) && !force) return false;
  if (module->Closed()) return true;  // a notifier closed it meanwhile
  // The window goes first because Detach clears the tabs.
  FEditWindow->ModuleClosing(*module);
  module->Detach();
  FModules.erase(std::find(FModules.begin(), FModules.end(), keep));
  FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), module), FRecent.end());
  if (FCurrent == module) {
    // The file in front before it comes back.
    FCurrent = FRecent.empty() ? nullptr : FRecent.back();
    // The closed module is already gone, so no previous one is passed. With A, B, C in FRecent and
    // C closing, B comes to the front.
    FEditWindow->CurrentChanged(nullptr, FCurrent);
  }
  return true;
}

// Force skips the save prompt and overrides a refusal, so unsaved edits are lost unless SaveAll
// ran before.
void TModuleManager::CloseAll() {
  while (!FModules.empty()) Close(FModules.back().get(), true);
}

void TModuleManager::SaveAll() {
  std::exception_ptr first;
  // The copy keeps the loop valid when a notifier opens or closes modules during a save.
  auto modules = FModules;
  for (auto& m : modules) {
    if (!m->Modified()) continue;
    try {
      // A save that returns false, such as a refused overwrite, raises nothing; the module stays
      // modified, which AnyModified shows.
      m->Save(false, false);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

bool TModuleManager::AnyModified() const {
  return std::any_of(FModules.begin(), FModules.end(), [](auto& m) { return m->Modified(); });
}

}  // namespace ide

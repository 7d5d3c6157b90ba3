// The headless IDE's main window, services object and service implementations.
#include "ide/Ide.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "ide/Actions.h"
#include "ide/Debugger.h"
#include "ide/CodeEditor.h"
#include "ide/Designer.h"
#include "ide/EditWindow.h"
#include "ide/Guarded.h"
#include "ide/Modules.h"
#include "ide/DeploymentServices.h"
#include "ide/PackageServices.h"
#include "ide/Packages.h"
#include "ide/Projects.h"
#include "ide/ToDoServices.h"
#include "ide/CodeInsight.h"
#include "toolsapi/ToDo.h"
#include "rtl/Exception.h"
#include "rtl/Strings.h"

namespace ota {
// Runs one headless IDE and answers its plug-ins through interface objects that work directly on
// the state of a single TIde. Its constructor builds the forms, then the managers, then a map from
// interface id to service object, and publishes the global pointers last; a plug-in queries the
// services object, which looks the id up in that map unless the service is switched off.
// Registrations land in lists and maps of TIde, and the IDE later walks copies of many of them to
// notify, paint or show pages. Message groups, trees and tabs share one index and must change
// together. The destructor takes things down in a fixed order, so that foreign code still finds a
// working IDE while it is being closed.
IInterface* BorlandIDEServices = nullptr;
// This pointer and the next are raw and hold no reference: the service map owns the objects.
// SetServiceEnabled recomputes both, so each is null while its service is switched off and when no
// IDE runs.
IOTASplashScreenServices* SplashScreenServices = nullptr;
INTAWelcomePagePluginService* WelcomePagePluginService = nullptr;

// The IDE instance is published near the end of the TIde constructor, so a wizard registered
// before that point gets EInvalidOperation, just as with no IDE at all.
void RegisterPackageWizard(const IntfPtr<IOTAWizard>& wizard) {
  ide::TIde* ide = ide::TIde::Instance();
  if (!ide) throw rtl::EInvalidOperation("No IDE is running");
  ide->Packages().AddWizard(wizard);
}

// The first string is ignored; the class names alone reach the package manager.
void RegisterComponents(const std::string&, const std::vector<std::string>& classNames) {
  ide::TIde* ide = ide::TIde::Instance();
  if (!ide) throw rtl::EInvalidOperation("No IDE is running");
  ide->Packages().AddComponents(classNames);
}
}  // namespace ota

namespace ide {
namespace {

// Set once the service map is filled and cleared as the last step of the destructor. Code called
// during teardown can therefore still reach the IDE through Instance().
TIde* GIde = nullptr;

using detail::Guarded;

// Gives an about or splash entry its own bitmap, so the plug-in may free or change its image after
// the call. No image gives a null pointer, and the entry is still added.
std::unique_ptr<vcl::TBitmap> CopyBitmap(const vcl::TBitmap* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<vcl::TBitmap>();
  copy->Assign(source);
  return copy;
}

}  // namespace

// ---- the service objects ---------------------------------------------------------------------------------

class TOTAServices : public rtl::TInterfacedObject<ota::IOTAServices> {
 public:
  explicit TOTAServices(TIde* ide) : FIde(ide) {}
  // Ids come from FNextNotifier, which the theming services draw from too, so one number never
  // names a notifier in both maps. A null notifier gets -1 and uses up no id.
  int AddNotifier(const rtl::IntfPtr<ota::IOTAIDENotifier>& notifier) override {
    if (!notifier) return -1;
    int id = FIde->FNextNotifier++;
    FIde->FNotifiers[id] = notifier;
    return id;
  }
  // Erasing an id that is not in the map does nothing, so removing twice or passing -1 has no
  // effect.
  void RemoveNotifier(int index) override { FIde->FNotifiers.erase(index); }
  std::string GetBaseRegistryKey() override { return "Software\\Embarcadero\\BDS\\37.0"; }
  std::string GetProductIdentifier() override { return "Delphi"; }
  rtl::HWND GetParentHandle() override { return FIde->FMainForm->Handle(); }
  std::string GetRootDirectory() override { return FIde->FOptions.BdsDir; }
  std::string GetBinDirectory() override { return FIde->FOptions.BdsDir + "/bin"; }
  std::string GetTemplateDirectory() override { return FIde->FOptions.BdsDir + "/ObjRepos"; }
  std::string GetApplicationDataDirectory() override { return FIde->FOptions.SettingsDir; }
  std::string GetLocalApplicationDataDirectory() override { return FIde->FOptions.SettingsDir; }
  std::string ExpandRootMacro(const std::string& s) override {
    std::string r = s;
    const std::string macro = "$(BDS)";
    for (size_t p; (p = r.find(macro)) != std::string::npos;) r.replace(p, macro.size(), FIde->FOptions.BdsDir);
    return r;
  }
  bool IsProductRunning() override { return true; }
  std::string GetIDEUILanguage() override { return FIde->FUILanguage; }

 private:
  TIde* FIde;
};

// Forgets a dock form's host when the host is freed (by a package, or as the IDE frees a closed window), so the
// next CreateDockableForm makes a new one instead of showing a freed form.
class TDockHostWatcher : public vcl::TComponent {
 public:
  explicit TDockHostWatcher(std::function<void(vcl::TComponent*)> gone) : vcl::TComponent(nullptr), FGone(std::move(gone)) {}

 protected:
  // Arrives while the component is being destroyed, so the callback may compare its address but
  // must not call into it.
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override {
    vcl::TComponent::Notification(component, operation);
    if (operation == vcl::opRemove) FGone(component);
  }

 private:
  std::function<void(vcl::TComponent*)> FGone;
};

// Hands out the main form's menu, action list and image list, and keeps the dock form
// registrations with their host windows. The menu and both lists stay owned by the main form, so
// callers must not free them.
class TNTAServices : public rtl::TInterfacedObject<ota::INTAServices> {
 public:
  explicit TNTAServices(TIde* ide)
      : FIde(ide), FWatcher(new TDockHostWatcher([ide](vcl::TComponent* gone) {
          // Compares addresses only and clears the host, not the registration: the dock form stays
          // registered and can be opened again.
          for (auto& d : ide->FDocks)
            if (static_cast<vcl::TComponent*>(d.Host) == gone) d.Host = nullptr;
        })) {}
  // The watcher was made without an owner, so it has to be freed here. Its callback reads the
  // IDE's FDocks, which is why this object must go while the TIde still exists.
  ~TNTAServices() override { FWatcher->Free(); }
  vcl::TMainMenu* GetMainMenu() override { return FIde->FMainMenu; }
  vcl::TCustomActionList* GetActionList() override { return FIde->FActionList; }
  vcl::TCustomImageList* GetImageList() override { return FIde->FImageList; }
  void RegisterDockableForm(const rtl::IntfPtr<ota::INTACustomDockableForm>& form) override {
    // A second registration of the same form is ignored, so the entry keeps the host window it may
    // already have.
    if (!form || Find(form) != FIde->FDocks.end()) return;
    FIde->FDocks.push_back({form, nullptr});
  }
  void UnregisterDockableForm(const rtl::IntfPtr<ota::INTACustomDockableForm>& form) override {
    auto it = Find(form);
    if (it == FIde->FDocks.end()) return;
    // The host form stays with whoever created it; the IDE only forgets the registration.
    FIde->FDocks.erase(it);
  }
  // Registers an unknown form on the way, then shows the host it already has or builds a new one.
  // One registration thus has at most one window at a time, and a repeated call brings that window
  // forward.
  vcl::TCustomForm* CreateDockableForm(const rtl::IntfPtr<ota::INTACustomDockableForm>& form) override {
    if (!form) return nullptr;
    auto it = Find(form);
    if (it == FIde->FDocks.end()) {
      FIde->FDocks.push_back({form, nullptr});
      // The push_back may have moved the vector's storage, so the iterator is taken afresh.
      it = FIde->FDocks.end() - 1;
    }
    if (it->Host) {
      it->Host->Show();
      it->Host->BringToFront();
      return it->Host;
    }
    // The application owns the host, not the registration, so unregistering the form leaves the
    // window alive.
    auto* host = vcl::CreateForm<vcl::TForm>(vcl::Application);
    // Without this the watcher would not hear of the host being freed, and the entry would keep a
    // dangling pointer.
    FWatcher->FreeNotification(host);
    host->SetCaption(form->GetCaption());
    if (ota::TCustomFrameClass cls = form->GetFrameClass()) {
      vcl::TCustomFrame* frame = cls(host);
      // The window opens at the size the frame was designed at, not at a form's default.
      host->SetClientWidth(frame->Width());
      host->SetClientHeight(frame->Height());
      frame->SetParent(host);
      frame->SetAlign(vcl::alClient);
      // Stored before FrameCreated runs, because foreign code there may ask for the same form
      // again and must find this host. It may also register another form, which can move FDocks;
      // nothing after that call uses the iterator.
      it->Host = host;
      form->FrameCreated(frame);
    } else {
      it->Host = host;
    }
    host->Show();
    return host;
  }

 private:
  // The iterator is good only until FDocks next grows or loses an entry.
  std::vector<TIde::TDockEntry>::iterator Find(const rtl::IntfPtr<ota::INTACustomDockableForm>& form) {
    return std::find_if(FIde->FDocks.begin(), FIde->FDocks.end(),
                        [&](const TIde::TDockEntry& e) { return e.Form == form; });
  }
  TIde* FIde;
  TDockHostWatcher* FWatcher;
};

// The nodes in depth-first order, each list walked by position (a node's own GetNext searches its siblings).
template <class F>
void ForEachNode(vcl::TTreeNodes& items, F&& visit) {
  // A std::function is needed because the lambda calls itself. The visitor sees a node before its
  // children; it must not delete nodes, since the walk goes on to use the node it has just
  // visited.
  std::function<void(vcl::TTreeNode*)> walk = [&](vcl::TTreeNode* n) {
    visit(n);
    for (int i = 0; i < n->Count(); ++i) walk(n->Item(i));
  };
  for (int i = 0; i < items.RootCount(); ++i) walk(items.Root(i));
}

// A handle that holds only the group's name and looks the group up again for each line request. It
// may outlive the group or the IDE: it then reports 0 lines and gives null for a line. If a group
// of the same name is added later, the old handle shows that one.
class TMessageGroup : public rtl::TInterfacedObject<ota::IOTAMessageGroup, ota::IOTAMessageGroupLines> {
 public:
  explicit TMessageGroup(std::string name) : FName(std::move(name)) {}
  std::string GetName() override { return FName; }
  int GetLineCount() override {
    const auto* lines = Lines();
    return lines ? static_cast<int>(lines->size()) : 0;
  }
  rtl::IntfPtr<ota::IOTACustomMessage> GetLine(int index) override {
    const auto* lines = Lines();
    if (!lines || index < 0 || index >= static_cast<int>(lines->size())) return nullptr;
    return (*lines)[static_cast<size_t>(index)];
  }

 private:
  // Points into the live group, so the result is used at once and not kept across calls that may
  // remove the group.
  const std::deque<rtl::IntfPtr<ota::IOTACustomMessage>>* Lines() const {
    TIde* ide = TIde::Instance();
    const TIde::TGroup* g = ide ? ide->FindGroup(FName) : nullptr;
    return g ? &g->Messages : nullptr;
  }
  std::string FName;
};

// A title line: a message whose line text is the title.
class TTitleMessage : public rtl::TInterfacedObject<ota::IOTACustomMessage> {
 public:
  explicit TTitleMessage(std::string text) : FText(std::move(text)) {}
  int GetColumnNumber() override { return 0; }
  std::string GetFileName() override { return ""; }
  int GetLineNumber() override { return 0; }
  std::string GetLineText() override { return FText; }
  void ShowHelp() override {}

 private:
  std::string FText;
};

// Keeps three things in step for each message group: the messages, the byte size of each shown
// line, and the tree nodes of the message view. Groups are passed in and out as name handles, and
// a missing handle means the default group when a message is added.
class TMessageServices : public rtl::TInterfacedObject<ota::IOTAMessageServices> {
 public:
  explicit TMessageServices(TIde* ide) : FIde(ide) {}
  rtl::IntfPtr<ota::IOTAMessageGroup> AddMessageGroup(const std::string& groupName) override {
    FIde->GroupOrDefault(groupName);
    return new TMessageGroup(groupName);
  }
  rtl::IntfPtr<ota::IOTAMessageGroup> GetGroup(const std::string& groupName) override {
    if (!FIde->FindGroup(groupName)) return nullptr;
    return new TMessageGroup(groupName);
  }
  // The handle is matched by name. The group leaves FGroups first, then its tree and tab go, and
  // later groups move down by one: with groups 0, 1 and 2, removing 1 turns 2 into 1, which is
  // again the position of its tree and tab.
  void RemoveMessageGroup(const rtl::IntfPtr<ota::IOTAMessageGroup>& group) override {
    if (!group) return;
    auto& groups = FIde->FGroups;
    std::string name = group->GetName();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->Name == name; });
    if (it == groups.end() || (*it)->Index == 0) return;  // the default group stays
    int index = (*it)->Index;
    groups.erase(it);
    FIde->FMessageView->RemoveTree(index);
    for (auto& g : groups)
      if (g->Index > index) --g->Index;
  }
  void AddCustomMessage(const rtl::IntfPtr<ota::IOTACustomMessage>& message,
                        const rtl::IntfPtr<ota::IOTAMessageGroup>& group) override {
    if (!message) return;
    // Creates the group when the name is new, so adding a message to a group removed earlier
    // brings that group back, empty but for this message.
    TIde::TGroup& g = FIde->GroupOrDefault(group ? group->GetName() : "");
    // One line more: the tree holds a root per message, so the others stay as they are.
    std::string text;
    // GetLineText is foreign code: if it raises, the text stays empty and the message is still
    // added with a blank line. The text is cut first, so the byte counts below measure what the
    // tree holds, not what the message returned.
    Guarded("GetLineText", [&] { text = TIde::MessageLineText(message->GetLineText()); });
    g.Messages.push_back(message);
    g.LineBytes.push_back(text.size());
    g.Bytes += text.size();
    vcl::TTreeNodes* items = FIde->FMessageView->TreeOf(g.Index)->Items();
    // The node stores a bare pointer; the reference that keeps the message alive is the one in
    // g.Messages. A message must therefore not leave that list before its node is gone.
    items->AddObject(nullptr, text, message.get());
    // A long-running IDE keeps the newest lines only; the oldest go, node first (it points at the message).
    while (g.Messages.size() > TIde::kMaxMessagesPerGroup ||
           (g.Bytes > TIde::kMaxMessageBytesPerGroup && g.Messages.size() > 1)) {
      if (items->RootCount() > 0) items->Root(0)->Delete();
      g.Messages.pop_front();
      // Uses the size noted when the line was added. Asking the message again could give another
      // text, and the total would drift.
      g.Bytes -= g.LineBytes.front();
      g.LineBytes.pop_front();
    }
  }
  void AddTitleMessage(const std::string& text, const rtl::IntfPtr<ota::IOTAMessageGroup>& group) override {
    // The title is all the message holds: cut, it takes no more memory than its line shows.
    AddCustomMessage(new TTitleMessage(TIde::MessageLineText(text)), group);
  }
  void ClearMessageGroup(const rtl::IntfPtr<ota::IOTAMessageGroup>& group) override {
    if (!group) return;
    // The group itself stays, with its tab and index. RefreshGroup then rebuilds the tree and the
    // byte counts from what the group's list holds.
    if (TIde::TGroup* g = FIde->FindGroup(group->GetName())) {
      g->Clear();
      FIde->RefreshGroup(*g);
    }
  }
  void ClearAllMessages() override {
    for (auto& g : FIde->FGroups) {
      g->Clear();
      FIde->RefreshGroup(*g);
    }
  }
  int GetMessageGroupCount() override { return static_cast<int>(FIde->FGroups.size()); }
  rtl::IntfPtr<ota::IOTAMessageGroup> GetMessageGroup(int index) override {
    if (index < 0 || index >= GetMessageGroupCount()) return nullptr;
    return new TMessageGroup(FIde->FGroups[static_cast<size_t>(index)]->Name);
  }
  // Without a group, or with one that no longer exists, the view opens on whatever tab was
  // selected before.
  void ShowMessageView(const rtl::IntfPtr<ota::IOTAMessageGroup>& group) override {
    FIde->FMessageView->Show();
    if (group)
      if (TIde::TGroup* g = FIde->FindGroup(group->GetName())) FIde->FMessageView->MessageGroups()->SetTabIndex(g->Index);
  }

 private:
  TIde* FIde;
};

// Turns system colours into the fixed colours of the current theme. It reads FDark on each call,
// so an object fetched before a theme change answers for the new theme.
class TStyleServices : public rtl::TInterfacedObject<ota::IOTAStyleServices> {
 public:
  explicit TStyleServices(TIde* ide) : FIde(ide) {}
  vcl::TColor GetSystemColor(vcl::TColor color) override {
    // A system colour has 0xFF as its top byte and an index in its lowest one; anything else is
    // already a plain colour and comes back unchanged. For example, 0xFF000005 has index 5 and
    // becomes 0xFFFFFF in the light theme and 0x1E1E1E in the dark one, while 0x123456 stays as it
    // is.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) != 0xFF000000u) return color;
    int index = static_cast<int>(static_cast<uint32_t>(color) & 0xFF);
    // Window and text colours of the light and dark IDE themes; other system colours map alike.
    static constexpr vcl::TColor kLight[] = {0xC8C8C8, 0xAB6E2C, 0x000000, 0x99B4D1, 0xF0F0F0, 0xFFFFFF, 0x646464,
                                             0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xDBCDBF, 0xABABAB, 0xD77800,
                                             0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
                                             0x696969, 0xE3E3E3, 0xFFFFFF, 0xE1FFFF, 0x000000};
    // Both tables hold 26 entries in the same index order. The range check below uses the length
    // of the light one alone, so a colour added to one table must be added to the other.
    static constexpr vcl::TColor kDark[] = {0x2B2B2B, 0x4A3A2B, 0x202020, 0x3C3C3C, 0x2D2D30, 0x1E1E1E, 0x3F3F46,
                                            0xF1F1F1, 0xF1F1F1, 0xFFFFFF, 0x3F3F46, 0x2D2D30, 0x252526, 0x7A4C00,
                                            0xFFFFFF, 0x2D2D30, 0x808080, 0x999999, 0xF1F1F1, 0xCCCCCC, 0x3F3F46,
                                            0x000000, 0x3F3F46, 0xF1F1F1, 0x424242, 0xF1F1F1};
    if (index >= static_cast<int>(std::size(kLight))) return FIde->FDark ? 0x2D2D30 : 0xF0F0F0;
    return FIde->FDark ? kDark[index] : kLight[index];
  }
  bool IsDark() override { return FIde->FDark; }

 private:
  TIde* FIde;
};

// Keeps one style object for its whole life and gives it to each caller. Theme notifiers live in
// their own map, apart from the IDE notifiers, though their ids come from the same counter.
class TThemingServices : public rtl::TInterfacedObject<ota::IOTAIDEThemingServices> {
 public:
  explicit TThemingServices(TIde* ide) : FIde(ide), FStyle(new TStyleServices(ide)) {}
  int AddNotifier(const rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>& notifier) override {
    if (!notifier) return -1;
    int id = FIde->FNextNotifier++;
    FIde->FThemeNotifiers[id] = notifier;
    return id;
  }
  void RemoveNotifier(int index) override { FIde->FThemeNotifiers.erase(index); }
  std::string GetActiveTheme() override { return FIde->FDark ? "Dark" : "Light"; }
  bool GetIDEThemingEnabled() override { return true; }
  rtl::IntfPtr<ota::IOTAStyleServices> GetStyleServices() override { return FStyle; }
  void ApplyTheme(vcl::TComponent* component) override {
    // Components that are not visual controls, such as a menu or an action list, have no colour to
    // set and are skipped, as is a null pointer.
    auto* control = dynamic_cast<vcl::TControl*>(component);
    if (!control) return;
    control->SetColor(FStyle->GetSystemColor(vcl::clWindow));
    control->Font()->SetColor(FStyle->GetSystemColor(vcl::clWindowText));
  }
  void RegisterFormClass(const std::string& formClassName) override {
    auto& list = FIde->FThemedFormClasses;
    // Keeps a class name once; the comparison is case-sensitive.
    if (std::find(list.begin(), list.end(), formClassName) == list.end()) list.push_back(formClassName);
  }

 private:
  TIde* FIde;
  rtl::IntfPtr<ota::IOTAStyleServices> FStyle;
};

// One object behind two services: the constructor of TIde enters it in the map under both
// interface ids, and both read the same theme flag.
class TUIServices : public rtl::TInterfacedObject<ota::IOTAIDEUIServices, ota::IOTAIDEColors> {
 public:
  explicit TUIServices(TIde* ide) : FIde(ide) {}
  vcl::TColor GetColor(int number) override {
    // 1 errors, 6 warnings, the rest plain text.
    switch (number) {
      // TColor keeps red in its lowest byte and blue in its third, so 0x0000C0 is a dark red and
      // 0x6060FF a light red that reads well on a dark background.
      case 1: return FIde->FDark ? 0x6060FF : 0x0000C0;
      case 6: return FIde->FDark ? 0x40C0FF : 0x0080C0;
      default: return FIde->FDark ? 0xF1F1F1 : 0x000000;
    }
  }
  std::string GetThemeName() override { return FIde->FDark ? "Dark" : "Light"; }
  bool IsDark() override { return FIde->FDark; }
  int GetScale() override { return 100; }
  rtl::HWND GetMainWindow() override { return FIde->FMainForm->Handle(); }
  int MessageDlg(const std::string& msg, vcl::TMsgDlgType type, vcl::TMsgDlgButtons buttons,
                 int helpContext) override {
    return vcl::MessageDlg(msg, type, buttons, helpContext);
  }

 private:
  TIde* FIde;
};

class TOptionsServices : public rtl::TInterfacedObject<ota::INTAEnvironmentOptionsServices> {
 public:
  explicit TOptionsServices(TIde* ide) : FIde(ide) {}
  void RegisterAddInOptions(const rtl::IntfPtr<ota::INTAAddInOptions>& options) override {
    auto& list = FIde->FAddInOptions;
    // The order of this list is the order in which the options dialog builds and validates its
    // pages. A dialog that is already open works on the pages it collected at opening and does not
    // pick up later changes.
    if (options && std::find(list.begin(), list.end(), options) == list.end()) list.push_back(options);
  }
  void UnregisterAddInOptions(const rtl::IntfPtr<ota::INTAAddInOptions>& options) override {
    auto& list = FIde->FAddInOptions;
    list.erase(std::remove(list.begin(), list.end(), options), list.end());
  }

 private:
  TIde* FIde;
};

class TAboutBoxServices : public rtl::TInterfacedObject<ota::IOTAAboutBoxServices> {
 public:
  explicit TAboutBoxServices(TIde* ide) : FIde(ide) {}
  // The index comes from a counter of its own, so it has nothing to do with notifier ids. The two
  // flags and the last string are ignored.
  int AddPluginInfo(const std::string& title, const std::string& description, const vcl::TBitmap* image, bool,
                    const std::string& licenseStatus, const std::string&, bool) override {
    int index = FIde->FNextAbout++;
    FIde->FAbout[index] = TIde::TPluginEntry{title, description, licenseStatus, CopyBitmap(image)};
    return index;
  }
  void RemovePluginInfo(int index) override { FIde->FAbout.erase(index); }

 private:
  TIde* FIde;
};

class TSplashServices : public rtl::TInterfacedObject<ota::IOTASplashScreenServices> {
 public:
  explicit TSplashServices(TIde* ide) : FIde(ide) {}
  void AddPluginBitmap(const std::string& caption, const vcl::TBitmap* bitmap, bool, const std::string& licenseStatus,
                       const std::string&) override {
    FIde->FSplash.push_back(TIde::TPluginEntry{caption, "", licenseStatus, CopyBitmap(bitmap)});
  }
  void StatusMessage(const std::string& message) override {
    std::fprintf(stderr, "headless-ide: splash: %s\n", message.c_str());
  }

 private:
  TIde* FIde;
};

// Stores file masks by personality and group. Personality names are lowercased as map keys, and
// groups and masks are compared without case, so the spelling of the first registration is the one
// that stays.
class TFileFilterServices : public rtl::TInterfacedObject<ota::IOTAFileFilterServices> {
 public:
  explicit TFileFilterServices(TIde* ide) : FIde(ide) {}
  bool PersonalityExists(const std::string& personality) override {
    const auto& all = FIde->FPersonalities;
    return std::any_of(all.begin(), all.end(), [&](const std::string& p) { return rtl::SameText(p, personality); });
  }
  // Fails only for an unknown personality. Adding a group that exists returns true and leaves its
  // masks alone, so a plug-in may call this again without losing anything.
  bool AddFileFilterGroup(const std::string& personality, const std::string& group) override {
    if (!PersonalityExists(personality)) return false;
    auto& groups = FIde->FFileFilters[rtl::LowerCase(personality)];
    if (!Find(groups, group)) groups.push_back(TIde::TFileFilterGroup{group, {}});
    return true;
  }
  bool AddFileFilterMask(const std::string& personality, const std::string& group, const std::string& mask) override {
    TIde::TFileFilterGroup* g = Group(personality, group);
    if (!g) return false;
    // A mask already in the group is not added twice but still counts as success: after "*.pas",
    // adding "*.PAS" returns true and changes nothing.
    if (std::none_of(g->Masks.begin(), g->Masks.end(), [&](const std::string& m) { return rtl::SameText(m, mask); }))
      g->Masks.push_back(mask);
    return true;
  }
  bool RemoveFileFilterMask(const std::string& personality, const std::string& group, const std::string& mask) override {
    TIde::TFileFilterGroup* g = Group(personality, group);
    if (!g) return false;
    auto it = std::find_if(g->Masks.begin(), g->Masks.end(), [&](const std::string& m) { return rtl::SameText(m, mask); });
    if (it == g->Masks.end()) return false;
    g->Masks.erase(it);
    return true;
  }
  bool RemoveFileFilterGroup(const std::string& personality, const std::string& group) override {
    // This check comes first because it guarantees that the search below finds the group, so erase
    // never gets the end iterator, and that the map lookup does not create an entry for an unknown
    // personality.
    if (!Group(personality, group)) return false;
    auto& groups = FIde->FFileFilters[rtl::LowerCase(personality)];
    groups.erase(std::find_if(groups.begin(), groups.end(),
                              [&](const TIde::TFileFilterGroup& g) { return rtl::SameText(g.Name, group); }));
    return true;
  }

 private:
  static TIde::TFileFilterGroup* Find(std::vector<TIde::TFileFilterGroup>& groups, const std::string& name) {
    for (auto& g : groups)
      if (rtl::SameText(g.Name, name)) return &g;
    return nullptr;
  }
  // Looks up without creating anything. The pointer leads into a vector, so it must not be kept
  // while groups are added to or removed from that personality.
  TIde::TFileFilterGroup* Group(const std::string& personality, const std::string& group) {
    if (!PersonalityExists(personality)) return nullptr;
    auto it = FIde->FFileFilters.find(rtl::LowerCase(personality));
    return it == FIde->FFileFilters.end() ? nullptr : Find(it->second, group);
  }
  TIde* FIde;
};

// The welcome page's container frame: caption strip on top, client content below.
class TWelcomeContainerFrame : public vcl::TFrame, public rtl::TInterfacedObject<ota::INTAWelcomePageCaptionFrame> {
 public:
  // The frame lives as long as its owner, not as long as its interface references. This extra
  // reference keeps the count from falling to zero when a plug-in lets go of the interface, which
  // would otherwise delete a frame its owner still holds.
  explicit TWelcomeContainerFrame(vcl::TComponent* owner) : vcl::TFrame(owner) { AddRef(); }
  void SetCaptionFrame(vcl::TCustomFrame* frame) override { Place(FCaption, frame, vcl::alTop); }
  vcl::TCustomFrame* GetCaptionFrame() override { return FCaption; }
  void SetClientFrame(vcl::TCustomFrame* frame) override { Place(FClient, frame, vcl::alClient); }
  vcl::TCustomFrame* GetClientFrame() override { return FClient; }

 private:
  void Place(vcl::TCustomFrame*& slot, vcl::TCustomFrame* frame, vcl::TAlign align) {
    slot = frame;
    if (frame) {
      frame->SetParent(this);
      frame->SetAlign(align);
    }
  }
  vcl::TCustomFrame* FCaption = nullptr;
  vcl::TCustomFrame* FClient = nullptr;
};

class TWelcomeServices
    : public rtl::TInterfacedObject<ota::INTAWelcomePagePluginService, ota::INTAWelcomePageModelItemsPainter> {
 public:
  explicit TWelcomeServices(TIde* ide) : FIde(ide) {}
  // A plug-in with the same id replaces the old one, whose view is destroyed first if the page is
  // showing. The new view is made at once only while the page is open; otherwise ShowWelcomePage
  // makes it.
  void RegisterPluginCreator(const rtl::IntfPtr<ota::INTAWelcomePagePlugin>& creator) override {
    if (!creator) return;
    UnRegisterPlugin(creator->GetPluginID());
    FIde->FWelcomePlugins.push_back(creator);
    if (FIde->FWelcomeShown) CreateViewOf(creator);
  }
  void UnRegisterPlugin(const std::string& pluginId) override {
    auto& list = FIde->FWelcomePlugins;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if ((*it)->GetPluginID() != pluginId) continue;
      // The list may hold the last reference, so a copy keeps the plug-in alive until DestroyView
      // has returned. The function then leaves at once, since erase has made the iterator invalid.
      rtl::IntfPtr<ota::INTAWelcomePagePlugin> plugin = *it;
      list.erase(it);
      if (FIde->FWelcomeShown) DestroyViewOf(plugin);
      return;
    }
  }
  vcl::TCustomFrame* CreateCaptionFrame(const std::string&, const std::string& caption,
                                        vcl::TCustomFrame* client) override {
    auto* frame = new TWelcomeContainerFrame(FIde->FWelcomeForm);
    frame->SetCaption(caption);
    if (client) frame->SetClientFrame(client);
    return frame;
  }
  void PaintItemBackground(vcl::TCanvas& canvas, const vcl::TRect& rect, vcl::TColor color) override {
    canvas.Brush()->SetColor(color);
    canvas.FillRect(rect);
  }
  void PaintBackground(vcl::TCanvas& canvas, vcl::TControl* control, vcl::TColor color, uint8_t) override {
    if (!control) return;
    canvas.Brush()->SetColor(color);
    canvas.FillRect(vcl::TRect{0, 0, control->Width(), control->Height()});
  }

  // Static, so that TIde can call it for each plug-in without fetching the service. A plug-in that
  // does not support the content creator interface gets no view, and one that returns null or
  // raises leaves the page as it was.
  static void CreateViewOf(const rtl::IntfPtr<ota::INTAWelcomePagePlugin>& plugin) {
    if (auto creator = plugin.As<ota::INTAWelcomePageContentPluginCreator>()) {
      Guarded("CreateView", [&] {
        if (vcl::TCustomFrame* view = creator->CreateView()) {
          if (TIde* ide = TIde::Instance()) view->SetParent(ide->FWelcomeForm);
        }
      });
    }
  }
  static void DestroyViewOf(const rtl::IntfPtr<ota::INTAWelcomePagePlugin>& plugin) {
    if (auto creator = plugin.As<ota::INTAWelcomePageContentPluginCreator>())
      Guarded("DestroyView", [&] { creator->DestroyView(); });
  }

 private:
  TIde* FIde;
};

// The services object: answers each service the IDE offers and has not been switched off.
class TIDEServicesObject : public rtl::TInterfacedObject<rtl::IInterface> {
 public:
  explicit TIDEServicesObject(TIde* ide) : FIde(ide) {}
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    if (!obj) return rtl::E_POINTER;
    *obj = nullptr;
    // Only these two ids are answered by this object. A service query is passed on to the service
    // itself, so the interface returned belongs to that object and its reference count.
    if (iid == rtl::IInterface::IID || iid == ota::IID_BorlandIDEServices) {
      *obj = static_cast<rtl::IInterface*>(this);
      AddRef();
      return rtl::S_OK;
    }
    // FIde is null once the IDE has gone. A plug-in that kept the services object then gets
    // E_NOINTERFACE for a service instead of reaching a freed TIde.
    if (!FIde || !FIde->ServiceEnabled(iid)) return rtl::E_NOINTERFACE;
    auto it = FIde->FServiceObjects.find(iid);
    if (it == FIde->FServiceObjects.end()) return rtl::E_NOINTERFACE;
    return it->second->QueryInterface(iid, obj);
  }
  TIde* FIde;
};

// ---- the message view ------------------------------------------------------------------------------------

TMessageViewForm::TMessageViewForm(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("MessageViewForm");
  SetCaption("Messages");
  FTabs = new vcl::TTabSet(this);
  FTabs->SetName("MessageGroups");
  FTabs->SetParent(this);
  FTabs->SetAlign(vcl::alBottom);
}

// Null for an index outside the list, which RemoveTree and PaintGroup rely on to ignore an unknown
// group.
vcl::TTreeView* TMessageViewForm::TreeOf(int groupIndex) const {
  if (groupIndex < 0 || groupIndex >= static_cast<int>(FTrees.size())) return nullptr;
  return FTrees[static_cast<size_t>(groupIndex)];
}

// The new tree goes to the end, so its position equals the index GroupOrDefault gives the new
// group. The caller adds the matching tab.
vcl::TTreeView* TMessageViewForm::AddTree() {
  auto* tree = new vcl::TTreeView(this);
  tree->SetParent(this);
  tree->SetAlign(vcl::alClient);
  FTrees.push_back(tree);
  for (size_t i = 0; i < FTrees.size(); ++i) FTrees[i]->SetName("MessageTreeView" + std::to_string(i));
  return tree;
}

void TMessageViewForm::RemoveTree(int groupIndex) {
  vcl::TTreeView* tree = TreeOf(groupIndex);
  if (!tree) return;
  FTrees.erase(FTrees.begin() + groupIndex);
  // Freed before the renaming because component names must be unique within an owner. With three
  // trees, removing number 1 lets the former MessageTreeView2 take the name MessageTreeView1,
  // which must be free by then.
  tree->Free();
  for (size_t i = 0; i < FTrees.size(); ++i) FTrees[i]->SetName("MessageTreeView" + std::to_string(i));
  FTabs->Tabs()->Delete(groupIndex);
}

// Draws the lines from top to bottom, each starting where the last one ended. Messages that are 16
// and 30 high, for instance, put the third at 46.
void TMessageViewForm::PaintGroup(int groupIndex, vcl::TCanvas& canvas, int width) {
  vcl::TTreeView* tree = TreeOf(groupIndex);
  if (!tree) return;
  int top = 0;
  ForEachNode(*tree->Items(), [&](vcl::TTreeNode* node) {
    // The cast must name exactly the interface type whose pointer was stored when the node was
    // added, since the node keeps it untyped.
    auto* message = static_cast<ota::IOTACustomMessage*>(node->Data());
    rtl::IntfPtr<ota::INTACustomDrawMessage> draw;
    if (message && rtl::Supports(message, draw)) {
      // Only the height of this rectangle is used; the message is then drawn over the full width
      // at the running position.
      vcl::TRect r = draw->CalcRect(canvas, width, false);
      int h = r.Bottom - r.Top;
      draw->Draw(canvas, vcl::TRect{0, top, width, top + h}, false);
      top += h;
    } else {
      canvas.TextOut(0, top, node->Text());
      top += canvas.TextHeight("Ag");
    }
  });
}

// ---- the IDE ---------------------------------------------------------------------------------------------

TIde* TIde::Instance() { return GIde; }

TIde::TIde(TIdeOptions options) : FOptions(std::move(options)) {
  // Checked before anything is created, because the global pointers and the application's main
  // form can serve just one IDE.
  if (GIde) throw rtl::EInvalidOperation("An IDE is already running");
  FUILanguage = FOptions.Language == "de" ? "de-DE,en-US" : "en-US";
  FMainForm = vcl::CreateForm<vcl::TForm>(vcl::Application);
  FMainForm->SetName("AppBuilder");
  FMainForm->SetCaption("Delphi 13");
  vcl::Application->SetMainForm(FMainForm);
  FMainMenu = new vcl::TMainMenu(FMainForm);
  FMainMenu->SetName("MainMenu1");
  static const char* const kTop[][2] = {
      {"FileMenu", "&File"},       {"EditMenu", "&Edit"},   {"SearchMenu", "&Search"}, {"ViewsMenu", "&View"},
      {"RefactorMenu", "&Refactor"}, {"ProjectMenu", "&Project"}, {"RunMenu", "&Run"},
      {"ComponentMenu", "&Component"}, {"ToolsMenu", "&Tools"}, {"WindowsMenu", "&Window"}, {"HelpMenu", "&Help"}};
  for (const auto& [name, caption] : kTop) {
    auto* item = new vcl::TMenuItem(FMainForm);
    item->SetName(name);
    item->SetCaption(caption);
    FMainMenu->Items()->Add(item);
  }
  FActionList = new vcl::TActionList(FMainForm);
  FActionList->SetName("ActionList1");
  FImageList = new vcl::TImageList(FMainForm);
  FImageList->SetName("ImageList1");
  // Must exist before the first message group is made, because GroupOrDefault adds a tree and a
  // tab to it.
  FMessageView = vcl::CreateForm<TMessageViewForm>(FMainForm);
  FWelcomeForm = vcl::CreateForm<vcl::TForm>(FMainForm);
  FWelcomeForm->SetName("WelcomePageForm");
  BuildOptionsForm();
  // The empty name stands for "Build". Made first, this group gets index 0, the one
  // RemoveMessageGroup refuses to remove.
  GroupOrDefault("");
  FModules = std::make_unique<TModuleManager>(*this);
  FProjects = std::make_unique<TProjectManager>(*this);
  AddIdeActions(*this);
  FDebugger = std::make_unique<TDebugger>(*this);
  AddDebuggerActions(*this);
  AddDesignerActions(*this);
  AddToDoListCommand(*this);

  // The map entry holds a reference, which is what keeps a new service object alive.
  auto add = [this](const rtl::TGUID& iid, rtl::IInterface* obj) { FServiceObjects[iid] = obj; };
  add(ota::IOTAServices::IID, static_cast<ota::IOTAServices*>(new TOTAServices(this)));
  add(ota::INTAServices::IID, static_cast<ota::INTAServices*>(new TNTAServices(this)));
  add(ota::IOTAMessageServices::IID, static_cast<ota::IOTAMessageServices*>(new TMessageServices(this)));
  add(ota::IOTAIDEThemingServices::IID, static_cast<ota::IOTAIDEThemingServices*>(new TThemingServices(this)));
  auto* ui = new TUIServices(this);
  add(ota::IOTAIDEUIServices::IID, static_cast<ota::IOTAIDEUIServices*>(ui));
  // The same object goes in a second time, cast to its other interface. Each cast picks the base
  // that belongs to the id, and SetServiceEnabled relies on this when it casts map entries back
  // down.
  add(ota::IOTAIDEColors::IID, static_cast<ota::IOTAIDEColors*>(ui));
  add(ota::INTAEnvironmentOptionsServices::IID,
      static_cast<ota::INTAEnvironmentOptionsServices*>(new TOptionsServices(this)));
  add(ota::IOTAEditorViewServices::IID, FModules->EditorViewServices());
  for (auto& [iid, service] : FProjects->Services()) add(iid, service);
  add(ota::IOTAAboutBoxServices::IID, static_cast<ota::IOTAAboutBoxServices*>(new TAboutBoxServices(this)));
  add(ota::IOTASplashScreenServices::IID,
      static_cast<ota::IOTASplashScreenServices*>(new TSplashServices(this)));
  add(ota::IOTAFileFilterServices::IID, static_cast<ota::IOTAFileFilterServices*>(new TFileFilterServices(this)));
  add(ota::INTAWelcomePagePluginService::IID,
      static_cast<ota::INTAWelcomePagePluginService*>(new TWelcomeServices(this)));
  rtl::IntfPtr<rtl::IInterface> packages = NewPackageServices();
  add(ota::IOTAPackageServices::IID, packages.get());
  add(ota::IOTAPackageServices210::IID, packages.get());
  // The temporary returned here lives until the end of the statement, by which time the map has
  // taken its own reference.
  add(ota::IOTAPlatformSDKServices::IID, NewPlatformSDKServices().get());
  add(ota::IOTARemoteProfileServices::IID, NewRemoteProfileServices().get());
  add(ota::IOTADebuggerServices::IID, FDebugger->Services());
  add(ota::INTACodeEditorServices::IID, NewCodeEditorServices(*this).get());
  add(ota::IOTAToDoServices::IID, NewToDoServices(*this).get());
  add(ota::IOTACodeInsightServices::IID, NewCodeInsightServices(*this).get());
  add(ota::IOTAEditorServices::IID, NewEditorServices(*this).get());
  FServices = static_cast<rtl::IInterface*>(new TIDEServicesObject(this));
  FPackages = std::make_unique<TPackageManager>();
  GIde = this;
  // A bare pointer to the object that FServices keeps alive, so the destructor clears it before it
  // releases FServices.
  ota::BorlandIDEServices = FServices.get();
  // Nothing was switched off before; the two calls are made because SetServiceEnabled also fills
  // the global splash and welcome page pointers.
  SetServiceEnabled(ota::IOTASplashScreenServices::IID, true);
  SetServiceEnabled(ota::INTAWelcomePagePluginService::IID, true);
}

TIde::~TIde() {
  // The debugged program ends first; projects and files close, then packages go, while every service still
  // answers them.
  FDebugger->Shutdown();
  FProjects->CloseAll(true);
  FModules->CloseAll();
  FPackages->UnloadAll();
  if (FWelcomeShown) HideWelcomePage();
  if (FOptionsOpen) OptionsDialogCancel();
  // The globals hold no references, so they are cleared before the objects they point to are
  // released.
  ota::BorlandIDEServices = nullptr;
  ota::SplashScreenServices = nullptr;
  ota::WelcomePagePluginService = nullptr;
  // A plug-in may still hold a reference to this object, so it can outlive the IDE. Clearing its
  // FIde cuts the link.
  static_cast<TIDEServicesObject*>(FServices.get())->FIde = nullptr;
  FServices = nullptr;
  FNotifiers.clear();
  FThemeNotifiers.clear();
  FGroups.clear();
  FDocks.clear();
  FAddInOptions.clear();
  FWelcomePlugins.clear();
  // Releases the service objects while the managers and the main form still exist, since services
  // keep a bare pointer to the IDE and some were supplied by those managers.
  FServiceObjects.clear();
  FProjects.reset();
  FModules.reset();
  FDebugger.reset();
  // The application must not be left with a pointer to a form that is about to be freed.
  if (vcl::Application->MainForm() == FMainForm) vcl::Application->SetMainForm(nullptr);
  // Also frees what the form owns: the menu, the action and image lists, the message view, the
  // welcome page and the options dialog.
  FMainForm->Free();
  GIde = nullptr;
}

// Switching a service off hides it from new queries, but its object stays in the map, so switching
// it on again brings back the same object and state. Interfaces already handed out go on working.
// Repeating a call adds no second entry to the disabled list.
void TIde::SetServiceEnabled(const rtl::TGUID& iid, bool enabled) {
  auto it = std::find(FDisabled.begin(), FDisabled.end(), iid);
  if (enabled && it != FDisabled.end()) FDisabled.erase(it);
  if (!enabled && it == FDisabled.end()) FDisabled.push_back(iid);
  auto service = [&](const rtl::TGUID& id) -> rtl::IInterface* {
    auto s = FServiceObjects.find(id);
    // Null both for a service that was not registered and for one that is switched off.
    return s == FServiceObjects.end() || !ServiceEnabled(id) ? nullptr : s->second.get();
  };
  ota::SplashScreenServices =
      static_cast<ota::IOTASplashScreenServices*>(service(ota::IOTASplashScreenServices::IID));
  ota::WelcomePagePluginService =
      static_cast<ota::INTAWelcomePagePluginService*>(service(ota::INTAWelcomePagePluginService::IID));
}

bool TIde::ServiceEnabled(const rtl::TGUID& iid) const {
  return std::find(FDisabled.begin(), FDisabled.end(), iid) == FDisabled.end();
}

// Returns false when the cancel flag is set after the last notifier. The loop does not stop at a
// refusal: each notifier gets the event and the same flag. One that raises is logged, and the next
// is still called.
bool TIde::NotifyFile(ota::TOTAFileNotification code, const std::string& fileName) {
  bool cancel = false;
  auto notifiers = FNotifiers;  // a notifier may remove itself
  for (auto& [id, n] : notifiers) Guarded("FileNotification", [&] { n->FileNotification(code, fileName, cancel); });
  return !cancel;
}

bool TIde::NotifyBeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& project) {
  bool cancel = false;
  // The copy holds its own references, so a notifier that removes itself during the call stays
  // alive until the loop is done.
  auto notifiers = FNotifiers;
  for (auto& [id, n] : notifiers)
    Guarded("BeforeCompile", [&] {
      // Calls the newer form of the event when the notifier supports it, and only that one, so a
      // notifier does not hear of the same compile twice. The false says that this is a real
      // compile, not one for code insight.
      if (auto n50 = n.As<ota::IOTAIDENotifier50>()) n50->BeforeCompile(project, false, cancel);
      else n->BeforeCompile(project, cancel);
    });
  return !cancel;
}

void TIde::NotifyAfterCompile(const rtl::IntfPtr<ota::IOTAProject>& project, bool succeeded) {
  auto notifiers = FNotifiers;
  for (auto& [id, n] : notifiers)
    Guarded("AfterCompile", [&] {
      // The newest interface is asked for first: a notifier that supports it often supports the
      // older one too, and would then miss the project. Just one of the three calls is made.
      if (auto n80 = n.As<ota::IOTAIDENotifier80>()) n80->AfterCompile(project, succeeded, false);
      else if (auto n50 = n.As<ota::IOTAIDENotifier50>()) n50->AfterCompile(succeeded, false);
      else n->AfterCompile(succeeded);
    });
}

// Reads the map directly and does not look at the disabled list, so the IDE can still write
// messages after the service has been switched off for plug-ins.
rtl::IntfPtr<ota::IOTAMessageServices> TIde::MessageServices() const {
  auto it = FServiceObjects.find(ota::IOTAMessageServices::IID);
  return it == FServiceObjects.end() ? nullptr : it->second.As<ota::IOTAMessageServices>();
}

// Names are compared with case, and an empty one means "Build". Groups are held by pointer, so the
// result stays valid while others are added, until this group itself is removed.
TIde::TGroup* TIde::FindGroup(const std::string& name) {
  std::string key = name.empty() ? "Build" : name;
  for (auto& g : FGroups)
    if (g->Name == key) return g.get();
  return nullptr;
}

const TIde::TGroup* TIde::FindGroup(const std::string& name) const { return const_cast<TIde*>(this)->FindGroup(name); }

TIde::TGroup& TIde::GroupOrDefault(const std::string& name) {
  if (TGroup* g = FindGroup(name)) return *g;
  auto g = std::make_unique<TGroup>();
  g->Name = name.empty() ? "Build" : name;
  // Taken before the group is added, so it is the position the group will have. The tree and the
  // tab are appended in the same call, which keeps the three lists aligned.
  g->Index = static_cast<int>(FGroups.size());
  FMessageView->AddTree();
  FMessageView->MessageGroups()->Tabs()->Add(g->Name);
  FGroups.push_back(std::move(g));
  return *FGroups.back();
}

// Rebuilds the tree and the byte counts from the messages, asking each for its text again. The
// group must be one of FGroups, since its tree is used without a check.
void TIde::RefreshGroup(TGroup& g) {
  vcl::TTreeView* tree = FMessageView->TreeOf(g.Index);
  tree->Items()->Clear();
  g.LineBytes.clear();
  g.Bytes = 0;
  for (auto& m : g.Messages) {
    std::string text;
    Guarded("GetLineText", [&] { text = MessageLineText(m->GetLineText()); });
    g.LineBytes.push_back(text.size());
    g.Bytes += text.size();
    tree->Items()->AddObject(nullptr, text, m.get());
  }
}

std::string TIde::MessageLineText(std::string text) {
  if (text.size() <= kMaxMessageLineBytes) return text;
  // The note gives the original size, so it is built before the cut. Its own length is taken off
  // the room for the text, which keeps the result within the limit with the note included.
  const std::string mark = " [... cut: the line holds " + std::to_string(text.size()) +
                           " bytes, the Messages window shows " + std::to_string(kMaxMessageLineBytes) + " of a line]";
  // Cut where a character starts, so that the line stays whole UTF-8.
  size_t cut = kMaxMessageLineBytes - mark.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A byte of the form 10xxxxxx continues a character, so the loop has stepped back past those.
  // For the euro sign, E2 82 AC, a cut that falls on AC moves back two bytes to E2, and the whole
  // character is dropped.
  text.resize(cut);
  text += mark;
  return text;
}

std::vector<std::string> TIde::MessageLines(const std::string& groupName) const {
  std::vector<std::string> lines;
  const TGroup* g = FindGroup(groupName);
  if (!g) return lines;
  // Reads the tree, not the messages, so the lines are the ones the window shows, cuts included,
  // and no foreign code is called.
  ForEachNode(*FMessageView->TreeOf(g->Index)->Items(), [&](vcl::TTreeNode* n) { lines.push_back(n->Text()); });
  return lines;
}

std::vector<std::string> TIde::MessageGroupNames() const {
  std::vector<std::string> names;
  for (auto& g : FGroups) names.push_back(g->Name);
  return names;
}

// Null has two meanings: no form with this identifier is registered, or it has no window at the
// moment.
vcl::TCustomForm* TIde::FindDockHost(const std::string& identifier) const {
  for (auto& d : FDocks)
    if (d.Form->GetIdentifier() == identifier) return d.Host;
  return nullptr;
}

// Each dock form writes to the section named after its identifier, which is where LoadDesktop
// looks for it. The list is copied because a form's code may register or unregister others, and a
// form that raises does not stop the rest from being saved.
void TIde::SaveDesktop(rtl::TMemIniFile& desktop, bool isProject) {
  NotifyFile(isProject ? ota::ofnProjectDesktopSave : ota::ofnDefaultDesktopSave, desktop.FileName());
  auto docks = FDocks;
  for (auto& d : docks) {
    std::string section = d.Form->GetIdentifier();
    Guarded("SaveWindowState", [&] { d.Form->SaveWindowState(desktop, section, isProject); });
  }
}

void TIde::LoadDesktop(rtl::TMemIniFile& desktop) {
  NotifyFile(ota::ofnDefaultDesktopLoad, desktop.FileName());
  auto docks = FDocks;
  for (auto& d : docks) {
    std::string section = d.Form->GetIdentifier();
    // A form with no section in the file is not called and stays as it is.
    if (desktop.SectionExists(section)) Guarded("LoadWindowState", [&] { d.Form->LoadWindowState(desktop, section); });
  }
}

// A notifier sees the old theme in ChangingTheme and the new one in ChangedTheme. Both rounds use
// the same copy, so one removed in between still gets the second call. Setting the current theme
// again notifies nobody.
void TIde::SetDarkTheme(bool dark) {
  if (dark == FDark) return;
  auto notifiers = FThemeNotifiers;
  for (auto& [id, n] : notifiers) Guarded("ChangingTheme", [&] { n->ChangingTheme(); });
  FDark = dark;
  for (auto& [id, n] : notifiers) Guarded("ChangedTheme", [&] { n->ChangedTheme(); });
}

std::vector<std::string> TIde::OptionsPagePaths() const {
  std::vector<std::string> paths;
  for (auto& o : FAddInOptions) {
    std::string area = o->GetArea();
    std::string caption = o->GetCaption();
    // An area "Editor" with caption "Fonts" gives "Editor.Fonts"; without an area the path is the
    // caption alone, although the dialog's tree puts such a page under "Third Party".
    paths.push_back(area.empty() ? caption : area + "." + caption);
  }
  return paths;
}

// Owns the options dialog's handlers; freed with the dialog.
class TOptionsDialogHandlers : public vcl::TComponent {
 public:
  TOptionsDialogHandlers(vcl::TComponent* owner, TIde& ide) : vcl::TComponent(owner), FIde(ide) {}
  // A page that refuses leaves the dialog open. In a modal dialog only the result is set here, and
  // ShowOptionsDialog closes the pages once the modal loop has ended; otherwise they are closed at
  // once.
  void OkClick(vcl::TObject*) {
    if (!FIde.ValidatePages()) return;
    if (FIde.FOptionsModal) FIde.FOptionsForm->SetModalResult(vcl::mrOk);
    else FIde.ClosePages(true);
  }
  void CancelClick(vcl::TObject*) {
    if (FIde.FOptionsModal) FIde.FOptionsForm->SetModalResult(vcl::mrCancel);
    else FIde.OptionsDialogCancel();
  }
  void TreeChange(vcl::TObject*, vcl::TTreeNode* node) { FIde.ShowOptionsPage(node); }

 private:
  TIde& FIde;
};

// Builds the dialog once, hidden and without pages. Opening and closing it only fills and empties
// the tree and the page panel.
void TIde::BuildOptionsForm() {
  FOptionsForm = vcl::CreateForm<vcl::TForm>(FMainForm);
  FOptionsForm->SetName("OptionsDialog");
  FOptionsForm->SetCaption("Options");
  FOptionsForm->SetBorderStyle(vcl::bsSizeable);
  // Smaller than the code editor's window, which tools take for the IDE's main window while it is hidden.
  FOptionsForm->SetClientWidth(760);
  FOptionsForm->SetClientHeight(520);
  auto* handlers = new TOptionsDialogHandlers(FOptionsForm, *this);
  // The buttons come first, so a dialog answered by its first button is cancelled, not accepted.
  auto* buttons = new vcl::TPanel(FOptionsForm);
  buttons->SetName("pnlButtons");
  buttons->SetParent(FOptionsForm);
  buttons->SetAlign(vcl::alBottom);
  buttons->SetHeight(41);
  buttons->SetBevelOuter(vcl::bvNone);
  buttons->SetCaption("");
  struct TButtonDef {
    const char *Name, *Caption;
    int Left;
  };
  // Creation order differs from screen order: OK starts at 490, Cancel at 580 and Help at 670.
  // Each is 80 wide, so the last ends at 750, inside the client width of 760.
  static const TButtonDef kButtons[] = {{"btnCancel", "Cancel", 580}, {"btnOK", "OK", 490}, {"btnHelp", "&Help", 670}};
  for (const TButtonDef& def : kButtons) {
    auto* b = new vcl::TButton(FOptionsForm);
    b->SetName(def.Name);
    b->SetParent(buttons);
    b->SetCaption(def.Caption);
    b->SetBounds(def.Left, 8, 80, 25);
    // One side is made a std::string so that the text is compared; two plain character pointers
    // would be compared by address.
    if (def.Name == std::string("btnOK")) {
      b->SetDefault(true);
      b->OnClick = vcl::TNotifyEvent::Bind<&TOptionsDialogHandlers::OkClick>(handlers);
    } else if (def.Name == std::string("btnCancel")) {
      b->SetCancel(true);
      b->OnClick = vcl::TNotifyEvent::Bind<&TOptionsDialogHandlers::CancelClick>(handlers);
    } else {
      b->SetEnabled(false);  // the stand-in has no help
    }
  }
  FOptionsTree = new vcl::TTreeView(FOptionsForm);
  FOptionsTree->SetName("tvPages");
  FOptionsTree->SetParent(FOptionsForm);
  FOptionsTree->SetAlign(vcl::alLeft);
  FOptionsTree->SetWidth(240);
  FOptionsTree->SetReadOnly(true);
  FOptionsTree->SetHideSelection(false);
  FOptionsTree->OnChange = vcl::TTVChangedEvent::Bind<&TOptionsDialogHandlers::TreeChange>(handlers);
  FOptionsPagePanel = new vcl::TPanel(FOptionsForm);
  FOptionsPagePanel->SetName("pnlPage");
  FOptionsPagePanel->SetParent(FOptionsForm);
  FOptionsPagePanel->SetAlign(vcl::alClient);
  FOptionsPagePanel->SetBevelOuter(vcl::bvNone);
  FOptionsPagePanel->SetCaption("");
}

namespace {

// The node of text under parent (a root when parent is nullptr), made when missing.
vcl::TTreeNode* ChildNode(vcl::TTreeNodes& nodes, vcl::TTreeNode* parent, const std::string& text) {
  // Without a parent the search runs over the roots, and AddChild likewise makes a root. Names
  // match without case, so pages that spell an area differently share one branch.
  vcl::TTreeNode* child = parent ? parent->GetFirstChild() : nodes.GetFirstNode();
  for (; child; child = child->GetNextSibling())
    if (rtl::SameText(child->Text(), text)) return child;
  return nodes.AddChild(parent, text);
}

}  // namespace

void TIde::OpenOptionsDialog() {
  if (FOptionsOpen) return;
  FOptionsOpen = true;
  FOpenPages.clear();
  vcl::TTreeNodes& nodes = *FOptionsTree->Items();
  nodes.Clear();
  for (auto& o : FAddInOptions) {
    TOptionsPage page{o, nullptr};
    // A page that raises keeps what was set so far and still goes into FOpenPages. It may thus
    // lack a node or a frame, which is why the later steps test for a frame, but it is still
    // validated and told of the closing.
    Guarded("options page", [&] {
      // Pages without an area are the IDE's third-party ones; each dotted part of a caption is a level.
      const std::string area = o->GetArea();
      vcl::TTreeNode* node = ChildNode(nodes, nullptr, area.empty() ? "Third Party" : area);
      // The caption "Tools.Format" without an area gives the branch "Third Party", "Tools",
      // "Format". Empty parts are skipped, so a double dot makes no blank level.
      for (const std::string& part : rtl::SplitString(o->GetCaption(), "."))
        if (!part.empty()) node = ChildNode(nodes, node, part);
      page.Node = node;
      if (ota::TCustomFrameClass cls = o->GetFrameClass()) {
        page.Frame = cls(FOptionsForm);
        // Frames share the panel and each fills it, so they start hidden; ShowOptionsPage shows
        // the one whose node is selected.
        page.Frame->SetVisible(false);
        page.Frame->SetParent(FOptionsPagePanel);
        page.Frame->SetAlign(vcl::alClient);
        o->FrameCreated(page.Frame);
      }
    });
    FOpenPages.push_back(page);
  }
  for (vcl::TTreeNode* root = nodes.GetFirstNode(); root; root = root->GetNextSibling()) root->Expand(true);
  // Selecting the first page's node fires the tree's OnChange, which makes its frame visible.
  FOptionsTree->SetSelected(FOpenPages.empty() ? nullptr : FOpenPages.front().Node);
  // A modal dialog must still be hidden here, because ShowModal does not accept a form that is
  // already visible.
  if (!FOptionsModal) FOptionsForm->Show();
}

void TIde::ShowOptionsDialog() {
  if (FOptionsOpen) {
    FOptionsForm->BringToFront();
    return;
  }
  // Set before the dialog opens, since both OpenOptionsDialog and the button handlers act on it.
  FOptionsModal = true;
  vcl::TModalResult result = vcl::mrCancel;
  try {
    OpenOptionsDialog();
    result = FOptionsForm->ShowModal();
  } catch (...) {
    FOptionsModal = false;
    // Pages that were already open are closed as cancelled, so their frames are freed and the
    // dialog can be opened again; the exception then goes on to the caller.
    if (FOptionsOpen) ClosePages(false);
    throw;
  }
  FOptionsModal = false;
  // The pages may have been closed while the dialog was running, by OptionsDialogCancel for
  // example. The check keeps them from being told twice.
  if (FOptionsOpen) ClosePages(result == vcl::mrOk);
}

// Null also when the selected node is only a branch, such as "Third Party", that belongs to no
// page. The pointer is good until the dialog closes.
const TOptionsPage* TIde::SelectedOptionsPage() const {
  vcl::TTreeNode* node = FOptionsTree->Selected();
  for (auto& p : FOpenPages)
    if (node && p.Node == node) return &p;
  return nullptr;
}

void TIde::ShowOptionsPage(vcl::TTreeNode* node) {
  // Hides the other frames before showing one, so two pages do not fill the panel together. A null
  // node hides them all.
  for (auto& p : FOpenPages)
    if (p.Frame && p.Node != node) p.Frame->SetVisible(false);
  for (auto& p : FOpenPages)
    if (p.Frame && node && p.Node == node) p.Frame->SetVisible(true);
}

bool TIde::ValidatePages() {
  for (auto& p : FOpenPages) {
    // Starts as false, so a page that raises counts as refusing. The loop ends at the first
    // refusal with that page still selected, and pages after it are not asked.
    bool ok = false;
    // The refusing page is shown first, so its message box speaks of what the user sees.
    FOptionsTree->SetSelected(p.Node);
    Guarded("ValidateContents", [&] { ok = p.Options->ValidateContents(); });
    if (!ok) return false;
  }
  return true;
}

// False means either that no dialog is open or that a page refused; in the second case the dialog
// stays open.
bool TIde::OptionsDialogOK() {
  if (!FOptionsOpen) return false;
  if (!ValidatePages()) return false;
  ClosePages(true);
  return true;
}

void TIde::OptionsDialogCancel() {
  if (FOptionsOpen) ClosePages(false);
}

void TIde::ClosePages(bool accepted) {
  // The pages are taken out and the dialog marked closed before foreign code runs, so a
  // DialogClosed that cancels the dialog again finds nothing to close. The clear on the next line
  // is there because a moved-from vector need not be empty.
  auto pages = std::move(FOpenPages);
  FOpenPages.clear();
  FOptionsOpen = false;
  FOptionsTree->SetSelected(nullptr);
  FOptionsTree->Items()->Clear();
  // All pages are told before the first frame is freed, because a page may still read its settings
  // from the frame's controls at this point.
  for (auto& p : pages) Guarded("DialogClosed", [&] { p.Options->DialogClosed(accepted); });
  for (auto& p : pages)
    if (p.Frame) p.Frame->Free();
  if (FOptionsForm->Visible()) FOptionsForm->Hide();
}

void TIde::ShowWelcomePage() {
  if (FWelcomeShown) return;
  // Set before the views are made. A plug-in that registers during the loop gets its view from
  // RegisterPluginCreator, and since the loop runs over a copy, it does not get a second one.
  FWelcomeShown = true;
  FWelcomeForm->Show();
  auto plugins = FWelcomePlugins;
  for (auto& p : plugins) TWelcomeServices::CreateViewOf(p);
}

void TIde::HideWelcomePage() {
  if (!FWelcomeShown) return;
  // Cleared first, so a plug-in that unregisters itself in DestroyView does not have its view
  // destroyed a second time. The plug-ins stay registered and get new views when the page is shown
  // again.
  FWelcomeShown = false;
  auto plugins = FWelcomePlugins;
  for (auto& p : plugins) TWelcomeServices::DestroyViewOf(p);
  FWelcomeForm->Hide();
}

std::vector<std::string> TIde::WelcomePluginIds() const {
  std::vector<std::string> ids;
  for (auto& p : FWelcomePlugins) ids.push_back(p->GetPluginID());
  return ids;
}

size_t TIde::EditorSubViewCount() const { return FModules->EditWindow()->SubViewCount(); }

// Returns a copy, empty for a personality without groups; the name is lowercased just as it is
// when groups are added.
std::vector<TIde::TFileFilterGroup> TIde::FileFilterGroups(const std::string& personality) const {
  auto it = FFileFilters.find(rtl::LowerCase(personality));
  return it == FFileFilters.end() ? std::vector<TFileFilterGroup>{} : it->second;
}

void TIde::RequestQuit() { rtl::MainLoop::Terminate(); }

}  // namespace ide

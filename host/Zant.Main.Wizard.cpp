// The host wizard and the About command.
#include "Zant.Main.Wizard.h"

#include <deque>

#include "Zant.Main.About.Loader.h"
#include "Zant.Main.Branding.h"
#include "Zant.Main.EventBus.Impl.h"
#include "Zant.Main.LoadedPluginList.h"
#include "Zant.Main.Logging.h"
#include "Zant.Main.MainFunctions.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.Main.PluginService.Impl.h"
#include "Zant.Main.VersionInfo.h"
#include "Zant.Main.WelcomePage.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "rtl/Strings.h"

namespace zant::host {

namespace {

// Starts and stops the suite inside the IDE and opens its About dialog. The constructor runs a
// chain of guarded steps in which later ones use what earlier ones made: the menu items go into
// the host services, the services into plugin loading. The destructor undoes this from the outside
// in: welcome page, plugins, then menu. The welcome-page rows and the About dialog both read the
// shared LoadedPluginList at the time they are asked.
constexpr const char* kLogSource = "Zant";

// Catches everything f throws, so a failing step ends itself but not the constructor, destructor
// or menu click that runs it. Objects thrown outside std::exception are logged without a message.
template <class F>
void Step(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogError(kLogSource, std::string(what) + " failed: " + e.what());
  } catch (...) {
    LogError(kLogSource, std::string(what) + " failed");
  }
}

std::vector<TZantWelcomePagePlugin> WelcomePageRows() {
  std::vector<TZantWelcomePagePlugin> rows;
  if (!LoadedPluginList) return rows;
  // The empty third field is UpdateVersion, so the list draws no update text. Graphic still points
  // to the loaded entry's bitmap; the list frame makes its own copy.
  for (const TLoadedPlugin& entry : LoadedPluginList->GetLoadedPlugins())
    rows.push_back({entry.Name, entry.Version, "", entry.Graphic});
  return rows;
}

// Where the suite menu goes: before the IDE's Help menu, else before the last item, never before the start.
int SuiteMenuIndex(vcl::TMenuItem* items) {
  for (int i = 0; i < items->Count(); ++i)
    if (rtl::SameText(items->Items(i)->Name(), "HelpMenu")) return i;
  // Five items without a Help menu give 4, the place before the last one; an empty menu gives
  // max(0, -1) = 0.
  return std::max(0, items->Count() - 1);
}

void AddService(rtl::IInterface* intf) {
  if (PluginInterfaceRegistry) PluginInterfaceRegistry->Add(rtl::IntfPtr<rtl::IInterface>(intf));
}

// The icon on the window colour as a 32-bit bitmap handle, owned by the caller.
vcl::HBITMAP AboutImage(const vcl::TBitmap& icon) {
  vcl::TBitmap bitmap;
  bitmap.SetPixelFormat(vcl::pf32bit);
  bitmap.SetSize(icon.Width(), icon.Height());
  vcl::TCanvas* canvas = bitmap.Canvas();
  canvas->Brush()->SetStyle(vcl::bsSolid);
  canvas->Brush()->SetColor(vcl::clWindow);
  canvas->FillRect({0, 0, icon.Width(), icon.Height()});
  canvas->Draw(0, 0, &icon);
  // Detaches the handle, which the local bitmap would otherwise delete on return.
  return bitmap.ReleaseHandle();
}

}  // namespace

TZantMainWizard::TZantMainWizard() {
  TGetWelcomePagePlugins provider = WelcomePageRows;
  // Comes before the menu, whose About caption is looked up through plugin::Loc.
  Step("Deciding the UI language", [] { plugin::InitUILanguage(); });
  Step("Building the Zant menu", [&] {
    if (ota::BorlandIDEServices) rtl::Supports<ota::INTAServices>(ota::BorlandIDEServices, FNTAServices);
    vcl::TMainMenu* mainMenu = FNTAServices ? FNTAServices->GetMainMenu() : nullptr;
    // Leaves this step only: the menu fields stay null and the remaining steps still run.
    if (!mainMenu) return;
    FRootMenu = new vcl::TMenuItem(nullptr);
    FRootMenu->SetCaption("Zant");
    mainMenu->Items()->Insert(SuiteMenuIndex(mainMenu->Items()), FRootMenu);
    FSeparatorItem = new vcl::TMenuItem(FRootMenu);
    FSeparatorItem->SetCaption(vcl::cLineCaption);
    FRootMenu->Add(FSeparatorItem);
    FAboutMenuItem = new vcl::TMenuItem(FRootMenu);
    FAboutMenuItem->SetCaption(plugin::Loc("Menu.About", "About Zant..."));
    FAboutMenuItem->OnClick = vcl::TNotifyEvent::Bind<&TZantMainWizard::AboutMenuClick>(this);
    FRootMenu->Add(FAboutMenuItem);
  });
  // The order decides which object answers a GUID: the IDE's services first, then the host's.
  Step("Registering the host services", [&] {
    AddService(ota::BorlandIDEServices);
    // Takes the root and separator pointers, so the menu step has to come first. Both are null
    // when there is no main menu.
    AddService(static_cast<plugin::IZantMainFunctions*>(new TZantMainFunctions(FRootMenu, FSeparatorItem)));
    AddService(static_cast<plugin::IZantEventBus*>(new TZantEventBus));
    AddService(static_cast<plugin::IZantPluginService*>(new TZantPluginService));
  });
  Step("Loading the plugins", [] {
    // The plugins are given the registry's lookup function, so the services must be registered by
    // now.
    if (LoadedPluginList && PluginInterfaceRegistry)
      LoadedPluginList->LoadPlugins(PluginInterfaceRegistry->GetInterfaceFunc());
  });
  Step("Registering the welcome page", [&] { RegisterZantWelcomePage(std::move(provider)); });

  Step("Reporting the start", [] {
    const std::vector<TLoadedPlugin> plugins =
        LoadedPluginList ? LoadedPluginList->GetLoadedPlugins() : std::vector<TLoadedPlugin>{};
    LogInfo(kLogSource, "Zant_Corehub " + GetZantVersionInfo("").Version + " started with " +
                            std::to_string(plugins.size()) + " plugin(s)");
    for (const TLoadedPlugin& entry : plugins)
      LogInfo(kLogSource, "Plugin loaded: " + entry.Name + " " + entry.Version + " (" + entry.FilePath + ")");
  });
}

TZantMainWizard::~TZantMainWizard() {
  // Goes first so that the welcome page stops asking for rows before the plugin list is emptied.
  Step("Unregistering the welcome page", [] { UnregisterZantWelcomePage(); });
  // Goes before the menu is freed, because the host's menu service was given pointers to its
  // items.
  Step("Unloading the plugins", [] {
    if (LoadedPluginList) LoadedPluginList->UnloadPlugins();
  });
  // Freeing the root takes the suite menu out of the IDE's menu with any item a satellite left in it.
  Step("Removing the Zant menu", [&] {
    // The children go before their owner: a destroyed component leaves its owner's list, so
    // freeing the root does not free it twice, and no field keeps a dangling pointer.
    vcl::FreeAndNil(FAboutMenuItem);
    vcl::FreeAndNil(FSeparatorItem);
    vcl::FreeAndNil(FRootMenu);
  });
  FNTAServices = nullptr;
}

void TZantMainWizard::AboutMenuClick(vcl::TObject*) {
  Step("Showing the About dialog", [] {
    rtl::HWND parent = nullptr;
    rtl::IntfPtr<ota::IOTAServices> services;
    if (ota::BorlandIDEServices && rtl::Supports<ota::IOTAServices>(ota::BorlandIDEServices, services))
      parent = services->GetParentHandle();

    const TZantVersionInfo host = GetZantVersionInfo("");
    // These strings must outlive the dialog call, since info holds just their c_str() pointers.
    const std::u16string product = rtl::Utf8ToUtf16(ZantSuiteTitle), version = rtl::Utf8ToUtf16(host.Version),
                         company = rtl::Utf8ToUtf16(host.Company), copyright = rtl::Utf8ToUtf16(host.Copyright),
                         website = rtl::Utf8ToUtf16(ZantSuiteWebsite()),
                         language = plugin::IsGermanUI() ? u"de" : u"en";

    // The texts and bitmaps stay the host's and live for the call only.
    std::deque<std::u16string> texts;
    // The texts go into a deque because its emplace_back never moves existing elements. In a
    // vector, growth would move short strings stored inline and leave earlier c_str() pointers
    // dangling.
    std::vector<TZantPluginInfo> rows;
    // Deletes the image handles when the step ends, also when something throws after the first one
    // was made.
    struct THandles {
      std::vector<vcl::HBITMAP> List;
      ~THandles() {
        for (vcl::HBITMAP h : List) vcl::DeleteObject(h);
      }
    } handles;
    const std::vector<TLoadedPlugin> plugins =
        LoadedPluginList ? LoadedPluginList->GetLoadedPlugins() : std::vector<TLoadedPlugin>{};
    for (const TLoadedPlugin& entry : plugins) {
      TZantPluginInfo row{};
      row.PluginName = texts.emplace_back(rtl::Utf8ToUtf16(entry.Name)).c_str();
      row.Version = texts.emplace_back(rtl::Utf8ToUtf16(entry.Version)).c_str();
      row.WebURL = texts.emplace_back(rtl::Utf8ToUtf16(entry.Company)).c_str();
      if (entry.Graphic && !entry.Graphic->Empty()) {
        row.Image = AboutImage(*entry.Graphic);
        handles.List.push_back(row.Image);
      }
      rows.push_back(row);
    }

    TZantAboutInfo info{};
    info.StructSize = sizeof(TZantAboutInfo);
    info.ProductName = product.c_str();
    info.Version = version.c_str();
    info.Company = company.c_str();
    info.Copyright = copyright.c_str();
    info.Website = website.c_str();
    info.PluginCount = static_cast<int32_t>(rows.size());
    // Taken after the loop, since push_back may move the rows.
    info.Plugins = rows.empty() ? nullptr : rows.data();
    info.LanguageTag = language.c_str();
    ShowZantAboutDialog(parent, info);
  });
}

}  // namespace zant::host

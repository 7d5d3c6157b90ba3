// The todo satellite through the real host package: what it adds and takes away, its service found by GUID,
// the IDE notifier that follows the active project, and its German texts.
#include <gtest/gtest.h>

#include "TLanePackage.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"

namespace tlanepackage {
namespace {

class TLanePlugin : public TTLanePackage {};

// Hears the satellite's change event on the host's bus.
class TChanges : public vcl::TObject {
 public:
  void OnChanged(const rtl::IntfPtr<rtl::IInterface>& AEvent) {
    rtl::IntfPtr<zant::tlane::ITLaneChangedEvent> event;
    if (rtl::Supports(AEvent, event)) Dirs.push_back(event->GetTodoDir());
  }
  Lines Dirs;
};

TEST_F(TLanePlugin, StartsWithItsMenuWindowAndServiceAndTakesThemAway) {
  InstallSatellite();
  // A failing ASSERT inside the lambda leaves only the lambda, not the test, which then goes on to
  // the checks below.
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_NE(ZantMenuItem("Tasklane..."), nullptr);
  EXPECT_NE(ZantMenuItem("Tasklane Kanban..."), nullptr);
  rtl::IntfPtr<zant::tlane::ITLaneService> service = Service();
  ASSERT_TRUE(service) << "other satellites find the service by its GUID";
  EXPECT_EQ(service->ProjectName(), "App");
  EXPECT_EQ(service->TodoDir(), FDir / "App/.todo");
  const rtl::TJson added = rtl::JsonParse(service->AddTodo("Through the host", "", "", "", ""));
  EXPECT_EQ(added["id"], "A0001");
  // The reference is given up before the Unload further down, so that no release reaches into a
  // satellite that has been taken away.
  service = nullptr;

  ASSERT_TRUE(ClickZantMenu("Tasklane..."));
  vcl::TCustomForm* host = FIde.Ide().FindDockHost("ValdrikSystems.MCP.TasklaneWindow");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Caption(), "Tasklane");
  auto* list = Find<vcl::TListView>(host, "lvTodos");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Items()->Count(), 1);

  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_EQ(FIde.Ide().FindDockHost("ValdrikSystems.MCP.TasklaneWindow"), nullptr);
}

TEST_F(TLanePlugin, SwitchingTheActiveProjectSendsOneChangeForTheNewProject) {
  InstallSatellite();
  ASSERT_TRUE(Load());
  rtl::IntfPtr<zant::tlane::ITLaneService> service = Service();
  ASSERT_TRUE(service);
  service->AddTodo("in App", "", "", "", "");
  // The first check creates the baseline for App. The same answer after the switch below therefore
  // means that Tool starts with a baseline of its own.
  EXPECT_EQ(rtl::JsonParse(service->CheckModified())["baseline"], "created");
  int changes = 0;
  service->RegisterCallback([&] { ++changes; });
  TChanges listener;
  auto bus = HostService<zant::plugin::IZantEventBus>();
  ASSERT_TRUE(bus);
  bus->SubscribeHandler(zant::tlane::ITLaneChangedEvent::IID,
                        zant::plugin::MakeEventHandler<&TChanges::OnChanged>(&listener), "OnChanged");

  OpenProject("Tool");  // the IDE makes it active and tells its notifiers
  FIde.Pump();
  // The callback and the bus are counted separately: one call here and one event below, which
  // names the folder of the new project and not the old one.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(listener.Dirs, (Lines{FDir / "Tool/.todo"}));
  EXPECT_EQ(service->ProjectName(), "Tool");
  EXPECT_EQ(rtl::JsonParse(service->CheckModified())["baseline"], "created") << "the old baseline is gone";
  // The bus was given the address of a local object, so the subscription has to end before the
  // listener goes out of scope.
  bus->Unsubscribe(&listener);
  bus = nullptr;
  service = nullptr;
}

TEST_F(TLanePlugin, AGermanIdeShowsTheWindowsGermanTexts) {
  FIde.SetLanguage("de");
  InstallSatellite();
  ASSERT_TRUE(Load());
  EXPECT_NE(ZantMenuItem("Tasklane..."), nullptr) << "the menu captions are the same in both languages";
  ASSERT_TRUE(ClickZantMenu("Tasklane..."));
  vcl::TCustomForm* host = FIde.Ide().FindDockHost("ValdrikSystems.MCP.TasklaneWindow");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Caption(), "Tasklane");
  EXPECT_EQ(Find<vcl::TCheckBox>(host, "chkShowDone")->Caption(), "Erledigte zeigen");
  EXPECT_EQ(Find<vcl::TCheckBox>(host, "chkShowDeferred")->Caption(), "Zurueckgestellte zeigen");
  auto* list = Find<vcl::TListView>(host, "lvTodos");
  EXPECT_EQ(list->Column(1)->Caption(), "Status");
}

}  // namespace
}  // namespace tlanepackage

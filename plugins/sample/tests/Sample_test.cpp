// The sample satellite and the probe through the real host package in the headless IDE: start and stop, the
// error boxes of failing hooks, the getters, the service found by GUID, the event bus and German texts.
#include <gtest/gtest.h>

#include "SamplePackage.h"
#include "ide/EditWindow.h"

namespace sampletest {
namespace {

// Takes the satellites from load to unload and judges them from outside, by menu items, log lines,
// message boxes and the host services reached through the probe. A test installs its satellites
// before Load, which allows runs with the sample, without it or with a probe told to fail. The
// event tests publish on the host's bus and read the log to see which handlers ran.
class Sample : public TSamplePackage {};

// Carries a text and, published as an ISampleEvent, reaches both handlers of the sample's
// listener.
class TPing : public rtl::TInterfacedObject<zant::sample::ISampleEvent> {
 public:
  explicit TPing(std::string text) : FText(std::move(text)) {}
  std::string GetText() override { return FText; }

 private:
  std::string FText;
};

// Implements nothing beyond IZantEvent, so the handler for sample events must not be called for
// it.
class TBareEvent : public rtl::TInterfacedObject<zant::plugin::IZantEvent> {};

TEST_F(Sample, StartsAndStopsWithEverythingItAdded) {
  InstallBoth();
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[Sample] [Info] Sample plugin started"));
  EXPECT_TRUE(Logged("[Probe] [Info] Probe started"));
  EXPECT_NE(ZantMenuItem("Sample list"), nullptr);
  EXPECT_NE(ZantMenuItem("Sample dialog..."), nullptr);
  EXPECT_EQ(FIde.Ide().OptionsPagePaths(), (Lines{"Zant.Sample"}));
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 1u);

  auto plugins = HostService<zant::plugin::IZantPluginService>();
  ASSERT_TRUE(plugins);
  Lines names;
  for (const auto& info : plugins->GetPluginInfos().Plugins) names.push_back(info.Name + " " + info.Version);
  // Sorted because the order in which the host lists its plug-ins is not part of the check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"Zant Framework Probe 0.1.0.0", "Zant Sample Plugin 1.0.0.0"}));
  // Lets go of the host's object before Unload; releasing it later would call into a library that
  // may be gone.
  plugins = nullptr;

  // The window stays open, so that Unload has to take it down as well.
  ASSERT_TRUE(ClickZantMenu("Sample list"));
  ASSERT_NE(FIde.Ide().FindDockHost("Zant.SampleDockForm"), nullptr);
  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_EQ(FIde.Ide().FindDockHost("Zant.SampleDockForm"), nullptr) << "the done hook unregistered the window";
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 0u);
}

TEST_F(Sample, TheProbeFindsTheSampleServiceByItsGuid) {
  InstallBoth();
  ASSERT_TRUE(Load());
  ASSERT_TRUE(ClickZantMenu("Find the sample service"));
  EXPECT_TRUE(Logged("[Probe] [Info] The sample service says: Hello from the sample"));
}

// With the probe alone installed, the lookup must end in a log line instead of a failure.
TEST_F(Sample, TheProbeFindsNoServiceWithoutTheSample) {
  Install({ZANT_FRAMEWORK_PROBE});
  ASSERT_TRUE(Load());
  ASSERT_TRUE(ClickZantMenu("Find the sample service"));
  EXPECT_TRUE(Logged("[Probe] [Info] No sample service"));
}

TEST_F(Sample, FailingHooksShowTheirBoxAndTheHostSeesANormalReturn) {
  struct Case {
    const char* fail;
    Lines loadBoxes, unloadBoxes;
  };
  // The brackets hold the plug-in's name, or "PLUGIN" when the start fails before a name is set.
  // The second line is the exception's class without its namespace, so std::runtime_error shows as
  // "runtime_error".
  const std::vector<Case> cases = {
      {"init-unnamed", {"Plugin initialization failed [PLUGIN]\r\n\r\nEInvalidOperation:\r\nThe probe refuses to start"}, {}},
      {"init", {"Plugin initialization failed [Probe]\r\n\r\nruntime_error:\r\nThe probe refuses to start"}, {}},
      {"shutdown", {}, {"Plugin shutdown failed [Probe]\r\n\r\nEInOutError:\r\nThe probe cannot stop"}},
  };
  Install({ZANT_FRAMEWORK_PROBE});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    // Set before Load, so that it is in place when the probe starts.
    FEnv.Set("ZANT_PROBE_FAIL", c.fail);
    EXPECT_EQ(Boxes([&] { ASSERT_TRUE(Load()); }), c.loadBoxes);
    // The host loaded it as any satellite; a failed start left nothing behind.
    auto plugins = HostService<zant::plugin::IZantPluginService>();
    ASSERT_TRUE(plugins);
    // The probe counts as loaded even in the cases where its start failed.
    EXPECT_EQ(plugins->GetPluginInfos().Plugins.size(), 1u);
    // Released here because the host is unloaded at the end of every round.
    plugins = nullptr;
    // The menu item exists exactly when the start showed no box; in the "shutdown" case the start
    // succeeds, so the item is there.
    EXPECT_EQ(ZantMenuItem("Find the sample service") != nullptr, c.loadBoxes.empty());
    EXPECT_EQ(Boxes([&] { Unload(); }), c.unloadBoxes);
  }
}

TEST_F(Sample, GettersAreNilBeforeInitPluginAndForWhatTheHostLacks) {
  using TAnswers = void (*)(Lines*);
  // The seed shows that the probe really answered: an empty list afterwards means that it was
  // cleared, not left untouched.
  Lines answers = {"not asked"};
  void* probe = dlopen(ZANT_FRAMEWORK_PROBE, RTLD_NOW | RTLD_LOCAL);  // loaded, never started
  ASSERT_NE(probe, nullptr) << dlerror();
  reinterpret_cast<TAnswers>(dlsym(probe, "ProbeAnswers"))(&answers);
  dlclose(probe);
  EXPECT_TRUE(answers.empty());

  // Switched off before the host loads, so the list expected below has no entry for the module
  // services.
  FIde.Ide().SetServiceEnabled(ota::IOTAModuleServices::IID, false);
  Install({ZANT_FRAMEWORK_PROBE});
  ASSERT_TRUE(Load());
  // RTLD_NOLOAD gives a handle only to a library that is already loaded, so this asks the copy the
  // host has started. The dlclose below drops just this extra reference.
  probe = dlopen(PluginFile("Zant_FrameworkProbe.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  reinterpret_cast<TAnswers>(dlsym(probe, "ProbeAnswers"))(&answers);
  dlclose(probe);
  EXPECT_EQ(answers, (Lines{"GetMainFunctions", "GetPluginService", "GetEventBus", "GetNTAServices",
                            "GetHostWindowService", "GetMessageModelService"}));
}

TEST_F(Sample, TheListenerHearsBothEventGuids) {
  InstallBoth();
  ASSERT_TRUE(Load());
  auto bus = HostService<zant::plugin::IZantEventBus>();
  ASSERT_TRUE(bus);
  bus->Publish(rtl::IntfPtr<zant::sample::ISampleEvent>(new TPing("ping")));
  EXPECT_TRUE(Logged("[Sample] [Info] Sample event: ping"));
  EXPECT_TRUE(Logged("[Sample] [Debug] Zant event received"));
  // Counting all lines, not only searching for one, also catches a handler that should have stayed
  // silent.
  const size_t before = ZantLines().size();
  bus->Publish(rtl::IntfPtr<zant::plugin::IZantEvent>(new TBareEvent));
  EXPECT_EQ(ZantLines().size(), before + 1) << "an event of another kind reaches only the IZantEvent handler";
  EXPECT_EQ(ZantLines().back(), "[Sample] [Debug] Zant event received");
}

TEST_F(Sample, UnsubscribeAllTakesEveryHandlerOfAListenerOffTheBus) {
  InstallBoth();
  ASSERT_TRUE(Load());
  auto bus = HostService<zant::plugin::IZantEventBus>();
  ASSERT_TRUE(bus);
  auto probeLines = [this] {
    Lines lines;
    for (const auto& line : ZantLines())
      if (line.rfind("[Probe] [Info] Probe heard", 0) == 0) lines.push_back(line);
    return lines;
  };
  ProbeListen(true);
  bus->Publish(rtl::IntfPtr<zant::sample::ISampleEvent>(new TPing("one")));
  Lines heard = probeLines();
  // The two handlers may log in either order, so the lines are compared sorted.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Lines{"[Probe] [Info] Probe heard a sample event: one", "[Probe] [Info] Probe heard an event"}));

  ProbeListen(false);
  bus->Publish(rtl::IntfPtr<zant::sample::ISampleEvent>(new TPing("two")));
  // The total is still the two lines from "one"; "two" added none.
  EXPECT_EQ(probeLines().size(), 2u) << "neither handler is called after UnsubscribeAll";
  EXPECT_TRUE(Logged("[Sample] [Info] Sample event: two")) << "other listeners still are";
}

TEST_F(Sample, AGermanIdeShowsTheSamplesGermanTexts) {
  // The language comes before Load, because the menu texts are fetched while the plug-in starts.
  FIde.SetLanguage("de");
  InstallBoth();
  ASSERT_TRUE(Load());
  EXPECT_NE(ZantMenuItem("Beispielliste"), nullptr);
  EXPECT_NE(ZantMenuItem("Beispieldialog..."), nullptr);
  EXPECT_EQ(FIde.Ide().OptionsPagePaths(), (Lines{"Zant.Beispiel"}));

  ASSERT_TRUE(ClickZantMenu("Beispielliste"));
  vcl::TCustomForm* host = FIde.Ide().FindDockHost("Zant.SampleDockForm");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Caption(), "Beispielliste");
  auto* list = Find<vcl::TListView>(host, "lvItems");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Column(2)->Caption(), "Art");
  // Row 1 is "logo", whose kind is looked up as "Sample.Kind.Picture".
  EXPECT_EQ(list->Items()->Item(1)->SubItems()->Strings(1), "Bild");
  EXPECT_EQ(Find<vcl::TLabel>(host, "lblInfo")->Caption(), "Einträge des Beispiel-Satelliten");

  Lines texts;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    texts.push_back(form.Caption());
    // Found by component name, which translation leaves alone, while the click below goes by the
    // translated caption.
    if (auto* close = Find<vcl::TButton>(&form, "btnClose")) texts.push_back(close->Caption());
    vcl::ClickButton(form, "Schließen");
  });
  ASSERT_TRUE(ClickZantMenu("Beispieldialog..."));
  EXPECT_EQ(texts, (Lines{"Beispieldialog", "Schließen"}));
}

}  // namespace
}  // namespace sampletest

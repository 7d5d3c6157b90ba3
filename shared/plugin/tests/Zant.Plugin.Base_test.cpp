// The plug-in base through its exports: creation and destruction with the hooks, the error boxes, the host
// look-ups and log wrappers, and marked handlers on the host's real event bus.
#include "Zant.Plugin.Base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "FrameworkTest.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.MdHint.h"
#include "ZantTest.h"
#include "rtl/Exception.h"

namespace frameworktest {
namespace {

using namespace zant::plugin;

// ---- a plug-in whose hooks journal what they see and fail on demand ----------------------------------------

enum class TFail { None, RtlError, StdError };

// The cases in FailingHooksShowOneBoxAndNeverReachTheHost fill this by position as {NameFirst,
// InitFails, DoneFails}. InitFails and DoneFails share a type, so swapping them would still
// compile and silently change which hook throws.
struct TScript {
  bool NameFirst = true;
  TFail InitFails = TFail::None;
  TFail DoneFails = TFail::None;
};
// Global because the test hands over only a class: the plug-in object is made inside
// StartWithHost, and its Init hook has run before a test could reach the instance. Set the script
// before that call.
TScript gScript;
// Lives outside the plug-in so that the destructor can still write to it and the test can read it
// once the object is gone.
Lines gJournal;

// Returns normally for TFail::None, so the hooks can call it unconditionally as their last step.
void Fail(TFail how, const std::string& what) {
  if (how == TFail::RtlError) throw rtl::EInvalidOperation(what);
  if (how == TFail::StdError) throw std::runtime_error(what);
}

class TTestPlugin : public TPluginBase {
 public:
  ~TTestPlugin() override { gJournal.push_back("destroyed"); }
  void Init() override {
    // Written before the renaming, so the entry shows the name the plug-in starts with. In a test
    // that starts several plug-ins it also proves that the "Tester" of the previous one did not
    // stick.
    gJournal.push_back("Init as " + PluginName());
    if (gScript.NameFirst) SetPluginName("Tester");
    // Brings the hint into being ahead of the possible failure. A failed init therefore leaves one
    // behind as well, and the clean-up has something to remove.
    zant::complib::GetMdHint();
    Fail(gScript.InitFails, "no menu today");
  }
  void Done() override {
    // Journalled before Fail, so a throwing Done is still recorded. The hint state in the entry
    // pins the order: the hook has to run while the hint exists.
    gJournal.push_back(std::string("Done, hint ") + (zant::complib::CurrentMdHint() ? "alive" : "gone"));
    Fail(gScript.DoneFails, "stuck");
  }
};

class PluginBase : public TFrameworkTest {
 protected:
  // Script and journal are globals and would otherwise carry over from the test that ran before in
  // the same process.
  PluginBase() {
    gScript = {};
    gJournal.clear();
  }
};

TEST_F(PluginBase, InitPluginRunsTheInitHookAfterTheBaseAndShutdownTheDoneHookBeforeTheHintGoes) {
  PluginClass = PluginClassOf<TTestPlugin>();
  EXPECT_TRUE(Boxes([&] { StartWithHost(); }).empty());
  ASSERT_NE(PluginObject(), nullptr);
  EXPECT_EQ(PluginName(), "Tester");
  EXPECT_EQ(IDEServices(), ota::BorlandIDEServices) << "the host's answer for the IDE's services object";
  // A dynamic_cast of nil yields nil, so this fails both when Init created no hint and when the
  // hint has another class.
  EXPECT_NE(dynamic_cast<TZantIdeMdHint*>(zant::complib::CurrentMdHint()), nullptr) << "the IDE-coloured hint class";

  StartWithHost();  // a second call keeps the object
  // One entry after two starts: a second object, or a second Init on the same one, would have
  // added another line.
  EXPECT_EQ(gJournal, (Lines{"Init as PLUGIN"}));

  EXPECT_TRUE(Boxes([] { Shutdown(); }).empty());
  EXPECT_EQ(PluginObject(), nullptr);
  EXPECT_EQ(zant::complib::CurrentMdHint(), nullptr);
  Shutdown();  // nothing left to stop
  EXPECT_EQ(gJournal, (Lines{"Init as PLUGIN", "Done, hint alive", "destroyed"}));
}

TEST_F(PluginBase, FailingHooksShowOneBoxAndNeverReachTheHost) {
  struct Case {
    const char* what;
    TScript script;
    bool german;
    Lines initBoxes, shutdownBoxes;
  };
  // An expected box consists of the headline with the current plug-in name in brackets, a blank
  // line, the exception's class name and its message. With NameFirst the hook renames before it
  // throws, giving [Tester]; without it the box still says [PLUGIN].
  const std::vector<Case> cases = {
      {"init raises an rtl exception after naming the plug-in",
       {true, TFail::RtlError, TFail::None},
       false,
       {"Plugin initialization failed [Tester]\r\n\r\nEInvalidOperation:\r\nno menu today"},
       {}},
      {"init raises before naming it",
       {false, TFail::StdError, TFail::None},
       false,
       {"Plugin initialization failed [PLUGIN]\r\n\r\nruntime_error:\r\nno menu today"},
       {}},
      {"done raises",
       {true, TFail::None, TFail::RtlError},
       false,
       {},
       {"Plugin shutdown failed [Tester]\r\n\r\nEInvalidOperation:\r\nstuck"}},
      {"German texts from the module's resources",
       {true, TFail::RtlError, TFail::None},
       true,
       {"Plugin-Initialisierung fehlgeschlagen [Tester]\r\n\r\nEInvalidOperation:\r\nno menu today"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gScript = c.script;
    // The fixture's constructor clears the journal once per test, not once per case, so the exact
    // comparison at the end of the loop needs a fresh one here.
    gJournal.clear();
    SetGermanUI(c.german);
    PluginClass = PluginClassOf<TTestPlugin>();
    EXPECT_EQ(Boxes([&] { StartWithHost(); }), c.initBoxes);
    // Compares two truth values: the object must be nil exactly when an init box is expected. For
    // "done raises" initBoxes is empty, so both sides are false and the object has to exist.
    EXPECT_EQ(PluginObject() == nullptr, !c.initBoxes.empty()) << "a failed init leaves no object";
    // After a failed init the done hook has already run, so the expected list is empty for those
    // cases. Only "done raises" gets its box here.
    EXPECT_EQ(Boxes([] { Shutdown(); }), c.shutdownBoxes);
    EXPECT_EQ(PluginObject(), nullptr);
    EXPECT_EQ(zant::complib::CurrentMdHint(), nullptr) << "the hint goes also when a hook failed";
    // The done hook undoes a failed init too; the object is freed either way.
    EXPECT_EQ(gJournal, (Lines{"Init as PLUGIN", "Done, hint alive", "destroyed"}));
  }
}

TEST_F(PluginBase, WithoutPluginClassInitPluginOnlyKeepsTheHost) {
  EXPECT_TRUE(Boxes([&] { StartWithHost(); }).empty());
  EXPECT_EQ(PluginObject(), nullptr);
  // The host look-up is kept independently of a plug-in object, so the getters work although none
  // was made.
  EXPECT_TRUE(GetMainFunctions());
}

TEST_F(PluginBase, AnUnassignedLookUpLeavesEveryGetterNilButTheObjectIsMade) {
  PluginClass = PluginClassOf<TTestPlugin>();
  // Code addresses up to 0xFFFF count as unassigned.
  InitPlugin(TGetInterface(reinterpret_cast<TGetInterface::Thunk>(uintptr_t{0xFFFF}), &FRegistry));
  EXPECT_NE(PluginObject(), nullptr);
  EXPECT_EQ(IDEServices(), nullptr) << "the satellite's IDE services follow its host, not the IDE's global";
  EXPECT_FALSE(GetHostInterface(IZantMainFunctions::IID));
  EXPECT_FALSE(GetMainFunctions());
  EXPECT_FALSE(GetPluginService());
  EXPECT_FALSE(GetEventBus());
  EXPECT_FALSE(GetNTAServices());
  EXPECT_FALSE(GetHostWindowService());
  EXPECT_FALSE(GetProjectContextService());
  EXPECT_FALSE(GetMessageModelService());
  // Logging without main functions has to be a silent no-op; the host's log is checked to have
  // received nothing.
  PluginLogInfo("nobody hears this");
  EXPECT_TRUE(FMain->Log.empty());
}

TEST_F(PluginBase, GettersAnswerWhatTheHostOffersAndNilForWhatItLacks) {
  FIde.Ide().SetServiceEnabled(ota::IOTAMessageServices::IID, false);
  StartWithHost();
  struct Case {
    const char* what;
    bool answered;
  };
  // The flag means "as expected", not "found": the rows for GetPluginService and
  // GetMessageModelService are negated, so they hold when the getter returned nil.
  const Case cases[] = {
      {"GetMainFunctions", static_cast<bool>(GetMainFunctions())},
      {"GetEventBus", static_cast<bool>(GetEventBus())},
      {"GetPluginService (this host has none)", !GetPluginService()},
      {"GetNTAServices", static_cast<bool>(GetNTAServices())},
      {"GetHostWindowService", static_cast<bool>(GetHostWindowService())},
      {"GetProjectContextService", static_cast<bool>(GetProjectContextService())},
      {"GetMessageModelService (switched off)", !GetMessageModelService()},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.answered) << c.what;
  rtl::IntfPtr<rtl::IInterface> out;
  EXPECT_TRUE(GetHostInterface(ota::IOTAModuleServices::IID, out));
  // The variable still holds the module services from the successful look-up above. A failing
  // look-up must therefore clear it, not merely leave it alone.
  EXPECT_FALSE(GetHostInterface(IZantPluginService::IID, out));
  EXPECT_FALSE(out);
}

TEST_F(PluginBase, LogWrappersNameThePlugInAsSource) {
  StartWithHost();
  SetPluginName("Sample");
  PluginLogDebug("d");
  PluginLogInfo("i");
  PluginLogWarning("w");
  PluginLogError("e");
  // Comparing the whole list also checks the order and that each call wrote one line. The name is
  // the one set after the start, so the wrappers use the current name.
  EXPECT_EQ(FMain->Log, (Lines{"[Sample] [Debug] d", "[Sample] [Info] i", "[Sample] [Warning] w", "[Sample] [Error] e"}));
}

TEST_F(PluginBase, OnceShutdownHasRunNothingReachesTheHostAnyMore) {
  StartWithHost();
  SetPluginName("Sample");
  PluginLogInfo("before");
  Shutdown();
  // A tool call that outlived the stop logs from a thread of its own, when the host may be unloaded already.
  std::thread([] { PluginLogWarning("after"); }).join();
  rtl::IntfPtr<rtl::IInterface> out;
  EXPECT_FALSE(GetHostInterface(ota::IOTAModuleServices::IID, out));
  // The thread was joined before this read, so a late line would already be in the log and show up
  // here.
  EXPECT_EQ(FMain->Log, (Lines{"[Sample] [Info] before"}));
}

// ---- marked handlers ----------------------------------------------------------------------------------------

struct ITestEvent : IZantEvent {
  RTL_INTERFACE(IZantEvent, "{3C0E5D8A-1F42-4B7E-9A11-6E0D2C4B8F73}");
  virtual std::string Text() = 0;
};
struct IOtherEvent : IZantEvent {
  RTL_INTERFACE(IZantEvent, "{9B7E2A61-5C3D-4E8F-A0B1-2D4C6E8F0A13}");
};
// Derives without a GUID of its own.
struct INamelessEvent : ITestEvent {};

class TTestEvent : public rtl::TInterfacedObject<ITestEvent> {
 public:
  explicit TTestEvent(std::string text) : FText(std::move(text)) {}
  std::string Text() override { return FText; }

 private:
  std::string FText;
};

// The handlers differ in how they take the event: as an interface pointer object, as a raw pointer
// to the base interface, and as an interface the published events do not implement.
class TListener : public vcl::TObject {
 public:
  void OnTest(const rtl::IntfPtr<ITestEvent>& AEvent) { Heard.push_back("OnTest " + AEvent->Text()); }
  void OnAny(IZantEvent* AEvent) { Heard.push_back(AEvent ? "OnAny" : "OnAny nil"); }
  void OnOther(const rtl::IntfPtr<IOtherEvent>&) { Heard.push_back("OnOther"); }
  // The list that goes with SubscribeAll. TWrongListener has no such method, so its test passes
  // lists to SubscribeHandlers itself.
  static TZantHandlerList ZantHandlers() {
    return {ZANT_SUBSCRIBE(TListener, OnTest), ZANT_SUBSCRIBE(TListener, OnAny), ZANT_SUBSCRIBE(TListener, OnOther)};
  }
  Lines Heard;
};

// OnTest is the one valid handler and counts its calls. The others each break the rule in a
// different way: two parameters, a parameter that is no interface, no parameter, and an interface
// without its own GUID.
class TWrongListener : public vcl::TObject {
 public:
  void OnTest(const rtl::IntfPtr<ITestEvent>&) { ++Calls; }
  int Calls = 0;
  void OnTwo(const rtl::IntfPtr<ITestEvent>&, int) {}
  void OnPlain(int) {}
  void OnNothing() {}
  void OnNameless(const rtl::IntfPtr<INamelessEvent>&) {}
};

TEST_F(PluginBase, SubscribeAllSubscribesEveryMarkedHandlerForItsGuidAndUnsubscribeAllRemovesThem) {
  StartWithHost();
  TListener listener;
  SubscribeAll(&listener);
  FBus->Publish(rtl::IntfPtr<ITestEvent>(new TTestEvent("one")));
  // The order between GUID groups is the bus's; within each, the handler gets the event as it subscribed.
  Lines heard = listener.Heard;
  std::sort(heard.begin(), heard.end());
  // OnAny is called because ITestEvent derives from IZantEvent, while OnOther stays out since its
  // GUID was not published. Sorting puts "OnAny" before "OnTest one".
  EXPECT_EQ(heard, (Lines{"OnAny", "OnTest one"}));

  UnsubscribeAll(&listener);
  listener.Heard.clear();
  FBus->Publish(rtl::IntfPtr<ITestEvent>(new TTestEvent("two")));
  EXPECT_TRUE(listener.Heard.empty());
  EXPECT_TRUE(FBusErrors.empty());
}

TEST_F(PluginBase, WronglyDeclaredHandlersAreRefusedWithTheirNames) {
  StartWithHost();
  struct Case {
    TZantHandlerInfo handler;
    std::string message;
  };
  const std::vector<Case> cases = {
      {ZANT_SUBSCRIBE(TWrongListener, OnTwo),
       "Zant.EventBus: TWrongListener.OnTwo must have exactly one interface parameter."},
      {ZANT_SUBSCRIBE(TWrongListener, OnPlain),
       "Zant.EventBus: TWrongListener.OnPlain must have exactly one interface parameter."},
      {ZANT_SUBSCRIBE(TWrongListener, OnNothing),
       "Zant.EventBus: TWrongListener.OnNothing must have exactly one interface parameter."},
      {ZANT_SUBSCRIBE(TWrongListener, OnNameless),
       "Zant.EventBus: the parameter of TWrongListener.OnNameless (INamelessEvent) needs a GUID."},
  };
  for (const auto& c : cases) {
    TWrongListener listener;
    // The handler before the wrong one stays subscribed.
    const TZantHandlerList handlers = {ZANT_SUBSCRIBE(TWrongListener, OnTest), c.handler};
    EXPECT_EQ(zant::test::MessageOf<rtl::EInvalidOperation>([&] { SubscribeHandlers(&listener, handlers); }),
              c.message);
    FBus->Publish(rtl::IntfPtr<ITestEvent>(new TTestEvent("after")));
    // Each case has its own listener, so exactly one call means this Publish reached OnTest once,
    // although subscribing ended in an exception.
    EXPECT_EQ(listener.Calls, 1) << c.message;
    // The listener dies at the end of this iteration while the bus serves the next case, so its
    // remaining subscription has to go first.
    UnsubscribeAll(&listener);
  }
}

TEST_F(PluginBase, WithoutBusOrListenerSubscribingDoesNothing) {
  TListener listener;
  SubscribeAll(&listener);  // no host at all
  // The cast gives the template a listener class to work with, which a bare nullptr cannot.
  // UnsubscribeAll needs no class and takes nullptr directly.
  SubscribeAll(static_cast<TListener*>(nullptr));
  UnsubscribeAll(nullptr);
  StartWithHost();
  // The bus exists only now. The earlier SubscribeAll was dropped, not stored for later, so the
  // listener hears nothing.
  FBus->Publish(rtl::IntfPtr<ITestEvent>(new TTestEvent("x")));
  EXPECT_TRUE(listener.Heard.empty());
}

}  // namespace
}  // namespace frameworktest

// Ownership, names, free notifications, loading and published properties of the component model.
#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

using namespace vcl;

namespace {

// Shared by the tests below, so a test that uses it clears it at its start and again after
// building its components. It is global because entries are still written by destructors.
std::vector<std::string> gLog;

class TLogged : public TComponent {
 public:
  explicit TLogged(TComponent* owner, std::string tag) : TComponent(owner), FTag(std::move(tag)) {}
  // Runs before the TComponent destructor, so this entry comes ahead of the removal notices that
  // the base part sends.
  ~TLogged() override { gLog.push_back("free " + FTag); }
  void Notification(TComponent* c, TOperation op) override {
    // The component may be half destroyed by now (its derived part is gone): only its TComponent part counts.
    if (c) gLog.push_back(FTag + (op == opInsert ? " sees insert " : " sees remove ") + c->Name());
    TComponent::Notification(c, op);
  }
  void Loaded() override {
    TComponent::Loaded();
    // Read after the inherited call; a component still in the loading state here would log the
    // suffix loading, which the expected entries don't have.
    gLog.push_back("loaded " + FTag + (ComponentState().Contains(csLoading) ? " loading" : ""));
  }
  std::string FTag;
};

// A watcher holding a reference it must drop when the watched component goes away.
class TWatcher : public TComponent {
 public:
  explicit TWatcher(TComponent* owner) : TComponent(owner) {}
  // c must not be null. FWatched is a plain pointer without ownership, so the FreeNotification
  // request is what keeps it from outliving its target; Notification then clears it.
  void Watch(TComponent* c) {
    FWatched = c;
    c->FreeNotification(this);
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // Notices about other components can arrive here too, so the pointer is compared before it is
    // dropped.
    if (op == opRemove && c == FWatched) FWatched = nullptr;
  }
  TComponent* FWatched = nullptr;
};

}  // namespace

TEST(TComponent, FreeingTheOwnerFreesOwnedComponentsLastFirst) {
  gLog.clear();
  auto* owner = new TComponent(nullptr);
  for (const char* n : {"a", "b", "c"}) new TLogged(owner, n);
  ASSERT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(2)->ComponentIndex(), 2);
  gLog.clear();
  owner->Free();
  // The owner frees from the highest index down: c at 2, b at 1, a at 0. No sibling logs a
  // removal, unlike when one component is freed by itself.
  EXPECT_EQ(gLog, (std::vector<std::string>{"free c", "free b", "free a"}));
}

TEST(TComponent, AFreedComponentLeavesItsOwnerAndSiblingsHearOfIt) {
  gLog.clear();
  TLogged owner(nullptr, "owner");
  auto* a = new TLogged(&owner, "a");
  a->SetName("a");
  auto* b = new TLogged(&owner, "b");
  gLog.clear();
  a->Free();
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  // The name is still readable in the notices because it lives in the TComponent part. The owner
  // hears first, then the sibling that remains.
  EXPECT_EQ(gLog, (std::vector<std::string>{"free a", "owner sees remove a", "b sees remove a"}));
}

TEST(TComponent, FreeNotificationClearsWatchersInBothDirections) {
  TComponent owner(nullptr);
  // It has no owner, so the notice can reach the watcher through FreeNotification alone.
  auto* watched = new TComponent(nullptr);
  auto* watcher = new TWatcher(&owner);
  watcher->Watch(watched);
  watched->Free();
  EXPECT_EQ(watcher->FWatched, nullptr);

  // The watched side hears of a freed watcher too, so it never calls a dead object.
  auto* other = new TWatcher(nullptr);
  auto* w2 = new TWatcher(nullptr);
  w2->Watch(other);
  other->Watch(w2);
  w2->Free();
  EXPECT_EQ(other->FWatched, nullptr);
  other->Free();  // must not notify the freed w2 (ASan would catch it)
}

TEST(TComponent, NameRules) {
  struct TCase {
    std::string Name;
    bool Valid;
  };
  const TCase cases[] = {{"Button1", true}, {"_x", true}, {"a_b_9", true}, {"", true},
                         {"1abc", false},   {"a b", false}, {"ä", false},  {"a-b", false}};
  for (const TCase& c : cases) {
    TComponent comp(nullptr);
    if (c.Valid) {
      EXPECT_NO_THROW(comp.SetName(c.Name)) << c.Name;
      EXPECT_EQ(comp.Name(), c.Name);
    } else {
      try {
        comp.SetName(c.Name);
        // A wrongly accepted name adds a failure and the loop goes on, so one bad row doesn't hide
        // the rest.
        ADD_FAILURE() << "accepted " << c.Name;
      } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), "'" + c.Name + "' is not a valid component name");
      }
    }
  }
}

TEST(TComponent, NamesAreUniqueWithinAnOwnerIgnoringCase) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("Edit1");
  auto* b = new TComponent(&owner);
  try {
    b->SetName("EDIT1");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named EDIT1 already exists");
  }
  // The uniqueness check comes before the assignment, so b keeps its empty name.
  EXPECT_EQ(b->Name(), "");
  a->SetName("EDIT1");  // renaming itself in another case is fine
  EXPECT_EQ(owner.FindComponent("edit1"), a);
  // Another owner may hold the same name; inserting it here then fails and keeps it where it was.
  TComponent other(nullptr);
  auto* c = new TComponent(&other);
  c->SetName("Edit1");
  EXPECT_THROW(owner.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
}

TEST(TComponent, EndLoadingCallsLoadedOnceEachOwnerFirst) {
  gLog.clear();
  TLogged owner(nullptr, "owner");
  new TLogged(&owner, "a");
  gLog.clear();
  owner.BeginLoading();
  EXPECT_TRUE(owner.Components(0)->ComponentState().Contains(csLoading));
  owner.EndLoading();
  // The second call finds nothing loading any more and adds no entry; a repeated loaded owner
  // would fail the comparison.
  owner.EndLoading();
  EXPECT_EQ(gLog, (std::vector<std::string>{"loaded owner", "loaded a"}));
  EXPECT_FALSE(owner.Components(0)->ComponentState().Contains(csLoading));
}

namespace {
bool gOwnerWasDestroying = false;
class TProbe : public TComponent {
 public:
  using TComponent::TComponent;
  // Reads the probe's own state, not the owner's. This body runs before the probe's base
  // destructor, so a flag found here was already set by the owner's destruction before it freed
  // the probe.
  ~TProbe() override { gOwnerWasDestroying = ComponentState().Contains(csDestroying); }
};
}  // namespace

TEST(TComponent, DestroyingStateIsSetBeforeOwnedComponentsGo) {
  auto* owner = new TComponent(nullptr);
  new TProbe(owner);
  owner->Free();
  EXPECT_TRUE(gOwnerWasDestroying);
}

TEST(TPersistent, AssignErrorsNameBothClasses) {
  TComponent a(nullptr), b(nullptr);
  try {
    a.Assign(&b);
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TComponent");
  }
  try {
    a.Assign(nullptr);
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TComponent");
  }
}

// ---- published properties ----

namespace zant_test {

enum class TKind { kOne, kTwo, kThree };

class TBase : public TComponent {
 public:
  using TComponent::TComponent;
  std::string Caption() const { return FCaption; }
  // The prefix shows which setter ran, since TDerived writes the same field with another prefix.
  void SetCaption(const std::string& v) { FCaption = "base:" + v; }
  int Count() const { return FCount; }
  void SetCount(int v) { FCount = v; }
  TKind Kind() const { return FKind; }
  void SetKind(TKind k) { FKind = k; }
  // Hands out the list itself, so a caller can edit it in place, whereas SetItems copies the lines
  // and leaves the source with its owner.
  rtl::TStrings* Items() { return &FItems; }
  void SetItems(rtl::TStrings* s) { FItems.Assign(*s); }
  rtl::TStringList FItems;
  std::string FCaption;
  int FCount = 0;
  TKind FKind = TKind::kOne;
};

class TDerived : public TBase {
 public:
  using TBase::TBase;
  const std::string& Text() const { return FText; }
  void SetCaption2(const std::string& v) { FCaption = "derived:" + v; }
  std::string FText = "fixed";
};

// Built on the first call and kept for the whole run. The parent table is given as a function, so
// it is fetched by a call and doesn't depend on the order in which static objects are set up.
const TPropertyTable& BaseTable() {
  static TPropertyTable t("TBase", &ComponentPropertyTable, &IsInstanceOf<TBase>,
                          {props::String<TBase>("Caption", &TBase::Caption, &TBase::SetCaption),
                           props::Integer<TBase>("Count", &TBase::Count, &TBase::SetCount),
                           props::Enum<TBase>("Kind", "TKind", {"kOne", "kTwo", "kThree"}, &TBase::Kind, &TBase::SetKind),
                           props::Strings<TBase>("Items", &TBase::Items, &TBase::SetItems)});
  return t;
}
const TPropertyTable& DerivedTable() {
  // Text has no setter, which makes it read-only. Caption is declared again with the inherited
  // getter and a setter of its own, replacing the base entry for this class.
  static TPropertyTable t("TDerived", &BaseTable, &IsInstanceOf<TDerived>,
                          {props::String<TDerived>("Text", &TDerived::Text, nullptr),
                           props::String<TDerived>("Caption", &TBase::Caption, &TDerived::SetCaption2)});
  return t;
}
// The comma expression builds both tables during static initialisation, before any test runs; the
// tests never call the two functions themselves.
const bool kTables = (BaseTable(), DerivedTable(), true);

}  // namespace zant_test

TEST(TypInfo, PropertiesOfAnInheritedClassInDeclaredOrder) {
  using namespace zant_test;
  TDerived d(nullptr);
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(&d)) names.push_back(p->Name);
  // Parents come first: Name and Tag of TComponent, then the four of TBase, then Text. The
  // redeclared Caption keeps its place in the base order and isn't listed twice.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Caption", "Count", "Kind", "Items", "Text"}));
  EXPECT_EQ(d.ClassName(), "TDerived");

  // The derived class's redeclared setter wins; lookups ignore case.
  SetStrProp(&d, "caption", "x");
  EXPECT_EQ(GetStrProp(&d, "Caption"), "derived:x");
  TBase b(nullptr);
  SetStrProp(&b, "Caption", "x");
  EXPECT_EQ(b.FCaption, "base:x");
  EXPECT_FALSE(IsPublishedProp(&b, "Text"));

  SetOrdProp(&d, "Count", 7);
  EXPECT_EQ(d.Count(), 7);
  SetEnumProp(&d, "Kind", "KTHREE");
  EXPECT_EQ(GetEnumProp(&d, "Kind"), "kThree");
  SetPropValue(&d, "Name", std::string("Derived1"));
  EXPECT_EQ(d.Name(), "Derived1");

  // String lists are read in place and set by copying.
  GetStringsProp(&d, "Items")->Add("first");
  rtl::TStringList other;
  other.Add("a");
  other.Add("b");
  SetPropValue(&d, "Items", static_cast<rtl::TStrings*>(&other));
  // Assigning replaces the content, so the line added earlier is gone: two lines, not three.
  EXPECT_EQ(d.FItems.Count(), 2);
  EXPECT_EQ(d.FItems.Strings(1), "b");
  EXPECT_THROW(GetStringsProp(&d, "Caption"), rtl::EConvertError);
}

TEST(TypInfo, BadAccessGivesClearErrors) {
  using namespace zant_test;
  TDerived d(nullptr);
  struct TCase {
    const char* What;
    std::function<void()> Call;
    std::string Message;
  };
  const TCase cases[] = {
      {"unknown", [&] { GetStrProp(&d, "Columns"); }, "Property Columns does not exist"},
      {"read-only", [&] { SetStrProp(&d, "Text", "y"); }, "Property Text is read-only"},
      {"kind", [&] { SetOrdProp(&d, "Caption", 1); }, "Invalid property value for Caption"},
      {"enum range", [&] { SetOrdProp(&d, "Kind", 9); }, "Invalid property value for Kind"},
      {"enum name", [&] { SetEnumProp(&d, "Kind", "kFour"); }, "'kFour' is not a valid TKind value"},
  };
  for (const TCase& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << c.What;
    } catch (const rtl::Exception& e) {
      // Caught through the common base class, since the rows need not throw the same type; the
      // comparison is on the message.
      EXPECT_EQ(e.Message(), c.Message) << c.What;
    }
  }
  // Refused writes change nothing: Text and Kind hold their starting values even after the ordinal
  // 9, which is outside 0 to 2.
  EXPECT_EQ(d.FText, "fixed");
  EXPECT_EQ(d.Kind(), TKind::kOne);
}

TEST(TypInfo, ControlsPublishWhatLocalisationSets) {
  TButton button(nullptr);
  TEdit edit(nullptr);
  TLabel label(nullptr);
  SetStrProp(&button, "Caption", "&OK");
  SetStrProp(&button, "Hint", "Press it");
  EXPECT_EQ(button.Caption(), "&OK");
  EXPECT_EQ(button.Hint(), "Press it");
  EXPECT_TRUE(IsPublishedProp(&edit, "TextHint"));
  EXPECT_TRUE(IsPublishedProp(&edit, "Text"));
  EXPECT_FALSE(IsPublishedProp(&edit, "Caption"));
  EXPECT_TRUE(IsPublishedProp(&label, "Caption"));
  EXPECT_FALSE(IsPublishedProp(&label, "TabStop"));
  SetEnumProp(&button, "Align", "alClient");
  EXPECT_EQ(button.Align(), alClient);
  // An object property yields the button's own font, the same pointer and not a copy.
  EXPECT_EQ(GetObjectProp(&button, "Font"), button.Font());
  TForm form(nullptr);
  SetStrProp(&form, "Caption", "Einstellungen");
  SetOrdProp(&form, "ClientWidth", 300);
  EXPECT_EQ(form.Caption(), "Einstellungen");
  EXPECT_EQ(form.ClientWidth(), 300);
  EXPECT_EQ(GetEnumProp(&form, "BorderStyle"), "bsSizeable");
}

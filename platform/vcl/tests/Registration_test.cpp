// What form files need of the VCL: classes by name, integer identifiers, generic collections, the parent a form
// file writes a component inside, and the published properties the designer lists.
#include <gtest/gtest.h>

#include <memory>

#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace vcl {
namespace {

TEST(Registration, ClassesByNameIgnoringCase) {
  TComponentFactory button = GetClass("tbutton");
  ASSERT_NE(button, nullptr);
  // The component the factory makes is owned by this one and freed with it.
  std::unique_ptr<TComponent> owner(new TComponent(nullptr));
  TComponent* b = button(owner.get());
  EXPECT_EQ(b->ClassName(), "TButton");
  EXPECT_EQ(b->Owner(), owner.get());
  EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
  RegisterClass("TMyLabel", ComponentFactoryOf<TLabel>());
  EXPECT_NE(GetClass("TMYLABEL"), nullptr);
  // Class names are registered globally, so the test removes its own entry again.
  UnRegisterClass("TMyLabel");
  EXPECT_EQ(GetClass("TMyLabel"), nullptr);
}

TEST(Registration, IdentifiersOfColoursAndCursors) {
  struct TCase {
    const char* Type;
    const char* Ident;
    int64_t Value;
  } cases[] = {{"TColor", "clRed", clRed}, {"TColor", "clBtnFace", clBtnFace}, {"TCursor", "crHandPoint", crHandPoint},
               {"TModalResult", "mrOk", 1}};
  // A lower-case name goes in and the registered spelling comes out, so reading ignores case while
  // writing always gives the same form.
  for (const TCase& c : cases) {
    int64_t v = 0;
    EXPECT_TRUE(IdentToInt(c.Type, rtl::LowerCase(c.Ident), v)) << c.Ident;
    EXPECT_EQ(v, c.Value) << c.Ident;
    std::string ident;
    EXPECT_TRUE(IntToIdent(c.Type, c.Value, ident));
    EXPECT_EQ(ident, c.Ident);
  }
  int64_t v = 0;
  EXPECT_FALSE(IdentToInt("TColor", "clNoSuchColour", v));
  // The type name selects the set of identifiers: a colour name means nothing for "Integer".
  EXPECT_FALSE(IdentToInt("Integer", "clRed", v));
  std::string ident;
  // A colour without a name gives false, so the caller has to fall back to the number.
  EXPECT_FALSE(IntToIdent("TColor", 0x123456, ident));
}

TEST(Registration, CollectionsAddMoveAndDeleteItems) {
  TOwnedCollection items(nullptr, nullptr);
  TCollectionItem* a = items.Add();
  TCollectionItem* b = items.Add();
  TCollectionItem* c = static_cast<TCollectionItem*>(items.AddItem());
  EXPECT_EQ(c->Index(), 2);
  // Moving the last item to the front shifts the others up: a goes from 0 to 1 and b from 1 to 2.
  c->SetIndex(0);
  EXPECT_EQ(items.IndexOfItem(c), 0);
  EXPECT_EQ(a->Index(), 1);
  b->SetIndex(99);  // past the end: the last place
  EXPECT_EQ(b->Index(), 2);
  items.DeleteItem(0);
  EXPECT_EQ(items.Count(), 2);
  // Unlike SetIndex, which settles for the last place, DeleteItem throws on an index out of range.
  EXPECT_THROW(items.DeleteItem(5), rtl::EListError);
  // The VCL's own collections do the same through the base class.
  TStatusBar bar(nullptr);
  TCollection* panels = bar.Panels();
  panels->AddItem();
  TPersistent* second = panels->AddItem();
  panels->MoveItem(1, 0);
  EXPECT_EQ(panels->GetItem(0), second);
  EXPECT_EQ(second->ClassName(), "TStatusPanel");
  // Setting the text by property name reaches the same panel that Panels returns, now at index 0
  // after the move.
  SetPropValue(second, "Text", std::string("Ready"));
  EXPECT_EQ(bar.Panels()->Items(0)->Text(), "Ready");
}

TEST(Registration, TheParentAFormFileWritesAComponentInside) {
  std::unique_ptr<TForm> form(new TForm(nullptr));
  auto* menu = new TMainMenu(form.get());
  auto* file = new TMenuItem(form.get());
  auto* exit = new TMenuItem(form.get());
  file->SetParentComponent(menu);
  exit->SetParentComponent(file);
  EXPECT_TRUE(file->HasParent());
  // The item reports the menu itself as its parent component, not the root item that the menu's
  // Items returns.
  EXPECT_EQ(file->GetParentComponent(), menu);
  EXPECT_EQ(exit->GetParentComponent(), file);
  EXPECT_FALSE(menu->HasParent());
  auto* button = new TButton(form.get());
  button->SetParentComponent(form.get());
  EXPECT_EQ(button->GetParentComponent(), form.get());
  button->SetParentComponent(menu);  // no container: stays where it is
  EXPECT_EQ(button->Parent(), form.get());
  // Two 16-bit numbers share one integer: 80 in the high word and 440 in the low word, which the
  // mask reads back.
  form->SetDesignInfo((80 << 16) | 440);
  EXPECT_EQ(form->DesignInfo() & 0xFFFF, 440);
}

TEST(Registration, EventsFontsAndReferencesArePublished) {
  TButton button(nullptr);
  const TPropInfo* click = GetPropInfo(&button, "OnClick");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->Kind, tkMethod);
  EXPECT_EQ(click->TypeName, "TNotifyEvent");
  // An event is published but has no plain value, so reading it as one throws.
  EXPECT_THROW(GetPropValue(&button, "OnClick"), EPropertyError);
  TObject* font = GetObjectProp(&button, "Font");
  // A set is passed as a bit mask: 3 is bits 0 and 1, bold and italic.
  SetPropValue(font, "Style", int64_t{3});
  EXPECT_EQ(button.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_FALSE(GetPropInfo(font, "Size")->Stored);
  const TPropInfo* popup = GetPropInfo(&button, "PopupMenu");
  TPopupMenu pm(nullptr);
  TMainMenu mm(nullptr);
  // Accepts checks the class of the object: a popup menu fits the property, a main menu does not.
  EXPECT_TRUE(popup->Accepts(&pm));
  EXPECT_FALSE(popup->Accepts(&mm));
}

}  // namespace
}  // namespace vcl

// The method tables of run-time type information: a class lists its own methods, then its ancestors'.
#include "vcl/MethodTables.h"

#include <gtest/gtest.h>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

using namespace vcl;

TEST(MethodTables, AClassListsItsOwnMethodsBeforeItsAncestors) {
  TForm* form = CreateForm<TForm>(nullptr);
  auto* button = new TButton(form);
  EXPECT_EQ(MethodTableClasses(button),
            (std::vector<std::string>{"TButton", "TWinControl", "TControl", "TComponent", "TPersistent", "TObject"}));
  const std::vector<TMethodInfo> methods = GetMethodList(button);
  ASSERT_FALSE(methods.empty());
  // The front entry comes from the button's own class and the back entry from the last class in
  // the chain, TObject, whose destructor closes the list.
  EXPECT_EQ(methods.front().Name, "CreateParams");
  EXPECT_EQ(MemberVisibilityName(methods.front().Visibility), "mvProtected");
  EXPECT_EQ(methods.back().Name, "Destroy");
  EXPECT_EQ(MethodKindName(methods.back().Kind), "mkDestructor");
  bool showModal = false;
  // Searches the whole list instead of a fixed place, so methods added to the form class do not
  // break the check.
  for (const TMethodInfo& m : GetMethodList(form))
    showModal = showModal || (m.Name == "ShowModal" && m.Kind == mkFunction && m.ParamCount == 0);
  EXPECT_TRUE(showModal);
  // A null object gives an empty list and no error.
  EXPECT_TRUE(GetMethodList(nullptr).empty());
  form->Free();
}

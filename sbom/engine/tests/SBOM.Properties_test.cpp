// The BSI property table, the property writer and the facts of a file name.
#include "SBOM.Properties.h"

#include <gtest/gtest.h>

using namespace zant::sbom;

namespace {

// Checks the property table, the functions that write its entries into a component, and the facts
// derived from a file name. Props builds the expected arrays in the order given, so comparing with
// its result checks the order of the entries as well as their content. The writing tests reuse one
// list or component over several calls, so a later expectation depends on what the earlier calls
// added or refused.
rtl::TJson Props(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  rtl::TJson list = rtl::TJson::array();
  for (const auto& [n, v] : pairs) list.push_back({{"name", n}, {"value", v}});
  return list;
}

TEST(SBOMProperties, TableOrderAndLookupIgnoringCase) {
  auto defs = AllPropertyDefs();
  ASSERT_EQ(defs.size(), 7u);
  // The checks address entries by position, so inserting or moving a table entry breaks them even
  // if each entry is still right.
  EXPECT_EQ(defs[0].Name, "bsi:component:executable");
  EXPECT_EQ(defs[4].Name, "bsi:component:effectiveLicence");
  EXPECT_EQ(defs[5].Status, ppsDeprecated);
  EXPECT_EQ(defs[6].Scope, ppsBomMetadata);
  TSBOMPropertyDef def;
  ASSERT_TRUE(FindPropertyDef("BSI:Component:FileName", def));
  EXPECT_EQ(def.Name, "bsi:component:filename");
  EXPECT_EQ(def.Cardinality, pcAtMostOnce);
  EXPECT_EQ(def.Source, "BSI TR-03183-2 v2.1.0, Taxonomie 0.1.2");
  // def still holds the filename entry from the lookup before. That it is empty afterwards proves
  // that a failed lookup clears its output instead of leaving the old entry in it.
  EXPECT_FALSE(FindPropertyDef("bsi:component:foo", def));
  EXPECT_TRUE(def.Name.empty() && def.Source.empty());
}

TEST(SBOMProperties, AddPropertyWritesOnlyWhatTheTableAllows) {
  struct {
    const char* Name;
    const char* Value;
    bool Written;
  } cases[] = {
      {"bsi:component:executable", "Executable", false},  // values are case-sensitive
      {"bsi:component:executable", "executable", true},
      {"bsi:component:filename", "b.dll", false},         // at most once, whatever the value
      {"BSI:COMPONENT:FILENAME", "a.dll", false},         // the same name in other letters
      {"bsi:component:associatedLicences", "MIT", false},  // deprecated
      {"bsi:component:foo", "x", false},                  // not in the table
      {"bsi:component:effectiveLicence", "", false},      // empty values are never written
      {"bsi:component:effectiveLicence", "MIT", true},
  };
  // The list starts with a filename entry, which is why both filename rows are refused. It grows
  // from one entry to three: the rows \"executable\" and \"MIT\" are written, the others leave it
  // alone.
  rtl::TJson list = Props({{"bsi:component:filename", "a.dll"}});
  for (const auto& c : cases) {
    size_t before = list.size();
    EXPECT_EQ(AddProperty(&list, c.Name, c.Value), c.Written) << c.Name << "=" << c.Value;
    // The size is compared too, so a call that returns false but still appends something is
    // caught.
    EXPECT_EQ(list.size(), before + (c.Written ? 1 : 0)) << c.Name;
  }
  // Index 0 is the filename the list began with, so the first property written lands at index 1.
  EXPECT_EQ(list[1], (rtl::TJson{{"name", "bsi:component:executable"}, {"value", "executable"}}));
  EXPECT_FALSE(AddProperty(nullptr, "bsi:component:filename", "x"));
}

TEST(SBOMProperties, ComponentFactsFromTheFileName) {
  struct {
    const char* Text;
    const char* FileName;
    TSBOMTriState Exe, Archive, Structured;
  } cases[] = {
      {"  C:\\Out\\App.EXE ", "App.EXE", tsYes, tsNo, tsNo},
      {"/opt/lib/rtl.lib", "rtl.lib", tsNo, tsYes, tsYes},
      {"readme.txt", "readme.txt", tsUnknown, tsUnknown, tsUnknown},
      {"Makefile", "Makefile", tsUnknown, tsUnknown, tsUnknown},
      {"", "", tsUnknown, tsUnknown, tsUnknown},
      {"C:\\Out\\", "", tsUnknown, tsUnknown, tsUnknown},
      {"/out/", "", tsUnknown, tsUnknown, tsUnknown},
  };
  // Blanks around the path are dropped and both kinds of slash separate folders, so \"
  // C:\\Out\\App.EXE \" gives App.EXE. A path that ends in a separator has no file name. With an
  // extension such as .txt the name is kept while the three tri-state facts stay unknown.
  for (const auto& c : cases) {
    TSBOMComponentFacts f = ComponentFactsFor(c.Text);
    EXPECT_EQ(f.FileName, c.FileName) << c.Text;
    EXPECT_EQ(f.IsExecutable, c.Exe) << c.Text;
    EXPECT_EQ(f.IsArchive, c.Archive) << c.Text;
    EXPECT_EQ(f.IsStructured, c.Structured) << c.Text;
    // A file name says nothing about the licence, so a caller has to set that fact itself.
    EXPECT_TRUE(f.EffectiveLicense.empty());
    EXPECT_EQ(f.HasAnything(), !f.FileName.empty()) << c.Text;
  }
}

TEST(SBOMProperties, AddComponentFactsKeepsExistingAndLeavesNoEmptyArray) {
  rtl::TJson c = {{"name", "x"}};
  TSBOMComponentFacts licenceOnly;
  licenceOnly.EffectiveLicense = "MIT";
  // The return value counts the properties added. The three tri-state facts are unknown here and
  // the file name is empty, so the licence alone is written.
  EXPECT_EQ(AddComponentFacts(c, licenceOnly), 1);
  EXPECT_EQ(c["properties"], Props({{"bsi:component:effectiveLicence", "MIT"}}));

  rtl::TJson untouched = {{"name", "x"}};
  EXPECT_EQ(AddComponentFacts(untouched, TSBOMComponentFacts::Empty()), 0);
  EXPECT_EQ(untouched, (rtl::TJson{{"name", "x"}}));

  // A \"properties\" member that is not an array is replaced, not kept beside the new one: the
  // object still has two members, with the new array behind \"name\".
  rtl::TJson stringProps = {{"properties", "junk"}, {"name", "x"}};
  EXPECT_EQ(AddComponentFacts(stringProps, ComponentFactsFor("a.dll")), 4);
  EXPECT_EQ(stringProps.size(), 2u);
  EXPECT_EQ(stringProps.items().begin().key(), "name") << "the new array goes to the end";
  EXPECT_EQ(stringProps["properties"], Props({{"bsi:component:executable", "executable"},
                                              {"bsi:component:archive", "no archive"},
                                              {"bsi:component:structured", "unstructured"},
                                              {"bsi:component:filename", "a.dll"}}));

  // A component that holds all of it already: nothing added, the existing array kept as it was.
  rtl::TJson full = {{"properties", Props({{"bsi:component:executable", "non-executable"}})}};
  // The fact says yes while the component already states \"non-executable\". The existing value
  // wins, because the property may occur at most once, and the count stays 0.
  TSBOMComponentFacts exe;
  exe.IsExecutable = tsYes;
  EXPECT_EQ(AddComponentFacts(full, exe), 0);
  EXPECT_EQ(full["properties"], Props({{"bsi:component:executable", "non-executable"}}));
  // c still holds the licence from the first call. The four facts of x.zip join it, which makes
  // five properties.
  EXPECT_EQ(AddComponentFacts(c, ComponentFactsFor("x.zip")), 4) << "counts only what it added";
  EXPECT_EQ(c["properties"].size(), 5u);
}

TEST(SBOMProperties, EnsurePropertiesArray) {
  // Here \"properties\" is an object, so it is thrown away with its content and an empty array is
  // put at the end of the component.
  rtl::TJson c = {{"properties", {{"a", 1}}}, {"name", "x"}};
  rtl::TJson* p = EnsurePropertiesArray(c);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->is_array() && p->empty());
  EXPECT_EQ(c.begin().key(), "name");
  p->push_back(1);
  // The pointer leads into the component itself, so the push_back above changed c, and a second
  // call returns the same array with that element.
  EXPECT_EQ(EnsurePropertiesArray(c), &c["properties"]);
  EXPECT_EQ(c["properties"].size(), 1u) << "an existing array is returned as it is";
  rtl::TJson notObject = rtl::TJson::array();
  EXPECT_EQ(EnsurePropertiesArray(notObject), nullptr);
  // An unknown fact turns into empty text, and AddProperty refuses empty values.
  EXPECT_EQ(TriStateText(tsUnknown, "y", "n"), "");
  EXPECT_EQ(TriStateText(tsNo, "y", "n"), "n");
}

}  // namespace

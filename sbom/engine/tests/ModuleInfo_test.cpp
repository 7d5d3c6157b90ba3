// The map reader: segment tables of Delphi and C++ linker maps, file resolution on the search paths, damaged maps.
#include "ModuleInfo.h"

#include <gtest/gtest.h>

#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

std::string Fixture(const std::string& name) { return std::string(SBOM_FIXTURES) + "/maps/" + name; }

std::vector<std::string> Names(const TModuleList& list) {
  std::vector<std::string> names;
  for (const auto& module : list) names.push_back(module->ModuleName());
  return names;
}

class ModuleInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  void TearDown() override { SetLogCallback(nullptr); }
  std::string Folder(const std::string& name, const std::vector<std::string>& files) {
    std::string dir = FDir / name;
    rtl::ForceDirectories(dir);
    for (const auto& file : files) sbomtest::WriteText(dir + "/" + file, "x");
    return dir;
  }
  std::string Map(const std::string& bytes) { return sbomtest::WriteText(FDir / "test.map", bytes); }

  sbomtest::TTempDir FDir;
  TModuleList FList;
};

TEST_F(ModuleInfoTest, DelphiMapGivesEachUnitOnceWithItsFile) {
  std::string first = Folder("first", {"Foo.dcu", "Main.dpr", "Main.dcu"});
  std::string second = Folder("second", {"Foo.pas", "Vendor.Bar.pas", "Vendor.Bar.dcu", "Main.pas"});
  FList.SearchPaths.Add(FDir / "absent");
  FList.SearchPaths.Add(first);
  FList.SearchPaths.Add(second);
  FList.LoadFromMap(Fixture("Delphi.map"), pkDelphi);

  // The blank-only line inside the table is skipped; the table ends at the next section.
  EXPECT_EQ(Names(FList), (std::vector<std::string>{"System", "SysInit", "Foo", "Vendor.Bar", "Main", "Übersicht"}));
  // An earlier folder wins over a better extension in a later one; within a folder .pas, then .dpr, then .dcu.
  EXPECT_EQ(FList.Find("foo")->FilePath(), first + "/Foo.dcu");
  EXPECT_EQ(FList.Find("Vendor.Bar")->FilePath(), second + "/Vendor.Bar.pas");
  EXPECT_EQ(FList.Find("MAIN")->FilePath(), first + "/Main.dpr");
  EXPECT_FALSE(FList.Find("System")->Found());
  EXPECT_EQ(FList.Find("Ghost"), nullptr);
  EXPECT_TRUE(TLogLines::Contains("BuildFileIndex: scanning 3 paths...")) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("BuildFileIndex: indexed 3 files"));
  EXPECT_TRUE(TLogLines::Contains("Modules loaded: 6 total, 3 not found"));
}

TEST_F(ModuleInfoTest, DelphiMapsOfEveryShapeNeverFail) {
  const std::string head = "Detailed map of segments\n\n";
  const std::string seg = " 0001:00000000 00000010 C=CODE     S=.text    G=(none)   M=";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"no table heading", seg + "A ACBP=A9\n", {}},
      {"heading only", "Detailed map of segments", {}},
      {"heading must start the line", " Detailed map of segments\n" + seg + "A ACBP=A9\n", {}},
      {"truncated in the last line", head + seg + "A ACBP=A9\n" + seg + "Trunc", {"A", "Trunc"}},
      {"truncated after M=", head + seg + "A ACBP=A9\n" + seg, {"A"}},
      {"line without M=", head + " 0001:00000000 00000010 C=CODE\n" + seg + "B ACBP=A9\n", {"B"}},
      {"CR line ends", "Detailed map of segments\r\r" + seg + "A ACBP=A9\r" + seg + "B ACBP=A9\r", {"A", "B"}},
      {"mixed line ends", "Detailed map of segments\r\n" + seg + "A ACBP=A9\n" + seg + "B ACBP=A9\r\n", {"A", "B"}},
      {"table ends at the first other line", head + seg + "A ACBP=A9\nxx\n" + seg + "B ACBP=A9\n", {"A"}},
      {"binary noise before the heading", std::string("\0\xff\x01" "Detailed map of segments\n \0M=A\n", 34), {}},
      {"binary noise in the table", head + std::string(" 0\0\x01 M=\xfe\xff\x80 x\n", 13),
       {"\xc3\xbe\xc3\xbf\xe2\x82\xac"}},
      {"cp1252 bytes are decoded", head + seg + "K\xe4se ACBP=A9\n", {"K\xc3\xa4se"}},
      {"UTF-8 kept", head + seg + "K\xc3\xa4se ACBP=A9\n", {"K\xc3\xa4se"}},
      {"one stray byte makes the whole table ANSI",
       head + " 0001:00000000 00000010 C=C\xe4" "DE M=A ACBP=A9\n" + seg + "K\xc3\xa4se ACBP=A9\n",
       {"A", "K\xc3\x83\xc2\xa4se"}},
  };
  for (const auto& c : cases) {
    FList.LoadFromMap(Map(c.bytes), pkDelphi);
    EXPECT_EQ(Names(FList), c.expected) << c.name;
  }
}

// Whether the table is UTF-8 is judged from every byte of it: a stray byte anywhere in a line, also in a long line
// read in several pieces, makes the whole table ANSI; without it the UTF-8 name stays.
TEST_F(ModuleInfoTest, AStrayByteAnywhereInTheTableMakesItAnsi) {
  const std::string head = "Detailed map of segments\r\n\r\n";
  const std::string utf8Line = " 0001:00000000 00000010 C=CODE S=.text G=(none) M=K\xc3\xa4se ACBP=A9\r\n";
  const std::vector<std::string> ansi = {"A", "K\xc3\x83\xc2\xa4se"}, utf8 = {"A", "K\xc3\xa4se"};
  auto load = [&](std::string filler, size_t strayAt) {
    if (strayAt < filler.size()) filler[strayAt] = '\xe4';
    FList.LoadFromMap(Map(head + " 0001:00000000 00000010 C=CODE S=.text G=" + filler + " M=A ACBP=A9\r\n" + utf8Line),
                      pkDelphi);
    return Names(FList);
  };
  for (size_t at = 0; at < 64; ++at) EXPECT_EQ(load(std::string(64, 'x'), at), ansi) << "short line, byte " << at;
  const std::string longFiller(70000, 'x');
  EXPECT_EQ(load(longFiller, std::string::npos), utf8);
  for (size_t block = 8192; block < longFiller.size(); block += 8192)
    for (size_t at : {block - 1, block, block + 1})
      EXPECT_EQ(load(longFiller, at), ansi) << "long line, byte " << at;
}

TEST_F(ModuleInfoTest, EveryLoadStartsEmpty) {
  FList.LoadFromMap(Fixture("Delphi.map"), pkDelphi);
  ASSERT_GT(FList.Count(), 0u);
  FList.LoadFromMap(FDir / "missing.map", pkDelphi);
  EXPECT_EQ(FList.Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("Mapfile not found : " + FDir / "missing.map"));
}

// The same map must list its modules alike in every run, so the order is the map's and not a hash order. The map
// spans several read buffers, so lines and CR LF pairs are cut at buffer ends.
TEST_F(ModuleInfoTest, ModulesKeepTheMapsOrder) {
  std::string bytes = "Detailed map of segments\r\n\r\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "Unit" + std::to_string((i * 7919) % 10007);
    expected.push_back(name);
    bytes += " 0001:00000000 00000010 C=CODE S=.text G=(none) M=" + name + " ACBP=A9\r\n";
  }
  FList.LoadFromMap(Map(bytes), pkDelphi);
  EXPECT_EQ(Names(FList), expected);
}

TEST_F(ModuleInfoTest, CppMapGivesFilesWithArchiveMembers) {
  FList.SearchPaths.Add(Folder("src", {"main.pas"}));  // not used for C++ maps
  FList.LoadFromMap(Fixture("Ilink.map"), pkCpp);
  ASSERT_EQ(Names(FList), (std::vector<std::string>{"rtl.lib", "main.obj"}));
  const TModuleInfo* rtlLib = FList.Find("c:\\lib\\rtl.lib");
  ASSERT_NE(rtlLib, nullptr);
  EXPECT_EQ(rtlLib->FilePath(), "/lib/rtl.lib");
  EXPECT_TRUE(rtlLib->IsArchive());
  EXPECT_EQ(rtlLib->Members(), (std::vector<std::string>{"ALPHA.obj", "memory.obj", "String.obj"}));
  EXPECT_FALSE(FList.Find("C:\\PROJ\\WIN32\\DEBUG\\MAIN.OBJ")->IsArchive());
  EXPECT_TRUE(TLogLines::Contains("Modules loaded (ilink): 2 files, 4 archive member segments, 2 files not on disk"))
      << TLogLines::All();
}

TEST_F(ModuleInfoTest, SegmentLineParts) {
  struct Case {
    std::string line;
    bool accepted;
    std::string file;
    std::string member;
  };
  const Case cases[] = {
      {" 0001:0 1 C=CODE M=c:\\x\\a.lib|b.obj ACBP=A9", true, "c:\\x\\a.lib", "b.obj"},
      {" 0001:0 1 C=CODE M= c:\\x\\a.obj ", true, "c:\\x\\a.obj", ""},
      {" 0001:0 1 C=CODE M=<linker> ACBP=A9", false, "", ""},
      {" 0001:0 1 C=CODE M=   ACBP=A9", false, "", ""},
      {" 0001:0 1 C=CODE", false, "", ""},
      {" 0001:0 1 C=CODE M=|b.obj", false, "", "b.obj"},
  };
  for (const auto& c : cases) {
    std::string file = "stale";
    std::string member = "stale";
    EXPECT_EQ(ParseSegmentLine(c.line, file, member), c.accepted) << c.line;
    EXPECT_EQ(file, c.file) << c.line;
    EXPECT_EQ(member, c.member) << c.line;
  }
  EXPECT_EQ(ExtractModuleName(" 0001:0 1 M=Unit.Name ACBP=A9"), "Unit.Name");
  EXPECT_EQ(ExtractModuleName(" 0001:0 1 M=Last"), "Last");
  EXPECT_EQ(ExtractModuleName(" 0001:0 1 C=CODE"), "");
}

TEST_F(ModuleInfoTest, ModuleJson) {
  TModuleInfo unit("Foo", "/src/Foo.pas");
  EXPECT_EQ(unit.ToJson().dump(), R"({"moduleName":"Foo","filePath":"/src/Foo.pas","found":true})");
  TModuleInfo archive("rtl.lib", "");
  archive.AddMember("b.obj");
  archive.AddMember("");
  archive.AddMember("A.obj");
  archive.AddMember("B.OBJ");
  EXPECT_EQ(archive.ToJson().dump(),
            R"({"moduleName":"rtl.lib","filePath":"","found":false,"isArchive":true,"memberCount":2,)"
            R"("members":["A.obj","b.obj"]})");
}

}  // namespace

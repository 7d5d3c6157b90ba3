// The "ZantForgeplan" section: reading it as far as it goes with one message per problem, and writing it back.
#include "Zant.Forgeplan.SettingsXml.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ZantTest.h"

namespace {

using namespace zant::forgeplan;
using Lines = std::vector<std::string>;

// Converts sections between XML text and settings objects purely in memory, without an IDE. The
// helper parses a literal, hands out its root element for reading or writing, and prints the
// result for comparison. Nodes are handles into the helper's document, so it must outlive them,
// and what a writer does through a node shows up in the printed text. Reading tolerates bad
// content and collects messages in the reader, while writing replaces the content of the node or
// raises an error.
class SectionDoc {
 public:
  // A literal that does not parse is reported as a test failure here, but the test carries on.
  explicit SectionDoc(const std::string& xml) { EXPECT_TRUE(FDoc.load_string(xml.c_str())); }
  pugi::xml_node Node() { return FDoc.document_element(); }
  // Raw format prints without indentation or line breaks, so the result can be compared with a
  // one-line literal.
  std::string Text() {
    std::ostringstream out;
    FDoc.document_element().print(out, "", pugi::format_raw);
    return out.str();
  }

 private:
  pugi::xml_document FDoc;
};

TEST(TSettingsXml, AProjectSectionIsReadAsFarAsItGoes) {
  // Each kind of defect appears beside valid data, to show that one bad entry does not stop the
  // reading of the rest.
  SectionDoc doc(R"(<ZantForgeplan Version="1">
      <Profile Name="Release">
        <Cell Platform="Win32" Config="Release"/>
        <Cell Platform="win32" Config="RELEASE"/>
        <Cell Platform="Win64"/>
        <Cell Platform=" Win64 " Config=" Release "/>
        <Note/>
      </Profile>
      <Profile Name="release"><Cell Platform="Win32" Config="Debug"/></Profile>
      <Profile Name=""/>
      <Version Major="-1" Minor="70000" Release="x" Build="7"/>
      <VersionOptions CountBuild="perstep" DisableIdeAutoInc="yes"/>
      <Extra/>
      text is no element
    </ZantForgeplan>)");
  TSettingsXml reader;
  TProjectSettings s;
  reader.ReadProject(doc.Node(), s);
  ASSERT_EQ(s.Profiles().size(), 1u);
  // Four cells become two: "win32/RELEASE" equals "Win32/Release" because case is ignored, the
  // Win64 cell without Config is dropped, and " Win64 " with " Release " is trimmed into a valid
  // cell.
  const std::vector<TBuildCell> cells = s.Profiles()[0]->Cells();
  ASSERT_EQ(cells.size(), 2u) << "the repeated cell merged silently, the incomplete one dropped";
  EXPECT_EQ(cells[1].Platform, "Win64");
  EXPECT_EQ(cells[1].Config, "Release");
  EXPECT_TRUE(s.HasVersion());
  // -1 and "x" each become 0 with a message. 70000 is a valid non-negative number, so it stays and
  // causes no message.
  EXPECT_EQ(s.Version(), (TBuildVersion{0, 70000, 0, 7})) << "file values are not capped";
  // Mode texts are matched regardless of case: "perstep" gives cbPerStep.
  EXPECT_EQ(s.CountBuild(), cbPerStep);
  EXPECT_FALSE(s.DisableIdeAutoInc());
  // Messages follow the order of the document. The second profile "release" clashes with "Release"
  // and is skipped whole, so its Debug cell is not merged into the first. The stray text passes
  // without a message.
  EXPECT_EQ(reader.Messages(), (Lines{
                                   "Profile \"Release\": cell without Platform or Config ignored.",
                                   "Profile \"Release\": unknown element <Note> ignored.",
                                   "Profile \"release\" skipped: name empty or used twice.",
                                   "Profile \"\" skipped: name empty or used twice.",
                                   "<Version Major=\"-1\"> is not a non-negative number - using 0.",
                                   "<Version Release=\"x\"> is not a non-negative number - using 0.",
                                   "<VersionOptions DisableIdeAutoInc=\"yes\"> is neither \"true\" nor \"false\" - using false.",
                                   "Unknown element <Extra> ignored.",
                               }));
}

TEST(TSettingsXml, ModeTextsOfUnknownValuesFallBackToNone) {
  SectionDoc project(R"(<ZantForgeplan><VersionOptions CountBuild="Daily"/></ZantForgeplan>)");
  // One reader serves both documents. The list expected after the group is read no longer holds
  // the "Daily" message, so each read starts a new list.
  TSettingsXml reader;
  TProjectSettings s;
  reader.ReadProject(project.Node(), s);
  EXPECT_EQ(s.CountBuild(), cbNone);
  EXPECT_EQ(s.SchemaVersion(), 1) << "an absent Version reads as schema 1";
  EXPECT_EQ(reader.Messages(), (Lines{"Unknown CountBuild \"Daily\" - using None."}));

  // "App\App.dproj" and "APP\app.dproj" name the same project, so the second item replaces the
  // first without a message.
  SectionDoc group(R"(<ZantForgeplan Version="1">
      <Profile Name="All" Hotkey="Ctrl+F9">
        <Item Project="App\App.dproj" Profile="Debug"/>
        <Item Project="Tool\Tool.dproj"/>
        <Item Project="APP\app.dproj" Profile="Release"/>
        <Other/>
      </Profile>
      <Profile Name="ALL"/>
      <VersionOverride Mode="Sometimes" Major="5" Minor="1" Release="0" Build="41"/>
      <CountBuild Mode="PerRun"/>
    </ZantForgeplan>)");
  TGroupSettings g;
  reader.ReadGroup(group.Node(), g);
  ASSERT_EQ(g.Profiles().size(), 1u);
  EXPECT_EQ(g.Profiles()[0]->Hotkey(), "Ctrl+F9");
  ASSERT_EQ(g.Profiles()[0]->Items().size(), 1u);
  EXPECT_EQ(g.Profiles()[0]->Items()[0].ProfileName, "Release") << "a later item for the project replaces the earlier";
  EXPECT_EQ(g.VersionOverride(), voNone);
  EXPECT_EQ(g.OverrideVersion(), (TBuildVersion{5, 1, 0, 41})) << "read whatever the mode";
  // No attribute says so: the presence of the CountBuild element is what turns this override on.
  EXPECT_TRUE(g.OverrideCountBuild());
  EXPECT_EQ(g.CountBuild(), cbPerRun);
  EXPECT_EQ(reader.Messages(), (Lines{
                                   "Group profile \"All\": item without Project or Profile ignored.",
                                   "Group profile \"All\": unknown element <Other> ignored.",
                                   "Group profile \"ALL\" skipped: name empty or used twice.",
                                   "Unknown VersionOverride mode \"Sometimes\" - using None.",
                               }));
}

TEST(TSettingsXml, ANewerSchemaIsReadButNeverWritten) {
  SectionDoc doc(R"(<ZantForgeplan Version="2"><Profile Name="Release"/><Future/></ZantForgeplan>)");
  TSettingsXml reader;
  TProjectSettings s;
  reader.ReadProject(doc.Node(), s);
  EXPECT_EQ(s.SchemaVersion(), 2);
  EXPECT_EQ(s.Profiles().size(), 1u);
  // Only the first message is compared, so the schema notice has to come before anything said
  // about the content.
  EXPECT_EQ(reader.Messages().front(),
            "Section written by a newer Forgeplan (schema 2, this one knows 1) - shown read-only, it will not be "
            "overwritten.");
  // The refusal must come before the first change to the node, or a failed write would leave a
  // half-emptied section.
  const std::string before = doc.Text();
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { reader.WriteProject(s, doc.Node()); }),
            "The Forgeplan section has schema 2; this Forgeplan writes 1 and does not overwrite it.");
  EXPECT_EQ(doc.Text(), before);
}

TEST(TSettingsXml, WritingReplacesTheSectionInTheDocumentedOrder) {
  // The node says schema 7 and is overwritten all the same: the refusal depends on the schema held
  // by the settings object, and a fresh one has schema 1. Callers therefore have to read a section
  // before they write it.
  SectionDoc doc(R"(<ZantForgeplan Version="7" Stale="x"><Old/></ZantForgeplan>)");
  TProjectSettings s;
  // Win64 is added before Win32 to show that cells are written in the order they were added, not
  // sorted.
  s.AddProfile("Release")->SetCell("Win64", "Release", true);
  s.Profiles()[0]->SetCell("Win32", "Release", true);
  s.AddProfile("Debug");
  s.SetHasVersion(true);
  s.SetVersion({2, 0, 0, 7});
  s.SetDisableIdeAutoInc(true);
  TSettingsXml writer;
  writer.WriteProject(s, doc.Node());
  // The stale attribute and the old child are gone. A profile without cells is still written, and
  // CountBuild appears as None because it shares its element with the flag that is set.
  EXPECT_EQ(doc.Text(),
            "<ZantForgeplan Version=\"1\"><Profile Name=\"Release\"><Cell Platform=\"Win64\" Config=\"Release\"/>"
            "<Cell Platform=\"Win32\" Config=\"Release\"/></Profile><Profile Name=\"Debug\"/>"
            "<Version Major=\"2\" Minor=\"0\" Release=\"0\" Build=\"7\"/>"
            "<VersionOptions CountBuild=\"None\" DisableIdeAutoInc=\"true\"/></ZantForgeplan>");

  SectionDoc group(R"(<ZantForgeplan/>)");
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  all->SetProfileFor("App\\App.dproj", "Release");
  g.AddProfile("Hot")->SetHotkey("Ctrl+F9");
  g.SetVersionOverride(voMajorMinor);
  g.SetOverrideVersion({3, 1, 0, 0});
  writer.WriteGroup(g, group.Node());
  // An empty hotkey is left out for "All". All four numbers are written although the mode is
  // MajorMinor, so none is lost on reading back.
  EXPECT_EQ(group.Text(),
            "<ZantForgeplan Version=\"1\"><Profile Name=\"All\"><Item Project=\"App\\App.dproj\" Profile=\"Release\"/>"
            "</Profile><Profile Name=\"Hot\" Hotkey=\"Ctrl+F9\"/>"
            "<VersionOverride Mode=\"MajorMinor\" Major=\"3\" Minor=\"1\" Release=\"0\" Build=\"0\"/></ZantForgeplan>");

  // What is written reads back the same.
  TSettingsXml reader;
  TGroupSettings back;
  reader.ReadGroup(group.Node(), back);
  EXPECT_TRUE(reader.Messages().empty());
  EXPECT_EQ(back.Profiles().size(), 2u);
  EXPECT_EQ(back.Profiles()[1]->Hotkey(), "Ctrl+F9");
  EXPECT_EQ(back.OverrideVersion(), (TBuildVersion{3, 1, 0, 0}));
  // No CountBuild element was written because the override was off, and its absence reads back as
  // off.
  EXPECT_FALSE(back.OverrideCountBuild());
}

}  // namespace

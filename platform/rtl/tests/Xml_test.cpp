// Tests for the pugixml wrappers: byte-exact round trips, kept encoding and line ends, new documents, load errors.
#include "rtl/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Files.h"

using namespace rtl;

namespace {

// A project file as the IDE writes them: UTF-8 BOM, CR LF, a comment before the root, empty elements.
const std::string kProject =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!-- generated -->\r\n"
    "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
    "    <PropertyGroup Condition=\"'$(Config)'=='Base' or '$(Base)'!=''\">\r\n"
    "        <ProjectVersion>19.5</ProjectVersion>\r\n"
    "        <MainSource>Demo.dpr</MainSource>\r\n"
    "        <DCC_Namespace>System;Xml;Data;Vcl</DCC_Namespace>\r\n"
    "    </PropertyGroup>\r\n"
    "    <ItemGroup>\r\n"
    "        <DelphiCompile Include=\"$(MainSource)\">\r\n"
    "            <MainSource>MainSource</MainSource>\r\n"
    "        </DelphiCompile>\r\n"
    "        <DCCReference Include=\"Unit1.pas\"/>\r\n"
    "    </ItemGroup>\r\n"
    "    <Import Project=\"$(BDS)\\Bin\\CodeGear.Delphi.Targets\" Condition=\"Exists('$(BDS)\\Bin\\CodeGear.Delphi.Targets')\"/>\r\n"
    "</Project>\r\n"
    "<!-- end -->\r\n";

// Gives each test a fresh temporary directory and removes it with its contents afterwards, so
// tests can reuse file names such as Demo.dproj without seeing each other's files.
class Xml : public ::testing::Test {
 protected:
  void SetUp() override { FDir = CreateTempDir("xml_test_"); }
  void TearDown() override { RemoveDirTree(FDir); }
  std::string PathOf(const std::string& name) const { return FDir + "/" + name; }
  std::string FDir;
};

}  // namespace

TEST_F(Xml, UnchangedProjectFileRoundTripsByteForByte) {
  const std::string p = PathOf("Demo.dproj");
  WriteFileAtomic(p, kProject);
  TXmlDocument doc = XmlLoadFile(p);
  EXPECT_EQ(doc.Encoding(), TTextEncoding::Utf8Bom);
  EXPECT_TRUE(doc.CrLf());
  EXPECT_FALSE(doc.IsNew());
  // Shows that the text was really parsed, which the byte comparison alone would not: a document
  // that merely kept the original bytes would pass that too.
  EXPECT_STREQ(doc.DocumentElement().child("PropertyGroup").child_value("MainSource"), "Demo.dpr");
  XmlSaveFile(doc, p);
  EXPECT_EQ(ReadFileBytes(p), kProject);
}

TEST_F(Xml, ChangedDocumentKeepsEncodingLineEndsAndLayout) {
  const std::string p = PathOf("Demo.dproj");
  WriteFileAtomic(p, kProject);
  TXmlDocument doc = XmlLoadFile(p);
  pugi::xml_node group = doc.DocumentElement().child("PropertyGroup");
  group.child("ProjectVersion").text() = "20.1";
  // An appended attribute comes last, so the expected text has Form after Include.
  doc.DocumentElement().child("ItemGroup").child("DCCReference").append_attribute("Form") = "Form1";
  XmlSaveFile(doc, p);

  std::string expected = kProject;
  // Builds the expected file by editing the original text, so that any other byte the save changes
  // makes the comparison fail. The ASSERT leaves only the lambda, not the test.
  auto replace = [&](const std::string& from, const std::string& to) {
    auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("19.5", "20.1");
  replace("Include=\"Unit1.pas\"/>", "Include=\"Unit1.pas\" Form=\"Form1\"/>");
  EXPECT_EQ(ReadFileBytes(p), expected);
}

TEST_F(Xml, EncodingsAndLineEndsAreKept) {
  struct Case {
    const char* name;
    std::string text;
    TTextEncoding encoding;
    bool crLf;
  };
  // The non-ASCII characters, "ä" here and the euro sign below, have different lengths in UTF-8
  // and UTF-16, so the UTF-16 cases convert more than plain ASCII.
  const std::string lf = "<root>\n  <a x=\"1\">t\xC3\xA4</a>\n</root>\n";
  // Has no line end after the root, so a save that added one would fail the comparison.
  const std::string crlf = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<root>\r\n  <a>\xE2\x82\xAC</a>\r\n</root>";
  const std::vector<Case> cases = {
      {"UTF-8, LF, no declaration", lf, TTextEncoding::Utf8, false},
      {"UTF-16LE, CR LF, no final line end", crlf, TTextEncoding::Utf16LE, true},
      {"UTF-16BE, LF", lf, TTextEncoding::Utf16BE, false},
  };
  for (const auto& c : cases) {
    const std::string p = PathOf("f.xml");
    const std::string bytes = EncodeText(c.text, c.encoding);
    WriteFileAtomic(p, bytes);
    TXmlDocument doc = XmlLoadFile(p);
    EXPECT_EQ(doc.Encoding(), c.encoding) << c.name;
    EXPECT_EQ(doc.CrLf(), c.crLf) << c.name;
    XmlSaveFile(doc, p);
    EXPECT_EQ(ReadFileBytes(p), bytes) << c.name;
  }
}

TEST_F(Xml, NewDocumentIsIndentedWithDeclaration) {
  TXmlDocument doc;
  EXPECT_TRUE(doc.IsNew());
  pugi::xml_node root = doc.Doc().append_child("Settings");
  root.append_child("Item").append_attribute("Name") = "a&b";
  root.append_child("Empty");
  root.append_child("Text").text() = "x<y";
  // A document built from nothing gets the defaults: a declaration, LF, two spaces of indentation
  // and a line end after the root. The special characters in the values come out escaped.
  EXPECT_EQ(XmlToString(doc),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Settings>\n"
            "  <Item Name=\"a&amp;b\"/>\n"
            "  <Empty/>\n"
            "  <Text>x&lt;y</Text>\n"
            "</Settings>\n");
  // Line ends and encoding are applied when the document is written, so they can still be changed
  // after the first XmlToString.
  doc.SetCrLf(true);
  doc.SetEncoding(TTextEncoding::Utf8Bom);
  const std::string p = PathOf("new.xml");
  XmlSaveFile(doc, p);
  std::string bytes = ReadFileBytes(p);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("<Settings>\r\n  <Item"), std::string::npos) << bytes;
  // Reloaded, it is no longer new and round-trips as it is.
  TXmlDocument again = XmlLoadFile(p);
  XmlSaveFile(again, p);
  EXPECT_EQ(ReadFileBytes(p), bytes);
}

TEST_F(Xml, LoadStringAndToStringKeepTopLevelSpacing) {
  const std::string text = "<?xml version=\"1.0\"?>\n\n<!DOCTYPE r [ <!ENTITY e \"v\"> ]>\n<?pi data?>\n<r/>\n\n";
  // The blank lines between the declaration, the DOCTYPE, the processing instruction and the root
  // belong to no element, yet they have to come back unchanged.
  EXPECT_EQ(XmlToString(XmlLoadString(text)), text);
  TXmlDocument withBom = XmlLoadString("\xEF\xBB\xBF<r>x</r>");
  // The byte order mark is remembered as the encoding and does not appear in the string.
  EXPECT_EQ(XmlToString(withBom), "<r>x</r>");
  EXPECT_EQ(withBom.Encoding(), TTextEncoding::Utf8Bom);
}

TEST_F(Xml, BadXmlReportsLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    size_t line, column;
  };
  const std::vector<Case> cases = {
      {"mismatched end tag", "<a>\r\n  <b>\xC3\xA4</c>\r\n</a>", 2, 9},
      {"unclosed", "<a>\n<b>", 2, 3},
      {"no element", "", 1, 1},
      {"bad attribute", "<a x=1/>", 1, 6},
  };
  for (const auto& c : cases) {
    try {
      XmlLoadString(c.text);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EXmlError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Column(), c.column) << c.name << ": " << e.Message();
      std::string head = "Invalid XML at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
      // rfind from position 0 finds the text only at the very start, so this checks a prefix; the
      // reason that follows it is left open.
      EXPECT_EQ(e.Message().rfind(head, 0), 0u) << c.name << ": " << e.Message();
    }
  }
  const std::string p = PathOf("bad.xml");
  WriteFileAtomic(p, "<a><b></a>");
  try {
    XmlLoadFile(p);
    FAIL() << "no exception";
  } catch (const EXmlError& e) {
    // Loaded from a file, the message also names the path.
    EXPECT_EQ(e.Message().rfind("Invalid XML in \"" + p + "\" at line 1", 0), 0u) << e.Message();
  }
  // A missing file is reported with its own exception type, not as bad XML.
  EXPECT_THROW(XmlLoadFile(PathOf("missing.xml")), EFileNotFoundException);
}

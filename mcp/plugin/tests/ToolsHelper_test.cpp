// The tools' shared routines: error results, encodings and line breaks, refusal texts, projects and open files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace zant::mcp {
namespace {

TEST(ToolResults, ErrorFormsAndTheKnownFaultHint) {
  TMcpToolResult j = ToolErrorResult("no project");
  EXPECT_EQ(j.Text, R"({"error":"no project"})");
  EXPECT_TRUE(j.IsError);
  // Text that already starts with an error prefix, in whatever case, does not get a second one.
  EXPECT_EQ(ErrorResultFromException("ERROR: already prefixed").Text, "ERROR: already prefixed");
  EXPECT_EQ(ErrorResultFromException("plain").Text, "Error: plain");
  EXPECT_TRUE(ErrorResultFromException("plain").IsError);
  // An access violation alone is not enough for the hint: one in vcl370.bpl gives none, while the
  // German text naming VclDesigner370.bpl does.
  EXPECT_EQ(KnownFaultHint("Access violation in module vcl370.bpl"), "");
  const std::string fault = "Zugriffsverletzung bei Adresse 5A1B in Modul 'VclDesigner370.bpl'";
  // rfind with position 0 matches only at the very start, so this is a test for the prefix.
  EXPECT_EQ(KnownFaultHint(fault).rfind(" | KNOWN IDE FAULT (tlane A0230, issue #61)", 0), 0u);
  EXPECT_EQ(ErrorResultFromException(fault).Text, "Error: " + fault + KnownFaultHint(fault));
  // The hint is added in the JSON form as well, inside the error member, so both kinds of tools
  // show the same text.
  EXPECT_EQ(rtl::JsonParse(ToolErrorResult(fault).Text)["error"], fault + KnownFaultHint(fault));

  // Any JSON object is accepted, but one with an error member makes the result an error. An array,
  // as in "[1]", is no object and is reported along with the text received.
  EXPECT_FALSE(ParseServiceJson("TLane", R"({"id":"1"})").IsError);
  EXPECT_TRUE(ParseServiceJson("TLane", R"({"error":"x"})").IsError);
  EXPECT_EQ(TodoServiceResult("[1]").Text, R"({"error":"The TLane service returned no JSON object: [1]"})");
  // Only the first 16 hex digits of the SHA-256 value are given, which is 8 of its 32 bytes.
  EXPECT_EQ(Sha256Text("abc"), "ba7816bf8f01cfea");
}

TEST(LineBreaks, EveryBreakBecomesCrLf) {
  // Only CR followed by LF is taken as one break. "d\n\re" therefore holds two, and "e\r\r\n" is a
  // lone CR and then a pair, so it ends in two as well.
  EXPECT_EQ(NormalizeLineBreaks("a\rb\nc\r\nd\n\re\r\r\n"), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n");
  EXPECT_EQ(NormalizeLineBreaks(""), "");
}

// The last field serves both outcomes: the name of the encoding chosen or, when the parameters are
// refused, the start of the message.
struct TEncodingCase {
  const char* Encoding;
  const char* Bom;
  const char* File;     // a new file of this name, or an existing one with Existing's bytes
  const char* Existing; // nullptr: the file does not exist
  const char* Name;     // the choice's name, or the start of the error
};

class ParseEncodingCases : public ::testing::TestWithParam<TEncodingCase> {};

TEST_P(ParseEncodingCases, ChoiceOrError) {
  const TEncodingCase& c = GetParam();
  zant::test::TTempDir dir;
  const std::string path = dir / c.File;
  // An existing file is written first, since its leading bytes take part in the choice; for a new
  // file only the name and the two parameters count.
  if (c.Existing) rtl::WriteFileAtomic(path, c.Existing);
  try {
    EXPECT_EQ(EncodingName(ParseEncodingParams(c.Encoding, c.Bom, path, true)), c.Name);
  } catch (const rtl::EArgumentException& e) {
    // Only the start is compared, so a row may leave out the rest of a long message.
    EXPECT_EQ(e.Message().rfind(c.Name, 0), 0u) << e.Message();
  }
}

// With no word on the mark, a new .pas file gets one and a new .txt file does not, but "0" turns
// it off even for .pas. An existing file keeps what it has: plain.pas stays without a mark. UTF-16
// without a mark is refused whether the encoding was named or found in the file.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseEncodingCases,
    ::testing::Values(
        TEncodingCase{"UTF_8", "", "new.txt", nullptr, "utf-8"},
        TEncodingCase{"UTF_8", "", "new.pas", nullptr, "utf-8-bom"},
        TEncodingCase{"utf8bom", "auto", "new.txt", nullptr, "utf-8-bom"},
        TEncodingCase{"auto", "auto", "le.txt", "\xFF\xFEh\0", "utf-16le"},
        TEncodingCase{"auto", "auto", "be.txt", "\xFE\xFF\0h", "utf-16be"},
        TEncodingCase{"", "", "plain.pas", "unit X;", "utf-8"},
        TEncodingCase{"", "", "marked.txt", "\xEF\xBB\xBFx", "utf-8-bom"},
        TEncodingCase{"utf-16", "yes", "new.txt", nullptr, "utf-16le"},
        TEncodingCase{"utf-8", "0", "new.pas", nullptr, "utf-8"},
        TEncodingCase{"latin1", "", "new.txt", nullptr,
                      "Invalid encoding value \"latin1\". Allowed: auto, utf-8, utf-8-bom, utf-16le, utf-16be."},
        TEncodingCase{"utf-8", "maybe", "new.txt", nullptr, "Invalid bom value \"maybe\". Allowed: auto, true, false."},
        TEncodingCase{"utf-16le", "false", "new.txt", nullptr, "UTF-16 without a byte order mark"},
        TEncodingCase{"auto", "false", "le.txt", "\xFF\xFEh\0", "UTF-16 without a byte order mark"}));

TEST(Encodings, WrittenFilesReadBackAsTheSameText) {
  zant::test::TTempDir dir;
  // The text holds characters of two, three and four bytes in UTF-8. The last one lies outside the
  // basic plane and needs a surrogate pair in UTF-16, so both conversions are tried in full.
  const std::string text = "unit \xC3\x84rger;\r\n// \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
  for (TEncodingChoice c : {TEncodingChoice{TTextEncodingKind::Utf8, false}, TEncodingChoice{TTextEncodingKind::Utf8, true},
                            TEncodingChoice{TTextEncodingKind::Utf16LE, true},
                            TEncodingChoice{TTextEncodingKind::Utf16BE, true}}) {
    const std::string path = dir / ("f-" + EncodingName(c));
    WriteTextWithEncoding(path, text, c);
    EXPECT_EQ(ReadTextDetectEncoding(path), text) << EncodingName(c);
    // The mark in the file must lead back to the choice it was written with, or a later save would
    // change the file's encoding.
    const TEncodingChoice detected = DetectBom(path);
    EXPECT_EQ(EncodingName(detected), EncodingName(c));
  }
  // Such a choice can be named, though writing it is refused: without the mark the file could not
  // be recognised when read again.
  EXPECT_EQ(EncodingName({TTextEncodingKind::Utf16LE, false}), "utf-16le-no-bom");
  const std::string refused = dir / "refused.txt";
  EXPECT_THROW(WriteTextWithEncoding(refused, text, {TTextEncodingKind::Utf16BE, false}), rtl::EArgumentException);
  // The refusal comes before anything is written, so no empty or partial file is left behind.
  EXPECT_FALSE(rtl::FileExists(refused));
  // A file with nothing but its mark reads as empty text, and the mark does not show up in the
  // result.
  rtl::WriteFileAtomic(dir / "only-bom.txt", "\xFE\xFF");
  EXPECT_EQ(ReadTextDetectEncoding(dir / "only-bom.txt"), "");
  EXPECT_THROW(DetectBom(dir / "missing.txt"), rtl::Exception);
}

// The second argument tells whether the file is open in the IDE. The extension picks the message,
// whatever its case: .PAS is treated like .pas.
TEST(CheckFileDeletable, ChosenByTheLowerCasedExtension) {
  EXPECT_EQ(CheckFileDeletable("/p/Unit1.PAS", true),
            "Error: File is open in the IDE editor. Close the file first with editor_close_file before deleting.");
  // A project's source and its project file share one message, so either may be named.
  EXPECT_EQ(CheckFileDeletable("/p/App.DPR", true), CheckFileDeletable("/p/App.dproj", true));
  EXPECT_EQ(CheckFileDeletable("/p/App.dpk", false), CheckFileDeletable("/p/x.pas", false));
  EXPECT_EQ(CheckFileDeletable("/p/G.groupproj", true),
            "Error: the project group is open in the IDE - it cannot be deleted while it is open.");
  // A form file is refused even with the argument false, as it belongs to a unit that is open.
  EXPECT_EQ(CheckFileDeletable("/p/Unit1.dfm", false).rfind("Error: the form file belongs to a unit that is open in "
                                                            "the IDE - change it with the designer_* tools",
                                                            0),
            0u);
}

TEST(Projects, FoundByNameFileOrPathNeverTheActiveOne) {
  zant::test::TTempDir dir;
  // Works on a copy, so nothing the IDE does to the project can reach the fixture.
  std::filesystem::copy(ZANT_MCP_FIXTURES "/Demo", dir / "Demo", std::filesystem::copy_options::recursive);
  ide::TestIde ide;
  rtl::IntfPtr<ota::IOTAActionServices> actions;
  rtl::Supports(ota::BorlandIDEServices, actions);
  ASSERT_TRUE(actions->OpenProject(dir / "Demo/Demo.dproj", true));
  const std::string path = dir / "Demo/Demo.dproj";
  // Matches without regard to case or surrounding blanks, by bare name, by file name or by full
  // path.
  for (const std::string& name : std::vector<std::string>{"demo", "DEMO.dproj", path, "  Demo  "})
    EXPECT_TRUE(FindProject(name)) << name;
  // Demo is open and active at this point, yet a blank name finds nothing. A tool must not change
  // a project that its caller did not name.
  EXPECT_FALSE(FindProject(""));
  EXPECT_FALSE(FindProject("Other"));
  EXPECT_EQ(ResolveProjectParam(" "),
            "Error: project parameter is required (name or path) - the active project is NOT used as a fallback; "
            "ide_get_open_modules lists the open projects");
  // The message repeats the name as it was given, including the trailing blank.
  EXPECT_EQ(ResolveProjectParam("Other "), "Error: project not found: Other ");
  EXPECT_EQ(GetActiveProjectDir(), dir / "Demo");
  // A relative path is taken from the active project's folder, while an absolute one passes
  // unchanged.
  EXPECT_EQ(ResolvePathAgainstProject("Main.pas"), dir / "Demo/Main.pas");
  EXPECT_EQ(ResolvePathAgainstProject("/abs/x.pas"), "/abs/x.pas");
  // The folder does not matter, but the whole file name does: "Zant_Core" begins like
  // "zant_corehub" and is still not found.
  EXPECT_TRUE(IsHostModuleLoaded("/ide/zant_corehub.bpl"));
  EXPECT_FALSE(IsHostModuleLoaded("/ide/Zant_Core.bpl"));

  TMcpToolResult r;
  // Succeeds only if the name given is that of the active project. Otherwise it returns false and
  // fills r with the refusal.
  EXPECT_TRUE(TryUseActiveProject("Demo.dproj", r));
  EXPECT_FALSE(TryUseActiveProject("", r));
  const rtl::TJson blank = rtl::JsonParse(r.Text);
  // For a blank name the refusal tells the caller which project is active and where it lies, so
  // the call can be repeated with the right name.
  EXPECT_EQ(blank["activeProject"], "Demo");
  EXPECT_EQ(blank["activeProjectDir"], dir / "Demo");
  EXPECT_FALSE(TryUseActiveProject("Other", r));
  EXPECT_EQ(rtl::JsonParse(r.Text)["error"],
            "project mismatch: \"Other\" is not the active project - refusing, so the todos do not end up in the wrong "
            "repository.");

  // An open project does not make its units open: the answer changes only once the file itself has
  // been opened.
  EXPECT_FALSE(IsFileOpenInIDE(dir / "Demo/Helpers.pas"));
  ASSERT_TRUE(actions->OpenFile(dir / "Demo/Helpers.pas"));
  EXPECT_TRUE(IsFileOpenInIDE(dir / "Demo/Helpers.pas"));
  EXPECT_TRUE(IsFileOpenInIDESync(dir / "Demo/Helpers.pas"));
  rtl::IntfPtr<ota::IOTAModule> module;
  // An empty text means success in this family of functions; anything else is the message to
  // return to the client.
  EXPECT_EQ(GetOpenModuleOrError("helpers", module), "");  // by name without folder and extension
  EXPECT_EQ(GetOpenModuleOrError("Main", module),
            "Error: file is not open in the IDE: Main - open it first (editor_open_file)");
  EXPECT_EQ(GetOpenModuleOrError(" ", module), "Error: file parameter is required");
  rtl::IntfPtr<ota::IOTASourceEditor> source;
  EXPECT_EQ(GetSourceEditorOrError("Helpers.pas", module, source, false), "");
  EXPECT_TRUE(source);
  rtl::IntfPtr<ota::IOTAFormEditor> form;
  // The module is open but has no form, which is reported differently from a file that is not
  // open.
  EXPECT_EQ(GetFormEditorOrError("Helpers.pas", module, form, false), "Error: file has no form/designer: Helpers.pas");

  bool found = false;
  // Two separate answers: found says that the IDE has the action, while the return value can be
  // false all the same.
  EXPECT_FALSE(ExecuteSaveAll(found));
  EXPECT_TRUE(found);
  EXPECT_FALSE(ExecuteIdeAction("NoSuchCommand"));
}

}  // namespace
}  // namespace zant::mcp

namespace zant::mcp {
namespace {

TEST(MessageView, TreesAndTheirLinesInNodeOrder) {
  ide::TestIde ide;
  rtl::IntfPtr<ota::IOTAMessageServices> messages = ide.Ide().MessageServices();
  messages->AddTitleMessage("first line");
  messages->AddTitleMessage("second line");
  vcl::TCustomForm* form = GetMessageViewForm();
  ASSERT_NE(form, nullptr);
  const std::vector<vcl::TComponent*> trees = GetMessageTreeViews(form);
  ASSERT_FALSE(trees.empty());
  // The first tree found is the one with the general messages, which the next lines read.
  EXPECT_EQ(trees[0]->Name(), "MessageTreeView0");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadMessageViewLines(trees[0], lines));
  EXPECT_EQ(lines, ide.MessageLines(""));
  // A form is no message tree. The call fails and also empties the list, which still held the two
  // lines from before.
  EXPECT_FALSE(ReadMessageViewLines(form, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(GetMessageTreeViews(nullptr).empty());
}

TEST(MessageView, TailReadsGiveTheSameLinesAsAWholeRead) {
  ide::TestIde ide;
  vcl::TTreeView tree(nullptr);
  vcl::TTreeNodes* items = tree.Items();
  // Roots with and without children, the last one nested two deep: the newest line is the deepest one.
  vcl::TTreeNode* first = items->Add(nullptr, "r0");
  items->AddChild(first, "r0.a");
  items->Add(nullptr, "r1");
  vcl::TTreeNode* last = items->Add(nullptr, "r2");
  // Adds a grandchild, so the newest line is two levels down and a reader that looks only at the
  // roots would miss it.
  items->AddChild(items->AddChild(last, "r2.a"), "r2.a.x");
  std::vector<std::string> all;
  ASSERT_TRUE(ReadMessageViewLines(&tree, all));
  // The expected order is each node before its children, the order in which the view shows them
  // when expanded.
  ASSERT_EQ(all, (std::vector<std::string>{"r0", "r0.a", "r1", "r2", "r2.a", "r2.a.x"}));
  EXPECT_EQ(MessageViewLineCount(&tree), 6);
  // Skip counts from the end, and Count is how many lines to take before that point. Skip 2 and
  // Count 3 pass over r2.a.x and r2.a and give r0.a, r1, r2, in reading order and not backwards.
  struct TCase {
    int64_t Skip, Count;
    std::vector<std::string> Lines;
  };
  // The edges are covered too: Count may exceed what is left (5 and 4 give only r0), and a Skip of
  // 6 or more leaves nothing, which is no failure.
  const TCase cases[] = {
      {0, 6, all},         {0, 2, {"r2.a", "r2.a.x"}}, {2, 3, {"r0.a", "r1", "r2"}}, {5, 4, {"r0"}},
      {0, 99, all},        {6, 1, {}},                 {99, 1, {}},                  {1, 0, {}},
  };
  for (const TCase& c : cases) {
    // Starts with an old entry, so a call that appended to the list instead of replacing it would
    // fail.
    std::vector<std::string> lines{"stale"};
    ASSERT_TRUE(ReadMessageViewTail(&tree, c.Skip, c.Count, lines));
    EXPECT_EQ(lines, c.Lines) << "skip " << c.Skip << ", count " << c.Count;
  }
  vcl::TTreeView empty(nullptr);
  std::vector<std::string> lines{"stale"};
  // An empty tree is a successful read with no lines and a count of 0. Something that is no tree
  // fails, with a count of -1, so callers can tell the two apart.
  ASSERT_TRUE(ReadMessageViewTail(&empty, 0, 5, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(MessageViewLineCount(&empty), 0);
  vcl::TCustomForm* form = GetMessageViewForm();
  EXPECT_FALSE(ReadMessageViewTail(form, 0, 5, lines));
  EXPECT_EQ(MessageViewLineCount(form), -1);
}

}  // namespace
}  // namespace zant::mcp

namespace zant::mcp {
namespace {

TEST(ResolvePropertyPath, FollowsObjectPropertiesToACollection) {
  ide::TestIde ide;
  // Has no owner and is therefore deleted at the end; the list belongs to it and goes with it.
  auto* form = new vcl::TForm(nullptr);
  auto* list = new vcl::TListView(form);
  list->SetParent(form);
  vcl::TCollection* collection = nullptr;
  EXPECT_EQ(ResolvePropertyPath(list, " Columns ", collection), "");
  // The result points at the list's own collection and not at a copy, so it is valid only as long
  // as the list is.
  EXPECT_EQ(collection, list->Columns());
  struct TCase {
    vcl::TObject* Object;
    const char* Path;
    const char* Error;
  };
  // The errors name the part of the path that failed: "Caption.X" stops at Caption, and
  // "Font.Name" gets past Font and fails at Name. A path that ends at an object of another class
  // names the class it found.
  for (const TCase& c : {TCase{list, "Font", "Font is a TFont, not a TCollection"},
                         TCase{list, "Nope", "Property not found: Nope"},
                         TCase{list, "Caption.X", "Property not found: Caption"},
                         TCase{list, "Font.Name", "Name is not an object property"},
                         TCase{list, "Left", "Left is not an object property"},
                         TCase{nullptr, "Columns", "No component to resolve \"Columns\" on"}}) {
    EXPECT_EQ(ResolvePropertyPath(c.Object, c.Path, collection), c.Error) << c.Path;
    // The first failing call finds the variable still set from the successful one, so this shows
    // that an error resets it to null.
    EXPECT_EQ(collection, nullptr);
  }
  delete form;
}

}  // namespace
}  // namespace zant::mcp

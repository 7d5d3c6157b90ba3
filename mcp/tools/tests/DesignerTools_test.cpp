// The designer tools' own rules: handler names and signatures, finding and classifying a handler's body in the
// unit's UTF-8 text, and the names that went with a deleted component.
#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "Zant.MCP.Tool.DesignerDeleteComponent.h"
#include "Zant.MCP.Tool.DesignerSetEvent.h"
#include "vcl/ExtCtrls.h"

namespace zant::mcp {
namespace {

// A package's panel whose StyleElements property answers what a styled designer paints: its stored elements
// less the client area.
class TStyledPanel : public vcl::TPanel {
 public:
  using vcl::TPanel::TPanel;
  // Must stay the same string as in the property table and the class registration below, so that
  // all three speak of one class.
  std::string ClassName() const override { return "TStyledPanel"; }
};

// The table is a local static: built on the first call, kept until the process ends, and reused by
// later calls.
const vcl::TPropertyTable& StyledPanelTable() {
  static vcl::TPropertyTable table(
      "TStyledPanel", &vcl::PanelPropertyTable, &vcl::IsInstanceOf<TStyledPanel>,
      {[] {
        vcl::TPropInfo p{"StyleElements", vcl::tkSet, "TStyleElements", {"seFont", "seClient", "seBorder"}, {}, {}};
        p.Get = [](vcl::TObject* o) -> vcl::TPropValue {
          vcl::TStyleElements painted = static_cast<TStyledPanel*>(o)->StyleElements();
          // Works on a local copy, so the panel's stored set is untouched: a stored
          // [seFont,seClient,seBorder] reads back through this getter as [seFont,seBorder].
          painted.Exclude(vcl::seClient);
          return static_cast<int64_t>(painted.Bits());
        };
        return p;
      }()});
  return table;
}

class DesignerProperties : public test::TToolFixture {
 protected:
  // The table is built and the class registered before a test body runs, so a form naming
  // TStyledPanel can be opened there. The returned reference is dropped; the call is made for the
  // construction alone.
  DesignerProperties() {
    StyledPanelTable();
    vcl::RegisterClass("TStyledPanel", vcl::ComponentFactoryOf<TStyledPanel>());
  }
  // Takes back the class registration so it does not outlast the test; the static table stays.
  ~DesignerProperties() override { vcl::UnRegisterClass("TStyledPanel"); }
};

TEST_F(DesignerProperties, TheStoredStyleElementsAndWhatTheDesignerPaintsAreTold) {
  rtl::WriteFileAtomic(Path("Styled.pas"), "unit Styled;\r\ninterface\r\ntype\r\n  TfrmStyled = class(TForm)\r\n"
                                            "    pnlPlain: TPanel;\r\n    pnlStyled: TStyledPanel;\r\n  end;\r\n"
                                            "implementation\r\nend.\r\n");
  // Neither panel stores StyleElements in the form text, so both are expected to report the full
  // default set and differ just in what the getter paints.
  rtl::WriteFileAtomic(Path("Styled.dfm"), "object frmStyled: TfrmStyled\r\n  object pnlPlain: TPanel\r\n  end\r\n"
                                            "  object pnlStyled: TStyledPanel\r\n  end\r\nend\r\n");
  ASSERT_TRUE(Open("Styled.pas"));
  const rtl::TJson styled = Json(Call("designer_get_component_properties", {{"file", Path("Styled.pas")},
                                                                           {"componentName", "pnlStyled"}}));
  EXPECT_EQ(styled["properties"]["StyleElements"], "[seFont,seClient,seBorder]");
  // The override is told beside the stored value and does not replace it: seClient is in
  // "properties" and missing here.
  EXPECT_EQ(styled["designerOverrides"], (rtl::TJson{{"StyleElements", "[seFont,seBorder]"}})) << styled.dump();
  const rtl::TJson plain = Json(Call("designer_get_component_properties", {{"file", Path("Styled.pas")},
                                                                          {"componentName", "pnlPlain"}}));
  EXPECT_EQ(plain["properties"]["StyleElements"], "[seFont,seClient,seBorder]");
  // The plain panel is the counter-check: stored and painted sets agree, so the key is left out
  // altogether, not given as an empty object.
  EXPECT_FALSE(plain.contains("designerOverrides")) << plain.dump();
}

TEST(DesignerSetEvent, HandlerNamesAndSignatures) {
  EXPECT_EQ(DefaultHandlerName("Button1", "OnClick"), "Button1Click");
  // The "On" prefix is dropped whatever its case, and the rest keeps the case it came in. With the
  // bare "On" below nothing would remain after the cut, so it is kept whole.
  EXPECT_EQ(DefaultHandlerName("Form1", "oncreate"), "Form1create");
  EXPECT_EQ(DefaultHandlerName("X", "On"), "XOn");
  EXPECT_EQ(BuildMethodSignature("TForm1.Edit1KeyPress", *vcl::GetMethodTypeData("TKeyPressEvent")),
            "procedure TForm1.Edit1KeyPress(Sender: TObject; var Key: Char)");
  vcl::TMethodTypeData fn{"TFn", true, {{vcl::pfConst, "A", "string"}, {vcl::pfOut, "B", "Integer"}}, "Boolean"};
  EXPECT_EQ(BuildMethodSignature("F", fn), "function F(const A: string; out B: Integer): Boolean");
  // Default type data has no parameters and no result, so neither parentheses nor a result type
  // are written.
  EXPECT_EQ(BuildMethodSignature("G", vcl::TMethodTypeData{}), "procedure G");
}

TEST(DesignerSetEvent, DeclarationsAreFoundAtLineStartsOnly) {
  // Three traps in one text: the first line has the words after "x ", the second has a longer name
  // that begins with the searched one, and the third is the real match behind two blanks. Leading
  // blanks and tabs still count as a line start.
  const std::string text = "x procedure tform1.a;\n\t procedure tform1.ab;\n  procedure tform1.a(sender);";
  EXPECT_EQ(FindDeclarationAtLineStart(text, "procedure tform1.a"), text.rfind("procedure tform1.a("));
  EXPECT_EQ(FindDeclarationAtLineStart(text, "procedure tform1.ab"), text.find("procedure tform1.ab"));
  EXPECT_EQ(FindDeclarationAtLineStart(text, "procedure tform1.b"), std::string::npos);
  EXPECT_EQ(FindDeclarationAtLineStart("procedure p", "procedure p"), 0u);
  // CR LF is passed as one break: the CR is at 2 and the LF at 3, so the answer is 4. Without a
  // break the end of the text is returned.
  EXPECT_EQ(SkipPastLineEnd("ab\r\ncd", 0), 4u);
  EXPECT_EQ(SkipPastLineEnd("ab\ncd", 1), 3u);
  EXPECT_EQ(SkipPastLineEnd("ab", 0), 2u);
}

TEST(DesignerSetEvent, BodiesAreClassifiedAtByteOffsetsOfTheUtf8Text) {
  // Non-ASCII text before the handler: every offset must still point into the same bytes.
  const std::string head = "unit U; // Größe, Übergröße – 表\r\nimplementation\r\n";
  struct TCase {
    const char* What;
    std::string Body;
    THandlerBodyState Want;
  };
  const std::vector<TCase> cases = {
      {"empty", "begin\r\n\r\nend;\r\n", hbsEmpty},
      {"inherited only", "begin\r\n  Inherited;\r\nend;\r\n", hbsInheritedOnly},
      {"code", "begin\r\n  Close;\r\nend;\r\n", hbsHasCode},
      {"no end", "begin\r\n", hbsNoBeginEnd},
  };
  for (const TCase& c : cases) {
    // The unit's own "end." follows the handler. In the "no end" case it must not be taken for the
    // end of the handler's body.
    const std::string text = head + "procedure TForm1.Button1Click(Sender: TObject);\r\n" + c.Body + "end.\r\n";
    size_t body = 0;
    EXPECT_EQ(ClassifyHandlerBody(text, "TForm1.Button1Click", body), c.Want) << c.What;
    if (c.Want != hbsNoBeginEnd) {
      // The offset handed back points just past "begin", so the five bytes before it spell that
      // word; an offset counted in characters would miss it after the non-ASCII head.
      EXPECT_EQ(text.substr(body - 5, 5), "begin") << c.What;
    }
  }
  size_t body = 0;
  EXPECT_EQ(ClassifyHandlerBody(head + "end.", "TForm1.Button1Click", body), hbsNotFound);
  const std::string fn = head + "function TForm1.Get: Integer;\r\nbegin\r\nend;\r\n";
  EXPECT_EQ(ClassifyHandlerBody(fn, "TForm1.Get", body), hbsEmpty);
}

TEST(DesignerDeleteComponent, RemovedWithListsWhatWentAlong) {
  // Of the five names before, lstNames still exists, pnlTop is the deleted component itself and
  // the empty name is skipped; both comparisons ignore case. Button1 and Edit1 remain, in their
  // old order.
  EXPECT_EQ(RemovedWithNames({"pnlTop", "Button1", "", "Edit1", "lstNames"}, {"LSTNAMES"}, "PNLTOP"),
            (std::vector<std::string>{"Button1", "Edit1"}));
  EXPECT_TRUE(RemovedWithNames({"a"}, {"a"}, "b").empty());
}

}  // namespace
}  // namespace zant::mcp

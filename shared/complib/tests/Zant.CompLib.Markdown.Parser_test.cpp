// Tests of the Markdown parser: every block and inline rule on small inputs, and the nesting bound.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MdTreeDump.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "rtl/Strings.h"

namespace zant::complib {
namespace {

using mdtest::DumpChildren;

// Runs one case from UTF-8 text to the dump string that the tables below compare. A new parser for
// each call keeps link definitions of one case out of the next. The root is checked here once, as
// a document node without a parent, and only its children are dumped, so expected strings start at
// the first block. The checks are EXPECT, since gtest allows ASSERT only in functions that return
// void.
std::string ParseDump(const std::string& markdown) {
  TMdParser parser;
  std::unique_ptr<TMdNode> root = parser.Parse(rtl::Utf8ToUtf16(markdown));
  EXPECT_EQ(root->NodeType(), ntDocument);
  EXPECT_EQ(root->Parent(), nullptr);
  return DumpChildren(root.get());
}

// One row of a table: Markdown goes in, Tree is the expected dump, and Name serves only to find
// the row in a failure message.
struct TCase {
  const char* Name;
  std::string Markdown;
  std::string Tree;
};

// All rows fail on the same source line, so the row name must be in the message. EXPECT lets the
// remaining rows run after a mismatch.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) EXPECT_EQ(ParseDump(c.Markdown), c.Tree) << "case " << c.Name;
}

// Paragraph lines are joined by one space and lose their indentation, so "a\n  b\n==" gives the
// heading text "a b". Code and HTML blocks keep their lines but join them with CR LF, whatever
// break the input had. Expected strings with such a break are ordinary literals, because a raw
// string would keep \r\n as four characters.
TEST(TMdParser, BlockRules) {
  // Many rows come in pairs that fix one limit of a rule from both sides. After the paragraph line
  // "a", "1. item" starts a list but "2. item" is joined to the paragraph. A fence of four
  // backticks is not closed by a line of three, which becomes code. Indented code loses exactly
  // four spaces: "      more" has six and keeps two. Change such a rule only with both rows of its
  // pair in view.
  RunCases({
      {"setext 1", "Title\n===", R"(H1["Title"])"},
      {"setext 2", "Title\n---", R"(H2["Title"])"},
      {"setext joins lines", "a\n  b\n==", R"(H1["a b"])"},
      {"lone underline", "===", R"(P["==="])"},
      {"rule stays in paragraph", "para\n***", R"(P["para ***"])"},
      {"rule after blank", "para\n\n***", R"(P["para"] HR)"},
      {"spaced rule is no list", "- - -", "HR"},
      {"two underscores are no rule", "_ _", R"(P[I[" "]])"},
      {"atx", "## Two ##", R"(H2["Two"])"},
      {"atx trailing hash", "# Issue#", R"(H1["Issue"])"},
      {"atx empty", "#", R"(H1[""])"},
      {"atx needs space", "#x", R"(P["#x"])"},
      {"seven hashes", "####### x", R"(P["####### x"])"},
      {"atx interrupts", "a\n# b", R"(P["a"] H1["b"])"},
      {"table needs blank before", "a\n| x | y |\n|---|---|", R"(P["a | x | y | |---|---|"])"},
      {"ordered 2 does not interrupt", "a\n2. item", R"(P["a 2. item"])"},
      {"ordered 1 interrupts", "a\n1. item", R"(P["a"] OL1[LI[P["item"]]])"},
      {"bullet interrupts", "a\n- item", R"(P["a"] UL[LI[P["item"]]])"},
      {"fence with info", "```js\nx\n```", R"(CodeBlock<js>"x")"},
      {"fence keeps whole info", "```pascal linenos\nx\n```", R"(CodeBlock<pascal linenos>"x")"},
      {"fence drops leading empty lines", "```\n\n\na\n\nb\n```\nafter", "CodeBlock<>\"a\r\n\r\nb\" P[\"after\"]"},
      {"unclosed fence runs to end", "~~~\na\n  b", "CodeBlock<>\"a\r\n  b\""},
      {"closing fence must be as long", "````\na\n```\n````", "CodeBlock<>\"a\r\n```\""},
      {"closing fence has no info", "```\na\n``` x\n```", "CodeBlock<>\"a\r\n``` x\""},
      {"backtick in info is no fence", "``` a`b\nx", R"(P["``" Code" a" "b x"])"},
      {"tilde fence may hold backticks", "~~~ a`b\nx\n~~~", R"(CodeBlock<a`b>"x")"},
      {"indented code after blank", "a\n\n    code\n      more\n\n", "P[\"a\"] CodeBlock<>\"code\r\n  more\""},
      {"indented code keeps inner blank", "    a\n\n    b\n\nc", "CodeBlock<>\"a\r\n\r\nb\" P[\"c\"]"},
      {"indented line inside paragraph", "a\n    code", R"(P["a code"])"},
      {"html block", "<div>\nx\n\ny", "HTML\"<div>\r\nx\" P[\"y\"]"},
      {"html block by prefix and case", "</DIVIDER>", R"(HTML"</DIVIDER>")"},
      {"other tags are inline", "<span>x</span>", R"(P[Tag"<span>" "x" Tag"</span>"])"},
      {"html block does not interrupt", "a\n<div>", R"(P["a " Tag"<div>"])"},
      {"quote with lazy line", "> a\nb", R"(Quote[P["a b"]])"},
      {"quote ends at blank", "> a\n\nb", R"(Quote[P["a"]] P["b"])"},
      {"quote lazy after blank inside", "> a\n>\nb", R"(Quote[P["a"]] P["b"])"},
      {"nested quote", "> > a\n> b", R"(Quote[Quote[P["a b"]]])"},
      {"quote holds blocks", "> # h\n> - i", R"(Quote[H1["h"] UL[LI[P["i"]]]])"},
      {"footnote definition", "[^1]: note\n  more\nnext", R"(FnDef<1>["note more"] P["next"])"},
      {"footnote id kept as written", "[^Ab c]: x", R"(FnDef<Ab c>["x"])"},
      {"empty footnote id", "[^]: x", R"(P["[^]: x"])"},
      {"footnote does not interrupt", "a\n[^1]: x", R"(P["a " Fn<1> ": x"])"},
      {"whitespace only", "  \n\t\r\n ", ""},
      {"empty", "", ""},
      {"line breaks of all kinds", "a\r\n\r\nb\rc\n", R"(P["a"] P["b c"])"},
      {"backslash at line end", "a\\\nb", R"(P["a" BR "b"])"},
  });
}

// The header fixes the number of columns, and later rows are fitted to it. With two columns, "| 1
// |" gets a second cell with empty text. With three, "1|2|3|4" loses its fourth value. A header
// and an alignment row of different widths make no table at all, and both lines stay paragraph
// text.
TEST(TMdParser, Tables) {
  // In the dump, L, C and R give the alignment and the star marks a header cell. A colon at the
  // right means R, colons at both ends mean C, and a plain "-" falls back to L. Body cells take
  // the alignment of their column.
  RunCases({
      {"alignment and short row", "| a | b |\n|:--|--:|\n| 1 |",
       R"(Table[THead[Cell<L*>["a"] Cell<R*>["b"]] TRow[Cell<L>["1"] Cell<R>[""]]])"},
      {"three columns", "a|b|c\n:-:|-|-:\n1|2|3|4\n\nafter",
       R"(Table[THead[Cell<C*>["a"] Cell<L*>["b"] Cell<R*>["c"]] TRow[Cell<C>["1"] Cell<L>["2"] Cell<R>["3"]]] P["after"])"},
      {"escaped pipe stays in the cell", "a | b\n-|-\nx \\| y | *z*",
       R"(Table[THead[Cell<L*>["a"] Cell<L*>["b"]] TRow[Cell<L>["x | y"] Cell<L>[I["z"]]]])"},
      {"empty alignment cell is left", "a|b\n-||\n", R"(Table[THead[Cell<L*>["a"] Cell<L*>["b"]]])"},
      {"bad alignment row", "a|b\n-|x", R"(P["a|b -|x"])"},
      {"header width must match", "a|b|c\n-|-", R"(P["a|b|c -|-"])"},
      {"row without pipe ends table", "a|b\n-|-\n1|2\nplain",
       R"(Table[THead[Cell<L*>["a"] Cell<L*>["b"]] TRow[Cell<L>["1"] Cell<L>["2"]]] P["plain"])"},
  });
}

// A list is loose when a blank line separates two items or two blocks within one item. A blank
// line that is followed by outdented text ends the list instead and leaves it tight. The start
// number comes from the first item alone, so "3." and then "7." gives OL3, and the eleven-digit
// number gives a start of 1.
TEST(TMdParser, Lists) {
  // Bullets -, * and + may be mixed in one list, while a change between bullet and number starts a
  // new list. Unlike a block quote, an item takes no unindented line as continuation: "- a\nb"
  // gives a list and then a paragraph.
  RunCases({
      {"tight", "- a\n- b", R"(UL[LI[P["a"]] LI[P["b"]]])"},
      {"loose between items", "- a\n\n- b", R"(UL loose[LI[P["a"]] LI[P["b"]]])"},
      {"loose inside item", "- a\n\n  b", R"(UL loose[LI[P["a"] P["b"]]])"},
      {"blank then outdented text ends list", "- a\n\nb", R"(UL[LI[P["a"]]] P["b"])"},
      {"marker kind may change", "- a\n* b\n+ c", R"(UL[LI[P["a"]] LI[P["b"]] LI[P["c"]]])"},
      {"paren ordered", "1) x", R"(OL1[LI[P["x"]]])"},
      {"start number", "3. x\n7. y", R"(OL3[LI[P["x"]] LI[P["y"]]])"},
      {"huge number starts at one", "99999999999. x", R"(OL1[LI[P["x"]]])"},
      {"other kind ends list", "- a\n1. b", R"(UL[LI[P["a"]]] OL1[LI[P["b"]]])"},
      {"nested", "- a\n  - b\n- c", R"(UL[LI[P["a"] UL[LI[P["b"]]]] LI[P["c"]]])"},
      {"indented items nest under the first", "- a\n  - b\n  - c", R"(UL[LI[P["a"] UL[LI[P["b"]] LI[P["c"]]]]])"},
      {"tab continuation", "1. a\n \tb", R"(OL1[LI[P["a b"]]])"},
      {"no lazy continuation", "- a\nb", R"(UL[LI[P["a"]]] P["b"])"},
      {"four spaces are no item", "    - a", R"(CodeBlock<>"- a")"},
      {"task boxes", "- [ ] open\n- [x] done\n- [X] Done",
       R"(UL[LI[P[Box< > "open"]] LI[P[Box<x> "done"]] LI[P[Box<x> "Done"]]])"},
      {"empty item", "- \n- a", R"(UL[LI[] LI[P["a"]]])"},
  });
}

// Definitions have to be complete before link texts are resolved: the last line redefines a label
// that is used one line earlier, and the link still gets the new target /v. Labels are stored in
// lower case, so [B] is found under "b" and [A] replaces [a].
TEST(TMdParser, LinkReferenceDefinitions) {
  TMdParser parser;
  auto root = parser.Parse(u"[a]: /u \"T\"\n[B]:  <my url>  \n[c]: /c 'x'\n\n[a] [b] [c]\n[A]: /v");
  // Four definitions leave three entries, because [a] and [A] share one key. This is an ASSERT
  // since the lookups by at() below rely on the entries being there.
  ASSERT_EQ(parser.LinkRefs().size(), 3u);
  EXPECT_EQ(parser.LinkRefs().at(u"a"), (TMdLinkRef{u"/v", u""}));  // the later definition replaces
  EXPECT_EQ(parser.LinkRefs().at(u"b"), (TMdLinkRef{u"my url", u""}));
  EXPECT_EQ(parser.LinkRefs().at(u"c"), (TMdLinkRef{u"/c", u""}));  // single quotes delimit no title
  EXPECT_EQ(DumpChildren(root.get()), R"(P[Link</v>["a"] " " Link<my url>["b"] " " Link</c>["c"]])");
  // A new parse on the same parser starts with an empty table, so definitions do not carry over
  // from one document to the next.
  parser.Parse(u"x");
  EXPECT_TRUE(parser.LinkRefs().empty());

  // Definitions are recognised only where a block could start at the outer level, not in code or
  // behind a quote marker. In "fence inside fence text" the backtick line is content of the tilde
  // fence. If it counted as a fence of its own, the definition of /w after the closing tildes
  // would be taken for code and [a] would stay text.
  RunCases({
      {"title", "[a]: /u \"T\"\n[a]", R"(P[Link</u|T>["a"]])"},
      {"not inside a fence", "```\n[a]: /u\n```\n[a]", R"(CodeBlock<>"[a]: /u" P["[a]"])"},
      {"fence inside fence text", "~~~\n```\n[a]: /u\n~~~\n[a]: /w\n[a]",
       R"(CodeBlock<>"```)"
       "\r\n"
       R"([a]: /u" P[Link</w>["a"]])"},
      {"four spaces skip", "    [a]: /u\n\n[a]", R"(CodeBlock<>"[a]: /u" P["[a]"])"},
      {"after quote marker", "> [a]: /u\n\n[a]", R"(Quote[P["[a]: /u"]] P["[a]"])"},
      {"empty label", "[ ]: /u", R"(P["[ ]: /u"])"},
      {"no destination", "[a]:", R"(P["[a]:"])"},
      {"footnote is no definition", "[^a]: /u", R"(FnDef<a>["/u"])"},
  });
}

// Quoted strings that stand side by side in a dump are separate text nodes. An escape makes a node
// of its own, so \*not\* gives three. Rows whose expected text contains a closing parenthesis
// followed by a quote use the raw string delimiter ~, as a plain raw string would end at that
// point.
TEST(TMdParser, InlineRules) {
  // Emphasis takes the first possible closer. "*a **b** c*" is read as "*a *", "*b*" and "* c*",
  // which gives three italic nodes and no bold one. References fall back step by step: with only
  // [r] defined, "[r][zz]" becomes a link for [r] and the text "[zz]". An image has no shortcut
  // form, so "![pic]" with a definition gives the text "!" and a link.
  RunCases({
      {"bold and italic", "**bold** and *it*", R"(P[B["bold"] " and " I["it"]])"},
      {"bold italic", "***x***", R"(P[BI["x"]])"},
      {"uneven run", "**x*", R"(P["*" I["x"]])"},
      {"no word boundary rule", "snake_case_name", R"(P["snake" I["case"] "name"])"},
      {"empty emphasis is text", "a **** b", R"(P["a **** b"])"},
      {"first closer wins", "*a **b** c*", R"(P[I["a "] I["b"] I[" c"]])"},
      {"emphasis nests", "**a *b* c**", R"(P[B["a " I["b"] " c"]])"},
      {"code span with backtick", "``a`b``", R"(P[Code"a`b"])"},
      {"code span strips one space", "`  a  `", R"(P[Code" a "])"},
      {"code span is not parsed", "`*x*`", R"(P[Code"*x*"])"},
      {"lone backtick", "`x", R"(P["`x"])"},
      {"escapes", "\\*not\\*", R"(P["*" "not" "*"])"},
      {"escape of other character", "\\a \\", R"(P["\a \"])"},
      {"link with title", "[a *b*](/u \"T\")", R"(P[Link</u|T>["a " I["b"]]])"},
      {"link in angle brackets", "[a](<my url>)", R"(P[Link<my url>["a"]])"},
      {"balanced parentheses", "[a](u(1))", R"(P[Link<u(1)>["a"]])"},
      {"spaces around destination", "[a]( /u   \"t\"  )", R"(P[Link</u|t>["a"]])"},
      {"broken destination", "[a](/u x)", R"~(P["[a](/u x)"])~"},
      {"links nest", "[a [b](v)](u)", R"(P[Link<u>["a " Link<v>["b"]]])"},
      {"undefined shortcut", "[foo]", R"(P["[foo]"])"},
      {"defined shortcut", "[foo]: /f\n\n[Foo] x", R"(P[Link</f>["Foo"] " x"])"},
      {"full reference", "[r]: /r\n\n[text][R]", R"(P[Link</r>["text"]])"},
      {"collapsed reference", "[r]: /r\n\n[r][]", R"(P[Link</r>["r"]])"},
      {"unknown full reference falls back to shortcut", "[r]: /r\n\n[r][zz]", R"(P[Link</r>["r"] "[zz]"])"},
      {"image", "![pic](i.png \"T\")", R"(P[Image<i.png|T>"pic"])"},
      {"image shortcut is no image", "![pic]", R"(P["![pic]"])"},
      {"image shortcut with definition", "[pic]: /p\n\n![pic]", R"(P["!" Link</p>["pic"]])"},
      {"image reference", "[p]: /p\n\n![alt *x*][p]", R"(P[Image</p>"alt *x*"])"},
      {"mail autolink", "<a@b.c>", R"(P[Link<mailto:a@b.c>["a@b.c"]])"},
      {"web autolink", "<https://x.y/z>", R"(P[Link<https://x.y/z>["https://x.y/z"]])"},
      {"angle text with space", "<a b@c>", R"(P[Tag"<a b@c>"])"},
      {"bare url and full stop", "see https://ex.com/a.",
       R"(P["see " Link<https://ex.com/a>["https://ex.com/a"] "."])"},
      {"bare url inside a word", "xhttps://a.bc/d)", R"~(P["x" Link<https://a.bc/d>["https://a.bc/d"] ")"])~"},
      {"bare url too short", "http://x", R"(P["http://x"])"},
      {"task box at start only", "a [ ] b", R"(P["a [ ] b"])"},
      {"task box in emphasis", "*[x] y*", R"(P[I[Box<x> "y"]])"},
      {"hard break", "a\\ b", R"(P["a" BR "b"])"},
      {"strike-through", "~~gone~~", R"(P[S["gone"]])"},
      {"strike-through nests", "~~a *b*~~", R"(P[S["a " I["b"]]])"},
      {"four tildes", "a ~~~~", R"(P["a ~~~~"])"},
      {"single tilde", "~a~", R"(P["~a~"])"},
      {"escaped closing is skipped", "~~a\\~~b~~", R"(P[S["a" "~" "~b"]])"},
      {"footnote reference", "x[^1]", R"(P["x" Fn<1>])"},
      {"inline html", "<b>bold</b>", R"(P[Tag"<b>" "bold" Tag"</b>"])"},
      {"html comment is text", "<!-- c -->", R"(P["<!-- c -->"])"},
      {"lone angle", "a < b", R"(P["a < b"])"},
      {"non-ascii text", "Grüße — *ok* 𝄞", R"(P["Grüße — " I["ok"] " 𝄞"])"},
      {"heading and cell inlines", "# *h*", R"(H1[I["h"]])"},
  });
}

// The same bracket and parenthesis rules must hold when opener and closer are far apart. In "long
// destination" the first closing parenthesis belongs to "(1)", and only the second one, more than
// 300 characters after the opener, ends the link. The last row has an opening bracket without a
// partner, which must not swallow the link behind it.
TEST(TMdParser, LongLinkTextsAndDestinationsResolveLikeShortOnes) {
  const std::string longText(300, 'w'), longUrl(300, 'u');
  RunCases({
      {"long link text", "[" + longText + " [in](v)](u)", "P[Link<u>[\"" + longText + " \" Link<v>[\"in\"]]]"},
      {"long destination", "[a](" + longUrl + "(1)) x", "P[Link<" + longUrl + "(1)>[\"a\"] \" x\"]"},
      {"long destination ends at space", "[a](" + longUrl + " \"t\")", "P[Link<" + longUrl + "|t>[\"a\"]]"},
      {"long unclosed bracket before a link", "[" + longText + " [b](c)", "P[\"[" + longText + " \" Link<c>[\"b\"]]"},
  });
}

// Containers: one level per block quote or list item; at the bound the markers stay paragraph text.
int QuoteDepth(const TMdNode* n, const TMdNode** innermost) {
  // Walks down as long as the sole child is a container. A list counts as one level although it
  // adds two nodes, the list and its item. For "> - x" the steps are quote (1) and list with item
  // (2), and innermost is then the item that holds the paragraph. Without any container the result
  // is 0 and innermost is the start node.
  int depth = 0;
  while (n->ChildCount() == 1 &&
         (n->GetChild(0)->NodeType() == ntBlockquote || n->GetChild(0)->NodeType() == ntUnorderedList ||
          n->GetChild(0)->NodeType() == ntOrderedList)) {
    n = n->GetChild(0);
    if (n->NodeType() != ntBlockquote) n = n->GetChild(0);  // the list item
    ++depth;
  }
  *innermost = n;
  return depth;
}

// Covers lifetime and ownership after a parse. The tree must stay usable once its parser is gone
// and a second tree of that parser has been freed, and it must accept removed, added and inserted
// nodes like a tree built by hand. At the end the tree is moved into a thread and freed there.
TEST(TMdParser, ParsedTreesOutliveTheParserAndMixWithNewNodes) {
  std::unique_ptr<TMdNode> root;
  {
    // At the end of this block the second document goes first and then the parser, in reverse
    // order of declaration. Only the first tree is left.
    TMdParser parser;
    root = parser.Parse(u"# a\n\npara *x*\n\n- item");
    std::unique_ptr<TMdNode> other = parser.Parse(u"other");  // a second document, freed first
  }
  ASSERT_EQ(root->ChildCount(), 3);
  // Takes out the heading, which moves the paragraph to index 0 and the list to 1. The rule
  // inserted at the front below moves them to 1 and 2, hence Items(2) for the list.
  root->Children().Delete(0);                    // a parsed node freed on its own
  // The tree owns the new node; the pointer returned is only for filling it.
  TMdNode* added = root->AddChild(ntParagraph);  // nodes made after the parse
  added->AddTextChild(u"later text that is long enough to live on the heap");
  root->Children().Insert(0, std::make_unique<TMdNode>(ntHorizontalRule, nullptr));
  EXPECT_EQ(mdtest::DumpChildren(root.get()),
            R"(HR P["para " I["x"]] UL[LI[P["item"]]] P["later text that is long enough to live on the heap"])");
  // A parsed node's child list grows after its parse has ended.
  for (int i = 0; i < 20; ++i) root->Children().Items(2)->AddChild(ntHorizontalRule);
  // One parsed item and the twenty rules added above make 21.
  EXPECT_EQ(root->Children().Items(2)->ChildCount(), 21);
  // The last owner may be another thread.
  std::thread([tree = std::move(root)]() mutable { tree.reset(); }).join();
}

// A parsed tree lives in its parse's store; what changes after the parse lives on the heap, and freeing the tree
// must free all of it (LeakSanitizer reports what is left, AddressSanitizer a text freed too early).
TEST(TMdParser, ParsedNodesTakeChangesAfterTheParse) {
  // The parser stays alive to the end here, while in the test before it goes first. Both orders
  // have to work.
  TMdParser parser;
  std::unique_ptr<TMdNode> root = parser.Parse(u"para [link](u \"t\")\n\n> quoted *x*");
  TMdNode* para = root->GetChild(0);
  TMdNode* text = para->GetChild(0);
  // The text goes from "para " to "para" and then to "ara". Source and target overlap in both
  // calls, so the old characters must not be released before the new ones are copied.
  text->SetText(text->Text().substr(0, 4));  // a text set to a part of itself, first from the store
  text->SetText(text->Text().substr(1));     // then from the heap
  TMdNode* link = para->GetChild(1);
  link->SetURL(u"https://example.com/later");
  // Sets the title to its own value, the same overlap as with the text above, but for a field that
  // only some nodes use.
  link->SetTitle(link->Title());
  TMdNode* quote = root->GetChild(1);
  quote->SetFootnoteId(u"a parsed node's first extra field after its parse");
  // Whole documents under a node of another parse and under a node made by hand.
  quote->Children().Add(parser.Parse(u"other *doc*"));
  // This tree mixes owners the other way round: a node made by hand holds a parsed document, which
  // in turn gets a text node added after its parse.
  auto byHand = std::make_unique<TMdNode>(ntDocument, nullptr);
  byHand->Children().Add(parser.Parse(u"third"));
  byHand->GetChild(0)->GetChild(0)->AddTextChild(u"added to a parsed paragraph after its parse");
  EXPECT_EQ(mdtest::DumpChildren(root.get()),
            R"(P["ara" Link<https://example.com/later|t>["link"]] Quote[P["quoted " I["x"]] Doc[P["other " I["doc"]]]])");
  EXPECT_EQ(quote->FootnoteId(), u"a parsed node's first extra field after its parse");
  EXPECT_EQ(mdtest::DumpChildren(byHand.get()), R"(Doc[P["third" "added to a parsed paragraph after its parse"]])");
  // Each tree holds nodes from more than one source, root from two parses and byHand from a parse
  // and from direct construction. Freeing one must leave the other intact.
  root.reset();
  byHand.reset();
}

// Without a bound, a parser that goes one call deeper for each container could exhaust the stack
// on such input. The depth must be exactly MaxNestingDepth, so both an earlier stop and a missing
// one fail.
TEST(TMdParser, BlockNestingIsBoundedOnAdversarialInput) {
  const size_t levels = 100'000;
  // Unit is repeated for each level. The mixed unit "> + " opens two containers, so that text asks
  // for 200,000 levels.
  struct TDeep {
    const char* Name;
    std::string Unit;
  };
  for (const TDeep& d :
       {TDeep{"quotes", ">"}, TDeep{"bullets", "- "}, TDeep{"ordered", "1. "}, TDeep{"mixed", "> + "}}) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += d.Unit;
    text += "x";
    TMdParser parser;
    auto root = parser.Parse(rtl::Utf8ToUtf16(text));
    const TMdNode* inner = nullptr;
    int depth = QuoteDepth(root.get(), &inner);
    EXPECT_EQ(depth, TMdParser::MaxNestingDepth) << d.Name;
    // Must be an ASSERT, as the next line reads child 0.
    ASSERT_EQ(inner->ChildCount(), 1) << d.Name;
    const TMdNode* para = inner->GetChild(0);
    EXPECT_EQ(para->NodeType(), ntParagraph) << d.Name;
    ASSERT_GE(para->ChildCount(), 1) << d.Name;
    // The rest of the markers is kept as the innermost paragraph's text.
    const std::u16string_view rest = para->GetChild(0)->Text();
    // The limit of 50,000 is deliberately loose, because the accepted markers use up a part of the
    // input that differs by unit. The shortest text has 100,001 characters, so most of it must
    // still be there. The final x shows that nothing was cut off at the end.
    EXPECT_GT(rest.size(), levels / 2) << d.Name;
    EXPECT_EQ(rest.back(), u'x') << d.Name;
  }
}

// The inline counterpart of the test above, with the same bound. The text is 100,000 opening
// brackets, an x and 100,000 closers "](u)", 500,001 characters in all, and each bracket has its
// partner.
TEST(TMdParser, InlineNestingIsBoundedOnAdversarialInput) {
  const size_t levels = 100'000;
  std::u16string text(levels, u'[');
  text += u"x";
  for (size_t i = 0; i < levels; ++i) text += u"](u)";
  TMdParser parser;
  auto root = parser.Parse(text);
  const TMdNode* n = root->GetChild(0);  // the paragraph
  int depth = 0;
  // Follows the first child from link to link. The walk ends at the node whose first child is no
  // link, which is the innermost link.
  while (n->ChildCount() >= 1 && n->GetChild(0)->NodeType() == ntLink) {
    n = n->GetChild(0);
    ++depth;
  }
  EXPECT_EQ(depth, TMdParser::MaxNestingDepth);
  // The innermost link keeps its content unparsed, as one text.
  ASSERT_EQ(n->ChildCount(), 1);
  EXPECT_EQ(n->GetChild(0)->NodeType(), ntText);
  // Two brackets in a row at the start show that further links were left as written and not
  // dropped.
  EXPECT_EQ(n->GetChild(0)->Text().substr(0, 2), u"[[");
}

// Input where a search for the closer from each opener to the end of the text would cost about
// 100,000 * 100,000 / 2 steps, or five billion. The tree itself must be plain: one paragraph with
// text nodes only.
TEST(TMdParser, UnclosedOpenersStayTextOnLongInput) {
  // Each text opens a construct at every position and never closes it; the whole run must stay one text.
  std::vector<std::u16string> texts;
  // The x in front keeps the text a paragraph. Without it, a run of backticks or tildes would open
  // a fence and a run of stars would be a rule.
  for (std::u16string unit : {u"[", u"<", u"`", u"*", u"_", u"~", u"![", u"[^", u"[a](", u"[a](("}) {
    std::u16string text = u"x";
    while (text.size() < 100'000) text += unit;
    texts.push_back(text);
  }
  // Backtick runs growing by one: no later run has the length of an earlier one or of any of its tails.
  std::u16string runs = u"x";
  // Run n adds n backticks and an x, so the total grows with the square of n and the loop ends
  // after 446 runs.
  for (size_t n = 1; runs.size() < 100'000; ++n) runs += std::u16string(n, u'`') + u"x";
  texts.push_back(runs);
  for (const std::u16string& text : texts) {
    TMdParser parser;
    auto root = parser.Parse(text);
    ASSERT_EQ(root->ChildCount(), 1);
    // The parser may split the text into several nodes. Joining them compares the content without
    // fixing where the splits fall.
    std::u16string joined;
    for (const TMdNode* t : root->GetChild(0)->Children()) {
      ASSERT_EQ(t->NodeType(), ntText);
      joined += t->Text();
    }
    // On a mismatch the first twelve characters are enough to tell which opener was repeated.
    EXPECT_EQ(joined, text) << rtl::Utf16ToUtf8(text.substr(0, 12));
  }
}

}  // namespace
}  // namespace zant::complib

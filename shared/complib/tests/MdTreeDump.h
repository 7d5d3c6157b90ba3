// Test helper: a compact text form of a Markdown tree that also checks every parent link on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Zant.CompLib.Markdown.Types.h"
#include "rtl/Strings.h"

namespace zant::complib::mdtest {

// Builds a one-line text of a Markdown tree, so a test can compare a whole tree with one string.
// Dump chooses the form by node type; for containers it calls DumpChildren, which calls Dump for
// each child, so the text grows depth first. Quotes inside a text are not escaped.
inline std::string Q(std::u16string_view s) { return "\"" + rtl::Utf16ToUtf8(s) + "\""; }

// Declared ahead because DumpChildren and Dump call each other.
inline std::string Dump(const TMdNode* n);

inline std::string DumpChildren(const TMdNode* n) {
  std::string out;
  for (const TMdNode* c : n->Children()) {
    // A non-fatal check: a wrong parent fails the test, but the dump still runs to its end. The
    // number in the message is the parent's node type.
    EXPECT_EQ(c->Parent(), n) << "parent link broken below " << static_cast<int>(n->NodeType());
    if (!out.empty()) out += ' ';
    out += Dump(c);
  }
  return out;
}

// Text "x" -> "x"; containers -> Name[children]; attributes in <...>.
inline std::string Dump(const TMdNode* n) {
  // Children are visited only when box is called, so those of a leaf form such as CodeBlock or
  // Image are neither printed nor checked.
  auto box = [&](std::string head) { return head + "[" + DumpChildren(n) + "]"; };
  auto u8 = [](std::u16string_view s) { return rtl::Utf16ToUtf8(s); };
  auto align = [&] {
    // Any alignment other than left or centre prints as R; a centred header cell gives Cell<C*>.
    std::string a = n->Align() == mdaLeft ? "L" : n->Align() == mdaCenter ? "C" : "R";
    return a + (n->IsHeader() ? "*" : "");
  };
  switch (n->NodeType()) {
    case ntDocument:
      return box("Doc");
    case ntHeading:
      return box("H" + std::to_string(n->HeadingLevel()));
    case ntParagraph:
      return box("P");
    case ntBlockquote:
      return box("Quote");
    case ntCodeBlock:
      return "CodeBlock<" + u8(n->Language()) + ">" + Q(n->Text());
    case ntOrderedList:
      return box("OL" + std::to_string(n->ListStart()) + (n->IsLoose() ? " loose" : ""));
    case ntUnorderedList:
      return box(std::string("UL") + (n->IsLoose() ? " loose" : ""));
    case ntListItem:
      return box("LI");
    case ntTable:
      return box("Table");
    case ntTableRow:
      return box(n->IsHeader() ? "THead" : "TRow");
    case ntTableCell:
      return box("Cell<" + align() + ">");
    case ntHorizontalRule:
      return "HR";
    case ntHTMLBlock:
      return "HTML" + Q(n->Text());
    case ntFootnoteDefinition:
      return box("FnDef<" + u8(n->FootnoteId()) + ">");
    case ntText:
      return Q(n->Text());
    case ntBold:
      return box("B");
    case ntItalic:
      return box("I");
    case ntBoldItalic:
      return box("BI");
    case ntStrikethrough:
      return box("S");
    case ntInlineCode:
      return "Code" + Q(n->Text());
    case ntLink:
      // The bar appears only with a title: Link<u|t>["x"] against Link<u>["x"].
      return box("Link<" + u8(n->URL()) + (n->Title().empty() ? "" : "|" + u8(n->Title())) + ">");
    case ntImage:
      return "Image<" + u8(n->URL()) + (n->Title().empty() ? "" : "|" + u8(n->Title())) + ">" + Q(n->Text());
    case ntLineBreak:
      return "BR";
    case ntCheckbox:
      return n->Checked() ? "Box<x>" : "Box< >";
    case ntFootnoteRef:
      return "Fn<" + u8(n->FootnoteId()) + ">";
    case ntInlineHTML:
      return "Tag" + Q(n->Text());
  }
  return "?";
}

}  // namespace zant::complib::mdtest

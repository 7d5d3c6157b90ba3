// XML documents over pugixml that are written back with the encoding, BOM, declaration and line ends they were read with.
#include "rtl/Xml.h"

#include <algorithm>
#include <optional>

namespace rtl {
namespace {

// Loads XML into a pugixml tree and writes it back in the form it was read in. The loaders pass
// UTF-8 text through Parse, then CaptureTopLevelSpace stores the white space between top-level
// nodes, keyed by node handle, because the tree has no place for it. XmlToString puts both
// together again for a loaded document, while a document built in code is indented on a copy
// instead. Inside the root nothing extra is stored: parse_ws_pcdata keeps white-space-only text as
// nodes. Parsing turns CR LF into LF, so ToCrLf restores it on output.
constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class TStringWriter : public pugi::xml_writer {
 public:
  explicit TStringWriter(std::string& out) : FOut(out) {}
  void write(const void* data, size_t size) override { FOut.append(static_cast<const char*>(data), size); }

 private:
  std::string& FOut;
};

void Locate(std::string_view text, size_t offset, size_t& line, size_t& column) {
  // A parse error can lie at the very end of the text; the clamp keeps both loops inside it.
  offset = std::min(offset, text.size());
  line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  column = 1;
  for (size_t i = lineStart; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
}

size_t SpanSpace(std::string_view t, size_t pos) {
  while (pos < t.size() && IsSpace(t[pos])) ++pos;
  return pos;
}

// End of the top-level markup at pos when it is of the given node type, or nullopt.
std::optional<size_t> EndOfTopLevelNode(std::string_view t, size_t pos, pugi::xml_node_type type) {
  auto rest = t.substr(pos);
  auto findEnd = [&](std::string_view close) -> std::optional<size_t> {
    size_t e = t.find(close, pos);
    if (e == std::string_view::npos) return std::nullopt;
    return e + close.size();
  };
  switch (type) {
    case pugi::node_declaration:
      if (rest.substr(0, 5) != "<?xml") return std::nullopt;
      return findEnd("?>");
    case pugi::node_pi:
      if (rest.substr(0, 2) != "<?") return std::nullopt;
      return findEnd("?>");
    case pugi::node_comment:
      if (rest.substr(0, 4) != "<!--") return std::nullopt;
      return findEnd("-->");
    // A '>' ends the DOCTYPE only outside quotes and outside the [...] subset. In <!DOCTYPE a
    // [<!ENTITY b "x>y">]> the first '>' is quoted and the second is at depth 1, so the third one
    // is taken.
    case pugi::node_doctype: {
      if (rest.substr(0, 9) != "<!DOCTYPE") return std::nullopt;
      int depth = 0;
      char quote = 0;
      for (size_t i = pos + 9; i < t.size(); ++i) {
        char c = t[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          return i + 1;
        }
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Start of the top-level markup that ends at end when it is of the given node type (after the root), or nullopt.
std::optional<size_t> StartOfTrailingNode(std::string_view t, size_t end, pugi::xml_node_type type) {
  auto head = t.substr(0, end);
  auto endsWith = [&](std::string_view s) { return head.size() >= s.size() && head.substr(head.size() - s.size()) == s; };
  std::string_view open, close;
  if (type == pugi::node_comment) {
    open = "<!--";
    close = "-->";
  } else if (type == pugi::node_pi) {
    open = "<?";
    close = "?>";
  } else {
    // Other node types are not located backwards; the caller then gives up on the whole capture.
    return std::nullopt;
  }
  if (!endsWith(close)) return std::nullopt;
  size_t s = head.rfind(open, head.size() - close.size());
  if (s == std::string_view::npos) return std::nullopt;
  return s;
}

// Records the white space around the top-level nodes, which pugixml does not keep. Gives up (leaving the defaults)
// when the text does not line up with the parsed nodes.
bool CaptureTopLevelSpace(std::string_view t, const pugi::xml_document& doc,
                          std::vector<std::pair<pugi::xml_node, std::string>>& leading, std::string& trailing) {
  // Works from both ends towards the root, so the end of the root element never has to be found in
  // the text. For "<!--x-->\n<a/>\n\n<?p?>\n" the forward pass stores "" and "\n", the backward
  // pass stores "\n\n" for the instruction, and the final "\n" becomes trailing.
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node n : doc.children()) nodes.push_back(n);
  size_t root = 0;
  while (root < nodes.size() && nodes[root].type() != pugi::node_element) ++root;
  if (root == nodes.size()) return false;

  std::vector<std::string> space(nodes.size());
  size_t pos = 0;
  for (size_t i = 0; i < root; ++i) {
    size_t start = SpanSpace(t, pos);
    space[i].assign(t.substr(pos, start - pos));
    auto end = EndOfTopLevelNode(t, start, nodes[i].type());
    if (!end) return false;
    pos = *end;
  }
  size_t rootStart = SpanSpace(t, pos);
  space[root].assign(t.substr(pos, rootStart - pos));

  size_t end = t.size();
  while (end > rootStart && IsSpace(t[end - 1])) --end;
  std::string tail(t.substr(end));
  for (size_t i = nodes.size() - 1; i > root; --i) {
    auto start = StartOfTrailingNode(t, end, nodes[i].type());
    // A match at or before the root's start means text and nodes have gone out of step.
    if (!start || *start <= rootStart) return false;
    size_t gap = *start;
    while (gap > rootStart && IsSpace(t[gap - 1])) --gap;
    space[i].assign(t.substr(gap, *start - gap));
    end = gap;
  }

  // The outputs are written only once every node has been matched, so an early return leaves them
  // empty, which XmlToString takes as "nothing captured".
  leading.clear();
  for (size_t i = 0; i < nodes.size(); ++i) leading.emplace_back(nodes[i], std::move(space[i]));
  trailing = std::move(tail);
  return true;
}

// Puts each child element of an element that holds only elements on its own line, two spaces deeper.
void Indent(pugi::xml_node parent, size_t depth) {
  // Text or CDATA among the children makes white space significant, so such an element gets no new
  // text nodes. Its child elements are still visited.
  bool onlyElements = true;
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element && child.type() != pugi::node_comment && child.type() != pugi::node_pi)
      onlyElements = false;
  }
  for (pugi::xml_node child : parent.children()) {
    // The document node adds no level: the root gets depth 0 and its children are indented by two
    // spaces.
    if (child.type() == pugi::node_element) Indent(child, parent.type() == pugi::node_document ? depth : depth + 1);
  }
  // An element without children is left alone, since an added text node would turn "<a/>" into an
  // open and a close tag.
  if (parent.type() == pugi::node_document || !onlyElements || !parent.first_child()) return;
  const std::string inner = "\n" + std::string(2 * (depth + 1), ' ');
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    parent.insert_child_before(pugi::node_pcdata, child).set_value(inner.c_str());
  }
  parent.append_child(pugi::node_pcdata).set_value(("\n" + std::string(2 * depth, ' ')).c_str());
}

// Adds a CR only where an LF lacks one, so existing pairs are not doubled: "a\nb\r\nc" becomes
// "a\r\nb\r\nc".
std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

// The tree lives on the heap, so moving a TXmlDocument leaves it at its address and the node
// handles in FLeadingSpace stay valid. A moved-from object has no tree, and Doc() must not be
// called on it.
TXmlDocument::TXmlDocument() : FDoc(std::make_unique<pugi::xml_document>()) {}
TXmlDocument::TXmlDocument(TXmlDocument&&) noexcept = default;
TXmlDocument& TXmlDocument::operator=(TXmlDocument&&) noexcept = default;
TXmlDocument::~TXmlDocument() = default;

namespace {

// Shared by both loaders; where is put into the error message after "Invalid XML". The result
// still counts as new, because only the loaders, as friends, can clear FNew.
TXmlDocument Parse(std::string_view text, const std::string& where, TTextEncoding encoding) {
  TXmlDocument document;
  // UTF-8 is forced because the text has already been converted: a file read as UTF-16 may still
  // declare "utf-16", which must not steer the parser.
  pugi::xml_parse_result result =
      document.Doc().load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    size_t offset = result.offset < 0 ? 0 : static_cast<size_t>(result.offset);
    size_t line = 0, column = 0;
    Locate(text, offset, line, column);
    throw EXmlError("Invalid XML" + where + " at line " + std::to_string(line) + ", column " + std::to_string(column) +
                        ": " + result.description(),
                    line, column, offset);
  }
  document.SetEncoding(encoding);
  size_t lf = text.find('\n');
  document.SetCrLf(lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r');
  return document;
}

}  // namespace

TXmlDocument XmlLoadString(std::string_view text) {
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  // The BOM goes before parsing, so that error offsets and the top-level scan both start at the
  // first real character.
  if (bom) text.remove_prefix(3);
  TXmlDocument document = Parse(text, "", bom ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8);
  document.FNew = false;
  CaptureTopLevelSpace(text, document.Doc(), document.FLeadingSpace, document.FTrailingSpace);
  return document;
}

TXmlDocument XmlLoadFile(const std::string& path, int64_t maxBytes) {
  TTextFile file = ReadTextFile(path, maxBytes);
  TXmlDocument document = Parse(file.Text, " in \"" + path + "\"", file.Encoding);
  document.FNew = false;
  // The result may be ignored: without captured space, XmlToString separates the nodes with plain
  // line ends.
  CaptureTopLevelSpace(file.Text, document.Doc(), document.FLeadingSpace, document.FTrailingSpace);
  return document;
}

std::string XmlToString(const TXmlDocument& document) {
  const pugi::xml_document& doc = document.Doc();
  std::string out;
  TStringWriter writer(out);
  if (document.IsNew()) {
    if (doc.first_child().type() != pugi::node_declaration) {
      bool utf16 = document.Encoding() == TTextEncoding::Utf16LE || document.Encoding() == TTextEncoding::Utf16BE;
      // Names the encoding the file will have. The returned string is UTF-8 even then; XmlSaveFile
      // passes the encoding on to the writer.
      out += utf16 ? "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n" : "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    }
    // Indenting a copy with white-space nodes and writing it raw gives the same form ("<a/>") a reloaded
    // document is written in, so a saved new document round-trips unchanged.
    pugi::xml_document copy;
    copy.reset(doc);
    Indent(copy, 0);
    for (pugi::xml_node node : copy.children()) {
      node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
      out += '\n';
    }
    return document.CrLf() ? ToCrLf(out) : out;
  }

  const std::string lineEnd = document.CrLf() ? "\r\n" : "\n";
  bool first = true;
  for (pugi::xml_node node : doc.children()) {
    const std::string* space = nullptr;
    // Nodes added since loading have no entry and are set off with a line end, unless they come
    // first. A comment appended to a loaded "<a/>\n" therefore goes on its own line.
    for (const auto& [known, ws] : document.FLeadingSpace) {
      if (known == node) {
        space = &ws;
        break;
      }
    }
    if (space != nullptr)
      out += *space;
    else if (!first)
      out += lineEnd;
    first = false;
    std::string part;
    TStringWriter partWriter(part);
    node.print(partWriter, "", pugi::format_raw, pugi::encoding_utf8);
    // Only the node's own text needs its CRs restored; the captured space was copied from the
    // source text and still has them.
    out += document.CrLf() ? ToCrLf(part) : part;
  }
  // Emptiness of FLeadingSpace, not of FTrailingSpace, tells whether the capture worked, so a file
  // read without a final line break is written without one.
  out += document.FLeadingSpace.empty() ? lineEnd : document.FTrailingSpace;
  return out;
}

void XmlSaveFile(const TXmlDocument& document, const std::string& path) {
  WriteTextFileAtomic(path, XmlToString(document), document.Encoding());
}

}  // namespace rtl

// The Markdown parser: line splitting, link reference definitions, the block rules and the inline rules.
#include "Zant.CompLib.Markdown.Parser.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zant::complib {

namespace {

using sv = std::u16string_view;
constexpr size_t npos = sv::npos;

// Lines are views into the text being parsed: block quotes and list items strip prefixes, never copy.
bool IsWs(char16_t c) { return c <= 32; }

// White space here is IsWs: any code unit up to 32, so tabs and control characters go too, while a
// no-break space (160) stays. The result is a view into the same characters, empty when the line
// is all white space.
sv TrimLeft(sv s) {
  size_t i = 0;
  while (i < s.size() && IsWs(s[i])) ++i;
  return s.substr(i);
}

sv TrimRight(sv s) {
  size_t n = s.size();
  while (n > 0 && IsWs(s[n - 1])) --n;
  return s.substr(0, n);
}

sv Trim(sv s) { return TrimRight(TrimLeft(s)); }

bool IsBlank(sv line) { return TrimLeft(line).empty(); }

// Counts characters, not columns: a tab adds one here, whereas StripColumns counts it as four.
size_t Indent(sv line) { return line.size() - TrimLeft(line).size(); }

// substr clamps to the length of s, so a string shorter than the prefix compares unequal and needs
// no length check.
bool StartsWith(sv s, sv prefix) { return s.substr(0, prefix.size()) == prefix; }

bool StartsWithFourSpaces(sv line) { return StartsWith(line, u"    "); }

// Folds A to Z alone, so link labels that differ in the case of a non-ASCII letter stay different
// labels.
char16_t LowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

void AssignLower(std::u16string& out, sv s) {
  out.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = LowerAscii(s[i]);
}

// Folds the case of s but not of the prefix, so asciiPrefix must be given in lower case or it
// can't match.
bool StartsWithIgnoringCase(sv s, std::string_view asciiPrefix) {
  if (s.size() < asciiPrefix.size()) return false;
  for (size_t i = 0; i < asciiPrefix.size(); ++i)
    if (LowerAscii(s[i]) != static_cast<char16_t>(asciiPrefix[i])) return false;
  return true;
}

// True for an empty string as well, which is why FinishParagraph tests for emptiness before it
// asks.
bool AllOf(sv s, char16_t c) {
  return std::all_of(s.begin(), s.end(), [c](char16_t x) { return x == c; });
}

// Accepts CR, LF and CRLF. A terminator at the very end opens no further line: "a\r\nb\n" gives
// "a" and "b". The views point into text, which has to outlive them.
std::vector<sv> SplitLines(sv text) {
  std::vector<sv> lines;
  lines.reserve(text.size() / 32 + 1);
  size_t start = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    char16_t c = text[j];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(text.substr(start, j - start));
    // Steps over the LF of a CRLF pair. Taken separately, it would yield an additional blank line
    // after each line, and a blank line ends a paragraph.
    if (c == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    start = j + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// ---- line classifiers --------------------------------------------------------------------------------------

struct TFence {
  char16_t Ch = 0;
  size_t Run = 0;
  sv Info;
};

// Fills f only when it returns true. For "~~~~ cpp" the result is Ch '~', Run 4 and Info "cpp";
// Info is a view into the line.
bool IsFenceLine(sv line, TFence& f) {
  sv t = TrimLeft(line);
  if (t.size() < 3 || (t[0] != '`' && t[0] != '~')) return false;
  size_t n = 0;
  while (n < t.size() && t[n] == t[0]) ++n;
  if (n < 3) return false;
  f = {t[0], n, Trim(t.substr(n))};
  return true;
}

// A backtick fence whose info string holds a backtick is an inline code span, not a fence.
bool IsOpeningFence(sv line, TFence& f) { return IsFenceLine(line, f) && !(f.Ch == '`' && f.Info.find(u'`') != npos); }

// The closer must repeat the opening character at least as many times and carry nothing after it.
// Inside a fence opened with four backticks, a line of three is therefore content.
bool IsClosingFence(sv line, const TFence& open) {
  TFence f;
  return IsFenceLine(line, f) && f.Ch == open.Ch && f.Run >= open.Run && f.Info.empty();
}

// Spaces between the marks are allowed, so "* * *" counts, and so it also looks like a list item;
// TryBlockRule has to ask this question first.
bool IsThematicBreak(sv line) {
  sv u = Trim(line);
  if (u.size() < 3) return false;
  char16_t c = u[0];
  if (c != '*' && c != '-' && c != '_') return false;
  size_t count = 0;
  for (char16_t x : u) {
    if (x == c)
      ++count;
    else if (x != ' ')
      return false;
  }
  // The marks are counted apart from the length: "- -" is three characters long but holds two
  // marks and is refused.
  return count >= 3;
}

size_t HashRun(sv t) {
  size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  return n;
}

// Expects a line already trimmed on the left. One to six hashes must be followed by a space or the
// end of the line, so "#" alone is a heading and "#tag" is not. The length comparison comes first
// to keep t[n] in range.
bool IsAtxOpener(sv t) {
  size_t n = HashRun(t);
  return n >= 1 && n <= 6 && (n == t.size() || t[n] == ' ');
}

struct TListItemLine {
  bool Ordered = false;
  // Stays 1 for bullets and for numbers that don't fit in an int32_t.
  int32_t Start = 1;
  // Index in the untrimmed line where the item's content begins, past the indent, the marker and
  // one space.
  size_t ContentOffset = 0;
};

// Fills it only when it returns true. For "  12. x" the indent is 2 and there are two digits, so
// ContentOffset is 2 + 2 + 2 = 6, the index of "x".
bool IsListItemLine(sv line, TListItemLine& it) {
  sv t = TrimLeft(line);
  size_t indent = line.size() - t.size();
  if (indent >= 4 || t.empty()) return false;
  if ((t[0] == '*' || t[0] == '+' || t[0] == '-') && t.size() >= 2 && t[1] == ' ') {
    it = {false, 1, indent + 2};
    return true;
  }
  size_t d = 0;
  while (d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
  // The length test guarantees that both the delimiter and the space after it exist before they
  // are read.
  if (d == 0 || d + 1 >= t.size() || (t[d] != '.' && t[d] != ')') || t[d + 1] != ' ') return false;
  int64_t value = 0;
  // Stops as soon as the value passes INT32_MAX, so a digit string of any length can't overflow
  // the 64-bit accumulator.
  for (size_t k = 0; k < d && value <= INT32_MAX; ++k) value = value * 10 + (t[k] - '0');
  it = {true, value <= INT32_MAX ? static_cast<int32_t>(value) : 1, indent + d + 2};
  return true;
}

// Removes leading white space worth up to maxColumns (a space is one column, a tab four).
sv StripColumns(sv line, size_t maxColumns) {
  size_t j = 0, columns = 0;
  // The budget is checked before a character is taken, so a tab goes whole even when fewer than
  // four columns remain: with maxColumns 2, one leading tab is removed entirely.
  while (j < line.size() && columns < maxColumns && (line[j] == ' ' || line[j] == '\t')) {
    columns += line[j] == ' ' ? 1 : 4;
    ++j;
  }
  return line.substr(j);
}

// Reads one line such as [Foo]: /u "T" into label "foo", URL "/u" and title "T". The outputs are
// written only on success.
bool ParseLinkRefDef(sv line, std::u16string& label, TMdLinkRef& ref) {
  sv t = TrimLeft(line);
  // "[^" opens a footnote definition, which has the same "]:" shape and is left for
  // FootnoteDefinition.
  if (t.empty() || t[0] != '[' || StartsWith(t, u"[^")) return false;
  size_t close = t.find(u"]:");
  if (close == npos || close < 1) return false;
  sv lab = Trim(t.substr(1, close - 1));
  if (lab.empty()) return false;
  sv rest = Trim(t.substr(close + 2));
  if (rest.empty()) return false;
  sv url;
  // Angle brackets let the URL contain spaces; without them it ends at the first space.
  if (rest[0] == '<') {
    size_t gt = rest.find(u'>');
    if (gt == npos) return false;
    url = rest.substr(1, gt - 1);
    rest = Trim(rest.substr(gt + 1));
  } else {
    size_t space = rest.find(u' ');
    url = rest.substr(0, space);
    rest = space == npos ? sv{} : Trim(rest.substr(space + 1));
  }
  sv title;
  // A title needs double quotes at both ends. Other text after the URL is ignored and doesn't void
  // the definition.
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') title = rest.substr(1, rest.size() - 2);
  // Stored in lower case because FindRef folds the label it looks up in the same way.
  AssignLower(label, lab);
  ref.URL.assign(url);
  // The caller reuses ref from line to line, so assigning an empty title also clears the one left
  // by the previous definition.
  ref.Title.assign(title);
  return true;
}

// Pipe-table row cells: outer pipes dropped, "\\|" kept as a pipe inside its cell, each cell trimmed. The cells
// go into the first entries of cells (reused from row to row); returns their count.
size_t SplitRow(sv line, std::vector<std::u16string>& cells) {
  sv s = Trim(line);
  if (!s.empty() && s.front() == '|') s.remove_prefix(1);
  if (!s.empty() && s.back() == '|') s.remove_suffix(1);
  if (s.empty()) return 0;
  size_t count = 0;
  // Hands out the next cell, growing the vector only when a row is wider than those before it.
  // Growing can move the strings, so a pointer to an earlier cell must not be used after this
  // call.
  auto next = [&]() -> std::u16string& {
    if (count == cells.size()) cells.emplace_back();
    std::u16string& cell = cells[count++];
    cell.clear();
    return cell;
  };
  auto trim = [](std::u16string& cell) {
    cell.resize(TrimRight(cell).size());
    cell.erase(0, cell.size() - TrimLeft(cell).size());
  };
  std::u16string* cell = &next();
  for (size_t j = 0; j < s.size(); ++j) {
    if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '|') {
      *cell += u'|';
      ++j;
    } else if (s[j] == '|') {
      // The finished cell is trimmed before next() runs, because next() may reallocate the vector
      // that the pointer refers to.
      trim(*cell);
      cell = &next();
    } else {
      *cell += s[j];
    }
  }
  trim(*cell);
  return count;
}

// Succeeds when the cells hold nothing but dashes and colons, leaving one alignment per column in
// aligns. The cells vector is only working space here, and its previous contents are lost.
bool AlignmentRow(sv line, std::vector<TMdTextAlign>& aligns, std::vector<std::u16string>& cells) {
  aligns.clear();
  const size_t count = SplitRow(line, cells);
  for (size_t k = 0; k < count; ++k) {
    const std::u16string& c = cells[k];
    if (c.find_first_not_of(u"-:") != npos) return false;
    bool starts = !c.empty() && c.front() == ':';
    bool ends = !c.empty() && c.back() == ':';
    // ":-:" centres, "--:" aligns right, and both ":--" and "---" give left.
    aligns.push_back(starts && ends ? mdaCenter : ends ? mdaRight : mdaLeft);
  }
  return !aligns.empty();
}

// Entries must be lower case, since StartsWithIgnoringCase folds only the text it is given.
constexpr std::array<std::string_view, 16> kHtmlBlockTags = {
    "address", "article", "aside",    "blockquote", "details", "dialog", "dd",   "div",
    "dl",      "dt",      "fieldset", "figcaption", "figure",  "footer", "form", "header"};

bool IsHtmlBlockStart(sv t) {
  if (t.empty() || t[0] != '<') return false;
  // Skips an optional slash, so a closing tag such as "</div>" starts a block too.
  sv after = t.substr(t.size() >= 2 && t[1] == '/' ? 2 : 1);
  for (std::string_view tag : kHtmlBlockTags)
    if (StartsWithIgnoringCase(after, tag)) return true;
  return false;
}

void AppendJoined(std::u16string& out, sv part, sv separator) {
  if (!out.empty()) out += separator;
  out += part;
}

}  // namespace

// ---- parser ------------------------------------------------------------------------------------------------

TMdParser::TMdParser() = default;
TMdParser::~TMdParser() = default;

// Runs three passes in a fixed order: collect the link definitions, build the block tree, then
// turn the text of leaf blocks into inline nodes. Blank input gives a document node without
// children.
std::unique_ptr<TMdNode> TMdParser::Parse(std::u16string_view aMarkdown) {
  // Definitions from an earlier Parse call must not resolve references in this text.
  FLinkRefs.clear();
  TMdNodeArenaScope arena;
  std::unique_ptr<TMdNode> root = TMdNode::NewStoredRoot(ntDocument);
  // Containers below the bound take their lines from one list per level (see ParseBlockquote, ParseList).
  if (FLineScratch.size() < MaxNestingDepth) FLineScratch.resize(MaxNestingDepth);
  if (Trim(aMarkdown).empty()) return root;
  TLines lines = SplitLines(aMarkdown);
  // Comes before both other passes: definition lines must not turn into paragraphs, and a
  // reference may stand earlier in the text than its definition.
  CollectLinkRefs(lines);
  BlockLoop(lines, root.get(), 0);
  InlinePass(root.get());
  return root;
}

// Moves definitions from lines to FLinkRefs, compacting the list in place. kept never runs ahead
// of the line being read, so no unread line is overwritten.
void TMdParser::CollectLinkRefs(TLines& lines) {
  std::u16string label;
  TMdLinkRef ref;
  TFence open;
  bool inFence = false;
  size_t kept = 0;
  for (sv line : lines) {
    bool keep = true;
    // Lines inside a fence are code, so something there that looks like a definition is kept as
    // text. A fence that never closes protects everything to the end.
    if (inFence) {
      if (IsClosingFence(line, open)) inFence = false;
    } else if (IsOpeningFence(line, open)) {
      inFence = true;
    } else if (!StartsWithFourSpaces(line) && ParseLinkRefDef(line, label, ref)) {
      // When a label is defined twice, the later definition replaces the earlier one.
      FLinkRefs.insert_or_assign(label, ref);
      keep = false;
    }
    if (keep) lines[kept++] = line;
  }
  lines.resize(kept);
}

namespace {

// Turns the pending lines into one paragraph, or into a heading when the last of them is an
// underline, and leaves pending empty. With "Title" and "---" pending, the level is 2 and only
// "Title" becomes text.
void FinishParagraph(std::vector<sv>& pending, TMdNode* parent, std::u16string& text) {
  if (pending.empty()) return;
  int level = 0;
  // An underline needs text above it; a lone "===" stays a paragraph.
  if (pending.size() >= 2) {
    sv u = Trim(pending.back());
    if (!u.empty() && AllOf(u, '='))
      level = 1;
    else if (!u.empty() && AllOf(u, '-'))
      level = 2;
  }
  size_t count = level ? pending.size() - 1 : pending.size();
  // Starts at count to allow for the joining spaces. Trimming can only shorten the lines, so the
  // sum is an upper bound and the string grows at most once.
  size_t length = count;
  for (size_t k = 0; k < count; ++k) length += pending[k].size();
  text.clear();
  text.reserve(length);
  for (size_t k = 0; k < count; ++k) {
    if (k) text += u' ';
    text += Trim(pending[k]);
  }
  TMdNode* node = parent->AddChild(level ? ntHeading : ntParagraph);
  if (level) node->SetHeadingLevel(level);
  node->AddTextChild(text);
  pending.clear();
}

// Decides whether a line ends the pending paragraph without a blank line between them. On true,
// BlockLoop flushes the paragraph and offers the same line to TryBlockRule.
bool CanInterrupt(sv line, bool containersAllowed) {
  sv t = TrimLeft(line);
  if (t.empty()) return false;
  // Only headings, quotes, fences and list items interrupt, and each starts with one of these.
  const char16_t c = t[0];
  if (c != '#' && c != '>' && c != '`' && c != '~' && c != '*' && c != '+' && c != '-' && (c < '0' || c > '9'))
    return false;
  // A "---" under text must stay with the paragraph, where FinishParagraph reads it as a heading
  // underline.
  if (IsThematicBreak(line)) return false;
  if (IsAtxOpener(t)) return true;
  // At the nesting bound quotes and lists aren't opened, so their markers must not break a
  // paragraph either.
  if (t[0] == '>') return containersAllowed;
  TFence f;
  if (IsOpeningFence(line, f)) return true;
  TListItemLine it;
  // An ordered item interrupts only when it starts at 1, so a wrapped sentence whose next line
  // begins with "1984. " remains one paragraph.
  return containersAllowed && IsListItemLine(line, it) && (!it.Ordered || it.Start == 1);
}

// This and the block rules below share a contract: return i unchanged, with nothing added to
// parent, when the rule doesn't apply; otherwise add the node and return the index of the first
// line not consumed.
size_t AtxHeading(const std::vector<sv>& lines, size_t i, TMdNode* parent) {
  sv t = TrimLeft(lines[i]);
  if (!IsAtxOpener(t)) return i;
  size_t level = HashRun(t);
  sv text = Trim(t.substr(level));
  while (!text.empty() && text.back() == '#') {
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    text = TrimRight(text);
  }
  TMdNode* node = parent->AddChild(ntHeading);
  node->SetHeadingLevel(static_cast<int32_t>(level));
  node->AddTextChild(text);
  return i + 1;
}

size_t FencedCode(const std::vector<sv>& lines, size_t i, TMdNode* parent, std::u16string& text) {
  TFence open;
  if (!IsOpeningFence(lines[i], open)) return i;
  text.clear();
  size_t k = i + 1;
  // The content lines are taken as they stand, indentation included, and a fence without a closer
  // runs to the end of the list.
  for (; k < lines.size() && !IsClosingFence(lines[k], open); ++k) AppendJoined(text, lines[k], u"\r\n");
  TMdNode* node = parent->AddChild(ntCodeBlock);
  node->SetText(text);
  node->SetLanguage(open.Info);
  // Steps past the closing fence, or stays at the end when there was none.
  return k < lines.size() ? k + 1 : k;
}

// "[^1]: note" has its "]:" at index 3, giving the id "1". Following lines that begin with two
// spaces continue the note and are joined with single spaces.
size_t FootnoteDefinition(const std::vector<sv>& lines, size_t i, TMdNode* parent, std::u16string& text) {
  sv t = TrimLeft(lines[i]);
  if (!StartsWith(t, u"[^")) return i;
  size_t close = t.find(u"]:");
  // A close at index 2 would mean an empty id, which is not a definition.
  if (close == npos || close <= 2) return i;
  text.assign(Trim(t.substr(close + 2)));
  size_t k = i + 1;
  for (; k < lines.size(); ++k) {
    sv line = lines[k];
    if (IsBlank(line) || line.size() < 2 || line[0] != ' ' || line[1] != ' ') break;
    text += u' ';
    text += Trim(line.substr(2));
  }
  TMdNode* node = parent->AddChild(ntFootnoteDefinition);
  node->SetFootnoteId(t.substr(2, close - 2));
  node->AddTextChild(text);
  return k;
}

// Takes raw lines up to the next blank one. The blank line is not consumed; BlockLoop skips it.
size_t HtmlBlock(const std::vector<sv>& lines, size_t i, TMdNode* parent, std::u16string& text) {
  if (!IsHtmlBlockStart(TrimLeft(lines[i]))) return i;
  text.assign(lines[i]);
  size_t k = i + 1;
  for (; k < lines.size() && !IsBlank(lines[k]); ++k) {
    text += u"\r\n";
    text += lines[k];
  }
  parent->AddChild(ntHTMLBlock)->SetText(text);
  return k;
}

size_t Table(const std::vector<sv>& lines, size_t i, TMdNode* parent, std::vector<std::u16string>& cells,
             std::vector<TMdTextAlign>& aligns) {
  if (i + 1 >= lines.size() || lines[i].find(u'|') == npos || lines[i + 1].find(u'|') == npos) return i;
  // Checked before the header row is split, because AlignmentRow uses the same cells vector and
  // would overwrite the header.
  if (!AlignmentRow(lines[i + 1], aligns, cells)) return i;
  size_t count = SplitRow(lines[i], cells);
  // The header and the delimiter row must agree on the number of columns. Nothing has been added
  // to parent yet, so the lines can still be tried by other rules.
  if (count != aligns.size()) return i;
  TMdNode* table = parent->AddChild(ntTable);
  // Captures cells and count by reference, so it builds a row from whatever SplitRow produced
  // last.
  auto addRow = [&](bool isHeader) {
    TMdNode* row = table->AddChild(ntTableRow);
    row->SetIsHeader(isHeader);
    for (size_t c = 0; c < aligns.size(); ++c) {
      TMdNode* cell = row->AddChild(ntTableCell);
      cell->SetAlign(aligns[c]);
      cell->SetIsHeader(isHeader);
      // The delimiter row fixes the width: missing cells become empty and surplus ones are
      // dropped. The test against count matters because entries past it still hold text from
      // earlier, longer rows.
      cell->AddTextChild(c < count ? sv(cells[c]) : sv());
    }
  };
  addRow(true);
  size_t k = i + 2;
  for (; k < lines.size() && !IsBlank(lines[k]) && lines[k].find(u'|') != npos; ++k) {
    count = SplitRow(lines[k], cells);
    addRow(false);
  }
  return k;
}

size_t IndentedCode(const std::vector<sv>& lines, size_t i, TMdNode* parent, std::u16string& text) {
  if (!StartsWithFourSpaces(lines[i])) return i;
  size_t end = i;  // one past the last non-blank line taken; trailing blank lines are examined again
  for (size_t k = i; k < lines.size() && (StartsWithFourSpaces(lines[k]) || IsBlank(lines[k])); ++k)
    if (!IsBlank(lines[k])) end = k + 1;
  text.clear();
  for (size_t k = i; k < end; ++k) {
    // The first four spaces are markup. Blank lines are reduced to a bare line break, since they
    // may be shorter than four characters and substr would throw.
    if (!IsBlank(lines[k])) text += lines[k].substr(4);
    text += u"\r\n";
  }
  // Drops the line break appended after the last line, along with white space at its end.
  text.resize(TrimRight(text).size());
  parent->AddChild(ntCodeBlock)->SetText(text);
  return end;
}

}  // namespace

// Each line either ends the paragraph, is consumed by a block rule, or joins the pending lines.
// Nested containers come back here with their prefixes stripped and depth raised by one.
void TMdParser::BlockLoop(const TLines& lines, TMdNode* parent, int depth) {
  // One list of pending lines serves every level: a nested loop starts only from a block rule, which is tried
  // only while no paragraph is pending, and it ends with none pending.
  std::vector<sv>& pending = FPending;
  size_t i = 0;
  while (i < lines.size()) {
    sv line = lines[i];
    if (IsBlank(line)) {
      FinishParagraph(pending, parent, FTextScratch);
      ++i;
      continue;
    }
    if (pending.empty()) {
      size_t next = TryBlockRule(lines, i, parent, depth);
      if (next != i) {
        i = next;
        continue;
      }
    } else if (CanInterrupt(line, depth < MaxNestingDepth)) {
      // The index is deliberately not advanced: the same line comes round again with nothing
      // pending, which is the state in which block rules are tried.
      FinishParagraph(pending, parent, FTextScratch);
      continue;
    }
    pending.push_back(line);
    ++i;
  }
  // Also keeps the shared list sound: a nested loop must hand it back empty to the loop that
  // called it.
  FinishParagraph(pending, parent, FTextScratch);
}

// The first rule that accepts the line wins, and i comes back when none does, which makes the line
// paragraph text. The line must not be blank, as its first visible character is read unchecked;
// BlockLoop filters blank lines out.
size_t TMdParser::TryBlockRule(const TLines& lines, size_t i, TMdNode* parent, int depth) {
  // Each rule but the table and indented code needs its own first character; the others are not tried.
  const char16_t c = TrimLeft(lines[i])[0];
  const bool containersAllowed = depth < MaxNestingDepth;
  size_t next = i;
  if (c == '#' && (next = AtxHeading(lines, i, parent)) != i) return next;
  // Has to precede the list rule, which would take "* * *" as a bullet item.
  if ((c == '*' || c == '-' || c == '_') && IsThematicBreak(lines[i])) {
    parent->AddChild(ntHorizontalRule);
    return i + 1;
  }
  if ((c == '`' || c == '~') && (next = FencedCode(lines, i, parent, FTextScratch)) != i) return next;
  if (c == '>' && containersAllowed && (next = ParseBlockquote(lines, i, parent, depth)) != i) return next;
  if (c == '[' && (next = FootnoteDefinition(lines, i, parent, FTextScratch)) != i) return next;
  if (c == '<' && (next = HtmlBlock(lines, i, parent, FTextScratch)) != i) return next;
  // Tried ahead of lists, so a header row that begins with a dash or a digit is still a table when
  // a matching delimiter row follows.
  if ((next = Table(lines, i, parent, FCells, FAligns)) != i) return next;
  if ((c == '*' || c == '+' || c == '-' || (c >= '0' && c <= '9')) && containersAllowed &&
      (next = ParseList(lines, i, parent, depth)) != i)
    return next;
  return IndentedCode(lines, i, parent, FTextScratch);
}

size_t TMdParser::ParseBlockquote(const TLines& lines, size_t i, TMdNode* parent, int depth) {
  sv first = TrimLeft(lines[i]);
  if (first.empty() || first[0] != '>') return i;
  // Indexed by depth, so nested loops fill other entries while this one is being read. The
  // caller's depth check keeps the index in range, and the outer list is resized only in Parse, so
  // the reference stays valid.
  TLines& inner = FLineScratch[static_cast<size_t>(depth)];
  inner.clear();
  size_t k = i;
  for (; k < lines.size(); ++k) {
    sv line = lines[k];
    sv t = TrimLeft(line);
    if (!t.empty() && t[0] == '>') {
      sv content = t.substr(1);
      // Only one space belongs to the marker; any further ones are content, so indented code
      // inside a quote keeps its indentation.
      if (!content.empty() && content[0] == ' ') content.remove_prefix(1);
      inner.push_back(content);
      continue;
    }
    // A line without ">" is taken only directly after a non-blank quoted line: "> a" followed by
    // "b" yields the inner lines "a" and "b".
    if (IsBlank(line) || inner.empty() || IsBlank(inner.back())) break;
    inner.push_back(line);  // lazy continuation
  }
  BlockLoop(inner, parent->AddChild(ntBlockquote), depth + 1);
  return k;
}

// Gathers the lines of one item at a time, strips their indentation and runs BlockLoop on them.
// For "- a" and "  - b" the item holds "a" and "- b", and the nested loop makes the second a list
// inside the first.
size_t TMdParser::ParseList(const TLines& lines, size_t i, TMdNode* parent, int depth) {
  TListItemLine first;
  if (!IsListItemLine(lines[i], first)) return i;
  TMdNode* list = parent->AddChild(first.Ordered ? ntOrderedList : ntUnorderedList);
  if (first.Ordered) list->SetListStart(first.Start);
  // Continuation lines lose as much indentation as the first item's content offset, capped at four
  // columns: two for "- a", three for "1. a".
  const size_t strip = std::min<size_t>(first.ContentOffset, 4);
  bool loose = false;
  size_t k = i;
  TLines& item = FLineScratch[static_cast<size_t>(depth)];
  TListItemLine it;
  // A switch between bullets and numbers ends this list; BlockLoop then starts a new one at that
  // line.
  while (k < lines.size() && IsListItemLine(lines[k], it) && it.Ordered == first.Ordered) {
    item.clear();
    item.push_back(lines[k].substr(std::min(it.ContentOffset, lines[k].size())));
    ++k;
    while (k < lines.size()) {
      sv line = lines[k];
      if (!IsBlank(line)) {
        // Text indented by fewer than two characters is outside the item. It may be the next item,
        // which the outer loop checks.
        if (Indent(line) < 2) break;
        item.push_back(StripColumns(line, strip));
        ++k;
        continue;
      }
      if (k + 1 >= lines.size()) break;
      TListItemLine next;
      // A blank line stays in the list only if the next line is indented or is itself an item. Two
      // empty lines in a row therefore end the list.
      if (Indent(lines[k + 1]) < 2 && !IsListItemLine(lines[k + 1], next)) break;
      item.push_back(sv{});
      // One such blank line, in or between items, marks the whole list as loose.
      loose = true;
      ++k;
    }
    BlockLoop(item, list->AddChild(ntListItem), depth + 1);
  }
  list->SetIsLoose(loose);
  return k;
}

// ---- inline rules ------------------------------------------------------------------------------------------

namespace {

// The next occurrence of one character at or after a position, remembered so that a scan that moves forward
// finds each occurrence once instead of searching the rest of the text at every candidate.
struct TNextCache {
  // Start of the remembered search; npos means that nothing has been searched yet.
  size_t From = npos;
  size_t At = npos;
  // The character is not part of what is remembered, so one instance must always be asked for the
  // same one, in the same text.
  size_t Find(sv text, char16_t c, size_t from) {
    // An answer holds for each position from From up to At, or for all later ones when nothing was
    // found. With From 5 and At 20, asking from 12 returns 20 without a search, while asking from
    // 21 or from 3 searches again.
    if (From != npos && from >= From && (At == npos || At >= from)) return At;
    From = from;
    At = text.find(c, from);
    return At;
  }
  // The same for the next space or tab.
  size_t FindAny(sv text, size_t from) {
    if (From != npos && from >= From && (At == npos || At >= from)) return At;
    From = from;
    At = text.find_first_of(u" \t", from);
    return At;
  }
};

// Marks the characters on which ParseInlines branches. A rule for a new first character has no
// effect until that character is listed here.
constexpr std::array<bool, 128> MakeSpecial() {
  std::array<bool, 128> t{};
  for (char c : std::string_view("\\`![<~*_h")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 128> kSpecial = MakeSpecial();

bool IsEscapable(char16_t c) {
  // The range test must come first: the cast to char would fold U+0123 onto "#" (0x23).
  return c < 128 && std::string_view("!#()*+-.[\\]_{|}~`").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Working state for one text, shared by the nested ParseInlines calls on it. Positions are offsets
// into the whole text, so the look-up tables are built at most once and serve the nested ranges
// too. The vectors are borrowed from the parser to reuse their capacity; the ready flags start
// false, so contents left from another text are not read.
struct TMdParser::TInlineState {
  TInlineState(sv text, std::vector<uint32_t>& match, std::vector<uint32_t>& parenDrop, std::vector<uint32_t>& stack)
      : Text(text), Match(match), ParenDrop(parenDrop), Stack(stack) {}

  sv Text;
  std::vector<uint32_t>& Match;  // '[' at i closes at Match[i]; kNoMatch when it never closes
  bool MatchReady = false;
  // With B(i) the count of "(" minus ")" before i: ParenDrop[i] is the first j > i with B(j) < B(i), so a
  // destination starting at i ends at the ")" at j - 1 that it leaves unbalanced; kNoMatch when there is none.
  std::vector<uint32_t>& ParenDrop;
  bool ParenDropReady = false;
  // Scratch for building either table; each builder clears it first.
  std::vector<uint32_t>& Stack;
  TNextCache NextBlank;  // next space or tab
  TNextCache NextGt, NextCloseBracket, NextQuote;
  // The backtick run last measured, so a long run that opens no code span is measured once, not per position.
  size_t RunFrom = 0, RunEnd = 0;
  // Every maximal backtick run of the text as (length, start), sorted; built when a closer lies far away, so
  // that an opener tried at each position of many long runs costs a look-up, not a scan to the end.
  std::vector<std::pair<uint32_t, uint32_t>> Runs;
  bool RunsReady = false;
  size_t CutEnd = npos, CutStart = 0;  // the run that the last end cut, and where it starts

  static constexpr uint32_t kNoMatch = UINT32_MAX;
  // How many characters are scanned directly before a table or cache is consulted.
  static constexpr size_t kShortScan = 256;

  // The ")" that a destination starting at i leaves unbalanced, npos when none.
  size_t UnbalancedParen(size_t i) {
    if (!ParenDropReady) {
      // One entry more than the text has characters, because a balance also exists at the end of
      // the text.
      ParenDrop.assign(Text.size() + 1, kNoMatch);
      Stack.clear();
      std::vector<int64_t> balance;  // B of the positions on the stack
      int64_t b = 0;
      for (size_t j = 0; j <= Text.size(); ++j) {
        // Balances on the stack never decrease from bottom to top, so the positions that the new
        // balance undercuts are all at the top. For "a)" the balances are 0, 0, -1: at j = 2 both
        // positions are popped with drop 2, and the result is 1, the index of ")".
        while (!balance.empty() && balance.back() > b) {
          ParenDrop[Stack.back()] = static_cast<uint32_t>(j);
          Stack.pop_back();
          balance.pop_back();
        }
        Stack.push_back(static_cast<uint32_t>(j));
        balance.push_back(b);
        if (j < Text.size()) b += Text[j] == '(' ? 1 : Text[j] == ')' ? -1 : 0;
      }
      ParenDropReady = true;
    }
    uint32_t d = ParenDrop[i];
    return d == kNoMatch ? npos : d - 1;
  }

  // The "]" that brings the bracket depth counted from i back to zero (no escapes), npos when none before end.
  size_t BracketClose(size_t i, size_t end) {
    // Most brackets close within a few characters: scan those directly, and build the table of matches only
    // for a text whose brackets run long, which keeps many long unclosed brackets linear.
    const size_t limit = std::min(end, i + kShortScan);
    // Position i must hold "[", which raises the depth to 1 before a "]" can bring it back to
    // zero.
    int depth = 0;
    for (size_t j = i; j < limit; ++j) {
      if (Text[j] == '[') {
        ++depth;
      } else if (Text[j] == ']' && --depth == 0) {
        return j;
      }
    }
    // The scan covered the whole range, so the table could find nothing more.
    if (limit == end) return npos;
    if (!MatchReady) {
      Match.assign(Text.size(), kNoMatch);
      std::vector<uint32_t>& stack = Stack;
      stack.clear();
      for (size_t j = 0; j < Text.size(); ++j) {
        if (Text[j] == '[') {
          stack.push_back(static_cast<uint32_t>(j));
        } else if (Text[j] == ']' && !stack.empty()) {
          Match[stack.back()] = static_cast<uint32_t>(j);
          stack.pop_back();
        }
      }
      MatchReady = true;
    }
    uint32_t m = Match[i];
    // The table covers the whole text, so a match outside a nested range has to be rejected here.
    return m == kNoMatch || m >= end ? npos : m;
  }

  // Finds n consecutive copies of c, which may be part of a longer run, unlike CodeSpanClose,
  // which wants an exact length. A backslash hides the character after it.
  size_t FindClosing(size_t from, size_t end, char16_t c, size_t n) const {
    for (size_t p = from; p + n <= end;) {
      if (Text[p] == '\\') {
        p += 2;
        continue;
      }
      size_t k = 0;
      while (k < n && Text[p + k] == c) ++k;
      if (k == n) return p;
      ++p;
    }
    return npos;
  }

  // The first backtick run of exactly n in [from, end), runs cut at end; from starts no run's middle.
  size_t CodeSpanClose(size_t from, size_t end, size_t n) {
    const size_t limit = std::min(end, from + kShortScan);
    size_t p = from;
    while (p < limit) {
      if (Text[p] != '`') {
        ++p;
        continue;
      }
      size_t q = p;
      while (q < end && Text[q] == '`') ++q;
      // Only an exact length closes the span, so in a span opened with two backticks a single one
      // is content.
      if (q - p == n) return p;
      p = q;
    }
    if (p >= end) return npos;
    if (!RunsReady) {
      Runs.clear();
      for (size_t j = 0; j < Text.size();) {
        if (Text[j] != '`') {
          ++j;
          continue;
        }
        size_t k = j;
        while (k < Text.size() && Text[k] == '`') ++k;
        Runs.emplace_back(static_cast<uint32_t>(k - j), static_cast<uint32_t>(j));
        j = k;
      }
      // Sorted by length and then by start, so a lower bound on (n, p) lands on the first run of
      // length n that starts at p or later.
      std::sort(Runs.begin(), Runs.end());
      RunsReady = true;
    }
    // Whole runs of length n from p on; the run that end cuts comes after all of them.
    auto it = std::lower_bound(Runs.begin(), Runs.end(), std::make_pair(uint32_t(n), uint32_t(p)));
    if (it != Runs.end() && it->first == n && it->second + n <= end) return it->second;
    // The table knows only full lengths, so a run that crosses end is measured separately. With
    // backticks at 8 to 11 and end at 10, the full length is 4 but the part inside is 2, which can
    // close a two-backtick span.
    if (end < Text.size() && Text[end] == '`' && Text[end - 1] == '`') {
      if (CutEnd != end) {
        CutEnd = end;
        CutStart = end - 1;
        while (CutStart > 0 && Text[CutStart - 1] == '`') --CutStart;
      }
      if (CutStart >= p && end - CutStart == n) return CutStart;
    }
    return npos;
  }

  struct TDest {
    sv URL, Title;
    // Index just past the closing parenthesis. The fields are meaningful only when Destination
    // returned true, as a failed attempt may have written some of them.
    size_t After = 0;
  };

  // Position p is the opening parenthesis. For (/u "t") starting at 0, the URL is [1, 3), the
  // title is "t" and After is 8. In (a(b)) the inner pair is balanced, so the URL is "a(b)".
  bool Destination(size_t p, size_t end, TDest& d) {
    size_t q = p + 1;
    auto skipSpaces = [&] {
      while (q < end && Text[q] == ' ') ++q;
    };
    skipSpaces();
    if (q < end && Text[q] == '<') {
      size_t gt = NextGt.Find(Text, '>', q + 1);
      if (gt == npos || gt >= end) return false;
      d.URL = Text.substr(q + 1, gt - q - 1);
      q = gt + 1;
    } else {
      // The URL runs to a space, a tab or a ")" not balanced within it. Short ones are scanned; past that the
      // ends are looked up, so that many unterminated destinations in one text cost no more than one.
      size_t stop = q;
      const size_t limit = std::min(end, q + kShortScan);
      for (int parens = 0; stop < limit; ++stop) {
        char16_t c = Text[stop];
        if (c == ' ' || c == '\t' || (c == ')' && parens == 0)) break;
        parens += c == '(' ? 1 : c == ')' ? -1 : 0;
      }
      // The direct scan ran out undecided. The look-ups restart from q and see the whole text, so
      // end takes part in the minimum; it also beats npos.
      if (stop == limit && limit < end) stop = std::min({NextBlank.FindAny(Text, q), UnbalancedParen(q), end});
      d.URL = Text.substr(q, stop - q);
      q = stop;
    }
    skipSpaces();
    // The caller reuses one TDest for several links, so a title from an earlier one must be
    // cleared.
    d.Title = {};
    if (q < end && Text[q] == '"') {
      size_t close = NextQuote.Find(Text, '"', q + 1);
      if (close == npos || close >= end) return false;
      d.Title = Text.substr(q + 1, close - q - 1);
      q = close + 1;
    }
    skipSpaces();
    if (q >= end || Text[q] != ')') return false;
    d.After = q + 1;
    return true;
  }
};

// Returns null for an unknown label. The pointer refers into FLinkRefs, which stays unchanged
// throughout the inline pass.
const TMdLinkRef* TMdParser::FindRef(std::u16string_view label) {
  if (FLinkRefs.empty()) return nullptr;
  AssignLower(FLabelScratch, label);
  auto it = FLinkRefs.find(FLabelScratch);
  return it == FLinkRefs.end() ? nullptr : &it->second;
}

void TMdParser::AddStoredText(TMdNode* parent, std::u16string_view storedText) {
  parent->AddChild(ntText)->AdoptText(storedText);
}

// Replaces the text children of headings, paragraphs, table cells and footnote definitions with
// inline nodes. Other nodes are only descended into, so the text of code and HTML blocks keeps its
// markup characters literally.
void TMdParser::InlinePass(TMdNode* node) {
  switch (node->NodeType()) {
    case ntHeading:
    case ntParagraph:
    case ntTableCell:
    case ntFootnoteDefinition: {
      // The inline nodes' texts are views of this text, which lives in the parse's store.
      sv text;
      // With a single text child its text is used directly; otherwise the pieces are measured
      // first and then copied into one stored buffer.
      if (node->ChildCount() == 1 && node->GetChild(0)->NodeType() == ntText) {
        text = node->GetChild(0)->Text();
      } else {
        size_t length = 0;
        for (const TMdNode* child : node->Children())
          if (child->NodeType() == ntText) length += child->Text().size();
        char16_t* joined = TMdNode::StoreText(length);
        char16_t* out = joined;
        for (const TMdNode* child : node->Children())
          if (child->NodeType() == ntText) out = std::copy(child->Text().begin(), child->Text().end(), out);
        text = sv(joined, length);
      }
      if (text.empty()) return;
      node->Children().Clear();
      TInlineState st(text, FBracketMatch, FParenDrop, FBracketStack);
      ParseInlines(st, node, 0, text.size(), 0);
      return;
    }
    default:
      for (TMdNode* child : node->Children()) InlinePass(child);
  }
}

// Parses the inside of a link, emphasis or strikethrough. At the nesting bound the range becomes
// plain text instead, which limits the recursion.
void TMdParser::ParseNested(TInlineState& st, TMdNode* node, size_t begin, size_t end, int depth) {
  if (depth + 1 < MaxNestingDepth)
    ParseInlines(st, node, begin, end, depth + 1);
  else if (end > begin)
    AddStoredText(node, st.Text.substr(begin, end - begin));
}

// Scans [begin, end) once from left to right. A branch that recognises its construct emits a node,
// advances and continues; one that doesn't falls through to the bottom, where the character
// becomes pending text.
void TMdParser::ParseInlines(TInlineState& st, TMdNode* node, size_t begin, size_t end, int depth) {
  const sv text = st.Text;
  size_t pos = begin;
  size_t pendingStart = begin;
  // Pending text is always the run since the last node: flushed as one text node before the next node.
  auto emit = [&](TMdNodeType type) {
    if (pos > pendingStart) AddStoredText(node, text.substr(pendingStart, pos - pendingStart));
    return node->AddChild(type);
  };
  // Must follow emit, which still needs the old pos and pendingStart to flush the text before the
  // node.
  auto advance = [&](size_t to) { pos = pendingStart = to; };
  auto substr = [&](size_t from, size_t to) { return text.substr(from, to - from); };
  TInlineState::TDest dest;

  while (pos < end) {
    const char16_t c = text[pos];
    if (c >= 128 || !kSpecial[c]) {
      ++pos;
      continue;
    }
    const bool hasNext = pos + 1 < end;
    const char16_t next = hasNext ? text[pos + 1] : 0;

    if (c == '\\') {
      if (hasNext && IsEscapable(next)) {
        emit(ntText)->AdoptText(text.substr(pos + 1, 1));
        advance(pos + 2);
        continue;
      }
      // FinishParagraph joins lines with a space, so a backslash at the end of a source line
      // arrives here as backslash and space.
      if (next == ' ') {
        emit(ntLineBreak);
        advance(pos + 2);
        continue;
      }
    } else if (c == '`') {
      if (pos < st.RunFrom || pos >= st.RunEnd) {
        st.RunFrom = pos;
        st.RunEnd = pos;
        while (st.RunEnd < text.size() && text[st.RunEnd] == '`') ++st.RunEnd;
      }
      // Without a closer the scan moves on by one character and tries again with one backtick
      // fewer, so the text "``a`" gives a literal backtick followed by the code "a".
      const size_t n = std::min(st.RunEnd, end) - pos;
      size_t close = st.CodeSpanClose(pos + n, end, n);
      if (close != npos) {
        sv content = substr(pos + n, close);
        // One space is dropped from each side, which lets a code span begin or end with a
        // backtick.
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ')
          content = content.substr(1, content.size() - 2);
        emit(ntInlineCode)->AdoptText(content);
        advance(close + n);
        continue;
      }
    } else if (c == '!') {
      size_t e = next == '[' ? st.BracketClose(pos + 1, end) : npos;
      if (e != npos && e + 1 < end) {
        sv content = substr(pos + 2, e);
        if (text[e + 1] == '(' && st.Destination(e + 1, end, dest)) {
          TMdNode* image = emit(ntImage);
          image->AdoptText(content);
          image->SetURL(dest.URL);
          image->SetTitle(dest.Title);
          advance(dest.After);
          continue;
        }
        if (text[e + 1] == '[') {
          size_t e2 = st.BracketClose(e + 1, end);
          // An empty second pair, as in "![logo][]", makes the bracketed text itself the label.
          sv label = e2 != npos && e2 > e + 2 ? substr(e + 2, e2) : content;
          if (const TMdLinkRef* ref = FindRef(label)) {
            TMdNode* image = emit(ntImage);
            image->AdoptText(content);
            image->SetURL(ref->URL);
            image->SetTitle(ref->Title);
            advance(e2 != npos ? e2 + 1 : e + 2);
            continue;
          }
        }
      }
    } else if (c == '[') {
      if (next == '^') {
        size_t close = st.NextCloseBracket.Find(text, ']', pos + 2);
        // The id must not be empty; otherwise the bracket goes on to the link rules.
        if (close != npos && close < end && close > pos + 2) {
          emit(ntFootnoteRef)->SetFootnoteId(substr(pos + 2, close));
          advance(close + 1);
          continue;
        }
      }
      size_t e = st.BracketClose(pos, end);
      if (e != npos) {
        // Saved now because advance moves pos before the link text is parsed.
        const size_t cb = pos + 1;  // the link text is [cb, e)
        const TMdLinkRef* ref = nullptr;
        size_t after = 0;
        if (e + 1 < end && text[e + 1] == '(' && st.Destination(e + 1, end, dest)) {
          TMdNode* link = emit(ntLink);
          link->SetURL(dest.URL);
          link->SetTitle(dest.Title);
          advance(dest.After);
          ParseNested(st, link, cb, e, depth);
          continue;
        }
        if (e + 1 < end && text[e + 1] == '[') {
          size_t e2 = st.BracketClose(e + 1, end);
          ref = FindRef(e2 != npos && e2 > e + 2 ? substr(e + 2, e2) : substr(cb, e));
          after = e2 != npos ? e2 + 1 : e + 2;
        }
        // When the second label is unknown, the link text alone is tried as a label. If "[a][b]"
        // has a definition only for "a", the link covers "[a]" and scanning resumes at "[b]".
        if (!ref) {
          ref = FindRef(substr(cb, e));
          after = e + 1;
        }
        if (ref) {
          TMdNode* link = emit(ntLink);
          link->SetURL(ref->URL);
          link->SetTitle(ref->Title);
          advance(after);
          ParseNested(st, link, cb, e, depth);
          continue;
        }
      }
      // A checkbox counts only at the start of the range and only after the link rules have
      // declined, so a defined reference named "x" takes precedence. The space after the bracket
      // is consumed as well.
      if (pos == begin && end - pos >= 4 && (next == ' ' || next == 'x' || next == 'X') && text[pos + 2] == ']' &&
          text[pos + 3] == ' ') {
        emit(ntCheckbox)->SetChecked(next != ' ');
        advance(pos + 4);
        continue;
      }
    } else if (c == '<') {
      size_t gt = st.NextGt.Find(text, '>', pos + 1);
      if (gt != npos && gt < end) {
        sv inner = substr(pos + 1, gt);
        if (!inner.empty()) {
          bool web = StartsWith(inner, u"http://") || StartsWith(inner, u"https://") || StartsWith(inner, u"mailto:");
          // Anything with an "@" and no space counts as a mail address. The link gets a "mailto:"
          // prefix, while the visible text stays as written.
          bool mail = !web && inner.find(u'@') != npos && inner.find(u' ') == npos;
          if (web || mail) {
            TMdNode* link = emit(ntLink);
            if (mail)
              link->SetURL(u"mailto:" + std::u16string(inner));
            else
              link->SetURL(inner);
            AddStoredText(link, inner);
            advance(gt + 1);
            continue;
          }
        }
        // Requiring a letter or a slash keeps comparisons such as "a < b > c" as plain text.
        if (IsAsciiLetter(next) || next == '/') {
          emit(ntInlineHTML)->AdoptText(substr(pos, gt + 1));
          advance(gt + 1);
          continue;
        }
      }
    } else if (c == '~') {
      if (next == '~') {
        size_t close = st.FindClosing(pos + 2, end, '~', 2);
        // Refuses an empty strikethrough, so "~~~~" is not consumed as one.
        if (close != npos && close > pos + 2) {
          const size_t from = pos + 2;
          TMdNode* strike = emit(ntStrikethrough);
          advance(close + 2);
          ParseNested(st, strike, from, close, depth);
          continue;
        }
      }
    } else if (c == '*' || c == '_') {
      size_t n = 0;
      while (n < 3 && pos + n < end && text[pos + n] == c) ++n;
      bool done = false;
      // Tries the longest marker first and falls back to shorter ones. For "**a*" no "**" closes,
      // and a single "*" would enclose nothing, so the first star becomes text; at the next
      // position the remaining "*a*" is italic.
      for (size_t k = n; k >= 1 && !done; --k) {
        size_t close = st.FindClosing(pos + k, end, c, k);
        if (close == npos || close == pos + k) continue;
        TMdNode* emph = emit(k == 1 ? ntItalic : k == 2 ? ntBold : ntBoldItalic);
        size_t from = pos + k;
        advance(close + k);
        ParseNested(st, emph, from, close, depth);
        done = true;
      }
      if (done) continue;
    } else if (c == 'h') {
      sv rest = substr(pos, end);
      if (StartsWith(rest, u"http://") || StartsWith(rest, u"https://")) {
        size_t stop = rest.find_first_of(u"\t\n\r <>");
        sv url = rest.substr(0, stop);
        while (!url.empty() && sv(u"!),.:;?]").find(url.back()) != npos) url.remove_suffix(1);
        if (url.size() >= 10) {
          TMdNode* link = emit(ntLink);
          link->SetURL(url);
          AddStoredText(link, url);
          // Advances by the shortened length, so the punctuation that was cut off remains in the
          // surrounding text.
          advance(pos + url.size());
          continue;
        }
      }
    }
    ++pos;
  }
  // Flushes the text after the last node, or the whole range when no construct was found.
  if (end > pendingStart) AddStoredText(node, substr(pendingStart, end));
}

}  // namespace zant::complib

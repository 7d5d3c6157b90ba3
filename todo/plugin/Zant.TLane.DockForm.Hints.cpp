// The todo window's row hints (fields, blockers, blocked todos, the start of the notes) and its status bar.
#include "Zant.OTAHelper.Loc.h"
#include "Zant.TLane.DockForm.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::tlane {
namespace {

const std::string kDash = " \xE2\x80\x94 ";     // " — "
const std::string kEllipsis = "\xE2\x80\xA6";  // "…"
// Measured in UTF-16 units and not in bytes: an umlaut counts as one here although it takes two
// bytes in UTF-8.
constexpr size_t kExcerptChars = 800;

// Puts CR LF between the lines and none after the last; an empty list gives an empty text.
std::string JoinCrLf(const std::vector<std::string>& ALines) {
  std::string text;
  for (size_t i = 0; i < ALines.size(); ++i) text += (i ? "\r\n" : "") + ALines[i];
  return text;
}

// The reverse of JoinCrLf. It returns at least one element, and a text that ends in CR LF yields
// an empty last line. A lone LF does not split.
std::vector<std::string> SplitCrLf(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t at = AText.find("\r\n", start);
    if (at == std::string::npos) {
      lines.push_back(AText.substr(start));
      return lines;
    }
    lines.push_back(AText.substr(start, at - start));
    start = at + 2;
  }
}

// The index of the first character that is neither space nor tab, or the line's length if there is
// none.
size_t LeadingBlanks(const std::string& ALine) {
  size_t i = 0;
  while (i < ALine.size() && (ALine[i] == ' ' || ALine[i] == '\t')) ++i;
  return i;
}

}  // namespace

void TfrmTLaneFrame::AddHintField(std::vector<std::string>& ALines, const std::string& ALabel, const std::string& AValue) {
  if (!AValue.empty()) ALines.push_back("- **" + ALabel + ":** " + AValue);
}

// Builds Markdown from the row's cells, the two relation maps and the notes file. The text stays
// empty for an index without a row or a row that is not filled completely.
void TfrmTLaneFrame::BuildItemHint(vcl::TObject*, int AIndex, std::string& AText) {
  AText.clear();
  if (AIndex < 0 || AIndex >= lvTodos->Items()->Count()) return;
  // The numbers follow the order in which RefreshTodos adds the cells: 0 status, 1 priority, 3
  // title, 4 category, 5 owner, 6 id, 7 updated. Cell 2, the notes mark, is not used here.
  rtl::TStrings* sub = lvTodos->Items()->Item(AIndex)->SubItems();
  if (sub->Count() < 8) return;
  const std::string id = sub->Strings(6);
  std::vector<std::string> lines = {"##### " + id + kDash + sub->Strings(3), ""};
  AddHintField(lines, "Status", sub->Strings(0));
  AddHintField(lines, "Priority", sub->Strings(1));
  AddHintField(lines, "Category", sub->Strings(4));
  AddHintField(lines, "Owner", sub->Strings(5));
  AddHintField(lines, "Updated", sub->Strings(7));
  auto relationBlock = [&](const std::map<std::string, std::vector<std::string>>& AMap, const std::string& ATitle) {
    auto it = AMap.find(id);
    if (it == AMap.end() || it->second.empty()) return;
    lines.insert(lines.end(), {"", "**" + ATitle + "**", ""});
    for (const std::string& other : it->second) lines.push_back(FormatRelationLine(other));
  };
  // The second map is the first one reversed. If A0004 is blocked by A0005, the hint of A0004
  // lists A0005 here and the hint of A0005 lists A0004 below.
  relationBlock(FBlockedById, plugin::Loc("Dock.BlockedBy", "Blocked by:"));
  relationBlock(FIncomingById, plugin::Loc("Dock.Blocks", "Blocks:"));
  const std::string excerpt = NotesExcerpt(id);
  // The blank line before the rule matters: Markdown reads dashes directly under a text line as a
  // heading underline.
  if (!excerpt.empty()) lines.insert(lines.end(), {"", "---", "", excerpt});
  AText = rtl::TrimRight(JoinCrLf(lines));
}

std::string TfrmTLaneFrame::FormatRelationLine(const std::string& AId) const {
  auto lookup = [](const std::map<std::string, std::string>& AMap, const std::string& AKey) {
    auto it = AMap.find(AKey);
    return it == AMap.end() ? std::string() : it->second;
  };
  const std::string title = lookup(FTitleById, AId), status = lookup(FStatusById, AId);
  if (IsClosedStatus(status)) {
    const std::string line = rtl::Format("- `%s` *(%s)*", AId, status);
    return title.empty() ? line : line + kDash + title;
  }
  const std::string line = rtl::Format("- `%s`", AId);
  return title.empty() ? line : line + kDash + title;
}

// Reads the file on each call, so the hint shows the notes as they are now. No folder, no id, no
// file or a failed read all give an empty excerpt.
std::string TfrmTLaneFrame::NotesExcerpt(const std::string& AId) const {
  if (FTodoDir.empty() || AId.empty()) return {};
  const std::string path = NotesFilePath(FTodoDir, AId);
  if (path.empty() || !rtl::FileExists(path)) return {};
  std::optional<std::string> read = ReadUtf8File(path);
  if (!read) return {};
  std::string text = rtl::TrimRight(*read);
  if (rtl::Utf16Length(text) > kExcerptChars) {
    text = rtl::LeftStr(text, static_cast<int>(kExcerptChars));
    const size_t lineFeed = text.rfind('\n');
    // Goes back to the last line break so that no half line remains; a single long line has none
    // and stays cut at the limit.
    if (lineFeed != std::string::npos) text.resize(lineFeed + 1);
    text = rtl::TrimRight(text) + "\r\n\r\n" + kEllipsis;
  }
  std::vector<std::string> lines;
  bool inFence = false;
  for (const std::string& line : SplitCrLf(text)) {
    // The position is at most the line's length, which compare accepts, so blank and short lines
    // simply do not match.
    if (line.compare(LeadingBlanks(line), 3, "```") == 0) {
      inFence = !inFence;
      lines.push_back(line);
    } else {
      // Inside a code block a line with "#" is code, for example a shell comment, and not a
      // heading.
      lines.push_back(inFence ? line : DemoteHeading(line));
    }
  }
  // The cut can remove the closing fence, and without one the code block would have no end.
  if (inFence) lines.push_back("```");
  return rtl::TrimRight(JoinCrLf(lines));
}

// Lowers a heading by four levels, but not below six: "# A" becomes "##### A", and both "## B" and
// "### C" get six signs. Text such as "#tag", with no blank after the signs, stays as it is.
std::string TfrmTLaneFrame::DemoteHeading(const std::string& ALine) {
  const size_t start = LeadingBlanks(ALine);
  size_t run = 0;
  while (start + run < ALine.size() && ALine[start + run] == '#') ++run;
  if (run < 1 || run > 6 || start + run >= ALine.size() || ALine[start + run] != ' ') return ALine;
  return ALine.substr(0, start) + std::string(std::min<size_t>(run + 4, 6), '#') + ALine.substr(start + run);
}

void TfrmTLaneFrame::UpdateStatusBar() {
  const std::vector<TTodoStatusInfo>& table = TodoStatusTable();
  std::vector<int> counts(table.size(), 0);
  int unknown = 0;
  for (const auto& [id, status] : FStatusById) {
    bool known = false;
    for (size_t i = 0; i < table.size(); ++i) {
      if (!rtl::SameText(table[i].Value, status)) continue;
      known = true;
      // A status hidden by a filter is still known; it is left out of the count but must not land
      // under "Unknown".
      if (IsStatusVisible(status)) ++counts[i];
      break;
    }
    if (!known) ++unknown;
  }
  int total = unknown;
  for (int count : counts) total += count;
  complib::TZantSegmentItems* segments = segBarStatus->Segments();
  segments->Clear();
  for (size_t i = 0; i < table.size(); ++i)
    if (counts[i] > 0)
      segments->AddSegment(table[i].Label, counts[i], table[i].Color,
                           BuildSegmentHint(table[i].Label, table[i].Value, counts[i], total));
  if (unknown > 0)
    segments->AddSegment("Unknown", unknown, kUnknownStatusColor, BuildSegmentHint("Unknown", "?", unknown, total));
}

std::string TfrmTLaneFrame::BuildSegmentHint(const std::string& ALabel, const std::string& AValue, int ACount,
                                             int ATotal) {
  // Rounds to four decimals and avoids a division by zero. One of three gives 33.3333, which the
  // format "0.#" shows as 33.3.
  const double percent =
      ATotal == 0 ? 0.0 : static_cast<double>(rtl::Round(ACount * 100.0 / ATotal * 10000.0)) / 10000.0;
  return plugin::LocFmt("Dock.StatusSegmentHint", "### %0:s\r\n\r\n**%1:d** of %2:d todos (%3:s %%)\r\n\r\nStatus `%4:s`",
                        ALabel, ACount, ATotal, rtl::FormatFloat("0.#", percent), AValue);
}

}  // namespace zant::tlane

// Parsing a skill's front matter line by line.
#include "Zant.MCP.SkillFrontmatter.h"

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Reads the "key: value" lines that follow an opening "---", in one pass over the split text. A
// key with text after its colon gives a finished field; one with nothing or a block mark there
// opens a block, and the lines after it are added to that last field until an unindented,
// non-blank line ends it. Name and Description are picked from the collected fields at the end.
// Without a closing "---" the rest of the text is read as front matter.
std::vector<std::string> SplitLines(const std::string& AText) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // CR LF is one break; counted as two, it would put an empty line after each real one.
      if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string Unquote(const std::string& AValue) {
  // The length check keeps a value that is a single quote character from being taken as a quoted
  // pair.
  if (AValue.size() >= 2 && ((AValue.front() == '"' && AValue.back() == '"') ||
                             (AValue.front() == '\'' && AValue.back() == '\'')))
    return AValue.substr(1, AValue.size() - 2);
  return AValue;
}

}  // namespace

bool TSkillFrontmatter::FindField(const std::string& AKey, TSkillFrontmatterField& AField) const {
  for (const TSkillFrontmatterField& f : Fields)
    if (rtl::SameText(f.Key, AKey)) {
      AField = f;
      return true;
    }
  AField = {};
  return false;
}

TSkillFrontmatter ParseSkillFrontmatter(const std::string& AText) {
  TSkillFrontmatter result;
  const std::vector<std::string> lines = SplitLines(AText);
  size_t i = 0;
  while (i < lines.size() && rtl::Trim(lines[i]).empty()) ++i;
  if (i >= lines.size() || rtl::Trim(lines[i]) != "---") return result;
  enum class TBlock { None, Nested, Scalar } block = TBlock::None;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Tested before the block state, so "---" ends the front matter even inside a block, indented
    // or not.
    if (rtl::Trim(line) == "---") break;
    if (block != TBlock::None) {
      const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
      if (indented || rtl::Trim(line).empty()) {
        // Fields cannot be empty here: a block is opened only in a pass that also appends its
        // field.
        TSkillFrontmatterField& f = result.Fields.back();
        if (block == TBlock::Nested) {
          if (!f.Raw.empty()) f.Raw += "\r\n";
          f.Raw += line;
        } else if (const std::string t = rtl::Trim(line); !t.empty()) {
          if (!f.Value.empty()) f.Value += ' ';
          f.Value += t;
        }
        continue;
      }
      block = TBlock::None;
    }
    // Only the first colon splits: "url: a:b" gives the key "url" and the value "a:b".
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    TSkillFrontmatterField field;
    field.Key = rtl::Trim(std::string_view(line).substr(0, colon));
    const std::string value = rtl::Trim(std::string_view(line).substr(colon + 1));
    if (value.empty()) {
      field.IsNested = true;
      block = TBlock::Nested;
    } else if (value == ">" || value == "|" || value == ">-" || value == "|-") {
      // All four marks are treated alike: lines are trimmed and joined with one space, so "|" does
      // not keep its line breaks.
      block = TBlock::Scalar;
    } else {
      field.Value = Unquote(value);
    }
    result.Fields.push_back(std::move(field));
  }
  TSkillFrontmatterField f;
  if (result.FindField("name", f) && !f.IsNested) result.Name = f.Value;
  if (result.FindField("description", f) && !f.IsNested) result.Description = f.Value;
  return result;
}

TSkillFrontmatter ParseSkillFile(const std::string& APath) {
  try {
    if (!rtl::FileExists(APath)) return {};
    return ParseSkillFrontmatter(rtl::ReadFileText(APath));
  } catch (...) {
    return {};
  }
}

}  // namespace zant::mcp

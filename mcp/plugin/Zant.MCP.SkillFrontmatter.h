// The front matter block at the top of a skill's "SKILL.md": keys with scalar values, folded block scalars and
// nested blocks kept as raw text. Not a YAML reader: only what skill files use.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

struct TSkillFrontmatterField {
  std::string Key;
  std::string Value;  // the scalar, or the folded text of a block scalar
  std::string Raw;    // the indented lines of a nested block, joined with CR LF
  bool IsNested = false;
};

struct TSkillFrontmatter {
  std::string Name;
  std::string Description;
  std::vector<TSkillFrontmatterField> Fields;
  // The first field whose key equals AKey ignoring case; false (and AField emptied) when none.
  bool FindField(const std::string& AKey, TSkillFrontmatterField& AField) const;
};

// Empty when the first non-blank line is not "---".
TSkillFrontmatter ParseSkillFrontmatter(const std::string& AText);
// Empty when the file is missing or cannot be read.
TSkillFrontmatter ParseSkillFile(const std::string& APath);

}  // namespace zant::mcp

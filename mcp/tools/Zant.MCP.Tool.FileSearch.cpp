// file_search.
#include "Zant.MCP.Tool.FileSearch.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace zant::mcp {

namespace {

// Lists the files under a folder that match a pattern, with paths relative to that folder.
// ListFiles does the whole enumeration and reports looping links separately; the handler then cuts
// the list to maxResults and builds the answer. Without a path the active project's folder is
// searched.
TMcpToolResult FileSearch(const std::string&, const std::string&) {
  const std::string pattern = GetParamStr("pattern");
  if (pattern.empty()) return ToolErrorResult("Error: pattern is required");
  std::string dir = GetParamStr("path");
  if (dir.empty()) dir = GetActiveProjectDir();
  // dir can still be empty here, when no path was given and there is no active project folder.
  if (dir.empty() || !rtl::DirectoryExists(dir)) return ToolErrorResult("Error: search path not found or empty: " + dir);
  const bool recursive = GetParamBool("recursive", true);
  const int32_t maxResults = GetParamInt("maxResults", 100, 1, MaxInt);
  std::vector<std::string> found, loops;
  try {
    found = ListFiles(dir, pattern, recursive, &loops);
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: file enumeration failed: ") + e.what());
  }
  const std::string base = rtl::IncludeTrailingPathDelimiter(dir);
  rtl::TJson matches = rtl::TJson::array();
  // maxResults shortens the answer, not the search. With 250 files found and the default of 100,
  // count is 100, totalFound is 250 and truncated is true.
  for (size_t i = 0; i < found.size() && i < static_cast<size_t>(maxResults); ++i)
    matches.push_back(RelativeToFolder(base, found[i]));
  // Taken before the next statement moves matches away, after which its size could not be relied
  // on.
  const size_t count = matches.size();
  rtl::TJson answer{{"matches", std::move(matches)},
                    {"path", dir},
                    {"pattern", pattern},
                    {"count", count},
                    {"totalFound", found.size()},
                    {"truncated", count < found.size()}};
  // Links that loop lead to no file; the answer names them, as text_search names what it could not read.
  if (!loops.empty()) {
    // The skipped field exists only when there are loops, and maxResults does not limit it.
    rtl::TJson skipped = rtl::TJson::array();
    for (const std::string& loop : loops) skipped.push_back(RelativeToFolder(base, loop) + ": " + kLinkLoopText);
    answer["skipped"] = std::move(skipped);
  }
  return JsonResult(answer);
}

}  // namespace

void RegisterFileSearch(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_search";
  def.Description =
      "Search for files by glob pattern (find equivalent). Returns matching file paths relative to the search "
      "directory. Uses the active project directory as default search path.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.DiskHeavy = true;
  def.AddParam("pattern", "Glob pattern to match files (e.g. \"*.pas\", \"*.dfm\", \"Test*.pas\")", mptString, true);
  def.AddParam("path", "Directory to search in (default: active project directory)", mptString, false);
  def.AddParam("recursive", "Search subdirectories (default: true)", mptString, false);
  def.AddParam("maxResults", "Maximum number of results (default: 100)", mptString, false);
  def.Func = FileSearch;
}

}  // namespace zant::mcp

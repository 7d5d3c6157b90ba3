// file_write.
#include "Zant.MCP.Tool.FileWrite.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace zant::mcp {

namespace {

// Writes a text to a file, replacing what was there, and creates the parent folder if needed. The
// checks run in a fixed order before the disk changes: kind of file, open in the IDE, encoding
// parameters. Only then come the folder, the line breaks of Delphi sources and the write itself.
// The answer reports the size on disk and the encoding used.
TMcpToolResult FileWrite(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  // Empty content is not refused, unlike an empty filePath; it goes on to the write.
  std::string content = GetParamStr("content");
  const std::string path = ResolvePathAgainstProject(arg);
  // Replacing a FIFO or device, or one link of a loop, is no write of a text file.
  if (std::string refusal = NotRegularFileError(path, "nothing was written."); !refusal.empty())
    return ToolErrorResult(refusal);
  // CheckFileDeletable supplies the refusal text; the false marks this as a write, where
  // file_delete passes true.
  if (IsFileOpenInIDESync(path)) return ToolErrorResult(CheckFileDeletable(path, false));
  // The encoding arguments are checked before anything on disk changes, so a refused call leaves no new folder.
  TEncodingChoice choice;
  try {
    // The path goes in as well because the default depends on it: an existing file keeps its
    // encoding, a new one gets it by extension.
    choice = ParseEncodingParams(GetParamStr("encoding"), GetParamStr("bom"), path, true);
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
  const std::string dir = rtl::ExtractFileDir(path);
  // An empty dir means the path has no folder part, so there is nothing to create.
  if (!dir.empty() && !rtl::DirectoryExists(dir) && !rtl::ForceDirectories(dir))
    return ToolErrorResult("Error: cannot create the folder " + dir + " - nothing was written.");
  const bool delphiSource = IsDelphiSourceFile(path);
  // Other files keep the line breaks they were sent with.
  if (delphiSource) content = NormalizeLineBreaks(content);
  try {
    WriteTextWithEncoding(path, content, choice);
    // The size is read back from disk, so it includes the mark and the encoding's width: "ab" as
    // UTF-16LE with a mark is 2 + 4 = 6 bytes, not 2. crlfFixed says the content went through the
    // line-break step, even if it had CRLF throughout.
    return JsonResult(rtl::TJson{{"file", path},
                                 {"written", true},
                                 {"size", rtl::FileSize(path)},
                                 {"crlfFixed", delphiSource},
                                 {"encoding", EncodingName(choice)}});
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

// Here encoding and bom list their allowed values with the parameter, while file_encoding declares
// the same two as free strings.
void RegisterFileWrite(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_write";
  def.Description =
      "Write content to a file on disk. Creates parent directories if needed. Automatically ensures CRLF line "
      "endings for Delphi source files (.pas, .dfm, .dpr, .dpk, .inc). Encoding: by default an existing file's "
      "encoding/BOM is preserved; a NEW file gets UTF-8+BOM for Delphi sources and UTF-8 without BOM otherwise. "
      "Override via the encoding parameter. Uses project directory as default base path. Destructive operation. "
      "IMPORTANT: Refuses to operate on files currently open in the IDE to prevent data loss. For an open source "
      "file use editor_replace_block / editor_insert_block instead; an open form file (.dfm) belongs to the "
      "designer_* tools, an open project or project group to the project_* tools.";
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("filePath", "Full or relative path to the file to write", mptString, true);
  def.AddParam("content", "The text content to write to the file", mptString, true);
  def.AddParam("encoding",
               "Output encoding family: auto (default; preserve an existing file's encoding, extension-default for a "
               "new file), utf-8, utf-8-bom, utf-16le, utf-16be. Any other value is rejected.",
               mptString, {"auto", "utf-8", "utf-8-bom", "utf-16le", "utf-16be"}, false);
  def.AddParam("bom",
               "Write a byte-order mark: auto (default; preserve existing, or by extension for a new file - Delphi "
               "sources get a BOM; utf-16 always gets a BOM), true, false. Any other value is rejected.",
               mptString, {"auto", "true", "false"}, false);
  def.Func = FileWrite;
}

}  // namespace zant::mcp

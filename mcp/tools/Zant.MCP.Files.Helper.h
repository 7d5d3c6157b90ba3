// What the file, encoding and text tools share: file-name masks, listing a folder, paths relative to a folder,
// the Delphi source extensions, and a JSON object as a successful answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "rtl/Json.h"

namespace zant::mcp {

// The file-name wildcards of a directory listing: "*" any run, "?" one character; letter case ignored (ASCII),
// as the IDE's file system does.
bool MatchesMask(std::string_view AName, std::string_view AMask);
// The files in ADir (and below it when ARecursive) whose names match AMask, in listing order; links to folders
// are not followed. A matching name that is a symbolic link looping back on itself leads to no file: it is left
// out and, when ALoops is given, named there. Listing errors raise std::filesystem::filesystem_error.
std::vector<std::string> ListFiles(const std::string& ADir, const std::string& AMask, bool ARecursive,
                                   std::vector<std::string>* ALoops = nullptr);
// The same listing handed to AFile one file at a time, as it goes, for a caller that starts on the first files
// while the rest are still being listed.
void ListFilesEach(const std::string& ADir, const std::string& AMask, bool ARecursive,
                   const std::function<void(std::string)>& AFile, std::vector<std::string>* ALoops = nullptr);
// What the searches say about such a link after its name.
extern const char* const kLinkLoopText;
// The error answer of a tool that leaves APath alone before opening it, ended by AOutcome ("nothing was read."):
// a FIFO, device or socket (reading one may never end, writing one may wait for ever) or a symbolic link that
// loops. Empty for a regular file, a folder, and a path where nothing is.
std::string NotRegularFileError(const std::string& APath, const std::string& AOutcome);
// APath relative to ABase (a folder with a trailing delimiter); APath itself when it does not lie below it.
std::string RelativeToFolder(const std::string& ABase, const std::string& APath);
// ".pas", ".dfm", ".dpr", ".dpk" or ".inc", in any case: the files the Delphi compiler wants with CR LF.
bool IsDelphiSourceFile(const std::string& APath);
// The lines of a text as a string list splits them: at CR LF, LF or a lone CR; a final break adds no line.
std::vector<std::string> SplitTextLines(const std::string& AText);
// The compact JSON text of the object as a successful result.
TMcpToolResult JsonResult(const rtl::TJson& AObject);

}  // namespace zant::mcp

// What the file, encoding and text tools share: file-name masks, listing a folder, paths relative to a folder,
// the Delphi source extensions, and a JSON object as a successful answer.
#pragma once

#include <chrono>
#include <cstdint>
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
// What the searches say about such a link after its name.
extern const char* const kLinkLoopText;
// The error answer of a tool that leaves APath alone before opening it, ended by AOutcome ("nothing was read."):
// a FIFO, device or socket (reading one may never end, writing one may wait for ever) or a symbolic link that
// loops. Empty for a regular file, a folder, and a path where nothing is.
std::string NotRegularFileError(const std::string& APath, const std::string& AOutcome);
// What one call of a file tool reads of a file on disk, and for how long. A file tool runs on a worker of the
// transport: a larger file is refused before a byte is read, and a read that goes on longer (a slow file system,
// a file that grows) ends with an error, so that no call holds its worker for minutes.
inline constexpr int64_t kMaxReadBytes = 256 * 1024 * 1024;
inline constexpr std::chrono::seconds kMaxReadTime{30};
// The largest file a tool holds in memory whole: to change it (text_replace, the rewrite of file_encoding), to
// answer it in one piece (editor_get_unit_source), or to have the IDE open it (editor_open_file), which reads it
// whole on its main thread.
inline constexpr int64_t kMaxWholeFileBytes = 32 * 1024 * 1024;

// The bound of one read and the words its errors use: "Error: <path> holds N bytes, more than the 256 MiB
// <What> - <Outcome>".
struct TReadBound {
  int64_t MaxBytes = kMaxReadBytes;
  std::string What;     // "one file_read call reads"
  std::string Outcome;  // "nothing was read."
};

// How a read within a bound ended.
struct TReadOutcome {
  // Empty when the file was read to its end (or AOnPiece ended the read); else the whole error answer text when
  // a bound stopped it ("Error: ..."), or the reader's message when the file could not be opened or read.
  std::string Error;
  bool Bounded = false;  // the error is a bound's
  int64_t BytesRead = 0;
};

// Reads APath from its start in pieces into AOnPiece within ABound and kMaxReadTime (the clock's time); AOnPiece
// answers false to end the read early. Opening never waits and takes regular files only (rtl::TFileReader).
// Never raises.
TReadOutcome ReadFileInPieces(const std::string& APath, const TReadBound& ABound,
                              const std::function<bool(std::string_view)>& AOnPiece);
// The whole file within ABound (as above) into ABytes.
TReadOutcome ReadWholeFile(const std::string& APath, const TReadBound& ABound, std::string& ABytes);
// The error answer for a folder where a tool wants a file: "Error: <path> is a folder, not a file - <AOutcome>".
// Empty when APath is no folder.
std::string FolderError(const std::string& APath, const std::string& AOutcome);

// APath relative to ABase (a folder with a trailing delimiter); APath itself when it does not lie below it.
std::string RelativeToFolder(const std::string& ABase, const std::string& APath);
// ".pas", ".dfm", ".dpr", ".dpk" or ".inc", in any case: the files the Delphi compiler wants with CR LF.
bool IsDelphiSourceFile(const std::string& APath);
// The lines of a text as a string list splits them: at CR LF, LF or a lone CR; a final break adds no line.
std::vector<std::string> SplitTextLines(const std::string& AText);
// The compact JSON text of the object as a successful result.
TMcpToolResult JsonResult(const rtl::TJson& AObject);

}  // namespace zant::mcp

// File-name masks, folder listings and relative paths for the file and text tools.
#include "Zant.MCP.Files.Helper.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Finds files by wildcard mask, refuses paths that are not plain files, and reads files under a
// size and a time limit for the tools. ReadFileInPieces does the actual reading and hands the
// pieces to a callback; ReadWholeFile is the same loop with a callback that appends to a string.
// Refusals come back as error text, where an empty string means no objection, while ListFiles
// raises on listing errors instead. Nothing here keeps state between calls.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool MatchesMask(std::string_view AName, std::string_view AMask) {
  // Iterative wildcard match with one back-tracking point per "*": linear in practice, never exponential.
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && (AMask[m] == '?' || Fold(AMask[m]) == Fold(AName[n]))) {
      // "?" stands for one character, not one byte: step over a whole UTF-8 sequence.
      if (AMask[m] == '?')
        while (n + 1 < AName.size() && (static_cast<unsigned char>(AName[n + 1]) & 0xC0) == 0x80) ++n;
      ++n;
      ++m;
    } else if (m < AMask.size() && AMask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      // A mismatch after a star gives the star one more byte of the name and tries the rest of the
      // mask again. With "*.pas" and "a.b.pas" the try at the first dot fails on "b", and the one
      // at the second dot runs to the end.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == '*') ++m;
  // The name is used up, so a mask character still left has nothing to match: "a?" fails on "a".
  return m == AMask.size();
}

const char* const kLinkLoopText = "symbolic link that loops (Too many levels of symbolic links)";

std::vector<std::string> ListFiles(const std::string& ADir, const std::string& AMask, bool ARecursive,
                                   std::vector<std::string>* ALoops) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  auto take = [&](const fs::directory_entry& AEntry) {
    // The name is tested before the type, so an entry that does not match cannot stop the listing
    // with a type error.
    if (!MatchesMask(AEntry.path().filename().string(), AMask)) return;
    std::error_code ec;
    const bool regular = AEntry.is_regular_file(ec);
    if (ec.value() == ELOOP) {
      if (ALoops) ALoops->push_back(AEntry.path().string());
      return;
    }
    // One unreadable matching entry ends the whole listing; the names collected so far are lost
    // with the exception.
    if (ec) throw fs::filesystem_error("cannot read the type of", AEntry.path(), ec);
    if (regular) files.push_back(AEntry.path().string());
  };
  if (ARecursive) {
    for (const auto& entry : fs::recursive_directory_iterator(ADir)) take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(ADir)) take(entry);
  }
  return files;
}

std::string NotRegularFileError(const std::string& APath, const std::string& AOutcome) {
  struct stat st;
  // stat follows links, so the kind reported below is that of the link's target. Failures other
  // than a loop give an empty text and are left to the later open.
  if (::stat(APath.c_str(), &st) != 0)
    return errno == ELOOP ? "Error: " + APath + " is a " + kLinkLoopText + " - " + AOutcome : std::string();
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  const char* kind = S_ISFIFO(st.st_mode)  ? "a FIFO"
                     : S_ISCHR(st.st_mode) ? "a character device"
                     : S_ISBLK(st.st_mode) ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "something";
  return "Error: " + APath + " is " + kind + ", not a regular file - " + AOutcome;
}

namespace {

std::string MiB(int64_t ABytes) {
  constexpr int64_t kMiB = 1024 * 1024;
  // Only exact multiples are shortened: 33554432 gives "32 MiB", 1000 stays "1000 bytes".
  return ABytes % kMiB == 0 ? std::to_string(ABytes / kMiB) + " MiB" : std::to_string(ABytes) + " bytes";
}

}  // namespace

TReadOutcome ReadFileInPieces(const std::string& APath, const TReadBound& ABound,
                              const std::function<bool(std::string_view)>& AOnPiece) {
  TReadOutcome outcome;
  try {
    rtl::TFileReader file(APath);
    if (file.Size() > ABound.MaxBytes) {
      outcome.Error = "Error: " + APath + " holds " + std::to_string(file.Size()) + " bytes, more than the " +
                      MiB(ABound.MaxBytes) + " " + ABound.What + " - " + ABound.Outcome;
      outcome.Bounded = true;
      return outcome;
    }
    const auto deadline = rtl::Clock::Steady() + kMaxReadTime;
    std::string piece(64 * 1024, '\0');
    while (const size_t n = file.Read(piece.data(), piece.size())) {
      outcome.BytesRead += static_cast<int64_t>(n);
      // The size check above saw the file only once. Counting before the piece is delivered keeps
      // AOnPiece from getting a piece that crosses the bound.
      if (outcome.BytesRead > ABound.MaxBytes) {
        outcome.Error = "Error: " + APath + " grew past the " + MiB(ABound.MaxBytes) + " " + ABound.What +
                        " while it was read - " + ABound.Outcome;
        outcome.Bounded = true;
        return outcome;
      }
      // An early end by the callback leaves Error empty, so it looks the same as reaching the end
      // of the file.
      if (!AOnPiece(std::string_view(piece.data(), n))) return outcome;
      if (rtl::Clock::Steady() >= deadline) {
        outcome.Error = "Error: reading " + APath + " took longer than the " +
                        std::to_string(kMaxReadTime.count()) + " s one call may read; it stopped after " +
                        std::to_string(outcome.BytesRead) + " bytes - " + ABound.Outcome;
        outcome.Bounded = true;
        return outcome;
      }
    }
  } catch (const std::exception& e) {
    // Exceptions thrown by AOnPiece land here too. Bounded stays false, which tells them from a
    // refusal by a limit.
    outcome.Error = e.what();
  }
  return outcome;
}

TReadOutcome ReadWholeFile(const std::string& APath, const TReadBound& ABound, std::string& ABytes) {
  ABytes.clear();
  // The size is only a hint for reserving; the bound itself is enforced by ReadFileInPieces.
  if (const int64_t size = rtl::FileSize(APath); size > 0 && size <= ABound.MaxBytes)
    ABytes.reserve(static_cast<size_t>(size));
  TReadOutcome outcome = ReadFileInPieces(APath, ABound, [&](std::string_view APiece) {
    ABytes.append(APiece);
    return true;
  });
  // Swapping with a fresh string gives the memory back, which clear() need not do, and no partial
  // content reaches the caller.
  if (!outcome.Error.empty()) std::string().swap(ABytes);
  return outcome;
}

std::string FolderError(const std::string& APath, const std::string& AOutcome) {
  return rtl::DirectoryExists(APath) ? "Error: " + APath + " is a folder, not a file - " + AOutcome : std::string();
}

std::string RelativeToFolder(const std::string& ABase, const std::string& APath) {
  if (!ABase.empty() && APath.size() > ABase.size() && APath.compare(0, ABase.size(), ABase) == 0)
    return APath.substr(ABase.size());
  return APath;
}

bool IsDelphiSourceFile(const std::string& APath) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(APath));
  return ext == ".pas" || ext == ".dfm" || ext == ".dpr" || ext == ".dpk" || ext == ".inc";
}

std::vector<std::string> SplitTextLines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != '\r' && AText[i] != '\n') continue;
    lines.push_back(AText.substr(start, i - start));
    // CR LF counts as one break; without this step its LF would add an empty line.
    if (AText[i] == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break is a line of its own: "a\r\nb" and "a\r\nb\n" both give two lines.
  if (start < AText.size()) lines.push_back(AText.substr(start));
  return lines;
}

TMcpToolResult JsonResult(const rtl::TJson& AObject) { return TMcpToolResult(rtl::JsonToString(AObject)); }

}  // namespace zant::mcp

// Whole-file reading and writing with BOM detection, atomic rewrites, and the basic file system queries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Raw bytes travel in std::string, so texts and bytes pass without conversions.

// The encoding a text file was found in, so a rewriter can write it back the same way.
enum class TTextEncoding {
  Utf8,     // no BOM; also the reading of files without any BOM
  Utf8Bom,  // EF BB BF
  Utf16LE,  // FF FE
  Utf16BE,  // FE FF
};

struct TTextFile {
  std::string Text;  // UTF-8, BOM removed
  TTextEncoding Encoding = TTextEncoding::Utf8;
};

// A file that something outside the program named (a project, an agent, a setting), opened for reading so that
// nothing waits on it: the open itself cannot block, what is not a regular file (a FIFO, device, socket or
// folder) is refused before a byte is read, and a read that would wait for data fails instead. Every reader of
// such files goes through it.
class TFileReader {
 public:
  // Raises EFileNotFoundException when nothing is there, EFOpenError when it cannot be opened or is not a regular
  // file ("Cannot open file "<path>". It is a FIFO, not a regular file."); both name the path.
  explicit TFileReader(const std::string& path);
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  const std::string& Path() const { return FPath; }
  int Handle() const { return FFd; }
  // The size when it was opened.
  int64_t Size() const { return FSize; }
  // Up to count bytes; 0 at the end. Raises EInOutError naming the path when the read fails, also when the file
  // has no data to give without waiting (/proc/kmsg, a trace pipe).
  size_t Read(char* buffer, size_t count);
  // Hands the descriptor over to a layer that keeps it (a file handle, a libelf reader): the caller closes it.
  int Release();

 private:
  std::string FPath;
  int FFd = -1;
  int64_t FSize = 0;
};

// Raised by the readers below for a file larger than the limit they were given; the message names the path, the
// size and the limit.
RTL_EXCEPTION(EFileTooLarge, EInOutError);

// Reads the whole file (through TFileReader). Raises EFileNotFoundException when it does not exist, EFOpenError on
// other failures (a FIFO, device or socket included); both messages name the path and the reason. With maxBytes
// (0 or more) a file of more bytes, or one that grows past them while it is read, raises EFileTooLarge instead;
// a larger file is refused before it is read.
std::string ReadFileBytes(const std::string& path, int64_t maxBytes = -1);

// The first count bytes of the file (fewer when it is shorter), read as ReadFileBytes reads; raises as it does.
std::string ReadFileHead(const std::string& path, size_t count);

// Reads a text file as UTF-8: a UTF-8 BOM is stripped, UTF-16 LE/BE with a BOM is converted, no BOM is read as
// UTF-8 (bytes are kept as they are). Unpaired UTF-16 surrogates become U+FFFD; an odd trailing byte is dropped.
// maxBytes bounds the file's bytes as for ReadFileBytes.
std::string ReadFileText(const std::string& path, int64_t maxBytes = -1);
TTextFile ReadTextFile(const std::string& path, int64_t maxBytes = -1);
// The same decoding over bytes already in memory.
TTextFile DecodeText(std::string_view bytes);
// Turns UTF-8 text into the bytes of the given encoding (with its BOM for all but Utf8). Invalid UTF-8 becomes U+FFFD
// when converting to UTF-16.
std::string EncodeText(std::string_view text, TTextEncoding encoding);

// Writes bytes to a temporary file in the target's folder, flushes it to disk and renames it over the target, so
// readers see the old file or the new one, never a part. An existing target keeps its permission bits.
// On failure the temporary is removed, the old file is untouched, and EFCreateError (cannot create the temporary)
// or EInOutError (write, flush or rename failed) is raised naming the path and the OS error text.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// UTF-8 text, with a leading BOM when bom is true.
void WriteTextFileAtomic(const std::string& path, std::string_view text, bool bom = false);
// Text in the given encoding (as found by ReadTextFile).
void WriteTextFileAtomic(const std::string& path, std::string_view text, TTextEncoding encoding);

// Removes the temporaries of atomic writes in the folder (".<name>.<unique>.tmp") that a writer left behind
// when it died mid-write: those nobody is writing any more and that are at least a minute old. Returns how
// many went; raises nothing. The writer of a folder calls it, so that such files do not pile up there.
int RemoveStaleTempFiles(const std::string& folder);

// Test seam: when set, the next atomic writes call hook(targetPath) after the temporary file is fully written and
// before it is renamed; a hook that returns false makes that write fail as if the rename had failed (EIO).
// Pass nullptr to clear. Process-wide; for tests only.
using TAtomicWriteFailHook = bool (*)(const std::string& targetPath);
void SetAtomicWriteFailHookForTests(TAtomicWriteFailHook hook);

bool FileExists(const std::string& path);       // a file (or a link to one), not a directory
bool DirectoryExists(const std::string& path);
// Creates the folder and its missing parents; true when it exists afterwards. Raises nothing.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);     // false when it did not exist or could not be removed
bool RemoveDir(const std::string& path);      // empty folder only
bool RenameFile(const std::string& oldName, const std::string& newName);  // replaces an existing target file

// Last write time; a default (epoch zero) time point when the file does not exist.
std::chrono::system_clock::time_point FileLastWriteTime(const std::string& path);
// Delphi's FileAge as Unix seconds of the last write; -1 when the file does not exist.
int64_t FileAge(const std::string& path);
// Size in bytes; -1 when the file does not exist.
int64_t FileSize(const std::string& path);

std::string GetCurrentDir();

// The system's temporary folder (TEMP, TMPDIR, else /tmp), without a trailing delimiter.
std::string GetTempDir();
// Creates a new empty file with a unique name in folder (default: GetTempDir()) and returns its path.
// prefix starts the file name. Raises EFCreateError on failure.
std::string TempFileName(const std::string& prefix = "zant", const std::string& folder = {});
// Creates a new empty folder with a unique name (for test fixtures) and returns its path.
std::string CreateTempDir(const std::string& prefix = "zant");
// Removes a folder tree; true when nothing remains. Links are removed, never followed.
bool RemoveDirTree(const std::string& path);

}  // namespace rtl
ZANT_PLATFORM_END

// Whole-file reading and writing with BOM detection, atomic rewrites, and the basic file system queries.
#include "rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "rtl/Strings.h"

namespace rtl {
namespace {

// Reads files whole into strings and replaces them so that readers never see a half-written one.
// Reads go through TFileReader, which admits regular files only; ReadFileBytes gathers the bytes
// and DecodeText turns them into UTF-8 while noting the encoding, which EncodeText takes to write
// the text back the same way. Writes end in WriteFileAtomic, which follows links, fills a locked
// temporary beside the target and renames it into place; RemoveStaleTempFiles recognises leftovers
// by that name pattern and lock. The remaining functions wrap single system calls and mostly
// answer with a bool or -1 where the readers and writers raise.
std::atomic<TAtomicWriteFailHook> gAtomicWriteFailHook{nullptr};

std::string ErrorText(int err) { return std::error_code(err, std::generic_category()).message(); }

[[noreturn]] void RaiseOpenError(const std::string& path, int err) {
  std::string message = "Cannot open file \"" + path + "\". " + ErrorText(err);
  // ENOTDIR counts as missing too: a parent in the path is a plain file, so nothing can exist
  // below it.
  if (err == ENOENT || err == ENOTDIR) throw EFileNotFoundException(message);
  throw EFOpenError(message);
}

[[noreturn]] void RaiseCreateError(const std::string& path, int err) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + ErrorText(err));
}

[[noreturn]] void RaiseWriteError(const std::string& path, int err) {
  throw EInOutError("Cannot write file \"" + path + "\". " + ErrorText(err));
}

// Closes a descriptor on scope exit unless released.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
  int Release() { return std::exchange(FFd, -1); }
  // Closes now and reports the close error (a delayed write error on some file systems).
  int Close() {
    // The field is cleared before the close, so the destructor cannot close the same number again
    // after another thread has been given it.
    int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int FFd;
};

// Gives a folder that can be opened or joined with a name: "a.txt" yields ".", "/a.txt" yields
// "/", and "/x/a.txt" yields "/x".
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name part that differs between processes, threads and calls; O_EXCL settles the rare collision.
std::string UniqueSuffix() {
  // Relaxed order is enough, since callers need distinct numbers only and no other data is
  // published through the counter.
  static std::atomic<uint64_t> counter{0};
  uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t mix = (t * 0x9E3779B97F4A7C15ULL) ^ (static_cast<uint64_t>(::getpid()) << 32) ^ (n * 0xBF58476D1CE4E5B9ULL);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // Ten base-36 characters, then the counter in decimal, so the suffix has at least 11 characters.
  // Because the first part has a fixed length, two calls in one process always differ in the tail.
  // IsAtomicTempName checks this exact shape, so both must change together.
  for (int i = 0; i < 10; ++i) {
    s += kDigits[mix % 36];
    mix /= 36;
  }
  return s + std::to_string(n);
}

// Creates a new file that did not exist, with the umask applied as for any new file; returns fd or -errno.
int CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                     std::string& nameOut) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = (folder == "/" ? std::string("/") : folder + "/") + prefix + UniqueSuffix() + suffix;
    // O_EXCL makes the existence check and the creation one step, and it also refuses a symbolic
    // link already sitting at that name.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      nameOut = std::move(name);
      return fd;
    }
    // Only a taken name is worth another try; an error such as a missing folder or a full disk
    // would repeat on each attempt.
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Returns 0 or the errno. A write may accept only part of the bytes, so the loop moves on by what
// was taken: of 100 bytes with 60 accepted, the next call offers the remaining 40. An interrupted
// call is repeated with nothing lost.
int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// The file a write to path really replaces: a symbolic link keeps pointing at the rewritten file. Links that
// loop lead to no file: replacing one of them would break the loop at a place nobody chose, so that raises.
std::string ResolveTarget(const std::string& path) {
  std::string target = path;
  // The depth limit ends link cycles. Each round resolves one link and looks again, so chains of
  // links are followed up to 40 steps.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    // A path that does not exist ends the walk as well, so writing through a dangling link creates
    // the file it points to.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
    // readlink does not terminate the buffer with a zero, so the length must come from n.
    if (n < 0) return target;
    std::string link(buf, static_cast<size_t>(n));
    // A relative link counts from the folder holding the link, not from the current directory:
    // /etc/a pointing to b.conf becomes /etc/b.conf.
    target = (!link.empty() && link[0] == '/') ? link : FolderOf(target) + "/" + link;
  }
  RaiseCreateError(path, ELOOP);
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  // Halving the size drops an odd last byte: 5 bytes give 2 units, and the loop never reads past
  // the end.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    units[i] = static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
  return Utf16ToUtf8(units);
}

std::string Utf8ToUtf16Bytes(std::string_view text, bool bigEndian) {
  std::u16string units = Utf8ToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// With grew set, size is not used, because the final size is unknown while the file is still
// growing. The MiB figure is cut to whole units, so it appears only from 1 MiB up.
[[noreturn]] void RaiseTooLarge(const std::string& path, int64_t size, int64_t maxBytes, bool grew) {
  const std::string limit = std::to_string(maxBytes) + " bytes" +
                            (maxBytes >= 1024 * 1024 ? " (" + std::to_string(maxBytes / (1024 * 1024)) + " MiB)" : "");
  if (grew)
    throw EFileTooLarge("Cannot read file \"" + path + "\". It grew past the limit of " + limit +
                        " for reading it whole while it was read.");
  throw EFileTooLarge("Cannot read file \"" + path + "\". It holds " + std::to_string(size) +
                      " bytes, more than the limit of " + limit + " for reading it whole.");
}

}  // namespace

// The descriptor stays in a local TFd until all checks have passed, since the destructor of
// TFileReader does not run when its constructor throws. The type is read from the opened
// descriptor, so it describes the file that will be read even if the path is replaced meanwhile.
TFileReader::TFileReader(const std::string& path) : FPath(path) {
  // O_NONBLOCK: opening a FIFO would wait for a writer, a device for its hardware. It stays set, so that a file
  // that only gives data as it comes (/proc/kmsg) fails instead of waiting; regular files ignore it.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (fd.Get() < 0) {
    // Saved first, because the stat below may overwrite errno.
    const int err = errno;
    // A socket cannot be opened at all: say what it is rather than "No such device or address".
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) RaiseOpenError(path, err);
  } else if (::fstat(fd.Get(), &st) != 0) {
    RaiseOpenError(path, errno);
  }
  if (!S_ISREG(st.st_mode))
    throw EFOpenError("Cannot open file \"" + path + "\". It is " + FileKind(st.st_mode) + ", not a regular file.");
  FSize = static_cast<int64_t>(st.st_size);
  FFd = fd.Release();
}

TFileReader::~TFileReader() {
  if (FFd >= 0) ::close(FFd);
}

// Read must not be called afterwards: the reader no longer holds a descriptor.
int TFileReader::Release() { return std::exchange(FFd, -1); }

// May return fewer bytes than asked for before the end, so callers loop until they get 0 or have
// enough.
size_t TFileReader::Read(char* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(FFd, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      throw EInOutError("Cannot read file \"" + FPath + "\". It has no data to give without waiting.");
    throw EInOutError("Cannot read file \"" + FPath + "\". " + ErrorText(errno));
  }
}

std::string ReadFileBytes(const std::string& path, int64_t maxBytes) {
  TFileReader file(path);
  const bool bounded = maxBytes >= 0;
  if (bounded && file.Size() > maxBytes) RaiseTooLarge(path, file.Size(), maxBytes, false);
  // Read straight into the string, one byte beyond the size given so that the end is seen in the same pass;
  // a file that grows meanwhile is read to its end, or to one byte past the limit.
  std::string bytes(file.Size() > 0 ? static_cast<size_t>(file.Size()) + 1 : 4096, '\0');
  // A 10-byte file gets an 11-byte buffer: the first read fills 10, the next asks for 1 and gets
  // 0, which ends the loop without a resize. Files that report size 0 start with 4096, as /proc
  // entries do while still holding data.
  size_t used = 0;
  for (;;) {
    // Doubling keeps copying low for growing files. With a limit the buffer stops at maxBytes + 1,
    // and that extra byte is what proves the limit was passed. The step always grows, because used
    // is still at most maxBytes here.
    if (used == bytes.size())
      bytes.resize(bounded ? std::min(bytes.size() * 2, static_cast<size_t>(maxBytes) + 1) : bytes.size() * 2);
    const size_t n = file.Read(bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    used += n;
    if (bounded && static_cast<int64_t>(used) > maxBytes) RaiseTooLarge(path, 0, maxBytes, true);
  }
  // Cuts off the unused zero bytes of the buffer.
  bytes.resize(used);
  return bytes;
}

std::string ReadFileHead(const std::string& path, size_t count) {
  TFileReader file(path);
  std::string bytes(count, '\0');
  size_t used = 0;
  // Short reads are joined until count is reached or the file ends; a count of 0 reads nothing,
  // yet the file is still opened and checked.
  while (used < count)
    if (const size_t n = file.Read(bytes.data() + used, count - used)) used += n;
    else break;
  bytes.resize(used);
  return bytes;
}

TTextFile DecodeText(std::string_view bytes) {
  TTextFile result;
  // substr shortens itself at the end of the data, so input shorter than the BOM, even empty
  // input, compares unequal instead of raising.
  auto startsWith = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (startsWith("\xEF\xBB\xBF")) {
    result.Encoding = TTextEncoding::Utf8Bom;
    result.Text.assign(bytes.substr(3));
  } else if (startsWith("\xFF\xFE")) {
    result.Encoding = TTextEncoding::Utf16LE;
    result.Text = Utf16BytesToUtf8(bytes.substr(2), false);
  } else if (startsWith("\xFE\xFF")) {
    result.Encoding = TTextEncoding::Utf16BE;
    result.Text = Utf16BytesToUtf8(bytes.substr(2), true);
  } else {
    // Encoding keeps its default, Utf8, and the bytes are not checked for validity.
    result.Text.assign(bytes);
  }
  return result;
}

std::string EncodeText(std::string_view text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8:
      return std::string(text);
    case TTextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(text);
    case TTextEncoding::Utf16LE:
      return "\xFF\xFE" + Utf8ToUtf16Bytes(text, false);
    case TTextEncoding::Utf16BE:
      return "\xFE\xFF" + Utf8ToUtf16Bytes(text, true);
  }
  // Reached only by a value outside the enumeration; the text then passes through unchanged.
  return std::string(text);
}

TTextFile ReadTextFile(const std::string& path, int64_t maxBytes) { return DecodeText(ReadFileBytes(path, maxBytes)); }

std::string ReadFileText(const std::string& path, int64_t maxBytes) { return ReadTextFile(path, maxBytes).Text; }

void SetAtomicWriteFailHookForTests(TAtomicWriteFailHook hook) { gAtomicWriteFailHook.store(hook); }

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  if (path.empty()) RaiseCreateError(path, ENOENT);
  // Resolved before anything else, so that the temporary lands in the folder of the real file. A
  // rename works only within one file system and would otherwise replace the link itself.
  const std::string target = ResolveTarget(path);
  const std::string folder = FolderOf(target);

  struct stat old;
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) RaiseCreateError(path, EISDIR);

  std::string tempName;
  int fdOrErr = CreateUniqueFile(folder, "." + NameOf(target) + ".", ".tmp", tempName);
  if (fdOrErr < 0) RaiseCreateError(path, -fdOrErr);
  TFd fd(fdOrErr);
  // Held until the temporary is renamed or removed: it tells RemoveStaleTempFiles that the file is being
  // written. The kernel lets go of it when the writer dies.
  ::flock(fd.Get(), LOCK_EX);

  // From here the first error is kept in err and the later steps are skipped, so one place below
  // removes the temporary and raises.
  int err = 0;
  // The temporary was created with 0666 less the umask, so a target with mode 0600 would otherwise
  // come out more widely readable. This happens before the first byte is written.
  if (hadOld && ::fchmod(fd.Get(), old.st_mode & 07777) != 0) err = errno;
  if (err == 0) err = WriteAll(fd.Get(), bytes);
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing content.
  if (err == 0 && ::fsync(fd.Get()) != 0) err = errno;
  if (err == 0) err = fd.Close();
  if (err == 0) {
    // Loaded once into a local, so a hook cleared by another thread between the test and the call
    // cannot lead to a null call. It receives the path as the caller gave it, before links were
    // resolved.
    TAtomicWriteFailHook hook = gAtomicWriteFailHook.load();
    if (hook != nullptr && !hook(path)) err = EIO;
  }
  if (err == 0 && ::rename(tempName.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tempName.c_str());
    RaiseWriteError(path, err);
  }
  // Makes the rename itself durable; the new file is already complete, so a failure here is not reported.
  TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

namespace {

// ".<name>.<unique suffix>.tmp" as WriteFileAtomic names its temporaries.
bool IsAtomicTempName(std::string_view name) {
  constexpr std::string_view kExt = ".tmp";
  // The shortest match has 18 characters: the leading dot, one for the name, a dot, 11 for the
  // suffix and 4 for ".tmp".
  if (name.size() < 1 + 1 + 1 + 11 + kExt.size() || name.front() != '.' || !name.ends_with(kExt)) return false;
  name.remove_suffix(kExt.size());
  const size_t dot = name.rfind('.');
  // The leading dot sits at index 0, so a last dot at index 1 would mean an empty name between
  // them.
  if (dot == std::string_view::npos || dot < 2) return false;
  const std::string_view suffix = name.substr(dot + 1);
  if (suffix.size() < 11) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = suffix[i];
    const bool digit = c >= '0' && c <= '9';
    // Letters may stand only in the first ten places; the counter after them is all digits. This
    // keeps unrelated hidden .tmp files from being taken for temporaries.
    if (!(digit || (i < 10 && c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

int RemoveStaleTempFiles(const std::string& folder) {
  // Younger ones may belong to a writer that has created its file and not locked it yet.
  constexpr auto kMinAge = std::chrono::minutes(1);
  if (folder.empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // Names are gathered first and removed after the listing, so the folder does not change while
  // readdir walks it.
  std::vector<std::string> candidates;
  while (dirent* entry = ::readdir(dir))
    if (IsAtomicTempName(entry->d_name)) candidates.emplace_back(entry->d_name);
  ::closedir(dir);
  int removed = 0;
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : candidates) {
    const std::string path = (folder == "/" ? std::string("/") : folder + "/") + name;
    // O_NOFOLLOW skips links bearing such a name, and O_NONBLOCK keeps a FIFO from stalling the
    // open before its type is checked.
    TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) continue;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A file dated in the future gives a negative age and is kept as well.
    if (now - written < kMinAge) continue;
    // A writer still at work holds the lock.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

void WriteTextFileAtomic(const std::string& path, std::string_view text, bool bom) {
  WriteTextFileAtomic(path, text, bom ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8);
}

void WriteTextFileAtomic(const std::string& path, std::string_view text, TTextEncoding encoding) {
  if (encoding == TTextEncoding::Utf8) {
    WriteFileAtomic(path, text);
    return;
  }
  WriteFileAtomic(path, EncodeText(text, encoding));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link does not exist here, while devices and FIFOs do.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string current;
  size_t pos = 0;
  // Creates one prefix after another: "a/b" makes "a", then "a/b". Setting pos past the slash, or
  // past the end for the last part, ends the loop.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    current = path.substr(0, slash);
    pos = slash + 1;
    if (current.empty()) continue;  // leading "/"
    // EEXIST is also reported when a plain file has the name; the next mkdir or the final
    // DirectoryExists then gives false.
    if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder can be deleted and its target stays.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RemoveDir(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

bool RenameFile(const std::string& oldName, const std::string& newName) {
  if (oldName.empty() || newName.empty()) return false;
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

std::chrono::system_clock::time_point FileLastWriteTime(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
}

int64_t FileAge(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string GetCurrentDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

std::string GetTempDir() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, so the next one is tried.
    if (v != nullptr && *v != '\0') {
      std::string dir = v;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return dir;
    }
  }
  return "/tmp";
}

std::string TempFileName(const std::string& prefix, const std::string& folder) {
  std::string dir = folder.empty() ? GetTempDir() : folder;
  std::string name;
  int fdOrErr = CreateUniqueFile(dir, prefix, ".tmp", name);
  // The name is still empty on failure, so the message shows folder and prefix instead.
  if (fdOrErr < 0) RaiseCreateError(dir + "/" + prefix, -fdOrErr);
  ::close(fdOrErr);
  return name;
}

std::string CreateTempDir(const std::string& prefix) {
  std::string templ = GetTempDir() + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so templ holds the real name afterwards; the
  // folder is open to its owner only.
  if (::mkdtemp(templ.data()) == nullptr) RaiseCreateError(templ, errno);
  return templ;
}

bool RemoveDirTree(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  struct stat st;
  // The answer comes from looking at the path again, not from ec, so a path that was missing from
  // the start also gives true.
  return ::lstat(path.c_str(), &st) != 0;
}

}  // namespace rtl

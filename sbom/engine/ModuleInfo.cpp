// The linker map reader: the segment table of a Delphi or C++ linker map, read into modules with their files.
#include "ModuleInfo.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Packages.h"
#include "Tools.FolderListing.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

constexpr std::string_view kTableHeading = "Detailed map of segments";

// Whether every byte is below 0x80, eight bytes at a time.
bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ull) == 0;
}

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

constexpr size_t kMaxLineLength = 1024 * 1024;

// The first CR or LF in [p, end), or end; clears `ascii` when a byte before it is 0x80 or above. One pass finds
// both kinds of line end and the bytes that need decoding.
const char* FindLineEnd(const char* p, const char* end, bool& ascii) {
  uint32_t high = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto stop =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(v));
    if (stop != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
      if ((high | (bits & ((1u << at) - 1))) != 0) ascii = false;
      return p + at;
    }
    high |= bits;
  }
#endif
  for (; p < end && *p != '\r' && *p != '\n'; ++p) high |= static_cast<unsigned char>(*p) & 0x80u;
  if (high != 0) ascii = false;
  return p;
}

// Reads the map line by line (CR, LF or CR LF end a line; bytes stay bytes) and hands over the lines of the segment
// table, each with whether it is plain ASCII. Reading stops at the first line after the table, so the rest of a large
// map is never read; a line beyond 1 MiB, which no linker writes, is cut there so a damaged file cannot fill the
// memory.
template <class TOnLine>
class TSegmentTableReader {
 public:
  explicit TSegmentTableReader(TOnLine onLine) : FOnLine(std::move(onLine)) {}

  void Read(const std::string& fileName) {
    rtl::TFileReader file(fileName);
    std::vector<char> buffer(64 * 1024);
    bool pendingCR = false;
    while (FState != sDone) {
      size_t n = file.Read(buffer.data(), buffer.size());
      if (n == 0) break;
      const char* p = buffer.data();
      const char* end = p + n;
      if (pendingCR && *p == '\n') ++p;
      pendingCR = false;
      while (p < end && FState != sDone) {
        bool ascii = true;
        const char* eol = FindLineEnd(p, end, ascii);
        if (eol == end) {
          Carry(p, end, ascii);
          break;
        }
        if (FCarry.empty()) {
          Line(std::string_view(p, size_t(eol - p)), ascii);
        } else {
          Carry(p, eol, ascii);
          Line(FCarry, FCarryAscii);
          FCarry.clear();
          FCarryAscii = true;
        }
        p = eol + 1;
        if (*eol == '\r') {
          if (p < end && *p == '\n')
            ++p;
          else if (p == end)
            pendingCR = true;
        }
      }
    }
    if (FState != sDone && !FCarry.empty()) Line(FCarry, FCarryAscii);
  }

 private:
  enum { sBeforeTable, sInTable, sDone } FState = sBeforeTable;

  void Carry(const char* from, const char* to, bool ascii) {
    size_t room = kMaxLineLength - std::min(kMaxLineLength, FCarry.size());
    FCarry.append(from, std::min(room, size_t(to - from)));
    FCarryAscii = FCarryAscii && ascii;
  }

  // `ascii` may be false for a line cut at the limit whose kept part is ASCII; it is never true for one that is not.
  void Line(std::string_view line, bool ascii) {
    if (line.size() > kMaxLineLength) line = line.substr(0, kMaxLineLength);
    if (FState == sBeforeTable) {
      if (line.substr(0, kTableHeading.size()) == kTableHeading) FState = sInTable;
      return;
    }
    if (IsBlank(line)) return;
    if (line.size() < 2 || line[0] != ' ' || line[1] != '0') {
      FState = sDone;
      return;
    }
    FOnLine(line, ascii);
  }

  TOnLine FOnLine;
  std::string FCarry;
  bool FCarryAscii = true;
};

// The unit names of a Delphi segment table, each once (ignoring case) in the order of first appearance. Names are
// taken from the raw bytes: "M=", blanks and letter case are ASCII, so this equals taking them from the decoded
// table; only the decoding of the names themselves waits for the end, when it is known whether the whole table is
// UTF-8.
class TUnitNames {
 public:
  void Add(std::string_view line, bool ascii) {
    if (FUtf8 && !ascii && DecodeOutputBytes(line.data(), int(line.size())) != line) FUtf8 = false;
    std::string_view name = ExtractModuleName(line);
    if (name.empty()) return;
    // The table repeats the link order of the units for every segment, so the unit after the last one seen is
    // the likely next: checking it first spares most lookups.
    if (FNext < FNames.size() && SameAscii(FNames[FNext], name)) {
      ++FNext;
      return;
    }
    const uint64_t hash = FoldedHash(name);
    size_t& slot = Slot(name, hash);
    if (slot != 0) {
      FNext = slot;  // slots hold index + 1
      return;
    }
    FNames.emplace_back(name);
    FHashes.push_back(hash);
    slot = FNames.size();
    FNext = FNames.size();
    if (FNames.size() * 2 > FSlots.size()) Grow();
  }

  std::vector<std::string> Take() {
    if (FUtf8 || FNames.empty()) return std::move(FNames);
    // A final 0xFF is never UTF-8, so the decoder reads the names in the ANSI code page, as the whole table is read.
    std::string joined;
    for (const auto& name : FNames) joined += name + '\n';
    joined += '\xff';
    if (joined.size() > size_t(INT_MAX)) throw rtl::EInOutError("Too many unit names in the segment table");
    std::string decoded = DecodeOutputBytes(joined.data(), int(joined.size()));
    decoded.resize(decoded.size() - 2);  // U+00FF, the decoded sentinel
    std::vector<std::string> names;
    for (std::string_view line : SplitLines(decoded)) names.emplace_back(line);
    return names;
  }

 private:
  static char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

  static bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
    for (size_t i = 0; i < a.size(); ++i)
      if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
  }

  static uint64_t FoldedHash(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(Fold(c))) * 0x100000001b3ull;
    return h;
  }

  // The slot holding the name's index + 1, or the empty slot where it belongs (open addressing, linear probing).
  size_t& Slot(std::string_view name, uint64_t hash) {
    const size_t mask = FSlots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
      size_t& slot = FSlots[i];
      if (slot == 0 || (FHashes[slot - 1] == hash && SameAscii(FNames[slot - 1], name))) return slot;
    }
  }

  void Grow() {
    std::vector<size_t> slots(FSlots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t index = 0; index < FNames.size(); ++index) {
      size_t i = size_t(FHashes[index]) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = index + 1;
    }
    FSlots.swap(slots);
  }

  bool FUtf8 = true;
  size_t FNext = 0;
  std::vector<std::string> FNames;
  std::vector<uint64_t> FHashes;  // the folded hash of each name
  // Index + 1 of a name in FNames, 0 for none; never more than half full, so every probe ends.
  std::vector<size_t> FSlots = std::vector<size_t>(1024, 0);
};

// The name after the last "\" or "/": map files name their files the Windows way.
std::string_view WindowsFileName(std::string_view path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

// ---- TModuleInfo ----

TModuleInfo::TModuleInfo(const std::string& aModule, const std::string& aFilePath)
    : FModuleName(aModule), FFilePath(aFilePath) {}

void TModuleInfo::AddMember(const std::string& aMember) {
  if (aMember.empty()) return;
  auto less = [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; };
  auto at = std::lower_bound(FMembers.begin(), FMembers.end(), aMember, less);
  if (at != FMembers.end() && rtl::SameText(*at, aMember)) return;
  FMembers.insert(at, aMember);
}

rtl::TJson TModuleInfo::ToJson() const {
  rtl::TJson obj = {{"moduleName", FModuleName}, {"filePath", FFilePath}, {"found", Found()}};
  if (IsArchive()) {
    obj["isArchive"] = true;
    obj["memberCount"] = FMembers.size();
    obj["members"] = FMembers;
  }
  if (FPackage) {
    obj["packageName"] = FPackage->PackageName();
    obj["packageType"] = int(FPackage->PackageType());
  }
  return obj;
}

// ---- TModuleList ----

void TModuleList::Clear() {
  FItems.clear();
  FKeys.clear();
}

TModuleInfo* TModuleList::Find(std::string_view key) const {
  auto found = FKeys.find(rtl::LowerCase(key));
  return found == FKeys.end() ? nullptr : FItems[found->second].get();
}

TModuleInfo& TModuleList::Add(const std::string& key, std::unique_ptr<TModuleInfo> module) {
  FKeys.emplace(rtl::LowerCase(key), FItems.size());
  FItems.push_back(std::move(module));
  return *FItems.back();
}

void TModuleList::LoadFromMap(const std::string& MapFile, TProjectKind aKind) {
  Clear();
  if (!rtl::FileExists(MapFile)) {
    LogLine("Mapfile not found : " + MapFile);
    return;
  }
  try {
    if (aKind == pkCpp) {
      std::string table;
      auto collect = [&](std::string_view line, bool) {
        table.append(line);
        table += '\n';
      };
      TSegmentTableReader<decltype(collect)>(collect).Read(MapFile);
      if (table.size() > size_t(INT_MAX)) throw rtl::EInOutError("Segment table of " + MapFile + " is too large");
      // Plain ASCII is valid UTF-8 as it stands; only other tables need the decoder's check and copy.
      std::string text = IsAscii(table) ? std::move(table) : DecodeOutputBytes(table.data(), int(table.size()));
      LoadIlinkModules(SplitLines(text));
    } else {
      TUnitNames names;
      auto add = [&](std::string_view line, bool ascii) { names.Add(line, ascii); };
      TSegmentTableReader<decltype(add)>(add).Read(MapFile);
      LoadDelphiModules(names.Take());
    }
  } catch (const std::exception& e) {
    LogLine(e.what());
  }
}

void TModuleList::BuildFileIndex() {
  FFileIndex.clear();
  LogLine("BuildFileIndex: scanning " + std::to_string(SearchPaths.Count()) + " paths...");
  static const char* const kExtensions[] = {".pas", ".dpr", ".dcu"};
  for (const auto& folder : SearchPaths.Items()) {
    if (!rtl::DirectoryExists(folder)) continue;
    const auto listing = ListFolder(folder);
    if (listing->Error) {
      LogLine("BuildFileIndex: cannot read " + folder + " (" + listing->Error.message() + ")");
      continue;
    }
    // The listing is sorted, so two names that differ only in case resolve alike every run.
    std::vector<const std::string*> byExtension[3];
    for (size_t n = 0; n < listing->Names.size(); ++n) {
      if (listing->Types[n] != std::filesystem::file_type::regular) continue;
      const std::string& name = listing->Names[n];
      std::string_view ext = std::string_view(name).substr(std::min(name.size(), name.rfind('.')));
      for (size_t i = 0; i < 3; ++i)
        if (rtl::SameText(ext, kExtensions[i])) byExtension[i].push_back(&name);
    }
    for (const auto& names : byExtension)
      for (const std::string* name : names)
        FFileIndex.emplace(rtl::LowerCase(rtl::ChangeFileExt(*name, "")), rtl::CombinePath(folder, *name));
  }
  LogLine("BuildFileIndex: indexed " + std::to_string(FFileIndex.size()) + " files");
}

std::string TModuleList::FindFile(const std::string& name) const {
  auto found = FFileIndex.find(name);
  return found == FFileIndex.end() ? std::string() : found->second;
}

void TModuleList::LoadDelphiModules(const std::vector<std::string>& names) {
  BuildFileIndex();
  size_t notFound = 0;
  FItems.reserve(names.size());
  FKeys.reserve(names.size());
  for (const auto& name : names) {
    // One folded key serves the duplicate check, the list's key and the file look-up.
    auto [key, added] = FKeys.try_emplace(rtl::LowerCase(name), FItems.size());
    if (!added) continue;
    std::string file = FFileIndex.empty() ? std::string() : FindFile(key->first);
    if (file.empty()) ++notFound;
    FItems.push_back(std::make_unique<TModuleInfo>(name, file));
  }
  LogLine("Modules loaded: " + std::to_string(FItems.size()) + " total, " + std::to_string(notFound) +
          " not found");
}

void TModuleList::LoadIlinkModules(const std::vector<std::string_view>& lines) {
  size_t memberSegments = 0;
  size_t notOnDisk = 0;
  std::string file;
  std::string member;
  for (std::string_view line : lines) {
    if (!ParseSegmentLine(line, file, member)) continue;
    TModuleInfo* module = Find(file);
    if (!module) {
      std::string native = win::ToNativePath(file);
      module = &Add(file, std::make_unique<TModuleInfo>(std::string(WindowsFileName(file)), native));
      if (!rtl::FileExists(native)) ++notOnDisk;
    }
    if (!member.empty()) {
      module->AddMember(member);
      ++memberSegments;
    }
  }
  LogLine("Modules loaded (ilink): " + std::to_string(FItems.size()) + " files, " + std::to_string(memberSegments) +
          " archive member segments, " + std::to_string(notOnDisk) + " files not on disk");
}

std::string_view ExtractModuleName(std::string_view line) {
  size_t at = line.find("M=");
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + 2);
  return rest.substr(0, rest.find(' '));
}

bool ParseSegmentLine(std::string_view line, std::string& file, std::string& member) {
  file.clear();
  member.clear();
  size_t at = line.find("M=");
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + 2);
  size_t acbp = rest.find(" ACBP=");
  if (acbp != std::string_view::npos) rest = rest.substr(0, acbp);
  std::string text = rtl::Trim(rest);
  if (text.empty() || text.front() == '<') return false;
  size_t bar = text.find('|');
  if (bar != std::string::npos) {
    file = text.substr(0, bar);
    member = text.substr(bar + 1);
  } else {
    file = text;
  }
  return !file.empty();
}

}  // namespace zant::sbom

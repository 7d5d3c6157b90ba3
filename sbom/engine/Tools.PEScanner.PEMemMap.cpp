// The PE headers, import tables and version resource read through one read-only view with checked offsets.
#include "Tools.PEScanner.PEMemMap.h"

#include <cstring>
#include <exception>

#include "DLLInfo.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "win/FileSystem.h"

namespace zant::sbom {

namespace {

// Reads imported DLL names and the raw version resource from a Windows PE file held in memory.
// Open checks the headers and stores where the PE signature and the section table lie; the other
// readers build on these, so it must succeed first. Data directories give RVAs, which RvaToPointer
// turns into file positions through the section headers, because the view holds the file as stored
// on disk and not as the loader lays it out. ReadImportsMemMap logs problems, while
// ReadPEVersionResource stays quiet and answers with a result code.
constexpr uint16_t kDosSignature = 0x5A4D;
constexpr uint32_t kPESignature = 0x00004550;
constexpr uint16_t kMagicPE32 = 0x10B;
constexpr uint16_t kMagicPE32Plus = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
// Bounds the walk over a descriptor table that has no end marker.
constexpr int kMaxDescriptors = 4096;
constexpr uint64_t kMaxNameBytes = 1025;  // 1024 characters and the terminating zero
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kResourceDirectoryBit = 0x80000000u;
// Same value as the directory bit but tested on another field: here on an entry's Name, there on
// its OffsetToData.
constexpr uint32_t kResourceNameBit = 0x80000000u;

const char* const kPrefix = "[PEScanner.PEMemMap] ";

// Only the rtl exceptions carry a class name of their own; other standard exceptions are logged as
// "Exception".
std::string ClassNameOf(const std::exception& e) {
  if (const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->ClassName();
  return "Exception";
}

uint16_t OptionalMagic(const TPEView& view) {
  uint16_t magic = 0;
  // Offset 24 skips the 4-byte signature and the 20-byte file header. If the read fails, magic
  // stays 0, which matches neither known kind.
  view.U16At(view.OffsetOf(view.FNT), 24, magic);
  return magic;
}

// One entry of a resource directory: the directory's offset and the entry's index, checked against the file.
struct TResourceEntry {
  uint32_t Name = 0;
  uint32_t OffsetToData = 0;
};

bool ReadResourceEntry(const TPEView& view, uint64_t directory, uint32_t index, TResourceEntry& entry) {
  uint64_t at = 0;
  // Entries of 8 bytes follow a 16-byte directory header, so entry 2 starts at 16 + 2 * 8 = 32.
  return view.Span(directory, 16 + uint64_t(index) * 8, 8, at) && view.U32At(at, 0, entry.Name) &&
         view.U32At(at, 4, entry.OffsetToData);
}

bool ResourceEntryCounts(const TPEView& view, uint64_t directory, uint32_t& named, uint32_t& total) {
  uint16_t namedCount = 0, idCount = 0;
  if (!view.U16At(directory, 12, namedCount) || !view.U16At(directory, 14, idCount)) return false;
  named = namedCount;
  // Added as 32-bit numbers, so two large 16-bit counts cannot wrap. Named entries come first in a
  // directory, which makes the named count the index of the first numbered one.
  total = uint32_t(namedCount) + idCount;
  return true;
}

// The sub-directory or data entry an entry points at, as a file offset (offsets count from the resource root).
bool EntryTarget(const TPEView& view, uint64_t root, const TResourceEntry& entry, bool wantDirectory,
                 uint64_t& target) {
  // The high bit tells a sub-directory from a data entry, and an entry of the wrong kind is
  // refused. With wantDirectory set, $80000030 leads to root + $30. A directory header and a data
  // entry both take 16 bytes, so one length check serves both.
  if (bool(entry.OffsetToData & kResourceDirectoryBit) != wantDirectory) return false;
  return view.Span(root, entry.OffsetToData & ~kResourceDirectoryBit, 16, target);
}

}  // namespace

// Puts the value together from single bytes in little-endian order, so the address needs no
// alignment: 4D 5A reads as $5A4D. On failure value is left as it was, which is why callers set it
// to 0 beforehand.
bool TPEView::U16At(uint64_t base, uint64_t delta, uint16_t& value) const {
  uint64_t at = 0;
  if (!Span(base, delta, 2, at)) return false;
  const uint8_t* p = FBase + at;
  value = uint16_t(p[0] | p[1] << 8);
  return true;
}

bool TPEView::U32At(uint64_t base, uint64_t delta, uint32_t& value) const {
  uint64_t at = 0;
  if (!Span(base, delta, 4, at)) return false;
  const uint8_t* p = FBase + at;
  // Each byte is widened to unsigned before its shift; as a signed int, a top byte of $80 or more
  // would not fit after shifting by 24.
  value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return true;
}

void TPEView::Warn(const std::string& message) const {
  if (!FQuiet) LogLine(kPrefix + message + ": " + FFilePath);
}

bool TPEView::Open(const std::string& AFilePath, const void* ABase, uint64_t ASize) {
  FFilePath = AFilePath;
  FBase = static_cast<const uint8_t*>(ABase);
  // A null base counts as an empty file, so the first range check rejects it. The fields are reset
  // for a view that is opened again, but FQuiet keeps its value.
  FSize = ABase ? ASize : 0;
  FNT = nullptr;
  FSections = nullptr;
  FSectionCount = 0;
  // 64 bytes reach just past the header offset field at $3C (60 + 4), so the two reads below
  // cannot fail.
  if (!InRange(0, 64)) {
    Warn(rtl::Format("File too small for a DOS header (%d bytes)", FSize));
    return false;
  }
  uint16_t dosSignature = 0;
  U16At(0, 0, dosSignature);
  if (dosSignature != kDosSignature) {
    Warn(rtl::Format("Invalid DOS signature ($%.4x, expected $%.4x), file %d bytes", dosSignature, kDosSignature,
                     FSize));
    return false;
  }
  uint32_t rawLfanew = 0;
  U32At(0, 0x3C, rawLfanew);
  const int32_t lfanew = static_cast<int32_t>(rawLfanew);
  uint64_t nt = 0;
  // 26 bytes cover the signature (4), the file header (20) and the magic (2), which the reads
  // below depend on. The offset is taken as signed, so $FFFFFFF0 is -16 and is refused.
  if (lfanew < 0 || !Span(0, uint64_t(lfanew), 26, nt)) {
    Warn(rtl::Format("PE header offset $%.8x outside the file (%d bytes)", rawLfanew, FSize));
    return false;
  }
  FNT = FBase + nt;
  uint32_t signature = 0;
  U32At(nt, 0, signature);
  if (signature != kPESignature) {
    Warn(rtl::Format("Invalid PE signature ($%.8x at _lfanew $%.8x)", signature, rawLfanew));
    return false;
  }
  uint16_t magic = OptionalMagic(*this);
  if (magic != kMagicPE32 && magic != kMagicPE32Plus) {
    Warn(rtl::Format("Unknown OptionalHeader magic $%.4x - no imports read", magic));
    return false;
  }
  uint16_t sectionCount = 0, optionalSize = 0;
  U16At(nt, 6, sectionCount);
  U16At(nt, 20, optionalSize);
  uint64_t table = 0;
  // The section table follows the optional header, whose size the file states itself. With nt at
  // 128 and an optional size of 240 it starts at 128 + 24 + 240 = 392, and three sections need 120
  // bytes.
  if (!Span(nt, 24 + uint64_t(optionalSize), uint64_t(sectionCount) * kSectionHeaderSize, table)) {
    Warn(rtl::Format("Section table (%d entries at offset $%x) outside the file (%d bytes)", sectionCount,
                     nt + 24 + optionalSize, FSize));
    return false;
  }
  FSections = FBase + table;
  FSectionCount = sectionCount;
  return true;
}

// Meaningful only after a successful Open, which lets just the two known magics through; anything
// but PE32+ is reported as PE32 here.
std::string TPEView::Kind() const { return OptionalMagic(*this) == kMagicPE32Plus ? "PE32+" : "PE32"; }

// The first section whose raw data covers the RVA decides. With a virtual address of $2000, a raw
// size of $600 and a raw pointer of $1400, RVA $2010 has delta $10 and file offset $1410, with up
// to $5F0 bytes available.
const uint8_t* TPEView::RvaToPointer(uint32_t rva, uint64_t& available) const {
  available = 0;
  const uint64_t table = OffsetOf(FSections);
  for (int i = 0; i < FSectionCount; ++i) {
    uint64_t header = 0;
    uint32_t virtualAddress = 0, rawSize = 0, rawPointer = 0;
    if (!Span(table, uint64_t(i) * kSectionHeaderSize, kSectionHeaderSize, header) ||
        !U32At(header, 12, virtualAddress) || !U32At(header, 16, rawSize) || !U32At(header, 20, rawPointer))
      return nullptr;
    // The first test keeps the unsigned subtraction from wrapping. The raw size is the limit,
    // since a section's zero-filled tail exists only in memory and has no bytes in the file.
    if (virtualAddress > rva || rva - virtualAddress >= rawSize) continue;
    const uint32_t delta = rva - virtualAddress;
    uint64_t offset = 0;
    if (!Span(rawPointer, delta, 1, offset)) return nullptr;  // not below the file size
    // A section can claim more raw data than the file holds, so the smaller remainder counts.
    available = std::min<uint64_t>(rawSize - delta, FSize - offset);
    return FBase + offset;
  }
  return nullptr;
}

bool TPEView::ReadName(uint32_t rva, std::string& name) const {
  name.clear();
  uint64_t available = 0;
  const uint8_t* p = RvaToPointer(rva, available);
  if (!p) return false;
  // The search stops at the end of the section's data or at the length limit, so a name without a
  // terminator fails instead of running on.
  const uint64_t limit = std::min(available, kMaxNameBytes);
  const void* zero = std::memchr(p, 0, static_cast<size_t>(limit));
  if (!zero || zero == p) return false;
  name = DecodeAnsiBytes(std::string_view(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(zero) - p));
  return true;
}

bool TPEView::GetDataDirectory(int index, TPEDataDirectory& entry) const {
  if (index < 0 || !FNT) return false;
  const bool plus = OptionalMagic(*this) == kMagicPE32Plus;
  const uint64_t nt = OffsetOf(FNT);
  uint32_t count = 0;
  uint64_t at = 0;
  // The count field and the table behind it lie 16 bytes further on in PE32+, whose optional
  // header has wider fields. Directory 1 is then at 136 + 8 = 144 from the signature. An index the
  // file does not declare is refused.
  if (!U32At(nt, plus ? 132 : 116, count) || uint32_t(index) >= count) return false;
  if (!Span(nt, (plus ? 136 : 120) + uint64_t(index) * 8, 8, at)) return false;
  return U32At(at, 0, entry.VirtualAddress) && U32At(at, 4, entry.Size);
}

void ReadImportDescriptors(const TPEView& view, const TPEDataDirectory& entry, bool delayed, TDLLList& list) {
  if (entry.VirtualAddress == 0 || entry.Size == 0) return;
  const std::string tableName = delayed ? "Delay import table" : "Import table";
  // The two descriptor layouts differ in length and in where the RVA of the DLL name stands.
  const uint64_t descriptorSize = delayed ? 32 : 20;
  const uint64_t nameField = delayed ? 4 : 12;
  uint64_t available = 0;
  const uint8_t* p = view.RvaToPointer(entry.VirtualAddress, available);
  if (!p) {
    view.Warn(rtl::Format("%s at RVA $%.8x lies in no section with file data", tableName, entry.VirtualAddress));
    return;
  }
  uint64_t at = view.OffsetOf(p);
  int count = 0;
  while (true) {
    if (available < descriptorSize) {
      view.Warn(rtl::Format("%s at RVA $%.8x runs past its section after %d entries", tableName,
                            entry.VirtualAddress, count));
      return;
    }
    uint32_t nameRva = 0;
    // A zero name RVA marks the end of the table and is the normal way out.
    if (!view.U32At(at, nameField, nameRva) || nameRva == 0) return;
    std::string name;
    // An unreadable name costs only its own entry; the walk goes on with the next descriptor.
    if (view.ReadName(nameRva, name))
      list.AddImport(name, delayed);
    else
      view.Warn(rtl::Format("%s entry %d: DLL name at RVA $%.8x is not readable", tableName, count, nameRva));
    // With a count of 0, Span only moves the offset on; the size check at the top of the loop
    // covers the next descriptor.
    if (!view.Span(at, descriptorSize, 0, at)) return;
    available -= descriptorSize;
    if (++count == kMaxDescriptors) {
      view.Warn(rtl::Format("%s at RVA $%.8x has more than %d entries - the rest is ignored", tableName,
                            entry.VirtualAddress, kMaxDescriptors));
      return;
    }
  }
}

void TPEView::ReadImports(TDLLList& ADLLList) const {
  TPEDataDirectory entry;
  // The tables are independent, so a file without the first still gives its delay imports.
  if (GetDataDirectory(1, entry)) ReadImportDescriptors(*this, entry, false, ADLLList);
  if (GetDataDirectory(13, entry)) ReadImportDescriptors(*this, entry, true, ADLLList);
}

// Resources form a tree of type, name and language, with a data entry at the end. The walk goes
// down one level at a time and leaves block empty when a step fails.
bool TPEView::ReadVersionResource(std::string& block) const {
  block.clear();
  TPEDataDirectory directory;
  if (!GetDataDirectory(2, directory) || directory.VirtualAddress == 0) return false;
  uint64_t available = 0;
  const uint8_t* rootPointer = RvaToPointer(directory.VirtualAddress, available);
  if (!rootPointer) return false;
  const uint64_t root = OffsetOf(rootPointer);

  // Type level: the RT_VERSION entry among the ones named by number.
  uint32_t named = 0, total = 0;
  if (!ResourceEntryCounts(*this, root, named, total)) return false;
  uint64_t names = 0;
  bool found = false;
  // Starts behind the named entries, because the version type is identified by number.
  for (uint32_t i = named; i < total && !found; ++i) {
    TResourceEntry entry;
    if (!ReadResourceEntry(*this, root, i, entry)) return false;
    if (!(entry.Name & kResourceNameBit) && entry.Name == kResourceTypeVersion)
      found = EntryTarget(*this, root, entry, true, names);
  }
  if (!found) return false;

  // Name level: VS_VERSION_INFO (1) when it is there, else the first; language level: the first.
  if (!ResourceEntryCounts(*this, names, named, total) || total == 0) return false;
  TResourceEntry chosen;
  // The first entry, named or numbered, is the fallback until the loop finds number 1.
  if (!ReadResourceEntry(*this, names, 0, chosen)) return false;
  for (uint32_t i = named; i < total; ++i) {
    TResourceEntry entry;
    if (ReadResourceEntry(*this, names, i, entry) && entry.Name == 1) {
      chosen = entry;
      break;
    }
  }
  uint64_t languages = 0, data = 0;
  TResourceEntry language;
  if (!EntryTarget(*this, root, chosen, true, languages) || !ResourceEntryCounts(*this, languages, named, total) ||
      total == 0 || !ReadResourceEntry(*this, languages, 0, language) ||
      !EntryTarget(*this, root, language, false, data))
    return false;

  uint32_t dataRva = 0, dataSize = 0;
  if (!U32At(data, 0, dataRva) || !U32At(data, 4, dataSize)) return false;
  // Unlike the offsets in the tree, which count from the resource root, the data entry holds an
  // RVA and must go through the section table again. available now describes these bytes and no
  // longer the root.
  const uint8_t* bytes = RvaToPointer(dataRva, available);
  if (!bytes || dataSize > available) return false;
  block.assign(reinterpret_cast<const char*>(bytes), dataSize);
  return true;
}

namespace {

// The file, its mapping and its view, closed in that reverse order on every path.
class TMappedFile {
 public:
  ~TMappedFile() {
    // Open can stop after any step, so each resource is released only if it was obtained.
    if (View) win::UnmapViewOfFile(View);
    if (Mapping) win::CloseHandle(Mapping);
    if (File != win::INVALID_HANDLE_VALUE) win::CloseHandle(File);
  }
  // False after logging which call failed, unless quiet.
  bool Open(const std::string& fileName, bool quiet) {
    auto fail = [&](const char* call) {
      if (!quiet)
        LogLine(rtl::Format("%s%s failed (Win32 error %d): %s", kPrefix, call, win::GetLastError(), fileName));
      return false;
    };
    File = win::CreateFile(fileName, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING,
                           win::FILE_ATTRIBUTE_NORMAL);
    if (File == win::INVALID_HANDLE_VALUE) return fail("CreateFile");
    if (!win::GetFileSizeEx(File, &Size)) return fail("GetFileSizeEx");
    Mapping = win::CreateFileMapping(File, win::PAGE_READONLY);
    if (!Mapping) return fail("CreateFileMapping");
    View = win::MapViewOfFile(Mapping, win::FILE_MAP_READ);
    if (!View) return fail("MapViewOfFile");
    return true;
  }

  win::HANDLE File = win::INVALID_HANDLE_VALUE;
  win::HANDLE Mapping = nullptr;
  const void* View = nullptr;
  uint64_t Size = 0;
};

}  // namespace

void ReadImportsMemMap(const std::string& AFileName, TDLLList& AList) {
  // Declared outside the try so that the mapping outlives the view, which only points into it.
  TMappedFile file;
  if (!file.Open(AFileName, false)) return;
  try {
    TPEView view;
    if (!view.Open(AFileName, file.View, file.Size)) return;
    view.ReadImports(AList);
    LogLine(rtl::Format("%sFound %d DLL imports (%s)", kPrefix, AList.Count(), view.Kind()));
  } catch (const std::exception& e) {
    LogLine(rtl::Format("%sReading the import tables failed (%s: %s): %s", kPrefix, ClassNameOf(e),
                        std::string(e.what()), AFileName));
  }
}

TPEVersionResult ReadPEVersionResource(const std::string& fileName, std::string& block) {
  block.clear();
  // Libraries are read by the hundred per generation: for a small file one read costs less than mapping and
  // unmapping it, which stops every thread of the process for the page tables.
  constexpr int64_t kReadWholeLimit = 4 * 1024 * 1024;
  // A missing file fails this test and goes on to the mapping below, whose failed open gives
  // NotPE.
  if (rtl::FileExists(fileName) && rtl::FileSize(fileName) <= kReadWholeLimit) {
    std::string bytes;
    try {
      bytes = rtl::ReadFileBytes(fileName);
    } catch (const std::exception&) {
      return TPEVersionResult::NotPE;
    }
    TPEView view;
    // Set before Open, which logs through Warn and does not reset it.
    view.FQuiet = true;
    if (!view.Open(fileName, bytes.data(), bytes.size())) return TPEVersionResult::NotPE;
    // NoVersion also covers a resource tree that is damaged or points outside the file. The view
    // points into bytes, so the buffer must live until this call is done.
    return view.ReadVersionResource(block) ? TPEVersionResult::Found : TPEVersionResult::NoVersion;
  }
  // Files above the limit are mapped, so only the parts that are looked at need to be loaded.
  TMappedFile file;
  if (!file.Open(fileName, true)) return TPEVersionResult::NotPE;
  TPEView view;
  view.FQuiet = true;
  if (!view.Open(fileName, file.View, file.Size)) return TPEVersionResult::NotPE;
  return view.ReadVersionResource(block) ? TPEVersionResult::Found : TPEVersionResult::NoVersion;
}

}  // namespace zant::sbom

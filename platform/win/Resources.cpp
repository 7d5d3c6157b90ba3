// The resource section format, its lookup in loaded modules and its reading from module files.
#include "win/Resources.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "rtl/Exception.h"
#include "rtl/Strings.h"
#include "win/detail/Elf.h"
#include "win/detail/Loader.h"

// Packs typed resources into one binary blob and finds them again, in loaded ELF modules or in
// module files. BuildResourceBlob writes the format and ParseEntries checks it for both ways of
// reading. FindResource reads a module's table on first use, keeps it in a process-wide cache
// under a mutex and returns the address of a cached entry, from which LoadResource and
// SizeofResource answer. ReadResourceFromFile works on a copy of the section instead and needs no
// loaded module. Both select through FindIn, so matching and its errors are the same.
struct win::HRSRC__ {
  WORD Type;
  WORD NameId;
  std::string Name;
  const unsigned char* Data;
  DWORD Size;
};

namespace win {
namespace {

// Layout (little-endian): "ZANTRSC1", u32 count, u32 total size; count entries of six u32 (type, integer
// name, name offset, name length, data offset, data size); then the names (UTF-8) and the data, each data
// block aligned to 8 bytes from the start of the blob.
constexpr char kMagic[8] = {'Z', 'A', 'N', 'T', 'R', 'S', 'C', '1'};
constexpr size_t kHeaderSize = 16;
// Six fields of four bytes; the header above is the 8 magic bytes plus two such fields.
constexpr size_t kEntrySize = 24;

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter.
uint32_t ReadU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void AppendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Hex(uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Offsets count from the start of the blob; ParseResourceBlob turns them into copies,
// ReadModuleResources into pointers.
struct TRawEntry {
  WORD Type;
  WORD NameId;
  std::string Name;
  uint32_t DataOffset;
  uint32_t DataSize;
};

// True when [offset, offset + size) lies inside a block of total bytes.
bool InRange(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Reads the entry table of a blob whose first `available` bytes can be read; raises EConvertError on damage.
std::vector<TRawEntry> ParseEntries(const unsigned char* blob, size_t available) {
  if (available < kHeaderSize || std::memcmp(blob, kMagic, sizeof kMagic) != 0)
    throw rtl::EConvertError("resource section: missing header");
  uint32_t count = ReadU32(blob + 8);
  uint32_t total = ReadU32(blob + 12);
  if (total > available)
    throw rtl::EConvertError("resource section: size " + Hex(total) + " exceeds the " + Hex(available) +
                             " bytes present");
  // Computed in 64 bits: a count of 0x0AAAAAAB times 24 is 0x100000008, which would wrap to 8 in
  // 32 bits and pass. Checking before reserve keeps a damaged count from asking for more entries
  // than the blob can hold.
  if (!InRange(kHeaderSize, uint64_t(count) * kEntrySize, total))
    throw rtl::EConvertError("resource section: " + std::to_string(count) + " entries exceed size " + Hex(total));
  std::vector<TRawEntry> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = blob + kHeaderSize + size_t(i) * kEntrySize;
    uint32_t type = ReadU32(e), nameId = ReadU32(e + 4), nameOffset = ReadU32(e + 8), nameLength = ReadU32(e + 12);
    uint32_t dataOffset = ReadU32(e + 16), dataSize = ReadU32(e + 20);
    std::string where = "resource " + std::to_string(i) + ": ";
    // Type and identifier must fit the WORD casts below. An identifier of 0 is allowed and means
    // the entry goes by its name.
    if (type == 0 || type > 0xFFFF || nameId > 0xFFFF)
      throw rtl::EConvertError(where + "type " + Hex(type) + " or name " + Hex(nameId) + " out of range");
    if (!InRange(nameOffset, nameLength, total))
      throw rtl::EConvertError(where + "name " + Hex(nameOffset) + "+" + Hex(nameLength) + " exceeds size " +
                               Hex(total));
    if (!InRange(dataOffset, dataSize, total))
      throw rtl::EConvertError(where + "data " + Hex(dataOffset) + "+" + Hex(dataSize) + " exceeds size " +
                               Hex(total));
    if (nameId == 0 && nameLength == 0) throw rtl::EConvertError(where + "has neither a name nor an identifier");
    entries.push_back({WORD(type), WORD(nameId),
                       std::string(reinterpret_cast<const char*>(blob) + nameOffset, nameLength), dataOffset,
                       dataSize});
  }
  return entries;
}

// A non-zero NameId hides the entry's name, and an integer request does not match a named entry.
bool NameMatches(WORD nameId, const std::string& name, TResourceId wanted) {
  if (wanted.IsInteger()) return nameId != 0 && nameId == wanted.Id;
  return nameId == 0 && rtl::SameText(name, wanted.Name);
}

// Types are stored as integers, so a type asked for by name matches nothing and FindIn reports the
// type as not found.
bool TypeMatches(WORD type, TResourceId wanted) { return wanted.IsInteger() && type == wanted.Id; }

// Picks the entry of a list (anything with Type, NameId, Name); sets the last error when there is none.
template <class TList>
auto FindIn(const TList& list, TResourceId name, TResourceId type) -> decltype(&list.front()) {
  bool typeSeen = false;
  for (const auto& entry : list) {
    if (!TypeMatches(entry.Type, type)) continue;
    typeSeen = true;
    if (NameMatches(entry.NameId, entry.Name, name)) return &entry;
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// Base and Path tell which module the table was read from. HRSRC handles are addresses of elements
// of Entries, so the vector must not change once FindResource has handed one out.
struct TModuleResources {
  uintptr_t Base = 0;
  std::string Path;
  bool HasSection = false;
  std::string Damage;  // why the section could not be read, empty when it could
  std::vector<HRSRC__> Entries;
};

struct TResourceCache {
  std::mutex Lock;
  // Holding tables by pointer lets one move to Retired without moving the entries that handles
  // point at.
  std::map<HMODULE, std::unique_ptr<TModuleResources>> Modules;
  // Replaced tables stay alive: a handle found earlier must not dangle because another module reused the slot.
  std::vector<std::unique_ptr<TModuleResources>> Retired;
};

TResourceCache& Cache() {
  static auto* cache = new TResourceCache;  // outlives every module's static destructors
  return *cache;
}

// The start is compared before subtracting, as an address below the segment would wrap to a huge
// offset.
const detail::TLoadedModule::TSegment* SegmentHolding(const detail::TLoadedModule& info, uintptr_t address,
                                                      size_t size) {
  for (const auto& seg : info.Segments)
    if (address >= seg.Start && InRange(address - seg.Start, size, seg.Size)) return &seg;
  return nullptr;
}

std::unique_ptr<TModuleResources> ReadModuleResources(const detail::TLoadedModule& info) {
  auto table = std::make_unique<TModuleResources>();
  table->Base = info.Base;
  table->Path = info.Path;
  detail::TElfSection section;
  std::string error;
  if (!detail::ElfReadSection(info.Path, RESOURCE_SECTION_NAME, section, false, &error)) {
    table->Damage = error;
    return table;
  }
  if (!section.Found) return table;
  table->HasSection = true;
  uintptr_t start = info.Base + section.Address;
  const auto* segment = SegmentHolding(info, start, kHeaderSize);
  if (!segment) {
    table->Damage = info.Path + ": resource section at " + Hex(section.Address) + " is not loaded";
    return table;
  }
  // Bytes from the blob to the end of its segment, an upper bound that ParseEntries narrows to the
  // size in the header. A segment at 0x1000 of 0x500 bytes with the blob at 0x1200 leaves 0x300.
  size_t available = segment->Start + segment->Size - start;
  const auto* blob = reinterpret_cast<const unsigned char*>(start);
  try {
    // Data points straight into the loaded module and is not copied, so it lasts only as long as
    // the module stays mapped.
    for (auto& raw : ParseEntries(blob, available))
      table->Entries.push_back({raw.Type, raw.NameId, std::move(raw.Name), blob + raw.DataOffset, raw.DataSize});
  } catch (const rtl::Exception& e) {
    table->Entries.clear();
    table->Damage = info.Path + ": " + e.Message();
  }
  return table;
}

}  // namespace

HRSRC FindResource(HMODULE module, TResourceId name, TResourceId type) {
  detail::TLoadedModule info;
  if (!detail::LookupLoadedModule(module, info)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  auto& slot = cache.Modules[module];
  // A handle value may come to mean another module after an unload; a changed base or path reveals
  // that and forces a new read. Failures are cached as well, so a damaged module is not read again
  // on each call.
  if (!slot || slot->Base != info.Base || slot->Path != info.Path) {
    if (slot) cache.Retired.push_back(std::move(slot));
    slot = ReadModuleResources(info);
  }
  if (!slot->Damage.empty()) {
    SetLastErrorWithDetail(ERROR_INVALID_DATA, slot->Damage);
    return nullptr;
  }
  if (!slot->HasSection) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return FindIn(slot->Entries, name, type);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return resource->Data;
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return resource->Size;
}

// LoadResource allocates nothing, so nothing is released; FALSE is the success result of this
// Windows function.
BOOL FreeResource(HGLOBAL) { return FALSE; }

std::string BuildResourceBlob(const std::vector<TResourceItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.Type == 0) throw rtl::EArgumentException("resource " + std::to_string(i) + " has no type");
    if (item.NameId == 0 && item.Name.empty())
      throw rtl::EArgumentException("resource " + std::to_string(i) + " has an empty name");
    for (size_t j = 0; j < i; ++j) {
      const auto& other = items[j];
      // The same identity rule as in NameMatches. FindIn returns the first match, so a duplicate
      // could not be reached.
      bool sameName = item.NameId != 0 ? other.NameId == item.NameId
                                       : other.NameId == 0 && rtl::SameText(other.Name, item.Name);
      if (other.Type == item.Type && sameName)
        throw rtl::EArgumentException("duplicate resource " +
                                      (item.NameId ? std::to_string(item.NameId) : item.Name) + " of type " +
                                      std::to_string(item.Type));
    }
  }
  uint64_t namesStart = kHeaderSize + uint64_t(items.size()) * kEntrySize;
  uint64_t offset = namesStart;
  for (const auto& item : items) offset += item.NameId ? 0 : item.Name.size();
  std::vector<uint64_t> dataOffsets;
  for (const auto& item : items) {
    // Rounds up to a multiple of 8. For an item named AB with 3 bytes and one with an identifier
    // and 5 bytes, names start at 16 + 48 = 64 and end at 66; the data goes to 72 and 80, and the
    // total is 85.
    offset = (offset + 7) & ~uint64_t(7);
    dataOffsets.push_back(offset);
    offset += item.Data.size();
  }
  // Has to precede the casts to uint32_t below, which would cut larger offsets silently.
  if (offset > 0xFFFFFFFFu) throw rtl::EArgumentException("resources exceed 4 GiB");
  std::string blob(kMagic, sizeof kMagic);
  AppendU32(blob, static_cast<uint32_t>(items.size()));
  AppendU32(blob, static_cast<uint32_t>(offset));
  uint64_t nameOffset = namesStart;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    uint32_t nameLength = item.NameId ? 0 : static_cast<uint32_t>(item.Name.size());
    AppendU32(blob, item.Type);
    AppendU32(blob, item.NameId);
    AppendU32(blob, nameLength ? static_cast<uint32_t>(nameOffset) : 0);
    AppendU32(blob, nameLength);
    AppendU32(blob, static_cast<uint32_t>(dataOffsets[i]));
    AppendU32(blob, static_cast<uint32_t>(item.Data.size()));
    nameOffset += nameLength;
  }
  for (const auto& item : items)
    if (!item.NameId) blob += item.Name;
  for (size_t i = 0; i < items.size(); ++i) {
    // Pads with zeros up to the aligned offset. The offsets grow in item order, so nothing already
    // written is cut off.
    blob.resize(dataOffsets[i], '\0');
    blob += items[i].Data;
  }
  return blob;
}

std::vector<TResourceItem> ParseResourceBlob(std::string_view blob) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  std::vector<TResourceItem> items;
  // Offsets and sizes were checked against the total, so substr stays inside; bytes after the
  // total are ignored.
  for (auto& raw : ParseEntries(bytes, blob.size()))
    items.push_back({raw.Type, raw.NameId, std::move(raw.Name), std::string(blob.substr(raw.DataOffset, raw.DataSize))});
  return items;
}

bool ReadResourceFromFile(const std::string& path, TResourceId name, TResourceId type, std::string& data) {
  data.clear();
  detail::TElfSection section;
  std::string error;
  if (!detail::ElfReadSection(path, RESOURCE_SECTION_NAME, section, true, &error)) {
    // The section reader returns false for a missing file and for an unusable one, so access tells
    // them apart.
    SetLastErrorWithDetail(::access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_FILE_NOT_FOUND, error);
    return false;
  }
  if (!section.Found) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  std::vector<TResourceItem> items;
  try {
    items = ParseResourceBlob(section.Bytes);
  } catch (const rtl::Exception& e) {
    SetLastErrorWithDetail(ERROR_INVALID_DATA, path + ": " + e.Message());
    return false;
  }
  const TResourceItem* item = FindIn(items, name, type);
  // FindIn has set the last error. item points into the local list, so the bytes are copied out
  // before returning.
  if (!item) return false;
  data = item->Data;
  return true;
}

}  // namespace win

// A tiny PE writer for the tests: headers, sections, import and delay-import tables and a version resource laid
// out byte by byte, so every boundary the reader checks can be hit exactly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tools.PEScanner.PEMemMap.h"

namespace sbomtest {

inline void PutU16(std::string& bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char((value >> 8) & 0xFF);
}

inline void PutU32(std::string& bytes, size_t at, uint32_t value) {
  PutU16(bytes, at, value & 0xFFFF);
  PutU16(bytes, at + 2, value >> 16);
}

struct TPeSection {
  uint32_t VirtualAddress = 0x1000;
  std::string Data;
  std::optional<uint32_t> SizeOfRawData = std::nullopt;     // default: the size of Data
  std::optional<uint32_t> PointerToRawData = std::nullopt;  // default: after the headers and sections before, 512-aligned
};

class TPeImage {
 public:
  bool Plus = false;  // PE32+
  int32_t Lfanew = 0x80;
  std::optional<uint16_t> Magic;                 // default: $10B, or $20B for PE32+
  uint32_t NumberOfRvaAndSizes = 16;             // the 16 directory slots are written whatever it says
  std::optional<uint16_t> NumberOfSections;      // default: the sections given
  std::optional<uint16_t> SizeOfOptionalHeader;  // default: the fixed part and the directories written
  std::map<int, zant::sbom::TPEDataDirectory> Directories;
  std::vector<TPeSection> Sections;

  uint32_t DirectoriesAt() const { return uint32_t(Lfanew) + (Plus ? 136 : 120); }
  uint32_t SectionTableAt() const {
    uint32_t optional = SizeOfOptionalHeader ? *SizeOfOptionalHeader : (Plus ? 112 : 96) + 8 * 16;
    return uint32_t(Lfanew) + 24 + optional;
  }

  std::string Build() const {
    std::string bytes(64, '\0');
    PutU16(bytes, 0, 0x5A4D);
    PutU32(bytes, 0x3C, uint32_t(Lfanew));
    const size_t nt = size_t(uint32_t(Lfanew));
    PutU32(bytes, nt, 0x00004550);
    PutU16(bytes, nt + 4, Plus ? 0x8664 : 0x14C);
    PutU16(bytes, nt + 6, NumberOfSections ? *NumberOfSections : uint16_t(Sections.size()));
    PutU16(bytes, nt + 20, SectionTableAt() - uint32_t(Lfanew) - 24);
    PutU16(bytes, nt + 24, Magic ? *Magic : (Plus ? 0x20B : 0x10B));
    PutU32(bytes, nt + (Plus ? 132 : 116), NumberOfRvaAndSizes);
    for (uint32_t i = 0; i < 16; ++i) {
      auto it = Directories.find(int(i));
      PutU32(bytes, DirectoriesAt() + 8 * i, it == Directories.end() ? 0 : it->second.VirtualAddress);
      PutU32(bytes, DirectoriesAt() + 8 * i + 4, it == Directories.end() ? 0 : it->second.Size);
    }
    size_t table = SectionTableAt();
    size_t raw = (table + 40 * Sections.size() + 511) / 512 * 512;
    for (size_t i = 0; i < Sections.size(); ++i) {
      const TPeSection& section = Sections[i];
      uint32_t pointer = section.PointerToRawData ? *section.PointerToRawData : uint32_t(raw);
      size_t header = table + 40 * i;
      if (bytes.size() < header + 40) bytes.resize(header + 40, '\0');
      bytes.replace(header, 8, std::string(".sect") + char('0' + i) + std::string(2, '\0'));
      PutU32(bytes, header + 8, uint32_t(section.Data.size()));
      PutU32(bytes, header + 12, section.VirtualAddress);
      PutU32(bytes, header + 16, section.SizeOfRawData ? *section.SizeOfRawData : uint32_t(section.Data.size()));
      PutU32(bytes, header + 20, pointer);
      if (!section.PointerToRawData) raw = (raw + section.Data.size() + 511) / 512 * 512;
      if (!section.Data.empty()) {
        if (bytes.size() < pointer + section.Data.size()) bytes.resize(pointer + section.Data.size(), '\0');
        bytes.replace(pointer, section.Data.size(), section.Data);
      }
    }
    return bytes;
  }
};

// The names, then the import descriptors, then the delay-import descriptors, for a section at sectionVa. With
// terminate false the last table ends without its all-zero descriptor, at the very end of the data.
struct TImportTables {
  std::string Data;
  zant::sbom::TPEDataDirectory Imports, DelayImports;
};

inline TImportTables BuildImportTables(uint32_t sectionVa, const std::vector<std::string>& imports,
                                       const std::vector<std::string>& delayed = {}, bool terminate = true) {
  TImportTables tables;
  std::string& data = tables.Data;
  std::vector<uint32_t> importNames, delayNames;
  for (const auto& name : imports) {
    importNames.push_back(sectionVa + uint32_t(data.size()));
    data += name + '\0';
  }
  for (const auto& name : delayed) {
    delayNames.push_back(sectionVa + uint32_t(data.size()));
    data += name + '\0';
  }
  data.resize((data.size() + 3) / 4 * 4, '\0');
  const bool cutImports = !terminate && delayed.empty();
  tables.Imports = {sectionVa + uint32_t(data.size()), uint32_t(20 * (imports.size() + 1))};
  for (uint32_t rva : importNames) {
    size_t at = data.size();
    data.resize(at + 20, '\0');
    PutU32(data, at + 12, rva);
  }
  if (!cutImports) data.resize(data.size() + 20, '\0');
  if (!delayed.empty()) {
    tables.DelayImports = {sectionVa + uint32_t(data.size()), uint32_t(32 * (delayed.size() + 1))};
    for (uint32_t rva : delayNames) {
      size_t at = data.size();
      data.resize(at + 32, '\0');
      PutU32(data, at + 4, rva);
    }
    if (terminate) data.resize(data.size() + 32, '\0');
  }
  return tables;
}

// A resource section at sectionVa holding one RT_VERSION resource (name 1, language $409) with the block.
inline std::string BuildVersionResource(uint32_t sectionVa, const std::string& block) {
  std::string data;
  auto directory = [&](size_t at, uint32_t id, uint32_t target) {
    PutU16(data, at + 14, 1);  // one entry, named by number
    PutU32(data, at + 16, id);
    PutU32(data, at + 20, target);
  };
  directory(0, 16, 0x80000000u | 24);
  directory(24, 1, 0x80000000u | 48);
  directory(48, 0x409, 72);
  PutU32(data, 72, sectionVa + 88);
  PutU32(data, 76, uint32_t(block.size()));
  data.resize(88, '\0');
  data += block;
  return data;
}

}  // namespace sbomtest

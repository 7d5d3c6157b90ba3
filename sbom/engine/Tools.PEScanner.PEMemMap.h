// The in-process PE reader: a read-only view of a Windows PE file (PE32 or PE32+) whose headers, import and
// delay-import tables and version resource are walked with every offset checked against the file.
#pragma once

#include <cstdint>
#include <string>

namespace zant::sbom {

class TDLLList;

struct TPEDataDirectory {
  uint32_t VirtualAddress = 0;
  uint32_t Size = 0;
};

// Views one mapped file; owns nothing. Every read of the view goes through Span, the one overflow-checked range
// helper, so a damaged file can only make a read fail, never reach outside the view.
struct TPEView {
  std::string FFilePath;
  const uint8_t* FBase = nullptr;
  uint64_t FSize = 0;
  const uint8_t* FNT = nullptr;        // the PE signature
  const uint8_t* FSections = nullptr;  // the first section header
  int FSectionCount = 0;
  bool FQuiet = false;  // Warn logs nothing (probing whether a file is a PE file at all)

  // Validates the headers; false after logging why.
  bool Open(const std::string& AFilePath, const void* ABase, uint64_t ASize);
  // "PE32", or "PE32+" for the 64-bit optional header.
  std::string Kind() const;
  // The import table (directory 1), then the delay-import table (directory 13).
  void ReadImports(TDLLList& ADLLList) const;
  // The first RT_VERSION resource's bytes; false when there is none or it lies outside the file (not logged).
  bool ReadVersionResource(std::string& block) const;

  // offset <= FSize and count <= FSize - offset, as unsigned 64-bit numbers.
  bool InRange(uint64_t offset, uint64_t count) const { return offset <= FSize && count <= FSize - offset; }
  // base + delta as offset, when that sum does not wrap and count bytes from it lie in the file.
  bool Span(uint64_t base, uint64_t delta, uint64_t count, uint64_t& offset) const {
    offset = base + delta;
    return offset >= base && InRange(offset, count);
  }
  bool U16At(uint64_t base, uint64_t delta, uint16_t& value) const;
  bool U32At(uint64_t base, uint64_t delta, uint32_t& value) const;
  void Warn(const std::string& message) const;
  // The bytes at an RVA inside a section's file data, with how many of them the section and the file hold;
  // nullptr for an RVA outside every section's raw data.
  const uint8_t* RvaToPointer(uint32_t rva, uint64_t& available) const;
  // A zero-terminated name of 1 to 1024 bytes, in the ANSI code page.
  bool ReadName(uint32_t rva, std::string& name) const;
  bool GetDataDirectory(int index, TPEDataDirectory& entry) const;
  uint64_t OffsetOf(const uint8_t* p) const { return static_cast<uint64_t>(p - FBase); }
};

// Walks one import (20-byte descriptors) or delay-import (32-byte descriptors) table into the list.
void ReadImportDescriptors(const TPEView& view, const TPEDataDirectory& entry, bool delayed, TDLLList& list);

// Maps the file read-only and adds the names of its import and delay-import tables. Problems are logged; the names
// read before one stay in the list. Never raises.
void ReadImportsMemMap(const std::string& AFileName, TDLLList& AList);

enum class TPEVersionResult { NotPE, NoVersion, Found };
// The VS_VERSIONINFO bytes of a PE file's first RT_VERSION resource. NotPE for a file that is missing, unreadable
// or has no valid PE headers (logged nowhere).
TPEVersionResult ReadPEVersionResource(const std::string& fileName, std::string& block);

}  // namespace zant::sbom

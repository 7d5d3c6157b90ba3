// Reading shared objects on disk with libelf: exported symbols and named sections, never running their code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win::detail {

enum class TElfExport { Exported, NotExported, Unreadable };

// Whether the ELF file at path defines `name` in its dynamic symbol table as a symbol other modules can
// bind to (global or weak, default or protected visibility, not undefined). Unreadable: the file cannot be
// opened or is no ELF object; error then says why.
TElfExport ElfFindExport(const std::string& path, std::string_view name, std::string* error);

struct TElfSection {
  bool Found = false;
  uint64_t Address = 0;  // sh_addr: where the section sits relative to the load base
  std::string Bytes;     // the contents, empty for sections without file data
};

// The named section of the ELF file at path. Returns false with error set when the file cannot be read or is
// no ELF object; a readable file without the section returns true with Found false.
bool ElfReadSection(const std::string& path, std::string_view sectionName, TElfSection& section, bool wantBytes,
                    std::string* error);

}  // namespace win::detail

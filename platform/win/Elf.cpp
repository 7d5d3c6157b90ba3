// libelf readers for export probing and resource sections.
#include "win/detail/Elf.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <mutex>

#include "rtl/Files.h"

namespace win::detail {
namespace {

// Opens ELF objects through libelf and walks their section headers to find out whether a dynamic
// symbol is exported, or where a named section lies and what it holds. Each query opens its own
// file object, whose destructor releases everything on return. Only the version handshake, which
// libelf needs before elf_begin, is kept between calls.
bool InitLibElf() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = elf_version(EV_CURRENT) != EV_NONE; });
  return ok;
}

// An open ELF file; closes the descriptor and the libelf handle on every path.
class TElfFile {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (!InitLibElf()) return Fail(error, "libelf cannot be initialised");
    try {
      rtl::TFileReader reader(path);  // a FIFO among the modules would stop the probe for ever
      // Takes the descriptor over from the reader, which ends with this block; the destructor
      // closes it even when a later step of Open fails.
      FFd = reader.Release();
    } catch (const rtl::Exception& e) {
      return Fail(error, e.Message());
    }
    FElf = elf_begin(FFd, ELF_C_READ, nullptr);
    if (!FElf || elf_kind(FElf) != ELF_K_ELF) return Fail(error, path + ": not an ELF object");
    if (elf_getshdrstrndx(FElf, &FNames) != 0) return Fail(error, path + ": " + elf_errmsg(-1));
    return true;
  }
  ~TElfFile() {
    // The handle goes first, since libelf may still use the descriptor until elf_end.
    if (FElf) elf_end(FElf);
    if (FFd >= 0) ::close(FFd);
  }
  Elf* Get() const { return FElf; }
  size_t NamesIndex() const { return FNames; }

 private:
  static bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
  }
  int FFd = -1;
  Elf* FElf = nullptr;
  size_t FNames = 0;
};

// Tells whether other modules can bind to the symbol: SHN_UNDEF marks an import, local binding and
// hidden or internal visibility keep a symbol inside its module.
bool IsExportedSymbol(const GElf_Sym& sym) {
  if (sym.st_shndx == SHN_UNDEF) return false;
  int bind = GELF_ST_BIND(sym.st_info);
  if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return false;
  int type = GELF_ST_TYPE(sym.st_info);
  if (type == STT_SECTION || type == STT_FILE) return false;
  int visibility = GELF_ST_VISIBILITY(sym.st_other);
  return visibility == STV_DEFAULT || visibility == STV_PROTECTED;
}

}  // namespace

TElfExport ElfFindExport(const std::string& path, std::string_view name, std::string* error) {
  TElfFile file;
  if (!file.Open(path, error)) return TElfExport::Unreadable;
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(file.Get(), scn)) != nullptr) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_DYNSYM || shdr.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) continue;
    // A table of 240 bytes with 24-byte entries gives 10 symbols; the check above has already
    // skipped an entry size of zero, which would divide by zero here.
    size_t count = shdr.sh_size / shdr.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) break;
      // For a symbol table, sh_link is the index of the string table holding its names.
      const char* symName = elf_strptr(file.Get(), shdr.sh_link, sym.st_name);
      if (symName && name == symName && IsExportedSymbol(sym)) return TElfExport::Exported;
    }
  }
  return TElfExport::NotExported;
}

bool ElfReadSection(const std::string& path, std::string_view sectionName, TElfSection& section, bool wantBytes,
                    std::string* error) {
  section = TElfSection{};
  TElfFile file;
  if (!file.Open(path, error)) return false;
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(file.Get(), scn)) != nullptr) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr)) continue;
    const char* name = elf_strptr(file.Get(), file.NamesIndex(), shdr.sh_name);
    if (!name || sectionName != name) continue;
    section.Found = true;
    section.Address = shdr.sh_addr;
    // A NOBITS section such as .bss has no bytes in the file, so it is reported as found with
    // Bytes left empty.
    if (wantBytes && shdr.sh_type != SHT_NOBITS) {
      Elf_Data* data = elf_getdata(scn, nullptr);
      if (!data) {
        if (error) *error = path + ": section " + std::string(sectionName) + ": " + elf_errmsg(-1);
        return false;
      }
      if (data->d_buf && data->d_size) section.Bytes.assign(static_cast<const char*>(data->d_buf), data->d_size);
    }
    return true;
  }
  // A missing section is no error: the result is true and Found stays false. Test the result
  // first, then Found.
  return true;
}

}  // namespace win::detail
